// The socket layer on loopback: addresses, error texts, time-outs and reading to the
// end of the stream.
#include <gtest/gtest.h>

#include <thread>

#include "loopback.h"
#include "platform/socket.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;
using printing::testing::Listener;

// 111 and 104 are the Linux numbers for a refused and a reset connection, and the words are the
// system's English texts.
TEST(SocketErrorText, SystemTextWithItsCode) {
    EXPECT_EQ(socket_error_text(111), "Connection refused (error 111)");
    EXPECT_EQ(socket_error_text(104), "Connection reset by peer (error 104)");
}

TEST(SocketAddress, NumericOnlyAndWrittenWithPort) {
    auto v4 = SocketAddress::parse_numeric("127.0.0.1", 9100);
    ASSERT_TRUE(v4);
    EXPECT_EQ(v4->text(), "127.0.0.1:9100");
    auto v6 = SocketAddress::parse_numeric("::1", 9199);
    ASSERT_TRUE(v6);
    // The written form puts IPv6 in brackets so that the port's colon stands apart from those of
    // the address. Parsing does not take the brackets back: "[::1]" is among the refused names
    // below.
    EXPECT_EQ(v6->text(), "[::1]:9199");
    EXPECT_EQ(v6->port(), 9199);
    // The last name holds a NUL: a string_view keeps it (a temporary string's c_str() would
    // dangle, and stop at the NUL).
    for (std::string_view name : {"localhost"sv, ""sv, "[::1]"sv, "printer.local"sv, "1.2.3.4.5"sv, "1.2.3.4\0x"sv}) {
        EXPECT_FALSE(SocketAddress::parse_numeric(name, 9100)) << name;
    }
}

TEST(ResolveSystem, NumericAndLocalhostWithoutTheNetwork) {
    auto numeric = resolve_system("127.0.0.1", 9100);
    ASSERT_TRUE(numeric.ok()) << numeric.error;
    ASSERT_EQ(numeric.value->size(), 1u);
    EXPECT_EQ(numeric.value->front().text(), "127.0.0.1:9100");

    auto local = resolve_system("localhost", 9101);
    ASSERT_TRUE(local.ok()) << local.error;
    ASSERT_FALSE(local.value->empty());
    // Localhost may give an IPv4 address, an IPv6 address or both, depending on the machine. The
    // test therefore asks only for a non-empty list in which each entry carries the port.
    for (const auto& address : *local.value) EXPECT_EQ(address.port(), 9101);
}

TEST(Socket, RefusedConnectNamesTheSystemError) {
    std::uint16_t port;
    {
        Listener probe(0);
        ASSERT_TRUE(probe.ok());
        port = probe.port();
    }  // closed: nothing listens there now
    auto result = Socket::connect(*SocketAddress::parse_numeric("127.0.0.1", port), 1000ms);
    EXPECT_EQ(result.error, "Connection refused (error 111)");
}

TEST(Socket, ReceivesUntilTheEndOfTheStreamOrTheLimit) {
    Listener listener(0);
    ASSERT_TRUE(listener.ok());
    // The peer sends and closes in its own thread, so it can wait in accept while this thread
    // connects.
    std::thread peer([&] {
        int fd = listener.accept_one();
        const std::string reply(100000, 'x');
        ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(fd);
    });
    auto connected = Socket::connect(*SocketAddress::parse_numeric("127.0.0.1", listener.port()), 1000ms);
    ASSERT_TRUE(connected.ok()) << connected.error;
    Socket socket = std::move(*connected.value);
    EXPECT_EQ(socket.set_receive_timeout(5000ms), "");
    // The limit ends this read after 10 bytes although the stream goes on. What lies beyond must
    // stay available for the next call.
    auto first = socket.receive_until_end(10);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(*first.value, std::string(10, 'x'));
    // The limit of 1 MiB is above the 99,990 bytes left, so this read can finish only by meeting
    // the end of the stream.
    auto rest = socket.receive_until_end(1 << 20);
    ASSERT_TRUE(rest.ok()) << rest.error;
    EXPECT_EQ(rest.value->size(), 100000u - 10u);
    peer.join();
}

TEST(Socket, ReceiveAndSendTimeOutsGiveTheirTexts) {
    Listener listener(0, 16, AF_INET, 4096);
    ASSERT_TRUE(listener.ok());
    // The connection is completed by the kernel from the backlog. Nothing accepts it, so no byte
    // ever comes back and nothing is read.
    auto connected = Socket::connect(*SocketAddress::parse_numeric("127.0.0.1", listener.port()), 1000ms);
    ASSERT_TRUE(connected.ok()) << connected.error;
    Socket socket = std::move(*connected.value);
    EXPECT_EQ(socket.set_receive_timeout(100ms), "");
    char byte;
    EXPECT_EQ(socket.receive_some(&byte, 1).error, receive_timed_out_text);

    // Nobody reads: the buffers fill and the blocked send runs out of time.
    EXPECT_EQ(socket.set_send_timeout(100ms), "");
    // 16 MiB is chosen to be more than the buffers on both sides take in.
    std::string payload(16 << 20, 'p');
    EXPECT_EQ(socket.send_all(payload), send_timed_out_text);
}

// A default-constructed socket holds no descriptor. Its calls must report EBADF as text, the same
// way as any other system error.
TEST(Socket, UseAfterCloseIsAnErrorNotACrash) {
    Socket socket;
    EXPECT_FALSE(socket.valid());
    EXPECT_EQ(socket.send_all("x"), socket_error_text(EBADF));
    EXPECT_EQ(socket.shutdown_write(), socket_error_text(EBADF));
}

}  // namespace
}  // namespace platform
