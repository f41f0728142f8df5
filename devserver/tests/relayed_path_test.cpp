// The whole relayed path: a device's sealed request through an in-process relay to an
// in-process shop and back.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "relay_support.h"

namespace relayed_path_test {

using namespace devserver;
using namespace devserver::testing;

// Stands between the shop and the relay: passes every call on and, while `hold` is set,
// keeps the relay's work from the shop (a slow network or a relay that holds messages).
struct HoldingProxy {
    httplib::Server http;
    std::thread thread;
    int port = 0;
    // Guards hold, held and answer_statuses, which the proxy's worker threads and the test both
    // use. A test locks it before it touches them, and waits on cond for a change.
    std::mutex mutex;
    std::condition_variable cond;
    bool hold = false;
    int held = 0;                                // batches of work held so far
    std::map<std::string, int> answer_statuses;  // request id -> what the relay said to the shop's answer

    explicit HoldingProxy(int relay_port) {
        // A held batch and an open poll each occupy a worker for as long as they last. Sixteen
        // workers leave room for the shop's other calls to get through meanwhile.
        http.new_task_queue = [] { return new httplib::ThreadPool(16); };
        auto pass = [this, relay_port](const httplib::Request& req, httplib::Response& res) {
            httplib::Client relay("127.0.0.1", relay_port);
            relay.set_read_timeout(60, 0);
            httplib::Request out;
            out.method = req.method;
            // The target still has the query string. The checks further down use req.path, which
            // is without it.
            out.path = req.target;
            for (const char* h : {"Authorization", "Content-Type"})
                if (req.has_header(h)) out.headers.emplace(h, req.get_header_value(h));
            out.body = req.body;
            // The relay is asked before the mutex is taken, so a slow call does not block the
            // other workers. It also means that a held batch has already left the relay: only the
            // shop has yet to see it.
            auto r = relay.send(out);
            if (!r) {
                res.status = 502;
                return;
            }
            std::unique_lock lock(mutex);
            // Only polls that bring work are held: {"data":[]} goes straight through even while
            // hold is set, so held counts real batches.
            if (req.path.find("/shop/next") != std::string::npos && hold &&
                !json::parse(r->body, nullptr, false).value("data", json::array()).empty()) {
                ++held;
                cond.notify_all();
                // Waiting gives up the mutex, so other calls pass and the test can read held or
                // call release(). The condition is looked at again on each wake-up, because cond
                // also signals other changes.
                cond.wait(lock, [this] { return !hold; });
            }
            if (req.path.find("/shop/answer") != std::string::npos) {
                // Noted after the relay has replied, so an entry means that the shop did answer
                // and shows what the relay made of it. A second answer for the same id would
                // overwrite the first.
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
        // Listening blocks until stop(), so it needs its own thread. The port is bound before that
        // and is known by the time the constructor ends, and the wait below makes sure that a
        // later stop() finds a running server.
        thread = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HoldingProxy() {
        // Must come first: a handler still waiting on hold would keep its worker busy, and the
        // join below would not return.
        release();
        http.stop();
        thread.join();
    }
    void release() {
        std::lock_guard lock(mutex);
        // Changed under the mutex, so that a handler which has just seen hold set cannot miss the
        // wake-up before it sleeps.
        hold = false;
        cond.notify_all();
    }
};

struct Setup {
    // First field on purpose of callers such as RelayedShop rs({1000}), which set it by position.
    // It is the relay's time limit and also the basis of the age limit the shop puts on a request.
    int64_t timeout_ms = 30000;
    bool through_proxy = false;  // the shop reaches the relay through a HoldingProxy
    // Given to the relay and the shop alike, so a test that lowers it moves both limits together.
    // The default is 32 MiB, 33554432 bytes.
    int64_t body_limit = 32 * 1024 * 1024;
};

struct RelayedShop {
    DemoShop shop;
    TempDir relay_dir;
    std::unique_ptr<RunningServer> relay;
    std::unique_ptr<HoldingProxy> proxy;
    // Kept beyond the constructor so that restart() brings the shop up with the same relay, token
    // and limits.
    std::function<void(Options&)> shop_options;
    std::string device_id, key, token;

    // The order matters: the relay's port is known only once it runs, the proxy needs that port,
    // and the shop's options need both addresses. Pairing comes last, since the pairing text
    // carries the relay's address from those options.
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
        // Captured by value, because restart() runs this long after the constructor's locals are
        // gone.
        shop_options = [url, channel, setup](Options& o) {
            // The public address is what devices get when they pair, and it stays the relay's own
            // even with a proxy. So only the shop's side can be held up, while a device's calls go
            // direct.
            o.relay_public_url = url;
            o.relay_url = channel;
            o.relay_token = kToken;
            // Follows the relay's limit but does not go below a second: 500 would become 1000,
            // while 3000 stays 3000.
            o.relay_max_age_ms = setup.timeout_ms < 1000 ? 1000 : setup.timeout_ms;
            o.max_body_bytes = setup.body_limit;
        };
        restart_with(shop, shop_options);
        Api admin = shop.signed_in("admin");
        // The sign-in token travels inside the sealed headers. A relayed call therefore needs both
        // a device key the shop accepts and a signed-in user.
        token = admin.token;
        std::tie(device_id, key) = pair("Phone");
    }
    ~RelayedShop() {
        shop.server.reset();  // the shop's poller stops with it
        relay.reset();        // ends the polls a proxy still passes on
        proxy.reset();
    }
    int relay_port() { return relay->server.port(); }
    // The device id, key and token are not renewed, so calls after a restart depend on the shop
    // still knowing them from before.
    void restart() { restart_with(shop, shop_options); }

    // A new remote device: its id and key.
    std::pair<std::string, std::string> pair(const std::string& name) {
        Reply paired = shop.signed_in("admin").post("/devices/pair", {{"name", name}, {"remote_allowed", true}});
        EXPECT_EQ(paired.status, 201);
        const json p = read_pairing(paired.body["data"]["pairing_text"]);
        EXPECT_EQ(p["relay"], "http://127.0.0.1:" + std::to_string(relay_port()));
        // The pairing text carries the key as base64, while seal and open are given the decoded
        // bytes.
        return {p["device_id"], *relay_crypto::base64_decode(p["key"])};
    }

    // One request sealed as the page seals it.
    std::string sealed(const std::string& method, const std::string& path,
                       const std::optional<std::string>& body = std::nullopt, const std::string& with_key = {}) {
        nlohmann::ordered_json headers = {{"Accept", "application/json"}, {"Authorization", "Bearer " + token}};
        if (body) headers["Content-Type"] = "application/json";
        // The time is the shop's own clock, so a test that moves the clock still seals requests
        // that count as new. Each call takes a fresh nonce: sealing the same request twice gives
        // two requests, and only sending one sealed text twice is a replay.
        return relay_crypto::seal(with_key.empty() ? key : with_key,
                                  envelope_text(*shop.now, fresh_nonce(), method, path, headers, body));
    }

    // Sends a sealed request and polls as the page does; answers the payload and the opened
    // inner answer (null when there is none). A refusal of the relay itself comes as
    // {ok: false, status, code, message}.
    std::pair<json, json> send(Api& device, const std::string& sealed_text, const std::string& as_device = {},
                               const std::string& with_key = {}) {
        // A test that passes another device's id must pass that device's key as well. The request
        // is sealed by the caller, but the answer is opened here.
        Reply r = device.post(
            "/bridge/send",
            {{"shop", "demo"}, {"device_id", as_device.empty() ? device_id : as_device}, {"payload", sealed_text}});
        // There is no pause and no count of tries. The loop ends when the answer is done or the
        // status is not 200, as with the relay's 504 when time runs out.
        while (r.status == 200 && r.body["data"]["done"] != true)
            r = device.get("/bridge/result/" + r.body["data"]["id"].get<std::string>() + "?shop=demo");
        if (r.status != 200) {
            // A body that is not an object is replaced by an empty one, so the fields below can be
            // set and a test can look up code without an exception.
            json refused = r.body.is_object() ? r.body : json::object();
            refused["ok"] = false;
            refused["status"] = r.status;
            return {refused, nullptr};
        }
        // The payload is JSON text inside the JSON reply, so it is parsed a second time.
        const json payload = json::parse(r.body["data"]["payload"].get<std::string>());
        // A refusal comes unsealed, with its status and code in plain fields, so there is nothing
        // to open. Only an accepted request has sealed data.
        if (payload["ok"] != true) return {payload, nullptr};
        const auto plain = relay_crypto::open(with_key.empty() ? key : with_key, payload["data"]);
        EXPECT_TRUE(plain);
        return {payload, plain ? json::parse(*plain) : json(nullptr)};
    }

    // The nonce is a parameter so that a test can compare it with the one in the answer. This form
    // sends no body and uses the first device's key.
    std::pair<json, json> call(Api& device, const std::string& method, const std::string& path,
                               const std::string& nonce = fresh_nonce()) {
        const std::string text = relay_crypto::seal(
            key, envelope_text(*shop.now, nonce, method, path,
                               {{"Accept", "application/json"}, {"Authorization", "Bearer " + token}}));
        return send(device, text);
    }

    int64_t customers_named(const std::string& name) {
        // Asks the shop directly, not through the relay. The name goes into the query unchanged,
        // so a space has to be written as %20, and total counts matches beyond the first page too.
        return shop.signed_in("admin").get("/customers?search=" + name).body["total"].get<int64_t>();
    }
};

TEST(RelayedPath, SignedInRequestRevocationAndCors) {
    RelayedShop rs;
    Api device(rs.relay_port());
    // The shop's channel opens in the background after the start, so the status is polled until
    // the relay has heard from it.
    EXPECT_TRUE(eventually([&] { return device.get("/bridge/status?shop=demo").body["data"]["online"] == true; }));
    const std::string nonce = fresh_nonce();
    auto [payload, inner] = rs.call(device, "GET", "/auth/me", nonce);
    ASSERT_FALSE(inner.is_null()) << payload.dump();
    EXPECT_EQ(inner["status"], 200);
    // The answer repeats the request's nonce, which ties it to this request and not to another one
    // in flight.
    EXPECT_EQ(inner["nonce"], nonce);
    // The sealed answer wraps the shop's HTTP reply: status and nonce are plain fields, while the
    // body is base64 and has to be decoded before it is parsed.
    const json me = json::parse(*relay_crypto::base64_decode(inner["body"]));
    EXPECT_EQ(me["user"]["email"], "admin@example.com") << me.dump();

    device.extra.emplace("Origin", "http://page.test:5173");
    Reply status = device.get("/bridge/status?shop=demo");
    EXPECT_EQ(status.header("Access-Control-Allow-Origin"), "http://page.test:5173");

    // Revoked on the shop: refused before anything runs.
    Api admin = rs.shop.signed_in("admin");
    // The device is searched by its public id, but the update goes by the number of its row.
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
    // One slot per client, sized before the threads start, so each thread writes its own string
    // without a lock.
    std::vector<std::string> problems(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            Api device(rs.relay_port());
            for (int i = 0; i < kEach; ++i) {
                const std::string nonce = fresh_nonce();
                // Odd turns ask for the user and even turns for the items, so neighbouring answers
                // differ. Together with the nonce check below, this exposes an answer handed to
                // the wrong client.
                auto [payload, inner] = rs.call(device, "GET", i % 2 ? "/auth/me" : "/items?per_page=1", nonce);
                if (inner.is_null() || inner["status"] != 200 || inner["nonce"] != nonce) {
                    // A client stops at its first failure and leaves the reason in its slot. The
                    // total then falls short of 8 * 50 = 400.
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
    // Pairing and sign-in are done by now, so the request is well formed and only the answer is
    // lacking.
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
    // The change is the body of the update, and status and code are what the device must get on
    // its next call.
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
         403,
         "DEVICE_NOT_ALLOWED"},
    };
    for (const Case& c : cases) {
        // Each case gets its own device, so one change cannot affect the next case or the first
        // device, which is checked at the end.
        const auto [id, key] = rs.pair(c.what);
        // A call that works first shows that the later refusal comes from the change and not from
        // a faulty pairing.
        auto [before, works] = rs.send(device, rs.sealed("GET", "/auth/me", std::nullopt, key), id, key);
        ASSERT_FALSE(works.is_null()) << c.what << before.dump();
        const json row = admin.get("/devices?search=" + id).body["data"][0];
        ASSERT_EQ(admin.put("/devices/" + std::to_string(row["id"].get<int64_t>()), c.change).status, 200) << c.what;
        // Sealed anew: sending the first text again could be refused as a replay and would prove
        // nothing about the device.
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
    // The short limit keeps the wait after the restart short: a request handed to the stopped shop
    // fails after three seconds and can be tried again.
    RelayedShop rs({.timeout_ms = 3000});
    Api device(rs.relay_port());
    // Kept as text so that the second sending has the same time, nonce and bytes as the first.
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
    // Exactly one: the first sending created the customer, and the replay after the restart added
    // none.
    EXPECT_EQ(rs.customers_named("Replay%20Once"), 1);
}

TEST(RelayedPath, RequestHeldPastTheTimeLimitIsNotRunAndItsAnswerNeverServed) {
    RelayedShop rs({.timeout_ms = 3000, .through_proxy = true});
    Api device(rs.relay_port());
    ASSERT_FALSE(rs.call(device, "GET", "/auth/me").second.is_null()) << "the path works before the hold";
    {
        std::lock_guard lock(rs.proxy->mutex);
        // Set only after a call has gone through, since otherwise that first call would be held as
        // well.
        rs.proxy->hold = true;
    }
    // Posted by hand because send() would poll to the end without giving out the request's id,
    // which the proxy's record is looked up by. The 200 here means accepted, not answered.
    Reply r =
        device.post("/bridge/send", {{"shop", "demo"},
                                     {"device_id", rs.device_id},
                                     {"payload", rs.sealed("POST", "/customers", R"({"name":"Late Customer"})")}});
    ASSERT_EQ(r.status, 200) << r.body.dump();
    const std::string id = r.body["data"]["id"];
    {
        std::unique_lock lock(rs.proxy->mutex);
        // Makes sure that the shop's poll has taken the request. Without this the time limit could
        // pass with the request still at the relay, which is a different case. held is not reset,
        // so an earlier signal is not lost.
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
        // The entry appears only after the relay has replied to the shop's answer, so the checks
        // below cannot run too early. The 404 says that the relay no longer knows the request.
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
    // A customer of exactly n bytes, spread over extra text fields each within a text's length.
    auto body_of = [](size_t n) {
        std::string body = R"({"name":"Big")";
        for (int i = 0; body.size() + 1 < n; ++i) {
            const std::string head = ",\"note" + std::to_string(i) + "\":\"";
            // What is left after the closing brace, the text so far, this field's head and its
            // closing quote. For n = 65536 the first round has 65536 - 1 - 13 - 10 - 1 = 65511,
            // capped to 4000, and the body grows from 13 to 4024 bytes. The last field takes the
            // exact rest. The value is unsigned, so n must leave that field room for its head and
            // quote.
            const size_t room = n - 1 - body.size() - head.size() - 1;
            body += head + std::string(std::min<size_t>(room, 4000), 'x') + "\"";
        }
        return body + "}";
    };

    // The sealed text holds this whole body plus the envelope, so it is longer than kLimit, the
    // figure the relay was given too. The relay has to allow for that extra, or the largest body
    // the shop takes would not reach it.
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
    // Added at the shop directly, each 64512 bytes and so within its limit. With the first
    // customer that makes four, and the small request below asks for all of them on one page: only
    // the answer is large.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(admin.send("POST", "/customers", body_of(kLimit - 1024)).status, 201);
    auto [too_large, nothing] = rs.call(device, "GET", "/customers?search=Big&per_page=10");
    EXPECT_TRUE(nothing.is_null());
    EXPECT_EQ(too_large["code"], "BRIDGE_TOO_LARGE") << too_large.dump().substr(0, 300);
}

TEST(RelayedPath, DeeplyNestedSealedRequestIsRefusedAndTheShopGoesOn) {
    RelayedShop rs;
    Api device(rs.relay_port());
    // Opened by the device's key, so only the shop ever parses it: it gets a request body's limit.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Written out by hand to put the nesting inside the headers. The time, nonce and key are all
    // good, so the depth is the only thing left to refuse.
    const std::string text = R"({"ts":)" + std::to_string(*rs.shop.now) + R"(,"nonce":")" + fresh_nonce() +
                             R"(","method":"GET","path":"/auth/me","headers":)" + deep + "}";
    auto [refused, none] = rs.send(device, relay_crypto::seal(rs.key, text));
    EXPECT_TRUE(none.is_null());
    EXPECT_EQ(refused["code"], "BRIDGE_BAD_REQUEST") << refused.dump().substr(0, 300);
    EXPECT_EQ(refused["message"], "The request is nested too deeply.");

    // An ordinary call afterwards shows that the deep text did not bring down the shop or its
    // channel.
    auto [payload, inner] = rs.call(device, "GET", "/auth/me");
    ASSERT_FALSE(inner.is_null()) << payload.dump();
    EXPECT_EQ(inner["status"], 200);
}

}  // namespace relayed_path_test
