#include "rules/relay_shop.h"

#include <httplib.h>

#include <iostream>
#include <regex>

namespace devserver {

namespace {

struct RelayAddress {
    std::string origin;  // scheme://host[:port]
    std::string prefix;  // a path the relay lives under, without the trailing "/"
};

RelayAddress split_relay_url(const std::string& url) {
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
    if (!res) return out;
    out.status = res->status;
    for (const auto& [k, v] : res->headers) out.headers.emplace(k, v);
    out.body = res->body;
    return out;
}

}  // namespace

RelayPoller::RelayPoller(RelayPollerConfig config, Store& store, std::string file_key, Clock clock)
    : config_(std::move(config)),
      store_(store),
      opener_(
          store, std::move(file_key), std::move(clock),
          [this](const std::string& method, const std::string& target,
                 const std::multimap<std::string, std::string>& headers, const std::string& body) {
              return run_locally(config_.local_host, config_.local_port, method, target, headers, body);
          },
          config_.max_age_ms) {
    split_relay_url(config_.relay_url);  // refuses a bad address before anything starts
}

RelayPoller::~RelayPoller() {
    stop();
    join();
}

void RelayPoller::start() {
    poller_ = std::thread([this] { poll_loop(); });
    announcer_ = std::thread([this] { announce_loop(); });
    for (int i = 0; i < std::max(1, config_.workers); ++i) workers_.emplace_back([this] { work_loop(); });
}

void RelayPoller::stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (polling_) polling_->stop();
    cond_.notify_all();
}

void RelayPoller::join() {
    if (poller_.joinable()) poller_.join();
    if (announcer_.joinable()) announcer_.join();
    for (auto& w : workers_)
        if (w.joinable()) w.join();
    workers_.clear();
}

bool RelayPoller::pause(int ms) {
    std::unique_lock lock(mutex_);
    cond_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
    return !stopping_;
}

void RelayPoller::devices_changed() {
    if (stopping_) return;
    if (announce()) return;
    std::lock_guard lock(mutex_);
    announce_wanted_ = true;
    cond_.notify_all();
}

bool RelayPoller::announce() {
    std::lock_guard one_at_a_time(announce_mutex_);
    const json ids = relay_device_ids(store_);
    const RelayAddress relay = split_relay_url(config_.relay_url);
    httplib::Client client(relay.origin);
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

void RelayPoller::poll_loop() {
    const RelayAddress relay = split_relay_url(config_.relay_url);
    httplib::Client client(relay.origin);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(60, 0);  // the relay holds the poll for a few seconds
    client.set_keep_alive(true);
    const httplib::Headers auth = {{"Authorization", "Bearer " + config_.token}};
    bool told_refused = false;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        polling_ = &client;
    }
    while (!stopping_) {
        auto res = client.Get((relay.prefix + "/api/v1/bridge/shop/next").c_str(), auth);
        if (stopping_) break;
        if (!res) {
            if (!pause(1000)) break;
            continue;
        }
        if (res->status == 401 || res->status == 403) {
            if (!told_refused) std::cerr << "quillmere-devserver: the relay refused this shop's token\n";
            told_refused = true;
            if (!pause(5000)) break;
            continue;
        }
        told_refused = false;
        // What the relay hands over is outside input like any request body.
        const json answer =
            nested_deeper_than(res->body, kMaxJsonDepth + 2) ? json() : json::parse(res->body, nullptr, false);
        if (res->status != 200 || !answer.is_object() || !answer.contains("data") || !answer["data"].is_array()) {
            if (!pause(1000)) break;
            continue;
        }
        std::lock_guard lock(mutex_);
        for (const auto& item : answer["data"]) queue_.push_back(item);
        // A relay that started again has forgotten the list.
        if (answer.value("devices_known", true) == false) announce_wanted_ = true;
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
        payload = opener_.handle(item);
    } catch (const std::exception&) {
        payload = bridge_refusal(500, "The shop server failed on this request.", "LOCAL_SERVER_ERROR");
    }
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

}  // namespace devserver
