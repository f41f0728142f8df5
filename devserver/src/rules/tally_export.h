#pragma once

#include <string>

#include "router.h"
#include "store.h"

namespace devserver {

// Text made safe for an XML element or attribute: & < > " ' as entities, control characters
// other than tab and line ends dropped (XML 1.0 cannot hold them).
std::string xml_escaped(const std::string& text);

// The ledger group Tally files an account under: "Sundry Debtors" for customers, "Sundry
// Creditors" for suppliers, "Duties & Taxes" for the GST and TDS accounts, "Sales Accounts",
// "Purchase Accounts", "Cash-in-Hand", "Bank Accounts", else by the account's type.
std::string tally_group(const std::string& system_key, const std::string& parent_key, const std::string& party_type,
                        const std::string& type);

// GET /tally-export {from, to, masters: 0|1} (accounts.view or accounts.voucher): the
// company's vouchers of the period as a Tally import file (XML, "tally-{from}-to-{to}.xml"),
// with masters 1 first the ledger masters of the accounts those vouchers touch.
void register_tally_export(Router& router, Store& store);

}  // namespace devserver
