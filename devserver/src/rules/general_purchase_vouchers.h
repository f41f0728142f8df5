#pragma once

#include <cstdint>
#include <string>

#include "router.h"
#include "store.h"

namespace devserver {

// The books behind the buying side's own documents, through post_voucher in the caller's
// write (a document and its voucher are stored together or not at all). Each answers the
// voucher's id, 0 when the document is worth nothing.

// An expense bill: Dr the expense head (taxable) and GST Input, Cr the supplier (credit) or
// Cash-in-hand or Bank by the mode. A "purchase" voucher on credit, else an "expense" one.
int64_t post_general_purchase_voucher(Db& db, const Principal& who, const json& bill, const std::string& now);

// TDS on a supplier's bills (a journal): Dr the supplier, Cr TDS Payable.
int64_t post_tds_voucher(Db& db, const Principal& who, const json& entry, const std::string& now);

// A purchase return: Dr the supplier with the return's amount, Cr Purchase (the goods' value)
// and GST Input (their tax), round off taking what rounding leaves.
int64_t post_purchase_return_voucher(Db& db, const Principal& who, const json& purchase_return, const std::string& now);

// Reverses a voucher posted by one of the above, dated `date`.
void reverse_purchase_voucher(Db& db, const Principal& who, int64_t voucher_id, const std::string& date,
                              const std::string& now);

}  // namespace devserver
