#pragma once

#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// The maker's master catalogue: medicines, manufacturers, generics, categories and
// suppliers that a shop may take into its own masters ("adopt"). Each row has a `status`:
// what a shop adds itself waits as `pending` until platform staff approve it; shops see and
// take only `approved` rows. One table for all kinds,
// so a catalogue id names one row whatever its kind. A shop record made from a row keeps
// its `catalog_id`; a row counts as adopted while such a record exists.
std::vector<Migration> catalog_migrations();

// The collection a catalogue kind adopts into ("item" -> "items"); empty for an unknown kind.
std::string catalog_collection(const std::string& kind);

// Unadopted catalogue medicines whose name or composition contains `folded_text` (already
// in lower case), as `CatalogHit` {catalog_id, name, composition, manufacturer, pack,
// gst_rate, mrp}. Empty when the store has no catalogue table.
json catalog_item_hits(Db& db, const Principal& who, const std::string& folded_text, int64_t limit);

// A catalogue row taken into the shop: the record's id and collection, and whether it was
// made now (false when the shop had adopted the row before).
struct Adopted {
    int64_t id;
    std::string collection;
    bool created;
};

// Takes one catalogue row into the user's company inside the caller's write transaction (an
// item also links, and if need be adopts, its manufacturer and generic by name). 422 when the
// row does not exist.
Adopted adopt_catalog_row(Db& db, const Principal& who, int64_t catalog_id, const std::string& now);

// SQL that keeps the catalogue rows of `alias` a company may see and take: approved ones that
// the company did not submit itself (it has its own record). Binds :company.
std::string catalog_visible_sql(const std::string& alias);

// A shop's own new master of a catalogue kind ("item", "manufacturer", "supplier",
// "category") as a pending catalogue entry, inside the caller's transaction: its name and
// descriptive members only, never the shop's rates or accounts. Nothing when the catalogue
// already has an entry of that kind and name.
void submit_to_catalog(Db& db, const Principal& who, const std::string& kind, const json& row, const std::string& now);

// Fills an empty catalogue from the rows given ({catalog_id, kind, name, ...}).
void seed_catalog(Store& store, const json& rows);

// POST /items/adopt and POST /default-masters/adopt, both {catalog_id}.
void register_catalog(Router& router, Store& store, Clock clock);

}  // namespace devserver
