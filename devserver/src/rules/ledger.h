#pragma once

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// Statements of the books (accounts.view), each {data: {account, from, to, opening, closing,
// lines}} with amounts in rupees and balances positive for Dr:
// GET /accounts/{id}/ledger {from, to} (a group account has no ledger: 422 `id`),
// GET /party-ledger/{customer|supplier}/{id} {from, to}: the party's account, the same
// statement; and both as an A4 PDF at …/pdf (the statement's table over as many pages as
// it needs). `from` defaults to the first of the month of `to`, `to` to the shop's day.
void register_ledger(Router& router, Store& store, Clock clock);

// The closing balance (paise, positive = Dr) of a customer's or supplier's statement on
// `date`, by the statement's own reading: what the party lists show as `balance`.
int64_t party_closing(Db& db, int64_t company, const std::string& party_type, int64_t party_id, const std::string& date);

}  // namespace devserver
