// The relay role and the whole relayed path: a device's sealed request through an
// in-process relay to an in-process shop and back.
#include "rules/relay.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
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
             {{"--relay-max-age-ms", "999"}, "from 1000 to 600000", ""},
             {{"--relay-max-age-ms", "4000"}, "", ""},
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
    EXPECT_EQ(parse_options({}).options.relay_max_age_ms, 30000);
    EXPECT_EQ(parse_options({"--relay-max-age-ms", "4000"}).options.relay_max_age_ms, 4000);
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
    EXPECT_EQ(next.body["devices_known"], false);
    EXPECT_EQ(shop.post("/bridge/shop/answer", {{"id", id}}).status, 422);
    EXPECT_EQ(shop.post("/bridge/shop/answer", {{"id", id}, {"payload", "{\"ok\":true}"}}).status, 200);

    Reply result = device.get("/bridge/result/" + id + "?shop=demo");
    ASSERT_EQ(result.status, 200);
    EXPECT_EQ(result.body["data"], json({{"id", id}, {"done", true}, {"payload", "{\"ok\":true}"}}));
    EXPECT_EQ(result.header("Cache-Control"), "no-store");
    EXPECT_EQ(device.get("/bridge/result/" + id + "?shop=other").status, 404);
    EXPECT_EQ(device.get("/bridge/result/" + std::string(32, 'a') + "?shop=demo").status, 404);
    // Fetched once, then gone.
    EXPECT_EQ(device.get("/bridge/result/" + id + "?shop=demo").status, 404);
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
    // After the 504 the request is gone: no answer is taken for it and none is served.
    EXPECT_EQ(relay.as_shop(kToken).post("/bridge/shop/answer", {{"id", id}, {"payload", "late"}}).status, 404);
    EXPECT_EQ(device.get("/bridge/result/" + id + "?shop=demo").status, 404);

    // Handed to the shop, answered after the time-out: dropped, and a device that did not
    // ask in between still hears 504 first, then 404. `first` is sent before `second`, so
    // it has timed out once `second` has.
    auto send = [&] {
        Reply r = device.post("/bridge/send", {{"shop", "demo"}, {"device_id", "d"}, {"payload", "p"}});
        EXPECT_EQ(r.status, 200);
        return r.body["data"]["id"].get<std::string>();
    };
    const std::string first = send(), second = send();
    ASSERT_EQ(relay.as_shop(kToken).get("/bridge/shop/next").body["data"].size(), 2u);
    ASSERT_TRUE(eventually([&] { return device.get("/bridge/result/" + second + "?shop=demo").status == 504; }));
    EXPECT_EQ(relay.as_shop(kToken).post("/bridge/shop/answer", {{"id", first}, {"payload", "late"}}).status, 404);
    EXPECT_EQ(device.get("/bridge/result/" + first + "?shop=demo").status, 504);
    EXPECT_EQ(device.get("/bridge/result/" + first + "?shop=demo").status, 404);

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

TEST(RelayRole, CapsKeepOneFloodedShopOrDeviceFromBlockingOthers) {
    struct Case {
        std::string what;
        std::function<void(RelayConfig&)> limit;
        std::function<json(int)> junk;  // the n-th send of the flood, to shop demo
        json still_taken;               // a send that must pass while demo is flooded (null: none)
    };
    const std::string kilobytes(3000, 'x');
    const std::vector<Case> cases = {
        {"waiting per shop", [](RelayConfig& c) { c.max_waiting_per_shop = 5; },
         [](int n) {
             return json{{"shop", "demo"}, {"device_id", "d" + std::to_string(n)}, {"payload", "p"}};
         },
         nullptr},
        {"waiting per device", [](RelayConfig& c) { c.max_waiting_per_device = 3; },
         [](int) {
             return json{{"shop", "demo"}, {"device_id", "d"}, {"payload", "p"}};
         },
         json{{"shop", "demo"}, {"device_id", "phone"}, {"payload", "p"}}},
        {"bytes per shop", [](RelayConfig& c) { c.max_bytes_per_shop = 8000; },
         [&](int n) {
             return json{{"shop", "demo"}, {"device_id", "d" + std::to_string(n)}, {"payload", kilobytes}};
         },
         nullptr},
    };
    for (const Case& c : cases) {
        RelayConfig cfg = two_shops();
        cfg.send_wait_ms = 1;
        cfg.next_wait_ms = 50;
        c.limit(cfg);
        RelayOnly relay(cfg);
        Api anyone(relay.port);
        Reply r;
        int sent = 0;
        while ((r = anyone.post("/bridge/send", c.junk(sent))).status == 200 && sent < 1000) ++sent;
        EXPECT_EQ(r.status, 503) << c.what;
        EXPECT_EQ(r.body["code"], "BRIDGE_BUSY") << c.what;
        EXPECT_GT(sent, 1) << c.what;
        if (!c.still_taken.is_null()) {
            EXPECT_EQ(anyone.post("/bridge/send", c.still_taken).status, 200) << c.what;
        }

        // Another shop's phone is still answered.
        Reply other = anyone.post("/bridge/send", {{"shop", "other"}, {"device_id", "phone"}, {"payload", kilobytes}});
        ASSERT_EQ(other.status, 200) << c.what << other.body.dump();
        const std::string id = other.body["data"]["id"];
        Api shop = relay.as_shop(kOtherToken);
        ASSERT_EQ(shop.get("/bridge/shop/next").body["data"].size(), 1u) << c.what;
        ASSERT_EQ(shop.post("/bridge/shop/answer", {{"id", id}, {"payload", "answer"}}).status, 200);
        EXPECT_EQ(anyone.get("/bridge/result/" + id + "?shop=other").body["data"]["payload"], "answer") << c.what;

        // Once the flooded shop has taken its work, it is taken again.
        Api demo = relay.as_shop(kToken);
        while (!demo.get("/bridge/shop/next").body["data"].empty()) {
        }
        if (c.what == "bytes per shop") {
            EXPECT_EQ(anyone.post("/bridge/send", c.junk(0)).status, 200) << c.what;
        }
    }

    // All shops together: the bytes held in all.
    RelayConfig all = two_shops();
    all.send_wait_ms = 1;
    all.max_bytes = 8000;
    RelayOnly relay(all);
    Api anyone(relay.port);
    EXPECT_EQ(anyone.post("/bridge/send", {{"shop", "demo"}, {"device_id", "d"}, {"payload", kilobytes}}).status, 200);
    EXPECT_EQ(anyone.post("/bridge/send", {{"shop", "other"}, {"device_id", "d"}, {"payload", kilobytes}}).status, 200);
    EXPECT_EQ(anyone.post("/bridge/send", {{"shop", "other"}, {"device_id", "e"}, {"payload", kilobytes}}).status, 503);
}

TEST(RelayRole, SendsOnlyForDevicesTheShopAnnounced) {
    RelayConfig cfg = two_shops();
    cfg.send_wait_ms = 1;
    cfg.next_wait_ms = 1;
    RelayOnly relay(cfg);
    Api anyone(relay.port);
    Api shop = relay.as_shop(kToken);
    // Until the shop names its devices the relay cannot tell, and lets every id through.
    EXPECT_EQ(anyone.post("/bridge/send", {{"shop", "demo"}, {"device_id", "dev-2"}, {"payload", "p"}}).status, 200);
    EXPECT_EQ(shop.get("/bridge/shop/next").body["devices_known"], false);

    EXPECT_EQ(Api(relay.port).put("/bridge/shop/devices", {{"device_ids", {"dev-1"}}}).status, 401);
    for (const json& bad : {json{{"device_ids", "dev-1"}}, json{{"device_ids", {1}}}, json{{"device_ids", {""}}},
                            json{{"device_ids", {std::string(129, 'a')}}}, json{{"device_ids", {"a b"}}}})
        EXPECT_EQ(shop.put("/bridge/shop/devices", bad).status, 422) << bad;
    Reply announced = shop.put("/bridge/shop/devices", {{"device_ids", {"dev-1", "dev-3"}}});
    ASSERT_EQ(announced.status, 200) << announced.body.dump();
    EXPECT_EQ(announced.body["data"]["devices"], 2);
    EXPECT_EQ(shop.get("/bridge/shop/next").body["devices_known"], true);

    Reply refused = anyone.post("/bridge/send", {{"shop", "demo"}, {"device_id", "dev-2"}, {"payload", "p"}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body["code"], "DEVICE_NOT_ALLOWED");
    EXPECT_EQ(anyone.post("/bridge/send", {{"shop", "demo"}, {"device_id", "dev-1"}, {"payload", "p"}}).status, 200);
    // The other shop named none: its ids all pass; a later list replaces the first.
    EXPECT_EQ(anyone.post("/bridge/send", {{"shop", "other"}, {"device_id", "dev-2"}, {"payload", "p"}}).status, 200);
    ASSERT_EQ(shop.put("/bridge/shop/devices", {{"device_ids", json::array()}}).status, 200);
    EXPECT_EQ(anyone.post("/bridge/send", {{"shop", "demo"}, {"device_id", "dev-1"}, {"payload", "p"}}).status, 403);
    EXPECT_EQ(
        anyone.post("/bridge/send", {{"shop", "demo"}, {"device_id", std::string(129, 'a')}, {"payload", "p"}}).status,
        422);
}

TEST(RelayRole, SendLimitCarriesABodyOfTheShopsLimit) {
    const std::string key = crypto::random_bytes(32);
    for (size_t n : {size_t{0}, size_t{1}, size_t{1000}, size_t{1} << 20, size_t{20} << 20}) {
        const std::string body(n, '{');
        nlohmann::ordered_json headers;
        for (const char* h : {"Accept", "Authorization", "Content-Type", "X-Branch-Id", "X-QV-Client", "X-QV-Device",
                              "X-QV-Device-Name", "X-QV-App-Version"})
            headers[h] = std::string(200, 'h');
        const std::string sealed = relay_crypto::seal(
            key,
            envelope_text(1800000000, fresh_nonce(), "POST", "/customers?" + std::string(2000, 'q'), headers, body));
        const std::string send =
            json{{"shop", std::string(64, 's')}, {"device_id", std::string(128, 'd')}, {"payload", sealed}}.dump();
        EXPECT_LE(send.size(), relay_send_limit(static_cast<int64_t>(n))) << n;
        EXPECT_LT(relay_send_limit(static_cast<int64_t>(n)), send.size() + 100 * 1024) << n;
    }
}

// ---- the whole path: device -> relay -> shop -> relay -> device ----

// Stands between the shop and the relay: passes every call on and, while `hold` is set,
// keeps the relay's work from the shop (a slow network or a relay that holds messages).
struct HoldingProxy {
    httplib::Server http;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    std::condition_variable cond;
    bool hold = false;
    int held = 0;                                // batches of work held so far
    std::map<std::string, int> answer_statuses;  // request id -> what the relay said to the shop's answer

    explicit HoldingProxy(int relay_port) {
        http.new_task_queue = [] { return new httplib::ThreadPool(16); };
        auto pass = [this, relay_port](const httplib::Request& req, httplib::Response& res) {
            httplib::Client relay("127.0.0.1", relay_port);
            relay.set_read_timeout(60, 0);
            httplib::Request out;
            out.method = req.method;
            out.path = req.target;
            for (const char* h : {"Authorization", "Content-Type"})
                if (req.has_header(h)) out.headers.emplace(h, req.get_header_value(h));
            out.body = req.body;
            auto r = relay.send(out);
            if (!r) {
                res.status = 502;
                return;
            }
            std::unique_lock lock(mutex);
            if (req.path.find("/shop/next") != std::string::npos && hold &&
                !json::parse(r->body, nullptr, false).value("data", json::array()).empty()) {
                ++held;
                cond.notify_all();
                cond.wait(lock, [this] { return !hold; });
            }
            if (req.path.find("/shop/answer") != std::string::npos) {
                answer_statuses[json::parse(req.body, nullptr, false).value("id", "")] = r->status;
                cond.notify_all();
            }
            res.status = r->status;
            res.set_content(r->body, "application/json");
        };
        http.Get(".*", pass);
        http.Post(".*", pass);
        http.Put(".*", pass);
        port = http.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HoldingProxy() {
        release();
        http.stop();
        thread.join();
    }
    void release() {
        std::lock_guard lock(mutex);
        hold = false;
        cond.notify_all();
    }
};

struct Setup {
    int64_t timeout_ms = 30000;
    bool through_proxy = false;  // the shop reaches the relay through a HoldingProxy
    int64_t body_limit = 32 * 1024 * 1024;
};

struct RelayedShop {
    DemoShop shop;
    TempDir relay_dir;
    std::unique_ptr<RunningServer> relay;
    std::unique_ptr<HoldingProxy> proxy;
    std::function<void(Options&)> shop_options;
    std::string device_id, key, token;

    explicit RelayedShop(Setup setup = {}) {
        Options r;
        r.data_dir = (relay_dir.path / "data").string();
        r.web_root = (relay_dir.path / "web").string();
        r.relay = true;
        r.relay_shops = {{"demo", kToken}};
        r.relay_timeout_ms = setup.timeout_ms;
        r.max_body_bytes = setup.body_limit;
        r.cors_origins = {"http://page.test:5173"};
        relay = std::make_unique<RunningServer>(r);
        const std::string url = "http://127.0.0.1:" + std::to_string(relay->server.port());
        if (setup.through_proxy) proxy = std::make_unique<HoldingProxy>(relay->server.port());
        const std::string channel = proxy ? "http://127.0.0.1:" + std::to_string(proxy->port) : url;
        shop_options = [url, channel, setup](Options& o) {
            o.relay_public_url = url;
            o.relay_url = channel;
            o.relay_token = kToken;
            o.relay_max_age_ms = setup.timeout_ms < 1000 ? 1000 : setup.timeout_ms;
            o.max_body_bytes = setup.body_limit;
        };
        restart_with(shop, shop_options);
        Api admin = shop.signed_in("admin");
        token = admin.token;
        std::tie(device_id, key) = pair("Phone");
    }
    ~RelayedShop() {
        shop.server.reset();  // the shop's poller stops with it
        relay.reset();        // ends the polls a proxy still passes on
        proxy.reset();
    }
    int relay_port() { return relay->server.port(); }
    void restart() { restart_with(shop, shop_options); }

    // A new remote device: its id and key.
    std::pair<std::string, std::string> pair(const std::string& name) {
        Reply paired = shop.signed_in("admin").post("/devices/pair", {{"name", name}, {"remote_allowed", true}});
        EXPECT_EQ(paired.status, 201);
        const json p = read_pairing(paired.body["data"]["pairing_text"]);
        EXPECT_EQ(p["relay"], "http://127.0.0.1:" + std::to_string(relay_port()));
        return {p["device_id"], *relay_crypto::base64_decode(p["key"])};
    }

    // One request sealed as the page seals it.
    std::string sealed(const std::string& method, const std::string& path,
                       const std::optional<std::string>& body = std::nullopt, const std::string& with_key = {}) {
        nlohmann::ordered_json headers = {{"Accept", "application/json"}, {"Authorization", "Bearer " + token}};
        if (body) headers["Content-Type"] = "application/json";
        return relay_crypto::seal(with_key.empty() ? key : with_key,
                                  envelope_text(*shop.now, fresh_nonce(), method, path, headers, body));
    }

    // Sends a sealed request and polls as the page does; answers the payload and the opened
    // inner answer (null when there is none). A refusal of the relay itself comes as
    // {ok: false, status, code, message}.
    std::pair<json, json> send(Api& device, const std::string& sealed_text, const std::string& as_device = {},
                               const std::string& with_key = {}) {
        Reply r = device.post(
            "/bridge/send",
            {{"shop", "demo"}, {"device_id", as_device.empty() ? device_id : as_device}, {"payload", sealed_text}});
        while (r.status == 200 && r.body["data"]["done"] != true)
            r = device.get("/bridge/result/" + r.body["data"]["id"].get<std::string>() + "?shop=demo");
        if (r.status != 200) {
            json refused = r.body.is_object() ? r.body : json::object();
            refused["ok"] = false;
            refused["status"] = r.status;
            return {refused, nullptr};
        }
        const json payload = json::parse(r.body["data"]["payload"].get<std::string>());
        if (payload["ok"] != true) return {payload, nullptr};
        const auto plain = relay_crypto::open(with_key.empty() ? key : with_key, payload["data"]);
        EXPECT_TRUE(plain);
        return {payload, plain ? json::parse(*plain) : json(nullptr)};
    }

    std::pair<json, json> call(Api& device, const std::string& method, const std::string& path,
                               const std::string& nonce = fresh_nonce()) {
        const std::string text = relay_crypto::seal(
            key, envelope_text(*shop.now, nonce, method, path,
                               {{"Accept", "application/json"}, {"Authorization", "Bearer " + token}}));
        return send(device, text);
    }

    int64_t customers_named(const std::string& name) {
        return shop.signed_in("admin").get("/customers?search=" + name).body["total"].get<int64_t>();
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
    RelayedShop rs({1000});
    rs.shop.server.reset();  // the shop is gone; its channel is silent
    Api device(rs.relay_port());
    auto [payload, inner] = rs.call(device, "GET", "/auth/me");
    EXPECT_TRUE(inner.is_null());
    EXPECT_EQ(payload["code"], "LOCAL_SERVER_TIMEOUT") << payload.dump();
    EXPECT_TRUE(eventually([&] { return device.get("/bridge/status?shop=demo").body["data"]["online"] == false; }));
}

TEST(RelayedPath, DisabledRevokedAndResetDevicesRefusedOnTheNextCall) {
    RelayedShop rs;
    Api device(rs.relay_port());
    Api admin = rs.shop.signed_in("admin");
    struct Case {
        std::string what;
        json change;
        int status;
        std::string code;
    };
    const std::vector<Case> cases = {
        {"disabled", {{"status", "disabled"}}, 403, "DEVICE_NOT_ALLOWED"},
        {"revoked", {{"status", "revoked"}}, 403, "DEVICE_NOT_ALLOWED"},
        {"pending", {{"status", "pending"}}, 403, "DEVICE_NOT_ALLOWED"},
        {"switched off", {{"is_active", false}}, 403, "DEVICE_NOT_ALLOWED"},
        {"no remote access", {{"remote_allowed", false}}, 403, "DEVICE_NOT_ALLOWED"},
        // The page's "Reset pairing (revoke)" sends the dialog's fields with it.
        {"pairing reset",
         {{"name", "Phone"}, {"status", "active"}, {"remote_allowed", true}, {"reset_pairing", true}},
         400,
         "BRIDGE_CRYPTO"},
    };
    for (const Case& c : cases) {
        const auto [id, key] = rs.pair(c.what);
        auto [before, works] = rs.send(device, rs.sealed("GET", "/auth/me", std::nullopt, key), id, key);
        ASSERT_FALSE(works.is_null()) << c.what << before.dump();
        const json row = admin.get("/devices?search=" + id).body["data"][0];
        ASSERT_EQ(admin.put("/devices/" + std::to_string(row["id"].get<int64_t>()), c.change).status, 200) << c.what;
        auto [refused, none] = rs.send(device, rs.sealed("GET", "/auth/me", std::nullopt, key), id, key);
        EXPECT_TRUE(none.is_null()) << c.what;
        EXPECT_EQ(refused["ok"], false) << c.what;
        EXPECT_EQ(refused["status"], c.status) << c.what << refused.dump();
        EXPECT_EQ(refused["code"], c.code) << c.what;
    }
    // The first device, untouched, still works.
    EXPECT_FALSE(rs.call(device, "GET", "/auth/me").second.is_null());
}

TEST(RelayedPath, ReplayRefusedAfterARestart) {
    RelayedShop rs({.timeout_ms = 3000});
    Api device(rs.relay_port());
    const std::string once = rs.sealed("POST", "/customers", R"({"name":"Replay Once"})");
    auto [payload, inner] = rs.send(device, once);
    ASSERT_FALSE(inner.is_null()) << payload.dump();
    EXPECT_EQ(inner["status"], 201);

    rs.restart();
    // Until the restarted shop polls, the relay may still hand work to the stopped one.
    ASSERT_TRUE(eventually([&] { return !rs.call(device, "GET", "/auth/me").second.is_null(); }));
    auto [replayed, none] = rs.send(device, once);
    EXPECT_TRUE(none.is_null());
    EXPECT_EQ(replayed["code"], "BRIDGE_REPLAY") << replayed.dump();
    EXPECT_EQ(rs.customers_named("Replay%20Once"), 1);
}

TEST(RelayedPath, RequestHeldPastTheTimeLimitIsNotRunAndItsAnswerNeverServed) {
    RelayedShop rs({.timeout_ms = 3000, .through_proxy = true});
    Api device(rs.relay_port());
    ASSERT_FALSE(rs.call(device, "GET", "/auth/me").second.is_null()) << "the path works before the hold";
    {
        std::lock_guard lock(rs.proxy->mutex);
        rs.proxy->hold = true;
    }
    Reply r =
        device.post("/bridge/send", {{"shop", "demo"},
                                     {"device_id", rs.device_id},
                                     {"payload", rs.sealed("POST", "/customers", R"({"name":"Late Customer"})")}});
    ASSERT_EQ(r.status, 200) << r.body.dump();
    const std::string id = r.body["data"]["id"];
    {
        std::unique_lock lock(rs.proxy->mutex);
        ASSERT_TRUE(rs.proxy->cond.wait_for(lock, std::chrono::seconds(30), [&] { return rs.proxy->held > 0; }));
    }
    while (r.status == 200) r = device.get("/bridge/result/" + id + "?shop=demo");
    EXPECT_EQ(r.status, 504);
    EXPECT_EQ(r.body["code"], "LOCAL_SERVER_TIMEOUT");

    // The shop gets the request after its time: it does not run it, and the relay drops
    // what the shop answers.
    rs.shop.advance(4);
    rs.proxy->release();
    {
        std::unique_lock lock(rs.proxy->mutex);
        ASSERT_TRUE(rs.proxy->cond.wait_for(lock, std::chrono::seconds(30),
                                            [&] { return rs.proxy->answer_statuses.count(id) > 0; }));
        EXPECT_EQ(rs.proxy->answer_statuses[id], 404);
    }
    EXPECT_EQ(device.get("/bridge/result/" + id + "?shop=demo").status, 404);
    EXPECT_EQ(rs.customers_named("Late%20Customer"), 0);
}

TEST(RelayedPath, RelaysABodyAsLargeAsTheShopTakes) {
    constexpr int64_t kLimit = 64 * 1024;
    RelayedShop rs({.body_limit = kLimit});
    Api device(rs.relay_port());
    const std::string prefix = R"({"name":"Big","notes":")", suffix = R"("})";
    auto body_of = [&](size_t n) { return prefix + std::string(n - prefix.size() - suffix.size(), 'x') + suffix; };

    auto [payload, inner] = rs.send(device, rs.sealed("POST", "/customers", body_of(kLimit)));
    ASSERT_FALSE(inner.is_null()) << payload.dump();
    EXPECT_EQ(inner["status"], 201) << "the shop took it whole";

    // Beyond what the shop takes: the relay refuses at once.
    auto [refused, none] = rs.send(device, rs.sealed("POST", "/customers", body_of(2 * kLimit)));
    EXPECT_TRUE(none.is_null());
    EXPECT_EQ(refused["status"], 413) << refused.dump();
    EXPECT_EQ(rs.customers_named("Big"), 1);

    // An answer too large for the relay reaches the device as a refusal, not as a time-out.
    Api admin = rs.shop.signed_in("admin");
    for (int i = 0; i < 3; ++i) ASSERT_EQ(admin.send("POST", "/customers", body_of(kLimit - 1024)).status, 201);
    auto [too_large, nothing] = rs.call(device, "GET", "/customers?search=Big&per_page=10");
    EXPECT_TRUE(nothing.is_null());
    EXPECT_EQ(too_large["code"], "BRIDGE_TOO_LARGE") << too_large.dump().substr(0, 300);
}

}  // namespace
