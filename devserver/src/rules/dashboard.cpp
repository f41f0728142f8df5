#include "rules/dashboard.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "rules/accounts.h"
#include "rules/inventory.h"
#include "rules/kept_totals.h"

namespace devserver {

namespace {

const std::vector<std::string> kDashboardReaders = {"dashboard.view"};
constexpr int kTrendDays = 14;
constexpr int kTopDays = 30;

double money(double v) { return std::round(v * 100) / 100; }

void bind_branch(Stmt& s, const Principal& who) { s.bind(":company", who.company_id).bind(":branch", who.branch_id); }

// A column's value ordered as SQL orders values (numbers by value, before texts; texts by their
// bytes), with its text as SQL gives it; empty when never set.
struct SqlOrder {
    int kind = -1;  // -1 none, 0 number, 1 text
    long double number = 0;
    std::string text;
    SqlOrder() = default;
    SqlOrder(Stmt& s, int col) : text(s.is_null(col) ? std::string() : s.text(col)) {
        const int type = s.type(col);
        kind = type == SQLITE_INTEGER || type == SQLITE_FLOAT ? 0 : 1;
        if (type == SQLITE_INTEGER) number = static_cast<long double>(s.int64(col));
        else if (type == SQLITE_FLOAT) number = s.real(col);
    }
    bool empty() const { return kind < 0; }
    bool operator<(const SqlOrder& o) const {
        if (kind != o.kind) return kind < o.kind;
        return kind == 0 ? number < o.number : text < o.text;
    }
};

}  // namespace

// Net sales and bills per bill date from `from` to `to`: from the kept day totals, or summed
// from the bills when a day of the period has an amount they cannot hold exactly.
std::map<std::string, std::pair<double, int64_t>> sales_by_day(Db& db, const Principal& who, const std::string& from,
                                                               const std::string& to) {
    std::map<std::string, std::pair<double, int64_t>> out;
    auto kept = db.prepare(
        "SELECT bill_date, net, bills, odd FROM sale_days WHERE company_id = :company AND branch_id = :branch "
        "AND bill_date BETWEEN :from AND :to");
    bind_branch(kept, who);
    kept.bind(":from", from).bind(":to", to);
    bool odd = false;
    while (kept.step() && !odd) {
        odd = kept.int64(3) != 0;
        if (kept.int64(2) != 0 && kept.type(0) == SQLITE_TEXT)
            out[kept.text(0)] = {static_cast<double>(kept.int64(1)) / 100, kept.int64(2)};
    }
    if (!odd) return out;
    out.clear();
    auto s = db.prepare(std::string("SELECT f.bill_date, SUM(CAST(COALESCE(f.net_amount, 0) AS REAL)), COUNT(*) "
                                    "FROM sale_facts f WHERE ") +
                        kFinalInvoiceFacts + " AND f.bill_date BETWEEN :from AND :to GROUP BY 1");
    bind_branch(s, who);
    s.bind(":from", from).bind(":to", to);
    while (s.step())
        if (!s.is_null(0)) out[s.text(0)] = {s.real(1), s.int64(2)};
    return out;
}

namespace {

// The net of the branch's purchase bills per bill date (`invoice_date`) from `from` to `to`.
std::map<std::string, double> purchases_by_day(Db& db, const Principal& who, const std::string& from, const std::string& to) {
    auto s = db.prepare(
        "SELECT json_extract(body, '$.invoice_date'), SUM(CAST(COALESCE(json_extract(body, '$.net_amount'), 0) AS REAL)) "
        "FROM records WHERE collection = 'purchases' AND company_id = :company AND branch_id = :branch "
        "AND COALESCE(json_extract(body, '$.status'), 'final') != 'cancelled' "
        "AND json_extract(body, '$.invoice_date') BETWEEN :from AND :to GROUP BY 1");
    bind_branch(s, who);
    s.bind(":from", from).bind(":to", to);
    std::map<std::string, double> out;
    while (s.step())
        if (!s.is_null(0)) out[s.text(0)] = s.real(1);
    return out;
}

// The branch's purchase orders still to be received: draft, sent or partly received.
int64_t pending_purchase_orders(Db& db, const Principal& who) {
    auto s = db.prepare(
        "SELECT COUNT(*) FROM records WHERE collection = 'purchase_orders' AND company_id = :company AND branch_id = :branch "
        "AND json_extract(body, '$.status') IN ('draft', 'sent', 'partial')");
    bind_branch(s, who);
    return s.step() ? s.int64(0) : 0;
}

// The company's payroll rows not yet paid (draft or approved).
int64_t salary_due(Db& db, int64_t company) {
    auto s = db.prepare("SELECT COUNT(*) FROM payrolls WHERE company_id = ? AND status <> 'paid'");
    s.bind(1, company);
    return s.step() ? s.int64(0) : 0;
}

// Taxable value less cost × quantity over today's invoice lines; the cost is the batch's
// effective rate, else its purchase rate, else 0.
double profit_on(Db& db, const Principal& who, const std::string& day) {
    auto s = db.prepare(
        std::string("SELECT COALESCE(SUM(CAST(COALESCE(l.taxable_amount, 0) AS REAL) - CAST(COALESCE(l.quantity, 0) AS REAL) * "
                    "COALESCE((SELECT COALESCE(CAST(json_extract(b.body, '$.effective_rate') AS REAL), "
                    "CAST(json_extract(b.body, '$.purchase_rate') AS REAL), 0) FROM records b WHERE b.collection = 'batches' "
                    "AND b.company_id = :company AND b.id = l.batch_id), 0)), 0) "
                    "FROM sale_facts f JOIN sale_line_facts l ON l.sale_id = f.id WHERE ") +
        kFinalInvoiceFacts + " AND f.bill_date = :day");
    bind_branch(s, who);
    s.bind(":day", day);
    return s.step() ? s.real(0) : 0.0;
}

// Balances from the books (paise, debit positive): the cash account, the bank account, what
// the customers owe and what is owed to the suppliers. A party's balance on the other side (a
// customer's advance, a supplier paid ahead) is no receivable or payable, so it does not
// lessen what the others owe.
json book_figures(Db& db, int64_t company) {
    // Each account's lines come from its kept day totals (a few rows a day, not every line).
    auto balance = [&](const std::string& where) {
        auto s = db.prepare(
            "SELECT COALESCE(SUM(x.opening_balance), 0) + COALESCE((SELECT SUM(d.debit - d.credit) FROM account_days d "
            "JOIN accounts x ON x.id = d.account_id WHERE x.company_id = :company AND " + where +
            "), 0) FROM accounts x WHERE x.company_id = :company AND " + where);
        // The outer and inner queries share the alias x, so one condition serves both.
        s.bind(":company", company);
        return s.step() ? s.int64(0) : int64_t{0};
    };
    // `sign` 1 sums the debit balances of the parties of a type, -1 their credit balances.
    auto owed = [&](const char* party_type, int sign) {
        auto s = db.prepare(
            "SELECT COALESCE(SUM(MAX(0, :sign * (a.opening_balance + COALESCE((SELECT SUM(d.debit - d.credit) FROM "
            "account_days d WHERE d.account_id = a.id), 0)))), 0) FROM accounts a WHERE a.company_id = :company AND "
            "a.party_type = :type");
        s.bind(":company", company).bind(":type", std::string(party_type)).bind(":sign", static_cast<int64_t>(sign));
        return s.step() ? s.int64(0) : int64_t{0};
    };
    const int64_t cash = balance("x.system_key = 'cash'");
    const int64_t bank = balance("x.system_key = 'bank'");
    return {{"customer_outstanding", rupees(owed("customer", 1))},
            {"supplier_outstanding", rupees(owed("supplier", -1))},
            {"cash_in_hand", rupees(cash)},
            {"bank_balance", rupees(bank)}};
}

}  // namespace

json payment_mode_totals(Db& db, const Principal& who, const std::string& from, const std::string& to) {
    // The bills' payments kept per day and mode, cash already net of the change: a few rows a day
    // instead of every payment of the period. The modes come in the order they first appear: the
    // lowest bill, then the payment's place in it.
    auto s = db.prepare(
        "SELECT g.mode, g.total FROM (SELECT mode, SUM(total) AS total, MIN(first_sale) AS first FROM sale_mode_days WHERE "
        "company_id = :company AND branch_id = :branch AND bill_date BETWEEN :from AND :to GROUP BY mode) g ORDER BY "
        "g.first, (SELECT MIN(p.pos) FROM sale_payment_facts p WHERE p.sale_id = g.first AND p.mode = g.mode)");
    bind_branch(s, who);
    s.bind(":from", from).bind(":to", to);
    json out = json::array();
    while (s.step()) out.push_back({{"mode", s.text(0)}, {"total", money(s.real(1))}});
    return out;
}

namespace {

json expiring(Db& db, const Principal& who, const std::string& today) {
    auto s = db.prepare(
        "SELECT (SELECT json_extract(i.body, '$.name') FROM records i WHERE i.collection = 'items' AND i.company_id = :company "
        "AND i.id = json_extract(b.body, '$.item_id')), json_extract(b.body, '$.batch_no'), date(json_extract(b.body, "
        "'$.expiry_date')), CAST(COALESCE(json_extract(b.body, '$.quantity'), 0) AS REAL) FROM records b "
        "WHERE b.collection = 'batches' AND b.company_id = :company AND b.branch_id = :branch "
        "AND CAST(COALESCE(json_extract(b.body, '$.quantity'), 0) AS REAL) > 0 "
        "AND date(json_extract(b.body, '$.expiry_date')) BETWEEN :from AND :to "
        "ORDER BY date(json_extract(b.body, '$.expiry_date')), b.id LIMIT 20");
    bind_branch(s, who);
    s.bind(":from", add_days(today, -30)).bind(":to", add_days(today, 90));
    json out = json::array();
    while (s.step())
        out.push_back({{"item_name", s.is_null(0) ? json("") : json(s.text(0))},
                       {"batch_no", s.is_null(1) ? json("") : json(s.text(1))},
                       {"expiry_date", s.text(2)},
                       {"quantity", s.real(3)}});
    return out;
}

}  // namespace

// The items sold most (by amount) from `from` to `to`, from the kept item totals: the whole
// blocks inside the period, the days at its edges, and the days of a bill date that is no plain
// yyyy-mm-dd (kept by day only).
json top_items(Db& db, const Principal& who, const std::string& from, const std::string& to) {
    // The first block's start on or after `from`, the last block's end on or before `to`.
    auto b = db.prepare(
        "SELECT date(:from, '+' || ((:n - (((CAST(julianday(:from) - 2440587.5 AS INTEGER) % :n) + :n) % :n)) % :n) || "
        "' days'), date(:to, '-' || ((((CAST(julianday(:to) - 2440587.5 AS INTEGER) + 1) % :n) + :n) % :n) || ' days')");
    b.bind(":from", from).bind(":to", to).bind(":n", int64_t{kItemBlockDays});
    std::string first = to, last = to;
    if (b.step() && !b.is_null(0) && !b.is_null(1)) {
        first = b.text(0);
        last = b.text(1);
    }
    const bool blocks = first < last;
    const std::string head_to = blocks ? add_days(first, -1) : to;
    const std::string tail_from = blocks ? add_days(last, 1) : "~";
    const std::string kept = "SELECT item_id, item_name, qty, amount FROM sale_item_days WHERE company_id = :company AND "
                             "branch_id = :branch AND ";
    auto s = db.prepare(kept + "span = :n AND clean = 1 AND bill_date BETWEEN :first AND :last_block UNION ALL " + kept +
                        "span = 1 AND clean = 1 AND bill_date BETWEEN :from AND :head_to UNION ALL " + kept +
                        "span = 1 AND clean = 1 AND bill_date BETWEEN :tail_from AND :to UNION ALL " + kept +
                        "span = 1 AND clean = 0 AND bill_date BETWEEN :from AND :to");
    bind_branch(s, who);
    s.bind(":n", int64_t{kItemBlockDays}).bind(":first", first).bind(":last_block", blocks ? add_days(last, -(kItemBlockDays - 1)) : "");
    s.bind(":from", from).bind(":to", to).bind(":head_to", head_to).bind(":tail_from", tail_from);
    // Added up here rather than by a GROUP BY, which sorts every row of the month first; the
    // groups, the highest name and the order of equal amounts are SQL's own (see SqlOrder).
    struct Item {
        int64_t id = 0;
        SqlOrder name;
        double qty = 0, amount = 0;
    };
    std::map<SqlOrder, Item> items;
    while (s.step()) {
        Item& item = items.try_emplace(SqlOrder(s, 0)).first->second;
        if (item.name.empty()) item.id = s.int64(0);
        const SqlOrder name(s, 1);
        if (item.name.empty() || item.name < name) item.name = name;
        item.qty += s.real(2);
        item.amount += s.real(3);
    }
    std::vector<const Item*> ranked;
    for (const auto& [id, item] : items) ranked.push_back(&item);
    // Highest amount first; equal amounts in the order of their ids, as the map holds them.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Item* a, const Item* b) { return a->amount > b->amount; });
    json out = json::array();
    for (size_t i = 0; i < ranked.size() && i < 10; ++i)
        out.push_back({{"item_id", ranked[i]->id}, {"name", ranked[i]->name.text}, {"qty", ranked[i]->qty}, {"amount", money(ranked[i]->amount)}});
    return out;
}

namespace {

json summary(Db& db, const Principal& who, const Clock& clock) {
    const ShopTime at = clock.now();
    const std::string& today = at.today;
    const std::string first = add_days(today, -(kTrendDays - 1));
    const auto sales = sales_by_day(db, who, first, today);
    const auto purchases = purchases_by_day(db, who, first, today);

    json trend = json::array();
    for (int i = 0; i < kTrendDays; ++i) {
        const std::string day = add_days(first, i);
        const auto it = sales.find(day);
        const auto bought = purchases.find(day);
        trend.push_back({{"date", day},
                         {"sales", money(it == sales.end() ? 0.0 : it->second.first)},
                         {"purchase", money(bought == purchases.end() ? 0.0 : bought->second)}});
    }

    const auto today_it = sales.find(today);
    const StockFigures stock = stock_figures(db, who, clock, at);
    json cards = {{"today_sales", money(today_it == sales.end() ? 0.0 : today_it->second.first)},
                  {"today_bills", today_it == sales.end() ? 0 : today_it->second.second},
                  {"today_purchase", trend.back()["purchase"]},
                  {"gross_profit_today", money(profit_on(db, who, today))},
                  {"stock_value", stock.value},
                  {"near_expiry", stock.near_expiry},
                  {"low_stock", stock.low},
                  {"expired", stock.expired},
                  {"out_of_stock", stock.out},
                  {"pending_purchase_orders", pending_purchase_orders(db, who)},
                  {"salary_due", salary_due(db, who.company_id)}};
    cards.update(book_figures(db, who.company_id));

    return {{"cards", cards},
            {"sales_trend", trend},
            {"payment_modes", payment_mode_totals(db, who, today.substr(0, 8) + "01", today)},
            {"expiring", expiring(db, who, today)},
            {"top_items", top_items(db, who, add_days(today, -(kTopDays - 1)), today)}};
}

}  // namespace

std::vector<Migration> dashboard_migrations() {
    // Every figure of sales picks the final invoices of a branch by bill date; without this
    // index each read walks all of the branch's bills.
    return {{12101, "sales by bill date", R"sql(
CREATE INDEX records_sales_by_bill_date ON records(company_id, branch_id, json_extract(body, '$.bill_date'))
  WHERE collection = 'sales';
)sql"}};
}

void register_dashboard(Router& router, Store& store, Clock clock) {
    router.get("/dashboard", Access::rights(kDashboardReaders), [&store, clock](Call& c) {
        return json{{"data", store.read([&](Db& db) { return summary(db, c.user(), clock); })}};
    });
}

}  // namespace devserver
