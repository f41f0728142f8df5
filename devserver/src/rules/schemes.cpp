/*
 * Stores a company's discount schemes as JSON bodies in `records`, serves them over HTTP and seeds
 * a set of demo offers. One Entry describes a scheme's members, filters, defaults and rights, and
 * the handlers here share it with the generic collection routes. A create or an update runs
 * refuse_nulls and check_scheme on the body before the write transaction opens, so a refused body
 * never reaches the store. The list of active schemes filters the stored bodies by day first and
 * then builds each answer row through find_row.
 */
#include "rules/schemes.h"

#include <httplib.h>

#include <cmath>
#include <memory>
#include <regex>

namespace devserver {

namespace {

using T = Filter::Type;

const std::vector<std::string> kSchemeReaders = {"masters.view", "masters.manage", "sales.create", "sales.view"};
const std::vector<std::string> kSchemeWriters = {"masters.manage"};
// The fixed width with leading zeros is what lets scheme_valid_on compare dates as plain text:
// "2025-04-09" sorts before "2025-04-10", which "2025-4-9" would not.
const std::regex kSchemesDay("^\\d{4}-\\d{2}-\\d{2}$");

// A member that is missing, null or not a string comes back as an empty string, which the callers
// read as "no limit on this side".
std::string schemes_text_member(const json& body, const char* name) {
    auto it = body.find(name);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The members a scheme's writer may get wrong beyond their types: the kind, a discount
// outside 0-100 %, negative quantities or values, and a validity that ends before it starts.
void check_scheme(const json& body) {
    // Messages are gathered per field so that one answer can report them together. `errors[field]`
    // starts as null and its first push_back turns it into an array, so a field can hold several
    // messages.
    json errors = json::object();
    auto add = [&](const std::string& field, const std::string& message) { errors[field].push_back(message); };
    // A missing type passes here because scheme_entry lists it as required; a type that is present
    // but not a string is refused.
    if (auto it = body.find("type"); it != body.end() && !(it->is_string() && (*it == "item" || *it == "bill")))
        add("type", "The scheme applies to an item or company (item) or to the bill value (bill).");
    // Both ends are allowed, so 0 and 100 pass and 100.5 fails. A value that is not a number is
    // skipped here, as the entry declares the member's type.
    if (auto it = body.find("discount_percent"); it != body.end() && it->is_number()) {
        const double v = it->get<double>();
        if (!std::isfinite(v) || v < 0 || v > 100) add("discount_percent", "The discount must be from 0 to 100%.");
    }
    for (const char* m : {"buy_qty", "free_qty", "min_bill_value"}) {
        auto it = body.find(m);
        // Written as "not >= 0" so that a NaN fails too; zero passes. The name is compared through
        // std::string because comparing two char pointers would compare addresses, not text.
        if (it != body.end() && it->is_number() && !(it->get<double>() >= 0))
            add(m, std::string("The ") + (m == std::string("min_bill_value") ? "bill value" : m == std::string("buy_qty") ? "buy qty" : "free qty") +
                       " may not be negative.");
    }
    const std::string from = schemes_text_member(body, "from_date");
    const std::string to = schemes_text_member(body, "to_date");
    // Compared only when the body holds both dates; equal dates pass, giving a scheme of one day.
    if (!from.empty() && !to.empty() && to < from) add("to_date", "The to date must be on or after the from date.");
    // The first field's first message becomes the headline of the 422, and the whole map goes with
    // it.
    if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
}

// Returns 0 when no record has the name, so callers can test the id as a condition. Among records
// of the same name the lowest id wins.
int64_t schemes_id_by_name(Db& db, const char* collection, int64_t company, const std::string& name) {
    auto s = db.prepare("SELECT id FROM records WHERE collection = ? AND company_id = ? AND json_extract(body, '$.name') = ? "
                        "ORDER BY id LIMIT 1");
    s.bind(1, std::string(collection)).bind(2, company).bind(3, name);
    return s.step() ? s.int64(0) : 0;
}

// Writes the body as given, without check_scheme or the entry's defaults, so the caller must pass
// a complete and valid one. The null branch_id ties the record to the company and to no single
// branch.
void insert(Db& db, const char* collection, int64_t company, const json& body, const std::string& now) {
    db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) VALUES (?, ?, NULL, ?, ?, ?)")
        .bind(1, std::string(collection))
        .bind(2, company)
        .bind(3, to_text(body))
        .bind(4, now)
        .bind(5, now)
        .run();
}

}  // namespace

Entry scheme_entry() {
    Entry e;
    e.path = "/schemes";
    e.collection = "schemes";
    e.read_rights = kSchemeReaders;
    e.write_rights = kSchemeWriters;
    e.search = {"name", "item.name", "manufacturer.name"};
    e.sorts = {{"name", "name"}, {"id", "id"}, {"type", "type"}, {"from_date", "from_date"}, {"to_date", "to_date"},
               {"created_at", "created_at"}};
    // `active` and `is_active` both filter on the one stored member `is_active`.
    e.filters = {{T::Text, "type", "type"}, {T::Boolean, "active", "is_active"}, {T::Boolean, "is_active", "is_active"}};
    e.required = {"name", "type"};
    e.types = {{"is_active", "boolean"},       {"buy_qty", "number"},        {"free_qty", "number"},
               {"discount_percent", "number"}, {"min_bill_value", "number"}, {"from_date", "date"},
               {"to_date", "date"}};
    e.embeds = {{"item", "item_id", "items"}, {"manufacturer", "manufacturer_id", "manufacturers"}};
    e.defaults = {{"type", "item"}, {"is_active", true}};
    e.not_null = {"type", "is_active"};
    // Copies the defaults, so it must come after they are set.
    e.null_reads = e.defaults;
    return e;
}

// Both ends count and an empty end is open: from 2025-04-01 to 2025-04-30 holds on 2025-04-30 but
// not on 2025-05-01. `date` must be yyyy-mm-dd, since the comparison is by text.
bool scheme_valid_on(const json& scheme, const std::string& date) {
    if (!stored_flag(scheme, "is_active", true)) return false;
    const std::string from = schemes_text_member(scheme, "from_date");
    const std::string to = schemes_text_member(scheme, "to_date");
    return (from.empty() || from <= date) && (to.empty() || date <= to);
}

// The handlers outlive this call, so they share ownership of the entry and hold their own copies
// of the clock. The store is held by reference and must live as long as the router.
void register_schemes(Router& router, Store& store, Clock clock) {
    auto entry = std::make_shared<Entry>(scheme_entry());

    // Named before /schemes/{id}.
    router.get("/schemes/active", Access::rights(kSchemeReaders), [entry, &store, clock](Call& c) {
        // An absent parameter reads as empty and means today by the shop's clock.
        std::string date = c.req.get_param_value("date");
        if (date.empty()) date = clock.now().today;
        if (!std::regex_match(date, kSchemesDay)) throw invalid("date", "The date must be a date (yyyy-mm-dd).");
        return store.read([&](Db& db) {
            auto s = db.prepare("SELECT id, body FROM records WHERE collection = 'schemes' AND company_id = ? ORDER BY id");
            s.bind(1, c.user().company_id);
            std::vector<int64_t> ids;
            while (s.step()) {
                // With exceptions off, an unreadable body parses to a discarded value that is not
                // an object, so that record is skipped instead of failing the whole list.
                const json body = json::parse(s.text(1), nullptr, false);
                if (body.is_object() && scheme_valid_on(body, date)) ids.push_back(s.int64(0));
            }
            json rows = json::array();
            for (int64_t id : ids)
                if (auto row = find_row(db, *entry, c.user(), id)) rows.push_back(*row);
            return json{{"data", rows}};
        });
    });

    router.post("/schemes", Access::rights(kSchemeWriters), [entry, &store, clock](Call& c) {
        json body = c.body();
        refuse_nulls(*entry, body);
        check_scheme(body);
        json row = store.write([&](Db& db) { return create_row(db, *entry, c.user(), body, iso_time(clock())); });
        c.status = 201;
        return json{{"data", row}};
    });
    router.put("/schemes/(\\d+)", Access::rights(kSchemeWriters), [entry, &store, clock](Call& c) {
        const int64_t id = c.id();
        json body = c.body();
        refuse_nulls(*entry, body);
        check_scheme(body);
        json row = store.write([&](Db& db) { return update_row(db, *entry, c.user(), id, body, iso_time(clock())); });
        return json{{"data", row}};
    });
    // Moving the clock is fine only here, after the handlers above have taken their copies.
    register_collections(router, store, {*entry}, std::move(clock));
}

// Looks up items, manufacturers and the customer by name, so those must be seeded first; an offer
// whose item or manufacturer is not found is left out. Nothing checks for earlier offers, so a
// second call would insert them again, while the customer's points are set to 300 and not added
// to.
void seed_demo_offers(Db& db, int64_t company, const std::string& now) {
    const int64_t cetrizap = schemes_id_by_name(db, "items", company, "Cetrizap 10 Tablet");
    const int64_t himalaya = schemes_id_by_name(db, "manufacturers", company, "Himalaya Herbals");
    if (cetrizap)
        insert(db, "schemes", company,
               {{"name", "Cetrizap 10 + 1 free"}, {"type", "item"}, {"is_active", true}, {"item_id", cetrizap},
                {"manufacturer_id", nullptr}, {"buy_qty", 10}, {"free_qty", 1}, {"discount_percent", 0},
                {"min_bill_value", nullptr}, {"from_date", nullptr}, {"to_date", nullptr}},
               now);
    // A scheme for a whole manufacturer also has type "item": `manufacturer_id` is set and
    // `item_id` stays null.
    if (himalaya)
        insert(db, "schemes", company,
               {{"name", "Himalaya 5% off"}, {"type", "item"}, {"is_active", true}, {"item_id", nullptr},
                {"manufacturer_id", himalaya}, {"buy_qty", nullptr}, {"free_qty", nullptr}, {"discount_percent", 5},
                {"min_bill_value", nullptr}, {"from_date", nullptr}, {"to_date", nullptr}},
               now);
    // `from` becomes `min_bill_value` and `pct` the discount, so the second pass stores 8% from a
    // bill value of 2000. These need no lookup and are inserted for any company.
    for (const auto& [name, from, pct] : {std::tuple{"Bill 5% from 1000", 1000, 5}, std::tuple{"Bill 8% from 2000", 2000, 8}})
        insert(db, "schemes", company,
               {{"name", name}, {"type", "bill"}, {"is_active", true}, {"item_id", nullptr}, {"manufacturer_id", nullptr},
                {"buy_qty", nullptr}, {"free_qty", nullptr}, {"discount_percent", pct}, {"min_bill_value", from},
                {"from_date", nullptr}, {"to_date", nullptr}},
               now);

    // A fever kit: two stocked items and one without stock.
    json items = json::array();
    // An item that is not found is dropped from the kit, and with none found no kit is stored.
    for (const auto& [name, quantity] : {std::pair{"Paracip 650 Tablet", 10}, std::pair{"Feverex Syrup 60ml", 1},
                                         std::pair{"Ondasafe 4 Tablet", 1}})
        if (const int64_t id = schemes_id_by_name(db, "items", company, name)) items.push_back({{"item_id", id}, {"quantity", quantity}});
    if (!items.empty())
        insert(db, "kits", company,
               {{"code", "K-FEVER"}, {"name", "Fever kit"}, {"description", "Paracetamol, syrup and an anti-emetic"},
                {"is_active", true}, {"items", items}},
               now);

    // A regular with points to spend.
    db.prepare("UPDATE records SET body = json_set(body, '$.loyalty_points', 300) WHERE collection = 'customers' "
               "AND company_id = ? AND json_extract(body, '$.name') = 'Meera Kulkarni'")
        .bind(1, company)
        .run();
}

}  // namespace devserver
