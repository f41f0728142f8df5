/*
 * Decides whether a close goes ahead or the page is asked first. Window events and the tray's
 * "quit" both pass through request_close on the same process-wide state, so a window close
 * followed soon by "quit" counts as a repeat. A false answer makes handle_window_event keep the
 * window open; a true one makes the tray call app_exit.
 */
#include "lib/close.h"

namespace host {

CloseState& close_state() {
    static CloseState state;
    return state;
}

std::uint64_t unix_seconds(std::chrono::system_clock::time_point t) {
    auto since = t.time_since_epoch();
    if (since.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

bool request_close(CloseState& state, const Clock& clock, const Emitter& emit) {
    if (state.exit_approved.load()) return true;
    const std::uint64_t now = unix_seconds(clock());
    // The new time is stored even for a repeat. After a request at second 100, one at 129 proceeds
    // (29 < 30) and one at 130 asks again.
    const std::uint64_t previous = state.last_close_request.exchange(now);
    // A clock that stepped back gives 0 elapsed, which counts as a repeat and lets the close
    // proceed.
    const std::uint64_t elapsed = now > previous ? now - previous : 0;
    if (previous != 0 && elapsed < close_repeat_seconds) return true;
    return !emit();
}

namespace {

std::chrono::system_clock::time_point system_now() { return std::chrono::system_clock::now(); }

Emitter emitter_for(shell::App& app) {
    return [&app] { return app.emit(close_requested_event, nullptr); };
}

}  // namespace

bool request_close(shell::App& app) { return request_close(close_state(), system_now, emitter_for(app)); }

void handle_window_event(shell::App& app, shell::Window&, shell::WindowEvent& event) {
    if (event.kind != shell::WindowEvent::Kind::close_requested) return;
    if (!request_close(app)) event.prevent_close = true;
}

void app_exit(shell::App& app, CloseState& state) {
    // Set before the exit is requested, so a close request arriving from then on proceeds without
    // asking the page.
    state.exit_approved.exchange(true);
    app.exit(0);
}

void handle_tray_menu(shell::App& app, std::string_view id, CloseState& state, const Clock& clock) {
    if (id != "show" && id != "quit") return;
    if (shell::Window* window = app.window("main")) {
        window->show();
        window->focus();
    }
    if (id == "quit" && request_close(state, clock, emitter_for(app))) app_exit(app, state);
}

void handle_tray_menu(shell::App& app, std::string_view id) { handle_tray_menu(app, id, close_state(), system_now); }

std::optional<std::string> setup_tray(shell::App& app) {
    shell::TrayConfig config;
    config.title = "Quillmere";
    config.items = {{"show", "Open Quillmere"}, {"quit", "Quit"}};
    config.on_menu = [](shell::App& a, std::string_view id) { handle_tray_menu(a, id); };
    return app.create_tray(std::move(config));
}

}  // namespace host
