#pragma once

#include <functional>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// Stock transfers between the branches of a company (collection `transfers`, numbered
// "TRF-{yyyy}-{nnnnnn}"): drafted, submitted, approved, dispatched by the sending branch
// (lines left on automatic choice take the earliest expiry first, split over batches where
// one falls short; `transfer_out`), received by the receiving branch (the dispatched
// quantity comes in as `transfer_in`, then damaged and short stock goes out as `damage`),
// or rejected or cancelled on the way. Which user may take which action, in which status
// and branch, is one table (`transfer_can`), sent with each transfer as `can` and checked
// again on every POST. Reads: any `transfers.*` right; only transfers touching the active
// branch.
void register_transfers(Router& router, Store& store, Clock clock);

}  // namespace devserver
