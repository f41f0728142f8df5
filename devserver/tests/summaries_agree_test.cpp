// Every summary of a shop day counts the same bills and the same net: the dashboard, the
// sales register, Daily Sales of Report Printing, sales history and the day close, after each
// seeded flavour and after a scripted day through the routes; and the credit sales of the day
// close and the cash scroll are what the bills put on the customers' accounts.
#include <gtest/gtest.h>

#include <functional>

#include "api_fixture.h"
#include "sales_support.h"

namespace summaries_agree_test {

using namespace devserver;
using namespace devserver::testing;

double num(const json& v) { return v.is_number() ? v.get<double>() : 0.0; }

json data_of(Api& api, const std::string& path) {
    const Reply r = api.get(path);
    EXPECT_EQ(r.status, 200) << path << ": " << r.body.dump();
    return r.body["data"];
}

// What a bill put on account, worked out here from its payments: its credit rows and what
// its payments left unpaid.
double credit_put_on_account(const json& sale) {
    double credit = 0, paid = 0;
    for (const json& p : sale.value("payments", json::array())) {
        paid += num(p["amount"]);
        if (p["mode"] == "credit") credit += num(p["amount"]);
    }
    return credit + std::max(0.0, num(sale["net_amount"]) - paid);
}

struct Day {
    int64_t bills = 0;
    double net = 0, credit = 0;
};

// The day's final invoices as sales history lists them.
Day listed(Api& api, const std::string& day) {
    const Reply r = api.get("/sales?from=" + day + "&to=" + day + "&status=final&document_type=invoice&per_page=500");
    EXPECT_EQ(r.status, 200) << r.body.dump();
    Day d;
    for (const json& sale : r.body["data"]) {
        ++d.bills;
        d.net += num(sale["net_amount"]);
        d.credit += credit_put_on_account(sale);
    }
    EXPECT_EQ(num(r.body["total"]), d.bills) << day;
    return d;
}

// Each summary of `day` (the dashboard's tiles only for today) against sales history.
void expect_summaries_agree(Api& admin, const std::string& day, bool today, const std::string& label) {
    SCOPED_TRACE(label + ", " + day);
    const Day bills = listed(admin, day);
    json close = data_of(admin, "/day-close?date=" + day)["summary"]["sales"];
    EXPECT_EQ(num(close["bills"]), bills.bills);
    EXPECT_NEAR(num(close["net"]), bills.net, 0.005);
    EXPECT_NEAR(num(close["credit"]), bills.credit, 0.005);

    json reg = data_of(admin, "/reports/sales-register?from=" + day + "&to=" + day);
    EXPECT_EQ(static_cast<int64_t>(reg["rows"].size()), bills.bills);
    EXPECT_NEAR(num(reg["totals"]["net"]), bills.net, 0.005);

    json daily = data_of(admin, "/samarth-reports/daily-sales-report?from=" + day + "&to=" + day);
    EXPECT_EQ(num(daily["totals"]["bills"]), bills.bills);
    EXPECT_NEAR(num(daily["totals"]["amount"]), bills.net, 0.005);

    json dash = data_of(admin, "/dashboard");
    bool charted = false;
    for (const json& point : dash["sales_trend"])
        if (point["date"] == day) {
            charted = true;
            EXPECT_NEAR(num(point["sales"]), bills.net, 0.005);
        }
    EXPECT_TRUE(charted) << dash["sales_trend"].dump();
    if (today) {
        EXPECT_EQ(num(dash["cards"]["today_bills"]), bills.bills);
        EXPECT_NEAR(num(dash["cards"]["today_sales"]), bills.net, 0.005);
    }
}

void expect_last_days_agree(DemoShop& shop, const std::string& label) {
    Api admin = shop.signed_in("admin@example.com");
    const std::string today = shop.shop_now().today;
    for (int back = 0; back < 3; ++back) expect_summaries_agree(admin, add_days(today, -back), back == 0, label);
}

TEST(SummariesAgree, AfterEverySeededFlavour) {
    struct Flavour {
        const char* name;
        std::function<void(Options&)> adjust;
    };
    const Flavour flavours[] = {
        {"the demo shop", {}},
        {"a new shop", [](Options& o) { o.empty_shop = true; }},
        {"a busy shop with e-invoices", [](Options& o) {
             o.seed_sales = 30;
             o.einvoice_mode = "manual";
         }},
        {"the console's shops", [](Options& o) { o.seed = "console"; }},
    };
    for (const Flavour& f : flavours) {
        DemoShop shop(f.adjust);
        expect_last_days_agree(shop, f.name);
    }
}

// Bills written by any path (here straight into the store, then changed and removed there) are
// counted by every summary as their stored bodies say, a bill from before document types and one
// with a null type as invoices, a cancelled one only as cancelled, a quotation nowhere.
TEST(SummariesAgree, BillsWrittenChangedAndRemovedInTheStoreAreCountedAsStored) {
    DemoShop shop;
    Api admin = shop.signed_in("admin@example.com");
    const std::string day = add_days(shop.shop_now().today, -4);
    // Bills and net as each summary gives them, and the day close's cancelled bills.
    auto figures = [&] {
        const json close = data_of(admin, "/day-close?date=" + day)["summary"]["sales"];
        const json reg = data_of(admin, "/reports/sales-register?from=" + day + "&to=" + day);
        const json daily = data_of(admin, "/samarth-reports/daily-sales-report?from=" + day + "&to=" + day);
        const json dash = data_of(admin, "/dashboard");
        double charted = -1;
        for (const json& point : dash["sales_trend"])
            if (point["date"] == day) charted = num(point["sales"]);
        return std::vector<double>{num(close["bills"]), num(close["net"]), static_cast<double>(reg["rows"].size()),
                                   num(reg["totals"]["net"]), num(daily["totals"]["bills"]), num(daily["totals"]["amount"]),
                                   charted, num(close["cancelled"]),
                                   num(close["by_mode"].value("cash", json::object()).value("amount", json()))};
    };
    auto expect_moved = [](const std::vector<double>& from, const std::vector<double>& to, double bills, double net,
                           double cancelled, double cash, const std::string& label) {
        SCOPED_TRACE(label);
        for (size_t i : {0, 2, 4}) EXPECT_NEAR(to[i] - from[i], bills, 0.005) << i;
        for (size_t i : {1, 3, 5, 6}) EXPECT_NEAR(to[i] - from[i], net, 0.005) << i;
        EXPECT_NEAR(to[7] - from[7], cancelled, 0.005);
        EXPECT_NEAR(to[8] - from[8], cash, 0.005);
    };
    const std::vector<double> before = figures();
    const json cash = json::array({{{"mode", "cash"}, {"amount", 118}}});
    const json bodies[] = {
        {{"status", "final"}, {"bill_date", day}, {"net_amount", 118}, {"taxable_amount", 100}, {"cgst", 9}, {"sgst", 9},
         {"payments", cash}, {"invoice_no", "OLD-1"}, {"customer_name", "Ravi"}},
        {{"status", "final"}, {"document_type", nullptr}, {"bill_date", day}, {"net_amount", 59.5}, {"payments", json::array()}},
        {{"status", "cancelled"}, {"document_type", "invoice"}, {"bill_date", day}, {"net_amount", 40}, {"payments", cash}},
        {{"status", "final"}, {"document_type", "quotation"}, {"bill_date", day}, {"net_amount", 70}, {"payments", cash}},
    };
    std::vector<int64_t> ids;
    for (const json& body : bodies) ids.push_back(shop.add_record("sales", 1, body, 1));
    const std::vector<double> written = figures();
    expect_moved(before, written, 2, 177.5, 1, 118, "written in the store");

    shop.store().write([&](Db& db) {
        db.prepare("UPDATE records SET body = json_set(body, '$.status', 'cancelled') WHERE id = ?").bind(1, ids[0]).run();
        db.prepare("DELETE FROM records WHERE id = ?").bind(1, ids[1]).run();
    });
    expect_moved(before, figures(), 0, 0, 2, 0, "changed and removed in the store");
}

TEST(SummariesAgree, TheDemoBillIsATodaysFinalInvoice) {
    DemoShop shop;
    Api admin = shop.signed_in("admin@example.com");
    const Reply r = admin.get("/sales?search=INV-000001");
    ASSERT_EQ(r.status, 200) << r.body.dump();
    ASSERT_EQ(r.body["data"].size(), 1u) << r.body.dump();
    const json& sale = r.body["data"][0];
    EXPECT_EQ(sale["status"], "final");
    EXPECT_EQ(sale["document_type"], "invoice");
    EXPECT_EQ(sale["bill_date"], shop.shop_now().today);
    ASSERT_TRUE(sale["items"].is_array() && sale["items"].size() == 1u) << sale.dump();
    EXPECT_GT(num(sale["net_amount"]), 0);
    EXPECT_NEAR(num(sale["paid_amount"]), num(sale["net_amount"]), 0.005);
    EXPECT_EQ(sale["customer_name"], "Walk-in Regular");
    EXPECT_FALSE(sale.contains("lines")) << "the seed's own shape is not stored";
}

// A day at the counter: a bill of every mode, two bills wholly on credit, a split with credit,
// one part paid on a customer's account, a quotation, a cancelled bill, a return, the day
// closed. The cash scroll's credit bills are the bills its "2 Credit" filter shows, and the
// day's credit sales what those bills put on account.
TEST(SummariesAgree, AScriptedDayReadsTheSameEverywhere) {
    DemoShop shop;
    const int64_t item = shop.add_record("items", 1, {{"name", "Daycillin 500"}, {"gst_rate", 12}, {"is_active", true}});
    const int64_t batch = shop.add_record("batches", 1,
                                          {{"item_id", item}, {"batch_no", "DAY-1"}, {"expiry_date", "2031-01-31"},
                                           {"quantity", 1000}, {"mrp", 600}, {"sale_rate", 500}},
                                          1);
    const int64_t customer = shop.add_record("customers", 1, {{"name", "Meena Iyer"}, {"is_active", true}});
    Api admin = shop.signed_in("admin@example.com");
    const std::string today = shop.shop_now().today;
    expect_summaries_agree(admin, today, true, "the demo shop before the day");

    json start = data_of(admin, "/day-close?date=" + today)["summary"]["sales"];
    const Reply opened = admin.post("/shifts", {{"opening_cash", 1000}, {"counter_name", nullptr}});
    ASSERT_EQ(opened.status, 201) << opened.body.dump();
    const std::string shift = "/shifts/" + opened.body["data"]["id"].dump();

    auto pay = [](const char* mode, double amount) {
        return json{{"mode", mode}, {"amount", amount}, {"reference", std::string(mode) == "cash" ? json() : json("R1")}};
    };
    struct Sale {
        double rate;
        json payments;
        bool on_account;  // a customer's bill
        const char* type;
    };
    const Sale sales[] = {
        {500, {pay("cash", 500)}, false, "invoice"},
        {400, {pay("upi", 400)}, false, "invoice"},
        {300, {pay("card", 300)}, false, "invoice"},
        {200, {pay("wallet", 200)}, false, "invoice"},
        {250, {pay("bank", 250)}, false, "invoice"},
        {350, {pay("cheque", 350)}, false, "invoice"},
        {271, {pay("credit", 271)}, true, "invoice"},
        {271, {pay("credit", 271)}, true, "invoice"},
        {500, {pay("cash", 200), pay("credit", 300)}, true, "invoice"},
        {500, {pay("cash", 100)}, true, "invoice"},
        {450, {pay("cash", 450)}, false, "quotation"},
        {150, {pay("cash", 150)}, false, "invoice"},  // cancelled below
    };
    std::vector<json> booked;
    int n = 700;
    for (const Sale& s : sales) {
        json b = bill(uuid_of(n++), json::array({line(item, batch, 1, s.rate)}), 0);
        b["bill_date"] = today;
        b["payments"] = s.payments;
        b["document_type"] = s.type;
        if (s.on_account) b["customer_id"] = customer;
        const Reply r = admin.post("/sales", b);
        ASSERT_EQ(r.status, 201) << r.body.dump();
        booked.push_back(r.body["data"]);
    }
    const Reply cancelled = admin.post("/sales/" + booked.back()["id"].dump() + "/cancel", {{"reason", "Keyed twice"}});
    ASSERT_LT(cancelled.status, 300) << cancelled.body.dump();
    const Reply back = admin.post("/sales/" + booked[0]["id"].dump() + "/returns",
                                  {{"refund_mode", "cash"}, {"items", {{{"sale_item_id", 1}, {"quantity", 1}}}}});
    ASSERT_EQ(back.status, 201) << back.body.dump();

    // Credit: 271 + 271 + 300 and the 400 left unpaid on the customer's account.
    const json close = data_of(admin, "/day-close?date=" + today)["summary"]["sales"];
    EXPECT_NEAR(num(close["credit"]) - num(start["credit"]), 1242, 0.005);
    EXPECT_EQ(num(close["by_mode"]["credit"]["count"]) - num(start["by_mode"]["credit"]["count"]), 3);
    EXPECT_NEAR(num(close["by_mode"]["credit"]["amount"]) - num(start["by_mode"]["credit"]["amount"]), 842, 0.005);
    EXPECT_EQ(num(close["cancelled"]) - num(start["cancelled"]), 1);

    const json details = data_of(admin, shift + "/details");
    const json rows = data_of(admin, shift + "/bills");
    int64_t credit_rows = 0, counted = 0;
    for (const json& row : rows) {
        if (row["status"] == "cancelled") continue;
        ++counted;
        for (const json& mode : row["modes"])
            if (mode == "credit") ++credit_rows;
    }
    EXPECT_EQ(num(details["bills"]["credit_bills"]), 4);
    EXPECT_EQ(num(details["bills"]["credit_bills"]), credit_rows);
    EXPECT_EQ(num(details["bills"]["count"]), counted);
    EXPECT_EQ(num(details["bills"]["count"]), 10);
    EXPECT_EQ(num(details["bills"]["cancelled"]), 1);
    expect_summaries_agree(admin, today, true, "the day at the counter");

    const Reply closed = admin.post("/day-close", {{"date", today}, {"notes", nullptr}, {"counted_cash", 0}});
    ASSERT_LT(closed.status, 300) << closed.body.dump();
    expect_summaries_agree(admin, today, true, "the closed day");
}

}  // namespace summaries_agree_test
