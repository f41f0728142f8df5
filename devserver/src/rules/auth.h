#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "rules/session_activity.h"
#include "store.h"

namespace devserver {

// Every permission string the screens test, in the roles screen's order.
const std::vector<std::string>& permission_catalogue();

struct AuthConfig {
    std::string key;  // seals the authenticator secrets
    Clock clock;
};

// Checks and records the device behind a company user's request (X-QV-Device); throws 403
// when that device may not be used. `sign_in`: the request opens a session.
using DeviceSeen = std::function<void(const httplib::Request&, const Principal&, bool sign_in)>;

// Users, roles, sign-in sessions, two-step challenges and recovery codes.
std::vector<Migration> auth_migrations();

// Sign-in, session, two-step, own devices and the security policy; also installs the
// router's authenticator (bearer token, X-Branch-Id, rights). Answers the sessions' last
// requests held in memory, which save_session_activity writes at shutdown.
// `platform_domain` is sent to platform staff with their session.
std::shared_ptr<SessionActivity> register_auth(Router& router, Store& store, AuthConfig config,
                                               std::string platform_domain = {}, DeviceSeen device_seen = {});

// Writes the last requests the store is behind on.
void save_session_activity(Store& store, SessionActivity& activity);

// A user's live sign-in sessions, most recently used first, as the sessions lists show them.
json sessions_json(Db& db, const SessionActivity& activity, int64_t user_id, int64_t now, int64_t current_session);

// The rights a user holds now, as a request of theirs would carry them (none when the user
// is gone or works for the platform).
Principal user_rights(Db& db, int64_t user_id);

// Whether `actor` holds every right that `target` holds.
bool holds_all_of(const Principal& actor, const Principal& target);

// A TOTP code within one step either side of `now`, newer than `last_step`: its step.
std::optional<int64_t> match_totp(const std::string& secret, const std::string& code, int64_t now, int64_t last_step);

}  // namespace devserver
