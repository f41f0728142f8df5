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

// Messages nested deeper than this (counting the outer object) are refused before
// they are parsed, so no reader of the arguments ever meets a deep value.
inline constexpr int max_message_depth = 64;

// Whether the JSON text nests arrays and objects no deeper than `limit`. Brackets in
// strings do not count; the text need not be valid JSON (the parser judges that).
bool nesting_within(std::string_view text, int limit);

// One message from the page: JSON text {cmd, args}. Answers through `respond`, now or
// later: "invalid message from the page" for text that is no such object or nests
// deeper than max_message_depth, the check's refusal, the listener registration, the
// handler's answer, or "Command {name} not found" when the handler does not know the
// name. Control characters of a name are shown escaped in these texts.
void route_message(App& app, const CommandHandler& handler, Window& window, std::string_view page_uri,
                   std::string_view trusted, std::string_view message, std::function<void(Response)> respond);

}  // namespace shell
