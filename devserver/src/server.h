#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "clock.h"
#include "options.h"
#include "seed_sales.h"

namespace httplib {
class Server;
}

namespace devserver {

class Store;
class Log;
class RelayHub;
class BridgeSwitch;
class SessionActivity;
class DeletionSweep;
class BackupSchedule;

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
    // Opens (and migrates, and with --seed demo fills) the database. `clock` gives the
    // time for tokens, challenges and two-step codes; tests pass their own.
    explicit Server(Options options, Clock clock = system_clock());
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds the listening socket; returns false with error() set when it cannot.
    bool bind();
    // Serves until stop(); call after bind(). Requests in progress finish before it returns.
    void listen();
    // Safe from any thread, before or during listen().
    void stop();
    // Writes the sessions' last requests held in memory and folds the write-ahead log into
    // the database (after listen() has returned).
    void checkpoint();
    int port() const { return port_; }
    const std::string& error() const { return error_; }
    const ServerInfo& info() const { return info_; }
    Store& store() { return *store_; }
    // The shop's clock, in the shop's zone.
    const Clock& clock() const { return clock_; }
    bool seeded() const { return seeded_; }
    // What --seed-sales booked (wanted 0 when it was not asked for).
    const SeededSales& seeded_sales() const { return seeded_sales_; }

private:
    void configure_http();

    Options options_;
    Clock clock_;
    ServerInfo info_;
    std::unique_ptr<Log> log_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<httplib::Server> http_;
    std::shared_ptr<SessionActivity> activity_;  // the sessions' last requests
    std::shared_ptr<RelayHub> relay_;       // the relay role
    std::unique_ptr<BridgeSwitch> poller_;  // a shop that polls a relay, switched on and off
    std::unique_ptr<DeletionSweep> deletion_sweep_;  // purges companies whose deletion is due
    int port_ = 0;
    bool seeded_ = false;
    SeededSales seeded_sales_;
    std::atomic<bool> listening_{false};
    std::atomic<bool> stopped_{false};
    std::string error_;
    std::unique_ptr<BackupSchedule> backup_schedule_;  // first to stop: it uses the store
};

}  // namespace devserver
