/*
 * Writes and lists two logs, one of changes and one of sign-in attempts. A caller builds an
 * AuditEvent with audit_event_for or platform_event_for, may add a description and value maps, and
 * hands it to audit(), which asks the company's switch, drops secret fields and inserts a row.
 * log_login does likewise for attempts, under the user activity switch. Both writers run on the Db
 * they are given, so a log row goes through the same handle as the change it tells of. The two GET
 * routes page through the caller's own company.
 */
#include "rules/audit.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>

#include "collections.h"
#include "rules/input_checks.h"
#include "rules/settings.h"

namespace devserver {

namespace {

const std::vector<std::string> kReaders = {"audit.view"};

std::string audit_lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A null answer means that no switch applies, and audit() then writes the row without asking the
// company.
const char* switch_of(AuditKind k) {
    switch (k) {
        case AuditKind::Config: return "log_config";
        case AuditKind::Billing: return "log_billing_audit";
        case AuditKind::Inventory: return "log_inventory_audit";
        case AuditKind::Activity: return "log_user_activity";
        case AuditKind::Always: return nullptr;
        case AuditKind::Platform: return nullptr;
    }
    return nullptr;
}

// Parsing without exceptions lets damaged or non-object text become null, so one bad row cannot
// fail the whole page.
json stored_map(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    json v = json::parse(*text, nullptr, false);
    return v.is_object() ? v : json(nullptr);
}

// yyyy-mm-dd of a from/to filter; 422 under its name otherwise.
std::string day_param(const httplib::Request& req, const char* name) {
    const std::string v = req.get_param_value(name);
    if (!v.empty() && !real_date(v)) throw invalid(name, std::string("The ") + name + " must be a date (yyyy-mm-dd).");
    return v;
}

int64_t per_page_of(const httplib::Request& req) { return int_param(req, "per_page", 50, 1, 500); }

// Newest first unless the page names a sort (then `dir` applies).
std::string order_of(const httplib::Request& req) {
    const std::string sort = req.get_param_value("sort");
    const std::string dir = req.get_param_value("dir");
    // The direction is checked even when no sort is named and it has no effect: dir=asc alone
    // still lists the newest first.
    if (!dir.empty() && dir != "asc" && dir != "desc") throw invalid("dir", "The direction is asc or desc.");
    if (sort.empty()) return " ORDER BY l.id DESC";
    if (sort != "created_at" && sort != "id") throw invalid("sort", "The selected sort is invalid.");
    // Both sorts run on the id, and a named sort without a direction ascends, so sort=created_at
    // alone lists the oldest first. The request's text is compared but not copied into the SQL,
    // which gets one of these fixed endings.
    return std::string(" ORDER BY l.id ") + (dir == "desc" ? "DESC" : "ASC");
}

}  // namespace

std::vector<Migration> audit_migrations() {
    // company_id has no foreign key, so platform rows can carry company 0; user_id has none
    // either, so a row can outlast its user. The day column holds the clock's date at writing,
    // which the from and to filters compare as text. Each index leads with company_id and then id,
    // the order in which the pages read.
    return {{2401, "audit and login logs", R"sql(
CREATE TABLE audit_logs (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL,
  user_id INTEGER,
  event TEXT NOT NULL,
  auditable_type TEXT,
  auditable_id INTEGER,
  description TEXT,
  ip TEXT,
  user_agent TEXT,
  old_values TEXT,
  new_values TEXT,
  day TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX audit_logs_by_company ON audit_logs(company_id, id);
CREATE TABLE login_logs (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL,
  user_id INTEGER,
  email TEXT NOT NULL,
  success INTEGER NOT NULL,
  ip TEXT,
  device_name TEXT,
  user_agent TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX login_logs_by_company ON login_logs(company_id, id);
)sql"}};
}

// Matching is by part of the lower-cased name, so new_password, totp_confirmed_at and token_hash
// count. The word key counts only as a whole name or as the ending _key: signing_key is secret,
// keyboard is not. A new secret field whose name fits none of these must be added here, or audit()
// will store its value.
bool secret_field(const std::string& name) {
    const std::string n = audit_lower(name);
    for (const char* part : {"password", "secret", "token", "recovery", "totp", "otp_", "hash"})
        if (n.find(part) != std::string::npos) return true;
    return n == "key" || n == "otp" || n == "api_key" || (n.size() > 4 && n.compare(n.size() - 4, 4, "_key") == 0) ||
           n == "credentials";
}

// Recursion reaches objects inside arrays as well. A secret name takes its whole value with it,
// however deep, while arrays keep the number and order of their elements.
json without_secrets(const json& values) {
    if (values.is_array()) {
        json out = json::array();
        for (const auto& v : values) out.push_back(without_secrets(v));
        return out;
    }
    if (!values.is_object()) return values;
    json out = json::object();
    for (auto it = values.begin(); it != values.end(); ++it)
        if (!secret_field(it.key())) out[it.key()] = without_secrets(it.value());
    return out;
}

bool company_flag_on(Db& db, int64_t company_id, const std::string& key) {
    auto s = db.prepare("SELECT json_extract(settings, '$.' || ?) FROM companies WHERE id = ? AND json_valid(settings)");
    s.bind(1, key).bind(2, company_id);
    // json_extract gives 1 or 0 for JSON true or false and NULL when the setting is absent. An
    // absent setting, an unknown company and invalid settings text fall through to the default,
    // where anything but an explicit false counts as on.
    if (s.step() && !s.is_null(0)) return s.int64(0) != 0;
    const json d = settings_default(key);
    return !d.is_boolean() || d.get<bool>();
}

void audit(Db& db, const AuditEvent& e, const Clock& clock) {
    // One reading of the clock serves both day and created_at, so the two cannot fall on different
    // sides of midnight.
    const int64_t now = clock();
    // Company 0 belongs to platform entries, so another kind without a company is dropped, even
    // AuditKind::Always.
    if (!e.company_id && e.kind != AuditKind::Platform) return;
    if (const char* key = switch_of(e.kind); key && !company_flag_on(db, e.company_id, key)) return;
    auto text_or_null = [](const std::string& s) { return s.empty() ? SqlValue(nullptr) : SqlValue(s); };
    // Secrets are removed at this last step before the insert, so callers may pass their values
    // unfiltered. Anything but an object is stored as NULL.
    auto map_or_null = [](const json& m) {
        return m.is_object() ? SqlValue(to_text(without_secrets(m))) : SqlValue(nullptr);
    };
    db.prepare(
          "INSERT INTO audit_logs(company_id, user_id, event, auditable_type, auditable_id, description, ip, "
          "user_agent, old_values, new_values, day, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind_all({e.company_id, e.user_id ? SqlValue(*e.user_id) : SqlValue(nullptr), e.event,
                   text_or_null(e.auditable_type), e.auditable_id ? SqlValue(*e.auditable_id) : SqlValue(nullptr),
                   text_or_null(e.description), text_or_null(e.ip), text_or_null(e.user_agent),
                   map_or_null(e.old_values), map_or_null(e.new_values), clock.date_at(now), iso_time(now)})
        .run();
}

AuditEvent audit_event_for(const Call& c, AuditKind kind, std::string event, std::string type,
                           std::optional<int64_t> id) {
    AuditEvent e;
    e.kind = kind;
    e.company_id = c.user().company_id;
    e.user_id = c.user().user_id;
    e.event = std::move(event);
    e.auditable_type = std::move(type);
    e.auditable_id = id;
    e.ip = c.req.remote_addr;
    e.user_agent = c.req.get_header_value("User-Agent");
    return e;
}

AuditEvent platform_event_for(const Call& c, std::string event, std::string type, std::optional<int64_t> id) {
    // The kind and company 0 go together, since audit() lets a row without a company through only
    // for Platform. The caller's user id stays on the entry.
    AuditEvent e = audit_event_for(c, AuditKind::Platform, std::move(event), std::move(type), id);
    e.company_id = 0;
    return e;
}

void log_login(Db& db, const LoginAttempt& a, const Clock& clock) {
    const int64_t now = clock();
    // A platform member's sign-ins belong to the platform's own log (company 0), whatever
    // any shop has chosen; a shop's are kept when that shop logs its users' activity.
    const bool platform_member = a.company_id == 0 && a.user_id.has_value();
    if (!platform_member && (!a.company_id || !company_flag_on(db, a.company_id, "log_user_activity"))) return;
    auto text_or_null = [](const std::string& s) { return s.empty() ? SqlValue(nullptr) : SqlValue(s); };
    // Texts the client chooses are cut before storing: 190 bytes for the login and the device
    // name, 1000 for the user agent. The cut counts bytes, not characters.
    db.prepare(
          "INSERT INTO login_logs(company_id, user_id, email, success, ip, device_name, user_agent, created_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
        .bind_all({a.company_id, a.user_id ? SqlValue(*a.user_id) : SqlValue(nullptr), a.email.substr(0, 190),
                   int64_t{a.success}, text_or_null(a.ip), text_or_null(a.device_name.substr(0, 190)),
                   text_or_null(a.user_agent.substr(0, 1000)), iso_time(now)})
        .run();
}

void register_audit(Router& router, Store& store) {
    router.get("/audit-logs", Access::rights(kReaders), [&store](Call& c) {
        const int64_t page = int_param(c.req, "page", 1, 1, INT32_MAX);
        const int64_t per_page = per_page_of(c.req);
        const std::string order = order_of(c.req);
        const std::string event = trim_blanks(c.req.get_param_value("event"));
        const std::string type = trim_blanks(c.req.get_param_value("auditable_type"));
        // Zero, outside the range of 1 and up, stands for no user filter in the query below.
        const int64_t user = int_param(c.req, "user_id", 0, 1, INT64_MAX);
        // Days are the shop's: each row keeps the shop's day it was written on.
        const std::string from = day_param(c.req, "from"), to = day_param(c.req, "to");
        return store.read([&](Db& db) {
            // The same FROM and WHERE text serves the count and the page, so the total matches the
            // rows being paged. An empty text or a zero user switches its condition off. The left
            // join keeps rows whose user is gone or was not named.
            const std::string where =
                " FROM audit_logs l LEFT JOIN users u ON u.id = l.user_id WHERE l.company_id = :company"
                " AND (:event = '' OR l.event = :event) AND (:type = '' OR l.auditable_type = :type)"
                " AND (:user = 0 OR l.user_id = :user) AND (:from = '' OR l.day >= :from) AND (:to = '' OR l.day <= :to)";
            auto bind = [&](Stmt& s) {
                s.bind(":company", c.user().company_id).bind(":event", event).bind(":type", type).bind(":user", user);
                s.bind(":from", from).bind(":to", to);
            };
            auto count = db.prepare("SELECT COUNT(*)" + where);
            bind(count);
            count.step();
            const int64_t total = count.int64(0);
            auto s = db.prepare(
                "SELECT l.id, l.created_at, l.user_id, u.name, l.event, l.auditable_type, l.auditable_id, l.description, "
                "l.ip, l.user_agent, l.old_values, l.new_values" +
                where + order + " LIMIT :limit OFFSET :offset");
            bind(s);
            // Page 3 of 50 rows skips 100. With page at most INT32_MAX and per_page at most 500,
            // the product stays near 1.07e12, far inside int64_t.
            s.bind(":limit", per_page).bind(":offset", (page - 1) * per_page);
            json rows = json::array();
            while (s.step()) {
                auto opt = [&](int col) { return s.is_null(col) ? json(nullptr) : json(s.text(col)); };
                rows.push_back({{"id", s.int64(0)},
                                {"created_at", s.text(1)},
                                {"user_id", s.is_null(2) ? json(nullptr) : json(s.int64(2))},
                                {"user", s.is_null(3) ? json(nullptr) : json{{"name", s.text(3)}}},
                                {"event", s.text(4)},
                                {"auditable_type", opt(5)},
                                {"auditable_id", s.is_null(6) ? json(nullptr) : json(s.int64(6))},
                                {"description", opt(7)},
                                {"ip", opt(8)},
                                {"user_agent", opt(9)},
                                {"old_values", stored_map(s.opt_text(10))},
                                {"new_values", stored_map(s.opt_text(11))}});
            }
            return page_answer(std::move(rows), total, page, per_page);
        });
    });

    router.get("/login-logs", Access::rights(kReaders), [&store](Call& c) {
        const int64_t page = int_param(c.req, "page", 1, 1, INT32_MAX);
        const int64_t per_page = per_page_of(c.req);
        const std::string order = order_of(c.req);
        // Count and page share one read here too, but without filters. order_of fits both routes
        // because each query calls its log table l.
        return store.read([&](Db& db) {
            const std::string where =
                " FROM login_logs l LEFT JOIN users u ON u.id = l.user_id WHERE l.company_id = :company";
            auto count = db.prepare("SELECT COUNT(*)" + where);
            count.bind(":company", c.user().company_id);
            count.step();
            const int64_t total = count.int64(0);
            auto s = db.prepare("SELECT l.created_at, u.name, l.email, l.success, l.ip, l.device_name, l.user_agent" +
                                where + order + " LIMIT :limit OFFSET :offset");
            s.bind(":company", c.user().company_id).bind(":limit", per_page).bind(":offset", (page - 1) * per_page);
            json rows = json::array();
            while (s.step()) {
                auto opt = [&](int col) { return s.is_null(col) ? json(nullptr) : json(s.text(col)); };
                rows.push_back({{"created_at", s.text(0)},
                                {"user", s.is_null(1) ? json(nullptr) : json{{"name", s.text(1)}}},
                                {"email", s.text(2)},
                                {"success", s.int64(3) != 0},
                                {"ip", opt(4)},
                                {"device_name", opt(5)},
                                {"user_agent", opt(6)}});
            }
            return page_answer(std::move(rows), total, page, per_page);
        });
    });
}

}  // namespace devserver
