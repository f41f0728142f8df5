#pragma once

#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// Sales returns, kept as records of "sales_returns" in the branch that took them: the
// returns without a bill and those against a bill share the records, the
// `return_no` series and the `client_uuid` key.
//
// A stored return: {client_uuid (or null), kind ("without_bill" or "against_bill"), sale_id
// (null without a bill), invoice_no (against a bill),
// return_no, return_date, customer_name, customer_phone, refund_mode, reason, items
// [{sale_item_id (against a bill), item_id, item_name, batch_id, batch_no, expiry_date,
// quantity, rate, amount}], amount,
// user_id, creator {name}, created_at}.

std::vector<Migration> sales_return_migrations();

// The next return number of the company in the year of `date`: SR-yyyy-000001.
std::string next_return_no(Db& db, int64_t company, const std::string& date);

// The stored return of the company with this (lower-case) client uuid.
std::optional<json> sales_return_by_uuid(Db& db, int64_t company, const std::string& uuid);

struct ReturnBooking {
    json record;  // as stored, with its id
    bool duplicate = false;
};

// Books a return without a bill from the request body (see register_sales_returns) in the
// caller's write transaction: checks every line (one 422 with each field's message), stores
// the return and puts each line's quantity back on its batch through the stock ledger.
ReturnBooking book_return_without_bill(Db& db, const Principal& who, const json& body, const ShopTime& at);

// Books a return against the branch's sale `sale_id` in the caller's write transaction: an
// invoice not cancelled, lines of that sale only, each line's quantities summed and at most
// what is left to return (a slack of 0.0001 for decimal sums; the shelf gets no more than is
// left). Each line refunds its value per unit after its share of the bill discount and
// points; the refunds never pass `net_amount`, and the return that empties the bill refunds
// exactly the rest. The sale's lines gain `returned_qty`, its `returns` the return; the stock
// goes back to each line's batch through the stock ledger.
ReturnBooking book_return_against_bill(Db& db, const Principal& who, int64_t sale_id, const json& body, const ShopTime& at);

// Cancels the branch's sale `sale_id` (reason required, at most 255 characters; a cancelled
// bill is refused). An invoice puts back per line quantity + free - returned and gives the
// customer back the points it used (and takes those it earned); other bills change status only.
json cancel_sale(Db& db, const Principal& who, int64_t sale_id, const json& body, const ShopTime& at);

// POST /sales-returns/without-bill (sales.return): {customer_name, customer_phone,
// refund_mode cash|upi|card|bank, reason, client_uuid, items [{item_id, batch_id (null: the
// item's newest batch in the branch), quantity > 0, rate >= 0}]} → 201 {data, duplicate
// false}; a client_uuid already booked answers the stored return with duplicate true (200).
// POST /sales/{id}/returns (sales.return): {items [{sale_item_id, quantity}], refund_mode
// cash|credit_note, reason, client_uuid (optional)} → 201 {data, duplicate false}; the path's
// id decides, the body's `id` is not read. POST /sales/{id}/cancel (sales.cancel): {reason}
// → {data: the sale}.
// GET /sales-returns/{id}/pdf {inline} (sales.view or sales.return): the return slip.
void register_sales_returns(Router& router, Store& store, Clock clock);

}  // namespace devserver
