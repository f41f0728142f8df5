#pragma once

#include <cstdint>
#include <string>

#include "clock.h"
#include "store.h"

namespace devserver {

struct SeededSales {
    int64_t wanted = 0;
    int64_t booked = 0;
    double seconds = 0;  // how long the booking took
    std::string refused;  // the first refusal's message, when a bill was refused
};

// Books `count` made-up counter sales of the demo shop's cashier in its home branch, spread
// over the 90 days up to the shop's now, oldest first, each through the counter's booking
// path (so bill numbers, invoice years and the stock ledger are what the counter makes), a
// batch of bills to a transaction and each bill under its own savepoint. Lines are drawn from the branch's unexpired batches with a fixed
// seed, so the same count gives the same history; a batch running short is first restocked
// with an adjustment movement. Most bills are cash walk-ins, some UPI or credit bills of
// customers.
SeededSales seed_sales(Store& store, int64_t count, const Clock& clock);

}  // namespace devserver
