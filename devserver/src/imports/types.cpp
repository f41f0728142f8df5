/*
 * Defines the import types for items, suppliers, customers and doctors: their fields, how a row
 * finds an existing record and how it is saved. The matcher loads the company's records once and
 * indexes them by several keys; the function it returns then looks up each row in memory. The id
 * found there is what the writer expects as `existing`, where 0 creates a record and anything else
 * updates one. add_master_import_types puts these parts together in the table, and type_json
 * describes a type for clients.
 */
#include "imports/types.h"

#include <cmath>
#include <map>
#include <sstream>

#include "collections.h"
#include "imports/engine.h"
#include "rules/masters.h"

namespace devserver::imports {

namespace {

// A key part as compared: trimmed, lower case (case-insensitive matching).
std::string key_part(const json& data, const std::string& member) {
    // A missing or null member gives an empty part. Other non-string values are compared by their
    // JSON text, so the number 101 matches the string "101".
    auto it = data.find(member);
    if (it == data.end() || it->is_null()) return {};
    std::string s = it->is_string() ? it->get<std::string>() : it->dump();
    std::string out;
    for (unsigned char c : s) out += static_cast<char>(std::tolower(c));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    while (!out.empty() && out.front() == ' ') out.erase(out.begin());
    return out;
}

// Keys in order of strength; the first member of each must be present, the others may be
// blank ("name + pack" with no pack still names the item).
using KeyGroups = std::vector<std::vector<std::string>>;

// Builds the text that records and rows are compared by; both sides must use this function or they
// will not meet. For the group name, pack_size, the name "Zinc Tab" with pack "10s" gives
// "name+pack_size:zinc tab|10s". Without a pack it gives "name+pack_size:zinc tab|", which matches
// only records that have no pack either. An empty result means that the group cannot identify the
// data.
std::string group_key(const std::vector<std::string>& group, const json& data) {
    if (key_part(data, group[0]).empty()) return {};
    std::string k = group[0];
    for (size_t i = 1; i < group.size(); ++i) k += "+" + group[i];
    k += ":";
    for (size_t i = 0; i < group.size(); ++i) k += (i ? "|" : "") + key_part(data, group[i]);
    return k;
}

const Entry& entry_of(const std::string& collection) {
    // Static, so the list is built once and the returned reference stays valid after the call. A
    // name that is not in it is a programming mistake, hence logic_error and not a refusal for the
    // user.
    static const std::vector<Entry> entries = master_entries();
    for (const auto& e : entries)
        if (e.collection == collection) return e;
    throw std::logic_error("no collection " + collection);
}

// Finds a company's records of `collection` by the key groups, all read once.
std::function<Matcher(Db&, const Principal&)> master_matcher(std::string collection, KeyGroups groups) {
    return [collection, groups](Db& db, const Principal& who) -> Matcher {
        // One map per key group, in the order of `groups`. The index and the records are held by
        // shared pointers, so copies of the returned matcher share one snapshot. Records written
        // after this point are not in it.
        auto index = std::make_shared<std::vector<std::map<std::string, int64_t>>>(groups.size());
        auto records = std::make_shared<std::map<int64_t, json>>();
        auto s = db.prepare("SELECT id, body FROM records WHERE collection = ? AND company_id = ? ORDER BY id");
        s.bind(1, collection).bind(2, who.company_id);
        while (s.step()) {
            // A body that does not parse comes back as a discarded value, which the object test
            // skips, so one bad record does not stop the import.
            json body = json::parse(s.text(1), nullptr, false);
            if (!body.is_object()) continue;
            const int64_t id = s.int64(0);
            // emplace keeps the first entry for a key. As the query orders by id, the lowest id
            // wins when several records share a key. The keys must be taken before the body is
            // moved into `records`.
            for (size_t g = 0; g < groups.size(); ++g)
                if (auto k = group_key(groups[g], body); !k.empty()) (*index)[g].emplace(k, id);
            (*records)[id] = std::move(body);
        }
        return [groups, index, records](const json& data) {
            Match m;
            // The row's keys are all computed before the search, because the search stops at the
            // first hit while `keys` must list every group.
            for (const auto& group : groups) m.keys.push_back(group_key(group, data));
            for (size_t g = 0; g < groups.size(); ++g) {
                const std::string& k = m.keys[g];
                if (k.empty()) continue;
                // `key` is the strongest key the row has, not necessarily the one that matched. A
                // row with an unknown code and a known barcode reports its code key but carries
                // the id found by barcode.
                if (m.key.empty()) m.key = k;
                if (auto it = (*index)[g].find(k); it != (*index)[g].end()) {
                    m.id = it->second;
                    m.record = records->at(it->second);
                    break;
                }
            }
            return m;
        };
    };
}

std::function<std::string(Db&, const Principal&, const json&, int64_t, const std::string&)> master_writer(std::string collection) {
    return [collection](Db& db, const Principal& who, const json& data, int64_t existing, const std::string& now) {
        const Entry& e = entry_of(collection);
        // Null members are left out, so the store functions receive only members for which the row
        // has a value.
        json body = json::object();
        for (auto it = data.begin(); it != data.end(); ++it)
            if (!it->is_null()) body[it.key()] = *it;
        // Copied now because the body is moved into the store call below, while the result text
        // still needs the name, as in "Created #12 Zinc Tab".
        const std::string name = body.value("name", std::string());
        int64_t id = existing;
        if (existing) store_update(db, e, who, existing, std::move(body), now);
        else id = insert_row(db, e, who, std::move(body), now);
        return std::string(existing ? "Updated" : "Created") + " #" + std::to_string(id) + (name.empty() ? "" : " " + name);
    };
}

// Stream output drops trailing zeros, so 18.0 reads "18" and 12.5 reads "12.5", where
// std::to_string would give six decimals.
std::string number_text(double v) {
    std::ostringstream o;
    o << v;
    return o.str();
}

// Adds warnings only, so a row is never turned into an error here. A missing or non-numeric value
// becomes nullopt and skips the comparisons that need it.
void check_item_row(const json& d, std::vector<std::string>& warnings, std::vector<std::string>&) {
    auto num = [&](const char* k) { return d.contains(k) && d[k].is_number() ? std::optional<double>(d[k].get<double>()) : std::nullopt; };
    const auto mrp = num("mrp");
    // Stops at the first rate above the MRP, so a row gets at most one such warning. With MRP 90,
    // sale rate 95 and purchase rate 92, only the sale rate is named; a rate equal to the MRP
    // passes.
    for (const auto& [k, label] : {std::pair{"sale_rate", "sale rate"}, std::pair{"purchase_rate", "purchase rate"}})
        if (const auto rate = num(k); mrp && rate && *mrp < *rate) {
            warnings.push_back("MRP is below the " + std::string(label) + ".");
            break;
        }
    if (const auto gst = num("gst_rate"); gst && *gst != 0 && *gst != 5 && *gst != 12 && *gst != 18 && *gst != 28)
        warnings.push_back("GST " + number_text(*gst) + "% is not one of 0, 5, 12, 18, 28.");
}

const std::vector<std::string> kProgramSources = {"generic", "samarth", "eco_green", "marg", "medivision"};

// Suppliers and customers share this list; they differ in the label and last synonym of the name,
// and in the licence field.
std::vector<Field> party_fields(bool supplier) {
    std::vector<Field> f = {
        {"name", supplier ? "Supplier name" : "Customer name", true, "", {"name", "party", "party name", "ledger", "account name", supplier ? "supplier" : "customer"}},
        {"code", "Code", false, "", {"party code", "ledger code", "ac code"}},
        {"phone", "Phone", false, "", {"mobile", "mobile no", "phone no", "contact", "contact no", "telephone"}},
        {"email", "Email", false, "", {"e-mail", "email id", "mail"}},
        {"gstin", "GSTIN", false, "", {"gst no", "gst number", "gstin no", "gstin/uin", "gst"}},
        {"address", "Address", false, "", {"address1", "address line 1", "addr"}},
        {"city", "City", false, "", {"town", "place", "area"}},
        {"state_code", "State code", false, "", {"state code", "st code"}},
        {"pincode", "PIN code", false, "", {"pin", "pincode", "pin code", "postal code", "zip"}},
        {"credit_limit", "Credit limit", false, "number", {"cr limit", "credit limit"}},
        {"credit_days", "Credit days", false, "integer", {"cr days", "due days"}},
        {"opening_balance", "Opening balance", false, "number", {"opening", "op balance", "opening bal"}},
    };
    // Position 5 places the licence between GSTIN and address. Adding or removing a field ahead of
    // it moves that spot, and type_json lists fields in this order.
    if (supplier) f.insert(f.begin() + 5, Field{"drug_licence_no", "Drug licence no", false, "", {"dl no", "drug licence", "drug license", "dl number", "license no", "licence no"}});
    return f;
}

}  // namespace

// The initialisers are positional, so they must follow the member order of ImportType. read_head
// and write_job keep their empty defaults for all four types.
void add_master_import_types(ImportTypeTable& table) {
    table.add(ImportType{
        "items",
        "Item master",
        "Medicines and products with codes, pack, rates and GST.",
        kProgramSources,
        {
            {"name", "Item name", true, "", {"item", "product", "product name", "item description", "description", "medicine", "medicine name", "itemname"}},
            {"code", "Item code", false, "", {"code", "sku", "product code", "itemcode"}},
            {"barcode", "Barcode", false, "", {"ean", "upc", "bar code"}},
            {"pack_size", "Pack", false, "", {"pack", "packing", "pack size", "unit pack"}},
            {"composition", "Composition", false, "", {"salt", "generic", "content", "molecule"}},
            {"hsn_code", "HSN code", false, "", {"hsn", "hsn/sac", "hsn sac"}},
            {"unit", "Unit", false, "", {"uom"}},
            {"mrp", "MRP", false, "number", {"m.r.p", "mrp rate", "max retail price"}},
            {"purchase_rate", "Purchase rate", false, "number", {"rate", "p rate", "pur rate", "purchase price", "cost", "ptr"}},
            {"sale_rate", "Sale rate", false, "number", {"s rate", "selling rate", "sale price", "selling price"}},
            {"gst_rate", "GST %", true, "number", {"gst", "gst rate", "gst%", "tax", "tax %", "tax rate", "igst"}},
            {"schedule", "Schedule", false, "", {"drug schedule"}},
            {"rack", "Rack", false, "", {"location", "shelf"}},
            {"min_stock", "Minimum stock", false, "number", {"min stock", "min qty"}},
            {"reorder_level", "Reorder level", false, "number", {"reorder", "reorder qty", "rol"}},
        },
        master_matcher("items", {{"code"}, {"barcode"}, {"name", "pack_size"}}),
        check_item_row,
        master_writer("items"),
    });
    // The key groups run from strongest to weakest: a GSTIN hit beats a phone hit, and the name is
    // tried last. The nullptr leaves `check` an empty function, so a caller must test it before
    // calling.
    table.add(ImportType{"suppliers", "Supplier master", "Distributors with GSTIN, licence and credit terms.",
                         kProgramSources, party_fields(true),
                         master_matcher("suppliers", {{"gstin"}, {"phone"}, {"name"}}), nullptr, master_writer("suppliers")});
    table.add(ImportType{"customers", "Customer master", "Customers with phone, GSTIN and credit terms.", kProgramSources,
                         party_fields(false), master_matcher("customers", {{"gstin"}, {"phone"}, {"name"}}), nullptr,
                         master_writer("customers")});
    table.add(ImportType{
        "doctors",
        "Doctor master",
        "Prescribing doctors with registration number and specialisation.",
        kProgramSources,
        {
            {"name", "Doctor name", true, "", {"doctor", "name", "dr name", "doctor's name"}},
            {"registration_no", "Registration no", false, "", {"reg no", "registration", "registration number", "mci no", "regn no"}},
            {"specialization", "Specialization", false, "", {"speciality", "specialty", "specialisation", "qualification"}},
            {"hospital", "Hospital", false, "", {"clinic", "hospital name", "clinic name"}},
            {"phone", "Phone", false, "", {"mobile", "mobile no", "phone no", "contact"}},
            {"commission_percent", "Commission %", false, "number", {"commission", "comm %"}},
        },
        master_matcher("doctors", {{"registration_no"}, {"phone"}, {"name"}}),
        nullptr,
        master_writer("doctors"),
    });
}

// The type and description are left out when empty, so a field without "type" is a text field.
// Synonyms are not included.
json type_json(const ImportType& t) {
    json fields = json::array();
    for (const auto& f : t.fields) {
        json j = {{"key", f.key}, {"label", f.label}, {"required", f.required}};
        if (!f.type.empty()) j["type"] = f.type;
        fields.push_back(j);
    }
    json out = {{"key", t.key}, {"label", t.label}, {"sources", t.sources}, {"fields", fields}};
    if (!t.description.empty()) out["description"] = t.description;
    return out;
}

}  // namespace devserver::imports
