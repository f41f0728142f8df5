/*
 * Keeps each batch's stock twice: as ledger rows and as a quantity in the batch record. A movement
 * starts from the quantity in the record, is inserted with its before and after values, and its
 * result is then written back, so both writes belong in the caller's one transaction. A receipt
 * first finds or makes its batch, a new one at quantity 0, and adds stock through a movement
 * afterwards. Quantities are rounded before they are compared or stored, which keeps both sides
 * equal over many small changes.
 */
#include "rules/stock.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace devserver {

namespace {

// Quantities keep six decimals: enough for loose units, and free of binary drift.
double settled(double value) { return std::round(value * 1e6) / 1e6; }

// Whole values are bound as integers, so json_set writes 5 and not 5.0 into the record. The 9e15
// limit lies below 2^53, where whole doubles are still exact, and keeps the cast inside int64.
SqlValue number_value(double value) {
    if (value == std::floor(value) && std::abs(value) < 9e15) return static_cast<int64_t>(value);
    return value;
}

// The same split for message text: 12 gives "12" and 2.5 gives "2.5", where std::to_string on the
// double would give "2.500000".
std::string stock_number_text(double value) {
    if (value == std::floor(value) && std::abs(value) < 9e15) return std::to_string(static_cast<int64_t>(value));
    return json(value).dump();
}

SqlValue stock_text_or_null(const std::string& text) { return text.empty() ? SqlValue(nullptr) : SqlValue(text); }
SqlValue id_or_null(int64_t id) { return id > 0 ? SqlValue(id) : SqlValue(nullptr); }

}  // namespace

const std::vector<std::string>& movement_types() {
    static const std::vector<std::string> types = {"purchase",    "sale",         "sale_return",
                                                   "purchase_return", "adjustment", "damage",
                                                   "transfer_in", "transfer_out", "opening"};
    return types;
}

const std::vector<std::string>& write_off_types() {
    static const std::vector<std::string> types = {"breakage", "leakage", "theft", "expired"};
    return types;
}

// Prepares the three statements that move reuses. set_quantity_ filters by record id alone, so it
// may run only after batch_ has found that id among the company's batches.
StockLedger::StockLedger(Db& db)
    : db_(db),
      batch_(db.prepare("SELECT json_extract(body, '$.quantity'), json_extract(body, '$.item_id'), "
                        "json_extract(body, '$.batch_no'), branch_id FROM records "
                        "WHERE collection = 'batches' AND company_id = ? AND id = ?")),
      set_quantity_(db.prepare("UPDATE records SET body = json_set(body, '$.quantity', ?), updated_at = ? WHERE id = ?")),
      insert_(db.prepare("INSERT INTO stock_movements(company_id, branch_id, item_id, batch_id, type, quantity, before_qty, "
                         "after_qty, rate, reason, reference_type, reference_id, user_id, created_at) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")) {}

StockMovement StockLedger::move(const StockMove& m, const std::string& now) {
    const auto& types = movement_types();
    const auto& write_offs = write_off_types();
    if (std::find(types.begin(), types.end(), m.type) == types.end() &&
        std::find(write_offs.begin(), write_offs.end(), m.type) == write_offs.end())
        throw std::invalid_argument("unknown stock movement type '" + m.type + "'");
    // The rounded value is tested: 0.0000004 settles to 0 and is refused, since it would record a
    // change of nothing. NaN needs the separate isfinite test because NaN == 0 is false.
    if (!std::isfinite(m.quantity) || settled(m.quantity) == 0)
        throw std::invalid_argument("a stock movement needs a quantity other than 0");

    batch_.reset().bind(1, m.company_id).bind(2, m.batch_id);
    if (!batch_.step()) throw ApiError(404, "Batch not found.");
    StockMovement out;
    out.before_qty = batch_.is_null(0) ? 0.0 : settled(batch_.real(0));
    // An item id that is not stored as an integer becomes 0 here and NULL in the movement row.
    out.item_id = batch_.type(1) == SQLITE_INTEGER ? batch_.int64(1) : 0;
    const std::string batch_no = batch_.text(2);
    const SqlValue branch = batch_.is_null(3) ? SqlValue(nullptr) : SqlValue(batch_.int64(3));
    // Ends the read before the same record is updated below. The columns had to be copied out
    // first, because they are gone after the reset.
    batch_.reset();

    out.quantity = settled(m.quantity);
    // Rounded again after the sum: 0.3 with -0.1 gives 0.19999999999999998 in doubles and is
    // settled to 0.2.
    out.after_qty = settled(out.before_qty + out.quantity);
    // Checked before the insert, so a refusal leaves the ledger untouched. With 3 in stock, a
    // movement of -5 gives -2 and the message "Only 3 in stock". A record already below 0 also
    // refuses an addition that does not bring it to 0: -5 with 3 is still -2. max() keeps such a
    // negative stock out of the message.
    if (out.after_qty < 0) {
        const std::string message =
            "Only " + stock_number_text(std::max(0.0, out.before_qty)) + " in stock (batch " + batch_no + ")";
        throw StockConflict(422, message, "STOCK_CONFLICT", json{{"quantity", json::array({message})}});
    }

    // A rate that is not finite is stored as 0: SQLite binds NaN as NULL, which the NOT NULL
    // column would reject.
    insert_.reset()
        .bind(1, m.company_id)
        .bind(2, branch)
        .bind(3, id_or_null(out.item_id))
        .bind(4, m.batch_id)
        .bind(5, m.type)
        .bind(6, number_value(out.quantity))
        .bind(7, number_value(out.before_qty))
        .bind(8, number_value(out.after_qty))
        .bind(9, std::isfinite(m.rate) ? m.rate : 0.0)
        .bind(10, stock_text_or_null(m.reason))
        .bind(11, stock_text_or_null(m.reference_type))
        .bind(12, id_or_null(m.reference_id))
        .bind(13, id_or_null(m.user_id))
        .bind(14, now)
        .run();
    // Refers to the latest insert on this connection, so no other insert may come between it and
    // the movement.
    out.id = db_.last_insert_id();
    // Writes the same after_qty as the ledger row. Changing a batch's quantity anywhere else
    // without a movement would break the equality that batches_off_ledger tests.
    set_quantity_.reset().bind(1, number_value(out.after_qty)).bind(2, now).bind(3, m.batch_id).run();
    return out;
}

StockMove opening_stock(int64_t company_id, int64_t batch_id, double quantity, double rate) {
    StockMove m;
    m.company_id = company_id;
    m.batch_id = batch_id;
    m.type = "opening";
    m.quantity = quantity;
    m.rate = rate;
    m.reason = "Opening stock";
    return m;
}

// Prepares the ledger's statements anew at every call; a loop over many lines should hold one
// StockLedger instead.
StockMovement move_stock(Db& db, const StockMove& m, const std::string& now) { return StockLedger(db).move(m, now); }

namespace {

// " ab-12 " becomes "AB-12". Only a to z are raised, as SQLite's built-in upper() does, so the key
// agrees with the one computed in the search. Blank text gives an empty key, which batch_for
// refuses.
std::string batch_key(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    for (char& ch : text)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return text;
}

// Accepts numbers stored as text as well: "12.50" gives 12.5 and "12abc" gives 12, because strtod
// stops at the first character that does not fit. Text without a leading number gives 0.
double stock_stored_number(const json& body, const char* name) {
    auto it = body.find(name);
    if (it == body.end()) return 0;
    if (it->is_number()) return it->get<double>();
    if (it->is_string()) {
        char* end = nullptr;
        const std::string text = it->get<std::string>();
        const double v = std::strtod(text.c_str(), &end);
        return end != text.c_str() && std::isfinite(v) ? v : 0;
    }
    return 0;
}

// Medicines expire at the end of a month: two expiries of the same month are one expiry.
std::string expiry_month(const std::string& date) { return date.size() >= 7 ? date.substr(0, 7) : date; }

// Within half a paisa: 10 and 10.004 are the same price, 10 and 10.01 are not.
bool same_money(double a, double b) { return std::abs(a - b) < 0.005; }

// Whole amounts stay whole numbers in the stored record ("75", not "75.0").
json money_or_zero(double value) {
    // Four decimals are kept, so 12.34567 is stored as 12.3457; NaN and infinity become 0.
    const double v = std::isfinite(value) ? std::round(value * 1e4) / 1e4 : 0.0;
    if (v == std::floor(v) && std::abs(v) < 9e15) return static_cast<int64_t>(v);
    return v;
}

}  // namespace

BatchFound find_or_make_batch(Db& db, const BatchFacts& f, const std::string& now) { return StockLedger(db).batch_for(f, now); }

// Goes through the batches with the same branch, item and number in id order and takes the first
// whose expiry month and MRP also agree, so the oldest record wins. Batches sharing a number but
// not an MRP stay separate. Without reprice a match is returned unchanged; with it the prices are
// overwritten. A new record is made when the loop ends without a match.
BatchFound StockLedger::batch_for(const BatchFacts& f, const std::string& now) {
    const std::string batch_no = batch_key(f.batch_no);
    if (batch_no.empty()) throw std::invalid_argument("a batch needs a batch number");
    if (f.company_id <= 0 || f.branch_id <= 0 || f.item_id <= 0)
        throw std::invalid_argument("a batch needs a company, a branch and an item");
    const std::string month = expiry_month(f.expiry_date);

    // Along the index records_batches_by_key.
    if (!find_batch_)
        find_batch_ = std::make_unique<Stmt>(db_.raw(),
            "SELECT id, body FROM records WHERE collection = 'batches' AND company_id = ? AND branch_id = ? "
            "AND json_extract(body, '$.item_id') = ? AND upper(trim(json_extract(body, '$.batch_no'))) = ? ORDER BY id");
    Stmt& s = *find_batch_;
    s.reset().bind(1, f.company_id).bind(2, f.branch_id).bind(3, f.item_id).bind(4, batch_no);
    while (s.step()) {
        json body = json::parse(s.text(1), nullptr, false);
        if (!body.is_object()) continue;
        const json expiry = body.value("expiry_date", json());
        // "2027-03-15" and "2027-03-31" both give "2027-03". No stored expiry gives an empty
        // month, which matches a receipt without one.
        const std::string stored_month = expiry.is_string() ? expiry_month(expiry.get<std::string>()) : std::string();
        if (stored_month != month || !same_money(stock_stored_number(body, "mrp"), f.mrp)) continue;
        BatchFound found{s.int64(0), false, false};
        if (!f.reprice) {
            // The statement outlives this call as a member, so it must be reset on every way out
            // or its read would stay open.
            s.reset();
            return found;
        }
        // Must be worked out before the assignments below, which overwrite the old prices it
        // compares with.
        found.repriced = !same_money(stock_stored_number(body, "cost"), f.cost) ||
                         !same_money(stock_stored_number(body, "purchase_rate"), f.purchase_rate) ||
                         !same_money(stock_stored_number(body, "sale_rate"), f.sale_rate) ||
                         !same_money(stock_stored_number(body, "gst_rate"), f.gst_rate);
        body["cost"] = money_or_zero(f.cost);
        body["effective_rate"] = money_or_zero(f.cost);
        body["purchase_rate"] = money_or_zero(f.purchase_rate);
        body["sale_rate"] = money_or_zero(f.sale_rate);
        body["gst_rate"] = money_or_zero(f.gst_rate);
        // A receipt that names no supplier keeps the one already stored.
        if (f.supplier_id > 0) body["supplier_id"] = f.supplier_id;
        // The record is written back either way, but this stamp moves only when a price differs by
        // at least half a paisa.
        if (found.repriced) body["price_changed_at"] = now;
        // Closes the read on records before the update of that table; body and found.id are
        // already copies.
        s.reset();
        if (!update_batch_)
            update_batch_ = std::make_unique<Stmt>(db_.raw(), "UPDATE records SET body = ?, updated_at = ? WHERE id = ?");
        update_batch_->reset()
            .bind(1, to_text(body))
            .bind(2, now)
            .bind(3, found.id)
            .run();
        return found;
    }
    s.reset();

    json body = {{"item_id", f.item_id},
                 {"batch_no", batch_no},
                 {"barcode", nullptr},
                 {"expiry_date", f.expiry_date.empty() ? json() : json(f.expiry_date)},
                 {"mfg_date", nullptr},
                 {"mrp", money_or_zero(f.mrp)},
                 {"purchase_rate", money_or_zero(f.purchase_rate)},
                 {"effective_rate", money_or_zero(f.cost)},
                 {"cost", money_or_zero(f.cost)},
                 {"sale_rate", money_or_zero(f.sale_rate)},
                 {"gst_rate", money_or_zero(f.gst_rate)},
                 {"supplier_id", f.supplier_id > 0 ? json(f.supplier_id) : json()},
                 {"quantity", 0}};
    // A batch made by a repricing receipt is stamped too, although its result reports repriced as
    // false.
    if (f.reprice) body["price_changed_at"] = now;
    if (!insert_batch_)
        insert_batch_ = std::make_unique<Stmt>(db_.raw(),
            "INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
            "VALUES ('batches', ?, ?, ?, ?, ?)");
    insert_batch_->reset()
        .bind(1, f.company_id)
        .bind(2, f.branch_id)
        .bind(3, to_text(body))
        .bind(4, now)
        .bind(5, now)
        .run();
    return {db_.last_insert_id(), true, false};
}

std::vector<int64_t> batches_off_ledger(Db& db) {
    // The left join keeps batches without any movement, whose total counts as 0: a quantity of 5
    // with no rows is listed. The 1e-6 margin absorbs the error of summing REAL values.
    auto s = db.prepare(
        "SELECT r.id FROM records r LEFT JOIN (SELECT batch_id, SUM(quantity) AS total FROM stock_movements "
        "GROUP BY batch_id) m ON m.batch_id = r.id WHERE r.collection = 'batches' "
        "AND abs(COALESCE(json_extract(r.body, '$.quantity'), 0) - COALESCE(m.total, 0)) > 1e-6 ORDER BY r.id");
    std::vector<int64_t> out;
    while (s.step()) out.push_back(s.int64(0));
    return out;
}

// The opening rows run from 0 to the stored quantity, so existing batches agree with the ledger
// from the start. The second migration's index must keep the same expressions as the search in
// batch_for: SQLite uses an expression index only when the query repeats its expression, and
// otherwise has to read far more rows.
std::vector<Migration> stock_migrations() {
    // Batches stored before the ledger start with one opening movement of their stock.
    return {{4101, "stock ledger", R"sql(
CREATE TABLE stock_movements (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  branch_id INTEGER,
  item_id INTEGER,
  batch_id INTEGER NOT NULL,
  type TEXT NOT NULL,
  quantity REAL NOT NULL,
  before_qty REAL NOT NULL,
  after_qty REAL NOT NULL,
  rate REAL NOT NULL DEFAULT 0,
  reason TEXT,
  reference_type TEXT,
  reference_id INTEGER,
  user_id INTEGER,
  created_at TEXT NOT NULL
);
CREATE INDEX stock_movements_batch ON stock_movements(company_id, batch_id, id);
CREATE INDEX stock_movements_item ON stock_movements(company_id, item_id, id);
CREATE INDEX stock_movements_time ON stock_movements(company_id, created_at);
CREATE INDEX stock_movements_reference ON stock_movements(reference_type, reference_id);
CREATE TRIGGER stock_movements_never_changed BEFORE UPDATE ON stock_movements
BEGIN SELECT RAISE(ABORT, 'stock movements are never changed'); END;
CREATE TRIGGER stock_movements_never_deleted BEFORE DELETE ON stock_movements
BEGIN SELECT RAISE(ABORT, 'stock movements are never deleted'); END;
INSERT INTO stock_movements(company_id, branch_id, item_id, batch_id, type, quantity, before_qty, after_qty, rate,
                            reason, created_at)
SELECT company_id, branch_id, json_extract(body, '$.item_id'), id, 'opening', json_extract(body, '$.quantity'), 0,
       json_extract(body, '$.quantity'), 0, 'Opening stock', created_at
FROM records WHERE collection = 'batches' AND COALESCE(json_extract(body, '$.quantity'), 0) != 0;
)sql"},
            // find_or_make_batch's search: a shop keeps years of batches per item.
            {4111, "batch receipt key", R"sql(
CREATE INDEX records_batches_by_key ON records(company_id, branch_id, json_extract(body, '$.item_id'),
  upper(trim(json_extract(body, '$.batch_no')))) WHERE collection = 'batches';
)sql"}};
}

}  // namespace devserver
