/*
 * Finds servers by asking the hosts of one /24 in batches of threads. The one-argument scan_lan
 * supplies this machine's address and the real ping; the other overload expands the address with
 * host_list and starts one lan_probe_worker per host. The workers append to one SharedServers
 * under its lock, so results come in the order of the answers, not of the addresses. A batch is
 * joined in full before the next begins, so no worker outlives the locals it refers to.
 */
#include "lan/scan.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <system_error>
#include <thread>

namespace lan {

std::optional<std::string> judge_local_address(const std::optional<platform::SocketAddress>& local) {
    if (!local || local->family() != AF_INET) return std::nullopt;
    std::string ip = local->ip_text();
    if (ip.starts_with("127.")) return std::nullopt;
    return ip;
}

std::optional<std::string> lan_ipv4() {
    auto probe = platform::SocketAddress::parse_numeric("10.255.255.255", 1);
    if (!probe) return std::nullopt;
    return judge_local_address(platform::udp_source_address(*probe));
}

std::vector<std::string> host_list(const std::string& lan_address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, lan_address.c_str(), &parsed) != 1) return {};
    const std::uint32_t network = ntohl(parsed.s_addr) & 0xFFFFFF00u;
    std::vector<std::string> hosts;
    hosts.reserve(254);
    for (std::uint32_t host = 1; host <= 254; ++host) {
        in_addr address{};
        address.s_addr = htonl(network | host);
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address, text, sizeof text);
        hosts.emplace_back(text);
    }
    return hosts;
}

void lan_probe_worker(const std::string& address, std::vector<std::uint16_t> ports, SharedServers& shared,
                      const Pinger& ping) {
    for (std::uint16_t port : ports) {
        if (auto found = ping(address, port, scan_connect_timeout)) {
            // The lock is taken only once an answer is in, so slow pings run side by side.
            std::lock_guard guard(shared.lock);
            shared.servers.push_back(std::move(*found));
            return;
        }
    }
}

ScanResult scan_lan(const std::vector<std::uint16_t>& ports, const std::optional<std::string>& lan_address,
                    const Pinger& ping) {
    if (!lan_address) return {{}, std::string(no_lan_text)};
    const std::vector<std::string> hosts = host_list(*lan_address);
    if (hosts.empty()) return {{}, std::string(no_lan_text)};

    SharedServers shared;
    std::optional<std::string> failure;
    for (std::size_t first = 0; first < hosts.size() && !failure; first += scan_batch_size) {
        // 254 hosts make batches of 64, 64, 64 and 62.
        const std::size_t end = std::min(first + scan_batch_size, hosts.size());
        std::vector<std::thread> batch;
        batch.reserve(end - first);
        for (std::size_t i = first; i < end; ++i) {
            try {
                // The address is copied because i moves on while the thread runs.
                batch.emplace_back([&, address = hosts[i], own_ports = ports] {
                    // A worker that fails is passed over; the scan goes on.
                    try {
                        lan_probe_worker(address, own_ports, shared, ping);
                    } catch (...) {
                    }
                });
            } catch (const std::system_error& e) {
                // The system refused another thread: finish this batch, then answer.
                failure = e.what();  // the text the host gives any failed task
                break;
            }
        }
        // Needed after a refused thread too: destroying a joinable std::thread terminates the
        // process.
        for (std::thread& worker : batch) worker.join();
    }
    if (failure) return {{}, failure};

    std::lock_guard guard(shared.lock);
    return {shared.servers, std::nullopt};
}

ScanResult scan_lan(const std::vector<std::uint16_t>& ports) {
    return scan_lan(ports, lan_ipv4(), ping_server);
}

}  // namespace lan
