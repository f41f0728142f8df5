#pragma once

#include <string>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// The text a purge must be confirmed with, typed exactly.
extern const char* const kPurgeConfirmText;

// The day `years` calendar years before `date` (yyyy-mm-dd); 29 February falls back to the 28th.
std::string years_before(const std::string& date, int years);

// GET /data-retention: the record kinds with their counts older than the retention periods,
// the cut-off days, the last backup and the confirmation text.
// POST /data-retention/purge (settings.manage): with `confirm` equal to the confirmation text
// and a successful backup run within 24 hours, deletes the purgeable kinds (logs) older than
// `logs_before`. Bills, purchases and vouchers are only counted, never deleted.
void register_data_retention(Router& router, Store& store, Clock clock);

}  // namespace devserver
