#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// The console ability rule: "*" grants every ability; the sensitive abilities need "*";
// otherwise the ability itself or its group (the text before the first dot) followed by ".*".
// Unlike the page, the server has no "missing list": a role it cannot read grants nothing.
bool has_ability(const json& abilities, const std::string& ability);

// Abilities granted only through "*".
const std::vector<std::string>& sensitive_abilities();

// The abilities of a platform role; an empty array for an unknown role.
json platform_abilities(Db& db, const std::string& role);
// Its label; empty for an unknown role.
std::string platform_role_label(Db& db, const std::string& role);

// Every console route and the ability it needs, in registration order.
struct AdminRoute {
    std::string method, pattern, ability;
};

// Registers console routes under /admin. Before the handler runs: a live token (401), an
// active platform staff member without a company on a token that is not a support login
// (403), and the ability of the member's role, read on every request (403).
class AdminRoutes {
public:
    AdminRoutes(Router& router, Store& store) : router_(router), store_(store) {}
    // Throws std::logic_error for a pattern outside /admin or an empty ability.
    void add(const std::string& method, const std::string& pattern, const std::string& ability, Handler handler);
    const std::vector<AdminRoute>& routes() const { return routes_; }

private:
    Router& router_;
    Store& store_;
    std::vector<AdminRoute> routes_;
};

struct AdminConfig {
    Clock clock;
    std::string platform_domain;  // shop web addresses are {subdomain}.{platform_domain}
};

// Staff columns on users, platform_roles with the four built-in roles, and the company
// columns the console reads (active, demo, deleted, suspended reason, sub-domain).
std::vector<Migration> admin_migrations();

// GET and POST /admin/companies. Answers the registered routes (for the tests).
std::vector<AdminRoute> register_admin(Router& router, Store& store, AdminConfig config);

// The platform owner (owner@quillmere.test, role super_admin) with the given password, unless
// a staff member exists. With `console`, one staff member per other role and four companies more.
void seed_platform(Store& store, const std::string& password, Clock clock, bool console);

// One company as the console reads it (Tenant); null when there is none.
json tenant_by_id(Db& db, int64_t id, const std::string& platform_domain);

// "Shri Ram & Sons" -> "shri-ram-sons".
std::string company_slug(const std::string& name);

}  // namespace devserver
