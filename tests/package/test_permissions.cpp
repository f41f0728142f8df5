// The command permission tables and the check the shell runs before every command.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "package/package.h"

namespace {

// Tests the permission tables in two stages: first what the manifests and the grant contain, then
// what check_command() and classify_origin() decide. The names listed here serve as the expected
// value throughout: they are turned into permission identifiers, compared with the resolved table
// and passed to the check. A new command therefore has to be added here, and the fixed counts
// below have to be raised with it. A check returns nullopt when the command may run, or the
// refusal text.
const std::vector<std::string> native_commands{
    "app_exit",      "app_update_check",    "app_update_install", "lan_discover",
    "list_printers", "local_server_ensure", "local_server_ping",  "print_raw",
    "print_tcp",     "toggle_fullscreen",
};

// Finds a manifest by name and returns a reference into the permission tables. An unknown name
// throws, which fails the test with that name in the message instead of dereferencing end().
const package::Manifest& manifest(std::string_view name) {
    const auto& ms = package::permission_tables().manifests;
    const auto it = std::find_if(ms.begin(), ms.end(), [&](const package::Manifest& m) { return m.name == name; });
    if (it == ms.end()) throw std::runtime_error("no manifest " + std::string(name));
    return *it;
}

TEST(PermissionTables, ApplicationManifestHasOneAllowAndOneDenyPerCommand) {
    const package::Manifest& app = manifest("app");
    EXPECT_TRUE(app.sets.empty());
    // Ten commands with one allow and one deny entry each make 20.
    ASSERT_EQ(app.entries.size(), 20U);
    std::set<std::string> ids;
    for (const std::string& c : native_commands) {
        std::string hyphened = c;
        // Identifiers use hyphens where commands use underscores: app_exit becomes allow-app-exit
        // and deny-app-exit, while the entry itself still holds app_exit.
        std::replace(hyphened.begin(), hyphened.end(), '_', '-');
        for (const bool allow : {true, false}) {
            const std::string id = (allow ? "allow-" : "deny-") + hyphened;
            const auto it = std::find_if(app.entries.begin(), app.entries.end(),
                                         [&](const package::PermissionEntry& e) { return e.identifier == id; });
            ASSERT_NE(it, app.entries.end()) << id;
            // The list that must hold the command is the one matching the entry's kind; the
            // opposite list must be empty, so an entry cannot allow and deny at once.
            const auto& own = allow ? it->allow : it->deny;
            const auto& other = allow ? it->deny : it->allow;
            ASSERT_EQ(own.size(), 1U) << id;
            EXPECT_EQ(own[0], c) << id;
            EXPECT_TRUE(other.empty()) << id;
            ids.insert(id);
        }
    }
    // A set drops duplicates, so 20 here shows that the identifiers are distinct and, with the
    // entry count above, that the manifest holds nothing else.
    EXPECT_EQ(ids.size(), 20U);
    EXPECT_TRUE(std::is_sorted(app.entries.begin(), app.entries.end(),
                               [](const auto& a, const auto& b) { return a.identifier < b.identifier; }));
}

TEST(PermissionTables, UpdaterManifestIsNotGranted) {
    const package::Manifest& updater = manifest("updater");
    std::size_t allows = 0, denies = 0;
    // Whatever does not start with allow- is counted as a deny, so an entry of another kind would
    // upset the second count.
    for (const auto& e : updater.entries) (e.identifier.starts_with("allow-") ? allows : denies)++;
    EXPECT_EQ(allows, 4U);
    EXPECT_EQ(denies, 4U);
    ASSERT_EQ(updater.sets.size(), 1U);
    EXPECT_EQ(updater.sets[0].identifier, "default");
    EXPECT_EQ(updater.sets[0].members.size(), 4U);
    for (std::string_view p : package::command_grant().permissions) EXPECT_FALSE(p.starts_with("updater:")) << p;
}

TEST(PermissionTables, ResolvedTableIsListenersPlusTheTenInNameOrder) {
    const package::PermissionTables& t = package::permission_tables();
    // The ten commands plus listen and unlisten give 12 names, sorted because the comparison below
    // also checks the order of the rows.
    std::vector<std::string> expected = native_commands;
    expected.emplace_back(package::listen_command);
    expected.emplace_back(package::unlisten_command);
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> got;
    for (const auto& row : t.allowed) {
        got.emplace_back(row.command);
        ASSERT_EQ(row.rules.size(), 1U) << row.command;
        EXPECT_EQ(row.rules[0].origin, package::OriginKind::local);
        ASSERT_EQ(row.rules[0].windows.size(), 1U);
        EXPECT_EQ(row.rules[0].windows[0], "main");
    }
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(t.denied.empty());

    const package::Grant& g = package::command_grant();
    EXPECT_EQ(g.origin, package::OriginKind::local);
    ASSERT_EQ(g.windows.size(), 1U);
    EXPECT_EQ(g.windows[0], "main");
    EXPECT_TRUE(g.deny.empty());
    // Eleven permissions stand against twelve allowed commands, so the two counts need not be
    // equal.
    EXPECT_EQ(g.permissions.size(), 11U);
}

TEST(CheckCommand, AllowsOnlyGrantedCommandsFromTheMainWindowsOwnPages) {
    using package::OriginKind;
    for (const std::string& c : native_commands) {
        EXPECT_EQ(package::check_command(c, "main", OriginKind::local), std::nullopt) << c;
        // The whole text is compared, so rewording the refusal means changing this test too.
        EXPECT_EQ(package::check_command(c, "main", OriginKind::remote), "Command " + c + " not allowed by ACL");
        EXPECT_EQ(package::check_command(c, "other", OriginKind::local), "Command " + c + " not allowed by ACL");
        // The label must match in full: main2 merely begins with the granted name.
        EXPECT_EQ(package::check_command(c, "main2", OriginKind::local), "Command " + c + " not allowed by ACL");
        EXPECT_EQ(package::check_command(c, "", OriginKind::local), "Command " + c + " not allowed by ACL");
    }
    EXPECT_EQ(package::check_command(package::listen_command, "main", OriginKind::local), std::nullopt);
    EXPECT_EQ(package::check_command(package::unlisten_command, "main", OriginKind::local), std::nullopt);

    // Refused, named as invoked.
    for (const std::string name :
         {"updater_check", "updater_download", "updater_download_and_install", "updater_install", "set_title",
          "window_set_title", "is_maximized", "App_Exit", "app_exit ", "", "app-exit", "Command x"}) {
        // Names are compared exactly: a capital letter, a trailing space or a hyphen in place of
        // the underscore is enough for a refusal, and the name comes back in the message
        // unchanged.
        EXPECT_EQ(package::check_command(name, "main", OriginKind::local), "Command " + name + " not allowed by ACL");
    }
}

TEST(CheckCommand, WindowPatterns) {
    struct Case {
        const char* pattern;
        const char* label;
        bool match;
    };
    // A star matches any run of characters, even an empty one, and a question mark exactly one.
    // The pattern must cover the whole label: a*b*c takes axxbyyc as a, xx, b, yy, c, but fails on
    // axxbyy because no c is left for the end.
    for (const Case& c : std::vector<Case>{{"main", "main", true},
                                           {"main", "mai", false},
                                           {"main", "main2", false},
                                           {"main", "Main", false},
                                           {"m*", "main", true},
                                           {"*", "", true},
                                           {"m?in", "main", true},
                                           {"m?in", "mn", false},
                                           {"*n", "main", true},
                                           {"a*b*c", "axxbyyc", true},
                                           {"a*b*c", "axxbyy", false}})
        EXPECT_EQ(package::window_pattern_matches(c.pattern, c.label), c.match) << c.pattern << " / " << c.label;
}

TEST(Origins, OnlyTheEmbeddedOriginIsLocalInAReleaseBuild) {
    EXPECT_EQ(package::embedded_origin(), QV_EXPECTED_EMBEDDED_ORIGIN);
    EXPECT_EQ(package::classify_origin(package::embedded_origin()), package::OriginKind::local);
    const auto ctx = package::app_context();
    // The origin is the configured dev URL without its path. It is known in a release build too,
    // but with dev_build false it is classed as remote below.
    EXPECT_EQ(ctx.config.build.dev_origin, "http://localhost:5173");
    EXPECT_FALSE(ctx.config.build.dev_build);
    for (const char* o : {"http://localhost:5173", "http://127.0.0.1:7860", "https://example.com", "null", "",
                          "quillmere://app.evil", "quillmere://ap"})
        EXPECT_EQ(package::classify_origin(o), package::OriginKind::remote) << o;
}

}  // namespace
