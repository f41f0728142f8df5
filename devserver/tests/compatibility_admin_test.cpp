// The experience settings of the company, its branches and users, the company keys per profile,
// export and import, and the user's own preferences.
#include <gtest/gtest.h>

#include <fstream>

#include "api_fixture.h"
#include "rules/compatibility_admin.h"

namespace compatibility_admin_test {

using namespace devserver;
using namespace devserver::testing;

// Both bodies spell out all three members, because later tests compare them whole with what the
// server gives back. Leaving one out would still be accepted by the PUT, but the stored record
// would then hold more members than the body sent.
const json kSm = {{"base_software", "samarth"}, {"coverage", "full"}, {"components", json::object()}};
const json kEco = {{"base_software", "eco_green"}, {"coverage", "full"}, {"components", json::object()}};

// Posts through the raw HTTP client, as the import takes a multipart form and not a JSON body.
// That is why the path carries its /api/v1 prefix and the headers are passed by hand. The bytes
// are sent as they are, so a caller can also send text that isn't JSON.
Reply upload(Api& api, const std::string& bytes) {
    httplib::MultipartFormDataItems items = {{"file", bytes, "settings.json", "application/json"}};
    return Api::wrap(api.http.Post("/api/v1/compatibility/import", api.headers(), items));
}

// Asks the session which settings apply. With branch 0 no X-Branch-Id header is sent, so the
// server settles the branch itself. The extra headers are cleared before and after, otherwise a
// branch chosen here would stick to the later calls of the same Api.
json compat_of(Api& api, int64_t branch = 0) {
    api.extra.clear();
    if (branch) api.extra.emplace("X-Branch-Id", std::to_string(branch));
    Reply r = api.get("/auth/me");
    api.extra.clear();
    EXPECT_EQ(r.status, 200) << r.body.dump();
    return r.body["compatibility"];
}

// The two added users hold one right each, so a test can tell which of the two rights opens a
// route. The ids are looked up once, since the routes take ids while export and import use the
// branch code and the e-mail.
struct Shop {
    DemoShop shop;
    int64_t main = 0, camp = 0, cashier = 0;
    Shop() {
        shop.add_user("settings@example.com", {"settings.manage"});
        shop.add_user("people@example.com", {"users.manage"});
        main = shop.branch_id("MAIN");
        camp = shop.branch_id("CAMP");
        cashier = shop.user_id("cashier@example.com");
    }
};

// Compares the server's action lists with a fixture file whose path comes from a build macro. JSON
// arrays compare in order, so a reordered list fails as well as a missing id. A file that can't be
// opened gives the parser empty input, which throws and fails the test.
TEST(CompatibilityAdmin, TheActionCatalogueMatchesThePages) {
    std::ifstream in(QV_SHORTCUT_ACTIONS_FIXTURE);
    const json fixture = json::parse(in);
    EXPECT_EQ(json(shortcut_action_ids()), fixture["actions"]);
    for (const auto& [profile, ids] : fixture["menu_actions"].items())
        EXPECT_EQ(json(profile_menu_action_ids(profile)), ids) << profile;
    // The native profile has no menu actions of its own, so the answer is an empty list.
    EXPECT_TRUE(profile_menu_action_ids("quillmere").empty());
}

// Sends each route as three users: one with settings.manage, one with users.manage, and the
// cashier with neither. Company, branch and shortcut settings need the first right, a user's own
// override needs the second, and reading the configuration takes either.
TEST(CompatibilityAdmin, RightsOfEveryRoute) {
    Shop s;
    Api settings = s.shop.signed_in("settings@example.com");
    Api people = s.shop.signed_in("people@example.com");
    Api cashier = s.shop.signed_in("cashier");
    const std::string branch = "/compatibility/branches/" + std::to_string(s.camp);
    const std::string user = "/compatibility/users/" + std::to_string(s.cashier);
    // A valid body with nothing in it, so that the status depends on the caller's right alone and
    // not on a refused value.
    const json keys = {{"overrides", json::object()}, {"effective", json::object()}, {"allow_conflicts", false}};
    // A null body stands for a request without one. The two flags choose between 200 and 403 for
    // the matching user; the cashier has no flag because 403 is expected on every row.
    struct Route {
        const char* method;
        std::string path;
        json body;
        bool settings_ok, people_ok;
    };
    // The order matters where a DELETE follows the PUT on the same path: the record it removes was
    // written by the row before.
    const std::vector<Route> routes = {
        {"GET", "/compatibility", nullptr, true, true},
        {"PUT", "/compatibility/company", kSm, true, false},
        {"PUT", branch, kSm, true, false},
        {"DELETE", branch, nullptr, true, false},
        {"PUT", user, kSm, false, true},
        {"DELETE", user, nullptr, false, true},
        {"PUT", "/compatibility/shortcuts/samarth", keys, true, false},
        {"GET", "/compatibility/export", nullptr, true, false},
    };
    for (const Route& r : routes) {
        // A null body must become an empty string here, as dump() would turn it into the text
        // "null" and send that.
        auto call = [&](Api& api) { return api.send(r.method, r.path, r.body.is_null() ? "" : r.body.dump()).status; };
        EXPECT_EQ(call(settings), r.settings_ok ? 200 : 403) << "settings.manage: " << r.method << " " << r.path;
        EXPECT_EQ(call(people), r.people_ok ? 200 : 403) << "users.manage: " << r.method << " " << r.path;
        EXPECT_EQ(call(cashier), 403) << "cashier: " << r.method << " " << r.path;
    }
    // An empty object is a valid import, so the sections of the file may be left out. This keeps
    // the check on rights apart from the checks on content.
    EXPECT_EQ(upload(settings, "{}").status, 200);
    EXPECT_EQ(upload(people, "{}").status, 403);
    EXPECT_EQ(upload(cashier, "{}").status, 403);
    // Every signed-in user keeps their own preferences.
    EXPECT_EQ(cashier.put("/auth/preferences", {{"preferences", {{"theme", "dark"}}}}).status, 200);
    // An Api that never signed in gets 401, while a signed-in user without the right gets 403
    // above.
    EXPECT_EQ(Api(s.shop.port()).put("/auth/preferences", {{"preferences", {{"theme", "dark"}}}}).status, 401);
}

// Builds the levels up from company to branch to user, then deletes them from the top down. After
// each step /auth/me must show the next level that still has a record, so the steps can't be
// reordered without changing the expected values.
TEST(CompatibilityAdmin, LevelsAreSavedCheckedAndResolved) {
    Shop s;
    Api admin = s.shop.signed_in("admin");
    Api cashier = s.shop.signed_in("cashier");

    ASSERT_EQ(admin.put("/compatibility/company", kSm).status, 200);
    ASSERT_EQ(admin.put("/compatibility/branches/" + std::to_string(s.camp), kEco).status, 200);
    // The cashier works in the main branch only; the admin in either.
    EXPECT_EQ(compat_of(admin, s.camp)["base_software"], "eco_green");
    EXPECT_EQ(compat_of(cashier, s.main)["base_software"], "samarth");
    // Leaves coverage out on purpose and overrides a single component. The cashier then has base
    // marg with coverage full, while the keyboard alone follows samarth.
    json marg = {{"base_software", "marg"}, {"components", {{"keyboard", "samarth"}}}};
    ASSERT_EQ(admin.put("/compatibility/users/" + std::to_string(s.cashier), marg).status, 200);
    json mine = compat_of(cashier, s.main);
    EXPECT_EQ(mine["base_software"], "marg");
    EXPECT_EQ(mine["coverage"], "full") << "a coverage left out follows the profile";
    EXPECT_EQ(mine["effective"]["keyboard"], "samarth");
    EXPECT_EQ(compat_of(admin, s.main)["base_software"], "samarth") << "the override is the cashier's only";

    json config = admin.get("/compatibility").body["data"];
    ASSERT_EQ(config["softwares"].size(), 5u);
    EXPECT_EQ(config["softwares"][1], json({{"key", "samarth"}, {"label", "SM"}}));
    EXPECT_EQ(config["company"], kSm);
    // Comparing the whole array also proves that there is just one branch record, and that it
    // holds the saved members plus the branch id.
    EXPECT_EQ(config["branches"], json::array({{{"branch_id", s.camp}, {"base_software", "eco_green"}, {"coverage", "full"}, {"components", json::object()}}}));
    EXPECT_EQ(config["users"][0]["user_id"], s.cashier);

    // With the user record gone the cashier falls back to the company's samarth, because the main
    // branch has no override of its own.
    ASSERT_EQ(admin.del("/compatibility/users/" + std::to_string(s.cashier)).status, 200);
    EXPECT_EQ(compat_of(cashier, s.main)["base_software"], "samarth");
    ASSERT_EQ(admin.del("/compatibility/branches/" + std::to_string(s.camp)).status, 200);
    EXPECT_EQ(compat_of(admin, s.camp)["base_software"], "samarth");

    // Each body has one fault. The coverage rows work as a pair: native belongs to quillmere
    // alone, so samarth with native and quillmere with full are both refused.
    const std::vector<std::pair<const char*, json>> bad = {
        {"an unknown profile", {{"base_software", "tally"}}},
        {"native coverage for an imitated profile", {{"base_software", "samarth"}, {"coverage", "native"}}},
        {"full coverage for the native profile", {{"base_software", "quillmere"}, {"coverage", "full"}}},
        {"an unknown component", {{"base_software", "samarth"}, {"components", {{"colours", "marg"}}}}},
        {"a component naming no profile", {{"base_software", "samarth"}, {"components", {{"keyboard", "x"}}}}},
        {"components as a list", {{"base_software", "samarth"}, {"components", json::array()}}},
    };
    for (const auto& [name, body] : bad) EXPECT_EQ(admin.put("/compatibility/company", body).status, 422) << name;
    EXPECT_EQ(admin.get("/compatibility").body["data"]["company"], kSm) << "a refused body changes nothing";

    // Another company's branch or user is not found.
    const int64_t other = s.shop.add_company("second");
    const int64_t far = s.shop.add_record("branches", other, {{"name", "Far"}, {"code", "FAR"}});
    s.shop.add_user("elsewhere@example.com", {"settings.manage", "users.manage"}, other, 0);
    const std::string far_path = "/compatibility/branches/" + std::to_string(far);
    const std::string elsewhere = "/compatibility/users/" + std::to_string(s.shop.user_id("elsewhere@example.com"));
    EXPECT_EQ(admin.put(far_path, kSm).status, 404);
    EXPECT_EQ(admin.del(far_path).status, 404);
    EXPECT_EQ(admin.put(elsewhere, kSm).status, 404);
    EXPECT_EQ(admin.del(elsewhere).status, 404);
    // An id that doesn't exist gets the same 404 as a branch of another company, so the status
    // doesn't tell the two apart.
    EXPECT_EQ(admin.put("/compatibility/branches/999999", kSm).status, 404);
}

// Saves the key overrides for one profile and reads them back as another user, since they hold for
// the whole company.
TEST(CompatibilityAdmin, CompanyKeysPerProfile) {
    Shop s;
    Api admin = s.shop.signed_in("admin");
    Api cashier = s.shop.signed_in("cashier");
    // The three overrides cover the kinds of value that are allowed: a key, an empty string and
    // null. All three must come back as sent, so neither the empty string nor the null may be
    // dropped or turned into the other.
    const json body = {{"overrides", {{"open:items", "Ctrl+Shift+Y"}, {"date", ""}, {"print", nullptr}}},
                       {"effective", {{"open:items", {{"keys", "Ctrl+Shift+Y"}, {"context", "menu"}}},
                                      {"date", {{"keys", nullptr}, {"context", "screen"}}}}},
                       {"allow_conflicts", true}};
    ASSERT_EQ(admin.put("/compatibility/shortcuts/samarth", body).status, 200);
    EXPECT_EQ(cashier.get("/compatibility/shortcuts/samarth").body["data"]["overrides"], body["overrides"]);
    EXPECT_EQ(cashier.get("/compatibility/shortcuts/marg").body["data"]["overrides"], json::object());

    // Bodies refused with 422. An action is checked against the profile in the path: open:items is
    // taken for samarth above, open:customers is not.
    const std::vector<std::pair<const char*, json>> bad = {
        {"another profile's menu action", {{"overrides", {{"open:customers", "F2"}}}}},
        {"an unknown action", {{"overrides", {{"launch", "F2"}}}}},
        {"a 33-character key", {{"overrides", {{"date", std::string(33, 'K')}}}}},
        {"a number as key", {{"overrides", {{"date", 2}}}}},
        {"an effective entry without context", {{"effective", {{"date", {{"keys", "F2"}}}}}}},
        {"allow_conflicts as text", {{"allow_conflicts", "yes"}}},
    };
    for (const auto& [name, b] : bad) EXPECT_EQ(admin.put("/compatibility/shortcuts/samarth", b).status, 422) << name;
    // An unknown profile is part of the path and not of the body, hence 404 and not 422.
    EXPECT_EQ(admin.put("/compatibility/shortcuts/tally", json::object()).status, 404);
    // Also shows that effective and allow_conflicts may be left out. With the 33-character row
    // above it pins the limit from both sides.
    EXPECT_EQ(admin.put("/compatibility/shortcuts/samarth", {{"overrides", {{"date", std::string(32, 'K')}}}}).status,
              200)
        << "32 characters are allowed";
}

// Takes one record of every kind through an export, then imports the file into a company where the
// branch and user don't exist, and back into the first one.
TEST(CompatibilityAdmin, ExportAndImport) {
    Shop s;
    Api admin = s.shop.signed_in("admin");
    ASSERT_EQ(admin.put("/compatibility/company", kSm).status, 200);
    ASSERT_EQ(admin.put("/compatibility/branches/" + std::to_string(s.camp), kEco).status, 200);
    ASSERT_EQ(admin.put("/compatibility/users/" + std::to_string(s.cashier), kEco).status, 200);
    ASSERT_EQ(admin.put("/compatibility/shortcuts/samarth", {{"overrides", {{"open:items", "Ctrl+Shift+Y"}}}}).status, 200);
    ASSERT_EQ(admin.put("/compatibility/menu/samarth", {{"items", {{{"menu_key", "samarth/window"}, {"hidden", true}}}}}).status, 200);

    Reply file = admin.get("/compatibility/export");
    ASSERT_EQ(file.status, 200);
    EXPECT_NE(file.headers.find("Content-Disposition")->second.find("compatibility-settings.json"), std::string::npos);
    const json exported = file.body;
    EXPECT_EQ(exported["company"], kSm);
    // The file names branches by code and users by e-mail, not by id, which is what lets an import
    // look them up in another company.
    EXPECT_EQ(exported["branches"][0]["code"], "CAMP");
    EXPECT_EQ(exported["users"][0]["email"], "cashier@example.com");
    EXPECT_EQ(exported["shortcuts"]["samarth"]["overrides"]["open:items"], "Ctrl+Shift+Y");
    EXPECT_EQ(exported["menus"]["samarth"][0]["hidden"], true);

    // Into another company: the branch code and the e-mail exist only in the first one.
    const int64_t other = s.shop.add_company("second");
    s.shop.add_record("branches", other, {{"name", "Camp two"}, {"code", "CAMP2"}});
    s.shop.add_user("boss@example.com", {"settings.manage"}, other, 0);
    Api boss = s.shop.signed_in("boss@example.com");
    Reply imported = upload(boss, exported.dump());
    ASSERT_EQ(imported.status, 200) << imported.body.dump();
    // Only the company record counts here. The branch and the user of the file are skipped and
    // reported by code and e-mail, branches first, while the import as a whole still succeeds.
    EXPECT_EQ(imported.body["data"]["profiles"], 1);
    EXPECT_EQ(imported.body["data"]["skipped"], json::array({"CAMP", "cashier@example.com"}));
    // The import doesn't create a branch for an unknown code.
    EXPECT_EQ(boss.get("/compatibility").body["data"]["branches"], json::array());
    EXPECT_EQ(boss.get("/compatibility/shortcuts/samarth").body["data"]["overrides"]["open:items"], "Ctrl+Shift+Y");
    EXPECT_EQ(admin.get("/compatibility").body["data"]["users"].size(), 1u) << "the first company is untouched";

    // Back into the first company, after changes: the same state again.
    ASSERT_EQ(admin.put("/compatibility/company", kEco).status, 200);
    ASSERT_EQ(admin.del("/compatibility/branches/" + std::to_string(s.camp)).status, 200);
    json bent = exported;
    bent["menus"]["samarth"] = {{{"menu_key", ""}}};  // refused as PUT /compatibility/menu would refuse it
    Reply again = upload(admin, bent.dump());
    ASSERT_EQ(again.status, 200) << again.body.dump();
    // The company, the CAMP branch and the cashier make three. The refused menu is reported by its
    // name and doesn't hold back the other sections.
    EXPECT_EQ(again.body["data"]["profiles"], 3);
    EXPECT_EQ(again.body["data"]["skipped"], json::array({"menu samarth"}));
    json config = admin.get("/compatibility").body["data"];
    EXPECT_EQ(config["company"], kSm);
    EXPECT_EQ(config["branches"][0]["branch_id"], s.camp);

    // Three ways to be malformed: no JSON at all, a list where an object is needed, and a section
    // that is an object where a list is needed.
    EXPECT_EQ(upload(admin, "{not json").status, 422);
    EXPECT_EQ(upload(admin, "[1, 2]").status, 422);
    EXPECT_EQ(upload(admin, R"({"branches": {"code": "CAMP"}})").status, 422);
    std::string big = exported.dump();
    // Trailing blanks are valid JSON whitespace, so size alone decides. The text grows to
    // 1,048,577 bytes and gets 413; one byte less is 1,048,576 and is taken. The export must be
    // smaller than the limit, because the subtraction is unsigned and would wrap round.
    big.append(1024 * 1024 + 1 - big.size(), ' ');
    EXPECT_EQ(upload(admin, big).status, 413);
    big.pop_back();
    EXPECT_EQ(upload(admin, big).status, 200) << "exactly 1 MiB is taken";
}

// A save replaces only the members it names. Each step sends some of them and checks that the rest
// stay as stored.
TEST(CompatibilityAdmin, PreferencesMergeByMember) {
    Shop s;
    Api cashier = s.shop.signed_in("cashier");
    // Reads through /auth/me each time, so the checks see what was stored and not what the PUT
    // echoed.
    auto prefs = [&] {
        Reply me = cashier.get("/auth/me");
        return me.body["user"]["preferences"];
    };
    const json native = {{"save", "Ctrl+Shift+S"}, {"print", ""}};
    Reply first = cashier.put("/auth/preferences", {{"preferences", {{"theme", "dark"}, {"shortcuts", native}}}});
    ASSERT_EQ(first.status, 200) << first.body.dump();
    EXPECT_EQ(first.body["data"]["preferences"]["shortcuts"], native);
    EXPECT_EQ(prefs()["theme"], "dark");

    // Names theme again but leaves shortcuts out: theme must change to light while the stored
    // shortcuts stay.
    const json sm = {{"samarth", {{"open:items", "Ctrl+Shift+Y"}}}};
    ASSERT_EQ(cashier.put("/auth/preferences", {{"preferences", {{"shortcut_profiles", sm}, {"theme", "light"}}}}).status, 200);
    json after = prefs();
    EXPECT_EQ(after["shortcuts"], native) << "a samarth save keeps the stored shortcuts";
    EXPECT_EQ(after["shortcut_profiles"], sm);
    EXPECT_EQ(after["theme"], "light");

    // The names a0 to a200 are all different, so the object really holds 201 members.
    json many = json::object();
    for (int i = 0; i < 201; ++i) many["a" + std::to_string(i)] = "F2";
    const std::vector<std::pair<const char*, json>> bad = {
        {"theme blue", {{"theme", "blue"}}},
        {"201 bindings", {{"shortcuts", many}}},
        {"a key as number", {{"shortcuts", {{"save", 1}}}}},
        {"the native profile under shortcut_profiles", {{"shortcut_profiles", {{"quillmere", json::object()}}}}},
        {"an unknown profile", {{"shortcut_profiles", {{"tally", json::object()}}}}},
        {"preferences as text", "dark"},
    };
    for (const auto& [name, p] : bad)
        EXPECT_EQ(cashier.put("/auth/preferences", {{"preferences", p}}).status, 422) << name;
    EXPECT_EQ(prefs(), after) << "a refused body changes nothing";
}

}  // namespace compatibility_admin_test
