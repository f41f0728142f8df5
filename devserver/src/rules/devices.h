#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace httplib {
class Client;
}

namespace devserver {

struct DevicesConfig {
    std::string file_key;          // the data folder's key: seals the device keys at rest
    std::string relay_public_url;  // the relay address put into pairing texts; empty: no remote pairing
    Clock clock;
};

// The keys of paired devices (sealed), beside the device records.
std::vector<Migration> devices_migrations();

// POST /devices/pair and the device records (/devices) that the devices screen lists and
// revokes (is_active false).
void register_devices(Router& router, Store& store, DevicesConfig config);

// The answer of the shop's own listener to one relayed request.
struct InnerAnswer {
    int status = 0;  // 0: the listener did not answer
    std::multimap<std::string, std::string> headers;
    std::string body;
};
using InnerRunner =
    std::function<InnerAnswer(const std::string& method, const std::string& target,
                              const std::multimap<std::string, std::string>& headers, const std::string& body)>;

// Opens one sealed request envelope of a paired device, checks it, runs it through
// `runner` and seals the answer. Safe to call from several threads.
class BridgeOpener {
public:
    BridgeOpener(Store& store, std::string file_key, Clock clock, InnerRunner runner);

    // `item` is what the relay hands over: {id, shop, device_id, payload}. Answers the
    // payload text for the relay: {ok, data, message, code, status}.
    std::string handle(const json& item);

    // "/" followed by a relative path (and query) that stays below /api/v1 and is not
    // the relay's own channel.
    static bool path_allowed(const std::string& path);

private:
    bool nonce_is_new(const std::string& nonce, int64_t now);

    Store& store_;
    std::string file_key_;
    Clock clock_;
    InnerRunner runner_;
    std::mutex nonces_mutex_;
    std::unordered_map<std::string, int64_t> nonces_;  // nonce -> when first seen
    std::deque<std::pair<int64_t, std::string>> nonce_order_;
};

struct RelayPollerConfig {
    std::string relay_url;  // the relay's base address, scheme://host[:port]
    std::string token;      // the shop channel's bearer token
    std::string local_host = "127.0.0.1";
    int local_port = 0;  // this server's own listener
    int workers = 8;     // relayed requests run at the same time
};

// The shop's side of the relay: long-polls the relay's shop channel, runs each envelope
// through a BridgeOpener and posts the sealed answers back.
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

private:
    void poll_loop();
    void work_loop();
    void answer(const json& item);
    bool pause(int ms);  // false when stopping

    RelayPollerConfig config_;
    BridgeOpener opener_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable cond_;
    std::deque<json> queue_;
    httplib::Client* polling_ = nullptr;  // the client of the long-poll in flight, for stop()
    std::thread poller_;
    std::vector<std::thread> workers_;
};

}  // namespace devserver
