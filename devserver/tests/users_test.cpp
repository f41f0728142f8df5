// Users, roles and rights, devices held to their status, and the audit and login logs, on
// the demo shop over loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "api_fixture.h"
#include "relay_support.h"
#include "sales_support.h"
#include "rules/auth.h"

namespace users_test {

using namespace devserver;
using namespace devserver::testing;

// Scans one fetched page for the first row whose key equals value. A row without the key compares
// as null, so it is passed over instead of throwing. When no row matches, the test is marked
// failed but runs on with id 0.
int64_t id_of(Api& api, const std::string& path, const std::string& key, const std::string& value) {
    const Reply r = api.get(path);
    for (const auto& row : r.body["data"])
        if (row.value(key, json()) == value) return row["id"];
    ADD_FAILURE() << path << " has no " << key << " " << value << ": " << r.body.dump();
    return 0;
}

// id_of looks at a single page, so a large page is asked for to keep the wanted user from falling
// beyond it.
int64_t user_id(Api& admin, const std::string& email) {
    return id_of(admin, "/users?per_page=200", "email", email);
}

int64_t role_id(Api& admin, const std::string& name) { return id_of(admin, "/roles", "name", name); }

// Writes the flag straight into the settings JSON of company 1. The tests rely on the running
// server following it from the next request, with no restart.
void set_company_flag(DemoShop& shop, const std::string& key, bool on) {
    shop.store().write([&](Db& db) {
        // The inner json(?) turns the bound text into a JSON boolean; bound plainly, it would be
        // stored as the string "true". The key is joined into the path, so log_config becomes
        // $.log_config.
        db.prepare("UPDATE companies SET settings = json_set(settings, '$.' || ?, json(?)) WHERE id = 1")
            .bind(1, key)
            .bind(2, std::string(on ? "true" : "false"))
            .run();
    });
}

// Binary mode keeps the bytes as they are on disk, which the search for clear text in the database
// files needs. A file that cannot be opened gives an empty string.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A body that passes the form rules as it stands, so a test can change one field and know the
// answer is about that field. The default password has nine characters with letters and digits.
json new_user(const std::string& email, int64_t role, const std::string& password = "secret123") {
    return {{"name", "New " + email}, {"email", email}, {"branch_id", 1}, {"role_ids", {role}}, {"password", password}};
}

TEST(UsersAndRoles, NobodyGivesRightsTheyLackOrTakesAStrongerAccount) {
    DemoShop shop;
    // A users manager who also sells (so a cashier is no stronger), and a roles manager.
    shop.add_user("users@example.com", {"users.manage", "sales.create", "sales.view", "sales.return", "shifts.manage"});
    // Holds neither settings.manage nor users.manage, the two rights this account later tries to
    // hand out.
    shop.add_user("roles@example.com", {"roles.manage", "sales.view"});
    Api admin = shop.signed_in("admin@example.com");
    Api users = shop.signed_in("users@example.com");
    Api roles = shop.signed_in("roles@example.com");
    const int64_t company_admin = role_id(admin, "Company Admin"), cashier_role = role_id(admin, "Cashier");
    // add_user puts the given rights in a role named after the e-mail address; this is the role
    // its holder will try to widen.
    const int64_t own_role = role_id(admin, "role of roles@example.com");
    const int64_t admin_id = user_id(admin, "admin@example.com"), self = user_id(admin, "users@example.com");
    const int64_t cashier = user_id(admin, "cashier@example.com");
    const int64_t roles_self = user_id(admin, "roles@example.com");

    // The actor is a pointer, so one table can mix three signed-in users and each keeps its own
    // session from case to case.
    struct Case {
        const char* what;
        Api* actor;
        std::string method, path;
        json body;
        int status;
    };
    // The cases share one shop and run in order. Making the users manager a Company Admin has to
    // follow that account's refusals, since it would then hold the rights it is refused for. The
    // roles manager's narrowing comes before the administrator's widening, which fixes the values
    // the log is checked for at the end.
    const std::vector<Case> cases = {
        {"users manager gives self Company Admin", &users, "PUT", "/users/" + std::to_string(self),
         {{"role_ids", {company_admin}}}, 403},
        {"users manager creates a Company Admin", &users, "POST", "/users", new_user("boss@example.com", company_admin), 403},
        {"users manager resets the administrator's password", &users, "PUT", "/users/" + std::to_string(admin_id),
         {{"password", "takeover123"}}, 403},
        {"users manager switches the administrator off", &users, "PUT", "/users/" + std::to_string(admin_id),
         {{"is_active", false}}, 403},
        {"users manager resets the administrator's two-step", &users, "POST",
         "/users/" + std::to_string(admin_id) + "/2fa/reset", json::object(), 403},
        {"roles manager gives self a right by override", &roles, "PUT", "/users/" + std::to_string(roles_self) + "/permissions",
         {{"overrides", {{"settings.manage", true}}}}, 403},
        {"users manager creates a cashier", &users, "POST", "/users", new_user("till@example.com", cashier_role), 201},
        {"users manager sets a cashier's password", &users, "PUT", "/users/" + std::to_string(cashier),
         {{"password", "counter123"}}, 200},
        {"roles manager widens own role", &roles, "PUT", "/roles/" + std::to_string(own_role),
         {{"name", "role of roles@example.com"}, {"permissions", {"roles.manage", "sales.view", "users.manage"}}}, 403},
        {"roles manager makes a role beyond own rights", &roles, "POST", "/roles",
         {{"name", "Wide"}, {"permissions", {"settings.manage"}}}, 403},
        {"roles manager narrows own role", &roles, "PUT", "/roles/" + std::to_string(own_role),
         {{"name", "role of roles@example.com"}, {"permissions", {"roles.manage"}}}, 200},
        {"administrator gives Company Admin", &admin, "PUT", "/users/" + std::to_string(self),
         {{"role_ids", {company_admin}}}, 200},
        {"administrator resets a password", &admin, "PUT", "/users/" + std::to_string(cashier),
         {{"password", "another123"}}, 200},
        {"administrator resets two-step", &admin, "POST", "/users/" + std::to_string(cashier) + "/2fa/reset",
         json::object(), 200},
        {"administrator widens a role", &admin, "PUT", "/roles/" + std::to_string(own_role),
         {{"name", "role of roles@example.com"}, {"permissions", {"roles.manage", "users.manage"}}}, 200},
    };
    for (const auto& c : cases) {
        const Reply r = c.actor->send(c.method, c.path, c.body.dump());
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body.dump();
        // Cases that hand out rights are known by their body: roles for a user, permissions for a
        // role, or overrides. Password, switch-off and two-step cases are held to the status
        // alone.
        const bool grant = c.body.contains("role_ids") || c.body.contains("permissions") || c.body.contains("overrides");
        // The message shows that the 403 comes from comparing rights, not from the actor being
        // kept out of the route altogether.
        if (c.status == 403 && grant) {
            EXPECT_EQ(r.body["message"], "You cannot give rights you do not have.") << c.what;
        }
    }
    // Nothing refused was stored.
    EXPECT_EQ(admin.get("/users?search=boss").body["total"], 0);
    // A separate client, so these attempts leave the administrator's signed-in session alone.
    Api again(shop.port());
    EXPECT_EQ(again.login("admin@example.com", "takeover123").status, 422);
    // One good sign-in settles two refused changes: the password is still the old one and the
    // account is still switched on.
    EXPECT_EQ(again.login("admin@example.com", shop.password).status, 200);
    // The role changes each wrote permission_changed with the rights before and after.
    const Reply log = admin.get("/audit-logs?event=permission_changed&auditable_type=" + std::string("App%5CModels%5CRole"));
    ASSERT_GE(log.body["data"].size(), 2u) << log.body.dump();
    // The newest row comes first, and that is the administrator's widening: from roles.manage
    // alone, as the narrowing left it, to roles.manage and users.manage.
    EXPECT_EQ(log.body["data"][0]["old_values"]["permissions"], json({"roles.manage"}));
    EXPECT_EQ(log.body["data"][0]["new_values"]["permissions"], json({"roles.manage", "users.manage"}));
}

// A user manager lacking some right of the Company Admin changes nothing of the admin:
// identity, sessions, paired devices and two-step sign-in are all refused alike.
TEST(UsersAndRoles, AWeakerUserManagerChangesNothingOfAStrongerUser) {
    DemoShop shop;
    // Holds every right of a cashier, not those of the Company Admin.
    shop.add_user("users@example.com", {"users.manage", "sales.create", "sales.view", "sales.return", "shifts.manage"});
    Api admin = shop.signed_in("admin@example.com");
    Api users = shop.signed_in("users@example.com");
    const int64_t admin_id = user_id(admin, "admin@example.com"), cashier = user_id(admin, "cashier@example.com");
    const std::string me = "/users/" + std::to_string(admin_id), till = "/users/" + std::to_string(cashier);
    // Pairs as the administrator and returns the device's path for later requests. It uses EXPECT
    // because a fatal ASSERT cannot be used in a lambda that returns a value.
    auto pair = [&](const char* name, int64_t user) {
        const Reply r = admin.post("/devices/pair", {{"name", name}, {"user_id", user}});
        EXPECT_EQ(r.status, 201) << r.body.dump();
        return "/devices/" + r.body["data"]["id"].dump();
    };
    const std::string admin_phone = pair("Owner phone", admin_id), till_phone = pair("Till phone", cashier);
    // The administrator has signed in once here, so exactly one session must be listed; its id
    // makes the path that the refused sign-out aims at.
    const Reply sessions = admin.get(me + "/sessions");
    ASSERT_EQ(sessions.body["data"].size(), 1u) << sessions.body.dump();
    const std::string session = me + "/sessions/" + sessions.body["data"][0]["id"].dump();
    // Both snapshots are taken after the pairing and before the refused requests, so any later
    // difference would come from those requests.
    const json user_before = admin.get(me).body["data"], devices_before = admin.get("/devices").body["data"];
    json form = user_before;  // what the page sends when the admin's form is saved unchanged
    // The user is answered with whole role objects under roles, while a save names them by id
    // under role_ids.
    form["role_ids"] = {form["roles"][0]["id"]};

    struct Case {
        const char* what;
        std::string method, path;
        json body;
    };
    // The unchanged form is refused too, so the check does not wait for a value to differ. The
    // last case starts from the cashier's device, which this manager may rename, and is refused
    // because of the user it would be handed to.
    const std::vector<Case> refused = {
        {"e-mail", "PUT", me, {{"email", "taken@example.com"}}},
        {"user name", "PUT", me, {{"username", "taken"}}},
        {"phone", "PUT", me, {{"phone", "9999999999"}}},
        {"name", "PUT", me, {{"name", "Someone else"}}},
        {"home branch", "PUT", me, {{"branch_id", 2}}},
        {"the form saved unchanged", "PUT", me, form},
        {"sign one device out", "DELETE", session, nullptr},
        {"sign out everywhere", "POST", me + "/sessions/revoke-all", json::object()},
        {"two-step reset", "POST", me + "/2fa/reset", json::object()},
        {"pair a device for the admin", "POST", "/devices/pair", {{"name", "Spare"}, {"user_id", admin_id}}},
        {"revoke the admin's device", "PUT", admin_phone, {{"status", "revoked"}}},
        {"reset the admin's pairing", "PUT", admin_phone, {{"reset_pairing", true}}},
        {"rename the admin's device", "PUT", admin_phone, {{"name", "Mine now"}}},
        {"remove the admin's device", "DELETE", admin_phone, nullptr},
        {"give the admin another device", "PUT", till_phone, {{"user_id", admin_id}}},
    };
    for (const auto& c : refused) {
        // A null body marks a request without one. Dumping it would send the text "null", so an
        // empty string goes out instead.
        const Reply r = users.send(c.method, c.path, c.body.is_null() ? std::string() : c.body.dump());
        EXPECT_EQ(r.status, 403) << c.what << ": " << r.body.dump();
        // This is not the message for giving away rights: here the refusal is about who is being
        // changed, whatever the change. A missing message compares as null and fails the check
        // without throwing.
        EXPECT_EQ(r.body.value("message", json()), "You cannot change this user: they hold rights you do not have.") << c.what;
    }
    // Whole records are compared, so a partly applied change would show in any field of the
    // answer.
    EXPECT_EQ(admin.get(me).body["data"], user_before);
    EXPECT_EQ(admin.get("/devices").body["data"], devices_before);
    // Must be counted before the sign-ins below, as each of those opens a further session.
    EXPECT_EQ(admin.get(me + "/sessions").body["data"].size(), 1u);
    // Signs in by e-mail, user name and phone in turn, the three identifiers the refused requests
    // tried to replace.
    for (const std::string who : {"admin@example.com", "admin", "9000000001"}) {
        Api again(shop.port());
        EXPECT_EQ(again.login(who, shop.password).status, 200) << who;
    }

    // The same user manager keeps every change of a user holding no more than they do.
    const std::vector<Case> allowed = {
        {"e-mail", "PUT", till, {{"email", "till@example.com"}}},
        {"the till's device", "PUT", till_phone, {{"name", "Counter 2"}}},
        {"sign out everywhere", "POST", till + "/sessions/revoke-all", json::object()},
    };
    for (const auto& c : allowed) EXPECT_EQ(users.send(c.method, c.path, c.body.dump()).status, 200) << c.what;
}

TEST(UsersAndRoles, FormRulesCatalogueAndInactiveTokens) {
    DemoShop shop;
    Api admin = shop.signed_in("admin@example.com");
    const int64_t cashier_role = role_id(admin, "Cashier");
    const int64_t company_admin = role_id(admin, "Company Admin");
    // A change laid over a valid body, and the field that the 422 answer must name in its errors.
    struct Bad {
        json change;
        const char* field;
    };
    // "short1" mixes letters and a digit but has six characters; the next two are long enough but
    // lack digits or letters. The upper-case entries clash with the demo administrator, as e-mail
    // addresses and user names are compared without regard to case. Branch 999 and role 99999 do
    // not exist.
    for (const Bad& b : std::vector<Bad>{{{{"password", "short1"}}, "password"},
                                         {{{"password", "lettersonly"}}, "password"},
                                         {{{"password", "12345678"}}, "password"},
                                         {{{"password", nullptr}}, "password"},
                                         {{{"email", "admin@EXAMPLE.com"}}, "email"},
                                         {{{"email", "not-an-address"}}, "email"},
                                         {{{"username", "has space"}}, "username"},
                                         {{{"username", "ADMIN"}}, "username"},
                                         {{{"branch_id", 999}}, "branch_id"},
                                         {{{"role_ids", json::array()}}, "role_ids"},
                                         {{{"role_ids", {99999}}}, "role_ids"}}) {
        json body = new_user("fresh@example.com", cashier_role);
        body.update(b.change);
        const Reply r = admin.post("/users", body);
        EXPECT_EQ(r.status, 422) << b.change.dump();
        EXPECT_TRUE(r.body["errors"].contains(b.field)) << b.change.dump() << r.body.dump();
    }
    json body = new_user("fresh@example.com", cashier_role, "counter9x");
    body["username"] = "fresh_1";
    const Reply made = admin.post("/users", body);
    ASSERT_EQ(made.status, 201) << made.body.dump();
    EXPECT_EQ(made.body["data"]["roles"][0]["name"], "Cashier");
    EXPECT_EQ(made.body["data"]["branch"]["name"], "Main Branch");
    // The answer must not echo the password that was just sent.
    EXPECT_FALSE(made.body["data"].contains("password"));
    const int64_t fresh = made.body["data"]["id"];

    // Roles: "*" and rights outside the catalogue are refused; the "*" role is not editable.
    for (const json& perms : {json({"*"}), json({"sales.fly"}), json("sales.view")}) {
        const Reply r = admin.put("/roles/" + std::to_string(cashier_role), {{"name", "Cashier"}, {"permissions", perms}});
        EXPECT_EQ(r.status, 422) << perms;
        EXPECT_TRUE(r.body["errors"].contains("permissions")) << r.body.dump();
    }
    EXPECT_EQ(admin.put("/roles/" + std::to_string(company_admin), {{"name", "Boss"}, {"permissions", json::array()}}).status, 422);
    const Reply catalogue = admin.get("/permissions");
    // Compared with the rules' own catalogue, so a right added there must also come out of this
    // route.
    ASSERT_EQ(catalogue.body["data"].size(), permission_catalogue().size());
    EXPECT_EQ(catalogue.body["data"][0], json({{"key", "accounts.view"}, {"label", "View accounts"}, {"module", "accounts"}}));
    const Reply listed = admin.get("/roles");
    // Relies on Cashier being the second role listed, and on none of the refused bodies above
    // having created a user.
    EXPECT_EQ(listed.body["data"][1]["users_count"], 2) << "the demo cashier and the new user";

    // Switching a user off stops their tokens at once.
    Api till = shop.signed_in("fresh_1", "counter9x");
    EXPECT_EQ(till.get("/auth/me").status, 200);
    ASSERT_EQ(admin.put("/users/" + std::to_string(fresh), {{"is_active", false}}).status, 200);
    EXPECT_EQ(till.get("/auth/me").status, 401);
    // A new sign-in gets the same status as a wrong password, while the old token gets 401.
    EXPECT_EQ(Api(shop.port()).login("fresh_1", "counter9x").status, 422);

    // The pickers of vouchers and reports see {id, name} of active users only.
    shop.add_user("books@example.com", {"accounts.voucher"});
    Api books = shop.signed_in("books@example.com");
    const Reply picker = books.get("/users?per_page=200");
    ASSERT_EQ(picker.status, 200);
    for (const auto& row : picker.body["data"]) {
        // Exactly two fields, so contact details or roles added to the row would fail here.
        EXPECT_EQ(row.size(), 2u) << row.dump();
        // The fresh user was switched off above and must be absent.
        EXPECT_NE(row["id"], fresh);
    }
    // The reduced list is not open to everyone who is signed in: a cashier is refused outright.
    EXPECT_EQ(shop.signed_in("cashier@example.com").get("/users").status, 403);
}

TEST(UsersAndRoles, UserWiseRightsAndSessionsOfAUser) {
    DemoShop shop;
    Api admin = shop.signed_in("admin@example.com");
    const int64_t cashier = user_id(admin, "cashier@example.com");
    Api till = shop.signed_in("cashier@example.com");
    const std::string path = "/users/" + std::to_string(cashier) + "/permissions";
    const Reply rights = admin.get(path);
    EXPECT_EQ(rights.body["data"]["roles"], json({"Cashier"}));
    // Overrides are an object keyed by right, so having none is an empty object and not an empty
    // list.
    EXPECT_EQ(rights.body["data"]["overrides"], json::object());
    // False takes away a right the role gives, true adds one it lacks. The roles themselves are
    // not touched.
    ASSERT_EQ(admin.put(path, {{"overrides", {{"sales.create", false}, {"reports.view", true}}}}).status, 200);
    // Asked with the token from before the change, so the new rights apply without signing in
    // again.
    const json perms = till.get("/auth/me").body["permissions"];
    EXPECT_EQ(std::count(perms.begin(), perms.end(), "sales.create"), 0) << perms;
    // Counting to exactly one also catches a right listed twice.
    EXPECT_EQ(std::count(perms.begin(), perms.end(), "reports.view"), 1) << perms;
    // A right outside the catalogue is refused, and so, next, is a value that is not a boolean.
    EXPECT_EQ(admin.put(path, {{"overrides", {{"sales.fly", true}}}}).status, 422);
    EXPECT_EQ(admin.put(path, {{"overrides", {{"sales.view", "yes"}}}}).status, 422);

    const Reply sessions = admin.get("/users/" + std::to_string(cashier) + "/sessions");
    ASSERT_EQ(sessions.body["data"].size(), 1u);
    const std::string one = "/users/" + std::to_string(cashier) + "/sessions/" + sessions.body["data"][0]["id"].dump();
    EXPECT_EQ(admin.del(one).status, 200);
    EXPECT_EQ(till.get("/auth/me").status, 401);
    // The session is gone after the first delete, so repeating it finds nothing and answers 404.
    EXPECT_EQ(admin.del(one).status, 404);
    Api a2 = shop.signed_in("cashier@example.com");
    Api a3 = shop.signed_in("cashier@example.com");
    const Reply all = admin.post("/users/" + std::to_string(cashier) + "/sessions/revoke-all");
    // Two and not three: the cashier's first session was already ended above.
    EXPECT_EQ(all.body["message"], "Signed out of 2 devices.");
    EXPECT_EQ(a2.get("/auth/me").status, 401);
    EXPECT_EQ(a3.get("/auth/me").status, 401);
}

TEST(UsersAndRoles, TwoStepResetAndNoSecretsAtRestOrInTheLogs) {
    DemoShop shop;
    Api admin = shop.signed_in("admin@example.com");
    const int64_t cashier = user_id(admin, "cashier@example.com");
    // A distinctive password, so finding these characters in the files or logs could not be
    // chance.
    ASSERT_EQ(admin.put("/users/" + std::to_string(cashier), {{"password", "Plain-Text-99"}}).status, 200);
    Api till = shop.signed_in("cashier@example.com", "Plain-Text-99");
    const Reply setup = till.post("/auth/2fa/setup");
    const std::string secret = setup.body["data"]["secret"];
    // The code is worked out for the shop's own clock, *shop.now, instead of the system time.
    const Reply confirm = till.post("/auth/2fa/confirm", {{"code", code_for(secret, *shop.now)}});
    ASSERT_EQ(confirm.status, 200) << confirm.body.dump();
    const std::string code = confirm.body["data"]["recovery_codes"][0];
    // A failed attempt names the login, never the typed password.
    EXPECT_EQ(Api(shop.port()).login("cashier@example.com", "Typed-Wrong-77").status, 422);

    const auto dir = shop.dir.path / "data";
    // The write-ahead log is read as well, because SQLite may hold recent writes there before they
    // reach the main file.
    const std::string bytes = slurp(dir / "devserver.sqlite3") + slurp(dir / "devserver.sqlite3-wal");
    for (const std::string& clear : {std::string("Plain-Text-99"), std::string("Typed-Wrong-77"), secret, code})
        EXPECT_EQ(bytes.find(clear), std::string::npos) << clear;
    const Reply audit = admin.get("/audit-logs?per_page=500");
    const std::string logs = audit.body.dump() + admin.get("/login-logs?per_page=500").body.dump();
    // The column name is searched for too, so a user's stored hash must not be copied into the
    // logged values.
    for (const std::string& clear : {std::string("Plain-Text-99"), std::string("Typed-Wrong-77"), secret, code,
                                     std::string("password_hash")})
        EXPECT_EQ(logs.find(clear), std::string::npos) << clear;
    const Reply logins = admin.get("/login-logs");
    ASSERT_GE(logins.body["data"].size(), 2u);
    // The wrong password was the last sign-in attempt before this list was fetched, so it heads
    // the list.
    EXPECT_EQ(logins.body["data"][0]["success"], false) << "newest first";
    EXPECT_EQ(logins.body["data"][0]["email"], "cashier@example.com");
    // A failed attempt is still tied to the user whose e-mail was typed.
    EXPECT_EQ(logins.body["data"][0]["user"]["name"], "Chetan Cashier");

    // The reset removes the secret and codes and ends every sign-in; the next needs no code.
    const Reply reset = admin.post("/users/" + std::to_string(cashier) + "/2fa/reset");
    ASSERT_EQ(reset.status, 200);
    EXPECT_EQ(reset.body["message"], "Two-factor authentication removed for Chetan Cashier.");
    EXPECT_EQ(till.get("/auth/me").status, 401);
    const Reply again = Api(shop.port()).login("cashier@example.com", "Plain-Text-99");
    EXPECT_TRUE(again.body.contains("token")) << again.body.dump();

    // Switches off: no user-activity or config rows; permission_changed always.
    set_company_flag(shop, "log_user_activity", false);
    set_company_flag(shop, "log_config", false);
    // Both totals are taken after the switches go off and before the actions they are meant to
    // silence.
    const int64_t before_audit = admin.get("/audit-logs").body["total"];
    const int64_t before_login = admin.get("/login-logs").body["total"];
    // Done for its effect on the login log alone; the client is thrown away.
    shop.signed_in("cashier@example.com", "Plain-Text-99");
    ASSERT_EQ(admin.put("/users/" + std::to_string(cashier), {{"name", "Chetan C"}}).status, 200);
    EXPECT_EQ(admin.get("/audit-logs").body["total"], before_audit);
    EXPECT_EQ(admin.get("/login-logs").body["total"], before_login);
    ASSERT_EQ(admin.put("/users/" + std::to_string(cashier) + "/permissions", {{"overrides", {{"sales.view", false}}}}).status, 200);
    // Exactly one more row, from the changed overrides. The rename before it added none.
    EXPECT_EQ(admin.get("/audit-logs").body["total"], before_audit + 1);
    EXPECT_EQ(shop.signed_in("cashier@example.com", "Plain-Text-99").get("/audit-logs").status, 403);
}

// The generic store's writes, bills and purchases are logged under their switches, with the
// record's values, and a switched-off area writes nothing.
TEST(AuditLog, StoreWritesAndBillsFollowTheirSwitches) {
    SalesShop shop;
    Api admin = shop.signed_in("admin@example.com");
    // Callers pass the type already percent-encoded, as it goes into the query string unchanged.
    auto rows = [&](const std::string& type) {
        return admin.get("/audit-logs?per_page=100&auditable_type=" + type).body["data"];
    };

    const Reply made = admin.post("/doctors", {{"name", "Dr. Audit"}, {"phone", "9800011111"}});
    ASSERT_EQ(made.status, 201) << made.body.dump();
    const int64_t doctor = made.body["data"]["id"];
    ASSERT_EQ(admin.put("/doctors/" + std::to_string(doctor), {{"name", "Dr. Audited"}}).status, 200);
    ASSERT_EQ(admin.del("/doctors/" + std::to_string(doctor)).status, 200);
    // The doctor is created, renamed and deleted, and each step leaves one row, which outlasts the
    // record itself.
    json logged = rows("doctors");
    ASSERT_EQ(logged.size(), 3u) << logged.dump();
    std::vector<std::string> events;
    for (const auto& r : logged) {
        EXPECT_EQ(r["auditable_id"], doctor);
        events.push_back(r["event"]);
    }
    // Sorted by name so that the check does not depend on the order in which the log lists its
    // rows.
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"created", "deleted", "updated"}));
    // Only what names the record is copied into the log.
    for (const auto& r : logged) {
        // A deletion has no values afterwards, so its name is looked for in the old values; the
        // other two events carry theirs in the new ones.
        const json values = r["event"] == "deleted" ? r["old_values"] : r["new_values"];
        ASSERT_TRUE(values.is_object()) << r.dump();
        EXPECT_TRUE(values.contains("name")) << r.dump();
        EXPECT_FALSE(values.contains("phone")) << r.dump();
    }

    const Reply sale = admin.post("/sales", bill(uuid_of(9101), json::array({line(shop.item, shop.batch_b, 2)}), 112));
    ASSERT_EQ(sale.status, 201) << sale.body.dump();
    json bills = rows("App%5CModels%5CSale");
    ASSERT_EQ(bills.size(), 1u) << bills.dump();
    EXPECT_EQ(bills[0]["auditable_id"], sale.body["data"]["id"]);
    // The same bill sent again is answered as a duplicate and logged once.
    ASSERT_EQ(admin.post("/sales", bill(uuid_of(9101), json::array({line(shop.item, shop.batch_b, 2)}), 112)).status, 200);
    EXPECT_EQ(rows("App%5CModels%5CSale").size(), 1u);

    set_company_flag(shop, "log_inventory_audit", false);
    set_company_flag(shop, "log_billing_audit", false);
    // The writes themselves must still succeed with logging off.
    ASSERT_EQ(admin.post("/doctors", {{"name", "Dr. Quiet"}}).status, 201);
    ASSERT_EQ(admin.post("/sales", bill(uuid_of(9102), json::array({line(shop.item, shop.batch_b, 2)}), 112)).status, 201);
    // The counts stay at the three doctor rows and one bill row from before the switches went off.
    EXPECT_EQ(rows("doctors").size(), 3u);
    EXPECT_EQ(rows("App%5CModels%5CSale").size(), 1u);
}

// The headers are set before the login, so the sign-in itself is already tied to the device, and
// the returned client keeps sending them. The login's answer is not checked here: a refused one
// leaves the token empty, which callers test for.
Api from_device(DemoShop& shop, const std::string& who, const std::string& device) {
    Api api(shop.port());
    api.extra.emplace("X-QV-Device", device);
    api.extra.emplace("X-QV-Device-Name", device + " name");
    api.login(who, shop.password);
    return api;
}

TEST(DeviceRegistry, RequestsAreHeldToTheDeviceStatus) {
    DemoShop shop;
    Api admin = shop.signed_in("admin@example.com");
    Api till = from_device(shop, "cashier@example.com", "till-1");
    EXPECT_EQ(till.get("/auth/me").status, 200);
    const Reply listed = admin.get("/devices");
    // The administrator signed in without device headers, so the till is the one device
    // registered.
    ASSERT_EQ(listed.body["data"].size(), 1u) << listed.body.dump();
    const json d = listed.body["data"][0];
    EXPECT_EQ(d["status"], "active");
    EXPECT_EQ(d["name"], "till-1 name");
    EXPECT_EQ(d["user"]["name"], "Chetan Cashier");
    EXPECT_EQ(d["branch"]["name"], "Main Branch");
    EXPECT_FALSE(d["last_seen_at"].is_null());
    const std::string one = "/devices/" + d["id"].dump();

    // The token from before the block is refused with 403 and a code of its own, not the 401 of an
    // ended session, and the same device gets no new token either.
    for (const char* status : {"disabled", "revoked"}) {
        ASSERT_EQ(admin.put(one, {{"status", status}}).status, 200);
        const Reply r = till.get("/auth/me");
        EXPECT_EQ(r.status, 403) << status;
        EXPECT_EQ(r.body["code"], "DEVICE_NOT_ALLOWED") << status;
        EXPECT_EQ(from_device(shop, "cashier@example.com", "till-1").token, "") << "no sign-in on a " << status << " device";
    }
    ASSERT_EQ(admin.put(one, {{"status", "active"}}).status, 200);
    // The same token works again, so blocking a device does not end its sessions.
    EXPECT_EQ(till.get("/auth/me").status, 200);

    // Under approval a new device waits; an administrator's sign-in approves its own.
    set_company_flag(shop, "devices_require_approval", true);
    Api newcomer = from_device(shop, "cashier@example.com", "till-2");
    EXPECT_TRUE(newcomer.token.empty());
    Api boss = from_device(shop, "admin@example.com", "office-pc");
    EXPECT_EQ(boss.get("/auth/me").status, 200);
    const Reply now = admin.get("/devices");
    // Keyed by device_id, so the checks do not rely on the order of the list.
    std::map<std::string, std::string> status;
    for (const auto& row : now.body["data"]) status[row["device_id"]] = row["status"];
    EXPECT_EQ(status["till-2"], "pending");
    EXPECT_EQ(status["office-pc"], "active");
    ASSERT_EQ(admin.put(one, {{"status", "disabled"}}).status, 200);
    // till-1 was disabled just above, and approval is still required; neither stops an
    // administrator signing in from it.
    Api locked_out_admin = from_device(shop, "admin@example.com", "till-1");
    EXPECT_EQ(locked_out_admin.get("/auth/me").status, 200) << "an administrator is never locked out";
    // The local server's card counts them.
    EXPECT_EQ(admin.get("/local-server").body["data"]["devices"], json({{"online", 3}, {"total", 3}, {"blocked", 0}}));
}

TEST(DeviceRegistry, PairingUnderApprovalKeysAndAddresses) {
    DemoShop shop;
    // The server is restarted with a relay address before anything signs in; the remote pairing
    // below runs with it set.
    restart_with(shop, [](Options& o) { o.relay_public_url = "http://relay.test:9000"; });
    Api admin = shop.signed_in("admin@example.com");
    const json body = {{"name", "Counter phone"}, {"user_id", nullptr}, {"remote_allowed", false}, {"lan_urls", json::array()}};
    // In turn: a scheme other than http, no scheme at all, a space in the host, and a script
    // instead of an address.
    for (const json& bad : {json({"ftp://192.168.1.10"}), json({"192.168.1.10:786"}), json({"http://x y"}),
                            json({"javascript:alert(1)"})}) {
        // Each round starts from a fresh copy of the valid body, so lan_urls is the one thing
        // wrong with it.
        json b = body;
        b["lan_urls"] = bad;
        const Reply r = admin.post("/devices/pair", b);
        EXPECT_EQ(r.status, 422) << bad;
        EXPECT_TRUE(r.body["errors"].contains("lan_urls")) << r.body.dump();
    }
    json lan = body;
    lan["lan_urls"] = {"http://192.168.1.10:786"};
    const Reply local = admin.post("/devices/pair", lan);
    ASSERT_EQ(local.status, 201) << local.body.dump();
    EXPECT_EQ(local.body["data"]["status"], "active");
    // A device not allowed remote use gets no key in its pairing text.
    EXPECT_FALSE(read_pairing(local.body["data"]["pairing_text"]).contains("key"));

    // Switched on after the local pairing, which had to come out active. From here a paired device
    // starts as pending, even when an administrator pairs it.
    set_company_flag(shop, "devices_require_approval", true);
    json remote = body;
    remote["remote_allowed"] = true;
    const Reply paired = admin.post("/devices/pair", remote);
    ASSERT_EQ(paired.status, 201);
    EXPECT_EQ(paired.body["data"]["status"], "pending");
    EXPECT_EQ(paired.body["data"]["remote"], true);
    const json p = read_pairing(paired.body["data"]["pairing_text"]);
    // The key is handed out at pairing, before the device is approved.
    EXPECT_TRUE(p.contains("key"));
    const std::string one = "/devices/" + paired.body["data"]["id"].dump();
    // Counts the stored keys under the device_id from the pairing text, not the numeric id used in
    // the path. COUNT(*) yields one row even when nothing matches, so a single step is enough.
    auto keys = [&] {
        return shop.store().read([&](Db& db) {
            auto q = db.prepare("SELECT COUNT(*) FROM device_keys WHERE device_id = ?");
            q.bind(1, p["device_id"].get<std::string>());
            q.step();
            return q.int64(0);
        });
    };
    EXPECT_EQ(keys(), 1);
    // Reset pairing revokes the device and destroys its key.
    ASSERT_EQ(admin.put(one, {{"name", "Counter phone"}, {"status", "active"}, {"remote_allowed", true}, {"reset_pairing", true}}).status, 200);
    EXPECT_EQ(keys(), 0);
    EXPECT_EQ(admin.get(one).body["data"]["status"], "revoked");
}

}  // namespace users_test
