// The relay role on its own: sealing, options, the routes, time-outs and caps.
#include "rules/relay.h"
#include "rules/relay_send.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

#include "relay_support.h"

namespace relay_test {

using namespace devserver;
using namespace devserver::testing;

// Exercises the relay, which passes requests from devices to shops and the answers back, without a
// shop server behind it. Most tests start `RelayOnly` on a loopback port and play both sides: a
// device posts to `/bridge/send` and gets an id, the shop polls `/bridge/shop/next` with its token
// and posts an answer under that id, and the device fetches it from `/bridge/result`. Waits and
// caps are set in `RelayConfig` before the relay starts, small enough to be reached within a test.
// The sealing, option and body-reader tests call their functions directly.
const std::string kOtherToken = "other-token-0123456789abcdef";

TEST(RelayCrypto, SharedFixtureBothWaysAndOneFlippedByteFails) {
    // The fixture path is a macro that the build has to define. The file holds the key, the
    // initialisation vectors, the plain texts and the sealed texts.
    std::ifstream in(QV_RELAY_CRYPTO_FIXTURE);
    const json fx = json::parse(in);
    const auto key = relay_crypto::base64_decode(fx["key"]);
    ASSERT_TRUE(key);
    ASSERT_EQ(key->size(), 32u);
    for (const char* side : {"request", "answer"}) {
        const json& c = fx[side];
        const std::string plain = c["plain"], sealed = c["sealed"];
        // Sealing is repeatable only because the fixture's own initialisation vector is passed in;
        // with the same key and text it must give the same sealed string, character for character.
        EXPECT_EQ(relay_crypto::seal(*key, *relay_crypto::base64_decode(c["iv"]), plain), sealed) << side;
        EXPECT_EQ(relay_crypto::open(*key, sealed), plain) << side;
        const std::string raw = *relay_crypto::base64_decode(sealed);
        // One bit is flipped at both ends, in the middle, on either side of offset 12 and sixteen
        // bytes from the end. A part of the message left out of the integrity check would open in
        // spite of the change.
        for (size_t at : {size_t{0}, size_t{11}, size_t{12}, raw.size() / 2, raw.size() - 16, raw.size() - 1}) {
            std::string bad = raw;
            bad[at] ^= 0x01;
            EXPECT_FALSE(relay_crypto::open(*key, relay_crypto::base64_encode(bad))) << side << " byte " << at;
        }
        // A message one byte short and a message opened with another key must both give no result,
        // not a damaged plain text.
        EXPECT_FALSE(relay_crypto::open(*key, relay_crypto::base64_encode(raw.substr(0, raw.size() - 1)))) << side;
        EXPECT_FALSE(relay_crypto::open(crypto::random_bytes(32), sealed)) << side;
    }
    // The answer carries the nonce of its request, which ties the two together.
    EXPECT_EQ(json::parse(fx["answer"]["plain"].get<std::string>())["nonce"],
              json::parse(fx["request"]["plain"].get<std::string>())["nonce"]);
}

TEST(RelayCrypto, Base64Forms) {
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    };
    // The bytes fb ff are the bits 11111011 11111111. Cut into sixes and filled with zeros they
    // give 62, 63 and 60, which is +/8 in the standard alphabet and -_8 in the URL one. The
    // decoder takes both alphabets, and padding must be complete or absent: YQ and YQ== pass, YQ=
    // does not. A lone Y holds six bits, too few for a byte.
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
    // The two encoders differ in padding as well as alphabet: the standard form ends in =, the URL
    // form has none.
    EXPECT_EQ(relay_crypto::base64_encode("\xfb\xff"), "+/8=");
    EXPECT_EQ(relay_crypto::base64url_encode("\xfb\xff"), "-_8");
}

TEST(RelayOptions, FlagsAndTheirChecks) {
    struct Case {
        std::vector<std::string> args;
        std::string parse_error;  // a part of the error text; empty: parses
        std::string check_error;  // a part of check_options' text; empty: starts
    };
    // Twenty characters, above the minimum of 16, so the rows using it fail only for the reason
    // they name.
    const std::string tok = "tok-0123456789abcdef";
    // Options are checked in two stages. A flag whose own value is malformed stops
    // `parse_options`; flags that are fine alone but do not fit together, such as `--relay`
    // without a shop, parse and are then turned down by `check_options`.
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
            // Options that did not parse are not passed on to `check_options`.
            continue;
        }
        ASSERT_TRUE(r.ok) << joined << ": " << r.error;
        const std::string problem = check_options(r.options);
        if (c.check_error.empty())
            EXPECT_EQ(problem, "") << joined;
        else
            EXPECT_NE(problem.find(c.check_error), std::string::npos) << joined << ": " << problem;
    }
    // A repeated `--relay-shop` adds to the list and a comma splits one value, so the two flags
    // here give three shops in the order written.
    const ParseResult three =
        parse_options({"--relay", "--relay-shop", "a=" + tok, "--relay-shop", "b=" + tok + ",c=x" + tok});
    ASSERT_TRUE(three.ok);
    EXPECT_EQ(three.options.relay_shops.size(), 3u);
    EXPECT_EQ(three.options.relay_shops[2], std::make_pair(std::string("c"), "x" + tok));
    EXPECT_EQ(parse_options({"--relay-timeout-ms", "250"}).options.relay_timeout_ms, 250);
    // With no flags at all, the maximum age is 30000 ms.
    EXPECT_EQ(parse_options({}).options.relay_max_age_ms, 30000);
    EXPECT_EQ(parse_options({"--relay-max-age-ms", "4000"}).options.relay_max_age_ms, 4000);
}

// The relay's routes alone on a loopback port, with limits a test can wait out.
struct RelayOnly {
    httplib::Server http;
    std::shared_ptr<RelayHub> hub;
    std::thread thread;
    int port = 0;
    explicit RelayOnly(RelayConfig cfg, size_t body_limit = 0) {
        // A waiting poll keeps its worker thread busy until it returns. With 32 workers, the
        // status test can leave one poll open and still have its other requests served.
        http.new_task_queue = [] { return new httplib::ThreadPool(32); };
        // A limit of 0 leaves the HTTP library's own setting in place.
        if (body_limit) http.set_payload_max_length(body_limit);
        Router router(http);
        // The routes are registered before the server starts to listen, so the first request
        // already finds them.
        hub = register_relay(router, std::move(cfg));
        // Binding to a free port happens before the thread starts, so `port` is known to the test
        // and parallel runs do not collide. The constructor then waits until the server runs.
        port = http.bind_to_any_port("127.0.0.1");
        // The thread keeps a pointer to this object, so the object must stay where it was built
        // until the join in the destructor.
        thread = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The join comes last because it would block for as long as the server still listens, and it
    // cannot be left out, since destroying a running thread object ends the process. The hub is
    // stopped while the server is still up.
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
    // Asks without a token, as a device would: the status route is open.
    bool online(const std::string& shop) {
        return Api(port).get("/bridge/status?shop=" + shop).body["data"]["online"] == true;
    }
};

// Sets only the shops and leaves waits and caps at their defaults. Tests change the returned copy
// before starting the relay with it.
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
    // No shop is polling, so the send gives up its wait after 50 ms and returns the id with `done`
    // false. The request stays queued for the steps below.
    EXPECT_EQ(sent.body["data"]["done"], false);
    const std::string id = sent.body["data"]["id"];
    EXPECT_EQ(id.size(), 32u);

    // The first entry sends no header at all. The others cover an empty token, a wrong one, the
    // right token with one character added, and the right token under another scheme, so neither a
    // prefix match nor an ignored scheme would pass.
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
    // The foreign shop hears 404, the same as for an id that does not exist, so it does not learn
    // that the request is there.
    EXPECT_EQ(other.post("/bridge/shop/answer", {{"id", id}, {"payload", "{}"}}).status, 404);

    Api shop = relay.as_shop(kToken);
    Reply next = shop.get("/bridge/shop/next");
    ASSERT_EQ(next.status, 200);
    ASSERT_EQ(next.body["data"].size(), 1u);
    EXPECT_EQ(next.body["data"][0],
              json({{"id", id}, {"shop", "demo"}, {"device_id", "dev-1"}, {"payload", "c2VhbGVk"}}));
    // False because this shop has not yet sent a device list.
    EXPECT_EQ(next.body["devices_known"], false);
    // The refused answer does not use up the request: the complete one after it is still accepted.
    EXPECT_EQ(shop.post("/bridge/shop/answer", {{"id", id}}).status, 422);
    EXPECT_EQ(shop.post("/bridge/shop/answer", {{"id", id}, {"payload", "{\"ok\":true}"}}).status, 200);

    Reply result = device.get("/bridge/result/" + id + "?shop=demo");
    ASSERT_EQ(result.status, 200);
    // The answer's payload comes back as the same text, although it looks like JSON: the relay
    // carries it without reading it.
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
    // A shop counts as online for a while after its channel was last seen. At 300 ms the change to
    // offline comes soon after the poll ends.
    cfg.online_window_ms = 300;
    cfg.send_wait_ms = 50;
    RelayOnly relay(cfg);
    EXPECT_FALSE(relay.online("demo"));
    // An unknown shop is reported as offline and not as an error; only a send to it is refused
    // with 404.
    EXPECT_FALSE(relay.online("nope"));
    EXPECT_EQ(Api(relay.port).get("/bridge/status").status, 422);

    json polled;
    // `polled` is written on this thread and read after the join, so it needs no lock. The poll
    // has nothing to return until the send further down gives it work.
    std::thread poll([&] { polled = relay.as_shop(kToken).get("/bridge/shop/next").body; });
    // The poll may not have reached the relay yet, so the status is asked repeatedly.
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
    // The bodies lack the shop, lack the device id and carry an empty payload, in that order; an
    // empty text is treated like a missing one.
    for (const json& body : {json{{"device_id", "d"}, {"payload", "p"}}, json{{"shop", "demo"}, {"payload", "p"}},
                             json{{"shop", "demo"}, {"device_id", "d"}, {"payload", ""}}})
        EXPECT_EQ(Api(relay.port).post("/bridge/send", body).status, 422) << body;
}

TEST(RelayRole, UnansweredRequestsTimeOutAndAreNotRunLate) {
    RelayConfig cfg = two_shops();
    // Longer than the 50 ms send wait, so the send returns an id before the limit and the time-out
    // shows up on the result route instead.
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
        // `r` is declared outside so that the reply which ended the wait can be examined
        // afterwards.
        r = device.get("/bridge/result/" + id + "?shop=demo");
        return r.status != 200;
    }));
    EXPECT_EQ(r.status, 504);
    EXPECT_EQ(r.body["code"], "LOCAL_SERVER_TIMEOUT");
    EXPECT_FALSE(r.body["message"].get<std::string>().empty());
    // The shop must not be handed a request whose device was already told that it failed, or the
    // work would be done unseen.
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
    // One poll hands over both waiting requests, so from here on they are with the shop and no
    // longer in the queue.
    ASSERT_EQ(relay.as_shop(kToken).get("/bridge/shop/next").body["data"].size(), 2u);
    ASSERT_TRUE(eventually([&] { return device.get("/bridge/result/" + second + "?shop=demo").status == 504; }));
    EXPECT_EQ(relay.as_shop(kToken).post("/bridge/shop/answer", {{"id", first}, {"payload", "late"}}).status, 404);
    // The time-out is reported to the device once: this fetch gets the 504 and removes the
    // request, and the next one finds nothing.
    EXPECT_EQ(device.get("/bridge/result/" + first + "?shop=demo").status, 504);
    EXPECT_EQ(device.get("/bridge/result/" + first + "?shop=demo").status, 404);

    // A limit shorter than the send's own wait answers 504 at once.
    RelayConfig shorter = two_shops();
    // The send wait stays at its default here, so the 100 ms limit runs out while the send itself
    // is still waiting. The device gets 504 straight from the send and has no id to poll.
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
    // With a cap of 8000 bytes, two payloads of 3000 fit and a third would make 9000. The exact
    // size is not critical as long as two fit and the flood soon reaches the cap.
    const std::string kilobytes(3000, 'x');
    // The per-shop floods change the device id with each send so that the device cap does not stop
    // them first. The per-device flood keeps one id, and another device of the same shop must
    // still get through.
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
        // A send waits for an answer that will not come during the flood, so its wait is cut to 1
        // ms.
        cfg.send_wait_ms = 1;
        cfg.next_wait_ms = 50;
        c.limit(cfg);
        RelayOnly relay(cfg);
        Api anyone(relay.port);
        Reply r;
        // Counts the accepted sends and also numbers the device ids. The loop stops at 1000, so a
        // cap that does not hold fails the test instead of running on without end.
        int sent = 0;
        while ((r = anyone.post("/bridge/send", c.junk(sent))).status == 200 && sent < 1000) ++sent;
        EXPECT_EQ(r.status, 503) << c.what;
        EXPECT_EQ(r.body["code"], "BRIDGE_BUSY") << c.what;
        // At least two sends must pass, which rules out a relay that is busy from the start.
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
        // Polls until a poll brings nothing. The last one returns empty after the 50 ms wait,
        // which ends the loop.
        while (!demo.get("/bridge/shop/next").body["data"].empty()) {
        }
        // The requests were taken but not answered, so being handed to the shop is enough to make
        // room under the byte cap.
        if (c.what == "bytes per shop") {
            EXPECT_EQ(anyone.post("/bridge/send", c.junk(0)).status, 200) << c.what;
        }
    }

    // All shops together: the bytes held in all.
    RelayConfig all = two_shops();
    all.send_wait_ms = 1;
    // Two sends of 3000 bytes to different shops fit under 8000 and the third does not. No shop
    // alone goes past 6000, so it is the shared total that refuses it.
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

    // Announcing devices belongs to the shop channel, so a caller without the token cannot change
    // who may send.
    EXPECT_EQ(Api(relay.port).put("/bridge/shop/devices", {{"device_ids", {"dev-1"}}}).status, 401);
    // The list must be an array of texts that are not empty, have no space in them and stay within
    // 128 characters; the fourth case is one character over.
    for (const json& bad : {json{{"device_ids", "dev-1"}}, json{{"device_ids", {1}}}, json{{"device_ids", {""}}},
                            json{{"device_ids", {std::string(129, 'a')}}}, json{{"device_ids", {"a b"}}}})
        EXPECT_EQ(shop.put("/bridge/shop/devices", bad).status, 422) << bad;
    Reply announced = shop.put("/bridge/shop/devices", {{"device_ids", {"dev-1", "dev-3"}}});
    ASSERT_EQ(announced.status, 200) << announced.body.dump();
    EXPECT_EQ(announced.body["data"]["devices"], 2);
    EXPECT_EQ(shop.get("/bridge/shop/next").body["devices_known"], true);

    // The same device id was let through before the list existed, so it is the announcement that
    // changes the result.
    Reply refused = anyone.post("/bridge/send", {{"shop", "demo"}, {"device_id", "dev-2"}, {"payload", "p"}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body["code"], "DEVICE_NOT_ALLOWED");
    EXPECT_EQ(anyone.post("/bridge/send", {{"shop", "demo"}, {"device_id", "dev-1"}, {"payload", "p"}}).status, 200);
    // The other shop named none: its ids all pass; a later list replaces the first.
    EXPECT_EQ(anyone.post("/bridge/send", {{"shop", "other"}, {"device_id", "dev-2"}, {"payload", "p"}}).status, 200);
    // An empty list is not the same as no list: the shop now has no devices at all, and dev-1,
    // accepted a moment ago, is refused.
    ASSERT_EQ(shop.put("/bridge/shop/devices", {{"device_ids", json::array()}}).status, 200);
    EXPECT_EQ(anyone.post("/bridge/send", {{"shop", "demo"}, {"device_id", "dev-1"}, {"payload", "p"}}).status, 403);
    // With the empty list in force an acceptable id would get 403, so the 422 shows that the form
    // of the id is checked before the list is looked at.
    EXPECT_EQ(
        anyone.post("/bridge/send", {{"shop", "demo"}, {"device_id", std::string(129, 'a')}, {"payload", "p"}}).status,
        422);
}

TEST(RelayRole, SendLimitCarriesABodyOfTheShopsLimit) {
    const std::string key = crypto::random_bytes(32);
    // Sizes from an empty body to 20 MiB. The body is put into base64 inside the envelope and the
    // sealed envelope is put into base64 again, each adding a third: 20 MiB becomes about 26.7 and
    // then about 35.6 MiB.
    for (size_t n : {size_t{0}, size_t{1}, size_t{1000}, size_t{1} << 20, size_t{20} << 20}) {
        const std::string body(n, '{');
        nlohmann::ordered_json headers;
        for (const char* h : {"Accept", "Authorization", "Content-Type", "X-Branch-Id", "X-QV-Client", "X-QV-Device",
                              "X-QV-Device-Name", "X-QV-App-Version"})
            headers[h] = std::string(200, 'h');
        const std::string sealed = relay_crypto::seal(
            key,
            envelope_text(1800000000, fresh_nonce(), "POST", "/customers?" + std::string(2000, 'q'), headers, body));
        // The device id has the greatest accepted length, and the headers and query above are long
        // too, so the limit is tested with a bulky wrapping around the body.
        const std::string send =
            json{{"shop", std::string(64, 's')}, {"device_id", std::string(128, 'd')}, {"payload", sealed}}.dump();
        // The limit is held from both sides: the whole send must fit, and the limit may exceed it
        // by less than 100 KiB, so a formula that is merely generous fails.
        EXPECT_LE(send.size(), relay_send_limit(static_cast<int64_t>(n))) << n;
        EXPECT_LT(relay_send_limit(static_cast<int64_t>(n)), send.size() + 100 * 1024) << n;
    }
}

// What a send's body gives once read: the members, or the refusal's status and field.
struct ReadOut {
    json members;  // shop, device_id, payload: the texts read (null when not a text)
    bool head_first = false;  // shop and device id were known when the payload began
    int status = 0;           // the refusal, 0 when none
    std::string field;        // the refusal's field, for 422
};

// Feeds the body in pieces of the given size and turns the outcome into plain values. On a refusal
// it returns early, so `members` stays null and only the status and field count.
ReadOut read_send(const std::string& body, size_t piece) {
    ReadOut out;
    // The reader calls this when the payload begins, so `head_first` records what was known at
    // that moment and stays false if the call does not come. That is the point where a relay can
    // judge shop and device before it takes in a large payload.
    SendBodyReader reader([&](const SendBodyReader::Member& shop, const SendBodyReader::Member& device) {
        out.head_first = shop.seen && device.seen;
        return size_t{16};
    });
    try {
        // `substr` shortens the last piece to what is left. An empty body is not fed at all and
        // goes straight to `finish`.
        for (size_t at = 0; at < body.size(); at += piece) reader.feed(std::string_view(body).substr(at, piece));
        // Text that breaks off is only recognised here: until the end is announced, more could
        // still follow.
        reader.finish();
    } catch (const ApiError& e) {
        out.status = e.status;
        // Refusals without a field leave `field` empty, which is what the 400 rows of the table
        // expect.
        if (e.errors.is_object() && !e.errors.empty()) out.field = e.errors.begin().key();
        return out;
    }
    // A missing member and one that is not a text both become null, so the two look the same to
    // the caller.
    auto text = [](const SendBodyReader::Member& m) { return m.text ? json(*m.text) : json(nullptr); };
    out.members = {{"shop", text(reader.shop())}, {"device_id", text(reader.device_id())}};
    out.members["payload"] = text(reader.payload());
    return out;
}

TEST(RelaySendBody, ReadPieceByPieceAsAParserWould) {
    struct Case {
        std::string what, body;
        json members;  // null when refused
        bool head_first;
        int status;
        std::string field;
    };
    const json plain = {{"shop", "demo"}, {"device_id", "d-1"}, {"payload", "c2VhbGVk"}};
    // The surrounding object is a level of its own: 63 brackets inside it make 64 levels, which
    // pass, and 64 brackets make 65, which do not.
    const std::string deep = std::string(63, '[') + std::string(63, ']');
    const std::string deeper = std::string(64, '[') + std::string(64, ']');
    // Text that is not valid JSON gives 400. Valid JSON that cannot be a send, such as an array, a
    // repeated member or too much text outside the payload, gives 422, and only a repeated member
    // names a field.
    const std::vector<Case> cases = {
        {"the page's order", R"({"shop":"demo","device_id":"d-1","payload":"c2VhbGVk"})", plain, true, 0, ""},
        {"payload first", R"( { "payload" : "c2VhbGVk" , "device_id":"d-1", "shop":"demo" } )", plain, false, 0, ""},
        {"other members ignored",
         R"({"x":[1,{"a":"}]\""}],"shop":"demo","n":-1.5e3,"t":true,"device_id":"d-1","z":null,"payload":"c2VhbGVk"})",
         plain, true, 0, ""},
        {"escapes decoded", R"({"shop":"d\u0065mo","device_id":"d-1","payload":"a\/b\n\u00e9\ud83d\ude00"})",
         {{"shop", "demo"}, {"device_id", "d-1"}, {"payload", "a/b\n\u00e9\U0001F600"}}, true, 0, ""},
        {"raw UTF-8 kept", "{\"shop\":\"demo\",\"device_id\":\"d-1\",\"payload\":\"\xc3\xa9\xe2\x82\xac\"}",
         {{"shop", "demo"}, {"device_id", "d-1"}, {"payload", "\xc3\xa9\xe2\x82\xac"}}, true, 0, ""},
        {"non-text members", R"({"shop":5,"device_id":"d-1","payload":{"a":1}})",
         {{"shop", nullptr}, {"device_id", "d-1"}, {"payload", nullptr}}, false, 0, ""},
        {"nesting at the limit", R"({"x":)" + deep + R"(,"shop":"demo","device_id":"d-1","payload":"c2VhbGVk"})",
         plain, true, 0, ""},
        {"empty body", "", {{"shop", nullptr}, {"device_id", nullptr}, {"payload", nullptr}}, false, 0, ""},
        {"nested too deep", R"({"x":)" + deeper + "}", nullptr, false, 400, ""},
        {"not an object", R"(["shop"])", nullptr, false, 422, ""},
        {"not JSON", "shop=demo", nullptr, false, 400, ""},
        {"cut short", R"({"shop":"demo","payload":"c2Vh)", nullptr, false, 400, ""},
        {"trailing text", R"({"shop":"demo"} x)", nullptr, false, 400, ""},
        {"comma before the end", R"({"shop":"demo",})", nullptr, false, 400, ""},
        {"bad number", R"({"shop":"demo","n":01})", nullptr, false, 400, ""},
        {"bad literal", R"({"shop":"demo","n":tru})", nullptr, false, 400, ""},
        {"control character in the payload", "{\"payload\":\"a\nb\"}", nullptr, false, 400, ""},
        {"bad escape in the payload", R"({"payload":"a\qb"})", nullptr, false, 400, ""},
        {"lone surrogate in the payload", R"({"payload":"\udc00"})", nullptr, false, 400, ""},
        {"broken UTF-8 in the payload", "{\"payload\":\"\xc3(\"}", nullptr, false, 400, ""},
        {"overlong UTF-8 in the payload", "{\"payload\":\"\xc0\xaf\"}", nullptr, false, 400, ""},
        {"payload twice", R"({"payload":"a","payload":"b"})", nullptr, false, 422, "payload"},
        {"shop twice", R"({"shop":"a","shop":"b"})", nullptr, false, 422, "shop"},
        {"other members too long", R"({"x":")" + std::string(SendBodyReader::kSmallLimit, 'x') + R"("})", nullptr,
         false, 422, ""},
    };
    // Each body is read one byte at a time, in sevens and whole. Single bytes cut escapes,
    // surrogate pairs and multi-byte characters apart, so the reader has to carry its state across
    // pieces and still give the same result.
    for (const Case& c : cases)
        for (size_t piece : {size_t{1}, size_t{7}, c.body.size() + 1}) {
            const ReadOut out = read_send(c.body, piece);
            const std::string what = c.what + " in pieces of " + std::to_string(piece);
            EXPECT_EQ(out.status, c.status) << what;
            EXPECT_EQ(out.field, c.field) << what;
            if (c.status != 0) continue;
            EXPECT_EQ(out.members, c.members) << what;
            // Without a text payload the order of the members has no meaning, so the flag is
            // compared only when there is one.
            if (c.members["payload"].is_string()) {
                EXPECT_EQ(out.head_first, c.head_first) << what;
            }
        }
}

TEST(RelayRole, RefusedLargeSendsAreAnsweredOnAConnectionStillInStep) {
    RelayConfig cfg = two_shops();
    cfg.send_wait_ms = 1;
    // The shop's cap and the size limit for one body are both 3 MiB. One payload of 2 MiB fits
    // under either, but two held for the same shop make 4 MiB and go over the cap.
    cfg.max_bytes_per_shop = 3u << 20;
    RelayOnly relay(cfg, 3u << 20);
    // Only the id phone is announced, which makes tablet an unlisted device in the table below.
    ASSERT_EQ(relay.as_shop(kToken).put("/bridge/shop/devices", {{"device_ids", {"phone"}}}).status, 200);
    const std::string payload(2u << 20, 'A');
    auto send = [&](const std::string& shop, const std::string& device) {
        return R"({"shop":")" + shop + R"(","device_id":")" + device + R"(","payload":")" + payload + "\"}";
    };
    struct Case {
        std::string what, path, body;
        int status;
        std::string code;
    };
    // The order counts: the first send is accepted and stays queued, since no shop polls here, and
    // that is what puts the second over the cap. The last row adds 2 MiB of spaces, so its body
    // passes the 3 MiB size limit while its content is still the valid send.
    const std::vector<Case> cases = {
        {"taken", "/bridge/send", send("demo", "phone"), 200, ""},
        {"over the shop's cap", "/bridge/send", send("demo", "phone"), 503, "BRIDGE_BUSY"},
        {"unknown shop", "/bridge/send", send("nowhere", "phone"), 404, "BRIDGE_UNKNOWN_SHOP"},
        {"device not named", "/bridge/send", send("demo", "tablet"), 403, "DEVICE_NOT_ALLOWED"},
        {"bad device id", "/bridge/send", send("demo", "a b"), 422, ""},
        {"shop channel without its token", "/bridge/shop/answer", send("demo", "phone"), 401, ""},
        {"no such route", "/bridge/elsewhere", send("demo", "phone"), 404, ""},
        {"over the relay's size limit", "/bridge/send", send("demo", "phone") + std::string(2u << 20, ' '), 413, ""},
    };
    // One kept-alive connection: each refusal comes after its whole body was read, so the
    // next request on it is read as a request.
    httplib::Client keep("127.0.0.1", relay.port);
    keep.set_keep_alive(true);
    for (const Case& c : cases) {
        // This client is used directly so that one connection setting covers the whole table; the
        // API prefix is therefore written out here.
        auto r = keep.Post(("/api/v1" + c.path).c_str(), c.body, "application/json");
        ASSERT_TRUE(r) << c.what << ": no answer";
        EXPECT_EQ(r->status, c.status) << c.what << " " << r->body;
        // Parsed without exceptions, so an answer that is not JSON becomes a failed check instead
        // of ending the test.
        const json body = json::parse(r->body, nullptr, false);
        if (c.status != 200) {
            EXPECT_TRUE(body.is_object() && body["message"].is_string()) << c.what;
        }
        if (!c.code.empty()) {
            EXPECT_EQ(body["code"], c.code) << c.what;
        }
    }
    // A small request after the large ones: leftover bytes of an earlier body would be taken for
    // its first line, and it would not get 200.
    auto status = keep.Get("/api/v1/bridge/status?shop=demo");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
}

}  // namespace relay_test
