#include "rules/devices.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <regex>

#include "collections.h"
#include "crypto.h"
#include "relay_crypto.h"

namespace devserver {

namespace {

constexpr int64_t kClockSkewSeconds = 300;    // how far an envelope's ts may be off
constexpr int64_t kNonceMemorySeconds = 600;  // how long a used nonce is refused
constexpr const char* kNotAllowedCode = "DEVICE_NOT_ALLOWED";

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool is_true(const json& v) {
    return (v.is_boolean() && v.get<bool>()) || (v.is_number_integer() && v.get<int64_t>() == 1);
}

Entry device_entry() {
    using T = Filter::Type;
    Entry e;
    e.path = "/devices";
    e.collection = "devices";
    e.read_rights = {"users.manage", "settings.manage"};
    e.write_rights = {"users.manage", "settings.manage"};
    e.search = {"name", "device_id"};
    e.sorts = {{"name", "name"}, {"created_at", "created_at"}};
    e.filters = {{T::Boolean, "is_active", "is_active"}, {T::Boolean, "remote_allowed", "remote_allowed"}};
    e.required = {"name"};
    e.server_owned = {"device_id", "paired_by"};
    e.types = {{"is_active", "boolean"}, {"remote_allowed", "boolean"}, {"user_id", "integer"}};
    return e;
}

// The pairing text: "QVPAIR:" and the unpadded base64url of the JSON in ASCII.
std::string pairing_text(const json& pairing) {
    const std::string ascii = pairing.dump(-1, ' ', true, json::error_handler_t::replace);
    return "QVPAIR:" + relay_crypto::base64url_encode(ascii);
}

std::string refusal(int status, const std::string& message, const std::string& code) {
    return to_text(json{{"ok", false}, {"data", nullptr}, {"message", message}, {"code", code}, {"status", status}});
}

bool is_header_token(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (!(std::isalnum(c) ||
              std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos))
            return false;
    return true;
}

bool is_header_value(const std::string& value) {
    for (unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    return true;
}

// Headers that describe one hop, not the request or answer itself.
bool hop_header(const std::string& lower_name) {
    static const char* names[] = {
        "host", "content-length", "connection", "transfer-encoding",   "keep-alive",      "upgrade",
        "te",   "trailer",        "expect",     "proxy-authorization", "proxy-connection"};
    for (const char* n : names)
        if (lower_name == n) return true;
    return false;
}

std::string percent_decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() + 0 && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

std::vector<Migration> devices_migrations() {
    return {{2301, "paired devices' keys", R"sql(
CREATE TABLE device_keys (
  company_id INTEGER NOT NULL REFERENCES companies(id),
  device_id TEXT NOT NULL,
  sealed_key TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (company_id, device_id)
);
)sql"}};
}

void register_devices(Router& router, Store& store, DevicesConfig config) {
    auto cfg = std::make_shared<DevicesConfig>(std::move(config));
    const std::vector<std::string> managers = {"users.manage", "settings.manage"};

    router.post("/devices/pair", Access::rights(managers), [cfg, &store](Call& c) {
        json body = c.body();
        const json name = body.value("name", json());
        if (!name.is_string() || name.get<std::string>().find_first_not_of(" \t\r\n") == std::string::npos)
            throw invalid("name", "The name field is required.");
        const std::string device_name = name.get<std::string>();
        if (device_name.size() > 100) throw invalid("name", "The name may not be longer than 100 characters.");
        const json user_id = body.value("user_id", json());
        if (!user_id.is_null() && !user_id.is_number_integer())
            throw invalid("user_id", "The selected user is invalid.");
        const json remote_asked = body.value("remote_allowed", json(false));
        if (!remote_asked.is_boolean())
            throw invalid("remote_allowed", "The remote allowed field must be true or false.");
        json lan = body.value("lan_urls", json::array());
        if (lan.is_null()) lan = json::array();
        if (!lan.is_array()) throw invalid("lan_urls", "The lan urls must be a list of addresses.");
        for (const auto& u : lan)
            if (!u.is_string()) throw invalid("lan_urls", "The lan urls must be a list of addresses.");
        // Remote access needs a relay that devices can reach; without one the pairing
        // is for the shop network only.
        const bool remote = remote_asked.get<bool>() && !cfg->relay_public_url.empty();
        const std::string device_id = "dev-" + crypto::random_hex(10);
        const std::string key = remote ? crypto::random_bytes(relay_crypto::kKeyBytes) : std::string();
        const std::string now = iso_time(cfg->clock());
        const auto& who = c.user();

        auto [record, company_code, company_name] = store.write([&](Db& db) {
            if (!user_id.is_null()) {
                auto q = db.prepare("SELECT 1 FROM users WHERE id = ? AND company_id = ?");
                q.bind(1, user_id.get<int64_t>()).bind(2, who.company_id);
                if (!q.step()) throw invalid("user_id", "The selected user is invalid.");
            }
            auto co = db.prepare("SELECT code, name FROM companies WHERE id = ?");
            co.bind(1, who.company_id);
            if (!co.step()) throw ApiError(404, "Not found.");
            const std::string code = co.text(0), cname = co.text(1);
            json rec = {{"device_id", device_id},   {"name", device_name}, {"user_id", user_id},
                        {"remote_allowed", remote}, {"is_active", true},   {"lan_urls", lan},
                        {"paired_by", who.user_id}};
            db.prepare(
                  "INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
                  "VALUES ('devices', ?, NULL, ?, ?, ?)")
                .bind(1, who.company_id)
                .bind(2, rec.dump())
                .bind(3, now)
                .bind(4, now)
                .run();
            rec["id"] = db.last_insert_id();
            rec["created_at"] = now;
            rec["updated_at"] = now;
            if (remote)
                db.prepare("INSERT INTO device_keys(company_id, device_id, sealed_key, created_at) VALUES (?, ?, ?, ?)")
                    .bind(1, who.company_id)
                    .bind(2, device_id)
                    .bind(3, crypto::seal(cfg->file_key, key))
                    .bind(4, now)
                    .run();
            return std::tuple{rec, code, cname};
        });

        json pairing = {
            {"device_id", device_id}, {"shop", company_code}, {"name", device_name}, {"company", company_name}};
        if (remote) {
            pairing["key"] = relay_crypto::base64url_encode(key);
            pairing["relay"] = cfg->relay_public_url;
        }
        if (!lan.empty()) pairing["lan"] = lan;
        record["remote"] = remote;
        record["pairing_text"] = pairing_text(pairing);
        c.status = 201;
        return json{{"data", record}};
    });
    // Devices come only from pairing; the generic create would leave a record without an id.
    router.post("/devices", Access::rights(managers),
                [](Call&) -> json { throw ApiError(405, "Add a device with POST /devices/pair."); });
    register_collections(router, store, {device_entry()}, cfg->clock);
}

BridgeOpener::BridgeOpener(Store& store, std::string file_key, Clock clock, InnerRunner runner)
    : store_(store), file_key_(std::move(file_key)), clock_(std::move(clock)), runner_(std::move(runner)) {}

bool BridgeOpener::path_allowed(const std::string& path) {
    if (path.size() < 1 || path[0] != '/' || (path.size() > 1 && path[1] == '/')) return false;
    for (unsigned char c : path)
        if (c <= 0x20 || c >= 0x7f || c == '\\' || c == '#') return false;
    const std::string route = lower(percent_decode(path.substr(0, path.find('?'))));
    if (route.find('\\') != std::string::npos || route.find("//") != std::string::npos) return false;
    for (unsigned char c : route)
        if (c < 0x20 || c == 0x7f) return false;
    // No step out of /api/v1 and not the relay's own channel.
    size_t start = 1;
    while (start <= route.size()) {
        const size_t slash = route.find('/', start);
        const std::string segment = route.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (segment == ".." || segment == ".") return false;
        if (segment == "bridge") return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return true;
}

bool BridgeOpener::nonce_is_new(const std::string& nonce, int64_t now) {
    std::lock_guard lock(nonces_mutex_);
    while (!nonce_order_.empty() && nonce_order_.front().first <= now - kNonceMemorySeconds) {
        auto it = nonces_.find(nonce_order_.front().second);
        if (it != nonces_.end() && it->second == nonce_order_.front().first) nonces_.erase(it);
        nonce_order_.pop_front();
    }
    auto [it, inserted] = nonces_.emplace(nonce, now);
    if (!inserted) {
        if (it->second > now - kNonceMemorySeconds) return false;
        it->second = now;
    }
    nonce_order_.emplace_back(now, nonce);
    return true;
}

std::string BridgeOpener::handle(const json& item) {
    if (!item.is_object()) return refusal(400, "The relayed request is malformed.", "BRIDGE_BAD_REQUEST");
    const json shop = item.value("shop", json()), device = item.value("device_id", json()),
               payload = item.value("payload", json());
    if (!shop.is_string() || !device.is_string() || !payload.is_string())
        return refusal(400, "The relayed request is malformed.", "BRIDGE_BAD_REQUEST");
    const std::string device_id = device.get<std::string>();

    // The device: known in this shop, active, allowed outside and holding a key.
    std::optional<std::string> key = store_.read([&](Db& db) -> std::optional<std::string> {
        auto q = db.prepare(
            "SELECT r.body, k.sealed_key FROM companies c "
            "JOIN records r ON r.company_id = c.id AND r.collection = 'devices' "
            "AND json_extract(r.body, '$.device_id') = ?2 "
            "LEFT JOIN device_keys k ON k.company_id = c.id AND k.device_id = ?2 "
            "WHERE c.code = ?1 ORDER BY r.id LIMIT 1");
        q.bind(1, shop.get<std::string>()).bind(2, device_id);
        if (!q.step() || q.is_null(1)) return std::nullopt;
        const json rec = json::parse(q.text(0), nullptr, false);
        if (!rec.is_object() || !is_true(rec.value("is_active", json())) ||
            !is_true(rec.value("remote_allowed", json())))
            return std::nullopt;
        auto raw = crypto::open_sealed(file_key_, q.text(1));
        if (!raw || raw->size() != relay_crypto::kKeyBytes) return std::nullopt;
        return raw;
    });
    if (!key)
        return refusal(403, "This device is not allowed to reach the shop server from outside. Pair it again.",
                       kNotAllowedCode);

    const auto plain = relay_crypto::open(*key, payload.get<std::string>());
    if (!plain) return refusal(400, "The request could not be opened with this device's key.", "BRIDGE_CRYPTO");
    const json env = json::parse(*plain, nullptr, false);
    if (!env.is_object()) return refusal(400, "The relayed request is malformed.", "BRIDGE_BAD_REQUEST");
    const json ts = env.value("ts", json()), nonce = env.value("nonce", json()), method = env.value("method", json()),
               path = env.value("path", json()), headers = env.value("headers", json()),
               body = env.value("body", json());
    if (!ts.is_number_integer() || !nonce.is_string() || nonce.get<std::string>().empty() || !method.is_string() ||
        !path.is_string() || !(headers.is_object() || headers.is_null()) || !(body.is_string() || body.is_null()))
        return refusal(400, "The relayed request is malformed.", "BRIDGE_BAD_REQUEST");

    const int64_t now = clock_();
    const int64_t sent = ts.get<int64_t>();
    if (sent > now + kClockSkewSeconds || sent < now - kClockSkewSeconds)
        return refusal(400, "The request's time is more than 5 minutes off the shop server's clock.", "BRIDGE_EXPIRED");
    if (!nonce_is_new(nonce.get<std::string>(), now))
        return refusal(400, "This request was already received once.", "BRIDGE_REPLAY");
    if (!path_allowed(path.get<std::string>()))
        return refusal(400, "The request's path is not allowed.", "BRIDGE_BAD_PATH");
    const std::string verb = method.get<std::string>();
    static const std::vector<std::string> verbs = {"GET", "POST", "PUT", "PATCH", "DELETE"};
    if (std::find(verbs.begin(), verbs.end(), verb) == verbs.end())
        return refusal(400, "The request's method is not allowed.", "BRIDGE_BAD_REQUEST");
    std::string request_body;
    if (body.is_string()) {
        auto decoded = relay_crypto::base64_decode(body.get<std::string>());
        if (!decoded) return refusal(400, "The relayed request is malformed.", "BRIDGE_BAD_REQUEST");
        request_body = std::move(*decoded);
    }
    std::multimap<std::string, std::string> forward;
    if (headers.is_object())
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            if (!it.value().is_string()) continue;
            const std::string name = lower(it.key());
            const std::string value = it.value().get<std::string>();
            if (!is_header_token(it.key()) || !is_header_value(value) || hop_header(name) || name == "x-qv-device")
                continue;
            forward.emplace(it.key(), value);
        }
    // The key proved who sent it: the request speaks for that device.
    forward.emplace("X-QV-Device", device_id);

    InnerAnswer answer;
    try {
        answer = runner_(verb, "/api/v1" + path.get<std::string>(), forward, request_body);
    } catch (const std::exception&) {
        answer.status = 0;
    }
    if (answer.status == 0)
        return refusal(503, "The shop server could not run the request.", "LOCAL_SERVER_UNAVAILABLE");

    json out_headers = json::object();
    for (const auto& [name, value] : answer.headers) {
        const std::string n = lower(name);
        if (hop_header(n)) continue;
        if (out_headers.contains(n))
            out_headers[n] = out_headers[n].get<std::string>() + ", " + value;
        else
            out_headers[n] = value;
    }
    json inner = {{"status", answer.status},
                  {"headers", out_headers},
                  {"body", relay_crypto::base64_encode(answer.body)},
                  {"nonce", nonce}};
    const std::string sealed = relay_crypto::seal(*key, to_text(inner));
    return to_text(
        json{{"ok", true}, {"data", sealed}, {"message", nullptr}, {"code", nullptr}, {"status", answer.status}});
}

// ---- the shop's side of the relay ----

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
      opener_(store, std::move(file_key), std::move(clock),
              [this](const std::string& method, const std::string& target,
                     const std::multimap<std::string, std::string>& headers, const std::string& body) {
                  return run_locally(config_.local_host, config_.local_port, method, target, headers, body);
              }) {
    split_relay_url(config_.relay_url);  // refuses a bad address before anything starts
}

RelayPoller::~RelayPoller() {
    stop();
    join();
}

void RelayPoller::start() {
    poller_ = std::thread([this] { poll_loop(); });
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
    for (auto& w : workers_)
        if (w.joinable()) w.join();
    workers_.clear();
}

bool RelayPoller::pause(int ms) {
    std::unique_lock lock(mutex_);
    cond_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
    return !stopping_;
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
        const json answer = json::parse(res->body, nullptr, false);
        if (res->status != 200 || !answer.is_object() || !answer.contains("data") || !answer["data"].is_array()) {
            if (!pause(1000)) break;
            continue;
        }
        std::lock_guard lock(mutex_);
        for (const auto& item : answer["data"]) queue_.push_back(item);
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
        payload = refusal(500, "The shop server failed on this request.", "LOCAL_SERVER_ERROR");
    }
    if (!item.is_object() || !item.contains("id")) return;
    const RelayAddress relay = split_relay_url(config_.relay_url);
    httplib::Client client(relay.origin);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(30, 0);
    const httplib::Headers auth = {{"Authorization", "Bearer " + config_.token}};
    client.Post((relay.prefix + "/api/v1/bridge/shop/answer").c_str(), auth,
                to_text(json{{"id", item["id"]}, {"payload", payload}}), "application/json");
}

}  // namespace devserver
