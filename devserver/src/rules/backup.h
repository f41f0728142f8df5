#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// The development stand-ins for the backup destinations: folders on this machine.
struct CloudBackupConfig {
    std::string folder;        // the maker's cloud (--backup-dir); empty: the cloud cannot be reached
    std::string drive_folder;  // the shop's Google Drive (--drive-dir); empty: Drive is not offered
    int64_t drive_polls = 1;   // the Drive link is granted at this poll (--fake-drive-polls)
    std::string key;           // seals the sync key and the zip password; empty: a key for this process
    int64_t schedule_tick_ms = 0;  // how often the schedule looks at the clock; 0: no schedule
    // Called with the run's id once it is recorded as running, before the copy is made (tests
    // hold a run here).
    std::function<void(int64_t)> while_running;
};

// The intervals (minutes) between automatic backups that the settings offer.
const std::vector<int64_t>& backup_frequencies();

// A consistent copy of the live database written to `target` with SQLite's online backup
// API (through a temporary file, renamed when complete). Throws std::runtime_error with
// the system's error text.
void backup_database(Store& store, const std::string& target);

// The thread that starts a company's backup when its interval has passed since the last
// run (or since the settings were saved), as the clock tells. Stops when destroyed.
class BackupSchedule {
public:
    virtual ~BackupSchedule() = default;
};

// Routes (settings.manage or backup.manage):
//   GET/PUT /cloud-backup/settings, GET /cloud-backup/runs, POST /cloud-backup/run,
//   POST /cloud-backup/drive/start, POST /cloud-backup/drive/poll, DELETE /cloud-backup/drive.
// A run is recorded as "running" first, then zips a copy of the database (AES-256 when the
// company encrypts) into each destination turned on, keeping the newest `keep` there; one run
// per company at a time. Answers the schedule thread (null when the config asks for none).
std::unique_ptr<BackupSchedule> register_backup(Router& router, Store& store, CloudBackupConfig config, Clock clock);

// The time of the last backup run that finished without a failed destination, if any.
std::optional<int64_t> last_backup_at(Db& db);

std::vector<Migration> backup_migrations();

}  // namespace devserver
