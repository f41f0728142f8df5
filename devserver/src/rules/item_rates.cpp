/*
 * Answers two read-only questions about one item, namely which other items can replace it and what
 * each supplier last charged for it, and writes a set of demo purchases. Both reads run inside
 * store.read, refuse an item the caller's company does not have, and then scan the company's
 * records, which are JSON bodies in one table told apart by collection. Stock is counted for the
 * caller's branch, while purchase rates are taken from the whole company. The demo purchases are
 * stored in the shape the supplier read expects, and both sides work out a line with
 * calc_purchase_line, so their effective rates agree.
 */
#include "rules/item_rates.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "clock.h"
#include "collections.h"
#include "rules/sale_math.h"

namespace devserver {

namespace {

namespace sm = sale_math;

// Rights for the alternatives route, whose answer carries sale rates, stock and batch cost.
const std::vector<std::string> kAlternativeReaders = {"sales.create", "sales.view",    "masters.view", "masters.manage",
                                                      "query.view",   "inventory.view", "orders.manage"};
// Rights for the supplier rates route. Unlike the list above it has the purchase rights, and it
// leaves out sales.view, inventory.view and orders.manage.
const std::vector<std::string> kRateReaders = {"purchase.create", "purchase.view", "sales.create",
                                               "masters.view",    "masters.manage", "query.view"};

// A record id with its parsed body. The body may be a discarded JSON value, so test is_object()
// before reading members.
struct ItemRatesRow {
    int64_t id;
    json body;
};

// Reads a whole collection of one company in id order, across its branches. Text that does not
// parse is kept as a discarded value instead of throwing, so one bad row does not fail the
// request.
std::vector<ItemRatesRow> company_rows(Db& db, const char* collection, int64_t company) {
    auto s = db.prepare("SELECT id, body FROM records WHERE collection = ? AND company_id = ? ORDER BY id");
    s.bind(1, std::string(collection)).bind(2, company);
    std::vector<ItemRatesRow> out;
    while (s.step()) out.push_back({s.int64(0), json::parse(s.text(1), nullptr, false)});
    return out;
}

// One record by id, with the id put into the body. It is empty when the row is missing, belongs to
// another company or does not hold a JSON object, so callers handle these cases alike.
std::optional<json> item_rates_company_row(Db& db, const char* collection, int64_t company, int64_t id) {
    auto s = db.prepare("SELECT body FROM records WHERE collection = ? AND company_id = ? AND id = ?");
    s.bind(1, std::string(collection)).bind(2, company).bind(3, id);
    if (!s.step()) return std::nullopt;
    json body = json::parse(s.text(0), nullptr, false);
    if (!body.is_object()) return std::nullopt;
    body["id"] = id;
    return body;
}

// Gives an empty string for a missing member, a null or a value that is not a string, so callers
// need only test for empty.
std::string item_rates_text_of(const json& object, const char* name) {
    if (!object.is_object()) return {};
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Trimmed and in lower case: how compositions and strengths are compared.
std::string item_rates_folded(std::string text) {
    // Blank text folds to empty, which the callers take as "not given". Spaces inside the text
    // stay, so "500 mg" and "500mg" remain different.
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes of non-ASCII text can be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Accepts only JSON integers: 5 gives 5, while "5", 5.0 and null give no id.
std::optional<int64_t> item_rates_id_of(const json& object, const char* name) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int64_t>();
}

// Resolves a reference to a display name, or null when there is no id, no such record or no name
// in it.
json item_rates_name_of(Db& db, const char* collection, int64_t company, const std::optional<int64_t>& id) {
    if (!id) return nullptr;
    auto row = item_rates_company_row(db, collection, company, *id);
    return row ? (*row)["name"] : json(nullptr);
}

// The lookup is bound to the company, so another company's item is answered with the same 404 as
// one that does not exist.
json item_or_404(Db& db, int64_t company, int64_t id) {
    auto item = item_rates_company_row(db, "items", company, id);
    if (!item) throw ApiError(404, "Not found.");
    return *item;
}

// The item's batches in the branch that still hold stock, earliest expiry first (no
// expiry last), as the item lookup gives them.
json lookup_batches(Db& db, int64_t company, int64_t branch, int64_t item_id, double& stock) {
    // IS NULL yields 0 or 1 and is sorted first, which puts undated batches last; SQLite would
    // otherwise place nulls at the front. The id settles equal dates.
    auto s = db.prepare(
        "SELECT id, body FROM records WHERE collection = 'batches' AND company_id = ? AND branch_id = ? "
        "AND json_extract(body, '$.item_id') = ? "
        "ORDER BY json_extract(body, '$.expiry_date') IS NULL, json_extract(body, '$.expiry_date'), id");
    s.bind(1, company).bind(2, branch).bind(3, item_id);
    json out = json::array();
    stock = 0;
    while (s.step()) {
        const json body = json::parse(s.text(1), nullptr, false);
        if (!body.is_object()) continue;
        const double quantity = sm::read_number(body.value("quantity", json()));
        // Added before the skip below, so stock is the sum over all readable batches, not just the
        // listed ones. Quantities 10, 0 and -2 give a stock of 8 and one listed batch of 10.
        stock += quantity;
        if (quantity <= 0) continue;
        json batch = {{"id", s.int64(0)}};
        for (const char* member : {"batch_no", "barcode", "expiry_date", "quantity", "mrp", "sale_rate", "cost"})
            batch[member] = body.value(member, json());
        out.push_back(std::move(batch));
    }
    return out;
}

// Compares the item with each other active item of the company and takes those with the same
// composition or the same generic. Name and batch lookups run only for the matches, as each costs
// further queries.
json alternatives(Db& db, const Principal& who, int64_t id) {
    const json item = item_or_404(db, who.company_id, id);
    const std::string composition = item_rates_folded(item_rates_text_of(item, "composition"));
    const auto generic = item_rates_id_of(item, "generic_id");
    const std::string strength = item_rates_folded(item_rates_text_of(item, "strength"));
    const std::string form = item_rates_text_of(item, "dosage_form");

    json out = json::array();
    for (const ItemRatesRow& row : company_rows(db, "items", who.company_id)) {
        const json& other = row.body;
        if (row.id == id || !other.is_object() || !stored_flag(other, "is_active", true)) continue;
        // An empty composition or an absent generic must not count as equal, or all items lacking
        // them would be offered for each other. Either match is enough on its own.
        const bool same_composition = !composition.empty() && item_rates_folded(item_rates_text_of(other, "composition")) == composition;
        const bool same_generic = generic && item_rates_id_of(other, "generic_id") == generic;
        if (!same_composition && !same_generic) continue;

        json hit = {{"id", row.id}};
        for (const char* member : {"name", "code", "barcode", "composition", "generic_id", "manufacturer_id", "pack_size",
                                   "strength", "dosage_form", "schedule", "is_narcotic", "prescription_required",
                                   "gst_rate", "mrp", "sale_rate", "rack", "max_discount_percent", "tax_inclusive"})
            hit[member] = other.value(member, json());
        hit["generic_name"] = item_rates_name_of(db, "generics", who.company_id, item_rates_id_of(other, "generic_id"));
        hit["manufacturer_name"] = item_rates_name_of(db, "manufacturers", who.company_id, item_rates_id_of(other, "manufacturer_id"));
        double stock = 0;
        hit["batches"] = lookup_batches(db, who.company_id, who.branch_id, row.id, stock);
        hit["stock"] = stock;
        // A mark on the hit, not a filter: other strengths stay in the list. Strength is compared
        // folded but the dosage form exactly, and two items that both lack a value agree on it.
        hit["same_strength"] = item_rates_folded(item_rates_text_of(other, "strength")) == strength && item_rates_text_of(other, "dosage_form") == form;
        out.push_back(std::move(hit));
    }
    // Names compare byte by byte, so capitals sort before small letters. Equal names keep the id
    // order of the scan.
    std::stable_sort(out.begin(), out.end(), [](const json& a, const json& b) {
        return a.value("name", std::string()) < b.value("name", std::string());
    });
    return out;
}

// "10" for a whole quantity, "2.5" otherwise.
std::string quantity_text(double quantity) {
    // The bound keeps the cast well inside the int64_t range; larger values and fractions take
    // JSON's number form.
    if (quantity == std::floor(quantity) && std::abs(quantity) < 1e15) return std::to_string(static_cast<int64_t>(quantity));
    return json(quantity).dump();
}

// The date a purchase counts from: the supplier's invoice date, else the receiving date.
std::string purchase_date(const json& purchase) {
    std::string date = item_rates_text_of(purchase, "invoice_date");
    return date.empty() ? item_rates_text_of(purchase, "received_date") : date;
}

// Makes one pass over the company's purchases, keeping for each supplier the line of the latest
// one and a count, then turns these into rows sorted by cheapest effective rate.
json supplier_rates(Db& db, const Principal& who, int64_t id) {
    // Called only for its 404; the returned item is not needed.
    item_or_404(db, who.company_id, id);
    struct Last {
        std::string date;
        int64_t purchase_id = 0;
        json line;
        int purchases = 0;
    };
    std::map<int64_t, Last> by_supplier;
    for (const ItemRatesRow& row : company_rows(db, "purchases", who.company_id)) {
        const json& purchase = row.body;
        if (!purchase.is_object() || item_rates_text_of(purchase, "status") == "cancelled") continue;
        const auto supplier = item_rates_id_of(purchase, "supplier_id");
        const json items = purchase.value("items", json::array());
        if (!supplier || !items.is_array()) continue;
        // If a purchase lists the item more than once, the last such line wins, and the purchase
        // still counts once.
        const json* line = nullptr;
        for (const json& candidate : items)
            if (item_rates_id_of(candidate, "item_id") == id) line = &candidate;
        if (!line) continue;
        Last& last = by_supplier[*supplier];
        ++last.purchases;
        const std::string date = purchase_date(purchase);
        // Dates compare as text, which follows the calendar for year-month-day strings; an undated
        // purchase sorts before dated ones. The null test lets in a supplier's first purchase even
        // when undated. If purchase 4 is from May and purchase 7 from March, 4 stays and the count
        // becomes 2.
        if (last.line.is_null() || date > last.date || (date == last.date && row.id > last.purchase_id)) {
            last.date = date;
            last.purchase_id = row.id;
            // Copied, because `line` points into `items`, which ends with this turn of the loop.
            last.line = *line;
        }
    }

    json out = json::array();
    for (const auto& [supplier_id, last] : by_supplier) {
        // May be empty when the supplier record is gone. The row is still given, with "#" and the
        // id as its name and null credit days.
        const auto supplier = item_rates_company_row(db, "suppliers", who.company_id, supplier_id);
        const json& line = last.line;
        const double quantity = sm::read_number(line.value("quantity", json()));
        const double free_qty = sm::read_number(line.value("free_qty", json()));
        const auto totals = sm::calc_purchase_line(sm::purchase_line_from_json(line));
        json scheme = nullptr;
        // A quantity of 10 with 1 free reads "10+1"; without free goods the scheme stays null.
        if (free_qty > 0) scheme = quantity_text(quantity) + "+" + quantity_text(free_qty);
        json credit_days = supplier ? supplier->value("credit_days", json()) : json();
        out.push_back({{"supplier_id", supplier_id},
                       {"supplier_name", supplier ? supplier->value("name", json("#" + std::to_string(supplier_id)))
                                                  : json("#" + std::to_string(supplier_id))},
                       {"last_date", last.date.empty() ? json() : json(last.date)},
                       {"purchase_rate", sm::read_number(line.value("purchase_rate", json()))},
                       {"discount_percent", sm::read_number(line.value("discount_percent", json()))},
                       {"free_scheme", scheme},
                       {"effective_rate", sm::round2(totals.effective_rate)},
                       {"mrp", sm::read_number(line.value("mrp", json()))},
                       {"gst_rate", sm::read_number(line.value("gst_rate", json()))},
                       {"credit_days", credit_days},
                       {"purchases", last.purchases}});
    }
    std::stable_sort(out.begin(), out.end(), [](const json& a, const json& b) {
        // These are the rates already rounded to two decimals, so rates that look equal tie and
        // fall to the name. Names are compared through dump(), which also works when a stored name
        // is not a string.
        const double ra = a["effective_rate"].get<double>(), rb = b["effective_rate"].get<double>();
        if (ra != rb) return ra < rb;
        return a["supplier_name"].dump() < b["supplier_name"].dump();
    });
    return out;
}

// ---- Demo purchases ----

int64_t id_by_name(Db& db, const char* collection, int64_t company, const json& name) {
    // Seed data refers to records by name. A missing or unknown name throws, so a purchase is
    // never stored with a dangling id; among duplicates the lowest id is taken.
    if (!name.is_string()) throw std::runtime_error(std::string("demo purchase without a name in ") + collection);
    auto s = db.prepare(
        "SELECT id FROM records WHERE collection = ? AND company_id = ? AND json_extract(body, '$.name') = ? "
        "ORDER BY id LIMIT 1");
    s.bind(1, std::string(collection)).bind(2, company).bind(3, name.get<std::string>());
    if (!s.step()) throw std::runtime_error(std::string("demo purchase names an unknown ") + collection + ": " + name.dump());
    return s.int64(0);
}


}  // namespace

// The handlers keep a reference to `store`, so it must outlive the router.
void register_item_rates(Router& router, Store& store) {
    router.get("/items/(\\d+)/alternatives", Access::rights(kAlternativeReaders), [&store](Call& c) {
        const int64_t id = c.id();
        return json{{"data", store.read([&](Db& db) { return alternatives(db, c.user(), id); })}};
    });
    router.get("/items/(\\d+)/supplier-rates", Access::rights(kRateReaders), [&store](Call& c) {
        const int64_t id = c.id();
        return json{{"data", store.read([&](Db& db) { return supplier_rates(db, c.user(), id); })}};
    });
}

// Returns how many purchases were stored. Suppliers and items must exist first, as they are found
// by name. Only purchase records are written here, no batches, and no transaction is opened, so
// what a throw halfway leaves behind depends on the caller's.
int seed_demo_purchases(Db& db, int64_t company, int64_t branch, const json& purchases, const ShopTime& now) {
    {
        // Any purchase of the company, whatever its branch or status, stops the seeding, so a
        // repeated call adds nothing.
        auto s = db.prepare("SELECT COUNT(*) FROM records WHERE collection = 'purchases' AND company_id = ?");
        s.bind(1, company);
        s.step();
        if (s.int64(0) > 0) return 0;
    }
    int stored = 0;
    for (const json& p : purchases) {
        const int64_t supplier_id = id_by_name(db, "suppliers", company, p.at("supplier"));
        // Day offsets are relative to today, so the demo data stays recent; without one the
        // invoice is dated today.
        const std::string date = add_days(now.today, p.value("invoice_in_days", int64_t{0}));
        json items = json::array();
        double gross = 0, discount = 0, taxable = 0, tax = 0;
        for (const json& l : p.at("items")) {
            const int64_t item_id = id_by_name(db, "items", company, l.at("item"));
            // Dereferenced unchecked: id_by_name has just matched this row on its name, so it
            // exists and its body is an object.
            const json item = *item_rates_company_row(db, "items", company, item_id);
            json line = l;
            // The seed's own keys do not belong in a stored line. "item" returns below as an
            // object, and the expiry offset is still read from the untouched `l`.
            line.erase("item");
            line.erase("expiry_in_days");
            line["id"] = static_cast<int64_t>(items.size()) + 1;
            line["item_id"] = item_id;
            line["item"] = {{"name", item.value("name", json())}, {"pack_size", item.value("pack_size", json())}};
            line["expiry_date"] = month_end(add_days(now.today, l.value("expiry_in_days", int64_t{365})));
            // The line's own rate wins, then the item's, then 0. It has to be set before the
            // totals are worked out from `line`.
            line["gst_rate"] = l.value("gst_rate", item.value("gst_rate", json(0)));
            line["returned_qty"] = 0;
            const auto totals = sm::calc_purchase_line(sm::purchase_line_from_json(line));
            line["amount"] = sm::round2(totals.amount);
            line["effective_rate"] = sm::round2(totals.effective_rate);
            // The sums take the unrounded figures and are rounded once in the body, so they can
            // differ slightly from the sum of the rounded line amounts.
            gross += totals.gross;
            discount += totals.discount;
            taxable += totals.taxable;
            tax += totals.tax;
            items.push_back(std::move(line));
        }
        const double unrounded = taxable + tax;
        const double net = sm::js_round(sm::round2(unrounded));
        const double cgst = sm::round2(tax / 2);
        // The sgst is the rounded tax less the cgst rather than a second rounded half, so the two
        // add up to the tax: 0.03 splits into 0.01 and 0.02, not twice 0.02. The round_off is what
        // the net gained or, when negative, lost against the unrounded total.
        json body = {{"entry_no", p.at("entry_no")},
                     {"invoice_no", p.at("invoice_no")},
                     {"invoice_date", date},
                     {"received_date", date},
                     {"supplier_id", supplier_id},
                     {"purchase_order_id", nullptr},
                     {"status", "final"},
                     {"source", "seed"},
                     {"notes", nullptr},
                     {"gross_amount", sm::round2(gross)},
                     {"discount_amount", sm::round2(discount)},
                     {"taxable_amount", sm::round2(taxable)},
                     {"cgst", cgst},
                     {"sgst", sm::round2(sm::round2(tax) - cgst)},
                     {"igst", 0},
                     {"other_charges", 0},
                     {"round_off", sm::round2(net - unrounded)},
                     {"net_amount", net},
                     {"paid_amount", 0},
                     {"items", items},
                     {"returns", json::array()}};
        const std::string stamp = iso_time(now.t);
        db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
                   "VALUES ('purchases', ?, ?, ?, ?, ?)")
            .bind(1, company)
            .bind(2, branch)
            .bind(3, to_text(body))
            .bind(4, stamp)
            .bind(5, stamp)
            .run();
        ++stored;
    }
    return stored;
}

}  // namespace devserver
