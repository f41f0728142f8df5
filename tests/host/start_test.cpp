// Start-up failures end the process with status 101 after one line on the error stream.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "lib/run.h"

using host::RunHooks;

namespace {

package::AppContext failing_builder() { throw std::runtime_error("generated constants are broken"); }

// Has the shape of pthread_create and, like it, returns the error number instead of setting errno.
// EAGAIN is what produces "Resource temporarily unavailable" in the expected line.
int refuse_thread(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

// Filled in on the context thread and read by the test once the build call has returned.
struct Probe {
    std::size_t stack = 0;
    std::string name;
};

}  // namespace

TEST(StartDeathTest, FailuresBeforeTheWindowPrintOneLineAnd101) {
    // This style starts the test program afresh for the child, instead of continuing in a bare
    // fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RunHooks failing;
    failing.app_context = failing_builder;
    // The pattern is anchored at both ends, so extra output on the error stream fails the test.
    // The text thrown by the builder must therefore not appear there either.
    EXPECT_EXIT(host::run(failing), testing::ExitedWithCode(101),
                "^the generated application context failed during its creation\n$");

    RunHooks no_thread;
    no_thread.create_thread = refuse_thread;
    EXPECT_EXIT(host::run(no_thread), testing::ExitedWithCode(101),
                "^unable to create thread with 8MiB stack: Resource temporarily unavailable\n$");
}

TEST(StartDeathTest, FailingSetupStepEndsWith101) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The web view's data goes to a folder of this test, not the user's.
    char folder[] = "/tmp/qv-start-XXXXXX";
    // mkdtemp writes the final name over the X characters, so the template has to be a writable
    // array.
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string base = folder;
    // These variables must be set before the run starts, as the child process reads its folders
    // from its environment.
    setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (base + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder, 1);
    RunHooks hooks;
    // The two return texts tell the cases apart: without the window the message would end in "no
    // main window" and miss the pattern below.
    hooks.setup = [](shell::App& app) -> std::optional<std::string> {
        // The window exists before the set-up step runs.
        if (!app.window("main")) return "no main window";
        return "no tray host";
    };
    EXPECT_EXIT(host::run(hooks), testing::ExitedWithCode(101),
                "^Failed to setup app: error encountered during setup hook: no tray host\n$");
    std::filesystem::remove_all(base);
}

TEST(Start, ContextThreadHasAnExact8MiBStackAndItsName) {
    Probe probe;
    RunHooks hooks;
    // The hook runs on the thread under test, so pthread_self describes that thread and not the
    // test's own.
    hooks.app_context = [&probe] {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &probe.stack);
        pthread_attr_destroy(&attr);
        // Linux limits a thread name to 16 bytes with its terminator; the expected name takes 15.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        probe.name = name;
        return package::AppContext{};
    };
    host::build_context(hooks);
    // 8 MiB is 8 × 1024 × 1024 = 8,388,608 bytes.
    EXPECT_EQ(probe.stack, 8'388'608u);
    EXPECT_EQ(probe.name, "qv-gen-context");
}

TEST(Start, WithoutADisplayTheExecutablePrintsOneLineAnd101) {
    const std::string command =
        "env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR=/nonexistent '" QV_HOST_BINARY "' 2>&1 >/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string err;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) err += buffer;
    // pclose returns a wait status, so the exit code has to be unpacked, and only after a normal
    // exit.
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 101);
    EXPECT_EQ(err.rfind("error while running Quillmere: ", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // exactly one line
}
