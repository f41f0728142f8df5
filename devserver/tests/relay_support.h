#pragma once

// Shared by the pairing and relay tests: a demo shop restarted with relay options,
// pairing-text reading and envelope sealing as a paired device does it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "api_fixture.h"
#include "relay_crypto.h"

namespace devserver::testing {

// The demo shop's channel token at the relay of the relay tests.
inline const std::string kToken = "shop-token-0123456789abcdef";

// Waits for a condition without asserting on time; false only after a generous cap.
inline bool eventually(const std::function<bool()>& cond) {
    for (int i = 0; i < 600; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return cond();
}

// The demo shop started again on the same data with `tweak` applied to its options.
inline void restart_with(DemoShop& shop, const std::function<void(Options&)>& tweak) {
    shop.server.reset();
    Options o;
    o.data_dir = (shop.dir.path / "data").string();
    o.web_root = (shop.dir.path / "web").string();
    o.port = 0;
    tweak(o);
    auto clock = shop.now;
    shop.server = std::make_unique<RunningServer>(o, [clock] { return clock->load(); });
}

// The JSON inside a pairing text; null when the text is not one.
inline json read_pairing(const std::string& text) {
    const std::string prefix = "QVPAIR:";
    if (text.rfind(prefix, 0) != 0) return nullptr;
    auto raw = relay_crypto::base64_decode(text.substr(prefix.size()));
    if (!raw) return nullptr;
    json j = json::parse(*raw, nullptr, false);
    return j.is_discarded() ? json(nullptr) : j;
}

// A request envelope as the page builds it, members in the page's order.
inline std::string envelope_text(int64_t ts, const std::string& nonce, const std::string& method,
                                 const std::string& path, const nlohmann::ordered_json& headers,
                                 const std::optional<std::string>& body = std::nullopt) {
    nlohmann::ordered_json env;
    env["ts"] = ts;
    env["nonce"] = nonce;
    env["method"] = method;
    env["path"] = path;
    env["headers"] = headers;
    env["body"] = body ? nlohmann::ordered_json(relay_crypto::base64_encode(*body)) : nlohmann::ordered_json(nullptr);
    return env.dump();
}

inline std::string fresh_nonce() {
    return relay_crypto::base64_encode(crypto::random_bytes(16));
}

}  // namespace devserver::testing
