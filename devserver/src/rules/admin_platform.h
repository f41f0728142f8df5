#pragma once

#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "rules/admin.h"
#include "store.h"

namespace devserver {

struct AdminPlatformConfig {
    Clock clock;
    std::string data_dir;  // its server.env names APP_TIMEZONE, the zone of times sent without one
};

// A time as the console sends it, as a UTC instant: "2026-12-17T10:30" (seconds optional) is
// read in `zone`; a time ending in Z or ±hh:mm keeps its own offset. None when unreadable.
std::optional<int64_t> console_instant(const std::string& text, const TimeZone& zone);

std::vector<Migration> admin_platform_migrations();

// Announcements (GET|POST /admin/announcements, PUT|DELETE /admin/announcements/{id}),
// GET /admin/dashboard and GET|PUT /admin/settings. Answers the registered routes.
std::vector<AdminRoute> register_admin_platform(Router& router, Store& store, AdminPlatformConfig config);

}  // namespace devserver
