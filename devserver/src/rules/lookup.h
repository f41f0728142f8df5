#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// How the item hits are built.
struct HitOptions {
    bool include_empty = false;  // batches without stock and expired ones are listed too
    // The shop's day: batches whose expiry month ended before it are left out (unless
    // include_empty); empty keeps them all.
    std::string today;
    // item id -> batches whose number or barcode equalled the search text; the earliest
    // of them becomes the hit's matched_batch_id.
    std::map<int64_t, std::set<int64_t>> matched_batches;
};

// The item hits (`ItemLookupHit`) of these items, in the order given, for the user's
// company and branch: item members, generic and manufacturer names, `stock` (the sum of
// the branch's batch quantities) and `batches` (earliest expiry first). Ids of other
// companies or of other records are skipped. Works on any store that holds the records
// table (the search indexes are not needed).
json lookup_hits(Db& db, const Principal& who, const std::vector<int64_t>& item_ids, const HitOptions& options = {});

// The active items of the user's company that a search text finds, at most `limit`, in the
// item search's order: exact code, barcode or (this branch's) batch number or barcode
// first, then name, composition or generic name containing the text (the trigram index
// from three characters). Batches matched exactly are added to `matched_batches`.
std::vector<int64_t> find_item_ids(Db& db, const Principal& who, const std::string& text, int64_t limit,
                                   std::map<int64_t, std::set<int64_t>>* matched_batches = nullptr);

// Side tables and indexes of the item search: batches by item, number and barcode, items
// by code and barcode, records by catalogue id, and the item search text (name,
// composition, generic name) with a trigram index, kept by triggers on the records.
std::vector<Migration> lookup_migrations();

// GET /items/lookup {q, limit, include_empty}.
void register_lookup(Router& router, Store& store, Clock clock);

}  // namespace devserver
