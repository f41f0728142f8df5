/*
 * Asks one address and port whether the expected server answers there, and turns the reply into a
 * LanServer. ping_server connects, sends the text from ping_request and gathers a bounded answer,
 * which parse_ping_answer checks and converts. Every failure on the way gives an empty result
 * without a reason.
 */
#include "lan/lan_server.h"

#include "platform/outside_text.h"
#include "platform/socket.h"

namespace lan {

namespace {

// Compared with the reply's "app" member exactly, including case.
constexpr std::string_view product = "quillmere";
constexpr std::string_view default_name = "Quillmere";
constexpr std::string_view blank_line = "\r\n\r\n";

// A member of another type counts as missing, so a numeric version gives the fallback and does not
// throw.
std::string string_member(const nlohmann::json& object, const char* key, std::string_view otherwise) {
    auto it = object.find(key);
    if (it != object.end() && it->is_string()) return it->get<std::string>();
    return std::string(otherwise);
}

}  // namespace

nlohmann::ordered_json to_json(const LanServer& server) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["url"] = server.url;
    out["name"] = server.name;
    out["version"] = server.version;
    out["server_id"] = server.server_id;
    return out;
}

// Port 80 is the default of http and is left out, while 8080 is appended as ":8080".
std::string server_url(std::string_view address, std::uint16_t port) {
    std::string url = "http://";
    url.append(address);
    if (port != 80) url.append(":").append(std::to_string(port));
    return url;
}

// HTTP/1.0 lets the server end its answer by closing the connection, which is what the read loop
// waits for.
std::string ping_request(std::string_view address, std::uint16_t port) {
    std::string request = "GET /api/v1/lan/ping HTTP/1.0\r\nHost: ";
    request.append(address).append(":").append(std::to_string(port));
    request.append("\r\nAccept: application/json\r\n\r\n");
    return request;
}

std::optional<LanServer> parse_ping_answer(std::string_view answer, std::string_view address, std::uint16_t port) {
    // Invalid bytes are replaced, not refused. The body below is a view into this string, so the
    // string must outlive it.
    const std::string text = platform::decode_utf8_lossy(answer);
    const std::size_t head_end = text.find(blank_line);
    if (head_end == std::string::npos) return std::nullopt;
    std::string_view body = std::string_view(text).substr(head_end + blank_line.size());
    // The body ends at a second blank line if there is one; otherwise find gives npos and substr
    // takes the rest.
    body = platform::trim_blanks(body.substr(0, body.find(blank_line)));

    // Exactly one value: trailing text after it (a second value) fails the parse.
    const nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    auto app = value.find("app");
    if (app == value.end() || !app->is_string() || app->get<std::string>() != product) return std::nullopt;

    return LanServer{server_url(address, port), string_member(value, "name", default_name),
                     string_member(value, "version", ""), string_member(value, "server_id", "")};
}

std::optional<LanServer> ping_server(const std::string& address, std::uint16_t port,
                                     std::chrono::milliseconds timeout) {
    auto target = platform::SocketAddress::parse_numeric(address, port);
    // Host names do not parse as numeric addresses, and IPv6 is turned away here.
    if (!target || target->family() != AF_INET) return std::nullopt;
    auto connected = platform::Socket::connect(*target, timeout);
    if (!connected.ok()) return std::nullopt;
    platform::Socket socket = std::move(*connected.value);
    // Reading has its own time limit, while connecting and sending use the caller's.
    if (!socket.set_receive_timeout(ping_receive_timeout).empty()) return std::nullopt;
    if (!socket.set_send_timeout(timeout).empty()) return std::nullopt;
    if (!socket.send_all(ping_request(address, port)).empty()) return std::nullopt;

    // A failed or timed-out read ends the reading; what came is used all the same.
    std::string answer;
    answer.reserve(2048);
    char chunk[2048];
    while (answer.size() < ping_read_limit) {
        // The smaller size keeps the answer within ping_read_limit, and a read of 0 bytes means
        // the server has closed.
        auto got = socket.receive_some(chunk, std::min(sizeof chunk, ping_read_limit - answer.size()));
        if (!got.ok() || *got.value == 0) break;
        answer.append(chunk, *got.value);
    }
    socket.close();
    return parse_ping_answer(answer, address, port);
}

}  // namespace lan
