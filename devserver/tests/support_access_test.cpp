// Temporary support logins: who may make them and for how long, signing in as their maker
// with an "impersonation" session, and every way they stop; the password is kept only hashed.
// Also the records of support data copies.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "api_fixture.h"

namespace support_access_test {

using namespace devserver;
using namespace devserver::testing;

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they lie on disk, so a search sees exactly what was written. A
// file that cannot be opened gives an empty string, in which no password is ever found; callers
// therefore check that the file exists first.
std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// Members are built in the order declared and the lambda reads log_file while shop is being built,
// so logs and log_file must stay above shop, and admin below it. Destruction runs the other way,
// which ends the shop before its log directory is removed.
struct SupportLogins : ::testing::Test {
    TempDir logs;
    fs::path log_file = logs.path / "requests.log";
    DemoShop shop{[this](Options& o) { o.log = log_file.string(); }};
    Api admin = shop.signed_in("admin");

    // A failed ASSERT returns from this helper alone; the calling test goes on and fails at its
    // next check.
    void allow(bool on) { ASSERT_EQ(admin.put("/shop-controls", {{"support_access_allowed", on}}).status, 200); }
    // Needs allow(true) first, or the request is answered 403. EXPECT stands here because ASSERT
    // cannot be used in a function that returns a value.
    json make(int hours = 2) {
        Reply r = admin.post("/support-access/temporary", {{"hours", hours}, {"reason", "Ticket 42: stock mismatch"}});
        EXPECT_EQ(r.status, 200) << r.body.dump();
        return r.body["data"];
    }
    Reply sign_in(Api& api, const json& login) { return api.login(login["username"], login["password"]); }
};

TEST_F(SupportLogins, NeedSupportAccessWholeHoursAndAReason) {
    auto post = [&](const json& body) { return admin.post("/support-access/temporary", body); };
    // Hours and reason are both valid here, so the setting is the one thing left to refuse the
    // request.
    EXPECT_EQ(post({{"hours", 4}, {"reason", "Ticket 42"}}).status, 403) << "support access is off by default";
    allow(true);
    // 0 and 73 sit just outside the accepted 1 to 72. 2.5 is not whole, and "4" is refused as text
    // although it reads as a number.
    for (const json& hours : {json(0), json(73), json(2.5), json("4"), json(-1), json(nullptr)}) {
        Reply r = post({{"hours", hours}, {"reason", "Ticket 42"}});
        EXPECT_EQ(r.status, 422) << hours.dump();
        EXPECT_TRUE(r.body["errors"].contains("hours")) << r.body.dump();
    }
    // Seven characters as sent but four without the spaces, so padding does not lift a short
    // reason over the minimum.
    Reply short_reason = post({{"hours", 1}, {"reason", " abcd  "}});
    EXPECT_EQ(short_reason.status, 422);
    EXPECT_TRUE(short_reason.body["errors"].contains("reason"));
    EXPECT_EQ(post({{"hours", 72}, {"reason", "Ticket 42"}}).status, 200);
    // Support access is on by now, so these two refusals come from the cashier's rights and not
    // from the setting.
    Api cashier = shop.signed_in("cashier");
    EXPECT_EQ(cashier.post("/support-access/temporary", {{"hours", 1}, {"reason", "Ticket 42"}}).status, 403);
    EXPECT_EQ(cashier.get("/support-access").status, 403);
}

TEST_F(SupportLogins, SignInAsTheirMakerAndStopAtTheirTime) {
    allow(true);
    const json login = make(2);
    // The end is worked out on the shop's own test clock: 2 hours are 7200 seconds after its
    // present reading.
    EXPECT_EQ(login["until"], iso_time(shop.now->load() + 2 * 3600));
    Reply open = admin.get("/support-data");
    ASSERT_EQ(open.status, 200) << open.body.dump();
    ASSERT_EQ(open.body["data"]["temporary_access"].size(), 1u);
    EXPECT_EQ(open.body["data"]["temporary_access"][0]["username"], login["username"]);

    Api support(shop.port());
    Reply in = sign_in(support, login);
    ASSERT_EQ(in.status, 200) << in.body.dump();
    EXPECT_EQ(in.body["user"]["name"], admin.get("/auth/me").body["user"]["name"]);
    bool impersonation = false;
    const json sessions = admin.get("/auth/sessions").body["data"];
    // The admin's own session is the current one, so the support session must appear as another,
    // non-current entry in the same user's list.
    for (const auto& s : sessions) impersonation = impersonation || (s["kind"] == "impersonation" && !s["current"].get<bool>());
    EXPECT_TRUE(impersonation) << sessions.dump();

    // A change made through it counts.
    EXPECT_EQ(support.put("/shop-controls", {{"log_config", false}}).status, 200);
    Reply history = admin.get("/support-access");
    ASSERT_EQ(history.status, 200);
    EXPECT_EQ(history.body["log_enabled"], true);
    ASSERT_EQ(history.body["data"].size(), 1u);
    const json row = history.body["data"][0];
    EXPECT_EQ(row["reason"], "Ticket 42: stock mismatch");
    // One action is the single PUT above; signing in did not add to the count.
    EXPECT_EQ(row["actions_count"], 1);
    EXPECT_EQ(row["target"]["name"], in.body["user"]["name"]);
    EXPECT_TRUE(row["ended_at"].is_null());
    EXPECT_EQ(row["expires_at"], login["until"]);
    // It cannot make itself another login, nor end one.
    EXPECT_EQ(support.post("/support-access/temporary", {{"hours", 72}, {"reason", "Extend my access"}}).status, 403);
    EXPECT_EQ(support.del("/support-access/temporary/" + login["id"].dump()).status, 403);

    // The clock lands exactly on the login's end, not past it, so the login is already over at
    // that second: the open session gets 401 and a new sign-in 422.
    shop.advance(2 * 3600);
    EXPECT_EQ(support.get("/auth/me").status, 401);
    Api late(shop.port());
    EXPECT_EQ(sign_in(late, login).status, 422);
    EXPECT_TRUE(admin.get("/support-data").body["data"]["temporary_access"].empty());
}

TEST_F(SupportLogins, StopWhileSupportAccessIsOffAndAfterEndNow) {
    allow(true);
    const json login = make(4);
    Api support(shop.port());
    ASSERT_EQ(sign_in(support, login).status, 200);

    allow(false);
    EXPECT_EQ(support.get("/auth/me").status, 401);
    Api while_off(shop.port());
    EXPECT_EQ(sign_in(while_off, login).status, 422);
    allow(true);
    // Switching the setting off did not use up the login. It still has its four hours, so the same
    // password works again, though with a fresh session.
    ASSERT_EQ(sign_in(support, login).status, 200);
    EXPECT_EQ(admin.get("/support-access").body["data"].size(), 2u) << "each sign-in is one history row";

    Reply ended = admin.del("/support-access/temporary/" + login["id"].dump());
    ASSERT_EQ(ended.status, 200) << ended.body.dump();
    EXPECT_EQ(support.get("/auth/me").status, 401);
    Api after(shop.port());
    EXPECT_EQ(sign_in(after, login).status, 422);
    const json rows = admin.get("/support-access").body["data"];
    ASSERT_EQ(rows.size(), 2u);
    // Ending the login closes both history rows, the one cut off by the setting and the one still
    // open.
    for (const auto& row : rows) EXPECT_FALSE(row["ended_at"].is_null());
    EXPECT_EQ(admin.del("/support-access/temporary/99999").status, 404);

    // Another shop's admin cannot end this shop's logins.
    const json second = make(1);
    // The first login has ended, so a running one is needed here. Asked for from company 2 it
    // answers 404, just like the unknown id 99999.
    shop.add_company("second");
    shop.add_user("boss@second", {"settings.manage"}, 2);
    Api boss = shop.signed_in("boss@second");
    EXPECT_EQ(boss.del("/support-access/temporary/" + second["id"].dump()).status, 404);
}

TEST_F(SupportLogins, KeepThePasswordOutOfTheLogAndTheDatabase) {
    allow(true);
    const json login = make(1);
    const std::string password = login["password"];
    // At this length the password will not turn up in a file by chance, so a match below would
    // mean it was stored.
    ASSERT_GE(password.size(), 16u);
    Api support(shop.port());
    ASSERT_EQ(sign_in(support, login).status, 200);
    // The wrong password begins with the right one, so a log that kept failed attempts would also
    // be caught by the search below.
    EXPECT_EQ(sign_in(support, {{"username", login["username"]}, {"password", password + "x"}}).status, 422);
    shop.server->server.checkpoint();

    const fs::path data = shop.dir.path / "data";
    // SQLite may hold recent pages in the write-ahead file, so both files are searched; that
    // second file need not exist.
    for (const char* name : {"devserver.sqlite3", "devserver.sqlite3-wal"}) {
        if (fs::exists(data / name)) {
            EXPECT_EQ(file_text(data / name).find(password), std::string::npos) << name;
        }
    }
    ASSERT_TRUE(fs::exists(log_file));
    const std::string log = file_text(log_file);
    // Shows that the request did reach the log; without this, an empty log would pass the password
    // check.
    EXPECT_NE(log.find("/support-access/temporary"), std::string::npos);
    EXPECT_EQ(log.find(password), std::string::npos);
}

TEST(SupportData, KeepsTheCopiesRecordedAndAnswersNotFoundOnCloud) {
    DemoShop shop;
    Api admin = shop.signed_in("admin");
    EXPECT_EQ(admin.post("/support-data", {{"reason", "abc"}, {"confirm", true}}).status, 422);
    EXPECT_EQ(admin.post("/support-data", {{"reason", "Bills missing"}, {"confirm", false}}).status, 422);
    ASSERT_EQ(admin.post("/support-data", {{"reason", "Bills missing"}, {"ticket_ref", "T-9"}, {"confirm", true}}).status, 200);
    Reply list = admin.get("/support-data");
    // A single entry also shows that the two refused requests, one with a short reason and one
    // unconfirmed, left no record.
    ASSERT_EQ(list.body["data"]["uploads"].size(), 1u);
    const json upload = list.body["data"]["uploads"][0];
    EXPECT_EQ(upload["ticket_ref"], "T-9");
    EXPECT_EQ(upload["repaired"], false);
    const std::string uuid = upload["uuid"];
    // A known copy with nothing repaired is 422, an unknown id 404.
    EXPECT_EQ(admin.post("/support-data/" + uuid + "/repaired").status, 422);
    EXPECT_EQ(admin.post("/support-data/" + std::string(32, 'a') + "/repaired").status, 404);

    DemoShop cloud([](Options& o) { o.deployment = "cloud"; });
    Api cloud_admin = cloud.signed_in("admin");
    EXPECT_EQ(cloud_admin.get("/support-data").status, 404);
    EXPECT_EQ(cloud_admin.post("/support-data", {{"reason", "Bills missing"}, {"confirm", true}}).status, 404);
}

}  // namespace support_access_test
