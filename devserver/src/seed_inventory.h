#pragma once

#include <cstdint>
#include <string>

#include "store.h"

namespace devserver {

// The demo shop's stock views: an item for each stock filter (low: "Ornidaz 500 Tablet",
// 4 against a minimum of 10 in batch OZ2701; out: "Metrowell 400 Tablet"; an inactive item
// without stock), and "Dolokind Gel 30g" with one batch of 2 at each bucket edge (yesterday,
// 0, 30, 31, 90, 91, 180 and 181 days from `today`, batch numbers DKM1, DK0 … DK181) and
// one undated batch DKND. Stock arrives as opening movements at `now`.
void seed_inventory_demo(Db& db, int64_t company, int64_t branch, const std::string& today, const std::string& now);

}  // namespace devserver
