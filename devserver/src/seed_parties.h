#pragma once

#include <cstdint>
#include <string>

#include "clock.h"
#include "store.h"

namespace devserver {

// The demo shop's settlements and the counter's pharmacist, after the books are seeded:
// the credit customer's part receipt settles his oldest bills; the supplier "Sahyadri
// Pharma" has bills "B1" (30 days back) and "B2" (15 days back) paid by one cheque payment
// (reference "CHQ 445566", 7 days back) that settles both and leaves 250 on account; the
// role "Counter Pharmacist" (patients.view, masters.manage, no patients.medical) with the
// user pharmacist@example.com.
void seed_demo_parties(Db& db, int64_t company, int64_t branch, const std::string& password_hash, const ShopTime& at);

// --seed-parties N: customers "Party 000001"… (code P000001…), each with a cash receipt of
// 100 + (i mod 900) rupees on one of the last 28 days, posted and settled as entered ones.
void seed_bulk_parties(Store& store, int64_t count, const Clock& clock);

}  // namespace devserver
