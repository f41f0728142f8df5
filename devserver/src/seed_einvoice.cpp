// Demo bills of the e-invoice panel and of returns in the sales history, booked through the
// counter's own path so that they carry batches, bill numbers and stock movements.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "gst/gst.h"
#include "rules/einvoice.h"
#include "rules/sales.h"
#include "rules/sales_returns.h"
#include "rules/stock.h"

namespace devserver {

namespace {

// What a bill line needs from a batch: its id, its item and the rate to sell at.
struct Shelf {
    int64_t batch = 0, item = 0;
    double rate = 0;
    std::string name;
};

// Expects exactly the first 14 characters and appends the computed check character, giving the
// full 15; the customers' numbers thus pass a checksum test.
std::string valid_gstin(const std::string& first14) { return first14 + gst::gstin_check_char(first14); }

// Without a branch the column is stored as NULL, as for customers and items, which belong to the
// whole company. Batches are given a branch.
int64_t seed_einvoice_insert(Db& db, const char* collection, int64_t company, std::optional<int64_t> branch, const json& body,
                             const std::string& now) {
    auto s = db.prepare(
        "INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)");
    s.bind(1, std::string(collection)).bind(2, company);
    s.bind(3, branch ? SqlValue(*branch) : SqlValue(nullptr));
    s.bind(4, to_text(body)).bind(5, now).bind(6, now);
    s.run();
    return db.last_insert_id();
}

// A missing batch or one without a quantity counts as 0, so restock then adds the full amount
// wanted.
double stock_of(Db& db, int64_t batch) {
    auto s = db.prepare("SELECT json_extract(body, '$.quantity') FROM records WHERE id = ?");
    s.bind(1, batch);
    return s.step() && !s.is_null(0) ? s.real(0) : 0.0;
}

}  // namespace

// Returns without writing anything when a booking table is missing, no user has a branch, or fewer
// than four items can be sold. All these checks come before the first insert, so the demo is never
// left half seeded by them.
void seed_einvoice_demo(Db& db, int64_t company, const ShopTime& at) {
    // A test server of other rule areas lacks the booking tables: it seeds none of these bills.
    for (const char* table : {"sale_invoice_counters", "sales_return_counters", "stock_movements", "bill_series"}) {
        auto has = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
        has.bind(1, std::string(table));
        if (!has.step()) return;
    }
    Principal who;
    {
        // The comparison gives 1 for the user admin and 0 for others, so admin comes first if he
        // has a branch, and otherwise the lowest id. The user's branch decides whose stock is
        // sold.
        auto u = db.prepare(
            "SELECT id, branch_id FROM users WHERE company_id = ? AND branch_id IS NOT NULL "
            "ORDER BY (username = 'admin') DESC, id LIMIT 1");
        u.bind(1, company);
        if (!u.step()) return;
        who.user_id = u.int64(0);
        who.branch_id = u.int64(1);
        who.company_id = company;
        who.all_rights = true;
    }
    const int64_t branch = who.branch_id;
    std::vector<Shelf> shelf;
    {
        // Takes unexpired batches of that branch, with the MRP standing in where there is no sale
        // rate. Ordering by id makes the same data give the same bills.
        auto b = db.prepare(
            "SELECT b.id, i.id, COALESCE(json_extract(b.body, '$.sale_rate'), json_extract(b.body, '$.mrp')), "
            "json_extract(i.body, '$.name') FROM records b JOIN records i ON i.collection = 'items' AND "
            "i.company_id = b.company_id AND i.id = json_extract(b.body, '$.item_id') WHERE b.collection = 'batches' "
            "AND b.company_id = ? AND b.branch_id = ? AND json_extract(b.body, '$.expiry_date') > ? ORDER BY b.id");
        b.bind(1, company).bind(2, branch).bind(3, at.today);
        while (b.step())
            if (!b.is_null(2) && b.real(2) > 0) shelf.push_back({b.int64(0), b.int64(1), b.real(2), b.text(3)});
    }
    // One batch of each item, so that the lines of a bill are different medicines.
    std::vector<Shelf> distinct;
    // Keeps the first batch of each item. Different batches in a bill also matter to restock,
    // which tops up per line and would fall short if two lines drew on the same batch.
    for (const Shelf& s : shelf)
        if (std::none_of(distinct.begin(), distinct.end(), [&](const Shelf& d) { return d.item == s.item; })) distinct.push_back(s);
    shelf = distinct;
    // The bills below use shelf[0] to shelf[3].
    if (shelf.size() < 4) return;
    const std::string now = iso_time(at.t);
    StockLedger ledger(db);
    // Fills the batch up to the wanted quantity and no further: with 6 in stock and 10 wanted it
    // moves 4 in, and with 10 or more it does nothing.
    auto restock = [&](int64_t batch, double wanted) {
        const double have = stock_of(db, batch);
        if (have >= wanted) return;
        StockMove m;
        m.company_id = company;
        m.batch_id = batch;
        m.type = "adjustment";
        m.quantity = wanted - have;
        m.reason = "Demo restock";
        ledger.move(m, now);
    };

    const int64_t wholesale = seed_einvoice_insert(db, "customers", company, std::nullopt,
                                                   {{"name", "Sahyadri Medicals LLP"}, {"phone", "9822000101"},
                                      {"gstin", valid_gstin("27AAKFS4321L1Z")}, {"address", "44 Station Road"},
                                      {"city", "Pune"}, {"state", "Maharashtra"}, {"pincode", "411001"},
                                      {"is_active", true}},
                                     now);
    // The only one of the three customers without a pincode.
    const int64_t clinic = seed_einvoice_insert(db, "customers", company, std::nullopt,
                                                {{"name", "Konkan Clinic"}, {"phone", "9822000102"}, {"gstin", valid_gstin("27AAFCK2468M1Z")},
                                   {"address", "3 Harbour Lane"}, {"city", "Ratnagiri"}, {"state", "Maharashtra"},
                                   {"pincode", nullptr}, {"is_active", true}},
                                  now);
    // Only the GSTIN is inactive: it is taken from the gst module's own set, which must not be
    // empty, while the customer record itself has is_active true.
    const int64_t inactive = seed_einvoice_insert(db, "customers", company, std::nullopt,
                                                  {{"name", "Deccan Pharma Traders"}, {"phone", "9822000103"},
                                     {"gstin", *gst::standin_inactive_gstins().begin()}, {"address", "9 Camp Road"},
                                     {"city", "Pune"}, {"state", "Maharashtra"}, {"pincode", "411002"}, {"is_active", true}},
                                    now);
    // An item the shop has not given its HSN code yet, with a batch of its own.
    const int64_t balm = seed_einvoice_insert(db, "items", company, std::nullopt,
                                              {{"name", "Pain Relief Balm 25g"}, {"gst_rate", 12}, {"mrp", 95}, {"sale_rate", 95},
                                 {"is_active", true}, {"pack_size", "25 g"}},
                                now);
    // Starts at quantity 0 so that its 40 units come in through the ledger's opening movement
    // below, which leaves a record of them, at the same 60 as the purchase rate.
    const int64_t balm_batch = seed_einvoice_insert(db, "batches", company, branch,
                                                    {{"item_id", balm}, {"batch_no", "PRB-01"}, {"expiry_date", add_days(at.today, 700)},
                                       {"quantity", 0}, {"mrp", 95}, {"sale_rate", 95}, {"purchase_rate", 60}, {"gst_rate", 12}},
                                      now);
    ledger.move(opening_stock(company, balm_batch, 40, 60), now);

    // Numbers the bills so that each gets its own client_uuid, the first ending in 000000000001.
    int n = 0;
    // Tops up each batch before booking so that the sale finds enough stock, and returns the
    // booked sale. The empty payments list means nothing is paid at the counter, and a customer of
    // 0 would be sent as null.
    auto book = [&](int64_t customer, const std::vector<std::pair<const Shelf*, double>>& lines) -> json {
        json items = json::array();
        for (const auto& [s, quantity] : lines) {
            restock(s->batch, quantity);
            items.push_back({{"item_id", s->item}, {"batch_id", s->batch}, {"quantity", quantity}, {"free_qty", 0},
                             {"rate", s->rate}, {"discount_percent", 0}});
        }
        char uuid[40];
        // Produces 36 characters plus the terminator, which fits the buffer of 40.
        std::snprintf(uuid, sizeof uuid, "e1e1e1e1-0000-4000-8000-%012d", ++n);
        json body = {{"client_uuid", uuid},         {"sale_type", "retail"}, {"document_type", "invoice"},
                     {"items", items},              {"bill_discount", 0},    {"payments", json::array()},
                     {"customer_id", customer ? json(customer) : json()}};
        return book_sale(db, who, body, "counter", at).sale;
    };

    // At least 50,000 for a wholesale buyer: enough units of the first batch.
    const Shelf& big = shelf[0];
    // At a rate of 30, 50000 / 30 rounds up to 1667, and one more unit makes 1668, worth 50,040.
    // The division relies on the shelf holding only rates above 0.
    book(wholesale, {{&big, std::ceil(50000.0 / big.rate) + 1}, {&shelf[1], 10}});
    // Built by hand because the balm was added after the shelf was read; the rate repeats the
    // batch's sale rate of 95.
    const Shelf balm_shelf{balm_batch, balm, 95, "Pain Relief Balm 25g"};
    // Joins the item without an HSN code to the customer without a pincode in one bill.
    book(clinic, {{&balm_shelf, 2}, {&shelf[2], 3}});
    book(inactive, {{&shelf[1], 5}});
    // Falls back to the wholesale customer if the named one is not in the data, so the returned
    // bill is booked either way.
    int64_t regular = wholesale;
    {
        auto c = db.prepare("SELECT id FROM records WHERE collection = 'customers' AND company_id = ? AND "
                            "json_extract(body, '$.name') = 'Meera Kulkarni'");
        c.bind(1, company);
        if (c.step()) regular = c.int64(0);
    }
    const json returned = book(regular, {{&shelf[1], 3}, {&shelf[2], 2}, {&shelf[3], 4}});
    // One unit is less than any line of this bill sold, so the return is partial and the rest of
    // the sale stands.
    book_return_against_bill(db, who, returned["id"].get<int64_t>(),
                             {{"items", json::array({{{"sale_item_id", 1}, {"quantity", 1}}})},
                              {"refund_mode", "cash"},
                              {"reason", "Doctor changed the prescription"}},
                             at);
    // Printed once at the counter, so the history offers its duplicate.
    db.prepare("UPDATE records SET body = json_set(body, '$.print_count', 1) WHERE id = ?")
        .bind(1, returned["id"].get<int64_t>())
        .run();
}

}  // namespace devserver
