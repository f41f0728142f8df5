#pragma once

#include <map>
#include <string>
#include <utility>

#include "clock.h"
#include "rules/final_invoices.h"
#include "router.h"
#include "store.h"

namespace devserver {

// GET /dashboard (dashboard.view): the figures of the active branch's day in one answer.
//   cards         today's final invoices (net, count) and their profit (taxable value less
//                 cost × quantity), purchase bills dated today, stock at cost and the stock
//                 screen's alert counts, what customers owe and what is owed to suppliers
//                 (each party's balance on its own side only), cash and bank from the books,
//                 purchase orders draft, sent or partial, and payroll rows not yet paid
//   sales_trend   14 days ending today, oldest first (sales and purchases by bill date),
//                 days without business as 0
//   payment_modes this month's collections by mode, cash net of change
//   expiring      batches in stock expiring from 30 days ago to 90 days ahead, 20 at most
//   top_items     the 10 best-selling items of 30 days by amount
// The day is the shop's (the clock's zone).
void register_dashboard(Router& router, Store& store, Clock clock);

// The index of the sales by branch and bill date that the day's figures and the reports read.
std::vector<Migration> dashboard_migrations();

// Collections of the branch's final invoices dated from `from` to `to` by payment mode, in
// the order the modes first appear; cash net of the change given back: [{mode, total}].
json payment_mode_totals(Db& db, const Principal& who, const std::string& from, const std::string& to);

// The 10 best-selling items of the branch's final invoices dated from `from` to `to`, by amount
// (then item id): [{item_id, name, qty, amount}], read from the kept item totals.
json top_items(Db& db, const Principal& who, const std::string& from, const std::string& to);

// Net (rupees, unrounded) and count of the branch's final invoices per bill date from `from` to
// `to`, days without bills left out.
std::map<std::string, std::pair<double, int64_t>> sales_by_day(Db& db, const Principal& who, const std::string& from,
                                                               const std::string& to);

}  // namespace devserver
