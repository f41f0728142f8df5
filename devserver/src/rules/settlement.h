#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "router.h"
#include "store.h"

namespace devserver {

// What a bill still owes, and what a receipt or a payment settled.
//
// One rule for every screen and check that shows a bill-wise balance, so that the bills of a
// party add up to its ledger:
//   - a sale owes its `balance_amount` (net less every payment at the counter) plus its
//     `credit` payments (which the counter counts as paid, and the books as owed by the
//     customer), less what receipts settled of that credit part (`credit_settled`) and less
//     the returns against it refunded by credit note;
//   - a purchase owes its net less `paid_amount` (paid at entry, by payments, claims, TDS)
//     and less the returns against it.
// A bill can owe less than nothing (goods returned after it was paid): the party's ledger
// counts that too.
//
// A receipt entered for a customer (POST /vouchers) settles the customer's open bills oldest
// first; a payment to a supplier settles its open purchases the same way. A collection for
// one bill (home delivery) settles that bill. What is left over stays unadjusted, on
// account. The allocations are kept per voucher and given back when the voucher is
// reversed. Amounts in paise; each allocation names its bill (`bill_no`, `bill_date`).
std::vector<Migration> settlement_migrations();

// SQL of what the bill stored in the records row aliased `row` still owes, in rupees.
std::string sale_due_sql(const std::string& row = "records");
std::string purchase_due_sql(const std::string& row = "records");
// The same over a bill's body, in paise.
int64_t sale_due(const json& sale);
int64_t purchase_due(const json& purchase);
// A purchase's stored `balance` after its payments or returns changed (never below 0).
void refresh_purchase_balance(json& purchase);

// Settles the voucher against its party's open bills, in the caller's transaction; a
// voucher without a party, or of another type, settles nothing.
void settle_party_voucher(Db& db, const Principal& who, int64_t voucher_id);

// Settles `paise` of the voucher against one sale (a collection for that bill).
void settle_sale_bill(Db& db, const Principal& who, int64_t voucher_id, int64_t sale_id, int64_t paise);

// Gives back to the bills what the voucher settled and forgets its allocations.
void release_settlement(Db& db, int64_t voucher_id);

}  // namespace devserver
