#include "options.h"

#include <gtest/gtest.h>

using devserver::parse_options;

TEST(Options, ParsesFlagsAndRefusesBadOnes) {
    auto ok = parse_options({"--port", "0", "--bind", "127.0.0.2", "--data", "/tmp/x", "--web-root", "w"});
    ASSERT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.options.port, 0);
    EXPECT_EQ(ok.options.bind, "127.0.0.2");
    EXPECT_EQ(ok.options.data_dir, "/tmp/x");
    EXPECT_EQ(ok.options.web_root, "w");

    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"--port", "70000"}, {"--port", "12ab"}, {"--port"}, {"--frobnicate"}, {"--data"}}) {
        auto r = parse_options(bad);
        EXPECT_FALSE(r.ok) << bad[0];
        EXPECT_FALSE(r.error.empty());
    }
}
