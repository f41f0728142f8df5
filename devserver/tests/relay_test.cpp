// The relay role and the whole relayed path: a device's sealed request through an
// in-process relay to an in-process shop and back.
#include "rules/relay.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "relay_support.h"

using namespace devserver;
using namespace devserver::testing;

namespace {

const std::string kToken = "shop-token-0123456789abcdef";
const std::string kOtherToken = "other-token-0123456789abcdef";

// Waits for a condition without asserting on time; false only after a generous cap.
bool eventually(const std::function<bool()>& cond) {
    for (int i = 0; i < 600; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return cond();
}

TEST(RelayCrypto, SharedFixtureBothWaysAndOneFlippedByteFails) {
    std::ifstream in(QV_RELAY_CRYPTO_FIXTURE);
    const json fx = json::parse(in);
    const auto key = relay_crypto::base64_decode(fx["key"]);
    ASSERT_TRUE(key);
    ASSERT_EQ(key->size(), 32u);
    for (const char* side : {"request", "answer"}) {
        const json& c = fx[side];
        const std::string plain = c["plain"], sealed = c["sealed"];
        EXPECT_EQ(relay_crypto::seal(*key, *relay_crypto::base64_decode(c["iv"]), plain), sealed) << side;
        EXPECT_EQ(relay_crypto::open(*key, sealed), plain) << side;
        const std::string raw = *relay_crypto::base64_decode(sealed);
        for (size_t at : {size_t{0}, size_t{11}, size_t{12}, raw.size() / 2, raw.size() - 16, raw.size() - 1}) {
            std::string bad = raw;
            bad[at] ^= 0x01;
            EXPECT_FALSE(relay_crypto::open(*key, relay_crypto::base64_encode(bad))) << side << " byte " << at;
        }
        EXPECT_FALSE(relay_crypto::open(*key, relay_crypto::base64_encode(raw.substr(0, raw.size() - 1)))) << side;
        EXPECT_FALSE(relay_crypto::open(crypto::random_bytes(32), sealed)) << side;
    }
    EXPECT_EQ(json::parse(fx["answer"]["plain"].get<std::string>())["nonce"],
              json::parse(fx["request"]["plain"].get<std::string>())["nonce"]);
}

TEST(RelayCrypto, Base64Forms) {
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    };
    for (const Case& c : std::vector<Case>{{"", std::string()},
                                           {"+/8=", std::string("\xfb\xff", 2)},
                                           {"-_8", std::string("\xfb\xff", 2)},
                                           {"-_8=", std::string("\xfb\xff", 2)},
                                           {"YQ", std::string("a")},
                                           {"YQ==", std::string("a")},
                                           {"YQ=", std::nullopt},
                                           {"Y", std::nullopt},
                                           {"YQ===", std::nullopt},
                                           {"Y Q==", std::nullopt},
                                           {"YQ==YQ==", std::nullopt}})
        EXPECT_EQ(relay_crypto::base64_decode(c.text), c.bytes) << c.text;
    EXPECT_EQ(relay_crypto::base64_encode("\xfb\xff"), "+/8=");
    EXPECT_EQ(relay_crypto::base64url_encode("\xfb\xff"), "-_8");
}

TEST(RelayOptions, FlagsAndTheirChecks) {
    struct Case {
        std::vector<std::string> args;
        std::string parse_error;  // a part of the error text; empty: parses
        std::string check_error;  // a part of check_options' text; empty: starts
    };
    const std::string tok = "tok-0123456789abcdef";
    for (const Case& c : std::vector<Case>{
             {{"--relay", "--relay-shop", "demo=" + tok, "--relay-shop", "b=" + tok + "2,c=" + tok + "3"}, "", ""},
             {{"--relay"}, "", "at least one --relay-shop"},
             {{"--relay-shop", "demo=" + tok}, "", "add --relay"},
             {{"--relay", "--relay-shop", "demo"}, "code=token", ""},
             {{"--relay", "--relay-shop", "demo=short"}, "at least 16", ""},
             {{"--relay", "--relay-shop", "de mo=" + tok}, "shop code", ""},
             {{"--relay", "--relay-shop", "demo=" + tok + ",demo=" + tok}, "twice", ""},
             {{"--relay", "--relay-shop", "demo=" + tok, "--relay-url", "http://r:1"}, "", "cannot also poll"},
             {{"--relay-url", "http://relay.test:9000", "--relay-token", tok}, "", ""},
             {{"--relay-url", "http://relay.test:9000"}, "", "needs this shop's token"},
             {{"--relay-token", tok}, "", "needs --relay-url"},
             {{"--relay-url", "ftp://relay.test", "--relay-token", tok}, "", "http(s)://"},
             {{"--relay-public-url", "https://relay.example/qv"}, "", ""},
             {{"--relay-public-url", "relay.example"}, "", "http(s)://"},
             {{"--relay-timeout-ms", "0"}, "from 1 to 600000", ""},
             {{"--relay-timeout-ms", "250"}, "", ""},
         }) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        const ParseResult r = parse_options(c.args);
        if (!c.parse_error.empty()) {
            EXPECT_FALSE(r.ok) << joined;
            EXPECT_NE(r.error.find(c.parse_error), std::string::npos) << joined << ": " << r.error;
            continue;
        }
        ASSERT_TRUE(r.ok) << joined << ": " << r.error;
        const std::string problem = check_options(r.options);
        if (c.check_error.empty())
            EXPECT_EQ(problem, "") << joined;
        else
            EXPECT_NE(problem.find(c.check_error), std::string::npos) << joined << ": " << problem;
    }
    const ParseResult three =
        parse_options({"--relay", "--relay-shop", "a=" + tok, "--relay-shop", "b=" + tok + ",c=x" + tok});
    ASSERT_TRUE(three.ok);
    EXPECT_EQ(three.options.relay_shops.size(), 3u);
    EXPECT_EQ(three.options.relay_shops[2], std::make_pair(std::string("c"), "x" + tok));
    EXPECT_EQ(parse_options({"--relay-timeout-ms", "250"}).options.relay_timeout_ms, 250);
}

// The relay's routes alone on a loopback port, with limits a test can wait out.
struct RelayOnly {
    httplib::Server http;
    std::shared_ptr<RelayHub> hub;
    std::thread thread;
    int port = 0;
    explicit RelayOnly(RelayConfig cfg) {
        http.new_task_queue = [] { return new httplib::ThreadPool(32); };
        Router router(http);
        hub = register_relay(router, std::move(cfg));
        port = http.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~RelayOnly() {
        stop_relay(*hub);
        http.stop();
        thread.join();
    }
    Api as_shop(const std::string& token) {
        Api api(port);
        api.token = token;
        return api;
    }
    bool online(const std::string& shop) {
        return Api(port).get("/bridge/status?shop=" + shop).body["data"]["online"] == true;
    }
};

RelayConfig two_shops() {
    RelayConfig cfg;
    cfg.shops = {{"demo", kToken}, {"other", kOtherToken}};
    return cfg;
}

TEST(RelayRole, ShopChannelNeedsItsOwnToken) {
    RelayConfig cfg = two_shops();
    cfg.send_wait_ms = 50;
    cfg.next_wait_ms = 50;
    RelayOnly relay(cfg);
    Api device(relay.port);
    Reply sent = device.post("/bridge/send", {{"shop", "demo"}, {"device_id", "dev-1"}, {"payload", "c2VhbGVk"}});
    ASSERT_EQ(sent.status, 200) << sent.body.dump();
    EXPECT_EQ(sent.body["data"]["done"], false);
    const std::string id = sent.body["data"]["id"];
    EXPECT_EQ(id.size(), 32u);

    for (const std::string& header : std::vector<std::string>{"", "Bearer ", "Bearer wrong-token-0123456789",
                                                              "Bearer " + kToken + "x", "Basic " + kToken}) {
        Api shop(relay.port);
        if (!header.empty()) shop.extra.emplace("Authorization", header);
        EXPECT_EQ(shop.get("/bridge/shop/next").status, 401) << header;
        EXPECT_EQ(shop.post("/bridge/shop/answer", {{"id", id}, {"payload", "{}"}}).status, 401) << header;
    }
    // Another shop's token sees none of this shop's work and cannot answer it.
    Api other = relay.as_shop(kOtherToken);
    EXPECT_EQ(other.get("/bridge/shop/next").body["data"], json::array());
    EXPECT_EQ(other.post("/bridge/shop/answer", {{"id", id}, {"payload", "{}"}}).status, 404);

    Api shop = relay.as_shop(kToken);
    Reply next = shop.get("/bridge/shop/next");
    ASSERT_EQ(next.status, 200);
    ASSERT_EQ(next.body["data"].size(), 1u);
    EXPECT_EQ(next.body["data"][0],
              json({{"id", id}, {"shop", "demo"}, {"device_id", "dev-1"}, {"payload", "c2VhbGVk"}}));
    EXPECT_EQ(shop.post("/bridge/shop/answer", {{"id", id}}).status, 422);
    EXPECT_EQ(shop.post("/bridge/shop/answer", {{"id", id}, {"payload", "{\"ok\":true}"}}).status, 200);

    Reply result = device.get("/bridge/result/" + id + "?shop=demo");
    ASSERT_EQ(result.status, 200);
    EXPECT_EQ(result.body["data"], json({{"id", id}, {"done", true}, {"payload", "{\"ok\":true}"}}));
    EXPECT_EQ(result.header("Cache-Control"), "no-store");
    EXPECT_EQ(device.get("/bridge/result/" + id + "?shop=other").status, 404);
    EXPECT_EQ(device.get("/bridge/result/" + std::string(32, 'a') + "?shop=demo").status, 404);
}

TEST(RelayRole, StatusFollowsTheChannelAndUnknownShops) {
    RelayConfig cfg = two_shops();
    cfg.next_wait_ms = 60000;  // the poll below waits until work arrives
    cfg.online_window_ms = 300;
    cfg.send_wait_ms = 50;
    RelayOnly relay(cfg);
    EXPECT_FALSE(relay.online("demo"));
    EXPECT_FALSE(relay.online("nope"));
    EXPECT_EQ(Api(relay.port).get("/bridge/status").status, 422);

    json polled;
    std::thread poll([&] { polled = relay.as_shop(kToken).get("/bridge/shop/next").body; });
    EXPECT_TRUE(eventually([&] { return relay.online("demo"); })) << "online while the channel polls";
    EXPECT_FALSE(relay.online("other"));
    Reply sent = Api(relay.port).post("/bridge/send", {{"shop", "demo"}, {"device_id", "d"}, {"payload", "p"}});
    ASSERT_EQ(sent.status, 200);
    poll.join();
    EXPECT_EQ(polled["data"][0]["id"], sent.body["data"]["id"]);
    EXPECT_TRUE(eventually([&] { return !relay.online("demo"); })) << "offline once the channel stops polling";

    Reply unknown = Api(relay.port).post("/bridge/send", {{"shop", "nope"}, {"device_id", "d"}, {"payload", "p"}});
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body["code"], "BRIDGE_UNKNOWN_SHOP");
    for (const json& body : {json{{"device_id", "d"}, {"payload", "p"}}, json{{"shop", "demo"}, {"payload", "p"}},
                             json{{"shop", "demo"}, {"device_id", "d"}, {"payload", ""}}})
        EXPECT_EQ(Api(relay.port).post("/bridge/send", body).status, 422) << body;
}

TEST(RelayRole, UnansweredRequestsTimeOutAndAreNotRunLate) {
    RelayConfig cfg = two_shops();
    cfg.timeout_ms = 1500;
    cfg.send_wait_ms = 50;
    cfg.next_wait_ms = 50;
    RelayOnly relay(cfg);
    Api device(relay.port);
    Reply sent = device.post("/bridge/send", {{"shop", "demo"}, {"device_id", "d"}, {"payload", "p"}});
    ASSERT_EQ(sent.status, 200);
    const std::string id = sent.body["data"]["id"];
    Reply r;
    // Each poll returns done false or, once the limit has passed, 504.
    ASSERT_TRUE(eventually([&] {
        r = device.get("/bridge/result/" + id + "?shop=demo");
        return r.status != 200;
    }));
    EXPECT_EQ(r.status, 504);
    EXPECT_EQ(r.body["code"], "LOCAL_SERVER_TIMEOUT");
    EXPECT_FALSE(r.body["message"].get<std::string>().empty());
    EXPECT_EQ(relay.as_shop(kToken).get("/bridge/shop/next").body["data"], json::array());

    // A limit shorter than the send's own wait answers 504 at once.
    RelayConfig shorter = two_shops();
    shorter.timeout_ms = 100;
    RelayOnly quick(shorter);
    Reply at_send = Api(quick.port).post("/bridge/send", {{"shop", "demo"}, {"device_id", "d"}, {"payload", "p"}});
    EXPECT_EQ(at_send.status, 504);
    EXPECT_EQ(at_send.body["code"], "LOCAL_SERVER_TIMEOUT");
}

TEST(RelayRole, ResultsAreForgottenAfterTheirTime) {
    RelayConfig cfg = two_shops();
    cfg.keep_ms = 200;
    cfg.send_wait_ms = 50;
    cfg.next_wait_ms = 50;
    RelayOnly relay(cfg);
    Api device(relay.port);
    const std::string id =
        device.post("/bridge/send", {{"shop", "demo"}, {"device_id", "d"}, {"payload", "p"}}).body["data"]["id"];
    Api shop = relay.as_shop(kToken);
    ASSERT_EQ(shop.get("/bridge/shop/next").body["data"].size(), 1u);
    ASSERT_EQ(shop.post("/bridge/shop/answer", {{"id", id}, {"payload", "answer"}}).status, 200);
    EXPECT_TRUE(eventually([&] { return device.get("/bridge/result/" + id + "?shop=demo").status == 404; }));
}

// ---- the whole path: device -> relay -> shop -> relay -> device ----

struct RelayedShop {
    DemoShop shop;
    TempDir relay_dir;
    std::unique_ptr<RunningServer> relay;
    std::string device_id, key, token;

    explicit RelayedShop(int64_t timeout_ms = 30000) {
        Options r;
        r.data_dir = (relay_dir.path / "data").string();
        r.web_root = (relay_dir.path / "web").string();
        r.relay = true;
        r.relay_shops = {{"demo", kToken}};
        r.relay_timeout_ms = timeout_ms;
        r.cors_origins = {"http://page.test:5173"};
        relay = std::make_unique<RunningServer>(r);
        const std::string url = "http://127.0.0.1:" + std::to_string(relay->server.port());
        restart_with(shop, [&](Options& o) {
            o.relay_public_url = url;
            o.relay_url = url;
            o.relay_token = kToken;
        });
        Api admin = shop.signed_in("admin");
        token = admin.token;
        Reply paired = admin.post("/devices/pair", {{"name", "Phone"}, {"remote_allowed", true}});
        EXPECT_EQ(paired.status, 201);
        const json p = read_pairing(paired.body["data"]["pairing_text"]);
        EXPECT_EQ(p["relay"], url);
        device_id = p["device_id"];
        key = *relay_crypto::base64_decode(p["key"]);
    }
    ~RelayedShop() {
        shop.server.reset();  // the shop's poller stops with it
        relay.reset();
    }
    int relay_port() { return relay->server.port(); }

    // Sends one sealed request as the page does; answers the payload and the opened
    // inner answer (null when there is none).
    std::pair<json, json> call(Api& device, const std::string& method, const std::string& path,
                               const std::string& nonce = fresh_nonce()) {
        const std::string sealed = relay_crypto::seal(
            key, envelope_text(*shop.now, nonce, method, path,
                               {{"Accept", "application/json"}, {"Authorization", "Bearer " + token}}));
        Reply r = device.post("/bridge/send", {{"shop", "demo"}, {"device_id", device_id}, {"payload", sealed}});
        while (r.status == 200 && r.body["data"]["done"] != true)
            r = device.get("/bridge/result/" + r.body["data"]["id"].get<std::string>() + "?shop=demo");
        if (r.status != 200) return {r.body, nullptr};
        const json payload = json::parse(r.body["data"]["payload"].get<std::string>());
        if (payload["ok"] != true) return {payload, nullptr};
        const auto plain = relay_crypto::open(key, payload["data"]);
        EXPECT_TRUE(plain);
        return {payload, plain ? json::parse(*plain) : json(nullptr)};
    }
};

TEST(RelayedPath, SignedInRequestRevocationAndCors) {
    RelayedShop rs;
    Api device(rs.relay_port());
    EXPECT_TRUE(eventually([&] { return device.get("/bridge/status?shop=demo").body["data"]["online"] == true; }));
    const std::string nonce = fresh_nonce();
    auto [payload, inner] = rs.call(device, "GET", "/auth/me", nonce);
    ASSERT_FALSE(inner.is_null()) << payload.dump();
    EXPECT_EQ(inner["status"], 200);
    EXPECT_EQ(inner["nonce"], nonce);
    const json me = json::parse(*relay_crypto::base64_decode(inner["body"]));
    EXPECT_EQ(me["user"]["email"], "admin@example.com") << me.dump();

    device.extra.emplace("Origin", "http://page.test:5173");
    Reply status = device.get("/bridge/status?shop=demo");
    EXPECT_EQ(status.header("Access-Control-Allow-Origin"), "http://page.test:5173");

    // Revoked on the shop: refused before anything runs.
    Api admin = rs.shop.signed_in("admin");
    const json row = admin.get("/devices?search=" + rs.device_id).body["data"][0];
    ASSERT_EQ(admin.put("/devices/" + std::to_string(row["id"].get<int64_t>()), {{"is_active", false}}).status, 200);
    auto [refused, none] = rs.call(device, "GET", "/auth/me");
    EXPECT_TRUE(none.is_null());
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["status"], 403);
    EXPECT_EQ(refused["code"], "DEVICE_NOT_ALLOWED");
}

TEST(RelayedPath, EightClientsTimesFiftyRequestsAllAnswered) {
    RelayedShop rs;
    constexpr int kClients = 8, kEach = 50;
    std::atomic<int> answered{0};
    std::vector<std::string> problems(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            Api device(rs.relay_port());
            for (int i = 0; i < kEach; ++i) {
                const std::string nonce = fresh_nonce();
                auto [payload, inner] = rs.call(device, "GET", i % 2 ? "/auth/me" : "/items?per_page=1", nonce);
                if (inner.is_null() || inner["status"] != 200 || inner["nonce"] != nonce) {
                    problems[c] = payload.dump();
                    return;
                }
                ++answered;
            }
        });
    for (auto& t : clients) t.join();
    for (const auto& p : problems) EXPECT_EQ(p, "");
    EXPECT_EQ(answered.load(), kClients * kEach);
}

TEST(RelayedPath, ShopThatNeverAnswersGives504) {
    RelayedShop rs(1000);
    rs.shop.server.reset();  // the shop is gone; its channel is silent
    Api device(rs.relay_port());
    auto [payload, inner] = rs.call(device, "GET", "/auth/me");
    EXPECT_TRUE(inner.is_null());
    EXPECT_EQ(payload["code"], "LOCAL_SERVER_TIMEOUT") << payload.dump();
    EXPECT_TRUE(eventually([&] { return device.get("/bridge/status?shop=demo").body["data"]["online"] == false; }));
}

}  // namespace
