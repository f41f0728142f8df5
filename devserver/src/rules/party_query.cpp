/*
 * Answers read-only look-ups on customers' bills, suppliers' purchases and claims, makers'
 * purchase lines, and payments. A handler first settles the period and choices from the request,
 * so a bad parameter throws before the store is read; it then runs one query function inside
 * store.read. That function selects from the JSON bodies or the vouchers, turns columns into named
 * members by position, and wraps the result in `data`. Document amounts are handled as rupees in
 * doubles and rounded to two decimals, while voucher amounts are whole paise until they are
 * output.
 */
#include "rules/party_query.h"

#include <httplib.h>

#include <cmath>
#include <map>

#include "collections.h"
#include "rules/accounts.h"
#include "rules/input_checks.h"
#include "rules/settlement.h"
#include "rules/stock_docs.h"

namespace devserver {

namespace {

const std::vector<std::string> kQuery = {"query.view"};

// Both ends are included. They are yyyy-mm-dd texts, whose alphabetical order is also their date
// order, so plain string comparison and SQL BETWEEN work on them.
struct PartyQueryPeriod {
    std::string from, to;
};

// An absent parameter comes back as an empty string, which party_query_period_of takes as the sign
// to fill in a default.
std::string party_query_date_param(const httplib::Request& req, const char* name) {
    const std::string v = req.get_param_value(name);
    if (!v.empty() && !real_date(v)) throw invalid(name, std::string("The ") + name + " date must be a date (yyyy-mm-dd).");
    return v;
}

// The financial year's first day (1 April) of `day`.
std::string year_start(const std::string& day) {
    const int year = std::stoi(day.substr(0, 4));
    // The two-digit month is compared as text. "2024-03-31" gives "2023-04-01", and "2024-04-01"
    // gives "2024-04-01".
    return std::to_string(day.substr(5, 2) >= "04" ? year : year - 1) + "-04-01";
}

PartyQueryPeriod party_query_period_of(const httplib::Request& req, const std::string& today, bool month = false) {
    PartyQueryPeriod p{party_query_date_param(req, "from"), party_query_date_param(req, "to")};
    // `to` has to be settled before `from`, whose default is derived from it and not from today.
    // With `to` 2024-02-10 and no `from`, the period starts on 2024-02-01 when `month` is set and
    // on 2023-04-01 otherwise.
    if (p.to.empty()) p.to = today;
    if (p.from.empty()) p.from = month ? p.to.substr(0, 8) + "01" : year_start(p.to);
    if (p.from > p.to) throw invalid("from", "The from date must not be after the to date.");
    return p;
}

// The first entry of `allowed` is the default for an absent or empty parameter, so the order of
// the list matters and it must not be empty.
std::string choice(const httplib::Request& req, const char* name, const std::vector<std::string>& allowed) {
    const std::string v = req.get_param_value(name);
    if (v.empty()) return allowed.front();
    for (const auto& a : allowed)
        if (a == v) return v;
    throw invalid(name, std::string("The selected ") + name + " is invalid.");
}

json party_query_column(const Stmt& s, int col) {
    switch (s.type(col)) {
        case SQLITE_INTEGER:
            return s.int64(col);
        case SQLITE_FLOAT:
            // Each real column is rounded to two decimals, quantities and rates as well as money:
            // 10.126 becomes 10.13. Integers pass through unchanged.
            return std::round(s.real(col) * 100) / 100;
        case SQLITE_NULL:
            return nullptr;
        default:
            return s.text(col);
    }
}

// Every row of the statement as an object of the given names, in their order.
json party_query_rows_of(Stmt& s, const std::vector<std::string>& names) {
    json rows = json::array();
    while (s.step()) {
        json row = json::object();
        // Names are matched to columns by position only, so a change to a SELECT list needs the
        // same change in the list of names passed here.
        for (size_t i = 0; i < names.size(); ++i) row[names[i]] = party_query_column(s, static_cast<int>(i));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Called before the main statement, so an unknown party ends in a 404 and not in an empty list.
StoredRecord party_of(Db& db, const char* collection, int64_t company, int64_t id) {
    auto r = stored_record(db, collection, company, id);
    if (!r) throw ApiError(404, "Not found.");
    return *r;
}

json card_of(const json& body) {
    json out = json::object();
    // A member the record lacks is output as null, so a card has the same keys for customers,
    // suppliers and makers.
    for (const char* k : {"name", "code", "address", "phone", "gstin", "our_code"}) out[k] = body.value(k, json());
    return out;
}

double sum_of(const json& rows, const char* member) {
    double total = 0;
    for (const auto& r : rows)
        if (r.contains(member) && r[member].is_number()) total += r[member].get<double>();
    // Rounding removes the drift of binary addition: 0.1 + 0.2 is held as 0.30000000000000004 and
    // comes out as 0.3.
    return std::round(total * 100) / 100;
}

json patient_query(Db& db, const Principal& who, int64_t id, const PartyQueryPeriod& p, const std::string& status) {
    const StoredRecord customer = party_of(db, "customers", who.company_id, id);
    // A bill's balance is what it still owes the shop (its credit part and unpaid rest, less
    // receipts and credit-note returns), so the bills add up to the customer's ledger.
    const std::string due = sale_due_sql();
    // A bill without a status counts as final, and one without a document type as an invoice. The
    // `? = 0 OR` test switches the due filter off when the flag is 0. The limit of 0.005 is half a
    // paisa, so a leftover of floating-point arithmetic does not make a paid bill outstanding.
    auto s = db.prepare(
        "SELECT id, json_extract(body, '$.invoice_no'), json_extract(body, '$.bill_date'), "
        "json_array_length(json_extract(body, '$.items')), COALESCE(json_extract(body, '$.net_amount'), 0), "
        "COALESCE(json_extract(body, '$.paid_amount'), 0), ROUND(" + due + ", 2) FROM records "
        "WHERE collection = 'sales' AND company_id = ? AND json_extract(body, '$.customer_id') = ? AND "
        "COALESCE(json_extract(body, '$.status'), 'final') = 'final' AND COALESCE(json_extract(body, '$.document_type'), "
        "'invoice') = 'invoice' AND json_extract(body, '$.bill_date') BETWEEN ? AND ? "
        "AND (? = 0 OR " + due + " > 0.005) ORDER BY json_extract(body, '$.bill_date'), id");
    // The values fill the question marks in order: company, customer, from, to, flag. The due
    // expression stands among them in the text, so it may not bring placeholders of its own.
    s.bind_all({who.company_id, id, p.from, p.to, int64_t{status == "outstanding"}});
    json bills = party_query_rows_of(s, {"id", "invoice_no", "bill_date", "items", "net_amount", "paid_amount", "balance_amount"});
    // The totals are added up from the listed bills, so with `outstanding` they cover only the
    // bills that passed the filter.
    json totals = {{"bills", bills.size()},
                   {"net_amount", sum_of(bills, "net_amount")},
                   {"paid_amount", sum_of(bills, "paid_amount")},
                   {"balance_amount", sum_of(bills, "balance_amount")}};
    return {{"data", {{"party", card_of(customer.body)}, {"from", p.from}, {"to", p.to}, {"bills", bills}, {"totals", totals}}}};
}

// Neither status nor document type is checked here, so the lines of a cancelled or draft sale can
// be read too.
json sale_lines(Db& db, const Principal& who, int64_t id) {
    auto sale = stored_record(db, "sales", who.company_id, id);
    if (!sale) throw ApiError(404, "Not found.");
    json lines = json::array();
    const json items = sale->body.value("items", json::array());
    // `value` supplies the empty array only when `items` is absent. If it is present with another
    // type, such as null, the answer is an empty list.
    if (!items.is_array()) return {{"data", lines}};
    for (const auto& l : items) {
        if (!l.is_object()) continue;
        // Values are copied as the bill stored them, without rounding, and a member the line lacks
        // becomes null.
        lines.push_back({{"item", l.value("item_name", json())},
                         {"batch_no", l.value("batch_no", json())},
                         {"expiry_date", l.value("expiry_date", json())},
                         {"quantity", l.value("quantity", json())},
                         {"free_qty", l.value("free_qty", json())},
                         {"rate", l.value("rate", json())},
                         {"discount_percent", l.value("discount_percent", json())},
                         {"gst_rate", l.value("gst_rate", json())},
                         {"amount", l.value("amount", json())}});
    }
    return {{"data", lines}};
}

// The purchase lines of a supplier's (or any) bills in the period, one row per line.
const char* kPurchaseLines =
    "FROM records p, json_each(p.body, '$.items') l WHERE p.collection = 'purchases' AND p.company_id = :company AND "
    "COALESCE(json_extract(p.body, '$.status'), 'final') <> 'cancelled' AND json_extract(p.body, '$.invoice_date') BETWEEN "
    ":from AND :to";

// The view decides both the statement and the shape of `rows` and `totals`. `status` has an effect
// only in the purchase view, and a view that is none of the named ones is handled as agencies.
json supplier_query(Db& db, const Principal& who, int64_t id, const PartyQueryPeriod& p, const std::string& status,
                    const std::string& view) {
    const StoredRecord supplier = party_of(db, "suppliers", who.company_id, id);
    json rows, totals;
    if (view == "purchase") {
        // A bill's balance: net less what was paid, adjusted and returned against it.
        const std::string due = purchase_due_sql();
        // Here a bill without a status counts as valid and only cancelled ones are left out, so
        // drafts are listed. As in patient_query, the due expression is used twice, once as the
        // shown balance and once as the filter.
        auto s = db.prepare(
            "SELECT id, json_extract(body, '$.entry_no'), json_extract(body, '$.invoice_no'), json_extract(body, "
            "'$.invoice_date'), COALESCE(json_extract(body, '$.net_amount'), 0), COALESCE(json_extract(body, '$.paid_amount'), "
            "0), ROUND(" + due + ", 2) FROM "
            "records WHERE collection = 'purchases' AND company_id = :company AND json_extract(body, '$.supplier_id') = :id "
            "AND COALESCE(json_extract(body, '$.status'), 'final') <> 'cancelled' AND json_extract(body, '$.invoice_date') "
            "BETWEEN :from AND :to AND (:outstanding = 0 OR " + due + " > 0.005) ORDER BY json_extract(body, '$.invoice_date'), id");
        s.bind(":company", who.company_id).bind(":id", id).bind(":from", p.from).bind(":to", p.to);
        s.bind(":outstanding", int64_t{status == "outstanding"});
        rows = party_query_rows_of(s, {"id", "entry_no", "invoice_no", "invoice_date", "net_amount", "paid_amount", "balance"});
        totals = {{"bills", rows.size()},
                  {"net_amount", sum_of(rows, "net_amount")},
                  {"paid_amount", sum_of(rows, "paid_amount")},
                  {"balance", sum_of(rows, "balance")}};
    } else if (view == "claims" || view == "returns") {
        // Claims of the supplier (a tax-invoice claim also counts among the returns).
        const std::string claims =
            "SELECT json_extract(body, '$.claim_no'), json_extract(body, '$.claim_date'), json_extract(body, '$.claim_type'), "
            "json_extract(body, '$.status'), COALESCE(json_extract(body, '$.total_amount'), 0) FROM records WHERE collection "
            "= 'claims' AND company_id = :company AND json_extract(body, '$.supplier_id') = :id AND json_extract(body, "
            "'$.claim_date') BETWEEN :from AND :to AND COALESCE(json_extract(body, '$.status'), '') <> 'cancelled'";
        // A UNION needs the same number of columns on both sides, so this select mirrors the five
        // of `claims`, with a fixed text in the place of the claim type.
        const std::string returns =
            "SELECT json_extract(body, '$.return_no'), json_extract(body, '$.return_date'), 'purchase_return', "
            "json_extract(body, '$.entry_no'), COALESCE(json_extract(body, '$.amount'), 0) FROM records WHERE collection = "
            "'purchase_returns' AND company_id = :company AND json_extract(body, '$.supplier_id') = :id AND "
            "json_extract(body, '$.return_date') BETWEEN :from AND :to";
        // The extra claim_type condition is appended to the text of `claims`, which therefore must
        // end inside its WHERE clause. ORDER BY goes by column position, date and then number, and
        // applies to the union as a whole.
        const std::string sql = view == "claims" ? claims + " ORDER BY 2, 1"
                                                 : returns + " UNION ALL " + claims +
                                                       " AND json_extract(body, '$.claim_type') = 'tax_invoice' ORDER BY 2, 1";
        auto s = db.prepare(sql);
        // A named parameter has one value however often it occurs, so a single bind serves both
        // halves of the union.
        s.bind(":company", who.company_id).bind(":id", id).bind(":from", p.from).bind(":to", p.to);
        rows = party_query_rows_of(s, view == "claims" ? std::vector<std::string>{"claim_no", "claim_date", "type", "status", "amount"}
                                           : std::vector<std::string>{"doc_no", "date", "type", "against", "amount"});
        totals = {{"entries", rows.size()}, {"amount", sum_of(rows, "amount")}};
    } else {  // agencies: the makers of what was bought from the supplier
        // The maker comes from the item's present record and not from the purchase line, so moving
        // an item to another maker also moves its past purchases. kPurchaseLines ends in an open
        // WHERE clause, which lets the supplier condition follow with AND.
        auto s = db.prepare(
            std::string("SELECT (SELECT json_extract(it.body, '$.manufacturer_id') FROM records it WHERE it.collection = "
                        "'items' AND it.company_id = :company AND it.id = json_extract(l.value, '$.item_id')), "
                        "COALESCE(json_extract(l.value, '$.quantity'), 0), COALESCE(json_extract(l.value, '$.amount'), 0) ") +
            kPurchaseLines + " AND json_extract(p.body, '$.supplier_id') = :id");
        s.bind(":company", who.company_id).bind(":id", id).bind(":from", p.from).bind(":to", p.to);
        std::map<int64_t, std::pair<double, double>> by_maker;
        while (s.step()) {
            // Key 0 gathers the lines whose item is gone or has no integer maker id. A new key
            // starts with both sums at zero, and the references add straight into the map.
            auto& [quantity, value] = by_maker[s.type(0) == SQLITE_INTEGER ? s.int64(0) : 0];
            quantity += s.real(1);
            value += s.real(2);
        }
        rows = json::array();
        for (const auto& [maker, sums] : by_maker) {
            // Group 0 is not looked up. It is shown with a null id and "-" as its name, and a
            // maker whose record no longer exists also gets "-".
            const auto m = maker ? stored_record(db, "manufacturers", who.company_id, maker) : std::nullopt;
            rows.push_back({{"manufacturer_id", maker ? json(maker) : json()},
                            {"company", m ? m->body.value("name", json("-")) : json("-")},
                            {"quantity", std::round(sums.first * 1000) / 1000},
                            {"value", std::round(sums.second * 100) / 100}});
        }
        // `companies` counts the group without a maker too, when there is one.
        totals = {{"companies", rows.size()}, {"value", sum_of(rows, "value")}};
    }
    return {{"data",
             {{"party", card_of(supplier.body)}, {"view", view}, {"from", p.from}, {"to", p.to}, {"rows", rows}, {"totals", totals}}}};
}

json company_query(Db& db, const Principal& who, int64_t id, const PartyQueryPeriod& p) {
    const StoredRecord maker = party_of(db, "manufacturers", who.company_id, id);
    // Aliases `p` and `l` are defined in kPurchaseLines, which supplies the FROM clause. EXISTS
    // keeps a line when its item now belongs to the maker, without adding rows as a join could.
    // Sorting by date and then purchase id keeps the lines of one bill together.
    auto s = db.prepare(
        std::string("SELECT json_extract(p.body, '$.invoice_date'), json_extract(p.body, '$.invoice_no'), "
                    "json_extract(p.body, '$.supplier_id'), (SELECT json_extract(s.body, '$.name') FROM records s WHERE "
                    "s.collection = 'suppliers' AND s.company_id = p.company_id AND s.id = json_extract(p.body, "
                    "'$.supplier_id')), json_extract(l.value, '$.item.name'), json_extract(l.value, '$.batch_no'), "
                    "json_extract(l.value, '$.quantity'), json_extract(l.value, '$.free_qty'), json_extract(l.value, "
                    "'$.purchase_rate'), json_extract(l.value, '$.amount') ") +
        kPurchaseLines +
        " AND EXISTS (SELECT 1 FROM records it WHERE it.collection = 'items' AND it.company_id = :company AND it.id = "
        "json_extract(l.value, '$.item_id') AND json_extract(it.body, '$.manufacturer_id') = :id) ORDER BY 1, p.id");
    s.bind(":company", who.company_id).bind(":id", id).bind(":from", p.from).bind(":to", p.to);
    json rows = party_query_rows_of(s, {"invoice_date", "invoice_no", "supplier_id", "supplier", "item", "batch_no", "quantity", "free_qty",
                            "rate", "amount"});
    std::map<int64_t, json> by_supplier;
    for (const auto& r : rows) {
        // Lines of a purchase without an integer supplier id are gathered under 0.
        const int64_t sid = r["supplier_id"].is_number_integer() ? r["supplier_id"].get<int64_t>() : 0;
        json& agg = by_supplier[sid];
        // operator[] creates a null value for a supplier met for the first time, and that null is
        // the sign to fill in the start values. The name is taken from this first line.
        if (agg.is_null()) agg = {{"supplier_id", sid}, {"supplier", r["supplier"]}, {"lines", 0}, {"quantity", 0.0}, {"value", 0.0}};
        agg["lines"] = agg["lines"].get<int64_t>() + 1;
        if (r["quantity"].is_number()) agg["quantity"] = agg["quantity"].get<double>() + r["quantity"].get<double>();
        // The running value is rounded after each addition, so it stays at two decimals. The
        // quantity is added without rounding.
        if (r["amount"].is_number()) agg["value"] = std::round((agg["value"].get<double>() + r["amount"].get<double>()) * 100) / 100;
    }
    json suppliers = json::array();
    // The map yields the suppliers in ascending order of id.
    for (auto& [sid, agg] : by_supplier) suppliers.push_back(agg);
    json totals = {{"lines", rows.size()}, {"value", sum_of(rows, "amount")}};
    return {{"data",
             {{"company", card_of(maker.body)}, {"from", p.from}, {"to", p.to}, {"items", rows}, {"totals", totals},
              {"suppliers", suppliers}}}};
}

json payments(Db& db, const Principal& who, const httplib::Request& req, const std::string& side, const PartyQueryPeriod& p) {
    const bool made = side == "made";
    const std::string type = made ? "payment" : "receipt", party_type = made ? "supplier" : "customer";
    // 0 stands for no party filter, which the `:party = 0` test in the SQL relies on.
    const int64_t party = int_param(req, "party_id", 0, 1, INT64_MAX);
    // -1 stands for no amount filter. Zero cannot serve for that, because an amount of 0 is
    // accepted as a real search value.
    int64_t amount = -1;
    if (const std::string a = req.get_param_value("amount"); !a.empty()) {
        char* end = nullptr;
        const double v = std::strtod(a.c_str(), &end);
        // The end pointer must reach the end of the text, so "12abc" is refused. strtod also reads
        // "inf" and "nan", which the isfinite test turns away.
        if (end != a.c_str() + a.size() || !std::isfinite(v) || v < 0 || v > kMaxAmount)
            throw invalid("amount", "The amount must be a number.");
        // Voucher totals are whole paise, so 12.5 is searched as 1250 and compared exactly.
        amount = to_paise(v);
    }
    const std::string cheque = req.get_param_value("cheque");
    // One text serves both the count and the list, so they cannot differ in what they match. The
    // two reversal conditions drop a reversed voucher together with the voucher that reversed it.
    // Each optional filter is switched off by its own neutral value: 0, -1 or an empty text.
    const std::string where =
        " FROM vouchers v WHERE v.company_id = :company AND v.voucher_type = :type AND v.party_type = :party_type AND "
        "v.is_reversed = 0 AND v.reversal_of IS NULL AND v.entry_date BETWEEN :from AND :to AND (:party = 0 OR v.party_id = "
        ":party) AND (:amount < 0 OR v.total = :amount) AND (:cheque = '' OR v.reference LIKE :like ESCAPE '\\')";
    // Binds every name that occurs in `where`. A filter added there needs its bind here, and both
    // statements then get it.
    auto bind = [&](Stmt& s) {
        s.bind(":company", who.company_id).bind(":type", type).bind(":party_type", party_type).bind(":from", p.from);
        s.bind(":to", p.to).bind(":party", party).bind(":amount", amount).bind(":cheque", cheque);
        s.bind(":like", like_pattern(cheque));
    };
    // SUM over no rows is NULL, hence the COALESCE. An aggregate without GROUP BY gives exactly
    // one row, so the single step below needs no test.
    auto count = db.prepare("SELECT COUNT(*), COALESCE(SUM(v.total), 0)" + where);
    bind(count);
    count.step();
    const int64_t n = count.int64(0), total = count.int64(1);
    // The list stops at 500 vouchers, while `count` and `total` cover all that match, so `count`
    // can be larger than the number of rows.
    auto s = db.prepare(
        "SELECT v.id, v.voucher_no, v.voucher_type, v.entry_date, v.mode, v.reference, v.total, v.party_id, v.narration, "
        "(SELECT json_extract(r.body, '$.name') FROM records r WHERE r.collection = :collection AND r.company_id = "
        "v.company_id AND r.id = v.party_id)" +
        where + " ORDER BY v.entry_date DESC, v.id DESC LIMIT 500");
    bind(s);
    // Only this statement has the name, so it is bound outside the shared lambda. The plural gives
    // the collection, "supplier" becoming "suppliers".
    s.bind(":collection", party_type + "s");
    auto bills = db.prepare("SELECT bill_no, bill_date, amount FROM voucher_allocations WHERE voucher_id = ? ORDER BY id");
    json rows = json::array();
    while (s.step()) {
        json settled = json::array();
        int64_t adjusted = 0;
        // The statement is prepared once and reused for each voucher. SQLite refuses a bind on a
        // statement that has been stepped and not reset, so the reset comes first.
        bills.reset().bind(1, s.int64(0));
        while (bills.step()) {
            settled.push_back({{"bill_no", bills.is_null(0) ? json() : json(bills.text(0))},
                               {"bill_date", bills.is_null(1) ? json() : json(bills.text(1))},
                               {"amount", rupees(bills.int64(2))}});
            adjusted += bills.int64(2);
        }
        // `party` is null when no name was found, even if the voucher holds a party id.
        // `unadjusted` is the total less the allocations and never below zero: 100000 paise with
        // 70000 allocated leaves 30000, and allocations above the total give 0.
        rows.push_back({{"entry_id", s.int64(0)},
                        {"voucher_no", s.text(1)},
                        {"voucher_type", s.text(2)},
                        {"entry_date", s.text(3)},
                        {"mode", party_query_column(s, 4)},
                        {"reference", party_query_column(s, 5)},
                        {"amount", rupees(s.int64(6))},
                        {"party", s.is_null(9) ? json() : json{{"id", s.int64(7)}, {"name", s.text(9)}}},
                        {"narration", party_query_column(s, 8)},
                        {"bills", settled},
                        {"unadjusted", rupees(std::max<int64_t>(0, s.int64(6) - adjusted))}});
    }
    return {{"data", {{"rows", rows}, {"count", n}, {"total", rupees(total)}}}};
}

}  // namespace

// The handlers keep a reference to `store`, which must outlive the router, and their own copy of
// the clock.
void register_party_query(Router& router, Store& store, Clock clock) {
    const Access query = Access::rights(kQuery);
    router.get("/query/patients/(\\d+)", query, [&store, clock](Call& c) {
        // The day is asked on each request, so the default period moves on while the server keeps
        // running.
        const PartyQueryPeriod p = party_query_period_of(c.req, clock.now().today);
        const std::string status = choice(c.req, "status", {"all", "outstanding"});
        return store.read([&](Db& db) { return patient_query(db, c.user(), c.id(), p, status); });
    });
    router.get("/query/sales/(\\d+)/lines", query,
               [&store](Call& c) { return store.read([&](Db& db) { return sale_lines(db, c.user(), c.id()); }); });
    router.get("/query/suppliers/(\\d+)", query, [&store, clock](Call& c) {
        const PartyQueryPeriod p = party_query_period_of(c.req, clock.now().today);
        const std::string status = choice(c.req, "status", {"all", "outstanding"});
        // The first view, purchase, is the one used when none is sent.
        const std::string view = choice(c.req, "view", {"purchase", "claims", "returns", "agencies"});
        return store.read([&](Db& db) { return supplier_query(db, c.user(), c.id(), p, status, view); });
    });
    router.get("/query/companies/(\\d+)", query, [&store, clock](Call& c) {
        const PartyQueryPeriod p = party_query_period_of(c.req, clock.now().today);
        return store.read([&](Db& db) { return company_query(db, c.user(), c.id(), p); });
    });
    router.get("/query/payments/(made|received)", query, [&store, clock](Call& c) {
        // The route pattern admits only "made" and "received", so payments can treat whatever is
        // not "made" as received.
        const std::string side = c.req.matches[1];
        // With `true`, a missing `from` becomes the first day of the month of `to`, not the start
        // of the financial year as in the other look-ups.
        const PartyQueryPeriod p = party_query_period_of(c.req, clock.now().today, true);
        return store.read([&](Db& db) { return payments(db, c.user(), c.req, side, p); });
    });
}

}  // namespace devserver
