#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// Closing a branch's business day: the day's figures, the cash counted against the cash
// the day should leave in the box, the difference booked so that the cash ledger equals
// the counted cash, and the lock that keeps bills and vouchers off closed days.

std::vector<Migration> day_close_migrations();

// Refuses (422 under `field`) a bill, return or voucher dated `date` when the branch has a
// closed day on or after it: "{dd/mm/yyyy} is a closed day. Ask an admin to reopen it.".
void ensure_day_open(Db& db, int64_t company, int64_t branch, const std::string& date, const std::string& field);

// The sales figures of a branch's day: final invoices (bills), their net, taxable value, tax,
// discount, credit and payments by mode; cancelled invoices and flagship copies counted. Read
// from the day totals kept by triggers on the records (`sale_days`, `sale_day_modes`), in
// whole paise; a day with a bill whose amounts are not whole paise of a number is summed from
// its bills (summed_day_sales), so both give the same figures to the byte.
json day_sales(Db& db, int64_t company, int64_t branch, const std::string& date);
json summed_day_sales(Db& db, int64_t company, int64_t branch, const std::string& date);

// "17/12/2026" of "2026-12-17".
std::string day_text(const std::string& date);

// GET /day-close {date}, POST /day-close, GET /day-closings {per_page}, POST
// /day-closings/{id}/reopen, GET /day-closings/{id}/pdf.
void register_day_close(Router& router, Store& store, Clock clock);

}  // namespace devserver
