#pragma once

#include <string>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// The long list of printed reports (the report-printing screen):
//   GET /samarth-reports             {data: [{key, label, group, filters}]}, only the reports
//                                    the user may run
//   GET /samarth-reports/{key}       {data: {key, title, columns, rows, totals, note?, hours?}}
//                                    with format=csv the same as a CSV file
// The list is devserver/seed/sm-reports.json (made from the menu trees). Some reports are
// computed from stored bills, purchases, batches, parties and the books; every other key
// answers its title, no rows and a note saying so. The reports of the books need
// `reports.financial` (403 without it), the others `reports.view` or it; an unknown key 404.
// Every parameter sent is checked and bound, never written into SQL (422 under its name):
// from/to yyyy-mm-dd with from ≤ to, days whole 1-3650, amount ≥ 0, rate 0-100, limit
// 1-1000, schedule H | H1 | X | G | narcotic, type customer | supplier, supplier_id,
// customer_id, item_id, account_id the company's own, users[] at most 200 of its users.
void register_report_printing(Router& router, Store& store, Clock clock);

// The list's JSON text, built into the program.
const std::string& sm_reports_json();

}  // namespace devserver
