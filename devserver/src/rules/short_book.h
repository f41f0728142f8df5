#pragma once

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// The short book: items running out, noted for re-ordering, kept as records of "short_book"
// in the branch that noted them. An entry: {item_id (or null for a name not in the item
// master), item_name, quantity, supplier_id, supplier {name} or null, note, source (sales or
// manual), added_by {name}, user_id, created_at, status (open, ordered or closed),
// purchase_order {po_no} or null}.
//
// POST /short-book (orders.manage, sales.create or purchase_orders.manage): {item_id or
// item_name, quantity > 0, supplier_id, note, source}. An open entry of the branch for the
// same item (without an item: the same trimmed name in any letter case) takes the quantity
// and answers {data, merged: true}; else a new open entry, 201 {data, merged: false}.
//
// GET /short-book (the same rights): page, per_page (100), search (item name, note),
// status (open, ordered or closed, else 422). DELETE /short-book/{id}: open entries only.
// POST /short-book/status {ids, status: closed}: the open ones among the ids are closed.
// POST /short-book/purchase-orders {ids} (purchase_orders.manage): the open ones among the
// ids grouped by supplier (the entry's, else that of the item's latest purchase in the
// branch) into one draft purchase order each, the same item summed, at its last purchase
// rate; the entries become `ordered` with purchase_order {po_no}. An entry without an item
// or without any supplier is a 422 naming it, and nothing is made. For both, an id that is
// not an entry of the branch is a 422 and nothing changes.
void register_short_book(Router& router, Store& store, Clock clock);

// Demo entries: open ones from the counter and by hand (one not in the item master), a
// closed one and one ordered on a purchase order.
void seed_demo_short_book(Db& db, int64_t company, int64_t branch, const ShopTime& at);

}  // namespace devserver
