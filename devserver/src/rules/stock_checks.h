#pragma once

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// Stock checking by scanning: sheets of counted batches in the active branch
// (collection `stock_checks`, {check_no "SC-{yyyy}-{nnnn}", check_date, name, status
// draft|posted, lines [{id, item_id, batch_id, counted_qty, rate, system_qty, difference}]}).
// Scans add to a batch's count or set it; posting sets the book stock of every counted
// batch to its count through the stock ledger (`adjustment`, "Stock check {check_no}"), in
// one transaction, and records each line's book stock and difference.
// Rights: `utilities.manage` or `inventory.adjust`.
void register_stock_checks(Router& router, Store& store, Clock clock);

}  // namespace devserver
