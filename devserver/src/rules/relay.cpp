#include "rules/relay.h"

#include <httplib.h>
#include <sodium.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>

#include "crypto.h"
#include "rules/relay_send.h"

namespace devserver {

namespace {

using Reader = httplib::ContentReader;
using Steady = std::chrono::steady_clock;

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now().time_since_epoch()).count();
}

Steady::time_point at_ms(int64_t ms) {
    return Steady::time_point(std::chrono::milliseconds(ms));
}

// What one entry holds besides its texts: the map node, the ids, the queue slot.
constexpr size_t kEntryBytes = 256;

}  // namespace

// The hub's state types: named (not anonymous) because the hub, a class of the header, holds them.
namespace relay_state {

// One relayed request, from the device's send until its answer or time-out is fetched.
struct Pending {
    // Receiving: the send's payload is still arriving; its room is held.
    enum class State { Receiving, Waiting, Answered, TimedOut };
    std::string shop;
    std::string device_id;
    std::string payload;  // the sealed request, dropped once the shop has it
    std::string answer;
    size_t held = 0;  // room held for a payload still arriving
    int64_t created_ms = 0;
    int64_t done_ms = 0;  // when it was answered or timed out
    State state = State::Waiting;
};

struct Channel {
    std::string token_hash;  // SHA-256 of the token, compared in constant time
    std::deque<std::string> queue;
    int64_t last_poll_ms = -1;
    int pollers = 0;
    uint64_t generation = 0;  // of the newest poll
    size_t waiting = 0;
    size_t bytes = 0;
    std::map<std::string, size_t> waiting_by_device;
    // The device ids the shop announced; until it announces, the relay cannot tell.
    std::optional<std::set<std::string>> devices;
};

}  // namespace relay_state

namespace {

void no_store(Call& c) {
    c.res.set_header("Cache-Control", "no-store");
}

std::string required_text(const json& body, const std::string& field) {
    const json v = body.value(field, json());
    if (!v.is_string() || v.get<std::string>().empty()) throw invalid(field, "The " + field + " field is required.");
    return v.get<std::string>();
}

constexpr size_t kMaxDeviceId = 128;
constexpr size_t kMaxDevices = 100000;

bool printable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x21 || c > 0x7e) return false;
    return true;
}

std::string send_shop(const SendBodyReader::Member& shop) {
    if (!shop.text || shop.text->empty()) throw invalid("shop", "The shop field is required.");
    return *shop.text;
}

std::string send_device(const SendBodyReader::Member& device) {
    if (!device.text || device.text->empty()) throw invalid("device_id", "The device_id field is required.");
    if (device.text->size() > kMaxDeviceId || !printable(*device.text))
        throw invalid("device_id", "The device id is not valid.");
    return *device.text;
}

// The size of the body the sender announced; a send without one is refused before it is read.
size_t content_length(const Call& c) {
    const std::string text = c.header("Content-Length");
    size_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw ApiError(411, "Send the request body with a Content-Length.");
    return n;
}

ApiError busy() {
    return ApiError(503, "The relay is busy - try again in a moment.", "BRIDGE_BUSY");
}

ApiError unknown_request() {
    return ApiError(404, "This relayed request is unknown or has expired.", "BRIDGE_UNKNOWN_REQUEST");
}

ApiError not_allowed() {
    return ApiError(403, "This device is not allowed to reach the shop server from outside. Pair it again.",
                    "DEVICE_NOT_ALLOWED");
}

}  // namespace

size_t relay_send_limit(int64_t body_limit) {
    auto b64 = [](size_t n) { return (n + 2) / 3 * 4; };
    // ts, nonce, method, path and headers of one envelope, and the send's shop and device id.
    constexpr size_t kEnvelopeRoom = 64 * 1024, kSendRoom = 1024;
    return b64(12 + b64(static_cast<size_t>(std::max<int64_t>(body_limit, 0))) + kEnvelopeRoom + 16) + kSendRoom;
}

class RelayHub {
    using Pending = relay_state::Pending;
    using Channel = relay_state::Channel;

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

    json send(const std::string& shop, const std::string& device_id, std::string payload) {
        std::unique_lock lock(mutex_);
        prune();
        const std::string id = add(shop, device_id, payload.size());
        Pending& p = pending_.at(id);
        account(p, -1);
        p.held = 0;
        p.payload = std::move(payload);
        account(p, +1);
        return enqueue(lock, id);
    }

    // A send whose payload is about to be read: refused now as send() would refuse it, or
    // given room for `bytes` against every cap until its payload is whole. So the bodies
    // being read never hold more than the caps. Answers the send's id.
    std::string admit(const std::string& shop, const std::string& device_id, size_t bytes) {
        std::lock_guard lock(mutex_);
        prune();
        const std::string id = add(shop, device_id, bytes);
        Pending& p = pending_.at(id);
        account(p, -1);
        p.state = Pending::State::Receiving;
        account(p, +1);
        return id;
    }

    // An admitted send's payload has arrived: it waits for the shop from now on.
    json complete(const std::string& id, std::string payload) {
        std::unique_lock lock(mutex_);
        auto it = pending_.find(id);
        if (it == pending_.end() || it->second.state != Pending::State::Receiving) throw busy();
        Pending& p = it->second;
        // The shop may have named its devices again while the payload arrived.
        const Channel& channel = channels_.at(p.shop);
        if (channel.devices && !channel.devices->count(p.device_id)) {
            forget(it);
            cond_.notify_all();
            throw not_allowed();
        }
        account(p, -1);
        p.state = Pending::State::Waiting;
        p.held = 0;
        p.payload = std::move(payload);
        p.created_ms = now_ms();
        account(p, +1);
        return enqueue(lock, id);
    }

    // An admitted send given up before its payload was whole: its room is free again.
    void release(const std::string& id) {
        std::lock_guard lock(mutex_);
        auto it = pending_.find(id);
        if (it == pending_.end() || it->second.state != Pending::State::Receiving) return;
        forget(it);
        cond_.notify_all();
    }

    // Room for a payload that arrives before the send names its shop: held against the
    // relay's cap for all shops until the shop is known.
    void hold(size_t bytes) {
        std::lock_guard lock(mutex_);
        prune();
        if (bytes_ + bytes > config_.max_bytes) throw busy();
        bytes_ += bytes;
    }

    void unhold(size_t bytes) {
        std::lock_guard lock(mutex_);
        bytes_ -= bytes;
    }

    json result(const std::string& id, const std::string& shop) {
        std::unique_lock lock(mutex_);
        prune();
        auto it = pending_.find(id);
        if (it == pending_.end() || it->second.shop != shop || it->second.state == Pending::State::Receiving)
            throw unknown_request();
        return outcome(lock, id, config_.result_wait_ms);
    }

    // The shop a code names: the code a shop was started under, or the one it claimed.
    std::string canonical(const std::string& code) {
        std::lock_guard lock(mutex_);
        auto it = aliases_.find(code);
        return it == aliases_.end() ? code : it->second;
    }

    // The shop `shop` takes `code` as the one its phones type, in place of one it claimed
    // before. False when another shop holds the code.
    bool claim(const std::string& shop, const std::string& code) {
        std::lock_guard lock(mutex_);
        if (code == shop) {
            std::erase_if(aliases_, [&](const auto& a) { return a.second == shop; });
            return true;
        }
        if (channels_.count(code)) return false;
        if (auto it = aliases_.find(code); it != aliases_.end() && it->second != shop) return false;
        std::erase_if(aliases_, [&](const auto& a) { return a.second == shop; });
        aliases_[code] = shop;
        return true;
    }

    // The shop whose token this is, or nothing. Every shop's token is compared, in
    // constant time, whatever matches.
    std::optional<std::string> shop_of_token(const std::string& token) {
        const std::string hash = sha256(token);
        std::optional<std::string> found;
        std::lock_guard lock(mutex_);
        for (const auto& [code, ch] : channels_)
            if (sodium_memcmp(hash.data(), ch.token_hash.data(), hash.size()) == 0) found = code;
        return found;
    }

    json next(const std::string& shop) {
        std::unique_lock lock(mutex_);
        Channel& ch = channels_.at(shop);
        ch.pollers++;
        ch.last_poll_ms = now_ms();
        // A shop polls once at a time: a newer poll means the older one was given up (the
        // shop stopped or lost its connection), and work handed to it would be lost.
        const uint64_t generation = ++ch.generation;
        cond_.notify_all();
        const auto deadline = at_ms(now_ms() + config_.next_wait_ms);
        json items = json::array();
        size_t batch_bytes = 0;
        while (true) {
            prune();
            if (ch.generation != generation) break;
            while (!ch.queue.empty() && items.size() < config_.batch) {
                const std::string id = ch.queue.front();
                auto it = pending_.find(id);
                // A request the device has already given up on is not run late.
                if (it == pending_.end() || it->second.state != Pending::State::Waiting) {
                    ch.queue.pop_front();
                    continue;
                }
                const size_t size = it->second.payload.size();
                if (!items.empty() && batch_bytes + size > config_.batch_bytes) break;
                ch.queue.pop_front();
                batch_bytes += size;
                account(it->second, -1);
                json item = {{"id", id}, {"shop", shop}, {"device_id", it->second.device_id}, {"payload", nullptr}};
                item["payload"] = std::move(it->second.payload);  // the shop has it now
                it->second.payload = std::string();
                account(it->second, +1);
                items.push_back(std::move(item));
            }
            if (!items.empty() || stopping_) break;
            if (cond_.wait_until(lock, deadline) == std::cv_status::timeout) break;
        }
        ch.pollers--;
        ch.last_poll_ms = now_ms();
        return json{{"data", items}, {"devices_known", ch.devices.has_value()}};
    }

    // An answer that comes after the device was told the shop did not answer in time is
    // dropped: what the device was told stays true.
    void answer(const std::string& shop, const std::string& id, std::string payload) {
        std::lock_guard lock(mutex_);
        prune();
        auto it = pending_.find(id);
        if (it == pending_.end() || it->second.shop != shop || it->second.state == Pending::State::TimedOut ||
            it->second.state == Pending::State::Receiving)
            throw unknown_request();
        if (it->second.state == Pending::State::Waiting) {
            account(it->second, -1);
            it->second.state = Pending::State::Answered;
            it->second.answer = std::move(payload);
            it->second.payload = std::string();
            it->second.done_ms = now_ms();
            account(it->second, +1);
        }
        cond_.notify_all();
    }

    void set_devices(const std::string& shop, std::set<std::string> devices) {
        std::lock_guard lock(mutex_);
        channels_.at(shop).devices = std::move(devices);
    }

private:
    static std::string sha256(const std::string& s) {
        std::string out(crypto_hash_sha256_BYTES, '\0');
        crypto_hash_sha256(reinterpret_cast<unsigned char*>(out.data()),
                           reinterpret_cast<const unsigned char*>(s.data()), s.size());
        return out;
    }

    // A new entry of `bytes` for (shop, device id), taken only within every cap, with no
    // payload yet: a shop the relay does not serve, a device the shop did not name or a cap
    // reached refuses it. One shop or one device flooded with requests fills only its own share.
    std::string add(const std::string& shop, const std::string& device_id, size_t payload_bytes) {
        auto ch = channels_.find(shop);
        if (ch == channels_.end())
            throw ApiError(404, "Local Server Unavailable - this shop is not known to the relay.",
                           "BRIDGE_UNKNOWN_SHOP");
        Channel& channel = ch->second;
        if (channel.devices && !channel.devices->count(device_id)) throw not_allowed();
        const size_t bytes = payload_bytes + kEntryBytes;
        auto by_device = channel.waiting_by_device.find(device_id);
        if (waiting_ >= config_.max_waiting || channel.waiting >= config_.max_waiting_per_shop ||
            (by_device != channel.waiting_by_device.end() && by_device->second >= config_.max_waiting_per_device) ||
            bytes_ + bytes > config_.max_bytes || channel.bytes + bytes > config_.max_bytes_per_shop)
            throw busy();
        std::string id;
        do id = crypto::random_hex(16);
        while (pending_.count(id));
        Pending p;
        p.shop = shop;
        p.device_id = device_id;
        p.held = payload_bytes;
        p.created_ms = now_ms();
        account(pending_.emplace(id, std::move(p)).first->second, +1);
        return id;
    }

    // A waiting entry goes to its shop's queue; waits for the answer as long as a send does.
    json enqueue(std::unique_lock<std::mutex>& lock, const std::string& id) {
        channels_.at(pending_.at(id).shop).queue.push_back(id);
        cond_.notify_all();
        return outcome(lock, id, config_.send_wait_ms);
    }

    // Adds (+1) or takes away (-1) what an entry holds from its shop's and the relay's sums.
    void account(const Pending& p, int sign) {
        Channel& ch = channels_.at(p.shop);
        const size_t bytes = p.payload.size() + p.answer.size() + p.held + kEntryBytes;
        if (sign > 0) {
            ch.bytes += bytes;
            bytes_ += bytes;
        } else {
            ch.bytes -= bytes;
            bytes_ -= bytes;
        }
        // A send still arriving counts as waiting already.
        if (p.state != Pending::State::Waiting && p.state != Pending::State::Receiving) return;
        size_t& by_device = ch.waiting_by_device[p.device_id];
        if (sign > 0) {
            ++ch.waiting;
            ++waiting_;
            ++by_device;
        } else {
            --ch.waiting;
            --waiting_;
            if (--by_device == 0) ch.waiting_by_device.erase(p.device_id);
        }
    }

    std::map<std::string, Pending>::iterator forget(std::map<std::string, Pending>::iterator it) {
        account(it->second, -1);
        return pending_.erase(it);
    }

    void time_out(Pending& p, int64_t now) {
        account(p, -1);
        p.state = Pending::State::TimedOut;
        p.payload = std::string();
        p.done_ms = now;
        account(p, +1);
    }

    // Waits up to `wait_ms` (never past the request's time limit) for the answer. An answer
    // or a time-out is handed out once; the request is forgotten then.
    json outcome(std::unique_lock<std::mutex>& lock, const std::string& id, int64_t wait_ms) {
        const int64_t limit = pending_.at(id).created_ms + config_.timeout_ms;
        const auto deadline = at_ms(std::min(now_ms() + wait_ms, limit));
        cond_.wait_until(lock, deadline, [&] {
            auto it = pending_.find(id);
            return stopping_ || it == pending_.end() || it->second.state != Pending::State::Waiting;
        });
        auto it = pending_.find(id);
        if (it == pending_.end()) throw unknown_request();
        if (it->second.state == Pending::State::Waiting && now_ms() >= limit) time_out(it->second, now_ms());
        if (it->second.state == Pending::State::TimedOut) {
            forget(it);
            cond_.notify_all();
            throw ApiError(504, "Local Server Unavailable - the shop server did not answer in time.",
                           "LOCAL_SERVER_TIMEOUT");
        }
        if (it->second.state == Pending::State::Answered) {
            json done = {{"data", {{"id", id}, {"done", true}, {"payload", std::move(it->second.answer)}}}};
            it->second.answer = std::string();
            forget(it);
            return done;
        }
        return json{{"data", {{"id", id}, {"done", false}, {"payload", nullptr}}}};
    }

    // Requests past their time limit time out; answers and time-outs nobody fetched are
    // forgotten after a while.
    void prune() {
        const int64_t now = now_ms();
        for (auto it = pending_.begin(); it != pending_.end();) {
            Pending& p = it->second;
            if (p.state == Pending::State::Waiting && now >= p.created_ms + config_.timeout_ms) time_out(p, now);
            const bool done = p.state == Pending::State::Answered || p.state == Pending::State::TimedOut;
            const bool gone = done && now - p.done_ms > config_.keep_ms;
            it = gone ? forget(it) : std::next(it);
        }
    }

    RelayConfig config_;
    std::mutex mutex_;
    std::condition_variable cond_;
    std::map<std::string, Channel> channels_;
    std::map<std::string, std::string> aliases_;  // a claimed code -> the shop's own code
    std::map<std::string, Pending> pending_;
    size_t waiting_ = 0;
    size_t bytes_ = 0;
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
        return json{{"data", {{"online", hub->online(hub->canonical(shop))}}}};
    });
    // The body is read as it arrives. Sent as the page sends it (shop and device id first),
    // a send is refused before its payload is read; an admitted one holds room for its whole
    // body against the caps while it arrives. Refused or not, the body is read to its end,
    // so the sender gets the answer.
    router.add_reading("POST", "/bridge/send", open, [hub](Call& c, const Reader& reader) {
        no_store(c);
        const size_t length = content_length(c);
        std::string admitted;  // the id of the send, while its room is held
        size_t held = 0;       // room held for a payload that came before its shop
        struct Release {
            std::function<void()> run;
            ~Release() { run(); }
        } release{[&] {
            if (!admitted.empty()) hub->release(admitted);
            if (held) hub->unhold(held);
        }};
        SendBodyReader body([&](const SendBodyReader::Member& shop, const SendBodyReader::Member& device) {
            if (!shop.seen || !device.seen) {
                hub->hold(length);
                held = length;
                return length;
            }
            const std::string code = send_shop(shop);
            admitted = hub->admit(hub->canonical(code), send_device(device), length);
            return length;
        });
        read_pieces(c, reader, [&](std::string_view piece) { body.feed(piece); });
        body.finish();
        const std::string shop = send_shop(body.shop());
        const std::string device = send_device(body.device_id());
        if (!body.payload().text || body.payload().text->empty())
            throw invalid("payload", "The payload field is required.");
        if (!admitted.empty()) return hub->complete(std::exchange(admitted, std::string()), body.take_payload());
        hub->unhold(std::exchange(held, 0));
        return hub->send(hub->canonical(shop), device, body.take_payload());
    });
    router.get("/bridge/result/([0-9a-f]{32})", open, [hub](Call& c) {
        no_store(c);
        return hub->result(c.req.matches[1], hub->canonical(c.req.get_param_value("shop")));
    });
    router.get("/bridge/shop/next", open, [hub, shop_of](Call& c) {
        no_store(c);
        const std::string shop = shop_of(c);
        return hub->next(shop);
    });
    // The shop's routes read their bodies only once the token is known good.
    router.add_reading("POST", "/bridge/shop/answer", open, [hub, shop_of](Call& c, const Reader& reader) {
        no_store(c);
        const std::string shop = shop_of(c);
        const json body = read_json_body(c, reader);
        const std::string id = required_text(body, "id");
        hub->answer(shop, id, required_text(body, "payload"));
        return json{{"message", "Received."}};
    });
    // The code the shop's phones type: unique on the relay (422 under `code` when another
    // shop holds it).
    router.add_reading("POST", "/bridge/shop/claim", open, [hub, shop_of](Call& c, const Reader& reader) {
        no_store(c);
        const std::string shop = shop_of(c);
        const json body = read_json_body(c, reader);
        const std::string code = required_text(body, "code");
        static const std::regex form("^[a-z0-9.-]{3,40}$");
        if (!std::regex_match(code, form))
            throw invalid("code", "The shop code is 3 to 40 letters, numbers, dots or dashes.");
        if (!hub->claim(shop, code)) throw invalid("code", "This shop code is already taken - choose another.");
        return json{{"data", {{"code", code}}}};
    });
    // The shop's paired devices that may come from outside; sends for any other id are
    // refused here, before they reach the shop.
    router.add_reading("PUT", "/bridge/shop/devices", open, [hub, shop_of](Call& c, const Reader& reader) {
        no_store(c);
        const std::string shop = shop_of(c);
        const json body = read_json_body(c, reader);
        const json ids = body.value("device_ids", json());
        if (!ids.is_array() || ids.size() > kMaxDevices)
            throw invalid("device_ids",
                          "The device ids must be a list of at most " + std::to_string(kMaxDevices) + ".");
        std::set<std::string> devices;
        for (const auto& id : ids) {
            if (!id.is_string() || id.get<std::string>().empty() || id.get<std::string>().size() > kMaxDeviceId ||
                !printable(id.get<std::string>()))
                throw invalid("device_ids", "The device ids must be texts of 1 to 128 printable characters.");
            devices.insert(id.get<std::string>());
        }
        const size_t n = devices.size();
        hub->set_devices(shop, std::move(devices));
        return json{{"message", "Received."}, {"data", {{"devices", n}}}};
    });
    router.drop_unrouted_bodies();
    return hub;
}

}  // namespace devserver
