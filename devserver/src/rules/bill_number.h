#pragma once

#include <string>
#include <vector>

#include "router.h"
#include "store.h"

namespace devserver {

// The shop's own printed bill number series, one per company, apart from the internal
// invoice numbers. The series owns `next`, `digits` and `prefix`; whether it restarts on
// 1 April is the company setting `bill_no_reset` ("financial_year"; anything else never).
std::vector<Migration> bill_number_migrations();

// Takes the next bill number of the company's series for a bill dated `bill_date`
// (yyyy-mm-dd): the prefix and the number padded to the digits ("CM/00042"). Runs inside
// the caller's write transaction, so the number and the bill that carries it are
// committed together and two bills never share a number. With the financial-year rule,
// the first bill of a later financial year than the last numbered bill starts again at 1.
std::string next_bill_no(Db& db, int64_t company_id, const std::string& bill_date);

// GET /settings/bill-number {next, digits, prefix, reset} (settings.manage, sales.create or
// sales.view) and POST /settings/bill-number {next, digits, prefix} (settings.manage).
void register_bill_number(Router& router, Store& store);

}  // namespace devserver
