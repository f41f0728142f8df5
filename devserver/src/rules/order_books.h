#pragma once

#include <string>

#include "rules/accounts.h"
#include "store.h"

namespace devserver {

// Money a patient hands over outside a bill (an order's advance, a delivery man's
// collection), booked as a receipt: Dr Cash-in-hand (cash) or Bank (the other modes), Cr
// `credit_account`, naming the customer as the voucher's party when there is one.
struct CustomerReceipt {
    std::string mode;
    std::string date;
    std::string narration;
    int64_t credit_account = 0;
    json customer_id;  // integer or null
    std::string reference_type;
    int64_t reference_id = 0;
    int64_t paise = 0;
};

PostedVoucher post_customer_receipt(Db& tx, const Principal& who, const CustomerReceipt& r, const std::string& now);

// The company's liability account "Customer Advances" (made when missing), which takes
// the advances of patient orders until they are billed or refunded.
int64_t customer_advances_account(Db& tx, int64_t company, const std::string& now);

// What a customer owes the shop is kept on the customer's own account; a bill without a
// customer booked its unpaid part to Cash-in-hand, so money brought back for it goes there.
int64_t customer_or_cash_account(Db& tx, int64_t company, const json& customer_id);

}  // namespace devserver
