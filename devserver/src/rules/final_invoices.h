#pragma once

#include <nlohmann/json.hpp>

#include <vector>

#include "store.h"

namespace devserver {

// Which stored sales the shop's summaries count, and what of a bill was sold on credit. The
// day close, the cash scroll, the dashboard, the registers and the printed reports all read
// bills through these, so that they count the same bills and the same credit.

// The condition on `records r` that picks the branch's final invoices (:company, :branch):
// status `final` and an invoice (a record from before document types counts as one);
// cancelled bills, quotations, proformas and flagship copies are left out.
extern const char* const kFinalInvoices;

// The same rule on `sale_facts f`, the sales' members the summaries read kept as real columns.
extern const char* const kFinalInvoiceFacts;

// The same rule on a stored sale's body.
bool is_final_invoice(const nlohmann::json& sale);

// What the bill put on the customer's account when it was made: its `credit` payments and the
// part of the net its payments left unpaid (a customer's bill need not be paid in full). Read
// from the payments, which later receipts leave as they are; `balance_amount` is what is still
// owed today, and a `credit` row counts as paid in it.
double credit_of(const nlohmann::json& sale);

// `sale_facts`: per stored sale (same id), the members the summaries filter, group and add up
// (bill date, status, document type, number, customer name, amounts, as stored), and in
// `summary` the members a day's figures read, as a small object of those members the bill has.
// Kept by triggers on the records, so every path that writes a bill keeps it; read with an
// index on the bill date instead of parsing every bill of a busy year.
std::vector<Migration> sale_facts_migrations();

// The three triggers that keep a table in step with the sales among the records, named
// `name`_ai, _au and _ad: `add_new` adds what the new row gives (on insert and update),
// `take_old` takes back what the old row gave (on update and delete). Each is SQL statements
// ending in ";\n"; on update either row may be of another collection, so each looks at its own.
std::string sales_record_triggers(const std::string& name, const std::string& take_old, const std::string& add_new);

}  // namespace devserver
