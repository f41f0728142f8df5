#include "lan/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <set>

#include "lan/commands.h"
#include "lan/support.h"

namespace {

using lan::LanServer;
using qvtest::http_answer;
using qvtest::ping_body;
using qvtest::StandIn;

// The expected results hold the IP text alone, so the port 4242 does not show up in them.
std::optional<platform::SocketAddress> address_of(const char* ip) {
    return platform::SocketAddress::parse_numeric(ip, 4242);
}

TEST(LanAddress, OnlyANonLoopbackIpv4AddressCounts) {
    EXPECT_EQ(lan::judge_local_address(address_of("192.168.1.37")), "192.168.1.37");
    EXPECT_EQ(lan::judge_local_address(address_of("10.0.0.5")), "10.0.0.5");
    EXPECT_EQ(lan::judge_local_address(address_of("127.0.1.1")), std::nullopt);
    EXPECT_EQ(lan::judge_local_address(address_of("fe80::1")), std::nullopt);
    // The IPv4-mapped IPv6 form is refused although the same address in plain IPv4 passes above.
    EXPECT_EQ(lan::judge_local_address(address_of("::ffff:192.168.1.37")), std::nullopt);
    EXPECT_EQ(lan::judge_local_address(std::nullopt), std::nullopt);
}

TEST(HostList, CoversTheSlash24FromOneTo254) {
    const auto hosts = lan::host_list("192.168.1.37");
    ASSERT_EQ(hosts.size(), 254u);
    EXPECT_EQ(hosts.front(), "192.168.1.1");
    // Index i holds host i + 1, so .37 sits at 36; the own address is not left out of the list.
    EXPECT_EQ(hosts[36], "192.168.1.37");
    EXPECT_EQ(hosts.back(), "192.168.1.254");
    EXPECT_TRUE(lan::host_list("not an address").empty());
}

// A stand-in for ping_server: answers from a table, counts every call, and records
// the order in which the workers start and end.
class ScriptedPing {
public:
    // Keyed by address and port. A pair that is not in the table answers nullopt, like a host
    // where nothing replies.
    std::map<std::pair<std::string, std::uint16_t>, LanServer> answers;
    // Hosts whose probe throws, on whichever port is tried.
    std::set<std::string> throwing;
    // The probe of this host stays until a host of a later batch arrives, or half a
    // second has passed: a scan that starts more than one batch at a time shows.
    std::string holder;

    // The callback captures this, so the object must outlive the scan. The lock is held for the
    // whole call except inside wait_for, which gives it up so that other workers can enter while
    // the holder stays.
    lan::Pinger pinger() {
        return [this](const std::string& address, std::uint16_t port, std::chrono::milliseconds timeout) {
            std::unique_lock guard(lock_);
            calls_[{address, port}]++;
            timeouts_.insert(timeout.count());
            // One counter stamps entries and exits alike under the lock, so stamps are unique and
            // give an order without wall time: a first probe that runs alone gets entry 1 and exit
            // 2.
            const int entered = ++clock_;
            ++active_;
            max_active_ = std::max(max_active_, active_);
            hosts_.insert(address);
            arrived_.notify_all();
            if (address == holder) {
                // hosts_ holds distinct addresses, so with the holder in the first batch of 64 a
                // 65th can only come from a later batch. When batches are kept apart, the wait
                // runs its full half second.
                arrived_.wait_for(guard, std::chrono::milliseconds(500), [this] { return hosts_.size() > 64; });
                hosts_while_held_ = static_cast<int>(hosts_.size());
                holder.clear();  // once is enough
            }
            --active_;
            spans_[address].push_back({entered, ++clock_});
            // Thrown only after the span is stored: the batch check calls span() for this host
            // too, and at() would throw if it had no entry.
            if (throwing.count(address)) throw std::runtime_error("worker fails");
            auto it = answers.find({address, port});
            return it == answers.end() ? std::nullopt : std::optional<LanServer>(it->second);
        };
    }
    int calls(const std::string& address, std::uint16_t port) const {
        return calls_.count({address, port}) ? calls_.at({address, port}) : 0;
    }
    int total_calls() const {
        int n = 0;
        for (const auto& [key, count] : calls_) n += count;
        return n;
    }
    int max_active() const { return max_active_; }
    int hosts_while_held() const { return hosts_while_held_; }
    std::set<long> timeouts() const { return timeouts_; }
    // First entry and last exit of each host's probes.
    std::pair<int, int> span(const std::string& address) const {
        // Spans are appended as probes end, so back() holds the last exit; front() holds the first
        // entry as long as one host's probes do not overlap. The list must exist, or at() throws.
        const auto& list = spans_.at(address);
        return {list.front().first, list.back().second};
    }

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    // A set, because the same host comes in again for each further port.
    std::set<std::string> hosts_;
    int hosts_while_held_ = 0;
    std::map<std::pair<std::string, std::uint16_t>, int> calls_;
    std::map<std::string, std::vector<std::pair<int, int>>> spans_;
    std::set<long> timeouts_;
    int clock_ = 0, active_ = 0, max_active_ = 0;
};

TEST(ScanLan, WithoutALanAddressAsksNobody) {
    ScriptedPing ping;
    auto result = lan::scan_lan({786}, std::nullopt, ping.pinger());
    EXPECT_EQ(result.error, "No network connection (LAN IP not found).");
    EXPECT_EQ(ping.total_calls(), 0);
}

TEST(ScanLan, AsksEveryHostInBatchesOf64AndKeepsTheFirstAnswerPerHost) {
    ScriptedPing ping;
    const LanServer a{"http://10.1.2.20:786", "A", "1", "a"};
    ping.answers[{"10.1.2.20", 786}] = a;
    // This answer would add a third URL if the scan went on past port 786 for this host.
    ping.answers[{"10.1.2.20", 8080}] = LanServer{"http://10.1.2.20:8080", "A", "1", "a"};
    // Answers on the second port of the list, so it is found only if the scan goes on after 786
    // stays silent.
    ping.answers[{"10.1.2.200", 80}] = LanServer{"http://10.1.2.200", "B", "", ""};
    // Host 100 falls in the second batch (hosts 65 to 128), so the third and fourth must still run
    // after its worker's exception, and no error may be set.
    ping.throwing.insert("10.1.2.100");  // passed over
    ping.holder = "10.1.2.1";

    auto result = lan::scan_lan({786, 80, 8080, 8000}, "10.1.2.37", ping.pinger());
    ASSERT_FALSE(result.error);
    std::vector<std::string> urls;
    for (const auto& s : result.servers) urls.push_back(s.url);
    // Sorted so that the test does not depend on which worker finishes first. As text, .200 comes
    // before .20:786, because '0' sorts before ':'.
    std::sort(urls.begin(), urls.end());
    EXPECT_EQ(urls, (std::vector<std::string>{"http://10.1.2.200", "http://10.1.2.20:786"}));

    EXPECT_EQ(ping.calls("10.1.2.20", 786), 1);
    EXPECT_EQ(ping.calls("10.1.2.20", 80), 0);    // later ports are not tried
    EXPECT_EQ(ping.calls("10.1.2.37", 8000), 1);  // the own address too
    // Counts cannot be negative, so a sum of 0 proves that neither .0 nor .255 was asked.
    EXPECT_EQ(ping.calls("10.1.2.0", 786) + ping.calls("10.1.2.255", 786), 0);
    // A set with one element shows that each probe was given the same 250 ms.
    EXPECT_EQ(ping.timeouts(), (std::set<long>{250}));
    EXPECT_LE(ping.max_active(), 64);
    // The field starts at 0, so at least 1 proves that the hold took place; without that the upper
    // limit below would prove nothing.
    EXPECT_GE(ping.hosts_while_held(), 1);
    EXPECT_LE(ping.hosts_while_held(), 64);

    // No host of a batch starts before every host of the previous batch has ended.
    const auto hosts = lan::host_list("10.1.2.37");
    // 254 hosts make batches of 64, 64, 64 and 62, so the loop runs for batches 1 to 3 and
    // compares each with the one before it.
    for (std::size_t batch = 1; batch * 64 < hosts.size(); ++batch) {
        int previous_end = 0;
        for (std::size_t i = (batch - 1) * 64; i < batch * 64; ++i)
            previous_end = std::max(previous_end, ping.span(hosts[i]).second);
        // min() stops the short last batch at index 253 instead of running on to 255.
        for (std::size_t i = batch * 64; i < std::min(hosts.size(), (batch + 1) * 64); ++i)
            EXPECT_GT(ping.span(hosts[i]).first, previous_end) << hosts[i];
    }
}

TEST(ScanLan, PortListIsUsedAsGiven) {
    ScriptedPing none;
    EXPECT_TRUE(lan::scan_lan({}, "10.1.2.37", none.pinger()).servers.empty());
    EXPECT_EQ(none.total_calls(), 0);

    // A repeated port is not dropped: each of the 254 silent hosts is asked twice, 508 calls in
    // all.
    ScriptedPing twice;
    EXPECT_TRUE(lan::scan_lan({8000, 8000}, "10.1.2.37", twice.pinger()).servers.empty());
    EXPECT_EQ(twice.calls("10.1.2.1", 8000), 2);
    EXPECT_EQ(twice.total_calls(), 2 * 254);
}

// Gives the error text, or JSON null when nothing is thrown. Null does not equal a string, so a
// port list accepted by mistake fails the comparison.
nlohmann::json read_ports_error(const nlohmann::json& args) {
    try {
        lan::read_ports(host::ArgReader("lan_discover", args));
    } catch (const host::ArgError& e) {
        return e.what();
    }
    return nullptr;
}

TEST(LanDiscoverArgs, ReadsThePortList) {
    using Ports = std::vector<std::uint16_t>;
    const Ports defaults{786, 80, 8080, 8000};
    EXPECT_EQ(lan::read_ports(host::ArgReader("lan_discover", nlohmann::json::object())), defaults);
    // An explicit null counts as absent and gives the defaults, while the empty list on the next
    // line stays empty.
    EXPECT_EQ(lan::read_ports(host::ArgReader("lan_discover", {{"ports", nullptr}})), defaults);
    EXPECT_EQ(lan::read_ports(host::ArgReader("lan_discover", {{"ports", nlohmann::json::array()}})), Ports{});
    // Both ends of the u16 range, the order and the duplicate come through unchanged.
    EXPECT_EQ(lan::read_ports(host::ArgReader("lan_discover", {{"ports", {8000, 0, 65535, 8000}}})),
              (Ports{8000, 0, 65535, 8000}));

    const std::string prefix = "invalid args `ports` for command `lan_discover`: ";
    // Braces build an array, so {"786"} is a list holding a string and its element is refused,
    // whereas the bare "786" in the last row is refused as not being a list. In {786, 70000} the
    // first element passes and the second is reported.
    const std::vector<std::pair<nlohmann::json, std::string>> refused = {
        {{"786"}, "invalid type: string \"786\", expected u16"},
        {nlohmann::json::parse("[786.5]"), "invalid type: floating point `786.5`, expected u16"},
        {{-1}, "invalid value: integer `-1`, expected u16"},
        {{786, 70000}, "invalid value: integer `70000`, expected u16"},
        {"786", "invalid type: string \"786\", expected a sequence"},
    };
    for (const auto& [ports, reason] : refused)
        EXPECT_EQ(read_ports_error({{"ports", ports}}), prefix + reason) << ports.dump();

    // An element nested 200,000 levels deep is judged like any other list: in place,
    // never copied (parsed from text, since building it in C++ would copy it).
    const std::size_t depth = 200000;
    // 786 is valid, so the refusal must come from the nested second element, which is named only
    // as a sequence.
    const auto deep =
        nlohmann::json::parse(R"({"ports":[786,)" + std::string(depth, '[') + std::string(depth, ']') + "]}");
    EXPECT_EQ(read_ports_error(deep), prefix + "invalid type: sequence, expected u16");
}

// ---- real sockets, inside a network namespace of the test's own --------------

#define ENTER(setup)                           \
    do {                                       \
        const std::string why = setup();       \
        if (!why.empty()) GTEST_SKIP() << why; \
    } while (0)

std::vector<std::string> sorted_urls(const std::vector<LanServer>& servers) {
    std::vector<std::string> urls;
    for (const auto& s : servers) urls.push_back(s.url);
    std::sort(urls.begin(), urls.end());
    return urls;
}

TEST(ScanLanNetwork, FindsTheStandInsOverTheLoopbackSlash24) {
    // GTEST_SKIP returns from the function it stands in, so ENTER has to be used in the test body
    // itself, ahead of the first StandIn.
    ENTER(qvtest::enter_private_network);
    StandIn own("127.0.0.37", 786, http_answer(ping_body("own")));
    StandIn twice_786("127.0.0.20", 786, http_answer(ping_body("twenty")));
    StandIn twice_8080("127.0.0.20", 8080, http_answer(ping_body("twenty")));
    StandIn web("127.0.0.21", 80, http_answer(ping_body("web")));
    StandIn other_app("127.0.0.22", 786, http_answer(R"({"app":"other"})"));

    // Port 80 is left out of the URL, being the HTTP default; other ports are written out.
    const std::vector<std::string> expected = {"http://127.0.0.20:786", "http://127.0.0.21", "http://127.0.0.37:786"};
    auto result = lan::scan_lan({786, 80, 8080, 8000}, "127.0.0.37", lan::ping_server);
    ASSERT_FALSE(result.error);
    EXPECT_EQ(sorted_urls(result.servers), expected);
    // Both counts are read before the overlapping scans below, which would add to them.
    EXPECT_EQ(twice_8080.connections(), 0);
    EXPECT_EQ(other_app.connections(), 1);

    // Scans may overlap; each has its own list and threads.
    std::vector<lan::ScanResult> results(10);
    // results has its full size already, so each thread writes to an element of its own that does
    // not move; the elements are read after the joins.
    std::vector<std::thread> scans;
    for (auto& r : results)
        scans.emplace_back([&r] { r = lan::scan_lan({786, 80, 8080, 8000}, "127.0.0.37", lan::ping_server); });
    for (auto& t : scans) t.join();
    for (const auto& r : results) EXPECT_EQ(sorted_urls(r.servers), expected);
}

TEST(ScanLanNetwork, AsksADuplicatedPortTwice) {
    ENTER(qvtest::enter_private_network);
    StandIn not_found("127.0.0.9", 8000, "HTTP/1.0 404 Not Found\r\n\r\n");
    EXPECT_TRUE(lan::scan_lan({8000, 8000}, "127.0.0.1", lan::ping_server).servers.empty());
    // The 404 does not end the asking for this host, so the second 8000 in the list connects
    // again.
    EXPECT_EQ(not_found.connections(), 2);
}

host::CommandResult discover(const nlohmann::json& args) {
    return lan::lan_discover(host::ArgReader("lan_discover", args));
}

TEST(LanDiscoverNetwork, OnlyLoopbackMeansNoNetwork) {
    ENTER(qvtest::enter_private_network);
    // The new namespace has only lo with its loopback addresses, so there is no LAN address to
    // find.
    auto result = discover(nlohmann::json::object());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "No network connection (LAN IP not found).");
}

TEST(LanDiscoverNetwork, ScansTheSlash24OfThePrimaryAddress) {
    ENTER(qvtest::enter_private_lan);
    EXPECT_EQ(lan::lan_ipv4(), "198.51.100.37");
    // Hosts .20 and .254 lie in the first and last batch, and each answers on a different one of
    // the two ports.
    StandIn a("198.51.100.20", 786, http_answer(ping_body("a", "Counter", "1.5.2")));
    // Gives only the app, so the expected record below has the name Quillmere and an empty version
    // and server_id.
    StandIn b("198.51.100.254", 8080, http_answer(R"({"app":"quillmere"})"));
    auto result = discover({{"ports", {786, 8080}}});
    ASSERT_TRUE(result.ok) << result.error;
    std::vector<std::string> dumps;
    for (const auto& s : result.value) dumps.push_back(s.dump());
    std::sort(dumps.begin(), dumps.end());
    // Members reach the page in the record's own order: url, name, version, server_id.
    EXPECT_EQ(dumps, (std::vector<std::string>{
                         R"({"url":"http://198.51.100.20:786","name":"Counter","version":"1.5.2","server_id":"a"})",
                         R"({"url":"http://198.51.100.254:8080","name":"Quillmere","version":"","server_id":""})"}));
}

}  // namespace
