// The native command table without the shell: one JSON command a line on standard
// input, {"cmd": name, "args": {...}}, answered by one line on standard output,
// {"ok": true, "result": ...} or {"ok": false, "error": "..."}. Commands go through the
// host's own table and dispatch (tasks, blocking pool, answers on the main thread),
// one at a time in the order given. Names outside the table get the shell's refusal.
// For checking the native services from scripts on any system, without a window.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "lan/commands.h"
#include "lib/close.h"
#include "lib/commands.h"
#include "lib/runtime.h"
#include "localserver/commands.h"
#include "printing/commands.h"

namespace {

// A shell application without windows: main-thread jobs run in the reading loop.
class HeadlessApp final : public shell::App {
public:
    shell::Window* window(std::string_view) override { return nullptr; }
    bool emit(std::string_view, const nlohmann::json&) override { return false; }
    void exit(int code) override {
        std::lock_guard lock(mutex_);
        exit_code_ = code;
    }
    void post_to_main(std::function<void()> job) override {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        posted_.notify_all();
    }
    std::optional<std::string> create_tray(shell::TrayConfig) override { return std::string("no tray here"); }

    // Runs main-thread jobs until `done` holds.
    void run_until(const std::function<bool()>& done) {
        while (!done()) {
            std::unique_lock lock(mutex_);
            posted_.wait(lock, [&] { return !jobs_.empty(); });
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
        }
    }

    std::optional<int> exit_code() {
        std::lock_guard lock(mutex_);
        return exit_code_;
    }

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> jobs_;
    std::optional<int> exit_code_;
};

nlohmann::ordered_json failure(std::string text) {
    nlohmann::ordered_json line;
    line["ok"] = false;
    line["error"] = std::move(text);
    return line;
}

nlohmann::ordered_json answer(HeadlessApp& app, host::Commands& commands, const std::string& text) {
    nlohmann::json request = nlohmann::json::parse(text, nullptr, false);
    if (request.is_discarded() || !request.is_object() || !request.contains("cmd") || !request["cmd"].is_string())
        return failure("each line must be one JSON object {\"cmd\": name, \"args\": {...}}");
    // Moved out, never copied: a copy would walk the whole value.
    nlohmann::json args = nlohmann::json::object();
    if (auto it = request.find("args"); it != request.end() && !it->is_null()) args = std::move(*it);
    if (!args.is_object()) return failure("\"args\" must be a JSON object");

    std::optional<shell::Response> response;
    shell::Invocation call;
    call.command = request["cmd"].get<std::string>();
    call.args = std::move(args);
    call.respond = [&response](shell::Response r) { response = std::move(r); };
    const std::string name = call.command;
    // The shell refuses every name outside the table before dispatch; so does this runner.
    if (!host::is_command_name(name)) return failure("Command " + name + " not allowed by ACL");
    if (!commands.dispatch_command(app, call)) return failure(host::not_found_text(name));
    app.run_until([&] { return response.has_value(); });

    nlohmann::ordered_json line;
    line["ok"] = response->ok;
    if (response->ok) {
        line["result"] = std::move(response->value);
    } else {
        line["error"] = std::move(response->error);
    }
    return line;
}

}  // namespace

int main() {
#ifdef _WIN32
    // Lines end in a line feed alone, as on every other system.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::ios::sync_with_stdio(false);
    HeadlessApp app;
    host::Runtime runtime;
    host::Commands commands(runtime, host::close_state());
    printing::register_commands(commands);
    lan::register_commands(commands);
    localserver::register_commands(commands);

    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        std::cout << answer(app, commands, line).dump() << '\n' << std::flush;
        if (auto code = app.exit_code()) {
            std::fflush(nullptr);
            std::_Exit(*code);
        }
    }
    // Blocking jobs may still run (none should); the process ends without waiting.
    std::cout << std::flush;
    std::fflush(nullptr);
    std::_Exit(0);
}
