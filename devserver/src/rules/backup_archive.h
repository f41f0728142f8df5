#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace devserver {

// Packs one file into a zip archive under `entry_name`, written through a temporary file
// and renamed when complete. With a password the entry is AES-256 encrypted (WinZip AE-2,
// which 7-Zip and the common unzip tools open). Throws std::runtime_error with the
// library's text; the password never appears in it.
void write_zip(const std::string& source, const std::string& entry_name, const std::string& archive,
               const std::optional<std::string>& password);

// The archives of one company in a destination folder are named
// "{prefix}{yyyymmdd-hhmmss}-{run id}.zip"; this keeps the newest `keep` (by run id) and
// deletes the rest. Answers the names deleted. Other files are never touched.
std::vector<std::string> keep_newest(const std::string& folder, const std::string& prefix, int64_t keep);

// "{prefix}{yyyymmdd-hhmmss}-{run id}.zip" for a run started at `t` (UTC).
std::string archive_name(const std::string& prefix, int64_t t, int64_t run_id);

}  // namespace devserver
