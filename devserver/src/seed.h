#pragma once

#include <cstdint>
#include <string>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// Fills an empty database with the demo pharmacy: company, two branches, the previous
// financial year (closed) and the current one (open), roles, one user per role (all with
// `password`), masters, items, customers, patients, suppliers, doctors, and batches in
// both branches dated from the shop's day, each with an opening stock movement. With
// `second_company`, also a second company with its own administrator and one item (a
// server of two companies names no shop before sign-in). Answers false (and changes
// nothing) when the database already holds a company.
// With `empty_shop` the first company starts as a new shop does: users, branches, taxes,
// customers and doctors, but no manufacturers, generics, categories, suppliers, items or
// documents. `items_mode` ("shared" or "own") is written into its settings when given.
struct SeedShape {
    bool empty_shop = false;
    std::string items_mode;
};
bool seed_demo(Store& store, const std::string& password, const Clock& clock, bool second_company = false,
               const SeedShape& shape = {});

// The last day of the month that holds the shop's day `today` + `days` days
// (yyyy-mm-dd): how seeded batches are dated.
std::string expiry_from(const std::string& today, int64_t days);

// The financial year (April to March) that holds the shop's day `today`, open, as the
// financial_years record.
json financial_year_record(const std::string& today);

// The demo data as shipped (seed/demo.json).
const std::string& demo_seed_json();

}  // namespace devserver
