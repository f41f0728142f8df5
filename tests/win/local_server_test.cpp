// The local Shop Server's Windows layer under wine64, in a network namespace and a
// prefix of its own (tests/win/peer.mjs --netns): `reg`, `sc` and `cmd` from the system
// folder, a stand-in server (win_standin_server.exe) as a service and as the start
// script's program, answering on 127.0.0.1:7861.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "localserver/control.h"
#include "platform/socket.h"
#include "platform/windows_layers.h"
#include "platform/windows_system.h"

namespace {

using namespace std::chrono_literals;
namespace win = platform::windows;

const std::string install_dir = "C:\\Shop Server \xC3\x89t\xC3\xA9";  // "C:\Shop Server Été"

std::string system_tool(const char* name) {
    return win::join_path(win::system_folder(), name);
}

std::filesystem::path wide_path(const std::string& utf8) {
    return std::filesystem::path(win::widen(utf8));
}

std::string standin_path() {
    wchar_t own[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring path = own;
    path = path.substr(0, path.rfind(L'\\') + 1) + L"win_standin_server.exe";
    return win::narrow_lossy(path);
}

void write_file(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(wide_path(path).parent_path());
    std::ofstream(wide_path(path), std::ios::binary) << text;
}

win::ToolRun reg(const std::vector<std::string>& arguments) {
    return win::run_captured(system_tool("reg.exe"), arguments);
}

void set_install_dir(const std::string& folder) {
    const auto run =
        reg({"add", "HKLM\\Software\\Orvisk\\QuillmereServer", "/v", "InstallDir", "/t", "REG_SZ", "/d", folder, "/f"});
    ASSERT_TRUE(run.started && run.exit_code == 0) << run.output;
}

bool server_answers() {
    auto address = platform::SocketAddress::parse_numeric("127.0.0.1", 7861);
    return platform::Socket::connect(*address, 400ms).ok();
}

// Ends the stand-in on 7861 and waits until nothing answers there.
void quit_standin() {
    for (int i = 0; i < 100 && server_answers(); ++i) {
        auto address = platform::SocketAddress::parse_numeric("127.0.0.1", 7861);
        if (auto s = platform::Socket::connect(*address, 400ms); s.ok()) {
            s.value->send_all(std::string_view("GET /quit HTTP/1.0\r\n\r\n"));
            s.value->receive_until_end(8192);
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(server_answers());
}

// The Windows layer recording every tool it starts.
struct Layer {
    std::mutex mutex;
    std::vector<std::string> tools;
    std::unique_ptr<platform::LocalServerPlatform> platform;
    Layer() {
        win::WindowsLocalServerSettings settings;
        settings.on_tool = [this](const std::string& tool) {
            std::lock_guard lock(mutex);
            tools.push_back(tool);
        };
        platform = win::windows_local_server(settings);
    }
    localserver::Environment env() { return localserver::system_environment(*platform); }
};

nlohmann::ordered_json ensure(const std::optional<std::string>& expected, std::int64_t wait_secs) {
    Layer layer;
    return localserver::to_json(localserver::ensure_local_server(layer.env(), expected, wait_secs));
}

class LocalServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("QV_PEER")) GTEST_SKIP() << "run through tests/win/peer.mjs --netns";
    }
};

// The order below is the order of a computer's life: nothing, then a service, then
// the script alone.
TEST_F(LocalServer, NothingInstalledRunsOnlyReg) {
    Layer layer;
    const auto status = localserver::ensure_local_server(layer.env(), std::nullopt, 5);
    EXPECT_EQ(
        localserver::to_json(status).dump(),
        R"({"status":"not_installed","url":null,"server_id":null,"version":null,"message":"No Shop Server is installed on this computer."})");
    EXPECT_EQ(layer.tools, std::vector<std::string>{system_tool("reg.exe")});
}

TEST_F(LocalServer, TheInstallFolderComesFromTheRegistryExactly) {
    set_install_dir(install_dir);
    Layer layer;
    EXPECT_EQ(layer.platform->find_install_dir(), install_dir);
}

TEST_F(LocalServer, TheServiceIsStartedAndFound) {
    set_install_dir(install_dir);
    write_file(install_dir + "\\server.cmd", "@echo off\r\n");
    std::filesystem::create_directories(wide_path(install_dir + "\\backend"));
    const auto created = win::run_captured(
        system_tool("sc.exe"), {"create", "QuillmereServer", "binPath=", standin_path() + " --service svc-known"});
    ASSERT_TRUE(created.started && created.exit_code == 0) << created.output;

    EXPECT_EQ(
        ensure("svc-known", 10).dump(),
        R"({"status":"started","url":"http://127.0.0.1:7861","server_id":"svc-known","version":"1.0","message":"Shop Server started."})");
    EXPECT_EQ(ensure("svc-known", 10)["status"], "running");

    win::run_captured(system_tool("sc.exe"), {"stop", "QuillmereServer"});
    quit_standin();
    const auto deleted = win::run_captured(system_tool("sc.exe"), {"delete", "QuillmereServer"});
    EXPECT_TRUE(deleted.started && deleted.exit_code == 0) << deleted.output;
}

TEST_F(LocalServer, WithoutTheServiceTheScriptStartsTheServer) {
    set_install_dir(install_dir);
    std::filesystem::create_directories(wide_path(install_dir + "\\backend"));
    write_file(install_dir + "\\server.cmd", "@echo off\r\n\"" + standin_path() + "\" --console script-known\r\n");

    EXPECT_EQ(
        ensure("script-known", 10).dump(),
        R"({"status":"started","url":"http://127.0.0.1:7861","server_id":"script-known","version":"1.0","message":"Shop Server started."})");
    quit_standin();

    // Overlapping calls both answer: neither call's `reg` pipe reaches the other's
    // children, so no read waits for a server that keeps running.
    const std::filesystem::path starts = wide_path(install_dir + "\\backend\\standin-starts.txt");
    std::filesystem::remove(starts);
    std::vector<nlohmann::ordered_json> answers(2);
    std::vector<std::thread> calls;
    for (auto& answer : answers) calls.emplace_back([&answer] { answer = ensure("script-known", 20); });
    for (auto& call : calls) call.join();
    for (const auto& answer : answers) {
        EXPECT_TRUE(answer["status"] == "started" || answer["status"] == "running") << answer.dump();
        EXPECT_EQ(answer["server_id"], "script-known") << answer.dump();
    }
    // Both calls may have started the script; the later program may come up after the
    // first has answered, so every start is waited for before the servers are ended.
    const auto started_count = [&] {
        std::ifstream in(starts);
        return static_cast<int>(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
    };
    int expected_starts = 0;
    for (const auto& answer : answers) expected_starts += answer["status"] == "started" ? 1 : 0;
    for (int i = 0; i < 1200 && started_count() < expected_starts; ++i) std::this_thread::sleep_for(50ms);
    quit_standin();
}

TEST_F(LocalServer, TheStartUsesTheRegistryFolderOnly) {
    // Installed by the default folder's script, but the registry's folder has none.
    write_file("C:\\Program Files\\Quillmere Server\\server.cmd", "@echo off\r\n");
    const std::string empty_dir = "C:\\Empty Install";
    std::filesystem::create_directories(wide_path(empty_dir));
    set_install_dir(empty_dir);
    EXPECT_EQ(
        ensure(std::nullopt, 5).dump(),
        R"({"status":"failed","url":null,"server_id":null,"version":null,"message":"Shop Server is not installed on this computer."})");
}

TEST_F(LocalServer, AMissingBackendFolderGivesTheSystemsText) {
    const std::string no_backend = "C:\\No Backend";
    write_file(no_backend + "\\server.cmd", "@echo off\r\n");
    set_install_dir(no_backend);
    const auto status = ensure(std::nullopt, 5);
    EXPECT_EQ(status["status"], "failed");
    EXPECT_EQ(status["message"], "Could not start the Shop Server: " + win::system_error_text(ERROR_DIRECTORY));
}

// The fault that explicit handle lists prevent: a program started elsewhere in the
// process while a captured tool's pipe exists must not inherit it, or the captured
// read would last as long as that program runs.
TEST_F(LocalServer, ACapturedRunEndsWhileAProgramStartedMeanwhileRuns) {
    const std::string folder = "C:\\handoff";
    std::filesystem::create_directories(wide_path(folder));
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<win::ToolRun> captured;
    std::optional<std::optional<DWORD>> started;
    std::thread reader([&] {
        win::ToolRun run = win::run_captured(system_tool("cmd.exe"), {"/C", "echo done"}, [&] {
            // The server starts while the pipe of `cmd` exists, as when two calls overlap.
            auto error = win::start_detached(standin_path(), {"--console", "long-running"}, folder);
            std::lock_guard lock(mutex);
            started = error;
        });
        std::lock_guard lock(mutex);
        captured = std::move(run);
        changed.notify_all();
    });
    bool ended = false;
    {
        std::unique_lock lock(mutex);
        ended = changed.wait_for(lock, 60s, [&] { return captured.has_value(); });
    }
    for (int i = 0; i < 200 && !server_answers(); ++i) std::this_thread::sleep_for(50ms);
    quit_standin();
    reader.join();
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(*started, std::nullopt);
    EXPECT_TRUE(ended) << "the captured read lasted as long as the other program";
    ASSERT_TRUE(captured && captured->started);
    EXPECT_EQ(captured->output.substr(0, 4), "done");
}

}  // namespace
