/*
 * Starts a real cupsd under the current user and keeps it for the rest of the test process. The
 * first call of instance() runs the constructor, which makes the folder, writes the configuration,
 * points the environment and libcups at the socket, spawns the daemon and polls until the socket
 * accepts a connection. A step that fails leaves a reason in failure_, and instance() then hands
 * out nullptr with that text. Tools started through run_tool find the scheduler through the
 * inherited environment, so they depend on that set-up. The destructor stops the daemon first and
 * removes the folder after it.
 */
#pragma once
// A private CUPS scheduler for the tests: its own configuration and spool in a
// temporary folder, reached through a domain socket there (CUPS_SERVER), started on
// first use and stopped when the test process ends. Queues send to loopback sinks
// through the AppSocket backend, so every byte a job carries can be checked.

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <cups/cups.h>

extern char** environ;

namespace printing::testing {

class PrivateCupsd {
public:
    // The running scheduler, or nullptr with the reason in `why_not`.
    static PrivateCupsd* instance(std::string& why_not) {
        // A function-local static is built once, even when several threads call. A failed start is
        // therefore remembered and not tried again: later callers get the same reason.
        static PrivateCupsd cupsd;
        why_not = cupsd.failure_;
        return cupsd.failure_.empty() ? &cupsd : nullptr;
    }

    const std::filesystem::path& folder() const { return folder_; }

    // Runs a CUPS command-line tool against this scheduler; true when it exits with 0.
    bool run_tool(std::vector<std::string> args) const {
        // `args` is taken by value because argv needs writable strings. The pointers stay valid as
        // long as `args` is not changed. At least the tool's name must be given.
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        // The tool is searched on PATH and gets the current environment, which holds the
        // CUPS_SERVER set by the constructor.
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
        int status = 0;
        if (!wait_for(pid, std::chrono::seconds(20), status)) return false;
        // WEXITSTATUS has a meaning only after a normal exit, so a tool killed by a signal counts
        // as failed.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    ~PrivateCupsd() {
        // With pid_ at 0 there is no child to stop, and kill(0, ...) would signal the test's own
        // process group.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            // The daemon gets five seconds for an orderly end. After SIGKILL the blocking waitpid
            // collects the child, so it does not remain as a zombie.
            if (!wait_for(pid_, std::chrono::seconds(5), status)) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
        }
        if (!folder_.empty()) {
            // The overload with an error code reports trouble without throwing, which a destructor
            // must not do.
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }

private:
    PrivateCupsd() {
        const char* cupsd = "/usr/sbin/cupsd";
        if (access(cupsd, X_OK) != 0) {
            failure_ = "cupsd is not installed";
            return;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-cupsd-XXXXXX").string();
        // mkdtemp replaces the X's in place. folder_ is set only after it succeeded, so the
        // destructor never removes a folder that was not made here.
        if (!mkdtemp(pattern.data())) {
            failure_ = "cannot make a temporary folder";
            return;
        }
        folder_ = pattern;
        for (const char* sub : {"spool/tmp", "cache", "state", "ppd"}) std::filesystem::create_directories(folder_ / sub);
        const std::string dir = folder_.string();
        socket_ = dir + "/cups.sock";
        // Each temporary stream is flushed and closed at the end of its statement, so both files
        // are complete before the daemon is spawned.
        std::ofstream(folder_ / "cupsd.conf") << "Listen " << socket_ << "\n"
                                              << "LogLevel warn\nBrowsing Off\nWebInterface No\nDefaultAuthType None\n"
                                              << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                              << "<Policy default>\n  JobPrivateAccess all\n  JobPrivateValues none\n"
                                              << "  SubscriptionPrivateAccess all\n  SubscriptionPrivateValues none\n"
                                              << "  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
        std::ofstream(folder_ / "cups-files.conf") << "FileDevice Yes\nServerRoot " << dir << "\nRequestRoot " << dir
                                                   << "/spool\nTempDir " << dir << "/spool/tmp\nCacheDir " << dir
                                                   << "/cache\nStateDir " << dir << "/state\nErrorLog " << dir
                                                   << "/error_log\nAccessLog " << dir << "/access_log\nPageLog " << dir
                                                   << "/page_log\n";

        // The client side: this scheduler, and no default taken from the user's files.
        setenv("CUPS_SERVER", socket_.c_str(), 1);
        setenv("CUPS_SERVERROOT", dir.c_str(), 1);
        setenv("HOME", dir.c_str(), 1);
        unsetenv("LPDEST");
        unsetenv("PRINTER");
        // The environment reaches the child processes; this call sets the server for libcups
        // inside the test process.
        cupsSetServer(socket_.c_str());

        std::string conf = dir + "/cupsd.conf", files = dir + "/cups-files.conf";
        // With -f cupsd stays in the foreground. The spawned process is then the daemon itself,
        // and pid_ remains the right one to watch and to stop.
        std::vector<std::string> args = {cupsd, "-f", "-c", conf, "-s", files};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, cupsd, nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = 0;
            failure_ = "cannot start cupsd";
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!answers()) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // waitpid has already collected the child, so its number may be reused; clearing
                // pid_ keeps the destructor from signalling a stranger. In the time-out branch
                // below pid_ is kept, because that process still has to be stopped.
                pid_ = 0;
                failure_ = "cupsd ended at start-up as this user (see its error log)";
                return;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                failure_ = "cupsd did not answer within 10 s";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    bool answers() const {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The structure starts zeroed and the copy leaves out the last byte, so the path always
        // ends in a NUL.
        socket_.copy(address.sun_path, sizeof address.sun_path - 1);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }

    // Polls every 20 ms, since waitpid has no time limit of its own. On false the child has not
    // been collected and `status` holds nothing useful.
    static bool wait_for(pid_t pid, std::chrono::seconds limit, int& status) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid, &status, WNOHANG) == pid) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::filesystem::path folder_;
    std::string socket_;
    pid_t pid_ = 0;
    // Empty means that the scheduler is up; instance() decides by this alone.
    std::string failure_;
};

}  // namespace printing::testing
