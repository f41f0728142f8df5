// How much of serving an embedded file is lookup and bookkeeping, and how much is the
// brotli decode itself. Baselines, measured in the same run:
//   decode  a bare BrotliDecoderDecompress of the same stored bytes into a ready buffer
//   copy    copying the uncompressed file (what an uncompressed table would cost)
// With QV_BENCH_SMOKE set, the smallest file stands in for the largest script.

#include <benchmark/benchmark.h>

#include "ratio_reporter.h"
#include <brotli/decode.h>

#include <cstdlib>
#include <iostream>
#include <map>

#include "package/package.h"

namespace {

// The largest script (the largest file when there is none); the smallest file in smoke runs.
const package::AssetEntry& subject() {
    static const package::AssetEntry* chosen = [] {
        const bool smoke = std::getenv("QV_BENCH_SMOKE") != nullptr;
        auto rank = [&](const package::AssetEntry& e) {
            return smoke ? std::make_pair(false, ~e.size) : std::make_pair(e.path.ends_with(".js"), e.size);
        };
        const package::AssetEntry* best = &package::assets().front();
        for (const package::AssetEntry& e : package::assets())
            if (rank(e) > rank(*best)) best = &e;
        return best;
    }();
    return *chosen;
}

void find_asset(benchmark::State& state) {
    const std::string path(subject().path);
    for (auto _ : state) benchmark::DoNotOptimize(package::find_asset(path));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * subject().size));
}

void brotli_decode(benchmark::State& state) {
    const package::AssetEntry& e = subject();
    std::string out(e.size, '\0');
    for (auto _ : state) {
        std::size_t size = out.size();
        BrotliDecoderDecompress(e.compressed.size(), reinterpret_cast<const std::uint8_t*>(e.compressed.data()), &size,
                                reinterpret_cast<std::uint8_t*>(out.data()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * e.size));
}

void copy_uncompressed(benchmark::State& state) {
    const std::string file = package::find_asset(subject().path).value_or(std::string{});
    for (auto _ : state) {
        std::string copy = file;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

BENCHMARK(find_asset);
BENCHMARK(brotli_decode);
BENCHMARK(copy_uncompressed);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::cout << "subject: " << subject().path << " (" << subject().size << " bytes, " << subject().compressed.size()
              << " compressed)\n";
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double find = reporter.times["find_asset"], decode = reporter.times["brotli_decode"],
                 copy = reporter.times["copy_uncompressed"];
    if (find > 0 && decode > 0 && copy > 0) {
        std::cout << "ratio find_asset / brotli_decode: " << find / decode << "\n";
        std::cout << "ratio find_asset / copy_uncompressed: " << find / copy << "\n";
    }
    return 0;
}
