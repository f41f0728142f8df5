// Platform backups (database copy, data-folder tar, both) and the cloud sync keys with which
// shop servers send their backups: rights, checksums, members, failures, the key's life.
#include <gtest/gtest.h>

#include <httplib.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "api_fixture.h"
#include "crypto.h"
#include "rules/admin_backups.h"
#include "rules/admin_deletion.h"

namespace admin_backups_test {

using namespace devserver;
using namespace devserver::testing;
namespace fs = std::filesystem;

// The platform owner's account. SideServer spells the same address again inside its SQL, so the
// two have to change together.
const char* const kOwner = "owner@quillmere.test";

// Reads in binary mode so that the bytes can be hashed and compared exactly. A file that can't be
// opened gives an empty string, not an error.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates missing parent folders first. The stream is a temporary, so it is flushed and closed by
// the end of the statement and a caller can read the file at once.
void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// The console fixture plus paths into its data folder and two ways to look at results: straight
// from the store, or through the API as a client sees them.
struct BackupShop : ConsoleShop {
    using ConsoleShop::ConsoleShop;
    fs::path data() { return dir.path / "data"; }
    fs::path backups() { return data() / "platform-backups"; }
    // Returns the first column of the first row. The result of the step is not looked at, so the
    // query has to yield a row, as a COUNT(*) or a lookup of a seeded record does.
    int64_t scalar(const std::string& sql) {
        return store().read([&](Db& db) {
            auto s = db.prepare(sql);
            s.step();
            return s.int64(0);
        });
    }
    // Looks a backup up through the list route instead of the table, so tests check what the API
    // shows. An id that isn't listed gives an empty object. EXPECT is used because gtest's ASSERT
    // macros only work in functions returning void.
    json backup_row(Api& api, int64_t id) {
        const Reply list = api.get("/admin/backups");
        EXPECT_EQ(list.status, 200) << list.body.dump();
        if (list.status == 200)
            for (const auto& r : list.body["data"])
                if (r["id"] == id) return r;
        return json::object();
    }
};

// The members of a tar archive (pax path records applied), each header's checksum checked.
std::map<std::string, std::string> tar_members(const std::string& tar) {
    // Walks the archive header by header, with `at` on the current header. A path from a pax
    // record waits in `next_path` until the member it belongs to has been read.
    std::map<std::string, std::string> out;
    std::string next_path;
    size_t at = 0;
    // Reads an octal header field relative to the current header; `at` is captured by reference,
    // so the lambda follows the loop. Going through c_str() ends the text at the first NUL. A size
    // field of 00000000012 gives 10.
    auto octal = [&](size_t off, size_t len) { return std::stoll(std::string(tar.data() + at + off, len).c_str(), nullptr, 8); };
    while (at + 512 <= tar.size()) {
        const std::string block = tar.substr(at, 512);
        // A block of zeros marks the end of a tar archive, so padding after it is not parsed as
        // headers.
        if (block == std::string(512, '\0')) break;
        int64_t sum = 0;
        // The checksum is defined over the header with its own eight bytes (148 to 155) counted as
        // spaces, and with the others taken as unsigned. Signed chars would give a wrong sum for
        // bytes above 127.
        for (size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(block[i]);
        EXPECT_EQ(octal(148, 7), sum) << "header checksum at " << at;
        // The length is given explicitly because the magic includes a NUL, at which a plain
        // literal would end.
        EXPECT_EQ(block.substr(257, 6), std::string("ustar\0", 6));
        const int64_t size = octal(124, 11);
        const char type = block[156];
        // A name that fills all 100 bytes has no terminating NUL, hence the bounded length. The
        // same holds for the 155-byte prefix.
        std::string name(block.c_str(), strnlen(block.c_str(), 100));
        const std::string prefix(block.c_str() + 345, strnlen(block.c_str() + 345, 155));
        if (!prefix.empty()) name = prefix + "/" + name;
        const std::string body = tar.substr(at + 512, static_cast<size_t>(size));
        // Skips the header and the body rounded up to whole 512-byte blocks. A 10-byte body
        // advances by 512 + 512 = 1024, an empty one by 512 only.
        at += 512 + (static_cast<size_t>(size) + 511) / 512 * 512;
        if (type == 'x') {
            // A pax record has the form "length path=value" and ends with a newline. The search
            // includes the leading space, so the value starts 6 characters after the match and
            // runs to the newline.
            const auto p = body.find(" path=");
            if (p != std::string::npos) next_path = body.substr(p + 6, body.find('\n', p) - p - 6);
            // The extended header is not a member itself. Going on without clearing `next_path`
            // hands the path to the header that follows.
            continue;
        }
        out[next_path.empty() ? name : next_path] = body;
        // A pax path holds for one member only; if it were kept, later members would be filed
        // under the same name.
        next_path.clear();
    }
    return out;
}

// Returns "ok" for a sound database, otherwise SQLite's first complaint or a text saying which
// step failed, so a failed EXPECT_EQ shows the cause.
std::string integrity(const fs::path& file) {
    sqlite3* db = nullptr;
    std::string out = "cannot open";
    // Opened read-only, so a missing file is reported and not created as an empty database, which
    // would pass the check.
    if (sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
        // The text belongs to the statement, so it is copied into `out` before finalize releases
        // it.
        out = sqlite3_step(st) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "no answer";
        sqlite3_finalize(st);
    }
    // Called after a failed open too, since SQLite may hand out a handle that still has to be
    // released. Closing a null handle does nothing.
    sqlite3_close(db);
    return out;
}

// A second set of these routes over the shop's store with hooks of the test's own (the
// sender's address, a hold while a backup runs, a small receive limit); every caller counts
// as the platform owner.
struct SideServer {
    // Members are destroyed in reverse order, but the destructor has already stopped the server
    // and joined the thread by then.
    httplib::Server http;
    std::thread thread;
    int port = 0;
    SideServer(BackupShop& shop, AdminBackupsConfig config) {
        Router router(http);
        const int64_t owner = shop.scalar("SELECT id FROM users WHERE email = 'owner@quillmere.test'");
        // The request is ignored and the owner's id is captured by value, so an Api without a
        // token gets through on this port.
        router.set_authenticator([owner](const httplib::Request&) {
            Principal p;
            p.user_id = owner;
            return p;
        });
        // The data folder and database path are always the shop's. The two backup folders are
        // filled in only when the test left them empty.
        config.data_dir = shop.data().string();
        config.db_path = (shop.data() / "devserver.sqlite3").string();
        if (config.backup_dir.empty()) config.backup_dir = shop.backups().string();
        if (config.received_dir.empty()) config.received_dir = (shop.data() / "cloud-received").string();
        register_admin_backups(router, shop.store(), std::move(config));
        // Binding happens before the thread starts, so `port` is set by the time the constructor
        // returns and tests can connect to it.
        port = http.bind_to_any_port("127.0.0.1");
        // The thread captures `this`, so the object must stay where it was built.
        thread = std::thread([this] { http.listen_after_bind(); });
    }
    // stop() makes the listen call return, and only then can join() finish. Destroying a thread
    // that is still joinable would end the test program.
    ~SideServer() {
        http.stop();
        thread.join();
    }
};

// Sends the multipart form a shop server would send. An empty key leaves out the header, empty
// bytes leave out the file part and a null source leaves out that field, so each missing piece can
// be tested by itself.
Reply send_backup(int port, const std::string& key, const std::string& bytes, const std::string& filename = "shop.zip",
                  const std::optional<std::string>& source = std::string("Counter PC")) {
    Api api(port);
    httplib::Headers h;
    if (!key.empty()) h.emplace("X-Sync-Key", key);
    httplib::MultipartFormDataItems items;
    if (!bytes.empty()) items.push_back({"file", bytes, filename, "application/octet-stream"});
    if (source) items.push_back({"source", *source, "", ""});
    return Api::wrap(api.http.Post("/api/v1/cloud-backups/receive", h, items));
}

// Issues a key through the owner's route and returns it in clear text. If the reply has no key the
// result is an empty string, with which send_backup sends no key header.
std::string issue_key(Api& owner, int64_t company = 1, const std::string& name = "Counter PC") {
    const Reply r = owner.post("/admin/cloud-backups/keys", {{"company_id", company}, {"name", name}});
    EXPECT_EQ(r.status, 201) << r.body.dump();
    return r.body.value("key", "");
}

// Checks rights twice: first the ability declared for each route, then the status that each kind
// of account really gets. Either half alone would miss a route whose declaration and behaviour
// differ.
TEST(PlatformBackups, RightsPerRoute) {
    {
        // The folder is declared before the store, so it is destroyed after the store has let go
        // of the database file.
        TempDir d;
        Store store((d.path / "db.sqlite3").string());
        store.add_migrations(admin_deletion_migrations());
        store.add_migrations(admin_backups_migrations());
        store.migrate();
        httplib::Server http;
        Router router(http);
        AdminBackupsConfig config;
        std::vector<std::array<std::string, 3>> got;
        // The returned route list is compared whole and in order, so adding, removing or
        // reordering a route means changing the table below. The server never listens here.
        for (const auto& r : register_admin_backups(router, store, config)) got.push_back({r.method, r.pattern, r.ability});
        const std::vector<std::array<std::string, 3>> want = {
            {"GET", "/admin/backups", "backups.view"},
            {"POST", "/admin/backups", "backups.manage"},
            {"GET", "/admin/cloud-backups/keys", "cloud-backups.view"},
            {"POST", "/admin/cloud-backups/keys", "cloud-backups.manage"},
            {"DELETE", "/admin/cloud-backups/keys/(\\d+)", "cloud-backups.manage"},
            {"GET", "/admin/cloud-backups/received", "cloud-backups.view"},
            {"GET", "/admin/cloud-backups/received/(\\d+)/download", "cloud-backups.manage"},
        };
        EXPECT_EQ(got, want);
    }
    // Allowed callers reach the route's own refusal (a bad type, an empty key form, unknown ids).
    BackupShop shop;
    // One expected status per route, in the order in which the loop below calls them.
    struct Case {
        const char* who;
        int list, run, keys, issue, revoke, received, download;
    };
    // A 403 means the ability was missing; 422 and 404 mean the caller got past that check.
    // Operations, for example, may list and run backups and view keys, but gets 403 for issuing,
    // revoking and downloading, which need cloud-backups.manage.
    const Case cases[] = {
        {kOwner, 200, 422, 200, 422, 404, 200, 404},
        {"operations@quillmere.test", 200, 422, 200, 403, 403, 200, 403},
        {"support@quillmere.test", 403, 403, 403, 403, 403, 403, 403},
        {"onboarding@quillmere.test", 403, 403, 403, 403, 403, 403, 403},
        {"admin@example.com", 403, 403, 403, 403, 403, 403, 403},
    };
    for (const auto& c : cases) {
        Api api = shop.signed_in(c.who);
        EXPECT_EQ(api.get("/admin/backups").status, c.list) << c.who;
        // The type is deliberately unknown: an allowed caller gets 422 and no backup runs, which
        // the count of platform_backups further down relies on.
        EXPECT_EQ(api.post("/admin/backups", {{"type", "x"}}).status, c.run) << c.who;
        EXPECT_EQ(api.get("/admin/cloud-backups/keys").status, c.keys) << c.who;
        EXPECT_EQ(api.post("/admin/cloud-backups/keys", json::object()).status, c.issue) << c.who;
        EXPECT_EQ(api.del("/admin/cloud-backups/keys/999").status, c.revoke) << c.who;
        EXPECT_EQ(api.get("/admin/cloud-backups/received").status, c.received) << c.who;
        EXPECT_EQ(api.get("/admin/cloud-backups/received/999/download").status, c.download) << c.who;
    }
    // Without a token the answer is 401, not the 403 of a signed-in account that lacks the
    // ability.
    Api nobody(shop.port());
    EXPECT_EQ(nobody.get("/admin/backups").status, 401);
    EXPECT_EQ(nobody.post("/admin/backups", {{"type", "database"}}).status, 401);
    EXPECT_EQ(nobody.get("/admin/cloud-backups/keys").status, 401);
    EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM platform_backups"), 0) << "no refusal started a backup";
    EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM cloud_sync_keys"), 1) << "only the seeded key";
}

// Covers unknown, missing, non-text and empty types. "company_archive" is a kind the backup list
// can show, yet it can't be requested through this route.
TEST(PlatformBackups, TypeMustBeKnown) {
    BackupShop shop;
    Api owner = shop.signed_in(kOwner);
    for (const json& body : {json{{"type", "x"}}, json::object(), json{{"type", 5}}, json{{"type", ""}}, json{{"type", "company_archive"}}}) {
        const Reply r = owner.post("/admin/backups", body);
        EXPECT_EQ(r.status, 422) << body.dump();
        EXPECT_TRUE(r.body["errors"].contains("type")) << r.body.dump();
    }
    EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM platform_backups"), 0);
}

TEST(PlatformBackups, DatabaseCopyPassesIntegrityCheckAndMatchesItsChecksum) {
    BackupShop shop;
    Api owner = shop.signed_in(kOwner);
    const Reply r = owner.post("/admin/backups", {{"type", "database"}});
    ASSERT_EQ(r.status, 201) << r.body.dump();
    EXPECT_EQ(r.body["message"], "Backup finished");
    const json row = r.body["data"];
    EXPECT_EQ(row["type"], "database");
    EXPECT_EQ(row["status"], "done");
    EXPECT_TRUE(row["company_id"].is_null());
    EXPECT_TRUE(row["error"].is_null());
    // The row's path is relative to the backup folder, so it has to be joined to it before the
    // file can be opened.
    const fs::path file = shop.backups() / row["path"].get<std::string>();
    ASSERT_TRUE(fs::exists(file)) << file;
    const std::string bytes = read_file(file);
    // Hash and size are recomputed from the file on disk, so a row describing anything other than
    // the finished file fails here.
    EXPECT_EQ(crypto::sha256_hex(bytes), row["checksum"]);
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), row["size"]);
    EXPECT_EQ(integrity(file), "ok");
    // Whole rows are compared, so the POST reply and the list have to present a backup with the
    // same fields and values.
    EXPECT_EQ(shop.backup_row(owner, row["id"]), row) << "the list shows the same row";
    // A platform backup belongs to no company; its audit entry is filed under company 0, although
    // the row itself shows a null company_id.
    EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM audit_logs WHERE company_id = 0 AND event = 'backup_created'"), 1);

    // Company archives list beside platform backups, newest first.
    const int64_t archive = shop.store().write([&](Db& db) {
        // Inserted directly, because the route refuses this type. Size and path are left out on
        // purpose: the checks below expect 0 for the one and null for the other.
        db.exec("INSERT INTO platform_backups(kind, status, company_id, created_at) VALUES ('company_archive', 'done', 2, '2027-01-01T00:00:00Z')");
        return db.last_insert_id();
    });
    const Reply list = owner.get("/admin/backups");
    ASSERT_EQ(list.body["data"].size(), 2u);
    EXPECT_EQ(list.body["data"][0]["id"], archive);
    EXPECT_EQ(list.body["data"][0]["type"], "company_archive");
    EXPECT_EQ(list.body["data"][0]["company_id"], 2);
    EXPECT_EQ(list.body["data"][0]["size"], 0) << "no size yet reads 0";
    EXPECT_TRUE(list.body["data"][0]["path"].is_null());
}

// Runs both tar types over the same folder, reads each archive with the parser above and then with
// the system's tar, so a mistake shared by writer and parser would still show up.
TEST(PlatformBackups, FilesAndFullTarsHoldTheDataFolderWithoutDatabaseOrBackups) {
    BackupShop shop;
    // The member path is 6 + 120 + 9 = 135 characters, too long for the 100-byte name field. Split
    // at the last slash it fits: 126 in the prefix, 8 in the name.
    const std::string long_dir(120, 'd');    // fits the ustar prefix field
    // Here the folder part alone is 6 + 170 = 176 characters, more than the 155 of the prefix
    // field, so splitting doesn't help.
    const std::string longer_dir(170, 'e');  // needs a pax path record
    write_file(shop.data() / "notes" / "a.txt", "first note");
    // The explicit length keeps the leading NUL, which shows that file contents are not handled as
    // C strings.
    write_file(shop.data() / long_dir / "deep.bin", std::string("\0\1\2", 3));
    write_file(shop.data() / longer_dir / "deeper.bin", "deeper");
    // This file and the older backup below are decoys: they lie inside the data folder and must
    // not turn up in the archive.
    write_file(shop.data() / "cloud-received" / "r.bin", "received");
    write_file(shop.backups() / "older.tar", "old backup");
    Api owner = shop.signed_in(kOwner);
    // By the time "full" runs, the tar of the "files" round lies in the backup folder as well and
    // has to be left out too.
    for (const std::string type : {"files", "full"}) {
        const Reply r = owner.post("/admin/backups", {{"type", type}});
        ASSERT_EQ(r.status, 201) << r.body.dump();
        const std::string tar = read_file(shop.backups() / r.body["data"]["path"].get<std::string>());
        EXPECT_EQ(crypto::sha256_hex(tar), r.body["data"]["checksum"]);
        const auto members = tar_members(tar);
        EXPECT_EQ(members.at("files/notes/a.txt"), "first note") << type;
        EXPECT_EQ(members.at("files/" + long_dir + "/deep.bin"), std::string("\0\1\2", 3)) << type;
        EXPECT_EQ(members.at("files/" + longer_dir + "/deeper.bin"), "deeper") << type;
        // The test doesn't write server_id itself, so finding it shows that files the server put
        // there are archived along with the test's own.
        EXPECT_TRUE(members.count("files/server_id")) << type;
        for (const auto& [name, body] : members) {
            // Searching for the name anywhere in the path also catches SQLite's side files, such
            // as one ending in -wal. The copy in a full backup is called database.sqlite3, so it
            // doesn't match.
            EXPECT_EQ(name.find("devserver.sqlite3"), std::string::npos) << type << ": " << name;
            EXPECT_EQ(name.find("platform-backups"), std::string::npos) << type << ": " << name;
            EXPECT_EQ(name.find("cloud-received"), std::string::npos) << type << ": " << name;
        }
        if (type == "full") {
            ASSERT_TRUE(members.count("database.sqlite3"));
            // Written next to the data folder, not into it, so the copy doesn't become part of
            // what is backed up.
            const fs::path copy = shop.dir.path / "copy.sqlite3";
            write_file(copy, members.at("database.sqlite3"));
            EXPECT_EQ(integrity(copy), "ok");
        } else {
            EXPECT_FALSE(members.count("database.sqlite3"));
        }
        // The system's tar reads it too, long name included.
        const fs::path out = shop.dir.path / ("x-" + type);
        // tar -C needs an existing folder. Each type gets its own, so files unpacked in the first
        // round can't satisfy the checks of the second.
        fs::create_directories(out);
        const std::string cmd = "tar -xf '" + (shop.backups() / r.body["data"]["path"].get<std::string>()).string() + "' -C '" +
                                out.string() + "' 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        EXPECT_EQ(read_file(out / "files" / long_dir / "deep.bin"), std::string("\0\1\2", 3));
        EXPECT_EQ(read_file(out / "files" / longer_dir / "deeper.bin"), "deeper");
    }
}

TEST(PlatformBackups, AFailureStaysAsAFailedRowWithItsError) {
    BackupShop shop([](Options& o) {
        // A regular file stands where a parent folder is needed, so the backup folder can't be
        // created. It lies beside the data folder, which leaves the rest of the server working.
        const fs::path blocker = fs::path(o.data_dir).parent_path() / "blocker";
        write_file(blocker, "a file where the folder should be");
        o.platform_backup_dir = (blocker / "backups").string();
    });
    Api owner = shop.signed_in(kOwner);
    for (int round = 0; round < 2; ++round) {  // the second is not refused as "already running"
        const Reply r = owner.post("/admin/backups", {{"type", "database"}});
        ASSERT_EQ(r.status, 500) << r.body.dump();
        // The message of the 500 reply is kept, because the failed row has to show the same text
        // as its error.
        const std::string why = r.body["message"];
        EXPECT_FALSE(why.empty());
        const json list = owner.get("/admin/backups").body["data"];
        // Each failed round adds a row of its own, and list[0] is the newest, so the checks below
        // look at the round just run.
        ASSERT_EQ(list.size(), static_cast<size_t>(round + 1));
        EXPECT_EQ(list[0]["status"], "failed");
        EXPECT_EQ(list[0]["error"], why);
        EXPECT_TRUE(list[0]["path"].is_null());
    }
    EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM audit_logs WHERE event = 'backup_failed'"), 2);
}

// Follows the running state through its whole life: left over from a stopped server, visible
// during the work, blocking a second backup, and released at the end.
TEST(PlatformBackups, RunningWhileItWorksOneAtATimeAndFailedWhenTheServerStopped) {
    BackupShop shop;
    Api owner = shop.signed_in(kOwner);
    // A row a stopped server left running is failed when the routes start.
    const int64_t left = shop.store().write([&](Db& db) {
        // The shop's own routes are already set up at this point, so this row stays running until
        // SideServer registers its set.
        db.exec("INSERT INTO platform_backups(kind, status, created_at) VALUES ('full', 'running', '2027-01-01T00:00:00Z')");
        return db.last_insert_id();
    });
    json seen, second;
    int side_port = 0;
    AdminBackupsConfig config;
    // Called while the backup is in progress, so what it records is the state in the middle of the
    // work. It captures local variables by reference; these are declared before `side` and so
    // outlive the server that calls it.
    config.while_running = [&](int64_t id) {
        seen = shop.backup_row(owner, id);
        // The port is known only after SideServer is built, which is why the hook reads it through
        // a variable that is set afterwards.
        Api again(side_port);
        second = Api::wrap(again.http.Post("/api/v1/admin/backups", R"({"type":"files"})", "application/json")).body;
        // The first POST supplies the reply body and another one the status, stored in the same
        // object so that a failed check can print both.
        second["status"] = Api::wrap(again.http.Post("/api/v1/admin/backups", R"({"type":"files"})", "application/json")).status;
    };
    SideServer side(shop, config);
    side_port = side.port;
    // Read before any new backup starts, so the change to failed comes from registering the routes
    // and not from a later run.
    const json interrupted = shop.backup_row(owner, left);
    EXPECT_EQ(interrupted["status"], "failed");
    EXPECT_EQ(interrupted["error"], "The server stopped before the backup finished.");

    Api api(side.port);
    const Reply r = api.post("/admin/backups", {{"type", "database"}});
    ASSERT_EQ(r.status, 201) << r.body.dump();
    EXPECT_EQ(seen["status"], "running");
    EXPECT_EQ(second["status"], 409) << second.dump();
    EXPECT_EQ(shop.backup_row(owner, r.body["data"]["id"])["status"], "done");
    // A further backup is accepted only if the finished one gave up its claim. The hook runs again
    // here and overwrites `seen` and `second`, so those are checked before this line.
    EXPECT_EQ(api.post("/admin/backups", {{"type", "database"}}).status, 201) << "free again once finished";
}

TEST(SyncKeys, IssueChecksEachField) {
    BackupShop shop;
    Api owner = shop.signed_in(kOwner);
    // This company exists in the table and is refused all the same, unlike id 999, which isn't
    // there at all.
    const int64_t gone = shop.scalar("SELECT id FROM companies WHERE code = 'GONE01'");
    // A refused case names the field that must carry the error. An accepted case has no field, and
    // a null `name` then skips the check of the stored name.
    struct Case {
        json body;
        const char* field;  // nullptr: accepted
        const char* name;
    };
    // The cases sit on the limits: a name of 100 characters passes and 101 fails, the text "1" is
    // not taken for the number 1, and a name is trimmed first, so one of blanks only gets the
    // default.
    const Case cases[] = {
        {{{"name", "PC"}}, "company_id", nullptr},
        {{{"company_id", 999}, {"name", "PC"}}, "company_id", nullptr},
        {{{"company_id", "1"}, {"name", "PC"}}, "company_id", nullptr},
        {{{"company_id", gone}, {"name", "PC"}}, "company_id", nullptr},
        {{{"company_id", 1}, {"name", std::string(101, 'n')}}, "name", nullptr},
        {{{"company_id", 1}, {"name", 7}}, "name", nullptr},
        {{{"company_id", 1}, {"name", "  Back office  "}}, nullptr, "Back office"},
        {{{"company_id", 1}, {"name", "   "}}, nullptr, "Shop server"},
        {{{"company_id", 1}}, nullptr, "Shop server"},
        {{{"company_id", 1}, {"name", std::string(100, 'n')}}, nullptr, nullptr},
    };
    // The key is the prefix of 5 characters followed by 52 from a-z and 2-7, 57 in all.
    // regex_match covers the whole string, so extra characters fail as well.
    const std::regex shape("qvsk_[a-z2-7]{52}");
    for (const auto& c : cases) {
        const Reply r = owner.post("/admin/cloud-backups/keys", c.body);
        if (c.field) {
            EXPECT_EQ(r.status, 422) << c.body.dump();
            EXPECT_TRUE(r.body["errors"].contains(c.field)) << c.body.dump() << r.body.dump();
            continue;
        }
        ASSERT_EQ(r.status, 201) << c.body.dump() << r.body.dump();
        const std::string key = r.body["key"];
        EXPECT_TRUE(std::regex_match(key, shape)) << key;
        // The hint is the last four characters of the key, enough for the owner to tell keys apart
        // in the list.
        EXPECT_EQ(r.body["data"]["key_hint"], key.substr(key.size() - 4));
        EXPECT_EQ(r.body["data"]["company"]["name"], "Demo Pharmacy");
        EXPECT_TRUE(r.body["data"]["last_used_at"].is_null());
        if (c.name) {
            EXPECT_EQ(r.body["data"]["name"], c.name);
        }
    }
    // Accepted cases all use company 1, so a key for another company would mean that a refused
    // form was stored.
    EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM cloud_sync_keys WHERE company_id <> 1"), 0);
}

// Takes one key from issue to revocation: a full round trip of a file, the cleaning of file names,
// refusals that leave no row, and finally the same key turned away.
TEST(SyncKeys, AFreshKeyReceivesRevokedOrUnknownDoNot) {
    BackupShop shop;
    Api owner = shop.signed_in(kOwner);
    const std::string key = issue_key(owner);
    // The list has the newest key first, so entry 0 is the one just issued and not the seeded one.
    const int64_t key_id = owner.get("/admin/cloud-backups/keys").body["data"][0]["id"];
    std::string bytes = "PK\x03\x04 backup";
    // A NUL, a byte that isn't valid UTF-8 and a newline are appended, so any text handling
    // between upload and download would change the content.
    bytes += std::string("\0\xff\n", 3);

    const Reply sent = send_backup(shop.port(), key, bytes, "C:\\Shop\\backup 18-12.zip");
    ASSERT_EQ(sent.status, 201) << sent.body.dump();
    EXPECT_EQ(sent.body["data"]["size"], bytes.size());
    EXPECT_EQ(sent.body["data"]["sha256"], crypto::sha256_hex(bytes));
    const json keys = owner.get("/admin/cloud-backups/keys").body["data"];
    // A key starts with a null last_used_at; the upload above is what filled it in.
    EXPECT_TRUE(keys[0]["last_used_at"].is_string()) << keys.dump();

    const json received = owner.get("/admin/cloud-backups/received?company_id=1").body["data"];
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received[0]["id"], sent.body["data"]["id"]);
    EXPECT_EQ(received[0]["filename"], "backup 18-12.zip");
    EXPECT_EQ(received[0]["source"], "Counter PC");
    EXPECT_EQ(received[0]["size"], bytes.size());
    EXPECT_EQ(received[0]["company"]["name"], "Demo Pharmacy");
    EXPECT_TRUE(owner.get("/admin/cloud-backups/received?company_id=2").body["data"].empty());
    EXPECT_EQ(owner.get("/admin/cloud-backups/received?company_id=x").status, 422);

    Api download(shop.port());
    download.token = owner.token;
    // The download is fetched with the plain HTTP client, since its body is raw bytes; the owner's
    // token is carried over for it.
    auto got = download.http.Get(("/api/v1/admin/cloud-backups/received/" + std::to_string(received[0]["id"].get<int64_t>()) + "/download").c_str(),
                                 download.headers());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, bytes);
    // The list keeps the space in the name, while the download header shows an underscore: "backup
    // 18-12.zip" becomes "backup_18-12.zip".
    EXPECT_NE(got->get_header_value("Content-Disposition").find("attachment; filename=\"backup_18-12.zip\""), std::string::npos)
        << got->get_header_value("Content-Disposition");
    EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM audit_logs WHERE event = 'received_backup_downloaded'"), 1);

    // The sender's name is shown as a plain base name.
    const std::pair<std::string, std::string> names[] = {
        {"../../etc/passwd", "passwd"}, {"a\tb\x01.zip", "ab.zip"}, {"dir/", "backup"}, {"..", "backup"}, {"", "backup"}};
    // Only the part after the last slash is kept and control characters are dropped, so
    // "a\tb\x01.zip" becomes "ab.zip". When nothing usable is left, as with "dir/", ".." or an
    // empty name, "backup" takes its place.
    for (const auto& [sent_name, shown] : names) {
        const Reply r = send_backup(shop.port(), key, "x", sent_name);
        ASSERT_EQ(r.status, 201) << sent_name << r.body.dump();
        EXPECT_EQ(owner.get("/admin/cloud-backups/received").body["data"][0]["filename"], shown) << sent_name;
    }

    // Refusals store nothing.
    const int64_t before = shop.scalar("SELECT COUNT(*) FROM cloud_received_backups");
    struct Case {
        std::string key, bytes;
        std::optional<std::string> source;
        int status;
        const char* field;
    };
    // Key failures give 401 without a field, form failures 422 with one. A known key short of its
    // last character counts as unknown, and empty bytes mean that no file part is sent.
    const Case refused[] = {
        {"", bytes, std::nullopt, 401, nullptr},
        {"qvsk_unknown", bytes, std::nullopt, 401, nullptr},
        {key.substr(0, key.size() - 1), bytes, std::nullopt, 401, nullptr},
        {key, "", std::string("Counter PC"), 422, "file"},
        {key, bytes, std::string(101, 's'), 422, "source"},
    };
    for (const auto& c : refused) {
        const Reply r = send_backup(shop.port(), c.key, c.bytes, "b.zip", c.source);
        EXPECT_EQ(r.status, c.status) << c.key << r.body.dump();
        if (c.field) {
            EXPECT_TRUE(r.body["errors"].contains(c.field)) << r.body.dump();
        }
    }
    ASSERT_EQ(owner.del("/admin/cloud-backups/keys/" + std::to_string(key_id)).status, 200);
    EXPECT_EQ(owner.del("/admin/cloud-backups/keys/" + std::to_string(key_id)).status, 404) << "already revoked";
    EXPECT_EQ(send_backup(shop.port(), key, bytes).status, 401) << "revoked";
    const Reply listed = owner.get("/admin/cloud-backups/keys");
    ASSERT_EQ(listed.status, 200);
    for (const auto& k : listed.body["data"]) EXPECT_NE(k["id"], key_id) << "revoked keys are not listed";
    EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM cloud_received_backups"), before);
}

// Uploads for two companies, purges one, and checks on disk that its files are gone while the
// other's stay.
TEST(SyncKeys, APurgedCompanysReceivedFilesGoWithIt) {
    BackupShop shop;
    Api owner = shop.signed_in(kOwner);
    const int64_t twin = shop.scalar("SELECT id FROM companies WHERE code = 'TWIN01'");
    ASSERT_EQ(send_backup(shop.port(), issue_key(owner, 1), "PK demo").status, 201);
    ASSERT_EQ(send_backup(shop.port(), issue_key(owner, twin), "PK twin").status, 201);
    const std::string folder = (shop.data() / "cloud-received").string();
    // Asks the store which files belong to a company, with the same function the module offers, so
    // the test doesn't depend on how files are named.
    auto files_of = [&](int64_t company) {
        return shop.store().read([&](Db& db) { return received_backup_files(db, folder, company); });
    };
    // The paths are collected before the purge, so the check afterwards doesn't depend on the
    // company's rows still being there.
    const auto demo_files = files_of(1), twin_files = files_of(twin);
    ASSERT_FALSE(demo_files.empty());
    ASSERT_EQ(twin_files.size(), 1u);
    for (const auto& f : demo_files) ASSERT_TRUE(fs::exists(f)) << f;

    // With two days of retention the request falls due after 172800 seconds; the clock is later
    // moved by 172860, a minute past that.
    const Reply made = owner.post("/admin/companies/1/deletion", {{"reason", "Shop closed"}, {"retention_days", 2}});
    ASSERT_EQ(made.status, 201) << made.body.dump();
    // The id is dumped as text because it goes into both a URL and an SQL statement.
    const std::string id = made.body["data"]["id"].dump();
    ASSERT_EQ(owner.post("/admin/deletion-requests/" + id + "/verify").status, 200);
    // The server's own sweep purges the company once its clock has passed the due time.
    shop.advance(2 * 86400 + 60);
    const std::string deleted = "SELECT COUNT(*) FROM deletion_requests WHERE status = 'deleted' AND id = " + id;
    // The sweep runs in the server's own time, so the test polls: at most 300 waits of 100 ms,
    // about 30 seconds, ending as soon as the request is marked deleted.
    for (int i = 0; i < 300 && shop.scalar(deleted) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(shop.scalar(deleted), 1);
    for (const auto& f : demo_files) EXPECT_FALSE(fs::exists(f)) << f;
    EXPECT_TRUE(fs::exists(twin_files[0])) << "another company's backups stay";
}

// Uses and then revokes a key before searching for it, so issue, upload and revocation have all
// had their chance to leave the clear text behind.
TEST(SyncKeys, OnlyTheHashIsStored) {
    BackupShop shop;
    Api owner = shop.signed_in(kOwner);
    const std::string key = issue_key(owner);
    ASSERT_EQ(send_backup(shop.port(), key, "bytes").status, 201);
    ASSERT_EQ(owner.del("/admin/cloud-backups/keys/" + owner.get("/admin/cloud-backups/keys").body["data"][0]["id"].dump()).status, 200);
    // The hash is taken over the whole key, prefix included. The row is still there after the
    // revocation, so revoking doesn't delete it.
    EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM cloud_sync_keys WHERE key_hash = '" + crypto::sha256_hex(key) + "'"), 1);
    const std::string secret = key.substr(5);  // without the prefix every key shares
    // COALESCE is needed because joining a NULL column with || makes the whole result NULL, and
    // such an entry would drop out of the search.
    EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM audit_logs WHERE instr(COALESCE(new_values, '') || COALESCE(old_values, '') || "
                          "COALESCE(description, ''), '" + secret + "') > 0"),
              0);
    shop.store().checkpoint();
    // Looks through the raw bytes of every regular file under the data folder, the database among
    // them, and not just through columns the test knows of.
    for (const auto& entry : fs::recursive_directory_iterator(shop.data())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(read_file(entry.path()).find(secret), std::string::npos) << entry.path();
        }
    }
}

TEST(SyncKeys, ReceiveTakesLoopbackPeersOnlyAndHasASizeLimit) {
    BackupShop shop;
    Api owner = shop.signed_in(kOwner);
    const std::string key = issue_key(owner);
    // Shared between the test and the hook, so the loop can change the sender's address between
    // requests although the config was handed to the server long before.
    auto peer = std::make_shared<std::string>();
    AdminBackupsConfig config;
    config.peer = [peer](const httplib::Request&) { return *peer; };
    // The limit applies to the file's own bytes: 10 are accepted and 11 give 413, although the
    // multipart request around them is larger than 10 in both cases.
    config.receive_limit = 10;
    SideServer side(shop, config);
    const int64_t before = shop.scalar("SELECT COUNT(*) FROM cloud_received_backups");
    struct Case {
        std::string peer, bytes;
        int status;
    };
    const Case cases[] = {
        {"203.0.113.9", "small", 403},       {"::ffff:10.0.0.2", "small", 403}, {"", "small", 403},
        {"127.0.0.1", std::string(11, 'b'), 413}, {"127.0.0.1", std::string(10, 'b'), 201},
        {"::1", "small", 201},               {"::ffff:127.0.0.1", "small", 201},
    };
    for (const auto& c : cases) {
        *peer = c.peer;
        // The key is valid in every case, so a 403 can only come from the sender's address.
        const Reply r = send_backup(side.port, key, c.bytes);
        EXPECT_EQ(r.status, c.status) << c.peer << " " << c.bytes.size() << r.body.dump();
        if (c.status == 403) {
            EXPECT_EQ(r.body["message"], "HTTPS required");
        }
    }
    // Three cases expect 201: the 10-byte file, ::1 and the mapped loopback address. The refused
    // ones must not add rows.
    EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM cloud_received_backups"), before + 3);
}

// Pins down the seeded data that other tests build on, such as the count of one key in
// RightsPerRoute.
TEST(SyncKeys, ConsoleSeedHasOneKeyAndOneReceivedBackup) {
    BackupShop shop;
    Api owner = shop.signed_in(kOwner);
    const json keys = owner.get("/admin/cloud-backups/keys").body["data"];
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0]["key_hint"].get<std::string>().size(), 4u);
    const json received = owner.get("/admin/cloud-backups/received").body["data"];
    ASSERT_EQ(received.size(), 1u);
    // Downloading shows that the seeded row has a real file behind it, which the list alone
    // wouldn't reveal.
    const Reply file = owner.get("/admin/cloud-backups/received/" + received[0]["id"].dump() + "/download");
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM platform_backups"), 0) << "the seed adds nothing else";
}

}  // namespace admin_backups_test
