/*
 * Stands in for the shell's application and window so that a test can drive host code and then
 * look at what it did. Outgoing calls land in public fields, while has_window, emit_ok and
 * tray_error choose the answers the code gets. Only the job queue is guarded by the mutex:
 * post_to_main may run on another thread while the test's thread drains the queue through
 * run_posted.
 */
#pragma once
// A shell application without a display: records emits, exits, tray and main-thread jobs.

#include <condition_variable>
#include <deque>
#include <mutex>

#include "shell/shell.h"

namespace host_test {

struct FakeWindow : shell::Window {
    std::string name = "main";
    bool fullscreen = false;
    int shown = 0, focused = 0;
    const std::string& label() const override { return name; }
    void show() override { ++shown; }
    void focus() override { ++focused; }
    bool is_fullscreen() const override { return fullscreen; }
    void set_fullscreen(bool on) override { fullscreen = on; }
};

struct FakeApp : shell::App {
    FakeWindow main_window;
    bool has_window = true;
    bool emit_ok = true;
    std::vector<std::pair<std::string, nlohmann::json>> emitted;
    std::vector<int> exits;
    std::optional<shell::TrayConfig> tray;
    std::optional<std::string> tray_error;

    std::mutex mutex;
    std::condition_variable posted_cv;
    std::deque<std::function<void()>> posted;

    shell::Window* window(std::string_view label) override {
        return has_window && label == main_window.name ? &main_window : nullptr;
    }
    bool emit(std::string_view event, const nlohmann::json& payload) override {
        // Recorded even when emit_ok is false, so a refused emit can still be inspected.
        emitted.emplace_back(std::string(event), payload);
        return emit_ok;
    }
    void exit(int code) override { exits.push_back(code); }
    void post_to_main(std::function<void()> job) override {
        std::lock_guard lock(mutex);
        posted.push_back(std::move(job));
        posted_cv.notify_all();
    }
    std::optional<std::string> create_tray(shell::TrayConfig config) override {
        if (tray_error) return tray_error;
        tray = std::move(config);
        return std::nullopt;
    }
    // Runs main-thread jobs until `count` have run.
    void run_posted(std::size_t count) {
        for (std::size_t done = 0; done < count; ++done) {
            std::unique_lock lock(mutex);
            // There is no time limit: too few posted jobs block the test here.
            posted_cv.wait(lock, [&] { return !posted.empty(); });
            auto job = std::move(posted.front());
            posted.pop_front();
            // Released before the job runs, since a job that calls post_to_main locks this mutex
            // again.
            lock.unlock();
            job();
        }
    }
};

}  // namespace host_test
