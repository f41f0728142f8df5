#pragma once

#include <cstdint>
#include <string>

#include "router.h"
#include "store.h"

namespace devserver {

// The books behind the buying side's own documents, through the ledger's one posting path.
// Each answers the voucher's id (0 when nothing was posted), inside the caller's write.

// An expense bill: Dr the expense head (taxable) and the GST input accounts, Cr the supplier
// (credit) or the cash or bank account of the mode.
int64_t post_general_purchase_voucher(Db& db, const Principal& who, const json& bill, const std::string& supplier_name,
                                      const std::string& expense_name, const std::string& now);

// TDS on a supplier's bills: Dr the supplier, Cr "TDS payable".
int64_t post_tds_voucher(Db& db, const Principal& who, const json& entry, const std::string& supplier_name,
                         const std::string& now);

// A purchase return: Dr the supplier, Cr purchase returns (the goods' value with their GST).
int64_t post_purchase_return_voucher(Db& db, const Principal& who, const json& purchase_return, const std::string& now);

// Reverses a voucher posted by one of the above.
void reverse_purchase_voucher(Db& db, const Principal& who, int64_t voucher_id, const std::string& reason,
                              const std::string& now);

}  // namespace devserver
