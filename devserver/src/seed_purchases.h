#pragma once

#include <cstdint>

#include "clock.h"
#include "store.h"

namespace devserver {

// The demo shop's buying side beyond its seeded bills: an interstate supplier (Karnataka,
// so its bills book IGST), and purchase orders in the branch of every status — a `partial`
// one with a fully and a partly received line, and a `sent` order of 100 lines (the items
// in turn) for the purchase entry's order load. Runs inside the seed's write.
void seed_demo_purchase_orders(Db& db, int64_t company, int64_t branch, const ShopTime& now);

}  // namespace devserver
