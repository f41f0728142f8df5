/*
 * Keeps old purchase and sales bills in two tables of their own and serves them read-only over two
 * pairs of GET routes. Each imported row passes through add_imported_line, which derives a match
 * key, finds or creates the bill under that key, inserts the line and raises the bill's running
 * count and total. The routes read the same tables through one shared column list, so the listing
 * and the detail answer agree on a bill's fields. The string kind selects the party field, the key
 * and the route, and the code treats whatever is not "purchase" as a sale.
 */
#include "rules/imported_history.h"

#include <httplib.h>

#include <cmath>
#include <regex>

#include "collections.h"

namespace devserver {

namespace {

const std::vector<std::string> kPurchaseReaders = {"purchase.view", "imports.manage", "samarth.sync"};
const std::vector<std::string> kSalesReaders = {"sales.view", "imports.manage", "samarth.sync"};
// Checks the shape only, so 2024-13-45 passes. The filters compare dates as text, which gives
// calendar order for yyyy-mm-dd values.
const std::regex kImportedHistoryDay(R"(\d{4}-\d{2}-\d{2})");

// Missing, null and all-blank members all come back as an empty string. A value that is not text
// is dumped as JSON, so the number 1023 and the text " 1023 " both give "1023" and lead to the
// same bill key.
std::string imported_history_text_of(const json& data, const char* member) {
    auto it = data.find(member);
    if (it == data.end() || it->is_null()) return {};
    std::string s = it->is_string() ? it->get<std::string>() : it->dump();
    const auto a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

std::string imported_history_lower(std::string s) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes above 127 can be where char is signed.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Only a finite JSON number counts. The text "12.5" gives no value here and ends up as NULL in the
// line, not as zero.
std::optional<double> imported_history_number_of(const json& data, const char* member) {
    auto it = data.find(member);
    if (it == data.end() || !it->is_number() || !std::isfinite(it->get<double>())) return std::nullopt;
    return it->get<double>();
}

// Rounds to three decimals, so 1.23456 is stored as 1.235. A missing value becomes NULL, which
// keeps "not given" apart from 0.
SqlValue opt_number(const std::optional<double>& v) { return v ? SqlValue(std::round(*v * 1000) / 1000) : SqlValue(nullptr); }
SqlValue imported_history_opt_text(const std::string& v) { return v.empty() ? SqlValue(nullptr) : SqlValue(v); }

// Anything that is neither NULL nor text is read as a real, so a stored 5 is answered as 5.0.
json column(Stmt& s, int col) {
    if (s.is_null(col)) return nullptr;
    return s.type(col) == SQLITE_TEXT ? json(s.text(col)) : json(s.real(col));
}

// bill_json reads these columns by position, so a change of order here must be made there too.
const char* kImportedHistoryBillColumns = "id, invoice_no, invoice_date, party_name, doctor_name, line_count, total, created_at";

// Expects a statement that stands on a row of kImportedHistoryBillColumns. The one party_name
// column is answered as supplier_name or customer_name by kind. The total is rounded to two
// decimals here because the stored sum is built up from unrounded amounts.
json bill_json(Stmt& s, const std::string& kind) {
    json out = {{"id", s.int64(0)},
                {"invoice_no", s.text(1)},
                {"invoice_date", s.text(2)},
                {kind == "purchase" ? "supplier_name" : "customer_name", column(s, 3)},
                {"line_count", s.int64(5)},
                {"total", std::round(s.real(6) * 100) / 100},
                {"created_at", s.text(7)}};
    if (kind == "sales") out["doctor_name"] = column(s, 4);
    return out;
}

// Adds the list route and the single-bill route for one kind. The handlers copy kind but hold
// store by reference, so the store must outlive the router.
void register_kind(Router& router, Store& store, const std::string& path, const std::string& kind,
                   const std::vector<std::string>& readers) {
    router.get(path, Access::rights(readers), [&store, kind](Call& c) {
        const int64_t page = int_param(c.req, "page", 1, 1, 1000000);
        const int64_t per_page = int_param(c.req, "per_page", 25, 1, 500);
        const std::string search = c.req.get_param_value("search");
        std::string from = c.req.get_param_value("from"), to = c.req.get_param_value("to");
        for (const auto& [name, v] : {std::pair{"from", &from}, std::pair{"to", &to}})
            if (!v->empty() && !std::regex_match(*v, kImportedHistoryDay)) throw invalid(name, "The date must be yyyy-mm-dd.");
        // An empty filter switches its own clause off, so one text serves every combination of
        // filters. A bill whose party_name is NULL can still be found by its invoice number.
        const std::string where =
            " FROM imported_bills WHERE company_id = :company AND kind = :kind AND (:search = '' OR party_name LIKE :like "
            "ESCAPE '\\' OR invoice_no LIKE :like ESCAPE '\\') AND (:from = '' OR invoice_date >= :from) AND "
            "(:to = '' OR invoice_date <= :to)";
        return store.read([&](Db& db) {
            // The count and the page query share the same WHERE text and so the same named values.
            // The limit and offset exist only in the second query and are bound there.
            auto bind = [&](Stmt& s) {
                s.bind(":company", c.user().company_id)
                    .bind(":kind", kind)
                    .bind(":search", search)
                    .bind(":like", like_pattern(search))
                    .bind(":from", from)
                    .bind(":to", to);
            };
            auto n = db.prepare("SELECT COUNT(*)" + where);
            bind(n);
            n.step();
            // The id breaks ties between bills of one day, so the order is fixed and pages do not
            // overlap while the data stays the same. Page 3 at 25 per page skips 50 rows.
            auto s = db.prepare(std::string("SELECT ") + kImportedHistoryBillColumns + where +
                                " ORDER BY invoice_date DESC, id DESC LIMIT :limit OFFSET :offset");
            bind(s);
            s.bind(":limit", per_page).bind(":offset", (page - 1) * per_page);
            json rows = json::array();
            while (s.step()) rows.push_back(bill_json(s, kind));
            return page_answer(std::move(rows), n.int64(0), page, per_page);
        });
    });
    router.get(path + "/(\\d+)", Access::rights(readers), [&store, kind](Call& c) {
        const int64_t id = c.id();
        return store.read([&](Db& db) {
            // Company and kind are part of the lookup, so the id of a sale asked for under the
            // purchases path answers 404.
            auto s = db.prepare(std::string("SELECT ") + kImportedHistoryBillColumns + " FROM imported_bills WHERE company_id = ? AND kind = ? AND id = ?");
            s.bind(1, c.user().company_id).bind(2, kind).bind(3, id);
            if (!s.step()) throw ApiError(404, "Not found.");
            json bill = bill_json(s, kind);
            // Filtering by bill_id alone is enough because the bill has just been matched to the
            // caller's company.
            auto l = db.prepare("SELECT item_name, batch_no, expiry_date, quantity, free_qty, rate, mrp, discount_percent, gst_rate, "
                                "amount FROM imported_bill_lines WHERE bill_id = ? ORDER BY id");
            l.bind(1, id);
            json lines = json::array();
            while (l.step())
                lines.push_back({{"item_name", l.text(0)},
                                 {"batch_no", column(l, 1)},
                                 {"expiry_date", column(l, 2)},
                                 {"quantity", column(l, 3)},
                                 {"free_qty", column(l, 4)},
                                 {"rate", column(l, 5)},
                                 {"mrp", column(l, 6)},
                                 {"discount_percent", column(l, 7)},
                                 {"gst_rate", column(l, 8)},
                                 {"amount", column(l, 9)}});
            bill["lines"] = lines;
            return json{{"data", bill}};
        });
    });
}

}  // namespace

// Supplier "Supplier A" with invoice " INV-7 " gives "supplier a|inv-7", and sale B-101 of
// 2024-04-01 gives "b-101|2024-04-01". Without an invoice number the key is empty, which
// add_imported_line refuses. A missing supplier or date merely leaves its side of the bar empty.
std::string imported_bill_key(const std::string& kind, const json& data) {
    const std::string invoice = imported_history_lower(imported_history_text_of(data, "invoice_no"));
    if (invoice.empty()) return {};
    if (kind == "purchase") return imported_history_lower(imported_history_text_of(data, "supplier_name")) + "|" + invoice;
    return invoice + "|" + imported_history_text_of(data, "invoice_date");
}

// The pairs hold the match key and the bill id, in no promised order.
std::vector<std::pair<std::string, int64_t>> imported_bill_keys(Db& db, int64_t company, const std::string& kind) {
    std::vector<std::pair<std::string, int64_t>> out;
    auto s = db.prepare("SELECT match_key, id FROM imported_bills WHERE company_id = ? AND kind = ?");
    s.bind(1, company).bind(2, kind);
    while (s.step()) out.emplace_back(s.text(0), s.int64(1));
    return out;
}

// Makes up to three dependent writes on the caller's db, so they belong in one write: the count
// and total are right only if all of them are kept. A repeated row is not recognised here; it adds
// another line and raises the total again.
std::string add_imported_line(Db& db, const Principal& who, const std::string& kind, const json& data, const std::string& now) {
    const std::string key = imported_bill_key(kind, data);
    if (key.empty()) throw ApiError(422, "The invoice number is required.");
    auto f = db.prepare("SELECT id FROM imported_bills WHERE company_id = ? AND kind = ? AND match_key = ?");
    f.bind(1, who.company_id).bind(2, kind).bind(3, key);
    int64_t bill = 0;
    if (f.step()) {
        bill = f.int64(0);
    } else {
        // Party, doctor and date are taken from the row that creates the bill. Later rows with the
        // same key add lines but leave these fields as they are.
        const std::string party = imported_history_text_of(data, kind == "purchase" ? "supplier_name" : "customer_name");
        db.prepare("INSERT INTO imported_bills(company_id, branch_id, kind, match_key, invoice_no, invoice_date, party_name, "
                   "doctor_name, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .bind_all({who.company_id, who.branch_id > 0 ? SqlValue(who.branch_id) : SqlValue(nullptr), kind, key,
                       imported_history_text_of(data, "invoice_no"), imported_history_text_of(data, "invoice_date"), imported_history_opt_text(party),
                       imported_history_opt_text(imported_history_text_of(data, "doctor_name")), now})
            .run();
        bill = db.last_insert_id();
    }
    const auto quantity = imported_history_number_of(data, "quantity");
    const auto rate = imported_history_number_of(data, "rate");
    auto amount = imported_history_number_of(data, "amount");
    // An amount in the row wins, even 0. Otherwise quantity 10 at rate 12.5 gives 125, with no
    // discount or GST worked in. If quantity or rate is missing as well, the amount stays NULL.
    if (!amount && quantity && rate) amount = *quantity * *rate;
    db.prepare("INSERT INTO imported_bill_lines(bill_id, item_name, batch_no, expiry_date, quantity, free_qty, rate, mrp, "
               "discount_percent, gst_rate, amount) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind_all({bill, imported_history_text_of(data, "item_name"), imported_history_opt_text(imported_history_text_of(data, "batch_no")), imported_history_opt_text(imported_history_text_of(data, "expiry_date")),
                   opt_number(quantity), opt_number(imported_history_number_of(data, "free_qty")), opt_number(rate), opt_number(imported_history_number_of(data, "mrp")),
                   opt_number(imported_history_number_of(data, "discount_percent")), opt_number(imported_history_number_of(data, "gst_rate")), opt_number(amount)})
        .run();
    // A line without an amount still counts in line_count but adds 0 to the total.
    db.prepare("UPDATE imported_bills SET line_count = line_count + 1, total = total + ? WHERE id = ?")
        .bind(1, amount.value_or(0))
        .bind(2, bill)
        .run();
    return std::string(kind == "purchase" ? "Purchase" : "Bill") + " " + imported_history_text_of(data, "invoice_no") + " (kept as history)";
}

void register_imported_history(Router& router, Store& store) {
    register_kind(router, store, "/imported-purchases", "purchase", kPurchaseReaders);
    register_kind(router, store, "/imported-sales", "sales", kSalesReaders);
}

std::vector<Migration> imported_history_migrations() {
    // The UNIQUE constraint holds the rule of one bill per key that add_imported_line relies on.
    // Its insert also leaves out line_count and total, so both must default to 0 for the later
    // additions to work. The date index follows the filter and sort order of the list route.
    return {{4951, "imported purchase and sales history", R"sql(
CREATE TABLE imported_bills (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL,
  branch_id INTEGER,
  kind TEXT NOT NULL,
  match_key TEXT NOT NULL,
  invoice_no TEXT NOT NULL,
  invoice_date TEXT NOT NULL,
  party_name TEXT,
  doctor_name TEXT,
  line_count INTEGER NOT NULL DEFAULT 0,
  total REAL NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  UNIQUE(company_id, kind, match_key)
);
CREATE INDEX imported_bills_date ON imported_bills(company_id, kind, invoice_date, id);
CREATE TABLE imported_bill_lines (
  id INTEGER PRIMARY KEY,
  bill_id INTEGER NOT NULL REFERENCES imported_bills(id),
  item_name TEXT NOT NULL,
  batch_no TEXT,
  expiry_date TEXT,
  quantity REAL,
  free_qty REAL,
  rate REAL,
  mrp REAL,
  discount_percent REAL,
  gst_rate REAL,
  amount REAL
);
CREATE INDEX imported_bill_lines_bill ON imported_bill_lines(bill_id, id);
)sql"}};
}

}  // namespace devserver
