/*
 * Shows a tray icon with a menu and passes menu clicks to the configured callback. Tray::create
 * fills a new Tray step by step and moves it to `out` only after the last step; an early return
 * destroys the partial object, whose destructor undoes the steps already done. A click reaches the
 * callback through on_activate, the entry's Item and Tray::activate.
 */
#include "shell/gtk/tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>

namespace shell::gtk {

// GTK keeps the raw address of an Item as signal data, so items_ owns them through unique_ptr:
// when the vector grows, the Items stay where they are.
struct Tray::Item {
    Tray* tray;
    std::string id;
};

namespace {

void on_activate(GtkMenuItem*, gpointer data) {
    auto* item = static_cast<Tray::Item*>(data);
    item->tray->activate(item->id);
}

}  // namespace

void Tray::activate(std::string_view id) {
    if (config_.on_menu) config_.on_menu(*app_, id);
}

// items_ is freed after this body, so the Items outlive the menu entries that point to them.
Tray::~Tray() {
    if (indicator_) g_object_unref(static_cast<AppIndicator*>(indicator_));
    if (menu_) gtk_widget_destroy(static_cast<GtkWidget*>(menu_));
    if (!folder_.empty()) {
        // The file goes first because only an empty folder can be removed.
        std::remove((folder_ + "/quillmere-tray.png").c_str());
        std::remove(folder_.c_str());
    }
}

std::optional<std::string> Tray::create(App& app, TrayConfig config, std::span<const std::uint8_t> icon_png,
                                        std::string_view indicator_id, std::unique_ptr<Tray>& out) {
    auto tray = std::make_unique<Tray>();
    tray->app_ = &app;
    tray->config_ = std::move(config);

    GtkWidget* menu = gtk_menu_new();
    g_object_ref_sink(menu);
    tray->menu_ = menu;
    for (const auto& entry : tray->config_.items) {
        auto item = std::make_unique<Item>(Item{tray.get(), entry.id});
        GtkWidget* widget = gtk_menu_item_new_with_label(entry.text.c_str());
        if (!widget) return "cannot create the tray menu entry " + entry.id;
        g_signal_connect(widget, "activate", G_CALLBACK(on_activate), item.get());
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
        gtk_widget_show(widget);
        tray->items_.push_back(std::move(item));
    }

    if (icon_png.empty()) return std::string("the default window icon is missing");
    const char* runtime = g_get_user_runtime_dir();
    std::string pattern = std::string(runtime && *runtime ? runtime : g_get_tmp_dir()) + "/quillmere-tray-XXXXXX";
    // Overwrites the XXXXXX in `pattern` in place, so afterwards it names the real folder.
    if (!g_mkdtemp_full(pattern.data(), 0700)) return "cannot create the tray icon folder " + pattern;
    // Stored before the icon is written, so a failed write still gets the folder removed.
    tray->folder_ = pattern;
    // Without its extension this must match the icon name given to the indicator below; the
    // destructor repeats the full name.
    const std::string icon_file = pattern + "/quillmere-tray.png";
    GError* error = nullptr;
    if (!g_file_set_contents(icon_file.c_str(), reinterpret_cast<const char*>(icon_png.data()),
                             static_cast<gssize>(icon_png.size()), &error)) {
        std::string text = "cannot write the tray icon: " + std::string(error->message);
        g_error_free(error);
        return text;
    }

    const std::string id(indicator_id);
    AppIndicator* indicator =
        app_indicator_new_with_path(id.c_str(), "quillmere-tray", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                    pattern.c_str());
    if (!indicator) return std::string("cannot create the tray icon");
    tray->indicator_ = indicator;
    app_indicator_set_title(indicator, tray->config_.title.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    out = std::move(tray);
    return std::nullopt;
}

}  // namespace shell::gtk
