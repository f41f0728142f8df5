#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "options.h"

namespace httplib {
class Server;
}

namespace devserver {

// What the server says about itself (LAN ping, logs).
struct ServerInfo {
    std::string name;
    std::string version;
    std::string server_id;
};

// Reads the server id kept in the data folder, making and storing one the first time.
std::string load_or_create_server_id(const std::string& data_dir);

class Server {
public:
    explicit Server(Options options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds the listening socket; returns false with error() set when it cannot.
    bool bind();
    // Serves until stop(); call after bind().
    void listen();
    // Safe from any thread, before or during listen().
    void stop();
    int port() const { return port_; }
    const std::string& error() const { return error_; }
    const ServerInfo& info() const { return info_; }

private:
    Options options_;
    ServerInfo info_;
    std::unique_ptr<httplib::Server> http_;
    int port_ = 0;
    std::atomic<bool> listening_{false};
    std::atomic<bool> stopped_{false};
    std::string error_;
};

}  // namespace devserver
