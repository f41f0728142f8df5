#include "rules/backup.h"

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace devserver {

namespace fs = std::filesystem;

namespace {

struct DestClose {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

}  // namespace

void backup_database(Store& store, const std::string& target) {
    const std::string part = target + ".part";
    std::error_code ignored;
    fs::remove(part, ignored);
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(part.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::unique_ptr<sqlite3, DestClose> dest(raw);
    if (opened != SQLITE_OK) throw std::runtime_error(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened));

    std::string error;
    // One read transaction: the copy is one snapshot of the database.
    store.read([&](Db& db) {
        sqlite3_backup* copy = sqlite3_backup_init(dest.get(), "main", db.raw(), "main");
        if (!copy) {
            error = sqlite3_errmsg(dest.get());
            return;
        }
        const int stepped = sqlite3_backup_step(copy, -1);
        sqlite3_backup_finish(copy);
        if (stepped != SQLITE_DONE) error = sqlite3_errstr(stepped);
    });
    // A single self-contained file, whatever the live database's journal mode.
    if (error.empty() && sqlite3_exec(dest.get(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
        error = sqlite3_errmsg(dest.get());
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

void register_backup(Router& router, Store& store, CloudBackupConfig config, Clock clock) {
    const bool cloud = !config.folder.empty();
    router.get("/cloud-backup/settings", Access::signed_in(), [cloud](Call&) {
        return json{{"data", {{"cloud_enabled", cloud}, {"drive_enabled", false}, {"drive_connected", false}}}};
    });

    auto running = std::make_shared<std::mutex>();
    router.post("/cloud-backup/run", Access::rights({"backup.manage", "settings.manage"}),
                [&store, folder = config.folder, clock, running](Call&) {
                    json cloud_status = "skipped";
                    json cloud_error = nullptr;
                    if (!folder.empty()) {
                        std::lock_guard one_at_a_time(*running);
                        try {
                            std::error_code ec;
                            fs::create_directories(folder, ec);
                            if (ec) throw std::runtime_error(ec.message());
                            if (!fs::is_directory(folder, ec)) throw std::runtime_error("Not a directory");
                            const fs::path target =
                                fs::path(folder) / ("quillmere-backup-" + std::to_string(clock()) + ".sqlite3");
                            backup_database(store, target.string());
                            cloud_status = "done";
                        } catch (const std::exception& e) {
                            cloud_status = "failed";
                            cloud_error = e.what();
                        }
                        store.write([&](Db& db) {
                            db.prepare("INSERT INTO backup_runs(finished_at, status) VALUES (?, ?)")
                                .bind(1, clock())
                                .bind(2, cloud_status.get<std::string>())
                                .run();
                        });
                    }
                    return json{{"data",
                                 {{"drive_status", "skipped"},
                                  {"cloud_status", cloud_status},
                                  {"drive_error", nullptr},
                                  {"cloud_error", cloud_error}}}};
                });
}

std::optional<int64_t> last_backup_at(Db& db) {
    auto s = db.prepare("SELECT MAX(finished_at) FROM backup_runs WHERE status = 'done'");
    if (!s.step() || s.is_null(0)) return std::nullopt;
    return s.int64(0);
}

std::vector<Migration> backup_migrations() {
    return {{4402, "backup runs", R"sql(
CREATE TABLE backup_runs (
  id INTEGER PRIMARY KEY,
  finished_at INTEGER NOT NULL,
  status TEXT NOT NULL
);
)sql"}};
}

}  // namespace devserver
