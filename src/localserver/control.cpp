/*
 * Finds, and if needed starts, a server on the loopback address by asking a fixed list of ports in
 * order. Both the ping and the ensure path begin with the same probe, and fall back to checking
 * for an installed script when no acceptable server answers. The ensure path then starts the
 * service or script and polls the ports until a server is accepted or the deadline passes. Clock,
 * sleep and ping come in through the environment, so no state outlives a call.
 */
#include "localserver/control.h"

#include <algorithm>
#include <thread>

namespace localserver {

namespace {

constexpr const char* probe_address = "127.0.0.1";

// Walks the probe ports in order: the first server `accept` takes, and the first one
// it refused before that.
ProbeResult walk_ports(const Environment& env, const std::function<bool(const lan::LanServer&)>& accept) {
    ProbeResult result;
    for (std::uint16_t port : probe_ports) {
        std::optional<lan::LanServer> found = env.ping(probe_address, port, probe_timeout);
        if (!found) continue;
        if (accept(*found)) {
            result.accepted = std::move(found);
            return result;
        }
        // Only the first refused server is kept; later ones are dropped, but the walk goes on
        // because a port further on may still hold an accepted one.
        if (!result.other) result.other = std::move(found);
    }
    return result;
}

bool is_empty(const std::optional<std::string>& text) {
    return !text || text->empty();
}

LocalServerStatus no_server(std::string status, std::string message) {
    return {std::move(status), std::nullopt, std::move(message)};
}

}  // namespace

nlohmann::ordered_json to_json(const LocalServerStatus& status) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["status"] = status.status;
    if (status.server) {
        out["url"] = status.server->url;
        out["server_id"] = status.server->server_id;
        out["version"] = status.server->version;
    } else {
        out["url"] = nullptr;
        out["server_id"] = nullptr;
        out["version"] = nullptr;
    }
    out["message"] = status.message;
    return out;
}

Environment system_environment(platform::LocalServerPlatform& platform) {
    return {lan::ping_server, platform, [] { return std::chrono::steady_clock::now(); },
            [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};
}

ProbeResult probe_local_server(const Environment& env, const std::optional<std::string>& expected) {
    return walk_ports(env, [&](const lan::LanServer& server) {
        // The order matters: is_empty() is tested first, so *expected is read only when it holds a
        // value.
        return is_empty(expected) || server.server_id.empty() || server.server_id == *expected;
    });
}

bool local_server_installed(platform::LocalServerPlatform& platform) {
    // A recorded folder counts only if its script exists; otherwise the default folder is tried,
    // so a stale record alone does not mean "not installed".
    if (auto dir = platform.find_install_dir(); dir && platform.path_exists(platform.script_path(*dir))) return true;
    return platform.path_exists(platform.script_path(platform.default_install_dir()));
}

std::optional<std::string> start_local_server(platform::LocalServerPlatform& platform) {
    // The service is preferred. The script is looked for only when the service did not start.
    if (platform.start_service()) return std::nullopt;
    // The start uses the recorded folder only, the default one when none is recorded.
    const std::string dir = platform.find_install_dir().value_or(platform.default_install_dir());
    if (!platform.path_exists(platform.script_path(dir))) return std::string(missing_script_text);
    if (auto error = platform.start_script(dir)) return start_error_prefix + *error;
    return std::nullopt;
}

std::int64_t clamp_wait_secs(std::optional<std::int64_t> wait_secs) {
    // No value gives 40, 0 is raised to 5, and 500 is lowered to 120.
    return std::clamp<std::int64_t>(wait_secs.value_or(default_wait_secs), 5, 120);
}

LocalServerStatus local_server_ping(const Environment& env, const std::optional<std::string>& expected) {
    ProbeResult probe = probe_local_server(env, expected);
    if (probe.accepted) return {"running", std::move(probe.accepted), running_text};
    // A server with another id is not reported here: probe.other is ignored, and the status
    // depends only on whether an install is found.
    return no_server(local_server_installed(env.platform) ? "stopped" : "not_installed", no_answer_text);
}

LocalServerStatus ensure_local_server(const Environment& env, const std::optional<std::string>& expected,
                                      std::int64_t wait_secs) {
    ProbeResult before = probe_local_server(env, expected);
    if (before.accepted) return {"running", std::move(before.accepted), running_text};

    if (!local_server_installed(env.platform)) {
        // With nothing installed there is nothing to start, so a server with another id is
        // reported as running, with a message that says so.
        if (before.other) return {"running", std::move(before.other), different_install_text};
        return no_server("not_installed", not_installed_text);
    }

    if (auto error = start_local_server(env.platform)) return {"failed", std::move(before.other), *error};

    // Taken after the start call, so the time spent starting does not use up the wait.
    const auto deadline = env.now() + std::chrono::seconds(wait_secs);
    const bool accept_any = is_empty(expected);
    // Every attempt walks all the ports: a server that was answering before the start
    // on an earlier port must not hide the one just started behind it.
    const auto accept = [&](const lan::LanServer& server) {
        // Looser than the first probe: after a start, a server with an unexpected id is accepted
        // too, unless it is the one refused before. With "A" expected and "B" seen earlier, "A"
        // and "C" are taken and "B" is still refused. If no server was refused earlier, whichever
        // answers first is taken.
        return accept_any || server.server_id == *expected || !before.other ||
               server.server_id != before.other->server_id;
    };
    while (true) {
        // The deadline is tested only between attempts, so a pause and port walk begun just before
        // it still run to the end and can return "started".
        if (env.now() >= deadline) return no_server("failed", env.platform.timeout_message());
        env.sleep(wait_pause);
        ProbeResult attempt = walk_ports(env, accept);
        if (attempt.accepted) return {"started", std::move(attempt.accepted), started_text};
    }
}

}  // namespace localserver
