#include "rules/settlement.h"

#include <algorithm>

#include "rules/accounts.h"
#include "rules/stock_docs.h"

namespace devserver {

namespace {

struct Side {
    const char* collection;
    const char* party_member;
    const char* date_member;
    const char* bill_no;   // SQL of the bill's number
    const char* open_sql;  // SQL of what is still owed on the bill (rupees)
};

const Side kSales{"sales", "customer_id", "bill_date", "COALESCE(json_extract(body, '$.invoice_no'), json_extract(body, '$.bill_no'))",
                  "COALESCE(json_extract(body, '$.balance_amount'), 0)"};
const Side kPurchases{"purchases", "supplier_id", "invoice_date", "json_extract(body, '$.invoice_no')",
                      "COALESCE(json_extract(body, '$.net_amount'), 0) - COALESCE(json_extract(body, '$.paid_amount'), 0)"};

// Moves `paise` of the bill from owed to paid (negative: back).
void apply(Db& db, const std::string& collection, int64_t bill_id, int64_t paise) {
    auto s = db.prepare("SELECT body FROM records WHERE id = ? AND collection = ?");
    s.bind(1, bill_id).bind(2, collection);
    if (!s.step()) return;
    json body = json::parse(s.text(0), nullptr, false);
    if (!body.is_object()) return;
    const int64_t paid = to_paise(stored_number(body, "paid_amount")) + paise;
    body["paid_amount"] = rupees(paid);
    if (collection == "sales") {
        body["balance_amount"] = rupees(to_paise(stored_number(body, "balance_amount")) - paise);
    } else {
        body["balance"] = rupees(std::max<int64_t>(0, to_paise(stored_number(body, "net_amount")) - paid));
    }
    db.prepare("UPDATE records SET body = ? WHERE id = ?").bind(1, to_text(body)).bind(2, bill_id).run();
}

}  // namespace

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
    auto v = db.prepare("SELECT voucher_type, party_type, party_id, total FROM vouchers WHERE company_id = ? AND id = ?");
    v.bind(1, who.company_id).bind(2, voucher_id);
    if (!v.step() || v.is_null(1) || v.is_null(2)) return;
    const std::string type = v.text(0), party_type = v.text(1);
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
    std::vector<Open> open;
    auto s = db.prepare(std::string("SELECT id, ") + side->bill_no + ", json_extract(body, '$." + side->date_member + "'), " +
                        side->open_sql + " FROM records WHERE collection = ? AND company_id = ? AND json_extract(body, '$." +
                        side->party_member + "') = ? AND COALESCE(json_extract(body, '$.status'), 'final') = 'final' AND " +
                        side->open_sql + " > 0.005 ORDER BY json_extract(body, '$." + side->date_member + "'), id");
    s.bind(1, std::string(side->collection)).bind(2, who.company_id).bind(3, party);
    while (s.step())
        open.push_back({s.int64(0), s.opt_text(1).value_or(""), s.opt_text(2).value_or(""), to_paise(s.real(3))});
    auto keep = db.prepare(
        "INSERT INTO voucher_allocations(company_id, voucher_id, bill_collection, bill_id, bill_no, bill_date, amount) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (const Open& bill : open) {
        if (left <= 0) break;
        const int64_t take = std::min(left, bill.owed);
        if (take <= 0) continue;
        apply(db, side->collection, bill.id, take);
        keep.reset().bind_all({who.company_id, voucher_id, std::string(side->collection), bill.id, bill.no, bill.date, take});
        keep.run();
        left -= take;
    }
}

void release_settlement(Db& db, int64_t voucher_id) {
    auto s = db.prepare("SELECT bill_collection, bill_id, amount FROM voucher_allocations WHERE voucher_id = ?");
    s.bind(1, voucher_id);
    std::vector<std::tuple<std::string, int64_t, int64_t>> given;
    while (s.step()) given.emplace_back(s.text(0), s.int64(1), s.int64(2));
    for (const auto& [collection, bill, amount] : given) apply(db, collection, bill, -amount);
    db.prepare("DELETE FROM voucher_allocations WHERE voucher_id = ?").bind(1, voucher_id).run();
}

}  // namespace devserver
