#pragma once

#include <map>
#include <string>
#include <vector>

#include "collections.h"

namespace devserver {

// The collection entries of the masters and parties: items, batches (read only),
// manufacturers, generics, categories, taxes, customers, suppliers, doctors,
// patients, branches and budgets. Customers and suppliers keep their ledger accounts in step
// (rules/accounts.h). Masters that items point to
// refuse a delete while items use them.
std::vector<Entry> master_entries();

// One type of the small masters, all kept in the collection "lookups" with `type` as a
// member: its number members (member -> "number") and text members beyond code, name and
// is_active.
struct LookupType {
    std::string type;
    std::map<std::string, std::string> numbers;
    std::vector<std::string> texts;
};

// The nineteen types; any other type is answered 404.
const std::vector<LookupType>& lookup_types();
const LookupType* find_lookup_type(const std::string& type);
// The collection entry of one type (path /lookups/{type}).
Entry lookup_entry(const LookupType& t);

// The demo shop's books: the system accounts, its parties' accounts and two more expense
// accounts for the budget form's picker.
void seed_demo_accounts(Db& db, int64_t company, const std::string& now);

// GET /items/{id}/history, /lookups/{type}, the /users picker, then the generic routes of
// the entries above (budgets among them).
void register_masters(Router& router, Store& store, Clock clock);

}  // namespace devserver
