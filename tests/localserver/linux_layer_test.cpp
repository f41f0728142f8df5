// The Linux layer for real: a temp install folder whose script starts the development
// Shop Server, inside a network namespace of the test's own so that the probe ports
// are free of other suites' servers.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "lan/support.h"
#include "localserver/control.h"

namespace {

using qvtest::TempDir;

const std::string server_id = "0123456789abcdef0123456789abcdef";

// An install folder with server.sh (starting the devserver on 7861 and writing its
// pid) and, unless told otherwise, backend/.
struct InstallFolder {
    TempDir temp;
    std::filesystem::path dir = temp.path / "install dir";
    std::filesystem::path pid_file = temp.path / "server.pid";

    explicit InstallFolder(bool with_backend = true) {
        std::filesystem::create_directories(dir);
        if (with_backend) std::filesystem::create_directories(dir / "backend");
        std::filesystem::create_directories(temp.path / "data");
        std::filesystem::create_directories(temp.path / "web");
        std::ofstream(temp.path / "data" / "server_id") << server_id << "\n";
        std::ofstream(dir / "server.sh") << "echo $$ > '" << pid_file.string() << "'\n"
                                         << "exec '" << QV_DEVSERVER << "' --port 7861 --data '"
                                         << (temp.path / "data").string() << "' --web-root '"
                                         << (temp.path / "web").string() << "'\n";
        std::ofstream(temp.path / "quillmere-server.conf") << "# test install\nInstallDir=" << dir.string() << "\n";
    }
    ~InstallFolder() {
        // The started server is ours to end, by its recorded id.
        std::ifstream in(pid_file);
        pid_t pid = 0;
        if (in >> pid && pid > 1) kill(pid, SIGTERM);
    }

    platform::LinuxLocalServerSettings settings() const {
        platform::LinuxLocalServerSettings s;
        s.conf_file = (temp.path / "quillmere-server.conf").string();
        s.default_install_dir = (temp.path / "no such folder").string();
        s.systemctl = "/bin/false";  // the service does not start
        return s;
    }
};

TEST(LinuxLocalServer, ReadsTheConfAndRunsTheServiceTool) {
    InstallFolder install;
    auto settings = install.settings();
    EXPECT_EQ(platform::linux_local_server(settings)->find_install_dir(), install.dir.string());
    EXPECT_FALSE(platform::linux_local_server(settings)->start_service());
    settings.systemctl = "/bin/true";
    EXPECT_TRUE(platform::linux_local_server(settings)->start_service());
    settings.systemctl = "/no/such/tool";
    EXPECT_FALSE(platform::linux_local_server(settings)->start_service());
    settings.conf_file = "/no/such/file.conf";
    EXPECT_EQ(platform::linux_local_server(settings)->find_install_dir(), std::nullopt);
}

TEST(LinuxLocalServer, StartsTheScriptDetachedAndWaitsForIt) {
    const std::string why = qvtest::enter_private_network();
    if (!why.empty()) GTEST_SKIP() << why;
    InstallFolder install;
    auto platform = platform::linux_local_server(install.settings());
    auto env = localserver::system_environment(*platform);

    const auto status = localserver::ensure_local_server(env, server_id, 10);
    EXPECT_EQ(status.status, "started") << status.message;
    ASSERT_TRUE(status.server);
    EXPECT_EQ(status.server->url, "http://127.0.0.1:7861");
    EXPECT_EQ(status.server->server_id, server_id);
    EXPECT_EQ(status.message, "Shop Server started.");

    // No child of ours is left, not even a zombie: the server runs on its own.
    int wstatus = 0;
    errno = 0;
    EXPECT_EQ(waitpid(-1, &wstatus, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    const auto again = localserver::local_server_ping(env, server_id);
    EXPECT_EQ(again.status, "running");
}

TEST(LinuxLocalServer, AMissingBackendFolderFailsTheStart) {
    const std::string why = qvtest::enter_private_network();
    if (!why.empty()) GTEST_SKIP() << why;
    InstallFolder install(/*with_backend=*/false);
    auto platform = platform::linux_local_server(install.settings());
    const auto status = localserver::ensure_local_server(localserver::system_environment(*platform), server_id, 10);
    EXPECT_EQ(status.status, "failed");
    EXPECT_FALSE(status.server);
    EXPECT_EQ(status.message, "Could not start the Shop Server: No such file or directory (error 2)");
}

}  // namespace
