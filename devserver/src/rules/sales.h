#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// Counter sales booked by client_uuid: one bill is stored once however often it is sent.
//
// POST /sales (sales.create): a duplicate client_uuid answers {data: the stored sale,
// duplicate: true} whatever the body; otherwise the bill is checked, its totals are
// recomputed with the page's arithmetic, and in one write transaction it is stored, an
// invoice takes its stock through the stock ledger and the next printed bill number, and redeemed loyalty
// points leave the customer. Answers {data, duplicate: false}.
// POST /sales/sync {sales: up to 20 bills}: each through the same code in its own
// transaction, answered in order {client_uuid, status: created|duplicate|conflict|invalid,
// sale_id, invoice_no, error}.
// GET /sales (paged, sales.view or sales.create), GET /sales/{id}/repeat-lines,
// GET /orders/{id}/bill-lines and POST /orders/{id}/billed.
std::vector<Migration> sales_migrations();
void register_sales(Router& router, Store& store, Clock clock);

// One bill booked, or the one already stored under its client_uuid (duplicate).
struct Booking {
    json sale;
    bool duplicate = false;
};

// Checks, recomputes and stores one sent bill as POST /sales does, inside the caller's
// write transaction, at the shop time `at` (its day is the default bill date). An invoice
// takes its stock through the stock ledger. Throws ApiError (422 with field messages,
// StockConflict for the shelf) and leaves the transaction to be rolled back.
Booking book_sale(Db& db, const Principal& who, const json& body, const std::string& source, const ShopTime& at);

// The next internal invoice number of the company in the bill's year (SALE-yyyy-000001),
// counted inside the caller's write transaction.
std::string next_invoice_no(Db& db, int64_t company, const std::string& bill_date);

// The demo shop's patient orders: one of stocked medicines, one naming a medicine that is
// not in the item master.
void seed_demo_orders(Db& db, int64_t company, int64_t branch, int64_t t);

}  // namespace devserver
