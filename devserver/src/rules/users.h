#pragma once

#include <memory>

#include "clock.h"
#include "router.h"
#include "rules/session_activity.h"
#include "store.h"

namespace devserver {

// GET /users (the full records for users.manage, roles.manage, settings.manage or
// audit.view; {id, name} of active users for the pickers of vouchers and reports),
// GET|POST|PUT /users…, a user's sign-out and two-step reset. Nobody gives rights they lack
// or changes anything of a user who holds more rights than they do.
void register_users(Router& router, Store& store, Clock clock, std::shared_ptr<SessionActivity> activity);

// 403 "You cannot change this user: they hold rights you do not have." when `user` holds a
// right `actor` lacks: every change to a user (identity, password, roles, sessions, paired
// devices, two-step sign-in) checks it, so a user manager cannot lock out a stronger account.
void check_may_change_user(Db& db, const Principal& actor, int64_t user);

// Whether a password is long and mixed enough: 8 characters at least, a letter and a digit.
bool strong_password(const std::string& password);

}  // namespace devserver
