#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "collections.h"
#include "router.h"
#include "store.h"

namespace devserver {

// The item's rules beyond the types of its members: GST from 0 to 100 %, no negative rates,
// stock levels or counts, a schedule and a dosage form from their lists. Messages go into
// `errors` under the member's key.
void check_item(Db& db, const Principal& who, const json& item, json& errors);

// What a member of an item stored as null reads as: the value a new item starts with, and
// GST 0 % (what a bill charges for an item without a rate).
const json& item_null_reads();

// Members an item always holds once sent: those above, the rates, stock levels and limits
// (the item form leaves an empty number out). Texts, choices and links may be null.
const std::vector<std::string>& item_not_null();

// Refuses (422) to delete an item that has batches, stock movements, or lines on stored
// sales or purchases: it is to be marked inactive instead.
void guard_item_delete(Db& db, const Principal& who, int64_t id);

// A delete guard for a master that items point to by `member` (manufacturer_id, ...):
// refused with "{entity} is used by {n} items." while any item of the company does.
std::function<void(Db&, const Principal&, int64_t)> used_by_items(std::string entity, std::string member);

// The last 50 lines of an item on stored sales ("sale") or purchases ("purchase") of the
// user's branch, newest first, as ItemHistoryLine {date, invoice_no, entry_no, party,
// batch_no, quantity, free_qty, rate, mrp, amount, sale_id | purchase_id}.
json item_history(Db& db, const Principal& who, int64_t item_id, const std::string& type);

// GET /items/{id}/history?type=sale|purchase (masters.view).
void register_items(Router& router, Store& store);

}  // namespace devserver
