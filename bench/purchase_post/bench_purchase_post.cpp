// Time of booking a supplier's bill on the development Shop Server over loopback:
//   POST /purchases with 100 lines against one with 1 line (goal: at most 10x).
// Every line makes a new batch and a purchase movement, so the 100-line bill does the
// work of the purchase entry's largest saves. The server runs in this process on the demo
// shop; its clock starts on a fixed day and runs with the real one. With QV_BENCH_SMOKE
// set, one bill of each.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "api_support.h"
#include "demo_shop_server.h"
#include "goal.h"
#include "ratio_reporter.h"
#include "store.h"
#include "test_support.h"

using namespace devserver;
using namespace devserver::testing;

namespace {

bool smoke() { return std::getenv("QV_BENCH_SMOKE") != nullptr; }

struct Shop {
    TempDir dir;
    std::string password = random_password();
    std::unique_ptr<RunningServer> server;
    std::unique_ptr<Api> api;
    std::vector<int64_t> items;
    int64_t supplier = 0;
    int64_t next_bill = 1;

    Shop() {
        server = bench::demo_shop_server(dir, password);
        server->server.store().read([&](Db& db) {
            auto s = db.prepare("SELECT id FROM records WHERE collection = 'items' AND company_id = 1 ORDER BY id");
            while (s.step()) items.push_back(s.int64(0));
            auto p = db.prepare("SELECT id FROM records WHERE collection = 'suppliers' AND company_id = 1 ORDER BY id LIMIT 1");
            p.step();
            supplier = p.int64(0);
        });
        api = std::make_unique<Api>(server->server.port());
        const Reply r = api->login("admin", password);
        if (r.status != 200) throw std::runtime_error("sign-in failed: " + r.body.dump());
    }

    // A bill of `lines` lines, each a new batch of one of the demo items.
    json bill(int lines) {
        const std::string n = std::to_string(next_bill++);
        json rows = json::array();
        for (int i = 0; i < lines; ++i)
            rows.push_back({{"item_id", items[static_cast<size_t>(i) % items.size()]},
                            {"batch_no", "PB" + n + "-" + std::to_string(i)},
                            {"expiry_date", "2029-06-30"},
                            {"mfg_date", nullptr},
                            {"quantity", 10},
                            {"free_qty", 1},
                            {"purchase_rate", 42.5},
                            {"mrp", 80},
                            {"sale_rate", 75},
                            {"discount_percent", 5},
                            {"gst_rate", 12}});
        return {{"supplier_id", supplier}, {"invoice_no", "BENCH/" + n}, {"invoice_date", "2027-01-15"},
                {"received_date", "2027-01-15"}, {"purchase_order_id", nullptr}, {"other_charges", 0},
                {"paid_amount", 0}, {"payment_mode", nullptr}, {"notes", nullptr}, {"items", rows}};
    }
};

Shop* shop = nullptr;

void post_purchase(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const json body = shop->bill(lines);
        state.ResumeTiming();
        const Reply r = shop->api->post("/purchases", body);
        if (r.status != 201) {
            state.SkipWithError(("refused: " + r.body.dump()).c_str());
            return;
        }
    }
    state.counters["lines"] = lines;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Shop the_shop;
    shop = &the_shop;
    // One bill of each size before the timing: statements, caches and the connection warm.
    for (int lines : {1, 100})
        if (shop->api->post("/purchases", shop->bill(lines)).status != 201) {
            std::printf("{\"bench\": \"purchase_post\", \"error\": \"a bill was refused\"}\n");
            return 1;
        }
    benchmark::RegisterBenchmark("post_purchase", post_purchase)
        ->Arg(1)
        ->Arg(100)
        ->Iterations(smoke() ? 1 : 40)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    double one = 0, hundred = 0;
    for (const auto& [name, seconds] : reporter.times) {
        if (name.rfind("post_purchase/1/", 0) == 0) one = seconds;
        if (name.rfind("post_purchase/100/", 0) == 0) hundred = seconds;
    }
    if (one <= 0 || hundred <= 0) {
        std::printf("{\"bench\": \"purchase_post\", \"error\": \"not measured\"}\n");
        return 1;
    }
    std::printf("{\"bench\": \"purchase_post\", \"ratio_100_lines_vs_1\": %.2f, \"goal\": \"<= 10\"}\n", hundred / one);
    char what[120];
    std::snprintf(what, sizeof what, "POST /purchases, 100 lines against 1: %.2fx (goal <= 10x)", hundred / one);
    bench::print_goal(what, hundred / one <= 10);
    return 0;
}
