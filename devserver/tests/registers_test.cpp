// The shop's registers over a real loopback socket: branches, financial years, licences and
// assets, their checks and who may write them.
#include <httplib.h>

#include <thread>

#include "api_fixture.h"

namespace registers_test {

using namespace devserver;
using namespace devserver::testing;

// Signs users in to a demo shop, writes years, branches, licences and assets through the HTTP API
// and reads them back, checking both the answer and what was stored. The tables of refused bodies
// expect 422 with the offending field named under `errors`. Each test builds its own shop, so rows
// made in one do not reach another; within a test, later steps use the ids and counts that earlier
// steps left. Two small helpers fetch the year list and count its current years, because exactly
// one may be current.
json years_of(Api& api) { return api.get("/financial-years").body["data"]; }

// An entry without `is_current` counts as not current, so a list lacking the flag gives 0 and
// fails a check for 1.
int current_count(const json& years) {
    int n = 0;
    for (const auto& y : years) n += y.value("is_current", false) ? 1 : 0;
    return n;
}

TEST(Registers, EightConcurrentSetCurrentLeaveOneCurrentYear) {
    DemoShop shop;
    Api admin = shop.signed_in("admin@example.com");
    std::vector<int64_t> ids;
    // Six years, each named from its two ends: 2030 gives 2030-31, running from 2030-04-01 to
    // 2031-03-31.
    for (int y = 2030; y < 2036; ++y) {
        const Reply r = admin.post("/financial-years", {{"name", std::to_string(y) + "-" + std::to_string((y + 1) % 100)},
                                                        {"start_date", std::to_string(y) + "-04-01"},
                                                        {"end_date", std::to_string(y + 1) + "-03-31"}});
        ASSERT_EQ(r.status, 201) << r.body.dump();
        ids.push_back(r.body["data"]["id"]);
    }
    std::vector<std::thread> threads;
    // The threads share this counter, so it is atomic. They only count failures, and the main
    // thread judges the total after the join.
    std::atomic<int> failures{0};
    // Eight threads share six ids: t % 6 sends threads 6 and 7 to the first two years again, so
    // writes compete for the same row as well as for different ones. `t` is captured by copy
    // because the loop goes on changing it.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            Api api = shop.signed_in("admin@example.com");
            if (api.put("/financial-years/" + std::to_string(ids[t % ids.size()]), {{"is_current", true}}).status != 200) ++failures;
        });
    // The writes must be over before the list is read, and destroying a thread that was not joined
    // would end the process.
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    const json years = years_of(admin);
    EXPECT_EQ(current_count(years), 1) << years.dump();

    // The session's year follows the current one, not the calendar.
    const json me = admin.get("/auth/me").body;
    // Which year wins depends on thread timing, so its name is looked up instead of being fixed in
    // the test.
    std::string current;
    for (const auto& y : years)
        if (y["is_current"] == true) current = y["name"];
    EXPECT_EQ(me["financial_year"]["name"], current) << me.dump();
}

TEST(Registers, YearWritesAreChecked) {
    DemoShop shop;
    Api admin = shop.signed_in("admin@example.com");
    const json seeded = years_of(admin);
    // Two years is the baseline: finding two again after the refused posts shows that none of them
    // was stored.
    ASSERT_EQ(seeded.size(), 2u);
    EXPECT_EQ(current_count(seeded), 1);
    const std::string taken = seeded[0]["name"];

    struct Case {
        const char* what;
        json body;
        const char* field;
    };
    // Near misses where a limit allows them: 21 characters is one over the name limit, and
    // 2040-03-31 is the day before the start. The taken name is read from the seeded list, so it
    // clashes whatever the seed calls it.
    const Case cases[] = {
        {"no name", {{"name", ""}, {"start_date", "2040-04-01"}, {"end_date", "2041-03-31"}}, "name"},
        {"name over 20", {{"name", std::string(21, 'y')}, {"start_date", "2040-04-01"}, {"end_date", "2041-03-31"}}, "name"},
        {"name taken", {{"name", taken}, {"start_date", "2040-04-01"}, {"end_date", "2041-03-31"}}, "name"},
        {"end before start", {{"name", "2040-41"}, {"start_date", "2040-04-01"}, {"end_date", "2040-03-31"}}, "end_date"},
        {"no start", {{"name", "2040-41"}, {"end_date", "2041-03-31"}}, "start_date"},
        {"bad date", {{"name", "2040-41"}, {"start_date", "01/04/2040"}, {"end_date", "2041-03-31"}}, "start_date"},
    };
    for (const auto& c : cases) {
        const Reply r = admin.post("/financial-years", c.body);
        EXPECT_EQ(r.status, 422) << c.what;
        EXPECT_TRUE(r.body["errors"].contains(c.field)) << c.what << ": " << r.body.dump();
    }
    EXPECT_EQ(years_of(admin).size(), 2u);

    // A new current year takes the place of the old one in one step.
    const Reply made = admin.post("/financial-years", {{"name", "FY2040"}, {"start_date", "2040-04-01"}, {"end_date", "2041-03-31"},
                                                       {"is_current", true}});
    ASSERT_EQ(made.status, 201) << made.body.dump();
    EXPECT_EQ(current_count(years_of(admin)), 1);
    EXPECT_EQ(admin.get("/auth/me").body["financial_year"]["name"], "FY2040");

    const std::string path = "/financial-years/" + std::to_string(made.body["data"]["id"].get<int64_t>());
    // An update cannot clear the current flag, which would leave the shop with no current year. It
    // also refuses a rename, a lock given as text, and a body with no members.
    for (const json& bad : {json{{"is_current", false}}, json{{"name", "x"}}, json{{"is_locked", "yes"}}, json::object()})
        EXPECT_EQ(admin.put(path, bad).status, 422) << bad.dump();
    EXPECT_EQ(admin.put(path, {{"is_locked", true}}).status, 200);
    // Row 0 is the year locked above: the list puts FY2040, which starts later than the seeded
    // years, first.
    EXPECT_EQ(years_of(admin)[0]["is_locked"], true);
    EXPECT_EQ(admin.put("/financial-years/999999", {{"is_locked", true}}).status, 404);
}

TEST(Registers, BranchCodesAreUniqueAndTheMainBranchIsTheServers) {
    DemoShop shop;
    Api admin = shop.signed_in("admin@example.com");
    const json branches = admin.get("/branches").body["data"];
    ASSERT_FALSE(branches.empty());
    // The list starts with the main branch. Its code serves below for the clashes and its id for
    // the refused delete.
    EXPECT_EQ(branches[0]["is_main"], true);
    const std::string code = branches[0]["code"];

    Reply r = admin.post("/branches", {{"name", "Copy"}, {"code", code}});
    EXPECT_EQ(r.status, 422);
    EXPECT_TRUE(r.body["errors"].contains("code")) << r.body.dump();
    EXPECT_EQ(admin.post("/branches", {{"name", "No code"}}).status, 422);

    r = admin.post("/branches", {{"name", "Hill Road"}, {"code", "HILL"}, {"state_code", "27"}, {"is_main", true}});
    ASSERT_EQ(r.status, 201) << r.body.dump();
    // The post asks for `is_main` true and is still accepted, but the flag comes back false: a
    // client cannot make a second main branch this way.
    EXPECT_EQ(r.body["data"]["is_main"], false);
    const std::string hill = "/branches/" + std::to_string(r.body["data"]["id"].get<int64_t>());
    // Saving a branch with its own code is no clash; another's is.
    EXPECT_EQ(admin.put(hill, {{"name", "Hill Road"}, {"code", "HILL"}}).status, 200);
    EXPECT_EQ(admin.put(hill, {{"code", code}}).status, 422);
    // A state code is the short form, such as the 27 accepted above; a state's name is refused.
    EXPECT_EQ(admin.put(hill, {{"state_code", "Maharashtra"}}).status, 422);
    // The new branch shows in the session's branch list.
    const json me = admin.get("/auth/me").body;
    bool listed = false;
    // The code is checked to be text before it is compared, so a branch without one is passed
    // over.
    for (const auto& b : me["branches"]) listed = listed || (b["code"].is_string() && b["code"] == "HILL");
    EXPECT_TRUE(listed) << me.dump();
    // The main branch stays.
    EXPECT_EQ(admin.del("/branches/" + std::to_string(branches[0]["id"].get<int64_t>())).status, 422);
}

TEST(Registers, LicencesAndAssetsAreCheckedAndSorted) {
    DemoShop shop;
    Api admin = shop.signed_in("admin@example.com");
    ASSERT_EQ(admin.post("/licences", {{"type", "gst"}, {"number", "27AAAA"}, {"expiry_date", "2030-01-01"}}).status, 201);
    // Sent without a type or reminder days to show the defaults filled in: `drug_licence` and 30.
    // The branch id comes back as a branch object with a name.
    const Reply dl = admin.post("/licences", {{"number", "MH-20B-1"}, {"expiry_date", "2028-06-30"}, {"branch_id", 1}});
    ASSERT_EQ(dl.status, 201) << dl.body.dump();
    EXPECT_EQ(dl.body["data"]["type"], "drug_licence");
    EXPECT_EQ(dl.body["data"]["reminder_days"], 30);
    EXPECT_TRUE(dl.body["data"]["branch"].contains("name"));
    ASSERT_EQ(admin.post("/licences", {{"type", "fire"}, {"number", "F-1"}}).status, 201);
    const json rows = admin.get("/licences").body["data"];
    // The demo shop starts without licences, so these three rows are the ones posted above and
    // their positions can be checked exactly.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["number"], "MH-20B-1");  // soonest expiry first, none last
    EXPECT_EQ(rows[2]["number"], "F-1");

    struct Case {
        const char* path;
        json body;
        const char* field;
    };
    // The expiry case ends one day before its issue date, and the branch case names an id that no
    // branch has, so the reference is looked up before a licence is stored.
    const Case cases[] = {
        {"/licences", {{"type", "passport"}, {"number", "X"}}, "type"},
        {"/licences", {{"type", "gst"}}, "number"},
        {"/licences", {{"number", "X"}, {"reminder_days", -1}}, "reminder_days"},
        {"/licences", {{"number", "X"}, {"issue_date", "2030-01-02"}, {"expiry_date", "2030-01-01"}}, "expiry_date"},
        {"/licences", {{"number", "X"}, {"branch_id", 999}}, "branch_id"},
        {"/assets", {{"category", "fridge"}}, "name"},
        {"/assets", {{"name", "Fridge"}, {"category", "spaceship"}}, "category"},
        {"/assets", {{"name", "Fridge"}, {"cost", -5}}, "cost"},
        {"/assets", {{"name", "Fridge"}, {"amc_expiry", "31/03/2030"}}, "amc_expiry"},
    };
    for (const auto& c : cases) {
        const Reply r = admin.post(c.path, c.body);
        EXPECT_EQ(r.status, 422) << c.path << " " << c.body.dump();
        EXPECT_TRUE(r.body["errors"].contains(c.field)) << r.body.dump();
    }
    EXPECT_EQ(admin.post("/assets", {{"name", "Vaccine fridge"}, {"category", "fridge"}, {"cost", 45000}, {"amc_expiry", "2030-01-01"}}).status,
              201);
    // A null category is accepted, although an unknown one is refused above: the member may be
    // left open but not invented.
    EXPECT_EQ(admin.post("/assets", {{"name", "Shelf"}, {"category", nullptr}}).status, 201);
}

TEST(Registers, RightsTable) {
    DemoShop shop;
    shop.add_user("mediadmin@example.com", {"mediadmin.manage"});
    shop.add_user("settings@example.com", {"settings.manage"});
    shop.add_user("plain@example.com", {"sales.create"});
    struct Case {
        const char* who;
        const char* method;
        const char* path;
        json body;
        int status;
    };
    // Posted twice in the table, first by a user who is refused and then by one who may write it.
    // Had the refused post stored the year, the second would fail on a taken name.
    const json year = {{"name", "2050-51"}, {"start_date", "2050-04-01"}, {"end_date", "2051-03-31"}};
    // Reading branches and years needs neither managing right, but reading licences is refused to
    // the plain user. The two managing rights do not cover each other: `settings.manage` writes
    // years only, and `mediadmin.manage` writes branches, licences and assets but no years.
    const Case cases[] = {
        {"plain@example.com", "GET", "/branches", nullptr, 200},
        {"plain@example.com", "POST", "/branches", {{"name", "P"}, {"code", "P1"}}, 403},
        {"settings@example.com", "POST", "/branches", {{"name", "S"}, {"code", "S1"}}, 403},
        {"mediadmin@example.com", "POST", "/branches", {{"name", "M"}, {"code", "M1"}}, 201},
        {"plain@example.com", "GET", "/licences", nullptr, 403},
        {"mediadmin@example.com", "POST", "/licences", {{"number", "L"}}, 201},
        {"settings@example.com", "POST", "/assets", {{"name", "A"}}, 403},
        {"mediadmin@example.com", "POST", "/assets", {{"name", "A"}}, 201},
        {"plain@example.com", "GET", "/financial-years", nullptr, 200},
        {"mediadmin@example.com", "POST", "/financial-years", year, 403},
        {"plain@example.com", "PUT", "/financial-years/1", {{"is_locked", true}}, 403},
        {"settings@example.com", "POST", "/financial-years", year, 201},
    };
    for (const auto& c : cases) {
        Api api = shop.signed_in(c.who);
        const std::string m = c.method;
        // The table's null bodies belong to GET rows and are not sent.
        const Reply r = m == "GET" ? api.get(c.path) : m == "POST" ? api.post(c.path, c.body) : api.put(c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.who << " " << c.method << " " << c.path << ": " << r.body.dump();
    }
}

}  // namespace registers_test
