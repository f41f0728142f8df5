/*
 * Tests how a command call travels from its name to its body and back. dispatch_command returns
 * whether the name is known, while the answer comes separately, through the invocation's callback,
 * into a slot the test reads. Inline commands have answered by the time dispatch returns; bodies
 * added with add_blocking answer only once app.run_posted has run, so their slots must not be read
 * earlier. The last test uses Runtime alone and checks its shutdown.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "fake_app.h"
#include "lib/commands.h"

using host::CommandResult;
using nlohmann::json;

namespace {

// An empty response means that no answer has come, which differs from an answer that carries an
// error.
struct Answer {
    std::optional<shell::Response> response;
};

// gtest builds a new fixture for each test, so added bodies and the close state do not carry over.
// commands refers to runtime and close and is declared after them, so it is destroyed first.
struct Fixture : ::testing::Test {
    host_test::FakeApp app;
    host::CloseState close;
    host::Runtime runtime;
    host::Commands commands{runtime, close};

    // Dispatches one call; the answer lands in the returned slot.
    std::pair<bool, std::shared_ptr<Answer>> call(std::string name, json args = json::object()) {
        // Shared with the callback, which may run long after call() has returned.
        auto slot = std::make_shared<Answer>();
        shell::Invocation inv{std::move(name), std::move(args), &app.main_window,
                              [slot](shell::Response r) { slot->response = std::move(r); }};
        bool known = commands.dispatch_command(app, inv);
        return {known, slot};
    }
};

TEST_F(Fixture, InlineCommands) {
    auto [known1, first] = call("toggle_fullscreen");
    auto [known2, second] = call("toggle_fullscreen");
    ASSERT_TRUE(known1 && known2);
    // The answer is the new state: the first call enters full screen and the second leaves it.
    EXPECT_EQ(first->response->value, json(true));
    EXPECT_EQ(second->response->value, json(false));
    EXPECT_FALSE(app.main_window.fullscreen);

    auto [known3, exit_answer] = call("app_exit");
    ASSERT_TRUE(known3);
    ASSERT_TRUE(exit_answer->response);
    EXPECT_TRUE(exit_answer->response->ok);
    EXPECT_TRUE(exit_answer->response->value.is_null());
    EXPECT_TRUE(close.exit_approved.load());
    EXPECT_EQ(app.exits, std::vector<int>{0});
    // A close request during the shutdown closes without asking the page.
    EXPECT_TRUE(host::request_close(close, [] { return std::chrono::system_clock::now(); }, [] { return true; }));
}

TEST_F(Fixture, NamesAreExactAndUnlandedBodiesAreNotFound) {
    using namespace std::string_literals;
    // The s suffix keeps the bytes after the NUL; as a C string the last name would end there and
    // read print_raw.
    for (const std::string& name : {"foo"s, "App_exit"s, "app_exit "s, "print_raw\0x"s}) {
        auto [known, slot] = call(name);
        EXPECT_FALSE(known) << name;
        EXPECT_FALSE(slot->response) << name;
    }
    // A known name without a body does get an answer, an error, whereas the unknown names above
    // get false and no answer at all.
    auto [known, slot] = call("app_update_check");
    EXPECT_TRUE(known);
    ASSERT_TRUE(slot->response);
    EXPECT_EQ(slot->response->error, "Command app_update_check not found");
    EXPECT_TRUE(app.exits.empty());
}

TEST_F(Fixture, TaskBodiesAnswerOnTheMainThread) {
    // Atomic because the body may run on a different thread from the one that reads the count.
    std::atomic<int> bodies_past_args{0};
    commands.add_blocking("print_tcp", [&](const host::ArgReader& args) {
        auto host_name = args.required_string("host");
        ++bodies_past_args;
        return CommandResult::success(json{{"to", host_name}});
    });
    // An exception that is not an ArgError also becomes a failed answer, with its what() as the
    // whole text.
    commands.add_blocking("list_printers", [](const host::ArgReader&) -> CommandResult {
        throw std::runtime_error("spooler: gone");
    });

    auto [k1, missing] = call("print_tcp", json{{"port", 9100}});
    auto [k2, good] = call("print_tcp", json{{"host", "10.0.0.9"}, {"unknown", 1}});
    auto [k3, thrown] = call("list_printers");
    ASSERT_TRUE(k1 && k2 && k3);
    app.run_posted(3);  // answers arrive only through the main thread
    EXPECT_EQ(missing->response->error,
              "invalid args `host` for command `print_tcp`: command print_tcp missing required key host");
    EXPECT_FALSE(missing->response->ok);
    EXPECT_EQ(good->response->value, json({{"to", "10.0.0.9"}}));
    EXPECT_EQ(thrown->response->error, "spooler: gone");
    EXPECT_EQ(bodies_past_args.load(), 1);  // the call without host never got past it
}

TEST_F(Fixture, TenCallsRunAtTheSameTime) {
    std::mutex m;
    std::condition_variable cv;
    int running = 0;
    // The time limit turns a pool that is too small into a failed answer instead of a test that
    // hangs.
    commands.add_blocking("lan_discover", [&](const host::ArgReader&) {
        std::unique_lock lock(m);
        ++running;
        cv.notify_all();
        // Every call waits until all ten are inside: only a pool that grows gets there.
        bool all = cv.wait_for(lock, std::chrono::seconds(60), [&] { return running >= 10; });
        return all ? CommandResult::success(json::array()) : CommandResult::failure("not concurrent");
    });
    std::vector<std::shared_ptr<Answer>> slots;
    // Dispatch must return while the bodies wait; if it blocked, the first call would hold up the
    // nine that it is waiting for.
    for (int i = 0; i < 10; ++i) slots.push_back(call("lan_discover").second);
    app.run_posted(10);
    for (auto& s : slots) {
        ASSERT_TRUE(s->response);
        EXPECT_TRUE(s->response->ok) << s->response->error;
    }
}

TEST(Runtime, ShutdownReturnsWhileAJobIsBlocked) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    {
        host::Runtime runtime;
        // The blocking job is started from within a spawned task, so both ways of running work are
        // in use. It holds its own copy of the future, since it may still be returning from wait()
        // when the test function ends.
        runtime.spawn([&] { runtime.spawn_blocking([&, released] {
            started.set_value();
            released.wait();
        }); });
        // Makes sure the job is really running before the shutdown; otherwise there might be
        // nothing blocked to test.
        started.get_future().wait();
        runtime.shutdown();
    }  // destroyed with the job still blocked
    // Comes after the runtime is gone on purpose: if shutdown or the destructor waited for the
    // job, this line would never be reached.
    release.set_value();
}

}  // namespace
