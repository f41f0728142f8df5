#pragma once

#include <cstdint>
#include <vector>

#include "router.h"
#include "store.h"

namespace devserver {

// What a receipt or a payment settled. A receipt entered for a customer (POST /vouchers)
// settles the customer's open bills oldest first (a sale's `balance_amount` down, its
// `paid_amount` up); a payment to a supplier settles its open purchases the same way
// (`paid_amount` up, `balance` down). What is left over stays unadjusted, on account. The
// allocations are kept per voucher and given back when the voucher is reversed. Amounts in
// paise; each allocation names its bill (`bill_no`, `bill_date`).
std::vector<Migration> settlement_migrations();

// Settles the voucher against its party's open bills, in the caller's transaction; a
// voucher without a party, or of another type, settles nothing.
void settle_party_voucher(Db& db, const Principal& who, int64_t voucher_id);

// Gives back to the bills what the voucher settled and forgets its allocations.
void release_settlement(Db& db, int64_t voucher_id);

}  // namespace devserver
