#pragma once

#include <cstdint>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// GET /items/{id}/alternatives: the other active items of the same composition or generic,
// with their batches and stock in the caller's branch.
// GET /items/{id}/supplier-rates: per supplier, the item's last purchase line and what one
// received unit cost after discount and free goods, cheapest first.
// Register before the generic collection routes.
void register_item_rates(Router& router, Store& store);

// Books the demo purchases (the seed's "purchases": supplier, invoice, days from the shop's day,
// lines naming items) into an empty purchase book; answers how many it stored. Does
// nothing when the company already has purchases. An unknown item or supplier name is an
// error of the seed and throws.
int seed_demo_purchases(Db& db, int64_t company, int64_t branch, const json& purchases, const ShopTime& now);

}  // namespace devserver
