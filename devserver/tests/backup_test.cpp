// Cloud backup: settings with sealed secrets, zip archives (AES-256 when encrypting) in the
// destination folders keeping the newest copies, one run per company at a time, the
// schedule on the shop's clock, the Google Drive link stand-in.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "api_fixture.h"
#include "rules/app_info.h"
#include "rules/backup.h"
#include "rules_server.h"

namespace devserver::testing {
namespace backup_test {

namespace fs = std::filesystem;

// Lists a folder in name order. A missing or unreadable folder gives an empty list instead of an
// exception, so tests can also use it to show that nothing was written.
std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    // Directory iteration has no defined order, and callers match files to runs by index.
    std::sort(out.begin(), out.end());
    return out;
}

std::string read_all(const fs::path& file) {
    // Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty
    // string.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a program with an argument vector (no shell); stdout goes to `out`. Answers the exit code.
int run_program(std::vector<std::string> args, const fs::path& out = "/dev/null") {
    const pid_t pid = fork();
    if (pid == 0) {
        FILE* f = std::fopen(out.c_str(), "wb");
        if (f) dup2(fileno(f), 1);
        FILE* null = std::fopen("/dev/null", "w");
        if (null) dup2(fileno(null), 2);
        // The pointers refer to the strings in the by-value argument list, which live until the
        // exec call. That call needs a null pointer at the end.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when the program could not be started. _exit leaves without running the
        // exit handlers or flushing the stdio buffers copied from the test process; 127 is the
        // shell's code for a command not found.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A program ended by a signal has no exit code and answers -1, which cannot be mistaken for
    // success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Opens the copy read-only and reads the company with the lowest id. A damaged or empty file gives
// an empty name, so the caller's comparison fails rather than crashes.
std::string company_in_copy(const fs::path& file) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    std::string name;
    if (sqlite3_prepare_v2(db, "SELECT name FROM companies ORDER BY id LIMIT 1", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
        name = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    // The statement has to be finalized first: sqlite3_close refuses to close a connection that
    // still has one. Both calls accept a null pointer.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return name;
}

// The database inside an archive, extracted with 7-Zip.
std::string company_in_archive(const fs::path& archive, const fs::path& work, const std::string& password = "") {
    const fs::path copy = work / "extracted.sqlite3";
    // The -so switch sends the extracted file to standard output, which the runner redirects into
    // the copy. The password must follow -p without a space.
    std::vector<std::string> args = {"7z", "x", "-so"};
    if (!password.empty()) args.push_back("-p" + password);
    args.push_back(archive.string());
    EXPECT_EQ(run_program(args, copy), 0);
    return company_in_copy(copy);
}

// Waits (bounded) until `ok` holds.
template <typename F>
bool eventually(F ok) {
    // The bound uses real time, not the shop's clock, because the background work being awaited
    // runs on real threads.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(wait_bound_seconds(30));
    while (!ok()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Runs a server with both backup destinations inside one temporary folder. Member order matters:
// the paths, the hold function and the schedule must exist before the shop, whose set-up function
// reads the paths and assigns the schedule during construction.
struct Backups : ::testing::Test {
    TempDir cloud;
    fs::path folder = cloud.path / "cloud";
    fs::path drive = cloud.path / "drive";
    std::function<void(int64_t)> hold;  // set by a test to hold a run while it is recorded as running
    std::unique_ptr<BackupSchedule> schedule;
    RulesServer shop{[this](Router& r, Store& s, Clock c) {
        // The tables have to exist before the leftover run is inserted, and that row has to be
        // there before the backup routes are registered, as it would be after a restart.
        s.add_migrations(backup_migrations());
        s.migrate();
        // A run left "running" by a server that stopped meanwhile.
        s.write([](Db& db) {
            db.exec("INSERT INTO cloud_backup_runs(company_id, started_at, trigger, cloud_status, drive_status) "
                    "VALUES (1, 1700000000, 'manual', 'running', '')");
        });
        CloudBackupConfig config;
        config.folder = folder.string();
        config.drive_folder = drive.string();
        // With two polls the first answers "not connected" and the second completes the link.
        config.drive_polls = 2;
        // The schedule looks at the clock every 10 ms of real time, so a jump of the shop's clock
        // is noticed quickly.
        config.schedule_tick_ms = 10;
        // The hold function is looked up at each run, not copied here, because tests set it after
        // the server has started.
        config.while_running = [this](int64_t id) {
            if (hold) hold(id);
        };
        schedule = register_backup(r, s, config, c);
    }};
    // Members are destroyed in reverse order, which would take the shop away before the schedule.
    // Resetting the schedule first ends it while the store it was given still exists.
    ~Backups() override { schedule.reset(); }
};

TEST_F(Backups, AManualRunZipsAConsistentCopyIntoTheCloudFolder) {
    Api admin = shop.signed_in("admin@example.com");
    auto settings = admin.get("/cloud-backup/settings");
    ASSERT_EQ(settings.status, 200);
    const json& s = settings.body["data"];
    EXPECT_EQ(s["cloud_enabled"], true) << "the development cloud folder needs no key";
    EXPECT_EQ(s["cloud_key_set"], false);
    EXPECT_EQ(s["drive_available"], true);
    EXPECT_EQ(s["drive_enabled"], false);
    EXPECT_EQ(s["drive_connected"], false);
    EXPECT_EQ(s["keep"], 30);
    EXPECT_EQ(s["frequencies"], json(backup_frequencies()));
    // This is the start time of the leftover run, 1700000000, written as UTC.
    EXPECT_EQ(s["last_run_at"], "2023-11-14T22:13:20Z");

    auto run = admin.post("/cloud-backup/run");
    // The request answers only when the run is over, so the file can be examined straight away.
    ASSERT_EQ(run.status, 200) << run.body.dump();
    const json& r = run.body["data"];
    EXPECT_EQ(r["cloud_status"], "ok");
    EXPECT_EQ(r["drive_status"], "") << "Drive was not involved";
    EXPECT_TRUE(r["cloud_error"].is_null());
    EXPECT_EQ(r["kind"], "full_database");
    EXPECT_EQ(r["trigger"], "manual");
    const auto files = files_in(folder);
    ASSERT_EQ(files.size(), 1u);  // no leftover temporary file
    EXPECT_EQ(files[0].extension(), ".zip");
    EXPECT_EQ(r["size"], static_cast<int64_t>(fs::file_size(files[0])));
    // Extracting the archive and querying the database inside proves that the copy is usable, not
    // merely that a file was made.
    EXPECT_EQ(company_in_archive(files[0], cloud.path), "Demo Pharmacy");

    auto runs = admin.get("/cloud-backup/runs").body["data"];
    // The list is newest first, so the leftover run comes second, behind the one just made.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["id"], r["id"]);
    EXPECT_EQ(runs[1]["cloud_status"], "failed") << "the run a stopped server left running";
    EXPECT_EQ(runs[1]["cloud_error"], "The server stopped before the backup finished.");
}

TEST_F(Backups, AnEncryptedArchiveOpensOnlyWithItsPasswordAndNoSecretIsAnswered) {
    const std::string password = "Zip-pass-4471";
    const std::string key = "qvsk_cloudkey_0193";
    Api admin = shop.signed_in("admin@example.com");
    auto saved = admin.put("/cloud-backup/settings", {{"cloud_enabled", true},
                                                      {"cloud_url", "https://cloud.quillmere.example/"},
                                                      {"encrypt", true},
                                                      {"keep", 3},
                                                      {"frequency_minutes", 60},
                                                      {"cloud_key", key},
                                                      {"encryption_password", password}});
    ASSERT_EQ(saved.status, 200) << saved.body.dump();
    // The settings answer only tells whether each secret is set; the values themselves are
    // searched for further down.
    EXPECT_EQ(saved.body["data"]["cloud_key_set"], true);
    EXPECT_EQ(saved.body["data"]["encryption_password_set"], true);
    auto run = admin.post("/cloud-backup/run");
    ASSERT_EQ(run.body["data"]["cloud_status"], "ok") << run.body.dump();

    // Saving again without typing them keeps both.
    ASSERT_EQ(admin.put("/cloud-backup/settings", {{"keep", 3}, {"cloud_key", nullptr}, {"encryption_password", nullptr}}).status, 200);
    // A null secret means "leave it as it is", so both flags must still be true after the second
    // save.
    auto again = admin.get("/cloud-backup/settings");
    EXPECT_EQ(again.body["data"]["cloud_key_set"], true);
    EXPECT_EQ(again.body["data"]["encryption_password_set"], true);

    const auto files = files_in(folder);
    ASSERT_EQ(files.size(), 1u);
    // 7-Zip's test command decrypts and checks the entries without writing them. It must succeed
    // with the right password and fail with a wrong one or with none given.
    EXPECT_EQ(run_program({"7z", "t", "-p" + password, files[0].string()}), 0);
    EXPECT_NE(run_program({"7z", "t", "-pwrong-password", files[0].string()}), 0);
    EXPECT_NE(run_program({"7z", "t", "-p", files[0].string()}), 0);
    EXPECT_EQ(read_all(files[0]).find("SQLite format 3"), std::string::npos);
    EXPECT_EQ(company_in_archive(files[0], cloud.path, password), "Demo Pharmacy");

    for (const auto& answer : {saved.body, again.body, run.body, admin.get("/cloud-backup/runs").body}) {
        EXPECT_EQ(answer.dump().find(password), std::string::npos);
        EXPECT_EQ(answer.dump().find(key), std::string::npos);
    }
    // Stored sealed, never in clear.
    const std::string stored = read_all(shop.dir.path / "shop.sqlite3") + read_all(shop.dir.path / "shop.sqlite3-wal");
    // The write-ahead log was read together with the main file, because a recent commit can still
    // be in the log alone.
    EXPECT_EQ(stored.find(password), std::string::npos);
    EXPECT_EQ(stored.find(key), std::string::npos);
}

TEST_F(Backups, EachDestinationKeepsTheNewestCopies) {
    Api admin = shop.signed_in("admin@example.com");
    ASSERT_EQ(admin.post("/cloud-backup/drive/poll").status, 422) << "no link was started";
    // Drive can be enabled only once it is linked, so the link is completed first: one start and
    // then two polls.
    ASSERT_EQ(admin.post("/cloud-backup/drive/start").status, 200);
    ASSERT_EQ(admin.post("/cloud-backup/drive/poll").status, 200);
    ASSERT_EQ(admin.post("/cloud-backup/drive/poll").body["data"]["connected"], true);
    ASSERT_EQ(admin.put("/cloud-backup/settings", {{"keep", 3}, {"drive_enabled", true}}).status, 200);

    std::vector<int64_t> ids;
    for (int i = 0; i < 5; ++i) {
        // Each run gets its own minute, so the copies differ in age and the newest three are well
        // defined.
        shop.now->fetch_add(60);
        auto run = admin.post("/cloud-backup/run");
        ASSERT_EQ(run.status, 200) << run.body.dump();
        EXPECT_EQ(run.body["data"]["cloud_status"], "ok");
        EXPECT_EQ(run.body["data"]["drive_status"], "ok");
        ids.push_back(run.body["data"]["id"]);
    }
    for (const fs::path& dir : {folder, drive / "Quillmere Backups"}) {
        const auto files = files_in(dir);
        ASSERT_EQ(files.size(), 3u) << dir;
        // Five runs with three kept leaves the runs at index 2, 3 and 4. Sorted by name the files
        // are oldest first, so file 0 must carry the id at index 2, and so on.
        for (size_t i = 0; i < 3; ++i) {
            const std::string name = files[i].filename().string();
            EXPECT_NE(name.find("-" + std::to_string(ids[2 + i]) + ".zip"), std::string::npos) << name;
        }
    }
}

TEST_F(Backups, ARunIsRecordedAsRunningAndASecondOneIsRefused) {
    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    // Called from inside the first run: it reports that the run has got this far, then blocks it
    // until the test releases it. Waiting gives up the mutex, so the test can take it meanwhile.
    hold = [&](int64_t) {
        std::unique_lock lock(m);
        held = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    };
    Api admin = shop.signed_in("admin@example.com");
    // The async policy forces a separate thread. A deferred call would start only when its result
    // is asked for, and the wait below would never see the run begin.
    auto first = std::async(std::launch::async, [&] {
        // The blocked request uses its own client with the same token, which leaves the admin's
        // client free for the requests made meanwhile.
        Api again(shop.port);
        again.token = admin.token;
        return again.post("/cloud-backup/run");
    });
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(wait_bound_seconds(30)), [&] { return held; }));
    }
    auto listed = admin.get("/cloud-backup/runs").body["data"];
    EXPECT_EQ(listed[0]["cloud_status"], "running");
    EXPECT_TRUE(listed[0]["finished_at"].is_null());
    auto second = admin.post("/cloud-backup/run");
    EXPECT_EQ(second.status, 422);
    EXPECT_EQ(second.body["message"], "A backup of this company is already running. Wait until it finishes.");
    {
        // The flag is set under the mutex so that the held run cannot check it, miss the change
        // and then sleep through the notification.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    // Waiting for the first answer comes before clearing the hold function, so that run is no
    // longer inside it.
    EXPECT_EQ(first.get().body["data"]["cloud_status"], "ok");
    hold = nullptr;
    EXPECT_EQ(admin.post("/cloud-backup/run").status, 200) << "free again once the first finished";
}

TEST_F(Backups, TheScheduleRunsWhenTheIntervalHasPassedOnTheShopsClock) {
    ASSERT_EQ(shop.signed_in("admin@example.com").put("/cloud-backup/settings", {{"frequency_minutes", 60}, {"cloud_enabled", true}}).status,
              200);
    // 3600 seconds is exactly the 60-minute interval that was just saved, so one scheduled run
    // falls due.
    shop.now->fetch_add(3600);
    Api admin = shop.signed_in("admin@example.com");  // a session of the new hour
    // Counts only runs started by the schedule; the leftover manual run in the list is passed
    // over.
    auto scheduled = [&] {
        int n = 0;
        const json listed = admin.get("/cloud-backup/runs").body["data"];
        for (const auto& r : listed) n += r["trigger"] == "schedule";
        return n;
    };
    ASSERT_TRUE(eventually([&] { return scheduled() == 1; })) << admin.get("/cloud-backup/runs").body.dump();
    auto run = admin.get("/cloud-backup/runs").body["data"][0];
    EXPECT_EQ(run["trigger"], "schedule");
    // The run is listed as soon as it starts, so its success has to be awaited separately.
    ASSERT_TRUE(eventually([&] { return admin.get("/cloud-backup/runs").body["data"][0]["cloud_status"] == "ok"; }));
    shop.now->fetch_add(3600);
    // Only the token is replaced, because the counting function holds this client by reference and
    // must go on with a valid session.
    admin.token = shop.signed_in("admin@example.com").token;
    ASSERT_TRUE(eventually([&] { return scheduled() == 2; }));
    // The second run may be listed before its archive is in place, so the files are awaited too.
    EXPECT_TRUE(eventually([&] { return files_in(folder).size() == 2; }));
}

TEST_F(Backups, SettingsRefuseWhatAFieldCannotHold) {
    Api admin = shop.signed_in("admin@example.com");
    // Each case pairs a settings body with the field its error must name. Turning encryption on
    // without a password is reported under the password, which is the field that has to be filled.
    const struct {
        json body;
        const char* field;
    } cases[] = {
        {{{"keep", 0}}, "keep"},
        {{{"keep", 366}}, "keep"},
        {{{"keep", "3"}}, "keep"},
        {{{"keep", 2.5}}, "keep"},
        {{{"frequency_minutes", 45}}, "frequency_minutes"},
        {{{"cloud_url", "http://cloud.example/"}}, "cloud_url"},
        {{{"cloud_url", "javascript:alert(1)"}}, "cloud_url"},
        {{{"cloud_url", 5}}, "cloud_url"},
        {{{"encrypt", true}}, "encryption_password"},
        {{{"encrypt", true}, {"encryption_password", "short"}}, "encryption_password"},
        {{{"cloud_key", "   "}}, "cloud_key"},
        {{{"drive_enabled", true}}, "drive_enabled"},
        {{{"cloud_enabled", "yes"}}, "cloud_enabled"},
    };
    for (const auto& c : cases) {
        auto r = admin.put("/cloud-backup/settings", c.body);
        EXPECT_EQ(r.status, 422) << c.body.dump();
        EXPECT_TRUE(r.body["errors"].contains(c.field)) << c.body.dump() << " " << r.body.dump();
    }
    // Reading the settings back shows the defaults, so a refused request stores nothing.
    auto s = admin.get("/cloud-backup/settings").body["data"];
    EXPECT_EQ(s["keep"], 30) << "nothing refused was stored";
    EXPECT_EQ(s["encrypt"], false);

    // These values are accepted: 365 copies is the upper limit, as 366 was refused above, 1440
    // minutes is an offered interval where 45 is not, and the address may be empty.
    auto ok = admin.put("/cloud-backup/settings", {{"cloud_url", ""}, {"frequency_minutes", 1440}, {"keep", 365}});
    EXPECT_EQ(ok.status, 200) << ok.body.dump();
}

TEST_F(Backups, GoogleDriveLinksAfterTheGivenPollsAndUnlinks) {
    Api admin = shop.signed_in("admin@example.com");
    auto start = admin.post("/cloud-backup/drive/start");
    ASSERT_EQ(start.status, 200);
    EXPECT_EQ(start.body["data"]["verification_url"].get<std::string>().rfind("https://", 0), 0u);
    EXPECT_FALSE(start.body["data"]["user_code"].get<std::string>().empty());
    EXPECT_EQ(start.body["data"]["interval"], 5);
    // The first of the two polls is still waiting, so the whole answer is compared: not connected,
    // and no email yet.
    EXPECT_EQ(admin.post("/cloud-backup/drive/poll").body["data"], json({{"connected", false}, {"email", nullptr}}));
    auto linked = admin.post("/cloud-backup/drive/poll").body["data"];
    EXPECT_EQ(linked["connected"], true);
    auto s = admin.get("/cloud-backup/settings").body["data"];
    EXPECT_EQ(s["drive_connected"], true);
    EXPECT_EQ(s["drive_email"], linked["email"]);

    // Drive only: the cloud is turned off.
    ASSERT_EQ(admin.put("/cloud-backup/settings", {{"cloud_enabled", false}, {"drive_enabled", true}}).status, 200);
    auto run = admin.post("/cloud-backup/run").body["data"];
    // An empty status marks a destination that took no part, as opposed to one that failed.
    EXPECT_EQ(run["cloud_status"], "");
    EXPECT_EQ(run["drive_status"], "ok");
    EXPECT_EQ(files_in(drive / "Quillmere Backups").size(), 1u);
    EXPECT_TRUE(files_in(folder).empty());

    auto unlinked = admin.del("/cloud-backup/drive");
    ASSERT_EQ(unlinked.status, 200);
    EXPECT_EQ(unlinked.body["data"]["drive_connected"], false);
    // Unlinking also switches Drive off. The cloud was turned off earlier, so no destination
    // remains and the next run is refused.
    EXPECT_EQ(unlinked.body["data"]["drive_enabled"], false);
    EXPECT_TRUE(unlinked.body["data"]["drive_email"].is_null());
    auto nothing = admin.post("/cloud-backup/run");
    EXPECT_EQ(nothing.status, 422) << "no destination is left";
    EXPECT_EQ(files_in(drive / "Quillmere Backups").size(), 1u) << "backups already in Drive stay there";
}

TEST_F(Backups, AFolderThatIsAFileFailsWithTheSystemText) {
    // A plain file is put where the cloud folder should be, so the folder cannot be created. The
    // temporary stream closes at the end of the statement, before the run.
    std::ofstream(folder) << "not a folder";
    Api admin = shop.signed_in("admin@example.com");
    auto run = admin.post("/cloud-backup/run");
    // The request succeeds although the backup failed: the run took place, and its outcome is told
    // in the status and error fields.
    ASSERT_EQ(run.status, 200);
    EXPECT_EQ(run.body["data"]["cloud_status"], "failed");
    ASSERT_TRUE(run.body["data"]["cloud_error"].is_string());
    EXPECT_FALSE(run.body["data"]["cloud_error"].get<std::string>().empty());
}

TEST_F(Backups, NeedsABackupOrSettingsRight) {
    Api cashier = shop.signed_in("cashier@example.com");
    Api nobody(shop.port);
    // Every route is tried twice: a signed-in user without the right gets 403, a client without a
    // token gets 401.
    for (auto [method, path] : {std::pair{"GET", "/cloud-backup/settings"}, {"PUT", "/cloud-backup/settings"},
                                {"GET", "/cloud-backup/runs"}, {"POST", "/cloud-backup/run"},
                                {"POST", "/cloud-backup/drive/start"}, {"POST", "/cloud-backup/drive/poll"},
                                {"DELETE", "/cloud-backup/drive"}}) {
        EXPECT_EQ(cashier.send(method, path, "{}").status, 403) << method << ' ' << path;
        EXPECT_EQ(nobody.send(method, path, "{}").status, 401) << method << ' ' << path;
    }
    // The cloud folder is made only by a run, so its absence shows that the refused requests
    // started no backup.
    EXPECT_FALSE(fs::exists(folder));
}

TEST(BackupsOff, WithoutFoldersCloudIsOffDriveUnavailableAndARunIsRefused) {
    RulesServer shop([](Router& r, Store& s, Clock c) {
        s.add_migrations(backup_migrations());
        s.migrate();
        // The configuration is empty and the returned schedule is dropped at once, so only
        // requests can start a run here.
        register_backup(r, s, {}, c);
    });
    Api admin = shop.signed_in("admin@example.com");
    auto s = admin.get("/cloud-backup/settings").body["data"];
    EXPECT_EQ(s["cloud_enabled"], false);
    EXPECT_EQ(s["drive_available"], false);
    // Nothing is enabled, so the request is refused outright. Once the cloud is turned on below,
    // the run is accepted and its failure is recorded instead.
    EXPECT_EQ(admin.post("/cloud-backup/run").status, 422);
    EXPECT_EQ(admin.post("/cloud-backup/drive/start").status, 422);
    // Turned on without a cloud folder: the run records the failure.
    ASSERT_EQ(admin.put("/cloud-backup/settings", {{"cloud_enabled", true}}).status, 200);
    auto run = admin.post("/cloud-backup/run").body["data"];
    EXPECT_EQ(run["cloud_status"], "failed");
    EXPECT_EQ(run["cloud_error"], "The cloud backup is not set up on this server.");
}

TEST(BackupLog, NoSecretReachesTheRequestLog) {
    TempDir cloud;
    const fs::path log = cloud.path / "requests.log";
    DemoShop shop([&](Options& o) {
        o.backup_dir = (cloud.path / "cloud").string();
        o.log = log.string();
    });
    const std::string password = "Log-pass-88120";
    const std::string key = "qvsk_logged_never_5521";
    Api admin = shop.signed_in("admin");
    ASSERT_EQ(admin.put("/cloud-backup/settings", {{"encrypt", true}, {"cloud_key", key}, {"encryption_password", password}})
                  .status,
              200);
    // A refused request must keep its secret out of the log as well, so the rejected password is
    // also searched for below.
    ASSERT_EQ(admin.put("/cloud-backup/settings", {{"encryption_password", "short"}}).status, 422);
    ASSERT_EQ(admin.post("/cloud-backup/run").body["data"]["cloud_status"], "ok");
    shop.server.reset();  // the log is complete
    const std::string written = read_all(log);
    // An empty or missing log would pass the searches that follow, so this first proves that the
    // settings requests were written to it.
    EXPECT_NE(written.find("/cloud-backup/settings"), std::string::npos) << "the requests were logged";
    EXPECT_EQ(written.find(password), std::string::npos);
    EXPECT_EQ(written.find(key), std::string::npos);
    EXPECT_EQ(written.find("short"), std::string::npos);
}

TEST(AppLatest, AnswersTheBareReleaseFromTheConfiguration) {
    RulesServer shop([](Router& r, Store&, Clock) { register_app_info(r, {"1.6.0", "https://example.test/app.apk", "1.5.3"}); });
    auto latest = Api(shop.port).get("/app/latest");
    ASSERT_EQ(latest.status, 200);
    // The answer has no "data" wrapper, unlike the other routes tested here, so the whole body is
    // compared.
    EXPECT_EQ(latest.body, json({{"version", "1.6.0"}, {"files", {{"android", "https://example.test/app.apk"}}}, {"web_version", "1.5.3"}}));

    // With nothing configured the version and the Android address are null, while the web version
    // still has a default.
    RulesServer plain([](Router& r, Store&, Clock) { register_app_info(r, {}); });
    EXPECT_EQ(Api(plain.port).get("/app/latest").body,
              json({{"version", nullptr}, {"files", {{"android", nullptr}}}, {"web_version", "1.5.2"}}));
}

}  // namespace backup_test
}  // namespace devserver::testing
