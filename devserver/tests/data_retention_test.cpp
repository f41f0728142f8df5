// Data retention: the counts by kind, and a purge that needs the exact confirmation text and a
// backup from the last 24 hours, deletes only old logs and never a bill.
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "rules/data_retention.h"

namespace data_retention_test {

using namespace devserver;
using namespace devserver::testing;

// The tests drive the retention routes over HTTP on a shop whose clock stands at noon UTC, with
// rows of a chosen age written straight into its store. add_at plants a row and count reads the
// table back, so what a purge did is judged by the database and not only by the reply. Order
// matters: figures are read first, then a backup is run, and only then can a purge go through. The
// last test checks the date arithmetic alone, without a shop.
struct Retention : ::testing::Test {
    // Declared before shop because the options callback reads its path while shop is being built;
    // members are also destroyed in reverse, so the folder outlives the shop.
    TempDir cloud;
    // 2027-01-15 12:00 UTC: logs (730 days) before 2025-01-15, business (7 years) before 2020-01-15.
    DemoShop shop{[this](Options& o) {
                      o.backup_dir = (cloud.path / "cloud").string();
                      // In UTC the shop's day starts at the same midnight as the stored Z times,
                      // so a row at 2025-01-14T23:59:59Z falls just before the cut-off.
                      o.tz = "UTC";
                  },
                  1800014400};

    void add_at(const std::string& collection, const std::string& created_at) {
        shop.store().write([&](Db& db) {
            db.prepare("INSERT INTO records(collection, company_id, body, created_at, updated_at) VALUES (?, 1, '{}', ?, ?)")
                .bind(1, collection)
                .bind(2, created_at)
                .bind(3, created_at)
                .run();
        });
    }
    // Reads company 1 only, the same company add_at writes to.
    int64_t count(const std::string& collection) {
        return shop.store().read([&](Db& db) {
            auto s = db.prepare("SELECT COUNT(*) FROM records WHERE collection = ? AND company_id = 1");
            s.bind(1, collection);
            s.step();
            return s.int64(0);
        });
    }
};

TEST_F(Retention, CountsByKindAndPurgesOnlyOldLogsAfterAFreshBackup) {
    // Two rows fall before the cut-off of 2025-01-15. The third sits exactly on it and must stay,
    // as must the fourth, so two are counted and two remain.
    add_at("message_logs", "2024-06-01T10:00:00Z");
    add_at("message_logs", "2025-01-14T23:59:59Z");
    add_at("message_logs", "2025-01-15T00:00:00Z");
    add_at("message_logs", "2026-12-01T10:00:00Z");
    add_at("sales", "2019-03-01T10:00:00Z");
    // Taken after the 2019 bill is planted, so the comparison after the purge would show its loss.
    const int64_t sales = count("sales");
    shop.store().write([](Db& db) {
        for (const char* at : {"2024-06-01T10:00:00Z", "2025-01-15T00:00:00Z"}) {
            // The day column is separate from created_at here, and is filled with the first ten
            // characters of the same time.
            db.prepare("INSERT INTO audit_logs(company_id, event, day, created_at) VALUES (1, 'updated', ?, ?)")
                .bind(1, std::string(at).substr(0, 10))
                .bind(2, std::string(at))
                .run();
            db.prepare("INSERT INTO login_logs(company_id, email, success, created_at) VALUES (1, 'x', 0, ?)")
                .bind(1, std::string(at))
                .run();
        }
    });
    Api admin = shop.signed_in("admin");

    Reply info = admin.get("/data-retention");
    ASSERT_EQ(info.status, 200) << info.body.dump();
    const json& d = info.body["data"];
    EXPECT_EQ(d["cutoffs"]["logs_before"], "2025-01-15");
    EXPECT_EQ(d["cutoffs"]["business_before"], "2020-01-15");
    EXPECT_EQ(d["records"]["message_logs"], json({{"label", "Message logs"}, {"count", 2}, {"purgeable", true}}));
    // The 2019 bill is older than the business cut-off of 2020-01-15, so it is counted, yet it is
    // not marked purgeable.
    EXPECT_EQ(d["records"]["sales"]["count"], 1);
    EXPECT_EQ(d["records"]["sales"]["purgeable"], false);
    EXPECT_EQ(d["records"]["audit_logs"]["count"], 1);
    EXPECT_EQ(d["records"]["login_logs"]["count"], 1);
    EXPECT_TRUE(d["last_backup"].is_null());
    EXPECT_EQ(d["confirm_text"], kPurgeConfirmText);

    // The purge below depends on this backup. The clock then moves on one hour, which leaves it
    // well within the 24 hours and makes its time differ from the purge's.
    ASSERT_EQ(admin.post("/cloud-backup/run").body["data"]["cloud_status"], "ok");
    shop.advance(3600);
    Reply purged = admin.post("/data-retention/purge", {{"confirm", kPurgeConfirmText}});
    ASSERT_EQ(purged.status, 200) << purged.body.dump();
    EXPECT_EQ(purged.body["data"]["deleted"], json({{"message_logs", 2}, {"audit_logs", 1}, {"login_logs", 1}}));
    EXPECT_EQ(count("message_logs"), 2);
    EXPECT_EQ(count("sales"), sales) << "bills are never purged";
    EXPECT_EQ(admin.get("/data-retention").body["data"]["last_backup"], "2027-01-15T12:00:00Z");

    // Forever keeps all business data: no cut-off.
    ASSERT_EQ(admin.put("/shop-controls", {{"retention_years", 0}}).status, 200);
    EXPECT_TRUE(admin.get("/data-retention").body["data"]["cutoffs"]["business_before"].is_null());
}

TEST_F(Retention, RefusesAPurgeWithoutTheExactTextOrAFreshBackup) {
    add_at("message_logs", "2024-06-01T10:00:00Z");
    Api admin = shop.signed_in("admin");
    // Expects a 422 that names the field at fault. The planted log is old enough to be deleted, so
    // a count of 1 shows that the refused purge removed nothing.
    auto refused = [&](const json& body, const std::string& field) {
        Reply r = admin.post("/data-retention/purge", body);
        EXPECT_EQ(r.status, 422) << body.dump();
        EXPECT_TRUE(r.body["errors"].contains(field)) << r.body.dump();
        EXPECT_EQ(count("message_logs"), 1);
    };
    // No backup yet.
    refused({{"confirm", kPurgeConfirmText}}, "backup");
    // With a fresh backup in place, only the confirmation can cause the next refusals.
    ASSERT_EQ(admin.post("/cloud-backup/run").body["data"]["cloud_status"], "ok");
    // The text must match exactly, letter case included.
    for (const json& confirm : {json("delete old records"), json(" DELETE OLD RECORDS"), json(nullptr), json(1)})
        refused({{"confirm", confirm}}, "confirm");
    refused(json::object(), "confirm");
    // A backup 25 hours old is too old.
    shop.advance(25 * 3600);
    // A new token after the jump in time keeps the session's age out of the result.
    admin.token = shop.signed_in("admin").token;
    refused({{"confirm", kPurgeConfirmText}}, "backup");

    // The backup is still too old here, so a 403 instead of a 422 shows that the right is checked
    // before the backup.
    Api cashier = shop.signed_in("cashier");
    EXPECT_EQ(cashier.post("/data-retention/purge", {{"confirm", kPurgeConfirmText}}).status, 403);
    EXPECT_EQ(cashier.get("/data-retention").status, 403);
}

TEST(RetentionDates, YearsBeforeKeepsTheDayOrFallsBackFromTheLeapDay) {
    EXPECT_EQ(years_before("2027-01-15", 7), "2020-01-15");
    // 2027 has no 29 February, so the day becomes the 28th; 2024 is a leap year, so going back
    // four years keeps the 29th.
    EXPECT_EQ(years_before("2028-02-29", 1), "2027-02-28");
    EXPECT_EQ(years_before("2028-02-29", 4), "2024-02-29");
    EXPECT_EQ(years_before("not a day", 1), "");
}

}  // namespace data_retention_test
