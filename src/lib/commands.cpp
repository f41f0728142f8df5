/*
 * Routes a call from the page to its native code and sends back one response. dispatch_command
 * answers the two window and exit commands itself and looks up the others in the table filled by
 * add_blocking. A found body travels through the runtime to the blocking pool, where run_body
 * turns exceptions into error texts, and the response is then posted to the main thread.
 */
#include "lib/commands.h"

#include <algorithm>

namespace host {

bool is_command_name(std::string_view name) {
    return std::find(command_names.begin(), command_names.end(), name) != command_names.end();
}

std::string not_found_text(std::string_view name) {
    std::string text = "Command ";
    text.append(name).append(" not found");
    return text;
}

CommandResult run_body(const BlockingBody& body, std::string_view name, const nlohmann::json& args) {
    try {
        ArgReader reader(name, args);
        return body(reader);
    } catch (const ArgError& e) {
        return CommandResult::failure(e.what());
    } catch (const std::exception& e) {
        return CommandResult::failure(e.what());
    } catch (...) {
        // Something thrown that is no std::exception carries no text, so the name stands in:
        // "print_raw failed".
        return CommandResult::failure(std::string(name) + " failed");
    }
}

shell::Response to_response(CommandResult result) {
    return {result.ok, std::move(result.value), std::move(result.error)};
}

Commands::Commands(Runtime& runtime, CloseState& close) : runtime_(runtime), close_(close) {}

// A second registration under the same name replaces the first. Names are not checked here, but
// dispatch_command refuses those outside command_names before it looks at the table.
void Commands::add_blocking(std::string name, BlockingBody body) { bodies_[std::move(name)] = std::move(body); }

bool Commands::dispatch_command(shell::App& app, shell::Invocation& call) {
    if (!is_command_name(call.command)) return false;

    if (call.command == "app_exit") {
        app_exit(app, close_);
        call.respond({true, nullptr, {}});
        return true;
    }
    if (call.command == "toggle_fullscreen") {
        if (!call.window) {
            call.respond({false, nullptr, "the invoking window is gone"});
            return true;
        }
        const bool next = !call.window->is_fullscreen();
        call.window->set_fullscreen(next);
        call.respond({true, next, {}});
        return true;
    }

    auto it = bodies_.find(call.command);
    if (it == bodies_.end()) {
        // A listed name without a registered body is still handled: it gets an error answer and
        // true, unlike an unlisted name.
        call.respond({false, nullptr, not_found_text(call.command)});
        return true;
    }
    // The task hands the body to the blocking pool; the answer goes back to the main
    // thread, where the responder may touch the web view.
    runtime_.spawn([this, &app, body = it->second, name = call.command, args = std::move(call.args),
                    respond = std::move(call.respond)]() mutable {
        // The job owns its body, name, arguments and responder, since the invocation may be gone
        // when it runs. The app is held by reference and must outlive the job.
        runtime_.spawn_blocking([&app, body = std::move(body), name = std::move(name), args = std::move(args),
                                 respond = std::move(respond)]() mutable {
            auto response = to_response(run_body(body, name, args));
            app.post_to_main([respond = std::move(respond), response = std::move(response)]() mutable {
                respond(std::move(response));
            });
        });
    });
    return true;
}

}  // namespace host
