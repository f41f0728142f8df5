/*
 * Checks how a request path becomes a file under the web root, and how that root is chosen. Paths
 * are first resolved against a temporary tree with a file placed outside the root. The lists of
 * candidate folders are then compared as plain strings, without touching the disk. Last, such
 * lists are served by a real HTTP server on a free local port, to see which folder answers and
 * what a refusal says.
 */
#include "static_files.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <fstream>
#include <thread>
#include <vector>

#include "test_support.h"

namespace static_files_test {

using namespace devserver;

TEST(ResolveStaticPath, StaysInsideTheRoot) {
    devserver::testing::TempDir dir;
    const auto root = dir.path / "web";
    std::filesystem::create_directories(root / "assets");
    std::ofstream(root / "index.html") << "page";
    std::ofstream(root / "assets" / "app.js") << "js";
    std::ofstream(dir.path / "secret.txt") << "secret";
    // The link's own path lies inside the root and its target outside, so comparing path text
    // without following links would let it through.
    std::filesystem::create_symlink(dir.path / "secret.txt", root / "link.txt");

    struct Case {
        std::string path;
        std::string expect;  // file name expected, empty = not resolved
    };
    // The explicit length 13 keeps the zero byte and the x after the 11 characters of the path;
    // without it the string would end at the zero and equal the valid "/index.html".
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

TEST(WebRoot, TheDefaultFolderIsAlsoLookedForInTheSourceTree) {
    using Roots = std::vector<std::string>;
    EXPECT_EQ(web_root_candidates("dist-web", "/src/quillmere"), (Roots{"dist-web", "/src/quillmere/dist-web"}));
    // The leading "./" stays in the first candidate and is gone from the joined one.
    EXPECT_EQ(web_root_candidates("./dist-web", "/src/quillmere"), (Roots{"./dist-web", "/src/quillmere/dist-web"}));
    EXPECT_EQ(web_root_candidates("/opt/web", "/src/quillmere"), (Roots{"/opt/web"})) << "a folder given is the only one";
    EXPECT_EQ(web_root_candidates("dist-web").back(), (std::filesystem::path(QV_SOURCE_DIR) / "dist-web").string());
}

TEST(WebRoot, TheFirstBuiltFolderServesAndNoneNamesTheFlag) {
    devserver::testing::TempDir dir;
    const auto built = dir.path / "source" / "dist-web";
    std::filesystem::create_directories(built);
    std::ofstream(built / "index.html") << "the page";
    // The port is bound before the thread starts, so the client knows it. The thread must be
    // joined before the lambda returns, because destroying a joinable thread ends the program. A
    // status of 0 means no response came.
    auto serve = [&](std::vector<std::string> roots, int& status) {
        httplib::Server http;
        register_static_files(http, std::move(roots));
        const int port = http.bind_to_any_port("127.0.0.1");
        std::thread t([&] { http.listen_after_bind(); });
        while (!http.is_running()) std::this_thread::yield();
        httplib::Client client("127.0.0.1", port);
        // No such file exists in the folder; the index page answers for it, so a page address
        // inside the web app can be opened directly.
        auto r = client.Get("/sales/entry");
        http.stop();
        t.join();
        status = r ? r->status : 0;
        return r ? r->body : std::string();
    };
    int status = 0;
    // Started in another folder: the current folder's dist-web is missing.
    EXPECT_EQ(serve({(dir.path / "cwd" / "dist-web").string(), built.string()}, status), "the page");
    EXPECT_EQ(status, 200);
    const std::string refusal = serve({(dir.path / "cwd" / "dist-web").string()}, status);
    EXPECT_EQ(status, 404);
    EXPECT_NE(refusal.find("--web-root"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find((dir.path / "cwd" / "dist-web").string()), std::string::npos) << refusal;
}

}  // namespace static_files_test
