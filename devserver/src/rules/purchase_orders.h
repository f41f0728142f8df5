#pragma once

#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// Purchase orders of the branch.
//
// GET /purchase-orders, /purchase-orders/{id} (purchase_orders.manage, purchase.create,
// purchase.view): the list filters `status` (one of `draft`, `sent`, `partial`, `received`,
// `cancelled`; any other word is a 422) and `supplier_id`; rows carry `items_count` and
// `total`, the detail `supplier` {name, address, city, phone, gstin}.
//
// POST /purchase-orders (purchase_orders.manage): the company's supplier and items, each
// quantity above 0, free and rate at least 0, notes at most 1000 characters; stored as
// `draft` with "PO-{yyyy}-{6 digits}" and total = round2(Σ quantity × rate).
//
// PUT /purchase-orders/{id}/status (purchase_orders.manage): draft → sent | cancelled,
// sent → partial | received | cancelled, partial → received | cancelled; anything else is a
// 422 naming both statuses. Purchases received against an order move it too (purchases.h).
//
// GET /purchase-orders/suggestions (purchase_orders.manage) [supplier_id]: the active items
// with a reorder level above 0 whose stock in the branch is at or below it (with a supplier:
// only those last bought from it), see docs/devserver.md.
void register_purchase_orders(Router& router, Store& store, Clock clock);

}  // namespace devserver
