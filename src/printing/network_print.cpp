// Network printing over TCP.
#include "printing/network_print.h"

#include <algorithm>

namespace printing {

// The result is the refusal, so an empty optional means the port is accepted.
std::optional<std::string> check_printer_port(std::int64_t port) {
    if (port >= 9100 && port <= 9199) return std::nullopt;
    return "port " + std::to_string(port) + " not allowed - network printers use RAW port 9100 (9100\u20139199)";
}

std::optional<std::string> check_printer_host(std::string_view host) {
    std::string_view trimmed = trim_unicode_space(host);
    if (trimmed.empty()) return std::nullopt;
    for (char c : trimmed) {
        // The ranges are spelled out for ASCII, so any byte of a multi-byte character is refused,
        // as are blanks inside the name and '/' or '@'.
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                       c == ':' || c == '[' || c == ']';
        if (!allowed) return std::nullopt;
    }
    return std::string(trimmed);
}

std::chrono::milliseconds clamp_print_timeout(std::optional<std::int64_t> timeout_ms) {
    // 100 becomes 500, 60,000 becomes 30,000, and 0 gives the 500 ms minimum, not an endless wait.
    return std::chrono::milliseconds(std::clamp<std::int64_t>(timeout_ms.value_or(default_print_timeout_ms), 500, 30000));
}

SendStatus send_to_network_printer(const std::string& host, std::uint16_t port, const PrintBytes& bytes,
                                   std::chrono::milliseconds timeout, const platform::Resolver& resolver) {
    // Brackets are stripped from this view alone: [::1] is parsed as ::1, while messages keep the
    // host as it was given.
    std::string_view name = host;
    while (!name.empty() && name.front() == '[') name.remove_prefix(1);
    while (!name.empty() && name.back() == ']') name.remove_suffix(1);

    std::vector<platform::SocketAddress> addresses;
    if (auto numeric = platform::SocketAddress::parse_numeric(name, port)) {
        addresses.push_back(*numeric);
    } else {
        auto resolved = resolver(std::string(name), port);
        if (!resolved.ok()) return "cannot resolve " + host + ": " + resolved.error;
        addresses = std::move(*resolved.value);
    }

    // This text survives if the resolver succeeds with an empty list; otherwise the latest
    // connection failure replaces it.
    std::string last_failure = "no address";
    for (const auto& address : addresses) {
        // The time-out applies to each address anew: three silent addresses at 5,000 ms can take
        // about 15 seconds.
        auto connected = platform::Socket::connect(address, timeout);
        if (!connected.ok()) {
            last_failure = address.text() + ": " + connected.error;
            continue;
        }
        platform::Socket& socket = *connected.value;
        socket.set_send_timeout(timeout);  // without it a send simply has no bound
        platform::SocketStatus sent = socket.send_all(bytes.data(), bytes.size());
        // No further address is tried once connected: part of the job may already have reached the
        // printer, and a second attempt could print it twice.
        if (!sent.empty()) return "send to " + address.text() + " failed: " + sent;
        // Ends the sending side so the printer sees the end of the data; the result is ignored,
        // since send_all has already reported success.
        socket.shutdown_write();  // the printer may already have closed its side
        return {};
    }
    return "cannot connect to printer " + host + ":" + std::to_string(port) + " (" + last_failure + ")";
}

}  // namespace printing
