#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// The backups taken before an import of default masters.
std::vector<Migration> default_masters_migrations();

// A zip archive of stored entries (no compression), as the backup download sends it.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& entries);

// The company's records as such a backup holds them (a manifest naming `id`, JSON lines per
// collection), never the database or anything of users.
std::string company_records_archive(Db& db, int64_t company_id, const std::string& id, const std::string& now);

// The default masters: the catalogue rows marked `default_master`, which a shop copies into its
// own data.
//   GET  /default-masters                 status (masters.manage or imports.manage)
//   POST /default-masters/import          {parts, backup}: one write transaction; only rows the
//        shop lacks (categories, companies and suppliers by name; medicines by name, pack and
//        company, their companies added with them); `items` refused in shared mode
//   GET  /default-masters/backups/{id}    the archive (backup.manage or settings.manage; another
//        company's id is 404)
// A backup holds only the company's records (JSON lines per collection and a manifest), never
// the database or anything of users; its id is 128 random bits in hex.
void register_default_masters(Router& router, Store& store, Clock clock);

}  // namespace devserver
