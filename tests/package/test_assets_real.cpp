// The asset table built from the real web application folder. Counts and names come
// from what the folder holds now, since the web build rewrites it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <sstream>

#include "package/package.h"
#include "test_util.h"

using package_test::header;

namespace {

const std::filesystem::path dist_dir = QV_DIST_WEB_DIR;

TEST(RealAssets, EveryFileRoundTripsByteExact) {
    const auto files = package_test::read_tree(dist_dir);
    // An empty folder would let the loop below pass without checking anything.
    ASSERT_FALSE(files.empty());
    ASSERT_EQ(package::assets().size(), files.size());
    for (const auto& [key, bytes] : files) {
        const auto found = package::find_asset(key);
        ASSERT_TRUE(found.has_value()) << key;
        EXPECT_EQ(*found, bytes) << key;
        const package::Answer a = package::answer(key);
        EXPECT_EQ(a.body, bytes) << key;
        EXPECT_EQ(*header(a.headers, "Content-Type"), package::content_type(key)) << key;
        // Near misses of each key: a trailing NUL, the last character cut off, and one added.
        // Those that name a real file are skipped.
        for (const std::string& miss : {key + std::string(1, '\0'), key.substr(0, key.size() - 1), key + "x"})
            if (!files.count(miss)) {
                EXPECT_EQ(package::find_entry(miss), nullptr) << key;
            }
    }
}

TEST(RealAssets, IndexPolicyAllowsExactlyThePackagesScripts) {
    const auto files = package_test::read_tree(dist_dir);
    const std::vector<std::string> sources = package_test::script_sources(files);
    std::size_t js_files = 0;
    for (const auto& [key, bytes] : files) js_files += key.ends_with(".js");
    // Scripts are allowed by content hash, so two .js files with the same bytes share one entry.
    // Three files with two distinct contents give two sources.
    std::set<std::string> distinct_contents;
    for (const auto& [key, bytes] : files)
        if (key.ends_with(".js")) distinct_contents.insert(bytes);
    EXPECT_EQ(sources.size(), distinct_contents.size());
    EXPECT_LE(sources.size(), js_files);

    std::string expected = package_test::configured_policy + "; script-src 'self'";
    for (const std::string& s : sources) expected += " " + s;
    const package::Answer a = package::answer("/index.html");
    ASSERT_NE(header(a.headers, "Content-Security-Policy"), nullptr);
    const std::string& policy = *header(a.headers, "Content-Security-Policy");
    EXPECT_EQ(policy, expected);
    EXPECT_EQ(*header(package::answer("").headers, "Content-Security-Policy"), expected);

    // The served script-src, read back word by word.
    const std::size_t at = policy.find("script-src ");
    ASSERT_NE(at, std::string::npos);
    std::vector<std::string> words;
    // The 11 skips "script-src " with its space. Reading runs to the end of the policy, so
    // script-src must stay the last directive.
    std::istringstream in(policy.substr(at + 11));
    for (std::string w; in >> w;) words.push_back(w);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words[0], "'self'");
    const std::vector<std::string> hashes(words.begin() + 1, words.end());
    for (const std::string& h : hashes) {
        // Eight characters of 'sha256- with its opening quote, 44 of base64 for the 32-byte
        // digest, and the closing quote make 53.
        EXPECT_EQ(h.size(), 53U) << h;
        EXPECT_TRUE(h.starts_with("'sha256-") && h.ends_with("'")) << h;
    }
    // Sorted and free of duplicates, so the policy does not depend on the order in which files
    // were read.
    EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
    EXPECT_EQ(std::set<std::string>(hashes.begin(), hashes.end()).size(), hashes.size());
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
    // Five semicolons separate six directives; a change to the configured policy may need a new
    // count.
    EXPECT_EQ(std::count(policy.begin(), policy.end(), ';'), 5);
}

TEST(RealAssets, GeneratorOutputIsReproducible) {
    // The process id keeps test runs at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("qv-assets-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<std::string> outputs;
    // Both runs get the same input and quality and differ only in the output name, so that name
    // must not appear in the generated text.
    for (int run = 0; run < 2; ++run) {
        const auto out = dir / ("assets" + std::to_string(run) + ".cpp");
        // Single quotes keep paths with spaces whole in the shell.
        const std::string cmd = std::string("'") + QV_PACKAGE_GEN + "' assets --dist '" + dist_dir.string() +
                                "' --quality " + QV_ASSET_QUALITY + " --out '" + out.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        outputs.push_back(package_test::read_bytes(out));
    }
    std::filesystem::remove_all(dir);
    ASSERT_FALSE(outputs[0].empty());
    // Compared as a plain truth value, so a mismatch does not print two whole generated files.
    EXPECT_TRUE(outputs[0] == outputs[1]);
}

}  // namespace
