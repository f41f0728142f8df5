/*
 * Serves the platform console's work on single shops: profile, suspension, settings, customer
 * website, and support sign-ins with their history. register_admin_companies adds the routes, and
 * the handlers do their database work inside store.read or store.write. The changing ones load the
 * present state, check the input, update the row and then write an audit event, with old and new
 * values side by side where a form was saved. A support sign-in depends on a consent flag in the
 * shop's settings; it creates a session row first and then a history row that points to it, and
 * ending it removes the one and closes the other.
 */
#include "rules/admin_companies.h"

#include <httplib.h>

#include <algorithm>
#include <regex>

#include "crypto.h"
#include "rules/admin_deletion.h"
#include "rules/audit.h"
#include "rules/settings.h"
#include "rules/support.h"
#include "rules/support_access.h"
#include "rules/input_checks.h"

namespace devserver {

namespace {

const char* kCompanyType = "App\\Models\\Company";
const char* kNoConsent = "This shop has not allowed support logins (Company Settings ▸ Support access).";

// Checks the form only and does not compute the check character. 27ABCDE1234F1Z5 splits into 27,
// ABCDE, 1234, F, 1, the fixed Z and 5. Only capitals match, so the input is upper-cased before
// the test.
const std::regex kAdminCompaniesGstin("^\\d{2}[A-Z]{5}\\d{4}[A-Z][1-9A-Z]Z[0-9A-Z]$");
// A loose test: some text, an @, and a dot with text on both sides, with no blanks anywhere. It
// catches slips of typing and does not show that the address exists.
const std::regex kAdminCompaniesEmail("^\\S+@\\S+\\.\\S+$");
// One character, then optionally up to 61 more and a closing one, which makes the 63 a DNS label
// may hold. The first and last must be a letter or digit, so "a" and "my-shop" match while "-shop"
// does not.
const std::regex kAdminCompaniesDnsLabel("^[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?$");
const std::regex kStateCode("^\\d{2}$");

// The profile members the console edits; `name` and `subdomain` have columns of their own.
const char* const kProfileFields[] = {"name",  "legal_name", "owner_name", "gstin",      "drug_licence_no",
                                      "phone", "email",      "address",    "city",       "state",
                                      "state_code", "pincode", "subdomain", "domain"};

// The keys of the console's settings form; "Apply default settings" drops them (the shop's
// support-access choices excepted).
const char* const kConsoleKeys[] = {
    "stock_strategy",   "default_gst_rate",     "near_expiry_days",   "printer_paper_width", "invoice_footer",
    "round_off",        "flagship_enabled",     "flagship_series_enabled", "mobile_series_enabled",
    "flagship_bill_prefix", "mobile_bill_prefix", "series_digits",    "series_reset",        "bridge_mandatory",
    "backup_before_exit", "retention_years",    "log_retention_days", "data_lock_days",      "data_show_years",
    "log_user_activity", "log_billing_audit",   "log_inventory_audit", "log_config"};

// Stored text that does not parse, or parses to another type than the fallback, gives the
// fallback. Callers can therefore rely on the type: "[]" read with an object as fallback comes
// back as an empty object.
json admin_companies_parse_or(const std::string& text, json fallback) {
    json j = json::parse(text, nullptr, false);
    return j.is_discarded() || j.type() != fallback.type() ? fallback : j;
}

// Does nothing when there are no errors. Otherwise the first field's first message becomes the
// headline of the 422, and the whole map goes along for the form.
void throw_if_any(const json& errors) {
    if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
}

json optional_time(const Stmt& s, int col) { return s.is_null(col) ? json(nullptr) : json(iso_time(s.int64(col))); }

// The parts of a company row that the handlers decide on. `settings` holds only what is stored,
// without defaults, so read single values through effective or flag.
struct CompanyState {
    bool active = true, deleted = false;
    std::string name;
    json settings = json::object();
    json locked = json::array();
    std::string deployment;
};

// Throws 404 for an unknown id, but returns a deleted company with `deleted` set; a handler that
// must refuse those has to check the flag itself. Any deployment other than "cloud" is read as
// "local".
CompanyState company_state(Db& db, int64_t id) {
    auto s = db.prepare("SELECT is_active, deleted_at, name, settings, locked, deployment FROM companies WHERE id = ?");
    s.bind(1, id);
    if (!s.step()) throw ApiError(404, "Not found.");
    CompanyState c;
    c.active = s.int64(0) != 0;
    c.deleted = !s.is_null(1);
    c.name = s.text(2);
    c.settings = admin_companies_parse_or(s.text(3), json::object());
    c.locked = admin_companies_parse_or(s.text(4), json::array());
    c.deployment = s.text(5) == "cloud" ? "cloud" : "local";
    return c;
}

// A settings value as the shop reads it: stored, else its default.
json effective(const json& settings, const std::string& key) {
    // A stored null counts as stored. The default applies only when the key is absent, which is
    // why a reset erases keys and does not write nulls.
    const auto it = settings.find(key);
    return it != settings.end() ? *it : settings_default(key);
}

// Only a real boolean true counts. A number 1 or the text "true" reads as off, so a malformed
// consent value does not open support access.
bool flag(const json& settings, const std::string& key) {
    const json v = effective(settings, key);
    return v.is_boolean() && v.get<bool>();
}

json users_of(Db& db, int64_t company) {
    // The inner query takes the address of the user's latest successful login and gives null when
    // there has been none. Failed attempts are not considered.
    auto s = db.prepare(
        "SELECT u.id, u.name, u.email, u.username, u.phone, u.is_active, u.last_login_at, "
        "(SELECT ip FROM login_logs l WHERE l.user_id = u.id AND l.success = 1 ORDER BY l.id DESC LIMIT 1) "
        "FROM users u WHERE u.company_id = ? ORDER BY u.id");
    s.bind(1, company);
    json users = json::array();
    while (s.step()) {
        json roles = json::array();
        // Runs once for each user, with the outer statement still standing on that user's row; the
        // remaining columns are read from it afterwards.
        auto r = db.prepare("SELECT r.name FROM user_roles ur JOIN roles r ON r.id = ur.role_id WHERE ur.user_id = ? ORDER BY r.name");
        r.bind(1, s.int64(0));
        while (r.step()) roles.push_back({{"name", r.text(0)}});
        users.push_back({{"id", s.int64(0)},
                         {"name", s.text(1)},
                         {"email", s.is_null(2) ? json(nullptr) : json(s.text(2))},
                         {"username", s.is_null(3) ? json(nullptr) : json(s.text(3))},
                         {"phone", s.is_null(4) ? json(nullptr) : json(s.text(4))},
                         {"roles", roles},
                         {"is_active", s.int64(5) != 0},
                         {"last_login_at", optional_time(s, 6)},
                         {"last_login_ip", s.is_null(7) ? json(nullptr) : json(s.text(7))}});
    }
    return users;
}

json branches_of(Db& db, int64_t company) {
    auto s = db.prepare(
        "SELECT id, body FROM records WHERE collection = 'branches' AND company_id = ? ORDER BY id");
    s.bind(1, company);
    json branches = json::array();
    while (s.step()) {
        // A body that cannot be read still gives a branch, with an empty name and a null code.
        // Only a stored false makes a branch inactive; a missing member counts as active.
        const json b = admin_companies_parse_or(s.text(1), json::object());
        branches.push_back({{"id", s.int64(0)},
                            {"name", b.value("name", json(""))},
                            {"code", b.value("code", json(nullptr))},
                            {"is_active", b.value("is_active", json(true)) != json(false)}});
    }
    return branches;
}

json settings_answer(Db& db, int64_t company) {
    const CompanyState c = company_state(db, company);
    // gst_billing is answered beside the settings as well as possibly within them, with its
    // default filled in. A value that is not text is shown as "gst".
    const json billing = effective(c.settings, "gst_billing");
    return {{"defaults", company_settings_config()["defaults"]},
            {"settings", c.settings},
            {"locked", c.locked},
            {"deployment", c.deployment},
            {"gst_billing", billing.is_string() ? billing : json("gst")}};
}

// The oldest active user whose role holds every right, or the chosen user of the company.
int64_t support_target(Db& db, int64_t company, const json& chosen) {
    // A chosen user must belong to this company. The id of another shop's user gets the same
    // message as an unknown one, so the answer does not reveal that it exists.
    if (!chosen.is_null()) {
        if (!chosen.is_number_integer()) throw invalid("user_id", "Choose a user of this company.");
        auto s = db.prepare("SELECT is_active FROM users WHERE id = ? AND company_id = ?");
        s.bind(1, chosen.get<int64_t>()).bind(2, company);
        if (!s.step()) throw invalid("user_id", "Choose a user of this company.");
        if (s.int64(0) == 0) throw invalid("user_id", "This user is disabled.");
        return chosen.get<int64_t>();
    }
    // "Oldest" means the lowest id. The permissions column is a JSON list, and only a literal '*'
    // in it counts as every right. LIMIT 1 also settles the case of a user who holds two such
    // roles and would appear twice.
    auto s = db.prepare(
        "SELECT u.id FROM users u JOIN user_roles ur ON ur.user_id = u.id JOIN roles r ON r.id = ur.role_id "
        "WHERE u.company_id = ? AND u.is_active = 1 AND EXISTS (SELECT 1 FROM json_each(r.permissions) WHERE value = '*') "
        "ORDER BY u.id LIMIT 1");
    s.bind(1, company);
    if (!s.step()) throw invalid("user_id", "This company has no active administrator.");
    return s.int64(0);
}

// Columns, joins and order in one piece, shared by the list and the single view; session_json
// reads them by position. The closing space matters, because callers append WHERE or ORDER BY
// directly. The LEFT JOINs keep sessions whose staff member, target user or temporary login has no
// row.
const char* kSessionColumns =
    "h.id, h.started_at, h.expires_at, h.ended_at, staff.name, staff.email, c.name, u.name, h.reason, h.ticket_ref, "
    "h.actions_count, h.visible_to_company, h.ip, l.username "
    "FROM support_access_history h JOIN companies c ON c.id = h.company_id "
    "LEFT JOIN users staff ON staff.id = h.admin_user_id LEFT JOIN users u ON u.id = h.target_user_id "
    "LEFT JOIN support_logins l ON l.id = h.login_id ";

json session_json(const Stmt& s) {
    // The name comes from the staff account if there is one, else from the temporary login's user
    // name, which has no email. If both are missing, admin stays null.
    json admin = nullptr;
    if (!s.is_null(4))
        admin = {{"name", s.text(4)}, {"email", s.is_null(5) ? json(nullptr) : json(s.text(5))}};
    else if (!s.is_null(13))
        admin = {{"name", s.text(13)}, {"email", nullptr}};  // a temporary login the shop made
    return {{"id", s.int64(0)},
            {"started_at", iso_time(s.int64(1))},
            {"expires_at", iso_time(s.int64(2))},
            {"ended_at", optional_time(s, 3)},
            {"admin", admin},
            {"company", {{"name", s.text(6)}}},
            {"target", s.is_null(7) ? json(nullptr) : json{{"name", s.text(7)}}},
            {"reason", s.text(8)},
            {"ticket_ref", s.is_null(9) ? json("") : json(s.text(9))},
            {"actions_count", s.int64(10)},
            {"visible_to_company", s.int64(11) != 0},
            {"ip", s.is_null(12) ? json(nullptr) : json(s.text(12))}};
}

// One session in the same shape as in the list, with its recorded actions added, oldest first. The
// list leaves them out.
json support_session(Db& db, int64_t id) {
    auto s = db.prepare(std::string("SELECT ") + kSessionColumns + "WHERE h.id = ?");
    s.bind(1, id);
    if (!s.step()) throw ApiError(404, "Not found.");
    json out = session_json(s);
    json actions = json::array();
    auto a = db.prepare("SELECT at, method, path, status FROM support_session_actions WHERE history_id = ? ORDER BY id");
    a.bind(1, id);
    while (a.step())
        actions.push_back({{"at", iso_time(a.int64(0))}, {"method", a.text(1)}, {"path", a.text(2)}, {"status", a.int64(3)}});
    out["actions"] = actions;
    return out;
}

int64_t whole_param(const Call& c, const char* key, int64_t fallback, int64_t max) {
    // An absent and an empty parameter both give the fallback; anything else must be a valid
    // number or the request is refused.
    if (!c.req.has_param(key) || c.req.get_param_value(key).empty()) return fallback;
    const std::string v = c.req.get_param_value(key);
    // The order of the tests matters. At most nine characters, all of them digits, keep stoll from
    // throwing or overflowing, and signs and blanks are refused before it runs. A maximum above
    // 999999999 could therefore not be reached.
    if (v.size() > 9 || !std::all_of(v.begin(), v.end(), ::isdigit) || std::stoll(v) < 1 || std::stoll(v) > max)
        throw invalid(key, std::string("The ") + key + " must be a whole number from 1 to " + std::to_string(max) + ".");
    return std::stoll(v);
}

// The profile a console save makes, with its field errors; `profile` holds the stored members.
json checked_profile(Db& db, int64_t company, const json& body, json profile, std::string& name, std::string& subdomain) {
    // Works as a partial update: a field missing from the body keeps its stored value, while null
    // or blanks remove it. `name` and `subdomain` come in with the stored values and are
    // overwritten when sent. All fields are checked before anything is thrown.
    json errors = json::object();
    for (const char* field : kProfileFields) {
        const auto it = body.find(field);
        if (it == body.end()) continue;
        if (!it->is_null() && !it->is_string()) {
            errors[field].push_back("Enter text.");
            continue;
        }
        std::string v = trim_blanks(it->is_string() ? it->get<std::string>() : "");
        const std::string f = field;
        // Letter case is settled before the patterns run, since they accept one case only. It also
        // makes the search for a taken subdomain compare like with like.
        if (f == "gstin") std::transform(v.begin(), v.end(), v.begin(), ::toupper);
        if (f == "subdomain" || f == "domain") std::transform(v.begin(), v.end(), v.begin(), ::tolower);
        if (f == "name") {
            if (v.empty()) errors[f].push_back("Company name is required.");
            name = v;
            // Skips the end of the loop, so the name goes to its own column and not into the
            // profile JSON. An empty name is assigned above as well, but its error throws before
            // the caller can use it.
            continue;
        }
        if (f == "subdomain") {
            if (!v.empty() && !std::regex_match(v, kAdminCompaniesDnsLabel))
                errors[f].push_back("Use letters, digits and inner hyphens only (at most 63 characters).");
            else if (!v.empty()) {
                // The company's own id is excluded, so saving the form with an unchanged address
                // is no conflict. The query does not look at deleted_at, so a deleted company
                // still holds its address.
                auto s = db.prepare("SELECT 1 FROM companies WHERE subdomain = ? AND id <> ?");
                s.bind(1, v).bind(2, company);
                if (s.step()) errors[f].push_back("This web address is taken.");
            }
            subdomain = v;
            continue;
        }
        if (f == "gstin" && !v.empty() && !std::regex_match(v, kAdminCompaniesGstin))
            errors[f].push_back("GSTIN format looks wrong (15 characters, e.g. 27ABCDE1234F1Z5).");
        if (f == "email" && !v.empty() && !std::regex_match(v, kAdminCompaniesEmail)) errors[f].push_back("Enter a valid email.");
        if (f == "state_code" && !v.empty() && !std::regex_match(v, kStateCode))
            errors[f].push_back("The state code has two digits, e.g. 27.");
        // An emptied field is erased and not stored as "", so the profile holds only members with
        // a value.
        if (v.empty())
            profile.erase(f);
        else
            profile[f] = v;
    }
    throw_if_any(errors);
    return profile;
}

void write_audit(Db& db, const Call& c, const Clock& clock, const std::string& event, int64_t id, const std::string& description,
                 json old_values = nullptr, json new_values = nullptr) {
    // The subject is the company itself, so `id` must be a company id even when the event is about
    // something else, such as a support session.
    AuditEvent e = platform_event_for(c, event, kCompanyType, id);
    e.description = description;
    e.old_values = std::move(old_values);
    e.new_values = std::move(new_values);
    audit(db, e, clock);
}

// Members of `after` that differ from `before`, side by side.
void changes(const json& before, const json& after, json& old_values, json& new_values, const std::string& prefix = "") {
    // Looks only at the members of `after`, so one that was removed is not reported; a caller that
    // can remove members adds those itself. From {a: 1, b: 2} to {a: 1, b: 3} with the prefix
    // "settings.", it notes settings.b as 2 and 3. A new member whose value is null equals a
    // missing one and is not noted, and nested values are compared whole.
    for (const auto& [key, value] : after.items()) {
        const json was = before.is_object() && before.contains(key) ? before[key] : json(nullptr);
        if (was != value) {
            old_values[prefix + key] = was;
            new_values[prefix + key] = value;
        }
    }
}

}  // namespace

// The only keys the console may lock; console_settings_errors refuses any other. The list is built
// once on first use, so the reference stays valid as long as the program runs.
const std::vector<std::string>& lockable_settings() {
    static const std::vector<std::string> keys = {
        "bridge_mandatory",  "backup_before_exit", "devices_require_approval", "flagship_series_enabled",
        "mobile_series_enabled", "series_digits",  "series_reset",             "data_lock_before",
        "data_lock_days",    "data_show_years",    "retention_years",          "log_retention_days",
        "log_user_activity", "log_billing_audit",  "log_inventory_audit",      "log_config",
        "support_access_allowed"};
    return keys;
}

json console_settings_errors(const json& stored, const json& given, const json& locked, const std::string& today) {
    // Errors are keyed with the "settings." prefix to match the fields of the form. `stored` is
    // the state before the save, while `given` and `locked` are what the save would bring.
    json errors = settings_errors(given, "settings.", today);
    // The console may switch consent off but not on. Sending true while it is already on passes,
    // so a form that returns all its values unchanged can still be saved.
    if (const auto it = given.find("support_access_allowed");
        it != given.end() && *it == json(true) && !flag(stored, "support_access_allowed"))
        errors["settings.support_access_allowed"].push_back(
            "Only the shop can allow support logins (Company Settings ▸ Support access).");
    // The mirror case: the console may switch the history on but not off, and an unchanged false
    // passes.
    if (const auto it = given.find("support_access_log");
        it != given.end() && *it == json(false) && flag(stored, "support_access_log"))
        errors["settings.support_access_log"].push_back("Only the shop can switch its support-access history off.");
    // Returns at once, because the checks below go through the locks as a list of keys.
    if (!locked.is_array()) {
        errors["locked"].push_back("The locked settings must be a list of keys.");
        return errors;
    }
    const auto& lockable = lockable_settings();
    for (const auto& key : locked) {
        if (!key.is_string() || std::find(lockable.begin(), lockable.end(), key.get<std::string>()) == lockable.end()) {
            errors["locked"].push_back("This setting cannot be locked: " + (key.is_string() ? key.get<std::string>() : key.dump()) + ".");
            return errors;
        }
    }
    if (std::find(locked.begin(), locked.end(), json("support_access_allowed")) != locked.end()) {
        const auto it = given.find("support_access_allowed");
        // Judges the state after the save. With consent stored as on, sending false together with
        // the lock passes, as both take effect at once; sending the lock alone is refused.
        const bool on_after = it != given.end() ? *it == json(true) : flag(stored, "support_access_allowed");
        if (on_after) errors["locked"].push_back("Support login can be locked only while the shop has it off.");
    }
    return errors;
}

std::vector<AdminRoute> register_admin_companies(Router& router, Store& store, AdminConfig config) {
    AdminRoutes admin(router, store);
    // The handlers outlive `config`, so they capture copies of the domain and the clock. The store
    // is held by reference and must live as long as the router uses these routes.
    const std::string domain = config.platform_domain;
    const Clock clock = config.clock;
    // The captured digits are the company id. The routes below append their own endings to this
    // pattern.
    const std::string company = "/admin/companies/(\\d+)";

    admin.add("GET", company, "companies.view", [&store, domain](Call& c) {
        const int64_t id = c.id();
        // All parts are read within one store.read call, and an unknown company ends the request
        // before the other lists are fetched.
        return store.read([&](Db& db) {
            json tenant = tenant_by_id(db, id, domain);
            if (tenant.is_null()) throw ApiError(404, "Not found.");
            return json{{"data",
                         {{"company", tenant},
                          {"users", users_of(db, id)},
                          {"branches", branches_of(db, id)},
                          {"tickets", latest_company_tickets(db, id, 10)},
                          {"deletion_request", last_deletion_request(db, id)}}}};
        });
    });

    admin.add("PUT", company, "companies.manage", [&store, domain, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        return store.write([&](Db& db) {
            const CompanyState state = company_state(db, id);
            if (state.deleted) throw invalid("company", "This company is deleted.");
            // Taken before the UPDATE; after it the old values could no longer be read for the
            // audit entry.
            const json before = tenant_by_id(db, id, domain);
            auto p = db.prepare("SELECT profile, COALESCE(subdomain, '') FROM companies WHERE id = ?");
            p.bind(1, id);
            // The result needs no check, since company_state has already thrown if the row does
            // not exist.
            p.step();
            // Starting from the stored values makes a body without these two fields leave them as
            // they are.
            std::string name = state.name, subdomain = p.text(1);
            const json profile = checked_profile(db, id, body, admin_companies_parse_or(p.text(0), json::object()), name, subdomain);
            // An empty subdomain is stored as NULL, and the SELECT above turns it back into an
            // empty string.
            db.prepare("UPDATE companies SET profile = ?, name = ?, subdomain = ? WHERE id = ?")
                .bind(1, to_text(profile))
                .bind(2, name)
                .bind(3, subdomain.empty() ? SqlValue(nullptr) : SqlValue(subdomain))
                .bind(4, id)
                .run();
            // Read back from the database, so the audit entry and the answer show the company as
            // it was saved and not as it was sent.
            const json after = tenant_by_id(db, id, domain);
            json old_values = json::object(), new_values = json::object();
            changes(before, after, old_values, new_values);
            write_audit(db, c, clock, "updated", id, "Company profile changed by the console.", old_values, new_values);
            return json{{"message", "Company profile saved."}, {"data", after}};
        });
    });

    admin.add("POST", company + "/suspend", "companies.manage", [&store, domain, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        const auto it = body.find("reason");
        // A reason of the wrong type is treated like a missing one and refused just below.
        const std::string reason = trim_blanks(it != body.end() && it->is_string() ? it->get<std::string>() : "");
        if (reason.empty()) throw invalid("reason", "Write the reason for the suspension.");
        return store.write([&](Db& db) {
            if (company_state(db, id).deleted) throw invalid("company", "This company is deleted.");
            // The column takes the first 500 bytes of the reason, while the audit entry keeps it
            // whole.
            db.prepare("UPDATE companies SET is_active = 0, suspended_reason = ? WHERE id = ?")
                .bind(1, reason.substr(0, 500))
                .bind(2, id)
                .run();
            // Every user of the company is signed out at once.
            db.prepare("DELETE FROM sessions WHERE user_id IN (SELECT id FROM users WHERE company_id = ?)").bind(1, id).run();
            write_audit(db, c, clock, "suspended", id, "Company suspended.", nullptr, {{"reason", reason}});
            return json{{"message", "Company suspended."}, {"data", tenant_by_id(db, id, domain)}};
        });
    });

    admin.add("POST", company + "/activate", "companies.manage", [&store, domain, clock](Call& c) {
        const int64_t id = c.id();
        return store.write([&](Db& db) {
            if (company_state(db, id).deleted) throw invalid("company", "This company is deleted.");
            // Clears the reason together with the flag. The sessions deleted on suspension do not
            // come back, so the users have to sign in again.
            db.prepare("UPDATE companies SET is_active = 1, suspended_reason = NULL WHERE id = ?").bind(1, id).run();
            write_audit(db, c, clock, "activated", id, "Company activated.");
            return json{{"message", "Company activated."}, {"data", tenant_by_id(db, id, domain)}};
        });
    });

    // A support sign-in to the shop, only where the shop allows it.
    admin.add("POST", company + "/impersonate", "companies.impersonate", [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        const auto r = body.find("reason");
        const std::string reason = trim_blanks(r != body.end() && r->is_string() ? r->get<std::string>() : "");
        const auto t = body.find("ticket_ref");
        const std::string ticket = trim_blanks(t != body.end() && t->is_string() ? t->get<std::string>() : "");
        // The plain token leaves only in the answer below; the session row holds its hash, so the
        // token cannot be read back later.
        const std::string token = crypto::random_hex(32);
        const int64_t now = clock();
        const int64_t expires = now + kSupportSessionSeconds;
        return store.write([&](Db& db) {
            // The order decides which answer the console gets: a deleted shop first, then missing
            // consent, and only then the reason and the chosen user. All of them come before the
            // first insert.
            const CompanyState state = company_state(db, id);
            if (state.deleted) throw invalid("company", "This company is deleted.");
            if (!flag(state.settings, "support_access_allowed")) throw ApiError(403, kNoConsent);
            if (reason.size() < 5) throw invalid("reason", "Write the reason (at least 5 characters).");
            const int64_t target = support_target(db, id, body.value("user_id", json(nullptr)));
            // The session belongs to the shop's user, so requests made with it act as that user.
            // The kind and the history row, which names the staff member, tell it apart from the
            // user's own sign-ins.
            db.prepare(
                  "INSERT INTO sessions(user_id, token_hash, name, user_agent, ip, created_at, last_used_at, expires_at, kind) "
                  "VALUES (?, ?, 'Quillmere support', ?, ?, ?, ?, ?, 'impersonation')")
                .bind(1, target)
                .bind(2, crypto::sha256_hex(token))
                .bind(3, c.req.get_header_value("User-Agent").substr(0, 500))
                .bind(4, c.req.remote_addr)
                .bind(5, now)
                .bind(6, now)
                .bind(7, expires)
                .run();
            // Must be read before the next insert, which would replace it with the history row's
            // id.
            const int64_t session = db.last_insert_id();
            // Whether the shop sees this entry is copied from its support_access_log setting at
            // the start, so a later change of the setting leaves this row as it is.
            db.prepare(
                  "INSERT INTO support_access_history(company_id, session_id, target_user_id, reason, ticket_ref, started_at, "
                  "expires_at, admin_user_id, ip, visible_to_company) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .bind(1, id)
                .bind(2, session)
                .bind(3, target)
                .bind(4, reason.substr(0, 500))
                .bind(5, ticket.empty() ? SqlValue(nullptr) : SqlValue(ticket.substr(0, 100)))
                .bind(6, now)
                .bind(7, expires)
                .bind(8, c.user().user_id)
                .bind(9, c.req.remote_addr)
                .bind(10, int64_t{flag(state.settings, "support_access_log")})
                .run();
            const int64_t history = db.last_insert_id();
            write_audit(db, c, clock, "impersonation", id, "Support login to " + state.name + ".", nullptr,
                        {{"user_id", target}, {"reason", reason}, {"support_session_id", history}});
            return json{{"data", {{"token", token}, {"expires_at", iso_time(expires)}, {"support_session_id", history}}}};
        });
    });

    admin.add("GET", company + "/settings", "companies.view", [&store](Call& c) {
        const int64_t id = c.id();
        return store.read([&](Db& db) { return json{{"data", settings_answer(db, id)}}; });
    });

    admin.add("PUT", company + "/settings", "companies.settings", [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        const std::string today = clock.now().today;
        return store.write([&](Db& db) {
            // Kept unchanged as the "before" side of the audit entry, while the copies below are
            // edited.
            const CompanyState state = company_state(db, id);
            json settings = state.settings, locked = state.locked;
            std::string deployment = state.deployment;
            // A reset ignores any settings, locks or deployment in the same body. It erases the
            // console's keys so that their defaults apply again, and leaves other settings, such
            // as the consent to support logins, untouched.
            if (body.value("reset_to_defaults", json(false)) == json(true)) {
                for (const char* key : kConsoleKeys) settings.erase(key);
            } else {
                const json given = body.value("settings", json::object());
                if (!given.is_object()) throw invalid("settings", "The settings must be an object.");
                // Leaving the locks out of the body keeps the present ones; sending an empty list
                // removes them all.
                locked = body.value("locked", state.locked);
                json errors = console_settings_errors(state.settings, given, locked, today);
                if (const auto d = body.find("deployment"); d != body.end()) {
                    if (*d == "cloud" || *d == "local") deployment = d->get<std::string>();
                    else errors["deployment"].push_back("The deployment is cloud or local.");
                }
                // gst_billing arrives outside the settings object but is stored among them. It is
                // added after that object, so it wins if both name it.
                json merged = given;
                if (const auto g = body.find("gst_billing"); g != body.end()) {
                    if (*g == "gst" || *g == "non_gst") merged["gst_billing"] = *g;
                    else errors["gst_billing"].push_back("GST billing is gst or non_gst.");
                }
                // Everything is checked before the first value is merged, so a save with one wrong
                // field changes nothing.
                throw_if_any(errors);
                // Only the keys that were sent are replaced; the others keep their stored values.
                for (const auto& [key, value] : merged.items()) settings[key] = value;
                // Drops repeated locks and keeps the order of first appearance: series_reset,
                // log_config, series_reset becomes series_reset, log_config.
                json unique = json::array();
                for (const auto& key : locked)
                    if (std::find(unique.begin(), unique.end(), key) == unique.end()) unique.push_back(key);
                locked = unique;
            }
            db.prepare("UPDATE companies SET settings = ?, locked = ?, deployment = ? WHERE id = ?")
                .bind(1, to_text(settings))
                .bind(2, to_text(locked))
                .bind(3, deployment)
                .bind(4, id)
                .run();
            json old_values = json::object(), new_values = json::object();
            changes(state.settings, settings, old_values, new_values, "settings.");
            // `changes` does not see removed keys, so those a reset erased are added here, with
            // null as their new value.
            for (const auto& [key, value] : state.settings.items())
                if (!settings.contains(key)) {
                    old_values["settings." + key] = value;
                    new_values["settings." + key] = nullptr;
                }
            // The lists are compared in order, so the same locks in another sequence are also
            // recorded as a change.
            if (locked != state.locked) {
                old_values["locked"] = state.locked;
                new_values["locked"] = locked;
            }
            if (deployment != state.deployment) {
                old_values["deployment"] = state.deployment;
                new_values["deployment"] = deployment;
            }
            write_audit(db, c, clock, "settings_updated", id, "Company settings changed by the console.", old_values, new_values);
            return json{{"message", "Company settings saved."}, {"data", settings_answer(db, id)}};
        });
    });

    admin.add("GET", company + "/website", "companies.view", [&store](Call& c) {
        const int64_t id = c.id();
        return store.read([&](Db& db) {
            // `url` and `queued_orders` are fixed values here and not looked up; they give the
            // answer the same shape as that of the save below.
            return json{{"data", {{"website", company_website(db, id)}, {"url", nullptr}, {"queued_orders", 0}}}};
        });
    });

    // The shop's own changes, and the shop code, which only the console may repoint.
    admin.add("PUT", company + "/website", "companies.settings", [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        return store.write([&](Db& db) {
            const json before = company_website(db, id);
            // The shop's own fields are applied first, and the shop code is set on the result, so
            // the console's value stands.
            json website = changed_website(body, before);
            if (const auto it = body.find("shop_code"); it != body.end()) {
                const std::string code = trim_blanks(it->is_string() ? it->get<std::string>() : "");
                // A value that is neither text nor null was read as empty above and is refused
                // here, before the code is used.
                if (!it->is_null() && !it->is_string()) throw invalid("shop_code", "Enter text.");
                if (code.size() > 40) throw invalid("shop_code", "The shop code may hold at most 40 characters.");
                // Null or a blank code leaves the present one in place, so a form without a code
                // does not cut the shop off from it.
                if (!code.empty()) website["shop_code"] = code;
            }
            db.prepare("UPDATE companies SET website = ? WHERE id = ?").bind(1, to_text(website)).bind(2, id).run();
            json old_values = json::object(), new_values = json::object();
            changes(before, website, old_values, new_values, "website.");
            write_audit(db, c, clock, "website_updated", id, "Customer website changed by the console.", old_values, new_values);
            return json{{"data", {{"website", website}, {"url", nullptr}, {"queued_orders", 0}}}};
        });
    });

    admin.add("GET", "/admin/support-sessions", "support-sessions.view", [&store](Call& c) {
        const int64_t page = whole_param(c, "page", 1, 100000000);
        const int64_t per_page = whole_param(c, "per_page", 25, 500);
        return store.read([&](Db& db) {
            auto n = db.prepare("SELECT COUNT(*) FROM support_access_history");
            n.step();
            const int64_t total = n.int64(0);
            auto s = db.prepare(std::string("SELECT ") + kSessionColumns + "ORDER BY h.started_at DESC, h.id DESC LIMIT ? OFFSET ?");
            // Pages count from 1: page 3 with 25 rows skips 50. The limits on both parameters keep
            // the product far inside 64 bits.
            s.bind(1, per_page).bind(2, (page - 1) * per_page);
            json rows = json::array();
            while (s.step()) rows.push_back(session_json(s));
            // Rounds up, and shows one page even for an empty history: 51 rows at 25 give 75 / 25
            // = 3 pages, while 0 rows give 0, which is raised to 1.
            return json{{"data", rows}, {"total", total}, {"last_page", std::max<int64_t>(1, (total + per_page - 1) / per_page)}};
        });
    });

    admin.add("GET", "/admin/support-sessions/(\\d+)", "support-sessions.view", [&store](Call& c) {
        const int64_t id = c.id();
        return store.read([&](Db& db) { return json{{"data", support_session(db, id)}}; });
    });

    // Ends the session now: its token stops working.
    admin.add("POST", "/admin/support-sessions/(\\d+)/end", "support-sessions.manage", [&store, clock](Call& c) {
        const int64_t id = c.id();
        const int64_t now = clock();
        return store.write([&](Db& db) {
            auto s = db.prepare("SELECT session_id, company_id FROM support_access_history WHERE id = ?");
            s.bind(1, id);
            if (!s.step()) throw ApiError(404, "Not found.");
            const int64_t company = s.int64(1);
            // A history row may have no session id; then there is no session to remove and only
            // the row itself is closed.
            if (!s.is_null(0)) {
                const int64_t session = s.int64(0);
                db.prepare("DELETE FROM sessions WHERE id = ?").bind(1, session).run();
                end_support_session(db, session, now);
            }
            // Only an open row is changed, so ending a session twice keeps the first time. The end
            // is capped at the expiry: with an expiry of 4600 and a click at 9000, ended_at
            // becomes 4600, since the token had stopped counting by then.
            db.prepare("UPDATE support_access_history SET ended_at = MIN(?, expires_at) WHERE id = ? AND ended_at IS NULL")
                .bind(1, now)
                .bind(2, id)
                .run();
            // Filed under the company, with the session's id among the new values. It is written
            // even if the session was already over.
            write_audit(db, c, clock, "support_session_ended", company, "Support session ended by the console.", nullptr,
                        {{"support_session_id", id}});
            return json{{"message", "Session ended."}, {"data", support_session(db, id)}};
        });
    });

    return admin.routes();
}

}  // namespace devserver
