#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "rules/app_info.h"
#include "rules/backup.h"
#include "rules_server.h"

namespace devserver::testing {
namespace {

namespace fs = std::filesystem;

struct Backups : ::testing::Test {
    TempDir cloud;
    fs::path folder = cloud.path / "cloud";
    RulesServer shop{[this](Router& r, Store& s, Clock c) {
        s.add_migrations(backup_migrations());
        s.migrate();
        register_backup(r, s, {folder.string()}, c);
    }};
};

std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
    return out;
}

std::string company_in_copy(const fs::path& file) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    std::string name;
    if (sqlite3_prepare_v2(db, "SELECT name FROM companies ORDER BY id LIMIT 1", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
        name = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return name;
}

TEST_F(Backups, WritesAConsistentCopyThatOpensAsSqlite) {
    Api admin = shop.signed_in("admin@example.com");
    auto settings = admin.get("/cloud-backup/settings");
    ASSERT_EQ(settings.status, 200);
    EXPECT_EQ(settings.body["data"], json({{"cloud_enabled", true}, {"drive_enabled", false}, {"drive_connected", false}}));

    auto run = admin.post("/cloud-backup/run");
    ASSERT_EQ(run.status, 200) << run.body.dump();
    EXPECT_EQ(run.body["data"]["cloud_status"], "done");
    EXPECT_EQ(run.body["data"]["drive_status"], "skipped");
    EXPECT_TRUE(run.body["data"]["cloud_error"].is_null());
    const auto files = files_in(folder);
    ASSERT_EQ(files.size(), 1u);  // no leftover temporary file
    EXPECT_EQ(files[0].extension(), ".sqlite3");
    EXPECT_EQ(company_in_copy(files[0]), "Demo Pharmacy");
}

TEST_F(Backups, AFolderThatIsAFileFailsWithTheSystemText) {
    fs::create_directories(cloud.path);
    std::ofstream(folder) << "not a folder";
    Api admin = shop.signed_in("admin@example.com");
    auto run = admin.post("/cloud-backup/run");
    ASSERT_EQ(run.status, 200);
    EXPECT_EQ(run.body["data"]["cloud_status"], "failed");
    ASSERT_TRUE(run.body["data"]["cloud_error"].is_string());
    EXPECT_FALSE(run.body["data"]["cloud_error"].get<std::string>().empty());
}

TEST_F(Backups, NeedsABackupOrSettingsRight) {
    Api cashier = shop.signed_in("cashier@example.com");
    EXPECT_EQ(cashier.post("/cloud-backup/run").status, 403);
    EXPECT_EQ(cashier.get("/cloud-backup/settings").status, 200);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(Api(shop.port).post("/cloud-backup/run").status, 401);
}

TEST(BackupsOff, WithoutAFolderCloudIsOffAndRunSkips) {
    RulesServer shop([](Router& r, Store& s, Clock c) { register_backup(r, s, {}, c); });
    Api admin = shop.signed_in("admin@example.com");
    EXPECT_EQ(admin.get("/cloud-backup/settings").body["data"]["cloud_enabled"], false);
    EXPECT_EQ(admin.post("/cloud-backup/run").body["data"]["cloud_status"], "skipped");
}

TEST(AppLatest, AnswersTheBareReleaseFromTheConfiguration) {
    RulesServer shop([](Router& r, Store&, Clock) { register_app_info(r, {"1.6.0", "https://example.test/app.apk", "1.5.3"}); });
    auto latest = Api(shop.port).get("/app/latest");
    ASSERT_EQ(latest.status, 200);
    EXPECT_EQ(latest.body, json({{"version", "1.6.0"}, {"files", {{"android", "https://example.test/app.apk"}}}, {"web_version", "1.5.3"}}));

    RulesServer plain([](Router& r, Store&, Clock) { register_app_info(r, {}); });
    EXPECT_EQ(Api(plain.port).get("/app/latest").body,
              json({{"version", nullptr}, {"files", {{"android", nullptr}}}, {"web_version", "1.5.2"}}));
}

}  // namespace
}  // namespace devserver::testing
