/*
 * Manages a company's roles and the per-user overrides over HTTP, on the rule that nobody hands
 * out a right they do not hold. A sent list or map is checked against the permission catalogue,
 * reduced to the rights it newly gives, passed to check_may_give and then saved together with an
 * audit entry in one write transaction. Permissions lie in the database as JSON text, which is
 * read leniently, while sent JSON of the wrong shape is refused with a message. Lookups by an id
 * from the URL are tied to the caller's company, directly or by an earlier check.
 */
#include "rules/roles.h"

#include <httplib.h>

#include <map>

#include "rules/audit.h"
#include "rules/auth.h"
#include "rules/input_checks.h"

namespace devserver {

namespace {

const char* kRoleType = "App\\Models\\Role";
const char* kRolesUserType = "App\\Models\\User";
constexpr size_t kRolesMostNameChars = 100;

// The chip labels of the catalogue, by permission string.
const std::map<std::string, std::string>& labels() {
    // Built once, on the first call. A permission that has no entry here still works: GET
    // /permissions then shows its key as the label.
    static const std::map<std::string, std::string> all = {
        {"accounts.view", "View accounts"},        {"accounts.voucher", "Enter vouchers"},
        {"audit.view", "View audit logs"},         {"backup.manage", "Manage backups"},
        {"claims.manage", "Manage claims"},        {"dashboard.view", "View dashboard"},
        {"dayclose.close", "Close the day"},       {"dayclose.reopen", "Reopen a closed day"},
        {"documents.send", "Send documents"},      {"einvoice.manage", "Manage e-invoices"},
        {"hrms.view", "View HR"},                  {"hrms.manage", "Manage HR and payroll"},
        {"imports.manage", "Import data"},         {"integrations.manage", "Manage integrations"},
        {"inventory.view", "View stock"},          {"inventory.adjust", "Adjust stock"},
        {"labels.print", "Print labels"},          {"masters.view", "View masters"},
        {"masters.manage", "Manage masters"},      {"mediadmin.manage", "Manage the catalogue link"},
        {"orders.manage", "Manage patient orders"}, {"patients.view", "View patients"},
        {"patients.medical", "See medical details"}, {"purchase.view", "View purchases"},
        {"purchase.create", "Enter purchases"},    {"purchase.return", "Purchase returns"},
        {"purchase_orders.manage", "Manage purchase orders"}, {"query.view", "Queries"},
        {"reports.view", "View reports"},          {"reports.financial", "Financial reports"},
        {"roles.manage", "Manage roles and rights"}, {"sales.view", "View sales"},
        {"sales.create", "Create sales"},          {"sales.cancel", "Cancel sales"},
        {"sales.return", "Sales returns"},         {"sales.margin", "See margins"},
        {"samarth.sync", "Daily sync"},            {"settings.manage", "Manage settings"},
        {"shifts.manage", "Manage shifts"},        {"transfers.request", "Request transfers"},
        {"transfers.approve", "Approve transfers"}, {"transfers.receive", "Receive transfers"},
        {"users.manage", "Manage users"},          {"utilities.manage", "Utilities"},
    };
    return all;
}

// Exact, case-sensitive match, so "Sales.View" is not taken for "sales.view".
bool in_catalogue(const std::string& p) {
    const auto& all = permission_catalogue();
    return std::find(all.begin(), all.end(), p) != all.end();
}

// Parsing runs without exceptions: malformed text gives a discarded value, which is not an array.
// A broken column therefore reads as a role without permissions instead of failing the request.
json parse_list(const std::string& text) {
    json v = json::parse(text, nullptr, false);
    return v.is_array() ? v : json::array();
}

// Drops duplicates and anything that is not a string, so two lists can be compared whatever their
// order. A value that is not an array gives the empty set.
std::set<std::string> as_set(const json& list) {
    std::set<std::string> out;
    if (list.is_array())
        for (const auto& x : list)
            if (x.is_string()) out.insert(x.get<std::string>());
    return out;
}

// Filled by position from "SELECT id, name, permissions, is_system", so the order of these fields
// must stay that of the columns.
struct RoleRow {
    int64_t id = 0;
    std::string name;
    json permissions = json::array();
    bool is_system = false;
};

// The company is part of the condition, so a role of another company comes back empty just like a
// missing one, and the caller answers both with the same 404.
std::optional<RoleRow> load_role(Db& db, int64_t company, int64_t id) {
    auto s = db.prepare("SELECT id, name, permissions, is_system FROM roles WHERE id = ? AND company_id = ?");
    s.bind(1, id).bind(2, company);
    if (!s.step()) return std::nullopt;
    return RoleRow{s.int64(0), s.text(1), parse_list(s.text(2)), s.int64(3) != 0};
}

// The role's name trimmed and present; 422 under `name` otherwise, also when another role has it.
std::string roles_checked_name(Db& db, int64_t company, const json& body, int64_t self) {
    const std::string name = trim_blanks(sent_text(body, "name"));
    if (name.empty()) throw invalid("name", "The name field is required.");
    if (name.size() > kRolesMostNameChars) throw invalid("name", "The name may not be longer than 100 characters.");
    // `self` leaves the role being edited out of the search, so it can be saved under its present
    // name; creation passes 0 because there is no row to leave out yet. Both sides are lowered, so
    // "Cashier" and "CASHIER" clash.
    auto s = db.prepare("SELECT 1 FROM roles WHERE company_id = ? AND lower(name) = lower(?) AND id <> ?");
    s.bind(1, company).bind(2, name).bind(3, self);
    if (s.step()) throw invalid("name", "A role with this name already exists.");
    return name;
}

// Catalogue rights only; "*" is the built-in administrator's alone.
json checked_permissions(const json& body) {
    const auto it = body.find("permissions");
    // Absent and null both mean an empty list here. The edit route looks for the member before it
    // calls this, which is how it tells "leave the permissions alone" from "clear them".
    if (it == body.end() || it->is_null()) return json::array();
    if (!it->is_array()) throw invalid("permissions", "The permissions must be a list.");
    std::set<std::string> seen;
    json out = json::array();
    for (const auto& p : *it) {
        if (!p.is_string()) throw invalid("permissions", "The permissions must be a list of permission names.");
        const std::string key = p.get<std::string>();
        // Tested ahead of the catalogue so that the star gets its own message rather than being
        // called unknown.
        if (key == "*") throw invalid("permissions", "No role can be given every permission.");
        // The sent name is echoed back, cut to 60 bytes so that a huge string does not fill the
        // answer.
        if (!in_catalogue(key)) throw invalid("permissions", "The permission " + key.substr(0, 60) + " is unknown.");
        // insert reports whether the key is new, which drops repeats and keeps the order sent:
        // ["sales.view", "audit.view", "sales.view"] is stored as ["sales.view", "audit.view"].
        if (seen.insert(key).second) out.push_back(key);
    }
    return out;
}

// The list, create and edit routes all answer with this shape. The user count is queried afresh
// for each role; COUNT(*) yields a row even when nobody has the role, so the result of step needs
// no test.
json role_json(Db& db, const RoleRow& r) {
    auto n = db.prepare("SELECT COUNT(*) FROM user_roles WHERE role_id = ?");
    n.bind(1, r.id);
    n.step();
    return {{"id", r.id},
            {"name", r.name},
            {"permissions", r.permissions},
            {"is_system", r.is_system},
            {"users_count", n.int64(0)}};
}

// The user of the caller's company; 404 otherwise.
void check_own_user(Db& db, int64_t company, int64_t id) {
    // Must come before overrides_of and the other statements that select or update a user by id
    // alone, since those do not look at the company.
    auto s = db.prepare("SELECT 1 FROM users WHERE id = ? AND company_id = ?");
    s.bind(1, id).bind(2, company);
    if (!s.step()) throw ApiError(404, "Not found.");
}

// Selects by id alone, so the caller runs check_own_user first. A missing row, malformed text or a
// value that is not an object gives {}, and members that are not booleans are left out:
// {"sales.view": true, "x": 1} reads as {"sales.view": true}.
json overrides_of(Db& db, int64_t id) {
    auto s = db.prepare("SELECT overrides FROM users WHERE id = ?");
    s.bind(1, id);
    json v = s.step() ? json::parse(s.text(0), nullptr, false) : json::object();
    json out = json::object();
    if (v.is_object())
        for (auto it = v.begin(); it != v.end(); ++it)
            if (it.value().is_boolean()) out[it.key()] = it.value();
    return out;
}

}  // namespace

ApiError beyond_own_rights() { return ApiError(403, "You cannot give rights you do not have."); }

// Callers pass just the rights being added, not the whole resulting set. An actor with
// roles.manage and sales.view who gives {sales.cancel, sales.view} is refused at sales.cancel; an
// empty set passes for everyone.
void check_may_give(const Principal& actor, const std::set<std::string>& given) {
    if (actor.all_rights) return;
    for (const auto& r : given)
        if (r == "*" || !actor.rights.count(r)) throw beyond_own_rights();
}

// The handlers keep a reference to `store`, so it must outlive the router; the clock is copied
// into them.
void register_roles(Router& router, Store& store, Clock clock) {
    const Access readers = Access::rights({"roles.manage", "users.manage"});
    const Access managers = Access::rights({"roles.manage"});

    router.get("/roles", readers, [&store](Call& c) {
        return store.read([&](Db& db) {
            auto s = db.prepare("SELECT id, name, permissions, is_system FROM roles WHERE company_id = ? ORDER BY id");
            s.bind(1, c.user().company_id);
            json rows = json::array();
            while (s.step()) rows.push_back(role_json(db, {s.int64(0), s.text(1), parse_list(s.text(2)), s.int64(3) != 0}));
            return json{{"data", rows}};
        });
    });

    router.post("/roles", managers, [&store, clock](Call& c) {
        const json body = c.body();
        // The list and the granter's rights need no database, so a bad request is refused before a
        // write transaction is opened. On a new role every permission counts as newly given.
        const json perms = checked_permissions(body);
        check_may_give(c.user(), as_set(perms));
        return store.write([&](Db& db) {
            // The check for a free name and the insert share one write transaction, so no other
            // write can take the name in between.
            const std::string name = roles_checked_name(db, c.user().company_id, body, 0);
            db.prepare("INSERT INTO roles(company_id, name, permissions) VALUES (?, ?, ?)")
                .bind(1, c.user().company_id)
                .bind(2, name)
                .bind(3, to_text(perms))
                .run();
            // The new id is read straight after the insert, before the audit code can insert a row
            // of its own on this connection.
            const RoleRow r{db.last_insert_id(), name, perms, false};
            AuditEvent e = audit_event_for(c, AuditKind::Always, "permission_changed", kRoleType, r.id);
            e.description = "Role " + name + " created.";
            e.new_values = {{"name", name}, {"permissions", perms}};
            audit(db, e, clock);
            c.status = 201;
            return json{{"data", role_json(db, r)}, {"message", "Role created."}};
        });
    });

    router.put("/roles/(\\d+)", managers, [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        return store.write([&](Db& db) {
            // Read inside the write transaction, so the comparison below and the old values in the
            // audit entry describe the row that is about to be replaced.
            auto before = load_role(db, c.user().company_id, id);
            if (!before) throw ApiError(404, "Not found.");
            // The lock depends on the stored star, not on is_system: a system role without the
            // star can be edited.
            if (as_set(before->permissions).count("*"))
                throw ApiError(422, "This role holds every permission and cannot be edited.");
            const std::string name = roles_checked_name(db, c.user().company_id, body, id);
            // Leaving the member out keeps the stored list, while null or [] clears it.
            const json perms = body.contains("permissions") ? checked_permissions(body) : before->permissions;
            // New minus old: from {audit.view, sales.view} to {sales.view, sales.cancel} leaves
            // {sales.cancel} to be checked. A manager can therefore rename a role, or take rights
            // from it, although it already holds some that he lacks.
            std::set<std::string> added = as_set(perms);
            for (const auto& p : as_set(before->permissions)) added.erase(p);
            check_may_give(c.user(), added);
            db.prepare("UPDATE roles SET name = ?, permissions = ? WHERE id = ?")
                .bind(1, name)
                .bind(2, to_text(perms))
                .bind(3, id)
                .run();
            AuditEvent e = audit_event_for(c, AuditKind::Always, "permission_changed", kRoleType, id);
            e.description = "Role " + name + " changed.";
            e.old_values = {{"name", before->name}, {"permissions", before->permissions}};
            e.new_values = {{"name", name}, {"permissions", perms}};
            audit(db, e, clock);
            // is_system is carried over from the stored row because the request cannot change it.
            return json{{"data", role_json(db, {id, name, perms, before->is_system})}, {"message", "Role saved."}};
        });
    });

    router.get("/permissions", readers, [](Call&) {
        json rows = json::array();
        for (const auto& key : permission_catalogue()) {
            // The module is the part of the key before its first dot, so "purchase_orders.manage"
            // belongs to "purchase_orders". A key without a dot would be its own module, as substr
            // then takes the whole text.
            const auto l = labels().find(key);
            rows.push_back({{"key", key},
                            {"label", l != labels().end() ? l->second : key},
                            {"module", key.substr(0, key.find('.'))}});
        }
        return json{{"data", rows}};
    });

    router.get("/users/(\\d+)/permissions", managers, [&store](Call& c) {
        const int64_t id = c.id();
        return store.read([&](Db& db) {
            check_own_user(db, c.user().company_id, id);
            auto u = db.prepare("SELECT name FROM users WHERE id = ?");
            u.bind(1, id);
            // check_own_user has found this row in the same read, so step yields it. The statement
            // stays on the row until the name is read into the answer below.
            u.step();
            json roles = json::array();
            std::set<std::string> from;
            auto r = db.prepare(
                "SELECT r.name, r.permissions FROM roles r JOIN user_roles ur ON ur.role_id = r.id WHERE ur.user_id = ? "
                "ORDER BY r.id");
            r.bind(1, id);
            while (r.step()) {
                roles.push_back(r.text(0));
                for (const auto& p : as_set(parse_list(r.text(1)))) from.insert(p);
            }
            json from_roles = json::array();
            // The star swallows the rest: roles that add up to {"*", "sales.view"} are reported as
            // ["*"]. Overrides are sent beside this list and are not merged into it.
            if (from.count("*"))
                from_roles.push_back("*");
            else
                for (const auto& p : from) from_roles.push_back(p);
            return json{{"data",
                         {{"user", {{"id", id}, {"name", u.text(0)}}},
                          {"roles", roles},
                          {"from_roles", from_roles},
                          {"overrides", overrides_of(db, id)}}}};
        });
    });

    router.put("/users/(\\d+)/permissions", managers, [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        // `it` points into `body` and is used again inside the write callback, so `body` has to
        // stay alive and unchanged until then.
        const auto it = body.find("overrides");
        if (it == body.end() || !it->is_object()) throw invalid("overrides", "The overrides must be a map of rights.");
        // The whole map is checked before anything is written, and a `false` entry has to name a
        // catalogue permission just as a `true` one does.
        for (auto o = it->begin(); o != it->end(); ++o) {
            if (!o.value().is_boolean()) throw invalid("overrides", "Each override is true or false.");
            if (!in_catalogue(o.key())) throw invalid("overrides", "The permission " + o.key().substr(0, 60) + " is unknown.");
        }
        return store.write([&](Db& db) {
            check_own_user(db, c.user().company_id, id);
            // Nobody changes the rights of a user who holds more than they do.
            if (!holds_all_of(c.user(), user_rights(db, id))) throw ApiError(403, "You cannot change the rights of this user.");
            const json before = overrides_of(db, id);
            std::set<std::string> given;
            // Collects the overrides that turn to true. With {"sales.view": true} stored, sending
            // {"sales.view": true, "sales.cancel": true, "audit.view": false} gives
            // {sales.cancel}; a key not stored yet reads as null, which differs from true.
            for (auto o = it->begin(); o != it->end(); ++o)
                if (o.value() == true && before.value(o.key(), json()) != true) given.insert(o.key());
            check_may_give(c.user(), given);
            // The sent map replaces the stored one as a whole, so a key left out is gone
            // afterwards and {} clears them all.
            db.prepare("UPDATE users SET overrides = ? WHERE id = ?").bind(1, to_text(*it)).bind(2, id).run();
            AuditEvent e = audit_event_for(c, AuditKind::Always, "permission_changed", kRolesUserType, id);
            e.description = "User rights changed.";
            e.old_values = {{"overrides", before}};
            e.new_values = {{"overrides", *it}};
            audit(db, e, clock);
            return json{{"message", "User rights saved."}};
        });
    });
}

}  // namespace devserver
