#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "router.h"

namespace devserver {

// The relay role: a development stand-in for the relay that carries sealed requests
// between paired devices and their shop's server. It holds no key and sees only sealed
// text.
struct RelayConfig {
    std::vector<std::pair<std::string, std::string>> shops;  // shop code -> the shop channel's token
    int64_t timeout_ms = 30000;        // a request the shop has not answered by then fails with 504
    int64_t send_wait_ms = 2000;       // how long /bridge/send waits for the answer
    int64_t result_wait_ms = 20000;    // how long /bridge/result/{id} waits
    int64_t next_wait_ms = 8000;       // how long the shop channel's poll waits for work
    int64_t online_window_ms = 10000;  // a shop is online when its channel polled this recently
    int64_t keep_ms = 120000;          // how long a result stays after it came back
    size_t max_pending = 10000;        // requests waiting at once, all shops together
    size_t batch = 16;                 // requests handed to the shop per poll
};

class RelayHub;

// Wakes every waiting poll so that the server can stop at once.
void stop_relay(RelayHub& hub);

// GET /bridge/status, POST /bridge/send, GET /bridge/result/{id} for devices, and
// GET /bridge/shop/next, POST /bridge/shop/answer for the shops (Bearer shop token).
std::shared_ptr<RelayHub> register_relay(Router& router, RelayConfig config);

// "code=token[,code=token...]": the --relay-shop and QV_DEVSERVER_RELAY_SHOPS form.
// Answers an error text, empty when all is well.
std::string parse_relay_shops(const std::string& text, std::vector<std::pair<std::string, std::string>>& out);

}  // namespace devserver
