// TCP client sockets on POSIX: non-blocking connect watched with poll, blocking
// sends and receives bounded by SO_SNDTIMEO / SO_RCVTIMEO.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform {

// Turns host names and numeric IP text into SocketAddress values, then opens and drives TCP
// connections to them. A name goes through resolve_system, which gives the usable addresses in the
// resolver's order; Socket::connect takes one address and hands back a blocking Socket that owns
// its descriptor. Send and receive limits are set on that Socket afterwards, and receive_until_end
// is a loop over receive_some. System failures come back as text built from the error code, so
// errno is read right after the call that set it.
std::string socket_error_text(int code) {
    char buffer[256] = {};
    // The GNU strerror_r gives a pointer to the message, not always into the buffer.
    const char* message = strerror_r(code, buffer, sizeof buffer);
    std::string text = message ? message : "";
    if (text.empty()) text = "unknown error";
    return text + " (error " + std::to_string(code) + ")";
}

// ---- addresses ---------------------------------------------------------------

std::optional<SocketAddress> SocketAddress::from_sockaddr(const sockaddr* address, socklen_t length) {
    if (!address) return std::nullopt;
    socklen_t needed = 0;
    if (address->sa_family == AF_INET) needed = sizeof(sockaddr_in);
    else if (address->sa_family == AF_INET6) needed = sizeof(sockaddr_in6);
    else return std::nullopt;
    // A length shorter than the family's structure is refused, because the copy below reads
    // `needed` bytes from the source.
    if (length < needed) return std::nullopt;
    SocketAddress result;
    std::memcpy(&result.storage_, address, needed);
    result.size_ = needed;
    return result;
}

std::optional<SocketAddress> SocketAddress::parse_numeric(std::string_view ip, std::uint16_t port) {
    std::string name(ip);
    // c_str() ends at the first NUL, so text with a NUL inside would be judged by its front part
    // only.
    if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Both flags keep this a pure parse: a host name fails here instead of starting a lookup.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    if (getaddrinfo(name.c_str(), service.c_str(), &hints, &list) != 0 || !list) return std::nullopt;
    // The address is copied into the result, so the list can be freed before returning.
    std::optional<SocketAddress> result = from_sockaddr(list->ai_addr, list->ai_addrlen);
    freeaddrinfo(list);
    return result;
}

// A size of 0 marks an empty address; its family is AF_UNSPEC, and the methods below then take
// neither the IPv4 nor the IPv6 branch.
int SocketAddress::family() const { return size_ ? storage_.ss_family : AF_UNSPEC; }

std::uint16_t SocketAddress::port() const {
    // The port is stored in network byte order: 9100 (0x238C) lies in memory as 23 8C and has to
    // be swapped on little-endian machines.
    if (family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
    if (family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
    return 0;
}

std::string SocketAddress::ip_text() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    if (family() == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr, buffer, sizeof buffer);
    } else if (family() == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr, buffer, sizeof buffer);
    }
    // The buffer starts zeroed, so an empty address gives an empty string.
    return buffer;
}

std::string SocketAddress::text() const {
    std::string port_text = std::to_string(port());
    if (family() == AF_INET6) return "[" + ip_text() + "]:" + port_text;
    return ip_text() + ":" + port_text;
}

SocketResult<std::vector<SocketAddress>> resolve_system(const std::string& name, std::uint16_t port) {
    using Result = SocketResult<std::vector<SocketAddress>>;
    // Numeric text is answered at once with a single address, without asking the resolver.
    if (auto numeric = SocketAddress::parse_numeric(name, port)) return Result::success({*numeric});
    if (name.find('\0') != std::string::npos) return Result::failure(gai_strerror(EAI_NONAME));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    int code = getaddrinfo(name.c_str(), service.c_str(), &hints, &list);
    if (code != 0) {
        // EAI_SYSTEM only says that the cause is in errno, so that text is given instead of the
        // resolver's general one.
        if (code == EAI_SYSTEM) return Result::failure(socket_error_text(errno));
        return Result::failure(gai_strerror(code));
    }
    std::vector<SocketAddress> addresses;
    for (addrinfo* entry = list; entry; entry = entry->ai_next) {
        // Entries that are neither IPv4 nor IPv6 are skipped, so a success can carry an empty
        // list.
        if (auto address = SocketAddress::from_sockaddr(entry->ai_addr, entry->ai_addrlen)) addresses.push_back(*address);
    }
    freeaddrinfo(list);
    return Result::success(std::move(addresses));
}

// Finds which local address the system would use to reach `destination`. Connecting a UDP socket
// sends no packet; it only makes the kernel choose a route and a source address, which getsockname
// then reads. The port in the result belongs to the temporary socket, which is closed before
// returning.
std::optional<SocketAddress> udp_source_address(const SocketAddress& destination) {
    const int fd = ::socket(destination.family(), SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    std::optional<SocketAddress> local;
    // The wildcard address must be of the destination's family, or bind would refuse it; port 0
    // lets the system pick one.
    auto any = SocketAddress::parse_numeric(destination.family() == AF_INET6 ? "::" : "0.0.0.0", 0);
    if (any && ::bind(fd, any->data(), any->size()) == 0 && ::connect(fd, destination.data(), destination.size()) == 0) {
        sockaddr_storage storage{};
        socklen_t length = sizeof storage;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) == 0)
            local = SocketAddress::from_sockaddr(reinterpret_cast<sockaddr*>(&storage), length);
    }
    ::close(fd);
    return local;
}

// ---- sockets -----------------------------------------------------------------

namespace {

timeval to_timeval(std::chrono::milliseconds timeout) {
    // A negative time-out becomes 0, which SO_SNDTIMEO and SO_RCVTIMEO take as no time limit.
    if (timeout.count() < 0) timeout = std::chrono::milliseconds(0);
    timeval value{};
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    // The rest below one second is turned into microseconds: 2500 ms gives tv_sec 2 and tv_usec
    // 500000.
    value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    return value;
}

SocketStatus set_timeout(int fd, int option, std::chrono::milliseconds timeout) {
    if (fd < 0) return socket_error_text(EBADF);
    timeval value = to_timeval(timeout);
    if (setsockopt(fd, SOL_SOCKET, option, &value, sizeof value) != 0) return socket_error_text(errno);
    return {};
}

bool set_blocking(int fd, bool blocking) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    // Only O_NONBLOCK changes; the other status flags are written back as they were read.
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(fd, F_SETFL, flags) == 0;
}

}  // namespace

Socket::~Socket() { close(); }

// Closes the descriptor held so far and takes over the other one, leaving -1 behind so that a
// single object closes it. Without the self-check, assigning a socket to itself would close it.
Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// Can be called repeatedly: fd_ is -1 afterwards, and the methods that need a descriptor then
// answer EBADF.
void Socket::close() {
    if (fd_ >= 0) {
        ::close(fd_);  // never repeated on EINTR: the descriptor is gone either way on Linux
        fd_ = -1;
    }
}

SocketResult<Socket> Socket::connect(const SocketAddress& address, std::chrono::milliseconds timeout) {
    using Result = SocketResult<Socket>;
    if (address.size() == 0) return Result::failure(socket_error_text(EAFNOSUPPORT));
    // Close-on-exec is set in the same call that creates the socket, so a child started by another
    // thread cannot inherit it in between. The Socket owns the descriptor from here on, and each
    // early return closes it.
    Socket socket(::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP));
    if (!socket.valid()) return Result::failure(socket_error_text(errno));

    // An interrupted connect goes on in the background, like one in progress.
    int rc = ::connect(socket.fd_, address.data(), address.size());
    if (rc != 0 && errno != EINPROGRESS && errno != EINTR) return Result::failure(socket_error_text(errno));

    if (rc != 0) {
        using clock = std::chrono::steady_clock;
        // The deadline is fixed once, so interrupted waits do not lengthen the total. A time-out
        // of zero or less still polls once without waiting.
        const auto deadline = clock::now() + std::max(timeout, std::chrono::milliseconds(0));
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
            if (left.count() < 0) left = std::chrono::milliseconds(0);
            pollfd watch{socket.fd_, POLLOUT, 0};
            // poll takes an int and treats a negative value as an endless wait, so the remaining
            // time is kept between 0 and 0x7fffffff.
            int ready = ::poll(&watch, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 0x7fffffff)));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return Result::failure(socket_error_text(errno));
            if (ready == 0) return Result::failure(std::string(connect_timed_out_text));
            break;
        }
        // poll wakes for a failed connect as well as for a finished one; SO_ERROR tells them
        // apart, with 0 meaning connected.
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(socket.fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return Result::failure(socket_error_text(errno));
        if (error != 0) return Result::failure(socket_error_text(error));
    }
    // The time limits need a blocking socket. On a non-blocking one, a full send buffer would give
    // EAGAIN at once and send_all would report a time-out.
    if (!set_blocking(socket.fd_, true)) return Result::failure(socket_error_text(errno));
    return Result::success(std::move(socket));
}

SocketStatus Socket::set_send_timeout(std::chrono::milliseconds timeout) { return set_timeout(fd_, SO_SNDTIMEO, timeout); }

SocketStatus Socket::set_receive_timeout(std::chrono::milliseconds timeout) { return set_timeout(fd_, SO_RCVTIMEO, timeout); }

// Repeats send until all bytes are accepted by the system. The send limit applies to each call, so
// the whole transfer may take longer. On failure, part of the data may already be on its way, and
// the status does not say how much.
SocketStatus Socket::send_all(const void* data, std::size_t size) {
    if (fd_ < 0) return socket_error_text(EBADF);
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a connection closed by the peer would raise SIGPIPE,
        // which ends the process by default; with it the call fails with EPIPE.
        ssize_t sent = ::send(fd_, next, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return std::string(send_timed_out_text);
            return socket_error_text(errno);
        }
        next += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return {};
}

// Returns after one successful recv with whatever has arrived, up to `capacity`. For a non-zero
// capacity, a count of 0 means the peer has finished sending.
SocketResult<std::size_t> Socket::receive_some(void* buffer, std::size_t capacity) {
    using Result = SocketResult<std::size_t>;
    if (fd_ < 0) return Result::failure(socket_error_text(EBADF));
    for (;;) {
        ssize_t got = ::recv(fd_, buffer, capacity, 0);
        if (got >= 0) return Result::success(static_cast<std::size_t>(got));
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Result::failure(std::string(receive_timed_out_text));
        return Result::failure(socket_error_text(errno));
    }
}

// Collects data until the peer ends its side or `limit` bytes are held. Reaching the limit is also
// a success, so the caller cannot tell from the result whether more would follow. An error drops
// what was received so far.
SocketResult<std::string> Socket::receive_until_end(std::size_t limit) {
    using Result = SocketResult<std::string>;
    std::string received;
    char chunk[16384];
    while (received.size() < limit) {
        // Never asks for more than the limit leaves: with a limit of 20000, after a full chunk of
        // 16384 the next request is for at most 3616 bytes.
        auto got = receive_some(chunk, std::min(sizeof chunk, limit - received.size()));
        if (!got.ok()) return Result::failure(std::move(got.error));
        if (*got.value == 0) break;
        received.append(chunk, *got.value);
    }
    return Result::success(std::move(received));
}

// Tells the peer that no more data will come, while receiving stays possible; the descriptor
// remains open until close().
SocketStatus Socket::shutdown_write() {
    if (fd_ < 0) return socket_error_text(EBADF);
    if (::shutdown(fd_, SHUT_WR) != 0) return socket_error_text(errno);
    return {};
}

}  // namespace platform
