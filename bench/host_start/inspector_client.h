#pragma once
// Just enough of WebKit's remote inspector (WEBKIT_INSPECTOR_HTTP_SERVER) to ask a page
// one question: an HTTP listing of targets, one WebSocket, Runtime.evaluate through
// Target.sendMessageToTarget, and Runtime.awaitPromise.

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace bench_host {

class InspectorClient {
public:
    ~InspectorClient();
    // Waits (up to `patience`) for a page whose address starts with `url_prefix`.
    bool connect(int port, const std::string& url_prefix, std::chrono::milliseconds patience);
    // Evaluates an expression that yields a promise and answers its settled value.
    std::optional<nlohmann::json> await_value(const std::string& expression);

private:
    bool send_text(const std::string& text);
    std::optional<std::string> read_message();
    std::optional<nlohmann::json> call(const std::string& method, nlohmann::json params);

    int fd_ = -1;
    std::string buffer_;
    std::string target_;
    int next_id_ = 1;
};

}  // namespace bench_host
