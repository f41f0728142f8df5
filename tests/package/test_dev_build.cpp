// A development build: the dev-server origin counts as the page's own, nothing else changes.

#include <gtest/gtest.h>

#include "package/package.h"

namespace {

// Checks how a development build sorts origins: the dev server and the embedded origin are local,
// while near misses that differ in port, host or scheme stay remote.
TEST(DevBuild, TrustsTheDevServerOriginOnly) {
    const package::Config c = package::app_context().config;
    ASSERT_TRUE(c.build.dev_build);
    using package::OriginKind;
    EXPECT_EQ(package::classify_origin("http://localhost:5173"), OriginKind::local);
    EXPECT_EQ(package::classify_origin(package::embedded_origin()), OriginKind::local);
    for (const char* o :
         {"http://localhost:5174", "http://127.0.0.1:5173", "https://localhost:5173", "http://localhost"})
        EXPECT_EQ(package::classify_origin(o), OriginKind::remote) << o;
    // A local origin is enough for a command granted to the main window; nullopt means no refusal.
    EXPECT_EQ(package::check_command("print_raw", "main", package::classify_origin("http://localhost:5173")),
              std::nullopt);
}

}  // namespace
