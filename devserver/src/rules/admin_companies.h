#pragma once

#include <string>
#include <vector>

#include "rules/admin.h"

namespace devserver {

// A support sign-in lasts this long from its start.
constexpr int64_t kSupportSessionSeconds = 60 * 60;

// The settings keys a console may lock for a shop.
const std::vector<std::string>& lockable_settings();

// The 422 field errors of a console settings save against what is stored: the shop's consent
// to support logins may be withdrawn, never given; its history switched on, never off; a lock
// only on a lockable key, and on `support_access_allowed` only while it stays off.
// `stored` is the company's settings object as kept, `locked` the locks the save asks for.
json console_settings_errors(const json& stored, const json& given, const json& locked, const std::string& today);

// One company's console routes under /admin/companies/{id} (detail, profile, suspend,
// activate, impersonate, settings, website) and the support sessions under
// /admin/support-sessions. Answers the registered routes (for the tests).
std::vector<AdminRoute> register_admin_companies(Router& router, Store& store, AdminConfig config);

}  // namespace devserver
