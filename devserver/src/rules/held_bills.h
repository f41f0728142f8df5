#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// Largest payload of a held bill, in bytes of its JSON text.
constexpr size_t kHeldBillPayloadLimit = 1024 * 1024;

// The JSON text of one member of a JSON object's text, exactly as it was sent (the last
// one when the name repeats). `object_text` must already be known to be a valid object.
std::optional<std::string_view> raw_member(std::string_view object_text, const std::string& name);

std::vector<Migration> held_bill_migrations();

// GET /held-bills, POST /held-bills {label, payload, amount}, DELETE /held-bills/{id}:
// the parked bills of the user's company and working branch. The payload is kept as the
// text that was sent and answered byte for byte.
void register_held_bills(Router& router, Store& store, Clock clock);

}  // namespace devserver
