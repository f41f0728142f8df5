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
    int64_t keep_ms = 120000;          // how long an answer or a time-out waits to be fetched
    size_t max_waiting = 10000;        // unanswered requests at once, all shops together
    size_t max_waiting_per_shop = 1000;
    size_t max_waiting_per_device = 100;  // per (shop, device id)
    size_t max_bytes = 512u << 20;        // sealed text held (requests and answers), all shops together
    size_t max_bytes_per_shop = 128u << 20;
    size_t batch = 16;              // requests handed to the shop per poll
    size_t batch_bytes = 8u << 20;  // a poll takes more than one request only while they fit in this
};

// The largest /bridge/send body that carries a request whose own body has `body_limit`
// bytes: the body in base64 inside the envelope, sealed, in base64 again, in the send's
// JSON. The relay role takes this as its request size limit.
size_t relay_send_limit(int64_t body_limit);

class RelayHub;

// Wakes every waiting poll so that the server can stop at once.
void stop_relay(RelayHub& hub);

// GET /bridge/status, POST /bridge/send, GET /bridge/result/{id} for devices, and
// GET /bridge/shop/next, POST /bridge/shop/answer, PUT /bridge/shop/devices for the shops
// (Bearer shop token).
std::shared_ptr<RelayHub> register_relay(Router& router, RelayConfig config);

// "code=token[,code=token...]": the --relay-shop and QV_DEVSERVER_RELAY_SHOPS form.
// Answers an error text, empty when all is well.
std::string parse_relay_shops(const std::string& text, std::vector<std::pair<std::string, std::string>>& out);

}  // namespace devserver
