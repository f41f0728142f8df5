// Saving the company's settings: named keys replaced, every other key kept.
#include <gtest/gtest.h>

#include "api_fixture.h"

using namespace devserver;
using namespace devserver::testing;

namespace {

json stored_settings(DemoShop& shop, int64_t company) {
    return shop.store().read([&](Db& db) {
        auto s = db.prepare("SELECT settings FROM companies WHERE id = ?");
        s.bind(1, company);
        return s.step() ? json::parse(s.text(0)) : json(nullptr);
    });
}

}  // namespace

TEST(CompanySettings, StoresTheNamedKeysAndKeepsTheRest) {
    DemoShop shop;
    Api admin = shop.signed_in("admin");
    const json before = stored_settings(shop, 1);
    ASSERT_TRUE(before.is_object());

    const json printers = {{"mode", "network"}, {"host", "127.0.0.1"}, {"port", 9107}, {"paper", "58"}};
    Reply saved = admin.put("/company", {{"settings", {{"printers", printers}, {"invoice_footer", "Thank you"}}}});
    ASSERT_EQ(saved.status, 200) << saved.body.dump();
    EXPECT_EQ(saved.body["data"]["id"], 1);
    EXPECT_EQ(saved.body["data"]["settings"]["printers"], printers);

    json expected = before;
    expected["printers"] = printers;
    expected["invoice_footer"] = "Thank you";
    EXPECT_EQ(stored_settings(shop, 1), expected);

    // A later save of another key keeps the printers whole; a named key is replaced whole.
    ASSERT_EQ(admin.put("/company", {{"settings", {{"bill_format", {{"phones", "1, 2"}}}}}}).status, 200);
    ASSERT_EQ(admin.put("/company", {{"settings", {{"printers", {{"mode", "browser"}}}}}}).status, 200);
    expected["bill_format"] = {{"phones", "1, 2"}};
    expected["printers"] = {{"mode", "browser"}};
    EXPECT_EQ(stored_settings(shop, 1), expected);

    const int64_t other = shop.add_company("second");
    EXPECT_EQ(stored_settings(shop, other), json::object()) << "another company's settings are untouched";
}

TEST(CompanySettings, RefusesBadBodiesAndCallersWithoutTheRight) {
    DemoShop shop;
    Api admin = shop.signed_in("admin");
    const json before = stored_settings(shop, 1);

    for (const json& body : {json::object(), json{{"settings", "printers"}}, json{{"settings", json::array()}}}) {
        Reply r = admin.put("/company", body);
        EXPECT_EQ(r.status, 422) << body.dump();
        EXPECT_TRUE(r.body["errors"].contains("settings")) << r.body.dump();
    }
    EXPECT_EQ(admin.send("PUT", "/company", "{not json").status, 400);

    Api cashier = shop.signed_in("cashier");
    EXPECT_EQ(cashier.put("/company", {{"settings", {{"printers", json::object()}}}}).status, 403);
    Api nobody(shop.port());
    EXPECT_EQ(nobody.put("/company", {{"settings", json::object()}}).status, 401);
    EXPECT_EQ(stored_settings(shop, 1), before);
}
