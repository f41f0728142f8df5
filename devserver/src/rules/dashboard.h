#pragma once

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// GET /dashboard (dashboard.view): the figures of the active branch's day in one answer.
//   cards         today's final invoices (net, count) and their profit (taxable value less
//                 cost × quantity), purchases entered today, stock at cost and the stock
//                 screen's alert counts, outstanding amounts, cash and bank from the books
//   sales_trend   14 days ending today, oldest first, days without business as 0
//   payment_modes this month's collections by mode, cash net of change
//   expiring      batches in stock expiring from 30 days ago to 90 days ahead, 20 at most
//   top_items     the 10 best-selling items of 30 days by amount
// The day is the shop's (the clock's zone).
void register_dashboard(Router& router, Store& store, Clock clock);

// The index of the sales by branch and bill date that the day's figures and the reports read.
std::vector<Migration> dashboard_migrations();

// The condition on `records r` that picks the branch's final invoices (:company, :branch):
// cancelled bills and other document types (quotations) are left out.
extern const char* const kFinalInvoices;

// Collections of the branch's final invoices dated from `from` to `to` by payment mode, in
// the order the modes first appear; cash net of the change given back: [{mode, total}].
json payment_mode_totals(Db& db, const Principal& who, const std::string& from, const std::string& to);

}  // namespace devserver
