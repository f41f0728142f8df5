// The sessions' last requests held in memory: what the idle rule reads and when the
// stored time is brought up to date.
#include <gtest/gtest.h>

#include "rules/session_activity.h"

namespace session_activity_test {

using namespace devserver;

TEST(SessionActivity, WritesAtMostOnceAMinuteAndReadsTheLatest) {
    SessionActivity a;
    const int64_t t = 1800000000;
    EXPECT_EQ(a.last_used(7, t), t) << "nothing noted: the stored time";
    // (seconds after sign-in, write expected)
    const std::vector<std::pair<int64_t, bool>> requests = {{0, false}, {1, false}, {59, false}, {60, true},
                                                            {61, false}, {119, false}, {120, true}, {500, true}};
    for (const auto& [after, written] : requests) {
        auto due = a.note(7, t, t + after, "10.0.0." + std::to_string(after));
        EXPECT_EQ(due.has_value(), written) << after;
        if (due) {
            EXPECT_EQ(due->at, t + after);
            EXPECT_EQ(due->ip, "10.0.0." + std::to_string(after));
        }
        EXPECT_EQ(a.last_used(7, t), t + after) << "the idle rule sees every request";
    }
    EXPECT_TRUE(a.unsaved().empty()) << "the last request was written";

    a.note(7, t, t + 530, "10.0.0.9");
    a.note(7, t, t + 520, "10.0.0.8");  // a slower request of an earlier second
    EXPECT_EQ(a.last_used(7, t), t + 530);
    EXPECT_EQ(a.last_used(7, t + 600), t + 600) << "a later stored time wins";
    EXPECT_EQ(a.last_ip(7), "10.0.0.9");
    const auto left = a.unsaved();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].session_id, 7);
    EXPECT_EQ(left[0].at, t + 530);
    EXPECT_TRUE(a.unsaved().empty());

    a.forget(7);
    EXPECT_EQ(a.last_used(7, t), t);
    EXPECT_FALSE(a.last_ip(7).has_value());
}

}  // namespace session_activity_test
