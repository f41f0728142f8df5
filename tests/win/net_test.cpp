// Winsock under wine64 against Linux peers (tests/win/peer.mjs, in a network namespace
// of its own with the private LAN 198.51.100.37/24): network printing, its failure
// texts, the identification request and the LAN scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "lan/commands.h"
#include "lan/lan_server.h"
#include "lan/scan.h"
#include "peer_client.h"
#include "platform/socket.h"
#include "platform/windows_system.h"
#include "printing/network_print.h"

namespace {

using namespace std::chrono_literals;
using wintest::peer;

class Net : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so without the peer the tests are reported
    // as skipped, not failed.
    void SetUp() override {
        if (!wintest::have_peer()) GTEST_SKIP() << "run through tests/win/peer.mjs --lan";
    }
};

// Since 7 is odd, every full run of 256 bytes holds each value once. The i / 256 term shifts the
// next run: byte 0 is 0 and byte 256 is 1793, stored as 1. Neighbouring blocks therefore differ,
// and a lost or swapped one shows.
printing::PrintBytes every_byte(std::size_t size) {
    printing::PrintBytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    return bytes;
}

// Returns the printer call's error text; an empty string means success.
std::string send(std::uint16_t port, const printing::PrintBytes& bytes, std::chrono::milliseconds timeout = 5000ms) {
    return printing::send_to_network_printer("127.0.0.1", port, bytes, timeout, platform::resolve_system);
}

TEST_F(Net, ThePrinterGetsEveryByteAndTheEndOfTheStream) {
    const auto sink = peer({{"op", "sink"}, {"port", 9100}});
    // The sends run one after the other, so the small document is received[0] and the 1 MiB one
    // received[1].
    for (std::size_t size : {std::size_t(256), std::size_t(1) << 20}) {
        const printing::PrintBytes bytes = every_byte(size);
        EXPECT_EQ(send(9100, bytes), "");
    }
    // A document is kept only once its stream has ended.
    const auto received = wintest::documents({{"op", "documents"}, {"id", sink["id"]}, {"count", 2}});
    // Fatal, because the lines below index both documents.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], std::string(reinterpret_cast<const char*>(every_byte(256).data()), 256));
    const auto big = every_byte(std::size_t(1) << 20);
    // Compared inside EXPECT_TRUE so that a mismatch does not print a megabyte of bytes.
    EXPECT_TRUE(received[1] == std::string(reinterpret_cast<const char*>(big.data()), big.size()));
}

TEST_F(Net, ARefusalNamesTheAddressAndTheSystemsText) {
    // Nothing listens on 9101 in this namespace.
    const std::string refused = platform::windows::system_message(WSAECONNREFUSED);
    // An empty system text would make the expected message below meaningless.
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(send(9101, every_byte(16)),
              "cannot connect to printer 127.0.0.1:9101 (127.0.0.1:9101: " + refused + " (error 10061))");
}

TEST_F(Net, AReceiverThatNeverReadsFailsTheSendAfterTheTimeOut) {
    const auto silent = peer({{"op", "silent"}});
    const auto port = silent["port"].get<std::uint16_t>();
    // More than every buffer on the way can hold.
    const std::string result = send(port, every_byte(std::size_t(64) << 20), 1000ms);
    // rfind with position 0 only tries the start of the string, so a result of 0 means "begins
    // with". The system's reason after the prefix is left open.
    EXPECT_EQ(result.rfind("send to 127.0.0.1:" + std::to_string(port) + " failed: ", 0), 0u) << result;
    peer({{"op", "stop"}, {"id", silent["id"]}});
}

TEST_F(Net, AFullBacklogTimesTheConnectOut) {
    // A listener that never accepts, its queue filled: the next connect gets no answer.
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(9150);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A backlog of 1 keeps the queue short, so a few connects should fill it; the loop below
    // allows up to 256.
    ASSERT_EQ(listen(listener, 1), 0);
    auto target = platform::SocketAddress::parse_numeric("127.0.0.1", 9150);
    std::vector<platform::Socket> held;
    bool full = false;
    for (int i = 0; i < 256 && !full; ++i) {
        auto connected = platform::Socket::connect(*target, 300ms);
        if (connected.ok()) {
            // Held so that the connections stay open and keep their places in the queue.
            held.push_back(std::move(*connected.value));
        } else {
            // Only the time-out counts as a full queue; another error stops the test with its
            // text.
            full = connected.error == platform::connect_timed_out_text;
            ASSERT_TRUE(full) << connected.error;
        }
    }
    ASSERT_TRUE(full) << "the backlog never filled";
    // The listener and the held sockets are still open here, so this connect meets the same full
    // queue.
    EXPECT_EQ(send(9150, every_byte(16), 500ms),
              "cannot connect to printer 127.0.0.1:9150 (127.0.0.1:9150: connection timed out)");
    closesocket(listener);
}

// There is no Content-Length, so only the end of the stream marks the end of the body. The id goes
// into the JSON unescaped and must not contain quotes or backslashes.
std::string ping_answer(const std::string& id) {
    const std::string body = R"({"app":"quillmere","name":"Shop","version":"1.5.2","server_id":")" + id + R"("})";
    return "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n" + body;
}

TEST_F(Net, PingFindsASlowStandInThatKeepsTheConnectionOpen) {
    // Answers after 300 ms and never closes: found once the 1.2 s receive time-out
    // ends the reading. A time-out given in the wrong unit would miss the answer.
    const auto slow = peer({{"op", "http"}, {"delayMs", 300}, {"keepOpen", true}, {"answer", ping_answer("slow")}});
    const auto port = slow["port"].get<std::uint16_t>();
    const auto found = lan::ping_server("127.0.0.1", port, 400ms);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->url, "http://127.0.0.1:" + std::to_string(port));
    // The id comes from the JSON body, so this also shows that the late answer was read and
    // parsed.
    EXPECT_EQ(found->server_id, "slow");
}

// Sorting takes the order in which servers were found out of the comparison.
std::vector<std::string> sorted_urls(const std::vector<lan::LanServer>& servers) {
    std::vector<std::string> urls;
    for (const auto& s : servers) urls.push_back(s.url);
    std::sort(urls.begin(), urls.end());
    return urls;
}

TEST_F(Net, ScanFindsTheStandInsAndTenScansAtOnceAllAnswer) {
    peer({{"op", "http"}, {"host", "127.0.0.37"}, {"port", 786}, {"answer", ping_answer("own")}});
    peer({{"op", "http"}, {"host", "127.0.0.20"}, {"port", 786}, {"answer", ping_answer("twenty")}});
    const auto twice =
        peer({{"op", "http"}, {"host", "127.0.0.20"}, {"port", 8080}, {"answer", ping_answer("twenty")}});
    peer({{"op", "http"}, {"host", "127.0.0.21"}, {"port", 80}, {"answer", ping_answer("web")}});
    peer({{"op", "http"},
          {"host", "127.0.0.22"},
          {"port", 786},
          {"answer", "HTTP/1.0 200 OK\r\n\r\n{\"app\":\"other\"}"}});

    // Host .20 answers on 786 and 8080 but is listed once, with 786, the earlier port in the list.
    // Host .21 answers on 80, which the URL leaves out. Host .22 names another app and is missing.
    const std::vector<std::string> expected = {"http://127.0.0.20:786", "http://127.0.0.21", "http://127.0.0.37:786"};
    const auto result = lan::scan_lan({786, 80, 8080, 8000}, "127.0.0.37", lan::ping_server);
    ASSERT_FALSE(result.error) << *result.error;
    EXPECT_EQ(sorted_urls(result.servers), expected);
    // No connection at all reached port 8080 on .20: the scan leaves a host's later ports alone
    // once one has answered, and does not merely drop duplicates afterwards.
    EXPECT_EQ(peer({{"op", "connections"}, {"id", twice["id"]}})["connections"], 0);

    // Sized before the threads start, so the references they hold stay valid. Each thread writes
    // only its own element, and the results are read after the joins.
    std::vector<lan::ScanResult> results(10);
    std::vector<std::thread> scans;
    for (auto& r : results)
        scans.emplace_back([&r] { r = lan::scan_lan({786, 80, 8080, 8000}, "127.0.0.37", lan::ping_server); });
    for (auto& t : scans) t.join();
    for (const auto& r : results) EXPECT_EQ(sorted_urls(r.servers), expected);
}

TEST_F(Net, LanDiscoverScansThePrivateLan) {
    EXPECT_EQ(lan::lan_ipv4(), "198.51.100.37");
    peer({{"op", "http"}, {"host", "198.51.100.20"}, {"port", 786}, {"answer", ping_answer("a")}});
    peer({{"op", "http"}, {"host", "198.51.100.21"}, {"port", 8080}, {"answer", ping_answer("b")}});
    // The inner braces become a JSON array, because 786 is not a string and so cannot be a key;
    // the outer ones make the object {"ports":[786,8080]}.
    const nlohmann::json args = {{"ports", {786, 8080}}};
    const auto result = lan::lan_discover(host::ArgReader("lan_discover", args));
    ASSERT_TRUE(result.ok) << result.error;
    std::vector<std::string> dumps;
    for (const auto& s : result.value) dumps.push_back(s.dump());
    std::sort(dumps.begin(), dumps.end());
    // Comparing dumped text also fixes the key order: url, name, version, server_id.
    EXPECT_EQ(dumps, (std::vector<std::string>{
                         R"({"url":"http://198.51.100.20:786","name":"Shop","version":"1.5.2","server_id":"a"})",
                         R"({"url":"http://198.51.100.21:8080","name":"Shop","version":"1.5.2","server_id":"b"})"}));
}

}  // namespace
