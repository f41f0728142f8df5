#include <gtest/gtest.h>

#include "lan/lan_server.h"
#include "lan/support.h"

namespace {

using lan::LanServer;
using qvtest::http_answer;
using qvtest::ping_body;
using qvtest::StandIn;

// One row of the table. An empty expected value means that the answer must be refused, and the
// first member labels a failure.
struct AnswerCase {
    const char* what;
    std::string answer;
    std::uint16_t port;
    std::optional<LanServer> expected;
};

TEST(ParsePingAnswer, JudgesTheBodyOfTheAnswer) {
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n";
    // Only the app member is required, and it must be exactly "quillmere". A missing name falls
    // back to "Quillmere"; a missing id, or a version that is not a string, becomes empty. The
    // body runs to the next blank line, which explains two rows: junk behind such a line is
    // ignored, while the pretty-printed object is cut down to "{" and refused.
    const std::vector<AnswerCase> cases = {
        {"all members", head + ping_body("abc", "Main shop", "2.1"), 786,
         LanServer{"http://127.0.0.5:786", "Main shop", "2.1", "abc"}},
        {"port 80 has no port in the url", head + ping_body("abc"), 80,
         LanServer{"http://127.0.0.5", "Shop", "1.0", "abc"}},
        {"no name", head + R"({"app":"quillmere","version":"1","server_id":"x"})", 8000,
         LanServer{"http://127.0.0.5:8000", "Quillmere", "1", "x"}},
        {"numeric version, no id, other members ignored",
         head + R"({"app":"quillmere","name":"N","version":3,"extra":[1]})", 786,
         LanServer{"http://127.0.0.5:786", "N", "", ""}},
        {"blank space around the body", head + " \r\n\t" + ping_body("a") + "\r\n  ", 786,
         LanServer{"http://127.0.0.5:786", "Shop", "1.0", "a"}},
        {"invalid UTF-8 becomes U+FFFD", head + "{\"app\":\"quillmere\",\"name\":\"Sh\xFFop\"}", 786,
         LanServer{"http://127.0.0.5:786", "Sh\xEF\xBF\xBDop", "", ""}},
        {"a second blank line ends the body", head + ping_body("a") + "\r\n\r\ntrailing junk", 786,
         LanServer{"http://127.0.0.5:786", "Shop", "1.0", "a"}},
        {"other letter case of app", head + R"({"app":"Quillmere"})", 786, std::nullopt},
        {"no app", head + R"({"name":"x"})", 786, std::nullopt},
        {"app not a string", head + R"({"app":1})", 786, std::nullopt},
        {"two JSON values", head + ping_body("a") + " " + ping_body("b"), 786, std::nullopt},
        {"not an object", head + R"(["quillmere"])", 786, std::nullopt},
        {"not JSON", head + "hello", 786, std::nullopt},
        {"empty body", head, 786, std::nullopt},
        {"no blank line", "HTTP/1.0 200 OK\r\n" + ping_body("a"), 786, std::nullopt},
        {"pretty-printed body holding a blank line", head + "{\r\n\r\n\"app\":\"quillmere\"}", 786, std::nullopt},
        {"nothing at all", "", 786, std::nullopt},
    };
    for (const auto& c : cases) {
        // The host is the same in each row, so differences in the expected url come from the port
        // alone.
        EXPECT_EQ(lan::parse_ping_answer(c.answer, "127.0.0.5", c.port), c.expected) << c.what;
    }
}

TEST(LanServerJson, KeepsTheMemberOrder) {
    // Compares the dumped text, because comparing parsed objects could hide a change of order.
    EXPECT_EQ(lan::to_json(LanServer{"http://10.0.0.2:786", "S", "1", "id"}).dump(),
              R"({"url":"http://10.0.0.2:786","name":"S","version":"1","server_id":"id"})");
}

TEST(PingServer, SendsTheExactRequestAndReadsTheAnswer) {
    StandIn server("127.0.0.5", 0, http_answer(ping_body("id-1", "Front", "1.5.2")));
    auto found = lan::ping_server("127.0.0.5", server.port(), std::chrono::milliseconds(250));
    // Stops the test here when nothing was found, since the result is dereferenced below.
    ASSERT_TRUE(found);
    const std::string port = std::to_string(server.port());
    EXPECT_EQ(*found, (LanServer{"http://127.0.0.5:" + port, "Front", "1.5.2", "id-1"}));
    ASSERT_EQ(server.requests().size(), 1u);
    // The whole request is compared byte for byte, including the port in the Host line and the
    // closing blank line.
    EXPECT_EQ(server.requests()[0],
              "GET /api/v1/lan/ping HTTP/1.0\r\nHost: 127.0.0.5:" + port + "\r\nAccept: application/json\r\n\r\n");
}

TEST(PingServer, FindsAServerThatKeepsTheConnectionOpen) {
    // The read ends at the 1.2 s receive time-out; what came is used.
    StandIn server("127.0.0.6", 0, http_answer(ping_body("open")), /*keep_open=*/true);
    auto found = lan::ping_server("127.0.0.6", server.port(), std::chrono::milliseconds(250));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->server_id, "open");
}

TEST(PingServer, RefusesAHeaderBlockPastTheReadLimit) {
    // The body is a valid answer, so the 9000 filler bytes ahead of the blank line are the reason
    // for the refusal.
    const std::string padded = "HTTP/1.0 200 OK\r\nX-Pad: " + std::string(9000, 'a') + "\r\n\r\n" + ping_body("big");
    StandIn server("127.0.0.7", 0, padded);
    EXPECT_FALSE(lan::ping_server("127.0.0.7", server.port(), std::chrono::milliseconds(250)));
    EXPECT_EQ(server.connections(), 1);
}

TEST(PingServer, NoAnswerFromSilentOrAbsentServers) {
    // This one accepts a port but has an empty answer to give, unlike the next case, where nothing
    // listens.
    StandIn silent("127.0.0.8", 0, "");
    EXPECT_FALSE(lan::ping_server("127.0.0.8", silent.port(), std::chrono::milliseconds(250)));

    // A port nobody listens on: the port of a stand-in that has gone.
    std::uint16_t gone_port;
    {
        StandIn gone("127.0.0.8", 0, "");
        gone_port = gone.port();
    }
    EXPECT_FALSE(lan::ping_server("127.0.0.8", gone_port, std::chrono::milliseconds(250)));
    // Text that is not an address must also give an empty result rather than an exception.
    EXPECT_FALSE(lan::ping_server("not an address", 786, std::chrono::milliseconds(250)));
}

}  // namespace
