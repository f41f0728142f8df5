#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "router.h"
#include "rules/devices.h"
#include "store.h"

namespace httplib {
class Client;
}

namespace devserver {

struct RelayPollerConfig {
    std::string relay_url;  // the relay's base address, scheme://host[:port]
    std::string token;      // the shop channel's bearer token
    std::string local_host = "127.0.0.1";
    int local_port = 0;          // this server's own listener
    int workers = 8;             // relayed requests run at the same time
    int64_t max_age_ms = 30000;  // the relay's time limit: older requests are not run
    std::string code;            // the code phones type, claimed at the relay first; empty: the relay's own
};

// The shop's side of the relay: long-polls the relay's shop channel, runs each envelope
// through a BridgeOpener and posts the sealed answers back. It tells the relay which
// device ids may come from outside, at the start, after every change of the devices and
// whenever the relay says it does not know them.
class RelayPoller {
public:
    RelayPoller(RelayPollerConfig config, Store& store, std::string file_key, Clock clock);
    ~RelayPoller();
    RelayPoller(const RelayPoller&) = delete;
    RelayPoller& operator=(const RelayPoller&) = delete;

    // This server's port, known once it listens; before start().
    void set_local_port(int port) { config_.local_port = port; }
    void start();
    // Ends the poll in flight and the workers; safe from any thread, more than once.
    void stop();
    void join();
    // The devices changed: tells the relay before answering (a newly paired phone is let
    // through at once), and keeps trying in the background when the relay cannot be reached.
    void devices_changed();
    // When the relay last answered a poll (seconds since the epoch; 0: not yet), and what
    // kept it from answering since (empty: nothing).
    int64_t last_poll_at() const { return last_poll_at_; }
    std::string last_error() const;

private:
    void poll_loop();
    void work_loop();
    void announce_loop();
    bool announce();  // false when the relay did not take the list
    void answer(const json& item);
    bool pause(int ms);  // false when stopping
    bool claim(httplib::Client& client, const std::string& prefix);  // false when stopping
    void set_error(const std::string& error);

    RelayPollerConfig config_;
    Store& store_;
    Clock clock_;
    std::atomic<int64_t> last_poll_at_{0};
    mutable std::mutex error_mutex_;
    std::string last_error_;
    BridgeOpener opener_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable cond_;
    std::deque<json> queue_;
    bool announce_wanted_ = true;
    std::mutex announce_mutex_;           // one list on its way at a time, read when it leaves
    httplib::Client* polling_ = nullptr;  // the client of the long-poll in flight, for stop()
    std::thread poller_;
    std::thread announcer_;
    std::vector<std::thread> workers_;
};

// What the remote connection is doing, for the Local Server screen.
struct BridgeState {
    bool enabled = false;
    std::string code;  // empty: none chosen
    int64_t last_poll_at = 0;
    std::string last_error;
};

// The remote connection's switch: one RelayPoller at a time, started and stopped under a
// shop code. The choice is stored, so a restarted server polls again (or stays off) as it
// was left; a server whose choice was never made polls under the relay's own code.
class BridgeSwitch {
public:
    BridgeSwitch(RelayPollerConfig base, Store& store, std::string file_key, Clock clock);
    ~BridgeSwitch();
    BridgeSwitch(const BridgeSwitch&) = delete;
    BridgeSwitch& operator=(const BridgeSwitch&) = delete;

    void set_local_port(int port);
    // Starts polling unless the stored choice is off.
    void start();
    // Claims `code` at the relay (422 under `code` when another shop holds it; a relay
    // out of reach is asked again by the poller) and polls under it; stored.
    void switch_on(const std::string& code);
    void switch_off();
    void devices_changed();
    BridgeState state();
    // Ends the polling for good (the server stops).
    void stop();
    void join();

private:
    void restart(const std::string& code);  // under mutex_

    RelayPollerConfig base_;
    Store& store_;
    std::string file_key_;
    Clock clock_;
    std::mutex mutex_;
    std::unique_ptr<RelayPoller> poller_;
    std::string code_;
    bool stopped_ = false;
};

std::vector<Migration> bridge_migrations();

}  // namespace devserver
