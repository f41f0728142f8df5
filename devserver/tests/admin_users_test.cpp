// The console's people: shop users' passwords and sign-ins, platform staff and their roles,
// who reaches each console route, and what the platform's audit entries may hold.
#include <gtest/gtest.h>

#include <httplib.h>

#include <filesystem>
#include <regex>
#include <fstream>
#include <set>
#include <sstream>

#include "api_fixture.h"
#include "rules/admin.h"
#include "rules/admin_catalog.h"
#include "rules/admin_users.h"
#include "rules/audit.h"

namespace admin_users_test {

using namespace devserver;
using namespace devserver::testing;

// Adds console-side helpers to the seeded shop. Each test builds its own instance, so it starts
// from a fresh directory, server and seed, and counts such as four staff or one audit entry don't
// depend on other tests.
struct UsersShop : ConsoleShop {
    using ConsoleShop::ConsoleShop;

    // Finds the id through the console list rather than the database, and hides the base class's
    // one-argument user_id. Pass staff = true for platform staff, since the plain list leaves them
    // out. When no row matches, it records a failure and returns 0, and the test carries on with
    // that id.
    int64_t user_id(Api& owner, const std::string& email, bool staff = false) {
        const Reply r = owner.get("/admin/users?search=" + email + (staff ? "&super=1" : ""));
        EXPECT_EQ(r.status, 200) << r.body.dump();
        // The search also accepts part of an address, so the exact comparison picks the right row
        // when several come back.
        for (const auto& u : r.body["data"])
            if (u["email"] == email) return u["id"].get<int64_t>();
        ADD_FAILURE() << "no user " << email;
        return 0;
    }
    // The rows of a query, each column as text (or null).
    json rows(const std::string& sql, int columns = 1) {
        // Values are read as text whatever their SQL type, so a count of zero comes back as the
        // string "0" and expectations have to be written that way. Each row is an array even for
        // one column, hence the nested arrays in the callers.
        return store().read([&](Db& db) {
            json out = json::array();
            auto s = db.prepare(sql);
            while (s.step()) {
                json row = json::array();
                for (int i = 0; i < columns; ++i)
                    row.push_back(s.is_null(i) ? json(nullptr) : json(s.text(i)));
                out.push_back(row);
            }
            return out;
        });
    }
    // Every stored file of the server, as text, holds none of the needles.
    void expect_nowhere(const std::vector<std::string>& needles) {
        store().checkpoint();
        // dir.path is the parent of both the data and the web directory, so the walk covers both
        // of them and whatever else is written beside them.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path)) {
            if (!entry.is_regular_file()) continue;
            // Binary mode keeps the bytes as stored. The search runs over a std::string, which
            // does not stop at a zero byte, so database files can be searched like text.
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            for (const auto& n : needles) EXPECT_EQ(text.str().find(n), std::string::npos) << n << " in " << entry.path();
        }
    }
};

TEST(ConsoleUsers, ListsShopUsersByCompanyAndStaffApart) {
    UsersShop shop;
    Api owner = shop.signed_in("owner@quillmere.test");
    // This sign-in is made for its side effect: it fills the last_login_at and last_login_ip that
    // are checked on the cashier's row below.
    shop.signed_in("cashier@twin.test");
    const Reply all = owner.get("/admin/users");
    ASSERT_EQ(all.status, 200) << all.body.dump();
    std::set<std::string> emails;
    for (const auto& u : all.body["data"]) {
        // An e-mail may be null in the list, and get<std::string>() would throw on it, so such a
        // user is entered as an empty string.
        emails.insert(u["email"].is_string() ? u["email"].get<std::string>() : "");
        EXPECT_TRUE(u["company"].is_object()) << u.dump();
        EXPECT_FALSE(u.contains("password_hash"));
    }
    EXPECT_TRUE(emails.count("admin@example.com") && emails.count("cashier@twin.test"));
    EXPECT_FALSE(emails.count("owner@quillmere.test")) << "staff are on their own tab";

    const Reply twin = owner.get("/admin/companies?search=Twin");
    const int64_t twin_id = twin.body["data"][0]["id"];
    // The company filter takes the numeric id, which is looked up by name first so the test
    // doesn't depend on the order in which the seed creates companies.
    const Reply narrowed = owner.get("/admin/users?company_id=" + std::to_string(twin_id));
    ASSERT_EQ(narrowed.status, 200);
    EXPECT_EQ(narrowed.body["total"], 2);
    for (const auto& u : narrowed.body["data"]) EXPECT_EQ(u["company"]["name"], "Twin Branch Chemists");
    const Reply cashier = owner.get("/admin/users?search=cashier@twin");
    // Stops the test here if the count is wrong, because the next lines index element 0.
    ASSERT_EQ(cashier.body["data"].size(), 1u);
    EXPECT_TRUE(cashier.body["data"][0]["last_login_at"].is_string());
    // The client reaches the in-process server over loopback, which is why the address is known in
    // advance.
    EXPECT_EQ(cashier.body["data"][0]["last_login_ip"], "127.0.0.1");

    const Reply staff = owner.get("/admin/users?super=1");
    ASSERT_EQ(staff.status, 200);
    // The four are the owner, support, operations and onboarding accounts that the role test at
    // the end signs in as.
    EXPECT_EQ(staff.body["total"], 4);
    for (const auto& u : staff.body["data"]) {
        EXPECT_TRUE(u["is_super_admin"].get<bool>());
        EXPECT_TRUE(u["company"].is_null());
    }
    // %25 is a percent sign encoded for the URL. Passed on unescaped to a SQL LIKE it would match
    // any text, so a total of 0 shows that it is matched literally.
    EXPECT_EQ(owner.get("/admin/users?search=%25").body["total"], 0) << "% is a plain character";
    EXPECT_EQ(owner.get("/admin/users?company_id=x").status, 422);
}

TEST(ConsoleUsers, ResetEndsEverySignInWritesTheShopLogAndKeepsOnlyAHash) {
    UsersShop shop;
    Api owner = shop.signed_in("owner@quillmere.test");
    // Two sign-ins of the same user, so that the reset has to end all of them and not just the
    // latest.
    Api phone = shop.signed_in("admin@example.com");
    Api desk = shop.signed_in("admin@example.com");
    const int64_t id = shop.user_id(owner, "admin@example.com");

    // Each value breaks one rule: abc1234 mixes letters and digits but has seven characters,
    // abcdefghij has ten but no digit, and 1234567890 has ten but no letter.
    for (const char* weak : {"abc1234", "abcdefghij", "1234567890"}) {
        const Reply r = owner.post("/admin/users/" + std::to_string(id) + "/password", {{"password", weak}});
        EXPECT_EQ(r.status, 422) << weak;
        EXPECT_TRUE(r.body["errors"].contains("password")) << r.body.dump();
    }
    EXPECT_EQ(phone.get("/auth/me").status, 200) << "a refused reset changes nothing";

    const std::string fresh = "Fresh2Pass9x";
    const Reply reset = owner.post("/admin/users/" + std::to_string(id) + "/password", {{"password", fresh}});
    ASSERT_EQ(reset.status, 200) << reset.body.dump();
    EXPECT_EQ(reset.body["message"], "Password reset for Asha Admin - logged out everywhere.");
    EXPECT_EQ(phone.get("/auth/me").status, 401);
    EXPECT_EQ(desk.get("/auth/me").status, 401);
    EXPECT_NE(Api(shop.port()).login("admin@example.com", shop.password).status, 200) << "the old password is gone";
    // Shows that the new password works, and also supplies a live sign-in for reading the shop's
    // log, since the reset ended both earlier ones.
    Api again = shop.signed_in("admin@example.com", fresh);

    // The shop sees the reset in its own log; the platform keeps its entry too.
    const Reply log = again.get("/audit-logs?event=password_reset_by_support");
    ASSERT_EQ(log.status, 200) << log.body.dump();
    ASSERT_EQ(log.body["data"].size(), 1u);
    // The entry is about the user who was reset, while its user member names the staff member who
    // did it.
    EXPECT_EQ(log.body["data"][0]["auditable_id"], id);
    EXPECT_EQ(log.body["data"][0]["user"]["name"], "Platform Owner");
    // Company 0 marks the platform's own entries. Comparing the whole result also shows that the
    // three refused attempts and the sign-ins left no platform entry.
    EXPECT_EQ(shop.rows("SELECT event FROM audit_logs WHERE company_id = 0"), json::array({json::array({"password_reset"})}));
    // Runs after the new password has been used to sign in, so anything the sign-in itself wrote
    // is searched as well.
    shop.expect_nowhere({fresh});

    // The password is an acceptable one, so the 404 can only come from the unknown id.
    EXPECT_EQ(owner.post("/admin/users/999999/password", {{"password", fresh}}).status, 404);
}

TEST(ConsoleUsers, OwnPasswordNeedsTenAndOtherStaffAreNotReset) {
    UsersShop shop;
    Api owner = shop.signed_in("owner@quillmere.test");
    Api laptop = shop.signed_in("owner@quillmere.test");
    const int64_t me = shop.user_id(owner, "owner@quillmere.test", true);
    const int64_t support = shop.user_id(owner, "support@quillmere.test", true);

    // abcd12345 has nine characters and the accepted abcde12345 has ten. Both mix letters and
    // digits, so length alone decides between them.
    EXPECT_EQ(owner.post("/admin/users/" + std::to_string(me) + "/password", {{"password", "abcd12345"}}).status, 422);
    // This password meets the length and mix rules, so the 403 is about whose account it is and
    // not about the value.
    EXPECT_EQ(owner.post("/admin/users/" + std::to_string(support) + "/password", {{"password", "Support2Pass"}}).status, 403);
    const Reply own = owner.post("/admin/users/" + std::to_string(me) + "/password", {{"password", "abcde12345"}});
    ASSERT_EQ(own.status, 200) << own.body.dump();
    EXPECT_EQ(owner.get("/admin/users").status, 200) << "the sign-in the change came from stays";
    EXPECT_EQ(laptop.get("/auth/me").status, 401) << "every other sign-in ends";
    shop.signed_in("owner@quillmere.test", "abcde12345");
    // The reset of an own staff password must not leave the event that a shop user's reset writes
    // to the shop's log. The count is compared as text because rows() returns text.
    EXPECT_EQ(shop.rows("SELECT COUNT(*) FROM audit_logs WHERE event = 'password_reset_by_support'"), json::array({json::array({"0"})}))
        << "staff have no shop log";
}

TEST(ConsoleUsers, DisableEndsSignInsAndEnableLetsBackIn) {
    UsersShop shop;
    Api owner = shop.signed_in("owner@quillmere.test");
    Api cashier = shop.signed_in("cashier@twin.test");
    const int64_t id = shop.user_id(owner, "cashier@twin.test");
    const std::string path = "/admin/users/" + std::to_string(id) + "/active";

    // A missing is_active and the string "no" are both refused: the switch has to be a JSON
    // boolean, and nothing is assumed when it is absent.
    EXPECT_EQ(owner.post(path, json::object()).status, 422);
    EXPECT_EQ(owner.post(path, {{"is_active", "no"}}).status, 422);
    ASSERT_EQ(owner.post(path, {{"is_active", false}}).status, 200);
    // Disabling has two effects, checked one after the other: the open sign-in stops working, and
    // a new one with the right password is turned down.
    EXPECT_EQ(cashier.get("/auth/me").status, 401);
    EXPECT_NE(Api(shop.port()).login("cashier@twin.test", shop.password).status, 200);
    ASSERT_EQ(owner.post(path, {{"is_active", true}}).status, 200);
    // Signs in with the original password, so disabling and enabling leave the password as it was.
    shop.signed_in("cashier@twin.test");

    const int64_t support = shop.user_id(owner, "support@quillmere.test", true);
    EXPECT_EQ(owner.post("/admin/users/" + std::to_string(support) + "/active", {{"is_active", false}}).status, 422)
        << "staff are switched under Platform Staff & Roles";
    // Exactly two entries in the order written: the refused calls above, including the one aimed
    // at staff, add none.
    EXPECT_EQ(shop.rows("SELECT event FROM audit_logs WHERE company_id = 0 ORDER BY id"),
              json::array({json::array({"user_disabled"}), json::array({"user_enabled"})}));
}

TEST(PlatformStaff, ListsStaffWithTheRoles) {
    UsersShop shop;
    Api owner = shop.signed_in("owner@quillmere.test");
    const Reply r = owner.get("/admin/super-admins");
    ASSERT_EQ(r.status, 200) << r.body.dump();
    ASSERT_EQ(r.body["data"].size(), 4u);
    for (const auto& s : r.body["data"]) {
        EXPECT_TRUE(s["platform_role"].is_string());
        EXPECT_FALSE(s.contains("password_hash"));
    }
    std::vector<std::string> keys;
    for (const auto& role : r.body["roles"]) keys.push_back(role["key"]);
    // The order of the roles is part of the expectation, and the next line relies on it by taking
    // index 0 as super_admin.
    EXPECT_EQ(keys, (std::vector<std::string>{"super_admin", "support", "operations", "onboarding"}));
    EXPECT_EQ(r.body["roles"][0]["abilities"], json::array({"*"}));
}

TEST(PlatformStaff, AddRefusesPerFieldAndKeepsAHashOnly) {
    UsersShop shop;
    Api owner = shop.signed_in("owner@quillmere.test");
    // The blanks around the name and e-mail are deliberate. The created name must come back as
    // "Ravi Rao", and the later sign-in uses the address without blanks.
    const json good = {{"name", " Ravi Rao "}, {"email", " ravi@quillmere.test "}, {"password", "Ravi2Strong"}};
    struct Case {
        json patch;
        const char* field;
    };
    // Each case spoils one field of a body that is otherwise valid, so the error must name that
    // field. The e-mail cases show that an address already used by staff or by a shop user is
    // refused, whatever its letter case. The password cases are nine characters, eleven letters
    // without a digit, and a number instead of a string.
    const Case cases[] = {
        {{{"name", "  "}}, "name"},
        {{{"email", "ravi"}}, "email"},
        {{{"email", "support@quillmere.test"}}, "email"},
        {{{"email", "ADMIN@example.com"}}, "email"},
        {{{"password", "abcd12345"}}, "password"},
        {{{"password", "abcdefghijk"}}, "password"},
        {{{"password", 1234567890}}, "password"},
        {{{"platform_role", "janitor"}}, "platform_role"},
    };
    for (const auto& c : cases) {
        json body = good;
        // update() replaces the keys present in the patch and leaves the others, so the body keeps
        // its valid values elsewhere.
        body.update(c.patch);
        const Reply r = owner.post("/admin/super-admins", body);
        EXPECT_EQ(r.status, 422) << c.patch.dump();
        EXPECT_TRUE(r.body["errors"].contains(c.field)) << c.patch.dump() << " -> " << r.body.dump();
    }
    EXPECT_EQ(owner.get("/admin/super-admins").body["data"].size(), 4u) << "refusals keep nothing";

    const Reply made = owner.post("/admin/super-admins", good);
    ASSERT_EQ(made.status, 201) << made.body.dump();
    EXPECT_EQ(made.body["data"]["name"], "Ravi Rao");
    EXPECT_EQ(made.body["data"]["platform_role"], "super_admin") << "no role given: the owner's";
    json support = good;
    support.update({{"email", "tara@quillmere.test"}, {"platform_role", "support"}, {"password", "Tara2Strong"}});
    ASSERT_EQ(owner.post("/admin/super-admins", support).status, 201);

    Api ravi = shop.signed_in("ravi@quillmere.test", "Ravi2Strong");
    EXPECT_EQ(ravi.get("/admin/super-admins").status, 200);
    Api tara = shop.signed_in("tara@quillmere.test", "Tara2Strong");
    // The support role is refused the staff list but may read shop users, so the pair shows that
    // the chosen role was stored and is applied, not just echoed.
    EXPECT_EQ(tara.get("/admin/super-admins").status, 403);
    EXPECT_EQ(tara.get("/admin/users").status, 200);
    shop.expect_nowhere({"Ravi2Strong", "Tara2Strong"});
}

TEST(PlatformStaff, NobodyDisablesThemselvesAndAnOwnerAlwaysRemains) {
    UsersShop shop;
    Api owner = shop.signed_in("owner@quillmere.test");
    const int64_t me = shop.user_id(owner, "owner@quillmere.test", true);
    const std::string mine = "/admin/super-admins/" + std::to_string(me);

    // The role stays the same here, so the refusal comes from switching off one's own account.
    EXPECT_EQ(owner.put(mine, {{"platform_role", "super_admin"}, {"is_active", false}}).status, 422);
    // is_active is left out, so this request is about the role alone. The error is expected under
    // platform_role.
    const Reply last = owner.put(mine, {{"platform_role", "support"}});
    EXPECT_EQ(last.status, 422) << "the only owner cannot step down";
    EXPECT_TRUE(last.body["errors"].contains("platform_role")) << last.body.dump();
    EXPECT_EQ(owner.put(mine, {{"platform_role", "janitor"}}).status, 422);

    // A second owner, disabled, does not count; enabled, the first may step down.
    const Reply second = owner.post("/admin/super-admins", {{"name", "Second Owner"}, {"email", "second@quillmere.test"}, {"password", "Second2Owner"}});
    ASSERT_EQ(second.status, 201);
    Api other = shop.signed_in("second@quillmere.test", "Second2Owner");
    const std::string theirs = "/admin/super-admins/" + std::to_string(second.body["data"]["id"].get<int64_t>());
    ASSERT_EQ(owner.put(theirs, {{"platform_role", "super_admin"}, {"is_active", false}}).status, 200);
    EXPECT_EQ(other.get("/admin/users").status, 401) << "disabling ends their sign-ins";
    // The second owner still holds the role but is disabled, so the count of active owners is one
    // and stepping down would leave none.
    EXPECT_EQ(owner.put(mine, {{"platform_role", "support"}}).status, 422);
    ASSERT_EQ(owner.put(theirs, {{"platform_role", "super_admin"}, {"is_active", true}}).status, 200);
    const Reply stepped = owner.put(mine, {{"platform_role", "support"}});
    ASSERT_EQ(stepped.status, 200) << stepped.body.dump();
    EXPECT_EQ(stepped.body["data"]["platform_role"], "support");
    // The same sign-in gets 403 rather than 401: changing the role leaves the person signed in,
    // and the next request is judged by the new role.
    EXPECT_EQ(owner.get("/admin/super-admins").status, 403) << "abilities follow the role at once";

    // Signs in afresh, because disabling ended the sign-in held in `other`.
    Api second_owner = shop.signed_in("second@quillmere.test", "Second2Owner");
    // The first owner is now support, so the rule that guarded them applies to the second owner in
    // the same way.
    EXPECT_EQ(second_owner.put(theirs, {{"platform_role", "operations"}}).status, 422) << "now the last owner";
    EXPECT_EQ(second_owner.put("/admin/super-admins/999999", {{"platform_role", "support"}}).status, 404);
    EXPECT_EQ(second_owner.put("/admin/super-admins/" + std::to_string(shop.user_id(second_owner, "admin@example.com")),
                               {{"is_active", false}})
                  .status,
              404)
        << "shop users are not staff";
}

// Every console route of these areas with the ability it needs, tried by each platform role.
TEST(ConsoleRights, EveryNewRouteByRole) {
    UsersShop shop;
    // A row holds a concrete path, not a route pattern. A null body means there is nothing
    // particular to send, and the names in allowed are the short role names used as the first half
    // of `who` below.
    struct Row {
        const char *method, *path;
        json body;
        std::set<std::string> allowed;  // roles that pass the gate
    };
    // Neither operations nor the shop user appears in these sets, so both must be refused on every
    // row.
    const std::set<std::string> owner = {"owner"}, catalog_readers = {"owner", "onboarding"},
                                user_readers = {"owner", "onboarding", "support"};
    // Unknown ids and empty bodies: allowed callers get 404 or 422, nothing changes.
    const std::vector<Row> rows = {
        {"GET", "/admin/users", nullptr, user_readers},
        {"POST", "/admin/users/999999/active", {{"is_active", true}}, owner},
        {"POST", "/admin/users/999999/password", {{"password", "Abcdefgh12"}}, owner},
        {"GET", "/admin/super-admins", nullptr, owner},
        {"POST", "/admin/super-admins", json::object(), owner},
        {"PUT", "/admin/super-admins/999999", json::object(), owner},
        {"GET", "/admin/catalog/stats", nullptr, catalog_readers},
        {"GET", "/admin/catalog/items", nullptr, catalog_readers},
        {"POST", "/admin/catalog/items", json::object(), owner},
        {"POST", "/admin/catalog/items/999999/approve", nullptr, owner},
        {"POST", "/admin/catalog/items/999999/reject", nullptr, owner},
        {"DELETE", "/admin/catalog/items/999999", nullptr, owner},
        {"POST", "/admin/catalog/prune", {{"dry_run", true}}, owner},
    };
    // The table covers every route the two areas register.
    {
        // This server never listens. It gives the router something to register on, so that the two
        // areas return their route lists for comparison with the table.
        httplib::Server http;
        Router router(http);
        std::set<std::string> registered, tabled;
        for (const auto& list : {register_admin_users(router, shop.store(), system_clock()),
                                 register_admin_catalog(router, shop.store(), system_clock())})
            for (const auto& r : list) registered.insert(r.method + " " + r.pattern);
        // The check runs both ways: a row that matches no route fails at once, and a route without
        // a row shows up as a difference between tabled and registered. A new route in either area
        // therefore needs a row here.
        for (const auto& r : rows) {
            bool found = false;
            for (const auto& key : registered) {
                // Keys have the form "METHOD pattern" and are split at the first space.
                // regex_match has to cover the whole path, so a plain /admin/users pattern does
                // not claim /admin/users/999999/active.
                const auto space = key.find(' ');
                if (key.substr(0, space) == r.method && std::regex_match(r.path, std::regex(key.substr(space + 1)))) {
                    tabled.insert(key);
                    found = true;
                }
            }
            EXPECT_TRUE(found) << r.method << " " << r.path;
        }
        EXPECT_EQ(tabled, registered);
    }
    const std::pair<const char*, const char*> who[] = {{"owner", "owner@quillmere.test"},
                                                       {"support", "support@quillmere.test"},
                                                       {"operations", "operations@quillmere.test"},
                                                       {"onboarding", "onboarding@quillmere.test"},
                                                       {"shop", "admin@example.com"}};
    for (const auto& [role, email] : who) {
        // One sign-in serves all rows of a role, which works because no request in the table ends
        // it.
        Api api = shop.signed_in(email);
        for (const auto& r : rows) {
            const std::string m = r.method;
            const Reply reply = m == "GET" ? api.get(r.path) : m == "DELETE" ? api.del(r.path)
                                                                             : api.send(m, r.path, r.body.is_null() ? "{}" : r.body.dump());
            // Passing the gate means any status other than 401 or 403. A 404 for id 999999 or a
            // 422 for an empty body counts as allowed, because the rights check let the request
            // through.
            if (r.allowed.count(role))
                EXPECT_TRUE(reply.status != 401 && reply.status != 403) << role << " " << m << " " << r.path << " -> " << reply.status;
            else
                EXPECT_EQ(reply.status, 403) << role << " " << m << " " << r.path;
        }
    }
    Api nobody(shop.port());
    // Without a sign-in the answer is 401, as opposed to the 403 given above to someone who is
    // signed in but lacks the ability.
    for (const auto& r : rows) EXPECT_EQ(r.method == std::string("GET") ? nobody.get(r.path).status : nobody.send(r.method, r.path, "{}").status, 401);
}

// What an audit entry may keep of a member, by its name.
TEST(ConsoleRights, SecretMembersNeverReachAnEntry) {
    // The names show that a telling word counts inside a longer name, as in admin_password, and
    // that letter case is ignored, as in Hash.
    const std::pair<const char*, bool> names[] = {
        {"password", true},      {"admin_password", true}, {"password_hash", true}, {"Hash", true},
        {"token_hash", true},    {"api_token", true},      {"totp_secret", true},   {"recovery_codes", true},
        {"name", false},         {"email", false},         {"platform_role", false}, {"is_active", false},
    };
    for (const auto& [name, secret] : names) EXPECT_EQ(secret_field(name), secret) << name;
    // Secret members are removed with their key rather than blanked, inside nested objects too. A
    // plain "code" stays although "recovery_codes" is secret.
    const json kept = without_secrets({{"name", "A"}, {"nested", {{"hash", "h"}, {"code", "C"}}}, {"password_hash", "h"}});
    EXPECT_EQ(kept, json({{"name", "A"}, {"nested", {{"code", "C"}}}}));
}

// Console writes are platform entries that name what changed, never a secret.
TEST(ConsoleRights, PlatformEntriesHoldNoSecrets) {
    UsersShop shop;
    Api owner = shop.signed_in("owner@quillmere.test");
    // The passwords in this test all begin with Audit2, so one search at the end finds any of
    // them. The names and addresses avoid that text and can't set it off.
    ASSERT_EQ(owner.post("/admin/companies", {{"name", "Audit Pharmacy"},
                                              {"admin_name", "Audit Admin"},
                                              {"admin_email", "audit@example.test"},
                                              {"admin_password", "Audit2Admin"}})
                  .status,
              201);
    ASSERT_EQ(owner.post("/admin/super-admins", {{"name", "Audit Staff"}, {"email", "auditstaff@quillmere.test"}, {"password", "Audit2Staff"}}).status, 201);
    const int64_t user = shop.user_id(owner, "audit@example.test");
    ASSERT_EQ(owner.post("/admin/users/" + std::to_string(user) + "/password", {{"password", "Audit2Reset"}}).status, 200);
    ASSERT_EQ(owner.post("/admin/catalog/category", {{"name", "Audit Drops"}}).status, 201);

    // The column order matters below: index 1 is the acting user, 3 and 4 are the old and new
    // values.
    const json entries = shop.rows("SELECT event, user_id, ip, old_values, new_values, description FROM audit_logs WHERE company_id = 0 ORDER BY id", 6);
    std::vector<std::string> events;
    for (const auto& e : entries) events.push_back(e[0]);
    // One entry for each of the four writes, in order. The owner's sign-in and the list lookup add
    // none.
    EXPECT_EQ(events, (std::vector<std::string>{"company_created", "staff_created", "password_reset", "catalog_added"}));
    const std::regex secret("password|token|secret|hash|recovery", std::regex::icase);
    for (const auto& e : entries) {
        EXPECT_FALSE(e[1].is_null()) << "the staff member is named";
        for (int col : {3, 4}) {
            if (e[col].is_null()) continue;
            // The values are stored as JSON text, so they are parsed to test member names instead
            // of matching words anywhere in the text.
            const json values = json::parse(e[col].get<std::string>());
            for (auto it = values.begin(); it != values.end(); ++it) EXPECT_FALSE(std::regex_search(it.key(), secret)) << it.key();
        }
        // Searches the whole row, so a password under a harmless name or in the description is
        // caught as well.
        EXPECT_EQ(e.dump().find("Audit2"), std::string::npos) << e.dump();
    }
}

}  // namespace admin_users_test
