/*
 * Turns command arguments into calls of the local server control and its status into a JSON
 * result. Both commands are registered as blocking ones, since they probe ports and may sleep.
 * Arguments are read before the first probe, so a bad one throws before anything is started.
 */
#include "localserver/commands.h"

#include <limits>

namespace localserver {

std::optional<std::string> read_expected(const host::ArgReader& args) {
    return args.optional_string("expected");
}

std::int64_t read_wait_secs(const host::ArgReader& args) {
    // Any non-negative integer is taken, even one past the signed range: it is clamped.
    const nlohmann::json* value = args.optional_value("waitSecs");
    // Values above the signed maximum are caught here because the ranged read below works in
    // signed integers. For example, 9223372036854775808 becomes the maximum and then clamps to
    // 120, while 3 takes the path below and becomes 5.
    if (value && value->is_number_unsigned() &&
        value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return clamp_wait_secs(std::numeric_limits<std::int64_t>::max());
    return clamp_wait_secs(args.optional_integer_in("waitSecs", 0, std::numeric_limits<std::int64_t>::max()));
}

host::CommandResult local_server_ping_command(const Environment& env, const host::ArgReader& args) {
    const auto expected = read_expected(args);
    return host::CommandResult::success(to_json(local_server_ping(env, expected)));
}

host::CommandResult local_server_ensure_command(const Environment& env, const host::ArgReader& args) {
    const auto expected = read_expected(args);
    const std::int64_t wait_secs = read_wait_secs(args);
    return host::CommandResult::success(to_json(ensure_local_server(env, expected, wait_secs)));
}

void register_commands(host::CommandTable& table) {
    // Each call gets the system's layer of its own: nothing is kept between calls.
    table.add_blocking("local_server_ping", [](const host::ArgReader& args) {
        // Environment keeps a reference to this object, so it must stay alive until the command
        // has returned.
        auto platform = platform::system_local_server();
        return local_server_ping_command(system_environment(*platform), args);
    });
    table.add_blocking("local_server_ensure", [](const host::ArgReader& args) {
        auto platform = platform::system_local_server();
        return local_server_ensure_command(system_environment(*platform), args);
    });
}

}  // namespace localserver
