/*
 * Runs argument lists through parse_options and the parsed struct through check_options. Parsing
 * judges tokens and reports failure in ok and error, while check_options judges options that must
 * fit together and returns an empty string when they do, otherwise a message. The tests therefore
 * parse, assert ok, then alter fields of the same result and check it again, so a problem can be
 * tied to the field just changed.
 */
#include "options.h"

#include <gtest/gtest.h>

namespace options_test {

using devserver::parse_options;

TEST(Options, ParsesFlagsAndRefusesBadOnes) {
    auto ok = parse_options({"--port", "0", "--bind", "127.0.0.2", "--data", "/tmp/x", "--web-root", "w"});
    ASSERT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.options.port, 0);
    EXPECT_EQ(ok.options.bind, "127.0.0.2");
    EXPECT_EQ(ok.options.data_dir, "/tmp/x");
    EXPECT_EQ(ok.options.web_root, "w");

    // Each inner list is a complete command line that must fail in parsing: values missing or
    // empty, numbers with trailing letters or out of range, and an unknown flag. A refusal has to
    // carry an error text too. The failure output prints just the flag, so rows sharing a flag
    // look alike there.
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"--port", "70000"}, {"--port", "12ab"}, {"--port"}, {"--frobnicate"}, {"--data"}, {"--seed", "big"},
             {"--cors-origin", "*"}, {"--cors-origin", "http://a.test/path"}, {"--max-body-bytes", "10"},
             {"--max-body-bytes", "1MB"}, {"--server-id", "a b"}, {"--seed-items", "-1"}, {"--seed-items", "5k"},
             {"--seed-items"}, {"--seed-sales", "many"}, {"--seed-sales", "-3"}, {"--tz"}, {"--tz", ""},
             {"--seed-locked", "Retention years"}, {"--seed-locked", "a,,b"}, {"--deployment", "lan"}}) {
        auto r = parse_options(bad);
        EXPECT_FALSE(r.ok) << bad[0];
        EXPECT_FALSE(r.error.empty());
    }
}

TEST(Options, NewFlagsAndTheDemoSeedsPassword) {
    auto r = parse_options({"--db", "x.sqlite3", "--seed", "demo", "--admin-password", "pw", "--cors-origin",
                            "http://127.0.0.1:5173", "--cors-origin", "https://shop.test", "--log", "-",
                            "--max-body-bytes", "2048", "--server-id", "abc-123"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.db, "x.sqlite3");
    EXPECT_EQ(r.options.cors_origins, (std::vector<std::string>{"http://127.0.0.1:5173", "https://shop.test"}));
    EXPECT_EQ(r.options.max_body_bytes, 2048);
    EXPECT_EQ(r.options.server_id, "abc-123");
    // With no arguments the body limit is 33554432 bytes, so the 2048 above came from the flag.
    EXPECT_EQ(parse_options({}).options.max_body_bytes, 32 * 1024 * 1024);

    // The two-character password got through parsing; its length is judged only in this second
    // step.
    EXPECT_NE(devserver::check_options(r.options), "") << "a password shorter than 8 characters";
    r.options.admin_password = "";
    // The demo seed without a password yields a message naming both ways to supply one, the flag
    // and the environment variable.
    const auto missing = devserver::check_options(r.options);
    EXPECT_NE(missing.find("--admin-password"), std::string::npos);
    EXPECT_NE(missing.find("QV_DEVSERVER_ADMIN_PASSWORD"), std::string::npos);
    r.options.admin_password = "long enough";
    EXPECT_EQ(devserver::check_options(r.options), "");

    // The count parses by itself, but no seed was chosen, so the combination fails in
    // check_options.
    auto bulk = parse_options({"--seed-items", "50000"});
    ASSERT_TRUE(bulk.ok) << bulk.error;
    EXPECT_EQ(bulk.options.seed_items, 50000);
    EXPECT_NE(devserver::check_options(bulk.options), "") << "made-up items need the demo shop";

    // The comma list is split in order. Empty entries are not dropped: "a,,b" is refused in the
    // test above.
    auto vendor = parse_options({"--seed-locked", "retention_years,log_config", "--deployment", "cloud"});
    ASSERT_TRUE(vendor.ok) << vendor.error;
    EXPECT_EQ(vendor.options.seed_locked, (std::vector<std::string>{"retention_years", "log_config"}));
    EXPECT_EQ(vendor.options.deployment, "cloud");
}

TEST(Options, SeedFlavoursSalesAndTheShopsTimeZone) {
    auto r = parse_options({"--seed", "demo-two-companies", "--admin-password", "long enough", "--seed-sales", "500",
                            "--tz", "Asia/Kolkata"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.seed, "demo-two-companies");
    EXPECT_EQ(r.options.seed_sales, 500);
    EXPECT_EQ(r.options.tz, "Asia/Kolkata");
    // A year of a busy shop and more: up to a million bills, the limit its message names.
    for (const auto& [count, ok] : std::vector<std::pair<std::string, bool>>{{"110000", true}, {"1000000", true}, {"1000001", false}}) {
        auto sized = parse_options({"--seed-sales", count});
        EXPECT_EQ(sized.ok, ok) << count << ": " << sized.error;
        if (!ok) {
            EXPECT_NE(sized.error.find("from 0 to 1000000"), std::string::npos) << sized.error;
        }
    }
    EXPECT_EQ(devserver::check_options(r.options), "");
    // The zone is set directly on options that have just passed, so the zone alone can cause the
    // message. Paths, offsets and POSIX-style rules are refused as well as invented names.
    for (const std::string zone : {"Mars/Olympus_Mons", "../../etc/passwd", "/usr/share/zoneinfo/UTC", "+05:30", "IST-5:30"}) {
        r.options.tz = zone;
        const auto problem = devserver::check_options(r.options);
        EXPECT_NE(problem.find("unknown time zone"), std::string::npos) << zone << ": " << problem;
    }
    r.options.tz = "UTC";
    EXPECT_EQ(devserver::check_options(r.options), "");

    auto sales = parse_options({"--seed-sales", "10"});
    ASSERT_TRUE(sales.ok) << sales.error;
    EXPECT_NE(devserver::check_options(sales.options), "") << "seeded sales need the demo shop";
}

TEST(Options, TheBackupStandIns) {
    auto r = parse_options({"--backup-dir", "/tmp/cloud", "--drive-dir", "/tmp/drive", "--fake-drive-polls", "2"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.backup_dir, "/tmp/cloud");
    EXPECT_EQ(r.options.drive_dir, "/tmp/drive");
    EXPECT_EQ(r.options.fake_drive_polls, 2);
    EXPECT_EQ(parse_options({}).options.fake_drive_polls, 1);
    // The poll count must be at least 1 and at most 100, so 0 and 101 sit just outside. The last
    // token is printed on failure, which is the flag itself where the value is missing.
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"--drive-dir"}, {"--fake-drive-polls"}, {"--fake-drive-polls", "0"}, {"--fake-drive-polls", "101"}, {"--fake-drive-polls", "2x"}}) {
        auto refused = parse_options(bad);
        EXPECT_FALSE(refused.ok) << bad.back();
        EXPECT_FALSE(refused.error.empty());
    }
}

}  // namespace options_test
