#pragma once

#include <cstdint>

#include "clock.h"
#include "store.h"

namespace devserver {

// Writes `count` made-up rows of the demo shop's message log, spread over the current month up
// to the shop's now: WhatsApp, SMS and e-mail in turn, most sent, some failed or logged.
void seed_messages(Store& store, int64_t count, const Clock& clock);

}  // namespace devserver
