#include "static_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support.h"

using namespace devserver;

TEST(ResolveStaticPath, StaysInsideTheRoot) {
    devserver::testing::TempDir dir;
    const auto root = dir.path / "web";
    std::filesystem::create_directories(root / "assets");
    std::ofstream(root / "index.html") << "page";
    std::ofstream(root / "assets" / "app.js") << "js";
    std::ofstream(dir.path / "secret.txt") << "secret";
    std::filesystem::create_symlink(dir.path / "secret.txt", root / "link.txt");

    struct Case {
        std::string path;
        std::string expect;  // file name expected, empty = not resolved
    };
    const Case cases[] = {
        {"/", "index.html"},
        {"/index.html", "index.html"},
        {"/assets/app.js", "app.js"},
        {"//assets//app.js", "app.js"},
        {"/assets/./app.js", "app.js"},
        {"/../secret.txt", ""},
        {"/assets/../../secret.txt", ""},
        {"/link.txt", ""},
        {"/assets", ""},
        {"/missing.js", ""},
        {std::string("/index.html\0x", 13), ""},
        {"/assets\\..\\..\\secret.txt", ""},
    };
    for (const auto& c : cases) {
        auto got = resolve_static_path(root.string(), c.path);
        if (c.expect.empty()) {
            EXPECT_FALSE(got.has_value()) << c.path;
        } else {
            ASSERT_TRUE(got.has_value()) << c.path;
            EXPECT_EQ(std::filesystem::path(*got).filename(), c.expect) << c.path;
        }
    }
}
