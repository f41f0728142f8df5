// The context record: every configured value as the host reads it.

#include <gtest/gtest.h>
#include <sodium.h>

#include "package/package.h"
#include "test_util.h"

namespace {

// Checks the record returned by package::app_context() against values written out by hand, so a
// changed setting has to be changed here as well. The first test covers the fixed settings, the
// second the updater settings, and the third compares the embedded icon bytes with the files in
// the source tree. The tests share no state: each one asks for the record afresh, so they can run
// in any order.
TEST(AppContext, CarriesTheFixedConfiguration) {
    const package::AppContext ctx = package::app_context();
    const package::Config& c = ctx.config;
    EXPECT_EQ(c.product_name, "Quillmere");
    EXPECT_EQ(c.version, "1.5.2");
    EXPECT_EQ(c.identifier, "in.orvisk.quillmere");  // names the web view's data folder: never change
    EXPECT_EQ(c.authors, std::vector<std::string>{"Orvisk"});
    EXPECT_EQ(c.description, "Quillmere desktop");
    EXPECT_EQ(c.program_name, "quillmere");
    EXPECT_EQ(ctx.package_info.name, "Quillmere");
    EXPECT_EQ(ctx.package_info.version, "1.5.2");
    // The build's own project version must not drift from the configured one.
    if (std::string_view(QV_PROJECT_VERSION) != "") {
        EXPECT_EQ(c.version, QV_PROJECT_VERSION);
    }

    // ASSERT rather than EXPECT, because windows[0] is read next and an empty list would put that
    // read out of bounds.
    ASSERT_EQ(c.windows.size(), 1U);
    const package::WindowConfig& w = c.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Quillmere - by Orvisk");
    EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1366, 800));
    EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(1024, 640));
    EXPECT_TRUE(w.maximized && w.visible && w.focused);

    EXPECT_EQ(c.csp, package_test::configured_policy);
    EXPECT_TRUE(c.with_global_bridge);
    EXPECT_EQ(c.build.dev_url, "http://localhost:5173/app/");
    EXPECT_EQ(c.build.web_dir, "../dist-web");
    EXPECT_EQ(c.build.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                       "icons/icon.icns", "icons/icon.ico", "icons/icon.png"}));
}

TEST(AppContext, UpdaterSettings) {
    const package::UpdaterConfig u = package::app_context().config.updater;
    // No release host yet: self-update stays off unless a build names an endpoint.
    if (std::string(QV_TEST_UPDATE_ENDPOINT).empty()) {
        EXPECT_TRUE(u.endpoints.empty());
    } else {
        ASSERT_EQ(u.endpoints, std::vector<std::string>{QV_TEST_UPDATE_ENDPOINT});
    }
    EXPECT_EQ(u.windows_install_mode, "passive");

    // The two-line minisign public-key file, base64 of it 152 characters long.
    ASSERT_EQ(u.pubkey.size(), 152U);
    // sodium_init() returns 0 the first time, 1 when the library is already initialised and -1 on
    // failure, hence the lower bound of 0.
    ASSERT_GE(sodium_init(), 0);
    // Decoding shrinks the text: 152 characters give 112 to 114 bytes, so a buffer as long as the
    // text is large enough. It is cut to the decoded length afterwards.
    std::string file(u.pubkey.size(), '\0');
    std::size_t len = 0;
    ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), u.pubkey.data(),
                                u.pubkey.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    file.resize(len);
    EXPECT_TRUE(file.starts_with("untrusted comment: minisign public key "));
    // Two newlines mean that the comment line and the key line are both terminated.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 2);
}

TEST(AppContext, EmbedsTheIconsAndTheAssetTable) {
    const package::AppContext ctx = package::app_context();
    const std::filesystem::path root = QV_SOURCE_DIR;
    ASSERT_FALSE(ctx.default_window_icon_png.empty());
    const std::string window_icon(ctx.default_window_icon_png.begin(), ctx.default_window_icon_png.end());
    EXPECT_EQ(window_icon, package_test::read_bytes(root / "icons/32x32.png"));
    // Four of the six configured icons are PNGs; icon.icns and icon.ico are not counted here.
    ASSERT_EQ(ctx.icons.size(), 4U);  // the PNGs of the bundle list
    for (const package::Icon& icon : ctx.icons)
        EXPECT_EQ(std::string(icon.png.begin(), icon.png.end()), package_test::read_bytes(root / icon.path))
            << icon.path;
    EXPECT_EQ(ctx.assets.size(), package::assets().size());
    EXPECT_FALSE(ctx.assets.empty());
    EXPECT_EQ(ctx.command_grant.identifier, package::command_grant().identifier);
}

}  // namespace
