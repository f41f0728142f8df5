// The console's server side: the ability rule against the cases the page reads too
// (fixtures/console-abilities.json), who reaches /admin, and creating a company.
#include <gtest/gtest.h>

#include <httplib.h>

#include <fstream>
#include <sstream>

#include "api_fixture.h"
#include "collections.h"
#include "rules/admin.h"
#include "rules/auth.h"

namespace admin_test {

using namespace devserver;
using namespace devserver::testing;

// Staff rights are followed from the plain rule to its effect: shared cases for has_ability, the
// conditions for registering a route, then a running server on which each role lists or creates
// companies. The Console fixture adds two staff accounts of its own to the seed and keeps one
// server for the suite, so companies created in one test remain for later ones. The last test
// needs no server: it fills a store at an older schema and then adds the staff migrations. This
// loader hands out the cases that the first test walks through.
json load_ability_cases() {
    std::ifstream in(QV_CONSOLE_ABILITIES_FIXTURE);
    // Names the path in the error. The text is joined to the macro at compile time, so the macro
    // has to be a string literal.
    if (!in) throw std::runtime_error("cannot read " QV_CONSOLE_ABILITIES_FIXTURE);
    return json::parse(in)["cases"];
}

TEST(AbilityRule, SharedCases) {
    for (const auto& c : load_ability_cases()) {
        // The server has no "absent" list: what the page counts as everything grants nothing here.
        const bool absent = !c.contains("abilities") || c["abilities"].is_null();
        // A missing list and an explicit null are handed over alike, as null.
        const json list = absent ? json(nullptr) : c["abilities"];
        // For an absent list the expectation turns round: what the case grants must be refused.
        for (const auto& a : c["grants"])
            EXPECT_EQ(has_ability(list, a.get<std::string>()), !absent) << c["name"] << ": " << a;
        // Refusals need no such turn, since a list that grants nothing refuses these as well.
        for (const auto& a : c["refuses"]) EXPECT_FALSE(has_ability(list, a.get<std::string>())) << c["name"] << ": " << a;
    }
}

TEST(AbilityRule, SlugOfANameAndRoutesWithoutAbilityCannotBeRegistered) {
    // Letters become small and a run of other characters becomes one hyphen, so " & " gives a
    // single one. Hyphens at the ends fall away, which leaves nothing of "&&", and a caller has to
    // be ready for an empty slug.
    EXPECT_EQ(company_slug("Shri Ram & Sons"), "shri-ram-sons");
    EXPECT_EQ(company_slug("  --A1 Medicos!! "), "a1-medicos");
    EXPECT_EQ(company_slug("&&"), "");

    TempDir dir;
    Store store((dir.path / "db.sqlite3").string());
    httplib::Server http;
    Router router(http);
    AdminRoutes admin(router, store);
    // An empty ability is refused when the route is added, so the mistake shows at start-up and
    // not as an open route.
    EXPECT_THROW(admin.add("GET", "/admin/open", "", [](Call&) { return json::object(); }), std::logic_error);
    // The path has to lie under /admin even if an ability is given; otherwise the console's check
    // could end up on a shop route.
    EXPECT_THROW(admin.add("GET", "/companies", "companies.view", [](Call&) { return json::object(); }), std::logic_error);
    const auto registered = register_admin(router, store, AdminConfig{system_clock(), ""});
    // The loop below would pass on an empty list without testing anything.
    ASSERT_FALSE(registered.empty());
    for (const auto& r : registered) {
        // The real routes are held to the same two rules that the throwing calls above showed.
        EXPECT_FALSE(r.ability.empty()) << r.pattern;
        EXPECT_EQ(r.pattern.rfind("/admin", 0), 0u) << r.pattern;
    }
}

class Console : public ::testing::Test {
protected:
    static inline std::unique_ptr<TempDir> dir;
    static inline std::unique_ptr<RunningServer> server;
    static inline std::string password = random_password();
    static inline std::string log_path;

    static void SetUpTestSuite() {
        dir = std::make_unique<TempDir>();
        Options o;
        o.data_dir = (dir->path / "data").string();
        o.web_root = (dir->path / "web").string();
        o.seed = "console";
        o.admin_password = password;
        // Shops get their web address under this domain; the session reply and the company list
        // are both compared with it.
        o.platform_domain = "shops.example.test";
        log_path = (dir->path / "requests.log").string();
        o.log = log_path;
        server = std::make_unique<RunningServer>(o);
        // A role that names a sensitive ability exactly, and a staff member holding it.
        server->server.store().write([&](Db& db) {
            // Holds two abilities by their exact names and no wildcard, so it can list companies
            // but not create one.
            db.exec("INSERT INTO platform_roles(key, label, abilities) VALUES ('env_reader', 'Env reader', "
                    "'[\"env.view\",\"companies.view\"]')");
            // Staff are users without a company and with is_super_admin set. Only the hash is
            // stored, and it is bound as a parameter because its text is not known in advance.
            db.prepare("INSERT INTO users(company_id, name, email, is_super_admin, platform_role, password_hash, created_at) "
                       "VALUES (NULL, 'Env Reader', 'env@quillmere.test', 1, 'env_reader', ?, '2027-01-01T00:00:00Z')")
                .bind(1, crypto::hash_password(password))
                .run();
            // Nothing here adds a role called "retired", so this account can sign in while its
            // role resolves to nothing.
            db.prepare("INSERT INTO users(company_id, name, email, is_super_admin, platform_role, password_hash, created_at) "
                       "VALUES (NULL, 'No Role', 'norole@quillmere.test', 1, 'retired', ?, '2027-01-01T00:00:00Z')")
                .bind(1, crypto::hash_password(password))
                .run();
        });
    }
    static void TearDownTestSuite() {
        // Ended before the directory is removed, as the server's files are in it.
        server.reset();
        dir.reset();
    }
    // Opens a new session on each call, so one test can hold several users side by side.
    static Api signed_in(const std::string& who) {
        Api api(server->server.port());
        auto r = api.login(who, password);
        EXPECT_EQ(r.status, 200) << who << ": " << r.body.dump();
        return api;
    }
    static json new_company(const std::string& name, const std::string& email) {
        // The least that a create accepts. The blanks around the password are deliberate: a later
        // test signs in with them to show that they are kept.
        return {{"name", name}, {"admin_name", "First Admin"}, {"admin_email", email}, {"admin_password", "  abc12345 "}};
    }
};

TEST_F(Console, StaffSessionCarriesAbilitiesWithoutCompany) {
    Api owner = signed_in("owner@quillmere.test");
    const Reply me = owner.get("/auth/me");
    ASSERT_EQ(me.status, 200) << me.body.dump();
    EXPECT_TRUE(me.body["user"]["is_super_admin"].get<bool>());
    EXPECT_EQ(me.body["user"]["platform_role_label"], "Super Admin (owner)");
    // The owner's right to everything is one star in the list, not a list of all abilities.
    EXPECT_EQ(me.body["platform_abilities"], json::array({"*"}));
    EXPECT_EQ(me.body["platform_domain"], "shops.example.test");
    // The key is missing altogether, not null, so a reader has to test for its presence.
    EXPECT_FALSE(me.body.contains("company"));
    EXPECT_FALSE(me.body.contains("branch"));

    // Shop routes are not theirs: refused, not a failed write against no company.
    EXPECT_EQ(owner.post("/customers", {{"name", "X"}}).status, 403);
    EXPECT_EQ(owner.get("/items").status, 403);

    const Reply unknown = signed_in("norole@quillmere.test").get("/auth/me");
    EXPECT_EQ(unknown.body["platform_abilities"], json::array()) << "an unknown role grants nothing, said explicitly";
    const Reply shop = signed_in("admin@example.com").get("/auth/me");
    // For a shop user the staff list is left out, which differs from the empty list of a staff
    // member without rights.
    EXPECT_FALSE(shop.body.contains("platform_abilities"));
    EXPECT_EQ(shop.body["company"]["code"], "demo");
}

TEST_F(Console, RoleByRouteTable) {
    struct Case {
        const char* who;
        int list, create;
    };
    // 422 is the good outcome for a create: the caller passed the rights check and reached the
    // field rules. The env reader may list but not create, and the account with the unknown role
    // gets 403 for both although it is signed in.
    const Case cases[] = {
        {"owner@quillmere.test", 200, 422},      {"onboarding@quillmere.test", 200, 422},
        {"support@quillmere.test", 200, 403},    {"operations@quillmere.test", 200, 403},
        {"env@quillmere.test", 200, 403},        {"norole@quillmere.test", 403, 403},
        {"admin@example.com", 403, 403},
    };
    for (const auto& c : cases) {
        Api api = signed_in(c.who);
        EXPECT_EQ(api.get("/admin/companies").status, c.list) << c.who;
        // An empty body: allowed callers get the field errors, the others never reach them.
        const Reply create = api.post("/admin/companies", json::object());
        EXPECT_EQ(create.status, c.create) << c.who << ": " << create.body.dump();
        // A refusal also has to carry a text that can be shown to the user.
        if (create.status == 403) {
            EXPECT_TRUE(create.body["message"].is_string());
        }
    }
    // Without a session the answer is 401, to be told apart from the 403 of a user who is known
    // but not allowed.
    Api nobody(server->server.port());
    EXPECT_EQ(nobody.get("/admin/companies").status, 401);
    EXPECT_EQ(nobody.post("/admin/companies", json::object()).status, 401);
}

TEST_F(Console, ListFiltersSearchesAndCounts) {
    Api owner = signed_in("owner@quillmere.test");
    const Reply all = owner.get("/admin/companies");
    ASSERT_EQ(all.status, 200) << all.body.dump();
    // At least, not exactly, because the total depends on what else has run on this server.
    ASSERT_GE(all.body["total"].get<int>(), 4);
    EXPECT_EQ(all.body["data"][0]["name"], "Closed Pharmacy") << "newest first";
    struct Case {
        const char* query;
        std::vector<std::string> names;
    };
    // Searching ignores case and looks beyond the name, as the city and the GSTIN rows show. %25
    // arrives as a percent sign; it and the underscore are wildcards in SQL's LIKE, so unless they
    // are escaped they would match companies instead of none.
    const Case cases[] = {
        {"status=suspended", {"Suspended Medicos"}},
        {"status=deleted", {"Closed Pharmacy"}},
        {"search=TWIN", {"Twin Branch Chemists"}},
        {"search=nashik", {"Twin Branch Chemists"}},
        {"search=27AAAAA0000A1Z5", {"Demo Pharmacy"}},
        {"search=%25", {}},
        {"search=_", {}},
    };
    for (const auto& c : cases) {
        const Reply r = owner.get(std::string("/admin/companies?") + c.query);
        ASSERT_EQ(r.status, 200) << c.query;
        std::vector<std::string> names;
        for (const auto& t : r.body["data"]) names.push_back(t["name"]);
        // The lists are compared whole, so an extra match fails just as a missing one does.
        EXPECT_EQ(names, c.names) << c.query;
    }
    const Reply twin = owner.get("/admin/companies?search=Twin");
    EXPECT_EQ(twin.body["data"][0]["users_count"], 2);
    // Made of the shop's slug and the platform domain set in the fixture.
    EXPECT_EQ(twin.body["data"][0]["web_address"], "https://twin-branch-chemists.shops.example.test");
    // An unknown status is an error; ignoring it would return a full list that looks filtered.
    EXPECT_EQ(owner.get("/admin/companies?status=gone").status, 422);
    EXPECT_EQ(owner.get("/admin/companies?page=0").status, 422);

    // Called only for its effect: the sign-in gives the demo shop the activity that the next
    // request looks for.
    signed_in("admin@example.com");
    const Reply demo = owner.get("/admin/companies?search=Demo%20Pharmacy");
    EXPECT_TRUE(demo.body["data"][0]["last_activity_at"].is_string()) << demo.body.dump();
    EXPECT_TRUE(demo.body["data"][0]["is_demo"].get<bool>());
}

TEST_F(Console, CreateRefusesPerField) {
    Api owner = signed_in("owner@quillmere.test");
    struct Case {
        json patch;
        const char* field;
    };
    // Each patch spoils one field of a valid body. The refused GSTIN differs from one accepted in
    // a later test only in its thirteenth character, 0 instead of 1. One password has eight
    // letters but no digit, the other has both but only seven characters. Some rows are well
    // formed and clash with an account that exists.
    const Case cases[] = {
        {{{"name", "   "}}, "name"},
        {{{"gstin", "27abcde1234f0z5"}}, "gstin"},
        {{{"email", "shop@nowhere"}}, "email"},
        {{{"admin_email", "nobody"}}, "admin_email"},
        {{{"admin_username", "first.admin"}}, "admin_username"},
        {{{"admin_password", "abcdefgh"}}, "admin_password"},
        {{{"admin_password", "abc1234"}}, "admin_password"},
        {{{"admin_email", "support@quillmere.test"}}, "admin_email"},
        {{{"admin_username", "Owner"}}, "admin_username"},
        {{{"subdomain", "-bad-"}}, "subdomain"},
        {{{"subdomain", "demo"}}, "subdomain"},
        {{{"name", 42}}, "name"},
    };
    // Taken before the loop, so that one comparison at the end covers all the refused requests.
    const int before = owner.get("/admin/companies").body["total"];
    for (const auto& c : cases) {
        json body = new_company("Refused Pharmacy", "refused@example.test");
        // update() overwrites the keys named in the patch and leaves the others valid, so the
        // error can be put down to that field.
        body.update(c.patch);
        const Reply r = owner.post("/admin/companies", body);
        EXPECT_EQ(r.status, 422) << c.patch.dump();
        EXPECT_TRUE(r.body["errors"].contains(c.field)) << c.patch.dump() << " -> " << r.body.dump();
    }
    EXPECT_EQ(owner.get("/admin/companies").body["total"], before) << "a refused create keeps nothing";
}

TEST_F(Console, CreateMakesAShopItsAdminCanUseAndKeepsNoPassword) {
    Api owner = signed_in("owner@quillmere.test");
    json body = new_company("Shri Ram & Sons", "ram@example.test");
    // Blanks and small letters are put right, not refused: the reply below has the number trimmed
    // and in capitals.
    body["gstin"] = " 27abcde1234f1z5 ";
    body["admin_username"] = "ramadmin";
    const Reply made = owner.post("/admin/companies", body);
    ASSERT_EQ(made.status, 201) << made.body.dump();
    const json company = made.body["data"]["company"];
    EXPECT_EQ(company["subdomain"], "shri-ram-sons");
    EXPECT_EQ(company["gstin"], "27ABCDE1234F1Z5");
    EXPECT_FALSE(company["code"].get<std::string>().empty());
    // The whole object is compared, so any further field, such as a password, would fail the test.
    EXPECT_EQ(made.body["data"]["admin"], json({{"username", "ramadmin"}, {"email", "ram@example.test"}}));
    // Searched without the blanks, so a trimmed copy would be found as well.
    EXPECT_EQ(made.body.dump().find("abc12345"), std::string::npos);

    // The same name again gets the next free address and another code.
    const Reply twice = owner.post("/admin/companies", new_company("Shri Ram & Sons", "ram2@example.test"));
    ASSERT_EQ(twice.status, 201) << twice.body.dump();
    EXPECT_EQ(twice.body["data"]["company"]["subdomain"], "shri-ram-sons-2");
    // The codes must differ although the names are the same, so a code cannot be derived from the
    // name alone.
    EXPECT_NE(twice.body["data"]["company"]["code"], company["code"]);

    // The admin signs in with the password exactly as typed, blanks included.
    Api admin(server->server.port());
    // Signs in by username, where the other tests use an email address.
    const Reply login = admin.login("ramadmin", "  abc12345 ");
    ASSERT_EQ(login.status, 200) << login.body.dump();
    const Reply me = admin.get("/auth/me");
    EXPECT_EQ(me.body["company"]["name"], "Shri Ram & Sons");
    EXPECT_EQ(me.body["branch"]["name"], "Main");
    EXPECT_EQ(me.body["permissions"], json::array({"*"}));
    // The star among a shop's permissions covers that shop only and opens nothing under /admin.
    EXPECT_EQ(admin.get("/admin/companies").status, 403);

    // Done before the files are read, so that the database on disk is current when it is searched.
    server->server.store().checkpoint();
    // Walks the whole directory, so the database, the settings and the request log are all
    // searched, along with any file added later.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir->path)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // The password without its blanks is contained in the typed form too, so one search finds
        // both.
        EXPECT_EQ(text.str().find("abc12345"), std::string::npos) << entry.path();
    }
}

// A database made before staff existed keeps its users, their roles and their sign-ins.
TEST(StaffMigration, KeepsUsersRolesAndSessions) {
    TempDir dir;
    Store store((dir.path / "db.sqlite3").string());
    // Only the older migrations are added before the first run, which leaves the tables as they
    // were without staff.
    store.add_migrations(core_migrations());
    store.add_migrations(auth_migrations());
    store.migrate();
    // The rows go in between the two runs. Written after the second one, they would not show that
    // existing data survives.
    store.write([](Db& db) {
        db.exec("INSERT INTO companies(id, code, name, created_at) VALUES (1, 'old', 'Old Shop', '2027-01-01')");
        db.exec("INSERT INTO roles(id, company_id, name, permissions) VALUES (1, 1, 'Admin', '[\"*\"]')");
        db.exec("INSERT INTO users(id, company_id, name, email, password_hash, created_at) VALUES (7, 1, 'Asha', "
                "'asha@old.test', 'h', '2027-01-01')");
        db.exec("INSERT INTO user_roles(user_id, role_id) VALUES (7, 1)");
        // The user's role and session refer to id 7, so they would be lost or left dangling if the
        // user row were dropped or renumbered.
        db.exec("INSERT INTO sessions(user_id, token_hash, created_at, last_used_at, expires_at) VALUES (7, 't', 1, 1, 9)");
    });
    store.add_migrations(admin_migrations());
    // The second run on the same store has to apply what was added since and leave the rows in
    // place.
    store.migrate();
    store.read([](Db& db) {
        // Each query must count exactly one. A migration that rebuilt the users table and let
        // deletes cascade would keep the user and still empty the other two.
        for (const char* sql : {"SELECT COUNT(*) FROM users WHERE id = 7 AND company_id = 1 AND email = 'asha@old.test'",
                                "SELECT COUNT(*) FROM user_roles WHERE user_id = 7", "SELECT COUNT(*) FROM sessions WHERE user_id = 7"}) {
            auto s = db.prepare(sql);
            s.step();
            EXPECT_EQ(s.int64(0), 1) << sql;
        }
        auto fk = db.prepare("PRAGMA foreign_key_check");
        EXPECT_FALSE(fk.step()) << "no dangling references";
    });
    // A company user still needs a company; staff do not.
    EXPECT_THROW(store.write([](Db& db) {
        // Neither a company nor the staff flag is given, so the database itself has to refuse the
        // row.
        db.exec("INSERT INTO users(company_id, name, password_hash, created_at) VALUES (NULL, 'x', 'h', '2027-01-01')");
    }),
                 std::exception);
}

}  // namespace admin_test
