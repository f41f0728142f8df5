// One company in the console: who may reach each route, the shop's consent to support logins,
// what a support sign-in records and how it ends, suspension, and the settings a console may
// set or lock for a shop.
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "rules/admin_companies.h"

namespace admin_companies_test {

using namespace devserver;
using namespace devserver::testing;

// Calls the rule directly, without a server, so each row shows what one combination of stored
// settings, new settings and locks gives.
TEST(ConsoleSettingsRule, ConsentLocksAndDomains) {
    // The stored settings are what the shop has now, given is what the console sends, and locked
    // is the full list of locks in that save.
    struct Case {
        const char* name;
        json stored, given, locked;
        std::vector<std::string> fields;  // the fields refused; none: accepted
    };
    // An empty list, not null: a save without locks still passes a list.
    const json none = json::array();
    const json lock_support = json::array({"support_access_allowed"});
    // An absent key counts as its default: consent is off, so setting it to true is a grant, while
    // the history is on, so false switches it off. Locks are judged on the value after the save,
    // which is why consent can be withdrawn and locked together. The number rows sit one step
    // outside their range, such as 731 against 730 and 89 against 90.
    const Case cases[] = {
        {"granting consent the shop never gave", json::object(), {{"support_access_allowed", true}}, none,
         {"settings.support_access_allowed"}},
        {"keeping the consent the shop gave", {{"support_access_allowed", true}}, {{"support_access_allowed", true}}, none, {}},
        {"withdrawing consent", {{"support_access_allowed", true}}, {{"support_access_allowed", false}}, none, {}},
        {"locking consent while it is on", {{"support_access_allowed", true}}, json::object(), lock_support, {"locked"}},
        {"withdrawing and locking in one save", {{"support_access_allowed", true}}, {{"support_access_allowed", false}},
         lock_support, {}},
        {"locking consent while it is off", json::object(), json::object(), lock_support, {}},
        {"switching the history off (on by default)", json::object(), {{"support_access_log", false}}, none,
         {"settings.support_access_log"}},
        {"switching the history on", {{"support_access_log", false}}, {{"support_access_log", true}}, none, {}},
        {"a key that cannot be locked", json::object(), json::object(), json::array({"invoice_footer"}), {"locked"}},
        {"locks that are not a list", json::object(), json::object(), json("bridge_mandatory"), {"locked"}},
        {"the seventeen lockable keys", json::object(), json::object(), json(lockable_settings()), {}},
        {"retention of 4 years", json::object(), {{"retention_years", 4}}, none, {"settings.retention_years"}},
        {"retention forever and lists of all years", json::object(), {{"retention_years", 0}, {"data_show_years", nullptr}},
         none, {}},
        {"near expiry beyond 730 days", json::object(), {{"near_expiry_days", 731}}, none, {"settings.near_expiry_days"}},
        {"log retention under 90 days", json::object(), {{"log_retention_days", 89}}, none, {"settings.log_retention_days"}},
        {"13 series digits", json::object(), {{"series_digits", 13}}, none, {"settings.series_digits"}},
        {"paper of 72 and 210 mm", json::object(), {{"printer_paper_width", 210}}, none, {}},
        {"paper of 100 mm", json::object(), {{"printer_paper_width", 100}}, none, {"settings.printer_paper_width"}},
    };
    // Pins the size of the list, so adding or dropping a lockable key has to be done here on
    // purpose too.
    ASSERT_EQ(lockable_settings().size(), 17u);
    for (const auto& c : cases) {
        // The date is passed in fixed, so the outcome does not depend on the day the tests run.
        const json errors = console_settings_errors(c.stored, c.given, c.locked, "2027-01-01");
        std::vector<std::string> fields;
        // Collects the keys alone. Comparing the whole list means an unexpected second error fails
        // a row just as a missing one does.
        for (const auto& [key, messages] : errors.items()) fields.push_back(key);
        EXPECT_EQ(fields, c.fields) << c.name << ": " << errors.dump();
    }
}

// The console seed: the demo shop, a suspended one, one with two branches, a deleted one.
class CompanyConsole : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each TEST_F, so each test gets its own seeded
    // shop and no consent, suspension or lock carries over to the next.
    DemoShop shop{[](Options& o) { o.seed = "console"; }};

    // Compares without regard to case and does not filter on state, so the suspended and deleted
    // companies are found too. An unknown code gives 0, and the route built from it then names
    // company 0.
    int64_t company(const std::string& code) {
        return shop.store().read([&](Db& db) {
            auto s = db.prepare("SELECT id FROM companies WHERE lower(code) = lower(?)");
            s.bind(1, code);
            return s.step() ? s.int64(0) : int64_t{0};
        });
    }
    std::string path(const std::string& code, const std::string& rest = "") {
        return "/admin/companies/" + std::to_string(company(code)) + rest;
    }
    // Goes through the shop's own controls, because the console is refused when it tries to grant
    // consent. The ASSERT only leaves this helper; the calling test carries on after a failure.
    void allow_support(const std::string& admin, bool on) {
        Api shop_admin = shop.signed_in(admin);
        const Reply r = shop_admin.put("/shop-controls", {{"support_access_allowed", on}});
        ASSERT_EQ(r.status, 200) << r.body.dump();
    }
    // A client that holds just the given token and has not signed in, as the console gets when it
    // opens a shop.
    Api with_token(const std::string& token) {
        Api api(shop.port());
        api.token = token;
        return api;
    }
    json support_session(Api& owner, int64_t id) {
        const Reply r = owner.get("/admin/support-sessions/" + std::to_string(id));
        EXPECT_EQ(r.status, 200) << r.body.dump();
        return r.body["data"];
    }
    // Each row is a list of company id, old values and new values, with a missing value read as
    // empty text so it can be searched. The rows have no set order, so callers count them or
    // expect a single one.
    json audit_rows(const std::string& event) {
        return shop.store().read([&](Db& db) {
            auto s = db.prepare("SELECT company_id, COALESCE(old_values, ''), COALESCE(new_values, '') FROM audit_logs WHERE event = ?");
            s.bind(1, event);
            json rows = json::array();
            while (s.step()) rows.push_back({s.int64(0), s.text(1), s.text(2)});
            return rows;
        });
    }
};

TEST_F(CompanyConsole, LoginAsNeedsTheShopsConsentAReasonAndALiveCompany) {
    Api owner = shop.signed_in("owner@quillmere.test");
    // The reason is good enough, so the 403 can only come from the missing consent. This has to
    // run before allow_support below.
    const Reply refused = owner.post(path("demo", "/impersonate"), {{"reason", "Ticket 42: stock report"}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body["message"], "This shop has not allowed support logins (Company Settings ▸ Support access).");

    allow_support("admin@example.com", true);
    // The raw text has six characters; the length is judged after trimming, which leaves four.
    EXPECT_EQ(owner.post(path("demo", "/impersonate"), {{"reason", " abcd "}}).status, 422) << "four characters once trimmed";
    EXPECT_EQ(owner.post(path("demo", "/impersonate"), {{"reason", "Stock report"}, {"user_id", 999999}}).status, 422);
    // The deleted company is refused with 422, not 404: its row is still there, but nobody can be
    // signed in to it.
    EXPECT_EQ(owner.post(path("GONE01", "/impersonate"), {{"reason", "Stock report"}}).status, 422);

    // Names no user, so the server chooses whom to sign in as; the /auth/me check below shows whom
    // it took.
    const Reply ok = owner.post(path("demo", "/impersonate"), {{"reason", "Stock report"}});
    ASSERT_EQ(ok.status, 200) << ok.body.dump();
    const std::string token = ok.body["data"]["token"];
    const Reply me = with_token(token).get("/auth/me");
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.body["user"]["email"], "admin@example.com") << "the company admin, the oldest user with every right";

    // The console keeps a platform entry without the token.
    const json rows = audit_rows("impersonation");
    // Four attempts were refused above and one went through, so a single row also shows that
    // refusals do not write this event.
    ASSERT_EQ(rows.size(), 1u);
    // Company 0 marks an entry of the platform itself, not of the demo shop.
    EXPECT_EQ(rows[0][0], 0);
    // Looks for the token's value, and the next line for the word itself, so even a masked or
    // empty token field would fail.
    EXPECT_EQ(rows[0][2].get<std::string>().find(token), std::string::npos);
    EXPECT_EQ(rows[0][2].get<std::string>().find("token"), std::string::npos);
}

TEST_F(CompanyConsole, SupportTokenRecordsEachWriteAndEndsByTimeSignOutOrEndNow) {
    allow_support("admin@example.com", true);
    Api owner = shop.signed_in("owner@quillmere.test");
    // Opens a new support session on each call and returns its token and id. The token acts inside
    // the shop; the id is for looking at the session or ending it from the console.
    auto start = [&] {
        const Reply r = owner.post(path("demo", "/impersonate"), {{"reason", "Customer edit for ticket"}});
        EXPECT_EQ(r.status, 200) << r.body.dump();
        return std::make_pair(r.body["data"]["token"].get<std::string>(), r.body["data"]["support_session_id"].get<int64_t>());
    };

    auto [token, id] = start();
    Api support = with_token(token);
    EXPECT_EQ(support.get("/customers").status, 200);
    const Reply made = support.post("/customers", {{"name", "Support Made"}});
    ASSERT_EQ(made.status, 201) << made.body.dump();
    EXPECT_EQ(support.post("/customers", json::object()).status, 422) << "a refused write is a change tried";
    // The token carries the shop user's rights, not those of the staff member behind it, so the
    // console's routes are closed to it.
    EXPECT_EQ(support.get("/admin/companies").status, 403);
    EXPECT_EQ(support.post("/admin/companies", json::object()).status, 403);

    json session = support_session(owner, id);
    // The three are the customer created (201), the empty customer (422) and the console POST
    // (403). The two GETs, one of them refused, add nothing.
    EXPECT_EQ(session["actions_count"], 3) << "two writes and the refused console call; reads are not changes";
    ASSERT_EQ(session["actions"].size(), 3u);
    EXPECT_EQ(session["actions"][0]["method"], "POST");
    // Recorded with the full /api/v1 prefix, which the test client adds to the short path it is
    // given.
    EXPECT_EQ(session["actions"][0]["path"], "/api/v1/customers");
    EXPECT_EQ(session["actions"][0]["status"], 201);
    EXPECT_EQ(session["actions"][1]["status"], 422);
    EXPECT_EQ(session["actions"][2]["status"], 403);
    EXPECT_EQ(session["admin"]["name"], "Platform Owner");
    EXPECT_TRUE(session["visible_to_company"].get<bool>());

    // The shop sees the sign-in in its history and the target's session list.
    Api shop_admin = shop.signed_in("admin@example.com");
    const Reply history = shop_admin.get("/support-access");
    ASSERT_EQ(history.status, 200);
    ASSERT_EQ(history.body["data"].size(), 1u);
    EXPECT_EQ(history.body["data"][0]["admin"]["name"], "Platform Owner");
    EXPECT_EQ(history.body["data"][0]["actions_count"], 3);
    // The admin's own sign-in is in the same list, so the loop looks for the kind instead of
    // counting rows.
    bool listed = false;
    const Reply sessions = shop_admin.get("/auth/sessions");
    for (const auto& s : sessions.body["data"]) listed = listed || s["kind"] == "impersonation";
    EXPECT_TRUE(listed) << sessions.body.dump();

    // 60 minutes on, the token is dead.
    shop.advance(kSupportSessionSeconds - 1);
    EXPECT_EQ(support.get("/auth/me").status, 200);
    shop.advance(1);
    EXPECT_EQ(support.get("/auth/me").status, 401);
    // Running out of time gives the session an end time as well, so the console does not show it
    // as still open.
    EXPECT_FALSE(support_session(owner, id)["ended_at"].is_null());

    // Signing out ("Return to Super Admin") ends it and is no change of the shop.
    auto [second, second_id] = start();
    Api again = with_token(second);
    EXPECT_EQ(again.post("/auth/logout").status, 200);
    EXPECT_EQ(again.get("/auth/me").status, 401);
    const json ended = support_session(owner, second_id);
    EXPECT_FALSE(ended["ended_at"].is_null());
    // The sign-out is a POST, yet it is not counted as an action.
    EXPECT_EQ(ended["actions_count"], 0);

    // End now from the console.
    auto [third, third_id] = start();
    Api support_staff = shop.signed_in("support@quillmere.test");
    // Comes before the owner's call, so the 403 is given for a session that is still running and
    // cannot be a side effect of its having ended.
    EXPECT_EQ(support_staff.post("/admin/support-sessions/" + std::to_string(third_id) + "/end").status, 403)
        << "ending needs the sensitive ability";
    EXPECT_EQ(support_staff.get("/admin/support-sessions").status, 200);
    EXPECT_EQ(owner.post("/admin/support-sessions/" + std::to_string(third_id) + "/end").status, 200);
    EXPECT_EQ(with_token(third).get("/auth/me").status, 401);

    // A shop that keeps no history does not see the next one; the console does.
    ASSERT_EQ(shop_admin.put("/shop-controls", {{"support_access_log", false}}).status, 200);
    auto [fourth, fourth_id] = start();
    EXPECT_FALSE(support_session(owner, fourth_id)["visible_to_company"].get<bool>());
    // The first three sessions stay visible and only the fourth is left out: switching the history
    // off does not hide what was already in it.
    EXPECT_EQ(shop_admin.get("/support-access").body["data"].size(), 3u);
    // Withdrawn consent stops a running support session.
    ASSERT_EQ(shop_admin.put("/shop-controls", {{"support_access_allowed", false}}).status, 200);
    // The clock has not moved since the fourth session began, so it is the withdrawn consent that
    // ends it, not the time limit.
    EXPECT_EQ(with_token(fourth).get("/auth/me").status, 401);
}

TEST_F(CompanyConsole, SuspendSignsEveryoneOutAndRefusesSignInUntilActivated) {
    Api owner = shop.signed_in("owner@quillmere.test");
    Api twin = shop.signed_in("admin@twin.test");
    ASSERT_EQ(twin.get("/auth/me").status, 200);
    // A blank reason is refused and must leave the company active, or the next call would not be a
    // first suspension.
    EXPECT_EQ(owner.post(path("TWIN01", "/suspend"), {{"reason", "  "}}).status, 422);
    ASSERT_EQ(owner.post(path("TWIN01", "/suspend"), {{"reason", "Unpaid"}}).status, 200);
    // The token was good three calls earlier; suspending ends sign-ins that already exist as well
    // as refusing new ones.
    EXPECT_EQ(twin.get("/auth/me").status, 401);

    Api again(shop.port());
    // The password is right here, so the refusal and its text come from the suspension alone.
    const Reply refused = again.login("admin@twin.test", shop.password);
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(refused.body["message"], "This company is suspended - contact Quillmere support.");
    EXPECT_EQ(again.login("admin@twin.test", "wrong password 1").body["message"] != refused.body["message"], true)
        << "a wrong password does not learn of the suspension";
    // The console can still open a suspended company, which staff need in order to see the reason
    // and activate it.
    const json detail = owner.get(path("TWIN01")).body["data"];
    EXPECT_FALSE(detail["company"]["is_active"].get<bool>());
    EXPECT_EQ(detail["company"]["suspended_reason"], "Unpaid");

    ASSERT_EQ(owner.post(path("TWIN01", "/activate")).status, 200);
    // The same account and password work again, with nothing to reset after the suspension.
    EXPECT_EQ(again.login("admin@twin.test", shop.password).status, 200);
    EXPECT_EQ(owner.post(path("GONE01", "/activate")).status, 422) << "a deleted company stays deleted";
    // One row each: neither the suspension without a reason nor the attempt to activate the
    // deleted company is logged as done.
    EXPECT_EQ(audit_rows("suspended").size(), 1u);
    EXPECT_EQ(audit_rows("activated").size(), 1u);
}

TEST_F(CompanyConsole, DetailAndProfile) {
    Api owner = shop.signed_in("owner@quillmere.test");
    const Reply detail = owner.get(path("TWIN01"));
    ASSERT_EQ(detail.status, 200) << detail.body.dump();
    // Refers into the reply, so detail has to stay alive and unchanged while d is read.
    const json& d = detail.body["data"];
    EXPECT_EQ(d["company"]["name"], "Twin Branch Chemists");
    EXPECT_EQ(d["branches"].size(), 2u);
    ASSERT_EQ(d["users"].size(), 2u);
    // The innermost braces make one object, so this is a list with a single role. The user without
    // roles below gets an empty list, not null.
    EXPECT_EQ(d["users"][0]["roles"], json::array({{{"name", "Company Admin"}}}));
    EXPECT_EQ(d["users"][1]["roles"], json::array());
    EXPECT_EQ(d["tickets"], json::array());
    EXPECT_TRUE(d["deletion_request"].is_null());
    EXPECT_EQ(owner.get("/admin/companies/999999").status, 404);

    // The GSTIN has 14 characters, one short of the one saved below. The three faults must be
    // reported together, so the check does not stop at the first.
    const Reply bad = owner.put(path("TWIN01"), {{"gstin", "27ABCDE1234F1Z"}, {"email", "nope"}, {"name", " "}});
    EXPECT_EQ(bad.status, 422);
    for (const char* f : {"gstin", "email", "name"}) EXPECT_TRUE(bad.body["errors"].contains(f)) << f;

    // Blanks around the GSTIN are cut and its letters raised before it is checked and stored.
    // Fields that are not sent are left as they are.
    const Reply saved = owner.put(path("TWIN01"), {{"gstin", " 27abcde1234f1z5 "}, {"owner_name", "R. Twin"}, {"city", ""}});
    ASSERT_EQ(saved.status, 200) << saved.body.dump();
    EXPECT_EQ(saved.body["data"]["gstin"], "27ABCDE1234F1Z5");
    EXPECT_EQ(saved.body["data"]["owner_name"], "R. Twin");
    EXPECT_FALSE(saved.body["data"].contains("city")) << "an emptied field is removed";
    // The address belongs to the twin company, so the demo company may not take it.
    EXPECT_EQ(owner.put(path("demo"), {{"subdomain", "twin-branch-chemists"}}).status, 422) << "a taken web address";
    EXPECT_EQ(owner.put(path("GONE01"), {{"city", "Pune"}}).status, 422);
    EXPECT_EQ(audit_rows("updated").size() >= 1, true);
}

TEST_F(CompanyConsole, SettingsFollowTheShopsConsentAndKeepLocksOnReset) {
    Api owner = shop.signed_in("owner@quillmere.test");
    const std::string settings = path("TWIN01", "/settings");
    const Reply loaded = owner.get(settings);
    ASSERT_EQ(loaded.status, 200);
    EXPECT_EQ(loaded.body["data"]["gst_billing"], "gst");
    EXPECT_EQ(loaded.body["data"]["defaults"]["retention_years"], 7);

    // Each save sends only the keys given, so every step below builds on what the accepted ones
    // before it stored.
    auto save = [&](const json& body) { return owner.put(settings, body); };
    // Console grant, history off, a bad domain: refused under their keys.
    Reply r = save({{"settings", {{"support_access_allowed", true}}}});
    EXPECT_EQ(r.status, 422);
    EXPECT_TRUE(r.body["errors"].contains("settings.support_access_allowed"));
    r = save({{"settings", {{"support_access_log", false}}}});
    EXPECT_TRUE(r.body["errors"].contains("settings.support_access_log"));
    r = save({{"settings", {{"retention_years", 4}}}});
    EXPECT_TRUE(r.body["errors"].contains("settings.retention_years"));

    // The shop gives its consent first; without it, the lock tried next would be accepted, as
    // consent would be off.
    allow_support("admin@twin.test", true);
    r = save({{"settings", json::object()}, {"locked", {"support_access_allowed"}}});
    EXPECT_EQ(r.status, 422) << "a lock on consent while it is on";
    EXPECT_TRUE(r.body["errors"].contains("locked"));
    // The rule sees the consent as this save leaves it, so turning it off and locking it passes
    // together, where the lock alone was refused just above.
    r = save({{"settings", {{"support_access_allowed", false}, {"invoice_footer", "Thank you"}, {"bridge_mandatory", false}}},
              {"locked", {"support_access_allowed", "bridge_mandatory"}},
              {"gst_billing", "non_gst"},
              {"deployment", "cloud"}});
    ASSERT_EQ(r.status, 200) << "withdrawn and locked in one save: " << r.body.dump();
    // List comparison in json is by position, so the locks must come back in the order they were
    // sent.
    EXPECT_EQ(r.body["data"]["locked"], json::array({"support_access_allowed", "bridge_mandatory"}));
    EXPECT_EQ(r.body["data"]["settings"]["gst_billing"], "non_gst");
    EXPECT_EQ(r.body["data"]["deployment"], "cloud");

    // The shop may not change what is locked.
    Api twin = shop.signed_in("admin@twin.test");
    const Reply shop_view = twin.get("/shop-controls");
    EXPECT_EQ(shop_view.body["data"]["locked"], json::array({"support_access_allowed", "bridge_mandatory"}));
    // Both locked keys are refused to the shop's own admin, the consent included, so the shop
    // cannot grant it until the console lifts the lock.
    EXPECT_EQ(twin.put("/shop-controls", {{"bridge_mandatory", true}}).status, 422);
    EXPECT_EQ(twin.put("/shop-controls", {{"support_access_allowed", true}}).status, 422);
    // Not locked, so the shop may change it. It also leaves the history off, which makes the
    // console's switch to true below a real change.
    EXPECT_EQ(twin.put("/shop-controls", {{"support_access_log", false}}).status, 200);

    // Lock off and history on pass; reset drops the console's keys but keeps the locks and consent keys.
    r = save({{"settings", {{"support_access_log", true}}}, {"locked", json::array({"bridge_mandatory"})}});
    ASSERT_EQ(r.status, 200) << r.body.dump();
    r = save({{"reset_to_defaults", true}});
    ASSERT_EQ(r.status, 200) << r.body.dump();
    // Refers into r, so r must not be assigned again before the checks below are done.
    const json& after = r.body["data"]["settings"];
    EXPECT_FALSE(after.contains("invoice_footer"));
    // The value is dropped though its lock is kept: the reset clears what was set, not what the
    // shop is barred from changing.
    EXPECT_FALSE(after.contains("bridge_mandatory"));
    EXPECT_EQ(after["support_access_log"], true);
    // The consent stays stored as false; a reset can neither grant it nor remove the key.
    EXPECT_EQ(after["support_access_allowed"], false);
    EXPECT_EQ(r.body["data"]["locked"], json::array({"bridge_mandatory"}));
    // Three console saves were accepted: the one with the locks, the one that lifted a lock, and
    // the reset.
    EXPECT_GE(audit_rows("settings_updated").size(), 3u);
}

TEST_F(CompanyConsole, RightsRowPerRoute) {
    const int64_t demo = company("demo");
    const std::string c = "/admin/companies/" + std::to_string(demo);
    // One request and the status expected for each role, so a change to a role's rights shows up
    // as a change in one column.
    struct Route {
        const char* method;
        std::string path;
        json body;
        int owner, support, onboarding;  // what each role is answered (the shop admin always 403)
    };
    // With consent given, the 422 for the owner on impersonate comes from the short reason, and
    // the 403 for the others from their role.
    allow_support("admin@example.com", true);
    // The bodies that write are mostly faulty on purpose: a role with the right gets 422 or 404,
    // one without it gets 403 before the body is looked at, and nothing changes between rows. A
    // suspend that worked would sign the shop admin out and turn the later 403s into 401. Activate
    // may succeed, as the company is active anyway.
    const Route routes[] = {
        {"GET", c, nullptr, 200, 200, 200},
        {"PUT", c, {{"name", ""}}, 422, 403, 422},
        {"POST", c + "/suspend", json::object(), 422, 403, 422},
        {"POST", c + "/activate", json::object(), 200, 403, 200},
        {"POST", c + "/impersonate", {{"reason", "abc"}}, 422, 403, 403},
        {"GET", c + "/settings", nullptr, 200, 200, 200},
        {"PUT", c + "/settings", {{"settings", {{"retention_years", 4}}}}, 422, 403, 403},
        {"GET", c + "/website", nullptr, 200, 200, 200},
        {"PUT", c + "/website", {{"type", "nope"}}, 422, 403, 403},
        {"GET", "/admin/support-sessions", nullptr, 200, 200, 403},
        {"GET", "/admin/support-sessions/999999", nullptr, 404, 404, 403},
        {"POST", "/admin/support-sessions/999999/end", json::object(), 404, 403, 403},
    };
    Api owner = shop.signed_in("owner@quillmere.test");
    Api support = shop.signed_in("support@quillmere.test");
    Api onboarding = shop.signed_in("onboarding@quillmere.test");
    Api shop_admin = shop.signed_in("admin@example.com");
    auto call = [](Api& api, const Route& r) {
        // Made into strings first, because comparing two const char pointers would compare
        // addresses. Any method other than GET or PUT is sent as POST, and a GET ignores the body.
        if (std::string(r.method) == "GET") return api.get(r.path).status;
        if (std::string(r.method) == "PUT") return api.put(r.path, r.body).status;
        return api.post(r.path, r.body).status;
    };
    for (const auto& r : routes) {
        EXPECT_EQ(call(owner, r), r.owner) << "owner " << r.method << " " << r.path;
        EXPECT_EQ(call(support, r), r.support) << "support " << r.method << " " << r.path;
        EXPECT_EQ(call(onboarding, r), r.onboarding) << "onboarding " << r.method << " " << r.path;
        // This admin belongs to the very company the routes name, so having every right in a shop
        // gives none in the console, even for reading.
        EXPECT_EQ(call(shop_admin, r), 403) << "shop admin " << r.method << " " << r.path;
    }
}

}  // namespace admin_companies_test
