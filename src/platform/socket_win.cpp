// TCP client sockets on Winsock 2.2: a non-blocking connect watched with select (a
// failed connect shows in the except set), blocking sends and receives bounded by
// SO_SNDTIMEO / SO_RCVTIMEO, which take a DWORD of milliseconds here (a timeval would
// be read as a wrong time-out without any error).
#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "platform/socket.h"
#include "platform/windows_system.h"

namespace platform {

namespace {

// Winsock is started once for the process and left running to its end.
void start_winsock() {
    // Threads arriving together wait here until the first has finished the start-up. The functions
    // that may be first to use Winsock call this themselves; the methods of an opened Socket rely
    // on connect having done so.
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

// Winsock keeps this code per thread and a later call may replace it, so it is fetched right after
// the failure and kept in a local where it is needed twice.
int last_error() {
    return WSAGetLastError();
}

}  // namespace

std::string socket_error_text(int code) {
    // Winsock codes are part of the Windows system error numbers, so the common system text covers
    // them.
    return windows::system_error_text(static_cast<DWORD>(code));
}

// ---- addresses ---------------------------------------------------------------

std::optional<SocketAddress> SocketAddress::from_sockaddr(const sockaddr* address, socklen_t length) {
    if (!address) return std::nullopt;
    socklen_t needed = 0;
    if (address->sa_family == AF_INET)
        needed = sizeof(sockaddr_in);
    else if (address->sa_family == AF_INET6)
        needed = sizeof(sockaddr_in6);
    else
        return std::nullopt;
    // The length must cover the whole structure of its family, since memcpy reads that many bytes
    // whatever the caller passed.
    if (length < needed) return std::nullopt;
    SocketAddress result;
    std::memcpy(&result.storage_, address, static_cast<std::size_t>(needed));
    result.size_ = needed;
    return result;
}

std::optional<SocketAddress> SocketAddress::parse_numeric(std::string_view ip, std::uint16_t port) {
    // getaddrinfo fails until Winsock is started, even for purely numeric text.
    start_winsock();
    std::string name(ip);
    // The C string passed below would stop at a NUL, and the rest of the name would be ignored
    // without notice.
    if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // With these flags only literal addresses and port numbers are accepted, so no name lookup can
    // happen or delay the call.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    if (getaddrinfo(name.c_str(), service.c_str(), &hints, &list) != 0 || !list) return std::nullopt;
    // ai_addrlen is a size_t on Windows, hence the cast. The result holds its own copy and
    // outlives the list.
    std::optional<SocketAddress> result = from_sockaddr(list->ai_addr, static_cast<socklen_t>(list->ai_addrlen));
    freeaddrinfo(list);
    return result;
}

int SocketAddress::family() const {
    // While size_ is 0 the storage holds no address, and AF_UNSPEC steers port() to 0 and
    // ip_text() to an empty string.
    return size_ ? storage_.ss_family : AF_UNSPEC;
}

std::uint16_t SocketAddress::port() const {
    // ntohs turns the stored network order into the host's, so the caller sees 9100 and not the
    // swapped 35875.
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
    return buffer;
}

// The brackets keep the last group of an IPv6 address from running into the port, as in
// "[::1]:9100". An empty address gives ":0".
std::string SocketAddress::text() const {
    std::string port_text = std::to_string(port());
    if (family() == AF_INET6) return "[" + ip_text() + "]:" + port_text;
    return ip_text() + ":" + port_text;
}

SocketResult<std::vector<SocketAddress>> resolve_system(const std::string& name, std::uint16_t port) {
    using Result = SocketResult<std::vector<SocketAddress>>;
    start_winsock();
    // A literal address needs no resolver and gives a list of exactly one.
    if (auto numeric = SocketAddress::parse_numeric(name, port)) return Result::success({*numeric});
    // Winsock answers an empty name with this computer's own addresses, so it is refused here as
    // an unknown host.
    if (name.empty() || name.find('\0') != std::string::npos)
        return Result::failure(windows::system_message(WSAHOST_NOT_FOUND));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    // The resolver's own text, as on other systems: the message without its code.
    const int code = getaddrinfo(name.c_str(), service.c_str(), &hints, &list);
    if (code != 0) {
        std::string message = windows::system_message(static_cast<DWORD>(code));
        // The text with the code stands in when the system has no message, so that the failure is
        // not blank.
        return Result::failure(message.empty() ? socket_error_text(code) : message);
    }
    std::vector<SocketAddress> addresses;
    for (addrinfo* entry = list; entry; entry = entry->ai_next) {
        // Other address families are left out; the rest keep the resolver's order, and the list
        // may end up empty.
        if (auto address = SocketAddress::from_sockaddr(entry->ai_addr, static_cast<socklen_t>(entry->ai_addrlen)))
            addresses.push_back(*address);
    }
    freeaddrinfo(list);
    return Result::success(std::move(addresses));
}

std::optional<SocketAddress> udp_source_address(const SocketAddress& destination) {
    start_winsock();
    // The socket only serves to ask for a route and is closed on each path after its creation
    // succeeds.
    SOCKET s = WSASocketW(destination.family(), SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                          WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return std::nullopt;
    std::optional<SocketAddress> local;
    auto any = SocketAddress::parse_numeric(destination.family() == AF_INET6 ? "::" : "0.0.0.0", 0);
    // bind comes first with a wildcard of the same family. connect on a datagram socket sends
    // nothing; it fixes the peer, and with it the local address that getsockname reports.
    if (any && ::bind(s, any->data(), any->size()) == 0 && ::connect(s, destination.data(), destination.size()) == 0) {
        sockaddr_storage storage{};
        int length = sizeof storage;
        if (::getsockname(s, reinterpret_cast<sockaddr*>(&storage), &length) == 0)
            local = SocketAddress::from_sockaddr(reinterpret_cast<sockaddr*>(&storage), length);
    }
    ::closesocket(s);
    return local;
}

// ---- sockets -----------------------------------------------------------------

namespace {

SocketStatus set_timeout(SOCKET s, int option, std::chrono::milliseconds timeout) {
    if (s == INVALID_SOCKET) return socket_error_text(WSAENOTSOCK);
    // The limit is applied before narrowing to 32 bits. Otherwise 4294967296 ms would wrap to 0,
    // which means no time limit; here it becomes 4294967294. Negative values become 0 and so also
    // mean no limit.
    const auto ms = std::clamp<std::int64_t>(timeout.count(), 0, 0xFFFFFFFE);
    const DWORD value = static_cast<DWORD>(ms);
    if (setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&value), sizeof value) != 0)
        return socket_error_text(last_error());
    return {};
}

bool set_blocking(SOCKET s, bool blocking) {
    // FIONBIO takes the opposite sense of the parameter: a non-zero value switches to
    // non-blocking.
    u_long non_blocking = blocking ? 0 : 1;
    return ioctlsocket(s, FIONBIO, &non_blocking) == 0;
}

}  // namespace

Socket::~Socket() {
    close();
}

// The old socket is closed before the other one is taken over, and the source is left with
// no_socket so that its destructor does not close the handle again. Self-assignment must leave the
// socket open.
Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, no_socket);
    }
    return *this;
}

void Socket::close() {
    if (fd_ != no_socket) {
        ::closesocket(fd_);
        // Marks the object as empty, so a second close() or the destructor does nothing. Handle
        // values can be reused, and closing twice could hit another socket.
        fd_ = no_socket;
    }
}

SocketResult<Socket> Socket::connect(const SocketAddress& address, std::chrono::milliseconds timeout) {
    using Result = SocketResult<Socket>;
    start_winsock();
    if (address.size() == 0) return Result::failure(socket_error_text(WSAEAFNOSUPPORT));
    // Never inherited: a tool the host starts meanwhile must not keep a printer's
    // connection open. Overlapped, as socket() makes them: the send and receive
    // time-outs apply to such sockets (a non-overlapped one may block past them).
    Socket socket(WSASocketW(address.family(), SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                             WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
    // On failure the Socket holds no handle; on later early returns its destructor closes the one
    // it has.
    if (!socket.valid()) return Result::failure(socket_error_text(last_error()));
    // Must come before connect, which would otherwise block for the system's own time and ignore
    // `timeout`.
    if (!set_blocking(socket.fd_, false)) return Result::failure(socket_error_text(last_error()));

    if (::connect(socket.fd_, address.data(), address.size()) != 0) {
        const int error = last_error();
        // WSAEWOULDBLOCK is the normal answer of a non-blocking connect that has started; other
        // codes are final.
        if (error != WSAEWOULDBLOCK) return Result::failure(socket_error_text(error));

        using clock = std::chrono::steady_clock;
        // One deadline covers all passes of the loop, so a retry after WSAEINTR waits only for the
        // time left. With a time-out of zero or less, select checks once and returns.
        const auto deadline = clock::now() + std::max(timeout, std::chrono::milliseconds(0));
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
            if (left.count() < 0) left = std::chrono::milliseconds(0);
            // select overwrites both sets with its result, so they are filled anew on each pass.
            fd_set writable;
            fd_set failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(socket.fd_, &writable);
            FD_SET(socket.fd_, &failed);
            timeval wait{};
            wait.tv_sec = static_cast<long>(left.count() / 1000);
            // Milliseconds beyond the full seconds become microseconds: 1250 ms left gives 1 s and
            // 250000 us.
            wait.tv_usec = static_cast<long>((left.count() % 1000) * 1000);
            // Winsock ignores the first argument, so 0 will do.
            const int ready = ::select(0, nullptr, &writable, &failed, &wait);
            if (ready == SOCKET_ERROR) {
                const int select_error = last_error();
                if (select_error == WSAEINTR) continue;
                return Result::failure(socket_error_text(select_error));
            }
            if (ready == 0) return Result::failure(std::string(connect_timed_out_text));
            // The failure set is checked first; a socket that is ready without being in it is
            // writable, which means connected.
            if (FD_ISSET(socket.fd_, &failed)) {
                int so_error = 0;
                int length = sizeof so_error;
                if (getsockopt(socket.fd_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &length) != 0)
                    return Result::failure(socket_error_text(last_error()));
                // Should SO_ERROR hold 0 although the connect failed, a refused connection is
                // reported, so that the failure does not carry the text for success.
                return Result::failure(socket_error_text(so_error != 0 ? so_error : WSAECONNREFUSED));
            }
            break;
        }
    }
    // Back to blocking mode, on which the time limits of send_all and receive_some depend.
    if (!set_blocking(socket.fd_, true)) return Result::failure(socket_error_text(last_error()));
    return Result::success(std::move(socket));
}

SocketStatus Socket::set_send_timeout(std::chrono::milliseconds timeout) {
    return set_timeout(fd_, SO_SNDTIMEO, timeout);
}

SocketStatus Socket::set_receive_timeout(std::chrono::milliseconds timeout) {
    return set_timeout(fd_, SO_RCVTIMEO, timeout);
}

// Loops until the system has accepted all bytes; a size of 0 succeeds without a call. The time
// limit counts for each send and not for the whole buffer, and after a failure an unknown part may
// have been sent.
SocketStatus Socket::send_all(const void* data, std::size_t size) {
    if (fd_ == no_socket) return socket_error_text(WSAENOTSOCK);
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        // send takes its length as an int. A buffer of 3221225472 bytes is offered as at most
        // 2147483647 first, and the loop goes on with the rest.
        const int chunk = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
        const int sent = ::send(fd_, next, chunk, 0);
        if (sent == SOCKET_ERROR) {
            const int error = last_error();
            if (error == WSAEINTR) continue;
            // An expired limit shows here as WSAETIMEDOUT, not as a would-block error.
            if (error == WSAETIMEDOUT) return std::string(send_timed_out_text);
            return socket_error_text(error);
        }
        next += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return {};
}

// Makes one successful recv and returns its count, which may be less than `capacity`. Given room
// for at least one byte, 0 means the peer has closed its sending side.
SocketResult<std::size_t> Socket::receive_some(void* buffer, std::size_t capacity) {
    using Result = SocketResult<std::size_t>;
    if (fd_ == no_socket) return Result::failure(socket_error_text(WSAENOTSOCK));
    // A larger capacity is cut to INT_MAX, which is harmless because callers must expect short
    // reads anyway.
    const int chunk = static_cast<int>(std::min<std::size_t>(capacity, INT_MAX));
    for (;;) {
        const int got = ::recv(fd_, static_cast<char*>(buffer), chunk, 0);
        if (got >= 0) return Result::success(static_cast<std::size_t>(got));
        const int error = last_error();
        if (error == WSAEINTR) continue;
        if (error == WSAETIMEDOUT) return Result::failure(std::string(receive_timed_out_text));
        return Result::failure(socket_error_text(error));
    }
}

// Appends chunks until the peer ends or `limit` is reached, and both count as success. A time-out
// or other error gives only the error, without the bytes already collected. A limit of 0 returns
// an empty string without reading.
SocketResult<std::string> Socket::receive_until_end(std::size_t limit) {
    using Result = SocketResult<std::string>;
    std::string received;
    char chunk[16384];
    while (received.size() < limit) {
        // The last request shrinks to what the limit leaves, so the result cannot exceed it.
        auto got = receive_some(chunk, std::min(sizeof chunk, limit - received.size()));
        if (!got.ok()) return Result::failure(std::move(got.error));
        if (*got.value == 0) break;
        received.append(chunk, *got.value);
    }
    return Result::success(std::move(received));
}

// Ends only the sending direction, so a reply can still be read; the handle itself stays open for
// close().
SocketStatus Socket::shutdown_write() {
    if (fd_ == no_socket) return socket_error_text(WSAENOTSOCK);
    if (::shutdown(fd_, SD_SEND) != 0) return socket_error_text(last_error());
    return {};
}

}  // namespace platform
