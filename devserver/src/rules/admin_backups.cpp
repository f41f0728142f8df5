// The platform's own backups: a copy of the database, a tar of the data folder, or both in
// one tar; written under server-made names with their SHA-256, one at a time.
#include "rules/admin_backups.h"

#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>

#include "crypto.h"
#include "options.h"
#include "rules/audit.h"
#include "rules/backup.h"
#include "tar_writer.h"

namespace devserver {

namespace fs = std::filesystem;

namespace {

const char* const kBackupType = "App\\Models\\PlatformBackup";
const char* const kInterrupted = "The server stopped before the backup finished.";
// Limits the answer of the list; older rows stay in the table.
constexpr int kListed = 100;

// Reads by position, in the order of kBackupColumns. A backup that is still running or has failed
// has no size and shows 0, while its path and checksum stay null. "path" is the bare file name,
// without the folder.
json backup_row(const Stmt& s) {
    auto text_or_null = [&](int col) { return s.is_null(col) ? json(nullptr) : json(s.text(col)); };
    return {{"id", s.int64(0)},
            {"created_at", s.text(1)},
            {"type", s.text(2)},
            {"status", s.text(3)},
            {"size", s.is_null(4) ? 0 : s.int64(4)},
            {"company_id", s.is_null(5) ? json(nullptr) : json(s.int64(5))},
            {"path", text_or_null(6)},
            {"checksum", text_or_null(7)},
            {"error", text_or_null(8)}};
}

// Ends after the table name so that each caller adds its own WHERE or ORDER BY. The order of the
// columns is what backup_row relies on.
const char* const kBackupColumns =
    "SELECT id, created_at, kind, status, size, company_id, file_name, sha256, error FROM platform_backups";

json backup_by_id(Db& db, int64_t id) {
    auto s = db.prepare(std::string(kBackupColumns) + " WHERE id = ?");
    s.bind(1, id);
    if (!s.step()) throw ApiError(404, "Backup not found.");
    return backup_row(s);
}

// Describes a finished backup; file_name has no folder.
struct Written {
    std::string file_name;
    int64_t size = 0;
    std::string sha256;
};

// The same folder, however it is spelled.
fs::path same_path(const fs::path& p) {
    // weakly_canonical resolves links in the part of the path that exists and tidies the rest, so
    // a folder not yet created works too. If it fails, the path is tidied by its text alone.
    std::error_code ec;
    const fs::path out = fs::weakly_canonical(fs::absolute(p), ec);
    return ec ? fs::absolute(p).lexically_normal() : out;
}

// Compares whole path components, not characters: /data/backups-old is not inside /data/backups. A
// folder counts as inside itself. Both paths should come from same_path, or two spellings of one
// place would not match.
bool inside(const fs::path& p, const fs::path& folder) {
    auto [f, pi] = std::mismatch(folder.begin(), folder.end(), p.begin(), p.end());
    return f == folder.end();
}

// The regular files of the data folder that a `files` backup holds, as (member name, path):
// not the database with its journal files, not the backup outputs, no links followed.
std::vector<std::pair<std::string, fs::path>> data_files(const AdminBackupsConfig& config) {
    // The walk starts from the resolved root and follows no links, so the paths it yields can be
    // compared directly with the resolved database path below.
    const fs::path root = same_path(config.data_dir);
    std::vector<fs::path> skipped;
    // Without these a backup would take in the earlier backups and even the unfinished file it is
    // being written to.
    std::vector<std::string> folders = {config.backup_dir, config.received_dir};
    folders.insert(folders.end(), config.skip_dirs.begin(), config.skip_dirs.end());
    for (const auto& d : folders)
        if (!d.empty()) skipped.push_back(same_path(d));
    const fs::path db = same_path(config.db_path);
    // SQLite keeps these files beside the database and changes them while it is in use. The
    // database goes into a backup through backup_database instead.
    const std::vector<fs::path> db_files = {db, db.string() + "-wal", db.string() + "-shm", db.string() + "-journal"};
    std::vector<std::pair<std::string, fs::path>> out;
    // A missing data folder gives an empty list and no error.
    if (!fs::is_directory(root)) return out;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it) {
        const fs::path p = it->path();
        // Has to come first, because is_directory and is_regular_file look at the target of a
        // link.
        if (it->is_symlink()) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory()) {
            // Stops the walk from entering the folder, so its contents are not even visited.
            if (std::any_of(skipped.begin(), skipped.end(), [&](const fs::path& s) { return inside(same_path(p), s); }))
                it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file()) continue;
        if (std::find(db_files.begin(), db_files.end(), p) != db_files.end()) continue;
        // A skipped folder may be the data folder itself or hold it: its files stay out too.
        if (std::any_of(skipped.begin(), skipped.end(), [&](const fs::path& s) { return inside(same_path(p), s); })) continue;
        // Names are relative with forward slashes: uploads/a.png for a file in the folder uploads.
        out.emplace_back(fs::relative(p, root).generic_string(), p);
    }
    // Directories are read in no fixed order; sorting gives the archive a steady order of members.
    std::sort(out.begin(), out.end());
    return out;
}

// Finishes the hash state, so nothing may be added to it afterwards. The text needs two characters
// per byte and a closing zero: 32 * 2 + 1 = 65.
std::string hex_digest(crypto_hash_sha256_state& hash) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&hash, digest);
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

std::string file_sha256(const fs::path& file) {
    crypto_hash_sha256_state hash;
    crypto_hash_sha256_init(&hash);
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::vector<char> buffer(1 << 16);
    // Reads pieces of 65,536 bytes. The last, shorter read sets the failure flag yet still
    // delivers bytes, which is why gcount() and not the buffer size is hashed: 100,000 bytes
    // arrive as 65,536 and 34,464.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        crypto_hash_sha256_update(&hash, reinterpret_cast<const unsigned char*>(buffer.data()), static_cast<size_t>(in.gcount()));
    }
    return hex_digest(hash);
}

// Drops hyphens and colons to suit a file name: 2025-03-01T10:20:30Z becomes 20250301T102030Z.
std::string stamp_of(int64_t t) {
    std::string stamp = iso_time(t);
    stamp.erase(std::remove_if(stamp.begin(), stamp.end(), [](char ch) { return ch == '-' || ch == ':'; }), stamp.end());
    return stamp;
}

// Writes the backup of `type` into the backup folder through a temporary file renamed when
// complete (readable by this user only).
Written write_backup(Store& store, const AdminBackupsConfig& config, const std::string& type, int64_t id, int64_t now) {
    const fs::path dir = config.backup_dir;
    fs::create_directories(dir);
    Written out;
    // The id keeps names apart even within one second, as in
    // platform-full-20250301T102030Z-b7.tar.
    out.file_name = "platform-" + type + "-" + stamp_of(now) + "-b" + std::to_string(id) + (type == "database" ? ".sqlite3" : ".tar");
    const fs::path target = dir / out.file_name;
    // In the same folder as the target, so the rename stays within one file system and the final
    // name appears only on a complete file.
    const fs::path part = dir / (out.file_name + ".part");
    const fs::path db_copy = dir / (out.file_name + ".db.part");
    // Takes error codes so that a failing removal cannot replace the exception being handled. A
    // file that was never made is no error.
    auto clean = [&] {
        std::error_code ignored;
        fs::remove(part, ignored);
        fs::remove(db_copy, ignored);
    };
    try {
        if (type == "database") {
            backup_database(store, part.string());
        } else {
            std::ofstream file(part, std::ios::binary | std::ios::trunc);
            if (!file) throw std::runtime_error("cannot write " + part.string());
            // Set while the file is still empty, before any content goes in.
            fs::permissions(part, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
            TarWriter tar(file);
            if (type == "full") {
                // The tar takes its members from files, so the database is first copied beside it
                // and the copy is removed as soon as it is in the archive.
                backup_database(store, db_copy.string());
                tar.add_file("database.sqlite3", db_copy.string(), now);
                fs::remove(db_copy);
            }
            for (const auto& [name, path] : data_files(config)) {
                std::error_code ec;
                // The time of a file counts in the file clock and is converted to system time in
                // seconds. If it cannot be read, the start time of the backup is used.
                const auto when = fs::last_write_time(path, ec);
                const int64_t mtime =
                    ec ? now : std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(when).time_since_epoch()).count();
                tar.add_file("files/" + name, path.string(), mtime);
            }
            tar.finish();
            file.flush();
            // A stream does not throw by itself when the disk is full; it just remembers the
            // failure. Without the flush and this test, a cut-off archive would be renamed as
            // complete.
            if (!file) throw std::runtime_error("cannot write " + part.string());
        }
        // The stream's block has ended, so the tar is closed before it is renamed. For the
        // "database" type this is where the permissions are set.
        fs::permissions(part, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
        fs::rename(part, target);
    } catch (...) {
        clean();
        throw;
    }
    // Size and checksum come from the finished file on disk, in the same way for all three types.
    out.size = static_cast<int64_t>(fs::file_size(target));
    out.sha256 = file_sha256(target);
    return out;
}

// Marks the platform backups that a stopped server left running as failed.
void fail_interrupted(Store& store, const Clock& clock) {
    // Runs before the routes are registered, so a row marked running here cannot belong to a
    // request that they serve.
    store.write([&](Db& db) {
        db.prepare("UPDATE platform_backups SET status = 'failed', error = ?, finished_at = ? WHERE status = 'running'")
            .bind(1, std::string(kInterrupted))
            .bind(2, iso_time(clock()))
            .run();
    });
}

}  // namespace

std::vector<AdminRoute> register_admin_backups(Router& router, Store& store, AdminBackupsConfig config) {
    fail_interrupted(store, config.clock);
    AdminRoutes admin(router, store);
    // The handler that writes backups outlives this call, so the settings are shared with it. The
    // config is moved from here on; use cfg.
    auto cfg = std::make_shared<const AdminBackupsConfig>(std::move(config));
    auto busy = std::make_shared<std::atomic<bool>>(false);

    admin.add("GET", "/admin/backups", "backups.view", [&store](Call&) {
        return store.read([&](Db& db) {
            auto s = db.prepare(std::string(kBackupColumns) + " ORDER BY id DESC LIMIT ?");
            s.bind(1, int64_t{kListed});
            json rows = json::array();
            while (s.step()) rows.push_back(backup_row(s));
            return json{{"data", rows}};
        });
    });

    admin.add("POST", "/admin/backups", "backups.manage", [&store, cfg, busy](Call& c) {
        const json body = c.body();
        const auto it = body.find("type");
        // A missing type or one that is not text becomes empty and gets the same error as an
        // unknown word. As the type goes into the file name, the test below also limits what can
        // stand there.
        const std::string type = it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
        if (type != "database" && type != "files" && type != "full")
            throw invalid("type", "The type must be database, files or full.");
        bool idle = false;
        // Tests and sets the flag in one step, so of two requests arriving together one goes on
        // and the other gets 409 at once instead of waiting.
        if (!busy->compare_exchange_strong(idle, true))
            throw ApiError(409, "A platform backup is already running. Wait until it has finished.");
        // Clears the flag on every way out, exceptions included. It is declared after the flag was
        // won; otherwise a refused request would clear the flag of the running one.
        struct Release {
            std::atomic<bool>& flag;
            ~Release() { flag = false; }
        } release{*busy};

        const Clock& clock = cfg->clock;
        const int64_t started = clock();
        // The row is written first because its id goes into the file name, and because a server
        // that stops midway leaves it as "running" for fail_interrupted to find.
        const int64_t id = store.write([&](Db& db) {
            db.prepare("INSERT INTO platform_backups(kind, status, created_by, created_at) VALUES (?, 'running', ?, ?)")
                .bind(1, type)
                .bind(2, c.user().user_id)
                .bind(3, iso_time(started))
                .run();
            return db.last_insert_id();
        });
        if (cfg->while_running) cfg->while_running(id);

        Written file;
        try {
            // Called between two writes and not inside one, since it uses the store itself to copy
            // the database.
            file = write_backup(store, *cfg, type, id, started);
        } catch (const std::exception& failure) {
            const std::string why = failure.what();
            // The failed state and its audit entry are stored before the error is thrown, so the
            // list shows the same reason that the caller gets.
            store.write([&](Db& db) {
                db.prepare("UPDATE platform_backups SET status = 'failed', error = ?, finished_at = ? WHERE id = ?")
                    .bind(1, why)
                    .bind(2, iso_time(clock()))
                    .bind(3, id)
                    .run();
                AuditEvent e = platform_event_for(c, "backup_failed", kBackupType, id);
                e.description = "Platform " + type + " backup failed";
                e.new_values = {{"type", type}, {"error", why}};
                audit(db, e, clock);
            });
            throw ApiError(500, why);
        }
        return store.write([&](Db& db) {
            db.prepare("UPDATE platform_backups SET status = 'done', file_name = ?, size = ?, sha256 = ?, finished_at = ? WHERE id = ?")
                .bind(1, file.file_name)
                .bind(2, file.size)
                .bind(3, file.sha256)
                .bind(4, iso_time(clock()))
                .bind(5, id)
                .run();
            AuditEvent e = platform_event_for(c, "backup_created", kBackupType, id);
            e.description = "Platform " + type + " backup";
            e.new_values = {{"type", type}, {"file_name", file.file_name}, {"size", file.size}, {"sha256", file.sha256}};
            audit(db, e, clock);
            c.status = 201;
            // Uses the same db handle as the update, so the answer shows the finished state.
            return json{{"message", "Backup finished"}, {"data", backup_by_id(db, id)}};
        });
    });

    // Has to run before routes() copies the list, so that routes added through admin are part of
    // the answer.
    register_cloud_backups(admin, router, store, *cfg);
    return admin.routes();
}

// The one place that sets this folder. It lies in the data folder, so data_files has to leave it
// out by name.
std::string received_backup_dir(const Options& options) {
    return (fs::path(options.data_dir) / "cloud-received").string();
}

void register_console_backups(Router& router, Store& store, const Options& options, const std::string& db_path,
                              Clock clock, bool seed_console) {
    AdminBackupsConfig config;
    config.clock = std::move(clock);
    config.data_dir = options.data_dir;
    config.db_path = db_path;
    // Without an option the backups go into the data folder itself, which is why data_files skips
    // backup_dir.
    config.backup_dir = options.platform_backup_dir.empty() ? (fs::path(options.data_dir) / "platform-backups").string()
                                                            : options.platform_backup_dir;
    config.received_dir = received_backup_dir(options);
    config.skip_dirs = {options.backup_dir, options.drive_dir};
    // Comes before the last call, which moves the config away. The clock parameter was already
    // moved, so config.clock is the one to use.
    if (seed_console) seed_cloud_backups(store, config.received_dir, config.clock);
    register_admin_backups(router, store, std::move(config));
}

}  // namespace devserver
