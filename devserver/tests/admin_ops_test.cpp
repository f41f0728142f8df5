// The console's operations side: the settings file rules, the env editor's refusals and
// writes, health, the update queue, the platform-wide logs, and who may call each route.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "api_fixture.h"
#include "crypto.h"
#include "rules/admin_ops.h"
#include "rules/server_env.h"

namespace admin_ops_test {

using namespace devserver;
using namespace devserver::testing;
namespace fs = std::filesystem;

// Settings-file editing is checked at two levels: first the rule functions on literal text, then a
// running server over HTTP, its replies held against the file on disk, the database and the
// request log. The Ops fixture starts one server for the whole suite, so settings, audit rows and
// sign-ins left by one test are still there for the next. Tests sign in through as(), call a
// route, then read the result back by another way than the reply. This helper gives the text that
// the byte comparisons use, for the settings file, its backup and the log alike.
std::string slurp(const fs::path& p) { return read_env_file(p.string()); }

TEST(ServerEnvRules, RefusedChangesNameTheirField) {
    struct Case {
        const char* name;
        json value;
        bool ok;
    };
    // 4096 characters is the last length accepted; the same text with one more x is refused, which
    // pins the limit from both sides.
    const std::string longest(4096, 'x');
    // Rows go from values to names. A lone line break is refused, so it is not trimmed away first,
    // and the number 5 is refused because a value has to be a string. Names need a capital letter
    // in front and no hyphen, with one letter being enough. APP_KEY, DB_PASSWORD and DB_HOST are
    // well formed but may not be edited, and an empty value is allowed.
    const Case cases[] = {
        {"MAIL_FROM", "shop@example.com", true},
        {"MAIL_FROM", longest, true},
        {"MAIL_FROM", longest + "x", false},
        {"MAIL_FROM", "line\nOTHER=1", false},
        {"MAIL_FROM", "\n", false},
        {"MAIL_FROM", "ends with a quote\"\nX=1", false},
        {"MAIL_FROM", "tab\there", false},
        {"MAIL_FROM", 5, false},
        {"A-B", "1", false},
        {"1A", "1", false},
        {"mail_from", "1", false},
        {"APP_KEY", "new", false},
        {"DB_PASSWORD", "new", false},
        {"DB_HOST", "db", false},
        {"A", "", true},
    };
    for (const auto& c : cases) {
        // The nested braces build a JSON object with one pair, so each case is judged alone and an
        // error can only come from it.
        const json errors = check_env_changes({{c.name, c.value}});
        // An empty result means accepted, so emptiness is compared with ok directly and one line
        // covers both outcomes.
        EXPECT_EQ(errors.empty(), c.ok) << c.name << " = " << c.value.dump() << ": " << errors.dump();
        if (!c.ok) {
            // The error key is one flat text with a dot in it: for the name A-B it is
            // "changes.A-B", not an object nested under "changes".
            EXPECT_TRUE(errors.contains(std::string("changes.") + c.name)) << errors.dump();
        }
    }
    // Four thousand characters of Devanagari are four thousand, not twelve thousand bytes' worth.
    std::string hindi;
    // Each round adds one character of three bytes, so the text ends at 4096 characters and 12288
    // bytes. A limit that counted bytes would refuse it.
    for (int i = 0; i < 4096; ++i) hindi += "\xE0\xA4\x85";
    EXPECT_TRUE(check_env_changes({{"SHOP_NOTE", hindi}}).empty());
    // Neither an empty array nor an empty object passes as a set of changes: a request that would
    // alter nothing is an error, not a silent success.
    EXPECT_FALSE(check_env_changes(json::array()).empty());
    EXPECT_FALSE(check_env_changes(json::object()).empty());
}

TEST(ServerEnvRules, QuotesAndBackslashesRoundTripAndOtherLinesStay) {
    // The text holds what an edit could damage: a comment, a blank line, an export line in single
    // quotes, a name that occurs twice, and a last line without a line break.
    const std::string before = "# kept\nAPP_NAME=Old Name\n\nexport MAIL_HOST='smtp.example'\nAPP_NAME=twice\nLAST=1";
    // Quotes and backslashes stand at the ends on purpose. A final backslash written unescaped
    // would swallow the closing quote, and the " # " value would be cut short if it were written
    // without quotes.
    const std::vector<std::string> values = {"say \"hi\"", "C:\\shop\\", "\\\"", "", "a=b # not a comment", "\"", "\\"};
    for (const auto& v : values) {
        // APP_NAME exists and is replaced, NEW_ONE does not and is added, so both ways of writing
        // a value go through the same quoting.
        const std::string after = apply_env_changes(before, {{"APP_NAME", v}, {"NEW_ONE", v}});
        std::map<std::string, std::string> read;
        // Later entries overwrite earlier ones in the map, so a second APP_NAME line left in place
        // would read back as "twice" and fail the next check.
        for (const auto& e : parse_env(after)) read[e.name] = e.value;
        EXPECT_EQ(read["APP_NAME"], v) << after;
        EXPECT_EQ(read["NEW_ONE"], v) << after;
        EXPECT_EQ(read["MAIL_HOST"], "smtp.example");
        EXPECT_EQ(read["LAST"], "1");
        // rfind with position 0 can only match at the start, so this is a prefix test. It expects
        // the first APP_NAME changed in place, the second one gone, the lines between untouched,
        // and LAST=1 given the line break it lacked. Only then may the new name follow.
        EXPECT_EQ(after.rfind("# kept\nAPP_NAME=" + quote_env_value(v) + "\n\nexport MAIL_HOST='smtp.example'\nLAST=1\n", 0), 0u)
            << after;
    }
    // Five characters become nine: the inner quote and the backslash each gain a backslash, and a
    // quote goes on either end.
    EXPECT_EQ(quote_env_value("a\"b\\c"), "\"a\\\"b\\\\c\"");
    // The name alone decides what is secret, and letter case does not matter, as STRIPE_Secret
    // shows.
    EXPECT_TRUE(env_secret("MAIL_PASSWORD"));
    EXPECT_TRUE(env_secret("STRIPE_Secret"));
    EXPECT_TRUE(env_secret("GOOGLE_DRIVE_CLIENT_TOKEN"));
    EXPECT_FALSE(env_secret("MAIL_FROM"));
}

class Ops : public ::testing::Test {
protected:
    // Held by pointer so that the set-up can build them late and the tear-down can choose the
    // order in which they go.
    static inline std::unique_ptr<TempDir> dir;
    static inline std::unique_ptr<RunningServer> server;
    // One random password is given to the server as it starts, and as() uses it for whichever
    // account a test names.
    static inline std::string password = random_password();
    static inline std::string log_path, data_dir;

    static void SetUpTestSuite() {
        dir = std::make_unique<TempDir>();
        Options o;
        data_dir = (dir->path / "data").string();
        o.data_dir = data_dir;
        o.web_root = (dir->path / "web").string();
        // This seed brings the staff and shop accounts that the tests sign in with; the fixture
        // itself creates none.
        o.seed = "console";
        o.admin_password = password;
        log_path = (dir->path / "requests.log").string();
        // The request log goes to a known file so that a test can search it for a secret
        // afterwards.
        o.log = log_path;
        server = std::make_unique<RunningServer>(o);
    }
    static void TearDownTestSuite() {
        // The server goes first, because its database and log lie in the directory that the next
        // line removes.
        server.reset();
        dir.reset();
    }
    static Api as(const std::string& who) {
        Api api(server->server.port());
        auto r = api.login(who, password);
        // ASSERT needs a function that returns void, so this is an EXPECT: a failed sign-in is
        // reported here and the test goes on with a client that is not signed in.
        EXPECT_EQ(r.status, 200) << who << ": " << r.body.dump();
        return api;
    }
    static fs::path env_file() { return fs::path(data_dir) / "server.env"; }
};

TEST_F(Ops, RefusedEnvChangesLeaveTheFileByteIdentical) {
    Api owner = as("owner@quillmere.test");
    const std::string before = slurp(env_file());
    // Two empty texts would compare equal and prove nothing, so the file must have content before
    // the first refusal.
    ASSERT_FALSE(before.empty());
    struct Case {
        const char* name;
        std::string value;
    };
    // The second row closes the quoted value itself before starting a new line, which would plant
    // a B setting if the text were written as it came.
    const Case cases[] = {{"MAIL_FROM", "a\nB=1"}, {"MAIL_FROM", "x\"\nB=1"}, {"MAIL_FROM", "\n"}, {"A-B", "1"},
                          {"1A", "1"},           {"APP_KEY", "mine"},       {"DB_DATABASE", "/tmp/x"}};
    for (const auto& c : cases) {
        // One good change beside the bad one: nothing of the request is written.
        const Reply r = owner.put("/admin/env", {{"changes", {{c.name, c.value}, {"APP_NAME", "Changed"}}}});
        EXPECT_EQ(r.status, 422) << c.name << ": " << r.body.dump();
        EXPECT_TRUE(r.body["errors"].contains(std::string("changes.") + c.name)) << r.body.dump();
        // Compared after each case rather than once at the end, so a failure names the change that
        // got through.
        EXPECT_EQ(slurp(env_file()), before) << c.name;
    }
    // "changes" has to be an object; a text that looks like a settings line is refused in the same
    // way.
    EXPECT_EQ(owner.put("/admin/env", {{"changes", "MAIL_FROM=x"}}).status, 422);
}

TEST_F(Ops, EnvSaveKeepsABackupAndNoSecretLeavesTheServer) {
    Api owner = as("owner@quillmere.test");
    // Made anew for each run, so a hit in any of the searches below can only come from this save.
    const std::string secret = "sk-" + crypto::random_hex(12);
    // Has to be read before the save, since it is what the backup must equal afterwards.
    const std::string before = slurp(env_file());
    const Reply saved = owner.put("/admin/env", {{"changes", {{"MAIL_FROM", "Shop \"Desk\" <desk@example.com>"},
                                                              {"MAIL_PASSWORD", secret},
                                                              {"BACKUP_PATH", "D:\\backups\\"}}}});
    ASSERT_EQ(saved.status, 200) << saved.body.dump();
    EXPECT_EQ(saved.body.dump().find(secret), std::string::npos);

    const std::string after = slurp(env_file());
    EXPECT_NE(after.find("MAIL_FROM=\"Shop \\\"Desk\\\" <desk@example.com>\"\n"), std::string::npos) << after;
    EXPECT_NE(after.find("BACKUP_PATH=\"D:\\\\backups\\\\\"\n"), std::string::npos) << after;
    // The backup is the text as it stood just before this save, byte for byte.
    EXPECT_EQ(slurp(fs::path(data_dir) / "server.env.bak"), before);
    struct stat st{};
    ASSERT_EQ(::stat(env_file().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others. The backup needs the same, because it can hold earlier secrets.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((env_file().string() + ".bak").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No half-way file may stay behind, as it would be one more copy of the secret.
    EXPECT_FALSE(fs::exists(env_file().string() + ".tmp"));

    const Reply listed = owner.get("/admin/env");
    ASSERT_EQ(listed.status, 200);
    EXPECT_TRUE(listed.body["writable"].get<bool>());
    EXPECT_EQ(listed.body.dump().find(secret), std::string::npos);
    std::map<std::string, json> rows;
    // Keyed by name, so the checks do not depend on the order of the list.
    for (const auto& r : listed.body["data"]) rows[r["key"].get<std::string>()] = r;
    EXPECT_EQ(rows["MAIL_FROM"]["value"], "Shop \"Desk\" <desk@example.com>");
    EXPECT_EQ(rows["BACKUP_PATH"]["value"], "D:\\backups\\");
    // The listing tells that a password is set and shows a mask in its place, while the plain
    // settings above come back in full, quotes and backslashes intact.
    EXPECT_EQ(rows["MAIL_PASSWORD"]["value"], "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2 (set)");
    EXPECT_TRUE(rows["MAIL_PASSWORD"]["secret"].get<bool>());
    // The names that the rules refuse to change are marked locked in the list as well.
    EXPECT_TRUE(rows["APP_KEY"]["locked"].get<bool>());
    EXPECT_TRUE(rows["DB_CONNECTION"]["locked"].get<bool>());
    EXPECT_NE(rows["APP_KEY"]["value"], "") << "a set key is said to be set";

    const Reply audit = owner.get("/admin/audit-logs?platform=1&event=env_updated");
    ASSERT_EQ(audit.status, 200) << audit.body.dump();
    ASSERT_GE(audit.body["data"].size(), 1u);
    // The audit entry says which setting was changed; the next check makes sure it does not say to
    // what.
    EXPECT_NE(audit.body["data"][0]["description"].get<std::string>().find("MAIL_PASSWORD"), std::string::npos);
    EXPECT_EQ(audit.body.dump().find(secret), std::string::npos);
    const std::string in_db = server->server.store().read([&](Db& db) {
        std::string all;
        // Read from the table itself, so a column that the route leaves out is searched too.
        // COALESCE is needed because joining text with NULL gives NULL in SQL, which would hide
        // the other two columns of that row.
        auto s = db.prepare("SELECT COALESCE(description, '') || COALESCE(new_values, '') || COALESCE(old_values, '') FROM audit_logs");
        while (s.step()) all += s.text(0);
        return all;
    });
    EXPECT_EQ(in_db.find(secret), std::string::npos);
    EXPECT_EQ(slurp(log_path).find(secret), std::string::npos);
}

TEST_F(Ops, HealthTellsRealFiguresAndReadsTheSettingsFile) {
    Api owner = as("owner@quillmere.test");
    // Saved through the running server first, so that matching figures below show health reading
    // the current file and not what was there at the start.
    ASSERT_EQ(owner.put("/admin/env", {{"changes", {{"APP_ENV", "production"}, {"APP_DEBUG", "true"}, {"APP_TIMEZONE", "Asia/Dubai"}}}}).status,
              200);
    const Reply h = owner.get("/admin/health");
    ASSERT_EQ(h.status, 200) << h.body.dump();
    const json& d = h.body["data"];
    EXPECT_EQ(d["app_version"], QV_VERSION);
    EXPECT_NE(d["runtime_version"].get<std::string>().find("C++"), std::string::npos);
    EXPECT_EQ(d["framework_version"].get<std::string>().rfind("cpp-httplib ", 0), 0u);
    EXPECT_EQ(d["environment"], "production");
    // The file holds the text "true"; health answers with a JSON boolean.
    EXPECT_TRUE(d["debug"].get<bool>());
    EXPECT_EQ(d["timezone"], "Asia/Dubai");
    EXPECT_TRUE(d["database"]["ok"].get<bool>());
    EXPECT_GT(d["database"]["size_mb"].get<double>(), 0.0);
    EXPECT_GT(d["disk"]["total_gb"].get<double>(), 0.0);
    EXPECT_LE(d["disk"]["free_gb"].get<double>(), d["disk"]["total_gb"].get<double>());
    EXPECT_TRUE(d["scheduler"]["ok"].get<bool>()) << "the deletion sweep runs from the start";
    EXPECT_TRUE(d["scheduler"]["last_run"].is_string()) << d["scheduler"].dump();
    // Saving settings leaves a server.env.bak behind, and that copy must not be reported as a
    // backup.
    EXPECT_TRUE(d["last_backup"].is_null());
}

TEST_F(Ops, UpdateRequestIsRecordedOnceUntilDone) {
    Api owner = as("owner@quillmere.test");
    const Reply first = owner.post("/admin/system-update");
    ASSERT_EQ(first.status, 200) << first.body.dump();
    // The request is stored under the user's display name, not the email address.
    EXPECT_EQ(first.body["data"]["requested"]["requested_by"], "Platform Owner");
    // Asking again while one is queued is answered as a success, not as a conflict.
    ASSERT_EQ(owner.post("/admin/system-update").status, 200);
    // Read by another account, one that may look at the queue but not add to it.
    const Reply state = as("operations@quillmere.test").get("/admin/system-update");
    ASSERT_EQ(state.status, 200);
    EXPECT_EQ(state.body["data"]["version"], QV_VERSION);
    EXPECT_EQ(state.body["data"]["log"].size(), 1u) << "a second request while queued adds nothing";
    const Reply audit = owner.get("/admin/audit-logs?platform=1&event=system_update_requested");
    // An exact count on a shared server: it holds only while no other test in this suite gets an
    // update request accepted.
    EXPECT_EQ(audit.body["total"], 1);
}

TEST_F(Ops, LogsSpanEveryCompanyAndFilter) {
    Api wrong(server->server.port());
    wrong.login("admin@example.com", "not the password");
    // The returned client is dropped; only the successful sign-in it leaves in the log matters.
    as("admin@example.com");
    Api ops = as("operations@quillmere.test");

    const Reply failed = ops.get("/admin/login-logs?failed=1");
    ASSERT_EQ(failed.status, 200) << failed.body.dump();
    ASSERT_GE(failed.body["data"].size(), 1u);
    for (const auto& r : failed.body["data"]) EXPECT_FALSE(r["success"].get<bool>());
    const Reply all = ops.get("/admin/login-logs");
    // Strictly greater, since at least one sign-in succeeded. A filter that was ignored would make
    // the two totals equal.
    EXPECT_GT(all.body["total"].get<int64_t>(), failed.body["total"].get<int64_t>());
    // The platform's own sign-ins are there too, a wrong password among them, without a company.
    Api(server->server.port()).login("operations@quillmere.test", "not the password");
    int staff_ok = 0, staff_failed = 0;
    // A large page, so that the counting below sees the rows of the earlier tests as well.
    const Reply logs = ops.get("/admin/login-logs?per_page=500");
    for (const auto& r : logs.body["data"]) {
        if (r["email"] != "operations@quillmere.test") continue;
        ASSERT_TRUE(r["user"].is_object()) << r.dump();
        EXPECT_TRUE(r["user"]["company_id"].is_null()) << r.dump();
        // The conditional yields the counter itself, so the increment lands on whichever one was
        // chosen.
        ++(r["success"].get<bool>() ? staff_ok : staff_failed);
    }
    // Earlier tests may have signed this account in too, hence "at least". The wrong password is
    // used for it only here, hence exactly one.
    EXPECT_GE(staff_ok, 1);
    EXPECT_EQ(staff_failed, 1);

    // Shop entries under their company, platform entries only with platform=1.
    server->server.store().write([&](Db& db) {
        // Written straight to the table, one row for each of two companies, so the filters have
        // known entries to tell apart.
        db.exec("INSERT INTO audit_logs(company_id, event, day, created_at) VALUES (1, 'company_suspended', '2026-01-01', "
                "'2026-01-01T00:00:00Z'), (2, 'updated', '2026-01-01', '2026-01-01T00:00:00Z')");
        return 0;
    });
    const Reply shops = ops.get("/admin/audit-logs?per_page=500");
    for (const auto& r : shops.body["data"]) EXPECT_FALSE(r["company_id"].is_null());
    const Reply one = ops.get("/admin/audit-logs?company_id=2&event=updated");
    // Company and event must both apply: the row of company 1 has another event and has to stay
    // out.
    ASSERT_EQ(one.body["total"], 1);
    EXPECT_EQ(one.body["data"][0]["company_id"], 2);
    const Reply platform = ops.get("/admin/audit-logs?platform=1");
    for (const auto& r : platform.body["data"]) EXPECT_TRUE(r["company_id"].is_null());
    EXPECT_EQ(ops.get("/admin/audit-logs?page=0").status, 422);
    EXPECT_EQ(ops.get("/admin/import-logs").status, 200);
}

TEST_F(Ops, RightsByRoute) {
    // A throwaway router that does not listen, built only to obtain the list of routes. The list
    // is returned by value and outlives the store and directory made here, and a newly registered
    // route is tried without being named in the loop.
    const auto routes = [] {
        TempDir d;
        Store store((d.path / "db.sqlite3").string());
        httplib::Server http;
        Router router(http);
        return register_admin_ops(router, store, AdminOpsConfig{system_clock(), d.path.string(), "", "0", nullptr});
    }();
    // Who may call what: support holds none of these; operations all but env and update now.
    const std::map<std::string, std::vector<std::string>> granted = {
        {"owner@quillmere.test",
         {"GET /admin/health", "GET /admin/env", "PUT /admin/env", "GET /admin/system-update", "POST /admin/system-update",
          "GET /admin/audit-logs", "GET /admin/login-logs", "GET /admin/import-logs"}},
        {"operations@quillmere.test",
         {"GET /admin/health", "GET /admin/system-update", "GET /admin/audit-logs", "GET /admin/login-logs", "GET /admin/import-logs"}},
        {"support@quillmere.test", {}},
    };
    // A new route fails here first, a reminder to decide who may call it and to extend the table
    // above.
    ASSERT_EQ(routes.size(), 8u);
    for (const auto& [who, allowed] : granted) {
        Api api = as(who);
        for (const auto& r : routes) {
            const std::string key = r.method + " " + r.pattern;
            const bool ok = std::find(allowed.begin(), allowed.end(), key) != allowed.end();
            // Writes carry a body the rules refuse, so an allowed write answers 422 and changes nothing.
            const Reply reply = r.method == "GET" ? api.get(r.pattern)
                                : r.method == "PUT" ? api.put(r.pattern, {{"changes", {{"1A", "x"}}}})
                                                    : api.send(r.method, r.pattern, "not json");
            // Only 403 counts as refused, so 200 and 422 both mean the caller got past the rights
            // check. For operations and PUT /admin/env, ok is false and the status must be 403.
            EXPECT_EQ(reply.status == 403, !ok) << who << " " << key << ": " << reply.status;
        }
    }
    // A shop's own admin is signed in but is not staff, so the answer is 403.
    Api shop = as("admin@example.com");
    EXPECT_EQ(shop.get("/admin/health").status, 403);
}

}  // namespace admin_ops_test
