/*
 * Backs up the live database for companies into a cloud folder and a Google Drive folder, on
 * request or by schedule, and keeps the settings and run history. The routes and the schedule
 * thread share one Backups object, whose mutex guards the running companies and the pending Drive
 * links. A run reads the settings, reserves the company, records a row as running, copies and zips
 * the database in a work folder, delivers the archive to each enabled destination and then writes
 * the outcome to the row. Destination failures end up in that row, while a refused start is thrown
 * to the caller.
 */
#include "rules/backup.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "crypto.h"
#include "rules/backup_archive.h"

namespace devserver {

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kRights = {"settings.manage", "backup.manage"};
// Minutes, so one day. It must stay among backup_frequencies, since read_settings falls back to
// it; the settings table repeats it as a column default, as it does kDefaultKeep.
constexpr int64_t kDefaultFrequency = 1440;
constexpr int64_t kDefaultKeep = 30;
constexpr int64_t kRunsListed = 50;
constexpr const char* kDriveFolder = "Quillmere Backups";
constexpr const char* kEntryName = "quillmere.sqlite3";

// Lets a unique_ptr close the destination handle on each way out of backup_database, exceptions
// included.
struct DestClose {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// A company's stored settings, read with their defaults.
struct Settings {
    bool cloud_enabled = false;
    std::string cloud_url;
    bool drive_enabled = false;
    bool drive_connected = false;
    std::string drive_email;
    int64_t frequency = kDefaultFrequency;
    bool encrypt = false;
    int64_t keep = kDefaultKeep;
    // Both secrets are held sealed; an empty string means none has been set.
    std::string key_sealed;
    std::string password_sealed;
    // False while the company has no settings row, in which case updated_at is 0 and the other
    // fields are defaults.
    bool stored = false;
    int64_t updated_at = 0;
};

// Used both for values a client sends and for values read back from the table, so the two follow
// the same list.
bool offered(int64_t minutes) {
    const auto& f = backup_frequencies();
    return std::find(f.begin(), f.end(), minutes) != f.end();
}

// Without a row the defaults are answered, with the cloud on when the server has a cloud folder.
// Once a row exists its own cloud_enabled wins, even if it is off.
Settings read_settings(Db& db, int64_t company, bool cloud_by_default) {
    Settings s;
    s.cloud_enabled = cloud_by_default;  // the development cloud folder needs nothing more
    auto q = db.prepare(
        "SELECT cloud_enabled, cloud_url, drive_enabled, drive_connected, drive_email, frequency_minutes, encrypt, keep, "
        "cloud_key_sealed, password_sealed, updated_at FROM cloud_backup_settings WHERE company_id = ?");
    q.bind(1, company);
    if (!q.step()) return s;
    s.stored = true;
    s.cloud_enabled = q.int64(0) != 0;
    s.cloud_url = q.opt_text(1).value_or("");
    s.drive_enabled = q.int64(2) != 0;
    s.drive_connected = q.int64(3) != 0;
    s.drive_email = q.opt_text(4).value_or("");
    // An interval no longer offered reads as daily instead of failing, so a value of 45 becomes
    // 1440.
    s.frequency = offered(q.int64(5)) ? q.int64(5) : kDefaultFrequency;
    s.encrypt = q.int64(6) != 0;
    // A stored 0 reads as 1 and 400 as 365, so a run cannot be told to keep no archives at all.
    s.keep = std::clamp<int64_t>(q.int64(7), 1, 365);
    s.key_sealed = q.opt_text(8).value_or("");
    s.password_sealed = q.opt_text(9).value_or("");
    s.updated_at = q.int64(10);
    return s;
}

// Writes the whole row, so pass Settings that were read first and then changed, or the other
// columns are overwritten with defaults. The time stored is `now`, not s.updated_at. An empty
// email or secret goes in as NULL and reads back as empty.
void write_settings(Db& db, int64_t company, const Settings& s, int64_t now) {
    db.prepare(
          "INSERT INTO cloud_backup_settings(company_id, cloud_enabled, cloud_url, drive_enabled, drive_connected, "
          "drive_email, frequency_minutes, encrypt, keep, cloud_key_sealed, password_sealed, updated_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(company_id) DO UPDATE SET "
          "cloud_enabled = excluded.cloud_enabled, cloud_url = excluded.cloud_url, drive_enabled = excluded.drive_enabled, "
          "drive_connected = excluded.drive_connected, drive_email = excluded.drive_email, "
          "frequency_minutes = excluded.frequency_minutes, encrypt = excluded.encrypt, keep = excluded.keep, "
          "cloud_key_sealed = excluded.cloud_key_sealed, password_sealed = excluded.password_sealed, "
          "updated_at = excluded.updated_at")
        .bind_all({company, int64_t{s.cloud_enabled}, s.cloud_url, int64_t{s.drive_enabled}, int64_t{s.drive_connected},
                   s.drive_email.empty() ? SqlValue(nullptr) : SqlValue(s.drive_email), s.frequency, int64_t{s.encrypt},
                   s.keep, s.key_sealed.empty() ? SqlValue(nullptr) : SqlValue(s.key_sealed),
                   s.password_sealed.empty() ? SqlValue(nullptr) : SqlValue(s.password_sealed), now})
        .run();
}

// Counts each recorded run, failed and unfinished ones too.
std::optional<int64_t> last_started(Db& db, int64_t company) {
    auto q = db.prepare("SELECT MAX(started_at) FROM cloud_backup_runs WHERE company_id = ?");
    q.bind(1, company);
    // MAX over no rows still yields one row holding NULL, so a successful step alone does not mean
    // there was a run.
    if (!q.step() || q.is_null(0)) return std::nullopt;
    return q.int64(0);
}

// Reads columns by position, in the order kRunColumns selects them. A missing status becomes an
// empty string, while a missing error or finish time stays null.
json run_json(Stmt& q) {
    auto status = [&](int col) { return json(q.opt_text(col).value_or("")); };
    auto error = [&](int col) { return q.is_null(col) ? json(nullptr) : json(q.text(col)); };
    return {{"id", q.int64(0)},
            {"started_at", iso_time(q.int64(1))},
            {"finished_at", q.is_null(2) ? json(nullptr) : json(iso_time(q.int64(2)))},
            {"trigger", q.text(3)},
            {"kind", q.text(4)},
            {"size", q.int64(5)},
            {"cloud_status", status(6)},
            {"drive_status", status(7)},
            {"cloud_error", error(8)},
            {"drive_error", error(9)}};
}

// Shared by the single-run and list queries; a column added or moved here needs the same change in
// run_json.
constexpr const char* kRunColumns =
    "SELECT id, started_at, finished_at, trigger, kind, size, cloud_status, drive_status, cloud_error, drive_error "
    "FROM cloud_backup_runs";

json read_run(Db& db, int64_t id) {
    auto q = db.prepare(std::string(kRunColumns) + " WHERE id = ?");
    q.bind(1, id);
    return q.step() ? run_json(q) : json(nullptr);
}

// A private folder for the plain copy of the database, removed when the run ends.
struct WorkDir {
    fs::path path;
    WorkDir() {
        std::string tmpl = (fs::temp_directory_path() / "qv-backup-XXXXXX").string();
        // mkdtemp writes the final name over the X's in the buffer and creates the folder for this
        // user only, which matters because the copy inside is not encrypted.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("A working folder for the backup could not be made.");
        path = tmpl;
    }
    ~WorkDir() {
        // The error_code form is used because an exception thrown while another one unwinds would
        // end the process.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// Copies the archive into a destination folder and keeps the newest `keep` there.
void deliver(const fs::path& archive, const fs::path& folder, const std::string& name, const std::string& prefix,
             int64_t keep) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw std::runtime_error(ec.message());
    // A separate check that the path really is a folder before anything is copied to it.
    if (!fs::is_directory(folder, ec)) throw std::runtime_error("Not a directory");
    // The temporary name lies in the destination folder itself, because a rename cannot cross file
    // systems. A reader of the folder never finds a half-written archive under its final name.
    const fs::path part = folder / (name + ".part");
    fs::copy_file(archive, part, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(part, folder / name, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(part, ignored);
        throw std::runtime_error(ec.message());
    }
    // Old archives are pruned last, so a failed copy removes none of them.
    keep_newest(folder.string(), prefix, keep);
}

// Held in memory only, so a pending link is lost on restart. Starting again replaces the link and
// counts polls from 0.
struct DriveLink {
    std::string user_code;
    int64_t polls = 0;
};

// What the routes and the schedule share.
struct Backups {
    // Held by reference: the store must outlive the routes and the schedule thread that share this
    // object.
    Store& store;
    CloudBackupConfig config;
    Clock clock;
    // Guards `running` and `drive_links`. It is held just for the lookup or change, not during a
    // backup, so other companies are not blocked.
    std::mutex mutex;
    std::set<int64_t> running;               // companies with a run in progress
    std::map<int64_t, DriveLink> drive_links;  // companies linking Google Drive

    Backups(Store& s, CloudBackupConfig c, Clock k) : store(s), config(std::move(c)), clock(std::move(k)) {}

    Settings settings(Db& db, int64_t company) const { return read_settings(db, company, !config.folder.empty()); }

    // Tells only whether the sync key and zip password are set, never their values. last_run_at is
    // the start of the latest run, whether or not it succeeded.
    json settings_json(int64_t company) {
        return store.read([&](Db& db) {
            const Settings s = settings(db, company);
            const auto last = last_started(db, company);
            return json{{"cloud_enabled", s.cloud_enabled},
                        {"cloud_url", s.cloud_url},
                        {"cloud_key_set", !s.key_sealed.empty()},
                        {"drive_available", !config.drive_folder.empty()},
                        {"drive_enabled", s.drive_enabled},
                        {"drive_connected", s.drive_connected},
                        {"drive_email", s.drive_email.empty() ? json(nullptr) : json(s.drive_email)},
                        {"frequency_minutes", s.frequency},
                        {"frequencies", backup_frequencies()},
                        {"encrypt", s.encrypt},
                        {"encryption_password_set", !s.password_sealed.empty()},
                        {"keep", s.keep},
                        {"last_run_at", last ? json(iso_time(*last)) : json(nullptr)}};
        });
    }

    // Runs one backup of `company` to the destinations its settings turn on; answers the run.
    json run(int64_t company, const std::string& trigger) {
        // The run works from this one snapshot; settings saved while it is in progress take effect
        // from the next run.
        const Settings s = store.read([&](Db& db) { return settings(db, company); });
        if (!s.cloud_enabled && !s.drive_enabled)
            throw invalid("backup", "Turn on the Quillmere cloud or Google Drive backup first.");
        {
            std::lock_guard lock(mutex);
            // insert reports false when the company is already there, so testing and reserving are
            // one step under the lock.
            if (!running.insert(company).second)
                throw invalid("backup", "A backup of this company is already running. Wait until it finishes.");
        }
        // Created only after the reservation succeeded, so a refused second call cannot free the
        // first run's entry. It frees the company on return or exception, and on return that is
        // after the final row is written.
        struct Release {
            Backups& b;
            int64_t company;
            ~Release() {
                std::lock_guard lock(b.mutex);
                b.running.erase(company);
            }
        } release{*this, company};

        const int64_t started = clock();
        // Recorded in its own write before the slow work, so the run list can show it in progress.
        // An empty status marks a destination this run does not use.
        const int64_t id = store.write([&](Db& db) {
            db.prepare("INSERT INTO cloud_backup_runs(company_id, started_at, trigger, kind, size, cloud_status, drive_status) "
                       "VALUES (?, ?, ?, 'full_database', 0, ?, ?)")
                .bind_all({company, started, trigger, std::string(s.cloud_enabled ? "running" : ""),
                           std::string(s.drive_enabled ? "running" : "")})
                .run();
            return db.last_insert_id();
        });

        if (config.while_running) config.while_running(id);
        int64_t size = 0;
        // Each used destination starts as ok and is changed only by a failure; the row in the
        // database still says running until the end.
        std::string cloud_status = s.cloud_enabled ? "ok" : "", drive_status = s.drive_enabled ? "ok" : "";
        std::optional<std::string> cloud_error, drive_error;
        auto failed = [](std::string& status, std::optional<std::string>& error, const std::string& why) {
            status = "failed";
            error = why;
        };
        try {
            std::optional<std::string> password;
            if (s.encrypt) {
                password = s.password_sealed.empty() ? std::nullopt : crypto::open_sealed(config.key, s.password_sealed);
                // A missing or unreadable password fails the run before any copy is made, rather
                // than delivering an unencrypted archive.
                if (!password) throw std::runtime_error("No readable zip password is stored; type it again in the settings.");
            }
            // Scoped to this try block, so the plain copy is deleted before the outcome is
            // recorded, also when a step throws.
            WorkDir work;
            backup_database(store, (work.path / kEntryName).string());
            const fs::path archive = work.path / "archive.zip";
            write_zip((work.path / kEntryName).string(), kEntryName, archive.string(), password);
            size = static_cast<int64_t>(fs::file_size(archive));
            // The prefix passed to the pruning names the company, so each company's archives are
            // counted apart. The closing hyphen matters: without it company 1's prefix would also
            // match the archives of company 12.
            const std::string prefix = "quillmere-backup-c" + std::to_string(company) + "-";
            const std::string name = archive_name(prefix, started, id);
            // Each destination has its own try, so a cloud failure does not keep the archive from
            // reaching Drive.
            if (s.cloud_enabled) {
                try {
                    if (config.folder.empty()) throw std::runtime_error("The cloud backup is not set up on this server.");
                    deliver(archive, config.folder, name, prefix, s.keep);
                } catch (const std::exception& e) {
                    failed(cloud_status, cloud_error, e.what());
                }
            }
            if (s.drive_enabled) {
                try {
                    if (config.drive_folder.empty()) throw std::runtime_error("Google Drive backup is not available.");
                    if (!s.drive_connected) throw std::runtime_error("Google Drive is not connected.");
                    deliver(archive, fs::path(config.drive_folder) / kDriveFolder, name, prefix, s.keep);
                } catch (const std::exception& e) {
                    failed(drive_status, drive_error, e.what());
                }
            }
        } catch (const std::exception& e) {
            // An error before delivery, in the password, copy or zip, means no destination got an
            // archive, so each one used is marked with the same reason.
            if (s.cloud_enabled) failed(cloud_status, cloud_error, e.what());
            if (s.drive_enabled) failed(drive_status, drive_error, e.what());
        }
        return store.write([&](Db& db) {
            db.prepare("UPDATE cloud_backup_runs SET finished_at = ?, size = ?, cloud_status = ?, drive_status = ?, "
                       "cloud_error = ?, drive_error = ? WHERE id = ?")
                .bind_all({clock(), size, cloud_status, drive_status,
                           cloud_error ? SqlValue(*cloud_error) : SqlValue(nullptr),
                           drive_error ? SqlValue(*drive_error) : SqlValue(nullptr), id})
                .run();
            return read_run(db, id);
        });
    }

    // The schedule's look at the clock: every company whose interval has passed gets a run.
    void run_due() {
        const int64_t now = clock();
        std::vector<int64_t> due;
        store.read([&](Db& db) {
            // Only companies with a saved row are listed; one that merely has the cloud on by
            // default gets manual runs until its settings are saved.
            auto q = db.prepare("SELECT company_id FROM cloud_backup_settings WHERE cloud_enabled <> 0 OR drive_enabled <> 0");
            std::vector<int64_t> companies;
            while (q.step()) companies.push_back(q.int64(0));
            for (int64_t c : companies) {
                const Settings s = settings(db, c);
                // Counts from the later of the last start and the last save. With a 30-minute
                // interval, a start at 10000 and a save at 10600, the next run is due at 10600 +
                // 1800 = 12400. Failed runs count too, so a failing company waits a full interval.
                const int64_t since = std::max(last_started(db, c).value_or(0), s.updated_at);
                if (now >= since + s.frequency * 60) due.push_back(c);
            }
        });
        // Runs start after the read has ended, since each one does its own reads and writes and
        // may take long.
        for (int64_t c : due) {
            try {
                run(c, "schedule");
            } catch (const std::exception&) {
                // Already running, or turned off meanwhile: the next look tries again.
            }
        }
    }
};

class ScheduleThread : public BackupSchedule {
public:
    ScheduleThread(std::shared_ptr<Backups> backups, int64_t tick_ms)
        : backups_(std::move(backups)), tick_(tick_ms), thread_([this] { loop(); }) {}
    // Waits for the thread, so a look in progress first finishes its due backups. The flag is set
    // under the mutex so that the wake-up cannot fall between the loop's test and its wait.
    ~ScheduleThread() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    void loop() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            // Released during the backups so the destructor can set stop_ meanwhile; the loop sees
            // it when it locks again.
            lock.unlock();
            try {
                backups_->run_due();
            } catch (const std::exception&) {
                // A busy or closing database: the next look tries again.
            }
            lock.lock();
            // Sleeps one tick or until told to stop; the predicate ignores spurious wake-ups. The
            // first look comes before any wait, right at start.
            wake_.wait_for(lock, tick_, [this] { return stop_; });
        }
    }

    std::shared_ptr<Backups> backups_;
    std::chrono::milliseconds tick_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    // Declared last because members are built in this order: the thread starts at once and uses
    // all the others.
    std::thread thread_;
};

bool https_url(const std::string& url) {
    static const std::regex pattern(R"(^https://[A-Za-z0-9.-]+(:[0-9]{1,5})?([/?#][^\s]*)?$)", std::regex::icase);
    return url.size() <= 500 && std::regex_match(url, pattern);
}

// Applies a PUT body to the stored settings; every field error in one 422.
Settings apply_settings(const json& body, Settings s, const std::string& key) {
    json errors = json::object();
    auto err = [&](const std::string& field, const std::string& message) { errors[field] = json::array({message}); };
    auto flag = [&](const char* field, bool& target) {
        if (!body.contains(field) || body[field].is_null()) return;
        if (body[field].is_boolean())
            target = body[field].get<bool>();
        else
            err(field, "Tick or untick this box.");
    };
    flag("cloud_enabled", s.cloud_enabled);
    flag("drive_enabled", s.drive_enabled);
    flag("encrypt", s.encrypt);
    if (body.contains("cloud_url") && !body["cloud_url"].is_null()) {
        const json& u = body["cloud_url"];
        // A value that is not a string becomes "-", which fails the URL test and so gets the
        // ordinary field error. An empty string is accepted and clears the address.
        const std::string url = u.is_string() ? u.get<std::string>() : std::string("-");
        if (!url.empty() && !https_url(url))
            err("cloud_url", "The cloud server URL must be an https:// address.");
        else
            s.cloud_url = url;
    }
    if (body.contains("frequency_minutes") && !body["frequency_minutes"].is_null()) {
        const json& f = body["frequency_minutes"];
        // Only JSON integers count, so 60 is accepted but 60.0 and "60" are not.
        if (f.is_number_integer() && offered(f.get<int64_t>()))
            s.frequency = f.get<int64_t>();
        else
            err("frequency_minutes", "Choose one of the offered intervals.");
    }
    if (body.contains("keep") && !body["keep"].is_null()) {
        const json& k = body["keep"];
        if (k.is_number_integer() && k.get<int64_t>() >= 1 && k.get<int64_t>() <= 365)
            s.keep = k.get<int64_t>();
        else
            err("keep", "Keep between 1 and 365 backups.");
    }
    if (body.contains("cloud_key") && !body["cloud_key"].is_null()) {
        const json& k = body["cloud_key"];
        // A key of only spaces and tabs is refused; any other is sealed exactly as typed, with no
        // trimming.
        if (!k.is_string() || k.get<std::string>().find_first_not_of(" \t") == std::string::npos ||
            k.get<std::string>().size() > 200)
            err("cloud_key", "Type the sync key given by Quillmere support.");
        else
            s.key_sealed = crypto::seal(key, k.get<std::string>());
    }
    if (body.contains("encryption_password") && !body["encryption_password"].is_null()) {
        const json& p = body["encryption_password"];
        if (!p.is_string() || p.get<std::string>().size() < 8 || p.get<std::string>().size() > 128)
            err("encryption_password", "The zip password needs 8 to 128 characters.");
        else
            s.password_sealed = crypto::seal(key, p.get<std::string>());
    }
    // Cross-field checks come after all fields are applied, so a password stored earlier or sent
    // in this body both satisfy it. A field that already has an error keeps it: a too short
    // password is reported as such, not as missing.
    if (s.encrypt && s.password_sealed.empty() && !errors.contains("encryption_password"))
        err("encryption_password", "Type a zip password to encrypt the backups.");
    if (s.drive_enabled && !s.drive_connected && !errors.contains("drive_enabled"))
        err("drive_enabled", "Connect Google Drive first.");
    // One field's message serves as the summary, and the object carries them all.
    if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
    return s;
}

std::string user_code() {
    static const char letters[] = "BCDFGHJKLMNPQRSTVWXZ";
    const std::string bytes = crypto::random_bytes(8);
    std::string code;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4) code += '-';
        // sizeof includes the closing NUL, hence the minus 1, which leaves 20 letters. The cast
        // keeps bytes above 127 from giving a negative index. A byte of 45 picks index 5, H.
        code += letters[static_cast<unsigned char>(bytes[i]) % (sizeof letters - 1)];
    }
    return code;
}

}  // namespace

// Dropping a value from this list moves companies that stored it to the daily default at their
// next read.
const std::vector<int64_t>& backup_frequencies() {
    static const std::vector<int64_t> f = {30, 60, 120, 180, 360, 720, 1440};
    return f;
}

void backup_database(Store& store, const std::string& target) {
    const std::string part = target + ".part";
    std::error_code ignored;
    // Clears what an interrupted copy may have left, so the copy starts from a new file.
    fs::remove(part, ignored);
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(part.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // SQLite may hand back a handle even when opening fails, and it must be closed too, so it is
    // owned before the result is checked.
    std::unique_ptr<sqlite3, DestClose> dest(raw);
    if (opened != SQLITE_OK) throw std::runtime_error(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened));

    std::string error;
    // One read transaction: the copy is one snapshot of the database.
    store.read([&](Db& db) {
        sqlite3_backup* copy = sqlite3_backup_init(dest.get(), "main", db.raw(), "main");
        // A failed init leaves its error on the destination connection, not on the source.
        if (!copy) {
            error = sqlite3_errmsg(dest.get());
            return;
        }
        // -1 copies all pages in one step, so there is no loop to resume; any result other than
        // SQLITE_DONE, busy included, is a failure.
        const int stepped = sqlite3_backup_step(copy, -1);
        // Needed after a failed step as well, to free the backup object before the destination is
        // closed.
        sqlite3_backup_finish(copy);
        if (stepped != SQLITE_DONE) error = sqlite3_errstr(stepped);
    });
    // A single self-contained file, whatever the live database's journal mode.
    if (error.empty() && sqlite3_exec(dest.get(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
        error = sqlite3_errmsg(dest.get());
    // Closed before the file is renamed or removed. The error text was copied into a string
    // earlier, as SQLite's own message does not outlive the handle.
    dest.reset();
    if (!error.empty()) {
        fs::remove(part, ignored);
        throw std::runtime_error(error);
    }
    std::error_code ec;
    fs::rename(part, target, ec);
    if (ec) {
        fs::remove(part, ignored);
        throw std::runtime_error(ec.message());
    }
}

std::unique_ptr<BackupSchedule> register_backup(Router& router, Store& store, CloudBackupConfig config, Clock clock) {
    // With a key made here, secrets sealed in this process cannot be opened after a restart and
    // must be typed again.
    if (config.key.empty()) config.key = crypto::random_bytes(32);
    // Taken now, because config is moved away on the next line.
    const int64_t tick = config.schedule_tick_ms;
    auto b = std::make_shared<Backups>(store, std::move(config), std::move(clock));

    // A run the server did not see to its end (it stopped meanwhile) is no longer running.
    store.write([](Db& db) {
        // One update per destination, so a destination that was unused or already done keeps its
        // status. This comes before the routes and thread exist, so no live run can be caught by
        // it.
        for (const char* dest : {"cloud", "drive"})
            db.exec(std::string("UPDATE cloud_backup_runs SET ") + dest + "_status = 'failed', " + dest +
                    "_error = 'The server stopped before the backup finished.' WHERE " + dest + "_status = 'running'");
    });

    router.get("/cloud-backup/settings", Access::rights(kRights), [b](Call& c) {
        return json{{"data", b->settings_json(c.user().company_id)}};
    });

    router.put("/cloud-backup/settings", Access::rights(kRights), [b](Call& c) {
        const json body = c.body();
        const int64_t company = c.user().company_id;
        // Reading, checking and writing share one store write, so two saves at once cannot
        // overwrite each other's fields. The new time also restarts the schedule's interval.
        b->store.write([&](Db& db) {
            const Settings next = apply_settings(body, b->settings(db, company), b->config.key);
            write_settings(db, company, next, b->clock());
        });
        return json{{"data", b->settings_json(company)}};
    });

    router.get("/cloud-backup/runs", Access::rights(kRights), [b](Call& c) {
        return b->store.read([&](Db& db) {
            // The id settles the order of runs started in the same second.
            auto q = db.prepare(std::string(kRunColumns) + " WHERE company_id = ? ORDER BY started_at DESC, id DESC LIMIT ?");
            q.bind(1, c.user().company_id).bind(2, kRunsListed);
            json runs = json::array();
            while (q.step()) runs.push_back(run_json(q));
            return json{{"data", runs}};
        });
    });

    // The backup runs inside the request, which answers once it has ended. A failed destination
    // shows in the returned run, not as a request error.
    router.post("/cloud-backup/run", Access::rights(kRights),
                [b](Call& c) { return json{{"data", b->run(c.user().company_id, "manual")}}; });

    router.post("/cloud-backup/drive/start", Access::rights(kRights), [b](Call& c) {
        if (b->config.drive_folder.empty())
            throw invalid("drive", "Google Drive backup is not available yet - contact Quillmere support.");
        DriveLink link{user_code(), 0};
        // Copied for the answer, because the link is moved into the map below.
        const std::string code = link.user_code;
        {
            std::lock_guard lock(b->mutex);
            b->drive_links[c.user().company_id] = std::move(link);
        }
        return json{{"data", {{"verification_url", "https://www.google.com/device"}, {"user_code", code}, {"interval", 5}}}};
    });

    router.post("/cloud-backup/drive/poll", Access::rights(kRights), [b](Call& c) {
        const int64_t company = c.user().company_id;
        {
            std::lock_guard lock(b->mutex);
            auto it = b->drive_links.find(company);
            if (it == b->drive_links.end()) throw invalid("drive", "Start connecting Google Drive first.");
            // With drive_polls at 3, the first two polls answer not connected and the third goes
            // on; at 1 or less the first poll connects.
            if (++it->second.polls < b->config.drive_polls) return json{{"data", {{"connected", false}, {"email", nullptr}}}};
            // A link serves once: polling again after this needs a new start.
            b->drive_links.erase(it);
        }
        const std::string email = "shop" + std::to_string(company) + ".backups@gmail.com";
        b->store.write([&](Db& db) {
            Settings s = b->settings(db, company);
            s.drive_connected = true;
            s.drive_email = email;
            // Keeps the old time so that linking Drive does not push back the next scheduled
            // backup. A company without a row gets its defaults saved with the present time.
            write_settings(db, company, s, s.stored ? s.updated_at : b->clock());
        });
        return json{{"data", {{"connected", true}, {"email", email}}}};
    });

    router.del("/cloud-backup/drive", Access::rights(kRights), [b](Call& c) {
        const int64_t company = c.user().company_id;
        {
            std::lock_guard lock(b->mutex);
            // Drops a link still waiting, so a later poll cannot reconnect the account just
            // removed.
            b->drive_links.erase(company);
        }
        b->store.write([&](Db& db) {
            Settings s = b->settings(db, company);
            s.drive_connected = false;
            // Turned off along with the connection, because apply_settings refuses Drive enabled
            // without a connection and would reject later saves of unrelated fields.
            s.drive_enabled = false;
            s.drive_email.clear();
            write_settings(db, company, s, s.stored ? s.updated_at : b->clock());
        });
        return json{{"data", b->settings_json(company)}};
    });

    // The routes work without a schedule; only automatic runs are absent.
    if (tick <= 0) return nullptr;
    return std::make_unique<ScheduleThread>(b, tick);
}

// Looks across all companies. A run with ok and an unused destination counts; ok beside failed
// does not, nor does a run in which nothing succeeded.
std::optional<int64_t> last_backup_at(Db& db) {
    auto s = db.prepare(
        "SELECT MAX(finished_at) FROM cloud_backup_runs WHERE 'ok' IN (cloud_status, drive_status) "
        "AND 'failed' NOT IN (cloud_status, drive_status)");
    if (!s.step() || s.is_null(0)) return std::nullopt;
    return s.int64(0);
}

// The second step depends on the first: it carries the old runs over to company 1, then drops
// their table. Old rows had no start time, so the finish time serves as both, and any status but
// 'done' becomes failed.
std::vector<Migration> backup_migrations() {
    return {{4402, "backup runs", R"sql(
CREATE TABLE backup_runs (
  id INTEGER PRIMARY KEY,
  finished_at INTEGER NOT NULL,
  status TEXT NOT NULL
);
)sql"},
            {4471, "cloud backup settings and runs", R"sql(
CREATE TABLE cloud_backup_settings (
  company_id INTEGER PRIMARY KEY,
  cloud_enabled INTEGER NOT NULL DEFAULT 0,
  cloud_url TEXT,
  drive_enabled INTEGER NOT NULL DEFAULT 0,
  drive_connected INTEGER NOT NULL DEFAULT 0,
  drive_email TEXT,
  frequency_minutes INTEGER NOT NULL DEFAULT 1440,
  encrypt INTEGER NOT NULL DEFAULT 0,
  keep INTEGER NOT NULL DEFAULT 30,
  cloud_key_sealed TEXT,
  password_sealed TEXT,
  updated_at INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE cloud_backup_runs (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL,
  started_at INTEGER NOT NULL,
  finished_at INTEGER,
  trigger TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'full_database',
  size INTEGER NOT NULL DEFAULT 0,
  cloud_status TEXT NOT NULL DEFAULT '',
  drive_status TEXT NOT NULL DEFAULT '',
  cloud_error TEXT,
  drive_error TEXT
);
CREATE INDEX cloud_backup_runs_company ON cloud_backup_runs(company_id, started_at);
INSERT INTO cloud_backup_runs(company_id, started_at, finished_at, trigger, cloud_status)
  SELECT 1, finished_at, finished_at, 'manual', CASE status WHEN 'done' THEN 'ok' ELSE 'failed' END FROM backup_runs;
DROP TABLE backup_runs;
)sql"}};
}

}  // namespace devserver
