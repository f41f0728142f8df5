// Company deletion from the console: the request, its verification (archive and e-mail), the
// purge once the retention days have passed on the server's clock, and cancelling.
#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "api_fixture.h"
#include "rules/admin_deletion.h"

namespace admin_deletion_test {

using namespace devserver;
using namespace devserver::testing;

// Request paths and some SQL below spell this company as a literal 1, so the constant can't change
// on its own.
constexpr int64_t kDemo = 1;
// Seconds in a day, the unit the shop's clock counts in.
constexpr int64_t kDay = 86400;

// Binary mode keeps the bytes exactly as stored, which the checksum and size comparisons depend
// on. A file that can't be opened gives an empty string, so callers assert that the result isn't
// empty.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Inheriting the constructors lets a test pass an options callback, as the blocked-archive test
// does to move the backup folder.
struct DeletionShop : ConsoleShop {
    using ConsoleShop::ConsoleShop;

    // Holds only for a shop built without its own platform_backup_dir.
    std::filesystem::path backup_dir() { return dir.path / "data" / "platform-backups"; }

    // Binds exactly one value, at position 1. A query that needs no id therefore still carries a
    // placeholder, written as "? > 0", which the default id of 1 makes true. The value need not be
    // a company: one caller passes a request id.
    int64_t count(const std::string& sql, int64_t company = kDemo) {
        return store().read([&](Db& db) {
            auto s = db.prepare(sql);
            s.bind(1, company);
            s.step();
            return s.int64(0);
        });
    }
    // The code must belong to an existing company, because the row is read straight after the
    // step.
    int64_t company_id(const std::string& code) {
        return store().read([&](Db& db) {
            auto s = db.prepare("SELECT id FROM companies WHERE code = ?");
            s.bind(1, code);
            s.step();
            return s.int64(0);
        });
    }
    // The request as the list shows it, read by a fresh sign-in (a moved clock ends older tokens).
    json request(int64_t id) {
        // An id that isn't in the list gives an empty object. The status check is an EXPECT
        // followed by an if, since gtest's ASSERT macros return void and can't be used in a
        // function that returns a value.
        const Reply list = signed_in("owner@quillmere.test").get("/admin/deletion-requests");
        EXPECT_EQ(list.status, 200) << list.body.dump();
        if (list.status == 200)
            for (const auto& r : list.body["data"])
                if (r["id"] == id) return r;
        return json::object();
    }
};

// What a company owns, counted table by table (children through their parents).
const char* const kOwned[] = {
    "SELECT COUNT(*) FROM records WHERE company_id = ?",
    "SELECT COUNT(*) FROM users WHERE company_id = ?",
    "SELECT COUNT(*) FROM roles WHERE company_id = ?",
    "SELECT COUNT(*) FROM user_roles WHERE user_id IN (SELECT id FROM users WHERE company_id = ?)",
    "SELECT COUNT(*) FROM stock_movements WHERE company_id = ?",
    "SELECT COUNT(*) FROM vouchers WHERE company_id = ?",
    "SELECT COUNT(*) FROM voucher_lines WHERE voucher_id IN (SELECT id FROM vouchers WHERE company_id = ?)",
    "SELECT COUNT(*) FROM accounts WHERE company_id = ?",
    "SELECT COUNT(*) FROM item_search WHERE company_id = ?",
};

// Results keep the order of kOwned, and tests index into them: 0 is records, 1 users, 3 user_roles
// and 6 voucher_lines. A query inserted before these shifts the indexes, so add new ones at the
// end.
std::vector<int64_t> owned(DeletionShop& shop, int64_t company) {
    std::vector<int64_t> out;
    for (const char* sql : kOwned) out.push_back(shop.count(sql, company));
    return out;
}

// Rights are checked twice: first as the ability each route declares at registration, then as the
// status each role gets from the running server.
TEST(CompanyDeletion, RightsPerRoute) {
    DeletionShop shop;
    {
        // A scratch store and router suffice here, because registration returns the list of routes
        // and no request is sent.
        TempDir d;
        Store store((d.path / "db.sqlite3").string());
        httplib::Server http;
        Router router(http);
        struct Row {
            std::string method, pattern, ability;
        };
        std::vector<Row> got;
        for (const auto& r : register_admin_deletion(router, store, AdminDeletionConfig{system_clock(), d.path.string()}))
            got.push_back({r.method, r.pattern, r.ability});
        const std::vector<Row> want = {
            {"GET", "/admin/deletion-requests", "deletion-requests.view"},
            {"POST", "/admin/companies/(\\d+)/deletion", "companies.deletion"},
            {"POST", "/admin/deletion-requests/(\\d+)/verify", "deletion-requests.manage"},
            {"POST", "/admin/deletion-requests/(\\d+)/cancel", "deletion-requests.manage"},
        };
        // Stops the test on a size mismatch, since the loop indexes both lists up to the length of
        // want. The comparison is by position, so the order of registration matters too.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].method, want[i].method);
            EXPECT_EQ(got[i].pattern, want[i].pattern);
            EXPECT_EQ(got[i].ability, want[i].ability) << want[i].pattern;
        }
    }
    // Allowed callers reach the route's own refusal (an empty body, an unknown request);
    // `companies.*` and the operations role's `deletion-requests.view` stop at the sensitive ones.
    struct Case {
        const char* who;
        int list, start, verify, cancel;
    };
    // A 422 or 404 means the caller passed the rights check and was refused by the route itself;
    // 403 means the check stopped them. Operations, for example, gets 200 on the list but 403 on
    // the other three. The last row is a shop's own user, signed in yet without console rights.
    const Case cases[] = {
        {"owner@quillmere.test", 200, 422, 404, 404},      {"operations@quillmere.test", 200, 403, 403, 403},
        {"onboarding@quillmere.test", 403, 403, 403, 403}, {"support@quillmere.test", 403, 403, 403, 403},
        {"admin@example.com", 403, 403, 403, 403},
    };
    for (const auto& c : cases) {
        Api api = shop.signed_in(c.who);
        EXPECT_EQ(api.get("/admin/deletion-requests").status, c.list) << c.who;
        EXPECT_EQ(api.post("/admin/companies/1/deletion", json::object()).status, c.start) << c.who;
        EXPECT_EQ(api.post("/admin/deletion-requests/999/verify").status, c.verify) << c.who;
        EXPECT_EQ(api.post("/admin/deletion-requests/999/cancel").status, c.cancel) << c.who;
    }
    // With no sign-in the answer is 401, even for a body with a reason, as opposed to the 403 of a
    // signed-in user who lacks the ability.
    Api nobody(shop.port());
    EXPECT_EQ(nobody.get("/admin/deletion-requests").status, 401);
    EXPECT_EQ(nobody.post("/admin/companies/1/deletion", {{"reason", "x"}}).status, 401);
    // The placeholder is bound to 1, so the condition holds and the whole table is counted,
    // whatever the company.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM deletion_requests WHERE ? > 0"), 0) << "no refusal wrote a request";
}

TEST(CompanyDeletion, StartChecksEachFieldAndAllowsOneOpenRequest) {
    DeletionShop shop;
    Api owner = shop.signed_in("owner@quillmere.test");
    struct Case {
        json body;
        const char* field;
    };
    // Values sit just past the limits: 256 characters where 255 fit, and 0 or 3651 days. The last
    // two rows show that days must be a whole number and that a numeric string isn't converted.
    const Case refused[] = {
        {json::object(), "reason"},
        {{{"reason", "   "}}, "reason"},
        {{{"reason", 42}}, "reason"},
        {{{"reason", std::string(256, 'x')}}, "reason"},
        {{{"reason", "Closing"}, {"retention_days", 0}}, "retention_days"},
        {{{"reason", "Closing"}, {"retention_days", 3651}}, "retention_days"},
        {{{"reason", "Closing"}, {"retention_days", 2.5}}, "retention_days"},
        {{{"reason", "Closing"}, {"retention_days", "30"}}, "retention_days"},
    };
    for (const auto& c : refused) {
        const Reply r = owner.post("/admin/companies/1/deletion", c.body);
        EXPECT_EQ(r.status, 422) << c.body.dump();
        EXPECT_TRUE(r.body["errors"].contains(c.field)) << c.body.dump() << " -> " << r.body.dump();
    }
    // An id that matches no company is a 404. GONE01 has a row but is still refused, as a 422
    // filed under "company" rather than under a field of the body.
    EXPECT_EQ(owner.post("/admin/companies/9999/deletion", {{"reason", "Closing"}}).status, 404);
    const Reply gone = owner.post("/admin/companies/" + std::to_string(shop.company_id("GONE01")) + "/deletion", {{"reason", "Closing"}});
    EXPECT_EQ(gone.status, 422);
    EXPECT_TRUE(gone.body["errors"].contains("company")) << gone.body.dump();

    // 255 characters of which many are two bytes long fit; null retention is 30 days.
    std::string reason;
    // Alternating gives 128 one-byte and 127 two-byte characters, 382 bytes in all, so a limit
    // counted in bytes would refuse this reason.
    for (int i = 0; i < 255; ++i) reason += i % 2 ? "é" : "a";
    // The three padding spaces bring the text to 258 characters. It is accepted only if trimming
    // comes before the length check, and the stored reason must equal the unpadded one.
    const Reply made = owner.post("/admin/companies/1/deletion", {{"reason", "  " + reason + " "}, {"retention_days", nullptr}});
    ASSERT_EQ(made.status, 201) << made.body.dump();
    const json r = made.body["data"];
    EXPECT_EQ(r["status"], "requested");
    EXPECT_EQ(r["retention_days"], 30);
    EXPECT_EQ(r["reason"], reason);
    EXPECT_EQ(r["company_name"], "Demo Pharmacy");
    // A new request has no purge date; verification sets it.
    EXPECT_TRUE(r["scheduled_for"].is_null());

    // The body is valid, so the refusal comes from the request still open, and is filed under
    // "request". The count that follows shows that no second row was written.
    const Reply second = owner.post("/admin/companies/1/deletion", {{"reason", "Again"}, {"retention_days", 5}});
    EXPECT_EQ(second.status, 422);
    EXPECT_TRUE(second.body["errors"].contains("request")) << second.body.dump();
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM deletion_requests WHERE company_id = ?"), 1);

    // Once cancelled, a new request may start; the company's latest is the one the detail shows.
    ASSERT_EQ(owner.post("/admin/deletion-requests/" + std::to_string(r["id"].get<int64_t>()) + "/cancel").status, 200);
    const Reply again = owner.post("/admin/companies/1/deletion", {{"reason", "Again"}, {"retention_days", 5}});
    ASSERT_EQ(again.status, 201) << again.body.dump();
    // Two requests now exist for the company, one cancelled and one open, so matching the newer id
    // and its 5 days proves which one is picked. A company with no request gives null.
    const json latest = shop.store().read([](Db& db) { return last_deletion_request(db, kDemo); });
    EXPECT_EQ(latest["id"], again.body["data"]["id"]);
    EXPECT_EQ(latest["retention_days"], 5);
    EXPECT_TRUE(shop.store().read([&](Db& db) { return last_deletion_request(db, shop.company_id("TWIN01")); }).is_null());

    // Each write is a platform entry naming the staff member.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM audit_logs WHERE company_id = 0 AND event IN ('deletion_requested', "
                         "'deletion_cancelled') AND user_id = (SELECT id FROM users WHERE email = 'owner@quillmere.test') AND ? > 0"),
              3);
}

TEST(CompanyDeletion, VerifyArchivesWhatThePurgeRemovesAndMatchesItsChecksum) {
    DeletionShop shop;
    Api owner = shop.signed_in("owner@quillmere.test");
    shop.signed_in("admin@example.com");  // a session of the shop's own, archived with its user
    // Counted before verification, which adds a notice to the records table. The archive must
    // match this earlier count, so it has to be taken before the notice is logged.
    const auto before = owned(shop, kDemo);
    const Reply made = owner.post("/admin/companies/1/deletion", {{"reason", "Shop closed"}, {"retention_days", 7}});
    ASSERT_EQ(made.status, 201) << made.body.dump();
    const std::string id = std::to_string(made.body["data"]["id"].get<int64_t>());
    // The exact time comparisons below rely on the shop's clock standing still between this read
    // and the verify call.
    const int64_t at = *shop.now;

    const Reply verified = owner.post("/admin/deletion-requests/" + id + "/verify");
    ASSERT_EQ(verified.status, 200) << verified.body.dump();
    const json r = verified.body["data"];
    EXPECT_EQ(r["status"], "scheduled");
    EXPECT_EQ(r["notified_at"], iso_time(at));
    // Retention runs from the moment of verification: 7 days is 604800 seconds after it.
    EXPECT_EQ(r["scheduled_for"], iso_time(at + 7 * kDay));
    ASSERT_TRUE(r["archive_backup_id"].is_number_integer());
    EXPECT_EQ(owner.post("/admin/deletion-requests/" + id + "/verify").status, 422) << "verified once";

    // The platform backup row and the file agree.
    struct Backup {
        std::string kind, status, file, sha;
        int64_t size = 0, company = 0;
    };
    const Backup b = shop.store().read([&](Db& db) {
        auto s = db.prepare("SELECT kind, status, file_name, sha256, size, company_id FROM platform_backups WHERE id = ?");
        s.bind(1, r["archive_backup_id"].get<int64_t>());
        // An EXPECT, because the lambda returns a value and an ASSERT would not compile in it.
        EXPECT_TRUE(s.step());
        return Backup{s.text(0), s.text(1), s.text(2), s.text(3), s.int64(4), s.int64(5)};
    });
    EXPECT_EQ(b.kind, "company_archive");
    EXPECT_EQ(b.status, "done");
    EXPECT_EQ(b.company, kDemo);
    const std::string bytes = read_file(shop.backup_dir() / b.file);
    ASSERT_FALSE(bytes.empty()) << b.file;
    // Hash and size are recomputed from the file on disk, so a row describing different bytes
    // would fail here.
    EXPECT_EQ(crypto::sha256_hex(bytes), b.sha);
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), b.size);
    // No partial file may stay beside the archive once its row says done.
    EXPECT_FALSE(std::filesystem::exists(shop.backup_dir() / (b.file + ".part")));

    // The archive holds the company's rows, children included, and no one else's.
    const json archive = json::parse(bytes);
    EXPECT_EQ(archive["company"]["name"], "Demo Pharmacy");
    const auto& t = archive["tables"];
    EXPECT_EQ(static_cast<int64_t>(t["records"].size()), before[0]);
    EXPECT_EQ(static_cast<int64_t>(t["users"].size()), before[1]);
    EXPECT_EQ(static_cast<int64_t>(t["user_roles"].size()), before[3]);
    EXPECT_EQ(static_cast<int64_t>(t["voucher_lines"].size()), before[6]);
    EXPECT_GE(t["sessions"].size(), 1u);
    // These three tables carry company_id themselves. The child tables are reached through their
    // parents, so they are checked by count alone.
    for (const char* table : {"records", "users", "vouchers"})
        for (const auto& row : t[table]) EXPECT_EQ(row["company_id"], kDemo) << table;

    // The company was e-mailed through its message log.
    const json mail = shop.store().read([](Db& db) {
        auto s = db.prepare("SELECT body FROM records WHERE collection = 'message_logs' AND company_id = 1 "
                            "AND json_extract(body, '$.document') = 'company_deletion'");
        // A missing notice becomes JSON null, which the is_object assertion then reports.
        return s.step() ? json::parse(s.text(0)) : json(nullptr);
    });
    ASSERT_TRUE(mail.is_object());
    EXPECT_EQ(mail["channel"], "email");
    EXPECT_EQ(mail["to"], "shop@example.com");
    EXPECT_EQ(mail["status"], "logged");
    // The date is formatted by the server's own clock, so the test and the message agree on how
    // the day is written.
    EXPECT_NE(mail["message"].get<std::string>().find(shop.server->server.clock().date_at(at + 7 * kDay)), std::string::npos);

    // Here the bound value is the request's id, not a company.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM audit_logs WHERE company_id = 0 AND event = 'deletion_verified' AND auditable_id = ?",
                         std::stoll(id)),
              1);
}

TEST(CompanyDeletion, PurgesWhenDueNotBeforeAndLeavesOthersWhole) {
    DeletionShop shop;
    Api owner = shop.signed_in("owner@quillmere.test");
    const int64_t twin = shop.company_id("TWIN01");
    // Taken before anything is requested, as the reference for the company that must stay whole.
    const auto twin_before = owned(shop, twin);
    const Reply made = owner.post("/admin/companies/1/deletion", {{"reason", "Shop closed"}, {"retention_days", 2}});
    ASSERT_EQ(made.status, 201);
    const int64_t id = made.body["data"]["id"];
    const Reply verified = owner.post("/admin/deletion-requests/" + std::to_string(id) + "/verify");
    ASSERT_EQ(verified.status, 200) << verified.body.dump();
    // Two days is 172800 seconds. The test then stands one second before this moment and exactly
    // on it, which pins the boundary: due means now has reached the date, not passed it.
    const int64_t due = *shop.now + 2 * kDay;
    const Clock& clock = shop.server->server.clock();

    *shop.now = due - 1;
    // The sweep returns how many companies it purged, here none.
    EXPECT_EQ(run_deletion_sweep(shop.store(), clock), 0);
    EXPECT_EQ(shop.request(id)["status"], "scheduled");
    EXPECT_GT(shop.count("SELECT COUNT(*) FROM records WHERE company_id = ?"), 0);
    EXPECT_EQ(shop.signed_in("admin@example.com").get("/auth/me").status, 200) << "the shop works until the purge";

    // The sweep thread may purge first once it is due; either way the outcome is the same.
    *shop.now = due;
    run_deletion_sweep(shop.store(), clock);
    const json r = shop.request(id);
    // A failed purge leaves its reason in the error column, so the query runs to put that text in
    // the failure message.
    EXPECT_EQ(r["status"], "deleted") << shop.store().read([&](Db& db) {
        auto s = db.prepare("SELECT COALESCE(error, '') FROM deletion_requests WHERE id = ?");
        s.bind(1, id);
        return s.step() ? s.text(0) : std::string();
    });
    EXPECT_EQ(r["deleted_at_final"], iso_time(due));
    for (int64_t n : owned(shop, kDemo)) EXPECT_EQ(n, 0);
    EXPECT_EQ(owned(shop, twin), twin_before) << "another company keeps every row";
    // The company row itself survives, marked deleted and inactive, which is why companies isn't
    // among the tables in kOwned.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM companies WHERE id = ? AND deleted_at IS NOT NULL AND is_active = 0"), 1);
    // The counts of user_roles and voucher_lines go through their parents, so they drop to 0 once
    // the parents are gone even if children were left behind. SQLite's check returns one row for
    // each broken reference and would reveal such orphans.
    shop.store().read([](Db& db) {
        auto fk = db.prepare("PRAGMA foreign_key_check");
        EXPECT_FALSE(fk.step()) << "no row points at a purged one";
    });
    // The purge has to empty stock_movements, which this trigger guards, so its presence in the
    // schema is checked afterwards. Without it, later deletions from any company's ledger would go
    // through.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name = "
                         "'stock_movements_never_deleted' AND ? > 0"),
              1)
        << "the stock ledger's guard is back after the purge";
    Api former(shop.port());
    EXPECT_NE(former.login("admin@example.com", shop.password).status, 200);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM platform_backups WHERE company_id = ? AND status = 'done'"), 1) << "the archive stays";
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM audit_logs WHERE company_id = 0 AND event = 'company_purged' AND auditable_id = ?"), 1);
    // Signs in again because the clock has moved since the first token was issued.
    EXPECT_EQ(shop.signed_in("owner@quillmere.test").post("/admin/deletion-requests/" + std::to_string(id) + "/cancel").status, 422) << "purged is final";
}

// The sweep is never called here, so the purge can only come from the server's background thread.
// The twin company is deleted this time and the demo shop serves as the control.
TEST(CompanyDeletion, TheServersOwnSweepFollowsItsClock) {
    DeletionShop shop;
    Api owner = shop.signed_in("owner@quillmere.test");
    const int64_t twin = shop.company_id("TWIN01");
    const Reply made = owner.post("/admin/companies/" + std::to_string(twin) + "/deletion", {{"reason", "Moved"}, {"retention_days", 1}});
    ASSERT_EQ(made.status, 201);
    const int64_t id = made.body["data"]["id"];
    ASSERT_EQ(owner.post("/admin/deletion-requests/" + std::to_string(id) + "/verify").status, 200);
    // Lands 120 seconds past the due time of one day.
    shop.advance(kDay + 120);
    // The limit runs on real time, since the shop's clock doesn't measure how long the background
    // thread takes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(wait_bound_seconds(20));
    // Each round signs in afresh and reads the list. A request not found there has a null status,
    // so the wait goes on until the limit.
    while (shop.request(id)["status"] != "deleted" && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(shop.request(id)["status"], "deleted");
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM users WHERE company_id = ?", twin), 0);
    EXPECT_GT(shop.count("SELECT COUNT(*) FROM records WHERE company_id = ?"), 0) << "the demo shop is untouched";
}

// Cancels after verification, when the archive, the notice and the purge date already exist; the
// test of the start route cancels before it.
TEST(CompanyDeletion, CancelKeepsTheDataAndTheArchive) {
    DeletionShop shop;
    Api owner = shop.signed_in("owner@quillmere.test");
    const auto before = owned(shop, kDemo);
    const Reply made = owner.post("/admin/companies/1/deletion", {{"reason", "Changed their mind later"}, {"retention_days", 1}});
    const std::string id = std::to_string(made.body["data"]["id"].get<int64_t>());
    ASSERT_EQ(owner.post("/admin/deletion-requests/" + id + "/verify").status, 200);
    const Reply cancelled = owner.post("/admin/deletion-requests/" + id + "/cancel");
    ASSERT_EQ(cancelled.status, 200) << cancelled.body.dump();
    EXPECT_EQ(cancelled.body["data"]["status"], "cancelled");
    // Cancelled is an end state: it can be neither cancelled again nor verified.
    EXPECT_EQ(owner.post("/admin/deletion-requests/" + id + "/cancel").status, 422);
    EXPECT_EQ(owner.post("/admin/deletion-requests/" + id + "/verify").status, 422);

    // Thirty days is far beyond the one day of retention, so the sweep's 0 comes from the
    // cancellation and not from an early date.
    shop.advance(30 * kDay);
    EXPECT_EQ(run_deletion_sweep(shop.store(), shop.server->server.clock()), 0);
    auto after = owned(shop, kDemo);
    after[0] -= 1;  // the deletion notice in the message log
    // Compares all the counts in order; apart from the notice, nothing may have been added or
    // removed.
    EXPECT_EQ(after, before);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM companies WHERE id = ? AND deleted_at IS NULL"), 1);
    const std::string file = shop.store().read([](Db& db) {
        auto s = db.prepare("SELECT file_name FROM platform_backups WHERE company_id = 1 AND status = 'done'");
        return s.step() ? s.text(0) : std::string();
    });
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(std::filesystem::exists(shop.backup_dir() / file));
}

TEST(CompanyDeletion, AnArchiveThatCannotBeWrittenLeavesTheRequestToVerifyAgain) {
    // Declared before the shop so that it is destroyed after it and the path lasts as long as the
    // server.
    TempDir blocked;
    const auto not_a_folder = blocked.path / "file";
    std::ofstream(not_a_folder) << "x";
    // The backup folder would have to lie beneath a regular file, so it can't be created and
    // writing the archive fails.
    DeletionShop shop([&](Options& o) { o.platform_backup_dir = (not_a_folder / "archives").string(); });
    Api owner = shop.signed_in("owner@quillmere.test");
    const Reply made = owner.post("/admin/companies/1/deletion", {{"reason", "Shop closed"}});
    ASSERT_EQ(made.status, 201) << made.body.dump();
    const std::string id = std::to_string(made.body["data"]["id"].get<int64_t>());
    const Reply failed = owner.post("/admin/deletion-requests/" + id + "/verify");
    EXPECT_EQ(failed.status, 500);
    EXPECT_TRUE(failed.body["message"].is_string());
    // The request stays open with no purge date, so the sweep has nothing to act on and
    // verification can be tried again.
    const json r = shop.request(std::stoll(id));
    EXPECT_EQ(r["status"], "requested");
    EXPECT_TRUE(r["archive_backup_id"].is_null());
    EXPECT_TRUE(r["scheduled_for"].is_null());
    // The failed attempt keeps its own backup row with the error text, although the request
    // doesn't link to it.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM platform_backups WHERE company_id = ? AND status = 'failed' AND error <> ''"), 1);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM records WHERE company_id = ? AND collection = 'message_logs' "
                         "AND json_extract(body, '$.document') = 'company_deletion'"),
              0)
        << "nobody is told of a deletion whose archive failed";
}

}  // namespace admin_deletion_test
