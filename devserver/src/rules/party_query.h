#pragma once

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// The party look-ups of the Query group (`query.view`), each over the period `from`..`to`
// (yyyy-mm-dd; by default 1 April of the shop's financial year to the shop's day):
//   GET /query/patients/{customer id}  the customer's final bills with `id` (`status`
//                                      outstanding: balance above 0.005) and their totals
//   GET /query/sales/{id}/lines        the lines of one bill
//   GET /query/suppliers/{id}          by `view`: purchase (bills, `status` as above),
//                                      claims, returns (purchase returns and tax-invoice
//                                      claims) or agencies (makers of what was bought)
//   GET /query/companies/{maker id}    purchase lines of the maker's items, and `suppliers`
//   GET /query/payments/made|received  supplier payments or customer receipts with the bills
//                                      each settled and what stayed unadjusted, newest
//                                      first, with `count` and `total`; filters `party_id`,
//                                      `amount` (to the paisa), `cheque` (part of `reference`)
// An id outside the user's company is a 404; an unknown `status` or `view` a 422.
void register_party_query(Router& router, Store& store, Clock clock);

}  // namespace devserver
