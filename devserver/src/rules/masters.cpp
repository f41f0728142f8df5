/*
 * Describes the shop's master records (items, stock batches, product masters, customers,
 * suppliers, doctors, patients, budgets) as a list of Entry values and registers their routes.
 * `register_masters` builds that list with `master_entries`, has `attach_party_balances` work on
 * it, then hands it to `register_collections`. The small pick lists take another path:
 * `register_lookups` has handlers of its own, which build an Entry per request from a fixed type
 * table and call the row functions inside `store.read` or `store.write`. Checks report by adding
 * messages to an `errors` object under the member's name.
 */
#include "rules/masters.h"

#include <httplib.h>

#include <array>
#include <cmath>
#include <memory>
#include <regex>

#include "rules/accounts.h"
#include "rules/catalog.h"
#include "rules/items.h"
#include "rules/parties.h"

namespace devserver {

namespace {

using T = Filter::Type;

// Asked for by every write here except those of budgets, which need `accounts.voucher`; batches
// are read-only and name no write right.
const std::vector<std::string> kMastersMastersWrite = {"masters.manage"};

// Screens that pick from a list may read it even without the master screen's right.
const std::vector<std::string> kItemReaders = {"masters.view",   "masters.manage", "sales.create", "sales.view",
                                               "purchase.create", "purchase.view",  "inventory.view", "inventory.adjust",
                                               "query.view",     "labels.print",   "orders.manage"};
// Shared by manufacturers, generics, categories and taxes. Each Entry holds its own copy, so the
// extra reader that taxes add does not reach the others.
const std::vector<std::string> kProductMasterReaders = {"masters.view", "masters.manage", "purchase.create",
                                                        "inventory.view", "query.view"};
const std::vector<std::string> kCustomerReaders = {"masters.view", "masters.manage", "sales.create", "sales.view",
                                                   "orders.manage", "accounts.view", "query.view", "patients.view"};
const std::vector<std::string> kSupplierReaders = {"masters.view",  "masters.manage",          "purchase.view",
                                                   "purchase.create", "purchase_orders.manage", "claims.manage",
                                                   "accounts.view", "query.view"};
const std::vector<std::string> kDoctorReaders = {"masters.view", "masters.manage", "sales.create", "sales.view",
                                                 "orders.manage", "patients.view"};

// Correlated subquery: the enclosing statement must call its records row `r` and bind `:branch`.
// With batches of 10 and 5 in the bound branch and 7 in another, it gives 15; COALESCE turns the
// NULL sum of an item without batches into 0. Expired batches count too, as no expiry is tested.
const char* kItemStock =
    "SELECT COALESCE(SUM(json_extract(b.body, '$.quantity')), 0) FROM records b WHERE b.collection = 'batches' "
    "AND b.company_id = r.company_id AND b.branch_id = :branch AND json_extract(b.body, '$.item_id') = r.id";

// Returned by value, so customers and suppliers each add their own members to a separate copy.
std::map<std::string, std::string> party_types() {
    return {{"credit_limit", "number"}, {"credit_days", "integer"}, {"opening_balance", "number"},
            {"is_active", "boolean"}};
}

// A percentage member from 0 to 100 when it is a number (types are checked by the collection).
void check_percent(const json& record, const char* member, const std::string& label, json& errors) {
    auto it = record.find(member);
    // A missing or non-numeric member passes, so the same check can run on records that do not
    // have it.
    if (it == record.end() || !it->is_number()) return;
    const double v = it->get<double>();
    // The range is negated as a whole so that NaN, which fails both comparisons, is refused; 0 and
    // 100 pass. `errors[member]` starts as null and `push_back` makes it an array, so several
    // messages can gather under one member.
    if (!(v >= 0 && v <= 100)) errors[member].push_back("The " + label + " must be from 0 to 100%.");
}

// Takes four digits, a dash and a two-digit month: 2024-07 passes, 2024-7 and 2024-13 do not.
// Compiled once, at namespace scope, because building a regex is costly.
const std::regex kMastersMonth("^\\d{4}-(0[1-9]|1[0-2])$");

// Each member is judged on its own, so one call can report several errors. An absent member adds
// none here; the budgets entry names the needed ones in `required`.
void check_budget(Db& db, const Principal& who, const json& record, json& errors) {
    // Unlike the tests below, this one also refuses a present value that is not a string, null
    // included.
    if (auto it = record.find("type"); it != record.end() && !(it->is_string() && (*it == "sales" || *it == "expense")))
        errors["type"].push_back("The type must be a sales target or an expense budget.");
    // `is_string` has to be tested first, since `get<std::string>` throws on any other JSON type.
    if (auto it = record.find("month"); it != record.end() && it->is_string() && !std::regex_match(it->get<std::string>(), kMastersMonth))
        errors["month"].push_back("The month must be a month (yyyy-mm).");
    // Zero is allowed; the negated comparison refuses NaN along with negative numbers.
    if (auto it = record.find("amount"); it != record.end() && it->is_number() && !(it->get<double>() >= 0))
        errors["amount"].push_back("The amount may not be negative.");
    // Null or absent means the budget is tied to no user. Any other value must be an integer id:
    // the string "7" leaves `found` false and is refused without a query.
    if (auto it = record.find("user_id"); it != record.end() && !it->is_null()) {
        bool found = false;
        if (it->is_number_integer()) {
            // The company is part of the condition, so a user id of another company gets the same
            // message as one that does not exist.
            auto s = db.prepare("SELECT 1 FROM users WHERE company_id = ? AND id = ?");
            s.bind(1, who.company_id).bind(2, it->get<int64_t>());
            found = s.step();
        }
        if (!found) errors["user_id"].push_back("The selected user is invalid.");
    }
}

// A party's ledger account is made or renamed in the write that stores the party.
auto party_account_writer(std::string type) {
    // The closure keeps its own copy of `type`, because it is stored in `after_write` and runs
    // long after this call has returned.
    return [type](Db& db, const Principal& who, int64_t id, const json& record, const std::string& now) {
        sync_party_account(db, who.company_id, type, id, record, now);
    };
}

// A fresh map on each call: parties add `city`, patients `dob` and taxes `rate` without changing
// each other's sorts.
std::map<std::string, std::string> name_sorts() { return {{"name", "name"}, {"code", "code"}, {"id", "id"}, {"created_at", "created_at"}}; }

// A shop's own new master waits in the catalogue for approval.
std::function<void(Db&, const Principal&, const json&, const std::string&)> catalog_submission(std::string kind) {
    // `kind` is moved into the closure, which outlives this call. The entries that use this hook
    // pass the same word as their `catalog_kind`, and the two should be kept equal.
    return [kind = std::move(kind)](Db& db, const Principal& who, const json& row, const std::string& now) {
        submit_to_catalog(db, who, kind, row, now);
    };
}

}  // namespace

// Needs no database: it only puts together descriptions and hooks. The list is built anew and
// returned by value, so the caller may alter it before registering. Each block has its own `e`,
// and the hooks capture nothing by reference, so they stay valid after the return.
std::vector<Entry> master_entries() {
    std::vector<Entry> out;
    {
        Entry e;
        e.path = "/items";
        e.collection = "items";
        e.read_rights = kItemReaders;
        e.write_rights = kMastersMastersWrite;
        e.search = {"name", "code", "barcode", "composition", "generic.name"};
        // Maps a sort name to what it sorts by. `stock` is no stored member of the item; it is the
        // computed value declared below under the same name.
        e.sorts = {{"name", "name"},         {"code", "code"}, {"mrp", "mrp"}, {"sale_rate", "sale_rate"},
                   {"stock", "stock"},       {"id", "id"},     {"gst_rate", "gst_rate"}, {"created_at", "created_at"}};
        // Each filter gives the value's type, the filter's name and the member it tests, so
        // `active` looks at `is_active`.
        e.filters = {{T::Boolean, "active", "is_active"},          {T::Text, "schedule", "schedule"},
                     {T::Integer, "manufacturer_id", "manufacturer_id"}, {T::Integer, "category_id", "category_id"},
                     {T::Integer, "generic_id", "generic_id"},     {T::Text, "dosage_form", "dosage_form"},
                     {T::Boolean, "is_narcotic", "is_narcotic"},   {T::Boolean, "prescription_required", "prescription_required"}};
        e.required = {"name", "gst_rate"};
        e.server_owned = {"external_ref", "source", "catalog_id"};
        e.types = {{"mrp", "money"},            {"ptr", "money"},            {"pts", "money"},
                   {"purchase_rate", "money"},  {"sale_rate", "money"},      {"wholesale_rate", "money"},
                   {"special_rate", "money"},   {"min_sale_rate", "money"},  {"max_discount_percent", "percent"},
                   {"gst_rate", "percent"},     {"min_stock", "number"},     {"max_stock", "number"},
                   {"reorder_level", "number"}, {"expiry_alert_days", "integer"}, {"conversion_factor", "integer"},
                   {"is_narcotic", "boolean"},  {"prescription_required", "boolean"}, {"batch_tracking", "boolean"},
                   {"expiry_tracking", "boolean"}, {"tax_inclusive", "boolean"}, {"is_active", "boolean"}};
        // Each embed gives the member to add, the id member it follows and the collection that id
        // belongs to. `generic.name` in the search list goes by the embed name used here.
        e.embeds = {{"manufacturer", "manufacturer_id", "manufacturers"},
                    {"category", "category_id", "categories"},
                    {"generic", "generic_id", "generics"},
                    {"tax", "tax_id", "taxes"}};
        e.computed = {{"stock", kItemStock}};
        e.defaults = {{"unit", "NOS"},        {"conversion_factor", 1}, {"max_discount_percent", 100},
                      {"tax_inclusive", true}, {"expiry_alert_days", 90}, {"batch_tracking", true},
                      {"expiry_tracking", true}, {"is_active", true},   {"is_narcotic", false},
                      {"prescription_required", false}};
        e.not_null = item_not_null();
        e.null_reads = item_null_reads();
        e.catalog_kind = "item";
        e.after_user_create = catalog_submission("item");
        e.check = check_item;
        e.before_delete = guard_item_delete;
        out.push_back(e);
    }
    {
        Entry e;
        e.path = "/inventory/batches";
        e.collection = "batches";
        // Batches belong to a branch, which is why `kItemStock` also sums them by `branch_id`.
        e.branch_scoped = true;
        // As nothing is written through this entry, it sets no write rights, required members,
        // types or checks.
        e.read_only = true;
        e.read_rights = {"inventory.view", "inventory.adjust", "sales.create", "sales.view", "purchase.create",
                         "masters.view", "query.view", "labels.print"};
        e.search = {"batch_no", "barcode", "item.name"};
        e.sorts = {{"expiry_date", "expiry_date"}, {"batch_no", "batch_no"}, {"quantity", "quantity"},
                   {"mrp", "mrp"}, {"id", "id"}, {"created_at", "created_at"}};
        e.default_sort = "expiry_date";
        e.nulls_last = {"expiry_date"};  // FEFO: undated batches after every dated one
        e.filters = {{T::Integer, "item_id", "item_id"}, {T::Text, "barcode", "barcode"}, {T::Text, "batch_no", "batch_no"}};
        e.range_member = "expiry_date";
        e.nonempty_member = "quantity";
        e.embeds = {{"item", "item_id", "items", {"name", "pack_size"}}, {"supplier", "supplier_id", "suppliers"}};
        out.push_back(e);
    }
    // Common ground of the four product masters. Arguments are taken by value and moved in, and
    // the Entry returned is the caller's own to extend or override.
    auto small = [&](std::string path, std::string collection, std::vector<std::string> search,
                     std::vector<Filter> filters, std::map<std::string, std::string> types, json defaults) {
        Entry e;
        e.path = std::move(path);
        e.collection = std::move(collection);
        e.read_rights = kProductMasterReaders;
        e.write_rights = kMastersMastersWrite;
        e.search = std::move(search);
        e.sorts = name_sorts();
        e.filters = std::move(filters);
        e.required = {"name"};
        e.server_owned = {"source", "catalog_id"};
        e.types = std::move(types);
        e.defaults = std::move(defaults);
        return e;
    };
    {
        // The flag is offered under two filter names, `active` and `is_active`, both testing the
        // same member.
        Entry e = small("/manufacturers", "manufacturers", {"name", "code", "short_name"},
                        {{T::Boolean, "active", "is_active"}, {T::Boolean, "is_active", "is_active"}},
                        {{"is_active", "boolean"}}, {{"is_active", true}});
        e.catalog_kind = "manufacturer";
        e.after_user_create = catalog_submission("manufacturer");
        // The member named here must be the one through which items refer to their manufacturer,
        // the same `manufacturer_id` that the items entry embeds by. The guards of generics,
        // categories and taxes follow the same rule.
        e.before_delete = used_by_items("Manufacturer", "manufacturer_id");
        out.push_back(e);
    }
    {
        Entry e = small("/generics", "generics", {"name", "therapeutic_class"},
                        {{T::Text, "therapeutic_class", "therapeutic_class"}}, {}, json::object());
        // Generics have a catalogue kind but no `after_user_create` hook, so a shop's new generic
        // is not submitted from here as a new manufacturer or category is.
        e.catalog_kind = "generic";
        e.before_delete = used_by_items("Generic", "generic_id");
        out.push_back(e);
    }
    {
        Entry e = small("/categories", "categories", {"name", "code"}, {{T::Integer, "parent_id", "parent_id"}},
                        {{"max_discount_percent", "number"}}, json::object());
        // The parent is looked up in the same collection, which makes categories a tree.
        e.embeds = {{"parent", "parent_id", "categories"}};
        e.catalog_kind = "category";
        e.after_user_create = catalog_submission("category");
        e.before_delete = used_by_items("Category", "category_id");
        // The member is declared as a plain number, so its range comes from this check: 100
        // passes, 100.5 is refused.
        e.check = [](Db&, const Principal&, const json& record, json& errors) {
            check_percent(record, "max_discount_percent", "max discount", errors);
        };
        out.push_back(e);
    }
    {
        Entry e = small("/taxes", "taxes", {"name"}, {{T::Boolean, "active", "is_active"}, {T::Boolean, "is_active", "is_active"}},
                        {{"rate", "number"}, {"cess_rate", "number"}, {"is_active", "boolean"}},
                        {{"cess_rate", 0}, {"is_active", true}});
        // Replaces the list set by `small`, so `name` has to be repeated; the sort and the reader
        // below are added to what `small` gave.
        e.required = {"name", "rate"};
        e.sorts["rate"] = "rate";
        e.read_rights.push_back("sales.create");
        // `check_percent` skips an absent rate; it is `required` that asks for one.
        e.check = [](Db&, const Principal&, const json& record, json& errors) {
            check_percent(record, "rate", "GST rate", errors);
            check_percent(record, "cess_rate", "cess rate", errors);
        };
        e.before_delete = used_by_items("Tax", "tax_id");
        out.push_back(e);
    }
    // Common ground of customers and suppliers. Callers must add to its filters, types, defaults
    // and server-owned members, not assign them, or the shared ones set here are lost.
    auto party = [&](std::string path, std::string collection, std::vector<std::string> readers) {
        Entry e;
        e.path = std::move(path);
        e.collection = std::move(collection);
        e.read_rights = std::move(readers);
        e.write_rights = kMastersMastersWrite;
        e.search = {"name", "code", "phone", "city", "gstin"};
        e.sorts = name_sorts();
        e.sorts["city"] = "city";
        e.filters = {{T::Boolean, "active", "is_active"}, {T::Boolean, "is_active", "is_active"}, {T::Text, "city", "city"},
                     {T::Text, "state_code", "state_code"}};
        e.required = {"name"};
        e.types = party_types();
        e.server_owned = {"balance", "outstanding", "source", "catalog_id"};
        e.defaults = {{"is_active", true}, {"credit_limit", 0}, {"credit_days", 0}, {"opening_balance", 0}};
        return e;
    };
    {
        Entry e = party("/customers", "customers", kCustomerReaders);
        e.filters.push_back({T::Text, "type", "type"});
        e.filters.push_back({T::Text, "price_list", "price_list"});
        e.types["discount_percent"] = "number";
        e.server_owned.push_back("loyalty_points");
        // `update` merges by key: the party defaults such as `credit_limit` 0 and `is_active` true
        // stay, and these four join them.
        e.defaults.update(json{{"type", "retail"}, {"price_list", "retail"}, {"discount_percent", 0}, {"loyalty_points", 0}});
        e.after_write = party_account_writer("customer");
        e.check = check_customer;
        // The callback undoes what `party_account_writer` set up, so both must name the same type,
        // here "customer"; otherwise the ledger account would be dropped under another type than
        // it was made.
        e.before_delete = guard_party_delete("Customer", "customers", [](Db& db, const Principal& who, int64_t id) {
            drop_party_account(db, who.company_id, "customer", id);
        });
        out.push_back(e);
    }
    {
        Entry e = party("/suppliers", "suppliers", kSupplierReaders);
        e.filters.push_back({T::Text, "tax_deduction", "tax_deduction"});
        // `insert` leaves keys that are already there untouched, so it can add types but could not
        // change one from `party_types`.
        e.types.insert({{"lead_time_days", "integer"}, {"tds_percent", "number"}, {"exclude_from_reports", "boolean"}});
        e.defaults.update(json{{"lead_time_days", 1}, {"tax_deduction", "none"}, {"exclude_from_reports", false}});
        e.catalog_kind = "supplier";
        // Suppliers go to the catalogue for approval; customers set neither a kind nor this hook
        // and stay the shop's own.
        e.after_user_create = catalog_submission("supplier");
        e.after_write = party_account_writer("supplier");
        e.check = check_supplier;
        e.before_delete = guard_party_delete("Supplier", "suppliers", [](Db& db, const Principal& who, int64_t id) {
            drop_party_account(db, who.company_id, "supplier", id);
        });
        out.push_back(e);
    }
    {
        Entry e;
        e.path = "/doctors";
        e.collection = "doctors";
        e.read_rights = kDoctorReaders;
        e.write_rights = kMastersMastersWrite;
        e.search = {"name", "registration_no", "specialization", "hospital", "phone"};
        e.sorts = name_sorts();
        e.filters = {{T::Boolean, "active", "is_active"}, {T::Boolean, "is_active", "is_active"},
                     {T::Text, "specialization", "specialization"}};
        e.required = {"name"};
        e.types = {{"commission_percent", "number"}, {"is_active", "boolean"}};
        e.defaults = {{"commission_percent", 0}, {"is_active", true}};
        // No callback is passed, unlike for customers and suppliers: doctors have no `after_write`
        // hook making a ledger account, so there is none to drop. The same holds for patients.
        e.before_delete = guard_party_delete("Doctor", "doctors");
        out.push_back(e);
    }
    {
        Entry e;
        e.path = "/patients";
        e.collection = "patients";
        e.read_rights = {"patients.view", "sales.create", "orders.manage"};
        e.write_rights = kMastersMastersWrite;
        e.search = {"name", "phone", "email"};
        e.sorts = name_sorts();
        e.sorts["dob"] = "dob";
        e.filters = {{T::Text, "gender", "gender"}, {T::Text, "blood_group", "blood_group"},
                     {T::Integer, "customer_id", "customer_id"}, {T::Integer, "doctor_id", "doctor_id"}};
        e.required = {"name"};
        e.types = {{"dob", "date"}};
        e.embeds = {{"customer", "customer_id", "customers"}, {"doctor", "doctor_id", "doctors"}};
        // Someone who may only create sales can read patients, so the medical members are tied to
        // a right of their own.
        e.field_rights = {{"patients.medical", {"allergies", "chronic_medication", "medical_notes"}}};
        e.check = check_patient;
        e.before_delete = guard_party_delete("Patient", "patients");
        out.push_back(e);
    }
    {
        Entry e;
        e.path = "/budgets";
        e.collection = "budgets";
        e.read_rights = {"accounts.view", "accounts.voucher"};
        e.write_rights = {"accounts.voucher"};
        e.search = {"notes", "month", "account.name"};
        e.sorts = {{"month", "month"}, {"amount", "amount"}, {"type", "type"}, {"id", "id"}, {"created_at", "created_at"}};
        e.default_sort = "month";
        e.filters = {{T::Text, "type", "type"}, {T::Text, "month", "month"}, {T::Integer, "user_id", "user_id"},
                     {T::Integer, "account_id", "account_id"}};
        e.required = {"type", "month", "amount"};
        e.types = {{"amount", "number"}};
        // Accounts are rows of the `accounts` table, as `seed_demo_accounts` shows, and not
        // records like the targets of the other embeds; hence the extra last element.
        e.embeds = {{"account", "account_id", "accounts", {"name", "code"}, "accounts"}};
        // Users have a table of their own as well. The subquery takes just the id and name, within
        // the row's company, and gives NULL when the budget has no user or the id matches none.
        e.computed = {{"user",
                       "SELECT json_object('id', u.id, 'name', u.name) FROM users u WHERE u.company_id = r.company_id AND "
                       "u.id = json_extract(r.body, '$.user_id')",
                       true}};
        e.defaults = {{"type", "sales"}, {"amount", 0}};
        e.check = check_budget;
        out.push_back(e);
    }
    return out;
}

// Each row holds the type, its extra numeric members with their value types, and its extra text
// members. Names must keep to lowercase letters and underscores, at most 40: one such as "area2"
// could be listed and created, but the routes with an id would not match it.
const std::vector<LookupType>& lookup_types() {
    // Built once on first use and never changed, so the pointers and references handed out by
    // `find_lookup_type` and `lookup_type_of` stay valid while the server runs.
    static const std::vector<LookupType> types = {
        {"state", {}, {}},
        {"discount_category", {{"discount_percent", "number"}}, {}},
        {"patient_category", {{"discount_percent", "number"}}, {}},
        {"message", {}, {}},
        {"schedule", {}, {"warning"}},
        {"narration", {}, {}},
        {"digital_payment_mode", {}, {}},
        {"delivery_man", {}, {"phone"}},
        {"area", {}, {}},
        {"route", {}, {}},
        {"salesman", {}, {"phone"}},
        {"reason", {}, {}},
        {"sale_type", {}, {}},
        {"customer_category", {{"discount_percent", "number"}}, {}},
        {"specialization", {}, {}},
        {"packing_type", {}, {}},
        {"item_group", {}, {}},
        {"store_room", {}, {}},
        {"country", {}, {}},
    };
    return types;
}

// Compares exactly, case included, and returns null for an unknown type, so callers must test the
// result.
const LookupType* find_lookup_type(const std::string& type) {
    for (const auto& t : lookup_types())
        if (t.type == type) return &t;
    return nullptr;
}

Entry lookup_entry(const LookupType& t) {
    Entry e;
    e.path = "/lookups/" + t.type;
    // All types share this one collection. The Entry does not keep them apart when reading, so the
    // handlers must compare or filter by type themselves.
    e.collection = "lookups";
    e.read_rights = {};  // every screen that offers a small master reads it
    e.write_rights = kMastersMastersWrite;
    e.search = {"name", "code"};
    e.sorts = name_sorts();
    e.filters = {{T::Boolean, "active", "is_active"}, {T::Boolean, "is_active", "is_active"}};
    e.required = {"name"};
    e.server_owned = {"type"};
    e.types = {{"is_active", "boolean"}};
    // Only the numeric extras get a value type; the text extras are let through by name in
    // `lookup_body`.
    for (const auto& [member, type] : t.numbers) e.types[member] = type;
    // A new row gets its type from here, as `lookup_body` drops any type the client sends.
    e.defaults = {{"type", t.type}, {"is_active", true}};
    // Set for every type; those without a `discount_percent` pass, since `check_percent` ignores
    // an absent member. It captures nothing, so the Entry does not depend on `t` once built.
    e.check = [](Db&, const Principal&, const json& record, json& errors) {
        check_percent(record, "discount_percent", "discount", errors);
    };
    return e;
}

namespace {

// The list handler stores a pointer to this filter in its query, so it must outlive the request.
const Filter kLookupTypeFilter{T::Text, "type", "type"};

// The type of a /lookups/{type} request: one of the fixed list, else 404 (the type is
// never a table, file or path of its own).
const LookupType& lookup_type_of(const Call& c) {
    // The loose list route also matches an empty segment; no type has an empty name, so that ends
    // in the 404 below.
    const std::string type = c.req.matches.size() > 1 ? std::string(c.req.matches[1]) : std::string();
    const LookupType* t = find_lookup_type(type);
    if (!t) throw ApiError(404, "Not found.");
    return *t;
}

// Only the members a type has: code, name, is_active and its own extras.
json lookup_body(const LookupType& t, const json& body) {
    // Other members are dropped silently, not refused. For a salesman, {name, phone, type,
    // discount_percent} is cut down to {name, phone}, as `phone` is the only extra that type has.
    json out = json::object();
    for (auto it = body.begin(); it != body.end(); ++it) {
        const std::string& k = it.key();
        const bool own = k == "code" || k == "name" || k == "is_active" || t.numbers.count(k) ||
                         std::find(t.texts.begin(), t.texts.end(), k) != t.texts.end();
        if (own) out[k] = it.value();
    }
    return out;
}

std::optional<json> lookup_row(Db& db, const Entry& e, const LookupType& t, const Principal& who, int64_t id) {
    auto row = find_row(db, e, who, id);
    // The id alone may belong to any small list. If record 5 is a route, asking for it as an area
    // gives nothing, just as for an id that does not exist.
    if (!row || row->value("type", std::string()) != t.type) return std::nullopt;
    return row;
}

// Handlers keep a reference to the store, which must outlive the router, and a copy of the clock.
void register_lookups(Router& router, Store& store, Clock clock) {
    // The type is the first capture in both patterns, so the number after it is the second, read
    // with `c.id(2)`. The looser pattern lets any one-segment name reach `lookup_type_of`, which
    // answers with its own 404.
    const std::string one = "/lookups/([a-z_]{1,40})";
    const std::string any = "/lookups/([^/]*)";
    router.get(any, Access::signed_in(), [&store](Call& c) {
        const LookupType& t = lookup_type_of(c);
        const Entry e = lookup_entry(t);
        ListQuery q = parse_list_query(e, c.req.params);
        // Added by the server after the request's own filters are parsed; without it the list
        // would mix the rows of all types.
        q.filters.push_back({&kLookupTypeFilter, {t.type}});
        return store.read([&](Db& db) { return list_rows(db, e, c.user(), q); });
    });
    router.get(one + "/(\\d+)", Access::signed_in(), [&store](Call& c) {
        const LookupType& t = lookup_type_of(c);
        const int64_t id = c.id(2);
        auto row = store.read([&](Db& db) { return lookup_row(db, lookup_entry(t), t, c.user(), id); });
        if (!row) throw ApiError(404, "Not found.");
        return json{{"data", *row}};
    });
    router.post(any, Access::rights(kMastersMastersWrite), [&store, clock](Call& c) {
        const LookupType& t = lookup_type_of(c);
        const json body = lookup_body(t, c.body());
        json row = store.write([&](Db& db) { return create_row(db, lookup_entry(t), c.user(), body, iso_time(clock())); });
        // Set only once the row has been created: an exception from the write skips this line.
        c.status = 201;
        return json{{"data", row}};
    });
    router.put(one + "/(\\d+)", Access::rights(kMastersMastersWrite), [&store, clock](Call& c) {
        const LookupType& t = lookup_type_of(c);
        const int64_t id = c.id(2);
        const json body = lookup_body(t, c.body());
        // The type check and the change share one write, and the check must come first: the Entry
        // does not tie an id to a type, so an id of another list could otherwise be changed
        // through this path.
        json row = store.write([&](Db& db) {
            const Entry e = lookup_entry(t);
            if (!lookup_row(db, e, t, c.user(), id)) throw ApiError(404, "Not found.");
            return update_row(db, e, c.user(), id, body, iso_time(clock()));
        });
        return json{{"data", row}};
    });
    router.del(one + "/(\\d+)", Access::rights(kMastersMastersWrite), [&store](Call& c) {
        const LookupType& t = lookup_type_of(c);
        const int64_t id = c.id(2);
        // As in the update, the throw on a missing row or one of another type leaves the write
        // before `delete_row` is reached.
        store.write([&](Db& db) {
            const Entry e = lookup_entry(t);
            if (!lookup_row(db, e, t, c.user(), id)) throw ApiError(404, "Not found.");
            delete_row(db, e, c.user(), id);
        });
        return json{{"message", "Deleted."}};
    });
}

}  // namespace

// Meant to run once per company, as the inserts do not look for rows of an earlier call.
// `ensure_books` comes first, so that the books are in place when the expenses account is looked
// up as the parent.
void seed_demo_accounts(Db& db, int64_t company, const std::string& now) {
    ensure_books(db, company, now);
    const int64_t expenses = system_account(db, company, "expenses");
    // Appended to "60", so the two accounts get the codes 6010 and 6011.
    int n = 10;
    for (const char* name : {"Telephone & Internet", "Shop Expenses"})
        db.prepare("INSERT INTO accounts(company_id, code, name, type, parent_id, created_at, updated_at) VALUES "
                   "(?, ?, ?, 'expense', ?, ?, ?)")
            .bind_all({company, "60" + std::to_string(n++), std::string(name), expenses, now, now})
            .run();
}

void register_masters(Router& router, Store& store, Clock clock) {
    register_items(router, store);
    register_lookups(router, store, clock);
    std::vector<Entry> entries = master_entries();
    // Has to come before `register_collections`, which is given the list as it stands at that
    // point.
    attach_party_balances(entries, clock);
    // The clock is moved only in this last call; the calls above still need it whole.
    register_collections(router, store, entries, std::move(clock));
}

}  // namespace devserver
