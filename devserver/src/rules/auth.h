#pragma once

#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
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
// router's authenticator (bearer token, X-Branch-Id, rights).
// `platform_domain` is sent to platform staff with their session.
void register_auth(Router& router, Store& store, AuthConfig config, std::string platform_domain = {});

// A TOTP code within one step either side of `now`, newer than `last_step`: its step.
std::optional<int64_t> match_totp(const std::string& secret, const std::string& code, int64_t now, int64_t last_step);

}  // namespace devserver
