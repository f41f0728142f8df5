// The local server's facts and diagnostics over a real loopback socket.
#include <httplib.h>

#include <fstream>
#include <sstream>

#include "api_fixture.h"
#include "relay_support.h"
#include "rules/local_server.h"

namespace local_server_test {

using namespace devserver;
using namespace devserver::testing;

// The probe variable is set before the shop starts, so the server runs with it in its environment.
// Four values are then searched for in the diagnostics text: the admin password, the probe value,
// the session token and the contents of the key file.
TEST(LocalServer, FactsAndDiagnosticsHoldNoSecrets) {
    ::setenv("QV_LOCAL_SERVER_PROBE", "env-value-8c1f", 1);
    DemoShop shop;
    Api admin = shop.signed_in("admin@example.com");
    const Reply info = admin.get("/local-server");
    ASSERT_EQ(info.status, 200) << info.body.dump();
    EXPECT_EQ(info.body["data"]["database"]["ok"], true);
    EXPECT_EQ(info.body["data"]["network"]["port"], shop.port());
    EXPECT_EQ(info.body["data"]["network"]["lan_ips"], json::array({"127.0.0.1"}));
    EXPECT_EQ(info.body["data"]["bridge"]["available"], false);

    // A plain client keeps the reply as the text that was sent, which the substring searches below
    // need.
    httplib::Client http("127.0.0.1", shop.port());
    const auto diag = http.Get("/api/v1/local-server/diagnostics", admin.headers());
    // The result is false when no reply came, so this must hold before `diag->status` is read.
    ASSERT_TRUE(diag);
    ASSERT_EQ(diag->status, 200);
    // Binary mode and `rdbuf()` take the key byte for byte, so the search looks for what is really
    // on disk.
    std::ifstream key_file(shop.dir.path / "data" / "secret.key", std::ios::binary);
    std::stringstream key;
    key << key_file.rdbuf();
    const std::string text = diag->body;
    EXPECT_NE(text.find("database"), std::string::npos);
    EXPECT_EQ(text.find(shop.password), std::string::npos);
    EXPECT_EQ(text.find("env-value-8c1f"), std::string::npos);
    // An empty string is found at position 0 of any text, so the search would fail for the wrong
    // reason. The key gets the same guard.
    ASSERT_FALSE(admin.token.empty());
    EXPECT_EQ(text.find(admin.token), std::string::npos);
    ASSERT_FALSE(key.str().empty());
    EXPECT_EQ(text.find(key.str()), std::string::npos);
}

TEST(LocalServer, BridgeCodeIsCheckedAndRightsHold) {
    DemoShop shop;
    shop.add_user("plain@example.com", {"sales.create"});
    Api admin = shop.signed_in("admin@example.com");
    Reply r = admin.post("/local-server/bridge", {{"enabled", true}, {"code", "My Shop"}});
    EXPECT_EQ(r.status, 422);
    EXPECT_TRUE(r.body["errors"].contains("code"));
    r = admin.post("/local-server/bridge", {{"enabled", true}, {"code", "myshop"}});
    EXPECT_EQ(r.status, 422);  // no relay on this installation
    Api plain = shop.signed_in("plain@example.com");
    EXPECT_EQ(plain.get("/local-server").status, 403);
    EXPECT_EQ(plain.get("/local-server/diagnostics").status, 403);
    // A configured address is returned alone, whatever interfaces the machine has.
    EXPECT_EQ(lan_addresses("192.168.1.5"), std::vector<std::string>{"192.168.1.5"});
}

TEST(LocalServer, BridgeSwitchesUnderAUniqueCodeAndIsKeptAcrossRestarts) {
    DemoShop shop;
    TempDir relay_dir;
    Options r;
    r.data_dir = (relay_dir.path / "data").string();
    r.web_root = (relay_dir.path / "web").string();
    r.relay = true;
    // The shop presents `kToken`, which belongs to "demo". "taken" is held under a different
    // token, which is what makes it refusable below.
    r.relay_shops = {{"demo", kToken}, {"taken", kToken + "-other"}};
    RunningServer relay(r);
    const std::string relay_url = "http://127.0.0.1:" + std::to_string(relay.server.port());
    // Applied again at each restart, so a changed bridge state can come only from what the shop
    // stored, not from different options.
    auto options = [&](Options& o) {
        o.relay_url = relay_url;
        o.relay_token = kToken;
        o.relay_public_url = "https://relay.example/qv";
        o.advertise_ip = "192.168.1.40";
    };
    restart_with(shop, options);
    httplib::Client relay_http("127.0.0.1", relay.server.port());
    // Asks the relay rather than the shop, so true means the polls arrive there. A failed request
    // gives false before any parsing, which lets `eventually` try again.
    auto online = [&](const std::string& code) {
        auto res = relay_http.Get(("/api/v1/bridge/status?shop=" + code).c_str());
        return res && res->status == 200 && json::parse(res->body)["data"]["online"] == true;
    };
    // Signs in anew on each call, so it also works after a restart.
    auto bridge = [&] { return shop.signed_in("admin@example.com").get("/local-server").body["data"]; };

    // Never switched: the shop polls under the relay's own code.
    json info = bridge();
    EXPECT_EQ(info["network"]["lan_ips"], json::array({"192.168.1.40"}));
    EXPECT_EQ(info["bridge"]["available"], true);
    EXPECT_EQ(info["bridge"]["enabled"], true);
    EXPECT_EQ(info["bridge"]["relay"], "https://relay.example/qv");
    // Polling runs in the background, so the first poll time is waited for.
    EXPECT_TRUE(eventually([&] { return bridge()["bridge"]["last_poll_at"].is_string(); }));

    Api admin = shop.signed_in("admin@example.com");
    Reply refused = admin.post("/local-server/bridge", {{"enabled", true}, {"code", "taken"}});
    EXPECT_EQ(refused.status, 422) << refused.body.dump();
    EXPECT_TRUE(refused.body["errors"].contains("code")) << refused.body.dump();
    // Two letters, capitals with a space, and an underscore are each refused.
    for (const char* bad : {"ab", "My Shop", "shop_1"})
        EXPECT_EQ(admin.post("/local-server/bridge", {{"enabled", true}, {"code", bad}}).status, 422) << bad;
    // The switch must be a JSON boolean; text is refused.
    EXPECT_EQ(admin.post("/local-server/bridge", {{"enabled", "yes"}}).status, 422);

    const Reply on = admin.post("/local-server/bridge", {{"enabled", true}, {"code", "myshop"}});
    ASSERT_EQ(on.status, 200) << on.body.dump();
    EXPECT_TRUE(eventually([&] { return online("myshop"); }));
    info = bridge()["bridge"];
    EXPECT_EQ(info["enabled"], true);
    EXPECT_EQ(info["code"], "myshop");

    // Kept across a restart.
    restart_with(shop, options);
    info = bridge()["bridge"];
    EXPECT_EQ(info["enabled"], true);
    EXPECT_EQ(info["code"], "myshop");
    EXPECT_TRUE(eventually([&] { return bridge()["bridge"]["last_poll_at"].is_string(); }));

    // Switching off needs no code, and the stored one stays.
    ASSERT_EQ(shop.signed_in("admin@example.com").post("/local-server/bridge", {{"enabled", false}}).status, 200);
    EXPECT_EQ(bridge()["bridge"]["enabled"], false);
    restart_with(shop, options);
    info = bridge()["bridge"];
    EXPECT_EQ(info["enabled"], false);
    EXPECT_EQ(info["code"], "myshop") << "the code is kept for the next switch";
    // `json()` is null: a server started with the bridge off has made no poll.
    EXPECT_EQ(info["last_poll_at"], json());
}

}  // namespace local_server_test
