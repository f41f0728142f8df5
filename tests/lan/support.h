#pragma once
// Test helpers for the LAN and local-server suites: scripted HTTP stand-ins on
// loopback addresses, a private network namespace, temp folders, tool runs.

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qvtest {

// A fresh folder under the system temp dir, removed at the end.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::random_device rd;
        path = std::filesystem::temp_directory_path() / ("qv-lan-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Runs a tool by absolute path with an argument array; its exit code or -1.
inline int run_tool(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const auto& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
    pointers.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, pointers.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string ip_tool() {
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (access(path, X_OK) == 0) return path;
    return {};
}

// Moves this thread (and the threads and children it starts later) into a network
// namespace of its own with `lo` up. Empty on success, else why it cannot (the test
// then skips).
inline std::string enter_private_network() {
    if (unshare(CLONE_NEWNET) != 0) return std::string("cannot make a network namespace here: ") + std::strerror(errno);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (fd >= 0) ::close(fd);
    return up ? std::string() : std::string("cannot bring lo up in the namespace");
}

// A namespace where this computer's LAN address is 198.51.100.37/24 on `lo`, the
// default route leads there with that source. An address on `lo` makes its whole /24
// local, so a stand-in can listen on any of them and the rest refuse at once.
inline std::string enter_private_lan() {
    std::string why = enter_private_network();
    if (!why.empty()) return why;
    const std::string ip = ip_tool();
    if (ip.empty()) return "the ip tool (iproute2) is missing";
    if (run_tool({ip, "addr", "add", "198.51.100.37/24", "dev", "lo"}) != 0 ||
        run_tool({ip, "route", "add", "default", "dev", "lo", "src", "198.51.100.37"}) != 0)
        return "cannot set up the private LAN with ip";
    return {};
}

// A scripted HTTP stand-in on one IPv4 address: reads each request up to its blank
// line, records it, sends `answer`, then closes (or keeps the connection open until
// the stand-in stops).
class StandIn {
public:
    StandIn(const std::string& address, std::uint16_t port, std::string answer, bool keep_open = false)
        : answer_(std::move(answer)), keep_open_(keep_open) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 64) != 0) {
            ::close(fd_);
            throw std::runtime_error("stand-in cannot listen on " + address + ":" + std::to_string(port) + ": " +
                                     std::strerror(errno));
        }
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~StandIn() {
        stop_ = true;
        thread_.join();
        for (int fd : open_) ::close(fd);
        ::close(fd_);
    }

    std::uint16_t port() const { return port_; }
    int connections() const { return connections_; }
    std::vector<std::string> requests() const {
        std::lock_guard guard(lock_);
        return requests_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            ++connections_;
            std::string request;
            char buf[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd c{client, POLLIN, 0};
                if (poll(&c, 1, 2000) <= 0) break;
                const ssize_t n = ::recv(client, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard guard(lock_);
                requests_.push_back(request);
            }
            ::send(client, answer_.data(), answer_.size(), MSG_NOSIGNAL);
            if (keep_open_)
                open_.push_back(client);
            else
                ::close(client);
        }
    }

    std::string answer_;
    bool keep_open_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex lock_;
    std::vector<std::string> requests_;
    std::vector<int> open_;
    std::thread thread_;
};

// A complete HTTP/1.0 answer carrying `body`.
inline std::string http_answer(const std::string& body) {
    return "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

inline std::string ping_body(const std::string& id, const std::string& name = "Shop",
                             const std::string& version = "1.0") {
    return R"({"app":"quillmere","name":")" + name + R"(","version":")" + version + R"(","server_id":")" + id + R"("})";
}

}  // namespace qvtest
