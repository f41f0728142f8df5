#pragma once
// Plain TCP client sockets with time-outs, for the network printer and the LAN
// look-ups. Blocking calls bounded by time-outs; every failure is a short text:
// the system's message with its code ("Connection refused (error 111)"), or one
// of the time-out texts below. One implementation per OS (socket_posix.cpp,
// socket_win.cpp).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <sys/socket.h>
#endif

namespace platform {

#ifdef _WIN32
using native_socket = SOCKET;
inline constexpr native_socket no_socket = INVALID_SOCKET;
#else
using native_socket = int;
inline constexpr native_socket no_socket = -1;
#endif

// Texts of the time-outs, ours (the system has no message for them).
inline constexpr std::string_view connect_timed_out_text = "connection timed out";
inline constexpr std::string_view send_timed_out_text = "send timed out";
inline constexpr std::string_view receive_timed_out_text = "receive timed out";

// "{system message} (error {code})", e.g. "Connection refused (error 111)".
std::string socket_error_text(int code);

// A value or an error text.
template <typename T>
struct SocketResult {
    std::optional<T> value;
    std::string error;  // set when value is empty

    static SocketResult success(T v) { return {std::move(v), {}}; }
    static SocketResult failure(std::string text) { return {std::nullopt, std::move(text)}; }
    bool ok() const { return value.has_value(); }
};

// An empty text is success.
using SocketStatus = std::string;

// One IPv4 or IPv6 address with its port.
class SocketAddress {
public:
    SocketAddress() = default;

    // Copies a system address; nothing for families other than IPv4 and IPv6.
    static std::optional<SocketAddress> from_sockaddr(const sockaddr* address, socklen_t length);

    // A numeric IPv4 or IPv6 address (no brackets) with the port; nothing
    // when the text is no such address. Never makes a look-up.
    static std::optional<SocketAddress> parse_numeric(std::string_view ip, std::uint16_t port);

    int family() const;
    std::uint16_t port() const;
    std::string ip_text() const;  // "127.0.0.1", "::1"
    std::string text() const;     // "127.0.0.1:9100", "[::1]:9100"

    const sockaddr* data() const { return reinterpret_cast<const sockaddr*>(&storage_); }
    socklen_t size() const { return size_; }

private:
    sockaddr_storage storage_{};
    socklen_t size_ = 0;
};

// Turns a name and port into addresses, in the resolver's order. A name that reads
// as a numeric address gives that address without a look-up. The error text is the
// resolver's own (e.g. "Name or service not known"). Injectable so tests never send
// a DNS query.
using Resolver = std::function<SocketResult<std::vector<SocketAddress>>(const std::string& name, std::uint16_t port)>;

// The system resolver (getaddrinfo, stream sockets, numeric addresses first).
SocketResult<std::vector<SocketAddress>> resolve_system(const std::string& name, std::uint16_t port);

// The local address of a UDP socket bound to 0.0.0.0:0 and connected to
// `destination`: the source the system would use towards it (nothing is sent).
// Nothing on any failure.
std::optional<SocketAddress> udp_source_address(const SocketAddress& destination);

// A connected TCP socket, closed when it goes out of scope. Blocking; sends and
// receives are bounded by the time-outs set on it.
class Socket {
public:
    Socket() = default;
    explicit Socket(native_socket fd) : fd_(fd) {}
    ~Socket();
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, no_socket)) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Opens a socket for the address and connects it, waiting at most `timeout`
    // (a non-blocking connect watched with poll). Gives connect_timed_out_text when
    // the time runs out.
    static SocketResult<Socket> connect(const SocketAddress& address, std::chrono::milliseconds timeout);

    bool valid() const { return fd_ != no_socket; }
    native_socket fd() const { return fd_; }

    // Bounds each blocked send / receive; a zero duration means no bound.
    SocketStatus set_send_timeout(std::chrono::milliseconds timeout);
    SocketStatus set_receive_timeout(std::chrono::milliseconds timeout);

    // Sends every byte, repeating partial and interrupted sends. A peer that reset
    // the connection gives an error text, never a signal. A send that stays blocked
    // past the send time-out gives send_timed_out_text.
    SocketStatus send_all(const void* data, std::size_t size);
    SocketStatus send_all(std::string_view bytes) { return send_all(bytes.data(), bytes.size()); }

    // Receives at most `capacity` bytes; 0 means the peer ended the stream. A
    // receive past the receive time-out gives receive_timed_out_text.
    SocketResult<std::size_t> receive_some(void* buffer, std::size_t capacity);

    // Receives until the peer ends the stream or `limit` bytes have arrived.
    SocketResult<std::string> receive_until_end(std::size_t limit);

    // Shuts down the sending side: the peer sees the end of the stream.
    SocketStatus shutdown_write();

    void close();

private:
    native_socket fd_ = no_socket;
};

}  // namespace platform
