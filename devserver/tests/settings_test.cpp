// The company: its profile, its settings (named keys replaced, every other key kept), the
// vendor's locks and the company controls.
#include <gtest/gtest.h>

#include <fstream>

#include "api_fixture.h"
#include "rules/settings.h"

namespace settings_test {

using namespace devserver;
using namespace devserver::testing;

// Reads the settings column straight from the database, so the tests compare what is stored and
// not what a reply claims. An unknown company gives a JSON null, which equals no settings object.
json stored_settings(DemoShop& shop, int64_t company) {
    return shop.store().read([&](Db& db) {
        auto s = db.prepare("SELECT settings FROM companies WHERE id = ?");
        s.bind(1, company);
        return s.step() ? json::parse(s.text(0)) : json(nullptr);
    });
}

// The company's name sits in a column of its own, outside the profile JSON. It is merged in here
// so that one comparison covers both.
json stored_profile(DemoShop& shop) {
    return shop.store().read([&](Db& db) {
        auto s = db.prepare("SELECT name, profile FROM companies WHERE id = 1");
        s.step();
        json p = json::parse(s.text(1));
        p["name"] = s.text(0);
        return p;
    });
}

// Replaces the whole settings column of company 1 without going through any route or its checks.
// The tests use it to reach states such as an absent key, which a save that keeps all other keys
// cannot produce.
void store_settings(DemoShop& shop, const json& settings) {
    shop.store().write([&](Db& db) {
        db.prepare("UPDATE companies SET settings = ? WHERE id = 1").bind(1, settings.dump()).run();
    });
}

TEST(CompanySettings, StoresTheNamedKeysAndKeepsTheRest) {
    DemoShop shop;
    Api admin = shop.signed_in("admin");
    const json before = stored_settings(shop, 1);
    // A null would slip through below, because assigning a key to a null JSON value quietly turns
    // it into an object.
    ASSERT_TRUE(before.is_object());

    const json printers = {{"mode", "network"}, {"host", "127.0.0.1"}, {"port", 9107}, {"paper", "58"}};
    Reply saved = admin.put("/company", {{"settings", {{"printers", printers}, {"invoice_footer", "Thank you"}}}});
    ASSERT_EQ(saved.status, 200) << saved.body.dump();
    EXPECT_EQ(saved.body["data"]["id"], 1);
    EXPECT_EQ(saved.body["data"]["settings"]["printers"], printers);

    // The expectation starts from the settings as they were, so the comparison also proves that no
    // key outside the request was changed, added or dropped.
    json expected = before;
    expected["printers"] = printers;
    expected["invoice_footer"] = "Thank you";
    EXPECT_EQ(stored_settings(shop, 1), expected);

    // A later save of another key keeps the printers whole; a named key is replaced whole.
    ASSERT_EQ(admin.put("/company", {{"settings", {{"bill_format", {{"phones", "1, 2"}}}}}}).status, 200);
    ASSERT_EQ(admin.put("/company", {{"settings", {{"printers", {{"mode", "browser"}}}}}}).status, 200);
    expected["bill_format"] = {{"phones", "1, 2"}};
    // Replaced whole means that host, port and paper from the first save must be gone: only mode
    // is left under printers.
    expected["printers"] = {{"mode", "browser"}};
    EXPECT_EQ(stored_settings(shop, 1), expected);

    const int64_t other = shop.add_company("second");
    EXPECT_EQ(stored_settings(shop, other), json::object()) << "another company's settings are untouched";
}

TEST(CompanySettings, RefusesBadBodiesAndCallersWithoutTheRight) {
    DemoShop shop;
    Api admin = shop.signed_in("admin");
    const json before = stored_settings(shop, 1);

    // Three wrong shapes: no settings at all, a text and a list. Each is refused under the field's
    // own name.
    for (const json& body : {json::object(), json{{"settings", "printers"}}, json{{"settings", json::array()}}}) {
        Reply r = admin.put("/company", body);
        EXPECT_EQ(r.status, 422) << body.dump();
        EXPECT_TRUE(r.body["errors"].contains("settings")) << r.body.dump();
    }
    // Sent as raw text, because put takes a JSON value and could not carry a broken body. Text
    // that does not parse answers 400, while JSON of the wrong shape answers 422.
    EXPECT_EQ(admin.send("PUT", "/company", "{not json").status, 400);

    Api cashier = shop.signed_in("cashier");
    EXPECT_EQ(cashier.put("/company", {{"settings", {{"printers", json::object()}}}}).status, 403);
    Api nobody(shop.port());
    // The cashier is signed in but lacks the right, hence 403; this caller has not signed in at
    // all, hence 401.
    EXPECT_EQ(nobody.put("/company", {{"settings", json::object()}}).status, 401);
    // One comparison at the end covers every refusal above, since a change by any of them would
    // still show.
    EXPECT_EQ(stored_settings(shop, 1), before);
}

TEST(CompanyProfile, SavesTheProfileTidiedAndLeavesTheSettings) {
    DemoShop shop;
    // This user holds the profile right alone, so the saves below cannot succeed by way of the
    // settings right.
    shop.add_user("owner@shop", {"mediadmin.manage"});
    Api owner = shop.signed_in("owner@shop");
    const json settings = stored_settings(shop, 1);

    Reply got = owner.get("/company");
    ASSERT_EQ(got.status, 200) << got.body.dump();
    EXPECT_EQ(got.body["data"]["code"], "demo");
    EXPECT_EQ(got.body["data"]["settings"], settings);

    // One request covers each way a value is tidied: outer spaces go, the gstin is also put in
    // capitals, and blank or empty text becomes null. The code and the unknown field do not fail
    // the request; they are ignored, as the checks below show.
    Reply saved = owner.put("/company", {{"name", " Sai Medicals "}, {"gstin", " 27abcde1234f1z5 "}, {"pan", "   "},
                                         {"city", ""}, {"state_code", "27"}, {"drug_licence_expiry", "2027-03-31"},
                                         {"code", "hijack"}, {"settings_note", "not a profile field"}});
    ASSERT_EQ(saved.status, 200) << saved.body.dump();
    const json profile = stored_profile(shop);
    EXPECT_EQ(profile["name"], "Sai Medicals");
    EXPECT_EQ(profile["gstin"], "27ABCDE1234F1Z5");
    EXPECT_TRUE(profile["pan"].is_null());
    EXPECT_TRUE(profile["city"].is_null());
    EXPECT_FALSE(profile.contains("settings_note"));
    EXPECT_EQ(saved.body["data"]["code"], "demo");
    EXPECT_EQ(stored_settings(shop, 1), settings);
    // The same session sees the new name at once, without signing in again.
    EXPECT_EQ(owner.get("/auth/me").body["company"]["name"], "Sai Medicals");

    // Each refusal names its field; nothing of the body is kept.
    for (const auto& [body, field] : std::vector<std::pair<json, std::string>>{
             {{{"gstin", "27ABCDE1234"}}, "gstin"},
             {{{"state_code", "Maharashtra"}}, "state_code"},
             {{{"name", "  "}}, "name"},
             {{{"phone", 98200}}, "phone"},
             {{{"drug_licence_expiry", "31/03/2027"}}, "drug_licence_expiry"}}) {
        json sent = body;
        // A second field travels with each bad one. A save that stored some fields before checking
        // the others would leave this name behind and fail the comparison after the loop.
        sent["legal_name"] = "Changed";
        Reply r = owner.put("/company", sent);
        EXPECT_EQ(r.status, 422) << sent.dump();
        EXPECT_TRUE(r.body["errors"].contains(field)) << r.body.dump();
    }
    EXPECT_EQ(stored_profile(shop), profile);

    // The profile right does not reach the settings, nor the settings right the profile.
    EXPECT_EQ(owner.put("/company", {{"settings", {{"copies", 2}}}}).status, 403);
    shop.add_user("clerk@shop", {"settings.manage"});
    Api clerk = shop.signed_in("clerk@shop");
    EXPECT_EQ(clerk.put("/company", {{"name", "Other"}}).status, 403);
    // The settings right is enough to read the company, though not to change its profile.
    EXPECT_EQ(clerk.get("/company").status, 200);
    EXPECT_EQ(stored_profile(shop), profile);
}

TEST(CompanySettings, RefusesValuesOutsideTheirRangesUnderTheirKeys) {
    DemoShop shop;
    Api admin = shop.signed_in("admin");
    const json before = stored_settings(shop, 1);
    // `field` is the key expected under errors: the setting's name behind "settings.", followed by
    // an index when one entry of a list is at fault.
    struct Case {
        json settings;
        std::string field;
    };
    // The list of buckets shows how blame is placed. In {30, 0} the second entry is bad, so the
    // error sits at index 1; {30.5} fails at index 0. Nine entries, a falling order such as {60,
    // 30}, or a text instead of a list are faults of the whole, so the key has no index. Several
    // rows have an accepted neighbour further down: 9 copies against 5, and a discount of 10.25
    // against 12.5.
    const std::vector<Case> cases = {
        {{{"copies", 9}}, "settings.copies"},
        {{{"copies", 2.5}}, "settings.copies"},
        {{{"expiry_buckets", {30, 0}}}, "settings.expiry_buckets.1"},
        {{{"expiry_buckets", {30.5}}}, "settings.expiry_buckets.0"},
        {{{"expiry_buckets", {10, 20, 30, 40, 50, 60, 70, 80, 90}}}, "settings.expiry_buckets"},
        {{{"expiry_buckets", {60, 30}}}, "settings.expiry_buckets"},
        {{{"expiry_buckets", "30, 60"}}, "settings.expiry_buckets"},
        {{{"near_expiry_days", 731}}, "settings.near_expiry_days"},
        {{{"max_discount_percent", 10.25}}, "settings.max_discount_percent"},
        {{{"invoice_layout", "poster"}}, "settings.invoice_layout"},
        {{{"invoice_prefix", std::string(21, 'S')}}, "settings.invoice_prefix"},
        {{{"round_off", "yes"}}, "settings.round_off"},
        {{{"loyalty_amount_per_point", 0}}, "settings.loyalty_amount_per_point"},
        {{{"printer_paper_width", 60}}, "settings.printer_paper_width"},
        {{{"retention_years", 4}}, "settings.retention_years"},
        {{{"data_lock_before", "2099-01-01"}}, "settings.data_lock_before"},
        {{{"log_retention_days", 30}}, "settings.log_retention_days"},
    };
    for (const auto& c : cases) {
        json settings = c.settings;
        // An ordinary key goes along with each bad one, so a partly stored request would show up
        // in the comparison after the loop.
        settings["invoice_footer"] = "kept only when all is well";
        Reply r = admin.put("/company", {{"settings", settings}});
        EXPECT_EQ(r.status, 422) << c.settings.dump();
        EXPECT_TRUE(r.body["errors"].contains(c.field)) << c.settings.dump() << " " << r.body.dump();
    }
    EXPECT_EQ(stored_settings(shop, 1), before);

    // Values that must pass: an empty list, a zero, nulls, a half percent and a lock date in the
    // past.
    const json fine = {{"copies", 5},          {"expiry_buckets", json::array()}, {"near_expiry_days", nullptr},
                       {"max_discount_percent", 12.5}, {"data_lock_before", "2026-01-01"}, {"data_show_years", nullptr},
                       {"retention_years", 0}};
    ASSERT_EQ(admin.put("/company", {{"settings", fine}}).status, 200);
    json expected = before;
    // A null is expected to be stored as a null under its key. Dropping the key instead would fail
    // the comparison.
    for (const auto& [k, v] : fine.items()) expected[k] = v;
    EXPECT_EQ(stored_settings(shop, 1), expected);
}

// What the vendor holds: keys in `locked`, and gst_billing and deployment always.
TEST(CompanySettings, LockedAndVendorKeysRefuseChangesOnBothPaths) {
    DemoShop shop;
    // Two keys are locked here; gst_billing and deployment are refused below without being in this
    // list.
    set_company_controls(shop.store(), 1, {"retention_years", "log_config"}, "local");
    Api admin = shop.signed_in("admin");
    json stored = stored_settings(shop, 1);
    stored.erase("log_config");  // absent: its default (true) is the value held
    store_settings(shop, stored);

    // `field` is read only for rows that expect 422, so the accepted rows leave it empty.
    struct Case {
        std::string path;
        json body;
        int status;
        std::string field;
    };
    // Both routes must hold the same locks, but /company names the field with the "settings."
    // prefix and /shop-controls without it. The first two rows add a free key that must not be
    // stored either. The row with an empty `locked` list tries to unlock and change in one request
    // and is still refused. The rows answering 200 send held keys with the value they already
    // have, which is no change; screens can therefore send back a whole form.
    const std::vector<Case> cases = {
        {"/company", {{"settings", {{"retention_years", 1}, {"copies", 2}}}}, 422, "settings.retention_years"},
        {"/shop-controls", {{"retention_years", 1}, {"backup_before_exit", false}}, 422, "retention_years"},
        {"/company", {{"settings", {{"log_config", false}}}}, 422, "settings.log_config"},
        {"/shop-controls", {{"log_config", false}}, 422, "log_config"},
        {"/company", {{"settings", {{"gst_billing", "non_gst"}}}}, 422, "settings.gst_billing"},
        {"/company", {{"settings", {{"deployment", "cloud"}}}}, 422, "settings.deployment"},
        {"/company", {{"settings", {{"locked", json::array()}, {"retention_years", 2}}}}, 422, "settings.retention_years"},
        {"/company", {{"settings", {{"retention_years", 7}, {"log_config", true}, {"gst_billing", "gst"}}}}, 200, ""},
        {"/shop-controls", {{"retention_years", 7}, {"log_config", true}}, 200, ""},
        {"/company", {{"settings", {{"deployment", "local"}}}}, 200, ""},
        {"/company", {{"settings", {{"locked", json::array()}}}}, 200, ""},
    };
    for (const auto& c : cases) {
        // Read anew for each row, because the accepted rows may change the stored settings, as the
        // last one does with `locked`.
        const json before = stored_settings(shop, 1);
        Reply r = admin.put(c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.body.dump() << " " << r.body.dump();
        if (c.status == 422) {
            EXPECT_EQ(r.body["errors"][c.field][0], "Managed by Quillmere for your shop") << r.body.dump();
            EXPECT_EQ(stored_settings(shop, 1), before) << "nothing of a refused request is stored";
        }
    }
    // A `locked` member of the settings (stored above) unlocks nothing.
    EXPECT_EQ(admin.put("/shop-controls", {{"retention_years", 3}}).status, 422);
    Reply controls = admin.get("/shop-controls");
    // The list answered is the one set through set_company_controls, in the same order, and not
    // the empty one now lying in the settings.
    EXPECT_EQ(controls.body["data"]["locked"], json({"retention_years", "log_config"}));
}

TEST(ShopControls, AnswersEveryControlAndSavesOnlyControls) {
    DemoShop shop;
    Api admin = shop.signed_in("admin");
    json stored = stored_settings(shop, 1);
    // Controls missing from the store make the reply fall back on defaults, and the made-up key
    // shows whether a save keeps what it does not know.
    stored.erase("devices_require_approval");
    stored.erase("series_digits");
    stored["x_shop_note"] = "kept";
    store_settings(shop, stored);

    Reply got = admin.get("/shop-controls");
    ASSERT_EQ(got.status, 200) << got.body.dump();
    const json& data = got.body["data"];
    // The names come from the server's own configuration, so a control added there is checked here
    // without editing the test.
    for (const auto& key : company_settings_config()["controls"])
        EXPECT_TRUE(data["settings"].contains(key.get<std::string>())) << key;
    EXPECT_EQ(data["settings"]["series_digits"], 6) << "an absent control answers its default";
    // copies is a valid setting but not a control, so this route neither shows it nor, further
    // down, accepts it.
    EXPECT_FALSE(data["settings"].contains("copies"));
    EXPECT_EQ(data["locked"], json::array());
    EXPECT_EQ(data["deployment"]["mode"], "local");
    EXPECT_EQ(data["company_code"], "demo");

    Reply saved = admin.put("/shop-controls", {{"backup_before_exit", false}});
    ASSERT_EQ(saved.status, 200) << saved.body.dump();
    EXPECT_EQ(saved.body["data"]["settings"]["backup_before_exit"], false);
    // Built from the stored settings and not from the reply. The reply fills in defaults such as
    // series_digits 6, and saving one control must not write those into the store.
    json expected = stored;
    expected["backup_before_exit"] = false;
    EXPECT_EQ(stored_settings(shop, 1), expected) << "one control sent, one key changed";

    // Each body has a single key, so its first key is also the field the error must name. The
    // first is no control; the other two are controls with values that are refused.
    for (const json& body : {json{{"copies", 2}}, json{{"series_digits", 13}}, json{{"flagship_bill_prefix", "FLAGSHIP"}}}) {
        Reply r = admin.put("/shop-controls", body);
        EXPECT_EQ(r.status, 422) << body.dump();
        EXPECT_TRUE(r.body["errors"].contains(body.begin().key())) << r.body.dump();
    }
    EXPECT_EQ(stored_settings(shop, 1), expected);
    Api cashier = shop.signed_in("cashier");
    EXPECT_EQ(cashier.get("/shop-controls").status, 403);
    EXPECT_EQ(cashier.put("/shop-controls", {{"backup_before_exit", true}}).status, 403);
}

// The shared table of writers (the screens' own tests send the same bodies).
TEST(CompanySettings, AnUnknownKeySurvivesEveryWriter) {
    // The path comes from the build. If the file cannot be opened, parsing the empty stream throws
    // and the test fails instead of passing with no writers tried.
    std::ifstream in(QV_SETTINGS_WRITERS_FIXTURE);
    const json fixture = json::parse(in);
    DemoShop shop;
    Api admin = shop.signed_in("admin");
    const std::string key = fixture["unknown"]["key"];
    // A key the server does not know is accepted and stored as sent; the loop relies on it being
    // there.
    ASSERT_EQ(admin.put("/company", {{"settings", {{key, fixture["unknown"]["value"]}}}}).status, 200);
    for (const auto& w : fixture["writers"]) {
        Reply r = admin.send(w["method"], w["path"], w["body"].dump());
        ASSERT_EQ(r.status, 200) << w["name"] << ": " << r.body.dump();
        // Checked after every writer and not once at the end, so the message names the one that
        // lost the key.
        EXPECT_EQ(stored_settings(shop, 1)[key], fixture["unknown"]["value"]) << "after " << w["name"];
    }
}

// The shop's own website path: names tidied, settings kept whole, the relay's shop code left alone.
TEST(CompanyWebsite, SavesTheShopsFieldsAndIgnoresTheShopCode) {
    DemoShop shop;
    Api admin = shop.signed_in("admin");
    Reply first = admin.get("/company-website");
    ASSERT_EQ(first.status, 200) << first.body.dump();
    // Before anything is saved the route still answers a website, disabled and carrying the shop's
    // own code.
    EXPECT_EQ(first.body["data"]["website"]["type"], "disabled");
    EXPECT_EQ(first.body["data"]["website"]["shop_code"], "demo");

    // x_future stands for a key the server does not know; settings must come back with it in
    // place.
    const json settings = {{"stock_mode", "availability"}, {"ordering", true}, {"x_future", {1, 2}}};
    // " MyShop " is to become "myshop" and the empty domain null. The forged shop_code and
    // website_uuid do not fail the request, they are left out of it.
    Reply saved = admin.put("/company-website", {{"type", "hosted"}, {"is_active", true}, {"subdomain", " MyShop "},
                                                 {"domain", ""}, {"shop_code", "someone-else"},
                                                 {"website_uuid", "forged"}, {"settings", settings}});
    ASSERT_EQ(saved.status, 200) << saved.body.dump();
    // Fetched again, so it shows what was stored and not what the save echoed. It is also the
    // baseline for the refusals below.
    const json website = admin.get("/company-website").body["data"]["website"];
    EXPECT_EQ(website["subdomain"], "myshop");
    EXPECT_TRUE(website["domain"].is_null());
    EXPECT_EQ(website["shop_code"], "demo") << "the shop path never repoints the relay";
    EXPECT_TRUE(website["website_uuid"].is_null());
    EXPECT_EQ(website["settings"], settings);

    // A subdomain is a single label, so a space or a dot is refused. A domain is a bare host name
    // without scheme or slash, and settings must be an object.
    for (const auto& [body, field] : std::vector<std::pair<json, std::string>>{
             {{{"subdomain", "my shop"}}, "subdomain"},
             {{{"subdomain", "my.shop"}}, "subdomain"},
             {{{"domain", "http://shop.example.in/"}}, "domain"},
             {{{"type", "portal"}}, "type"},
             {{{"settings", json::array()}}, "settings"}}) {
        Reply r = admin.put("/company-website", body);
        EXPECT_EQ(r.status, 422) << body.dump();
        EXPECT_TRUE(r.body["errors"].contains(field)) << r.body.dump();
    }
    EXPECT_EQ(admin.get("/company-website").body["data"]["website"], website);
    // A domain is put in small letters, like the subdomain, and can be saved on its own.
    EXPECT_EQ(admin.put("/company-website", {{"domain", "Shop.Example.in"}}).body["data"]["website"]["domain"], "shop.example.in");
    EXPECT_EQ(shop.signed_in("cashier").get("/company-website").status, 403);
}

}  // namespace settings_test
