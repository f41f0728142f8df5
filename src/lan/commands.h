#pragma once
// The native command of LAN discovery: `lan_discover` {ports}.

#include <cstdint>
#include <vector>

#include "lib/command_body.h"

namespace lan {

inline constexpr std::uint16_t default_ports[] = {786, 80, 8080, 8000};

// `ports`: an array of integers 0-65535 in the given order (duplicates kept); absent
// or null gives 786, 80, 8080, 8000. Throws host::ArgError otherwise.
std::vector<std::uint16_t> read_ports(const host::ArgReader& args);

// The body of `lan_discover`: the JSON array of found servers or the scan's error.
host::CommandResult lan_discover(const host::ArgReader& args);

void register_commands(host::CommandTable& table);

}  // namespace lan
