// The local server's facts and diagnostics over a real loopback socket.
#include <httplib.h>

#include <fstream>
#include <sstream>

#include "api_fixture.h"
#include "rules/local_server.h"

using namespace devserver;
using namespace devserver::testing;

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

    httplib::Client http("127.0.0.1", shop.port());
    const auto diag = http.Get("/api/v1/local-server/diagnostics", admin.headers());
    ASSERT_TRUE(diag);
    ASSERT_EQ(diag->status, 200);
    std::ifstream key_file(shop.dir.path / "data" / "secret.key", std::ios::binary);
    std::stringstream key;
    key << key_file.rdbuf();
    const std::string text = diag->body;
    EXPECT_NE(text.find("database"), std::string::npos);
    EXPECT_EQ(text.find(shop.password), std::string::npos);
    EXPECT_EQ(text.find("env-value-8c1f"), std::string::npos);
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
    EXPECT_EQ(lan_addresses("192.168.1.5"), std::vector<std::string>{"192.168.1.5"});
}
