// Throughput of the development Shop Server on loopback with 1 and 8 clients. The server runs
// in this process; every client is a process of its own (this program again, started with
// --client), as the counters of a shop are, so the clients share neither the server's
// processor time nor its allocator, and the numbers agree with a client driven from outside
// (bench/devserver_load/outside-check.mjs). Each client has its own session and keep-alive
// connection and sends its share of a round of requests:
//   GET /auth/me             (goal: 8 clients at least 4x the requests per second of 1)
//   GET /items?per_page=25   (a 25-row list read; same goal)
//   POST /sales              (a one-line cash bill; printed for comparison)
// The server runs on the demo shop (34 items); its clock starts on a fixed day and runs with
// the real one. With QV_BENCH_SMOKE set, 8 requests a round, one round.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api_support.h"
#include "demo_shop_server.h"
#include "goal.h"
#include "store.h"
#include "test_support.h"

extern char** environ;

using namespace devserver;
using namespace devserver::testing;

namespace {

bool smoke() { return std::getenv("QV_BENCH_SMOKE") != nullptr; }

double cpu_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- the client process ----

// What one client sends: which case, how many, and the ids a sale needs.
struct ClientPlan {
    std::string name;
    int count = 0;
    int64_t first_bill = 0, item = 0, batch = 0;
};

json sale_body(int64_t n, int64_t item, int64_t batch) {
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

// Started as `--client PORT NAME COUNT FIRST_BILL ITEM BATCH`; reads its session token from the
// first line of its input (never from its arguments, which others may list), sends one request
// to open its connection and check the answer, prints "ready", waits for "go" and answers
// "done <start ns> <end ns> <processor seconds>" (or "failed <what>") once its requests are sent.
int run_client(int port, const ClientPlan& plan) {
    char line[512];
    if (!std::fgets(line, sizeof line, stdin)) return 2;
    std::string token(line);
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();

    httplib::Client http("127.0.0.1", port);
    http.set_keep_alive(true);
    http.set_tcp_nodelay(true);
    http.set_read_timeout(wait_bound_seconds(120), 0);
    http.set_write_timeout(wait_bound_seconds(120), 0);
    const httplib::Headers headers = {{"Authorization", "Bearer " + token}};
    int64_t bill = plan.first_bill;
    // One request of the case; answers whether it got what it expects.
    auto send = [&](bool check_body) {
        if (plan.name == "post_sales") {
            auto r = http.Post("/api/v1/sales", headers, sale_body(bill++, plan.item, plan.batch).dump(),
                               "application/json");
            return r && r->status == 201;
        }
        auto r = http.Get(plan.name == "get_auth_me" ? "/api/v1/auth/me" : "/api/v1/items?per_page=25", headers);
        if (!r || r->status != 200) return false;
        if (!check_body || plan.name != "list_items_25") return true;
        const json body = json::parse(r->body, nullptr, false);
        return body.is_object() && body["data"].is_array() && body["data"].size() == 25;
    };
    if (!send(true)) {
        std::printf("failed the first request was refused\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    if (!std::fgets(line, sizeof line, stdin) || std::strncmp(line, "go", 2) != 0) return 2;
    const double cpu_before = cpu_seconds(RUSAGE_SELF);
    const int64_t started = now_ns();
    for (int k = 0; k < plan.count; ++k)
        if (!send(false)) {
            std::printf("failed request %d was refused\n", k + 1);
            return 1;
        }
    const int64_t ended = now_ns();
    std::printf("done %lld %lld %.6f\n", static_cast<long long>(started), static_cast<long long>(ended),
                cpu_seconds(RUSAGE_SELF) - cpu_before);
    std::fflush(stdout);
    return 0;
}

// ---- the benchmark process ----

// A client process with its input and output.
struct Client {
    pid_t pid = -1;
    FILE* in = nullptr;   // its input
    FILE* out = nullptr;  // its output
    std::string read_line() {
        char line[256];
        if (!out || !std::fgets(line, sizeof line, out)) return {};
        return line;
    }
    void finish() {
        if (in) std::fclose(in);
        if (out) std::fclose(out);
        in = out = nullptr;
        if (pid > 0) waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

std::unique_ptr<Client> spawn_client(int port, const ClientPlan& plan, const std::string& token) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0) return nullptr;
    if (pipe(from_child) != 0) {
        close(to_child[0]);
        close(to_child[1]);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    const std::vector<std::string> args = {"bench_devserver_load", "--client",  std::to_string(port),
                                           plan.name,              std::to_string(plan.count),
                                           std::to_string(plan.first_bill), std::to_string(plan.item),
                                           std::to_string(plan.batch)};
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto client = std::make_unique<Client>();
    const int failed = posix_spawn(&client->pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    if (failed != 0) {
        close(to_child[1]);
        close(from_child[0]);
        return nullptr;
    }
    client->in = fdopen(to_child[1], "w");
    client->out = fdopen(from_child[0], "r");
    std::fprintf(client->in, "%s\n", token.c_str());
    std::fflush(client->in);
    return client;
}

// The demo shop with one item whose batch never runs out, and one session per client.
struct Shop {
    TempDir dir;
    std::string password = random_password();
    std::unique_ptr<RunningServer> server;
    int64_t item = 0, batch = 0;
    std::vector<std::string> tokens;
    int64_t next_bill = 1;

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
};

constexpr int kMaxClients = 8;
Shop* shop = nullptr;

// What the timed rounds of one case and client count added up to.
struct Totals {
    double requests = 0, wall = 0, server_busy = 0, clients_busy = 0;
};
std::map<std::string, Totals> totals;

// Requests in one round, shared evenly by the clients (1 and 8 both divide it).
int round_size() { return smoke() ? 8 : 800; }

// One round: the clients are started and connected outside the timing, then all are told to
// go at once; the round lasts from the first client's start to the last one's end.
void load(benchmark::State& state, const std::string& name, int clients) {
    const int per_client = round_size() / clients;
    Totals& sum = totals[name];
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<Client>> running;
        std::string problem;
        for (int i = 0; i < clients && problem.empty(); ++i) {
            // Each client's sales get their own ids, one more for the request that connects.
            const ClientPlan plan{name.substr(0, name.find('/')), per_client, shop->next_bill, shop->item, shop->batch};
            shop->next_bill += per_client + 1;
            running.push_back(spawn_client(shop->port(), plan, shop->tokens[static_cast<size_t>(i)]));
            if (!running.back()) problem = "a client could not be started";
            else if (const std::string ready = running.back()->read_line(); ready.rfind("ready", 0) != 0)
                problem = "a client did not connect: " + ready;
        }
        const double server_before = cpu_seconds(RUSAGE_SELF);
        if (problem.empty())
            for (auto& c : running) {
                std::fprintf(c->in, "go\n");
                std::fflush(c->in);
            }
        int64_t first = INT64_MAX, last = 0;
        double clients_cpu = 0;
        for (auto& c : running) {
            if (!c) continue;
            if (problem.empty()) {
                const std::string done = c->read_line();
                long long started = 0, ended = 0;
                double cpu = 0;
                if (std::sscanf(done.c_str(), "done %lld %lld %lf", &started, &ended, &cpu) == 3) {
                    first = std::min<int64_t>(first, started);
                    last = std::max<int64_t>(last, ended);
                    clients_cpu += cpu;
                } else {
                    problem = "a client stopped: " + done;
                }
            }
            c->finish();
        }
        const double server_cpu = cpu_seconds(RUSAGE_SELF) - server_before;
        state.ResumeTiming();
        if (!problem.empty()) {
            state.SkipWithError(problem.c_str());
            return;
        }
        const double seconds = static_cast<double>(last - first) / 1e9;
        state.SetIterationTime(seconds);
        sum.wall += seconds;
        sum.server_busy += server_cpu;
        sum.clients_busy += clients_cpu;
        sum.requests += clients * per_client;
    }
    // Cores kept busy by the server and by the clients: far below the clients' number means
    // they wait on each other, or the machine is busy with other work.
    state.counters["server_cores"] = sum.wall > 0 ? sum.server_busy / sum.wall : 0;
    state.counters["client_cores"] = sum.wall > 0 ? sum.clients_busy / sum.wall : 0;
    state.SetItemsProcessed(state.iterations() * clients * per_client);
    state.counters["requests"] = clients * per_client;
}

struct Case {
    std::string name;
    double goal;  // 0: printed for comparison only
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 8 && std::string(argv[1]) == "--client") {
        const ClientPlan plan{argv[3], std::atoi(argv[4]), std::atoll(argv[5]), std::atoll(argv[6]),
                              std::atoll(argv[7])};
        return run_client(std::atoi(argv[2]), plan);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Shop the_shop(kMaxClients);
    shop = &the_shop;

    const std::vector<Case> cases = {{"get_auth_me", 4}, {"list_items_25", 4}, {"post_sales", 0}};
    for (const Case& c : cases)
        for (int clients : {1, kMaxClients}) {
            const std::string name = c.name + "/clients:" + std::to_string(clients);
            benchmark::RegisterBenchmark(name.c_str(), [name, clients](benchmark::State& s) { load(s, name, clients); })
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
        char what[300];
        std::snprintf(what, sizeof what,
                      "%s requests per second, %d clients / 1 client: %.0f / %.0f = %.2fx (server %.1f / %.1f cores busy, "
                      "clients %.1f / %.1f)",
                      c.name.c_str(), kMaxClients, rate_many, rate_1, rate_many / rate_1, many.server_busy / many.wall,
                      one.server_busy / one.wall, many.clients_busy / many.wall, one.clients_busy / one.wall);
        if (c.goal > 0) {
            char goal[64];
            std::snprintf(goal, sizeof goal, " (goal >= %.0fx)", c.goal);
            bench::print_goal(std::string(what) + goal, rate_many / rate_1 >= c.goal);
        } else {
            std::printf("%s\n", what);
        }
    }
    return all ? 0 : 1;
}
