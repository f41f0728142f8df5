#pragma once
// Scanning the /24 network of this computer's LAN address for Shop Servers: every
// host from .1 to .254 is asked on a list of ports, 64 hosts at a time, each by a
// short-lived thread of its own.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lan/lan_server.h"
#include "platform/socket.h"

namespace lan {

inline constexpr std::chrono::milliseconds scan_connect_timeout{250};
inline constexpr std::size_t scan_batch_size = 64;
inline constexpr std::string_view no_lan_text = "No network connection (LAN IP not found).";

// The list of one scan, shared by its workers.
struct SharedServers {
    std::mutex lock;
    std::vector<LanServer> servers;
};

struct ScanResult {
    std::vector<LanServer> servers;
    std::optional<std::string> error;
};

// A local address counts as the LAN address when it is IPv4 and not 127.x.
std::optional<std::string> judge_local_address(const std::optional<platform::SocketAddress>& local);

// The address this computer would send from towards 10.255.255.255 (a connected
// UDP socket sends nothing), judged as above.
std::optional<std::string> lan_ipv4();

// a.b.c.1 to a.b.c.254 for the LAN address a.b.c.d; empty when it is no IPv4 address.
std::vector<std::string> host_list(const std::string& lan_address);

// One worker: asks `address` on each port in turn and appends the first answer.
void lan_probe_worker(const std::string& address, std::vector<std::uint16_t> ports, SharedServers& shared,
                      const Pinger& ping);

// The scan over the given LAN address (none: the no-network error).
ScanResult scan_lan(const std::vector<std::uint16_t>& ports, const std::optional<std::string>& lan_address,
                    const Pinger& ping);

// The scan of this computer's network with the real identification request.
ScanResult scan_lan(const std::vector<std::uint16_t>& ports);

}  // namespace lan
