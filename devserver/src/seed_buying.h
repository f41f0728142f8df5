#pragma once

#include <cstdint>
#include <string>

#include "clock.h"
#include "store.h"

namespace devserver {

// The demo shop's buying side for the purchase history, orders and TDS: a user who may only
// read purchases (purchases@example.com, role "Purchase Viewer"), suppliers with a TDS rate
// of 1 % and of 0, items at and below their reorder level, and bills of last month (one with
// a line of 7, a line whose batch sold down to 2 and a line partly returned; one cancelled;
// one from a distributor's file) booked with their stock movements. Runs inside the seed's
// write.
void seed_demo_buying(Db& db, int64_t company, int64_t branch, const std::string& password_hash, const ShopTime& now);

}  // namespace devserver
