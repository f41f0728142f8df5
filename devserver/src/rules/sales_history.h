#pragma once

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// What the sales history does to a stored invoice besides returns and cancellation.
//
// POST /sales/{id}/print-date {print_date: yyyy-mm-dd | null} (sales.create): the date printed
// on the bill instead of its booking date, or null to print the booking date again. Only
// while the company's flagship_enabled is on, only on a final invoice booked on the shop's
// today, and never a date after today (422 otherwise).
// POST /sales/{id}/flagship-copy {bill_date: yyyy-mm-dd} (sales.create): a new sale of
// document type "flagship" with the next invoice number and no bill number, dated
// `bill_date` (not after today); customer, lines and payments are copied for the printout,
// nothing moves stock or points. Answers {data: the copy}. Only while flagship_enabled is on
// and only from an invoice.
void register_sales_history(Router& router, Store& store, Clock clock);

}  // namespace devserver
