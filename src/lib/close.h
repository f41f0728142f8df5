#pragma once
// The close protocol: the page is asked (event "qv-close-requested") before the window
// closes; a second request within 30 whole seconds, an approved exit or a failed emit
// lets the close proceed.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace host {

inline constexpr std::string_view close_requested_event = "qv-close-requested";
inline constexpr std::uint64_t close_repeat_seconds = 30;

struct CloseState {
    std::atomic<bool> exit_approved{false};
    std::atomic<std::uint64_t> last_close_request{0};  // whole seconds since 1970; 0 = none
};

// The process-wide close state.
CloseState& close_state();

using Clock = std::function<std::chrono::system_clock::time_point()>;
using Emitter = std::function<bool()>;  // false when the event could not be emitted

// Whole seconds since the epoch, the fraction truncated; 0 before 1970.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point t);

// True when the close may proceed now.
bool request_close(CloseState& state, const Clock& clock, const Emitter& emit);
bool request_close(shell::App& app);

// delete-event of a window: keeps the window open when the page has been asked.
void handle_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event);

// Tray entries "show" and "quit".
void handle_tray_menu(shell::App& app, std::string_view id, CloseState& state, const Clock& clock);
void handle_tray_menu(shell::App& app, std::string_view id);

// The shell's set-up step: the tray with "Open Quillmere" and "Quit".
std::optional<std::string> setup_tray(shell::App& app);

// Approves the exit and asks the loop to end with code 0.
void app_exit(shell::App& app, CloseState& state);

}  // namespace host
