#pragma once

#include <set>
#include <string>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// The refusal of a grant beyond the granter's own rights.
ApiError beyond_own_rights();

// 403 unless `actor` holds every right in `given` ("*" only an all-rights actor holds).
void check_may_give(const Principal& actor, const std::set<std::string>& given);

// /roles (users_count; writes need roles.manage), GET /permissions (the catalogue with
// labels and modules) and /users/{id}/permissions (a user's overrides).
void register_roles(Router& router, Store& store, Clock clock);

}  // namespace devserver
