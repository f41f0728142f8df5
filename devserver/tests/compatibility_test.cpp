// The compatibility profile in the session, the company's menu overrides and the first-run answer.
#include <gtest/gtest.h>

#include "api_fixture.h"

namespace compatibility_test {

using namespace devserver;
using namespace devserver::testing;

// Writes the record straight into the store and so passes by the checks of the PUT routes. The
// tests need this to store values a route would refuse, such as a component naming no profile. The
// company is fixed at 1 and the coverage at full; target is 0 for the company level, otherwise the
// id of the branch or user.
void set_level(DemoShop& shop, const std::string& scope, int64_t target, const std::string& software,
               const json& components = json::object()) {
    shop.store().write([&](Db& db) {
        db.prepare(
              "INSERT INTO compat_profiles(company_id, scope, target_id, base_software, coverage, components, "
              "updated_at) "
              "VALUES (1, ?, ?, ?, 'full', ?, '2027-01-01T00:00:00Z')")
            .bind(1, scope)
            .bind(2, target)
            .bind(3, software)
            .bind(4, components.dump())
            .run();
    });
}

// Returns the whole session body, as the tests read experience_prompt next to compatibility. The
// extra headers are cleared on both sides of the call so that a branch doesn't carry over to the
// next one.
json me(Api& api, int64_t branch = 0) {
    api.extra.clear();
    if (branch) api.extra.emplace("X-Branch-Id", std::to_string(branch));
    Reply r = api.get("/auth/me");
    EXPECT_EQ(r.status, 200) << r.body.dump();
    api.extra.clear();
    return r.body;
}

// Adds one level at a time and reads the session after each. The order is part of the test: a user
// record written first would hide the company and branch levels from the admin.
TEST(Compatibility, TheSessionResolvesUserOverBranchOverCompany) {
    DemoShop shop;
    Api admin = shop.signed_in("admin");
    const int64_t main = shop.branch_id("MAIN"), camp = shop.branch_id("CAMP");
    // Both ids must be non-zero, because me() takes 0 as no branch and would quietly leave the
    // header out.
    ASSERT_TRUE(main && camp);

    // Without any record the answer is still complete: the native profile, a null id, and all
    // eleven components filled in.
    json none = me(admin)["compatibility"];
    EXPECT_EQ(none["scope"], "default");
    EXPECT_EQ(none["level"], "default");
    EXPECT_EQ(none["id"], nullptr);
    EXPECT_EQ(none["configured"], false);
    EXPECT_EQ(none["base_software"], "quillmere");
    EXPECT_EQ(none["coverage"], "native");
    ASSERT_EQ(none["effective"].size(), 11u);
    for (const auto& [component, profile] : none["effective"].items()) EXPECT_EQ(profile, "quillmere") << component;

    set_level(shop, "company", 0, "samarth");
    // One component names a real profile and the other doesn't, so the cases below can show both
    // an override and the fall back to the base.
    set_level(shop, "branch", camp, "eco_green", {{"keyboard", "marg"}, {"theme", "nonsense"}});
    struct Case {
        const char* name;
        int64_t branch;
        const char* scope;
        const char* software;
        const char* keyboard;
    };
    // In the main branch every component checked is samarth. In the camp branch navigation is
    // eco_green from the base, the keyboard is marg from its override, and the theme is eco_green
    // again because "nonsense" is no profile.
    const std::vector<Case> cases = {
        {"the company default in the main branch", main, "company", "samarth", "samarth"},
        {"the camp branch's override only with that branch active", camp, "branch", "eco_green", "marg"},
    };
    for (const auto& k : cases) {
        json c = me(admin, k.branch)["compatibility"];
        EXPECT_EQ(c["scope"], k.scope) << k.name;
        EXPECT_EQ(c["base_software"], k.software) << k.name;
        EXPECT_EQ(c["effective"]["navigation"], k.software) << k.name;
        EXPECT_EQ(c["effective"]["keyboard"], k.keyboard) << k.name;
        EXPECT_EQ(c["effective"]["theme"], k.software) << k.name << ": a component naming no profile follows the base";
        EXPECT_EQ(c["configured"], true) << k.name;
    }

    // The user level wins even with the camp branch active, and it wins as a whole: the keyboard
    // is medivision, not the marg of the branch. Components of a lower level aren't mixed in.
    set_level(shop, "user", shop.user_id("admin@example.com"), "medivision");
    json mine = me(admin, camp)["compatibility"];
    EXPECT_EQ(mine["scope"], "user");
    EXPECT_EQ(mine["effective"]["keyboard"], "medivision");
    Api cashier = shop.signed_in("cashier");
    EXPECT_EQ(me(cashier, main)["compatibility"]["base_software"], "samarth")
        << "another user keeps the company default";

    // A stored record is read with its defaults.
    shop.store().write([](Db& db) {
        // Puts values into the record that no route would accept. An unknown base reads as
        // quillmere and a list in place of the components reads as an empty object, so a damaged
        // record doesn't break the session.
        db.prepare("UPDATE compat_profiles SET base_software = 'gone', components = '[]' WHERE scope = 'user'").run();
    });
    json odd = me(admin)["compatibility"];
    EXPECT_EQ(odd["base_software"], "quillmere");
    EXPECT_EQ(odd["components"], json::object());

    const int64_t other = shop.add_company("second");
    shop.add_user("elsewhere@example.com", {"settings.manage"}, other, 0);
    Api elsewhere = shop.signed_in("elsewhere@example.com");
    EXPECT_EQ(me(elsewhere)["compatibility"]["scope"], "default") << "profiles belong to their company";
}

// The question is put to a user who holds settings.manage and hasn't answered, as long as the
// company has no default. The steps must keep their order: the manager answers "later" before the
// deputy picks a profile, as that pick ends the question for everyone.
TEST(Compatibility, TheFirstRunQuestion) {
    DemoShop shop;
    shop.add_user("manager@example.com", {"settings.manage"});
    shop.add_user("deputy@example.com", {"settings.manage"});
    Api manager = shop.signed_in("manager@example.com");
    Api deputy = shop.signed_in("deputy@example.com");
    Api admin = shop.signed_in("admin");
    Api cashier = shop.signed_in("cashier");

    EXPECT_EQ(me(manager)["experience_prompt"], true);
    EXPECT_EQ(me(admin)["experience_prompt"], false) << "the demo shop's users have answered";
    EXPECT_EQ(me(cashier)["experience_prompt"], false) << "only settings.manage users are asked";

    EXPECT_EQ(cashier.post("/compatibility/experience", {{"choice", "samarth"}}).status, 403);
    // An unknown profile, a number and a missing choice.
    for (const json& bad : {json{{"choice", "tally"}}, json{{"choice", 3}}, json::object()})
        EXPECT_EQ(manager.post("/compatibility/experience", bad).status, 422) << bad.dump();

    Reply later = manager.post("/compatibility/experience", {{"choice", "later"}});
    ASSERT_EQ(later.status, 200) << later.body.dump();
    EXPECT_EQ(later.body["data"]["compatibility"]["scope"], "default") << "later sets nothing";
    EXPECT_EQ(me(manager)["experience_prompt"], false);
    EXPECT_EQ(me(deputy)["experience_prompt"], true) << "the answer is the user's own";

    Reply samarth = deputy.post("/compatibility/experience", {{"choice", "samarth"}, {"coverage", "full"}});
    ASSERT_EQ(samarth.status, 200) << samarth.body.dump();
    // Read as the cashier to show that the deputy's answer became the company's default and not a
    // setting of the deputy. Components weren't sent, so they are stored empty.
    json c = me(cashier)["compatibility"];
    EXPECT_EQ(c["scope"], "company");
    EXPECT_EQ(c["coverage"], "full");
    EXPECT_EQ(c["components"], json::object());
    EXPECT_EQ(c["effective"]["navigation"], "samarth");

    shop.add_user("late@example.com", {"settings.manage"});
    Api late = shop.signed_in("late@example.com");
    EXPECT_EQ(me(late)["experience_prompt"], false) << "the company has a default now";
    // A user who isn't prompted may still answer, and the answer replaces the company's default.
    // No coverage is sent, and for quillmere it becomes native.
    ASSERT_EQ(late.post("/compatibility/experience", {{"choice", "quillmere"}}).status, 200);
    EXPECT_EQ(me(cashier)["compatibility"]["coverage"], "native");
}

// Overrides are kept per company and per profile. Anyone signed in may read them, but writing is
// refused to the cashier.
TEST(Compatibility, MenuOverridesPerCompanyAndProfile) {
    DemoShop shop;
    Api admin = shop.signed_in("admin");
    Api cashier = shop.signed_in("cashier");

    EXPECT_EQ(cashier.get("/compatibility/menu/samarth").body, json({{"data", json::array()}}));
    // The query key comes twice. The later entry replaces the earlier one entirely instead of
    // merging with it: the sort of 25 is gone and the label is "Queries". A null hidden is read as
    // false.
    const json items = {{{"menu_key", "samarth/utilities"}, {"hidden", true}},
                        {{"menu_key", "samarth/query"}, {"label", "Lookups"}, {"sort", 25}},
                        {{"menu_key", "samarth/query"}, {"label", "Queries"}, {"hidden", nullptr}}};
    Reply put = admin.put("/compatibility/menu/samarth", {{"items", items}});
    ASSERT_EQ(put.status, 200) << put.body.dump();
    // Members left out of the request come back filled in, with false for hidden and null for
    // label and sort.
    const json stored =
        json::array({{{"menu_key", "samarth/utilities"}, {"hidden", true}, {"label", nullptr}, {"sort", nullptr}},
                     {{"menu_key", "samarth/query"}, {"hidden", false}, {"label", "Queries"}, {"sort", nullptr}}});
    EXPECT_EQ(cashier.get("/compatibility/menu/samarth").body["data"], stored)
        << "a key sent twice keeps its last entry";
    EXPECT_EQ(cashier.get("/compatibility/menu/marg").body["data"], json::array());

    EXPECT_EQ(cashier.put("/compatibility/menu/samarth", {{"items", json::array()}}).status, 403);
    EXPECT_EQ(admin.put("/compatibility/menu/tally", {{"items", json::array()}}).status, 404);

    // Every key is different, so dropping duplicates can't bring the list below 2001.
    json many = json::array();
    for (int i = 0; i < 2001; ++i) many.push_back({{"menu_key", "k" + std::to_string(i)}});
    const std::vector<std::pair<const char*, json>> bad = {
        {"a 201-character key", {{"items", {{{"menu_key", std::string(201, 'k')}}}}}},
        {"an empty key", {{"items", {{{"menu_key", ""}}}}}},
        {"a 101-character label", {{"items", {{{"menu_key", "a"}, {"label", std::string(101, 'l')}}}}}},
        {"a text sort", {{"items", {{{"menu_key", "a"}, {"sort", "first"}}}}}},
        {"a text hidden", {{"items", {{{"menu_key", "a"}, {"hidden", "yes"}}}}}},
        {"an entry that is no object", {{"items", {7}}}},
        {"no items", json::object()},
        {"2001 items", {{"items", many}}},
    };
    for (const auto& [name, body] : bad) {
        Reply r = admin.put("/compatibility/menu/samarth", body);
        EXPECT_EQ(r.status, 422) << name << ": " << r.body.dump();
    }
    EXPECT_EQ(admin.get("/compatibility/menu/samarth").body["data"], stored) << "a refused request changes nothing";
    // Sent after the comparison with the stored list, because this request is accepted and writes.
    Reply fine = admin.put("/compatibility/menu/samarth",
                           {{"items", {{{"menu_key", std::string(200, 'k')}, {"label", std::string(100, 'l')}}}}});
    EXPECT_EQ(fine.status, 200) << "the limits themselves are allowed";

    const int64_t other = shop.add_company("second");
    shop.add_user("elsewhere@example.com", {"settings.manage"}, other, 0);
    Api elsewhere = shop.signed_in("elsewhere@example.com");
    EXPECT_EQ(elsewhere.get("/compatibility/menu/samarth").body["data"], json::array())
        << "overrides belong to their company";
    EXPECT_EQ(Api(shop.port()).get("/compatibility/menu/samarth").status, 401);
}

// Tries the full and the empty shop with a user from each of the two companies, four sign-ins in
// all. A seed that forgot to record the answer would greet its users with the question.
TEST(Compatibility, EverySeedFlavourHasAnsweredTheFirstRunQuestion) {
    for (bool empty : {false, true}) {
        DemoShop shop([empty](Options& o) {
            o.empty_shop = empty;
            o.seed = "demo-two-companies";
        });
        for (const char* who : {"admin", "owner@north.example.com"}) {
            Api api = shop.signed_in(who);
            EXPECT_EQ(me(api)["experience_prompt"], false) << who << (empty ? " in the empty shop" : "");
        }
    }
}

}  // namespace compatibility_test
