#pragma once

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// Statements of the books (accounts.view), each {data: {account, from, to, opening, closing,
// debit, credit, lines}} with amounts in rupees and balances positive for Dr; with `page`
// (and `per_page` 1-500, default 25) one page of the lines, the balance `carried` to its
// first line and the paging members {total, current_page, per_page, last_page} beside `data`;
// opening, closing and the debit and credit sums stay the whole period's:
// GET /accounts/{id}/ledger {from, to} (a group account has no ledger: 422 `id`),
// GET /party-ledger/{customer|supplier}/{id} {from, to}: the party's account, the same
// statement; and both as an A4 PDF at …/pdf (the statement's table over as many pages as
// it needs). `from` defaults to the first of the month of `to`, `to` to the shop's day.
void register_ledger(Router& router, Store& store, Clock clock);

// The ledger index; numbered after the books' tables (6101) it is built on.
std::vector<Migration> ledger_migrations();

// The closing balance (paise, positive = Dr) of a customer's or supplier's statement on
// `date`, by the statement's own reading: what the party lists show as `balance`.
int64_t party_closing(Db& db, int64_t company, const std::string& party_type, int64_t party_id, const std::string& date);

}  // namespace devserver
