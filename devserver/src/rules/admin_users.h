#pragma once

#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "rules/admin.h"
#include "store.h"

namespace devserver {

// What is wrong with a platform staff password (10 characters at least, a letter and a
// digit), or empty.
std::string staff_password_problem(const std::string& password);

// The console's people: GET /admin/users [users.view]; POST /admin/users/{id}/active and
// …/password [users.manage] for shop users and the caller's own password, both ending the
// user's sign-ins; GET /admin/super-admins [super-admins.view] with the platform roles;
// POST and PUT /admin/super-admins[/{id}] [super-admins.manage]. Passwords are kept as hashes
// only; every write is a platform audit entry, and a shop user's reset also an entry in the
// shop's own log. Answers the registered routes.
std::vector<AdminRoute> register_admin_users(Router& router, Store& store, Clock clock);

}  // namespace devserver
