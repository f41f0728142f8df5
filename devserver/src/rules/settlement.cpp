/*
 * Works out what is still owed on sale and purchase bills and spreads receipts and payments over
 * them. Bills are JSON bodies in the records table with amounts in rupees, while the arithmetic
 * here runs in whole paise. Settling changes the bill through apply and notes the amount in
 * voucher_allocations; release_settlement reads those notes to put the amounts back. The due
 * exists twice, as SQL for finding open bills and as C++ for a loaded body, and the two must
 * change together.
 */
#include "rules/settlement.h"

#include <algorithm>

#include "rules/accounts.h"
#include "rules/stock_docs.h"

namespace devserver {

namespace {

// Σ of `member` over the list `list` of the bill's body, counting only entries whose `key`
// is `value` when a key is given.
std::string settlement_sum_sql(const std::string& row, const char* list, const char* member, const char* key = nullptr,
                               const char* value = nullptr) {
    // Entries that are not objects (a stored record written by hand) count nothing; the CASE
    // keeps json_extract away from them.
    std::string wanted = std::string("CASE WHEN e.type <> 'object' THEN 0");
    // IS NOT treats a missing key as different from the value, so such an entry counts 0. With <>
    // the comparison would be NULL, the branch would be passed over and the amount would be added.
    if (key) wanted += std::string(" WHEN json_extract(e.value, '$.") + key + "') IS NOT '" + value + "' THEN 0";
    wanted += std::string(" ELSE COALESCE(json_extract(e.value, '$.") + member + "'), 0) END";
    // SUM over no rows is NULL, so the outer COALESCE turns a missing or empty list into 0 and
    // keeps the due from becoming NULL.
    return "COALESCE((SELECT SUM(" + wanted + ") FROM json_each(" + row + ".body, '$." + list + "') e), 0)";
}

std::string settlement_member_sql(const std::string& row, const char* name) {
    return "COALESCE(json_extract(" + row + ".body, '$." + name + "'), 0)";
}

// Σ of `amount` over the entries of `list` (with `key` = `value` when given), in paise.
int64_t settlement_sum(const json& body, const char* list, const char* key = nullptr, const char* value = nullptr) {
    auto it = body.find(list);
    if (it == body.end() || !it->is_array()) return 0;
    int64_t total = 0;
    for (const json& e : *it)
        if (e.is_object() && (!key || (e.contains(key) && (*e.find(key)) == value)))
            total += to_paise(stored_number(e, "amount"));
    return total;
}

int64_t settlement_paise(const json& body, const char* name) {
    return to_paise(stored_number(body, name));
}

// What differs between settling sales and purchases, so that settle_party_voucher needs one query
// for both. The SQL pieces name `body` without a table and therefore fit queries on records alone.
struct Side {
    const char* collection;
    const char* party_member;
    const char* date_member;
    const char* bill_no;  // SQL of the bill's number
    std::string (*due_sql)(const std::string&);
    const char* only;  // SQL of the bills that count
};

// A sale without a status counts as final and one without a document type as an invoice, so older
// or sparse bodies are still settled.
const Side kSales{"sales",
                  "customer_id",
                  "bill_date",
                  "COALESCE(json_extract(body, '$.invoice_no'), json_extract(body, '$.bill_no'))",
                  sale_due_sql,
                  "COALESCE(json_extract(body, '$.status'), 'final') = 'final' AND "
                  "COALESCE(json_extract(body, '$.document_type'), 'invoice') = 'invoice'"};
const Side kPurchases{"purchases",      "supplier_id",
                      "invoice_date",   "json_extract(body, '$.invoice_no')",
                      purchase_due_sql, "COALESCE(json_extract(body, '$.status'), 'final') <> 'cancelled'"};

// Moves `amount` paise of the bill from owed to paid (negative: back). A sale's unpaid
// balance is settled first, then its credit part; given back the other way round.
void apply(Db& db, const std::string& collection, int64_t bill_id, int64_t amount) {
    auto s = db.prepare("SELECT body FROM records WHERE id = ? AND collection = ?");
    s.bind(1, bill_id).bind(2, collection);
    if (!s.step()) return;
    json body = json::parse(s.text(0), nullptr, false);
    if (!body.is_object()) return;
    if (collection == "sales") {
        const int64_t balance = settlement_paise(body, "balance_amount"),
                      settled = settlement_paise(body, "credit_settled");
        // With a balance of 30000 and an amount of 50000, 30000 goes to the balance and 20000 to
        // the credit part. Giving back 50000 takes the 20000 out of credit_settled first and
        // returns 30000 to the balance, which restores the start.
        const int64_t on_credit =
            amount >= 0 ? std::max<int64_t>(0, amount - std::max<int64_t>(0, balance)) : -std::min(-amount, settled);
        const int64_t on_balance = amount - on_credit;
        body["balance_amount"] = rupees(balance - on_balance);
        body["paid_amount"] = rupees(settlement_paise(body, "paid_amount") + on_balance);
        // The member is added once it is needed, so bills that were not settled on credit keep
        // their body free of it.
        if (on_credit != 0 || body.contains("credit_settled")) body["credit_settled"] = rupees(settled + on_credit);
    } else {
        body["paid_amount"] = rupees(settlement_paise(body, "paid_amount") + amount);
        // The stored balance is derived from paid_amount, so it must be refreshed after that
        // changes.
        refresh_purchase_balance(body);
    }
    db.prepare("UPDATE records SET body = ? WHERE id = ?").bind(1, to_text(body)).bind(2, bill_id).run();
}

// The amount is in paise and must be above 0, or the table's CHECK rejects the row. The bill's
// number and date are copied as they stand at settling time.
void settlement_keep(Db& db, const Principal& who, int64_t voucher_id, const char* collection, int64_t bill_id,
                     const std::string& bill_no, const std::string& bill_date, int64_t amount) {
    db.prepare(
          "INSERT INTO voucher_allocations(company_id, voucher_id, bill_collection, bill_id, bill_no, bill_date, "
          "amount) "
          "VALUES (?, ?, ?, ?, ?, ?, ?)")
        .bind_all({who.company_id, voucher_id, std::string(collection), bill_id, bill_no, bill_date, amount})
        .run();
}

}  // namespace

// Balance plus credit payments, less the credit already settled and the credit notes: 100 + 400 -
// 150 - 50 leaves 300. apply lowers the balance or raises credit_settled, so the due falls by
// exactly the amount applied.
std::string sale_due_sql(const std::string& row) {
    return "(" + settlement_member_sql(row, "balance_amount") + " + " +
           settlement_sum_sql(row, "payments", "amount", "mode", "credit") + " - " +
           settlement_member_sql(row, "credit_settled") + " - " +
           settlement_sum_sql(row, "returns", "amount", "refund_mode", "credit_note") + ")";
}

std::string purchase_due_sql(const std::string& row) {
    return "(" + settlement_member_sql(row, "net_amount") + " - " + settlement_member_sql(row, "paid_amount") + " - " +
           settlement_sum_sql(row, "returns", "amount") + ")";
}

int64_t sale_due(const json& sale) {
    return settlement_paise(sale, "balance_amount") + settlement_sum(sale, "payments", "mode", "credit") -
           settlement_paise(sale, "credit_settled") - settlement_sum(sale, "returns", "refund_mode", "credit_note");
}

// Can be negative when payments and returns exceed the net amount; refresh_purchase_balance stores
// such a case as 0.
int64_t purchase_due(const json& purchase) {
    return settlement_paise(purchase, "net_amount") - settlement_paise(purchase, "paid_amount") -
           settlement_sum(purchase, "returns");
}

void refresh_purchase_balance(json& purchase) {
    purchase["balance"] = rupees(std::max<int64_t>(0, purchase_due(purchase)));
}

// Amounts are whole paise. One row stands for one voucher's share of one bill, and the index
// serves release_settlement, which looks rows up by voucher.
std::vector<Migration> settlement_migrations() {
    return {{10106, "bills settled by receipts and payments", R"sql(
CREATE TABLE voucher_allocations (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER NOT NULL,
  voucher_id INTEGER NOT NULL REFERENCES vouchers(id),
  bill_collection TEXT NOT NULL,
  bill_id INTEGER NOT NULL,
  bill_no TEXT,
  bill_date TEXT,
  amount INTEGER NOT NULL CHECK (amount > 0)
);
CREATE INDEX voucher_allocations_by_voucher ON voucher_allocations(voucher_id);
)sql"}};
}

void settle_party_voucher(Db& db, const Principal& who, int64_t voucher_id) {
    auto v =
        db.prepare("SELECT voucher_type, party_type, party_id, total FROM vouchers WHERE company_id = ? AND id = ?");
    v.bind(1, who.company_id).bind(2, voucher_id);
    // A voucher that is not found in this company, or has no party, settles nothing.
    if (!v.step() || v.is_null(1) || v.is_null(2)) return;
    const std::string type = v.text(0), party_type = v.text(1);
    // Other pairings, such as a payment to a customer, leave the bills untouched.
    const Side* side = type == "receipt" && party_type == "customer"   ? &kSales
                       : type == "payment" && party_type == "supplier" ? &kPurchases
                                                                       : nullptr;
    if (!side) return;
    const int64_t party = v.int64(2);
    int64_t left = v.int64(3);
    struct Open {
        int64_t id;
        std::string no, date;
        int64_t owed;
    };
    // The open bills are read completely before the first is changed, so the query does not run
    // over records that apply is updating.
    std::vector<Open> open;
    const std::string due = side->due_sql("records");
    // The due is computed in rupees as a floating-point number, so the half-paisa threshold keeps
    // out rounding remains of paid bills. Sorting by date and then id settles the oldest bill
    // first, in a stable order.
    auto s =
        db.prepare(std::string("SELECT id, ") + side->bill_no + ", json_extract(body, '$." + side->date_member +
                   "'), " + due + " FROM records WHERE collection = ? AND company_id = ? AND json_extract(body, '$." +
                   side->party_member + "') = ? AND " + side->only + " AND " + due +
                   " > 0.005 ORDER BY json_extract(body, '$." + side->date_member + "'), id");
    s.bind(1, std::string(side->collection)).bind(2, who.company_id).bind(3, party);
    while (s.step())
        open.push_back({s.int64(0), s.opt_text(1).value_or(""), s.opt_text(2).value_or(""), to_paise(s.real(3))});
    // A voucher of 100000 against bills owing 60000 and 70000 takes 60000 and then 40000, leaving
    // 30000 open on the second. What remains after the last bill is not allocated.
    for (const Open& bill : open) {
        if (left <= 0) break;
        const int64_t take = std::min(left, bill.owed);
        // An amount of 0 would violate the table's CHECK.
        if (take <= 0) continue;
        apply(db, side->collection, bill.id, take);
        settlement_keep(db, who, voucher_id, side->collection, bill.id, bill.no, bill.date, take);
        left -= take;
    }
}

// Settles one named sale instead of the oldest ones. The amount is not cut to what is due, so the
// caller chooses it; whatever exceeds the balance goes to credit_settled.
void settle_sale_bill(Db& db, const Principal& who, int64_t voucher_id, int64_t sale_id, int64_t amount) {
    if (amount <= 0) return;
    auto s =
        db.prepare(std::string("SELECT ") + kSales.bill_no + ", json_extract(body, '$.bill_date') FROM records WHERE " +
                   "collection = 'sales' AND company_id = ? AND id = ?");
    s.bind(1, who.company_id).bind(2, sale_id);
    // The company is matched here, before apply, which finds the bill by id and collection alone.
    if (!s.step()) return;
    const std::string no = s.opt_text(0).value_or(""), date = s.opt_text(1).value_or("");
    apply(db, "sales", sale_id, amount);
    settlement_keep(db, who, voucher_id, "sales", sale_id, no, date, amount);
}

// Undoes a voucher's settlement, newest allocation first, by applying each amount with its sign
// turned. Deleting the rows afterwards makes a second call do nothing, so amounts are not given
// back twice.
void release_settlement(Db& db, int64_t voucher_id) {
    auto s = db.prepare(
        "SELECT bill_collection, bill_id, amount FROM voucher_allocations WHERE voucher_id = ? ORDER BY id DESC");
    s.bind(1, voucher_id);
    // Collected first, so that the bills are changed and the rows deleted after the reading is
    // done.
    std::vector<std::tuple<std::string, int64_t, int64_t>> given;
    while (s.step()) given.emplace_back(s.text(0), s.int64(1), s.int64(2));
    for (const auto& [collection, bill, amount] : given) apply(db, collection, bill, -amount);
    db.prepare("DELETE FROM voucher_allocations WHERE voucher_id = ?").bind(1, voucher_id).run();
}

}  // namespace devserver
