#pragma once

#include <functional>
#include <string>
#include <vector>

#include "clock.h"
#include "collections.h"

namespace devserver {

// The party masters' own rules over their collection entries (masters.cpp):
//   - the vocabulary of customers (`type`, `price_list`), suppliers (`tax_deduction`) and
//     patients (`gender`, `blood_group`): another value is a 422 under the member;
//   - a party that bills, orders, vouchers or prescriptions name is never deleted (422
//     "{Entity} has transactions; mark it inactive instead."), so nothing loses its party;
//   - customer and supplier rows carry `balance`: the closing of the party's statement on
//     the shop's day, read by the statement's own function.
void check_customer(Db& db, const Principal& who, const json& record, json& errors);
void check_supplier(Db& db, const Principal& who, const json& record, json& errors);
void check_patient(Db& db, const Principal& who, const json& record, json& errors);

// Refuses the delete of a party of `collection` with transactions; `then` runs after the
// check (a customer's or supplier's account goes with it).
std::function<void(Db&, const Principal&, int64_t)> guard_party_delete(
    std::string entity, std::string collection, std::function<void(Db&, const Principal&, int64_t)> then = {});

// An index that keeps the party lists' default order (by name) quick on a large shop.
std::vector<Migration> party_migrations();

// Sets the balance reader on the customer and supplier entries.
void attach_party_balances(std::vector<Entry>& entries, Clock clock);

}  // namespace devserver
