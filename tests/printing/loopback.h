#pragma once
// Loopback listeners for the network printing tests: a sink that keeps what it
// receives until the end of the stream, and plain listening sockets to shape
// refusals, time-outs and resets.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace printing::testing {

// A listening TCP socket on a loopback address; port 0 picks a free port.
class Listener {
public:
    explicit Listener(std::uint16_t port, int backlog = 16, int family = AF_INET, int receive_buffer = 0) {
        fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (receive_buffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_storage storage{};
        socklen_t length;
        if (family == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
            v4->sin_family = AF_INET;
            v4->sin_port = htons(port);
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *v4;
        } else {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(port);
            v6->sin6_addr = in6addr_loopback;
            length = sizeof *v6;
        }
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd_, backlog) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length);
        port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                        : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
    }
    ~Listener() {
        if (fd_ >= 0) ::close(fd_);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    std::uint16_t port() const { return port_; }

    // The next connection, or -1.
    int accept_one() const { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Accepts one connection and reads until the end of the stream.
class Sink {
public:
    explicit Sink(std::uint16_t port, int family = AF_INET) : listener_(port, 16, family) {
        if (!listener_.ok()) return;
        thread_ = std::thread([this] {
            int fd = listener_.accept_one();
            if (fd < 0) return;
            char buffer[65536];
            for (;;) {
                ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    ended_ = got == 0;
                    break;
                }
                received_.append(buffer, static_cast<std::size_t>(got));
            }
            ::close(fd);
        });
    }
    ~Sink() {
        if (thread_.joinable()) {
            ::shutdown(listener_.fd(), SHUT_RDWR);  // wakes a pending accept
            thread_.join();
        }
    }

    bool ok() const { return listener_.ok(); }
    std::uint16_t port() const { return listener_.port(); }

    // Waits for the reader to finish (the sender shut down or closed).
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    const std::string& received() const { return received_; }
    bool saw_end_of_stream() const { return ended_; }

private:
    Listener listener_;
    std::thread thread_;
    std::string received_;
    std::atomic<bool> ended_{false};
};

// Accepts connection after connection and keeps each one's bytes as one document.
class DocumentSink {
public:
    DocumentSink() : listener_(0) {
        if (!listener_.ok()) return;
        thread_ = std::thread([this] {
            for (;;) {
                int fd = listener_.accept_one();
                if (fd < 0) return;
                std::string document;
                char buffer[65536];
                ssize_t got;
                while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) document.append(buffer, static_cast<std::size_t>(got));
                ::close(fd);
                std::lock_guard lock(mutex_);
                documents_.push_back(std::move(document));
            }
        });
    }
    ~DocumentSink() {
        if (thread_.joinable()) {
            ::shutdown(listener_.fd(), SHUT_RDWR);
            thread_.join();
        }
    }

    bool ok() const { return listener_.ok(); }
    std::uint16_t port() const { return listener_.port(); }

    // The documents so far, once there are at least `count` (waiting at most `limit`).
    std::vector<std::string> wait_for(std::size_t count, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (documents_.size() >= count || std::chrono::steady_clock::now() > deadline) return documents_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    Listener listener_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> documents_;
};

}  // namespace printing::testing
