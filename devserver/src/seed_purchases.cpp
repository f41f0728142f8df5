/*
 * Adds one supplier and a set of purchase orders as JSON rows of the records table. The company's
 * items are read once into a list, and the order lines point into that list, so it must stay
 * unchanged until the last order is written. Orders are numbered as they are written, so moving a
 * call changes the numbers. A company without items gets the supplier only; in one with items, a
 * missing name of an item or supplier ends the seeding with an exception.
 */
#include "seed_purchases.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "router.h"

namespace devserver {

namespace {

// A branch of 0 or less means a row for the whole company, which is how the supplier is stored.
int64_t seed_purchases_insert(Db& db, const char* collection, int64_t company, int64_t branch, const json& body, const std::string& at) {
    SqlValue branch_id;  // NULL unless there is a branch
    if (branch > 0) branch_id = branch;
    db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)")
        .bind(1, std::string(collection))
        .bind(2, company)
        .bind(3, branch_id)
        .bind(4, to_text(body))
        .bind(5, at)
        .bind(6, at)
        .run();
    return db.last_insert_id();
}

// Name and pack size are kept as JSON so that a missing one goes into the order line as null and
// not as an empty text.
struct SeedPurchasesSeedItem {
    int64_t id = 0;
    json name, pack_size;
    double purchase_rate = 0;
};

// A purchase rate that is missing or stored as text counts as 0. The order by id keeps the lines
// of the long order the same from run to run.
std::vector<SeedPurchasesSeedItem> company_items(Db& db, int64_t company) {
    auto s = db.prepare(
        "SELECT id, json_extract(body, '$.name'), json_extract(body, '$.pack_size'), "
        "COALESCE(json_extract(body, '$.purchase_rate'), 0) FROM records WHERE collection = 'items' AND company_id = ? "
        "ORDER BY id");
    s.bind(1, company);
    std::vector<SeedPurchasesSeedItem> out;
    while (s.step())
        out.push_back({s.int64(0), s.is_null(1) ? json() : json(s.text(1)), s.is_null(2) ? json() : json(s.text(2)),
                       s.type(3) == SQLITE_TEXT ? 0.0 : s.real(3)});
    return out;
}

// The result refers into the list passed in and is valid only as long as that list is neither
// changed nor destroyed. Of items with the same name the one with the lowest id is found, as the
// list is sorted by id.
const SeedPurchasesSeedItem& item_named(const std::vector<SeedPurchasesSeedItem>& items, const std::string& name) {
    for (const SeedPurchasesSeedItem& it : items)
        if (it.name == name) return it;
    throw std::runtime_error("the demo orders name an unknown item: " + name);
}

// An order cannot do without its supplier, so an unknown name throws here and no 0 ever reaches
// the caller.
int64_t supplier_named(Db& db, int64_t company, const std::string& name) {
    auto s = db.prepare("SELECT id FROM records WHERE collection = 'suppliers' AND company_id = ? AND json_extract(body, '$.name') = ?");
    s.bind(1, company).bind(2, name);
    if (!s.step()) throw std::runtime_error("the demo orders name an unknown supplier: " + name);
    return s.int64(0);
}

// The item is borrowed from the company's item list, not owned.
struct OrderLine {
    const SeedPurchasesSeedItem* item;
    double quantity, free_qty, received_qty, rate;
};

}  // namespace

void seed_demo_purchase_orders(Db& db, int64_t company, int64_t branch, const ShopTime& now) {
    const std::string at = iso_time(now.t);
    seed_purchases_insert(db, "suppliers", company, 0,
                          {{"name", "Mysuru Medico Distributors"},
            {"code", "S004"},
            {"phone", "9700000004"},
            {"city", "Mysuru"},
            {"state", "Karnataka"},
            {"state_code", "29"},
            {"gstin", "29EEEEE4444E1Z5"},
            {"drug_licence_no", "KA-MY1-400001"},
            {"lead_time_days", 3},
            {"is_active", true}},
           at);

    const std::vector<SeedPurchasesSeedItem> items = company_items(db, company);
    // The supplier above has been inserted by now and stays; only the orders are left out.
    if (items.empty()) return;
    const SeedPurchasesSeedItem& paracip = item_named(items, "Paracip 500 Tablet");
    const SeedPurchasesSeedItem& amoxil = item_named(items, "Amoxil 500 Capsule");
    const SeedPurchasesSeedItem& atorva = item_named(items, "Atorva 10 Tablet");
    const int64_t pune = supplier_named(db, company, "Pune Pharma Distributors");
    const int64_t western = supplier_named(db, company, "Western Medical Agencies");
    const int64_t deccan = supplier_named(db, company, "Deccan Surgicals");

    int number = 0;
    // Writes one order dated `days_ago` days back and expected a week after that date: one of 10
    // days ago was due 3 days ago. The row's own created time is the seed's time whatever the
    // order date.
    auto order = [&](int64_t supplier, const char* status, int64_t days_ago, const std::vector<OrderLine>& lines) {
        char po_no[32];
        // The year is the first four characters of today and the counter goes up before use, so
        // the first order of 2030 would be PO-2030-000001.
        std::snprintf(po_no, sizeof po_no, "PO-%s-%06d", now.today.substr(0, 4).c_str(), ++number);
        json rows = json::array();
        double total = 0;
        for (const OrderLine& l : lines) {
            // The size is taken before the line is added, so line ids run from 1.
            rows.push_back({{"id", static_cast<int64_t>(rows.size()) + 1},
                            {"item_id", l.item->id},
                            {"item", {{"name", l.item->name}, {"pack_size", l.item->pack_size}}},
                            {"quantity", l.quantity},
                            {"free_qty", l.free_qty},
                            {"received_qty", l.received_qty},
                            {"rate", l.rate}});
            // Only the ordered quantity counts; free and received goods do not change the total.
            // The partial order comes to 100 × 22 + 50 × 80 = 6200. The sum is rounded to two
            // decimals when it is stored.
            total += l.quantity * l.rate;
        }
        seed_purchases_insert(db, "purchase_orders", company, branch,
                              {{"po_no", po_no},
                {"po_date", add_days(now.today, -days_ago)},
                {"expected_date", add_days(now.today, 7 - days_ago)},
                {"status", status},
                {"notes", nullptr},
                {"supplier_id", supplier},
                {"total", std::round(total * 100) / 100},
                {"items", rows}},
               at);
    };
    // The second line has no rate, so this draft's total is that of the first line alone, 2200.
    order(pune, "draft", 1, {{&paracip, 100, 0, 0, 22}, {&atorva, 30, 3, 0, 0}});
    order(western, "sent", 3, {{&amoxil, 40, 0, 0, 78}});
    // One line fully received, one partly: the entry fills the first with its ordered
    // quantity and the second with what is still to come (30).
    order(pune, "partial", 10, {{&paracip, 100, 10, 100, 22}, {&amoxil, 50, 0, 20, 80}});
    order(deccan, "received", 20, {{&atorva, 30, 3, 30, 55}});
    order(western, "cancelled", 30, {{&paracip, 50, 0, 0, 24}});
    std::vector<OrderLine> hundred;
    // Items repeat when the company has fewer than 100. Quantities go round 10, 15, 20, 25, 30:
    // line index 3 gets 10 + 3 × 5 = 25.
    for (size_t i = 0; i < 100; ++i) {
        const SeedPurchasesSeedItem& it = items[i % items.size()];
        hundred.push_back({&it, static_cast<double>(10 + i % 5 * 5), 0, 0, it.purchase_rate});
    }
    order(deccan, "sent", 2, hundred);
}

}  // namespace devserver
