/*
 * Creates purchase orders, moves them through their statuses and suggests what to reorder for a
 * branch. Orders are JSON bodies in the shared records table, and one Entry describes them both to
 * the generic collection code and to the lookups made here. A create gathers field errors first
 * and takes a document number and inserts only when there are none. A status change reads the
 * stored order, tests the move against a fixed table and writes it back. Suggestions write
 * nothing; they combine items, batches, purchases and stock movements.
 */
#include "rules/purchase_orders.h"

#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "collections.h"
#include "rules/buying_text.h"
#include "rules/doc_numbers.h"
#include "rules/input_checks.h"
#include "rules/sale_math.h"

namespace devserver {

namespace {

namespace sm = sale_math;

const std::vector<std::string> kPurchaseOrdersManagers = {"purchase_orders.manage"};
const std::vector<std::string> kOrderReaders = {"purchase_orders.manage", "purchase.create", "purchase.view"};
// Used to check both the list filter and the target of a move. A new status also needs its moves
// in may_move, or no order can reach it.
const std::vector<std::string> kPurchaseOrdersStatuses = {"draft", "sent", "partial", "received", "cancelled"};
// Tests the shape only: 2025-02-30 matches, so real_date has to be asked as well.
const std::regex kPurchaseOrdersDate("^\\d{4}-\\d{2}-\\d{2}$");
// The error texts spell out this limit and the next one as 1000, so change them together.
constexpr size_t kPurchaseOrdersNotesLimit = 1000;
constexpr size_t kPurchaseOrdersMostLines = 1000;

// The moves an order may make.
bool may_move(const std::string& from, const std::string& to) {
    // received and cancelled have no entry of their own and are therefore final. Staying put is
    // not a move either: draft to draft is refused.
    static const std::multimap<std::string, std::string> moves = {
        {"draft", "sent"},      {"draft", "cancelled"},   {"sent", "partial"},       {"sent", "received"},
        {"sent", "cancelled"},  {"partial", "received"},  {"partial", "cancelled"}};
    auto [first, last] = moves.equal_range(from);
    return std::any_of(first, last, [&](const auto& m) { return m.second == to; });
}

// Describes orders for the list and the single lookup. The supplier's details are embedded by
// supplier_id when an order is read instead of being kept in its body.
Entry order_entry() {
    using T = Filter::Type;
    Entry e;
    e.path = "/purchase-orders";
    e.collection = "purchase_orders";
    e.branch_scoped = true;
    e.read_only = true;
    e.read_rights = kOrderReaders;
    e.search = {"po_no", "supplier.name"};
    e.sorts = {{"po_no", "po_no"}, {"po_date", "po_date"}, {"expected_date", "expected_date"},
               {"status", "status"}, {"total", "total"}, {"id", "id"}};
    e.default_sort = "id";
    e.filters = {{T::Integer, "supplier_id", "supplier_id"}, {T::Text, "status", "status"}};
    e.range_member = "po_date";
    e.embeds = {{"supplier", "supplier_id", "suppliers", {"name", "address", "city", "phone", "gstin"}}};
    // json_array_length gives NULL when the order has no items member, and COALESCE turns that
    // into 0.
    e.computed = {{"items_count", "SELECT COALESCE(json_array_length(r.body, '$.items'), 0)"}};
    return e;
}

// Built once on first use and shared afterwards, so list, lookup and registration all work from
// the same description.
const Entry& orders() {
    static const Entry entry = order_entry();
    return entry;
}

// Reads a supplier or item within the company, whatever its branch. A row whose body is not a JSON
// object is treated as not found.
std::optional<json> purchase_orders_company_record(Db& db, const char* collection, int64_t company, int64_t id) {
    auto s = db.prepare("SELECT body FROM records WHERE collection = ? AND company_id = ? AND id = ?");
    s.bind(1, std::string(collection)).bind(2, company).bind(3, id);
    if (!s.step()) return std::nullopt;
    json body = json::parse(s.text(0), nullptr, false);
    if (!body.is_object()) return std::nullopt;
    return body;
}

json purchase_orders_create_order(Db& db, const Principal& who, const json& body, const ShopTime& at) {
    // An order belongs to a branch, so a user without one is refused at once, before any field is
    // looked at.
    if (who.branch_id <= 0) throw ApiError(422, "Choose the branch that orders the goods.");
    json errors = json::object();
    // Keeps the first message for a field. Later checks may then run on a replaced value without
    // hiding the real cause.
    auto fail = [&errors](const std::string& field, const std::string& message) {
        if (!errors.contains(field)) errors[field] = json::array({message});
    };
    // Returns 0 for a value that is not finite. For a quantity the later "greater than 0" check
    // then fails as well, but "Enter a finite number." stays as the message. The limit is applied
    // to the absolute value, so it holds for negative numbers too.
    auto number = [&fail](const json& object, const char* name, const std::string& field) {
        const json value = object.value(name, json());
        if (not_finite(value)) {
            fail(field, "Enter a finite number.");
            return 0.0;
        }
        const double n = sm::read_number(value);
        if (std::abs(n) > kMaxAmount) fail(field, "May be at most 10,000,000.");
        return n;
    };

    std::optional<json> supplier;
    if (auto id = whole_id_member(body, "supplier_id")) {
        supplier = purchase_orders_company_record(db, "suppliers", who.company_id, *id);
        if (!supplier) fail("supplier_id", "Supplier not found.");
    } else {
        fail("supplier_id", "Select a supplier.");
    }
    std::string po_date = at.today;
    if (body.contains("po_date") && !body["po_date"].is_null()) {
        po_date = sent_text(body, "po_date");
        if (!std::regex_match(po_date, kPurchaseOrdersDate) || !real_date(po_date)) fail("po_date", "PO date is not a real date.");
    }
    json expected = nullptr;
    if (body.contains("expected_date") && !body["expected_date"].is_null()) {
        const std::string d = sent_text(body, "expected_date");
        // Dates written as yyyy-mm-dd sort as text in calendar order, so comparing strings is
        // enough: "2025-03-09" is before "2025-03-10". The same day is allowed.
        if (!std::regex_match(d, kPurchaseOrdersDate) || !real_date(d)) fail("expected_date", "Expected date is not a real date.");
        else if (d < po_date) fail("expected_date", "Expected date cannot be before the PO date.");
        else expected = d;
    }
    const std::string notes = trim_blanks(sent_text(body, "notes"));
    if (notes.size() > kPurchaseOrdersNotesLimit) fail("notes", "Notes may have at most 1000 characters.");

    const json items = body.value("items", json());
    if (!items.is_array() || items.empty()) fail("items", "Add at least one item.");
    else if (items.size() > kPurchaseOrdersMostLines) fail("items", "An order may have at most 1000 lines.");
    json lines = json::array();
    double total = 0;
    // items may be anything at this point, so the loop tests that it is an array. The cap limits
    // the item lookups for a list that is too long and has already failed above.
    for (size_t i = 0; items.is_array() && i < items.size() && i < kPurchaseOrdersMostLines; ++i) {
        const std::string at_line = "items." + std::to_string(i) + ".";
        const json& sent = items[i];
        if (!sent.is_object()) {
            fail("items." + std::to_string(i), "Each line must be an object.");
            continue;
        }
        // Stays null when the item is not found, and the line below then carries null for name and
        // pack size. Such a line is never stored, because the error refuses the order.
        json item;
        const auto item_id = whole_id_member(sent, "item_id");
        if (!item_id) fail(at_line + "item_id", "Choose an item.");
        else if (auto found = purchase_orders_company_record(db, "items", who.company_id, *item_id)) item = *found;
        else fail(at_line + "item_id", "Item not found.");
        const double quantity = number(sent, "quantity", at_line + "quantity");
        const double free_qty = number(sent, "free_qty", at_line + "free_qty");
        const double rate = number(sent, "rate", at_line + "rate");
        if (quantity <= 0) fail(at_line + "quantity", "Quantity must be greater than 0.");
        else if (!whole_thousandths(quantity)) fail(at_line + "quantity", "At most three decimals.");
        if (free_qty < 0) fail(at_line + "free_qty", "Free quantity cannot be negative.");
        else if (!whole_thousandths(free_qty)) fail(at_line + "free_qty", "At most three decimals.");
        if (rate < 0) fail(at_line + "rate", "Rate cannot be negative.");
        // Free quantity adds nothing to the total. Lines are summed unrounded and the sum is
        // rounded once when stored: three lines of 0.4 at 0.01 make 0.012 and give 0.01, whereas
        // rounding each line first would give 0.
        total += quantity * rate;
        // Line ids count from 1 within the order. The item's name and pack size are copied, so
        // renaming the item later does not change an order already placed.
        lines.push_back({{"id", static_cast<int64_t>(i + 1)},
                         {"item_id", item_id ? json(*item_id) : json()},
                         {"item", {{"name", item.is_object() ? item.value("name", json()) : json()},
                                   {"pack_size", item.is_object() ? item.value("pack_size", json()) : json()}}},
                         {"quantity", quantity},
                         {"free_qty", free_qty},
                         {"received_qty", 0},
                         {"rate", rate}});
    }
    // Refuses the order with all collected errors and uses one of them as the main message. Below
    // this point supplier holds a value and the dates are valid.
    if (!errors.empty()) throw ApiError(422, errors.begin().value()[0].get<std::string>(), {}, errors);

    const std::string now = iso_time(at.t);
    // The number is requested only after the checks, with the year of the PO date and not of
    // today: an order dated 2024-12-31 and entered in January uses 2024.
    json order = {{"po_no", next_doc_no(db, who.company_id, "PO", po_date.substr(0, 4), "purchase_orders", "po_no")},
                  {"po_date", po_date},
                  {"expected_date", expected},
                  {"status", "draft"},
                  {"notes", notes.empty() ? json() : json(notes)},
                  {"supplier_id", whole_id_member(body, "supplier_id").value_or(0)},
                  {"total", sm::round2(total)},
                  {"user_id", who.user_id},
                  {"items", lines}};
    db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
               "VALUES ('purchase_orders', ?, ?, ?, ?, ?)")
        .bind(1, who.company_id)
        .bind(2, who.branch_id)
        .bind(3, to_text(order))
        .bind(4, now)
        .bind(5, now)
        .run();
    // The id and the supplier's name are added after the insert, so they appear in the answer but
    // not in the stored body.
    order["id"] = db.last_insert_id();
    order["supplier"] = {{"name", supplier->value("name", json())}};
    return order;
}

json purchase_orders_move_order(Db& db, const Principal& who, int64_t id, const json& body, const std::string& now) {
    // This lookup applies the user's scope. The statements below select and update by id alone and
    // depend on it having succeeded.
    auto found = find_row(db, orders(), who, id);
    if (!found) throw ApiError(404, "Not found.");
    const std::string to = sent_text(body, "status");
    if (std::find(kPurchaseOrdersStatuses.begin(), kPurchaseOrdersStatuses.end(), to) == kPurchaseOrdersStatuses.end())
        throw invalid("status", "Choose one of draft, sent, partial, received, cancelled.");
    // Takes the raw stored body, since find_row answers with a row prepared for reading and that
    // form should not be written back.
    auto s = db.prepare("SELECT body FROM records WHERE id = ?");
    s.bind(1, id);
    s.step();
    json order = json::parse(s.text(0), nullptr, false);
    if (!order.is_object()) order = json::object();
    // A missing status or one that is not text becomes empty. No move starts from empty, so such
    // an order is refused with "no status" in the message.
    const std::string from = order.value("status", json("")).is_string() ? order["status"].get<std::string>() : "";
    if (!may_move(from, to))
        throw invalid("status", "A purchase order cannot go from " + (from.empty() ? "no status" : from) + " to " + to + ".");
    order["status"] = to;
    // Changes the status inside the body and updated_at; the lines and their received_qty stay as
    // they are.
    db.prepare("UPDATE records SET body = ?, updated_at = ? WHERE id = ?").bind(1, to_text(order)).bind(2, now).bind(3, id).run();
    return *find_row(db, orders(), who, id);
}

// The items of the company at or below their reorder level in the branch.
json suggestions(Db& db, const Principal& who, std::optional<int64_t> supplier, const ShopTime& at) {
    // The latest purchase line of each item in the branch (newest bill first), with its supplier.
    struct Last {
        double rate = 0;
        int64_t supplier_id = 0;
    };
    // Filled from bills sorted newest first, so the first line seen for an item is its latest
    // purchase. Bills of the same date go by the higher id, and within a bill the earlier line
    // wins. Cancelled bills do not count.
    std::map<int64_t, Last> last;
    {
        auto s = db.prepare(
            "SELECT json_extract(l.value, '$.item_id'), json_extract(l.value, '$.purchase_rate'), "
            "json_extract(p.body, '$.supplier_id') FROM records p, json_each(p.body, '$.items') l "
            "WHERE p.collection = 'purchases' AND p.company_id = ? AND p.branch_id = ? "
            "AND COALESCE(json_extract(p.body, '$.status'), '') <> 'cancelled' "
            "ORDER BY json_extract(p.body, '$.invoice_date') DESC, p.id DESC, l.key");
        s.bind(1, who.company_id).bind(2, who.branch_id);
        while (s.step()) {
            if (s.is_null(0)) continue;
            const int64_t item = s.int64(0);
            // Without this check older bills would overwrite the newest rate and supplier.
            if (last.count(item)) continue;
            last[item] = {s.is_null(1) ? 0.0 : s.real(1), s.is_null(2) ? 0 : s.int64(2)};
        }
    }
    // Remembers names by supplier, including an empty one for a supplier not found, so each id is
    // looked up once however many items share it.
    std::map<int64_t, std::string> supplier_names;
    auto supplier_name = [&](int64_t id) -> json {
        if (id <= 0) return nullptr;
        auto it = supplier_names.find(id);
        if (it == supplier_names.end()) {
            auto found = purchase_orders_company_record(db, "suppliers", who.company_id, id);
            it = supplier_names.emplace(id, found ? sent_text(*found, "name") : std::string()).first;
        }
        return it->second.empty() ? json() : json(it->second);
    };

    // Items with a reorder level, their stock in the branch and their last 30 days' sales.
    auto s = db.prepare(
        "SELECT i.id, json_extract(i.body, '$.name'), json_extract(i.body, '$.pack_size'), "
        "COALESCE((SELECT SUM(json_extract(b.body, '$.quantity')) FROM records b WHERE b.collection = 'batches' "
        "  AND b.company_id = i.company_id AND b.branch_id = ? AND json_extract(b.body, '$.item_id') = i.id), 0), "
        "json_extract(i.body, '$.min_stock'), json_extract(i.body, '$.reorder_level'), json_extract(i.body, '$.max_stock'), "
        "COALESCE((SELECT -SUM(m.quantity) FROM stock_movements m WHERE m.company_id = i.company_id AND m.item_id = i.id "
        "  AND m.branch_id = ? AND m.type = 'sale' AND m.created_at >= ?), 0) "
        "FROM records i WHERE i.collection = 'items' AND i.company_id = ? "
        "AND COALESCE(json_extract(i.body, '$.is_active'), 1) NOT IN (0, 'false') "
        "AND CAST(COALESCE(json_extract(i.body, '$.reorder_level'), 0) AS REAL) > 0 ORDER BY json_extract(i.body, '$.name'), i.id");
    // The order follows the placeholders in the text: branch for the batches, branch for the
    // sales, start of the 30 days, then company. 86400 is the number of seconds in a day.
    s.bind(1, who.branch_id).bind(2, who.branch_id).bind(3, iso_time(at.t - 30 * 86400)).bind(4, who.company_id);
    auto num = [&s](int col) { return s.is_null(col) ? 0.0 : s.real(col); };
    json rows = json::array();
    while (s.step()) {
        const int64_t item = s.int64(0);
        const double stock = num(3), reorder = num(5), max_stock = num(6);
        // The small tolerance keeps an item that sits exactly at its level. Batches of 0.1 and 0.2
        // add up to slightly more than 0.3 in floating point and would otherwise miss a level of
        // 0.3.
        if (!std::isfinite(stock) || stock > reorder + 1e-9) continue;
        const auto bought = last.find(item);
        // With a supplier given, an item stays only if its latest purchase came from that
        // supplier. Items never bought in the branch drop out.
        if (supplier && (bought == last.end() || bought->second.supplier_id != *supplier)) continue;
        const double sold = num(7);
        rows.push_back({{"item_id", item},
                        {"name", s.is_null(1) ? json() : json(s.text(1))},
                        {"pack_size", s.is_null(2) ? json() : json(s.text(2))},
                        {"stock", stock},
                        {"min_stock", num(4)},
                        {"reorder_level", reorder},
                        {"max_stock", max_stock},
                        {"avg_daily_sales", sm::round2(std::max(0.0, sold) / 30)},
                        {"suggested_qty", std::ceil(std::max(max_stock, 2 * reorder) - stock - 1e-9)},
                        {"last_rate", bought == last.end() ? 0.0 : bought->second.rate},
                        {"last_supplier_name", bought == last.end() ? json() : supplier_name(bought->second.supplier_id)}});
    }
    return rows;
}

}  // namespace

void register_purchase_orders(Router& router, Store& store, Clock clock) {
    router.get("/purchase-orders/suggestions", Access::rights(kPurchaseOrdersManagers), [&store, clock](Call& c) {
        std::optional<int64_t> supplier;
        // An empty supplier_id parameter means no filter, the same as leaving it out. A given one
        // must be at least 1.
        if (c.req.has_param("supplier_id") && !c.req.get_param_value("supplier_id").empty())
            supplier = int_param(c.req, "supplier_id", 0, 1, INT64_MAX);
        const ShopTime at = clock.now();
        return json{{"data", store.read([&](Db& db) { return suggestions(db, c.user(), supplier, at); })}};
    });
    router.get("/purchase-orders", Access::rights(kOrderReaders), [&store](Call& c) {
        // The status filter is checked against the known statuses before the general list query is
        // parsed.
        check_status_filter(c.req, kPurchaseOrdersStatuses);
        const ListQuery q = parse_list_query(orders(), c.req.params);
        return store.read([&](Db& db) { return list_rows(db, orders(), c.user(), q); });
    });
    router.post("/purchase-orders", Access::rights(kPurchaseOrdersManagers), [&store, clock](Call& c) {
        const json body = c.body();
        const ShopTime at = clock.now();
        // Checks, numbering and insert run inside one write call, so the supplier and items are
        // looked up in the same step that stores the order. 201 is set only once that has
        // succeeded.
        json order = store.write([&](Db& db) { return purchase_orders_create_order(db, c.user(), body, at); });
        c.status = 201;
        return json{{"data", order}};
    });
    router.put("/purchase-orders/(\\d+)/status", Access::rights(kPurchaseOrdersManagers), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        const std::string now = iso_time(clock.now().t);
        return json{{"data", store.write([&](Db& db) { return purchase_orders_move_order(db, c.user(), id, body, now); })}};
    });
    // The handlers above hold their own copies of clock, so it can be moved away here, but this
    // has to stay the last use. store is captured by reference and must outlive the router.
    register_collections(router, store, {orders()}, std::move(clock));
}

}  // namespace devserver
