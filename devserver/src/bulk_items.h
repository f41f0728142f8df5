#pragma once

#include <cstdint>

#include "clock.h"
#include "store.h"

namespace devserver {

// Adds `count` made-up items to the first company, each with one to three batches in its
// first branch (13-digit batch barcodes, expiries from the shop's day, stock as opening
// movements), in one transaction. The same
// count always gives the same names, codes, barcodes and quantities, so benchmarks can run
// one list of searches against shops of different sizes.
void seed_bulk_items(Store& store, int64_t count, const Clock& clock);

}  // namespace devserver
