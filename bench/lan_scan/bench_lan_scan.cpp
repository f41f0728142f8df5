// How long a scan of the shop's /24 takes when the network is silent, against its bound:
// ceil(254 / 64) batches x ports x the 250 ms connect time-out. Runs in a private
// network namespace (198.51.100.37/24 on lo, see tests/lan/support.h) where nft drops
// the connection attempts to every address but this computer's own, which answers as a
// Shop Server on 786; so every silent host costs the full time-out, as on a real
// network. Without nft the silent hosts refuse at once and only that case is timed.
// With QV_BENCH_SMOKE set, one port and one run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "lan/scan.h"
#include "lan/support.h"

namespace {

constexpr const char* own_address = "198.51.100.37";

bool smoke() { return std::getenv("QV_BENCH_SMOKE") != nullptr; }

std::string nft_tool() {
    for (const char* path : {"/usr/sbin/nft", "/sbin/nft", "/usr/bin/nft"})
        if (access(path, X_OK) == 0) return path;
    return {};
}

// Drops the first packet of every connection to the /24 except this computer's own
// address. Empty on success, else why not.
std::string drop_silent_hosts() {
    const std::string nft = nft_tool();
    if (nft.empty()) return "nft (nftables) is missing";
    qvtest::TempDir dir;
    const auto rules = dir.path / "drop.nft";
    std::ofstream(rules) << "table inet qv_bench {\n"
                            "  chain out {\n"
                            "    type filter hook output priority 0; policy accept;\n"
                            "    ip daddr 198.51.100.0/24 ip daddr != 198.51.100.37 tcp flags & (syn | ack) == syn drop\n"
                            "  }\n"
                            "}\n";
    if (qvtest::run_tool({nft, "-f", rules.string()}) != 0) return "nft could not load the drop rule";
    return {};
}

std::vector<std::uint16_t> ports_for(std::int64_t count) {
    const std::vector<std::uint16_t> all = {786, 80, 8080, 8000};
    return {all.begin(), all.begin() + count};
}

double bound_ms(std::size_t ports) {
    const std::size_t batches = (254 + lan::scan_batch_size - 1) / lan::scan_batch_size;
    return static_cast<double>(batches * ports) * static_cast<double>(lan::scan_connect_timeout.count());
}

void scan_silent_lan(benchmark::State& state) {
    const auto ports = ports_for(state.range(0));
    qvtest::StandIn own(own_address, 786, qvtest::http_answer(qvtest::ping_body("bench")));
    for (auto _ : state) {
        const lan::ScanResult result = lan::scan_lan(ports);
        if (result.error || result.servers.size() != 1) {
            state.SkipWithError(result.error ? result.error->c_str() : "the scan did not find exactly this computer");
            break;
        }
        benchmark::DoNotOptimize(result.servers.data());
    }
    state.counters["bound_ms"] = bound_ms(ports.size());
}

// Keeps each benchmark's time per iteration for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.iterations > 0 && !r.error_occurred) times[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;  // in milliseconds
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const std::string why = qvtest::enter_private_lan();
    if (!why.empty()) {
        std::cout << "skipped: " << why << "\n";
        return 0;
    }
    std::string drop = drop_silent_hosts();
    if (!drop.empty()) std::cout << "note: " << drop << "; silent hosts refuse at once instead of dropping\n";
    const std::string name = drop.empty() ? "scan_dropping_lan" : "scan_refusing_lan";

    std::vector<std::int64_t> counts = smoke() ? std::vector<std::int64_t>{1} : std::vector<std::int64_t>{1, 4};
    for (const std::int64_t count : counts) {
        benchmark::RegisterBenchmark((name + "/ports:" + std::to_string(count)).c_str(), scan_silent_lan)
            ->Arg(count)
            ->Iterations(smoke() ? 1 : 3)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const std::int64_t count : counts) {
        const auto it = reporter.times.find(name + "/ports:" + std::to_string(count));
        if (it == reporter.times.end()) continue;
        std::cout << "ratio " << name << " ports:" << count << " / bound " << bound_ms(static_cast<std::size_t>(count))
                  << " ms: " << it->second / bound_ms(static_cast<std::size_t>(count)) << "\n";
    }
    return 0;
}
