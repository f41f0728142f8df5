// The local Shop Server on Linux: a conf file names the install folder, systemd runs
// the service, and the start script runs detached in a session of its own. Tools run
// by absolute path with argument arrays, never through a shell command line.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/local_server.h"
#include "platform/outside_text.h"
#include "platform/socket.h"  // socket_error_text: the system's message with its code

extern char** environ;

namespace platform {

namespace {

// posix_spawn's attributes and file actions, released on every path.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawnattr_init(&attr_);
        posix_spawn_file_actions_init(&actions_);
        // The child starts with default signal handling and an empty mask, whatever
        // the host set for itself (an ignored SIGPIPE would be inherited).
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr_, &defaults);
        posix_spawnattr_setsigmask(&attr_, &none);
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t* actions() { return &actions_; }

    // Spawns `argv[0]` with the arguments; the errno value on failure, else 0.
    int spawn(pid_t& pid, const std::vector<std::string>& argv) {
        std::vector<char*> pointers;
        for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
        pointers.push_back(nullptr);
        return posix_spawn(&pid, argv.front().c_str(), &actions_, &attr_, pointers.data(), environ);
    }

private:
    posix_spawnattr_t attr_;
    posix_spawn_file_actions_t actions_;
};

// Waits for a child; its exit code, or -1 when it did not exit normally.
int wait_exit_code(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class LinuxLocalServer : public LocalServerPlatform {
public:
    explicit LinuxLocalServer(LinuxLocalServerSettings settings) : settings_(std::move(settings)) {}

    std::optional<std::string> find_install_dir() override {
        std::ifstream in(settings_.conf_file, std::ios::binary);
        if (!in) return std::nullopt;
        constexpr std::size_t limit = 64 * 1024;  // a conf file is a few lines
        std::string text(limit, '\0');
        in.read(text.data(), static_cast<std::streamsize>(limit));
        text.resize(static_cast<std::size_t>(in.gcount()));
        return parse_install_dir_conf(text);
    }

    bool start_service() override {
        SpawnSetup setup;
        pid_t pid = 0;
        // Never a password prompt at start-up: without the right the start just fails.
        if (setup.spawn(pid, {settings_.systemctl, "--no-ask-password", "start", settings_.service}) != 0) return false;
        return wait_exit_code(pid) == 0;
    }

    std::optional<std::string> start_script(const std::string& install_dir) override {
        const std::string backend = (std::filesystem::path(install_dir) / "backend").string();
        SpawnSetup setup;
        for (int fd : {0, 1, 2})
            posix_spawn_file_actions_addopen(setup.actions(), fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(setup.actions(), 3);
        posix_spawn_file_actions_addchdir_np(setup.actions(), backend.c_str());
        // setsid --fork makes the second fork: the server runs in a new session as
        // a grandchild, the intermediate ends at once and is reaped here, so no
        // zombie stays and the server is never waited for.
        pid_t pid = 0;
        const int error = setup.spawn(pid, {settings_.setsid, "--fork", settings_.shell, script_path(install_dir)});
        if (error != 0) return socket_error_text(error);
        const int code = wait_exit_code(pid);
        if (code != 0) return "the session starter ended with code " + std::to_string(code);
        return std::nullopt;
    }

    bool path_exists(const std::string& path) override {
        std::error_code ec;
        return std::filesystem::exists(path, ec);
    }

    std::string default_install_dir() const override { return settings_.default_install_dir; }

    std::string script_path(const std::string& install_dir) const override {
        return (std::filesystem::path(install_dir) / linux_script_name).string();
    }

    std::string timeout_message() const override { return std::string(linux_timeout_message); }

private:
    LinuxLocalServerSettings settings_;
};

}  // namespace

std::optional<std::string> parse_install_dir_conf(std::string_view text) {
    constexpr std::string_view key = "InstallDir=";
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trim_blanks(text.substr(0, end));
        if (line.starts_with(key)) {
            const std::string_view value = trim_blanks(line.substr(key.size()));
            if (value.empty()) return std::nullopt;
            return std::string(value);
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::unique_ptr<LocalServerPlatform> linux_local_server(LinuxLocalServerSettings settings) {
    return std::make_unique<LinuxLocalServer>(std::move(settings));
}

std::unique_ptr<LocalServerPlatform> system_local_server() {
    return linux_local_server();
}

}  // namespace platform
