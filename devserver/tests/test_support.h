#pragma once

#include <arpa/inet.h>
#include <sched.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "server.h"

namespace devserver::testing {

// A bound in seconds written for an 8-core machine, stretched on one with fewer cores (or by
// QV_WAIT_SCALE), as the browser paths' bounds are: it only turns a hang into a failure.
inline int wait_bound_seconds(int seconds) {
    double scale = 1;
    if (const char* given = std::getenv("QV_WAIT_SCALE"); given && std::atof(given) > 0) {
        scale = std::atof(given);
    } else {
        cpu_set_t cpus;
        if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0)
            scale = std::max(1.0, 8.0 / CPU_COUNT(&cpus));
    }
    return static_cast<int>(seconds * scale);
}

// A fresh folder under the system temp dir, removed when the test ends.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::random_device rd;
        path = std::filesystem::temp_directory_path() / ("qv-devserver-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// The server on a free loopback port, serving from its own thread.
struct RunningServer {
    Server server;
    std::thread thread;
    explicit RunningServer(Options o, Clock clock = system_clock()) : server((o.port = 0, o), std::move(clock)) {
        if (!server.bind()) throw std::runtime_error(server.error());
        thread = std::thread([this] { server.listen(); });
    }
    ~RunningServer() {
        server.stop();
        thread.join();
    }
};

// Sends raw bytes and reads until the peer closes; `closed` says whether it did
// (as opposed to the read timing out). Every caller expects the peer to close, so the read
// waits as long as a hang bound: a fixed few seconds lost answers on a busy small machine.
inline std::string raw_exchange(int port, const std::string& request, bool& closed,
                                int timeout_ms = wait_bound_seconds(30) * 1000) {
    closed = false;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return {};
    }
    ::send(fd, request.data(), request.size(), 0);
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0) {
            closed = true;
            break;
        }
        if (n < 0) break;  // time-out: the server kept the connection open
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace devserver::testing

namespace devserver::testing {

// A PDF read back the way a reader sees it: poppler's page count and text (one string,
// pages separated by form feeds).
struct PdfReadBack {
    int pages = 0;
    std::string text;
};

inline std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

inline PdfReadBack read_pdf(const std::string& bytes) {
    TempDir dir;
    const std::string file = (dir.path / "doc.pdf").string();
    std::ofstream(file, std::ios::binary) << bytes;
    PdfReadBack back;
    const std::string info = command_output("pdfinfo '" + file + "' 2>&1");
    if (const auto at = info.find("\nPages:"); at != std::string::npos) back.pages = std::stoi(info.substr(at + 7));
    back.text = command_output("pdftotext -enc UTF-8 -layout '" + file + "' - 2>&1");
    return back;
}

}  // namespace devserver::testing
