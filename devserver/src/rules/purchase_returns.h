#pragma once

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// Goods sent back to the supplier against the lines of one of its bills, and the bill's PDF.
//
// POST /purchases/{id}/returns (purchase.return) {items: [{purchase_item_id, quantity}],
// reason}: in one write, each named line of this bill, quantity above 0 and at most its
// returnable quantity (quantity − returned_qty; free goods are not returned here) + 0.0001;
// a cancelled bill is refused; the stock leaves the line's batch through the ledger
// (`purchase_return`), a batch that would fall below 0 refusing the line under
// `items.{i}.quantity` "Only {stock} in stock (batch {batch_no})". The return is numbered
// "PR-{yyyy}-{6 digits}", its amount is round2(Σ q × rate × (1 − disc/100) × (1 + gst/100)),
// and the bill's lines and `returns` record it. Answers {id, return_no, amount}.
//
// GET /purchases/{id}/pdf (purchase.view, purchase.create): the bill as "{entry_no}.pdf".
void register_purchase_returns(Router& router, Store& store, Clock clock);

}  // namespace devserver
