#pragma once
// One Shop Server found on the network, and the identification request that finds it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace lan {

struct LanServer {
    std::string url;
    std::string name;
    std::string version;
    std::string server_id;

    bool operator==(const LanServer&) const = default;
};

// {url, name, version, server_id}, in that order.
nlohmann::ordered_json to_json(const LanServer& server);

// "http://{address}" on port 80, else "http://{address}:{port}".
std::string server_url(std::string_view address, std::uint16_t port);

// The exact identification request sent to address:port.
std::string ping_request(std::string_view address, std::uint16_t port);

// Reads a raw HTTP answer to the identification request: the body between the first
// and the next blank line, trimmed, must be exactly one JSON object whose `app` is
// "quillmere". Nothing otherwise.
std::optional<LanServer> parse_ping_answer(std::string_view answer, std::string_view address, std::uint16_t port);

inline constexpr std::size_t ping_read_limit = 8192;
inline constexpr std::chrono::milliseconds ping_receive_timeout{1200};

// Asks address:port for its identification: connect and send bounded by `timeout`,
// each read by 1.2 s, at most 8,192 bytes read. Nothing on any failure.
std::optional<LanServer> ping_server(const std::string& address, std::uint16_t port, std::chrono::milliseconds timeout);

// ping_server or a stand-in for it.
using Pinger = std::function<std::optional<LanServer>(const std::string& address, std::uint16_t port,
                                                      std::chrono::milliseconds timeout)>;

}  // namespace lan
