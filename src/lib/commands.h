#pragma once
// The native command table and its dispatch: ten names; app_exit and toggle_fullscreen
// run inline on the main thread, the other eight as tasks of the runtime with their
// bodies on the blocking pool, each answer brought back to the main thread.

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "lib/close.h"
#include "lib/command_body.h"
#include "lib/runtime.h"
#include "shell/shell.h"

namespace host {

inline constexpr std::array<std::string_view, 10> command_names = {
    "app_exit",  "toggle_fullscreen", "app_update_check",  "app_update_install",  "print_raw",
    "print_tcp", "list_printers",     "local_server_ping", "local_server_ensure", "lan_discover",
};

bool is_command_name(std::string_view name);

std::string not_found_text(std::string_view name);

// Runs a body and turns what it throws into its error text.
CommandResult run_body(const BlockingBody& body, std::string_view name, const nlohmann::json& args);

class Commands : public CommandTable {
public:
    Commands(Runtime& runtime, CloseState& close);
    void add_blocking(std::string name, BlockingBody body) override;

    // The shell's command handler: false for a name that is not one of the ten.
    bool dispatch_command(shell::App& app, shell::Invocation& call);

private:
    Runtime& runtime_;
    CloseState& close_;
    std::map<std::string, BlockingBody, std::less<>> bodies_;
};

shell::Response to_response(CommandResult result);

}  // namespace host
