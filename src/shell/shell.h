#pragma once
// The web-view shell as the host sees it: one application with labelled windows,
// host events to the page, a tray, commands invoked by the page, window events and
// an event loop. The backend (gtk/) implements it; tests use their own doubles.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual void show() = 0;
    virtual void focus() = 0;
    // Full screen is applied by the window manager later; the window answers the
    // state it was last asked for, resynced when the window manager reports a change.
    virtual bool is_fullscreen() const = 0;
    virtual void set_fullscreen(bool on) = 0;
};

// The one answer to a command invoked by the page.
struct Response {
    bool ok = true;
    nlohmann::ordered_json value;  // sent with its members in the order they were built
    std::string error;
};

struct Invocation {
    std::string command;
    nlohmann::json args;
    Window* window = nullptr;                      // the invoking window
    std::function<void(Response)> respond;         // call once, on the main thread
};

struct TrayItem {
    std::string id;
    std::string text;
};

class App;

struct TrayConfig {
    std::string title;  // shown by tray hosts that show titles; there is no tooltip
    std::vector<TrayItem> items;
    std::function<void(App&, std::string_view id)> on_menu;
};

class App {
public:
    virtual ~App() = default;
    virtual Window* window(std::string_view label) = 0;
    // Emits a host event to every page; false when no page could receive it.
    virtual bool emit(std::string_view event, const nlohmann::json& payload) = 0;
    // Ends the event loop; the process then exits with `code`.
    virtual void exit(int code) = 0;
    // Runs `job` on the main thread (from any thread).
    virtual void post_to_main(std::function<void()> job) = 0;
    // Builds the tray icon (a copy of the default window icon) with its menu.
    virtual std::optional<std::string> create_tray(TrayConfig config) = 0;
};

struct WindowEvent {
    enum class Kind { close_requested, other };
    Kind kind = Kind::other;
    bool prevent_close = false;  // set by a handler to keep the window open
};

// True when the handler knows the command (it then answers through respond).
using CommandHandler = std::function<bool(App&, Invocation&)>;
// The set-up step at loop start: nothing, or its error text.
using SetupStep = std::function<std::optional<std::string>(App&)>;
using WindowEventHandler = std::function<void(App&, Window&, WindowEvent&)>;

struct Builder {
    std::vector<std::string> plugins;
    CommandHandler command_handler;
    SetupStep setup;
    std::vector<WindowEventHandler> window_event_handlers;
};

}  // namespace shell
