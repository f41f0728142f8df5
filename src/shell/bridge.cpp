/*
 * Carries calls from the page to the host's command handler and events back to the page. The
 * embedded script wraps each call as JSON text; route_message limits its nesting, parses it,
 * checks permission and only then lets the handler see it. Event listeners are kept in the page,
 * so emit_script merely produces a line of script that calls the page's own emit function. The
 * steps in route_message depend on their order, since each relies on what the one before has ruled
 * out.
 */
#include "shell/bridge.h"

#include "package/package.h"
#include "shell/origin.h"

namespace shell {

namespace {

// window.qvHost: {core: {invoke}, invoke, event: {listen}}; window.qvHostLink: {invoke, emit}.
// Calls travel as JSON text through the "qvHost" message handler; its reply is JSON
// text, and a refusal arrives as an Error whose message is the host's text.
constexpr std::string_view script = R"JS((() => {
  if (window.qvHost || !window.webkit || !window.webkit.messageHandlers || !window.webkit.messageHandlers.qvHost) return;
  const channel = window.webkit.messageHandlers.qvHost;
  const invoke = async (cmd, args) => {
    let reply;
    try {
      reply = await channel.postMessage(JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args }));
    } catch (e) {
      throw (e && typeof e.message === 'string') ? e.message : String(e);
    }
    return reply === undefined || reply === null ? null : JSON.parse(reply);
  };
  const listeners = new Map();
  let next = 1;
  const listen = async (event, handler) => {
    const id = next++;
    await invoke('event_listen', { event: String(event), handler: id });
    listeners.set(id, { event: String(event), handler });
    return async () => {
      if (!listeners.delete(id)) return;
      await invoke('event_unlisten', { event: String(event), eventId: id });
    };
  };
  const emit = (event, payload) => {
    for (const [id, l] of Array.from(listeners.entries())) {
      if (l.event !== event) continue;
      try { l.handler({ event, id, payload }); } catch (e) { setTimeout(() => { throw e; }); }
    }
  };
  const freeze = (o) => Object.freeze(o);
  const host = freeze({ core: freeze({ invoke }), invoke, event: freeze({ listen }) });
  const link = freeze({ invoke, emit });
  Object.defineProperty(window, 'qvHost', { value: host, writable: false, configurable: false, enumerable: true });
  Object.defineProperty(window, 'qvHostLink', { value: link, writable: false, configurable: false, enumerable: true });
})();)JS";

}  // namespace

// The view refers to a string literal, so it stays valid for the life of the program.
std::string_view bridge_script() { return script; }

// JSON text also works as a JavaScript expression, so dump() does all the quoting. The leading
// test makes the line do nothing in a page where the bridge was not installed.
std::string emit_script(std::string_view event, const nlohmann::json& payload) {
    return "window.qvHostLink && window.qvHostLink.emit(" + nlohmann::json(std::string(event)).dump() + ", " +
           payload.dump() + ");";
}

std::optional<std::string> check_permission(std::string_view command, std::string_view window_label,
                                            std::string_view page_uri, std::string_view trusted) {
    // Nothing the page supplies takes part: the origin is the web view's own top address.
    const auto kind = same_origin(page_uri, trusted) ? package::OriginKind::local : package::OriginKind::remote;
    return package::check_command(command, window_label, kind);
}

// One pass with a counter and no recursion, so the depth of the input costs no stack. With a limit
// of 2, "[[1]]" passes and "[[[" fails at its third bracket.
bool nesting_within(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;  // the escaped character, a quote included
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The count stays at zero for stray closing brackets; going negative would let
            // "]]][[[" open more levels than the limit allows.
            --depth;
        }
    }
    return true;
}

void route_message(App& app, const CommandHandler& handler, Window& window, std::string_view page_uri,
                   std::string_view trusted, std::string_view message, std::function<void(Response)> respond) {
    constexpr const char* invalid = "invalid message from the page";
    if (!nesting_within(message, max_message_depth)) {
        respond({false, nullptr, invalid});
        return;
    }
    // The last argument turns exceptions off, so malformed text comes back as a discarded value
    // and is tested below.
    auto parsed = nlohmann::json::parse(message, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
        respond({false, nullptr, invalid});
        return;
    }
    std::string command = parsed["cmd"].get<std::string>();
    // Comes before the listener branch and the handler, so a refused command has no effect beyond
    // its answer.
    if (auto refused = check_permission(command, window.label(), page_uri, trusted)) {
        respond({false, nullptr, *refused});
        return;
    }
    if (command == package::listen_command || command == package::unlisten_command) {
        // Listeners live in the page; the host only grants the registration.
        respond({true, nullptr, {}});
        return;
    }
    // Missing args become an empty object, but args that are present keep whatever JSON type the
    // page sent. A handler has to check the type itself.
    nlohmann::json args = parsed.contains("args") ? std::move(parsed["args"]) : nlohmann::json::object();
    // `respond` now lives in the call, so the local one must not be used any more. A handler that
    // returns false must leave call.respond intact, because the "not found" answer goes through
    // it.
    Invocation call{command, std::move(args), &window, std::move(respond)};
    if (!handler || !handler(app, call)) {
        std::string text = "Command " + package::shown_name(command) + " not found";
        call.respond({false, nullptr, text});
    }
}

}  // namespace shell
