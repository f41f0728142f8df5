#pragma once

#include <cstdint>
#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// Supplier's bills and the read side of purchase orders.
//
// POST /purchases (purchase.create) checks the bill as the purchase entry page does (the
// page's texts, under `items.{i}.{field}` and the header's keys), refuses a bill already
// entered (same supplier, invoice number ignoring case and outer blanks, financial year of
// the invoice date, not cancelled), and in one write stores it with its entry number
// "PUR-{yyyy}-{6 digits}", brings each line's quantity + free into stock (the batch of
// find_or_make_batch, a `purchase` movement) and raises the received quantities of the
// order it receives. GST goes to IGST when the supplier's state differs from the company's,
// else to CGST/SGST halves.
//
// GET /purchases, /purchases/{id} (purchase.view, purchase.create) list the branch's bills
// (the orders' reads are in purchase_orders.h).
void register_purchases(Router& router, Store& store, Clock clock);

// Whether GST on goods of this supplier is IGST: the supplier's state (its state code, else
// the first two digits of its GSTIN) is known and differs from the company's.
bool interstate_supplier(Db& db, int64_t company, const json& supplier);

// Checks and books one bill (the body of POST /purchases) inside the caller's write; the
// refusals are the route's 422 answers. Answers the stored purchase.
json book_purchase(Db& db, const Principal& who, const json& body, const ShopTime& at);

// Indexes for the duplicate-bill check and the entry numbers.
std::vector<Migration> purchase_migrations();

}  // namespace devserver
