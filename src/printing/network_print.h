#pragma once
// Printing to a network printer: the bytes over one plain TCP connection to its
// raw-print port (9100-9199). Nothing is read back from the printer.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/socket.h"
#include "printing/print_data.h"

namespace printing {

inline constexpr std::int64_t default_printer_port = 9100;
inline constexpr std::int64_t default_print_timeout_ms = 5000;

// The port refusal text, or nothing when the port is a raw-print port.
std::optional<std::string> check_printer_port(std::int64_t port);

// The host trimmed of Unicode white space, or nothing when it is empty or holds a
// character other than ASCII letters, digits, '-', '.', ':', '[' and ']'.
std::optional<std::string> check_printer_host(std::string_view host);

// Absent: 5,000 ms; otherwise clamped to 500-30,000 ms.
std::chrono::milliseconds clamp_print_timeout(std::optional<std::int64_t> timeout_ms);

// An empty text is success.
using SendStatus = std::string;

// Resolves the host (brackets stripped; numeric addresses without a look-up), tries
// each address with the full time-out, sends every byte to the first that connects
// and shuts down the sending side.
SendStatus send_to_network_printer(const std::string& host, std::uint16_t port, const PrintBytes& bytes,
                                   std::chrono::milliseconds timeout, const platform::Resolver& resolver);

}  // namespace printing
