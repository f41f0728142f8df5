// Start-up of the host: from starting the process to the page's load event, against a
// bare WebKitGTK window loading the same built web application from disk. Both are
// timed the same way: the page's own clock reports when its load event began.
// Reports the ratio host / bare (goal: at most 1.15).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "inspector_client.h"

extern char** environ;

namespace {

struct Totals {
    double ms = 0;
    int runs = 0;
};
Totals bare_totals, host_totals;

int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

double now_epoch_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

// The epoch time at which the page's load event began.
constexpr const char* load_time = R"JS(new Promise((resolve) => {
  const at = () => {
    const nav = performance.getEntriesByType('navigation')[0];
    resolve(nav ? performance.timeOrigin + nav.loadEventStart : performance.timing.loadEventStart);
  };
  if (document.readyState === 'complete') setTimeout(at); else addEventListener('load', () => setTimeout(at));
}))JS";

// Milliseconds from spawning `argv` to its page's load event; negative on failure.
double start_to_load(const std::vector<std::string>& argv, const std::string& url_prefix) {
    char pattern[] = "/tmp/qv-bench-start-XXXXXX";
    if (!mkdtemp(pattern)) return -1;
    const std::string folder = pattern;
    const int port = free_port();
    std::vector<std::string> env_text = {
        "XDG_DATA_HOME=" + folder + "/data", "XDG_CACHE_HOME=" + folder + "/cache",
        "XDG_CONFIG_HOME=" + folder + "/config", "XDG_RUNTIME_DIR=" + folder,
        "WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:" + std::to_string(port), "NO_AT_BRIDGE=1"};
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    for (char** e = environ; *e; ++e) {
        std::string_view v(*e);
        if (!v.starts_with("XDG_") && !v.starts_with("WEBKIT_INSPECTOR")) env.push_back(*e);
    }
    env.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> arg_ptrs;
    for (auto& a : args) arg_ptrs.push_back(a.data());
    arg_ptrs.push_back(nullptr);

    const double started = now_epoch_ms();
    pid_t pid = 0;
    // A process group of its own, so the web view's helper processes end with it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const int spawned = posix_spawn(&pid, arg_ptrs[0], nullptr, &attr, arg_ptrs.data(), env.data());
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) return -1;
    double elapsed = -1;
    {
        bench_host::InspectorClient inspector;
        if (inspector.connect(port, url_prefix, std::chrono::seconds(60)))
            if (auto loaded = inspector.await_value(load_time); loaded && loaded->is_number())
                elapsed = loaded->get<double>() - started;
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return elapsed;
}

void measure(benchmark::State& state, const std::vector<std::string>& argv, const std::string& prefix,
             Totals& totals) {
    for (auto _ : state) {
        const double ms = start_to_load(argv, prefix);
        if (ms < 0) {
            state.SkipWithError("the page did not report its load event");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
        totals.ms += ms;
        ++totals.runs;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("QV_BENCH_UNDER_XVFB")) {
        // Needs a display: run again under a virtual one.
        setenv("QV_BENCH_UNDER_XVFB", "1", 1);
        std::vector<char*> again = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-n"),
                                    const_cast<char*>("190"), const_cast<char*>("-s"),
                                    const_cast<char*>("-screen 0 1920x1080x24"),
                                    // A session bus, as on a desktop: the tray looks for its host there.
                                    const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
        for (int i = 0; i < argc; ++i) again.push_back(argv[i]);
        again.push_back(nullptr);
        execvp("xvfb-run", again.data());
        std::perror("xvfb-run");
        return 1;
    }
    const bool smoke = std::getenv("QV_BENCH_SMOKE") != nullptr;
    const int iterations = smoke ? 1 : 5;
    const std::vector<std::string> bare = {QV_BARE_BINARY, QV_DIST_WEB_DIR};
    const std::vector<std::string> host = {QV_HOST_BINARY};
    benchmark::RegisterBenchmark("start_to_load/bare_webkit", [&](benchmark::State& s) {
        measure(s, bare, "file://", bare_totals);
    })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterations);
    benchmark::RegisterBenchmark("start_to_load/quillmere", [&](benchmark::State& s) {
        measure(s, host, "quillmere://app/", host_totals);
    })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterations);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (bare_totals.runs && host_totals.runs) {
        const double ratio = (host_totals.ms / host_totals.runs) / (bare_totals.ms / bare_totals.runs);
        std::printf("host start to load event / bare WebKitGTK window: %.3f (goal <= 1.15)\n", ratio);
    } else {
        std::printf("host start ratio: not measured\n");
        return 1;
    }
    return 0;
}
