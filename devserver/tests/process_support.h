/*
 * Runs the server binary in a child process whose standard output is a pipe, and reads that pipe
 * until the listening line gives the port the test connects to. A test then signals the child or
 * waits for it, which clears the pid; otherwise the destructor kills and reaps it. Copying is
 * deleted, since two owners would kill one child and close one descriptor twice.
 */
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace devserver::testing {

// The built server as a child process, on a free port it prints on stdout.
struct Process {
    pid_t pid = -1;
    int out_fd = -1;
    int port = 0;
    std::string output;

    explicit Process(std::vector<std::string> args, const std::string& stderr_file = "/dev/null",
                     bool wait_for_port = true) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            FILE* err = std::fopen(stderr_file.c_str(), "w");
            if (err) dup2(fileno(err), 2);
            close(fds[0]);
            std::vector<char*> argv;
            std::string bin = QV_DEVSERVER_BINARY;
            argv.push_back(bin.data());
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            // A password set in the environment of the test run would otherwise reach the server
            // and hide a missing one.
            unsetenv("QV_DEVSERVER_ADMIN_PASSWORD");
            execv(bin.c_str(), argv.data());
            // Reached when execv fails; the parent then reads end of file instead of a port.
            _exit(127);
        }
        // While the parent held this end, a dead child would give no end of file.
        close(fds[1]);
        out_fd = fds[0];
        if (!wait_for_port) return;
        const std::regex listening("listening on http://[0-9.]+:([0-9]+)/");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::smatch m;
        while (!std::regex_search(output, m, listening)) {
            pollfd p{out_fd, POLLIN, 0};
            if (std::chrono::steady_clock::now() > deadline || poll(&p, 1, 1000) < 0)
                throw std::runtime_error("the server did not start: " + output);
            if (!(p.revents & (POLLIN | POLLHUP))) continue;
            char buf[512];
            ssize_t n = read(out_fd, buf, sizeof buf);
            if (n <= 0) throw std::runtime_error("the server ended before listening: " + output);
            output.append(buf, static_cast<size_t>(n));
        }
        port = std::stoi(m[1]);
    }
    ~Process() {
        // With pid -1, kill would signal every process it may reach.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out_fd >= 0) close(out_fd);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Sends a signal and waits for the exit; answers the exit code (-1 when killed).
    int stop(int sig) {
        kill(pid, sig);
        return wait_exit();
    }
    int wait_exit() {
        int status = 0;
        waitpid(pid, &status, 0);
        // Reaped: the number may now belong to another process.
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

}  // namespace devserver::testing
