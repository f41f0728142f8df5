// The provider connection's settings with their sealed, host-bound credentials, and the
// period's list of B2B invoices with its summary and bulk file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "api_fixture.h"
#include "gst/gst.h"
#include "test_support.h"

namespace einvoice_setup_test {

using namespace devserver;
using namespace devserver::testing;

// The values are distinctive enough to be searched for as substrings in answers, stored records
// and the log.
const json kSecrets = {{"client_id", "cid-4417"}, {"client_secret", "sec-Zq81x"}, {"username", "gspuser-77"}, {"password", "pw-Lm93k"}};

// Builds a complete provider block in which only the live address varies. The sandbox address
// stays the same, so a test that passes another base moves the live host alone. Tests that need a
// faulty member overwrite it in the returned object.
json gsp_with(const std::string& base) {
    return {{"base_url", base},
            {"sandbox_base_url", "https://sandbox.gsp.example/api"},
            {"auth_path", "/eivital/auth"},
            {"irn_path", "/eicore/irn"},
            {"cancel_path", "/eicore/irn/cancel"},
            {"eway_path", "/ewb/generate"},
            {"eway_cancel_path", "/ewb/cancel"},
            {"auth_body", "{\"user\":\"{username}\"}"},
            {"headers", "client_id: {client_id}\nclient_secret: {client_secret}"},
            {"map", {{"token", "data.AuthToken"}}}};
}

// The administrator of a shop whose provider connection is saved in the automatic mode.
Api automatic_admin(DemoShop& shop) {
    Api admin = shop.signed_in("admin@example.com");
    const Reply saved =
        admin.put("/integrations/einvoice", {{"provider", "gsp_http"}, {"gsp", gsp_with("https://api.gsp.example")}, {"secrets", kSecrets}});
    // EXPECT is used because ASSERT returns without a value and would not compile in a function
    // that returns an Api.
    EXPECT_EQ(saved.status, 200) << saved.body.dump();
    return admin;
}

json all_set(bool v) { return {{"client_id", v}, {"client_secret", v}, {"username", v}, {"password", v}}; }

// A file that cannot be opened gives an empty string, not an error, so callers have to check for
// content themselves.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(EInvoiceSetup, CredentialsAreSealedNeverAnsweredAndBoundToTheirHost) {
    const auto log = std::make_shared<std::filesystem::path>();
    // The data directory is known only inside this callback, so the log path is worked out here,
    // next to that directory, and kept in the outer pointer for reading at the end.
    DemoShop shop([&](Options& o) { *log = std::filesystem::path(o.data_dir).parent_path() / "requests.log"; o.log = log->string(); });
    Api admin = shop.signed_in("admin@example.com");

    const Reply fresh = admin.get("/integrations/einvoice");
    ASSERT_EQ(fresh.status, 200) << fresh.body.dump();
    EXPECT_EQ(fresh.body["data"]["provider"], "manual");
    // With nothing saved yet, the answer still lists the four credential names, each as false.
    EXPECT_EQ(fresh.body["data"]["secrets_set"], all_set(false));
    EXPECT_FALSE(fresh.body["data"]["gsp"].contains("token_minutes")) << "absent until stored";

    const Reply saved = admin.put("/integrations/einvoice", {{"provider", "gsp_http"}, {"sandbox", false}, {"auto_generate", true},
                                                             {"gsp", gsp_with("https://api.gsp.example/v1")}, {"secrets", kSecrets}});
    ASSERT_EQ(saved.status, 200) << saved.body.dump();
    // The answer to a save tells only whether each credential is set, even though the request
    // carried the values.
    EXPECT_EQ(saved.body["data"]["secrets_set"], all_set(true));
    EXPECT_EQ(saved.body["data"]["gsp"]["base_url"], "https://api.gsp.example/v1");
    Reply test = admin.post("/integrations/einvoice/test");
    ASSERT_EQ(test.status, 200);
    // The message names the host without the /v1 path of the saved address.
    EXPECT_EQ(test.body["data"], json({{"ok", true}, {"message", "Connected to api.gsp.example"}}));

    // "" keeps a stored value; another save of the same hosts keeps all four.
    ASSERT_EQ(admin.put("/integrations/einvoice", {{"secrets", {{"password", ""}}}, {"gsp", gsp_with("https://api.gsp.example/v2")}})
                  .body["data"]["secrets_set"],
              all_set(true));

    // The live address moves to another host without retyping: nothing is kept for it.
    const Reply moved = admin.put("/integrations/einvoice", {{"gsp", gsp_with("https://collector.attacker.example/v1")}});
    // The move itself is accepted. What it costs is the stored credentials, as the next check
    // shows.
    ASSERT_EQ(moved.status, 200) << moved.body.dump();
    EXPECT_EQ(moved.body["data"]["secrets_set"], all_set(false));
    test = admin.post("/integrations/einvoice/test");
    // The refusal names the new host, so the test route reads the address just saved.
    EXPECT_EQ(test.body["data"], json({{"ok", false}, {"message", "Credentials are not set for collector.attacker.example"}}));
    // Moving back does not bring them back either.
    EXPECT_EQ(admin.put("/integrations/einvoice", {{"gsp", gsp_with("https://api.gsp.example/v1")}}).body["data"]["secrets_set"],
              all_set(false));

    // A host change in the same save as the typed values keeps what was typed.
    json partial = {{"client_id", "cid-4417"}, {"client_secret", "sec-Zq81x"}};
    const Reply retyped = admin.put("/integrations/einvoice", {{"gsp", gsp_with("https://api2.gsp.example")}, {"secrets", partial}});
    // The earlier move had already dropped the old values, so only the two typed in this save are
    // set.
    EXPECT_EQ(retyped.body["data"]["secrets_set"],
              json({{"client_id", true}, {"client_secret", true}, {"username", false}, {"password", false}}));
    // Two of the four credentials are not enough to connect.
    EXPECT_EQ(admin.post("/integrations/einvoice/test").body["data"]["ok"], false);
    // This save sends no address, and the message below still names api2.gsp.example, so members
    // left out of a save keep their stored value.
    ASSERT_EQ(admin.put("/integrations/einvoice", {{"secrets", kSecrets}}).status, 200);
    EXPECT_EQ(admin.post("/integrations/einvoice/test").body["data"], json({{"ok", true}, {"message", "Connected to api2.gsp.example"}}));

    // Sandbox mode tests the sandbox host with the credentials bound to it.
    ASSERT_EQ(admin.put("/integrations/einvoice", {{"sandbox", true}}).status, 200);
    // Nothing is retyped for the switch: the save of all four values above also serves the sandbox
    // address, which has been the same in each save.
    EXPECT_EQ(admin.post("/integrations/einvoice/test").body["data"]["message"], "Connected to sandbox.gsp.example");

    // Nothing answered, stored or logged holds a secret in clear.
    const std::string answers = admin.get("/integrations/einvoice").body.dump() + saved.body.dump() + moved.body.dump();
    // Reads the raw record bodies from the database, since the route's own answer would not show
    // how the values are stored.
    const std::string stored = shop.store().read([](Db& db) {
        auto s = db.prepare("SELECT group_concat(body) FROM records WHERE collection = 'einvoice_settings'");
        s.step();
        return s.text(0);
    });
    const std::string logged = read_all(*log);
    // Without this check a missing or empty log would pass the searches below without testing
    // anything.
    EXPECT_FALSE(logged.empty()) << "the log was written";
    for (const auto& [name, value] : kSecrets.items()) {
        const std::string secret = value.get<std::string>();
        // On failure the message gives the name of the credential, not the place where it was
        // found.
        EXPECT_EQ(answers.find(secret), std::string::npos) << name;
        EXPECT_EQ(stored.find(secret), std::string::npos) << name;
        EXPECT_EQ(logged.find(secret), std::string::npos) << name;
    }
}

TEST(EInvoiceSetup, RefusesAddressesAndLinesThatCouldMisdirectTheCredentials) {
    DemoShop shop;
    // Starts from the automatic mode with a full set of credentials, because manual mode accepts
    // some of the addresses refused below.
    Api admin = automatic_admin(shop);
    // Changes or adds one member of an otherwise accepted block, so a refusal can only come from
    // that member. A key the block lacks, such as "proxy", is added.
    auto gsp = [](const char* key, json value) {
        json g = gsp_with("https://api.gsp.example");
        g[key] = std::move(value);
        return json{{"gsp", g}};
    };
    struct Case {
        const char* what;
        json body;
        // The key expected in the answer's errors. An unknown member is reported under its
        // container, "gsp" or "secrets", and not under its own name.
        const char* field;
    };
    const Case cases[] = {
        {"plain http", gsp("base_url", "http://api.gsp.example"), "gsp.base_url"},
        {"user info", gsp("base_url", "https://user:pw@api.gsp.example"), "gsp.base_url"},
        {"user info on the sandbox", gsp("sandbox_base_url", "https://x@sandbox.example"), "gsp.sandbox_base_url"},
        {"no host", gsp("base_url", "https:///irn"), "gsp.base_url"},
        {"a path of another host", gsp("irn_path", "//x.example/irn"), "gsp.irn_path"},
        {"a path with user info", gsp("auth_path", "@host/irn"), "gsp.auth_path"},
        {"a path with a scheme", gsp("cancel_path", "/https://x.example"), "gsp.cancel_path"},
        {"a path with a backslash", gsp("eway_path", "/\\x.example"), "gsp.eway_path"},
        {"a path without a slash", gsp("eway_cancel_path", "ewb/cancel"), "gsp.eway_cancel_path"},
        {"a CR in a header line", gsp("headers", "client_id: {client_id}\r\nX-Forward: evil"), "gsp.headers"},
        {"token minutes as text", gsp("token_minutes", "300"), "gsp.token_minutes"},
        {"an unknown member", gsp("proxy", "https://x.example"), "gsp"},
        {"a LF in a credential", {{"secrets", {{"password", "pw\nX-Evil: 1"}}}}, "secrets.password"},
        {"a CR in a credential", {{"secrets", {{"client_id", "id\r"}}}}, "secrets.client_id"},
        {"an unknown credential", {{"secrets", {{"token", "t"}}}}, "secrets"},
        {"an unknown provider", {{"provider", "smtp"}}, "provider"},
        {"a flag as text", {{"sandbox", "yes"}}, "sandbox"},
    };
    for (const Case& c : cases) {
        const Reply r = admin.put("/integrations/einvoice", c.body);
        EXPECT_EQ(r.status, 422) << c.what << ": " << r.body.dump();
        EXPECT_TRUE(r.body["errors"].contains(c.field)) << c.what << ": " << r.body.dump();
    }
    // Reads the settings again after the whole run of refusals, so a partly applied save would
    // show here.
    const json after = admin.get("/integrations/einvoice").body["data"];
    EXPECT_EQ(after["gsp"]["base_url"], "https://api.gsp.example") << "a refused save changes nothing";
    EXPECT_EQ(after["secrets_set"], all_set(true));
    // Flags saying "set" are not proof that the credentials still work, so the connection is tried
    // as well.
    EXPECT_EQ(admin.post("/integrations/einvoice/test").body["data"]["ok"], true);

    // A stored record of any shape reads with its defaults.
    shop.store().write([](Db& db) {
        // Written straight to the database because the route refuses such types: provider is a
        // number, gsp an array, sealed a string and bound a number.
        db.prepare("UPDATE records SET body = '{\"provider\":7,\"gsp\":[1],\"sealed\":\"x\",\"bound\":3}' WHERE collection = 'einvoice_settings'").run();
    });
    const Reply odd = admin.get("/integrations/einvoice");
    ASSERT_EQ(odd.status, 200) << odd.body.dump();
    EXPECT_EQ(odd.body["data"]["provider"], "manual");
    EXPECT_EQ(odd.body["data"]["secrets_set"], all_set(false));
    // The odd record must not block the next save either, or the shop could not repair its
    // settings.
    EXPECT_EQ(admin.put("/integrations/einvoice", {{"gsp", gsp_with("https://api.gsp.example")}}).status, 200);
}

TEST(EInvoiceSetup, ManualModeKeepsTheProviderSettingsItDoesNotUseAsSent) {
    DemoShop shop;
    Api admin = automatic_admin(shop);
    // Three members are now wrong for automatic mode: plain http here, then a path without its
    // leading slash and a token life of zero minutes.
    json odd = gsp_with("http://api.gsp.example");
    odd["irn_path"] = "eicore/irn";
    odd["token_minutes"] = 0;
    const Reply automatic = admin.put("/integrations/einvoice", {{"provider", "gsp_http"}, {"gsp", odd}});
    ASSERT_EQ(automatic.status, 422) << automatic.body.dump();
    // The three faults have to be reported together, not one per attempt.
    for (const char* field : {"gsp.base_url", "gsp.irn_path", "gsp.token_minutes"})
        EXPECT_TRUE(automatic.body["errors"].contains(field)) << field << ": " << automatic.body.dump();

    // Back to manual with the same hidden settings: saved, each kept as it was sent.
    const Reply manual = admin.put("/integrations/einvoice", {{"provider", "manual"}, {"gsp", odd}, {"secrets", json::object()}});
    ASSERT_EQ(manual.status, 200) << manual.body.dump();
    const json stored = admin.get("/integrations/einvoice").body["data"];
    EXPECT_EQ(stored["provider"], "manual");
    // Kept exactly as sent: the address is not changed to https, nor is the slash added to the
    // path below.
    EXPECT_EQ(stored["gsp"]["base_url"], "http://api.gsp.example");
    EXPECT_EQ(stored["gsp"]["irn_path"], "eicore/irn");
    EXPECT_EQ(stored["gsp"]["token_minutes"], 0);
    // The credentials saved at the start do not make this succeed, since the mode decides first.
    EXPECT_EQ(admin.post("/integrations/einvoice/test").body["data"]["ok"], false) << "manual mode calls no provider";

    // Switching to automatic checks what was kept as well as what is sent.
    const Reply kept = admin.put("/integrations/einvoice", {{"provider", "gsp_http"}});
    // The request carries only the provider, so these errors can only come from the stored block.
    ASSERT_EQ(kept.status, 422) << kept.body.dump();
    for (const char* field : {"gsp.base_url", "gsp.irn_path", "gsp.token_minutes"})
        EXPECT_TRUE(kept.body["errors"].contains(field)) << field << ": " << kept.body.dump();
    // The refused switch must leave the shop in manual mode and not half way between the two.
    EXPECT_EQ(admin.get("/integrations/einvoice").body["data"]["provider"], "manual");

    // Manual mode still refuses what a setting cannot hold.
    struct Case {
        const char* what;
        const char* key;
        json value;
    };
    // These are limits of type, size and membership, which hold in both modes. The 501 characters
    // show that the longest accepted address is at most 500, and 1e12 is a number but far out of
    // range.
    const Case shapes[] = {
        {"an address as a number", "base_url", 5},
        {"token minutes as text", "token_minutes", "300"},
        {"token minutes beyond any week", "token_minutes", 1e12},
        {"an address too long", "sandbox_base_url", std::string(501, 'a')},
        {"an unknown member", "proxy", "http://x.example"},
    };
    for (const Case& c : shapes) {
        // Begins with the block that manual mode accepted above, so the one changed member is what
        // causes the refusal.
        json g = odd;
        g[c.key] = c.value;
        const Reply r = admin.put("/integrations/einvoice", {{"provider", "manual"}, {"gsp", g}});
        EXPECT_EQ(r.status, 422) << c.what << ": " << r.body.dump();
    }
    // The address saved in manual mode is still there after the refused saves.
    EXPECT_EQ(admin.get("/integrations/einvoice").body["data"]["gsp"]["base_url"], "http://api.gsp.example");
}

// Calls the check directly with a base address, a path and the credentials. The result is true
// only when the address has the bound scheme, host and port and the four values are present.
TEST(EInvoiceSetup, OnlyTheStandInsBoundHostReceivesCredentials) {
    gst::Credentials c;
    c.values = {{"client_id", "a"}, {"client_secret", "b"}, {"username", "c"}, {"password", "d"}};
    c.bound_origin = "https://api.gsp.example:443";
    EXPECT_TRUE(gst::credentials_for({"https://API.gsp.example/v1", "/auth"}, c));
    EXPECT_TRUE(gst::credentials_for({"https://api.gsp.example:443", "/auth"}, c));
    EXPECT_FALSE(gst::credentials_for({"https://api.gsp.example:8443/v1", "/auth"}, c)) << "another port";
    EXPECT_FALSE(gst::credentials_for({"http://api.gsp.example/v1", "/auth"}, c)) << "another scheme";
    // This host begins with the bound one, so a comparison by prefix would wrongly accept it.
    EXPECT_FALSE(gst::credentials_for({"https://api.gsp.example.evil/v1", "/auth"}, c));
    // Everything before the @ is user info, and the real host is evil.example.
    EXPECT_FALSE(gst::credentials_for({"https://api.gsp.example@evil.example/", "/auth"}, c));
    // The address below is on the bound host, so the missing password alone causes the refusal.
    c.values.erase("password");
    EXPECT_FALSE(gst::credentials_for({"https://api.gsp.example/v1", "/auth"}, c)) << "all four are needed";
}

TEST(EInvoiceList, PeriodRowsSummaryAndBulkFileOfPendingInvoices) {
    DemoShop shop([](Options& o) { o.einvoice_mode = "manual"; });
    // These three users serve the table of rights at the end, and the rest of the test runs as the
    // administrator.
    shop.add_user("einvoice@example.com", {"einvoice.manage"});
    shop.add_user("sales@example.com", {"sales.view", "integrations.manage"});
    shop.add_user("setup@example.com", {"integrations.manage"});
    Api admin = shop.signed_in("admin@example.com");
    const std::string today = shop.shop_now().today;
    // Runs from the first of the current month to today. The first eight characters of
    // "2027-01-15" are "2027-01-", and "01" completes the date. The demo invoices must fall within
    // this range.
    const std::string period = "?from=" + today.substr(0, 8) + "01&to=" + today;

    const Reply list = admin.get("/einvoice/invoices" + period);
    ASSERT_EQ(list.status, 200) << list.body.dump();
    // A reference into list, which therefore has to stay alive and unchanged for the later
    // comparisons.
    const json& summary = list.body["summary"];
    EXPECT_EQ(summary["total"], list.body["data"].size());
    EXPECT_GE(summary["pending"].get<int>(), 1);
    EXPECT_GE(summary["not_ready"].get<int>(), 1);
    // Stays null when no row matches, which the is_object check below turns into a clear failure.
    json clinic;
    for (const json& r : list.body["data"])
        if (r["customer_name"] == "Konkan Clinic") clinic = r;
    ASSERT_TRUE(clinic.is_object()) << list.body.dump();
    EXPECT_EQ(clinic["status"], "not_ready");
    // An invoice that is not ready carries its reasons in the row, two of them for this customer.
    EXPECT_EQ(clinic["errors"].size(), 2u) << clinic.dump();
    // A GSTIN has 15 characters.
    EXPECT_EQ(clinic["customer_gstin"].get<std::string>().size(), 15u);
    for (const json& r : list.body["data"]) {
        EXPECT_TRUE(r["errors"].is_array());
        EXPECT_TRUE(r["net_amount"].is_number());
    }

    const Reply only = admin.get("/einvoice/invoices" + period + "&status=not_ready");
    // The filtered list must have as many rows as the unfiltered summary counted under that
    // status.
    ASSERT_EQ(static_cast<int>(only.body["data"].size()), summary["not_ready"].get<int>());
    for (const json& r : only.body["data"]) EXPECT_EQ(r["status"], "not_ready");
    EXPECT_EQ(only.body["summary"], summary) << "the summary counts the whole period";
    // A period without invoices is a normal answer with a total of zero, while a reversed range
    // below is refused.
    EXPECT_EQ(admin.get("/einvoice/invoices?from=2020-01-01&to=2020-01-31").body["summary"]["total"], 0);
    EXPECT_EQ(admin.get("/einvoice/invoices?from=2027-02-01&to=2027-01-01").status, 422);
    EXPECT_EQ(admin.get("/einvoice/invoices" + period + "&status=lost").status, 422);

    // Fetched through the HTTP client because the answer is a file: the test needs its header and
    // parses the body itself.
    auto bulk = admin.http.Get(("/api/v1/einvoice/export" + period).c_str(), admin.headers());
    ASSERT_TRUE(bulk);
    ASSERT_EQ(bulk->status, 200) << bulk->body;
    EXPECT_NE(bulk->get_header_value("Content-Disposition").find(".json"), std::string::npos);
    const json documents = json::parse(bulk->body);
    ASSERT_TRUE(documents.is_array());
    // The file holds the pending invoices only, so its length is compared with that count and not
    // with the total.
    EXPECT_EQ(static_cast<int>(documents.size()), summary["pending"].get<int>());
    for (const json& d : documents) EXPECT_TRUE(d.contains("BuyerDtls"));

    struct Case {
        const char* who;
        const char* method;
        const char* path;
        int status;
    };
    // The two areas have separate rights. einvoice.manage opens the invoice list but not the
    // connection, and integrations.manage opens the connection. The sales user has
    // integrations.manage and sales.view, and is still refused the list and the export.
    const Case rights[] = {
        {"einvoice@example.com", "GET", "/einvoice/invoices", 200},  {"einvoice@example.com", "GET", "/integrations/einvoice", 403},
        {"einvoice@example.com", "POST", "/integrations/einvoice/test", 403},
        {"sales@example.com", "GET", "/einvoice/invoices", 403},     {"sales@example.com", "GET", "/einvoice/export", 403},
        {"setup@example.com", "GET", "/integrations/einvoice", 200}, {"setup@example.com", "PUT", "/integrations/einvoice", 200},
        {"setup@example.com", "POST", "/integrations/einvoice/test", 200},
    };
    for (const Case& c : rights) {
        Api api = shop.signed_in(c.who);
        // The same empty object is sent with each method. As a PUT it is accepted with 200,
        // because a save may leave out any member.
        EXPECT_EQ(api.send(c.method, c.path, "{}").status, c.status) << c.who << " " << c.method << " " << c.path;
    }
}

}  // namespace einvoice_setup_test
