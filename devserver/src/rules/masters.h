#pragma once

#include <vector>

#include "collections.h"

namespace devserver {

// The collection entries of the masters and parties: items, batches (read only),
// manufacturers, generics, categories, taxes, customers, suppliers, doctors,
// patients and branches.
std::vector<Entry> master_entries();

// The generic routes of those entries.
void register_masters(Router& router, Store& store, Clock clock);

}  // namespace devserver
