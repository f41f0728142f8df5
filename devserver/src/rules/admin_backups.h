#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "rules/admin.h"
#include "store.h"

namespace devserver {

struct AdminBackupsConfig {
    Clock clock;
    std::string data_dir;      // the folder a `files` backup packs
    std::string db_path;       // the live database (copied, never packed as a file)
    std::string backup_dir;    // where platform backups are written
    std::string received_dir;  // where backups sent by shop servers are kept
    // Folders under the data folder that a `files` backup leaves out besides the two above
    // (other backup outputs).
    std::vector<std::string> skip_dirs;
    // The largest backup a shop server may send (the server's body limit applies first).
    int64_t receive_limit = int64_t{512} * 1024 * 1024;
    // The sender's address; empty: the socket's peer. Tests stand in another peer here.
    std::function<std::string(const httplib::Request&)> peer;
    // Called with a platform backup's id once its row says `running`, before the copy is
    // made (tests hold a backup here).
    std::function<void(int64_t)> while_running;
};

// cloud_sync_keys (stored as SHA-256 of the key, with its last four characters as a hint)
// and cloud_received_backups (what shop servers sent, kept in the received folder).
std::vector<Migration> admin_backups_migrations();

// Console (through AdminRoutes):
//   GET  /admin/backups                          backups.view: the latest 100, newest first
//   POST /admin/backups {type}                   backups.manage: `database`, `files` or `full`;
//                                                answers when finished; one at a time (409)
//   GET  /admin/cloud-backups/keys[?company_id]  cloud-backups.view: keys not revoked
//   POST /admin/cloud-backups/keys               cloud-backups.manage: {company_id, name};
//                                                the full key is in this answer only
//   DELETE /admin/cloud-backups/keys/{id}        cloud-backups.manage
//   GET  /admin/cloud-backups/received[?company_id]       cloud-backups.view
//   GET  /admin/cloud-backups/received/{id}/download      cloud-backups.manage, audited
// Shop servers (no sign-in): POST /cloud-backups/receive with the header X-Sync-Key and a
// multipart `file` (and `source`); loopback peers only, as this server has no TLS.
// Platform backups left `running` by a server that stopped are marked failed here.
std::vector<AdminRoute> register_admin_backups(Router& router, Store& store, AdminBackupsConfig config);

// The sync key and received backup routes; part of register_admin_backups.
void register_cloud_backups(AdminRoutes& admin, Router& router, Store& store, const AdminBackupsConfig& config);

// The received backup files of a company (paths under `received_dir`), for the company purge.
std::vector<std::string> received_backup_files(Db& db, const std::string& received_dir, int64_t company);

// The console seed's sync key (its key known to nobody) and one received backup of the demo shop.
void seed_cloud_backups(Store& store, const std::string& received_dir, const Clock& clock);

struct Options;

// Where received backups are kept for these options: DATA/cloud-received.
std::string received_backup_dir(const Options& options);

// The routes over the folders the server's options name (platform backups: the platform
// backup folder or DATA/platform-backups; received backups: DATA/cloud-received), with the
// console seed's samples when `seed_console`.
void register_console_backups(Router& router, Store& store, const Options& options, const std::string& db_path,
                              Clock clock, bool seed_console);

// "qvsk_" and the base32 (lower case, unpadded) of 32 random bytes.
std::string new_sync_key();

}  // namespace devserver
