#include "rules/relay.h"

#include <httplib.h>
#include <sodium.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <regex>

#include "crypto.h"

namespace devserver {

namespace {

using Steady = std::chrono::steady_clock;

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now().time_since_epoch()).count();
}

Steady::time_point at_ms(int64_t ms) {
    return Steady::time_point(std::chrono::milliseconds(ms));
}

struct Pending {
    std::string shop;
    std::string device_id;
    std::string payload;
    int64_t created_ms = 0;
    bool delivered = false;
    bool answered = false;
    std::string answer;
    int64_t answered_ms = 0;
};

struct Channel {
    std::string token_hash;  // SHA-256 of the token, compared in constant time
    std::deque<std::string> queue;
    int64_t last_poll_ms = -1;
    int pollers = 0;
};

void no_store(Call& c) {
    c.res.set_header("Cache-Control", "no-store");
}

std::string required_text(const json& body, const std::string& field) {
    const json v = body.value(field, json());
    if (!v.is_string() || v.get<std::string>().empty()) throw invalid(field, "The " + field + " field is required.");
    return v.get<std::string>();
}

}  // namespace

class RelayHub {
public:
    explicit RelayHub(RelayConfig config) : config_(std::move(config)) {
        for (const auto& [code, token] : config_.shops) channels_[code].token_hash = sha256(token);
    }

    void stop() {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        cond_.notify_all();
    }

    bool online(const std::string& shop) {
        std::lock_guard lock(mutex_);
        auto it = channels_.find(shop);
        if (it == channels_.end()) return false;
        return it->second.pollers > 0 ||
               (it->second.last_poll_ms >= 0 && now_ms() - it->second.last_poll_ms <= config_.online_window_ms);
    }

    json send(const std::string& shop, const std::string& device_id, const std::string& payload) {
        std::unique_lock lock(mutex_);
        prune();
        auto ch = channels_.find(shop);
        if (ch == channels_.end())
            throw ApiError(404, "Local Server Unavailable - this shop is not known to the relay.",
                           "BRIDGE_UNKNOWN_SHOP");
        if (pending_.size() >= config_.max_pending)
            throw ApiError(503, "The relay is busy - try again in a moment.", "BRIDGE_BUSY");
        std::string id;
        do id = crypto::random_hex(16);
        while (pending_.count(id));
        Pending p;
        p.shop = shop;
        p.device_id = device_id;
        p.payload = payload;
        p.created_ms = now_ms();
        pending_.emplace(id, std::move(p));
        ch->second.queue.push_back(id);
        cond_.notify_all();
        return outcome(lock, id, config_.send_wait_ms);
    }

    json result(const std::string& id, const std::string& shop) {
        std::unique_lock lock(mutex_);
        prune();
        auto it = pending_.find(id);
        if (it == pending_.end() || it->second.shop != shop)
            throw ApiError(404, "This relayed request is unknown or has expired.", "BRIDGE_UNKNOWN_REQUEST");
        return outcome(lock, id, config_.result_wait_ms);
    }

    // The shop whose token this is, or nothing. Every shop's token is compared, in
    // constant time, whatever matches.
    std::optional<std::string> shop_of_token(const std::string& token) {
        const std::string hash = sha256(token);
        std::optional<std::string> found;
        for (const auto& [code, ch] : channels_)
            if (sodium_memcmp(hash.data(), ch.token_hash.data(), hash.size()) == 0) found = code;
        return found;
    }

    json next(const std::string& shop) {
        std::unique_lock lock(mutex_);
        Channel& ch = channels_.at(shop);
        ch.pollers++;
        ch.last_poll_ms = now_ms();
        const auto deadline = at_ms(now_ms() + config_.next_wait_ms);
        json items = json::array();
        while (true) {
            while (!ch.queue.empty() && items.size() < config_.batch) {
                const std::string id = ch.queue.front();
                ch.queue.pop_front();
                auto it = pending_.find(id);
                // A request the device has already given up on is not run late.
                if (it == pending_.end() || now_ms() - it->second.created_ms >= config_.timeout_ms) continue;
                it->second.delivered = true;
                items.push_back(
                    {{"id", id}, {"shop", shop}, {"device_id", it->second.device_id}, {"payload", it->second.payload}});
            }
            if (!items.empty() || stopping_) break;
            if (cond_.wait_until(lock, deadline) == std::cv_status::timeout) break;
        }
        ch.pollers--;
        ch.last_poll_ms = now_ms();
        return items;
    }

    void answer(const std::string& shop, const std::string& id, const std::string& payload) {
        std::lock_guard lock(mutex_);
        auto it = pending_.find(id);
        if (it == pending_.end() || it->second.shop != shop)
            throw ApiError(404, "This relayed request is unknown or has expired.", "BRIDGE_UNKNOWN_REQUEST");
        if (!it->second.answered) {
            it->second.answered = true;
            it->second.answer = payload;
            it->second.answered_ms = now_ms();
        }
        cond_.notify_all();
        prune();
    }

private:
    static std::string sha256(const std::string& s) {
        std::string out(crypto_hash_sha256_BYTES, '\0');
        crypto_hash_sha256(reinterpret_cast<unsigned char*>(out.data()),
                           reinterpret_cast<const unsigned char*>(s.data()), s.size());
        return out;
    }

    // Waits up to `wait_ms` (never past the request's time limit) for the answer.
    json outcome(std::unique_lock<std::mutex>& lock, const std::string& id, int64_t wait_ms) {
        const int64_t created = pending_.at(id).created_ms;
        const int64_t limit = created + config_.timeout_ms;
        const auto deadline = at_ms(std::min(now_ms() + wait_ms, limit));
        cond_.wait_until(lock, deadline, [&] {
            auto it = pending_.find(id);
            return stopping_ || it == pending_.end() || it->second.answered;
        });
        auto it = pending_.find(id);
        if (it == pending_.end())
            throw ApiError(404, "This relayed request is unknown or has expired.", "BRIDGE_UNKNOWN_REQUEST");
        if (it->second.answered) return json{{"data", {{"id", id}, {"done", true}, {"payload", it->second.answer}}}};
        if (now_ms() >= limit)
            throw ApiError(504, "Local Server Unavailable - the shop server did not answer in time.",
                           "LOCAL_SERVER_TIMEOUT");
        return json{{"data", {{"id", id}, {"done", false}, {"payload", nullptr}}}};
    }

    // Results live a while after they came back; unanswered requests as long after
    // their time limit.
    void prune() {
        const int64_t now = now_ms();
        for (auto it = pending_.begin(); it != pending_.end();) {
            const Pending& p = it->second;
            const bool gone = p.answered ? now - p.answered_ms > config_.keep_ms
                                         : now - p.created_ms > config_.timeout_ms + config_.keep_ms;
            it = gone ? pending_.erase(it) : std::next(it);
        }
    }

    RelayConfig config_;
    std::mutex mutex_;
    std::condition_variable cond_;
    std::map<std::string, Channel> channels_;
    std::map<std::string, Pending> pending_;
    bool stopping_ = false;
};

void stop_relay(RelayHub& hub) {
    hub.stop();
}

std::string parse_relay_shops(const std::string& text, std::vector<std::pair<std::string, std::string>>& out) {
    static const std::regex code("^[A-Za-z0-9_.-]{1,64}$");
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const size_t eq = part.find('=');
        if (eq == std::string::npos) return "a relay shop is written code=token";
        const std::string c = part.substr(0, eq), token = part.substr(eq + 1);
        if (!std::regex_match(c, code)) return "a relay shop code has 1 to 64 letters, digits, '.', '-' or '_'";
        if (token.size() < 16) return "the relay token of shop '" + c + "' must have at least 16 characters";
        for (const auto& [known, ignored] : out)
            if (known == c) return "the relay shop '" + c + "' is given twice";
        out.emplace_back(c, token);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return {};
}

std::shared_ptr<RelayHub> register_relay(Router& router, RelayConfig config) {
    auto hub = std::make_shared<RelayHub>(std::move(config));
    const Access open = Access::open();

    auto shop_of = [hub](Call& c) {
        const std::string auth = c.header("Authorization");
        const std::string prefix = "Bearer ";
        if (auth.size() <= prefix.size() || auth.compare(0, prefix.size(), prefix) != 0)
            throw ApiError(401, "Unauthenticated.");
        auto shop = hub->shop_of_token(auth.substr(prefix.size()));
        if (!shop) throw ApiError(401, "Unauthenticated.");
        return *shop;
    };

    router.get("/bridge/status", open, [hub](Call& c) {
        no_store(c);
        const std::string shop = c.req.get_param_value("shop");
        if (shop.empty()) throw invalid("shop", "The shop field is required.");
        return json{{"data", {{"online", hub->online(shop)}}}};
    });
    router.post("/bridge/send", open, [hub](Call& c) {
        no_store(c);
        const json body = c.body();
        const std::string shop = required_text(body, "shop");
        const std::string device = required_text(body, "device_id");
        const std::string payload = required_text(body, "payload");
        return hub->send(shop, device, payload);
    });
    router.get("/bridge/result/([0-9a-f]{32})", open, [hub](Call& c) {
        no_store(c);
        return hub->result(c.req.matches[1], c.req.get_param_value("shop"));
    });
    router.get("/bridge/shop/next", open, [hub, shop_of](Call& c) {
        no_store(c);
        const std::string shop = shop_of(c);
        return json{{"data", hub->next(shop)}};
    });
    router.post("/bridge/shop/answer", open, [hub, shop_of](Call& c) {
        no_store(c);
        const std::string shop = shop_of(c);
        const json body = c.body();
        const std::string id = required_text(body, "id");
        const std::string payload = required_text(body, "payload");
        hub->answer(shop, id, payload);
        return json{{"message", "Received."}};
    });
    return hub;
}

}  // namespace devserver
