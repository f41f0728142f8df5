#pragma once

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// Two small registers of the books, each entry posted through post_voucher:
//
// Cheque refunds (cheques paid back to mediclaim patients): GET /cheque-refunds (paged, newest
// first), POST /cheque-refunds {customer_id, amount, cheque_no, cheque_date, bank_name,
// remarks, entry_date} posts a payment Dr the customer, Cr Bank; POST
// /cheque-refunds/{id}/cancel {reason} reverses it and marks the entry `cancelled` (a second
// cancel is a 422).
//
// Opening bills (unpaid bills from before the shop's books start): GET /opening-bills
// {type: purchase|sales} (paged), POST /opening-bills {bill_type, party_id, bill_no,
// bill_date, due_date, amount, remarks} posts a journal: a sales bill Dr the customer, Cr
// Opening Balance Adjustment; a purchase bill the mirror with the supplier. DELETE
// /opening-bills/{id} reverses it and removes the bill; a bill partly settled
// (`paid_amount` above 0) stays (422).
//
// Both: accounts.voucher; `amount` a JSON number above 0; the party a customer (refunds,
// sales bills) or supplier (purchase bills) of the caller's company; `entry_no` given here.
// POST /opening-bills for other writers (imports), inside the caller's write transaction.
json create_opening_bill(Db& db, const Principal& who, const json& body, const ShopTime& at);

void register_account_registers(Router& router, Store& store, Clock clock);

std::vector<Migration> account_register_migrations();

}  // namespace devserver
