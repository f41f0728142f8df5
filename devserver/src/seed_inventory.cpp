/*
 * Writes demo items and their batches as JSON rows of the records table, so that the stock lists
 * have something to show. An item body is built first, changed where its case needs it and only
 * then inserted, and the new id goes into its batches. A batch row starts at quantity 0 and gets
 * its stock from a ledger movement, so the row has to exist before the move. Items belong to the
 * company as a whole, batches to the branch. Expiry dates count from the caller's `today`.
 */
#include "seed_inventory.h"

#include "clock.h"
#include "rules/stock.h"

namespace devserver {

namespace {

// Gives 0 when nothing has the name; of several rows with the same name the one with the lowest id
// wins, so repeated runs over the same data link alike.
int64_t seed_inventory_id_named(Db& db, const char* collection, int64_t company, const std::string& name) {
    auto s = db.prepare("SELECT id FROM records WHERE collection = ? AND company_id = ? AND json_extract(body, '$.name') = ? "
                        "ORDER BY id LIMIT 1");
    s.bind(1, std::string(collection)).bind(2, company).bind(3, name);
    return s.step() ? s.int64(0) : 0;
}

// Follows the same rule as the name lookup: lowest id first, 0 when the company has no tax of this
// rate.
int64_t tax_of_rate(Db& db, int64_t company, int rate) {
    auto s = db.prepare("SELECT id FROM records WHERE collection = 'taxes' AND company_id = ? AND json_extract(body, '$.rate') = ? "
                        "ORDER BY id LIMIT 1");
    s.bind(1, company).bind(2, int64_t{rate});
    return s.step() ? s.int64(0) : 0;
}

// Without a branch the column is NULL, which is how the items are stored. `now` fills both the
// created and the updated time.
int64_t seed_inventory_insert(Db& db, const char* collection, int64_t company, std::optional<int64_t> branch, const json& body,
                              const std::string& now) {
    db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)")
        .bind(1, std::string(collection))
        .bind(2, company)
        .bind(3, branch ? SqlValue(*branch) : SqlValue(nullptr))
        .bind(4, to_text(body))
        .bind(5, now)
        .bind(6, now)
        .run();
    // Has to be read straight after the insert, as the next insert on this connection replaces it.
    return db.last_insert_id();
}

// `rate` is the purchase price; the sale rate is worked out as a tenth below the MRP, so an MRP of
// 60 sells at 54.
json item(Db& db, int64_t company, const std::string& name, const std::string& code, double mrp, double rate) {
    const int64_t maker = seed_inventory_id_named(db, "manufacturers", company, "Sunrise Pharma");
    const int64_t tax = tax_of_rate(db, company, 12);
    // A maker or tax that was not found (id 0) is stored as null, so the item never points at a
    // record 0.
    return {{"name", name},
            {"code", code},
            {"manufacturer_id", maker ? json(maker) : json(nullptr)},
            {"gst_rate", 12},
            {"tax_id", tax ? json(tax) : json(nullptr)},
            {"schedule", "H"},
            {"dosage_form", "tablet"},
            {"pack_size", "10"},
            {"mrp", mrp},
            {"sale_rate", mrp * 0.9},
            {"purchase_rate", rate},
            {"hsn_code", "3004"},
            {"rack", "R9"},
            {"min_stock", 0},
            {"reorder_level", 0},
            {"unit", "NOS"},
            {"conversion_factor", 1},
            {"max_discount_percent", 100},
            {"tax_inclusive", true},
            {"expiry_alert_days", 90},
            {"batch_tracking", true},
            {"expiry_tracking", true},
            {"is_active", true},
            {"prescription_required", false},
            {"is_narcotic", false}};
}

}  // namespace

void seed_inventory_demo(Db& db, int64_t company, int64_t branch, const std::string& today, const std::string& now) {
    StockLedger ledger(db);
    // Prices are copied from the item body passed in, so that body must still hold the values the
    // item was inserted with.
    auto batch = [&](int64_t item_id, const json& it, const std::string& batch_no, const json& expiry, double quantity) {
        const double rate = it["purchase_rate"].get<double>();
        const int64_t id = seed_inventory_insert(db, "batches", company, branch,
                                                 {{"item_id", item_id},
                                   {"batch_no", batch_no},
                                   {"expiry_date", expiry},
                                   {"mrp", it["mrp"]},
                                   {"purchase_rate", rate},
                                   {"effective_rate", rate},
                                   {"cost", rate},
                                   {"sale_rate", it["sale_rate"]},
                                   {"gst_rate", 12},
                                   {"quantity", 0}},
                                  now);
        // An empty batch gets no movement at all; its row simply stays at the 0 it was inserted
        // with.
        if (quantity > 0) ledger.move(opening_stock(company, id, quantity, rate), now);
    };

    // Low stock: 4 on the shelf against a minimum of 10, in one batch.
    json low = item(db, company, "Ornidaz 500 Tablet", "I901", 60, 40);
    // The body is turned into text by the insert, so the minimum must be changed before it.
    low["min_stock"] = 10;
    const int64_t low_id = seed_inventory_insert(db, "items", company, std::nullopt, low, now);
    batch(low_id, low, "OZ2701", add_days(today, 400), 4);

    // Out of stock: an active item whose only batch is empty.
    json out = item(db, company, "Metrowell 400 Tablet", "I902", 25, 15);
    const int64_t out_id = seed_inventory_insert(db, "items", company, std::nullopt, out, now);
    batch(out_id, out, "MW2601", add_days(today, 300), 0);

    // One batch at each edge of the expiry buckets, from yesterday to 181 days, and one
    // without an expiry (listed after every dated batch).
    json edges = item(db, company, "Dolokind Gel 30g", "I903", 110, 70);
    const int64_t edges_id = seed_inventory_insert(db, "items", company, std::nullopt, edges, now);
    // The sign becomes a letter in the batch number: -1 gives "DKM1" and 30 gives "DK30".
    for (int64_t days : {-1, 0, 30, 31, 90, 91, 180, 181})
        batch(edges_id, edges, "DK" + std::string(days < 0 ? "M" : "") + std::to_string(days < 0 ? -days : days),
              add_days(today, days), 2);
    // The null pointer turns into a JSON null, which marks the batch as undated.
    batch(edges_id, edges, "DKND", nullptr, 1);

    // An item no longer kept and without stock: outside every list.
    json gone = item(db, company, "Oldform Syrup 100ml", "I904", 45, 30);
    gone["is_active"] = false;
    seed_inventory_insert(db, "items", company, std::nullopt, gone, now);
}

}  // namespace devserver
