#pragma once

#include <string>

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
void register_backup(Router& router, Store& store, CloudBackupConfig config, Clock clock);

}  // namespace devserver
