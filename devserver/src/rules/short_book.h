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
void register_short_book(Router& router, Store& store, Clock clock);

}  // namespace devserver
