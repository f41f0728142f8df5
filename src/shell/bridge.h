#pragma once
// The script bridge: the script placed in the page (window.qvHost, window.qvHostLink),
// and the route of one message from the page to the command handler through the
// permission check.

#include <string>
#include <string_view>

#include "shell/shell.h"

namespace shell {

// Installed at document start in the top frame.
std::string_view bridge_script();

// The script that delivers a host event to the page's listeners.
std::string emit_script(std::string_view event, const nlohmann::json& payload);

// The permission check for one call: nothing when allowed, else the refusal text.
// `page_uri` is what the web view reports for its top page; `trusted` is the origin of
// the embedded page (or, in a development build, of the development server).
std::optional<std::string> check_permission(std::string_view command, std::string_view window_label,
                                            std::string_view page_uri, std::string_view trusted);

// One message from the page: JSON text {cmd, args}. Answers through `respond`, now or
// later: the check's refusal, the listener registration, the handler's answer, or
// "Command {name} not found" when the handler does not know the name.
void route_message(App& app, const CommandHandler& handler, Window& window, std::string_view page_uri,
                   std::string_view trusted, std::string_view message, std::function<void(Response)> respond);

}  // namespace shell
