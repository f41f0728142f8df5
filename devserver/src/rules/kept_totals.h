#pragma once

#include "store.h"

namespace devserver {

// Totals kept by triggers, so that the day's figures and the dashboard read a few rows per
// day instead of every voucher line or bill of a busy year.

// `account_days`: per account, company, branch (0: a voucher of no branch), day and whether the
// lines are a day close's own journal (`closing` 1), the sums of the voucher lines' debits and
// credits (paise), counted through their vouchers as the books' reads join them. Kept by
// triggers on `voucher_lines` and `vouchers` (insert, change, delete), so that a balance read
// from it always equals the sum of the lines it replaces.
//
// The voucher tables come later in the ordered migrations than this table's number, so it is
// made by keep_account_days after them, once (recorded in schema_migrations like the others),
// filled from the lines already booked.
void keep_account_days(Store& store);

// `sale_payment_facts`: per stored sale, one row per payment with a text mode and a number
// amount (`pos` its place in the bill), with the bill's company, branch, date, status and
// document type as stored; a cash payment is net of the change given back (see
// payment_mode_totals). Kept by triggers on the records, read through an index by day instead of
// parsing every bill of a month.
std::vector<Migration> kept_totals_migrations();

}  // namespace devserver
