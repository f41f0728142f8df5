#include "server.h"

#include <httplib.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "rules/lan.h"
#include "static_files.h"

namespace devserver {

namespace fs = std::filesystem;

std::string load_or_create_server_id(const std::string& data_dir) {
    fs::create_directories(data_dir);
    const fs::path file = fs::path(data_dir) / "server_id";
    {
        std::ifstream in(file);
        std::string id;
        if (in && std::getline(in, id) && id.size() == 32) return id;
    }
    unsigned char raw[16];
    randombytes_buf(raw, sizeof raw);
    char hex[33];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    const fs::path tmp = file.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << hex << '\n';
        if (!out.flush()) throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, file);
    return hex;
}

Server::Server(Options options) : options_(std::move(options)), http_(std::make_unique<httplib::Server>()) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
    info_.name = options_.name;
    info_.version = QV_VERSION;
    info_.server_id = load_or_create_server_id(options_.data_dir);

    register_lan(*http_, info_);
    register_static_files(*http_, options_.web_root);
}

Server::~Server() { stop(); }

bool Server::bind() {
    if (options_.port == 0) {
        port_ = http_->bind_to_any_port(options_.bind);
        if (port_ <= 0) {
            error_ = "cannot listen on " + options_.bind;
            return false;
        }
        return true;
    }
    if (!http_->bind_to_port(options_.bind, options_.port)) {
        error_ = "cannot listen on " + options_.bind + ":" + std::to_string(options_.port) +
                 " (is another server using that port?)";
        return false;
    }
    port_ = options_.port;
    return true;
}

void Server::listen() {
    listening_ = true;
    if (!stopped_) http_->listen_after_bind();
    listening_ = false;
}

void Server::stop() {
    stopped_ = true;
    if (!listening_) return;  // listen() will see stopped_ and return at once
    // listen() has begun: wait until the loop runs, so that stopping it takes effect.
    while (!http_->is_running() && listening_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    http_->stop();
}

}  // namespace devserver
