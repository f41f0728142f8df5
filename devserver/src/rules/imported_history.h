#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "router.h"
#include "store.h"

namespace devserver {

// Old purchases and sales brought over from another program's registers, kept apart from the
// shop's own documents: they move no stock, post nothing to the books and take no returns.
// One bill per invoice (purchases: supplier and invoice number; sales: bill number and date),
// its lines as the file gave them.
//   GET /imported-purchases, /imported-sales    paged, newest bill date first
//                                               {search (party or invoice), from, to}
//   GET /imported-purchases/{id}, /imported-sales/{id}   the bill with its `lines`
// Readers: purchase.view (purchases) or sales.view (sales), imports.manage, samarth.sync.

// `kind` is "purchase" or "sales" throughout.
// The key one invoice is kept under: the party and invoice number of a purchase, the bill
// number and date of a sale (compared without case and outer blanks).
std::string imported_bill_key(const std::string& kind, const json& data);

// The company's bills of `kind` by key, as they stand.
std::vector<std::pair<std::string, int64_t>> imported_bill_keys(Db& db, int64_t company, const std::string& kind);

// Adds one line (a row of an import) to its invoice, made with the first line; answers the
// row's result text.
std::string add_imported_line(Db& db, const Principal& who, const std::string& kind, const json& data, const std::string& now);

void register_imported_history(Router& router, Store& store);

std::vector<Migration> imported_history_migrations();

}  // namespace devserver
