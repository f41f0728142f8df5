/*
 * Reads stored sales, counts their prints and fills the demo shop with four sample sales. Reading
 * goes through one lookup that limits the sale to the user's company and branch and fills in
 * members older bills lack; the print route uses it both as its access check and to read the new
 * count. Seeding first completes the company settings, then turns plans into sales: a batch is
 * picked for each line, totals and tax are computed, the row is inserted, and final invoices move
 * stock under the new sale's id.
 */
#include "rules/sales_read.h"

#include <map>
#include <optional>

#include "rules/bill_number.h"
#include "rules/printer_settings.h"
#include "rules/sale_math.h"
#include "rules/stock.h"

namespace devserver {

namespace {

const std::vector<std::string> kSaleReaders = {"sales.view"};
const std::vector<std::string> kPrintReporters = {"sales.view", "sales.create"};

// Gives nothing for an unknown id as well as for another company's or branch's sale, so callers
// answer 404 either way. A sale with no branch is readable from all branches of the company.
std::optional<json> sales_read_find_sale(Db& db, const Principal& who, int64_t id) {
    auto s = db.prepare(
        "SELECT body, created_at FROM records WHERE collection = 'sales' AND id = ? AND company_id = ? "
        "AND (branch_id IS NULL OR branch_id = ?)");
    s.bind(1, id).bind(2, who.company_id).bind(3, who.branch_id);
    if (!s.step()) return std::nullopt;
    json body = json::parse(s.text(0), nullptr, false);
    // An unreadable body becomes an empty object, which still answers with an id, a creation time
    // and a zero print count.
    if (!body.is_object()) body = json::object();
    body["id"] = id;
    if (!body.contains("created_at")) body["created_at"] = s.text(1);
    if (!body.contains("print_count")) body["print_count"] = 0;
    // Bills stored before returns existed read as bills with nothing returned.
    if (!body["returns"].is_array()) body["returns"] = json::array();
    if (body["items"].is_array())
        for (json& line : body["items"])
            if (line.is_object() && !line.contains("returned_qty")) line["returned_qty"] = 0;
    return body;
}

// One seeded item with what a sale line copies of it.
struct SeedItem {
    int64_t id = 0;
    json body;
    json manufacturer;  // {name, short_name} or null
};

// Loads the items in id order, which makes the index fallbacks of the seed repeatable, then looks
// up each item's manufacturer within the same company. An item without a known manufacturer keeps
// null.
std::vector<SeedItem> load_items(Db& db, int64_t company) {
    std::vector<SeedItem> out;
    auto s = db.prepare("SELECT id, body FROM records WHERE collection = 'items' AND company_id = ? ORDER BY id");
    s.bind(1, company);
    while (s.step()) out.push_back({s.int64(0), json::parse(s.text(1), nullptr, false), nullptr});
    for (auto& item : out) {
        if (!item.body.is_object()) item.body = json::object();
        if (item.body.contains("manufacturer_id") && item.body["manufacturer_id"].is_number_integer()) {
            auto m = db.prepare(
                "SELECT json_extract(body, '$.name'), json_extract(body, '$.short_name') FROM records "
                "WHERE collection = 'manufacturers' AND company_id = ? AND id = ?");
            m.bind(1, company).bind(2, item.body["manufacturer_id"].get<int64_t>());
            if (m.step())
                item.manufacturer = {{"name", m.is_null(0) ? json(nullptr) : json(m.text(0))},
                                     {"short_name", m.is_null(1) ? json(nullptr) : json(m.text(1))}};
        }
    }
    return out;
}

// Sorts an exact name match to the front and otherwise takes the lowest id, so one query gives
// either the named record or its substitute. It returns nothing only when the company has no
// record in that collection.
std::optional<std::pair<int64_t, json>> find_named(Db& db, int64_t company, const char* collection, const std::string& name) {
    auto s = db.prepare(
        "SELECT id, body FROM records WHERE collection = ? AND company_id = ? "
        "ORDER BY (json_extract(body, '$.name') = ?) DESC, id LIMIT 1");
    s.bind(1, std::string(collection)).bind(2, company).bind(3, name);
    if (!s.step()) return std::nullopt;
    return std::make_pair(s.int64(0), json::parse(s.text(1), nullptr, false));
}

// Zero counts as missing: an item stored with mrp 0 is priced from the fallback 10 in build_sale.
// A null batch also yields the fallback, which lets callers nest lookups.
double sales_read_number_of(const json& body, const char* key, double fallback) {
    if (!body.is_object() || !body.contains(key)) return fallback;
    const double v = sale_math::read_number(body[key]);
    return v == 0 ? fallback : v;
}

std::string sales_read_text_of(const json& body, const char* key) {
    if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return {};
    return body[key].get<std::string>();
}

// One line of a sample before pricing. The item pointer is borrowed from the vector loaded in
// seed_demo_sales, which must not grow or be destroyed while plans are in use.
struct LinePlan {
    const SeedItem* item;
    double quantity;
    double discount_percent;
    std::optional<double> gst_rate;  // overrides the item's rate (the demo items are mostly 12 %)
    json batch = nullptr;            // the branch's batch the line is sold from, with its id
};

// A sample sale described by its choices; build_sale derives prices, tax and payments. The
// defaults describe a final cash invoice within the state that takes a bill number.
struct SalePlan {
    std::string invoice_no;
    std::string document_type = "invoice";
    std::string status = "final";
    std::string customer;
    std::string doctor;
    bool interstate = false;
    bool with_bill_no = true;
    std::string payment = "cash";
    int print_count = 0;
    std::vector<LinePlan> lines;
};

struct SeedCashier {
    int64_t id = 0;
    std::string name = "Demo Cashier";
};

// Builds the stored JSON without inserting it or moving stock. With numbering on it may advance
// the bill number series, so call it once per sale, in the write that stores it.
json build_sale(Db& db, int64_t company, const SalePlan& plan, const std::string& bill_date, const std::string& now,
                const SeedCashier& cashier, bool numbering) {
    std::vector<sale_math::SaleLineInput> inputs;
    for (const auto& l : plan.lines) {
        const double mrp = sales_read_number_of(l.item->body, "mrp", 10);
        // The rate falls from the batch's sale_rate to the item's, then to its mrp, then to 10. A
        // batch rate of 9 beats an item rate of 12.
        const double rate = sales_read_number_of(l.batch, "sale_rate", sales_read_number_of(l.item->body, "sale_rate", mrp));
        // A rate set on the plan line wins even when it is 0, because value_or tests presence and
        // not the number.
        inputs.push_back({rate, l.quantity, l.discount_percent, l.gst_rate.value_or(sales_read_number_of(l.item->body, "gst_rate", 0))});
    }
    const sale_math::SaleTotals totals = sale_math::calc_sale_totals(inputs, 0);

    json items = json::array();
    for (size_t i = 0; i < plan.lines.size(); ++i) {
        const auto& l = plan.lines[i];
        const auto& t = totals.lines[i];
        // Lines are numbered from 1 within the sale; totals.lines and inputs follow the order of
        // plan.lines, so one index serves all three. Returns later name a line by this id.
        items.push_back({{"id", static_cast<int64_t>(i + 1)},
                         {"item_id", l.item->id},
                         {"item_name", sales_read_text_of(l.item->body, "name")},
                         {"item", {{"pack_size", sales_read_text_of(l.item->body, "pack_size")}, {"manufacturer", l.item->manufacturer}}},
                         {"batch_id", l.batch.is_object() ? l.batch.value("id", json()) : json(nullptr)},
                         {"batch_no", l.batch.is_object() ? json(sales_read_text_of(l.batch, "batch_no")) : json(nullptr)},
                         {"expiry_date", l.batch.is_object() ? json(sales_read_text_of(l.batch, "expiry_date")) : json(nullptr)},
                         {"hsn_code", sales_read_text_of(l.item->body, "hsn_code")},
                         {"quantity", l.quantity},
                         {"free_qty", 0},
                         {"returned_qty", 0},
                         {"mrp", sales_read_number_of(l.batch, "mrp", sales_read_number_of(l.item->body, "mrp", inputs[i].rate))},
                         {"rate", inputs[i].rate},
                         {"discount_percent", l.discount_percent},
                         {"gst_rate", inputs[i].gst_rate},
                         {"taxable_amount", t.taxable},
                         {"tax_amount", t.tax},
                         {"amount", t.amount}});
    }
    // cgst takes the rounded half and sgst the remainder, so both add up to the tax: 0.25 splits
    // into two amounts 0.01 apart instead of twice the same rounded half.
    const double half = sale_math::round2(totals.tax / 2);
    // A credit sale has no payment entry, nothing paid and the full balance owed; the other modes
    // record one payment of the grand total. Inter-state sales put the whole tax in igst and zero
    // in the other two.
    json sale = {{"invoice_no", plan.invoice_no},
                 {"bill_no", nullptr},
                 {"bill_date", bill_date},
                 {"print_date", nullptr},
                 {"created_at", now},
                 {"creator", {{"name", cashier.name}}},
                 {"user_id", cashier.id},
                 {"status", plan.status},
                 {"cancel_reason", plan.status == "cancelled" ? json("Customer did not take the medicines") : json(nullptr)},
                 {"document_type", plan.document_type},
                 {"sale_type", plan.payment == "credit" ? "credit" : "retail"},
                 {"source", "counter"},
                 {"is_interstate", plan.interstate},
                 {"notes", nullptr},
                 {"print_count", plan.print_count},
                 {"gross_amount", totals.gross},
                 {"item_discount", totals.item_discount},
                 {"bill_discount", 0},
                 {"taxable_amount", totals.taxable},
                 {"cgst", plan.interstate ? 0.0 : half},
                 {"sgst", plan.interstate ? 0.0 : sale_math::round2(totals.tax - half)},
                 {"igst", plan.interstate ? totals.tax : 0.0},
                 {"round_off", totals.round_off},
                 {"net_amount", totals.grand_total},
                 {"grand_total", totals.grand_total},
                 {"paid_amount", plan.payment == "credit" ? 0.0 : totals.grand_total},
                 {"balance_amount", plan.payment == "credit" ? totals.grand_total : 0.0},
                 {"items", items},
                 {"payments", plan.payment == "credit"
                                  ? json::array()
                                  : json::array({{{"id", 1}, {"mode", plan.payment}, {"amount", totals.grand_total},
                                                  {"reference", plan.payment == "cash" ? json(nullptr) : json("UPI-DEMO-0001")}}})},
                 {"returns", json::array()},
                 {"redeem_points", 0},
                 {"redeem_value", 0},
                 {"patient_id", nullptr},
                 {"prescription_id", nullptr}};
    // The customer is stored flat and as a nested copy, so later edits of the customer record do
    // not alter the bill. Empty gstin and address become null.
    if (auto c = find_named(db, company, "customers", plan.customer)) {
        sale["customer_id"] = c->first;
        sale["customer_name"] = sales_read_text_of(c->second, "name");
        sale["customer_phone"] = sales_read_text_of(c->second, "phone");
        sale["customer"] = {{"name", sales_read_text_of(c->second, "name")},
                            {"phone", sales_read_text_of(c->second, "phone")},
                            {"gstin", sales_read_text_of(c->second, "gstin").empty() ? json(nullptr) : json(sales_read_text_of(c->second, "gstin"))},
                            {"address", sales_read_text_of(c->second, "address").empty() ? json(nullptr) : json(sales_read_text_of(c->second, "address"))}};
    }
    // A plan without a doctor must skip the lookup, because find_named would fall back to some
    // doctor of the company for an empty name.
    if (!plan.doctor.empty())
        if (auto d = find_named(db, company, "doctors", plan.doctor)) {
            sale["doctor_id"] = d->first;
            sale["doctor_name"] = sales_read_text_of(d->second, "name");
            sale["doctor"] = {{"name", sales_read_text_of(d->second, "name")}, {"registration_no", sales_read_text_of(d->second, "registration_no")}};
        }
    // Quotations, cancelled sales and stores without the series keep bill_no null and use up no
    // number.
    if (numbering && plan.with_bill_no && plan.document_type == "invoice" && plan.status == "final")
        sale["bill_no"] = next_bill_no(db, company, bill_date);
    return sale;
}

// The branch's batch a counter would sell `quantity` of the item from: unexpired, the first
// to expire among those holding enough, else the first to expire.
json shelf_batch(Db& db, int64_t company, int64_t branch, int64_t item, double quantity, const std::string& today) {
    // The comparison with the needed quantity sorts batches holding enough to the front, then the
    // earliest expiry decides. For 10 units, a batch of 20 expiring in March beats one of 4
    // expiring in January; if neither holds 10, January wins. A batch expiring today is excluded,
    // one without an expiry date is allowed and sorts before dated ones.
    auto s = db.prepare(
        "SELECT id, body FROM records WHERE collection = 'batches' AND company_id = ? AND branch_id = ? "
        "AND json_extract(body, '$.item_id') = ? "
        "AND (json_extract(body, '$.expiry_date') IS NULL OR json_extract(body, '$.expiry_date') > ?) "
        "ORDER BY (COALESCE(json_extract(body, '$.quantity'), 0) >= ?) DESC, json_extract(body, '$.expiry_date'), id LIMIT 1");
    s.bind(1, company).bind(2, branch).bind(3, item).bind(4, today).bind(5, quantity);
    if (!s.step()) return nullptr;
    json batch = json::parse(s.text(1), nullptr, false);
    if (!batch.is_object()) batch = json::object();
    batch["id"] = s.int64(0);
    return batch;
}

// An invoice's lines leave their batches as POST /sales takes them. The demo shelf keeps the
// quantities the seed gives it (tests and tours count on them): each batch is first restocked by
// what its line takes.
void take_stock(StockLedger& ledger, int64_t company, int64_t user, const SalePlan& plan, const json& sale,
                int64_t sale_id, int64_t t) {
    // For a line of 3 units the batch gains 3 and then loses 3, so its quantity ends where it
    // began while the ledger receives both moves. Plan lines and sale items are matched by index.
    for (size_t i = 0; i < plan.lines.size(); ++i) {
        const LinePlan& line = plan.lines[i];
        if (!line.batch.is_object() || !line.batch["id"].is_number_integer()) continue;
        StockMove restock;
        restock.company_id = company;
        restock.batch_id = line.batch["id"].get<int64_t>();
        restock.type = "adjustment";
        restock.quantity = line.quantity;
        restock.reason = "Demo restock";
        // The restock is dated a minute before the sale and moved first, so the shelf holds the
        // units when the sale takes them, even if the chosen batch was short.
        ledger.move(restock, iso_time(t - 60));
        StockMove out;
        out.company_id = company;
        out.batch_id = restock.batch_id;
        out.type = "sale";
        out.quantity = -line.quantity;
        out.rate = sale["items"][i].value("rate", 0.0);
        out.reason = plan.invoice_no;
        out.reference_type = "sale";
        out.reference_id = sale_id;
        out.user_id = user;
        ledger.move(out, sale.value("created_at", iso_time(t)));
    }
}

}  // namespace

void register_sales_read(Router& router, Store& store) {
    router.get("/sales/(\\d+)", Access::rights(kSaleReaders), [&store](Call& c) {
        const int64_t id = c.id();
        const Principal who = c.user();
        auto sale = store.read([&](Db& db) { return sales_read_find_sale(db, who, id); });
        if (!sale) throw ApiError(404, "Not found.");
        return json{{"data", *sale}};
    });

    router.post("/sales/(\\d+)/printed", Access::rights(kPrintReporters), [&store](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        const auto copy = body.find("copy");
        if (copy == body.end() || !copy->is_string() || (*copy != "original" && *copy != "duplicate"))
            throw invalid("copy", "The copy must be original or duplicate.");
        const Principal who = c.user();
        return store.write([&](Db& db) {
            // This lookup must come first: the update below filters by id and collection alone, so
            // company and branch are enforced here.
            if (!sales_read_find_sale(db, who, id)) throw ApiError(404, "Not found.");
            // The addition happens inside SQLite, and a bill without a count goes from nothing to
            // 1. The sale is read again afterwards to answer the new value.
            db.prepare(
                  "UPDATE records SET body = json_set(body, '$.print_count', "
                  "COALESCE(json_extract(body, '$.print_count'), 0) + 1) WHERE id = ? AND collection = 'sales'")
                .bind(1, id)
                .run();
            return json{{"data", {{"id", id}, {"print_count", sales_read_find_sale(db, who, id)->at("print_count")}}}};
        });
    });
}

// Runs inside the caller's write. Settings come first and are completed even when there are no
// items; the sales need at least one item. Earlier samples are not looked for.
void seed_demo_sales(Db& db, int64_t company, int64_t branch, const ShopTime& at) {
    // The session carries the printing settings from the start: the receipt printer at its
    // defaults and the bill format with nothing chosen yet.
    {
        auto read = db.prepare("SELECT settings FROM companies WHERE id = ?");
        read.bind(1, company);
        if (read.step()) {
            json settings = json::parse(read.text(0), nullptr, false);
            if (!settings.is_object()) settings = json::object();
            // Defaults fill gaps only, so a setting the company already has is kept.
            if (!settings.contains("printers")) settings["printers"] = default_printer_settings();
            if (!settings.contains("bill_format")) settings["bill_format"] = json::object();
            if (!settings.contains("invoice_footer")) settings["invoice_footer"] = "";
            if (!settings.contains("invoice_layout")) settings["invoice_layout"] = "bill";
            if (!settings.contains("printer_paper_width")) settings["printer_paper_width"] = 80;
            db.prepare("UPDATE companies SET settings = ? WHERE id = ?").bind(1, to_text(settings)).bind(2, company).run();
        }
    }
    const std::vector<SeedItem> items = load_items(db, company);
    // The fallbacks below take an index modulo the item count, which an empty list would turn into
    // a division by zero.
    if (items.empty()) return;
    // Falls back to a fixed position wrapped to the list: with 4 items, fallback 11 gives index 3.
    auto by_name = [&](const std::string& name, size_t fallback) -> const SeedItem* {
        for (const auto& it : items)
            if (sales_read_text_of(it.body, "name") == name) return &it;
        return &items[fallback % items.size()];
    };
    // Items without a rate read as -1, which matches neither of the rates asked for here.
    auto by_rate = [&](double rate, size_t fallback) -> const SeedItem* {
        for (const auto& it : items)
            if (sales_read_number_of(it.body, "gst_rate", -1) == rate) return &it;
        return &items[fallback % items.size()];
    };
    SeedCashier cashier;
    {
        auto u = db.prepare("SELECT id, name FROM users WHERE company_id = ? ORDER BY (username = 'cashier') DESC, id LIMIT 1");
        u.bind(1, company);
        if (u.step()) cashier = {u.int64(0), u.text(1)};
    }
    const std::string& today = at.today;
    const std::string now = iso_time(at.t);

    std::vector<SalePlan> plans;
    {
        SalePlan p;  // cash invoice at 5 % and 12 %
        p.invoice_no = "SALE-DEMO-0001";
        p.customer = "Meera Kulkarni";
        p.doctor = "Dr. Anil Joshi";
        p.lines = {{by_rate(5, 0), 2, 0, std::nullopt}, {by_name("Paracip 500 Tablet", 0), 3, 0, std::nullopt}};
        // When the item found has another rate, the line overrides it, so the bill shows both 5 %
        // and 12 % whatever the items carry.
        if (sales_read_number_of(p.lines[1].item->body, "gst_rate", 0) != 12) p.lines[1].gst_rate = 12;
        if (sales_read_number_of(p.lines[0].item->body, "gst_rate", 0) != 5) p.lines[0].gst_rate = 5;
        plans.push_back(p);
    }
    {
        SalePlan p;  // inter-state sale
        p.invoice_no = "SALE-DEMO-0002";
        p.customer = "City Care Hospital";
        p.interstate = true;
        p.payment = "upi";
        p.lines = {{by_name("Amoxil 500 Capsule", 4), 10, 5, std::nullopt}, {by_rate(18, 5), 1, 0, std::nullopt}};
        plans.push_back(p);
    }
    {
        SalePlan p;  // cancelled quotation
        p.invoice_no = "QTN-DEMO-0001";
        p.document_type = "quotation";
        p.status = "cancelled";
        p.customer = "Rahul Deshmukh";
        p.with_bill_no = false;
        p.lines = {{by_name("Atorva 10 Tablet", 9), 1, 0, std::nullopt}, {by_name("Pantop 40 Tablet", 11), 2, 0, std::nullopt}};
        plans.push_back(p);
    }
    {
        SalePlan p;  // twelve lines
        p.invoice_no = "SALE-DEMO-0003";
        p.customer = "Walk-in Regular";
        p.doctor = "Dr. Priya Nair";
        // Quantities run 1, 2, 3 and repeat, the third line has 10 % off, and a short item list is
        // reused from its start.
        for (size_t i = 0; i < 12; ++i) p.lines.push_back({&items[i % items.size()], static_cast<double>(1 + i % 3), i == 2 ? 10.0 : 0.0, std::nullopt});
        plans.push_back(p);
    }
    // A store without the bill number series (a test server of other rule areas) seeds
    // the bills without their numbers.
    auto series = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'bill_series'");
    const bool numbering = series.step();
    StockLedger ledger(db);
    // The bills carry no client_uuid: the browser paths tell the bills they book by theirs.
    for (SalePlan& plan : plans) {
        for (auto& line : plan.lines) line.batch = shelf_batch(db, company, branch, line.item->id, line.quantity, today);
        const json sale = build_sale(db, company, plan, today, now, cashier, numbering);
        db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) VALUES ('sales', ?, ?, ?, ?, ?)")
            .bind(1, company)
            .bind(2, branch)
            .bind(3, to_text(sale))
            .bind(4, now)
            .bind(5, now)
            .run();
        // The new id is read as an argument before take_stock makes its first ledger entry, so it
        // is still that of the sale row.
        if (plan.document_type == "invoice" && plan.status == "final")
            take_stock(ledger, company, cashier.id, plan, sale, db.last_insert_id(), at.t);
    }
}

}  // namespace devserver
