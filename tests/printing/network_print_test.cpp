// Sending to a network printer over loopback: byte-exact delivery with the end of
// the stream, every failure text, and the host surviving a reset.
#include <gtest/gtest.h>

#include <random>

#include "loopback.h"
#include "printing/network_print.h"

namespace printing {
namespace {

using namespace std::chrono_literals;
using testing::Listener;
using testing::Sink;

// The fixed seed gives the same bytes on every run, so a mismatch can be reproduced. The cast
// keeps the low 8 bits of each generated number, so zero bytes and bytes above 0x7F turn up as
// well.
PrintBytes random_bytes(std::size_t size) {
    std::mt19937 generator(42);
    PrintBytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
    return bytes;
}

// Stands in as the resolver wherever the host is already a numeric address. ADD_FAILURE marks the
// test as failed but does not stop it, so a failure result is still returned and the sender can
// finish in its normal way.
platform::SocketResult<std::vector<platform::SocketAddress>> must_not_resolve(const std::string& name, std::uint16_t) {
    ADD_FAILURE() << "resolver called for " << name;
    return platform::SocketResult<std::vector<platform::SocketAddress>>::failure("unexpected");
}

// A port where nothing listens.
std::uint16_t closed_port() {
    // The port number is read while the probe is alive. The probe is destroyed on return, and
    // after that a connect to the port is refused.
    Listener probe(0);
    return probe.port();
}

TEST(SendToNetworkPrinter, DeliversEveryByteThenEndsTheStream) {
    Sink sink(0);
    ASSERT_TRUE(sink.ok());
    // 3 << 20 is 3,145,728 bytes, far more than socket buffers normally hold, so sending has to
    // overlap with the sink's reading.
    PrintBytes bytes = random_bytes(3 << 20);
    EXPECT_EQ(send_to_network_printer("127.0.0.1", sink.port(), bytes, 2000ms, must_not_resolve), "");
    sink.join();
    EXPECT_TRUE(sink.saw_end_of_stream());
    EXPECT_EQ(sink.received(), std::string(bytes.begin(), bytes.end()));
}

TEST(SendToNetworkPrinter, BracketedIpv6ConnectsWithoutALookup) {
    // A machine without IPv6 loopback skips this test instead of failing it.
    Sink sink(0, AF_INET6);
    if (!sink.ok()) GTEST_SKIP() << "::1 is not available on this machine";
    PrintBytes bytes = {0x1B, 0x40, 0x0A};
    // The brackets have to come off before the address is parsed. If "[::1]" were treated as a
    // name, must_not_resolve would record a failure.
    EXPECT_EQ(send_to_network_printer("[::1]", sink.port(), bytes, 2000ms, must_not_resolve), "");
    sink.join();
    EXPECT_EQ(sink.received(), "\x1B\x40\x0A");
}

TEST(SendToNetworkPrinter, TriesEachAddressAndNamesTheLastFailure) {
    Sink sink(0);
    ASSERT_TRUE(sink.ok());
    const std::uint16_t refused = closed_port();
    std::vector<std::string> asked;
    // One resolver serves both jobs and picks its second address by the port asked for. With 9100
    // the second address is the live sink; with the refused port both addresses are dead. The
    // addresses carry their own ports, so nothing connects to 9100 itself.
    platform::Resolver two = [&](const std::string& name, std::uint16_t port) {
        asked.push_back(name + " " + std::to_string(port));
        std::uint16_t second = port == refused ? refused : sink.port();
        return platform::SocketResult<std::vector<platform::SocketAddress>>::success(
            {*platform::SocketAddress::parse_numeric("127.0.0.1", refused),
             *platform::SocketAddress::parse_numeric("127.0.0.1", second)});
    };
    PrintBytes bytes = {1, 2, 3};
    // An empty result means that the refusal by the first address is dropped once the second one
    // takes the job.
    EXPECT_EQ(send_to_network_printer("printer-one", 9100, bytes, 2000ms, two), "");
    sink.join();
    EXPECT_EQ(sink.received(), "\x01\x02\x03");

    const std::string r = std::to_string(refused);
    // The message keeps the host as the caller wrote it, brackets included, while the resolver is
    // asked for the bare name. Two addresses were tried, but just one failure stands in the
    // parentheses.
    EXPECT_EQ(send_to_network_printer("[printer-two]", refused, bytes, 2000ms, two),
              "cannot connect to printer [printer-two]:" + r + " (127.0.0.1:" + r + ": Connection refused (error 111))");
    // One entry per job: the name is looked up once, however many addresses are tried.
    EXPECT_EQ(asked, (std::vector<std::string>{"printer-one 9100", "printer-two " + r}));
}

TEST(SendToNetworkPrinter, RefusalResolverFailureAndNoAddress) {
    const std::uint16_t port = closed_port();
    const std::string p = std::to_string(port);
    PrintBytes bytes = {1};
    EXPECT_EQ(send_to_network_printer("127.0.0.1", port, bytes, 2000ms, must_not_resolve),
              "cannot connect to printer 127.0.0.1:" + p + " (127.0.0.1:" + p + ": Connection refused (error 111))");

    // The resolver's own text is passed on after the host, which again keeps its brackets.
    platform::Resolver failing = [](const std::string&, std::uint16_t) {
        return platform::SocketResult<std::vector<platform::SocketAddress>>::failure("Name or service not known");
    };
    EXPECT_EQ(send_to_network_printer("[x]", 9100, bytes, 2000ms, failing), "cannot resolve [x]: Name or service not known");

    // A lookup can succeed with an empty list. No connect was tried then, so there is no system
    // error to quote and a fixed text takes its place.
    platform::Resolver empty = [](const std::string&, std::uint16_t) {
        return platform::SocketResult<std::vector<platform::SocketAddress>>::success({});
    };
    EXPECT_EQ(send_to_network_printer("nothing", 9100, bytes, 2000ms, empty), "cannot connect to printer nothing:9100 (no address)");
}

TEST(SendToNetworkPrinter, ConnectRunsOutOfTimeOnAFullBacklog) {
    // Linux still queues a connection at a backlog of 0, so the test has to fill the queue before
    // a further connect can stall.
    Listener listener(0, 0);
    ASSERT_TRUE(listener.ok());
    auto address = *platform::SocketAddress::parse_numeric("127.0.0.1", listener.port());
    // Fill the accept queue: connections that are never accepted.
    std::vector<platform::Socket> queued;
    // Four tries are the upper bound; the first connect that fails within its 200 ms shows that
    // the queue is full. The sockets stay in `queued` so that they remain open during the call
    // under test.
    for (int i = 0; i < 4; ++i) {
        auto filled = platform::Socket::connect(address, 200ms);
        if (!filled.ok()) break;
        queued.push_back(std::move(*filled.value));
    }
    const std::string p = std::to_string(listener.port());
    // Running out of time has its own text without an error number, unlike a refusal.
    EXPECT_EQ(send_to_network_printer("127.0.0.1", listener.port(), {1}, 300ms, must_not_resolve),
              "cannot connect to printer 127.0.0.1:" + p + " (127.0.0.1:" + p + ": connection timed out)");
}

TEST(SendToNetworkPrinter, ReceiverThatNeverReadsEndsInASendTimeOut) {
    // Nobody calls accept, yet the kernel completes the handshake for a queued connection. The
    // connect therefore succeeds and the time-out can only come from the send.
    Listener listener(0, 16, AF_INET, 4096);
    ASSERT_TRUE(listener.ok());
    // 8 MiB is meant to exceed what both socket buffers take without a reader. A small job would
    // fit into them and count as sent.
    PrintBytes bytes(8 << 20, 0x20);
    EXPECT_EQ(send_to_network_printer("127.0.0.1", listener.port(), bytes, 200ms, must_not_resolve),
              "send to 127.0.0.1:" + std::to_string(listener.port()) + " failed: " + std::string(platform::send_timed_out_text));
}

TEST(SendToNetworkPrinter, ResetByThePrinterIsAnErrorAndTheNextJobWorks) {
    Listener listener(0, 16, AF_INET, 4096);
    ASSERT_TRUE(listener.ok());
    // The printer side needs its own thread, because the send below blocks this one until the
    // reset arrives.
    std::thread resetter([&] {
        int fd = listener.accept_one();
        char first;
        ::recv(fd, &first, 1, 0);  // the job has started: the reset hits the send, not the connect
        // Linger switched on with zero seconds makes close drop the connection with a reset
        // instead of the usual end of stream.
        linger hard{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd);  // a reset, not an orderly end
    });
    // The job must still be in progress when the reset comes, hence the size. The 5000 ms limit
    // leaves room for the reset to end the send before the time-out does.
    PrintBytes bytes(8 << 20, 0x20);
    std::string result = send_to_network_printer("127.0.0.1", listener.port(), bytes, 5000ms, must_not_resolve);
    resetter.join();
    const std::string prefix = "send to 127.0.0.1:" + std::to_string(listener.port()) + " failed: ";
    EXPECT_EQ(result.substr(0, prefix.size()), prefix) << result;
    // On Linux 104 is a connection reset and 32 a broken pipe. Which of them the sender sees
    // depends on the moment the reset reaches it, so both are accepted.
    EXPECT_TRUE(result.find("(error 104)") != std::string::npos || result.find("(error 32)") != std::string::npos) << result;

    // Writing to a reset connection raises SIGPIPE by default, which would end the whole process.
    // Getting here and delivering another job shows that it did not.
    Sink sink(0);
    ASSERT_TRUE(sink.ok());
    EXPECT_EQ(send_to_network_printer("127.0.0.1", sink.port(), {7}, 2000ms, must_not_resolve), "");
    sink.join();
    EXPECT_EQ(sink.received(), "\x07");
}

TEST(PrinterChecks, PortAllowList) {
    for (std::int64_t port : {9100, 9150, 9199}) EXPECT_FALSE(check_printer_port(port)) << port;
    // 9099 and 9200 are the direct neighbours of the allowed range, so a bound that is off by one
    // shows up here.
    for (std::int64_t port : {0, 80, 9099, 9200, 65535}) {
        EXPECT_EQ(check_printer_port(port),
                  "port " + std::to_string(port) + " not allowed - network printers use RAW port 9100 (9100\u20139199)");
    }
}

// The check returns the host trimmed, including a no-break space (C2 A0), and leaves the brackets
// in place. Blank hosts, inner spaces, underscores, a zone suffix with %, slashes and non-ASCII
// letters give no host at all.
TEST(PrinterChecks, HostCharacters) {
    EXPECT_EQ(check_printer_host(" 127.0.0.1 "), "127.0.0.1");
    EXPECT_EQ(check_printer_host("\xC2\xA0[fe80::1]\t"), "[fe80::1]");
    EXPECT_EQ(check_printer_host("Printer-2.shop.lan"), "Printer-2.shop.lan");
    for (const char* host : {"", "   ", "printer one", "printer_1", "fe80::1%3", "host/x", "h\xC3\xA9"}) {
        EXPECT_FALSE(check_printer_host(host)) << host;
    }
}

// A missing value means 5000 ms; a given one is held between 500 and 30000 ms. Zero is a value
// like any other and becomes 500, so it never means "wait forever".
TEST(PrinterChecks, TimeoutClamp) {
    EXPECT_EQ(clamp_print_timeout(std::nullopt), 5000ms);
    EXPECT_EQ(clamp_print_timeout(0), 500ms);
    EXPECT_EQ(clamp_print_timeout(100), 500ms);
    EXPECT_EQ(clamp_print_timeout(1234), 1234ms);
    EXPECT_EQ(clamp_print_timeout(60000), 30000ms);
}

}  // namespace
}  // namespace printing
