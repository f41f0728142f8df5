/*
 * Tests the rule that decides whether a close request goes through or the page is asked first, and
 * then the window event and tray handlers that apply it. request_close takes its clock and its
 * emit as callbacks and returns true when the close may proceed, so Driver can set the time by
 * hand and count the emits. The time stored in CloseState links one request to the next, which
 * makes the order of steps matter. The window test works on the shared host::close_state() and
 * therefore sets it up itself.
 */
#include <gtest/gtest.h>

#include "fake_app.h"
#include "lib/close.h"

using namespace std::chrono;
using host::CloseState;
using host::request_close;

namespace {

// 2026-01-01 12:00:00 UTC plus the given milliseconds.
system_clock::time_point noon(long long ms = 0) {
    // Noon falls on a whole second, so only the added milliseconds decide how a time is cut to
    // seconds.
    return sys_days{year{2026} / 1 / 1} + hours{12} + milliseconds{ms};
}

struct Driver {
    CloseState state;
    system_clock::time_point now = noon();
    bool emit_ok = true;
    int emits = 0;
    bool request() {
        // The lambdas read now and emit_ok at the time of the call, so a test can change both
        // between requests.
        return request_close(state, [this] { return now; }, [this] { ++emits; return emit_ok; });
    }
};

}  // namespace

TEST(RequestClose, SequencesOfRequests) {
    struct Step {
        long long at_ms;  // milliseconds after 12:00:00
        bool closes;
        // The running total since the start of the case, not the emits of this step alone.
        int emits_after;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Times are cut to whole seconds and a request closes when fewer than 30 lie between: 0.9 s
    // and 30.1 s become 0 and 30, so the page is asked again. In the fourth case 75 s is 35 after
    // the last asking at 40 s, but only 15 after the request at 60 s, so it closes only because
    // closing requests store their time too.
    const std::vector<Case> cases = {
        {"first asks the page, second within 10 s closes", {{0, false, 1}, {10'000, true, 1}}},
        {"29 whole seconds still closes", {{0, false, 1}, {29'999, true, 1}}},
        {"00.9 and 30.1 are 30 whole seconds apart", {{900, false, 1}, {30'100, false, 2}, {40'000, true, 2}}},
        {"each request renews the time", {{0, false, 1}, {40'000, false, 2}, {60'000, true, 2}, {75'000, true, 2}}},
        {"clock set back counts as no time", {{60'000, false, 1}, {0, true, 1}}},
    };
    for (const auto& c : cases) {
        Driver d;
        for (const auto& s : c.steps) {
            d.now = noon(s.at_ms);
            EXPECT_EQ(d.request(), s.closes) << c.name << " at " << s.at_ms;
            EXPECT_EQ(d.emits, s.emits_after) << c.name << " at " << s.at_ms;
            EXPECT_EQ(d.state.last_close_request.load(), host::unix_seconds(d.now)) << c.name;
        }
    }
}

TEST(RequestClose, ClockBefore1970AlwaysAsks) {
    Driver d;
    // 400 days before the epoch. Such a time is stored as 0, the same as no request yet, so even
    // repeated requests at one instant ask each time.
    d.now = system_clock::time_point{} - hours{24 * 400};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(d.request());
        EXPECT_EQ(d.state.last_close_request.load(), 0u);
    }
    EXPECT_EQ(d.emits, 3);
}

TEST(RequestClose, ApprovedExitClosesWithoutTouchingTime) {
    Driver d;
    EXPECT_FALSE(d.request());
    const auto stored = d.state.last_close_request.load();
    d.state.exit_approved = true;
    // Two minutes later the page would normally be asked again; the approval alone lets this close
    // through.
    d.now = noon(120'000);
    EXPECT_TRUE(d.request());
    EXPECT_EQ(d.emits, 1);
    EXPECT_EQ(d.state.last_close_request.load(), stored);
}

TEST(RequestClose, FailedEmitLetsTheCloseProceed) {
    Driver d;
    d.emit_ok = false;
    // Even a first request closes when the page cannot be reached, or a broken page would keep the
    // window open.
    EXPECT_TRUE(d.request());
    EXPECT_EQ(d.emits, 1);
}

TEST(WindowEvent, CloseRequestIsPreventedOnlyWhileThePageIsAsked) {
    host_test::FakeApp app;
    auto& state = host::close_state();
    state.exit_approved = false;
    state.last_close_request = 0;
    // A default-built event is not a close request and must pass through without effect.
    shell::WindowEvent other;
    host::handle_window_event(app, app.main_window, other);
    EXPECT_FALSE(other.prevent_close);
    EXPECT_TRUE(app.emitted.empty());

    shell::WindowEvent first{shell::WindowEvent::Kind::close_requested};
    host::handle_window_event(app, app.main_window, first);
    EXPECT_TRUE(first.prevent_close);
    ASSERT_EQ(app.emitted.size(), 1u);
    EXPECT_EQ(app.emitted[0].first, "qv-close-requested");
    EXPECT_TRUE(app.emitted[0].second.is_null());

    // Follows at once on the real clock, well within the 30 seconds, so it closes without another
    // emit.
    shell::WindowEvent second{shell::WindowEvent::Kind::close_requested};
    host::handle_window_event(app, app.main_window, second);
    EXPECT_FALSE(second.prevent_close);
    EXPECT_EQ(app.emitted.size(), 1u);
    // The state is shared, so the stored time is cleared for whichever test uses it next.
    state.last_close_request = 0;
}

TEST(TrayMenu, ShowQuitAndOtherIds) {
    CloseState state;
    auto now = noon();
    host::Clock clock = [&] { return now; };
    host_test::FakeApp app;

    app.has_window = false;
    host::handle_tray_menu(app, "show", state, clock);  // no window: nothing at all
    EXPECT_TRUE(app.emitted.empty());
    EXPECT_EQ(state.last_close_request.load(), 0u);

    host::handle_tray_menu(app, "quit", state, clock);  // still runs the close rule
    EXPECT_EQ(app.emitted.size(), 1u);
    EXPECT_TRUE(app.exits.empty());

    app.has_window = true;
    host::handle_tray_menu(app, "show", state, clock);
    EXPECT_EQ(app.main_window.shown, 1);
    EXPECT_EQ(app.main_window.focused, 1);
    host::handle_tray_menu(app, "other", state, clock);
    EXPECT_EQ(app.main_window.shown, 1);

    // 29 seconds after the first quit the second one exits: it approves the exit and leaves with
    // code 0, with no new emit. Now that there is a window, quit shows it as well, which takes the
    // count from 1 to 2.
    now = noon(29'000);
    host::handle_tray_menu(app, "quit", state, clock);
    EXPECT_EQ(app.main_window.shown, 2);
    EXPECT_TRUE(state.exit_approved.load());
    EXPECT_EQ(app.exits, std::vector<int>{0});
    EXPECT_EQ(app.emitted.size(), 1u);
}

TEST(TrayMenu, SetupBuildsTwoEntriesAndReportsFailure) {
    host_test::FakeApp app;
    EXPECT_EQ(host::setup_tray(app), std::nullopt);
    ASSERT_TRUE(app.tray);
    ASSERT_EQ(app.tray->items.size(), 2u);
    EXPECT_EQ(app.tray->items[0].id, "show");
    EXPECT_EQ(app.tray->items[0].text, "Open Quillmere");
    EXPECT_EQ(app.tray->items[1].id, "quit");
    EXPECT_EQ(app.tray->items[1].text, "Quit");
    EXPECT_EQ(app.tray->title, "Quillmere");

    host_test::FakeApp broken;
    broken.tray_error = "no icon";
    // The tray's error text is handed back as it is; nullopt above stands for success.
    EXPECT_EQ(host::setup_tray(broken), "no icon");
}
