/*
 * Decides who may call the console's routes, lists and creates companies, and prepares the tables
 * and first rows that this needs. A route registered through AdminRoutes::add reads the caller's
 * user and session again on each request, then the abilities of the role, and runs its handler
 * once both pass. Creating a company checks the input and hashes the password first, then looks
 * for duplicates, inserts the rows and audits within one store.write. Listing, creating and
 * looking up a company share one column list and one row reader, which have to stay in step.
 * Seeding goes through the same insert helpers as creating.
 */
#include "rules/admin.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <stdexcept>

#include "crypto.h"
#include "rules/accounts.h"
#include "rules/audit.h"
#include "rules/settings.h"
#include "seed.h"
#include "rules/input_checks.h"

namespace devserver {

namespace {

// The cast to unsigned char matters: std::tolower is undefined for a negative char, which a byte
// above 127 can be.
std::string lower(std::string s) {
    for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// The third argument of json::parse turns exceptions off, so malformed text comes back as a
// discarded value and gives the fallback. Valid JSON of another type is returned as it is, so
// callers check for an object or array themselves.
json parse_or(const std::string& text, json fallback) {
    json j = json::parse(text, nullptr, false);
    return j.is_discarded() ? fallback : j;
}

// Makes a "contains" pattern for LIKE in which the user's own wildcards count as plain characters:
// 50%_a becomes %50\%\_a%. It works only in a query that says ESCAPE '\'.
std::string like_text(const std::string& text) {
    std::string out = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out + "%";
}

// Two digits, five letters, four digits, a letter, a digit 1-9 or letter, Z, and a last digit or
// letter: 15 characters in all. It accepts capitals only, so the input is upper-cased and freed of
// blanks before the match. The last character is not computed, just its kind is checked.
const std::regex kGstin("^\\d{2}[A-Z]{5}\\d{4}[A-Z][1-9A-Z]Z[0-9A-Z]$");
const std::regex kEmail("^\\S+@\\S+\\.\\S+$");
const std::regex kUsername("^[A-Za-z0-9_-]+$");
// One to 63 characters: a letter or digit at each end and up to 61 characters between, hyphens
// allowed there. Capitals do not match, so the sub-domain is lowered first.
const std::regex kDnsLabel("^[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?$");

// The company members a create may carry, all text.
const char* const kCompanyFields[] = {"name",  "legal_name", "owner_name", "gstin",   "drug_licence_no",
                                      "phone", "email",      "address",    "city",    "state",
                                      "state_code", "pincode", "subdomain", "domain"};
const char* const kAdminFields[] = {"admin_name", "admin_email", "admin_username", "admin_password"};

// What the route check needs from the database. The defaults refuse: when no user row is found,
// found stays false and the request ends with 403.
struct StaffCheck {
    bool found = false, active = false, staff = false, support_login = false;
    std::string role;
};

json tenant_json(const Stmt& s, const std::string& platform_domain) {
    json t = parse_or(s.text(3), json::object());
    // The text may be valid JSON and still be a list or a number, and setting named members on
    // that would throw.
    if (!t.is_object()) t = json::object();
    t["id"] = s.int64(0);
    t["code"] = s.text(1);
    t["name"] = s.text(2);
    t["is_active"] = s.int64(4) != 0;
    t["is_demo"] = s.int64(5) != 0;
    t["deleted_at"] = s.is_null(6) ? json(nullptr) : json(s.text(6));
    t["suspended_reason"] = s.is_null(7) ? json(nullptr) : json(s.text(7));
    const std::string sub = s.is_null(8) ? std::string() : s.text(8);
    t["subdomain"] = sub.empty() ? json(nullptr) : json(sub);
    t["created_at"] = s.text(9);
    t["users_count"] = s.int64(10);
    // The last use of a session is a number in the database and is formatted here, whereas
    // created_at and deleted_at are already text.
    t["last_activity_at"] = s.is_null(11) ? json(nullptr) : json(iso_time(s.int64(11)));
    // The null default keeps a missing domain from throwing, and a domain that is not text counts
    // as none.
    const std::string domain = t.value("domain", json()).is_string() ? t["domain"].get<std::string>() : "";
    if (!domain.empty())
        t["web_address"] = "https://" + domain;
    else if (!sub.empty() && !platform_domain.empty())
        t["web_address"] = "https://" + sub + "." + platform_domain;
    else
        t["web_address"] = nullptr;
    return t;
}

// The order fixes the indexes 0 to 11 in tenant_json, so change both together. A query using it
// must name the companies table c, because both subqueries refer to c.id. MAX over no sessions is
// NULL, which shows as no last activity.
const char* kTenantColumns =
    "c.id, c.code, c.name, c.profile, c.is_active, c.is_demo, c.deleted_at, c.suspended_reason, c.subdomain, "
    "c.created_at, (SELECT COUNT(*) FROM users u WHERE u.company_id = c.id), "
    "(SELECT MAX(s.last_used_at) FROM sessions s JOIN users u ON u.id = s.user_id WHERE u.company_id = c.id)";

// A missing or null member gives empty text without an error, so the caller decides whether it is
// required. A member of another type records an error under its key and also gives empty text,
// which lets the caller go on and collect the remaining errors.
std::string admin_text_of(const json& body, const char* key, json& errors) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return {};
    if (!it->is_string()) {
        errors[key].push_back("This field must be text.");
        return {};
    }
    return it->get<std::string>();
}

// An empty answer means the password is acceptable. Length is tested first and counts bytes:
// "abc12" gets the length message, "abcdefgh" the one about letters and numbers.
std::string password_problem(const std::string& p) {
    if (p.size() < 8) return "At least 8 characters.";
    const bool letter = std::any_of(p.begin(), p.end(), [](unsigned char c) { return std::isalpha(c); });
    const bool digit = std::any_of(p.begin(), p.end(), [](unsigned char c) { return std::isdigit(c); });
    return letter && digit ? "" : "Use letters and numbers.";
}

// Binds one value as parameter 1. A query may use that value more than once by writing ?1 each
// time.
bool exists(Db& db, const std::string& sql, const std::string& value) {
    auto s = db.prepare(sql);
    s.bind(1, value);
    return s.step();
}

// Takes up to four letters or digits of the slug in capitals and adds the first free number:
// "shri-ram-sons" gives SHRI01, or SHRI02 when that is taken in any letter case. The number has at
// least two digits and simply grows, so 100 follows 99. Call it in the same write as the insert,
// or another company could take the code in between.
std::string unique_code(Db& db, const std::string& slug) {
    std::string stem;
    for (char c : slug)
        if (std::isalnum(static_cast<unsigned char>(c)) && stem.size() < 4)
            stem += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (stem.empty()) stem = "SHOP";
    for (int n = 1;; ++n) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d", n);
        const std::string code = stem + buf;
        if (!exists(db, "SELECT 1 FROM companies WHERE lower(code) = lower(?)", code)) return code;
    }
}

// Stores the default company settings with the new row. An empty sub-domain becomes NULL, because
// the unique index leaves NULLs out while two empty strings would collide.
int64_t insert_company(Db& db, const std::string& code, const std::string& name, const json& profile,
                       const std::string& subdomain, const std::string& now) {
    db.prepare("INSERT INTO companies(code, name, profile, settings, subdomain, created_at) VALUES (?, ?, ?, ?, ?, ?)")
        .bind(1, code)
        .bind(2, name)
        .bind(3, to_text(profile))
        .bind(4, to_text(company_settings_config()["defaults"]))
        .bind(5, subdomain.empty() ? SqlValue(nullptr) : SqlValue(subdomain))
        .bind(6, now)
        .run();
    return db.last_insert_id();
}

// Adds a record that belongs to the whole company, so branch_id is NULL. The returned id is what
// other rows use to point at the record.
int64_t insert_record(Db& db, const char* collection, int64_t company, const json& body, const std::string& now) {
    db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) VALUES (?, ?, NULL, ?, ?, ?)")
        .bind(1, std::string(collection))
        .bind(2, company)
        .bind(3, to_text(body))
        .bind(4, now)
        .bind(5, now)
        .run();
    return db.last_insert_id();
}

// Branch "Main", the current financial year, the role Company Admin and its first user.
void furnish_company(Db& db, int64_t company, const std::string& admin_name, const std::string& email,
                     const std::string& username, const std::string& hash, const ShopTime& at) {
    const std::string now = iso_time(at.t);
    // The branch comes first because the user row below stores its id.
    const int64_t branch = insert_record(db, "branches", company, {{"name", "Main"}, {"code", "MAIN"}, {"is_active", true}}, now);
    insert_record(db, "financial_years", company, financial_year_record(at.today), now);
    db.prepare("INSERT INTO roles(company_id, name, permissions, is_system) VALUES (?, 'Company Admin', '[\"*\"]', 1)")
        .bind(1, company)
        .run();
    // Read before the users insert, which changes the last inserted id.
    const int64_t role = db.last_insert_id();
    db.prepare("INSERT INTO users(company_id, name, email, username, branch_id, password_hash, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)")
        .bind(1, company)
        .bind(2, admin_name)
        .bind(3, email)
        .bind(4, username.empty() ? SqlValue(nullptr) : SqlValue(username))
        .bind(5, branch)
        .bind(6, hash)
        .bind(7, now)
        .run();
    // The argument is evaluated before this insert runs, so last_insert_id() is still the id of
    // the new user.
    db.prepare("INSERT INTO user_roles(user_id, role_id) VALUES (?, ?)").bind(1, db.last_insert_id()).bind(2, role).run();
    ensure_books(db, company, now);
}

}  // namespace

const std::vector<std::string>& sensitive_abilities() {
    // Built once and kept for the life of the program, so callers may hold the returned reference.
    static const std::vector<std::string> all = {
        "companies.settings",   "support-sessions.manage", "env.view",          "env.manage",
        "system-update.manage", "companies.impersonate",   "companies.deletion", "super-admins.manage",
        "super-admins.view",    "deletion-requests.manage", "settings.manage"};
    return all;
}

// With ["dashboard.view", "companies.*"], "companies.manage" is granted through its group, but
// "companies.impersonate" is refused because it is on the sensitive list. Entries that are not
// text are passed over, and abilities that are not an array grant nothing.
bool has_ability(const json& abilities, const std::string& ability) {
    if (!abilities.is_array()) return false;
    auto holds = [&](const std::string& entry) {
        return std::any_of(abilities.begin(), abilities.end(), [&](const json& a) { return a.is_string() && a == entry; });
    };
    if (holds("*")) return true;
    const auto& sensitive = sensitive_abilities();
    // Has to stand before the comparison below. Otherwise "companies.*" would grant the sensitive
    // abilities of that group, and naming a sensitive ability in a role would be enough to grant
    // it.
    if (std::find(sensitive.begin(), sensitive.end(), ability) != sensitive.end()) return false;
    // An ability without a dot is its own group: find gives npos, so substr keeps the whole text.
    return holds(ability) || holds(ability.substr(0, ability.find('.')) + ".*");
}

// Text that cannot be parsed, or that is not an array, also gives an empty array, with which
// has_ability refuses everything.
json platform_abilities(Db& db, const std::string& role) {
    auto s = db.prepare("SELECT abilities FROM platform_roles WHERE key = ?");
    s.bind(1, role);
    if (!s.step()) return json::array();
    json list = parse_or(s.text(0), json::array());
    return list.is_array() ? list : json::array();
}

std::string platform_role_label(Db& db, const std::string& role) {
    auto s = db.prepare("SELECT label FROM platform_roles WHERE key = ?");
    s.bind(1, role);
    return s.step() ? s.text(0) : std::string();
}

// Filters by id alone, so suspended and deleted companies are found too.
json tenant_by_id(Db& db, int64_t id, const std::string& platform_domain) {
    auto s = db.prepare(std::string("SELECT ") + kTenantColumns + " FROM companies c WHERE c.id = ?");
    s.bind(1, id);
    return s.step() ? tenant_json(s, platform_domain) : json(nullptr);
}

// Any run of other characters becomes one hyphen, written only once another letter or digit
// follows. That keeps hyphens off both ends: " A--B 2 " gives "a-b-2". Letters outside a-z count
// as separators, so a name written wholly in another script gives an empty slug, for which
// unique_code and the create route have a fallback.
std::string company_slug(const std::string& name) {
    std::string out;
    bool dash = false;
    for (char ch : name) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            if (dash && !out.empty()) out += '-';
            dash = false;
            out += c;
        } else {
            dash = true;
        }
    }
    return out;
}

void AdminRoutes::add(const std::string& method, const std::string& pattern, const std::string& ability, Handler handler) {
    // Both tests run at registration, so a route without an ability or outside the console stops
    // the start-up instead of being served.
    if (ability.empty()) throw std::logic_error("console route without an ability: " + pattern);
    if (pattern.rfind("/admin", 0) != 0) throw std::logic_error("console route outside /admin: " + pattern);
    routes_.push_back({method, pattern, ability});
    // The lambda captures this reference and not `this`: the AdminRoutes object is a local of the
    // registering function and is gone when requests arrive. The store itself must outlive the
    // router's handlers.
    Store& store = store_;
    router_.add(method, pattern, Access::signed_in(), [&store, ability, handler](Call& c) {
        // Reading the rows on every request makes a disabled account or a changed role count from
        // the next request on, even for a session that is already open.
        const StaffCheck who = store.read([&](Db& db) {
            StaffCheck k;
            // The third column is 1 when the user has no company. A user without a platform role
            // gets the empty string, which matches none of the built-in roles and so brings no
            // abilities.
            auto s = db.prepare("SELECT u.is_active, u.is_super_admin, u.company_id IS NULL, COALESCE(u.platform_role, ''), "
                                "(SELECT kind FROM sessions WHERE id = ?) FROM users u WHERE u.id = ?");
            s.bind(1, c.user().session_id).bind(2, c.user().user_id);
            if (s.step()) {
                k.found = true;
                k.active = s.int64(0) != 0;
                // Both halves are needed: a super admin flag on a user who belongs to a company
                // does not make that user platform staff.
                k.staff = s.int64(1) != 0 && s.int64(2) != 0;
                k.role = s.text(3);
                k.support_login = !s.is_null(4) && s.text(4) == "impersonation";
            }
            return k;
        });
        // The four cases share one message, so the caller does not learn which of them applied.
        if (!who.found || !who.active || !who.staff || who.support_login)
            throw ApiError(403, "This is for platform staff only.");
        const json abilities = store.read([&](Db& db) { return platform_abilities(db, who.role); });
        if (!has_ability(abilities, ability)) throw ApiError(403, "Your platform role does not allow this.");
        return handler(c);
    });
}

// The rebuilt users table lets company_id be NULL, but its CHECK allows that for super admins
// only. The kept rows go back after the rename, when the table has its final name, and the indexes
// are made again because they went with the old table. SQLite treats NULLs in a unique index as
// different, so users_email would let two staff share an email; the two staff indexes close that
// gap. platform_role is not copied, so existing users start without one. Existing companies become
// active and not demo through the column defaults.
std::vector<Migration> admin_migrations() {
    // The users table is rebuilt so that staff may have no company. Dropping it cascades to the
    // rows that point at users, so they are kept aside and put back.
    return {{3201, "platform staff and the console's company columns", R"sql(
CREATE TEMP TABLE keep_user_roles AS SELECT * FROM user_roles;
CREATE TEMP TABLE keep_sessions AS SELECT * FROM sessions;
CREATE TEMP TABLE keep_challenges AS SELECT * FROM challenges;
CREATE TEMP TABLE keep_recovery_codes AS SELECT * FROM recovery_codes;
CREATE TABLE users_with_staff (
  id INTEGER PRIMARY KEY,
  company_id INTEGER REFERENCES companies(id),
  name TEXT NOT NULL,
  email TEXT,
  username TEXT,
  phone TEXT,
  branch_id INTEGER,
  is_active INTEGER NOT NULL DEFAULT 1,
  is_super_admin INTEGER NOT NULL DEFAULT 0,
  password_hash TEXT NOT NULL,
  overrides TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(overrides)),
  preferences TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(preferences)),
  totp_secret TEXT,
  totp_pending TEXT,
  totp_confirmed_at INTEGER,
  totp_last_step INTEGER NOT NULL DEFAULT 0,
  last_login_at INTEGER,
  created_at TEXT NOT NULL,
  platform_role TEXT,
  CHECK (company_id IS NOT NULL OR is_super_admin = 1)
);
INSERT INTO users_with_staff(id, company_id, name, email, username, phone, branch_id, is_active, is_super_admin,
                             password_hash, overrides, preferences, totp_secret, totp_pending, totp_confirmed_at,
                             totp_last_step, last_login_at, created_at)
  SELECT id, company_id, name, email, username, phone, branch_id, is_active, is_super_admin, password_hash,
         overrides, preferences, totp_secret, totp_pending, totp_confirmed_at, totp_last_step, last_login_at, created_at
  FROM users;
DROP TABLE users;
ALTER TABLE users_with_staff RENAME TO users;
INSERT INTO user_roles SELECT * FROM keep_user_roles;
INSERT INTO sessions SELECT * FROM keep_sessions;
INSERT INTO challenges SELECT * FROM keep_challenges;
INSERT INTO recovery_codes SELECT * FROM keep_recovery_codes;
DROP TABLE keep_user_roles;
DROP TABLE keep_sessions;
DROP TABLE keep_challenges;
DROP TABLE keep_recovery_codes;
CREATE UNIQUE INDEX users_email ON users(company_id, lower(email));
CREATE UNIQUE INDEX staff_email ON users(lower(email)) WHERE company_id IS NULL;
CREATE UNIQUE INDEX staff_username ON users(lower(username)) WHERE company_id IS NULL;
CREATE TABLE platform_roles (
  key TEXT PRIMARY KEY,
  label TEXT NOT NULL,
  abilities TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(abilities))
);
INSERT INTO platform_roles(key, label, abilities) VALUES
  ('super_admin', 'Super Admin (owner)', '["*"]'),
  ('support', 'Support', '["dashboard.view","companies.view","tickets.*","announcements.view","users.view","support-uploads.view","support-sessions.view"]'),
  ('operations', 'Operations', '["dashboard.view","companies.view","health.*","audit-logs.view","backups.*","system-update.view","deletion-requests.view","cloud-backups.view"]'),
  ('onboarding', 'Onboarding', '["dashboard.view","companies.*","users.view","catalog.view"]');
ALTER TABLE companies ADD COLUMN is_active INTEGER NOT NULL DEFAULT 1;
ALTER TABLE companies ADD COLUMN is_demo INTEGER NOT NULL DEFAULT 0;
ALTER TABLE companies ADD COLUMN deleted_at TEXT;
ALTER TABLE companies ADD COLUMN suspended_reason TEXT;
ALTER TABLE companies ADD COLUMN subdomain TEXT;
CREATE UNIQUE INDEX companies_subdomain ON companies(subdomain) WHERE subdomain IS NOT NULL;
)sql"}};
}

std::vector<AdminRoute> register_admin(Router& router, Store& store, AdminConfig config) {
    AdminRoutes admin(router, store);
    // The handlers outlive this call, so they take the domain and the clock as copies and hold
    // just the store by reference.
    const std::string domain = config.platform_domain;
    const Clock clock = config.clock;

    admin.add("GET", "/admin/companies", "companies.view", [&store, domain](Call& c) {
        int64_t page = 1, per_page = 50;
        // A missing or empty parameter leaves the default in place. Anything else must be a whole
        // number from 1 to max, or the request is refused.
        auto number = [&](const char* key, int64_t& out, int64_t max) {
            if (!c.req.has_param(key) || c.req.get_param_value(key).empty()) return;
            const std::string v = c.req.get_param_value(key);
            // The order matters: at most nine characters, all digits, and only then std::stoll,
            // which therefore can neither overflow nor meet a sign. "007" passes as 7, while "0"
            // and "-1" are refused.
            if (v.size() > 9 || !std::all_of(v.begin(), v.end(), ::isdigit) || std::stoll(v) < 1 || std::stoll(v) > max)
                throw invalid(key, std::string("The ") + (key == std::string("page") ? "page" : "per page") +
                                       " must be a whole number from 1" + (max < 1000 ? " to 500." : "."));
            out = std::stoll(v);
        };
        // With the largest page and page size the offset is about 50,000,000,000, which fits in
        // int64_t.
        number("page", page, 100000000);
        // The error text above names 500 literally, so change it together with this limit.
        number("per_page", per_page, 500);
        const std::string status = c.req.get_param_value("status");
        const std::string search = trim_blanks(c.req.get_param_value("search"));
        // The condition that is true for each row lets every filter below simply append " AND
        // ...". Fixed text alone is joined into the SQL; the search text is bound as :q.
        std::string where = " WHERE 1 = 1";
        // A deleted company is left out of both "active" and "suspended", whatever its is_active
        // says. Without a status the list holds all companies, deleted ones included.
        if (status == "active")
            where += " AND c.is_active = 1 AND c.deleted_at IS NULL";
        else if (status == "suspended")
            where += " AND c.is_active = 0 AND c.deleted_at IS NULL";
        else if (status == "deleted")
            where += " AND c.deleted_at IS NOT NULL";
        else if (!status.empty())
            throw invalid("status", "The status is one of active, suspended or deleted.");
        if (!search.empty()) {
            where += " AND (c.name LIKE :q ESCAPE '\\' OR c.code LIKE :q ESCAPE '\\'";
            // The member names come from this fixed list, so joining them into the JSON path is
            // harmless to the query. A member the profile lacks gives NULL, which does not match
            // and does not disturb the other terms.
            for (const char* m : {"gstin", "phone", "email", "city"})
                where += std::string(" OR json_extract(c.profile, '$.") + m + "') LIKE :q ESCAPE '\\'";
            where += ")";
        }
        return store.read([&](Db& db) {
            // The count and the page use the same condition, so the total fits the rows being
            // paged.
            auto count = db.prepare("SELECT COUNT(*) FROM companies c" + where);
            // The SQL holds :q only when there is a search, so it is bound under the same
            // condition here and below.
            if (!search.empty()) count.bind(":q", like_text(search));
            count.step();
            const int64_t total = count.int64(0);
            // The id breaks ties between equal creation times. Without it such rows could change
            // places between two requests and be repeated or missed when paging.
            auto s = db.prepare(std::string("SELECT ") + kTenantColumns + " FROM companies c" + where +
                                " ORDER BY c.created_at DESC, c.id DESC LIMIT :limit OFFSET :offset");
            if (!search.empty()) s.bind(":q", like_text(search));
            s.bind(":limit", per_page).bind(":offset", (page - 1) * per_page);
            json rows = json::array();
            while (s.step()) rows.push_back(tenant_json(s, domain));
            // Rounds up: 101 companies at 50 a page give (101 + 49) / 50 = 3 pages. An empty list
            // still has one page, and a page beyond the last gives no rows and no error.
            return json{{"data", rows}, {"total", total}, {"last_page", std::max<int64_t>(1, (total + per_page - 1) / per_page)}};
        });
    });

    admin.add("POST", "/admin/companies", "companies.manage", [&store, domain, clock](Call& c) {
        const json body = c.body();
        // Errors are collected under their field names, so that one answer can report all the
        // fields that need correcting.
        json errors = json::object();
        json profile = json::object();
        std::string name, subdomain;
        for (const char* f : kCompanyFields) {
            std::string v = trim_blanks(admin_text_of(body, f, errors));
            // Building a std::string makes this compare the text; comparing f with a literal would
            // compare two pointers.
            if (f == std::string("gstin")) {
                // Inner blanks go as well, so "27 abcde 1234f1z5" becomes 27ABCDE1234F1Z5 and
                // matches the pattern.
                v.erase(std::remove_if(v.begin(), v.end(), ::isspace), v.end());
                std::transform(v.begin(), v.end(), v.begin(), ::toupper);
            }
            if (f == std::string("subdomain") || f == std::string("domain")) v = lower(v);
            if (f == std::string("name")) name = v;
            if (f == std::string("subdomain")) subdomain = v;
            // Name and sub-domain have columns of their own and stay out of the profile. Empty
            // members are left out too, so the checks below can use contains() to mean "was
            // given".
            if (!v.empty() && f != std::string("name") && f != std::string("subdomain")) profile[f] = v;
        }
        const std::string admin_name = trim_blanks(admin_text_of(body, "admin_name", errors));
        const std::string admin_email = trim_blanks(admin_text_of(body, "admin_email", errors));
        const std::string username = trim_blanks(admin_text_of(body, "admin_username", errors));
        // Not trimmed, unlike the other fields: blanks at the ends are part of the password.
        const std::string password = admin_text_of(body, "admin_password", errors);
        // Keeps the first message of a field. A name sent as a number is reported as not being
        // text and does not also get "Company name is required."
        auto add = [&](const char* field, const std::string& message) {
            if (!errors.contains(field)) errors[field].push_back(message);
        };
        if (name.empty()) add("name", "Company name is required.");
        if (profile.contains("gstin") && !std::regex_match(profile["gstin"].get<std::string>(), kGstin))
            add("gstin", "GSTIN format looks wrong (15 characters, e.g. 27ABCDE1234F1Z5).");
        if (profile.contains("email") && !std::regex_match(profile["email"].get<std::string>(), kEmail))
            add("email", "Enter a valid email.");
        if (!subdomain.empty() && !std::regex_match(subdomain, kDnsLabel))
            add("subdomain", "Use letters, digits and inner hyphens only (at most 63 characters).");
        if (admin_name.empty()) add("admin_name", "Admin name is required.");
        // Tested even when empty, because the first user must have an email; the company's own
        // email above is optional.
        if (!std::regex_match(admin_email, kEmail)) add("admin_email", "A valid email is required.");
        if (!username.empty() && !std::regex_match(username, kUsername)) add("admin_username", "Letters, numbers, - and _ only.");
        if (const std::string p = password_problem(password); !p.empty()) add("admin_password", p);
        // The first message serves as the headline and the whole object goes with it. Nothing has
        // been hashed or written at this point.
        if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
        // Hashed before store.write so that the write does not last as long as the hashing.
        const std::string hash = crypto::hash_password(password);
        // One reading of the clock, so the company and the rows that furnish it carry the same
        // time.
        const ShopTime at = clock.now();
        const int64_t t = at.t;
        return store.write([&](Db& db) {
            // Looks a value up in both columns, so neither the email nor the user name of a new
            // admin may equal any staff member's email or user name. ?1 lets one bound value serve
            // both comparisons.
            const char* staff = "SELECT 1 FROM users WHERE company_id IS NULL AND (lower(email) = lower(?1) OR lower(username) = lower(?1))";
            if (exists(db, staff, admin_email)) add("admin_email", "This email belongs to platform staff.");
            if (!username.empty() && exists(db, staff, username)) add("admin_username", "This user name belongs to platform staff.");
            std::string sub = subdomain;
            if (!sub.empty() && exists(db, "SELECT 1 FROM companies WHERE subdomain = ?", sub))
                add("subdomain", "This web address is taken.");
            // Thrown before the first insert, so a duplicate leaves no rows behind.
            if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
            if (sub.empty()) {
                // 56 characters leave room for a hyphen and a number of up to six digits within
                // the 63 that a label may have. The cut can fall right after a hyphen, so hyphens
                // at the end are removed below.
                const std::string stem = company_slug(name).substr(0, 56);
                sub = stem.empty() ? "shop" : stem;
                while (!sub.empty() && sub.back() == '-') sub.pop_back();
                // A sub-domain the caller asked for is refused when taken, but one derived from
                // the name is numbered: after "city-care" come "city-care-2" and "city-care-3".
                for (int n = 2; exists(db, "SELECT 1 FROM companies WHERE subdomain = ?", sub); ++n)
                    sub = (stem.empty() ? "shop" : stem) + "-" + std::to_string(n);
            }
            const std::string code = unique_code(db, company_slug(name));
            const int64_t company = insert_company(db, code, name, profile, sub, iso_time(t));
            furnish_company(db, company, admin_name, admin_email, username, hash, at);
            AuditEvent created = platform_event_for(c, "company_created", "App\\Models\\Company", company);
            created.description = "Company " + name + " created.";
            // Neither the password nor its hash goes into the audit values.
            created.new_values = {{"name", name}, {"code", code}, {"subdomain", sub}, {"admin_email", admin_email}};
            audit(db, created, clock);
            // Read back from the database, so the answer has the same shape as a row of the list,
            // with defaults and counts filled in.
            auto s = db.prepare(std::string("SELECT ") + kTenantColumns + " FROM companies c WHERE c.id = ?");
            s.bind(1, company);
            s.step();
            c.status = 201;
            return json{{"message", "Company created."},
                        {"data",
                         {{"company", tenant_json(s, domain)},
                          {"admin", {{"username", username.empty() ? json(nullptr) : json(username)}, {"email", admin_email}}}}}};
        });
    });

    return admin.routes();
}

void seed_platform(Store& store, const std::string& password, Clock clock, bool console) {
    struct Staff {
        const char *name, *email, *username, *role;
    };
    std::vector<Staff> staff = {{"Platform Owner", "owner@quillmere.test", "owner", "super_admin"}};
    if (console) {
        staff.push_back({"Sunita Support", "support@quillmere.test", "support", "support"});
        staff.push_back({"Omkar Operations", "operations@quillmere.test", "operations", "operations"});
        staff.push_back({"Neha Onboarding", "onboarding@quillmere.test", "onboarding", "onboarding"});
    }
    std::vector<std::string> hashes;
    // One hash per user: the staff above, and with the console three more for two company admins
    // and a cashier, seven in all. They are made before the write for the same reason as in the
    // create route.
    for (size_t i = 0; i < staff.size() + (console ? 3 : 0); ++i) hashes.push_back(crypto::hash_password(password));
    const ShopTime at = clock.now();
    const int64_t t = at.t;
    const std::string now = iso_time(t);
    store.write([&](Db& db) {
        // Any staff member ends the seeding, so repeated starts add nothing and leave changed
        // passwords alone.
        auto any = db.prepare("SELECT 1 FROM users WHERE company_id IS NULL");
        if (any.step()) return;
        // Runs on through the whole write: with the console, staff take hashes 0 to 3, the two
        // admins 4 and 5, the cashier 6. One more user needs one more hash above, or the index
        // runs past the end.
        size_t n = 0;
        for (const auto& s : staff)
            db.prepare("INSERT INTO users(company_id, name, email, username, is_super_admin, platform_role, password_hash, "
                       "created_at) VALUES (NULL, ?, ?, ?, 1, ?, ?, ?)")
                .bind(1, std::string(s.name))
                .bind(2, std::string(s.email))
                .bind(3, std::string(s.username))
                .bind(4, std::string(s.role))
                .bind(5, hashes[n++])
                .bind(6, now)
                .run();
        if (!console) return;
        // Changes nothing when there is no company with that code.
        db.exec("UPDATE companies SET is_demo = 1, subdomain = 'demo' WHERE lower(code) = 'demo'");
        // Created a minute apart so the list's order is fixed.
        auto company = [&](const char* code, const char* name, const char* city, int64_t minutes) {
            return insert_company(db, code, name, {{"city", city}, {"phone", "+91 20 5555 0000"}}, company_slug(name),
                                  iso_time(t + minutes * 60));
        };
        const int64_t suspended = company("SUSP01", "Suspended Medicos", "Nagpur", 1);
        db.prepare("UPDATE companies SET is_active = 0, suspended_reason = 'Unpaid subscription' WHERE id = ?").bind(1, suspended).run();
        // The empty user name is stored as NULL, so this admin has an email only.
        furnish_company(db, suspended, "Suspended Admin", "admin@suspended.test", "", hashes[n++], at);
        const int64_t twin = company("TWIN01", "Twin Branch Chemists", "Nashik", 2);
        furnish_company(db, twin, "Twin Admin", "admin@twin.test", "twinadmin", hashes[n++], at);
        // With the "Main" branch from furnish_company this makes two branches.
        insert_record(db, "branches", twin, {{"name", "Station Road"}, {"code", "STN"}, {"is_active", true}}, now);
        // This user gets no user name, branch or role here.
        db.prepare("INSERT INTO users(company_id, name, email, password_hash, created_at) VALUES (?, 'Twin Cashier', "
                   "'cashier@twin.test', ?, ?)")
            .bind(1, twin)
            .bind(2, hashes[n++])
            .bind(3, now)
            .run();
        // Not furnished, so it gets no branch or user here. As deleted_at is set, it shows under
        // "deleted" and not under "suspended", although is_active is 0.
        const int64_t gone = company("GONE01", "Closed Pharmacy", "Satara", 3);
        db.prepare("UPDATE companies SET is_active = 0, deleted_at = ? WHERE id = ?").bind(1, now).bind(2, gone).run();
    });
}

}  // namespace devserver
