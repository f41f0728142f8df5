/*
 * Checks how the local Shop Server is probed, pinged and started, with no real network, service or
 * waiting. World hands out an Environment whose callbacks read and change that same World, so each
 * test sets up servers and files first and then reads the traces left behind. A successful fake
 * start stamps started_at, and from then on the servers in after_start answer once start_delay has
 * passed on the fake clock. The tests compare the returned status with the ports asked, the starts
 * tried and the time slept.
 */
#include "localserver/control.h"

#include <gtest/gtest.h>

#include <map>

#include "localserver/commands.h"
#include "platform/windows_text.h"

namespace {

using lan::LanServer;
using localserver::LocalServerStatus;
using namespace std::chrono_literals;

// The Windows layer as the control sees it: a registry value, files that exist, the
// service and the script, each start recorded.
class FakePlatform : public platform::LocalServerPlatform {
public:
    std::optional<std::string> registry_dir;
    std::set<std::string> files;
    bool service_ok = false;
    // Unset means that the script starts; a text is the error that start_script returns.
    std::optional<std::string> script_error;
    std::vector<std::string> started;  // "service", "script <dir>"
    std::function<void()> on_start;    // what a start brings up

    std::optional<std::string> find_install_dir() override { return registry_dir; }
    bool start_service() override {
        started.push_back("service");
        // on_start runs only for a start that succeeds, so a refused service leaves started_at
        // unset and the later script start can still set it.
        if (service_ok && on_start) on_start();
        return service_ok;
    }
    std::optional<std::string> start_script(const std::string& dir) override {
        started.push_back("script " + dir);
        if (!script_error && on_start) on_start();
        return script_error;
    }
    bool path_exists(const std::string& path) override { return files.count(path) > 0; }
    std::string default_install_dir() const override { return std::string(platform::windows::default_install_dir); }
    std::string script_path(const std::string& dir) const override {
        return platform::windows::join_path(dir, platform::windows::script_name);
    }
    std::string timeout_message() const override { return std::string(platform::windows::timeout_message); }
};

const std::string default_script = "C:\\Program Files\\Quillmere Server\\server.cmd";
// The three escaped bytes are the UTF-8 form of the small right-pointing triangle between the menu
// steps. The space after them also ends the hex escape.
const std::string timeout_text =
    "The Shop Server did not answer in time. Open Start menu \xE2\x96\xB8 Quillmere Server \xE2\x96\xB8 Repair.";

LanServer server_on(std::uint16_t port, const std::string& id) {
    return {"http://127.0.0.1:" + std::to_string(port), "Shop", "1.5.2", id};
}

// Servers answering on 127.0.0.1 by port, a monotonic clock that only sleeping moves,
// and the environment over both.
struct World {
    FakePlatform platform;
    std::map<std::uint16_t, LanServer> servers;
    std::chrono::steady_clock::time_point now{};
    std::chrono::milliseconds slept{0};
    // Ports in the order they were asked, which lets a test prove both the scan order and where
    // the scan stopped.
    std::vector<std::uint16_t> asked;
    // Servers that come up once this much time has passed after a start.
    std::map<std::uint16_t, LanServer> after_start;
    std::chrono::milliseconds start_delay{0};
    std::optional<std::chrono::steady_clock::time_point> started_at;

    World() {
        // The lambda keeps a pointer to this World, so a World must stay where it was built and
        // not be copied or moved.
        platform.on_start = [this] { started_at = now; };
    }

    localserver::Environment env() {
        // Every callback captures this World by pointer and the platform is its member, so the
        // returned environment must not outlive it.
        return {[this](const std::string& address, std::uint16_t port,
                       std::chrono::milliseconds timeout) -> std::optional<LanServer> {
                    EXPECT_EQ(address, "127.0.0.1");
                    EXPECT_EQ(timeout, 400ms);
                    asked.push_back(port);
                    // Checked ahead of servers, so a started server replaces one that already
                    // answered on the same port. With start_delay at zero it answers from the
                    // moment of the start.
                    if (started_at && now - *started_at >= start_delay && after_start.count(port))
                        return after_start.at(port);
                    if (servers.count(port)) return servers.at(port);
                    return std::nullopt;
                },
                platform, [this] { return now; },
                [this](std::chrono::milliseconds pause) {
                    // Advancing the clock here is what lets a wait loop reach its deadline;
                    // without it the loop would spin forever on a frozen time.
                    now += pause;
                    slept += pause;
                }};
    }
};

void expect_status(const LocalServerStatus& status, const std::string& state, const std::optional<LanServer>& server,
                   const std::string& message) {
    EXPECT_EQ(status.status, state);
    EXPECT_EQ(status.server, server);
    EXPECT_EQ(status.message, message);
}

TEST(ProbeLocalServer, AcceptsByTheExpectedId) {
    World w;
    w.servers[786] = server_on(786, "A");
    w.servers[7861] = server_on(7861, "B");

    auto probe = localserver::probe_local_server(w.env(), "B");
    EXPECT_EQ(probe.accepted, server_on(7861, "B"));
    EXPECT_EQ(probe.other, server_on(786, "A"));
    // The scan ends at the accepted server: 786 answers with the wrong id, 7860 is silent, 7861
    // matches, and 7862 and up are left alone.
    EXPECT_EQ(w.asked, (std::vector<std::uint16_t>{786, 7860, 7861}));

    w.asked.clear();
    probe = localserver::probe_local_server(w.env(), "C");
    EXPECT_FALSE(probe.accepted);
    EXPECT_EQ(probe.other, server_on(786, "A"));
    // With no match, all eleven ports are asked, and other keeps the first server that answered,
    // not the last.
    EXPECT_EQ(w.asked, (std::vector<std::uint16_t>{786, 7860, 7861, 7862, 7863, 7864, 7865, 7866, 7867, 7868, 7869}));

    // A missing and an empty expected id both mean that the first server to answer is accepted.
    for (const std::optional<std::string>& any : {std::optional<std::string>(), std::optional<std::string>("")})
        EXPECT_EQ(localserver::probe_local_server(w.env(), any).accepted, server_on(786, "A"));

    // A server without an id is taken whatever is expected.
    World blank;
    blank.servers[7869] = server_on(7869, "");
    EXPECT_EQ(localserver::probe_local_server(blank.env(), "B").accepted, server_on(7869, ""));
}

TEST(LocalServerPing, ReportsTheAcceptedServerOrWhetherOneIsInstalled) {
    World w;
    w.servers[786] = server_on(786, "A");
    expect_status(localserver::local_server_ping(w.env(), "A"), "running", server_on(786, "A"),
                  "Shop Server is running.");
    EXPECT_EQ(
        localserver::to_json(localserver::local_server_ping(w.env(), "A")).dump(),
        R"({"status":"running","url":"http://127.0.0.1:786","server_id":"A","version":"1.5.2","message":"Shop Server is running."})");

    // Another server answering is not reported.
    const LocalServerStatus none = localserver::local_server_ping(w.env(), "B");
    expect_status(none, "not_installed", std::nullopt, "No answer from the Shop Server on this computer.");
    EXPECT_EQ(
        localserver::to_json(none).dump(),
        R"({"status":"not_installed","url":null,"server_id":null,"version":null,"message":"No answer from the Shop Server on this computer."})");

    // The script's presence alone turns not_installed into stopped; server A still answers on 786
    // and still does not count.
    w.platform.files.insert(default_script);
    expect_status(localserver::local_server_ping(w.env(), "B"), "stopped", std::nullopt,
                  "No answer from the Shop Server on this computer.");
    // Ping only looks: none of the calls above may have tried a start.
    EXPECT_TRUE(w.platform.started.empty());
}

TEST(LocalServerInstalled, RegistryFolderOrDefaultFolder) {
    FakePlatform p;
    EXPECT_FALSE(localserver::local_server_installed(p));
    p.registry_dir = "D:\\Shop Server";
    p.files.insert("D:\\Shop Server\\server.cmd");
    EXPECT_TRUE(localserver::local_server_installed(p));
    // The registry still names the D: folder, but its script is gone, so only the default folder
    // can satisfy the check.
    p.files = {default_script};
    EXPECT_TRUE(localserver::local_server_installed(p));  // the default folder counts too
}

TEST(EnsureLocalServer, WithoutAnInstallDoesNotStartAnything) {
    World w;
    expect_status(localserver::ensure_local_server(w.env(), "B", 40), "not_installed", std::nullopt,
                  "No Shop Server is installed on this computer.");

    w.servers[786] = server_on(786, "A");
    // With nothing to start, ensure settles for server A and reports it as running, with a message
    // that says it is a different install. Ping, asked for the same id below, does not accept it.
    expect_status(localserver::ensure_local_server(w.env(), "B", 40), "running", server_on(786, "A"),
                  "A Quillmere server answers on this computer (different install).");
    expect_status(localserver::local_server_ping(w.env(), "B"), "not_installed", std::nullopt,
                  "No answer from the Shop Server on this computer.");
    EXPECT_TRUE(w.platform.started.empty());
    // Without a start there is nothing to wait for, so no pause is taken.
    EXPECT_EQ(w.slept, 0ms);
}

TEST(EnsureLocalServer, ReportsAFailedStart) {
    World w;
    w.servers[786] = server_on(786, "A");
    w.platform.files.insert(default_script);
    w.platform.script_error = "The directory name is invalid. (os error 267)";
    // A failed start still passes on the other server found by the first probe, whereas a start
    // that times out reports no server.
    expect_status(localserver::ensure_local_server(w.env(), "B", 40), "failed", server_on(786, "A"),
                  "Could not start the Shop Server: The directory name is invalid. (os error 267)");
    // The service is tried first, and the script only after the service has refused.
    EXPECT_EQ(w.platform.started, (std::vector<std::string>{"service", "script C:\\Program Files\\Quillmere Server"}));

    // The registry's folder lacks the script while the default one has it: installed,
    // but the start uses the registry's folder only.
    World r;
    r.platform.registry_dir = "D:\\Elsewhere";
    r.platform.files.insert(default_script);
    expect_status(localserver::ensure_local_server(r.env(), std::nullopt, 40), "failed", std::nullopt,
                  "Shop Server is not installed on this computer.");
    // No script entry: the registry's folder was checked and found to lack the script before any
    // script start was tried.
    EXPECT_EQ(r.platform.started, (std::vector<std::string>{"service"}));
}

TEST(EnsureLocalServer, WaitsForTheStartedServer) {
    World w;
    w.platform.files.insert(default_script);
    w.platform.service_ok = true;
    w.after_start[7860] = server_on(7860, "B");
    // Measured from the start on the fake clock, so attempts at 800, 1600 and 2400 ms still find
    // nothing.
    w.start_delay = 3s;
    expect_status(localserver::ensure_local_server(w.env(), "B", 40), "started", server_on(7860, "B"),
                  "Shop Server started.");
    EXPECT_EQ(w.platform.started, (std::vector<std::string>{"service"}));
    EXPECT_EQ(w.slept, 3200ms);  // four pauses of 800 ms: the first attempt past 3 s
}

TEST(EnsureLocalServer, FindsTheStartedServerBehindAnotherOne) {
    // "A" answers on 786 throughout; the expected "B" comes up on 7861 after the start.
    World w;
    w.servers[786] = server_on(786, "A");
    w.platform.files.insert(default_script);
    w.platform.service_ok = true;
    w.after_start[7861] = server_on(7861, "B");
    expect_status(localserver::ensure_local_server(w.env(), "B", 40), "started", server_on(7861, "B"),
                  "Shop Server started.");
    // The server could answer at once, yet one pause is counted, because the wait sleeps before
    // its first new probe.
    EXPECT_EQ(w.slept, 800ms);
}

TEST(EnsureLocalServer, TheOtherServerAloneIsNeverTaken) {
    World w;
    w.servers[786] = server_on(786, "A");
    w.platform.files.insert(default_script);
    w.platform.service_ok = true;
    // Server A answers on every attempt, but accepting it would hide that the expected one never
    // came up. The five seconds run out and the status carries no server.
    expect_status(localserver::ensure_local_server(w.env(), "B", 5), "failed", std::nullopt, timeout_text);
}

TEST(EnsureLocalServer, WaitIsClampedAndMeasuredFromTheStart) {
    struct Case {
        nlohmann::json args;
        std::chrono::milliseconds slept;  // whole pauses until the deadline is reached
    };
    // The wait is held between 5 and 120 seconds, with 40 when the argument is absent or null.
    // Pauses are 800 ms and are not cut short: 7 s needs nine of them, 7200 ms, as eight give only
    // 6400. Likewise 0 becomes 5 s and ends at 5600 ms. The largest u64 must be clamped before it
    // is turned into a duration that could overflow.
    const std::vector<Case> cases = {
        {{{"waitSecs", 0}}, 5600ms},         {{{"waitSecs", 300}}, 120000ms},
        {nlohmann::json::object(), 40000ms}, {{{"waitSecs", nullptr}}, 40000ms},
        {{{"waitSecs", 7}}, 7200ms},         {nlohmann::json::parse(R"({"waitSecs": 18446744073709551615})"), 120000ms},
    };
    for (const auto& c : cases) {
        // A fresh World per case, because slept and the clock add up over calls.
        World w;
        w.platform.files.insert(default_script);
        // The service starts but after_start stays empty, so each case runs to its full deadline.
        w.platform.service_ok = true;
        auto result = localserver::local_server_ensure_command(w.env(), host::ArgReader("local_server_ensure", c.args));
        // A server that does not come up is an ordinary result with status failed, not a failed
        // command, so ok stays true.
        ASSERT_TRUE(result.ok) << c.args.dump();
        EXPECT_EQ(result.value["status"], "failed");
        EXPECT_EQ(result.value["message"], timeout_text);
        EXPECT_EQ(w.slept, c.slept) << c.args.dump();
    }
}

TEST(LocalServerArgs, RefusesOtherTypes) {
    // Runs one command in an empty World and gives the text of the argument error, or an empty
    // string when the arguments were accepted.
    auto error_of = [](const char* command, const nlohmann::json& args) -> std::string {
        World w;
        try {
            host::ArgReader reader(command, args);
            if (std::string(command) == "local_server_ping")
                localserver::local_server_ping_command(w.env(), reader);
            else
                localserver::local_server_ensure_command(w.env(), reader);
        } catch (const host::ArgError& e) {
            return e.what();
        }
        return "";
    };
    EXPECT_EQ(error_of("local_server_ping", {{"expected", 5}}),
              "invalid args `expected` for command `local_server_ping`: invalid type: integer `5`, expected a string");
    // A negative integer has the right type but a value out of range, hence invalid value; the
    // fraction below is an invalid type.
    EXPECT_EQ(error_of("local_server_ensure", {{"waitSecs", -1}}),
              "invalid args `waitSecs` for command `local_server_ensure`: invalid value: integer `-1`, expected u64");
    EXPECT_EQ(
        error_of("local_server_ensure", {{"waitSecs", 1.5}}),
        "invalid args `waitSecs` for command `local_server_ensure`: invalid type: floating point `1.5`, expected u64");
    // Null stands for an absent id and is no type error.
    EXPECT_EQ(error_of("local_server_ensure", {{"expected", nullptr}, {"waitSecs", 10}}), "");
}

}  // namespace
