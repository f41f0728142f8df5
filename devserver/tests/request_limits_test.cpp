// What one request may hold, whatever route it reaches: nesting depth and control characters
// in the query. Each refusal is an answer; the server keeps serving.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api_fixture.h"

namespace request_limits_test {

using namespace devserver;
using namespace devserver::testing;

// `levels` arrays, one inside the other, around `core`.
std::string nested(size_t levels, const std::string& core = "1") {
    // nested(2) gives [[1]]. A core that is itself an object or array adds its own level to the
    // count.
    return std::string(levels, '[') + core + std::string(levels, ']');
}

// Asks over a new connection and without signing in, so it tells whether the server still serves
// anyone at all. No answer within the time limit counts as false, just like a status other than
// 200.
bool pings(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    auto r = client.Get("/api/v1/lan/ping");
    return r && r->status == 200;
}

// The tests share one shop, so a request that brought the server down would also show in the tests
// after it.
class RequestLimits : public ::testing::Test {
protected:
    static inline std::unique_ptr<DemoShop> shop;
    static void SetUpTestSuite() { shop = std::make_unique<DemoShop>(); }
    static void TearDownTestSuite() { shop.reset(); }
};

TEST_F(RequestLimits, BodiesNestedTooDeeplyAreRefusedBeforeTheyAreRead) {
    Api admin = shop->signed_in("admin@example.com");
    struct Case {
        const char* name;
        std::string path, body;
    };
    // The object around the arrays counts as a level too, so nested(65) makes 66. The objects case
    // has 64 opening braces and one more inside, 65 in all. It and the unclosed one are not valid
    // JSON, so the depth message shows that the depth is judged before the text is parsed.
    const Case cases[] = {
        {"print job payload 75,000 deep", "/print-jobs",
         R"({"kind":"bill","title":"t","total_units":1,"payload":{"x":)" + nested(75000) + "}}"},
        {"sale items 5,000 deep", "/sales", R"({"client_uuid":"00000001-0000-4000-8000-000000000001","items":)" + nested(5000) + "}"},
        {"item name 65 deep", "/items", R"({"gst_rate":5,"name":)" + nested(65) + "}"},
        {"objects 65 deep", "/customers", std::string(65, '{').substr(1) + R"("a":{"b":1})" + std::string(64, '}')},
        {"deep and not even closed", "/sales/sync", R"({"sales":)" + std::string(100000, '[')},
    };
    for (const Case& c : cases) {
        // The body goes out as the text it is, which allows bodies that no JSON value could
        // produce.
        const Reply r = admin.send("POST", c.path, c.body);
        EXPECT_EQ(r.status, 400) << c.name << ": " << r.body.dump().substr(0, 200);
        EXPECT_EQ(r.body["message"], "The request is nested too deeply.") << c.name;
    }
    EXPECT_TRUE(pings(shop->port()));

    // 64 levels are read as usual (and here refused for what they hold); brackets in text
    // do not count.
    const Reply at_limit = admin.send("POST", "/sales", R"({"client_uuid":"00000001-0000-4000-8000-000000000001","items":)" + nested(63) + "}");
    // 63 arrays and the object around them make exactly 64 levels. The status 422, not 400, shows
    // that the body was parsed and its content judged.
    EXPECT_EQ(at_limit.status, 422) << at_limit.body.dump();
    const Reply in_text = admin.post("/print-jobs", {{"kind", "bill"}, {"title", std::string(200, '[')}, {"total_units", 1},
                                                     {"payload", {{"text", nested(1000)}}}});
    EXPECT_EQ(in_text.status, 201) << in_text.body.dump().substr(0, 200);
}

// The body of a form is not JSON as a whole, but its medicines field holds JSON text, so the limit
// has to apply to that field as well.
TEST_F(RequestLimits, AMultipartJsonFieldNestedTooDeeplyIsRefused) {
    Api cashier = shop->signed_in("cashier@example.com");
    httplib::MultipartFormDataItems parts = {{"prescription_date", "2027-01-15", "", ""},
                                             {"medicines", nested(80000, R"({"name":"x"})"), "", ""}};
    const Reply r = Api::wrap(cashier.http.Post("/api/v1/prescriptions", cashier.headers(), parts));
    EXPECT_EQ(r.status, 400) << r.body.dump().substr(0, 200);
    EXPECT_EQ(r.body["message"], "The request is nested too deeply.");
    EXPECT_TRUE(pings(shop->port()));
}

TEST_F(RequestLimits, ControlCharactersInTheQueryAreRefused) {
    Api admin = shop->signed_in("admin@example.com");
    struct Case {
        std::string path, field;
    };
    // When the character is in a value, the error is filed under the parameter's name. When it is
    // in the name itself, the key spells it out as a backslash, a u and four hex digits, so the
    // answer carries no raw control character.
    const Case cases[] = {
        {"/items/lookup?q=%00abc", "q"},
        {"/items?search=%00abc", "search"},
        {"/sales?search=ab%01", "search"},
        {"/customers?search=a%0Ab&page=1", "search"},
        {"/items?%00=1", "\\u0000"},
        {"/items?per%1Fpage=1", "per\\u001fpage"},
    };
    for (const Case& c : cases) {
        const Reply r = admin.get(c.path);
        EXPECT_EQ(r.status, 422) << c.path << ": " << r.body.dump();
        EXPECT_TRUE(r.body["errors"].contains(c.field)) << c.path << ": " << r.body.dump();
    }
    EXPECT_EQ(admin.get("/items?%00=1").body["message"], "The parameter \\u0000 may not contain control characters.");
    // Ordinary queries still pass, among them one with an encoded space, which is no control
    // character.
    EXPECT_EQ(admin.get("/items/lookup?q=para").status, 200);
    EXPECT_EQ(admin.get("/items?search=para%20500").status, 200);
}

// Connections that hold a worker without asking anything: idle ones, and ones that send
// their request a byte a second. Requests of others are still answered.
TEST(SlowClients, IdleAndTricklingConnectionsLeaveRoomForRequests) {
    TempDir dir;
    Options o;
    o.data_dir = (dir.path / "data").string();
    o.web_root = (dir.path / "web").string();
    RunningServer server(o);
    const int port = server.server.port();

    // Plain sockets, because an HTTP client would send its whole request at once. Nothing is
    // written here; a connection stays idle unless the thread below feeds it.
    auto open_socket = [port] {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    };
    std::vector<int> trickling, idle;
    for (int i = 0; i < 32; ++i) trickling.push_back(open_socket());
    for (int i = 0; i < 100; ++i) idle.push_back(open_socket());

    std::atomic<bool> done{false};
    std::mutex m;
    std::condition_variable cv;
    std::thread trickle([&] {
        // The text has no blank line at its end, so the request would be unfinished even when all
        // is sent. At a byte a second its 4,000 and more bytes last over an hour, far longer than
        // the test.
        const std::string request = "GET /api/v1/lan/ping HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(4000, 'a');
        for (size_t i = 0; i < request.size() && !done; ++i) {
            // MSG_NOSIGNAL keeps a connection the server has already closed from ending the test
            // with SIGPIPE. The result is ignored because such a close is allowed.
            for (int fd : trickling) (void)::send(fd, &request[i], 1, MSG_NOSIGNAL);
            std::unique_lock lock(m);
            // Waits a second between bytes but wakes early once `done` is set, so the test need
            // not sit out the pause.
            cv.wait_for(lock, std::chrono::seconds(1), [&] { return done.load(); });
        }
    });

    // Each ask waits at most 5 s: far above what a free server needs on a busy machine.
    for (int i = 0; i < 3; ++i) {
        // A new client each time, so that each ping has to win a connection of its own beside the
        // 132 held open.
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(5, 0);
        client.set_read_timeout(5, 0);
        auto r = client.Get("/api/v1/lan/ping");
        ASSERT_TRUE(r) << "ping " << i << " got no answer: " << httplib::to_string(r.error());
        EXPECT_EQ(r->status, 200);
    }

    // The flag comes before the wake-up, and the thread is joined before the sockets are closed,
    // as it still sends on them until it ends.
    done = true;
    cv.notify_all();
    trickle.join();
    for (int fd : trickling) ::close(fd);
    for (int fd : idle) ::close(fd);
}

}  // namespace request_limits_test
