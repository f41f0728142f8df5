/*
 * Defines the import types that bring in another program's data: opening stock, unpaid party
 * bills, a stock snapshot, and purchase and sales history. Each type works in two stages: its
 * matcher loads lookup maps once and then gives each row an error, a key or an existing record,
 * and its write later posts a single row. The stock and outstanding writes read the database again
 * instead of reusing the matcher's maps, so they act on what is there at that moment. Their names,
 * codes and numbers are compared as trimmed, upper-cased text, so both sides of a lookup must be
 * prepared alike.
 */
#include "rules/import_sync_types.h"

#include <cmath>
#include <map>

#include "rules/account_registers.h"
#include "rules/imported_history.h"
#include "rules/inventory.h"
#include "rules/input_checks.h"

namespace devserver {


namespace {

// Shared by all the types registered here, so a source added to it belongs to each of them.
const std::vector<std::string> kSources = {"generic", "samarth", "eco_green", "marg", "medivision"};

// Missing and null members read as empty text. Other kinds are written out as JSON, so a batch
// number that arrived as the number 123 compares equal to the text "123".
std::string import_sync_types_text_of(const json& data, const char* member) {
    auto it = data.find(member);
    if (it == data.end() || it->is_null()) return {};
    return trim_blanks(it->is_string() ? it->get<std::string>() : it->dump());
}

// Has to be applied to both sides of a map lookup, otherwise "ab1" and "AB1" are different keys.
// The cast is there because toupper is undefined for negative char values.
std::string folded(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A number held as text counts as missing and gives the fallback.
double import_sync_types_number_or(const json& data, const char* member, double fallback) {
    auto it = data.find(member);
    return it != data.end() && it->is_number() ? it->get<double>() : fallback;
}

// ---- items and batches -----------------------------------------------------------------

// The company's items by code and by name (folded), the lowest id winning.
struct ItemIndex {
    std::map<std::string, int64_t> by_code, by_name;

    ItemIndex(Db& db, int64_t company) {
        auto s = db.prepare("SELECT id, json_extract(body, '$.code'), json_extract(body, '$.name') FROM records "
                            "WHERE collection = 'items' AND company_id = ? ORDER BY id");
        s.bind(1, company);
        while (s.step()) {
            // emplace does not overwrite, and rows come in id order; together they make the lowest
            // id win. An item without a code can still be found by its name.
            if (!s.is_null(1)) by_code.emplace(folded(trim_blanks(s.text(1))), s.int64(0));
            if (!s.is_null(2)) by_name.emplace(folded(trim_blanks(s.text(2))), s.int64(0));
        }
    }
    // The row's item: by its code when the code is known, else by its name; 0 when none.
    int64_t find(const json& data) const {
        // An unknown code is no error in itself: code "X9" with the name "Abc" still finds Abc. An
        // empty code is passed over, so it cannot hit an item whose code is blank.
        if (const std::string code = folded(import_sync_types_text_of(data, "item_code")); !code.empty())
            if (auto it = by_code.find(code); it != by_code.end()) return it->second;
        if (auto it = by_name.find(folded(import_sync_types_text_of(data, "item_name"))); it != by_name.end()) return it->second;
        return 0;
    }
};

// Gives "Item not found: Abc (X9).", or the same without the brackets when the row has no code.
std::string item_missing(const json& data) {
    const std::string code = import_sync_types_text_of(data, "item_code");
    return "Item not found: " + import_sync_types_text_of(data, "item_name") + (code.empty() ? "" : " (" + code + ")") + ".";
}

// Builds a new index at write time, so items added or renamed since the preview are taken into
// account. It throws instead of returning 0, so callers can use the id directly.
int64_t item_for_write(Db& db, const Principal& who, const json& data) {
    const int64_t id = ItemIndex(db, who.company_id).find(data);
    if (!id) throw ApiError(422, item_missing(data));
    return id;
}

json opening_body(int64_t item, const json& data) {
    json body = {{"item_id", item}, {"batch_no", import_sync_types_text_of(data, "batch_no")}, {"quantity", data.value("quantity", json(0))}};
    // Columns the file lacks are left out of the body rather than sent as null or 0.
    for (const char* m : {"expiry_date", "mrp", "purchase_rate", "sale_rate"})
        if (data.contains(m)) body[m] = data[m];
    return body;
}

// Reports after_qty from the posting's answer, not the row's own quantity.
std::string opening_result(const json& moved, const json& data) {
    return "Batch " + import_sync_types_text_of(data, "batch_no") + ": stock " + to_text(moved.value("after_qty", json(0)));
}

// Opening stock and snapshot share their columns. The flag changes just the label of the quantity,
// which is an amount to add in the first and the stock to reach in the second.
std::vector<imports::Field> batch_fields(bool snapshot) {
    return {
        {"item_name", "Item name", true, "", {"item", "product", "product name", "item description", "description", "medicine", "medicine name", "itemname", "name"}},
        {"item_code", "Item code", false, "", {"code", "product code", "itemcode", "sku"}},
        {"batch_no", "Batch no", true, "", {"batch", "batchno", "batch number", "batch no."}},
        {"expiry_date", "Expiry", false, "month", {"exp", "expiry date", "exp date", "exp.", "expiry dt"}},
        {"mrp", "MRP", false, "number", {"m.r.p", "mrp rate"}},
        {"purchase_rate", "Purchase rate", false, "number", {"rate", "p rate", "pur rate", "ptr", "cost"}},
        {"sale_rate", "Sale rate", false, "number", {"s rate", "selling rate", "sale price"}},
        {"quantity", snapshot ? "Stock" : "Quantity", true, "number",
         {"qty", "quantity", "stock", "closing stock", "closing qty", "balance qty", "qty in hand", "stock qty", "cl stock"}},
    };
}

// ---- parties ---------------------------------------------------------------------------

// "sales" for a customer's bill, "purchase" for a supplier's, "" when the text names neither.
std::string bill_type_of(const std::string& text) {
    // The whole text has to equal one of the words, in any case: "Debtors" gives sales, but
    // "Debtors North" gives nothing. "dr" and "cr" fit because a balance owed by a customer is a
    // debit and one owed to a supplier a credit.
    std::string l;
    for (char c : text) l += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* w : {"customer", "sales", "sale", "debtor", "debtors", "sundry debtors", "receivable", "dr"})
        if (l == w) return "sales";
    for (const char* w : {"supplier", "purchase", "creditor", "creditors", "sundry creditors", "payable", "cr", "distributor"})
        if (l == w) return "purchase";
    return {};
}

// Either error is empty and bill_type and id are set, or error tells why and id stays 0. Callers
// test error first.
struct PartyFound {
    std::string bill_type;  // sales | purchase
    int64_t id = 0;
    std::string error;
};

// The row's party by name among customers or suppliers (the party type's collection when given).
PartyFound import_sync_types_find_party(const std::map<std::string, int64_t>& customers, const std::map<std::string, int64_t>& suppliers, const json& data) {
    const std::string name = folded(import_sync_types_text_of(data, "party_name"));
    const std::string type = bill_type_of(import_sync_types_text_of(data, "party_type"));
    auto c = customers.find(name);
    auto s = suppliers.find(name);
    // The party type settles a name found in both lists: with "Cr" the customer is ruled out and
    // the result is purchase, while without a type both remain and the row is an error. A type in
    // unknown words counts as none here; the check of the outstanding type reports it.
    const bool is_c = c != customers.end() && type != "purchase";
    const bool is_s = s != suppliers.end() && type != "sales";
    PartyFound p;
    if (is_c && is_s) p.error = import_sync_types_text_of(data, "party_name") + " is both a customer and a supplier - give the party type.";
    else if (is_c) p = {"sales", c->second, ""};
    else if (is_s) p = {"purchase", s->second, ""};
    else p.error = "Party not found: " + import_sync_types_text_of(data, "party_name") + ".";
    return p;
}

// Of two parties with the same folded name the lower id is kept, as rows come by id and emplace
// does not overwrite. Records without a name are left out.
std::map<std::string, int64_t> party_names(Db& db, int64_t company, const std::string& collection) {
    std::map<std::string, int64_t> out;
    auto s = db.prepare("SELECT id, json_extract(body, '$.name') FROM records WHERE collection = ? AND company_id = ? ORDER BY id");
    s.bind(1, collection).bind(2, company);
    while (s.step())
        if (!s.is_null(1)) out.emplace(folded(trim_blanks(s.text(1))), s.int64(0));
    return out;
}

// Has to give the same text as the keys built from opening_bills in the outstanding matcher, or
// bills entered before would not be recognised. Bill a-12 of customer 7 becomes
// "bill:sales|7|A-12". The party is part of it, since two suppliers can use the same bill number.
std::string bill_key(const PartyFound& p, const json& data) {
    return "bill:" + p.bill_type + "|" + std::to_string(p.id) + "|" + folded(import_sync_types_text_of(data, "bill_no"));
}

// ---- history ---------------------------------------------------------------------------

std::vector<imports::Field> history_fields(bool purchase) {
    // Number and date are required in each row, as a row is one line of an invoice and is filed
    // under that invoice. A purchase must also name its supplier, while a sale may lack the
    // customer.
    std::vector<imports::Field> f = {
        {"invoice_no", purchase ? "Invoice no" : "Bill no", true, "",
         {"invoice no", "bill no", "inv no", "invoice number", "bill number", "voucher no", "vch no", "invoice", "bill"}},
        {"invoice_date", purchase ? "Invoice date" : "Bill date", true, "date", {"date", "invoice date", "bill date", "inv date", "vch date"}},
    };
    if (purchase) {
        f.push_back({"supplier_name", "Supplier", true, "", {"supplier", "party", "party name", "distributor", "supplier name"}});
    } else {
        f.push_back({"customer_name", "Customer", false, "", {"customer", "party", "party name", "patient", "patient name", "customer name"}});
        f.push_back({"doctor_name", "Doctor", false, "", {"doctor", "dr name", "doctor name", "dr"}});
    }
    // Common to both registers but for the rate's synonyms: "ptr" and "purchase rate" for
    // purchases, "s rate" and "sale rate" for sales, so a file with both rates can give each
    // register its own.
    const std::vector<imports::Field> lines = {
        {"item_name", "Item name", true, "", {"item", "product", "product name", "item description", "description", "medicine", "itemname"}},
        {"batch_no", "Batch no", false, "", {"batch", "batchno", "batch number"}},
        {"expiry_date", "Expiry", false, "month", {"exp", "expiry date", "exp date"}},
        {"quantity", "Quantity", true, "number", {"qty", "quantity", "sold qty", "pur qty"}},
        {"free_qty", "Free", false, "number", {"free", "free qty", "sch qty", "scheme"}},
        {"rate", "Rate", false, "number", {"rate", purchase ? "purchase rate" : "sale rate", "price", purchase ? "ptr" : "s rate"}},
        {"mrp", "MRP", false, "number", {"m.r.p"}},
        {"discount_percent", "Discount %", false, "number", {"disc", "disc %", "discount", "dis %"}},
        {"gst_rate", "GST %", false, "number", {"gst", "gst rate", "tax %", "tax"}},
        {"amount", "Amount", false, "number", {"amount", "net amount", "value", "total", "net"}},
    };
    f.insert(f.end(), lines.begin(), lines.end());
    return f;
}

// One builder for both registers. The lambdas copy kind because they are called after this
// function has returned.
imports::ImportType history_type(const std::string& kind) {
    const bool purchase = kind == "purchase";
    imports::ImportType t;
    t.key = purchase ? "purchase_history" : "sales_history";
    t.label = purchase ? "Purchase history" : "Sales history";
    t.description = purchase ? "Old purchase registers, kept for reports and rate history (no stock or accounts)."
                             : "Old sales registers, kept for patient history and reports (no stock or accounts).";
    t.sources = kSources;
    t.fields = history_fields(purchase);
    // An invoice kept before is not added again: its lines stand unchanged.
    t.matcher = [kind](Db& db, const Principal& who) -> imports::Matcher {
        // Keys of the invoices already kept, loaded once and shared with the returned matcher. The
        // map is not added to while rows are read, so the lines of an invoice that is new in this
        // file do not match one another.
        auto known = std::make_shared<std::map<std::string, int64_t>>();
        for (auto& [k, id] : imported_bill_keys(db, who.company_id, kind)) known->emplace(k, id);
        return [kind, known](const json& data) {
            imports::Match m;
            if (auto it = known->find(imported_bill_key(kind, data)); it != known->end()) {
                m.id = it->second;
                // The row stands in for the existing record, so a comparison of the two finds
                // nothing changed.
                m.record = data;
            }
            return m;
        };
    };
    t.write = [kind](Db& db, const Principal& who, const json& data, int64_t, const std::string& now) {
        return add_imported_line(db, who, kind, data, now);
    };
    return t;
}

// A missing or non-number value passes here; required columns are marked in the field lists
// instead. With zero_ok, 0 passes and -1 fails; without it both fail.
void check_positive(const char* member, const std::string& label, bool zero_ok, const json& d, std::vector<std::string>& errors) {
    auto it = d.find(member);
    if (it == d.end() || !it->is_number()) return;
    const double v = it->get<double>();
    if (v < 0 || (!zero_ok && v == 0)) errors.push_back(label + (zero_ok ? " may not be below 0." : " must be above 0."));
}

}  // namespace

// The clock is copied into the write of the outstanding type, which passes the current time to
// create_opening_bill; the other types work with the `now` they are given.
void add_sync_import_types(imports::ImportTypeTable& table, Clock clock) {
    imports::ImportType opening;
    opening.key = "opening_stock";
    opening.label = "Opening stock";
    opening.description = "Batch-wise stock in hand: batch, expiry, MRP and quantity of items already in the master.";
    opening.sources = kSources;
    opening.fields = batch_fields(false);
    // Zero is refused, as an opening entry of nothing adds no stock. The snapshot type accepts it,
    // because there 0 says the batch is sold out.
    opening.check = [](const json& d, std::vector<std::string>&, std::vector<std::string>& errors) {
        check_positive("quantity", "Quantity", false, d, errors);
    };
    opening.matcher = [](Db& db, const Principal& who) -> imports::Matcher {
        // The returned function outlives this call, so it shares ownership of the index, which is
        // loaded once and not for each row.
        auto items = std::make_shared<ItemIndex>(db, who.company_id);
        return [items](const json& data) {
            imports::Match m;
            const int64_t item = items->find(data);
            // A row is given a key such as "batch:12|AB1" but no id: batches already in stock are
            // not looked up here, unlike in the snapshot type.
            if (!item) m.error = item_missing(data);
            else if (!import_sync_types_text_of(data, "batch_no").empty()) m.key = "batch:" + std::to_string(item) + "|" + folded(import_sync_types_text_of(data, "batch_no"));
            return m;
        };
    };
    opening.write = [](Db& db, const Principal& who, const json& data, int64_t, const std::string& now) {
        // item_for_write runs first and throws 422 if the item can no longer be found, before
        // anything is posted.
        return opening_result(post_opening_stock(db, who, opening_body(item_for_write(db, who, data), data), now), data);
    };
    table.add(std::move(opening));

    imports::ImportType outstanding;
    outstanding.key = "outstanding";
    outstanding.label = "Party outstanding";
    outstanding.description = "Unpaid bills of customers and suppliers from before the books start.";
    outstanding.sources = kSources;
    outstanding.fields = {
        {"party_name", "Party name", true, "", {"party", "party name", "name", "customer", "supplier", "ledger", "account name", "account"}},
        {"party_type", "Party type", false, "", {"type", "party type", "group", "dr/cr"}},
        {"bill_no", "Bill no", true, "", {"bill no", "invoice no", "inv no", "bill number", "ref no", "voucher no", "bill"}},
        {"bill_date", "Bill date", true, "date", {"date", "bill date", "invoice date", "inv date"}},
        {"due_date", "Due date", false, "date", {"due date", "due"}},
        {"amount", "Amount", true, "number", {"amount", "balance", "outstanding", "pending", "pending amount", "bal amount", "due amount"}},
        {"remarks", "Remarks", false, "", {"narration", "remark", "note"}},
    };
    outstanding.check = [](const json& d, std::vector<std::string>&, std::vector<std::string>& errors) {
        check_positive("amount", "Amount", false, d, errors);
        // An empty type is allowed, since the name alone may settle the party. Text that was given
        // has to be understood, otherwise import_sync_types_find_party would go on as if there
        // were none.
        if (const std::string t = import_sync_types_text_of(d, "party_type"); !t.empty() && bill_type_of(t).empty())
            errors.push_back("Party type must be customer or supplier.");
    };
    outstanding.matcher = [](Db& db, const Principal& who) -> imports::Matcher {
        auto customers = std::make_shared<std::map<std::string, int64_t>>(party_names(db, who.company_id, "customers"));
        auto suppliers = std::make_shared<std::map<std::string, int64_t>>(party_names(db, who.company_id, "suppliers"));
        auto bills = std::make_shared<std::map<std::string, int64_t>>();
        // Customers' and suppliers' bills share one map; the bill type within the key keeps them
        // apart.
        auto s = db.prepare("SELECT id, bill_type, party_id, bill_no FROM opening_bills WHERE company_id = ?");
        s.bind(1, who.company_id);
        while (s.step())
            bills->emplace("bill:" + s.text(1) + "|" + std::to_string(s.int64(2)) + "|" + folded(s.text(3)), s.int64(0));
        return [customers, suppliers, bills](const json& data) {
            imports::Match m;
            const PartyFound p = import_sync_types_find_party(*customers, *suppliers, data);
            // Returned without a key, because the key needs the party's type and id.
            if (!p.error.empty()) {
                m.error = p.error;
                return m;
            }
            m.key = bill_key(p, data);
            // A bill entered before stays as it is.
            if (auto it = bills->find(m.key); it != bills->end()) {
                m.id = it->second;
                // The record equals the row, so nothing counts as changed even when the file now
                // shows another amount.
                m.record = data;
            }
            return m;
        };
    };
    outstanding.write = [clock](Db& db, const Principal& who, const json& data, int64_t, const std::string&) {
        // The party is searched again among the names of this moment. If a supplier with the
        // customer's name was added since the preview and the row has no party type, the choice is
        // no longer clear and the row fails with 422.
        const PartyFound p = import_sync_types_find_party(party_names(db, who.company_id, "customers"), party_names(db, who.company_id, "suppliers"), data);
        if (!p.error.empty()) throw ApiError(422, p.error);
        json body = {{"bill_type", p.bill_type}, {"party_id", p.id}, {"bill_no", import_sync_types_text_of(data, "bill_no")}, {"amount", data.value("amount", json())}};
        for (const char* m : {"bill_date", "due_date", "remarks"})
            if (data.contains(m)) body[m] = data[m];
        const json bill = create_opening_bill(db, who, body, clock.now());
        return "Opening bill " + bill.value("entry_no", std::string());
    };
    table.add(std::move(outstanding));

    imports::ImportType snapshot;
    snapshot.key = "stock_snapshot";
    snapshot.label = "Stock snapshot";
    snapshot.description = "The old program's stock of each batch: changed quantities are corrected, new batches added.";
    snapshot.sources = kSources;
    snapshot.fields = batch_fields(true);
    snapshot.check = [](const json& d, std::vector<std::string>&, std::vector<std::string>& errors) {
        check_positive("quantity", "Stock", true, d, errors);
    };
    snapshot.matcher = [](Db& db, const Principal& who) -> imports::Matcher {
        auto items = std::make_shared<ItemIndex>(db, who.company_id);
        // Batches of the branch by item and number, with their stock.
        auto batches = std::make_shared<std::map<std::string, std::pair<int64_t, double>>>();
        // The number is trimmed and upper-cased in SQL to meet folded() in the matcher. The query
        // is limited to the user's branch, so a batch of the same number held in another branch
        // counts as new here.
        auto s = db.prepare("SELECT id, json_extract(body, '$.item_id'), upper(trim(json_extract(body, '$.batch_no'))), "
                            "CAST(COALESCE(json_extract(body, '$.quantity'), 0) AS REAL) FROM records WHERE collection = 'batches' "
                            "AND company_id = ? AND branch_id = ? ORDER BY id");
        s.bind(1, who.company_id).bind(2, who.branch_id);
        // Batches without an item or a number cannot form a key and are left out. Of two with the
        // same key the lower id is kept.
        while (s.step())
            if (!s.is_null(1) && !s.is_null(2))
                batches->emplace(std::to_string(s.int64(1)) + "|" + s.text(2), std::pair{s.int64(0), s.real(3)});
        return [items, batches](const json& data) {
            imports::Match m;
            const int64_t item = items->find(data);
            if (!item) {
                m.error = item_missing(data);
                return m;
            }
            // Without a number no key is set; otherwise all such rows of item 12 would share the
            // key "batch:12|".
            if (import_sync_types_text_of(data, "batch_no").empty()) return m;
            const std::string k = std::to_string(item) + "|" + folded(import_sync_types_text_of(data, "batch_no"));
            // Set for new and known batches alike, so a batch listed twice in the file has the
            // same key both times.
            m.key = "batch:" + k;
            if (auto it = batches->find(k); it != batches->end()) {
                // Only the stock is compared: the file's other columns describe the batch.
                m.id = it->second.first;
                m.record = data;
                // With the rest copied from the row, the stock is the one member that can differ:
                // 12 in the file against 10 in hand shows as a change of quantity, while a new MRP
                // does not show at all.
                m.record["quantity"] = it->second.second;
            }
            return m;
        };
    };
    snapshot.write = [](Db& db, const Principal& who, const json& data, int64_t existing, const std::string& now) -> std::string {
        const double wanted = import_sync_types_number_or(data, "quantity", 0);
        if (!existing) {
            // Quantities count to three decimals: 0.0004 rounds to 0 and adds nothing, while 0.001
            // is posted as opening stock.
            if (std::round(wanted * 1000) <= 0) return "No stock: nothing added.";
            return opening_result(post_opening_stock(db, who, opening_body(item_for_write(db, who, data), data), now), data);
        }
        // The change is worked out now: a sale since the preview is counted.
        double current = 0;
        // Asks for company and branch along with the id, so the batch has to be still there and
        // within the user's branch.
        auto s = db.prepare("SELECT CAST(COALESCE(json_extract(body, '$.quantity'), 0) AS REAL) FROM records "
                            "WHERE collection = 'batches' AND company_id = ? AND branch_id = ? AND id = ?");
        s.bind(1, who.company_id).bind(2, who.branch_id).bind(3, existing);
        // Without this stop, current would stay 0 and the full quantity would be posted to a batch
        // that was not found.
        if (!s.step()) throw ApiError(422, "The batch " + import_sync_types_text_of(data, "batch_no") + " is no longer there.");
        current = s.real(0);
        // With 12 in the file, 10 at preview and 3 sold since, current is 7 and the change is +5,
        // not +2. Rounding to thousandths removes binary leftovers: 0.3 - 0.1 gives
        // 0.19999999999999998 and becomes 0.2.
        const double change = std::round((wanted - current) * 1000) / 1000;
        // Importing the same file again with no sales in between ends here, so no adjustment of 0
        // is posted.
        if (change == 0) return "Batch " + import_sync_types_text_of(data, "batch_no") + ": stock already " + to_text(json(wanted));
        // Takes the difference, not the new stock, and it is negative when the file has less: 7 in
        // hand and 4 in the file post -3.
        post_stock_adjustment(db, who, {{"batch_id", existing}, {"type", "correction"}, {"reason", "Daily sync"}, {"quantity", change}}, now);
        return "Batch " + import_sync_types_text_of(data, "batch_no") + ": stock " + to_text(json(current)) + " -> " + to_text(json(wanted));
    };
    table.add(std::move(snapshot));

    // The string is passed on to the imported history functions as well, and history_type builds
    // anything other than "purchase" as sales.
    table.add(history_type("purchase"));
    table.add(history_type("sales"));
}

}  // namespace devserver
