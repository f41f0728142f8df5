#pragma once

#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// The standard reports of the branch, computed from stored sales, purchases, batches and the
// books:
//   GET /reports/{key} {from, to, type | schedule, format=csv}  {data: {columns, rows, totals}}
//   GET /reports/{key}/pdf {from, to, type | schedule}          the same as a text PDF
// `from`/`to` are yyyy-mm-dd with from ≤ to (default: the month so far); `type` customer |
// supplier (outstanding), `schedule` H1 | H | X | narcotic (schedule register); anything else
// is 422 on its parameter; an unknown key 404. The four books (day-book, trial-balance,
// profit-loss, balance-sheet) need `reports.financial`, the rest `reports.view` or it.
// The CSV starts with a byte-order mark, ends rows with CR LF and writes a cell that would
// start a formula with a leading apostrophe.
void register_reports(Router& router, Store& store, Clock clock);

// With `page`, the row reports (sales-register, purchase-register, stock-valuation,
// schedule-register, day-book) answer one page in the paged lists' shape {data, total,
// current_page, per_page, last_page} with the report's title, columns, totals over the whole
// period (added up by the database) and `row_count`; `per_page` 1-500 (25), `sort` one of the
// report's column keys with `dir` asc | desc, `search` a text found in a row's cells. Any other
// report refuses `page` (422). Without `page`, and for the CSV and the PDF, every row.
std::vector<Migration> report_migrations();

// The report keys, in the catalogue's order.
const std::vector<std::string>& report_keys();

// A cell as the files write it: nothing for null, money with two decimals, text as is.
std::string report_cell_text(const json& v, const std::string& type);

// One CSV cell: quoted when it holds a comma, quote or line break; formula starts guarded.
std::string report_csv_cell(const std::string& text);

}  // namespace devserver
