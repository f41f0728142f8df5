/*
 * Lets platform staff list users, enable or disable them, reset passwords and manage the staff
 * accounts. A user without a company is platform staff, and nearly all branching here follows from
 * that: target_of reports it as company 0 and the handlers pick their rules by it. Changes run
 * inside store.write together with the ending of sign-ins and the audit entry, so they stand or
 * fall as one. Passwords are hashed before the write begins, and whatever the decision depends on
 * is looked up again inside it.
 */
#include "rules/admin_users.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <regex>

#include "collections.h"
#include "crypto.h"
#include "rules/audit.h"
#include "rules/input_checks.h"

namespace devserver {

namespace {

// The subject type of the audit entries written here; entries are found under this exact text, so
// changing it separates new ones from old.
const char* kUserType = "App\\Models\\User";
const std::regex kAdminUsersEmail("^\\S+@\\S+\\.\\S+$");
// Counted in bytes, as is the minimum. The message below spells the number out and has to change
// with it.
constexpr size_t kMaxPassword = 200;

// Returns an empty string when the password is acceptable, otherwise the first problem, length
// before content. With a minimum of 8, "abcdefgh" fails for want of a digit and "abcdefg1" passes;
// with 10 the latter is too short.
std::string admin_users_password_problem(const std::string& p, size_t min) {
    if (p.size() < min) return "At least " + std::to_string(min) + " characters.";
    if (p.size() > kMaxPassword) return "At most 200 characters.";
    // The unsigned char parameter matters: isalpha and isdigit are undefined for the negative
    // values a plain char can have in non-ASCII text.
    const bool letter = std::any_of(p.begin(), p.end(), [](unsigned char c) { return std::isalpha(c); });
    const bool digit = std::any_of(p.begin(), p.end(), [](unsigned char c) { return std::isdigit(c); });
    return letter && digit ? "" : "Use letters and numbers.";
}

// Needs at least one entry, since it takes the first field's message as the headline. Callers test
// errors.empty() first.
ApiError field_errors(const json& errors) { return ApiError(422, errors.begin()->front().get<std::string>(), {}, errors); }

// A text member: "" when absent or null, 422 when it is anything but text.
std::string admin_users_text_member(const json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return {};
    if (!it->is_string()) throw invalid(key, "This field must be text.");
    return it->get<std::string>();
}

// Three outcomes: true, false, or none when the member is absent or null. The caller decides
// whether none means "required" or "leave as it is". Text such as "true" or the number 1 is
// refused.
std::optional<bool> flag_member(const json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return std::nullopt;
    if (!it->is_boolean()) throw invalid(key, "This field must be true or false.");
    return it->get<bool>();
}

json admin_users_opt_text(const Stmt& s, int col) { return s.is_null(col) ? json(nullptr) : json(s.text(col)); }
// For columns that hold epoch seconds, such as last_login_at; created_at on users is written as
// text and would not suit it.
json opt_time(const Stmt& s, int col) { return s.is_null(col) ? json(nullptr) : json(iso_time(s.int64(col))); }

// What the handlers must know of a user before changing it, and what the audit needs afterwards as
// the old state.
struct Target {
    bool found = false;
    int64_t company_id = 0;  // 0: platform staff
    std::string name, company_name;
    bool active = false;
    std::string role;  // platform role of staff
};

// The left join keeps staff, whose company is NULL; COALESCE turns that into 0 and an empty
// company name. An unknown id is reported through found, not thrown, so the caller chooses the
// answer.
Target target_of(Db& db, int64_t id) {
    auto s = db.prepare("SELECT COALESCE(u.company_id, 0), u.name, COALESCE(c.name, ''), u.is_active, COALESCE(u.platform_role, '') "
                        "FROM users u LEFT JOIN companies c ON c.id = u.company_id WHERE u.id = ?");
    s.bind(1, id);
    Target t;
    if (!s.step()) return t;
    t.found = true;
    t.company_id = s.int64(0);
    t.name = s.text(1);
    t.company_name = s.text(2);
    t.active = s.int64(3) != 0;
    t.role = s.text(4);
    return t;
}

// Ends every sign-in of a user, and the two-step sign-ins started with the old password;
// `keep` is a session to leave alone (the caller's own).
void end_sign_ins(Db& db, int64_t user, int64_t keep = 0) {
    // The default keep of 0 is meant to match no session, so all of them go.
    db.prepare("DELETE FROM sessions WHERE user_id = ? AND id <> ?").bind(1, user).bind(2, keep).run();
    // Has no exception for the kept session: a half-finished two-step sign-in must be started
    // again, even by the caller.
    db.prepare("DELETE FROM challenges WHERE user_id = ?").bind(1, user).run();
}

// staff_json reads these by position, and the u. prefix requires the query to alias users as u.
const char* kStaffColumns = "u.id, u.name, u.email, u.platform_role, u.is_active, u.last_login_at";

json staff_json(const Stmt& s) {
    return {{"id", s.int64(0)},
            {"name", s.text(1)},
            {"email", admin_users_opt_text(s, 2)},
            {"platform_role", admin_users_opt_text(s, 3)},
            {"is_active", s.int64(4) != 0},
            {"last_login_at", opt_time(s, 5)}};
}

// Expects the row to exist and does not test for it; callers use it in the same write that has
// just inserted or updated that user.
json staff_row(Db& db, int64_t id) {
    auto s = db.prepare(std::string("SELECT ") + kStaffColumns + " FROM users u WHERE u.id = ?");
    s.bind(1, id);
    s.step();
    return staff_json(s);
}

bool role_exists(Db& db, const std::string& role) {
    auto s = db.prepare("SELECT 1 FROM platform_roles WHERE key = ?");
    s.bind(1, role);
    return s.step();
}

// Staff who hold the owner's role and may sign in.
int64_t active_owners(Db& db) {
    // Disabled owners and shop users do not count. The staff change handler relies on this number
    // to refuse a change that would leave no owner.
    auto s = db.prepare("SELECT COUNT(*) FROM users WHERE company_id IS NULL AND is_active = 1 AND platform_role = 'super_admin'");
    s.step();
    return s.int64(0);
}

// Call it with the Db of the running write, so that the change and its audit entry are stored
// together. Leaving out the value sets records them as null.
void admin_users_write_platform(Db& db, const Call& c, const Clock& clock, const std::string& event, int64_t id, std::string description,
                                json old_values = nullptr, json new_values = nullptr) {
    AuditEvent e = platform_event_for(c, event, kUserType, id);
    e.description = std::move(description);
    e.old_values = std::move(old_values);
    e.new_values = std::move(new_values);
    audit(db, e, clock);
}

}  // namespace

// Exposes the stricter staff minimum of 10 to other code; shop users get by with 8.
std::string staff_password_problem(const std::string& password) { return admin_users_password_problem(password, 10); }

std::vector<AdminRoute> register_admin_users(Router& router, Store& store, Clock clock) {
    AdminRoutes admin(router, store);

    admin.add("GET", "/admin/users", "users.view", [&store](Call& c) {
        const int64_t page = int_param(c.req, "page", 1, 1, INT32_MAX);
        const int64_t per_page = int_param(c.req, "per_page", 50, 1, 500);
        // 0 stands for "no company chosen" and switches the filter off in the SQL below.
        const int64_t company = int_param(c.req, "company_id", 0, 1, INT64_MAX);
        const std::string super = c.req.get_param_value("super");
        const bool staff = super == "1" || super == "true";
        const std::string search = trim_blanks(c.req.get_param_value("search"));
        // Staff and shop users are two separate lists, and company_id has no effect on the staff
        // one. Only fixed text goes into the clause; what the caller typed is bound as a
        // parameter.
        std::string where = staff ? " WHERE u.company_id IS NULL" : " WHERE u.company_id IS NOT NULL AND (:company = 0 OR u.company_id = :company)";
        // The parentheses hold the ORs together; without them a match on email would escape the
        // company condition before it. The escape character belongs to the pattern like_pattern
        // builds, which treats typed wildcards as plain text.
        if (!search.empty()) {
            where += " AND (";
            const char* members[] = {"u.name", "u.email", "u.username", "u.phone"};
            for (size_t i = 0; i < std::size(members); ++i)
                where += std::string(i ? " OR " : "") + members[i] + " LIKE :q ESCAPE '\\'";
            where += ")";
        }
        return store.read([&](Db& db) {
            // Shared by the count and the page query so both see the same filter. :company is
            // bound only for shop users because the staff clause does not contain it.
            auto bind = [&](Stmt& s) {
                if (!staff) s.bind(":company", company);
                if (!search.empty()) s.bind(":q", like_pattern(search));
            };
            // This query has no join, so the filter may refer to columns of u alone.
            auto count = db.prepare("SELECT COUNT(*) FROM users u" + where);
            bind(count);
            count.step();
            const int64_t total = count.int64(0);
            // The IP comes from the newest session row still stored. Once a user's sessions are
            // deleted it is null, while last_login_at stays. Ending the order on u.id keeps users
            // with equal names from moving between pages.
            auto s = db.prepare(
                "SELECT u.id, u.name, u.email, u.username, u.phone, u.company_id, c.name, u.is_super_admin, u.is_active, "
                "u.last_login_at, (SELECT ip FROM sessions WHERE user_id = u.id ORDER BY created_at DESC, id DESC LIMIT 1) "
                "FROM users u LEFT JOIN companies c ON c.id = u.company_id" +
                where + " ORDER BY lower(COALESCE(c.name, '')), lower(u.name), u.id LIMIT :limit OFFSET :offset");
            bind(s);
            // Page 3 at 50 per page skips 100 rows. The largest product, about 2^31 times 500,
            // fits easily in 64 bits.
            s.bind(":limit", per_page).bind(":offset", (page - 1) * per_page);
            json rows = json::array();
            while (s.step()) {
                json row = {{"id", s.int64(0)},          {"name", s.text(1)},
                            {"email", admin_users_opt_text(s, 2)},   {"username", admin_users_opt_text(s, 3)},
                            {"phone", admin_users_opt_text(s, 4)},   {"is_super_admin", s.int64(7) != 0},
                            {"is_active", s.int64(8) != 0}, {"last_login_at", opt_time(s, 9)},
                            {"last_login_ip", admin_users_opt_text(s, 10)}};
                row["company"] = s.is_null(5) ? json(nullptr) : json{{"id", s.int64(5)}, {"name", s.text(6)}};
                rows.push_back(std::move(row));
            }
            return page_answer(std::move(rows), total, page, per_page);
        });
    });

    admin.add("POST", "/admin/users/(\\d+)/active", "users.manage", [&store, clock](Call& c) {
        const int64_t id = c.id();
        const std::optional<bool> active = flag_member(c.body(), "is_active");
        // Here the flag is the whole request, so leaving it out is an error and not "no change".
        if (!active) throw invalid("is_active", "The is active field is required.");
        return store.write([&](Db& db) {
            const Target t = target_of(db, id);
            if (!t.found) throw ApiError(404, "Not found.");
            // Staff go through the super-admins route, where the checks against disabling oneself
            // or the last owner are made; allowing them here would bypass both.
            if (!t.company_id)
                throw ApiError(422, "Platform staff are enabled and disabled under Platform Staff & Roles.");
            db.prepare("UPDATE users SET is_active = ? WHERE id = ?").bind(1, int64_t{*active}).bind(2, id).run();
            // Disabling must also remove the open sessions. Enabling restores none; the user signs
            // in anew.
            if (!*active) end_sign_ins(db, id);
            admin_users_write_platform(db, c, clock, *active ? "user_enabled" : "user_disabled", id,
                                       t.name + " of " + t.company_name + (*active ? " enabled." : " disabled; signed out everywhere."),
                                       {{"is_active", t.active}}, {{"is_active", *active}, {"company_id", t.company_id}});
            return json{{"message", *active ? "User enabled." : "User disabled."}};
        });
    });

    admin.add("POST", "/admin/users/(\\d+)/password", "users.manage", [&store, clock](Call& c) {
        const int64_t id = c.id();
        const std::string password = admin_users_text_member(c.body(), "password");
        const bool own = id == c.user().user_id;
        // A first look, so that a bad id or a forbidden target is answered before the work of
        // hashing. It is not relied on for the write.
        const Target before = store.read([&](Db& db) { return target_of(db, id); });
        if (!before.found) throw ApiError(404, "Not found.");
        // Staff can reset shop users and themselves, but not one another.
        if (!before.company_id && !own) throw ApiError(403, "Platform staff change their own passwords.");
        if (const std::string p = admin_users_password_problem(password, own ? 10 : 8); !p.empty()) throw invalid("password", p);
        // Done between the read and the write, so the write transaction is not held open while
        // hashing.
        const std::string hash = crypto::hash_password(password);
        return store.write([&](Db& db) {
            // Looked up again because the user may have been deleted or renamed since the first
            // read; the texts below use this fresh state.
            const Target t = target_of(db, id);
            if (!t.found) throw ApiError(404, "Not found.");
            db.prepare("UPDATE users SET password_hash = ? WHERE id = ?").bind(1, hash).bind(2, id).run();
            // The caller's own reset keeps the sign-in it was made from.
            end_sign_ins(db, id, own ? c.user().session_id : 0);
            if (t.company_id) {
                // The shop sees that support set a password, never the password.
                AuditEvent shop = audit_event_for(c, AuditKind::Always, "password_reset_by_support", kUserType, id);
                // Shop users get two entries, this one under their own company and the platform's
                // below. A staff member's own reset has no shop to inform and gets the platform
                // entry alone.
                shop.company_id = t.company_id;
                shop.description = "Password of " + t.name + " reset by Quillmere support; signed out everywhere.";
                audit(db, shop, clock);
            }
            admin_users_write_platform(db, c, clock, "password_reset", id,
                                       "Password of " + t.name + (t.company_id ? " of " + t.company_name : std::string()) + " reset.",
                                       nullptr, t.company_id ? json{{"company_id", t.company_id}} : json(nullptr));
            return json{{"message", "Password reset for " + t.name + " - logged out everywhere."}};
        });
    });

    admin.add("GET", "/admin/super-admins", "super-admins.view", [&store](Call&) {
        return store.read([&](Db& db) {
            json staff = json::array();
            auto s = db.prepare(std::string("SELECT ") + kStaffColumns +
                                " FROM users u WHERE u.company_id IS NULL ORDER BY lower(u.name), u.id");
            while (s.step()) staff.push_back(staff_json(s));
            json roles = json::array();
            // rowid order lists the roles as they were inserted.
            auto r = db.prepare("SELECT key, label, abilities FROM platform_roles ORDER BY rowid");
            while (r.step()) {
                // With exceptions off, text that is not JSON yields a discarded value. It is not
                // an array, so the role is shown with no abilities and the page still loads.
                json abilities = json::parse(r.text(2), nullptr, false);
                roles.push_back({{"key", r.text(0)}, {"label", r.text(1)}, {"abilities", abilities.is_array() ? abilities : json::array()}});
            }
            return json{{"data", staff}, {"roles", roles}};
        });
    });

    admin.add("POST", "/admin/super-admins", "super-admins.manage", [&store, clock](Call& c) {
        const json body = c.body();
        json errors = json::object();
        auto add = [&](const char* field, const std::string& message) {
            if (!errors.contains(field)) errors[field].push_back(message);
        };
        // Turns the helper's exception into a collected error, so one wrongly typed member does
        // not hide the problems of the others.
        auto text = [&](const char* key) {
            try {
                return admin_users_text_member(body, key);
            } catch (const ApiError& e) {
                add(key, e.what());
                return std::string();
            }
        };
        const std::string name = trim_blanks(text("name"));
        const std::string email = trim_blanks(text("email"));
        // Not trimmed: blanks in a password are part of it.
        const std::string password = text("password");
        std::string role = trim_blanks(text("platform_role"));
        // A request that names no role creates a full owner, under the same key active_owners
        // counts.
        if (role.empty()) role = "super_admin";
        if (name.empty()) add("name", "The name is required.");
        if (name.size() > kNameLimit) add("name", "At most 200 characters.");
        if (!std::regex_match(email, kAdminUsersEmail) || email.size() > 190) add("email", "A valid email is required.");
        if (const std::string p = admin_users_password_problem(password, 10); !p.empty()) add("password", p);
        // Stops before hashing and before a write is opened; the checks that need the database add
        // to the same errors object later.
        if (!errors.empty()) throw field_errors(errors);
        const std::string hash = crypto::hash_password(password);
        const std::string now = iso_time(clock());
        json row = store.write([&](Db& db) {
            // Checked inside the write along with the email, so neither can change between check
            // and insert.
            if (!role_exists(db, role)) add("platform_role", "Choose one of the platform roles.");
            // The address must match neither an email nor a username, whatever the case. If both a
            // staff member and a shop user match, the order puts staff first (1 before 0), which
            // decides the message.
            auto taken = db.prepare("SELECT company_id IS NULL FROM users WHERE lower(email) = lower(?1) OR lower(username) = lower(?1) "
                                    "ORDER BY company_id IS NULL DESC LIMIT 1");
            taken.bind(1, email);
            if (taken.step())
                add("email", taken.int64(0) ? "This email belongs to platform staff." : "This email belongs to a shop user.");
            if (!errors.empty()) throw field_errors(errors);
            // is_super_admin is 1 whatever the role, and the NULL company is what marks the row as
            // staff. is_active is not set and takes the column's default.
            db.prepare("INSERT INTO users(company_id, name, email, is_super_admin, platform_role, password_hash, created_at) "
                       "VALUES (NULL, ?, ?, 1, ?, ?, ?)")
                .bind(1, name)
                .bind(2, email)
                .bind(3, role)
                .bind(4, hash)
                .bind(5, now)
                .run();
            const int64_t id = db.last_insert_id();
            admin_users_write_platform(db, c, clock, "staff_created", id, "Platform staff " + name + " added.", nullptr,
                                       {{"name", name}, {"email", email}, {"platform_role", role}});
            return staff_row(db, id);
        });
        // Set after the write, so a refused request keeps its own error status.
        c.status = 201;
        return json{{"data", row}, {"message", "Staff member added."}};
    });

    admin.add("PUT", "/admin/super-admins/(\\d+)", "super-admins.manage", [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        const std::string role = trim_blanks(admin_users_text_member(body, "platform_role"));
        const std::optional<bool> active = flag_member(body, "is_active");
        // An absent flag does not equal false, so this stops only an explicit request to disable
        // oneself. Changing one's own role is allowed while another owner remains.
        if (active == false && id == c.user().user_id) throw invalid("is_active", "You cannot disable yourself.");
        json row = store.write([&](Db& db) {
            const Target t = target_of(db, id);
            // Shop users are answered as not found, which keeps this route from giving them a
            // platform role.
            if (!t.found || t.company_id) throw ApiError(404, "Not found.");
            if (!role.empty() && !role_exists(db, role)) throw invalid("platform_role", "Choose one of the platform roles.");
            // Omitted members keep the stored values, so role and flag can be changed separately.
            const std::string new_role = role.empty() ? t.role : role;
            const bool new_active = active.value_or(t.active);
            // Written before the owner count below, whose exception must undo it. Moving the sole
            // owner to another role brings the count to 0 and is refused with the error on
            // platform_role; disabling that owner without a new role puts it on is_active.
            db.prepare("UPDATE users SET platform_role = ?, is_active = ? WHERE id = ?")
                .bind(1, new_role.empty() ? SqlValue(nullptr) : SqlValue(new_role))
                .bind(2, int64_t{new_active})
                .bind(3, id)
                .run();
            // Checked after the change, inside the same transaction: nothing else can slip in.
            if (active_owners(db) == 0)
                throw invalid(role.empty() || role == t.role ? "is_active" : "platform_role",
                              "At least one active Super Admin must remain.");
            // Runs whenever the result is inactive, even if the account was already disabled;
            // deleting sessions that are gone does no harm.
            if (!new_active) end_sign_ins(db, id);
            admin_users_write_platform(db, c, clock, "staff_updated", id, "Platform staff " + t.name + " changed.",
                                       {{"platform_role", t.role.empty() ? json(nullptr) : json(t.role)}, {"is_active", t.active}},
                                       {{"platform_role", new_role.empty() ? json(nullptr) : json(new_role)}, {"is_active", new_active}});
            return staff_row(db, id);
        });
        return json{{"data", row}, {"message", "Staff member saved."}};
    });

    return admin.routes();
}

}  // namespace devserver
