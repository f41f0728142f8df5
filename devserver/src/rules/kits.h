#pragma once

#include "collections.h"
#include "router.h"
#include "store.h"

namespace devserver {

// Kits: a fixed set of medicines billed together. Stored as {code, name, description,
// is_active, items [{item_id, quantity}]}; lists add `items_count`, one kit's read adds
// `items[].item` {name}.
Entry kit_entry();

// GET /kits/{id} and /kits/{id}/bill-lines, POST and PUT with the checks of the items, then
// the collection routes. Writes need `masters.manage` or `orders.manage`.
void register_kits(Router& router, Store& store, Clock clock);

}  // namespace devserver
