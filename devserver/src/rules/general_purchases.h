#pragma once

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// Expense bills (general purchase) and TDS on purchases; the server computes every figure
// and posts the vouchers, the pages' labels are not trusted.
//
// /general-purchases (purchase.create or accounts.voucher): the branch's list; POST checks
// the expense head (an account of the company of type `expense`, 422 `expense_account_id`),
// the optional supplier (the company's; `credit` needs one: 422 `supplier_id`), taxable > 0,
// GST one of 0, 5, 12, 18, 28, the mode one of credit, cash, bank, upi; GST =
// round2(taxable × rate/100), IGST for an inter-state bill, else CGST and SGST halves;
// numbered "GP-{yyyy}-{6 digits}". POST /{id}/cancel {reason} (required, ≤ 255): once,
// reversing its voucher.
//
// /tds-entries (claims.manage or accounts.voucher): the list; GET /tds-entries/bills
// {supplier_id} the supplier's bills that are not cancelled and carry no live TDS entry;
// POST {supplier_id, purchase_ids, tds_percent, entry_date, section}: each bill a purchase of
// that supplier in the branch, not cancelled, listed once, without a live TDS entry (422
// `purchase_ids.{i}`), 0 < percent ≤ 100; base = round2(Σ taxable), TDS = round2(base ×
// percent/100), each bill's `tds_amount` = round2(taxable × percent/100), the last taking the
// rounding rest, and added to its `paid_amount`. DELETE /{id} reverses the voucher and frees
// the bills.
void register_general_purchases(Router& router, Store& store, Clock clock);

}  // namespace devserver
