#pragma once

#include <cstdint>
#include <string>

#include "collections.h"
#include "router.h"
#include "store.h"

namespace devserver {

// The collection of offers: item and company schemes (buy N get M free, a line discount)
// and bill schemes (a discount from a bill value). Stored as {name, type, is_active,
// item_id, manufacturer_id, buy_qty, free_qty, discount_percent, min_bill_value,
// from_date, to_date}; reads embed `item` {name} and `manufacturer` {name}.
Entry scheme_entry();

// Whether a stored scheme is switched on and valid on the date (yyyy-mm-dd); a missing
// start or end leaves that side open.
bool scheme_valid_on(const json& scheme, const std::string& date);

// GET /schemes/active?date= (the schemes the bill applies that day, in id order), then the
// collection routes of /schemes with the checks of a scheme's members on writes.
void register_schemes(Router& router, Store& store, Clock clock);

// The demo shop's offers: an item scheme 10 + 1, a company scheme, bill schemes 5 % from
// 1000 and 8 % from 2000, a kit with one item out of stock, and 300 loyalty points for a
// regular customer. Items and customers are found by name among the seeded records.
void seed_demo_offers(Db& db, int64_t company, const std::string& now);

}  // namespace devserver
