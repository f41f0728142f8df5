/*
 * Passes requests that a relay holds for this shop to the server's own HTTP listener and posts the
 * answers back. One thread long-polls the relay and fills a queue, worker threads take items from
 * it and run them through the opener, and another thread sends the device list again until the
 * relay accepts it. They share one mutex, one condition variable and the stopping flag. Above them
 * a switch keeps the on/off choice and the shop code in a one-row table and replaces the whole
 * poller when the code changes. stop() has to come before join(), which would otherwise wait for
 * loops that nothing has told to end.
 */
#include "rules/relay_shop.h"

#include <httplib.h>

#include <iostream>
#include <regex>

namespace devserver {

namespace {

// A path of "/a/" becomes the prefix "/a", and "/" or no path becomes an empty prefix, so prefix +
// "/api/..." does not double the slash at the join.
struct RelayAddress {
    std::string origin;  // scheme://host[:port]
    std::string prefix;  // a path the relay lives under, without the trailing "/"
};

RelayAddress split_relay_url(const std::string& url) {
    // The origin ends at the first "/", "?" or "#". A query or fragment makes the whole match
    // fail, because API paths are appended straight after the prefix.
    static const std::regex form(R"(^(https?://[^/?#]+)(/[^?#]*)?$)", std::regex::icase);
    std::smatch m;
    if (!std::regex_match(url, m, form))
        throw std::runtime_error("the relay address must be http(s)://host[:port][/path]");
    std::string prefix = m[2].matched ? m[2].str() : std::string();
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    return {m[1].str(), prefix};
}

InnerAnswer run_locally(const std::string& host, int port, const std::string& method, const std::string& target,
                        const std::multimap<std::string, std::string>& headers, const std::string& body) {
    httplib::Client local(host, port);
    // The target goes out as it was handed over; the client's own escaping could change the path
    // and query that the local routes read.
    local.set_url_encode(false);
    local.set_connection_timeout(5, 0);
    local.set_read_timeout(300, 0);
    local.set_write_timeout(60, 0);
    httplib::Request req;
    req.method = method;
    req.path = target;
    for (const auto& [k, v] : headers) req.headers.emplace(k, v);
    req.body = body;
    auto res = local.send(req);
    InnerAnswer out;
    // No response at all (refused, timed out) is not an exception: the opener gets an InnerAnswer
    // as constructed.
    if (!res) return out;
    out.status = res->status;
    for (const auto& [k, v] : res->headers) out.headers.emplace(k, v);
    out.body = res->body;
    return out;
}

}  // namespace

// Members are initialised in the order the class declares them, so `clock_` copies `clock` before
// `opener_` moves it away; declaring `opener_` first would break that. The callback reads
// `config_` when it is called, which is why a port set after construction but before start() still
// counts.
RelayPoller::RelayPoller(RelayPollerConfig config, Store& store, std::string file_key, Clock clock)
    : config_(std::move(config)),
      store_(store),
      clock_(clock),
      opener_(
          store, std::move(file_key), std::move(clock),
          [this](const std::string& method, const std::string& target,
                 const std::multimap<std::string, std::string>& headers, const std::string& body) {
              return run_locally(config_.local_host, config_.local_port, method, target, headers, body);
          },
          config_.max_age_ms) {
    split_relay_url(config_.relay_url);  // refuses a bad address before anything starts
}

// Destroying a std::thread that is still joinable ends the process, so both steps are needed here
// even if the owner has already called them; repeating them does no harm.
RelayPoller::~RelayPoller() {
    stop();
    join();
}

// To be called once: assigning to a thread that is still running ends the process. A worker count
// of 0 or less still gives one worker.
void RelayPoller::start() {
    poller_ = std::thread([this] { poll_loop(); });
    announcer_ = std::thread([this] { announce_loop(); });
    for (int i = 0; i < std::max(1, config_.workers); ++i) workers_.emplace_back([this] { work_loop(); });
}

void RelayPoller::stop() {
    // The flag is atomic but is set under the mutex all the same: a thread that has just tested
    // its condition and is about to sleep would otherwise miss the notification.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Without this the join would wait for the held poll to return, which may take up to its
    // 60-second read timeout.
    if (polling_) polling_->stop();
    cond_.notify_all();
}

// Takes no lock, since the threads need `mutex_` to leave their loops. A worker finishes the item
// in its hands first.
void RelayPoller::join() {
    if (poller_.joinable()) poller_.join();
    if (announcer_.joinable()) announcer_.join();
    for (auto& w : workers_)
        if (w.joinable()) w.join();
    workers_.clear();
}

// The condition looks at `stopping_` alone, so notifications meant for the queue or the announcer
// do not cut the wait short.
bool RelayPoller::pause(int ms) {
    std::unique_lock lock(mutex_);
    cond_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
    return !stopping_;
}

void RelayPoller::devices_changed() {
    if (stopping_) return;
    // Tried on the caller's thread first; after a failure the flag hands the work to
    // announce_loop(), which repeats it about once a second.
    if (announce()) return;
    std::lock_guard lock(mutex_);
    announce_wanted_ = true;
    cond_.notify_all();
}

bool RelayPoller::announce() {
    // Taken before the ids are read. If the list were read first, an older one could reach the
    // relay after a newer one and undo it.
    std::lock_guard one_at_a_time(announce_mutex_);
    const json ids = relay_device_ids(store_);
    const RelayAddress relay = split_relay_url(config_.relay_url);
    httplib::Client client(relay.origin);
    // Short limits, because devices_changed() makes its caller wait for this exchange.
    client.set_connection_timeout(2, 0);
    client.set_read_timeout(5, 0);
    const httplib::Headers auth = {{"Authorization", "Bearer " + config_.token}};
    auto res = client.Put((relay.prefix + "/api/v1/bridge/shop/devices").c_str(), auth,
                          to_text(json{{"device_ids", ids}}), "application/json");
    return res && res->status == 200;
}

void RelayPoller::announce_loop() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            cond_.wait(lock, [this] { return stopping_ || announce_wanted_; });
            if (stopping_) return;
            // Cleared before sending, so a change that arrives during the send sets it again and
            // causes another round. The flag starts out true, which gives the announcement at
            // start.
            announce_wanted_ = false;
        }
        if (announce()) continue;
        {
            std::lock_guard lock(mutex_);
            announce_wanted_ = true;
        }
        if (!pause(1000)) return;
    }
}

std::string RelayPoller::last_error() const {
    std::lock_guard lock(error_mutex_);
    return last_error_;
}

void RelayPoller::set_error(const std::string& error) {
    std::lock_guard lock(error_mutex_);
    last_error_ = error;
}

// Claims the shop code until the relay takes it.
bool RelayPoller::claim(httplib::Client& client, const std::string& prefix) {
    const httplib::Headers auth = {{"Authorization", "Bearer " + config_.token}};
    while (!stopping_) {
        auto res = client.Post((prefix + "/api/v1/bridge/shop/claim").c_str(), auth, to_text(json{{"code", config_.code}}),
                               "application/json");
        // stop() breaks off the request in flight, and that failure must not be recorded as an
        // unreachable relay.
        if (stopping_) return false;
        if (res && res->status == 200) {
            last_poll_at_ = clock_();  // the relay answered
            set_error("");
            return true;
        }
        if (!res) set_error("The relay cannot be reached.");
        else {
            // Parsing without exceptions turns a broken body into a value that is no object, so it
            // falls through to the fixed text, as does a missing or non-text message.
            const json answer = json::parse(res->body, nullptr, false);
            set_error(answer.is_object() && answer.value("message", json()).is_string() ? answer["message"].get<std::string>()
                                                                                       : "The relay refused the shop code.");
        }
        if (!pause(res ? 5000 : 1000)) return false;
    }
    return false;
}

void RelayPoller::poll_loop() {
    const RelayAddress relay = split_relay_url(config_.relay_url);
    httplib::Client client(relay.origin);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(60, 0);  // the relay holds the poll for a few seconds
    client.set_keep_alive(true);
    const httplib::Headers auth = {{"Authorization", "Bearer " + config_.token}};
    bool told_refused = false;
    {
        // Checked and registered under one lock: either stop() came first and is seen here, or it
        // comes later and finds the client to interrupt.
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        polling_ = &client;
    }
    if (!config_.code.empty() && !claim(client, relay.prefix)) {
        // `client` dies when this function returns, so the pointer is cleared under the lock
        // before stop() could call through it.
        std::lock_guard lock(mutex_);
        polling_ = nullptr;
        return;
    }
    while (!stopping_) {
        auto res = client.Get((relay.prefix + "/api/v1/bridge/shop/next").c_str(), auth);
        if (stopping_) break;
        if (!res) {
            set_error("The relay cannot be reached.");
            if (!pause(1000)) break;
            continue;
        }
        if (res->status == 401 || res->status == 403) {
            if (!told_refused) std::cerr << "quillmere-devserver: the relay refused this shop's token\n";
            told_refused = true;
            set_error("The relay refused this shop's token.");
            if (!pause(5000)) break;
            continue;
        }
        // Lets the next refusal be logged again. A lost connection in between does not reset it,
        // since that path continues earlier.
        told_refused = false;
        if (res->status == 200) {
            last_poll_at_ = clock_();
            set_error("");
        }
        // What the relay hands over is outside input like any request body.
        const json answer =
            nested_deeper_than(res->body, kMaxJsonDepth + 2) ? json() : json::parse(res->body, nullptr, false);
        // A reply nested too deeply was replaced by null and a body that is not JSON was
        // discarded, so both fail is_object(). The pause keeps a wrongly answering relay from
        // being asked in a tight loop; an empty `data` list is a normal answer and polls again at
        // once.
        if (res->status != 200 || !answer.is_object() || !answer.contains("data") || !answer["data"].is_array()) {
            if (!pause(1000)) break;
            continue;
        }
        std::lock_guard lock(mutex_);
        for (const auto& item : answer["data"]) queue_.push_back(item);
        // A relay that started again has forgotten the list.
        if (answer.value("devices_known", true) == false) announce_wanted_ = true;
        // Workers and the announcer wait on the same condition variable, so waking a single thread
        // could pick one that has nothing to do.
        cond_.notify_all();
    }
    std::lock_guard lock(mutex_);
    polling_ = nullptr;
}

void RelayPoller::work_loop() {
    for (;;) {
        json item;
        {
            std::unique_lock lock(mutex_);
            cond_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Tested before the queue is used: items still queued when the poller stops are
            // dropped. The lock ends with this block, so workers run their items side by side.
            if (stopping_) return;
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        answer(item);
    }
}

void RelayPoller::answer(const json& item) {
    std::string payload;
    try {
        // Any exception becomes a refusal payload, so the device still gets an answer and the
        // worker thread survives.
        payload = opener_.handle(item);
    } catch (const std::exception&) {
        payload = bridge_refusal(500, "The shop server failed on this request.", "LOCAL_SERVER_ERROR");
    }
    // Without an id there is nothing to address the answer to. This comes after handle(), which
    // sees the item whatever its shape.
    if (!item.is_object() || !item.contains("id")) return;
    const RelayAddress relay = split_relay_url(config_.relay_url);
    httplib::Client client(relay.origin);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(30, 0);
    const httplib::Headers auth = {{"Authorization", "Bearer " + config_.token}};
    const std::string path = relay.prefix + "/api/v1/bridge/shop/answer";
    auto res =
        client.Post(path.c_str(), auth, to_text(json{{"id", item["id"]}, {"payload", payload}}), "application/json");
    // An answer larger than the relay takes: the device learns that instead of waiting.
    if (res && res->status == 413)
        client.Post(path.c_str(), auth,
                    to_text(json{{"id", item["id"]},
                                 {"payload", bridge_refusal(502, "The answer is too large to pass through the relay.",
                                                            "BRIDGE_TOO_LARGE")}}),
                    "application/json");
}

// ---- the switch ----

std::vector<Migration> bridge_migrations() {
    // The CHECK holds the table to the single row with id 1, which the upsert in store_bridge()
    // relies on.
    return {{8811, "remote connection switch", R"sql(
CREATE TABLE relay_bridge (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  enabled INTEGER NOT NULL,
  code TEXT,
  updated_at TEXT NOT NULL
);
)sql"}};
}

namespace {

// `known` tells a missing row from a stored "off": start() polls in the first case and stays idle
// in the second.
struct StoredBridge {
    bool known = false;  // a choice was made
    bool enabled = false;
    std::string code;
};

StoredBridge stored_bridge(Store& store) {
    return store.read([](Db& db) {
        StoredBridge out;
        auto s = db.prepare("SELECT enabled, code FROM relay_bridge WHERE id = 1");
        if (!s.step()) return out;
        out.known = true;
        out.enabled = s.int64(0) != 0;
        if (!s.is_null(1)) out.code = s.text(1);
        // A stored code that is no longer one (written by hand) is no code.
        if (!std::regex_match(out.code, std::regex("^[a-z0-9.-]{3,40}$"))) out.code.clear();
        return out;
    });
}

// An empty code is stored as NULL, which stored_bridge() reads back as empty.
void store_bridge(Store& store, bool enabled, const std::string& code, const std::string& now) {
    store.write([&](Db& db) {
        db.prepare("INSERT INTO relay_bridge(id, enabled, code, updated_at) VALUES (1, ?, ?, ?) ON CONFLICT(id) DO UPDATE "
                   "SET enabled = excluded.enabled, code = excluded.code, updated_at = excluded.updated_at")
            .bind(1, int64_t{enabled ? 1 : 0})
            .bind(2, code.empty() ? SqlValue(nullptr) : SqlValue(code))
            .bind(3, now)
            .run();
    });
}

}  // namespace

BridgeSwitch::BridgeSwitch(RelayPollerConfig base, Store& store, std::string file_key, Clock clock)
    : base_(std::move(base)), store_(store), file_key_(std::move(file_key)), clock_(std::move(clock)) {
    split_relay_url(base_.relay_url);  // refuses a bad address before anything starts
}

BridgeSwitch::~BridgeSwitch() {
    stop();
    join();
}

// A running poller holds its own copy of the configuration, so a new port takes effect at the next
// restart().
void BridgeSwitch::set_local_port(int port) {
    std::lock_guard lock(mutex_);
    base_.local_port = port;
}

// The old poller is joined before the new one is built, so two never poll side by side. After
// stop() the code is still remembered, but no poller is started.
void BridgeSwitch::restart(const std::string& code) {
    if (poller_) {
        poller_->stop();
        poller_->join();
        poller_.reset();
    }
    code_ = code;
    if (stopped_) return;
    RelayPollerConfig config = base_;
    config.code = code;
    poller_ = std::make_unique<RelayPoller>(config, store_, file_key_, clock_);
    poller_->start();
}

void BridgeSwitch::start() {
    const StoredBridge stored = stored_bridge(store_);
    std::lock_guard lock(mutex_);
    code_ = stored.code;
    // With no stored choice the code is empty, and poll_loop() then skips the claim.
    if (!stored.known || stored.enabled) restart(stored.code);
}

void BridgeSwitch::switch_on(const std::string& code) {
    // Asked once here so that a taken code is refused at once; a relay out of reach is
    // asked again by the poller until it answers.
    const RelayAddress relay = split_relay_url(base_.relay_url);
    // The request runs before `mutex_` is taken, so state() does not wait for the network.
    httplib::Client client(relay.origin);
    client.set_connection_timeout(3, 0);
    client.set_read_timeout(5, 0);
    auto res = client.Post((relay.prefix + "/api/v1/bridge/shop/claim").c_str(),
                           httplib::Headers{{"Authorization", "Bearer " + base_.token}}, to_text(json{{"code", code}}),
                           "application/json");
    // A 422 alone ends here, with nothing stored. Other answers, or none, go on to the poller,
    // whose claim() keeps asking.
    if (res && res->status == 422) {
        const json answer = json::parse(res->body, nullptr, false);
        throw invalid("code", answer.is_object() && answer.value("message", json()).is_string()
                                  ? answer["message"].get<std::string>()
                                  : "This shop code is already taken - choose another.");
    }
    store_bridge(store_, true, code, iso_time(clock_()));
    std::lock_guard lock(mutex_);
    restart(code);
}

void BridgeSwitch::switch_off() {
    std::lock_guard lock(mutex_);
    // `code_` is written along with "off", so switching off does not lose the chosen code.
    store_bridge(store_, false, code_, iso_time(clock_()));
    if (poller_) {
        poller_->stop();
        poller_->join();
        poller_.reset();
    }
}

void BridgeSwitch::devices_changed() {
    std::lock_guard lock(mutex_);
    // With no poller nothing is sent; the next one announces the list when it starts.
    if (poller_) poller_->devices_changed();
}

BridgeState BridgeSwitch::state() {
    std::lock_guard lock(mutex_);
    BridgeState out;
    // Tells whether a poller exists, not what is stored; it stays true after stop(), which keeps
    // the object for join().
    out.enabled = poller_ != nullptr;
    out.code = code_;
    if (poller_) {
        out.last_poll_at = poller_->last_poll_at();
        out.last_error = poller_->last_error();
    }
    return out;
}

void BridgeSwitch::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (poller_) poller_->stop();
}

void BridgeSwitch::join() {
    std::lock_guard lock(mutex_);
    if (poller_) poller_->join();
}

}  // namespace devserver
