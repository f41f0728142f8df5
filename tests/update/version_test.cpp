/*
 * Parses pairs of version texts and compares them in both directions, then checks that malformed
 * texts give no version at all.
 */
#include "update/version.h"

#include <gtest/gtest.h>

using update::compare_versions;
using update::parse_version;

TEST(Version, OrdersBySemanticVersionRules) {
    struct Case {
        const char* a;
        const char* b;
        int expect;
    };
    // Numbers compare as numbers, so beta.2 comes before beta.10. A numeric part sorts below a
    // word, a longer pre-release above its own beginning, and build data after + is ignored.
    const Case cases[] = {
        {"1.5.10", "1.5.2", 1},       {"1.6.0", "1.5.9", 1},           {"1.5.2", "1.5.2", 0},
        {"1.5.1", "1.5.2", -1},       {"1.6.0-beta.1", "1.6.0", -1},   {"1.6.0-beta.2", "1.6.0-beta.10", -1},
        {"1.6.0-1", "1.6.0-alpha", -1}, {"1.6.0-alpha", "1.6.0-alpha.1", -1}, {"1.5.2+build.7", "1.5.2", 0},
        {"2.0.0", "1.99.99", 1},
    };
    for (const auto& c : cases) {
        auto a = parse_version(c.a), b = parse_version(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_EQ(compare_versions(*a, *b), c.expect) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, which catches a rule applied to one side
        // only.
        EXPECT_EQ(compare_versions(*b, *a), -c.expect) << c.b << " vs " << c.a;
    }
}

TEST(Version, RefusesWhatIsNotAVersion) {
    for (const char* bad : {"", "1.5", "1.5.2-", "1.5.2.1", "v1.5.2", "01.5.2", "1.5.x", "1.5.2-be ta", "1.5.2-01", "-1.5.2"})
        EXPECT_FALSE(parse_version(bad).has_value()) << bad;
}
