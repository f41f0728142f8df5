// The dashboard's figures of the shop's day: today's invoices against what was stored, the
// 14-day trend on the shop's clock across midnight, payment modes net of change, profit at
// batch cost, and who may read it.
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "sales_support.h"

namespace dashboard_test {

using namespace devserver;
using namespace devserver::testing;

json dashboard(Api& api) {
    const Reply r = api.get("/dashboard");
    EXPECT_EQ(r.status, 200) << r.body.dump();
    return r.body["data"];
}

double num(const json& v) { return v.is_number() ? v.get<double>() : 0.0; }

TEST(Dashboard, TodaysInvoicesCountAndOtherDocumentsDoNot) {
    SalesShop shop;
    const int64_t costed = shop.add_record("batches", 1,
                                           {{"item_id", shop.item}, {"batch_no", "TC-1"}, {"expiry_date", "2032-01-31"},
                                            {"quantity", 50}, {"mrp", 56}, {"sale_rate", 56}, {"purchase_rate", 30}},
                                           1);
    Api admin = shop.signed_in("admin@example.com");
    const json before = dashboard(admin);
    const std::string today = shop.shop_now().today;

    // Two invoices (one paid with change), a quotation that must not count.
    json first = bill(uuid_of(1), json::array({line(shop.item, costed, 2)}), 112);
    first["bill_date"] = today;
    json second = bill(uuid_of(2), json::array({line(shop.item, shop.batch_b, 1)}), 56);
    second["bill_date"] = today;
    second["payments"] = json::array({{{"mode", "upi"}, {"amount", 56}, {"reference", "U1"}}});
    json quote = bill(uuid_of(3), json::array({line(shop.item, shop.batch_b, 5)}), 280);
    quote["bill_date"] = today;
    quote["document_type"] = "quotation";
    double net = 0, taxable = 0;
    for (const json* b : {&first, &second, &quote}) {
        const Reply r = admin.post("/sales", *b);
        ASSERT_LT(r.status, 300) << r.body.dump();
        if (b != &quote) {
            net += num(r.body["data"]["net_amount"]);
            taxable += num(r.body["data"]["taxable_amount"]);
        }
    }

    const json after = dashboard(admin);
    const json& c = after["cards"];
    const json& c0 = before["cards"];
    EXPECT_NEAR(num(c["today_sales"]) - num(c0["today_sales"]), net, 0.005);
    EXPECT_EQ(num(c["today_bills"]) - num(c0["today_bills"]), 2);
    // Profit: taxable value less cost; only the costed batch has a cost (2 × 30).
    EXPECT_NEAR(num(c["gross_profit_today"]) - num(c0["gross_profit_today"]), taxable - 60, 0.02);
    // Bills move neither the open purchase orders nor the payroll due.
    EXPECT_EQ(c["pending_purchase_orders"], c0["pending_purchase_orders"]);
    EXPECT_EQ(c["salary_due"], c0["salary_due"]);

    // The trend's last point is today's sales; 14 consecutive days, oldest first.
    const json& trend = after["sales_trend"];
    ASSERT_EQ(trend.size(), 14u);
    EXPECT_EQ(trend[13]["date"], today);
    EXPECT_EQ(trend[0]["date"], add_days(today, -13));
    EXPECT_NEAR(num(trend[13]["sales"]), num(c["today_sales"]), 0.005);

    // Payment modes: cash and UPI by their bills.
    auto mode_total = [](const json& d, const std::string& mode) {
        for (const json& m : d["payment_modes"])
            if (m["mode"] == mode) return num(m["total"]);
        return 0.0;
    };
    const double first_net = net - 56;
    EXPECT_NEAR(mode_total(after, "cash") - mode_total(before, "cash"), first_net, 0.005);
    EXPECT_NEAR(mode_total(after, "upi") - mode_total(before, "upi"), 56, 0.005);

    // Top items: the test item leads with its quantity of the two invoices at least.
    bool found = false;
    for (const json& t : after["top_items"])
        if (t["item_id"] == shop.item) found = num(t["qty"]) >= 3;
    EXPECT_TRUE(found) << after["top_items"].dump();
    EXPECT_LE(after["top_items"].size(), 10u);
    EXPECT_LE(after["expiring"].size(), 20u);
}

TEST(Dashboard, ShopDayTurnsAtTheShopsMidnightAndEmptyDaysAreZero) {
    // 2027-01-14T19:00:00Z is 00:30 on the 15th in India.
    DemoShop shop([](Options& o) { o.tz = "Asia/Kolkata"; }, 1799953200);
    Api admin = shop.signed_in("admin@example.com");
    json d = dashboard(admin);
    ASSERT_EQ(d["sales_trend"].size(), 14u);
    EXPECT_EQ(d["sales_trend"][13]["date"], "2027-01-15");
    EXPECT_EQ(d["sales_trend"][0]["date"], "2027-01-02");
    for (const json& p : d["sales_trend"]) {
        ASSERT_TRUE(p["sales"].is_number()) << p.dump();
        ASSERT_TRUE(p["purchase"].is_number()) << p.dump();
    }
    shop.advance(-3600);  // 23:30 on the 14th
    d = dashboard(admin);
    EXPECT_EQ(d["sales_trend"][13]["date"], "2027-01-14");
}

TEST(Dashboard, ExpiringBatchesRunFromThirtyDaysAgoToNinetyAhead) {
    SalesShop shop;
    const std::string today = shop.shop_now().today;
    struct Case {
        const char* batch;
        int64_t days;
        bool listed;
    };
    const Case cases[] = {{"EX-31", -31, false}, {"EX-30", -30, true}, {"EX-0", 0, true},
                          {"EX-90", 90, true},   {"EX-91", 91, false}};
    for (const Case& c : cases)
        shop.add_record("batches", 1,
                        {{"item_id", shop.item}, {"batch_no", c.batch}, {"expiry_date", add_days(today, c.days)},
                         {"quantity", 3}, {"mrp", 10}},
                        1);
    shop.add_record("batches", 1,
                    {{"item_id", shop.item}, {"batch_no", "EX-EMPTY"}, {"expiry_date", today}, {"quantity", 0}}, 1);
    Api admin = shop.signed_in("admin@example.com");
    const json d = dashboard(admin);
    for (const Case& c : cases) {
        bool seen = false;
        for (const json& e : d["expiring"]) seen = seen || e["batch_no"] == c.batch;
        // The list holds the 20 soonest: a batch due later than the 20th may be left out.
        const json& list = d["expiring"];
        const bool crowded = list.size() == 20 && list.back()["expiry_date"].get<std::string>() <= add_days(today, c.days);
        if (c.listed) {
            EXPECT_TRUE(seen || crowded) << c.batch;
        } else {
            EXPECT_FALSE(seen) << c.batch;
        }
    }
    for (const json& e : d["expiring"]) {
        EXPECT_NE(e["batch_no"], "EX-EMPTY");
        if (e["batch_no"] == "EX-0") {
            EXPECT_EQ(e["item_name"], "Testcillin 250");
        }
    }
}

TEST(Dashboard, NeedsTheDashboardRight) {
    SalesShop shop;
    shop.add_user("clerk@example.com", {"sales.create"});
    shop.add_user("viewer@example.com", {"dashboard.view"});
    Api clerk = shop.signed_in("clerk@example.com");
    EXPECT_EQ(clerk.get("/dashboard").status, 403);
    Api viewer = shop.signed_in("viewer@example.com");
    EXPECT_EQ(viewer.get("/dashboard").status, 200);
}

// The tiles of orders, payroll, purchases and outstanding count what they name: purchase orders
// still to be received, payroll rows not paid, purchase bills dated today (not entered today),
// and what customers owe without one customer's advance lessening it.
TEST(Dashboard, TilesCountOpenOrdersUnpaidPayrollTodaysBillsAndReceivablesOnTheirOwnSide) {
    DemoShop shop;
    Api admin = shop.signed_in("admin@example.com");
    const std::string today = shop.shop_now().today;
    // Payroll of three employees: two still to be paid.
    shop.store().write([&](Db& db) {
        for (const char* status : {"draft", "approved", "paid"})
            db.prepare("INSERT INTO payrolls(company_id, employee_id, period, net_salary, status, created_at, updated_at) "
                       "VALUES (1, ?, ?, 15000, ?, '2027-01-15T08:00:00Z', '2027-01-15T08:00:00Z')")
                .bind(1, static_cast<int64_t>(status[0]))
                .bind(2, today.substr(0, 7))
                .bind(3, std::string(status))
                .run();
    });
    const json first = dashboard(admin);
    const json& before = first["cards"];

    int64_t open_orders = 0;
    const Reply orders = admin.get("/purchase-orders?per_page=100");
    ASSERT_EQ(orders.status, 200) << orders.body.dump();
    for (const json& o : orders.body["data"])
        if (o["status"] == "draft" || o["status"] == "sent" || o["status"] == "partial") ++open_orders;
    ASSERT_GT(open_orders, 0) << orders.body.dump().substr(0, 800);
    EXPECT_EQ(num(before["pending_purchase_orders"]), open_orders);
    EXPECT_EQ(num(before["salary_due"]), 2);

    // A supplier's bill of yesterday entered today, and a customer who paid 500 in advance.
    shop.add_record("purchases", 1,
                    {{"invoice_no", "LATE-1"}, {"invoice_date", add_days(today, -1)}, {"status", "final"}, {"net_amount", 1234}},
                    1);
    const Reply customer = admin.post("/customers", {{"name", "Advance Payer"}, {"phone", "9811111111"}});
    ASSERT_LT(customer.status, 300) << customer.body.dump();
    shop.store().write([&](Db& db) {
        db.prepare("UPDATE accounts SET opening_balance = -50000 WHERE party_type = 'customer' AND party_id = ?")
            .bind(1, customer.body["data"]["id"].get<int64_t>())
            .run();
    });
    const json after = dashboard(admin);
    EXPECT_NEAR(num(after["cards"]["today_purchase"]), num(before["today_purchase"]), 0.005);
    EXPECT_NEAR(num(after["sales_trend"][12]["purchase"]) - num(first["sales_trend"][12]["purchase"]), 1234, 0.005);
    EXPECT_NEAR(num(after["cards"]["customer_outstanding"]), num(before["customer_outstanding"]), 0.005);
    EXPECT_GT(num(after["cards"]["customer_outstanding"]), 0);
}

// A batch may be sold to the end of its expiry month, as the counter sells it: the dashboard's
// expired and near-expiry counts and the stock filters behind them say the same.
TEST(Dashboard, ExpiredMeansTheExpiryMonthHasEnded) {
    SalesShop shop;  // the shop's day is 2027-01-15
    Api admin = shop.signed_in("admin@example.com");
    struct Case {
        const char* item;
        const char* expiry;
        bool expired;
    };
    const Case cases[] = {{"Midmonth 1", "2027-01-14", false}, {"Lastmonth 1", "2026-12-31", true}, {"Lastmonth 2", "2026-12-17", true}};
    for (const Case& c : cases) {
        const json before = dashboard(admin)["cards"];
        const int64_t item = shop.add_record("items", 1, {{"name", c.item}, {"gst_rate", 12}, {"is_active", true}});
        shop.add_record("batches", 1, {{"item_id", item}, {"batch_no", c.item}, {"expiry_date", c.expiry}, {"quantity", 3}, {"mrp", 10}}, 1);
        const json after = dashboard(admin)["cards"];
        EXPECT_EQ(num(after["expired"]) - num(before["expired"]), c.expired ? 1 : 0) << c.item;
        EXPECT_EQ(num(after["near_expiry"]) - num(before["near_expiry"]), c.expired ? 0 : 1) << c.item;
        const Reply stock = admin.get("/inventory/stock?filter=expired&search=" + std::string(c.item).substr(0, 8));
        bool listed = false;
        for (const json& row : stock.body["data"]) listed = listed || row["name"] == c.item;
        EXPECT_EQ(listed, c.expired) << c.item << ": " << stock.body.dump().substr(0, 600);
    }
}

}  // namespace dashboard_test
