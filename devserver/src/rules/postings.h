#pragma once

#include <string>

#include "router.h"
#include "store.h"

namespace devserver {

// What each document books, through post_voucher in the caller's write transaction (so a
// document and its voucher are stored together or not at all). Amounts are the document's
// own, taken to paise; the round off line takes what the rounding leaves, so every voucher
// balances. A document worth 0 books nothing.

// An invoice (other document types book nothing): Dr each payment (cash to Cash-in-hand,
// credit to the customer, the other modes to Bank) and the unpaid balance to the customer;
// Cr Sales (taxable), GST output (CGST + SGST + IGST), round off either side.
void post_sale(Db& tx, const Principal& who, const json& sale, const std::string& now);

// A supplier's bill: Dr Purchase (taxable + other charges), GST input; Cr the supplier with
// what is unpaid and Cash-in-hand or Bank with what was paid; round off either side.
void post_purchase(Db& tx, const Principal& who, const json& purchase, const std::string& now);

// A sales return (with or without a bill): Dr Sales (value less tax) and GST output (the tax
// in each line at its GST rate); Cr Cash-in-hand or Bank by the refund mode, or, for a credit
// note, the bill's customer.
void post_sale_return(Db& tx, const Principal& who, const json& sale_return, const std::string& now);

// A cancelled invoice: its voucher and those of its returns reversed, dated `date`.
void reverse_sale(Db& tx, const Principal& who, const json& sale, const std::string& date, const std::string& now);

}  // namespace devserver
