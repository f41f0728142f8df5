#pragma once

#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// The stored effective keys and the "saved despite conflicts" flag beside the company's key
// overrides of each profile.
std::vector<Migration> compatibility_admin_migrations();

// The 36 shortcut actions and the menu actions of one profile: the ids a company key may name.
const std::vector<std::string>& shortcut_action_ids();
const std::vector<std::string>& profile_menu_action_ids(const std::string& profile);

// GET    /compatibility                  (settings.manage or users.manage) {softwares, company, branches, users}
// PUT    /compatibility/company          (settings.manage) CompatProfile
// PUT    /compatibility/branches/{id}    (settings.manage) CompatProfile; DELETE removes it
// PUT    /compatibility/users/{id}       (users.manage) CompatProfile; DELETE removes it
// PUT    /compatibility/shortcuts/{p}    (settings.manage) {overrides, effective, allow_conflicts}
// GET    /compatibility/export           (settings.manage) the whole setting as a JSON file
// POST   /compatibility/import           (settings.manage) multipart `file` of such a file
// An id outside the caller's company answers 404.
void register_compatibility_admin(Router& router, Store& store, Clock clock);

// PUT /auth/preferences: the caller's own theme and key bindings, merged member by member.
void register_preferences(Router& router, Store& store);

}  // namespace devserver
