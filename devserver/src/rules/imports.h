#pragma once

#include "clock.h"
#include "imports/types.h"
#include "router.h"
#include "store.h"

namespace devserver {

// Import jobs and column profiles (imports.manage or samarth.sync, own company):
//   GET  /imports/types                 the type table
//   GET  /imports/template/{type}       a CSV of the type's field labels
//   POST /imports                       multipart upload: file, type, source, profile_id?, options?
//   GET  /imports                       paged jobs, newest first (type, source, status)
//   GET  /imports/{id}                  one job
//   PUT  /imports/{id}/mapping          {mapping, options, save_profile?} -> re-read and re-checked
//   GET  /imports/{id}/rows             paged rows (status or action)
//   PATCH /imports/{id}/rows/{row}      {data} or {skip}
//   POST /imports/{id}/commit           {apply_updates}: preview -> committing, a worker finishes it
//   POST /imports/{id}/cancel           mapping or preview -> cancelled
//   GET  /imports/{id}/report           CSV line per row
//   GET/PUT/DELETE /import-profiles     saved column profiles
// Jobs found committing are resumed by the commit worker.
void register_imports(Router& router, Store& store, Clock clock, imports::ImportTypeTable types);

}  // namespace devserver
