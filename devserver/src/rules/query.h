#pragma once

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// The look-up screens of the Query group (`query.view`). The item query:
//   GET /query/products          letter A-Z (else 422), manufacturer_id, search; the first 200
//                                by name with the branch's stock in whole packs and loose units
//   GET /query/items/{id}        the item, stock, last received and sold, batches, suppliers,
//                                the current year's status and similar products
//   GET /query/items/{id}/yearly month by month over a financial year (`year` = its id):
//                                opening + purchase + stock in - sales - stock out = closing
//   GET /query/items/{id}/purchases|orders|sales   earlier documents of the item
// Stock is counted in the active branch from the stock ledger; loose units are
// round((stock - whole packs) x conversion_factor) when that factor is above 1.
void register_query(Router& router, Store& store, Clock clock);

}  // namespace devserver
