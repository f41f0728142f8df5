#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "rules/admin.h"
#include "store.h"

namespace devserver {

struct AdminOpsConfig {
    Clock clock;
    std::string data_dir;  // holds server.env and the database
    std::string db_path;
    std::string version;  // the installed version
    // When the server's periodic sweep last ran; none: no sweep runs on this server.
    std::function<std::optional<int64_t>()> last_sweep;
};

// <data>/server.env
std::string server_env_path(const std::string& data_dir);

// Writes the default settings file (0600) when there is none yet.
void ensure_server_env(const std::string& data_dir);

std::vector<Migration> admin_ops_migrations();

// GET /admin/health; GET|PUT /admin/env; GET|POST /admin/system-update; GET /admin/audit-logs,
// /admin/login-logs and /admin/import-logs. Answers the registered routes (for the tests).
std::vector<AdminRoute> register_admin_ops(Router& router, Store& store, AdminOpsConfig config);

}  // namespace devserver
