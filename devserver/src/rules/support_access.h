#pragma once

#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// A temporary support login that may sign in now: it signs in as the user who made it.
struct SupportSignIn {
    int64_t login_id = 0;
    int64_t user_id = 0;
    int64_t until = 0;  // the session ends then at the latest
    std::string reason;
};

// The open temporary login of this name and password: not ended, before its `until`, its
// creator active and support access allowed for the shop. `company` (lower-case code or id,
// empty for any) narrows the search as on the sign-in form. The password is checked
// against its stored hash.
std::optional<SupportSignIn> find_support_login(Store& store, const std::string& username, const std::string& password,
                                                const std::string& company, int64_t now);

// The history row of one sign-in through a temporary login (in the session's transaction).
void record_support_sign_in(Db& db, const SupportSignIn& login, int64_t session_id, int64_t now);

// One change made through a support session: {at, method, path, status} and its count.
void record_support_action(Db& db, int64_t session_id, const std::string& method, const std::string& path, int status,
                           int64_t now);

// The support history row of a session that ends now (sign-out, End now, expiry): its end
// time, never later than its expiry.
void end_support_session(Db& db, int64_t session_id, int64_t now);

// Temporary support logins: POST /support-access/temporary {hours 1–72, reason}, answered
// once with the password (stored only as its hash); DELETE /support-access/temporary/{id}
// ends it and its sessions; GET /support-access lists the support sign-ins with
// `log_enabled`. GET/POST /support-data and POST /support-data/{uuid}/repaired keep the
// records of data copies sent for a ticket (shop-server installations only: 404 on cloud).
void register_support_access(Router& router, Store& store, Clock clock);

std::vector<Migration> support_access_migrations();

// The console's support sign-ins: who, from where, whether the shop sees the row, and each change.
std::vector<Migration> support_session_migrations();

}  // namespace devserver
