#pragma once

#include <cstdint>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// The demo shop's books, through the real rules, inside the seed's write: the bills and
// purchases the seed stored directly are posted as the counter and purchase entry post
// theirs; then the credit customer Rahul Deshmukh buys on two invoices through book_sale (20 and 8
// days back, Glucomet 500 all on credit, Amlopin 5 part paid in cash; they take the next two
// invoice and bill numbers) and pays part of what he owes by a receipt 3 days back.
// The seed acts as the company's first user, with every right, in `branch`.
Principal seed_user(Db& db, int64_t company, int64_t branch);

// The demo's counter bills (`sales` of demo.json: invoice_no, customer, payment_mode, lines
// of item name and quantity, at the batch's rate), booked today through book_sale as the counter books a
// bill, paid in full by their mode, each known by the demo's invoice number (also its bill
// number); the counter's own invoice and bill numbers are left where they were.
void seed_demo_bills(Db& db, int64_t company, int64_t branch, const json& bills, const ShopTime& at);

void seed_demo_books(Db& db, int64_t company, int64_t branch, const ShopTime& at);

}  // namespace devserver
