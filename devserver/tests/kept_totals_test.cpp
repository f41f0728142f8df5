// The kept day totals of the accounts: after booking, reversing, changing and deleting vouchers
// and lines, the cash ledger's opening and the day's in and out read from them equal the sums
// over every voucher line they replace, on every day and branch, whether the totals were kept
// from the first voucher or filled from lines booked before they existed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>

#include "collections.h"
#include "rules/accounts.h"
#include "rules/cash_posting.h"
#include "rules/dashboard.h"
#include "rules/day_close.h"
#include "rules/final_invoices.h"
#include "rules/kept_totals.h"
#include "store.h"
#include "test_support.h"

namespace kept_totals_test {

using namespace devserver;
using namespace devserver::testing;

constexpr int64_t kCompany = 1;
constexpr int64_t kCash = 10, kSales = 11, kBank = 12;
const char* const kDays[] = {"2026-12-01", "2026-12-02", "2026-12-03", "2026-12-04", "2026-12-05"};

struct Line {
    int64_t account, debit, credit;
};

// A voucher written as the books write one: the voucher, then its lines. Branch 0: none.
int64_t book(Db& db, int64_t branch, const std::string& date, const std::string& reference, const std::vector<Line>& lines) {
    int64_t total = 0;
    for (const Line& l : lines) total += l.debit;
    auto seq = db.prepare("SELECT COALESCE(MAX(seq), 0) + 1 FROM vouchers");
    seq.step();
    const int64_t n = seq.int64(0);
    db.prepare(
          "INSERT INTO vouchers(company_id, branch_id, voucher_type, seq, voucher_no, entry_date, total, reference_type, "
          "created_at) VALUES (?, ?, 'journal', ?, ?, ?, ?, ?, '2026-12-01T00:00:00Z')")
        .bind_all({kCompany, branch ? SqlValue(branch) : SqlValue(nullptr), n, "JV-" + std::to_string(n), date, total,
                   reference.empty() ? SqlValue(nullptr) : SqlValue(reference)})
        .run();
    const int64_t id = db.last_insert_id();
    for (const Line& l : lines)
        db.prepare("INSERT INTO voucher_lines(voucher_id, account_id, entry_date, debit, credit) VALUES (?, ?, ?, ?, ?)")
            .bind_all({id, l.account, date, l.debit, l.credit})
            .run();
    return id;
}

// A reversal as reverse_voucher makes one: the mirror on `date`, the original marked.
void reverse(Db& db, int64_t voucher, const std::string& date) {
    auto v = db.prepare("SELECT COALESCE(branch_id, 0), COALESCE(reference_type, '') FROM vouchers WHERE id = ?");
    v.bind(1, voucher);
    ASSERT_TRUE(v.step());
    std::vector<Line> mirror;
    auto l = db.prepare("SELECT account_id, credit, debit FROM voucher_lines WHERE voucher_id = ? ORDER BY id");
    l.bind(1, voucher);
    while (l.step()) mirror.push_back({l.int64(0), l.int64(1), l.int64(2)});
    const int64_t back = book(db, v.int64(0), date, v.text(1), mirror);
    db.prepare("UPDATE vouchers SET is_reversed = 1 WHERE id = ?").bind(1, voucher).run();
    db.prepare("UPDATE vouchers SET reversal_of = ? WHERE id = ?").bind(1, voucher).bind(2, back).run();
}

void delete_voucher(Db& db, int64_t voucher) {
    db.prepare("DELETE FROM voucher_lines WHERE voucher_id = ?").bind(1, voucher).run();
    db.prepare("DELETE FROM vouchers WHERE id = ?").bind(1, voucher).run();
}

// The cash ledger of a day summed over every line, as it was read before the kept totals.
DayLedgerCash summed_cash(Db& db, int64_t branch, const std::string& date) {
    auto s = db.prepare(
        "SELECT l.entry_date < :date, coalesce(v.reference_type, '') = 'day_closing', sum(l.debit), sum(l.credit) "
        "FROM voucher_lines l JOIN vouchers v ON v.id = l.voucher_id WHERE l.account_id = :cash AND v.company_id = :company "
        "AND (v.branch_id = :branch OR v.branch_id IS NULL) AND l.entry_date <= :date GROUP BY 1, 2");
    s.bind(":date", date).bind(":cash", kCash).bind(":company", kCompany).bind(":branch", branch);
    int64_t before = 150000, in = 0, out = 0;  // the cash account's opening balance
    while (s.step()) {
        if (s.int64(0)) before += s.int64(2) - s.int64(3);
        else if (!s.int64(1)) {
            in += s.int64(2);
            out += s.int64(3);
        }
    }
    return {rupees(before), rupees(in), rupees(out)};
}

// Every kept row that differs from the lines' own sums, either way (rows at zero aside).
int64_t drifted_rows(Db& db) {
    const char* summed =
        "SELECT l.account_id, v.company_id, COALESCE(v.branch_id, 0), l.entry_date, COALESCE(v.reference_type, '') = "
        "'day_closing', SUM(l.debit), SUM(l.credit) FROM voucher_lines l JOIN vouchers v ON v.id = l.voucher_id "
        "GROUP BY 1, 2, 3, 4, 5";
    const char* kept = "SELECT * FROM account_days WHERE debit <> 0 OR credit <> 0";
    auto s = db.prepare(std::string("SELECT COUNT(*) FROM (SELECT * FROM (") + summed + ") EXCEPT SELECT * FROM (" + kept +
                        ") UNION ALL SELECT * FROM (SELECT * FROM (" + kept + ") EXCEPT SELECT * FROM (" + summed + ")))");
    s.step();
    return s.int64(0);
}

struct Step {
    const char* what;
    std::function<void(Db&)> change;
};

// The same story of a cash desk, checked after each step on every day and both branches.
const std::vector<Step>& steps() {
    static const std::vector<Step> list = {
        {"sales in cash on two branches",
         [](Db& db) {
             book(db, 1, kDays[0], "", {{kCash, 10000, 0}, {kSales, 0, 10000}});
             book(db, 2, kDays[0], "", {{kCash, 2500, 0}, {kSales, 0, 2500}});
             book(db, 1, kDays[1], "", {{kCash, 4000, 0}, {kSales, 0, 4000}});
         }},
        {"a voucher of no branch counts on every branch",
         [](Db& db) { book(db, 0, kDays[1], "", {{kBank, 3000, 0}, {kCash, 0, 3000}}); }},
        {"a day close's difference and its reversal on reopening",
         [](Db& db) {
             const int64_t closing = book(db, 1, kDays[2], "day_closing", {{kSales, 700, 0}, {kCash, 0, 700}});
             reverse(db, closing, kDays[2]);
             book(db, 1, kDays[2], "day_closing", {{kCash, 300, 0}, {kSales, 0, 300}});
         }},
        {"a sale reversed on a later day",
         [](Db& db) {
             const int64_t sale = book(db, 1, kDays[2], "", {{kCash, 9900, 0}, {kSales, 0, 9900}});
             reverse(db, sale, kDays[3]);
         }},
        {"a line changed in amount, day and account",
         [](Db& db) {
             const int64_t v = book(db, 1, kDays[3], "", {{kCash, 1200, 0}, {kSales, 0, 1200}});
             db.prepare("UPDATE voucher_lines SET debit = 1250 WHERE voucher_id = ? AND account_id = ?").bind(1, v).bind(2, kCash).run();
             db.prepare("UPDATE voucher_lines SET entry_date = ? WHERE voucher_id = ?").bind(1, kDays[1]).bind(2, v).run();
             db.prepare("UPDATE voucher_lines SET account_id = ? WHERE voucher_id = ? AND account_id = ?")
                 .bind(1, kBank).bind(2, v).bind(3, kCash).run();
         }},
        {"a voucher moved to another branch and made a closing",
         [](Db& db) {
             const int64_t v = book(db, 1, kDays[4], "", {{kCash, 800, 0}, {kSales, 0, 800}});
             db.prepare("UPDATE vouchers SET branch_id = 2 WHERE id = ?").bind(1, v).run();
             db.prepare("UPDATE vouchers SET reference_type = 'day_closing' WHERE id = ?").bind(1, v).run();
         }},
        {"vouchers and single lines deleted",
         [](Db& db) {
             const int64_t gone = book(db, 2, kDays[1], "", {{kCash, 5000, 0}, {kSales, 0, 5000}});
             delete_voucher(db, gone);
             const int64_t kept = book(db, 1, kDays[4], "", {{kCash, 600, 0}, {kCash, 400, 0}, {kSales, 0, 1000}});
             db.prepare("DELETE FROM voucher_lines WHERE id = (SELECT MAX(id) FROM voucher_lines WHERE voucher_id = ? AND "
                        "account_id = ?)").bind(1, kept).bind(2, kCash).run();
             delete_voucher(db, 1);
         }},
    };
    return list;
}

void expect_kept_equal_summed(Db& db, const std::string& after) {
    EXPECT_EQ(drifted_rows(db), 0) << after;
    for (int64_t branch : {1, 2})
        for (const char* day : kDays) {
            const DayLedgerCash kept = day_ledger_cash(db, kCompany, branch, day);
            const DayLedgerCash summed = summed_cash(db, branch, day);
            EXPECT_EQ(kept.opening, summed.opening) << after << ", branch " << branch << ", " << day;
            EXPECT_EQ(kept.in, summed.in) << after << ", branch " << branch << ", " << day;
            EXPECT_EQ(kept.out, summed.out) << after << ", branch " << branch << ", " << day;
        }
}

// A company and its cash, sales and bank accounts.
void open_books(Store& store) {
    store.write([](Db& db) {
        db.exec("INSERT INTO companies(id, code, name, created_at) VALUES (1, 'C1', 'Shop', '2026-12-01T00:00:00Z')");
        db.exec("INSERT INTO accounts(id, company_id, code, name, type, opening_balance, system_key, created_at, updated_at) "
                "VALUES (10, 1, '1001', 'Cash-in-hand', 'asset', 150000, 'cash', '', ''), "
                "(11, 1, '4001', 'Sales', 'income', 0, NULL, '', ''), (12, 1, '1002', 'Bank', 'asset', 0, 'bank', '', '')");
    });
}

std::unique_ptr<Store> books_store(const TempDir& dir) {
    auto store = std::make_unique<Store>((dir.path / "books.sqlite3").string(), 1);
    store->add_migrations(core_migrations());
    store->add_migrations(accounts_migrations());
    store->migrate();
    return store;
}

TEST(KeptTotals, CashOpeningAndDayEqualTheSummedLinesThroughBookingReversingAndDeleting) {
    // Kept from the first voucher, and filled once from lines already booked (an older shop).
    for (const size_t kept_after : {size_t{0}, size_t{4}}) {
        TempDir dir;
        auto store = books_store(dir);
        open_books(*store);
        if (kept_after == 0) keep_account_days(*store);
        for (size_t i = 0; i < steps().size(); ++i) {
            if (i == kept_after && kept_after > 0) keep_account_days(*store);
            store->write([&](Db& db) { steps()[i].change(db); });
            if (i < kept_after) continue;
            store->read([&](Db& db) { expect_kept_equal_summed(db, std::string("after ") + steps()[i].what); });
        }
        // Kept once: a second start neither fills again nor fails.
        keep_account_days(*store);
        store->read([&](Db& db) { expect_kept_equal_summed(db, "after a second start"); });
    }
}

// The collections by mode as they were read before the kept payments: every bill of the
// period parsed, cash net of the change, modes in the order they first appear.
json parsed_mode_totals(Db& db, const std::string& from, const std::string& to) {
    auto s = db.prepare(
        "SELECT body FROM records WHERE collection = 'sales' AND company_id = 1 AND branch_id = 1 AND json_valid(body) AND "
        "json_extract(body, '$.status') = 'final' AND COALESCE(json_extract(body, '$.document_type'), 'invoice') = 'invoice' "
        "AND json_extract(body, '$.bill_date') BETWEEN ? AND ? ORDER BY id");
    s.bind(1, from).bind(2, to);
    std::vector<std::string> order;
    std::map<std::string, double> totals;
    while (s.step()) {
        const json sale = json::parse(s.text(0));
        const json payments = sale.value("payments", json());
        if (!payments.is_array()) continue;
        double paid = 0;
        for (const json& p : payments)
            if (p.is_object() && p.value("amount", json()).is_number()) paid += p["amount"].get<double>();
        const json net = sale.value("net_amount", json());
        double change = std::max(0.0, paid - (net.is_number() ? net.get<double>() : 0.0));
        for (const json& p : payments) {
            if (!p.is_object() || !p.value("amount", json()).is_number() || !p.value("mode", json()).is_string()) continue;
            const std::string mode = p["mode"].get<std::string>();
            double amount = p["amount"].get<double>();
            if (mode == "cash") {
                const double taken = std::min(change, amount);
                amount -= taken;
                change -= taken;
            }
            if (!totals.count(mode)) order.push_back(mode);
            totals[mode] += amount;
        }
    }
    json out = json::array();
    for (const auto& mode : order) out.push_back({{"mode", mode}, {"total", std::round(totals[mode] * 100) / 100}});
    return out;
}

int64_t add_sale(Db& db, int64_t branch, const json& body) {
    db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) VALUES ('sales', 1, ?, ?, '', '')")
        .bind(1, branch)
        .bind(2, body.is_string() ? body.get<std::string>() : body.dump())
        .run();
    return db.last_insert_id();
}

json bill(const std::string& date, double net, const json& payments, const char* status = "final") {
    return {{"bill_date", date}, {"status", status}, {"net_amount", net}, {"payments", payments}};
}

TEST(KeptTotals, PaymentModesFromKeptPaymentsEqualEveryBillParsed) {
    TempDir dir;
    Store store((dir.path / "sales.sqlite3").string(), 1);
    store.add_migrations(core_migrations());
    store.add_migrations(kept_totals_migrations());
    store.migrate();
    Principal who;
    who.company_id = 1;
    who.branch_id = 1;
    auto pay = [](const char* mode, const json& amount) { return json{{"mode", mode}, {"amount", amount}}; };
    int64_t first = 0, changed = 0, removed = 0;
    store.write([&](Db& db) {
        db.exec("INSERT INTO companies(id, code, name, created_at) VALUES (1, 'C1', 'Shop', '')");
        // The first mode seen is UPI, then cash in the same bill.
        first = add_sale(db, 1, bill("2026-12-02", 300, {pay("upi", 200), pay("cash", 150)}));
        // Change taken from the first cash payment, then the next.
        add_sale(db, 1, bill("2026-12-02", 150, {pay("cash", 100), pay("cash", 100)}));
        changed = add_sale(db, 1, bill("2026-12-03", 450, json::array({pay("cash", 500)})));
        // A negative cash payment adds to the change the next one gives back.
        add_sale(db, 1, bill("2026-12-03", 50, {pay("cash", -20), pay("cash", 100)}));
        // A payment without a mode still counts as paid; a text amount counts nowhere.
        add_sale(db, 1, bill("2026-12-04", 100, {{{"amount", 60}}, pay("cash", 100), pay("card", "40")}));
        removed = add_sale(db, 1, bill("2026-12-04", 80.55, {pay("card", 30.25), pay("cash", 60.4)}));
        // Payments not a list, a quotation, a cancelled bill, another branch, out of the period.
        add_sale(db, 1, bill("2026-12-04", 10, {{"mode", "cash"}, {"amount", 10}}));
        json quotation = bill("2026-12-04", 10, json::array({pay("cheque", 10)}));
        quotation["document_type"] = "quotation";
        add_sale(db, 1, quotation);
        add_sale(db, 1, bill("2026-12-04", 10, json::array({pay("wallet", 10)}), "cancelled"));
        add_sale(db, 2, bill("2026-12-04", 10, json::array({pay("neft", 10)})));
        add_sale(db, 1, bill("2026-11-30", 10, json::array({pay("credit", 10)})));
    });
    const std::pair<std::string, std::string> periods[] = {
        {"2026-12-01", "2026-12-31"}, {"2026-12-03", "2026-12-04"}, {"2026-11-01", "2026-12-02"}, {"2026-12-05", "2026-12-31"}};
    auto expect_same = [&](const std::string& after) {
        store.read([&](Db& db) {
            for (const auto& [from, to] : periods)
                EXPECT_EQ(payment_mode_totals(db, who, from, to), parsed_mode_totals(db, from, to)) << after << ", " << from;
        });
    };
    expect_same("booked");
    store.read([&](Db& db) {
        EXPECT_EQ(payment_mode_totals(db, who, "2026-12-01", "2026-12-31"),
                  json::parse(R"([{"mode":"upi","total":200.0},{"mode":"cash","total":840.3},{"mode":"card","total":30.25}])"));
    });
    store.write([&](Db& db) {
        db.prepare("UPDATE records SET body = ? WHERE id = ?")
            .bind(1, bill("2026-12-03", 450, {pay("card", 100), pay("cash", 400)}).dump())
            .bind(2, changed)
            .run();
        db.prepare("DELETE FROM records WHERE id = ?").bind(1, removed).run();
    });
    expect_same("after a bill changed and one deleted");
    // UPI paid again later that day: with the first bill gone it comes after cash and card.
    store.write([&](Db& db) {
        add_sale(db, 1, bill("2026-12-02", 20, json::array({pay("upi", 20)})));
        db.prepare("DELETE FROM records WHERE id = ?").bind(1, first).run();
    });
    expect_same("after the first bill of the month deleted");
}

// A shop of one company on `file` with its sales' facts, and the kept totals when `kept`.
std::unique_ptr<Store> sales_store(const std::string& file, bool kept) {
    auto store = std::make_unique<Store>(file, 1);
    store->add_migrations(core_migrations());
    store->add_migrations(sale_facts_migrations());
    if (kept) store->add_migrations(kept_totals_migrations());
    store->migrate();
    store->write([](Db& db) { db.exec("INSERT OR IGNORE INTO companies(id, code, name, created_at) VALUES (1, 'C1', 'Shop', '')"); });
    return store;
}

// The day close's sales figures from the kept day totals equal the bills summed one by one, to
// the byte, on every day and branch: filled from bills booked before the totals were kept, then
// kept through bills booked, changed, cancelled, returned, moved and deleted; a day with an
// amount in text or a fraction of a paisa is summed from its bills.
TEST(KeptTotals, DaySalesFromKeptTotalsEqualEveryBillSummed) {
    TempDir dir;
    const std::string file = (dir.path / "days.sqlite3").string();
    const char* const days[] = {"2026-12-01", "2026-12-02", "2026-12-03", "2026-12-04"};
    auto pay = [](const char* mode, const json& amount) { return json{{"mode", mode}, {"amount", amount}}; };
    auto invoice = [&](const std::string& date, double net, const json& payments) {
        json b = bill(date, net, payments);
        b.update({{"taxable_amount", std::round(net * 90) / 100}, {"cgst", 2.5}, {"sgst", 2.5}, {"igst", 0}, {"item_discount", 1.25},
                  {"bill_discount", 0.5}, {"document_type", "invoice"}});
        return b;
    };
    auto expect_same = [&](Store& store, const std::string& after) {
        store.read([&](Db& db) {
            for (int64_t branch : {1, 2})
                for (const char* day : days)
                    EXPECT_EQ(day_sales(db, 1, branch, day).dump(), summed_day_sales(db, 1, branch, day).dump())
                        << after << ", branch " << branch << ", " << day;
        });
    };
    int64_t changed = 0, cancelled = 0, removed = 0, moved = 0;
    {
        // An older shop: its bills were booked before the day totals were kept.
        auto store = sales_store(file, false);
        store->write([&](Db& db) {
            add_sale(db, 1, invoice(days[0], 118.3, {pay("cash", 100), pay("upi", 18.3)}));
            // Change given back, a credit payment, a part left unpaid, a payment without a mode.
            changed = add_sale(db, 1, invoice(days[0], 250.75, {pay("cash", 300), {{"amount", 10}}}));
            add_sale(db, 1, invoice(days[0], 500, {pay("credit", 200), pay("card", 100)}));
            cancelled = add_sale(db, 1, invoice(days[1], 99.99, json::array({pay("cash", 99.99)})));
            json old_bill = bill(days[1], 42, json::array({pay("cash", 42)}));  // before document types
            add_sale(db, 1, old_bill);
            // Amounts too large for whole paise: the day is summed from its bills, and the fill
            // adds them up without overflowing.
            for (int i = 0; i < 2; ++i) add_sale(db, 1, invoice(days[3], 9e16, json::array({pay("cash", int64_t{90000000000000000})})));
        });
    }
    auto kept_store = sales_store(file, true);
    Store& store = *kept_store;
    expect_same(store, "filled from bills booked before");
    store.write([&](Db& db) {
        json quotation = invoice(days[1], 70, json::array({pay("cheque", 70)}));
        quotation["document_type"] = "quotation";
        add_sale(db, 1, quotation);
        json flagship = invoice(days[1], 70, json::array({pay("cash", 70)}));
        flagship["document_type"] = "flagship";
        add_sale(db, 1, flagship);
        json typeless = bill(days[1], 15, json::array({pay("cash", 15)}), "cancelled");
        typeless["document_type"] = nullptr;  // neither a bill nor counted as cancelled
        add_sale(db, 1, typeless);
        add_sale(db, 2, invoice(days[1], 60.6, json::array({pay("cash", 60.6)})));
        moved = add_sale(db, 1, invoice(days[2], 33.3, json::array({pay("neft", 33.3)})));
        removed = add_sale(db, 1, invoice(days[2], 12.5, json::array({pay("card", 12.5)})));
        add_sale(db, 1, json("[\"not\", \"a bill\"]"));
        // Amounts the kept totals cannot hold: a text amount, a fraction of a paisa.
        add_sale(db, 1, invoice(days[3], 10, json::array({pay("cash", "10.00")})));
        add_sale(db, 1, invoice(days[3], 33.333, {pay("cash", 33.333), pay("cash", 33.333)}));
        add_sale(db, 1, invoice(days[3], 5, json::array({pay("cash", 5)})));
    });
    expect_same(store, "booked");
    store.read([&](Db& db) {
        // Only the last day is summed from its bills.
        auto odd = db.prepare("SELECT group_concat(bill_date || ':' || odd) FROM sale_days WHERE branch_id = 1");
        odd.step();
        EXPECT_EQ(odd.text(0), "2026-12-01:0,2026-12-02:0,2026-12-03:0,2026-12-04:4");
        EXPECT_EQ(day_sales(db, 1, 1, days[0]).dump(),
                  R"({"bills":3,"by_mode":{"card":{"amount":100.0,"count":1},"cash":{"amount":400.0,"count":2},)"
                  R"("credit":{"amount":200.0,"count":1},"upi":{"amount":18.3,"count":1}},"cancelled":0,"credit":400.0,)"
                  R"("discount":5.25,"flagship_bills":0,"net":869.05,"tax":15.0,"taxable":782.15})");
    });
    store.write([&](Db& db) {
        auto rewrite = [&](int64_t id, const json& body) {
            db.prepare("UPDATE records SET body = ? WHERE id = ?").bind(1, body.dump()).bind(2, id).run();
        };
        rewrite(changed, invoice(days[0], 260, {pay("card", 60), pay("cash", 200)}));
        json gone = invoice(days[1], 99.99, json::array({pay("cash", 99.99)}));
        gone["status"] = "cancelled";
        rewrite(cancelled, gone);
        json back = invoice(days[2], 33.3, json::array({pay("neft", 33.3)}));
        back["status"] = "returned";
        rewrite(moved, invoice(days[1], 33.3, json::array({pay("neft", 33.3)})));
        db.prepare("UPDATE records SET branch_id = 2 WHERE id = ?").bind(1, moved).run();
        add_sale(db, 1, back);
        db.prepare("DELETE FROM records WHERE id = ?").bind(1, removed).run();
    });
    expect_same(store, "after bills changed, cancelled, returned, moved and deleted");
    store.read([&](Db& db) {
        // The day of the card bill deleted keeps no card mode.
        EXPECT_FALSE(day_sales(db, 1, 1, days[2])["by_mode"].contains("card"));
    });
}

// The dashboard's top items and sales by day as they were read before the kept totals: every
// line of the period's final invoices.
json summed_top_items(Db& db, int64_t branch, const std::string& from, const std::string& to) {
    auto s = db.prepare(
        "SELECT l.item_id, MAX(l.item_name), SUM(CAST(COALESCE(l.quantity, 0) AS REAL)), SUM(CAST(COALESCE(l.amount, 0) AS "
        "REAL)) FROM sale_facts f JOIN sale_line_facts l ON l.sale_id = f.id WHERE f.company_id = 1 AND f.branch_id = ? AND "
        "f.status = 'final' AND COALESCE(f.document_type, 'invoice') = 'invoice' AND f.bill_date BETWEEN ? AND ? AND "
        "l.item_id IS NOT NULL GROUP BY 1 ORDER BY 4 DESC, 1 LIMIT 10");
    s.bind(1, branch).bind(2, from).bind(3, to);
    json out = json::array();
    while (s.step())
        out.push_back({{"item_id", s.int64(0)}, {"name", s.is_null(1) ? json("") : json(s.text(1))}, {"qty", s.real(2)},
                       {"amount", std::round(s.real(3) * 100) / 100}});
    return out;
}

std::map<std::string, std::pair<double, int64_t>> summed_sales_by_day(Db& db, int64_t branch, const std::string& from,
                                                                      const std::string& to) {
    auto s = db.prepare(
        "SELECT bill_date, SUM(CAST(COALESCE(net_amount, 0) AS REAL)), COUNT(*) FROM sale_facts WHERE company_id = 1 AND "
        "branch_id = ? AND status = 'final' AND COALESCE(document_type, 'invoice') = 'invoice' AND bill_date BETWEEN ? AND ? "
        "GROUP BY 1");
    s.bind(1, branch).bind(2, from).bind(3, to);
    std::map<std::string, std::pair<double, int64_t>> out;
    while (s.step())
        if (!s.is_null(0)) out[s.text(0)] = {std::round(s.real(1) * 100) / 100, s.int64(2)};
    return out;
}

// Top items and sales by day from the kept totals equal every line summed, for periods of whole
// blocks and edge days, of edge days only and of one day, through bills booked (plain and odd
// bill dates, names that change, lines without an item), moved across blocks, cancelled and
// deleted, and filled from bills booked before the totals were kept.
TEST(KeptTotals, TopItemsAndDailySalesFromKeptTotalsEqualEveryLineSummed) {
    TempDir dir;
    const std::string file = (dir.path / "items.sqlite3").string();
    auto line = [](const json& item, const json& name, const json& qty, const json& amount) {
        return json{{"item_id", item}, {"item_name", name}, {"quantity", qty}, {"amount", amount}};
    };
    auto sale = [](const json& date, double net, const json& items) {
        return json{{"bill_date", date}, {"status", "final"}, {"net_amount", net}, {"items", items}};
    };
    // Twelve items over the month so that the tenth place and the ties matter.
    auto month_of_sales = [&](Db& db) {
        for (int day = 0; day < 30; ++day) {
            const std::string date = add_days("2026-11-19", day);
            json items = json::array();
            for (int item = 1; item <= 12; ++item)
                if ((day + item) % 3 == 0) items.push_back(line(item, "Item " + std::to_string(item), 1 + item % 2, 10.25 * item));
            add_sale(db, 1, sale(date, 100.5, items));
        }
    };
    {
        auto store = sales_store(file, false);
        store->write([&](Db& db) {
            month_of_sales(db);
        });
    }
    auto kept_store = sales_store(file, true);
    Store& store = *kept_store;
    Principal who;
    who.company_id = 1;
    who.branch_id = 1;
    const std::pair<std::string, std::string> periods[] = {{"2026-11-19", "2026-12-18"}, {"2026-11-23", "2026-12-12"},
                                                           {"2026-12-14", "2026-12-17"}, {"2026-12-01", "2026-12-01"},
                                                           {"2026-11-01", "2026-12-31"}};
    auto expect_same = [&](const std::string& after) {
        store.read([&](Db& db) {
            for (const auto& [from, to] : periods) {
                EXPECT_EQ(top_items(db, who, from, to), summed_top_items(db, 1, from, to)) << after << ", " << from << " to " << to;
                auto kept = sales_by_day(db, who, from, to);
                for (auto& [day, figures] : kept) figures.first = std::round(figures.first * 100) / 100;
                EXPECT_EQ(kept, summed_sales_by_day(db, 1, from, to)) << after << ", " << from << " to " << to;
            }
        });
    };
    expect_same("filled from bills booked before");
    int64_t moved = 0, cancelled = 0, removed = 0;
    store.write([&](Db& db) {
        month_of_sales(db);
        // Tie with item 12 over the month; a second name of item 3; a line without an item.
        moved = add_sale(db, 1, sale("2026-12-02", 40, {line(13, nullptr, "2", 40.5), line(3, "Item 3 (new pack)", 0.5, 1)}));
        add_sale(db, 1, sale("2026-12-02", 5, {line(nullptr, "Loose", 1, 5), line(14, "No amount", 1, nullptr)}));
        // Bill dates that are no plain day: with a time, a day that does not exist, a number.
        add_sale(db, 1, sale("2026-12-05T10:30", 7, json::array({line(15, "Timed", 1, 7000)})));
        add_sale(db, 1, sale("2026-11-31", 8, json::array({line(16, "No such day", 1, 8000)})));
        add_sale(db, 1, sale(20261201, 9, json::array({line(17, "Number date", 1, 9000)})));
        cancelled = add_sale(db, 1, sale("2026-12-03", 60, json::array({line(18, "Cancelled", 1, 6000)})));
        removed = add_sale(db, 1, sale("2026-11-25", 50, json::array({line(1, "Item 1", 3, 5000)})));
        json quotation = sale("2026-12-03", 60, json::array({line(19, "Quoted", 1, 6000)}));
        quotation["document_type"] = "quotation";
        add_sale(db, 1, quotation);
        add_sale(db, 2, sale("2026-12-03", 60, json::array({line(20, "Other branch", 1, 6000)})));
        add_sale(db, 1, sale("2026-12-20", 60, json::array({line(21, "Later", 1, 6000)})));
    });
    expect_same("booked");
    store.write([&](Db& db) {
        // Moved into the block before, with another amount.
        db.prepare("UPDATE records SET body = ? WHERE id = ?")
            .bind(1, sale("2026-11-22", 40, {line(13, "Item 13", 2, 900.25)}).dump())
            .bind(2, moved)
            .run();
        json gone = sale("2026-12-03", 60, json::array({line(18, "Cancelled", 1, 6000)}));
        gone["status"] = "cancelled";
        db.prepare("UPDATE records SET body = ? WHERE id = ?").bind(1, gone.dump()).bind(2, cancelled).run();
        db.prepare("DELETE FROM records WHERE id = ?").bind(1, removed).run();
    });
    expect_same("after bills moved, cancelled and deleted");
    store.read([&](Db& db) {
        auto left = db.prepare("SELECT COUNT(*) FROM sale_item_days WHERE lines = 0");
        left.step();
        EXPECT_EQ(left.int64(0), 0) << "rows of lines all gone are deleted";
    });
}

}  // namespace kept_totals_test
