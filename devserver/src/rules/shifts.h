#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// Cash counter shifts: a shift is opened with the float in the drawer, takes the bills,
// returns and cash vouchers of its counter, records petty cash and bank deposits, and is
// closed with the cash counted note by note. Every cash figure of a shift or a day is
// summed from the documents that moved cash (cash payments of final invoices, cash
// refunds, petty cash and deposits), never kept twice.

std::vector<Migration> shift_migrations();

// The note and coin values counted when the company names none of its own.
const std::vector<double>& default_denominations();

// The company's own list of values to count (setting `denominations`), largest first, or
// nothing when it has none.
std::optional<std::vector<double>> company_denominations(Db& db, int64_t company);

// The shift a new sale, return or cash voucher of this user takes: the user's open shift in
// the branch, else the branch's latest shift, else null.
json shift_for(Db& db, const Principal& who);

// What moved cash, summed over one shift or over business days of a branch.
struct CashFigures {
    double sales = 0;              // cash taken on final invoices
    double returns = 0;            // cash paid back on sales returns
    double collection = 0;         // cash received from customers
    double supplier_payments = 0;  // cash paid to suppliers
    double petty_in = 0, petty_out = 0;
    double deposited = 0;          // cash taken to the bank
    double in() const { return sales + collection + petty_in; }
    double out() const { return returns + supplier_payments + petty_out + deposited; }
};

CashFigures shift_cash(Db& db, int64_t company, int64_t shift_id);
// The branch's cash movements on the business days from..to (yyyy-mm-dd, both included).
CashFigures days_cash(Db& db, int64_t company, int64_t branch, const std::string& from, const std::string& to);

// GET /shifts {counter}, POST /shifts, GET /shifts/report {from, to}, GET /shifts/{id}/bills,
// GET /shifts/{id}/details, POST /shifts/{id}/petty-cash, POST /shifts/{id}/deposit,
// POST /shifts/{id}/close, POST /shifts/marks/{sale_id} (shifts.manage or dayclose.close).
void register_shifts(Router& router, Store& store, Clock clock);

}  // namespace devserver
