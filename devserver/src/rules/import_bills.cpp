/*
 * Turns a distributor's invoice file into one booked purchase, and lets a client upload and commit
 * many such files in one request. At upload the cells above the column titles are read for
 * supplier, invoice number and date; these go into the job's options, and the supplier's saved
 * column mapping is handed back to the import engine. At commit the options and the parsed lines
 * meet again: items are looked up or created, then the whole bill goes to book_purchase. The
 * options link the two stages, so the bulk commit refuses a previewed bill until all three details
 * are filled in.
 */
#include "rules/import_bills.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>

#include "collections.h"
#include "imports/engine.h"
#include "imports/jobs.h"
#include "rules/imports.h"
#include "rules/input_checks.h"
#include "rules/masters.h"
#include "rules/purchases.h"

namespace devserver {


namespace {

// The refusal text in /imports/bulk spells this number out, as the one in /imports/bulk-commit
// does for kMostCommits, so a changed limit needs its message changed too.
constexpr size_t kMostFiles = 30;
constexpr size_t kMostCommits = 100;
// Key of the type in the table, and also the value of import_profiles.type that read_bill_head
// filters on; with another key the linked profiles would no longer be found.
const char* const kBillType = "purchase_bill";
const char* const kUnreadableBill = "This bill cannot be read on the development server - upload the Excel or CSV file";
// Shape of a GSTIN, 15 characters in all. It accepts capitals only, so text goes through
// import_bills_upper first. It has no anchors, so a search also finds the number inside a longer
// cell that starts with a label.
const std::regex kImportBillsGstin("[0-9]{2}[A-Z]{5}[0-9]{4}[A-Z][A-Z0-9]Z[A-Z0-9]");

// toupper is undefined for negative values, and a plain char can be negative for bytes outside
// ASCII, hence the cast to unsigned char.
std::string import_bills_upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A labelled cell of the bill's head: "Invoice No: 123" in one cell, or "Invoice No" with the
// value in the next filled cell of the row.
struct Labelled {
    std::string label;  // loose
    // Trimmed; empty when nothing stands after the colon or no filled cell follows the label.
    std::string value;
};

// Yields one entry for each filled cell, so a cell that served as the value of the one before it
// also appears as a label of its own. The row "Invoice No", "", "123" gives invoiceno = 123 and
// then 123 with an empty value. Callers match labels against fixed lists, which passes over such
// extras.
std::vector<Labelled> labelled_cells(const std::vector<std::string>& row) {
    std::vector<Labelled> out;
    for (size_t i = 0; i < row.size(); ++i) {
        const std::string cell = trim_blanks(row[i]);
        if (cell.empty()) continue;
        // Splits at the first colon, so the value may hold colons itself: "Time: 10:30" gives the
        // value "10:30".
        if (auto colon = cell.find(':'); colon != std::string::npos) {
            out.push_back({imports::loose(cell.substr(0, colon)), trim_blanks(cell.substr(colon + 1))});
            continue;
        }
        // Blank cells between label and value are stepped over; k ends at row.size() when nothing
        // filled follows.
        size_t k = i + 1;
        while (k < row.size() && trim_blanks(row[k]).empty()) ++k;
        out.push_back({imports::loose(cell), k < row.size() ? trim_blanks(row[k]) : std::string()});
    }
    return out;
}

bool import_bills_one_of(const std::string& label, const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), label) != names.end();
}

struct Supplier {
    // 0 stands for "no supplier found", which read_bill_head tests.
    int64_t id = 0;
    std::string name;
};

// Rows come in id order, so where two suppliers share a GSTIN the caller's first match is the
// lower id. GSTINs are trimmed and upper-cased here to meet the capitals found in the bill; a
// supplier without one gets an empty string, which cannot equal a 15-character match.
std::vector<std::pair<Supplier, std::string>> suppliers_with_gstin(Db& db, int64_t company) {
    std::vector<std::pair<Supplier, std::string>> out;
    auto s = db.prepare("SELECT id, COALESCE(json_extract(body, '$.name'), ''), COALESCE(json_extract(body, '$.gstin'), '') "
                        "FROM records WHERE collection = 'suppliers' AND company_id = ? ORDER BY id");
    s.bind(1, company);
    while (s.step()) out.push_back({{s.int64(0), s.text(1)}, import_bills_upper(trim_blanks(s.text(2)))});
    return out;
}

// What the cells above the titles say: the distributor, invoice number and date.
const std::vector<std::string> kNumberLabels = {"invoiceno", "invoicenumber", "invno", "billno", "billnumber", "invoice", "bill"};
// Entries are compared with what imports::loose makes of a label, so new ones must be written in
// that form, as "invoicedate" is. The same holds for kNumberLabels.
const std::vector<std::string> kDateLabels = {"date", "invoicedate", "billdate", "dated", "invdate"};

// A row of the bill's head: it names the bill's number or date, or holds a GSTIN.
bool is_head_row(const std::vector<std::string>& row) {
    for (const std::string& cell : row)
        if (std::regex_search(import_bills_upper(cell), kImportBillsGstin)) return true;
    for (const Labelled& l : labelled_cells(row))
        if (import_bills_one_of(l.label, kNumberLabels) || import_bills_one_of(l.label, kDateLabels)) return true;
    return false;
}

// How many cells of the row are titles of `titles` (compared loosely).
size_t titles_in(const std::vector<std::string>& row, const std::set<std::string>& titles) {
    return static_cast<size_t>(std::count_if(row.begin(), row.end(), [&](const std::string& c) { return titles.count(imports::loose(c)) > 0; }));
}

// The 1-based row of the column titles as far as it is known before the distributor is: the
// options' header row, a row naming two fields of the type, else the first row of four or
// more filled cells (a bill's head holds a label and its value a line).
size_t title_row(const imports::ImportType& type, const imports::Table& table, const json& options) {
    // A header row given in the options wins without a look at the table; a value below 1 or of
    // another type counts as not given.
    if (auto it = options.find("header_row"); it != options.end() && it->is_number_integer() && it->get<int64_t>() >= 1)
        return it->get<size_t>();
    // Keys, labels and synonyms go into one set, so a title counts whichever of them the file
    // uses.
    std::set<std::string> names;
    for (const auto& f : type.fields) {
        names.insert(imports::loose(f.key));
        names.insert(imports::loose(f.label));
        for (const auto& s : f.synonyms) names.insert(imports::loose(s));
    }
    // Two passes over at most 50 rows: field names are tried on all of them before the weaker
    // sign, four filled cells, is tried on any. In a single pass a wide row above the titles could
    // be taken for them.
    const size_t rows = std::min<size_t>(table.size(), 50);
    for (size_t r = 0; r < rows; ++r)
        if (titles_in(table[r], names) >= 2) return r + 1;
    for (size_t r = 0; r < rows; ++r)
        if (!is_head_row(table[r]) &&
            std::count_if(table[r].begin(), table[r].end(), [](const std::string& c) { return !trim_blanks(c).empty(); }) >= 4)
            return r + 1;
    // No titles found: one past the searched rows, so read_bill_head takes them all as head. A
    // table of 12 rows gives 13, and all 12 are read.
    return rows + 1;
}

// What the cells above the titles say: the distributor, invoice number and date; answers the
// mapping of the distributor's linked profile.
json read_bill_head(Db& db, const Principal& who, const imports::ImportType& type, const imports::Table& table, json& options, const std::string& now) {
    // Counted from 1, while r below counts from 0: titles in row 6 make the loop read indexes 0 to
    // 4, the five rows above.
    const size_t header_row = title_row(type, table, options);
    std::vector<std::string> gstins;  // the shop's own may be printed too
    std::string invoice_no, invoice_date;
    std::vector<std::string> texts;  // every cell and labelled value of the head, for names
    for (size_t r = 0; r + 1 < header_row && r < table.size(); ++r) {
        for (const std::string& cell : table[r]) {
            const std::string up = import_bills_upper(cell);
            for (std::sregex_iterator m(up.begin(), up.end(), kImportBillsGstin), end; m != end; ++m) gstins.push_back(m->str());
            if (!trim_blanks(cell).empty()) texts.push_back(imports::loose(cell));
        }
        for (const Labelled& l : labelled_cells(table[r])) {
            if (l.value.empty()) continue;
            texts.push_back(imports::loose(l.value));
            // The first number and the first readable date win; later labels do not replace them.
            // A date that parse_date cannot read leaves invoice_date empty, so a labelled date
            // further down still gets its turn.
            if (invoice_no.empty() && import_bills_one_of(l.label, kNumberLabels))
                invoice_no = l.value.substr(0, 60);
            else if (invoice_date.empty() && import_bills_one_of(l.label, kDateLabels))
                if (auto d = imports::parse_date(l.value)) invoice_date = *d;
        }
    }

    // A supplier chosen beforehand is kept and the search is skipped; detected_supplier is then
    // not set.
    int64_t supplier_id = whole_id_member(options, "supplier_id").value_or(0);
    if (!supplier_id) {
        Supplier found;
        const auto suppliers = suppliers_with_gstin(db, who.company_id);
        // GSTINs are tried in the order they were read. The shop's own matches no supplier unless
        // it was entered as one, so the search moves on to the next.
        for (const std::string& gstin : gstins) {
            for (const auto& [s, g] : suppliers)
                if (g == gstin) {
                    found = s;
                    break;
                }
            if (found.id) break;
        }
        for (const auto& [s, g] : suppliers) {
            if (found.id || imports::loose(s.name).empty()) break;
            // The name has to equal a whole cell or a whole labelled value of the head, compared
            // loosely; a name that is just part of a longer cell is not recognised.
            if (std::find(texts.begin(), texts.end(), imports::loose(s.name)) != texts.end()) found = s;
        }
        if (found.id) {
            supplier_id = found.id;
            options["supplier_id"] = found.id;
            options["detected_supplier"] = found.name;
        }
    }
    // Absent, null and empty text all count as not given, so details already in the options
    // outrank those read from the file. A detected flag is set just when the value read was used.
    auto unset = [&](const char* name) { return !options.contains(name) || options[name].is_null() || options[name] == ""; };
    if (!invoice_no.empty() && unset("invoice_no")) {
        options["invoice_no"] = invoice_no;
        options["detected_invoice_no"] = true;
    }
    if (!invoice_date.empty() && unset("invoice_date")) {
        options["invoice_date"] = invoice_date;
        options["detected_invoice_date"] = true;
    }
    // Without a supplier there is no linked profile to look for. In the query below, the IS NULL
    // term sorts profiles that were never used after the used ones, and the higher id breaks a
    // tie.
    if (!supplier_id) return nullptr;
    // The distributor's own format, the one used last first.
    auto p = db.prepare("SELECT id, mapping FROM import_profiles WHERE company_id = ? AND type = ? AND supplier_id = ? "
                        "ORDER BY last_used_at IS NULL, last_used_at DESC, id DESC LIMIT 1");
    p.bind(1, who.company_id).bind(2, std::string(kBillType)).bind(3, supplier_id);
    if (!p.step()) return nullptr;
    // Parsed without exceptions: broken text gives a discarded value, which is not an object, so
    // the bill goes on without a profile.
    json mapping = json::parse(p.text(1), nullptr, false);
    if (!mapping.is_object()) return nullptr;
    // Stamped when the profile is picked at upload, not at commit; this stamp is what the query
    // above sorts by for the next bill.
    db.prepare("UPDATE import_profiles SET last_used_at = ? WHERE id = ?").bind(1, now).bind(2, p.int64(0)).run();
    // The format's own titles find its title row.
    if (!options.contains("header_row") || !options["header_row"].is_number_integer()) {
        // A profile may hold titles that no synonym covers, so the rows are searched once more
        // with its own words. Two hits are needed, so one common word in the head is not enough.
        // Found at index 7, header_row becomes 8.
        std::set<std::string> titles;
        for (const auto& [field, title] : mapping.items())
            if (title.is_string()) titles.insert(imports::loose(title.get<std::string>()));
        for (size_t r = 0; r < table.size() && r < 50; ++r)
            if (titles_in(table[r], titles) >= 2) {
                options["header_row"] = r + 1;
                break;
            }
    }
    return mapping;
}

// Free goods count as stock: quantity 0 with 2 free passes, while 0 and 0 asks for a quantity. The
// sign is tested first, since -1 with 5 free has a positive sum and would pass the second test. A
// missing or non-number value counts as 0.
void check_bill_line(const json& d, std::vector<std::string>&, std::vector<std::string>& errors) {
    auto num = [&](const char* k) { return d.contains(k) && d[k].is_number() ? d[k].get<double>() : 0.0; };
    if (num("quantity") < 0 || num("free_qty") < 0) errors.push_back("Quantities cannot be negative.");
    else if (num("quantity") + num("free_qty") <= 0) errors.push_back("Enter quantity");
}

// Copied from the master entries on first use and kept. Should the search throw, the static stays
// uninitialised and the next call searches again.
const Entry& items_entry() {
    static const Entry e = [] {
        for (const Entry& m : master_entries())
            if (m.collection == "items") return m;
        throw std::logic_error("no items collection");
    }();
    return e;
}

// The items of the company by code, by name and pack, and by name (all compared loosely).
class ItemFinder {
public:
    // Rows arrive in id order and add() keeps the first entry of a key, so of two items with the
    // same key the lower id is found.
    ItemFinder(Db& db, int64_t company) {
        auto s = db.prepare("SELECT id, COALESCE(json_extract(body, '$.code'), ''), COALESCE(json_extract(body, '$.name'), ''), "
                            "COALESCE(json_extract(body, '$.pack_size'), '') FROM records WHERE collection = 'items' "
                            "AND company_id = ? ORDER BY id");
        s.bind(1, company);
        while (s.step()) add(s.int64(0), s.text(1), s.text(2), s.text(3));
    }
    // Tries the code, then name with pack, then the name alone, and the first hit wins. A line
    // "Abc" with pack "10s" and an unknown code finds the item with that name and pack, else the
    // lowest id named "Abc" whatever its pack. 0 means the item has to be created.
    int64_t find(const json& line) const {
        for (const auto& [index, key] : {std::pair{&by_code_, code_key(line)}, std::pair{&by_name_pack_, name_pack_key(line)},
                                         std::pair{&by_name_, imports::loose(line.value("item_name", ""))}})
            if (!key.empty())
                if (auto it = index->find(key); it != index->end()) return it->second;
        return 0;
    }
    // Serves both the loaded items and those write_bill creates on the way, so both are filed
    // under the same kinds of key.
    void add(int64_t id, const std::string& code, const std::string& name, const std::string& pack) {
        if (!imports::loose(code).empty()) by_code_.emplace(imports::loose(code), id);
        by_name_pack_.emplace(imports::loose(name) + "|" + imports::loose(pack), id);
        by_name_.emplace(imports::loose(name), id);
    }

private:
    static std::string code_key(const json& line) { return imports::loose(line.value("item_code", "")); }
    static std::string name_pack_key(const json& line) {
        // Without a pack on the line the key is empty, and find() passes over it to the name.
        return line.contains("pack_size") ? imports::loose(line.value("item_name", "")) + "|" + imports::loose(line.value("pack_size", "")) : "";
    }
    std::map<std::string, int64_t> by_code_, by_name_pack_, by_name_;
};

json member_or_null(const json& line, const char* name) { return line.contains(name) ? line[name] : json(nullptr); }

// Settles the item of each line first, then makes a single book_purchase call for the whole bill.
// The text it returns reads like "Purchase 7 (invoice 123), 2 new items"; the last part is left
// out when no item was created.
std::string write_bill(Db& db, const Principal& who, const json& options, const std::vector<json>& lines, const ShopTime& at) {
    ItemFinder finder(db, who.company_id);
    const std::string now = iso_time(at.t);
    int created = 0;
    json items = json::array();
    for (const json& line : lines) {
        int64_t item_id = finder.find(line);
        if (!item_id) {
            // A product the shop has not stocked before joins the item master.
            json item = {{"name", line.value("item_name", "")}, {"gst_rate", line.value("gst_rate", json(0))}};
            // Copied only if the line has them, so columns the file lacks leave no empty members
            // in the new item.
            for (const char* m : {"pack_size", "mrp", "purchase_rate", "sale_rate", "hsn_code"})
                if (line.contains(m)) item[m] = line[m];
            if (line.contains("item_code")) item["code"] = line["item_code"];
            item_id = insert_row(db, items_entry(), who, item, now);
            // Made known at once, so a second batch of the same new product further down gets this
            // id instead of adding the item again.
            finder.add(item_id, line.value("item_code", ""), line.value("item_name", ""), line.value("pack_size", ""));
            ++created;
        }
        // Figures missing from the line become 0, while a missing expiry becomes null rather than
        // an empty text.
        items.push_back({{"item_id", item_id},
                         {"batch_no", line.value("batch_no", "")},
                         {"expiry_date", member_or_null(line, "expiry_date")},
                         {"quantity", line.value("quantity", json(0))},
                         {"free_qty", line.value("free_qty", json(0))},
                         {"purchase_rate", line.value("purchase_rate", json(0))},
                         {"discount_percent", line.value("discount_percent", json(0))},
                         {"gst_rate", line.value("gst_rate", json(0))},
                         {"mrp", line.value("mrp", json(0))},
                         {"sale_rate", line.value("sale_rate", json(0))}});
    }
    // The head comes from the job's options, not from the lines, and the purchase is booked on
    // credit whatever the bill says.
    const json body = {{"supplier_id", member_or_null(options, "supplier_id")},
                       {"invoice_no", member_or_null(options, "invoice_no")},
                       {"invoice_date", member_or_null(options, "invoice_date")},
                       {"payment_mode", "credit"},
                       {"items", items}};
    const json purchase = book_purchase(db, who, body, at);
    std::string out = "Purchase " + purchase.value("entry_no", "") + " (invoice " + purchase.value("invoice_no", "") + ")";
    if (created) out += ", " + std::to_string(created) + " new item" + (created == 1 ? "" : "s");
    return out;
}

// Whether a bill names its distributor, number and date, which the purchase needs.
bool has_bill_details(const json& options) {
    // Must agree with `unset` in read_bill_head on what counts as empty: absent, null or "".
    auto filled = [&](const char* m) { return options.contains(m) && !options[m].is_null() && options[m] != ""; };
    return filled("supplier_id") && filled("invoice_no") && filled("invoice_date");
}

}  // namespace

void add_bill_import_types(imports::ImportTypeTable& table) {
    // The values are matched by position, so their order must follow ImportType. Lines are checked
    // one at a time by check_bill_line but written together by write_job, as one file makes one
    // purchase.
    imports::ImportType t{
        kBillType,
        "Purchase bill",
        "A distributor's invoice file: one purchase with batches and stock.",
        {"bill", "generic", "samarth", "eco_green", "marg", "medivision"},
        {
            {"item_name", "Item name", true, "", {"item", "product", "product name", "item description", "description", "particulars", "medicine", "itemname"}},
            {"item_code", "Item code", false, "", {"code", "product code", "itemcode", "prod code"}},
            {"pack_size", "Pack", false, "", {"pack", "packing", "pack size", "unit pack"}},
            {"hsn_code", "HSN code", false, "", {"hsn", "hsn/sac", "hsn code"}},
            {"batch_no", "Batch", true, "", {"batch", "batch no", "batchno", "batch number", "lot", "lot no"}},
            {"expiry_date", "Expiry", false, "month", {"exp", "expiry", "exp date", "expiry date", "exp."}},
            {"quantity", "Quantity", true, "number", {"qty", "quantity", "billed qty", "qnty"}},
            {"free_qty", "Free", false, "number", {"free", "free qty", "sch qty", "scheme qty", "bonus"}},
            {"purchase_rate", "Rate", true, "number", {"rate", "ptr", "pur rate", "purchase rate", "price", "p rate"}},
            {"mrp", "MRP", false, "number", {"m.r.p", "m.r.p.", "mrp rate"}},
            {"discount_percent", "Discount %", false, "number", {"disc", "disc %", "disc%", "discount", "cd %", "cd%"}},
            {"gst_rate", "GST %", false, "number", {"gst", "gst%", "gst rate", "tax %", "tax%", "igst %"}},
            {"sale_rate", "Sale rate", false, "number", {"s rate", "selling rate", "sale price"}},
        },
        nullptr,
        check_bill_line,
        nullptr,
    };
    t.read_head = read_bill_head;
    t.write_job = write_bill;
    table.add(std::move(t));
}

void register_bulk_imports(Router& router, Store& store, Clock clock, std::shared_ptr<const imports::ImportTypeTable> types,
                           const Access& access) {
    // The handler outlives this function, so it holds its own clock and a share of the type table.
    // The store is held by reference and has to outlive the router.
    router.post("/imports/bulk", access, [&store, clock, types](Call& c) {
        if (!c.req.is_multipart_form_data()) throw invalid("files", "Send the files as a multipart form.");
        // All files share the part name files[] in a multimap, which keeps equal keys in order of
        // insertion, so the results follow the order of the files.
        const auto [first, last] = c.req.files.equal_range("files[]");
        const auto count = static_cast<size_t>(std::distance(first, last));
        if (count == 0) throw invalid("files", "Choose the bill files to upload.");
        if (count > kMostFiles) throw invalid("files", "Up to 30 files per upload.");
        const std::string type = c.req.has_file("type") ? c.req.get_file_value("type").content : std::string(kBillType);
        if (type != kBillType) throw invalid("type", "Bulk uploads are purchase bills.");
        json options = json::object();
        if (c.req.has_file("supplier_id")) {
            const std::string text = c.req.get_file_value("supplier_id").content;
            if (!text.empty()) {
                // Up to 15 digits and nothing else: 999999999999999 is well within int64_t, so
                // stoll below can neither overflow nor meet a sign.
                if (text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos)
                    throw invalid("supplier_id", "Supplier not found.");
                const int64_t id = std::stoll(text);
                // Looked up once before the files are read, so a wrong supplier fails the whole
                // request instead of each file. The company is part of the query, so another
                // company's supplier counts as not found.
                const bool known = store.read([&](Db& db) {
                    auto s = db.prepare("SELECT 1 FROM records WHERE collection = 'suppliers' AND company_id = ? AND id = ?");
                    s.bind(1, c.user().company_id).bind(2, id);
                    return s.step();
                });
                if (!known) throw invalid("supplier_id", "Supplier not found.");
                options["supplier_id"] = id;
            }
        }
        json results = json::array();
        for (auto it = first; it != last; ++it) {
            const auto& file = it->second;
            // Starts as a failure; ok turns true after create_import has returned.
            json result = {{"ok", false}, {"file", file.filename}};
            const std::string kind = imports::file_kind(file.filename);
            // Decided by kind before the content is looked at, so an empty PDF gets this message
            // and not the one about empty files.
            if (kind == "pdf" || kind == "jpg" || kind == "jpeg" || kind == "png") {
                result["error"] = kUnreadableBill;
            } else if (file.content.empty()) {
                result["error"] = "The file is empty.";
            } else {
                try {
                    // A supplier chosen for the upload goes with each file. Without one the
                    // options start empty, and the supplier is looked for in the bill's head. An
                    // ApiError ends up in this file's result, and the loop goes on.
                    const json made = create_import(store, clock, *types, c.user(), file.content, file.filename, type, "bill",
                                                    options, "");
                    result["ok"] = true;
                    result["import"] = made["data"];
                    if (made.contains("warning")) result["warning"] = made["warning"];
                } catch (const ApiError& e) {
                    result["error"] = e.what();
                }
            }
            results.push_back(result);
        }
        return json{{"data", results}};
    });

    router.post("/imports/bulk-commit", access, [&store, clock, types](Call& c) {
        const json body = c.body();
        const json ids = body.value("ids", json());
        if (!ids.is_array() || ids.empty()) throw invalid("ids", "Choose the bills to import.");
        if (ids.size() > kMostCommits) throw invalid("ids", "At most 100 bills at a time.");
        // All ids are checked before the first job is touched, so a malformed one in last place
        // refuses the request with nothing committed.
        for (const json& id : ids)
            if (!id.is_number_integer() || id.get<int64_t>() < 1) throw invalid("ids", "The bills must be given by their ids.");
        // value() throws a JSON type error when the member has another type than the default, so
        // the type is tested first to answer with a proper message.
        if (body.contains("include_errors") && !body["include_errors"].is_boolean())
            throw invalid("include_errors", "Include errors must be true or false.");
        const bool include_errors = body.value("include_errors", false);
        const int64_t company = c.user().company_id;
        json results = json::array();
        for (const json& sent : ids) {
            const int64_t id = sent.get<int64_t>();
            json result = {{"ok", false}, {"id", id}};
            try {
                // The checks run before start_commit in the same write, and a throw leaves the
                // lambda before the job is started. finish_commit takes the store itself and is
                // called once this write has ended.
                store.write([&](Db& db) {
                    const imports::JobHead head = imports::load_job(db, company, id);
                    const auto type = types->find(head.type);
                    if (type && type->write_job && head.status == "preview" && !has_bill_details(head.options))
                        throw ApiError(422, "Enter the distributor, invoice no and date of this bill.");
                    // One error row is enough: 40 good rows and 1 bad one are refused unless
                    // include_errors is true.
                    if (!include_errors && head.status == "preview") {
                        auto e = db.prepare("SELECT COUNT(*) FROM import_rows WHERE job_id = ? AND status = 'error'");
                        e.bind(1, id);
                        if (e.step() && e.int64(0) > 0) throw ApiError(422, "The bill has rows with errors.");
                    }
                    start_commit(db, company, id, false);
                });
                // Committed here rather than by the worker, so that the answer tells how it ended.
                imports::finish_commit(store, *types, clock, id);
            } catch (const ApiError& e) {
                result["error"] = e.what();
            }
            // Read after success and failure alike, so the answer shows the job as it now stands.
            // job_json is given no company, so ownership is tested first; another company's id
            // gives null and the result carries no import.
            const json job = store.read([&](Db& db) -> json {
                auto s = db.prepare("SELECT 1 FROM import_jobs WHERE company_id = ? AND id = ?");
                s.bind(1, company).bind(2, id);
                return s.step() ? imports::job_json(db, id) : json(nullptr);
            });
            if (!job.is_null()) {
                result["import"] = job;
                // A commit can end without an exception and still not be completed, so ok rests on
                // the job's status. An error caught above is kept and not replaced by the job's
                // own.
                if (!result.contains("error")) {
                    result["ok"] = job["status"] == "completed";
                    if (job["status"] != "completed") result["error"] = job["error"].is_string() ? job["error"] : json("Failed");
                }
            }
            results.push_back(result);
        }
        return json{{"data", results}};
    });
}

}  // namespace devserver
