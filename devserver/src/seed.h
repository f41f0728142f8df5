#pragma once

#include <cstdint>
#include <string>

#include "clock.h"
#include "store.h"

namespace devserver {

// Fills an empty database with the demo pharmacy: company, branch, financial year,
// roles, one user per role (all with `password`), masters, items, batches dated from
// today, customers, suppliers, doctors. Answers false (and changes nothing) when the
// database already holds a company.
// With `empty_shop` the company starts as a new shop does: users, branches, taxes, customers
// and doctors, but no manufacturers, generics, categories, suppliers, items or documents.
// `items_mode` ("shared" or "own") is written into the company's settings when given.
struct SeedShape {
    bool empty_shop = false;
    std::string items_mode;
};
bool seed_demo(Store& store, const std::string& password, Clock clock, const SeedShape& shape = {});

// The last day of the month that holds `t` + `days` days (yyyy-mm-dd): how seeded
// batches are dated.
std::string expiry_from(int64_t t, int64_t days);

// The demo data as shipped (seed/demo.json).
const std::string& demo_seed_json();

}  // namespace devserver
