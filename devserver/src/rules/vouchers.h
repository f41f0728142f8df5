#pragma once

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// GET /vouchers {page, per_page ≤ 500, type, from, to, search: number or narration} newest
// first, GET /vouchers/{id} with its lines (account {name, code}) (accounts.view or
// accounts.voucher); POST /vouchers (accounts.voucher): a receipt (Dr Cash-in-hand for cash,
// else Bank; Cr the party), a payment (the mirror), an expense (Dr the expense account, Cr
// Cash-in-hand or Bank) or a journal or contra of the lines sent, dated no later than the
// shop's day → 201 {data: {id, voucher_no, voucher_type, total}}.
void register_vouchers(Router& router, Store& store, Clock clock);

}  // namespace devserver
