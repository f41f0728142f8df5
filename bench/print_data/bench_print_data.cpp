// What the printing path costs beyond the unavoidable work. Baselines, measured in
// the same run:
//   sodium_base642bin   libsodium's base64 decoder on the same text
//   bare_send_loop      a plain connect + send loop + shutdown to the same sink
// Subjects: decode_print_data on 8 MiB of base64, send_to_network_printer of 8 MiB
// to a loopback sink. With QV_BENCH_SMOKE set, 3 KiB stand in for 8 MiB.

#include <benchmark/benchmark.h>

#include "ratio_reporter.h"
#include <sodium.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <map>
#include <thread>

#include "printing/network_print.h"
#include "printing/print_data.h"

namespace {

std::size_t payload_size() { return std::getenv("QV_BENCH_SMOKE") ? 3 * 1024 : printing::max_print_bytes; }

const printing::PrintBytes& payload() {
    static const printing::PrintBytes bytes = [] {
        printing::PrintBytes b(payload_size());
        // The value wraps to a byte: i = 2 gives 262, stored as 6. The product alone would repeat
        // every 256 bytes; the shift adds one more for each 512, so byte 512 is 1 where byte 0 is
        // 0.
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
        return b;
    }();
    return bytes;
}

const std::string& payload_base64() {
    static const std::string text = [] {
        // The length libsodium reports counts the terminating NUL: 3072 bytes give 4097, and 4096
        // characters remain after the resize.
        std::string t(sodium_base64_encoded_len(payload().size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(t.data(), t.size(), payload().data(), payload().size(), sodium_base64_VARIANT_ORIGINAL);
        t.resize(t.size() - 1);  // the terminating NUL
        return t;
    }();
    return text;
}

void decode_print_data(benchmark::State& state) {
    const std::string& text = payload_base64();
    for (auto _ : state) {
        printing::PrintDataResult result = printing::decode_print_data(printing::RawData{std::string_view(text)});
        if (!result.ok()) state.SkipWithError(result.error.c_str());
        benchmark::DoNotOptimize(result.bytes.data());
    }
    // Throughput counts decoded bytes, not base64 characters, as the baseline below does, so the
    // two rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload().size()));
}

void sodium_base642bin(benchmark::State& state) {
    const std::string& text = payload_base64();
    for (auto _ : state) {
        // Allocated per run, as decode_print_data allocates its buffer.
        printing::PrintBytes out(payload().size() + 3);
        std::size_t length = 0;
        // The leading :: picks libsodium's function; the bare name would find this benchmark. With
        // no ignore set and no end pointer, libsodium fails on foreign characters and on leftover
        // text, so success means the whole text was decoded.
        if (::sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                                sodium_base64_VARIANT_ORIGINAL) != 0)
            state.SkipWithError("sodium could not decode");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload().size()));
}

// A loopback sink that accepts connection after connection and drains each.
class Sink {
public:
    // Leaves the port at zero so that the kernel picks a free one, then reads it back with
    // getsockname. The thread starts last, when fd_ and port_ are already set and no longer
    // change.
    Sink() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(fd_, SOMAXCONN);  // the client may run ahead of the drain: no dropped connects
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            std::vector<char> buffer(1 << 16);
            for (;;) {
                int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                while (::recv(c, buffer.data(), buffer.size(), 0) > 0) {
                }
                ::close(c);
            }
        });
    }
    // The shutdown makes the waiting accept fail, which ends the thread's loop; without it join
    // would wait for ever. The descriptor is closed after the join, so the thread never uses a
    // number that was given out again.
    ~Sink() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

Sink& sink() {
    static Sink s;
    return s;
}

void send_to_network_printer(benchmark::State& state) {
    auto no_lookup = [](const std::string&, std::uint16_t) {
        return platform::SocketResult<std::vector<platform::SocketAddress>>::failure("no look-ups here");
    };
    for (auto _ : state) {
        std::string error = printing::send_to_network_printer("127.0.0.1", sink().port(), payload(), std::chrono::seconds(5), no_lookup);
        if (!error.empty()) state.SkipWithError(error.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload().size()));
}

void bare_send_loop(benchmark::State& state) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(sink().port());
    for (auto _ : state) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        const std::uint8_t* next = payload().data();
        std::size_t left = payload().size();
        while (left > 0) {
            // send may take only part: if it takes 1000 of 3072 bytes, next moves on by 1000 and
            // left falls to 2072. MSG_NOSIGNAL turns a closed peer into an error return instead of
            // a SIGPIPE that would end the process.
            ssize_t sent = ::send(fd, next, left, MSG_NOSIGNAL);
            if (sent <= 0) break;
            next += sent;
            left -= static_cast<std::size_t>(sent);
        }
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload().size()));
}

// The registered names are the keys main looks up in the reporter. Options such as UseRealTime or
// Iterations add a suffix to the name, and the ratio would then no longer be found.
BENCHMARK(decode_print_data)->Unit(benchmark::kMillisecond);
BENCHMARK(sodium_base642bin)->Unit(benchmark::kMillisecond);
BENCHMARK(send_to_network_printer)->Unit(benchmark::kMillisecond);
BENCHMARK(bare_send_loop)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Comes before payload_base64, which calls libsodium. A return of 1 means already initialised,
    // so only a negative value is a failure.
    if (sodium_init() < 0) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Building both statics here keeps their cost out of the first timed run.
    std::cout << "payload: " << payload().size() << " bytes (" << payload_base64().size() << " base64 characters)\n";
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto ratio = [&](const char* subject, const char* baseline) {
        // A benchmark left out by a filter has no entry, and operator[] answers 0 for it, so its
        // ratio is skipped instead of divided by zero. Times of 12 and 8 give 1.5.
        const double s = reporter.times[subject], b = reporter.times[baseline];
        if (s > 0 && b > 0) std::cout << "ratio " << subject << " / " << baseline << ": " << s / b << "\n";
    };
    ratio("decode_print_data", "sodium_base642bin");
    ratio("send_to_network_printer", "bare_send_loop");
    return 0;
}
