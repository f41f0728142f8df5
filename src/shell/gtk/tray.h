#pragma once
// The tray icon (ayatana AppIndicator) with its menu. The icon is the default window
// icon, written to a private folder under $XDG_RUNTIME_DIR that goes when the tray goes.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "shell/shell.h"

namespace shell::gtk {

class Tray {
public:
    Tray() = default;
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    // Builds the menu entries, the menu and the icon, in that order; the first failing
    // step's error is returned.
    static std::optional<std::string> create(App& app, TrayConfig config, std::span<const std::uint8_t> icon_png,
                                             std::string_view indicator_id, std::unique_ptr<Tray>& out);

    // A click on the entry `id`.
    void activate(std::string_view id);

    struct Item;

private:
    App* app_ = nullptr;
    TrayConfig config_;
    std::vector<std::unique_ptr<Item>> items_;
    void* menu_ = nullptr;       // GtkWidget*
    void* indicator_ = nullptr;  // AppIndicator*
    std::string folder_;
};

}  // namespace shell::gtk
