#pragma once
// The Shop Server on this computer: is one answering on 127.0.0.1, is one installed,
// and starting it and waiting until it answers. Every outcome is a LocalServerStatus
// with a plain sentence; nothing is kept between calls.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "lan/lan_server.h"
#include "platform/local_server.h"

namespace localserver {

inline constexpr std::array<std::uint16_t, 11> probe_ports = {786,  7860, 7861, 7862, 7863, 7864,
                                                              7865, 7866, 7867, 7868, 7869};
inline constexpr std::chrono::milliseconds probe_timeout{400};
inline constexpr std::chrono::milliseconds wait_pause{800};
inline constexpr std::int64_t default_wait_secs = 40;

inline constexpr const char* running_text = "Shop Server is running.";
inline constexpr const char* no_answer_text = "No answer from the Shop Server on this computer.";
inline constexpr const char* different_install_text =
    "A Quillmere server answers on this computer (different install).";
inline constexpr const char* not_installed_text = "No Shop Server is installed on this computer.";
inline constexpr const char* missing_script_text = "Shop Server is not installed on this computer.";
inline constexpr const char* start_error_prefix = "Could not start the Shop Server: ";
inline constexpr const char* started_text = "Shop Server started.";

struct LocalServerStatus {
    std::string status;                    // running, stopped, not_installed, started, failed
    std::optional<lan::LanServer> server;  // url, server_id and version come from it
    std::string message;
};

// {status, url, server_id, version, message}, in that order; null fields without a server.
nlohmann::ordered_json to_json(const LocalServerStatus& status);

// What the control works with: the identification request, the system's layer and a
// monotonic clock with its sleep (both replaceable in tests).
struct Environment {
    lan::Pinger ping;
    platform::LocalServerPlatform& platform;
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
};

// The real pinger, the given layer and the steady clock.
Environment system_environment(platform::LocalServerPlatform& platform);

struct ProbeResult {
    std::optional<lan::LanServer> accepted;
    std::optional<lan::LanServer> other;  // the first server that was not accepted
};

// Asks the probe ports in order; a server is accepted when `expected` is absent or
// empty, its own id is empty, or the ids are equal.
ProbeResult probe_local_server(const Environment& env, const std::optional<std::string>& expected);

bool local_server_installed(platform::LocalServerPlatform& platform);

// Nothing on success, else the message of the failed status.
std::optional<std::string> start_local_server(platform::LocalServerPlatform& platform);

// `waitSecs`: absent gives 40; clamped to 5-120.
std::int64_t clamp_wait_secs(std::optional<std::int64_t> wait_secs);

LocalServerStatus local_server_ping(const Environment& env, const std::optional<std::string>& expected);

LocalServerStatus ensure_local_server(const Environment& env, const std::optional<std::string>& expected,
                                      std::int64_t wait_secs);

}  // namespace localserver
