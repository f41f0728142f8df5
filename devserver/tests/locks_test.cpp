// The entry locks over a real loopback socket: the transaction lock, the company's lock
// date and rolling lock, and a locked financial year hold bills, purchases and vouchers alike.
#include <httplib.h>

#include "rules/locks.h"
#include "sales_support.h"

namespace locks_test {

using namespace devserver;
using namespace devserver::testing;

// Returns the first column of the first row, or 0 when the query finds nothing. Callers rely on
// that 0 to detect a missing row, and also use it for plain counts.
int64_t scalar(Store& store, const std::string& sql) {
    return store.read([&](Db& db) {
        auto s = db.prepare(sql);
        return s.step() ? s.int64(0) : int64_t{0};
    });
}

// One entry of each kind dated `date`; each returns the reply of its POST.
struct Entries {
    // Both are references, so the shop and the signed-in `Api` must outlive this object.
    SalesShop& shop;
    Api& api;
    // Shared by sales and purchases and raised before each use, even when the post is then
    // refused. In the first case the sales take 1 and 2 and the purchases LK-3 and LK-4, so no
    // entry repeats an earlier identifier.
    int n = 0;
    int64_t supplier, cash, rent;

    Entries(SalesShop& s, Api& a)
        : shop(s),
          api(a),
          supplier(scalar(s.store(), "SELECT id FROM records WHERE collection = 'suppliers' AND company_id = 1 ORDER BY id LIMIT 1")),
          cash(scalar(s.store(), "SELECT id FROM accounts WHERE company_id = 1 AND system_key = 'cash'")),
          rent(scalar(s.store(), "SELECT id FROM accounts WHERE company_id = 1 AND system_key = 'rent'")) {}

    // The date is set on a finished bill, so two sales differ only in their date and identifier.
    Reply sale(const std::string& date) {
        json b = bill(uuid_of(++n), json::array({line(shop.item, shop.batch_b, 1)}), 56);
        b["bill_date"] = date;
        return api.post("/sales", b);
    }
    // The date goes into `invoice_date` while `received_date` stays null, so the invoice date is
    // the one the lock has to judge.
    Reply purchase(const std::string& date) {
        return api.post("/purchases",
                        {{"supplier_id", supplier}, {"invoice_no", "LK-" + std::to_string(++n)}, {"invoice_date", date},
                         {"received_date", nullptr}, {"other_charges", 0}, {"paid_amount", 0}, {"payment_mode", nullptr},
                         {"notes", nullptr},
                         {"items", {{{"item_id", shop.item}, {"batch_no", "LK-B"}, {"expiry_date", "2030-01-31"},
                                     {"quantity", 2}, {"free_qty", 0}, {"purchase_rate", 30}, {"mrp", 56},
                                     {"sale_rate", 50}, {"discount_percent", 0}, {"gst_rate", 12}}}}});
    }
    // Debit 10 on rent equals credit 10 on cash. The voucher balances, so a refusal can be put
    // down to its date.
    Reply voucher(const std::string& date) {
        return api.post("/vouchers", {{"type", "journal"},
                                      {"date", date},
                                      {"lines", {{{"account_id", rent}, {"debit", 10}, {"credit", 0}},
                                                 {{"account_id", cash}, {"debit", 0}, {"credit", 10}}}}});
    }
};

// The shop's day is 2027-01-15; the seeded years are 2025-26 and 2026-27 (current).
TEST(EntryLocks, EachLockHoldsSalesPurchasesAndVouchersUpToItsLastDay) {
    SalesShop shop;
    Api admin = shop.signed_in("admin@example.com");
    Entries entries(shop, admin);
    // `scalar` gives 0 for a missing row; stopping here avoids refusals that have nothing to do
    // with locks.
    ASSERT_GT(entries.supplier, 0);
    ASSERT_GT(entries.rent, 0);

    // Lifts the three kinds of lock so that cases don't add up. If the transaction lock up to 10
    // January stayed, the rolling case would find its open date, also 10 January, still locked.
    auto reset = [&] {
        shop.store().write([&](Db& db) {
            write_transaction_lock(db, 1, "", 1, "2027-01-15T08:00:00Z");
            db.prepare("UPDATE companies SET settings = json_remove(settings, '$.data_lock_before', '$.data_lock_days') "
                       "WHERE id = 1")
                .run();
            // `json('false')` stores a real JSON boolean; a bare 'false' would be stored as text.
            db.prepare("UPDATE records SET body = json_set(body, '$.is_locked', json('false')) "
                       "WHERE collection = 'financial_years'")
                .run();
        });
    };
    // The year is found by its start date, so the test doesn't depend on the id it was seeded
    // with.
    const std::string previous_year = std::to_string(
        scalar(shop.store(), "SELECT id FROM records WHERE collection = 'financial_years' AND "
                             "json_extract(body, '$.start_date') = '2025-04-01'"));
    ASSERT_NE(previous_year, "0");

    struct Case {
        const char* what;
        // Kept as a function so that the lock is set after `reset`, not while the table is built.
        // It returns void because `ASSERT_EQ` inside a lambda needs that.
        std::function<void()> lock;
        const char* locked_date;
        const char* open_date;
        const char* message;
    };
    // Each pair is the last locked day and the day after it, so a boundary off by one fails on one
    // side. "Before 12 January" locks up to the 11th. Five days back from 15 January is the 10th,
    // still open, so the 9th is the last locked day. The message names the last locked day as
    // day/month/year.
    const Case cases[] = {
        {"transaction lock: the lock date itself, then the day after",
         [&] { shop.store().write([&](Db& db) { write_transaction_lock(db, 1, "2027-01-10", 1, "2027-01-15T08:00:00Z"); }); },
         "2027-01-10", "2027-01-11", "Entries up to 10/01/2027 are locked"},
        {"lock before a date: the day before it, then the date",
         [&] { ASSERT_EQ(admin.put("/shop-controls", {{"data_lock_before", "2027-01-12"}}).status, 200); },
         "2027-01-11", "2027-01-12", "Entries up to 11/01/2027 are locked"},
        {"rolling lock of 5 days: six days back, then five",
         [&] { ASSERT_EQ(admin.put("/shop-controls", {{"data_lock_days", 5}}).status, 200); },
         "2027-01-09", "2027-01-10", "Entries up to 09/01/2027 are locked"},
        {"a locked year: its last day, then the next year's first",
         [&] { ASSERT_EQ(admin.put("/financial-years/" + previous_year, {{"is_locked", true}}).status, 200); },
         "2026-03-31", "2026-04-01", "Entries up to 31/03/2026 are locked"},
    };
    struct Kind {
        const char* name;
        std::function<Reply(const std::string&)> post;
        // The request field under which the refusal must be reported; it differs by kind.
        const char* field;
    };
    const Kind kinds[] = {{"sale", [&](const std::string& d) { return entries.sale(d); }, "bill_date"},
                          {"purchase", [&](const std::string& d) { return entries.purchase(d); }, "invoice_date"},
                          {"voucher", [&](const std::string& d) { return entries.voucher(d); }, "date"}};
    for (const auto& c : cases) {
        reset();
        c.lock();
        for (const auto& k : kinds) {
            // Counted anew for each kind, because the accepted post of the kind before has added a
            // row. `sales` counts purchases too.
            const int64_t sales = scalar(shop.store(), "SELECT COUNT(*) FROM records WHERE collection IN ('sales', 'purchases')");
            const int64_t vouchers = scalar(shop.store(), "SELECT COUNT(*) FROM vouchers");
            const Reply refused = k.post(c.locked_date);
            EXPECT_EQ(refused.status, 422) << c.what << ", " << k.name << ": " << refused.body.dump();
            // `refused` is const, and indexing a const json object with a missing key is
            // undefined, so the key is checked first.
            ASSERT_TRUE(refused.body["errors"].contains(k.field)) << c.what << ", " << k.name << ": " << refused.body.dump();
            EXPECT_EQ(refused.body["errors"][k.field][0], c.message) << c.what << ", " << k.name;
            EXPECT_EQ(scalar(shop.store(), "SELECT COUNT(*) FROM records WHERE collection IN ('sales', 'purchases')"), sales);
            EXPECT_EQ(scalar(shop.store(), "SELECT COUNT(*) FROM vouchers"), vouchers) << c.what << ", " << k.name;

            // The same lock is still in force and only the date has moved, which shows that the
            // date caused the refusal.
            const Reply taken = k.post(c.open_date);
            EXPECT_EQ(taken.status, 201) << c.what << ", " << k.name << ": " << taken.body.dump();
        }
    }
}

TEST(EntryLocks, TheWidestLockNamesItsLastDayAndBadStoredSettingsLockNothing) {
    SalesShop shop;
    shop.store().write([&](Db& db) {
        // Two locks overlap: the transaction lock ends on 5 January, and "before 8 January" ends
        // on the 7th. The later end wins, so 4 January is reported as locked up to the 7th and the
        // 8th is open.
        write_transaction_lock(db, 1, "2027-01-05", 1, "2027-01-15T08:00:00Z");
        db.prepare("UPDATE companies SET settings = json_set(settings, '$.data_lock_before', '2027-01-08') WHERE id = 1").run();
    });
    shop.store().read([&](Db& db) {
        // `value_or("")` turns a missing lock into an ordinary failed comparison.
        EXPECT_EQ(entry_date_locked(db, 1, "2027-01-04", "2027-01-15").value_or(""), "2027-01-07");
        EXPECT_EQ(entry_date_locked(db, 1, "2027-01-08", "2027-01-15"), std::nullopt);
        EXPECT_EQ(entry_date_locked(db, 2, "2027-01-04", "2027-01-15"), std::nullopt) << "another company's locks";
        EXPECT_EQ(entry_date_locked(db, 1, "not a date", "2027-01-15"), std::nullopt);
    });
    // Stored by hand or by an older build: a text day count, a bad date, a zero.
    for (const char* stored : {R"({"data_lock_before": "31/12/2026", "data_lock_days": "5"})",
                               R"({"data_lock_before": 20270101, "data_lock_days": 0})", R"({"data_lock_days": -3})"}) {
        // Clears the transaction lock and replaces the whole settings object, so only the stored
        // text under test could lock anything.
        shop.store().write([&](Db& db) {
            write_transaction_lock(db, 1, "", 1, "2027-01-15T08:00:00Z");
            db.prepare("UPDATE companies SET settings = ? WHERE id = 1").bind(1, std::string(stored)).run();
        });
        // A date years back would be locked if any of these values were honoured, for instance if
        // the text "5" were read as five days.
        shop.store().read([&](Db& db) { EXPECT_EQ(entry_date_locked(db, 1, "2020-01-01", "2027-01-15"), std::nullopt) << stored; });
    }
}

}  // namespace locks_test
