#include "rules/masters.h"

namespace devserver {

namespace {

using T = Filter::Type;

const std::vector<std::string> kMastersWrite = {"masters.manage"};

// Screens that pick from a list may read it even without the master screen's right.
const std::vector<std::string> kItemReaders = {"masters.view",   "masters.manage", "sales.create", "sales.view",
                                               "purchase.create", "purchase.view",  "inventory.view", "inventory.adjust",
                                               "query.view",     "labels.print",   "orders.manage"};
const std::vector<std::string> kProductMasterReaders = {"masters.view", "masters.manage", "purchase.create",
                                                        "inventory.view", "query.view"};
const std::vector<std::string> kCustomerReaders = {"masters.view", "masters.manage", "sales.create", "sales.view",
                                                   "orders.manage", "accounts.view", "query.view", "patients.view"};
const std::vector<std::string> kSupplierReaders = {"masters.view",  "masters.manage",          "purchase.view",
                                                   "purchase.create", "purchase_orders.manage", "claims.manage",
                                                   "accounts.view", "query.view"};
const std::vector<std::string> kDoctorReaders = {"masters.view", "masters.manage", "sales.create", "sales.view",
                                                 "orders.manage", "patients.view"};

const char* kItemStock =
    "SELECT COALESCE(SUM(json_extract(b.body, '$.quantity')), 0) FROM records b WHERE b.collection = 'batches' "
    "AND b.company_id = r.company_id AND b.branch_id = :branch AND json_extract(b.body, '$.item_id') = r.id";

std::map<std::string, std::string> party_types() {
    return {{"credit_limit", "number"}, {"credit_days", "integer"}, {"opening_balance", "number"},
            {"is_active", "boolean"}};
}

std::map<std::string, std::string> name_sorts() { return {{"name", "name"}, {"code", "code"}, {"id", "id"}, {"created_at", "created_at"}}; }

}  // namespace

std::vector<Entry> master_entries() {
    std::vector<Entry> out;
    {
        Entry e;
        e.path = "/items";
        e.collection = "items";
        e.read_rights = kItemReaders;
        e.write_rights = kMastersWrite;
        e.search = {"name", "code", "barcode", "composition", "generic.name"};
        e.sorts = {{"name", "name"},         {"code", "code"}, {"mrp", "mrp"}, {"sale_rate", "sale_rate"},
                   {"stock", "stock"},       {"id", "id"},     {"gst_rate", "gst_rate"}, {"created_at", "created_at"}};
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
        e.embeds = {{"manufacturer", "manufacturer_id", "manufacturers"},
                    {"category", "category_id", "categories"},
                    {"generic", "generic_id", "generics"},
                    {"tax", "tax_id", "taxes"}};
        e.computed = {{"stock", kItemStock}};
        e.defaults = {{"unit", "NOS"},        {"conversion_factor", 1}, {"max_discount_percent", 100},
                      {"tax_inclusive", true}, {"expiry_alert_days", 90}, {"batch_tracking", true},
                      {"expiry_tracking", true}, {"is_active", true},   {"is_narcotic", false},
                      {"prescription_required", false}};
        e.catalog_kind = "item";
        out.push_back(e);
    }
    {
        Entry e;
        e.path = "/inventory/batches";
        e.collection = "batches";
        e.branch_scoped = true;
        e.read_only = true;
        e.read_rights = {"inventory.view", "inventory.adjust", "sales.create", "sales.view", "purchase.create",
                         "masters.view", "query.view", "labels.print"};
        e.search = {"batch_no", "barcode", "item.name"};
        e.sorts = {{"expiry_date", "expiry_date"}, {"batch_no", "batch_no"}, {"quantity", "quantity"},
                   {"mrp", "mrp"}, {"id", "id"}, {"created_at", "created_at"}};
        e.default_sort = "expiry_date";
        e.filters = {{T::Integer, "item_id", "item_id"}, {T::Text, "barcode", "barcode"}, {T::Text, "batch_no", "batch_no"}};
        e.range_member = "expiry_date";
        e.nonempty_member = "quantity";
        e.embeds = {{"item", "item_id", "items", {"name", "pack_size"}}, {"supplier", "supplier_id", "suppliers"}};
        out.push_back(e);
    }
    auto small = [&](std::string path, std::string collection, std::vector<std::string> search,
                     std::vector<Filter> filters, std::map<std::string, std::string> types, json defaults) {
        Entry e;
        e.path = std::move(path);
        e.collection = std::move(collection);
        e.read_rights = kProductMasterReaders;
        e.write_rights = kMastersWrite;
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
        Entry e = small("/manufacturers", "manufacturers", {"name", "code", "short_name"},
                        {{T::Boolean, "active", "is_active"}, {T::Boolean, "is_active", "is_active"}},
                        {{"is_active", "boolean"}}, {{"is_active", true}});
        e.catalog_kind = "manufacturer";
        out.push_back(e);
    }
    {
        Entry e = small("/generics", "generics", {"name", "therapeutic_class"},
                        {{T::Text, "therapeutic_class", "therapeutic_class"}}, {}, json::object());
        e.catalog_kind = "generic";
        out.push_back(e);
    }
    {
        Entry e = small("/categories", "categories", {"name", "code"}, {{T::Integer, "parent_id", "parent_id"}},
                        {{"max_discount_percent", "number"}}, json::object());
        e.embeds = {{"parent", "parent_id", "categories"}};
        e.catalog_kind = "category";
        out.push_back(e);
    }
    {
        Entry e = small("/taxes", "taxes", {"name"}, {{T::Boolean, "active", "is_active"}, {T::Boolean, "is_active", "is_active"}},
                        {{"rate", "number"}, {"cess_rate", "number"}, {"is_active", "boolean"}},
                        {{"cess_rate", 0}, {"is_active", true}});
        e.required = {"name", "rate"};
        e.sorts["rate"] = "rate";
        e.read_rights.push_back("sales.create");
        out.push_back(e);
    }
    auto party = [&](std::string path, std::string collection, std::vector<std::string> readers) {
        Entry e;
        e.path = std::move(path);
        e.collection = std::move(collection);
        e.read_rights = std::move(readers);
        e.write_rights = kMastersWrite;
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
        e.defaults.update(json{{"type", "retail"}, {"price_list", "retail"}, {"discount_percent", 0}, {"loyalty_points", 0}});
        out.push_back(e);
    }
    {
        Entry e = party("/suppliers", "suppliers", kSupplierReaders);
        e.filters.push_back({T::Text, "tax_deduction", "tax_deduction"});
        e.types.insert({{"lead_time_days", "integer"}, {"tds_percent", "number"}, {"exclude_from_reports", "boolean"}});
        e.defaults.update(json{{"lead_time_days", 1}, {"tax_deduction", "none"}, {"exclude_from_reports", false}});
        e.catalog_kind = "supplier";
        out.push_back(e);
    }
    {
        Entry e;
        e.path = "/doctors";
        e.collection = "doctors";
        e.read_rights = kDoctorReaders;
        e.write_rights = kMastersWrite;
        e.search = {"name", "registration_no", "specialization", "hospital", "phone"};
        e.sorts = name_sorts();
        e.filters = {{T::Boolean, "active", "is_active"}, {T::Boolean, "is_active", "is_active"},
                     {T::Text, "specialization", "specialization"}};
        e.required = {"name"};
        e.types = {{"commission_percent", "number"}, {"is_active", "boolean"}};
        e.defaults = {{"commission_percent", 0}, {"is_active", true}};
        out.push_back(e);
    }
    {
        Entry e;
        e.path = "/patients";
        e.collection = "patients";
        e.read_rights = {"patients.view", "sales.create", "orders.manage"};
        e.write_rights = kMastersWrite;
        e.search = {"name", "phone", "email"};
        e.sorts = name_sorts();
        e.sorts["dob"] = "dob";
        e.filters = {{T::Text, "gender", "gender"}, {T::Text, "blood_group", "blood_group"},
                     {T::Integer, "customer_id", "customer_id"}, {T::Integer, "doctor_id", "doctor_id"}};
        e.required = {"name"};
        e.types = {{"dob", "date"}};
        e.embeds = {{"customer", "customer_id", "customers"}, {"doctor", "doctor_id", "doctors"}};
        e.field_rights = {{"patients.medical", {"allergies", "chronic_medication", "medical_notes"}}};
        out.push_back(e);
    }
    {
        Entry e;
        e.path = "/branches";
        e.collection = "branches";
        e.read_rights = {};  // every signed-in user picks branches
        e.write_rights = {"settings.manage"};
        e.search = {"name", "code", "city"};
        e.sorts = name_sorts();
        e.filters = {{T::Boolean, "active", "is_active"}, {T::Boolean, "is_active", "is_active"}};
        e.required = {"name"};
        e.types = {{"is_active", "boolean"}};
        e.defaults = {{"is_active", true}};
        out.push_back(e);
    }
    return out;
}

void register_masters(Router& router, Store& store, Clock clock) {
    register_collections(router, store, master_entries(), std::move(clock));
}

}  // namespace devserver
