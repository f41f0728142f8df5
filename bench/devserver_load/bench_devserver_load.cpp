// Throughput of the development Shop Server on loopback with 1 and 8 clients, each with
// its own session and keep-alive connection, each sending a bounded number of requests:
//   GET /auth/me             (goal: 8 clients at least 4x the requests per second of 1)
//   GET /items?per_page=25   (a 25-row list read; same goal)
//   POST /sales              (a one-line cash bill; printed for comparison)
// The server runs in this process on the demo shop (34 items); its clock starts on a fixed
// day and runs with the real one. With QV_BENCH_SMOKE set, 8 requests a round, one round.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api_support.h"
#include "demo_shop_server.h"
#include "store.h"
#include "test_support.h"

using namespace devserver;
using namespace devserver::testing;

namespace {

bool smoke() { return std::getenv("QV_BENCH_SMOKE") != nullptr; }

// The demo shop with one item whose batch never runs out, and one session per client.
struct Shop {
    TempDir dir;
    std::string password = random_password();
    std::unique_ptr<RunningServer> server;
    int64_t item = 0, batch = 0;
    std::vector<std::string> tokens;
    std::atomic<int64_t> next_bill{1};

    explicit Shop(int clients) {
        server = bench::demo_shop_server(dir, password);
        server->server.store().write([&](Db& db) {
            auto add = [&db](const char* collection, std::optional<int64_t> branch, const json& body) {
                db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
                           "VALUES (?, 1, ?, ?, '2027-01-15T08:00:00Z', '2027-01-15T08:00:00Z')")
                    .bind(1, std::string(collection))
                    .bind(2, branch ? SqlValue(*branch) : SqlValue(nullptr))
                    .bind(3, body.dump())
                    .run();
                return db.last_insert_id();
            };
            item = add("items", std::nullopt, {{"name", "Benchcillin 250"}, {"gst_rate", 12}, {"is_active", true}});
            batch = add("batches", 1,
                        {{"item_id", item}, {"batch_no", "BENCH-1"}, {"expiry_date", "2031-01-31"},
                         {"quantity", 100000000}, {"mrp", 56}, {"sale_rate", 56}});
        });
        for (int i = 0; i < clients; ++i) {
            Api api(port());
            Reply r = api.login("admin", password);
            if (r.status != 200) throw std::runtime_error("sign-in failed: " + r.body.dump());
            tokens.push_back(api.token);
        }
    }
    int port() const { return server->server.port(); }

    json sale() {
        const int64_t n = next_bill++;
        char uuid[40];
        std::snprintf(uuid, sizeof uuid, "%08llx-0000-4000-8000-%012lld", static_cast<unsigned long long>(n),
                      static_cast<long long>(n));
        const json line = {{"item_id", item}, {"batch_id", batch}, {"quantity", 1}, {"free_qty", 0},
                           {"rate", 56},      {"discount_percent", 0}};
        return {{"client_uuid", uuid},
                {"sale_type", "retail"},
                {"document_type", "invoice"},
                {"bill_date", "2027-01-15"},
                {"customer_id", nullptr},
                {"customer_name", "Walk in"},
                {"items", json::array({line})},
                {"bill_discount", 0},
                {"payments", json::array({{{"mode", "cash"}, {"amount", 56}, {"reference", nullptr}}})},
                {"notes", nullptr},
                {"prescription_id", nullptr}};
    }
};

constexpr int kMaxClients = 8;
Shop* shop = nullptr;

// What the timed rounds of one case and client count added up to.
struct Totals {
    double requests = 0, wall = 0, busy = 0;
};
std::map<std::string, Totals> totals;

// One request of a client; answers whether it got the expected status.
using Request = std::function<bool(Api&)>;

// Processor time of this process (clients and server), in seconds.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Requests in one round, shared evenly by the clients (1 and 8 both divide it).
int round_size() { return smoke() ? 8 : 800; }

// Each client sends its share of a round over its own connection; one iteration is the
// time until the last client is done.
void load(benchmark::State& state, const std::string& name, int clients, const Request& request) {
    const int per_client = round_size() / clients;
    std::vector<std::unique_ptr<Api>> apis;
    for (int i = 0; i < clients; ++i) {
        apis.push_back(std::make_unique<Api>(shop->port()));
        apis.back()->token = shop->tokens[static_cast<size_t>(i)];
        if (!request(*apis.back())) {  // opens the connection, outside the timing
            state.SkipWithError("the request was refused");
            return;
        }
    }
    Totals& sum = totals[name];
    for (auto _ : state) {
        std::atomic<bool> failed{false};
        const double cpu_before = cpu_seconds();
        const auto started = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([&, i] {
                for (int k = 0; k < per_client && !failed; ++k)
                    if (!request(*apis[static_cast<size_t>(i)])) failed = true;
            });
        for (auto& t : threads) t.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (failed) {
            state.SkipWithError("a request was refused");
            return;
        }
        state.SetIterationTime(seconds);
        sum.busy += cpu_seconds() - cpu_before;
        sum.wall += seconds;
        sum.requests += clients * per_client;
    }
    // Cores kept busy by clients and server together: far below the clients' number means
    // they wait on each other, or the machine is busy with other work.
    state.counters["cores_busy"] = sum.wall > 0 ? sum.busy / sum.wall : 0;
    state.SetItemsProcessed(state.iterations() * clients * per_client);
    state.counters["requests"] = clients * per_client;
}

struct Case {
    std::string name;
    Request request;
    const char* goal;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Shop the_shop(kMaxClients);
    shop = &the_shop;

    const std::vector<Case> cases = {
        {"get_auth_me", [](Api& a) { return a.get("/auth/me").status == 200; }, " (goal >= 4)"},
        {"list_items_25", [](Api& a) { return a.get("/items?per_page=25").body["data"].size() == 25; }, " (goal >= 4)"},
        {"post_sales", [](Api& a) { return a.post("/sales", shop->sale()).status == 201; }, ""},
    };
    for (const Case& c : cases)
        for (int clients : {1, kMaxClients}) {
            const std::string name = c.name + "/clients:" + std::to_string(clients);
            benchmark::RegisterBenchmark(name.c_str(), [&c, name, clients](benchmark::State& s) {
                load(s, name, clients, c.request);
            })
                ->Iterations(smoke() ? 1 : 3)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bool all = true;
    for (const Case& c : cases) {
        const Totals one = totals[c.name + "/clients:1"], many = totals[c.name + "/clients:" + std::to_string(kMaxClients)];
        if (one.wall <= 0 || many.wall <= 0) {
            std::printf("%s: not measured\n", c.name.c_str());
            all = false;
            continue;
        }
        const double rate_1 = one.requests / one.wall, rate_many = many.requests / many.wall;
        // Requests per processor second: near 1 when the clients do not wait on each other,
        // whatever share of the machine this process was given.
        const double per_core =
            one.busy > 0 && many.busy > 0 ? (many.requests / many.busy) / (one.requests / one.busy) : 0;
        std::printf("%s requests per second, %d clients / 1 client: %.2f%s; per busy core: %.2f (%.1f / %.1f cores busy)\n",
                    c.name.c_str(), kMaxClients, rate_many / rate_1, c.goal, per_core, many.busy / many.wall,
                    one.busy / one.wall);
    }
    return all ? 0 : 1;
}
