#pragma once

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// GET /sales/{id} (sales.view): one sale of the user's company and branch, as stored.
// POST /sales/{id}/printed {copy: "original"|"duplicate"} (sales.view or sales.create):
// counts one print (print_count + 1) and answers {print_count}.
void register_sales_read(Router& router, Store& store);

// The demo shop's printed-bill samples, in the shape the sale screens read: a cash invoice
// at 5 % and 12 % GST with its bill number, an inter-state (IGST) sale, a cancelled
// quotation and a twelve-line bill. Items and customers are found by name among the
// seeded records (the first suitable ones when a name is missing).
void seed_demo_sales(Db& db, int64_t company, int64_t branch, const ShopTime& at);

}  // namespace devserver
