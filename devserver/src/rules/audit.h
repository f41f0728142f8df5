#pragma once

#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// Which company log switch decides whether an event is written.
enum class AuditKind {
    Config,     // log_config: settings, users, roles, devices, the security policy
    Billing,    // log_billing_audit: bills and the generic store's billing records
    Inventory,  // log_inventory_audit: purchases, stock and the generic store's masters
    Activity,   // log_user_activity: sign-in and sign-out
    Always,     // permission_changed: written whatever the switches say
    Platform,   // console writes by platform staff: company 0, always written
};

struct AuditEvent {
    AuditKind kind = AuditKind::Config;
    int64_t company_id = 0;
    std::optional<int64_t> user_id;  // none: the system
    std::string event;               // snake case: created, updated, permission_changed …
    std::string auditable_type;      // App\Models\User
    std::optional<int64_t> auditable_id;
    std::string description;
    json old_values = nullptr;  // maps of field to value; secrets are dropped before writing
    json new_values = nullptr;
    std::string ip, user_agent;
};

std::vector<Migration> audit_migrations();

// Whether a field name names a secret (passwords, two-step secrets and codes, tokens, keys).
bool secret_field(const std::string& name);

// The values without their secret fields (also inside nested objects).
json without_secrets(const json& values);

// Writes one row when the company's switch for its kind is on (or absent and on by default).
void audit(Db& db, const AuditEvent& e, const Clock& clock);

// A console write's event: the staff caller, address and user agent, kept as a platform entry
// (company 0) whatever any company's switches say.
AuditEvent platform_event_for(const Call& c, std::string event, std::string type, std::optional<int64_t> id);

// The audit event's request facts: caller, address and user agent.
AuditEvent audit_event_for(const Call& c, AuditKind kind, std::string event, std::string type,
                           std::optional<int64_t> id);

// One sign-in attempt; written while log_user_activity is on. Never holds the password.
struct LoginAttempt {
    int64_t company_id = 0;
    std::optional<int64_t> user_id;
    std::string email, ip, device_name, user_agent;
    bool success = false;
};
void log_login(Db& db, const LoginAttempt& a, const Clock& clock);

// Whether a company's on/off setting (log_config, devices_require_approval …) is on; its
// default when unset.
bool company_flag_on(Db& db, int64_t company_id, const std::string& key);

// GET /audit-logs and GET /login-logs (audit.view).
void register_audit(Router& router, Store& store);

}  // namespace devserver
