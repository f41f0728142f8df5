// Start-up of the host against a bare WebKitGTK window loading the same built web
// application from disk: from starting the process to the page's load event, and to the
// sign-in form being present (its password field in the document). Both are read from
// the page's own clock. The two windows take turns, the order switching every round, so
// a busy moment of the machine falls on both; each round gives one ratio host / bare per
// measure, and the median and the range of 20 rounds are printed (goal: at most 1.15).
// With QV_BENCH_SMOKE set, one round.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "goal.h"
#include "inspector_client.h"

extern char** environ;

namespace {

// The epoch times of one start: the load event and the sign-in form.
struct Start {
    double load_ms = -1;  // from spawning the process
    double form_ms = -1;
    bool form_late = false;  // the form was there before the bench could watch for it
};

std::vector<double> load_ratios, form_ratios;
std::vector<double> host_forms, bare_forms;  // milliseconds
int late_forms = 0;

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

// Watches for the password field from the moment it is evaluated (a change of the document
// is seen in the same task that made it) and reads when the load event began; answers
// [load, form, late] as epoch milliseconds, or null after a minute without them.
constexpr const char* start_times = R"JS(new Promise((resolve) => {
  const stamp = () => performance.timeOrigin + performance.now();
  const field = () => document.querySelector('input[type="password"]');
  const form = new Promise((done) => {
    if (field()) { done([stamp(), true]); return; }
    const watch = new MutationObserver(() => { if (field()) { watch.disconnect(); done([stamp(), false]); } });
    watch.observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ['type'] });
  });
  const load = new Promise((done) => {
    const at = () => {
      const nav = performance.getEntriesByType('navigation')[0];
      done(nav ? performance.timeOrigin + nav.loadEventStart : performance.timing.loadEventStart);
    };
    if (document.readyState === 'complete') setTimeout(at); else addEventListener('load', () => setTimeout(at));
  });
  setTimeout(() => resolve(null), 60000);
  Promise.all([load, form]).then(([l, [f, late]]) => resolve([l, f, late]));
}))JS";

// Starts `argv` with fresh folders and reads its page's start times.
Start start_once(const std::vector<std::string>& argv, const std::string& url_prefix) {
    Start out;
    char pattern[] = "/tmp/qv-bench-start-XXXXXX";
    if (!mkdtemp(pattern)) return out;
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
    if (spawned != 0) return out;
    {
        bench_host::InspectorClient inspector;
        if (inspector.connect(port, url_prefix, std::chrono::seconds(60)))
            if (auto times = inspector.await_value(start_times); times && times->is_array() && times->size() == 3) {
                out.load_ms = (*times)[0].get<double>() - started;
                out.form_ms = (*times)[1].get<double>() - started;
                out.form_late = (*times)[2].get<bool>();
            }
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One iteration is one round: both windows, in turn; its time is the host's start to load.
void rounds(benchmark::State& state, const std::vector<std::string>& host, const std::vector<std::string>& bare) {
    int round = 0;
    for (auto _ : state) {
        Start h, b;
        if (round++ % 2 == 0) {
            b = start_once(bare, "file://");
            h = start_once(host, "quillmere://app/");
        } else {
            h = start_once(host, "quillmere://app/");
            b = start_once(bare, "file://");
        }
        if (h.load_ms <= 0 || b.load_ms <= 0 || h.form_ms <= 0 || b.form_ms <= 0) {
            state.SkipWithError("a page did not report its load event and sign-in form");
            break;
        }
        state.SetIterationTime(h.load_ms / 1000.0);
        load_ratios.push_back(h.load_ms / b.load_ms);
        form_ratios.push_back(h.form_ms / b.form_ms);
        late_forms += h.form_late + b.form_late;
        host_forms.push_back(h.form_ms);
        bare_forms.push_back(b.form_ms);
    }
    if (!host_forms.empty()) {
        state.counters["host_form_ms"] = median(host_forms);
        state.counters["bare_form_ms"] = median(bare_forms);
    }
}

void print_ratio(const char* what, const std::vector<double>& ratios) {
    const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
    char line[200];
    std::snprintf(line, sizeof line,
                  "host / bare WebKitGTK window, start to %s: median %.3f, range %.3f-%.3f over %zu rounds (goal <= 1.15)",
                  what, median(ratios), *lo, *hi, ratios.size());
    bench::print_goal(line, median(ratios) <= 1.15);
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
    const std::vector<std::string> bare = {QV_BARE_BINARY, QV_DIST_WEB_DIR};
    const std::vector<std::string> host = {QV_HOST_BINARY};
    benchmark::RegisterBenchmark("start_rounds/host_and_bare_in_turn", [&](benchmark::State& s) {
        rounds(s, host, bare);
    })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(smoke ? 1 : 20);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (load_ratios.empty()) {
        std::printf("host start ratio: not measured\n");
        return 1;
    }
    print_ratio("load event", load_ratios);
    print_ratio("sign-in form present", form_ratios);
    if (late_forms)
        std::printf("note: in %d starts the form was there before the bench watched for it (measured late)\n", late_forms);
    return 0;
}
