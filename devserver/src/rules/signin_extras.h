#pragma once

#include <memory>
#include <vector>

#include "clock.h"
#include "router.h"
#include "rules/session_activity.h"
#include "store.h"

namespace devserver {

// The company's keyboard overrides per compatibility profile.
std::vector<Migration> signin_extras_migrations();

// GET /users/{id}/sessions (users.manage): a user's sign-in sessions, for the users screen.
// GET /compatibility/shortcuts/{profile}: the company's key overrides of that profile.
void register_signin_extras(Router& router, Store& store, Clock clock, std::shared_ptr<const SessionActivity> activity);

}  // namespace devserver
