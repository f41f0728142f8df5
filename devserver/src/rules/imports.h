#pragma once

#include <functional>
#include <optional>
#include <string>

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

// An upload as POST /imports takes it.
struct ImportUpload {
    std::string type, source;  // source empty: the type's first
    std::string file_name, content;
    json options = json::object();
    std::optional<int64_t> profile_id;
    std::string trigger = "Upload";
};

// What other areas (the daily-sync uploader) use of the import jobs.
struct ImportDesk {
    // Creates the job as POST /imports does: {data: job, warning?}; 422 on a bad upload.
    std::function<json(const Principal& who, const ImportUpload& upload)> upload;
    // Commits a job in preview as POST /imports/{id}/commit does: the job, now committing.
    std::function<json(const Principal& who, int64_t id, bool apply_updates)> commit;
};

// The company's column profiles (ImportProfile), of one type and source when given.
json import_profiles(Db& db, int64_t company, const std::string& type, const std::string& source);

ImportDesk register_imports(Router& router, Store& store, Clock clock, imports::ImportTypeTable types);

// One file's upload as a new job of the user's company, as POST /imports answers it
// ({data, warning?}); a file or form the server cannot take throws its ApiError (422).
json create_import(Store& store, Clock clock, const imports::ImportTypeTable& types, const Principal& who,
                   const std::string& content, std::string name, const std::string& type_key, std::string source,
                   const json& options, const std::string& profile_text,
                   const std::string& trigger = "Upload");

// Moves a job of the company from preview to committing (422 in any other state).
void start_commit(Db& db, int64_t company, int64_t id, bool apply_updates);

}  // namespace devserver
