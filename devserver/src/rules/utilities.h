#pragma once

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// The maintenance tools (`utilities.manage`): the transaction lock, batch corrections and
// batch-to-batch transfers through the stock ledger, the books check, min/max order levels
// from invoiced quantities, rack location changes, the clean-up of negative and expired
// empty batches, and the sign-ins active in the last 15 minutes.
void register_utilities(Router& router, Store& store, Clock clock);

// Order levels from `sold` units over `days` days: ⌈sold / days × level_days⌉.
double order_level(double sold, int64_t days, int64_t level_days);

}  // namespace devserver
