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
// filled from the lines already booked; with it, once too, the vouchers' index by company, day
// and type (1916) that the day close's voucher totals read.
void keep_account_days(Store& store);

// `sale_payment_facts`: per stored sale, one row per payment with a text mode and a number
// amount (`pos` its place in the bill), with the bill's company, branch, date, status and
// document type as stored; a cash payment is net of the change given back (see
// payment_mode_totals). Kept by triggers on the records, read through an index by day instead of
// parsing every bill of a month.
//
// `sale_days`, `sale_day_modes`: per company, branch and bill date, the day close's sales
// figures in whole paise and its payments by mode (see day_sales).
//
// `sale_item_days`: the item lines of the final invoices (as sale_line_facts holds them) per
// item and name: lines, quantity and amount per day (`span` 1) and, for a plain yyyy-mm-dd bill
// date (`clean`), per block of kItemBlockDays days too (`span` kItemBlockDays, `bill_date` the
// block's first day), so the dashboard's month of top items reads a few blocks and the days at
// the edges instead of every line.
std::vector<Migration> kept_totals_migrations();

// The days of a block of `sale_item_days`, counted from 1970-01-01.
constexpr int kItemBlockDays = 10;

}  // namespace devserver
