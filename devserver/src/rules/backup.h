#pragma once

#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// The development stand-in for the cloud backup: a folder on this machine.
struct CloudBackupConfig {
    std::string folder;  // empty: cloud backup is not set up
};

// A consistent copy of the live database written to `target` with SQLite's online backup
// API (through a temporary file, renamed when complete). Throws std::runtime_error with
// the system's error text.
void backup_database(Store& store, const std::string& target);

// GET /cloud-backup/settings: {cloud_enabled, drive_enabled, drive_connected}.
// POST /cloud-backup/run (backup.manage or settings.manage): copies the database into the
// folder; answers {drive_status "skipped", cloud_status "done" or "failed", drive_error, cloud_error}.
// Every run that finished is recorded with the clock's time (`backup_runs`).
void register_backup(Router& router, Store& store, CloudBackupConfig config, Clock clock);

// The time of the last successful backup run, if any.
std::optional<int64_t> last_backup_at(Db& db);

std::vector<Migration> backup_migrations();

}  // namespace devserver
