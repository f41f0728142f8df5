#pragma once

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

// Users, roles, sign-in sessions, two-step challenges and recovery codes.
std::vector<Migration> auth_migrations();

// Sign-in, session, two-step, own devices and the security policy; also installs the
// router's authenticator (bearer token, X-Branch-Id, rights). Answers the sessions' last
// requests held in memory, which save_session_activity writes at shutdown.
// `platform_domain` is sent to platform staff with their session.
std::shared_ptr<SessionActivity> register_auth(Router& router, Store& store, AuthConfig config,
                                               std::string platform_domain = {});

// Writes the last requests the store is behind on.
void save_session_activity(Store& store, SessionActivity& activity);

// A user's live sign-in sessions, most recently used first, as the sessions lists show them.
json sessions_json(Db& db, const SessionActivity& activity, int64_t user_id, int64_t now, int64_t current_session);

// A TOTP code within one step either side of `now`, newer than `last_step`: its step.
std::optional<int64_t> match_totp(const std::string& secret, const std::string& code, int64_t now, int64_t last_step);

}  // namespace devserver
