// Announcements with their time windows, the platform dashboard and the platform settings.
#include <gtest/gtest.h>

#include <httplib.h>

#include <map>
#include <set>

#include "api_fixture.h"
#include "rules/admin_platform.h"

namespace admin_platform_test {

using namespace devserver;
using namespace devserver::testing;

// Times typed in the console are checked first as plain conversions and then through a running
// server, together with announcements, dashboard, settings and route rights. A local text is read
// in the zone that the settings file names, answered in UTC, and compared with the server's clock
// to decide what shops see. The Platform fixture keeps one server for the suite, so zone, settings
// and announcements carry over from test to test. A test that changes the zone therefore has to
// put it back before the next one sends local times.
TEST(ConsoleTimes, ZoneLessTextIsReadInTheGivenZone) {
    const auto kolkata = TimeZone::named("Asia/Kolkata");
    const auto london = TimeZone::named("Europe/London");
    // Both pointers are used without a check below, so a zone that cannot be found stops the test
    // here.
    ASSERT_TRUE(kolkata && london);
    struct Case {
        const char* text;
        const TimeZone* zone;
        const char* utc;  // nullptr: refused
    };
    // 10:30 in Kolkata less 5:30 is 05:00, and 03:00 falls back to 21:30 of the day before. London
    // is an hour ahead of UTC in July and level with it in January. A text with its own Z or
    // offset ignores the given zone. Dates that do not exist, hour 24, another notation and empty
    // text are refused, not rounded to something near.
    const Case cases[] = {
        {"2026-12-20T10:30", kolkata.get(), "2026-12-20T05:00:00Z"},
        {"2026-12-20T03:00", kolkata.get(), "2026-12-19T21:30:00Z"},
        {"2026-12-20T10:30:15", kolkata.get(), "2026-12-20T05:00:15Z"},
        {"2026-07-01T10:00", london.get(), "2026-07-01T09:00:00Z"},
        {"2026-01-01T10:00", london.get(), "2026-01-01T10:00:00Z"},
        {"2026-12-20T05:00:00Z", kolkata.get(), "2026-12-20T05:00:00Z"},
        {"2026-12-20T10:30:00+05:30", london.get(), "2026-12-20T05:00:00Z"},
        {"2026-12-20T10:30:00.000Z", kolkata.get(), "2026-12-20T10:30:00Z"},
        {"2026-02-30T10:00", kolkata.get(), nullptr},
        {"2026-12-20T24:00", kolkata.get(), nullptr},
        {"20/12/2026 10:30", kolkata.get(), nullptr},
        {"", kolkata.get(), nullptr},
    };
    for (const auto& c : cases) {
        const auto t = console_instant(c.text, *c.zone);
        // Both sides turn "no value" into the word refused, so one comparison covers accepted and
        // refused texts.
        EXPECT_EQ(t ? iso_time(*t) : std::string("refused"), c.utc ? c.utc : "refused") << c.text;
    }
}

class Platform : public ::testing::Test {
protected:
    static inline std::unique_ptr<TempDir> dir;
    static inline std::unique_ptr<RunningServer> server;
    static inline std::string password = random_password();

    static void SetUpTestSuite() {
        dir = std::make_unique<TempDir>();
        Options o;
        o.data_dir = (dir->path / "data").string();
        o.web_root = (dir->path / "web").string();
        o.seed = "console";
        // The seeded accounts are all signed in with this one password through as().
        o.admin_password = password;
        server = std::make_unique<RunningServer>(o);
    }
    static void TearDownTestSuite() {
        // Stopped before its directory is deleted, because the database in it is open until then.
        server.reset();
        dir.reset();
    }
    static Api as(const std::string& who) {
        Api api(server->server.port());
        auto r = api.login(who, password);
        EXPECT_EQ(r.status, 200) << who << ": " << r.body.dump();
        return api;
    }
    static std::string utc_in(int64_t seconds) { return iso_time(server->server.clock()() + seconds); }
    // A local Kolkata text for an instant, as the page's inputs send it.
    static std::string kolkata_text(int64_t seconds) {
        // 19800 seconds are five and a half hours. Added to the instant, they make the UTC digits
        // read as Kolkata time: 05:00:00Z comes out as 10:30. The server's own clock is used, so
        // the result is relative to the time the server judges by.
        const std::string z = iso_time(server->server.clock()() + seconds + 19800);
        // Sixteen characters end after the minutes. Dropping the seconds moves the instant back by
        // less than a minute, so callers need offsets well above that.
        return z.substr(0, 16);
    }
};

TEST_F(Platform, AnnouncementRulesAndTimesReadInThePlatformZone) {
    Api owner = as("owner@quillmere.test");
    struct Bad {
        json body;
        const char* field;
    };
    // Each row breaks one rule, so the field named in the error is certain. Blanks alone are no
    // title, an end one minute before the start is refused, and the text "yes" does not pass for a
    // boolean.
    const Bad bad[] = {
        {{{"title", "   "}}, "title"},
        {{{"title", std::string(256, 'T')}}, "title"},
        {{{"title", "T"}, {"body", std::string(5001, 'b')}}, "body"},
        {{{"title", "T"}, {"level", "urgent"}}, "level"},
        {{{"title", "T"}, {"starts_at", "2026-12-20T10:30"}, {"ends_at", "2026-12-20T10:29"}}, "ends_at"},
        {{{"title", "T"}, {"starts_at", "2026-02-30T10:30"}}, "starts_at"},
        {{{"title", "T"}, {"is_active", "yes"}}, "is_active"},
    };
    for (const auto& b : bad) {
        const Reply r = owner.post("/admin/announcements", b.body);
        EXPECT_EQ(r.status, 422) << b.body.dump();
        EXPECT_TRUE(r.body["errors"].contains(b.field)) << r.body.dump();
    }

    // A valid body at the edges: blanks around the title, a body of blanks only, and an end equal
    // to the start, which is allowed although one minute earlier is not.
    const Reply made = owner.post("/admin/announcements", {{"title", " Maintenance "},
                                                            {"body", "   "},
                                                            {"level", "warning"},
                                                            {"starts_at", "2026-12-20T10:30"},
                                                            {"ends_at", "2026-12-20T10:30"},
                                                            {"is_active", true}});
    ASSERT_EQ(made.status, 201) << made.body.dump();
    const json a = made.body["data"];
    EXPECT_EQ(a["title"], "Maintenance");
    // A body of blanks is stored as no body at all, not as an empty text.
    EXPECT_TRUE(a["body"].is_null());
    EXPECT_EQ(a["starts_at"], "2026-12-20T05:00:00Z") << "read in Asia/Kolkata, answered in UTC";
    EXPECT_EQ(a["ends_at"], "2026-12-20T05:00:00Z");

    // Saved again unchanged (the page sends the same local text): the instant stays.
    const Reply same = owner.put("/admin/announcements/" + std::to_string(a["id"].get<int64_t>()),
                                 {{"title", "Maintenance"}, {"level", "warning"}, {"starts_at", "2026-12-20T10:30"}, {"ends_at", nullptr}});
    ASSERT_EQ(same.status, 200) << same.body.dump();
    EXPECT_EQ(same.body["data"]["starts_at"], "2026-12-20T05:00:00Z");
    // Here a null clears the field, unlike in the platform settings, where null leaves the old
    // value.
    EXPECT_TRUE(same.body["data"]["ends_at"].is_null());
    // The body is valid, so the 404 comes from the unknown id alone.
    EXPECT_EQ(owner.put("/admin/announcements/999999", {{"title", "X"}}).status, 404);

    // The platform's zone is the settings file's APP_TIMEZONE; the list names it, so that the
    // page shows and sends the times in it.
    EXPECT_EQ(owner.get("/admin/announcements").body["timezone"], "Asia/Kolkata");
    // The new zone has to count from the next request on, without a restart.
    ASSERT_EQ(owner.put("/admin/env", {{"changes", {{"APP_TIMEZONE", "Asia/Dubai"}}}}).status, 200);
    EXPECT_EQ(owner.get("/admin/announcements").body["timezone"], "Asia/Dubai");
    const Reply dubai = owner.post("/admin/announcements", {{"title", "Dubai"}, {"starts_at", "2026-12-20T10:30"}});
    // Dubai is four hours ahead, so the text that gave 05:00 under Kolkata now gives 06:30.
    EXPECT_EQ(dubai.body["data"]["starts_at"], "2026-12-20T06:30:00Z");
    // Put back for the tests that follow, which send Kolkata texts. Left at Dubai, those would be
    // read 90 minutes too late: a window opened an hour ago would start in half an hour and not be
    // live.
    ASSERT_EQ(owner.put("/admin/env", {{"changes", {{"APP_TIMEZONE", "Asia/Kolkata"}}}}).status, 200);
    EXPECT_EQ(owner.del("/admin/announcements/" + std::to_string(dubai.body["data"]["id"].get<int64_t>())).status, 200);
}

TEST_F(Platform, ShopsListOnlyLiveAnnouncements) {
    Api owner = as("owner@quillmere.test");
    struct Case {
        const char* title;
        json starts_at, ends_at;
        bool active, live;
    };
    // A null start or end leaves that side open. The times lie an hour away from now on either
    // side, far enough that lost seconds and a slow run cannot change the outcome.
    const Case cases[] = {
        {"Live open-ended", nullptr, nullptr, true, true},
        {"Live window", kolkata_text(-3600), kolkata_text(3600), true, true},
        {"Starts later", kolkata_text(3600), nullptr, true, false},
        {"Ended", nullptr, kolkata_text(-3600), true, false},
        {"Switched off", nullptr, nullptr, false, false},
    };
    for (const auto& c : cases)
        ASSERT_EQ(owner.post("/admin/announcements", {{"title", c.title}, {"starts_at", c.starts_at}, {"ends_at", c.ends_at}, {"is_active", c.active}})
                      .status,
                  201)
            << c.title;
    // The shop's own route, not the one under /admin, which lists the announcements for staff.
    const Reply shop = as("admin@example.com").get("/announcements");
    ASSERT_EQ(shop.status, 200);
    // Only the titles made here are looked up, so announcements left by other tests do not disturb
    // the result.
    std::set<std::string> shown;
    for (const auto& r : shop.body["data"]) shown.insert(r["title"].get<std::string>());
    // For a live case the title must occur and for the others it must not; one comparison says
    // both.
    for (const auto& c : cases) EXPECT_EQ(shown.count(c.title) == 1, c.live) << c.title;
}

TEST_F(Platform, DashboardCountsAndTwelveMonths) {
    const Reply d = as("support@quillmere.test").get("/admin/dashboard");
    ASSERT_EQ(d.status, 200) << d.body.dump();
    const json& cards = d.body["data"]["cards"];
    EXPECT_EQ(cards["suspended"], 1);
    // Checked as a sum, so it holds for whatever number of companies the seed brings.
    EXPECT_EQ(cards["companies"].get<int64_t>(), cards["active"].get<int64_t>() + cards["suspended"].get<int64_t>());
    EXPECT_GE(cards["users"].get<int64_t>(), 3);
    const json& trend = d.body["data"]["trend"];
    ASSERT_EQ(trend.size(), 12u);
    // The first seven characters of the date are year and month, the form that the trend uses.
    const std::string this_month = server->server.clock().now().today.substr(0, 7);
    // The months run from oldest to newest, so the current one is last, at index 11.
    EXPECT_EQ(trend[11]["month"], this_month);
    int64_t total = 0;
    for (size_t i = 0; i < trend.size(); ++i) {
        total += trend[i]["signups"].get<int64_t>();
        if (i > 0) {
            // Year and month in fixed width sort as text just as they do in time. Strictly less
            // also rules out a month that appears twice.
            EXPECT_LT(trend[i - 1]["month"].get<std::string>(), trend[i]["month"].get<std::string>());
        }
    }
    EXPECT_GE(total, 4) << "the seed's companies were made this month";
}

TEST_F(Platform, SettingsKeepWhatIsNotSent) {
    Api owner = as("owner@quillmere.test");
    // Gives each setting a known value first, so that "kept" in the next step can be told from
    // "was never set".
    ASSERT_EQ(owner.put("/admin/settings", {{"platform_name", " Quillmere Cloud "}, {"support_email", "help@example.com"},
                                            {"support_phone", "+91 98765 43210"}, {"allow_self_signup", true}})
                  .status,
              200);
    // Null and empty text both count as not sent. The false does not: it is a value and has to be
    // written.
    const Reply kept = owner.put("/admin/settings", {{"platform_name", nullptr}, {"support_email", nullptr}, {"support_phone", ""},
                                                     {"allow_self_signup", false}});
    ASSERT_EQ(kept.status, 200) << kept.body.dump();
    EXPECT_EQ(kept.body["data"]["platform_name"], "Quillmere Cloud");
    EXPECT_EQ(kept.body["data"]["support_email"], "help@example.com");
    EXPECT_EQ(kept.body["data"]["support_phone"], "+91 98765 43210");
    // Would still be true if the rule for empty values took false for one.
    EXPECT_FALSE(kept.body["data"]["allow_self_signup"].get<bool>());
    // Two faults in one request must both be reported, not only the first one found.
    const Reply bad = owner.put("/admin/settings", {{"support_email", "not-an-email"}, {"platform_name", std::string(101, 'n')}});
    EXPECT_EQ(bad.status, 422);
    EXPECT_TRUE(bad.body["errors"].contains("support_email"));
    EXPECT_TRUE(bad.body["errors"].contains("platform_name"));
    // Read afresh, to show that the refused request did not overwrite the stored address.
    EXPECT_EQ(owner.get("/admin/settings").body["data"]["support_email"], "help@example.com");
}

TEST_F(Platform, RightsByRoute) {
    // Who may call what, route by route (writes with bodies the rules refuse: nothing changes).
    const std::map<std::string, std::set<std::string>> granted = {
        {"owner@quillmere.test",
         {"GET /admin/announcements", "POST /admin/announcements", "PUT /admin/announcements/(\\d+)",
          "DELETE /admin/announcements/(\\d+)", "GET /admin/dashboard", "GET /admin/settings", "PUT /admin/settings"}},
        {"support@quillmere.test", {"GET /admin/announcements", "GET /admin/dashboard"}},
        {"operations@quillmere.test", {"GET /admin/dashboard"}},
    };
    // The router exists only to list what the registration adds; requests go to the fixture's
    // server. The list is a copy, so it remains usable once the temporary store is gone.
    const auto routes = [] {
        TempDir d;
        Store store((d.path / "db.sqlite3").string());
        httplib::Server http;
        Router router(http);
        return register_admin_platform(router, store, AdminPlatformConfig{system_clock(), d.path.string()});
    }();
    // Keeps the table honest: a route added without a decision on who may call it changes this
    // number.
    ASSERT_EQ(routes.size(), 7u);
    for (const auto& [who, allowed] : granted) {
        Api api = as(who);
        for (const auto& r : routes) {
            const std::string key = r.method + " " + r.pattern;
            std::string path = r.pattern;
            // The placeholder is five characters long. An id that no announcement has takes its
            // place, so an allowed delete finds nothing to remove.
            if (auto at = path.find("(\\d+)"); at != std::string::npos) path.replace(at, 5, "999999");
            const Reply reply = r.method == "GET"      ? api.get(path)
                                : r.method == "DELETE" ? api.del(path)
                                                       : api.send(r.method, path, R"({"title":"","support_email":"x"})");
            // An allowed caller may well get 404 or 422 here, and that is enough: anything but 403
            // shows that the rights check let the call through.
            EXPECT_EQ(reply.status == 403, allowed.count(key) == 0) << who << " " << key << ": " << reply.status;
        }
    }
}

}  // namespace admin_platform_test
