#pragma once

#include "clock.h"
#include "store.h"

namespace devserver {

// The demo shop's order desk: patient orders in every open status and cancelled, short-book
// entries of each kind, part-paid bills out for home delivery.
void seed_demo_order_desk(Db& db, int64_t company, int64_t branch, const ShopTime& at);

}  // namespace devserver
