#pragma once
// The native commands of the local Shop Server: `local_server_ping` {expected} and
// `local_server_ensure` {expected, waitSecs}, both answering a LocalServerStatus.

#include <optional>
#include <string>

#include "lib/command_body.h"
#include "localserver/control.h"

namespace localserver {

// `expected`: string, null or absent. Throws host::ArgError otherwise.
std::optional<std::string> read_expected(const host::ArgReader& args);
// `waitSecs`: a non-negative integer, null or absent; the clamped wait in seconds.
std::int64_t read_wait_secs(const host::ArgReader& args);

host::CommandResult local_server_ping_command(const Environment& env, const host::ArgReader& args);
host::CommandResult local_server_ensure_command(const Environment& env, const host::ArgReader& args);

void register_commands(host::CommandTable& table);

}  // namespace localserver
