// The asset table of a small fixture folder: how request paths are answered, and that
// lookups are exact.

#include <gtest/gtest.h>

#include "package/package.h"
#include "test_util.h"

using package_test::header;

namespace {

const std::filesystem::path fixture_dir = QV_FIXTURE_WEB_DIR;

// Builds the exact policy text expected for a page. Order matters, as the tests compare whole
// strings: the configured part, 'self', the hashes shared by the whole package, then the page's
// own.
std::string policy_with(std::vector<std::string> extra) {
    std::string p = package_test::configured_policy + "; script-src 'self'";
    for (const std::string& h : package_test::script_sources(package_test::read_tree(fixture_dir))) p += " " + h;
    for (const std::string& h : extra) p += " " + h;
    return p;
}

TEST(FixtureAnswer, PathsResolveThroughTheFourSteps) {
    const auto files = package_test::read_tree(fixture_dir);
    struct Case {
        std::string path, file, type;
    };
    // Besides exact files, /about finds about.html and /docs finds docs/index.html. Escapes are
    // decoded first, so %20 matches a space in a file name, and whatever finds no file gets
    // index.html.
    const std::vector<Case> cases{
        {"", "/index.html", "text/html"},
        {"/", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/about", "/about.html", "text/html"},
        {"/about.html", "/about.html", "text/html"},
        {"/docs/", "/docs/index.html", "text/html"},
        {"/docs", "/docs/index.html", "text/html"},
        {"/my%20file.txt", "/my file.txt", "text/plain; charset=utf-8"},
        {"/manifest.webmanifest", "/manifest.webmanifest", "application/manifest+json"},
        {"/assets/main-A1b2C3d4.js", "/assets/main-A1b2C3d4.js", "text/javascript"},
        {"/assets/style-Z9y8X7w6.css", "/assets/style-Z9y8X7w6.css", "text/css"},
        {"/icon-32.png", "/icon-32.png", "image/png"},
        // Unknown files and client-side routes get the page.
        {"/assets/missing.js", "/index.html", "text/html"},
        {"/sales/", "/index.html", "text/html"},
        {"/sales/new", "/index.html", "text/html"},
        {"/../index.html", "/index.html", "text/html"},
        // Malformed escapes fall back to the page.
        {"/%zz", "/index.html", "text/html"},
        {"/%", "/index.html", "text/html"},
        {"/about%2", "/index.html", "text/html"},
        {"/%00", "/index.html", "text/html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("path '" + c.path + "'");
        const package::Answer a = package::answer(c.path);
        // Even an unknown path answers 200, so a client-side route opened directly still loads the
        // page.
        EXPECT_EQ(a.status, 200);
        // Throws if the fixture folder lacks the named file, so the table and the folder must be
        // changed together.
        EXPECT_EQ(a.body, files.at(c.file));
        // header gives a pointer that is null for a missing header, so it is asserted before it is
        // read.
        ASSERT_NE(header(a.headers, "Content-Type"), nullptr);
        EXPECT_EQ(*header(a.headers, "Content-Type"), c.type);
        ASSERT_NE(header(a.headers, "Access-Control-Allow-Origin"), nullptr);
        EXPECT_EQ(*header(a.headers, "Access-Control-Allow-Origin"), package::embedded_origin());
        const bool html = c.type == "text/html";
        // The policy must be there for HTML and must be absent for every other type.
        EXPECT_EQ(header(a.headers, "Content-Security-Policy") != nullptr, html);
    }
}

TEST(FixtureAnswer, PagesCarryThePolicyWithTheirOwnInlineScripts) {
    EXPECT_EQ(*header(package::answer("/").headers, "Content-Security-Policy"), policy_with({}));
    EXPECT_EQ(*header(package::answer("/docs/").headers, "Content-Security-Policy"), policy_with({}));
    // about.html holds one inline script; its hash is added for that page only.
    const std::string inline_hash = package_test::sha256_source("window.__about = 1;");
    EXPECT_EQ(*header(package::answer("/about").headers, "Content-Security-Policy"), policy_with({inline_hash}));
    const auto index_hashes = package::page_hashes("/index.html");
    // A hash leaking from about.html into the index would allow that script on a page that does
    // not contain it.
    EXPECT_EQ(std::count(index_hashes.begin(), index_hashes.end(), inline_hash), 0);
}

TEST(FixtureLookup, ExactPathsOnly) {
    const auto files = package_test::read_tree(fixture_dir);
    // Equal counts, together with finding every file below, show that the table holds no extra
    // entries.
    ASSERT_EQ(package::assets().size(), files.size());
    for (const auto& [key, bytes] : files) {
        SCOPED_TRACE(key);
        const auto found = package::find_asset(key);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, bytes);

        // Cut at the end, without the leading slash, with a trailing NUL, and with a slash added
        // at either end.
        std::vector<std::string> near_misses{key.substr(0, key.size() - 1), key.substr(1), key + std::string(1, '\0'),
                                             key + "/", "/" + key};
        for (std::size_t i = 0; i < key.size(); ++i) {
            std::string changed = key;
            // Flips the lowest bit at each position in turn, for example a (0x61) to a backquote
            // (0x60), so a lookup that skipped any character would be caught.
            changed[i] = static_cast<char>(changed[i] ^ 0x01);
            near_misses.push_back(changed);
            // The cast matters because isalpha is undefined for negative char values.
            if (std::isalpha(static_cast<unsigned char>(key[i]))) {
                std::string cased = key;
                // Bit 0x20 is the ASCII case bit: a (0x61) becomes A (0x41). This proves that
                // lookups are case-sensitive.
                cased[i] = static_cast<char>(cased[i] ^ 0x20);
                near_misses.push_back(cased);
            }
        }
        for (const std::string& miss : near_misses) {
            // A changed key can happen to name another real file, which is then rightly found.
            if (files.count(miss)) continue;
            EXPECT_FALSE(package::find_asset(miss).has_value()) << "found '" << miss << "'";
        }
    }
    EXPECT_FALSE(package::find_asset("").has_value());
    EXPECT_FALSE(package::find_asset("index.html").has_value());
}

TEST(FixtureLookup, EachCallDecompressesAFreshCopy) {
    auto first = package::find_asset("/index.html");
    ASSERT_TRUE(first.has_value());
    (*first)[0] = 'X';
    // The first copy now starts with X; a shared buffer would show that here instead of the page's
    // opening bracket.
    EXPECT_EQ(package::find_asset("/index.html")->at(0), '<');
}

}  // namespace
