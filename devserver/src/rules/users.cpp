/*
 * Serves the user accounts of one company over HTTP: listing, reading, creating and changing them,
 * ending their sessions and resetting two-step login. A request body goes through check_input,
 * which gathers field errors into a UserInput, and the handler then writes it and reads the row
 * back with find_user for both the answer and the audit entry. Before touching an existing account
 * the handlers call check_may_change_user, and roles being handed out are checked with
 * check_may_give, so callers can neither alter someone above them nor grant more than they hold.
 * Session ids are dropped from the shared SessionActivity only after the database write has
 * returned.
 */
#include "rules/users.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>

#include "collections.h"
#include "crypto.h"
#include "rules/audit.h"
#include "rules/auth.h"
#include "rules/input_checks.h"
#include "rules/roles.h"

namespace devserver {

namespace {

const char* kUsersUserType = "App\\Models\\User";
// Holding one of these rights gets whole user rows from the list; callers who hold only a right
// from kPickerReaders get id and name of active users.
const std::vector<std::string> kFullReaders = {"users.manage", "roles.manage", "settings.manage", "audit.view"};
const std::vector<std::string> kPickerReaders = {"accounts.voucher", "reports.view", "reports.financial"};
const ApiError kAboveYou(403, "You cannot change this user: they hold rights you do not have.");

// NULL and the empty string both come out as JSON null, so clients see a single form of "not set".
json users_opt_text(const Stmt& s, int col) { return s.is_null(col) || s.text(col).empty() ? json(nullptr) : json(s.text(col)); }

// user_json reads these columns by position, 0 to 10, so a column added or moved here must be
// matched there. The LEFT JOIN keeps a user whose branch is unset or has no matching record; with
// a branch id but no name found, the answer carries an empty branch name.
const char* kUsersSelect =
    "SELECT u.id, u.name, u.email, u.username, u.phone, u.branch_id, u.is_active, u.is_super_admin, u.last_login_at, "
    "u.preferences, json_extract(b.body, '$.name') FROM users u LEFT JOIN records b ON b.id = u.branch_id AND "
    "b.collection = 'branches' AND b.company_id = u.company_id";

// Expects a statement already stepped onto a kUsersSelect row. The roles come from a second query
// for each user, so a full page of 50 users runs 50 of them.
json user_json(Db& db, const Stmt& s) {
    const int64_t id = s.int64(0);
    json roles = json::array();
    auto r = db.prepare("SELECT r.id, r.name FROM roles r JOIN user_roles ur ON ur.role_id = r.id WHERE ur.user_id = ? ORDER BY r.id");
    r.bind(1, id);
    while (r.step()) roles.push_back({{"id", r.int64(0)}, {"name", r.text(1)}});
    // Parsing with exceptions turned off gives a discarded value for broken text, which is not an
    // object and so is answered as {} below instead of failing the whole request.
    json prefs = json::parse(s.text(9), nullptr, false);
    return {{"id", id},
            {"name", s.text(1)},
            {"email", s.text(2)},
            {"username", users_opt_text(s, 3)},
            {"phone", users_opt_text(s, 4)},
            {"branch_id", s.is_null(5) ? json(nullptr) : json(s.int64(5))},
            {"branch", s.is_null(5) ? json(nullptr) : json{{"id", s.int64(5)}, {"name", s.is_null(10) ? json("") : json(s.text(10))}}},
            {"is_active", s.int64(6) != 0},
            {"is_super_admin", s.int64(7) != 0},
            {"roles", roles},
            {"last_login_at", s.is_null(8) ? json(nullptr) : json(iso_time(s.int64(8)))},
            {"preferences", prefs.is_object() ? prefs : json::object()}};
}

// Looks up by id and company together: a user of another company gives nullopt just like an id
// that does not exist, and callers turn both into the same 404.
std::optional<json> find_user(Db& db, int64_t company, int64_t id) {
    auto s = db.prepare(std::string(kUsersSelect) + " WHERE u.id = ? AND u.company_id = ?");
    s.bind(1, id).bind(2, company);
    if (!s.step()) return std::nullopt;
    return user_json(db, s);
}

// A sent text member: trimmed, empty when absent or null; 422 when it is not text.
std::string text_field(const json& body, const char* name, json& errors) {
    const auto it = body.find(name);
    if (it == body.end() || it->is_null()) return {};
    if (!it->is_string()) {
        // The empty result returned along with this error looks like an absent member, so callers
        // check the errors object before adding a "required" message.
        errors[name].push_back(std::string("The ") + name + " must be text.");
        return {};
    }
    return trim_blanks(it->get<std::string>());
}

// Checked input of a create or an update. The sent_ flags tell "left out" from "sent empty": an
// update keeps the old phone in the first case and clears it in the second. For is_active and
// role_ids an empty optional means not sent, and an empty password means no change.
struct UserInput {
    std::string name, email, username, phone, password;
    std::optional<int64_t> branch_id;
    std::optional<bool> is_active;
    std::optional<std::vector<int64_t>> role_ids;
    bool sent_name = false, sent_email = false, sent_username = false, sent_phone = false, sent_branch = false;
};

// Collects every field error of a create (`creating`) or an update into one 422.
UserInput check_input(Db& db, int64_t company, const json& body, bool creating, int64_t self) {
    // Errors are gathered as field name to list of messages, so a form can show them all at once.
    json errors = json::object();
    UserInput in;
    // A create treats name, email and branch as sent even when they are missing, which makes them
    // required. An update requires them only if their key is present, so a null name there is
    // still refused. Username and phone are optional in both.
    in.sent_name = creating || body.contains("name");
    in.sent_email = creating || body.contains("email");
    in.sent_username = body.contains("username");
    in.sent_phone = body.contains("phone");
    in.sent_branch = creating || body.contains("branch_id");
    in.name = text_field(body, "name", errors);
    in.email = text_field(body, "email", errors);
    in.username = text_field(body, "username", errors);
    in.phone = text_field(body, "phone", errors);
    // Skipped when text_field has already refused the member's type, so a numeric name gets one
    // message, not two.
    if (in.sent_name && in.name.empty() && !errors.contains("name")) errors["name"].push_back("The name field is required.");
    if (in.name.size() > 120) errors["name"].push_back("The name may not be longer than 120 characters.");
    if (in.sent_email) {
        static const std::regex email("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$");
        if (in.email.empty()) {
            if (!errors.contains("email")) errors["email"].push_back("The email field is required.");
        } else if (in.email.size() > 190 || !std::regex_match(in.email, email)) {
            errors["email"].push_back("The email must be a valid email address.");
        } else {
            // Addresses are compared without regard to case within the company. Leaving out `self`
            // lets an update send back the user's own unchanged address; a create has no row of
            // its own yet and passes 0.
            auto s = db.prepare("SELECT 1 FROM users WHERE company_id = ? AND lower(email) = lower(?) AND id <> ?");
            s.bind(1, company).bind(2, in.email).bind(3, self);
            if (s.step()) errors["email"].push_back("The email has already been taken.");
        }
    }
    // An empty username skips both checks: it is stored as NULL and so never clashes with another
    // user who has none.
    if (!in.username.empty()) {
        static const std::regex login("^[A-Za-z0-9_-]{1,60}$");
        if (!std::regex_match(in.username, login)) {
            errors["username"].push_back("The username may only contain letters, numbers, - and _.");
        } else {
            auto s = db.prepare("SELECT 1 FROM users WHERE company_id = ? AND lower(username) = lower(?) AND id <> ?");
            s.bind(1, company).bind(2, in.username).bind(3, self);
            if (s.step()) errors["username"].push_back("The username has already been taken.");
        }
    }
    if (in.phone.size() > 20) errors["phone"].push_back("The phone may not be longer than 20 characters.");
    if (in.sent_branch) {
        in.branch_id = whole_id_member(body, "branch_id");
        bool ok = false;
        if (in.branch_id) {
            // The id must belong to a branch record of the same company; one from another company
            // is refused as invalid.
            auto s = db.prepare("SELECT 1 FROM records WHERE collection = 'branches' AND company_id = ? AND id = ?");
            s.bind(1, company).bind(2, *in.branch_id);
            ok = s.step();
        }
        // An absent or null member is reported as required; a value that is there but unusable is
        // reported as invalid.
        if (!ok) errors["branch_id"].push_back(body.value("branch_id", json()).is_null() ? "The home branch is required."
                                                                                          : "The selected branch is invalid.");
    }
    if (body.contains("is_active")) {
        if (!body["is_active"].is_boolean())
            errors["is_active"].push_back("The active field must be true or false.");
        else
            in.is_active = body["is_active"].get<bool>();
    }
    // On an update without role_ids the optional stays empty, which the handler reads as "keep the
    // present roles".
    if (creating || body.contains("role_ids")) {
        const json ids = body.value("role_ids", json());
        std::vector<int64_t> out;
        bool bad = !ids.is_array();
        if (!bad)
            for (const auto& x : ids) {
                // One bad entry refuses the whole list, and a fraction-typed number such as 2.0
                // counts as bad.
                if (!x.is_number_integer()) {
                    bad = true;
                    break;
                }
                // Tying the role to the company keeps roles of another company from being assigned
                // by guessing their ids.
                auto s = db.prepare("SELECT 1 FROM roles WHERE id = ? AND company_id = ?");
                s.bind(1, x.get<int64_t>()).bind(2, company);
                if (!s.step()) {
                    bad = true;
                    break;
                }
                // Repeats are dropped, first place kept: [3, 1, 3] becomes [3, 1]. The handlers
                // insert one user_roles row for each entry, and the update compares this list with
                // the stored one, so both count on it having no repeats.
                if (std::find(out.begin(), out.end(), x.get<int64_t>()) == out.end()) out.push_back(x.get<int64_t>());
            }
        if (bad)
            errors["role_ids"].push_back("The selected roles are invalid.");
        else if (out.empty())
            errors["role_ids"].push_back("Select at least one role.");
        else
            in.role_ids = out;
    }
    // The password is taken as sent, without the trimming text fields get, so blanks at either end
    // remain part of it. Null counts as absent.
    const json pw = body.value("password", json());
    if (!pw.is_null() && !pw.is_string()) {
        errors["password"].push_back("The password must be text.");
    } else {
        in.password = pw.is_string() ? pw.get<std::string>() : "";
        // A create needs a password; an update with an empty one passes and leaves the stored hash
        // alone.
        if (creating && in.password.empty())
            errors["password"].push_back("The password field is required.");
        else if (!in.password.empty() && !strong_password(in.password))
            errors["password"].push_back("The password must be at least 8 characters with a letter and a number.");
    }
    if (!errors.empty()) {
        // The first message of the first field in the object becomes the headline; the full set
        // travels with it.
        std::string first = errors.begin().value()[0];
        throw ApiError(422, first, "", errors);
    }
    // Reaching this point on a create means branch_id and role_ids are set, which lets the create
    // handler dereference them without a test.
    return in;
}

// Sorted by id because the update handler compares this list element by element with a sorted new
// one.
std::vector<int64_t> role_ids_of(Db& db, int64_t user) {
    std::vector<int64_t> out;
    auto s = db.prepare("SELECT role_id FROM user_roles WHERE user_id = ? ORDER BY role_id");
    s.bind(1, user);
    while (s.step()) out.push_back(s.int64(0));
    return out;
}

// The rights the roles give together ("*" for the administrator's role).
std::set<std::string> rights_of_roles(Db& db, const std::vector<int64_t>& roles) {
    // A set, so a right given by several roles appears once and can be taken out with a single
    // erase.
    std::set<std::string> out;
    for (int64_t id : roles) {
        auto s = db.prepare("SELECT permissions FROM roles WHERE id = ?");
        s.bind(1, id);
        if (!s.step()) continue;
        // A permission list that does not parse, or is not an array, adds no rights rather than
        // raising an error.
        json list = json::parse(s.text(0), nullptr, false);
        if (list.is_array())
            for (const auto& p : list)
                if (p.is_string()) out.insert(p.get<std::string>());
    }
    return out;
}

// Gives the names in the order of the ids passed in; an id without a role row is left out.
json role_names(Db& db, const std::vector<int64_t>& roles) {
    json out = json::array();
    for (int64_t id : roles) {
        auto s = db.prepare("SELECT name FROM roles WHERE id = ?");
        s.bind(1, id);
        if (s.step()) out.push_back(s.text(0));
    }
    return out;
}

// A lighter find_user for handlers that need no user data, with the same 404 for a missing user
// and one of another company.
void check_own(Db& db, int64_t company, int64_t id) {
    auto s = db.prepare("SELECT 1 FROM users WHERE id = ? AND company_id = ?");
    s.bind(1, id).bind(2, company);
    if (!s.step()) throw ApiError(404, "Not found.");
}

// The fields an audit row shows of a user: never the password or two-step state.
json audit_fields(const json& u) {
    json out = json::object();
    for (const char* k : {"name", "email", "username", "phone", "branch_id", "is_active"})
        if (u.contains(k)) out[k] = u[k];
    return out;
}

// `full` decides the columns, the fields searched and whether inactive users show. A picker
// searches names only, so it cannot be used to probe emails or usernames.
json list_users(Db& db, const Call& c, bool full) {
    const int64_t page = int_param(c.req, "page", 1, 1, INT32_MAX);
    const int64_t per_page = int_param(c.req, "per_page", full ? 50 : 25, 1, 500);
    const std::string dir = c.req.get_param_value("dir");
    if (!dir.empty() && dir != "asc" && dir != "desc") throw invalid("dir", "The direction is asc or desc.");
    // An empty search matches every row through the :search = '' branch. instr looks for a plain
    // substring, so % and _ in the search have no special meaning.
    const std::string search = trim_blanks(c.req.get_param_value("search"));
    // The pickers list the active users; the users screen every one.
    const std::string where =
        std::string(" WHERE u.company_id = :company") + (full ? "" : " AND u.is_active = 1") +
        " AND (:search = '' OR instr(lower(u.name), lower(:search)) > 0" +
        (full ? " OR instr(lower(COALESCE(u.email, '')), lower(:search)) > 0 OR instr(lower(COALESCE(u.username, '')), "
                "lower(:search)) > 0)"
              : ")");
    // Count and page share one WHERE text, which keeps the total in step with the rows. Both
    // selects must therefore name the users table `u`.
    auto count = db.prepare("SELECT COUNT(*) FROM users u" + where);
    count.bind(":company", c.user().company_id).bind(":search", search);
    count.step();
    const int64_t total = count.int64(0);
    // `dir` only picks between two fixed words and is never pasted into the SQL. The id breaks
    // ties between equal names; without it a user could show up on two pages or on none.
    const std::string order = std::string(" ORDER BY u.name COLLATE NOCASE ") + (dir == "desc" ? "DESC" : "ASC") + ", u.id";
    auto s = db.prepare((full ? std::string(kUsersSelect) : std::string("SELECT u.id, u.name FROM users u")) + where + order +
                        " LIMIT :limit OFFSET :offset");
    // Pages count from 1: page 3 at 50 a page skips 100 rows.
    s.bind(":company", c.user().company_id).bind(":search", search).bind(":limit", per_page).bind(":offset", (page - 1) * per_page);
    json rows = json::array();
    while (s.step()) rows.push_back(full ? user_json(db, s) : json{{"id", s.int64(0)}, {"name", s.text(1)}});
    return page_answer(std::move(rows), total, page, per_page);
}

}  // namespace

// The actor must hold all the rights the target user holds, otherwise 403. Handlers call it inside
// their write and before their first change.
void check_may_change_user(Db& db, const Principal& actor, int64_t user) {
    if (!holds_all_of(actor, user_rights(db, user))) throw kAboveYou;
}

// Accepts 8 to 200 bytes with at least one letter and one digit: "abcdefg1" passes, "abcdefgh"
// does not.
bool strong_password(const std::string& password) {
    bool letter = false, digit = false;
    // The unsigned type matters: isalpha and isdigit are undefined for negative values, which
    // bytes of non-ASCII text can be as plain char.
    for (unsigned char c : password) {
        if (std::isalpha(c)) letter = true;
        if (std::isdigit(c)) digit = true;
    }
    return password.size() >= 8 && password.size() <= 200 && letter && digit;
}

// The handlers keep a reference to the store, so it must outlive the router; clock and activity
// are captured by copy, the latter sharing ownership.
void register_users(Router& router, Store& store, Clock clock, std::shared_ptr<SessionActivity> activity) {
    // The list route is open to both groups together, and its handler then decides which form the
    // caller gets.
    std::vector<std::string> readers = kFullReaders;
    readers.insert(readers.end(), kPickerReaders.begin(), kPickerReaders.end());
    const Access managers = Access::rights({"users.manage"});

    router.get("/users", Access::rights(readers), [&store](Call& c) {
        const bool full = c.user().can_any(kFullReaders);
        return store.read([&](Db& db) { return list_users(db, c, full); });
    });

    router.get("/users/(\\d+)", managers, [&store](Call& c) {
        return store.read([&](Db& db) {
            auto u = find_user(db, c.user().company_id, c.id());
            if (!u) throw ApiError(404, "Not found.");
            return json{{"data", *u}};
        });
    });

    router.post("/users", managers, [&store, clock](Call& c) {
        const json body = c.body();
        // A password that is not text becomes empty here instead of throwing, so check_input can
        // report it alongside the other field errors.
        const std::string hash_input = body.value("password", json()).is_string() ? body["password"].get<std::string>() : "";
        return store.write([&](Db& db) {
            const UserInput in = check_input(db, c.user().company_id, body, true, 0);
            // Checked before the insert: the new user's roles together may not give more than the
            // caller may hand out.
            check_may_give(c.user(), rights_of_roles(db, *in.role_ids));
            // An empty username or phone goes in as NULL, and a user is active unless the request
            // says otherwise.
            db.prepare(
                  "INSERT INTO users(company_id, name, email, username, phone, branch_id, is_active, password_hash, "
                  "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .bind_all({c.user().company_id, in.name, in.email, in.username.empty() ? SqlValue(nullptr) : SqlValue(in.username),
                           in.phone.empty() ? SqlValue(nullptr) : SqlValue(in.phone), *in.branch_id,
                           int64_t{in.is_active.value_or(true)}, crypto::hash_password(hash_input), iso_time(clock())})
                .run();
            // Must be read before the user_roles inserts below, which would replace the last
            // insert id with their own.
            const int64_t id = db.last_insert_id();
            for (int64_t r : *in.role_ids)
                db.prepare("INSERT INTO user_roles(user_id, role_id) VALUES (?, ?)").bind(1, id).bind(2, r).run();
            // Read back so that the answer and the audit entry show what was stored, including the
            // branch and role names.
            const json saved = *find_user(db, c.user().company_id, id);
            AuditEvent e = audit_event_for(c, AuditKind::Config, "created", kUsersUserType, id);
            e.description = "User " + in.name + " created.";
            e.new_values = audit_fields(saved);
            audit(db, e, clock);
            // Roles get an entry of their own, since audit_fields does not carry them. The old
            // list is empty because the user is new.
            AuditEvent p = audit_event_for(c, AuditKind::Always, "permission_changed", kUsersUserType, id);
            p.description = "Roles of " + in.name + " set.";
            p.old_values = {{"roles", json::array()}};
            p.new_values = {{"roles", role_names(db, *in.role_ids)}};
            audit(db, p, clock);
            c.status = 201;
            return json{{"data", saved}, {"message", "User saved."}};
        });
    });

    router.put("/users/(\\d+)", managers, [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        return store.write([&](Db& db) {
            // The state before the change serves three ends: the 404, the values for members not
            // sent, and the old side of the audit entry.
            auto before = find_user(db, c.user().company_id, id);
            if (!before) throw ApiError(404, "Not found.");
            // Comes before the input check, so a caller without enough rights gets the 403 and no
            // field errors.
            check_may_change_user(db, c.user(), id);
            const UserInput in = check_input(db, c.user().company_id, body, false, id);
            const std::vector<int64_t> old_roles = role_ids_of(db, id);
            std::vector<int64_t> new_roles = in.role_ids.value_or(old_roles);
            // The request may list roles in any order: [5, 2] against stored 2 and 5 is no change
            // once sorted, and then neither the role rows nor a permission entry is written.
            std::sort(new_roles.begin(), new_roles.end());
            const bool roles_change = new_roles != old_roles;
            const bool password_change = !in.password.empty();
            if (roles_change) {
                std::set<std::string> given = rights_of_roles(db, new_roles);
                // Only rights the user gains are checked. Going from roles that give {a, b} to
                // roles that give {b, c} leaves {c}; merely removing roles leaves nothing to
                // check. The old rights were already covered by check_may_change_user.
                for (const auto& r : rights_of_roles(db, old_roles)) given.erase(r);
                check_may_give(c.user(), given);
            }
            // Only fixed text is joined into the statement; values are bound. The optional parts
            // must follow the same conditions as their bind calls further down, or a parameter
            // would be left without a value or a value without a parameter.
            std::string sets = "name = :name, email = :email, username = :username, phone = :phone, branch_id = :branch";
            if (in.is_active) sets += ", is_active = :active";
            if (password_change) sets += ", password_hash = :hash";
            auto s = db.prepare("UPDATE users SET " + sets + " WHERE id = :id");
            s.bind(":name", in.sent_name ? in.name : before->value("name", std::string()));
            s.bind(":email", in.sent_email ? in.email : before->value("email", std::string()));
            // These are JSON null when unset, and value() with a string default would throw on
            // that, hence the is_string tests below.
            const json old_username = (*before)["username"], old_phone = (*before)["phone"];
            s.bind(":username", in.sent_username ? (in.username.empty() ? SqlValue(nullptr) : SqlValue(in.username))
                                : old_username.is_string() ? SqlValue(old_username.get<std::string>()) : SqlValue(nullptr));
            s.bind(":phone", in.sent_phone ? (in.phone.empty() ? SqlValue(nullptr) : SqlValue(in.phone))
                             : old_phone.is_string() ? SqlValue(old_phone.get<std::string>()) : SqlValue(nullptr));
            // No sent flag is needed here: check_input refuses a branch that was sent but is not
            // valid, so an empty optional can only mean it was left out.
            const json old_branch = (*before)["branch_id"];
            s.bind(":branch", in.branch_id ? SqlValue(*in.branch_id)
                              : old_branch.is_number() ? SqlValue(old_branch.get<int64_t>()) : SqlValue(nullptr));
            if (in.is_active) s.bind(":active", int64_t{*in.is_active});
            if (password_change) s.bind(":hash", crypto::hash_password(in.password));
            s.bind(":id", id);
            s.run();
            if (roles_change) {
                // The role rows are replaced as a whole, so removed and added roles need no
                // separate handling.
                db.prepare("DELETE FROM user_roles WHERE user_id = ?").bind(1, id).run();
                for (int64_t r : new_roles)
                    db.prepare("INSERT INTO user_roles(user_id, role_id) VALUES (?, ?)").bind(1, id).bind(2, r).run();
            }
            const json saved = *find_user(db, c.user().company_id, id);
            AuditEvent e = audit_event_for(c, AuditKind::Config, "updated", kUsersUserType, id);
            // The password is not among the audited fields, so this sentence is the only trace of
            // its change in the entry.
            e.description = "User " + saved.value("name", std::string()) + " changed." + (password_change ? " Password changed." : "");
            e.old_values = audit_fields(*before);
            e.new_values = audit_fields(saved);
            audit(db, e, clock);
            if (roles_change) {
                AuditEvent p = audit_event_for(c, AuditKind::Always, "permission_changed", kUsersUserType, id);
                p.description = "Roles of " + saved.value("name", std::string()) + " changed.";
                p.old_values = {{"roles", role_names(db, old_roles)}};
                p.new_values = {{"roles", role_names(db, new_roles)}};
                audit(db, p, clock);
            }
            return json{{"data", saved}, {"message", "User saved."}};
        });
    });

    // Ends one session of a user. The first id in the path is the user, the second the session.
    router.del("/users/(\\d+)/sessions/(\\d+)", managers, [&store, activity](Call& c) {
        const int64_t user = c.id(1), session = c.id(2);
        store.write([&](Db& db) {
            check_own(db, c.user().company_id, user);
            check_may_change_user(db, c.user(), user);
            // Matching on the user as well keeps a session of somebody else from being ended
            // through this path, past the rights check on the named user; such a pair deletes
            // nothing and gives 404.
            db.prepare("DELETE FROM sessions WHERE id = ? AND user_id = ?").bind(1, session).bind(2, user).run();
            if (db.changes() == 0) throw ApiError(404, "Not found.");
        });
        // Runs after the write, so a request that ends in 403 or 404 leaves the activity record as
        // it was.
        activity->forget(session);
        return json{{"message", "Device signed out."}};
    });

    router.post("/users/(\\d+)/sessions/revoke-all", managers, [&store, activity](Call& c) {
        const int64_t user = c.id();
        std::vector<int64_t> ended;
        store.write([&](Db& db) {
            check_own(db, c.user().company_id, user);
            check_may_change_user(db, c.user(), user);
            // The ids are collected before the delete because afterwards there is nothing left to
            // tell which sessions to forget.
            auto q = db.prepare("SELECT id FROM sessions WHERE user_id = ?");
            q.bind(1, user);
            while (q.step()) ended.push_back(q.int64(0));
            db.prepare("DELETE FROM sessions WHERE user_id = ?").bind(1, user).run();
        });
        for (int64_t s : ended) activity->forget(s);
        const size_t n = ended.size();
        // Having no sessions is not an error: it answers "0 devices.", while one gives "1 device."
        return json{{"message", "Signed out of " + std::to_string(n) + " device" + (n == 1 ? "." : "s.")}};
    });

    // Takes two-step login off an account and signs it out everywhere.
    router.post("/users/(\\d+)/2fa/reset", managers, [&store, clock, activity](Call& c) {
        const int64_t user = c.id();
        std::vector<int64_t> ended;
        const std::string name = store.write([&](Db& db) {
            auto u = find_user(db, c.user().company_id, user);
            if (!u) throw ApiError(404, "Not found.");
            check_may_change_user(db, c.user(), user);
            // Clears the active secret, a pending one from an unfinished setup and the
            // confirmation time, so no half-set state remains. Recovery codes and open challenges
            // belong to the old secret and go with it.
            db.prepare(
                  "UPDATE users SET totp_secret = NULL, totp_pending = NULL, totp_confirmed_at = NULL WHERE id = ?")
                .bind(1, user)
                .run();
            db.prepare("DELETE FROM recovery_codes WHERE user_id = ?").bind(1, user).run();
            db.prepare("DELETE FROM challenges WHERE user_id = ?").bind(1, user).run();
            auto q = db.prepare("SELECT id FROM sessions WHERE user_id = ?");
            q.bind(1, user);
            while (q.step()) ended.push_back(q.int64(0));
            db.prepare("DELETE FROM sessions WHERE user_id = ?").bind(1, user).run();
            AuditEvent e = audit_event_for(c, AuditKind::Config, "updated", kUsersUserType, user);
            e.description = "Two-factor authentication reset; signed out everywhere.";
            audit(db, e, clock);
            // The name is handed out of the write for the message below, as the user row is local
            // to the callback.
            return u->value("name", std::string());
        });
        for (int64_t s : ended) activity->forget(s);
        return json{{"message", "Two-factor authentication removed for " + name + "."}};
    });
}

}  // namespace devserver
