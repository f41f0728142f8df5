#pragma once

#include "collections.h"
#include "router.h"
#include "store.h"

namespace devserver {

// The shop's small registers: branches (code unique per company, `is_main` the company's
// first branch and read-only), financial years (exactly one current, locked years),
// statutory registrations (/licences) and assets with their maintenance dates (/assets).
// Branch, licence and asset writes need `mediadmin.manage`; year writes `settings.manage`.
std::vector<Entry> register_entries();
void register_registers(Router& router, Store& store, Clock clock);

// Whether a financial-year name is acceptable: 1 to 20 characters.
bool year_name_fits(const std::string& name);

}  // namespace devserver
