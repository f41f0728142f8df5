// The built server as a process over real sockets: the whole sign-in path, static
// files, the log, the start-up checks, the LAN ping, load, kill -9 and SIGTERM.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "api_support.h"
#include "process_support.h"

namespace process_test {

using namespace devserver;
using namespace devserver::testing;

// The files of one test in a temporary directory, and the command line that uses them. Tests
// declare it before Process, so the child is destroyed first and the directory goes last; a second
// Process on the same Data is a restart on the same files.
struct Data {
    TempDir dir;
    std::string password = random_password();
    std::string data() const { return (dir.path / "data").string(); }
    std::string web() const { return (dir.path / "web").string(); }
    std::string log() const { return (dir.path / "requests.log").string(); }
    Data() {
        std::filesystem::create_directories(web());
        std::ofstream(dir.path / "web" / "index.html") << "<!doctype html><title>Quillmere</title>";
        // It lies one level above the web root, where a single step up from a served path would
        // reach it.
        std::ofstream(dir.path / "secret.txt") << "not for the web";
    }
    std::vector<std::string> args(std::vector<std::string> extra = {}) const {
        // Port 0 lets the system pick a free port, which Process then reads from the server's
        // output.
        std::vector<std::string> a = {"--port", "0", "--data", data(), "--web-root", web(), "--seed", "demo",
                                      "--admin-password", password, "--log", log()};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
};

// Waits until `count` reaches `n`; false after a minute (a broken server must not hang the suite).
bool reaches(const std::atomic<int>& count, int n) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (count < n)
        if (std::chrono::steady_clock::now() > give_up) return false;
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

std::string body_of(const std::string& response) {
    // The first blank line ends the headers; its four characters are skipped. Without one the
    // result is empty.
    auto at = response.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : response.substr(at + 4);
}

// The server runs in the inner block alone, so it has exited before its files are read. On the way
// the test gathers in secrets what must appear neither in the database nor in the log: the
// password, tokens, the two-step secret, recovery codes and a challenge token.
TEST(WholePath, SignInTwoStepRecoveryAndSignOutWithACleanLog) {
    Data d;
    std::vector<std::string> secrets = {d.password};
    {
        Process p(d.args());
        Api api(p.port);
        Reply login = api.login("admin@example.com", d.password);
        ASSERT_EQ(login.status, 200);
        secrets.push_back(api.token);
        Reply setup = api.post("/auth/2fa/setup");
        const std::string secret = setup.body["data"]["secret"];
        secrets.push_back(secret);
        // The time is taken once: the confirmation uses the code for now and the later sign-in the
        // one for now + 30, one step on, however long the calls between take.
        const int64_t now = std::time(nullptr);
        Reply confirm = api.post("/auth/2fa/confirm", {{"code", code_for(secret, now)}});
        ASSERT_EQ(confirm.status, 200) << confirm.body.dump();
        for (const auto& c : confirm.body["data"]["recovery_codes"]) secrets.push_back(c);
        const std::string old_token = api.token;
        ASSERT_EQ(api.post("/auth/logout").status, 200);
        EXPECT_EQ(api.get("/auth/me").status, 401) << "a signed-out token is dead";

        Reply challenge = api.login("admin@example.com", d.password);
        ASSERT_EQ(challenge.body["two_factor"], true);
        secrets.push_back(challenge.body["challenge_token"]);
        // The confirmation used this step; the next one is within the window.
        Reply signed_in = api.post("/auth/2fa/challenge", {{"challenge_token", challenge.body["challenge_token"]},
                                                           {"code", code_for(secret, now + 30)}});
        ASSERT_EQ(signed_in.status, 200) << signed_in.body.dump();
        api.token = signed_in.body["token"];
        secrets.push_back(api.token);
        EXPECT_EQ(api.get("/auth/me").body["user"]["email"], "admin@example.com");

        const std::string recovery = confirm.body["data"]["recovery_codes"][3];
        // The same recovery code twice: 200 for the first use, 422 for the second, as a code is
        // spent once used. A new Api per turn keeps these sign-ins apart from the session in api.
        for (int attempt = 0; attempt < 2; ++attempt) {
            Api other(p.port);
            Reply c = other.login("admin", d.password);
            Reply r = other.post("/auth/2fa/challenge", {{"challenge_token", c.body["challenge_token"]}, {"recovery_code", recovery}});
            EXPECT_EQ(r.status, attempt == 0 ? 200 : 422) << attempt;
            if (r.status == 200) secrets.push_back(r.body["token"]);
        }
        api.token = old_token;
        EXPECT_EQ(api.get("/customers").status, 401);

        bool closed = false;
        const std::string page = raw_exchange(p.port, "GET / HTTP/1.0\r\n\r\n", closed);
        EXPECT_NE(page.find("<title>Quillmere</title>"), std::string::npos);
        // %2e is a dot and %2f a slash. The first path decodes to /../secret.txt, and the last
        // climbs out of /assets and then out of the web root. What counts is that the file's text
        // does not come back, whatever the status.
        for (const std::string path : {"/%2e%2e/secret.txt", "/%2e%2e/", "/..%2fsecret.txt", "/assets/%2e%2e/%2e%2e/secret.txt"}) {
            const std::string r = raw_exchange(p.port, "GET " + path + " HTTP/1.0\r\n\r\n", closed);
            EXPECT_EQ(r.find("not for the web"), std::string::npos) << path;
        }
        EXPECT_EQ(p.stop(SIGTERM), 0);
    }
    namespace fs = std::filesystem;
    const auto key_mode = fs::status(d.data() + "/secret.key").permissions() & fs::perms::all;
    EXPECT_EQ(key_mode, fs::perms::owner_read | fs::perms::owner_write);
    // The database keeps hashes and sealed secrets only.
    std::ifstream db_file(d.data() + "/devserver.sqlite3", std::ios::binary);
    const std::string db_bytes((std::istreambuf_iterator<char>(db_file)), std::istreambuf_iterator<char>());
    // An empty or missing file would let each search below pass.
    ASSERT_GT(db_bytes.size(), 0u);
    for (const auto& s : secrets) EXPECT_EQ(db_bytes.find(s), std::string::npos) << "stored in the clear: " << s;

    std::ifstream log(d.log());
    std::string line;
    int lines = 0;
    while (std::getline(log, line)) {
        ++lines;
        EXPECT_FALSE(nlohmann::json::parse(line, nullptr, false).is_discarded()) << line;
        for (const auto& s : secrets) EXPECT_EQ(line.find(s), std::string::npos) << "the log holds a secret: " << line;
    }
    // The block above sent at least 18 requests; without a minimum, an empty log would pass the
    // loop.
    EXPECT_GT(lines, 10);
}

TEST(StartUp, DemoSeedNeedsAPasswordAndNamesBothWaysToGiveIt) {
    Data d;
    const std::string err = (d.dir.path / "stderr.txt").string();
    // The arguments are written out because Data's own list includes the password. Process removes
    // the environment variable as well, so neither source gives one, and it must not wait for a
    // port that is never announced.
    Process p({"--port", "0", "--data", d.data(), "--seed", "demo"}, err, false);
    EXPECT_EQ(p.wait_exit(), 2);
    std::ifstream in(err);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("--admin-password"), std::string::npos) << text;
    EXPECT_NE(text.find("QV_DEVSERVER_ADMIN_PASSWORD"), std::string::npos) << text;
}

TEST(StartUp, LanPingAsTheDesktopAsksItAndTheSameIdAfterARestart) {
    Data d;
    std::string first;
    // Both runs use one Data, so the second starts from the first one's files; an id made afresh
    // at each start would fail here.
    for (int run = 0; run < 2; ++run) {
        Process p(d.args());
        bool closed = false;
        // HTTP/1.0 without keep-alive asks the server to close after its answer, which is what
        // closed checks.
        const std::string request = "GET /api/v1/lan/ping HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(p.port) +
                                    "\r\nAccept: application/json\r\n\r\n";
        const std::string response = raw_exchange(p.port, request, closed);
        EXPECT_TRUE(closed) << "the server closes; the reader sees 0, not a time-out";
        const auto body = nlohmann::json::parse(body_of(response), nullptr, false);
        ASSERT_TRUE(body.is_object()) << response;
        EXPECT_EQ(body["app"], "quillmere");
        if (run == 0) first = body["server_id"];
        EXPECT_EQ(body["server_id"], first);
        EXPECT_EQ(p.stop(SIGTERM), 0);
    }
}

// One connection: send raw requests one after another on it.
struct RawConnection {
    // The text goes out as given, so a test can announce a body that never comes, and one socket
    // serves several requests.
    int fd = -1;
    explicit RawConnection(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // A silent server ends recv after 10 seconds, so the test fails instead of hanging.
        timeval tv{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
    }
    ~RawConnection() { ::close(fd); }
    // Sends one request and reads exactly one answer (headers and Content-Length body).
    std::string exchange(const std::string& request) {
        for (size_t sent = 0; sent < request.size();) {
            // send may take part of the data, hence the loop. MSG_NOSIGNAL turns a closed
            // connection into an error return; without it SIGPIPE would end the test program.
            ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return {};
            sent += static_cast<size_t>(n);
        }
        std::string in;
        char buf[4096];
        // Unknown until the headers have arrived. With 100 bytes before the blank line and
        // Content-Length: 20, need becomes 100 + 4 + 20 = 124, and reading stops there, since an
        // open HTTP/1.1 connection gives no end of file to wait for.
        size_t need = std::string::npos;
        while (need == std::string::npos || in.size() < need) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            in.append(buf, static_cast<size_t>(n));
            auto end = in.find("\r\n\r\n");
            if (end != std::string::npos && need == std::string::npos) {
                std::smatch m;
                const std::string head = in.substr(0, end);
                need = end + 4;
                if (std::regex_search(head, m, std::regex("Content-Length: ([0-9]+)", std::regex::icase)))
                    need += std::stoul(m[1]);
            }
        }
        return in;
    }
};

TEST(Reliability, ManyClientsBadBodiesAndTheLimit) {
    Data d;
    // A limit of 4096 puts the 4097-byte body below exactly one byte over.
    Process p(d.args({"--max-body-bytes", "4096"}));
    Api admin(p.port);
    ASSERT_EQ(admin.login("admin", d.password).status, 200);
    const std::string token = admin.token;

    // Guards ids and failures, which the eight clients share. The set drops duplicates, so 8 × 500
    // = 4000 entries prove that no id was given out twice.
    std::mutex mutex;
    std::set<int64_t> ids;
    int failures = 0;
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c)
        clients.emplace_back([&, c] {
            Api api(p.port);
            api.token = token;
            for (int i = 0; i < 500; ++i) {
                Reply r = api.post("/generics", {{"name", "Load " + std::to_string(c) + "-" + std::to_string(i)}});
                std::lock_guard lock(mutex);
                if (r.status == 201)
                    ids.insert(r.body["data"]["id"].get<int64_t>());
                else
                    ++failures;
            }
        });
    for (auto& t : clients) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(ids.size(), 4000u);
    EXPECT_EQ(admin.get("/generics?search=Load%20&per_page=1").body["total"], 4000);

    RawConnection conn(p.port);
    const std::string auth = "Authorization: Bearer " + token + "\r\nOrigin: quillmere://app\r\n";
    // JSON cut off after the colon. Its length of 9 is announced truthfully, so the syntax is the
    // only thing wrong with the body.
    const std::string bad = "{\"name\": ";
    std::string r = conn.exchange("POST /api/v1/generics HTTP/1.1\r\nHost: x\r\n" + auth +
                                  "Content-Type: application/json\r\nContent-Length: " + std::to_string(bad.size()) +
                                  "\r\n\r\n" + bad);
    EXPECT_NE(r.find(" 400 "), std::string::npos) << r;
    // A browser hides an answer without this header from the page, so errors need it as much as
    // successes.
    EXPECT_NE(r.find("Access-Control-Allow-Origin: quillmere://app"), std::string::npos) << r;
    EXPECT_TRUE(nlohmann::json::parse(body_of(r))["message"].is_string());

    const std::string big(4097, 'x');
    r = conn.exchange("POST /api/v1/generics HTTP/1.1\r\nHost: x\r\n" + auth +
                      "Content-Type: application/json\r\nContent-Length: 4097\r\n\r\n" + big);
    EXPECT_NE(r.find(" 413 "), std::string::npos) << r;
    EXPECT_NE(r.find("Access-Control-Allow-Origin: quillmere://app"), std::string::npos) << r;
    EXPECT_TRUE(nlohmann::json::parse(body_of(r))["message"].is_string());

    // Had the refused body's bytes stayed unread on the socket, they would be taken for the start
    // of this request.
    r = conn.exchange("GET /api/v1/generics?per_page=1 HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n");
    EXPECT_NE(r.find(" 200 "), std::string::npos) << "the connection is still usable: " << r;

    // Bodies the size limit cannot see: chunked (no length) and compressed (inflated later).
    for (const auto& [headers, status] : std::vector<std::pair<std::string, std::string>>{
             {"Transfer-Encoding: chunked\r\n", " 411 "}, {"Content-Encoding: gzip\r\nContent-Length: 4\r\n", " 415 "}}) {
        // Neither request sends a body, not even the four bytes the second announces, so the
        // refusal has to come from the headers. A new connection for each keeps one case from
        // disturbing the other.
        RawConnection fresh(p.port);
        r = fresh.exchange("POST /api/v1/generics HTTP/1.1\r\nHost: x\r\n" + auth + headers + "\r\n");
        EXPECT_NE(r.find(status), std::string::npos) << r;
        EXPECT_NE(r.find("Access-Control-Allow-Origin: quillmere://app"), std::string::npos) << r;
        EXPECT_TRUE(nlohmann::json::parse(body_of(r))["message"].is_string());
    }

    Api foreign(p.port);
    foreign.token = token;
    foreign.extra = {{"Origin", "http://evil.example"}};
    Reply refused = foreign.get("/customers?sort=nope");
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(refused.header("Access-Control-Allow-Origin"), "");
    EXPECT_EQ(p.stop(SIGTERM), 0);
}

// The resident memory of a process, in bytes (0 once it has gone).
int64_t resident_bytes(pid_t pid) {
    // Linux reports this as a line such as VmRSS: 2048 kB; stoll skips the blanks and stops at the
    // unit, giving 2048 × 1024 = 2097152.
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return 0;
}

// Three kinds of thread run at once: a sampler of the relay's memory, a shop that polls for work
// and answers it, and six senders. The senders end first, then the shop catches up, then done ends
// the other two.
TEST(Reliability, RelayMemoryStaysWithinItsCapsWhoeverSends) {
    // One shop whose channel takes its work, and senders that flood it and a shop the relay
    // does not know with large sends, as the page orders a send's members.
    const std::string token = "flood-token-0123456789abcdef";
    TempDir dir;
    Process relay({"--relay", "--relay-shop", "demo=" + token, "--port", "0", "--data", (dir.path / "d").string()});
    const int64_t before = resident_bytes(relay.pid);
    std::atomic<bool> done{false};
    std::atomic<int64_t> peak{0};
    std::thread sampler([&] {
        while (!done) {
            peak = std::max<int64_t>(peak, resident_bytes(relay.pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::atomic<int> taken{0};
    std::thread shop([&] {
        Api channel(relay.port);
        channel.token = token;
        httplib::Headers auth = {{"Authorization", "Bearer " + token}};
        // The flood's payloads consist of the letter A, so this marker cannot occur inside one.
        const std::string id_member = "\"id\":\"";
        while (!done) {
            // The answer is searched as text, not parsed: it carries the large payloads.
            auto work = channel.http.Get("/api/v1/bridge/shop/next", auth);
            // No response at all, such as a time-out: poll again, unless done was set meanwhile.
            if (!work) continue;
            for (size_t at = work->body.find(id_member); at != std::string::npos;
                 at = work->body.find(id_member, at + 1)) {
                ++taken;
                const std::string id = work->body.substr(at + id_member.size(), 32);
                channel.post("/bridge/shop/answer", {{"id", id}, {"payload", "answered"}});
            }
        }
    });
    // 8 MiB per send. The 36 sends make 288 MiB, and the 18 for the known shop alone 144 MiB,
    // above its cap of 128 MiB.
    const std::string payload(8u << 20, 'A');
    std::mutex mutex;
    std::map<int, int> statuses;
    std::vector<std::thread> senders;
    for (int c = 0; c < 6; ++c)
        senders.emplace_back([&, c] {
            for (int i = 0; i < 6; ++i) {
                // Alternates, so each sender addresses either shop three times: 6 × 3 = 18 sends
                // apiece.
                const std::string shop = (c + i) % 2 ? "demo" : "nowhere";
                // Put together by hand because a json object sorts its members by name, which
                // would move shop behind the payload.
                const std::string body = R"({"shop":")" + shop + R"(","device_id":"phone-)" + std::to_string(c) +
                                         R"(","payload":")" + payload + "\"}";
                const int status = Api(relay.port).send("POST", "/bridge/send", body).status;
                std::lock_guard lock(mutex);
                ++statuses[status];
            }
        });
    for (auto& t : senders) t.join();
    // Once the shop has taken every send the relay took, the relay holds none of them.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(wait_bound_seconds(30));
    while (taken < statuses[200] && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int64_t after = resident_bytes(relay.pid);
    // done must be set before the extra send: the send wakes the shop's waiting poll, and the shop
    // then finds done set and leaves. The other way round it could start another poll and keep
    // join waiting.
    done = true;
    sampler.join();
    Api(relay.port).post("/bridge/send", {{"shop", "demo"}, {"device_id", "d"}, {"payload", "p"}});  // ends the poll
    shop.join();

    // Every send is answered: taken, refused for the unknown shop, or busy; none is cut off.
    EXPECT_EQ(statuses[0], 0) << "sends that got no answer";
    EXPECT_EQ(statuses[404], 18);
    EXPECT_EQ(statuses[200] + statuses[503], 18);
    EXPECT_GT(taken.load(), 0);
    // What the relay holds stays within the shop's cap (128 MiB) and a fixed overhead, and
    // what it took is given back once answered.
    constexpr int64_t kMiB = 1 << 20;
    EXPECT_LT(peak - before, 128 * kMiB + 64 * kMiB) << "peak " << peak / kMiB << " MiB";
    EXPECT_LT(after - before, 64 * kMiB) << "after " << after / kMiB << " MiB";
}

// An id enters answered after its 201 has arrived, so a write cut off without an answer is not
// counted as lost.
TEST(Reliability, KillDashNineAmidWritesLosesNothingAnswered) {
    Data d;
    std::set<int64_t> answered;
    {
        Process p(d.args());
        Api admin(p.port);
        ASSERT_EQ(admin.login("admin", d.password).status, 200);
        std::mutex mutex;
        std::atomic<bool> go{true};
        std::atomic<int> done{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < 4; ++c)
            clients.emplace_back([&] {
                Api api(p.port);
                api.token = admin.token;
                while (go) {
                    Reply r = api.post("/doctors", {{"name", "Dr. Load"}});
                    if (r.status != 201) continue;
                    std::lock_guard lock(mutex);
                    answered.insert(r.body["data"]["id"].get<int64_t>());
                    ++done;
                }
            });
        // An EXPECT, not an ASSERT: returning here would destroy joinable threads, which ends the
        // whole program.
        EXPECT_TRUE(reaches(done, 400));
        // The clients are still posting at this moment, because go is cleared after the kill.
        // Their later posts fail with a status other than 201 and loop until then.
        kill(p.pid, SIGKILL);
        p.wait_exit();
        go = false;
        for (auto& t : clients) t.join();
    }
    // Opened directly before the server starts again, so the check meets the file as the kill left
    // it; SQLite does its own recovery on first use.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((d.data() + "/devserver.sqlite3").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))), "ok");
    sqlite3_finalize(st);
    sqlite3_close(db);

    Process again(d.args());
    Api admin(again.port);
    ASSERT_EQ(admin.login("admin", d.password).status, 200);
    int missing = 0;
    for (int64_t id : answered) missing += admin.get("/doctors/" + std::to_string(id)).status != 200;
    EXPECT_EQ(missing, 0) << "of " << answered.size();
    EXPECT_EQ(again.stop(SIGTERM), 0);
}

TEST(Reliability, SigtermUnderLoadExitsCleanly) {
    Data d;
    Process p(d.args());
    Api admin(p.port);
    ASSERT_EQ(admin.login("admin", d.password).status, 200);
    std::atomic<bool> go{true};
    std::atomic<int> done{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c)
        clients.emplace_back([&] {
            Api api(p.port);
            api.token = admin.token;
            while (go) {
                Reply r = api.post("/doctors", {{"name", "Dr. Term"}});
                // Status 0, no answer, passes as well; a 5xx answer during shutdown is the
                // failure.
                EXPECT_LT(r.status, 500);
                if (r.status == 0) break;  // the server has gone
                ++done;
            }
        });
    EXPECT_TRUE(reaches(done, 200));
    EXPECT_EQ(p.stop(SIGTERM), 0);
    go = false;
    for (auto& t : clients) t.join();
}

}  // namespace process_test
