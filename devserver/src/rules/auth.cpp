/*
 * Signs people in, turns each request's bearer token into a Principal, and runs the routes for
 * two-step codes, sessions and the security policy. A login leads from the password to a session
 * or to a short-lived challenge, which a second route exchanges for a session through the same
 * open_session. After that, authenticate finds the session by its token's hash, checks expiry,
 * idle time and user, and works out rights and branch. The handlers share one Auth object and one
 * SessionActivity, whose last-use times can be newer than the sessions table. Tokens and recovery
 * codes are stored as hashes, authenticator secrets sealed.
 */
#include "rules/auth.h"
#include "rules/admin.h"
#include "rules/support_access.h"
#include "rules/compatibility.h"
#include "rules/audit.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "crypto.h"
#include "rules/input_checks.h"

namespace devserver {

namespace {

// Lifetimes are in seconds: 43200 for a session, counted from sign-in and not extended by use, and
// 300 for a challenge.
constexpr int64_t kTokenLifetime = 12 * 3600;
constexpr int64_t kChallengeLifetime = 5 * 60;
constexpr int kChallengeTries = 5;
const char* kBadCredentials = "These credentials do not match our records.";
const char* kChallengeExpired = "The sign-in challenge has expired - sign in again.";

std::string auth_lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A number is accepted as its JSON text, so a code sent as 123456 reads like "123456". Missing,
// null, boolean and nested values give an empty string, which callers treat as not supplied.
std::string auth_text_member(const json& body, const std::string& key) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();
    return {};
}

// The fallback replaces text that does not parse, not valid JSON of another type. A caller that
// needs an object or a list must still check for it, as apply_rights and company_json do.
json auth_parse_or(const std::string& text, json fallback) {
    json v = json::parse(text, nullptr, false);
    return v.is_discarded() ? fallback : v;
}

// Percent-encodes byte by byte: a space (0x20) becomes %20, a plus sign %2B, and a two-byte UTF-8
// letter two escapes. The unsigned loop variable keeps both hex indexes between 0 and 15 for bytes
// above 127.
std::string url_component(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '@' || c == '.' || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// What the authenticator and the session answer need of a user.
struct UserRow {
    // An id of 0 means no known user, as in a failed sign-in that fits nobody; a company_id of 0
    // means platform staff; a home_branch of 0 means no branch.
    int64_t id = 0, company_id = 0, home_branch = 0;
    std::string name, email, username, phone, password_hash;
    bool active = true, super_admin = false;
    json overrides = json::object(), preferences = json::object();
    // Both secrets are held sealed, as the database has them. totp_pending waits for its first
    // correct code, and totp_confirmed_at is what marks two-step sign-in as on. totp_last_step is
    // the newest time step already spent, so later codes must lie beyond it.
    std::optional<std::string> totp_secret, totp_pending;
    std::optional<int64_t> totp_confirmed_at;
    int64_t totp_last_step = 0;
};

// user_from reads these sixteen columns by position, 0 to 15, so the list and that function must
// change together. Queries that add columns count on the number too: the login query reads its
// company code at 16, and authenticate, with four columns in front, reads its extras at 20 and 21.
const char* kUserColumns =
    "u.id, u.company_id, COALESCE(u.branch_id, 0), u.name, COALESCE(u.email, ''), COALESCE(u.username, ''), "
    "COALESCE(u.phone, ''), u.password_hash, u.is_active, u.is_super_admin, u.overrides, u.preferences, "
    "u.totp_secret, u.totp_pending, u.totp_confirmed_at, u.totp_last_step";

// The argument c is the position of the first user column, for queries that select other things
// before it.
UserRow user_from(const Stmt& s, int c = 0) {
    UserRow u;
    u.id = s.int64(c + 0);
    u.company_id = s.int64(c + 1);
    u.home_branch = s.int64(c + 2);
    u.name = s.text(c + 3);
    u.email = s.text(c + 4);
    u.username = s.text(c + 5);
    u.phone = s.text(c + 6);
    u.password_hash = s.text(c + 7);
    u.active = s.int64(c + 8) != 0;
    u.super_admin = s.int64(c + 9) != 0;
    u.overrides = auth_parse_or(s.text(c + 10), json::object());
    u.preferences = auth_parse_or(s.text(c + 11), json::object());
    u.totp_secret = s.opt_text(c + 12);
    u.totp_pending = s.opt_text(c + 13);
    if (!s.is_null(c + 14)) u.totp_confirmed_at = s.int64(c + 14);
    u.totp_last_step = s.int64(c + 15);
    return u;
}

std::optional<UserRow> load_user(Db& db, int64_t id) {
    auto s = db.prepare(std::string("SELECT ") + kUserColumns + " FROM users u WHERE u.id = ?");
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return user_from(s);
}

struct Policy {
    bool require_2fa = false;
    int64_t idle_minutes = 0;
};

// A company without a row, such as company 0, gets the defaults: no two-step requirement and no
// idle limit.
Policy load_policy(Db& db, int64_t company_id) {
    auto s = db.prepare("SELECT require_2fa, session_idle_minutes FROM companies WHERE id = ?");
    s.bind(1, company_id);
    Policy p;
    if (s.step()) p = {s.int64(0) != 0, s.int64(1)};
    return p;
}

// Roles ∪ true overrides − false overrides; "*" with a blocked right becomes the
// catalogue without it.
void apply_rights(Db& db, const UserRow& u, Principal& p) {
    std::set<std::string> rights;
    // Rights of several roles add up. A role whose permissions are not a list, or an entry that is
    // not a string, adds nothing.
    auto s = db.prepare("SELECT r.permissions FROM roles r JOIN user_roles ur ON ur.role_id = r.id WHERE ur.user_id = ?");
    s.bind(1, u.id);
    while (s.step()) {
        json perms = auth_parse_or(s.text(0), json::array());
        if (perms.is_array())
            for (const auto& x : perms)
                if (x.is_string()) rights.insert(x.get<std::string>());
    }
    // Blocks are gathered apart and taken away at the end, so a false override wins over a role
    // that grants the same right, whatever order the two are read in.
    std::set<std::string> blocked;
    if (u.overrides.is_object())
        for (auto it = u.overrides.begin(); it != u.overrides.end(); ++it) {
            if (!it.value().is_boolean()) continue;
            if (it.value().get<bool>())
                rights.insert(it.key());
            else
                blocked.insert(it.key());
        }
    // The star cannot express an exception, so a block forces it to be written out. A role with
    // "*" and the override sales.cancel: false ends with 43 of the 44 catalogue rights and
    // all_rights false. A new right missing from permission_catalogue would therefore be lost to
    // such a user, while a plain "*" holder keeps it.
    if (rights.count("*")) {
        if (blocked.empty()) {
            p.all_rights = true;
            rights = {"*"};
        } else {
            rights.erase("*");
            for (const auto& r : permission_catalogue()) rights.insert(r);
        }
    }
    for (const auto& b : blocked) rights.erase(b);
    // For a super admin the flag is set after the blocks, so overrides do not limit all_rights,
    // although the rights set itself still lacks the blocked names.
    if (u.super_admin) p.all_rights = true;
    p.rights = std::move(rights);
}

// Full rights open every branch of the company; otherwise the home branch is the sole choice. A
// user with neither gets an empty list, and authenticate then refuses whatever branch the request
// names.
std::vector<int64_t> allowed_branches(Db& db, const UserRow& u, const Principal& p) {
    std::vector<int64_t> out;
    if (p.all_rights) {
        auto s = db.prepare("SELECT id FROM records WHERE collection = 'branches' AND company_id = ? ORDER BY id");
        s.bind(1, u.company_id);
        while (s.step()) out.push_back(s.int64(0));
    } else if (u.home_branch) {
        out.push_back(u.home_branch);
    }
    return out;
}

// A branch as the session lists it; `details` adds what a printed bill's header reads.
json branch_json(Db& db, int64_t company_id, int64_t id, bool details = false) {
    auto s = db.prepare("SELECT id, body FROM records WHERE collection = 'branches' AND company_id = ? AND id = ?");
    s.bind(1, company_id).bind(2, id);
    if (!s.step()) return nullptr;
    // A body that does not parse or is not an object leaves its members null instead of throwing,
    // and a name that is not text becomes an empty string, so the branch still appears in the
    // list.
    const json body = json::parse(s.text(1), nullptr, false);
    auto member = [&body](const char* name) { return body.is_object() ? body.value(name, json()) : json(); };
    json out = {{"id", s.int64(0)}, {"name", member("name").is_string() ? member("name") : json("")}, {"code", member("code")}};
    if (details)
        for (const char* name : {"address", "phone", "gstin", "drug_licence_no"}) out[name] = member(name);
    return out;
}

json company_json(Db& db, int64_t id) {
    auto s = db.prepare("SELECT id, code, name, profile, settings FROM companies WHERE id = ?");
    s.bind(1, id);
    if (!s.step()) return nullptr;
    // The free-form profile is laid down first and the real columns over it, so a profile member
    // called id, code, name or settings cannot replace the stored one.
    json c = auth_parse_or(s.text(3), json::object());
    if (!c.is_object()) c = json::object();
    c["id"] = s.int64(0);
    c["code"] = s.text(1);
    c["name"] = s.text(2);
    c["settings"] = auth_parse_or(s.text(4), json::object());
    return c;
}

// A suspended company's users may not sign in; the console re-activates it.
void refuse_suspended(Db& db, int64_t company_id) {
    // Company 0 is the platform itself, which has no company to suspend.
    if (!company_id) return;
    // Servers built without the console have no suspension.
    if (!db.prepare("SELECT 1 FROM pragma_table_info('companies') WHERE name = 'is_active'").step()) return;
    auto s = db.prepare("SELECT is_active FROM companies WHERE id = ?");
    s.bind(1, company_id);
    // A company that is not found passes; an explicit 0 refuses. The error is filed under email,
    // so a login form shows it at the same field as bad credentials.
    if (s.step() && s.int64(0) == 0) throw invalid("email", "This company is suspended - contact Quillmere support.");
}

json financial_year_json(Db& db, int64_t company_id, const std::string& today) {
    // Picks one year in three steps: a year marked current comes first, then one whose dates
    // contain today, then the latest start. With none marked and today 2024-06-10, a year from
    // 2024-04-01 to 2025-03-31 beats both its neighbours. Dates are compared as text, which needs
    // the yyyy-mm-dd form.
    auto s = db.prepare(
        "SELECT json_extract(body, '$.name'), json_extract(body, '$.start_date'), json_extract(body, '$.end_date') "
        "FROM records WHERE collection = 'financial_years' AND company_id = ? "
        "ORDER BY COALESCE(json_extract(body, '$.is_current'), 0) DESC, "
        "(json_extract(body, '$.start_date') <= ? AND json_extract(body, '$.end_date') >= ?) DESC, "
        "json_extract(body, '$.start_date') DESC LIMIT 1");
    s.bind(1, company_id).bind(2, today).bind(3, today);
    if (!s.step()) return nullptr;
    return {{"name", s.text(0)}, {"start_date", s.text(1)}, {"end_date", s.text(2)}};
}

// Brings a session's stored last request up to date (never back).
void save_activity(Db& db, const SessionActivity::Write& w) {
    // The condition on last_used_at makes a late write harmless: if another write has already
    // stored 500, one carrying 480 changes neither the time nor the address.
    db.prepare("UPDATE sessions SET last_used_at = ?, ip = ? WHERE id = ? AND last_used_at < ?")
        .bind(1, w.at)
        .bind(2, w.ip)
        .bind(3, w.session_id)
        .bind(4, w.at)
        .run();
}

// State shared by the authenticator and the route handlers, which each hold the same object
// through a shared_ptr. The store is held by reference, so it must outlive the router's handlers.
// device_seen may be empty and is tested before each call.
struct Auth {
    Store& store;
    AuthConfig config;
    std::shared_ptr<SessionActivity> activity;
    std::string platform_domain;
    DeviceSeen device_seen;

    int64_t now() const { return config.clock(); }

    Principal principal_for(Db& db, const UserRow& u, int64_t branch, int64_t session_id) {
        Principal p;
        p.user_id = u.id;
        p.company_id = u.company_id;
        p.session_id = session_id;
        // Platform staff pass through apply_rights as well, and a super admin comes out of it with
        // all_rights set, so the clearing below has to come after this call.
        apply_rights(db, u, p);
        // Platform staff hold no shop rights: their work goes through /admin and its abilities.
        if (!u.company_id) {
            p.all_rights = false;
            p.rights.clear();
        }
        // A branch of 0 asks for the home branch, which may itself be 0. authenticate starts with
        // this and puts in the requested branch once it has been allowed.
        p.branch_id = branch ? branch : u.home_branch;
        // Platform staff are not forced into the set-up, because company 0 loads the default
        // policy.
        p.must_setup_two_factor = load_policy(db, u.company_id).require_2fa && !u.totp_confirmed_at;
        return p;
    }

    // The Principal must already be settled, since the rights, the branch list and the current
    // branch are taken from it and not worked out again.
    json session_json(Db& db, const UserRow& u, const Principal& p) {
        const Policy policy = load_policy(db, u.company_id);
        json branches = json::array();
        for (int64_t b : allowed_branches(db, u, p)) branches.push_back(branch_json(db, u.company_id, b));
        // Only the branch being worked in carries the bill header details; the entries of the list
        // stay short.
        const json branch = branch_json(db, u.company_id, p.branch_id, true);
        json perms = json::array();
        // With full rights the list is the single "*", even when a super admin's rights set holds
        // something else.
        if (p.all_rights)
            perms.push_back("*");
        else
            for (const auto& r : p.rights) perms.push_back(r);
        json out = {
            {"user",
             {{"id", u.id},
              {"name", u.name},
              {"email", u.email},
              {"username", u.username.empty() ? json(nullptr) : json(u.username)},
              {"phone", u.phone.empty() ? json(nullptr) : json(u.phone)},
              {"is_super_admin", u.super_admin},
              {"preferences", u.preferences}}},
            {"company", company_json(db, u.company_id)},
            {"branch", branch},
            {"branches", branches},
            {"permissions", perms},
            {"financial_year", financial_year_json(db, u.company_id, config.clock.date_at(now()))},
            {"security",
             {{"idle_timeout_minutes", policy.idle_minutes}, {"must_setup_two_factor", p.must_setup_two_factor}}},
            {"compatibility", u.company_id ? compatibility_json(db, u.company_id, p.branch_id, u.id) : json(nullptr)},
            {"experience_prompt", experience_prompt(db, p)},
        };
        // Runs last because it erases shop members that the object above has just filled and
        // extends the user entry.
        if (!u.company_id) add_platform_members(db, u, out);
        return out;
    }

    // Platform staff work outside any shop: no company or branch, their role's abilities
    // (always a list, empty for a role the server does not know) and the platform's domain.
    void add_platform_members(Db& db, const UserRow& u, json& out) {
        for (const char* k : {"company", "branch", "branches", "financial_year"}) out.erase(k);
        auto s = db.prepare("SELECT COALESCE(platform_role, '') FROM users WHERE id = ?");
        s.bind(1, u.id);
        const std::string role = s.step() ? s.text(0) : std::string();
        const std::string label = platform_role_label(db, role);
        out["user"]["platform_role_label"] = label.empty() ? json(nullptr) : json(label);
        // Abilities need the super admin flag as well as a role: platform staff without the flag
        // get an empty list whatever their role says.
        out["platform_abilities"] = u.super_admin ? platform_abilities(db, role) : json::array();
        out["platform_domain"] = platform_domain.empty() ? json(nullptr) : json(platform_domain);
    }

    // The bearer token's session, alive; 401 otherwise. One read; the session's last
    // request is written at most once a minute (see SessionActivity).
    Principal authenticate(const httplib::Request& req) {
        const std::string header = req.get_header_value("Authorization");
        // The scheme and its space take seven characters, compared without regard to case. A
        // header of seven or fewer holds no token and is refused before the database is asked.
        if (header.size() <= 7 || auth_lower(header.substr(0, 7)) != "bearer ") throw ApiError(401, "Unauthenticated.");
        const std::string hash = crypto::sha256_hex(trim_blanks(header.substr(7)));
        const std::string branch_header = trim_blanks(req.get_header_value("X-Branch-Id"));
        const int64_t t = now();
        // The read's lambda can return just the Principal, so what the steps after it need is
        // collected in these outer variables.
        int64_t session_id = 0, stored_last_used = 0;
        bool dead = false, branch_refused = false, support = false;
        Principal p = store.read([&](Db& db) {
            auto s = db.prepare(std::string("SELECT s.id, s.expires_at, s.last_used_at, COALESCE(c.session_idle_minutes, 0), ") +
                                kUserColumns +
                                ", s.kind, COALESCE(json_type(c.settings, '$.support_access_allowed'), '')"
                                " FROM sessions s JOIN users u ON u.id = s.user_id LEFT JOIN companies c ON c.id = "
                                "u.company_id WHERE s.token_hash = ?");
            s.bind(1, hash);
            if (!s.step()) throw ApiError(401, "Unauthenticated.");
            session_id = s.int64(0);
            stored_last_used = s.int64(2);
            // The stored time may lag behind by up to a minute, so the idle check asks
            // SessionActivity for the last use. Judging by the column alone could end a session
            // that is in use.
            const int64_t last_used = activity->last_used(session_id, stored_last_used);
            const int64_t idle = s.int64(3);
            const UserRow user = user_from(s, 4);
            // A support login's session stops as soon as the shop switches support access off.
            support = s.text(20) == "impersonation";
            // Expiry counts from the very second, the idle limit from one second past it: at 30
            // minutes a pause of 1800 seconds still passes and 1801 does not. An inactive user's
            // session ends on its next request. For a support session the setting must be JSON
            // true, so a missing one ends it too.
            dead = t >= s.int64(1) || (idle > 0 && t - last_used > idle * 60) || !user.active ||
                   (support && s.text(21) != "true");
            if (dead) return Principal{};
            Principal who = principal_for(db, user, 0, session_id);
            who.support_session = support;
            if (!branch_header.empty()) {
                int64_t b = 0;
                // stoll stops at the first character that is no digit, so "12x" would read as 12;
                // comparing the length used turns it into 0. Text without a number and values too
                // large throw and also become 0, which is not among the allowed branches.
                try {
                    size_t used = 0;
                    b = std::stoll(branch_header, &used);
                    if (used != branch_header.size()) b = 0;
                } catch (const std::exception&) {
                    b = 0;
                }
                const auto allowed = allowed_branches(db, user, who);
                // The refusal is only noted here and thrown at the end, so the request still
                // counts as use of the session and is still shown to device_seen.
                if (std::find(allowed.begin(), allowed.end(), b) == allowed.end())
                    branch_refused = true;
                else
                    who.branch_id = b;
            }
            return who;
        });
        if (dead) {
            // The read has only judged the session; its row is removed in a write of its own. A
            // support session also gets its end recorded, and the in-memory activity is dropped
            // after the row.
            store.write([&](Db& db) {
                db.prepare("DELETE FROM sessions WHERE id = ?").bind(1, session_id).run();
                if (support) end_support_session(db, session_id, t);
            });
            activity->forget(session_id);
            throw ApiError(401, "Your session has expired - sign in again.");
        }
        // note returns a write when the stored time is due for renewal, so most requests in a busy
        // minute cost no database write here.
        if (auto due = activity->note(session_id, stored_last_used, t, req.remote_addr))
            store.write([&](Db& db) { save_activity(db, *due); });
        // The last argument tells an ordinary request (false) from a new sign-in (true). Platform
        // staff belong to no shop and are left out.
        if (device_seen && p.company_id) device_seen(req, p, false);
        if (branch_refused) throw ApiError(403, "You may not work in that branch.");
        return p;
    }

    // A new sign-in session; the token itself is never stored.
    // A support login's session is of kind "impersonation", ends by its login's `until` and
    // leaves its row in the support history.
    json open_session(const UserRow& u, const std::string& device_name, const httplib::Request& req,
                      const SupportSignIn* support = nullptr) {
        // The device hook runs before there is a session, so it gets a Principal with session 0.
        // Whatever it throws stops the sign-in before a token is made.
        if (device_seen && u.company_id) {
            const Principal who = store.read([&](Db& db) { return principal_for(db, u, 0, 0); });
            device_seen(req, who, true);
        }
        // The login route has checked this already, but sign-ins through a challenge or a support
        // login arrive here without it. Keep it ahead of the insert.
        store.read([&](Db& db) { refuse_suspended(db, u.company_id); });
        const std::string token = crypto::random_hex(32);
        const int64_t t = now();
        // The session row, the login records and the answer are made in one write, so the answer
        // describes the session just inserted.
        return store.write([&](Db& db) {
            // A support login with one hour left gets a session of one hour, not twelve: the
            // earlier of the two ends applies. The token goes in as its hash, the same form
            // authenticate looks up.
            db.prepare(
                  "INSERT INTO sessions(user_id, token_hash, name, user_agent, ip, created_at, last_used_at, expires_at, kind) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .bind(1, u.id)
                .bind(2, crypto::sha256_hex(token))
                .bind(3, device_name.substr(0, 90))
                .bind(4, req.get_header_value("User-Agent").substr(0, 500))
                .bind(5, req.remote_addr)
                .bind(6, t)
                .bind(7, t)
                .bind(8, support ? std::min(t + kTokenLifetime, support->until) : t + kTokenLifetime)
                .bind(9, std::string(support ? "impersonation" : "login"))
                .run();
            // Read at once, because the support or login records written next insert rows of their
            // own and would change the last id.
            const int64_t session_id = db.last_insert_id();
            // A support sign-in uses the account of the user who made it, so it must leave that
            // user's last_login_at alone; it goes to the support history instead of the login log.
            if (support)
                record_support_sign_in(db, *support, session_id, t);
            else
                db.prepare("UPDATE users SET last_login_at = ? WHERE id = ?").bind(1, t).bind(2, u.id).run();
            if (!support) note_sign_in(db, u, req, device_name, true);
            json body = session_json(db, u, principal_for(db, u, 0, session_id));
            // This answer is the one place where the plain token appears. A client that loses it
            // has to sign in again.
            body["token"] = token;
            return body;
        });
    }

    // A login row and, for a session, the audit's login event; never the typed password.
    void note_sign_in(Db& db, const UserRow& u, const httplib::Request& req, const std::string& device, bool success,
                      const std::string& typed = {}) {
        LoginAttempt a;
        a.company_id = u.company_id;
        if (u.id) a.user_id = u.id;
        // What was typed takes precedence, so a failed attempt shows the login as entered. With
        // nothing typed the user's email is used, or the username when there is no email.
        a.email = typed.empty() ? (u.email.empty() ? u.username : u.email) : typed;
        a.ip = req.remote_addr;
        a.device_name = device;
        a.user_agent = req.get_header_value("User-Agent");
        a.success = success;
        log_login(db, a, config.clock);
        // Failed attempts stop at the login log; the audit event below is for a known user who got
        // in.
        if (!success || !u.id) return;
        AuditEvent e;
        e.kind = AuditKind::Activity;
        e.company_id = u.company_id;
        e.user_id = u.id;
        e.event = "login";
        e.auditable_type = "App\\Models\\User";
        e.auditable_id = u.id;
        e.description = u.name + " signed in.";
        e.ip = req.remote_addr;
        e.user_agent = a.user_agent;
        // For platform staff audit() drops this event, because it is of kind Activity with company
        // 0. Their sign-in is still kept by log_login, which accepts company 0 with a user.
        audit(db, e, config.clock);
    }

    // A failed attempt, booked to the company of the login it names (or the only one).
    void note_failed_sign_in(const std::vector<UserRow>& found, const std::string& typed, const json& body,
                             const httplib::Request& req) {
        store.write([&](Db& db) {
            UserRow who;
            // One candidate is named in full. With several, which the login route has already
            // narrowed to one company, the row gets the company but no user, as it is unknown who
            // was meant.
            if (found.size() == 1) {
                who = found[0];
            } else if (!found.empty()) {
                who.company_id = found[0].company_id;
            } else {
                // An unknown login can be booked only when the server holds a single company. Two
                // rows are enough to tell one from several, and with none or several nothing is
                // written.
                auto s = db.prepare("SELECT id FROM companies ORDER BY id LIMIT 2");
                int n = 0;
                while (s.step()) {
                    who.company_id = s.int64(0);
                    ++n;
                }
                if (n != 1) return;
            }
            note_sign_in(db, who, req, auth_text_member(body, "device_name"), false, typed);
        });
    }

    // No value comes back both when nothing is stored and when the text does not open under the
    // configured key; use_totp then treats the code as wrong.
    std::optional<std::string> secret_of(const std::optional<std::string>& sealed) {
        if (!sealed) return std::nullopt;
        return crypto::open_sealed(config.key, *sealed);
    }

    // Checks an authenticator code and records its step so it cannot be used again.
    bool use_totp(const UserRow& u, const std::string& sealed, const std::string& code) {
        auto secret = secret_of(sealed);
        if (!secret) return false;
        auto step = match_totp(*secret, code, now(), u.totp_last_step);
        if (!step) return false;
        // The condition on totp_last_step decides between simultaneous requests. If two arrive
        // with the same code for step 33, both pass match_totp, but the first update moves the
        // column to 33 and the second changes no row and fails.
        return store.write([&](Db& db) {
            db.prepare("UPDATE users SET totp_last_step = ? WHERE id = ? AND totp_last_step < ?")
                .bind(1, *step)
                .bind(2, u.id)
                .bind(3, *step)
                .run();
            return db.changes() == 1;
        });
    }

    bool use_recovery_code(int64_t user_id, const std::string& code) {
        // Typed codes are normalised before hashing, while new_recovery_codes hashes each code as
        // made. The two agree only as long as normalising a made code gives that same text back.
        const std::string hash = crypto::sha256_hex(crypto::normalise_recovery_code(code));
        return store.write([&](Db& db) {
            // Testing and marking are one statement, so a code works once even when two requests
            // bring it together.
            db.prepare("UPDATE recovery_codes SET used_at = ? WHERE user_id = ? AND code_hash = ? AND used_at IS NULL")
                .bind(1, now())
                .bind(2, user_id)
                .bind(3, hash)
                .run();
            return db.changes() == 1;
        });
    }

    json new_recovery_codes(Db& db, int64_t user_id) {
        // The old set goes first, used and unused alike, so a new list makes every earlier code
        // worthless. The plain codes exist only in the returned list; the table gets their hashes.
        db.prepare("DELETE FROM recovery_codes WHERE user_id = ?").bind(1, user_id).run();
        json out = json::array();
        for (const auto& code : crypto::make_recovery_codes()) {
            db.prepare("INSERT INTO recovery_codes(user_id, code_hash) VALUES (?, ?)")
                .bind(1, user_id)
                .bind(2, crypto::sha256_hex(code))
                .run();
            out.push_back(code);
        }
        return out;
    }

    // Reads the user again because a Principal carries neither the password hash nor the two-step
    // fields. A user deleted since authentication gets the same 401 as a bad token.
    UserRow current_user(const Call& c) {
        auto u = store.read([&](Db& db) { return load_user(db, c.user().user_id); });
        if (!u) throw ApiError(401, "Unauthenticated.");
        return *u;
    }

    // Changes to two-step sign-in ask for the password on top of the session. A missing password
    // reads as empty and goes through the same check.
    void check_password(const UserRow& u, const json& body) {
        if (!crypto::verify_password(u.password_hash, auth_text_member(body, "password")))
            throw invalid("password", "The password is incorrect.");
    }
};

// Made once, on first use, and kept for the life of the process. It hashes a random value, so that
// the login route has something to verify against when no user was found.
const std::string& dummy_hash() {
    static const std::string h = crypto::hash_password(crypto::random_hex(16));
    return h;
}

}  // namespace

// Rights alone: branch, session and the set-up flag keep their defaults, so the result is meant
// for comparing people, not for acting as one. An unknown user and platform staff give an empty
// Principal.
Principal user_rights(Db& db, int64_t user_id) {
    Principal p;
    auto u = load_user(db, user_id);
    if (!u || !u->company_id) return p;
    p.user_id = u->id;
    p.company_id = u->company_id;
    apply_rights(db, *u, p);
    return p;
}

// Full rights on the target can be matched only by full rights on the actor: someone holding all
// 44 names without the flag does not qualify. A target holding sales.view is covered by an actor
// with sales.view and sales.create, and a target without rights is covered by anyone.
bool holds_all_of(const Principal& actor, const Principal& target) {
    if (actor.all_rights) return true;
    if (target.all_rights) return false;
    for (const auto& r : target.rights)
        if (!actor.rights.count(r)) return false;
    return true;
}

// The names a "*" stands for when apply_rights has to write it out around a block. Add each new
// right here as well as to the route that asks for it.
const std::vector<std::string>& permission_catalogue() {
    static const std::vector<std::string> all = {
        "accounts.view",     "accounts.voucher",   "audit.view",        "backup.manage",
        "claims.manage",     "dashboard.view",     "dayclose.close",    "dayclose.reopen",
        "documents.send",    "einvoice.manage",    "hrms.view",         "hrms.manage",
        "imports.manage",    "integrations.manage", "inventory.view",   "inventory.adjust",
        "labels.print",      "masters.view",       "masters.manage",    "mediadmin.manage",
        "orders.manage",     "patients.view",      "patients.medical",  "purchase.view",
        "purchase.create",   "purchase.return",    "purchase_orders.manage", "query.view",
        "reports.view",      "reports.financial",  "roles.manage",      "sales.view",
        "sales.create",      "sales.cancel",       "sales.return",      "sales.margin",
        "samarth.sync",      "settings.manage",    "shifts.manage",     "transfers.request",
        "transfers.approve", "transfers.receive",  "users.manage",      "utilities.manage",
    };
    return all;
}

std::optional<int64_t> match_totp(const std::string& secret, const std::string& raw_code, int64_t now,
                                  int64_t last_step) {
    // Blanks are dropped first, so the common "123 456" spelling works; after that it must be
    // exactly six digits.
    std::string code;
    for (char c : raw_code)
        if (!std::isspace(static_cast<unsigned char>(c))) code += c;
    if (code.size() != 6 || !std::all_of(code.begin(), code.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    const int64_t step = crypto::totp_step(now);
    // Accepts the current step and one on either side, to allow for clocks that differ. With
    // 30-second steps, now = 1000 is step 33, so 33, 32 and 34 are tried in that order. Steps up
    // to last_step are skipped: once 34 has been accepted, the codes of 33 and 34 no longer work.
    // The matching step is returned for use_totp to record.
    for (int64_t s : {step, step - 1, step + 1})
        if (s > last_step && crypto::totp_at_step(secret, s) == code) return s;
    return std::nullopt;
}

std::vector<Migration> auth_migrations() {
    // Temporary support logins sign in here too, and the session reads the compatibility
    // tables: both come with the sign-in tables.
    std::vector<Migration> all = support_access_migrations();
    for (auto& m : support_session_migrations()) all.push_back(m);
    // An email is unique within one company, without regard to case, so two companies may share
    // it. Usernames and phones have no such index, which is why the login route must cope with
    // several matches. Sessions, challenges and recovery codes refer to their user with ON DELETE
    // CASCADE, and hold hashes where the client holds the text.
    all.push_back({100, "users, roles and sign-in", R"sql(
CREATE TABLE roles (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  name TEXT NOT NULL,
  permissions TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(permissions)),
  is_system INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL REFERENCES companies(id),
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
  created_at TEXT NOT NULL
);
CREATE UNIQUE INDEX users_email ON users(company_id, lower(email));
CREATE TABLE user_roles (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  role_id INTEGER NOT NULL REFERENCES roles(id) ON DELETE CASCADE,
  PRIMARY KEY (user_id, role_id)
);
CREATE TABLE sessions (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL UNIQUE,
  name TEXT,
  user_agent TEXT,
  ip TEXT,
  kind TEXT NOT NULL DEFAULT 'login',
  created_at INTEGER NOT NULL,
  last_used_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE TABLE challenges (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL UNIQUE,
  device_name TEXT,
  expires_at INTEGER NOT NULL,
  failures INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE recovery_codes (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  code_hash TEXT NOT NULL,
  used_at INTEGER
);
)sql"});
    auto compat = compatibility_migrations();
    all.insert(all.end(), compat.begin(), compat.end());
    // Sign-ins write the login log and the audit's login events.
    auto logs = audit_migrations();
    all.insert(all.end(), logs.begin(), logs.end());
    return all;
}

json sessions_json(Db& db, const SessionActivity& activity, int64_t user_id, int64_t now, int64_t current_session) {
    auto s = db.prepare(
        "SELECT id, COALESCE(name, ''), user_agent, ip, created_at, last_used_at, expires_at, kind FROM sessions "
        "WHERE user_id = ? AND expires_at > ?");
    s.bind(1, user_id).bind(2, now);
    // Keeps the last use as a number beside the finished JSON, which has it only as formatted
    // text, so that the sort can compare it.
    struct Row {
        int64_t id, last_used;
        json body;
    };
    std::vector<Row> rows;
    while (s.step()) {
        const int64_t id = s.int64(0);
        const int64_t last_used = activity.last_used(id, s.int64(5));
        // The address must match the time shown. When memory holds a later request than the row,
        // its address is taken from memory too; otherwise both come from the row.
        const std::optional<std::string> ip = last_used > s.int64(5) ? activity.last_ip(id) : s.opt_text(3);
        rows.push_back({id, last_used,
                        {{"id", id},
                         {"name", s.text(1)},
                         {"user_agent", s.opt_text(2) ? json(s.text(2)) : json(nullptr)},
                         {"ip", ip ? json(*ip) : json(nullptr)},
                         {"created_at", iso_time(s.int64(4))},
                         {"last_used_at", iso_time(last_used)},
                         {"expires_at", iso_time(s.int64(6))},
                         {"current", id == current_session},
                         {"kind", s.text(7)}}});
    }
    // The most recently used first.
    std::sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) {
        // Sessions last used in the same second are listed with the newer id first, which keeps
        // the order steady between calls.
        return x.last_used != y.last_used ? x.last_used > y.last_used : x.id > y.id;
    });
    json out = json::array();
    for (auto& r : rows) out.push_back(std::move(r.body));
    return out;
}

// Stores what note has held back in memory. With nothing due it returns without opening a write,
// and save_activity's own condition keeps an older time from replacing a newer one.
void save_session_activity(Store& store, SessionActivity& activity) {
    const auto due = activity.unsaved();
    if (due.empty()) return;
    store.write([&](Db& db) {
        for (const auto& w : due) save_activity(db, w);
    });
}

std::shared_ptr<SessionActivity> register_auth(Router& router, Store& store, AuthConfig config,
                                               std::string platform_domain, DeviceSeen device_seen) {
    // One SessionActivity serves the handlers and the caller, who gets it back as the result and
    // can pass it to save_session_activity.
    auto activity = std::make_shared<SessionActivity>();
    auto a = std::make_shared<Auth>(
        Auth{store, std::move(config), activity, std::move(platform_domain), std::move(device_seen)});
    router.set_authenticator([a](const httplib::Request& req) { return a->authenticate(req); });
    // Every write of a support sign-in outside sign-in and sign-out is kept with its result.
    router.set_after_call([a](const httplib::Request& req, int status, const Principal& who) {
        // rfind with position 0 tests whether the path begins with the prefix. Sign-in and
        // sign-out are left out because open_session and logout make their own support records.
        if (!who.support_session || req.method == "GET" || req.method == "HEAD" || req.path.rfind("/api/v1/auth/", 0) == 0)
            return;
        a->store.write([&](Db& db) { record_support_action(db, who.session_id, req.method, req.path, status, a->now()); });
    });

    router.get("/auth/shop", Access::open(), [a](Call&) {
        return a->store.read([&](Db& db) {
            // Two rows are enough to tell a single shop from several; a server without any shop
            // gets the same 404.
            auto s = db.prepare("SELECT code, name FROM companies ORDER BY id LIMIT 2");
            json shops = json::array();
            while (s.step()) shops.push_back({{"code", s.text(0)}, {"name", s.text(1)}});
            if (shops.size() != 1) throw ApiError(404, "This server does not hold exactly one shop.");
            return json{{"data", shops[0]}, {"platform_domain", nullptr}};
        });
    });

    router.post("/auth/login", Access::open(), [a](Call& c) {
        const json body = c.body();
        const std::string identifier = trim_blanks(auth_text_member(body, "email"));
        const std::string password = auth_text_member(body, "password");
        const std::string company = auth_lower(trim_blanks(auth_text_member(body, "company")));
        if (identifier.empty()) throw invalid("email", "The email field is required.");
        if (password.empty()) throw invalid("password", "The password field is required.");
        // One identifier is tried as email, username and phone. Email and username ignore case,
        // while the phone must match exactly. The company may be given as its code or as its
        // numeric id, and leaving it out keeps every match.
        std::vector<UserRow> found = a->store.read([&](Db& db) {
            auto s = db.prepare(std::string("SELECT ") + kUserColumns +
                                ", COALESCE(lower(c.code), '') FROM users u LEFT JOIN companies c ON c.id = u.company_id WHERE "
                                "lower(u.email) = lower(:i) OR lower(u.username) = lower(:i) OR u.phone = :i ORDER BY u.id");
            s.bind(":i", identifier);
            std::vector<UserRow> rows;
            while (s.step())
                if (company.empty() || s.text(16) == company || std::to_string(s.int64(1)) == company)
                    rows.push_back(user_from(s));
            return rows;
        });
        std::set<int64_t> companies;
        for (const auto& u : found) companies.insert(u.company_id);
        // Asked before any password is checked, so the answer depends on the login alone. Platform
        // staff count as company 0, so a login shared between staff and a shop also needs the
        // company.
        if (companies.size() > 1)
            throw invalid("company", "This login is used in more than one company: enter your company code.");
        // Points into found, which must therefore stay unchanged until the route is done. Where
        // several users of one company share a phone or username, the lowest id whose password
        // fits is taken.
        const UserRow* match = nullptr;
        for (const auto& u : found)
            if (crypto::verify_password(u.password_hash, password)) {
                match = &u;
                break;
            }
        if (found.empty()) crypto::verify_password(dummy_hash(), password);  // same cost either way
        if (!match) {
            // A temporary support login signs in as the user who made it.
            if (auto support = find_support_login(a->store, identifier, password, company, a->now())) {
                auto user = a->store.read([&](Db& db) { return load_user(db, support->user_id); });
                if (user) return a->open_session(*user, "Support login", c.req, &*support);
            }
        }
        if (!match || !match->active) {
            // An inactive user with the right password gets the same message as a wrong one, but
            // the log row names that user alone instead of the whole list of candidates.
            a->note_failed_sign_in(match ? std::vector<UserRow>{*match} : found, identifier, body, c.req);
            throw invalid("email", kBadCredentials);
        }
        const std::string device = auth_text_member(body, "device_name");
        // Checked here as well as in open_session, so a suspended company's user is turned away
        // before a challenge is created.
        a->store.read([&](Db& db) { refuse_suspended(db, match->company_id); });
        if (match->totp_confirmed_at) {
            // The password was right but is only half of the sign-in, so the client gets a
            // challenge token instead of a session. Its hash is stored for 300 seconds with the
            // device name, and expired challenges are cleared on the way.
            const std::string token = crypto::random_hex(32);
            a->store.write([&](Db& db) {
                db.prepare("DELETE FROM challenges WHERE expires_at < ?").bind(1, a->now()).run();
                db.prepare("INSERT INTO challenges(user_id, token_hash, device_name, expires_at) VALUES (?, ?, ?, ?)")
                    .bind(1, match->id)
                    .bind(2, crypto::sha256_hex(token))
                    .bind(3, device)
                    .bind(4, a->now() + kChallengeLifetime)
                    .run();
            });
            return json{{"two_factor", true}, {"challenge_token", token}};
        }
        return a->open_session(*match, device, c.req);
    });

    router.post("/auth/2fa/challenge", Access::open(), [a](Call& c) {
        const json body = c.body();
        const std::string token = auth_text_member(body, "challenge_token");
        const std::string code = trim_blanks(auth_text_member(body, "code"));
        const std::string recovery = trim_blanks(auth_text_member(body, "recovery_code"));
        // A recovery code takes precedence when both are sent, and errors go to the field that was
        // used.
        const std::string field = recovery.empty() ? "code" : "recovery_code";
        if (code.empty() && recovery.empty()) throw invalid("code", "Enter the code from your authenticator app.");
        struct Pending {
            int64_t id = 0, failures = 0, expires = 0;
            std::string device;
            UserRow user;
        };
        // An unknown token and a deleted user both come back as no challenge, and the check below
        // gives them the same message as an expired one.
        auto pending = a->store.read([&](Db& db) -> std::optional<Pending> {
            auto s = db.prepare("SELECT id, user_id, failures, expires_at, COALESCE(device_name, '') FROM challenges "
                                "WHERE token_hash = ?");
            s.bind(1, crypto::sha256_hex(token));
            if (!s.step()) return std::nullopt;
            auto u = load_user(db, s.int64(1));
            if (!u) return std::nullopt;
            return Pending{s.int64(0), s.int64(2), s.int64(3), s.text(4), *u};
        });
        if (!pending || pending->failures >= kChallengeTries || a->now() >= pending->expires || !pending->user.active)
            throw invalid(field, kChallengeExpired);
        bool ok = false;
        if (!recovery.empty())
            ok = a->use_recovery_code(pending->user.id, recovery);
        else if (pending->user.totp_secret)
            ok = a->use_totp(pending->user, *pending->user.totp_secret, code);
        // A wrong code is booked to the known user. The typed login is passed as empty, so the row
        // shows the user's email or username instead.
        if (!ok) {
            a->note_failed_sign_in({pending->user}, "", body, c.req);
            const int64_t failures = a->store.write([&](Db& db) {
                db.prepare("UPDATE challenges SET failures = failures + 1 WHERE id = ?").bind(1, pending->id).run();
                return pending->failures + 1;
            });
            // With four failures stored, the next wrong code makes five and ends the challenge.
            // The row remains, but the check above refuses it from then on, even for a correct
            // code.
            if (failures >= kChallengeTries)
                throw invalid(field, "Too many wrong codes. The sign-in challenge has expired - sign in again.");
            throw invalid(field, "The code is not valid.");
        }
        // Deleting the row is what uses up the challenge. If two requests get this far together,
        // one deletes it and goes on; the other finds nothing to delete and is told that the
        // challenge has expired.
        const bool still_open = a->store.write([&](Db& db) {
            db.prepare("DELETE FROM challenges WHERE id = ?").bind(1, pending->id).run();
            return db.changes() == 1;
        });
        if (!still_open) throw invalid(field, kChallengeExpired);
        // The device name given with the password was kept in the challenge, so the client need
        // not send it twice.
        std::string device = auth_text_member(body, "device_name");
        return a->open_session(pending->user, device.empty() ? pending->device : device, c.req);
    });

    router.get("/auth/me", Access::signed_in().setup_ok(), [a](Call& c) {
        return a->store.read([&](Db& db) {
            auto u = load_user(db, c.user().user_id);
            if (!u) throw ApiError(401, "Unauthenticated.");
            // Uses the Principal that authenticate made for this request, so the branch chosen by
            // X-Branch-Id shows up in the answer.
            return a->session_json(db, *u, c.user());
        });
    });

    router.post("/auth/logout", Access::signed_in().setup_ok(), [a](Call& c) {
        // Removing the session, closing a support record and writing the logout event belong to
        // one write. The in-memory activity is forgotten only after that write.
        a->store.write([&](Db& db) {
            db.prepare("DELETE FROM sessions WHERE id = ?").bind(1, c.user().session_id).run();
            end_support_session(db, c.user().session_id, a->now());
            AuditEvent e = audit_event_for(c, AuditKind::Activity, "logout", "App\\Models\\User", c.user().user_id);
            e.description = "Signed out.";
            audit(db, e, a->config.clock);
        });
        a->activity->forget(c.user().session_id);
        return json{{"message", "Signed out."}};
    });

    router.get("/auth/2fa", Access::signed_in().setup_ok(), [a](Call& c) {
        return a->store.read([&](Db& db) {
            auto u = load_user(db, c.user().user_id);
            auto left = db.prepare("SELECT COUNT(*) FROM recovery_codes WHERE user_id = ? AND used_at IS NULL");
            left.bind(1, c.user().user_id);
            left.step();
            // With two-step sign-in off the number of codes is given as 0, whatever rows the table
            // still holds.
            return json{{"data",
                         {{"enabled", u->totp_confirmed_at.has_value()},
                          {"confirmed_at", u->totp_confirmed_at ? json(iso_time(*u->totp_confirmed_at)) : json(nullptr)},
                          {"recovery_codes_left", u->totp_confirmed_at ? left.int64(0) : 0},
                          {"required", load_policy(db, u->company_id).require_2fa}}}};
        });
    });

    router.post("/auth/2fa/setup", Access::signed_in().setup_ok(), [a](Call& c) {
        const UserRow u = a->current_user(c);
        if (u.totp_confirmed_at) throw ApiError(422, "Two-factor authentication is already on.");
        // Twenty random bytes are 160 bits, which make exactly 32 base32 characters. The sealed
        // secret goes to totp_pending only, so signing in stays as it was until a code confirms
        // it, and starting again replaces the pending one.
        const std::string secret = crypto::random_bytes(20);
        const std::string text = crypto::base32_encode(secret, false);
        a->store.write([&](Db& db) {
            db.prepare("UPDATE users SET totp_pending = ? WHERE id = ?").bind(1, crypto::seal(a->config.key, secret)).bind(2, u.id).run();
        });
        const std::string account = u.email.empty() ? u.name : u.email;
        // The digits and period told to the app must agree with the check in match_totp, which
        // expects six digits; changing one side alone would make every code fail.
        const std::string uri = "otpauth://totp/Quillmere:" + url_component(account) + "?secret=" + text +
                                "&issuer=Quillmere&algorithm=SHA1&digits=6&period=30";
        return json{{"data", {{"qr_svg", crypto::qr_svg_data_url(uri)}, {"secret", text}}}};
    });

    router.post("/auth/2fa/confirm", Access::signed_in().setup_ok(), [a](Call& c) {
        const json body = c.body();
        const UserRow u = a->current_user(c);
        if (u.totp_confirmed_at) throw ApiError(422, "Two-factor authentication is already on.");
        if (!u.totp_pending) throw invalid("code", "Start the set-up first.");
        // Checked against the pending secret, to prove that the app has it before it is put in
        // force. The step is spent as well, so the same code cannot serve for the next sign-in.
        if (!a->use_totp(u, *u.totp_pending, auth_text_member(body, "code"))) throw invalid("code", "The code is not valid.");
        json codes = a->store.write([&](Db& db) {
            // SQL evaluates the right-hand sides on the old row, so totp_secret receives the
            // pending value although the same statement clears that column.
            db.prepare("UPDATE users SET totp_secret = totp_pending, totp_pending = NULL, totp_confirmed_at = ? WHERE id = ?")
                .bind(1, a->now())
                .bind(2, u.id)
                .run();
            return a->new_recovery_codes(db, u.id);
        });
        return json{{"data", {{"recovery_codes", codes}}}};
    });

    router.post("/auth/2fa/recovery-codes", Access::signed_in().setup_ok(), [a](Call& c) {
        const json body = c.body();
        const UserRow u = a->current_user(c);
        // The password comes before the check whether two-step sign-in is on, so a wrong password
        // is always the first error.
        a->check_password(u, body);
        if (!u.totp_confirmed_at) throw ApiError(422, "Two-factor authentication is not on.");
        json codes = a->store.write([&](Db& db) { return a->new_recovery_codes(db, u.id); });
        return json{{"data", {{"recovery_codes", codes}}}};
    });

    router.post("/auth/2fa/disable", Access::signed_in().setup_ok(), [a](Call& c) {
        const json body = c.body();
        const UserRow u = a->current_user(c);
        a->check_password(u, body);
        if (!u.totp_confirmed_at || !u.totp_secret) throw ApiError(422, "Two-factor authentication is not on.");
        const std::string code = trim_blanks(auth_text_member(body, "code"));
        // Tells the two kinds of code apart by shape: a dash or more than seven characters means a
        // recovery code. Seven are still allowed for an authenticator code, so that "123 456" with
        // its blank goes to use_totp.
        const bool ok = code.find('-') != std::string::npos || code.size() > 7 ? a->use_recovery_code(u.id, code)
                                                                                : a->use_totp(u, *u.totp_secret, code);
        if (!ok) throw invalid("code", "The code is not valid.");
        a->store.write([&](Db& db) {
            // totp_last_step is left as it is, so after a new set-up steps already spent stay
            // refused. The recovery codes go in the same write, as they belong to the set-up being
            // removed.
            db.prepare("UPDATE users SET totp_secret = NULL, totp_pending = NULL, totp_confirmed_at = NULL WHERE id = ?")
                .bind(1, u.id)
                .run();
            db.prepare("DELETE FROM recovery_codes WHERE user_id = ?").bind(1, u.id).run();
        });
        return json{{"message", "Two-factor authentication disabled."}};
    });

    router.get("/auth/sessions", Access::signed_in(), [a](Call& c) {
        return a->store.read([&](Db& db) {
            return json{{"data", sessions_json(db, *a->activity, c.user().user_id, a->now(), c.user().session_id)}};
        });
    });

    router.del("/auth/sessions/(\\d+)", Access::signed_in(), [a](Call& c) {
        const int64_t id = c.id();
        a->store.write([&](Db& db) {
            // The user_id condition confines this to the caller's own sessions; someone else's id
            // gives the same 404 as one that does not exist.
            db.prepare("DELETE FROM sessions WHERE id = ? AND user_id = ?").bind(1, id).bind(2, c.user().user_id).run();
            if (db.changes() == 0) throw ApiError(404, "Not found.");
        });
        return json{{"message", "Device signed out."}};
    });

    router.post("/auth/sessions/logout-others", Access::signed_in(), [a](Call& c) {
        const int n = a->store.write([&](Db& db) {
            // The calling session is spared, so the caller stays signed in. The count comes
            // straight from the deletion and sets the plural: 1 gives "1 other device.", 0 gives
            // "0 other devices."
            db.prepare("DELETE FROM sessions WHERE user_id = ? AND id <> ?")
                .bind(1, c.user().user_id)
                .bind(2, c.user().session_id)
                .run();
            return db.changes();
        });
        return json{{"message", "Signed out of " + std::to_string(n) + " other device" + (n == 1 ? "." : "s.")}};
    });

    // One shape for the answers and for the audit's old and new values, so the log shows the same
    // names as the API.
    auto policy_json = [](const Policy& p) {
        return json{{"require_2fa", p.require_2fa}, {"session_idle_minutes", p.idle_minutes}};
    };
    router.get("/security-policy", Access::rights({"settings.manage"}), [a, policy_json](Call& c) {
        return json{{"data", policy_json(a->store.read([&](Db& db) { return load_policy(db, c.user().company_id); }))}};
    });
    router.put("/security-policy", Access::rights({"settings.manage"}), [a, policy_json](Call& c) {
        const json body = c.body();
        // Starts from the stored policy, so a member left out of the request keeps its value. One
        // sent as null is not left out and fails the type check.
        Policy p = a->store.read([&](Db& db) { return load_policy(db, c.user().company_id); });
        if (auto it = body.find("require_2fa"); it != body.end()) {
            if (!it->is_boolean()) throw invalid("require_2fa", "The require 2fa field must be true or false.");
            p.require_2fa = it->get<bool>();
        }
        if (auto it = body.find("session_idle_minutes"); it != body.end()) {
            // A whole number may also arrive as a float: 30 and 30.0 are accepted, 30.5 is not.
            // Zero switches the idle limit off, and 1440 minutes is one day.
            const bool whole = it->is_number_integer() || it->is_number_unsigned() ||
                               (it->is_number_float() && it->get<double>() == static_cast<double>(static_cast<int64_t>(it->get<double>())));
            if (!whole || it->get<double>() < 0 || it->get<double>() > 1440)
                throw invalid("session_idle_minutes", "The idle time-out must be a whole number of minutes from 0 to 1440.");
            p.idle_minutes = static_cast<int64_t>(it->get<double>());
        }
        const Policy before = a->store.read([&](Db& db) { return load_policy(db, c.user().company_id); });
        // The audit entry and the change go into one write. The entry is written first, but its
        // old values come from the read just above, so the order does not alter what it shows.
        a->store.write([&](Db& db) {
            AuditEvent e = audit_event_for(c, AuditKind::Config, "updated", "App\\Models\\SecurityPolicy",
                                           c.user().company_id);
            e.description = "Security policy changed.";
            e.old_values = policy_json(before);
            e.new_values = policy_json(p);
            audit(db, e, a->config.clock);
            db.prepare("UPDATE companies SET require_2fa = ?, session_idle_minutes = ? WHERE id = ?")
                .bind(1, int64_t{p.require_2fa})
                .bind(2, p.idle_minutes)
                .bind(3, c.user().company_id)
                .run();
        });
        return json{{"data", policy_json(p)}, {"message", "Security policy saved."}};
    });
    return activity;
}

}  // namespace devserver
