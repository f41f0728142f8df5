#pragma once

#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "rules/imports.h"
#include "store.h"

namespace devserver {

// The daily sync with the shop's old pharmacy program (samarth.sync):
//   GET    /samarth/status {software}   the program's column profiles, its latest job per type,
//                                       the uploader tokens, `inbox_path` ("": no inbox here)
//   POST   /samarth/tokens {name}       a new uploader token, answered once as `token`: 32
//                                       random bytes in base64url; only its SHA-256 and its
//                                       last four characters are kept
//   DELETE /samarth/tokens/{id}         revokes it (`revoked_at`); the token stays listed
// The uploader on the old program's computer, without a session:
//   POST /samarth/upload                header X-Sync-Token, multipart software, type, file.
// The token is found by its hash, compared in constant time; an unknown or revoked one, a
// missing one and any Authorization header are a 401, so a session token cannot upload and
// a sync token opens nothing but this route. The job is made as the token's maker in the
// branch the token was made in, with the newest (type, program) profile and the trigger
// "uploader: {token name}"; the profile's `auto_commit` commits it at once when it reached
// preview, with the profile's `apply_updates`.
void register_sync(Router& router, Store& store, Clock clock, ImportDesk desk);

// The programs the uploader takes, and the types it takes from them.
const std::vector<std::string>& sync_programs();
const std::vector<std::string>& sync_types();

std::vector<Migration> sync_migrations();

}  // namespace devserver
