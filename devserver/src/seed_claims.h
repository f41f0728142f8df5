#pragma once

#include <cstdint>

#include "clock.h"
#include "store.h"

namespace devserver {

// The demo shop's claims on Mysuru Medico Distributors (an inter-state supplier): two unpaid
// bills of last month that brought in an expired batch (Allerfree Syrup), a near-expiry one
// (Tramacip 50 Capsule) and one far from expiry (Azee Suspension 15ml); a pending claim memo
// of 500 (a delivery challan for broken goods not in stock) and one received in full by a
// credit note. Booked through the real rules, inside the seed's write, after the books.
void seed_demo_claims(Db& db, int64_t company, int64_t branch, const ShopTime& at);

}  // namespace devserver
