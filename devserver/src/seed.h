#pragma once

#include <cstdint>
#include <string>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// Fills an empty database with the demo pharmacy: company, branch, financial year,
// roles, one user per role (all with `password`), masters, items, batches dated from
// today, customers, suppliers, doctors. Answers false (and changes nothing) when the
// database already holds a company.
bool seed_demo(Store& store, const std::string& password, Clock clock);

// The last day of the month that holds `t` + `days` days (yyyy-mm-dd): how seeded
// batches are dated.
std::string expiry_from(int64_t t, int64_t days);

// The financial year (April to March) that holds `t`, as the financial_years record.
json financial_year_record(int64_t t);

// The demo data as shipped (seed/demo.json).
const std::string& demo_seed_json();

}  // namespace devserver
