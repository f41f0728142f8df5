// Counter sales booked by client_uuid, over a real loopback socket on the demo shop.
#include <httplib.h>

#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "crypto.h"
#include "sales_support.h"

namespace sales_test {

using namespace devserver;
using namespace devserver::testing;

// Batch A starts with 4 units, so a sale of 3 leaves 1 and a real second booking of 3 could not
// fit. The repeat therefore succeeds only if the client_uuid is looked up before the shelf is
// checked. The rate already includes GST: 3 × 56 is the whole net amount.
TEST(Sales, BooksAnInvoiceOnceAndLowersItsBatches) {
    SalesShop shop;
    Api api = shop.signed_in("admin@example.com");
    // 56 × 3 at 12 % GST: 168.
    auto r = api.post("/sales", bill(uuid_of(1), json::array({line(shop.item, shop.batch_a, 3)}), 168));
    ASSERT_EQ(r.status, 201) << r.body.dump();
    // Copied out because the id is compared again after the second request.
    const json sale = r.body["data"];
    EXPECT_FALSE(r.body["duplicate"].get<bool>());
    EXPECT_EQ(sale["net_amount"], 168);
    EXPECT_EQ(sale["client_uuid"], uuid_of(1));
    EXPECT_EQ(sale["source"], "counter");
    // rfind with position 0 tests for a prefix. The 2027 matches the year of the bill_date that
    // bill() sends.
    EXPECT_TRUE(sale["invoice_no"].get<std::string>().rfind("SALE-2027-", 0) == 0) << sale["invoice_no"];
    EXPECT_TRUE(sale["bill_no"].is_string());
    EXPECT_EQ(shop.quantity_of(shop.batch_a), 1);

    // The same client_uuid again, even with another body and a shelf that no longer holds
    // it, answers the stored sale.
    auto again = api.post("/sales", bill(uuid_of(1), json::array({line(shop.item, shop.batch_a, 3)}), 168));
    // A first booking answers 201 and a repeat 200, with the duplicate flag telling the same, so a
    // till can treat both as booked.
    ASSERT_EQ(again.status, 200) << again.body.dump();
    EXPECT_TRUE(again.body["duplicate"].get<bool>());
    EXPECT_EQ(again.body["data"]["id"], sale["id"]);
    EXPECT_EQ(shop.quantity_of(shop.batch_a), 1);

    // The list finds the sale by the same key, and one row shows that the repeat stored no second
    // sale.
    auto list = api.get("/sales?client_uuid=" + uuid_of(1));
    ASSERT_EQ(list.status, 200) << list.body.dump();
    ASSERT_EQ(list.body["data"].size(), 1u);
    EXPECT_EQ(list.body["data"][0]["client_uuid"], uuid_of(1));
}

// The quotation asks for all 4 units of batch A, so any stock movement would show as a lower
// quantity.
TEST(Sales, QuotationsMoveNoStockAndTakeNoBillNumber) {
    SalesShop shop;
    Api api = shop.signed_in("admin@example.com");
    json q = bill(uuid_of(2), json::array({line(shop.item, shop.batch_a, 4)}), 224);
    q["document_type"] = "quotation";
    auto r = api.post("/sales", q);
    ASSERT_EQ(r.status, 201) << r.body.dump();
    EXPECT_TRUE(r.body["data"]["bill_no"].is_null());
    EXPECT_EQ(shop.quantity_of(shop.batch_a), 4);
    // A flagship bill may even go past the shelf.
    json f = bill(uuid_of(3), json::array({line(shop.item, shop.batch_a, 9)}), 504);
    // 9 units against a shelf of 4 would be refused as an invoice. This document type is booked
    // and leaves the 4 untouched.
    f["document_type"] = "flagship";
    EXPECT_EQ(api.post("/sales", f).status, 201);
    EXPECT_EQ(shop.quantity_of(shop.batch_a), 4);
}

// Every case starts from a bill that would pass and breaks one thing, so the field named in the
// refusal points at that change. The last part books a valid bill to show that the scheme itself
// works.
TEST(Sales, RefusesWhatTheCounterWouldNotSend) {
    SalesShop shop;
    // The scheme has to exist before the cases run, since both the refused and the accepted free
    // units are measured against it.
    shop.add_record("schemes", 1,
                    {{"name", "10+1"}, {"type", "item"}, {"is_active", true}, {"item_id", shop.item}, {"buy_qty", 10},
                     {"free_qty", 1}});
    Api api = shop.signed_in("admin@example.com");
    // The uuids count up from 101, one per case, so no case can be answered as a duplicate of
    // another. The unchanged bill is 2 × 56 = 112 in cash.
    expect_refused_on_field(shop, api, {
        {"not a uuid", [](json& b) { b["client_uuid"] = "abc"; }, "client_uuid"},
        {"rate 0", [](json& b) { b["items"][0]["rate"] = 0; }, "items.0.rate"},
        {"discount above 100", [](json& b) { b["items"][0]["discount_percent"] = 100.5; }, "items.0.discount_percent"},
        {"no items", [](json& b) { b["items"] = json::array(); }, "items"},
        {"free beyond the scheme", [](json& b) {
             // 19 units earn one free unit under 10+1, as the second ten is not complete, so 2 is
             // one too many. The payment is raised to 19 × 56 = 1064 to keep the money right and
             // leave free_qty as the sole error.
             b["items"][0]["quantity"] = 19;
             b["items"][0]["free_qty"] = 2;
             b["payments"][0]["amount"] = 1064;
         }, "items.0.free_qty"},
        {"more points than held", [&](json& b) {
             // The customer holds 300 points, so 301 is the smallest excess. Without a customer on
             // the bill the refusal could be about the missing customer instead.
             b["customer_id"] = shop.customer;
             b["redeem_points"] = 301;
         }, "redeem_points"},
        {"non-cash beyond the bill", [](json& b) { b["payments"] = json::array({{{"mode", "upi"}, {"amount", 200}}}); }, "payments"},
        {"walk-in left unpaid", [](json& b) { b["payments"][0]["amount"] = 100; }, "customer_id"},
        {"walk-in on credit", [](json& b) { b["payments"] = json::array({{{"mode", "credit"}, {"amount", 112}}}); }, "customer_id"},
        {"batch of another item", [&](json& b) {
             // The batch is created when the case runs. Its 5 units cover the 2 on the bill, so
             // stock cannot be the reason for the refusal, just the item it belongs to.
             b["items"][0]["batch_id"] = shop.add_record("batches", 1, {{"item_id", 999999}, {"quantity", 5}}, 1);
         }, "items.0.batch_id"},
    }, 101);
    // The scheme's own free units pass: 19 gives 1.
    json ok = bill(uuid_of(200), json::array({line(shop.item, shop.batch_b, 19)}), 1064);
    ok["items"][0]["free_qty"] = 1;
    EXPECT_EQ(api.post("/sales", ok).status, 201);
    // 100 - 19 sold - 1 free = 80. The free unit leaves the shelf too, and the figure also shows
    // that none of the refused bills took stock from batch B.
    EXPECT_EQ(shop.quantity_of(shop.batch_b), 80);
}

// Each line of 3 fits the shelf of 4 by itself, but together they need 6. A check made line by
// line would let the bill through.
TEST(Sales, CountsEveryLineOfABatchAgainstItsShelf) {
    SalesShop shop;
    Api api = shop.signed_in("admin@example.com");
    auto r = api.post("/sales", bill(uuid_of(4), json::array({line(shop.item, shop.batch_a, 3), line(shop.item, shop.batch_a, 3)}), 336));
    ASSERT_EQ(r.status, 422) << r.body.dump();
    // The shortage is reported on the first line of the batch, with the whole stock rather than
    // what the other line leaves.
    EXPECT_EQ(r.body["errors"]["items.0.quantity"][0], "Only 4 in stock (batch TA-1)");
    json with_free = bill(uuid_of(5), json::array({line(shop.item, shop.batch_a, 4)}), 224);
    // The 4+1 scheme makes the free unit legitimate, so what remains to refuse is the shelf: 4
    // sold + 1 free = 5 against 4.
    shop.add_record("schemes", 1,
                    {{"name", "4+1"}, {"type", "item"}, {"is_active", true}, {"item_id", shop.item}, {"buy_qty", 4},
                     {"free_qty", 1}});
    with_free["items"][0]["free_qty"] = 1;
    EXPECT_EQ(api.post("/sales", with_free).status, 422);
    // Neither refused bill may leave a partial deduction behind.
    EXPECT_EQ(shop.quantity_of(shop.batch_a), 4);
}

// 3 × 56 = 168, less 120 points worth 1 each, leaves 48 to pay in cash. The customer's 300 points
// drop to 180.
TEST(Sales, SpendsLoyaltyPointsAsABillDiscount) {
    SalesShop shop;
    Api api = shop.signed_in("admin@example.com");
    json b = bill(uuid_of(6), json::array({line(shop.item, shop.batch_b, 3)}), 48);
    b["customer_id"] = shop.customer;
    b["redeem_points"] = 120;
    auto r = api.post("/sales", b);
    ASSERT_EQ(r.status, 201) << r.body.dump();
    EXPECT_EQ(r.body["data"]["net_amount"], 48);
    EXPECT_EQ(shop.points(), 180);
}

// A point is worth the shop's stored `loyalty_point_value` as it stands, read with the same
// defaults whatever the settings hold: missing or null is 1, text reads as a number, anything
// else is worth nothing.
TEST(Sales, APointIsWorthTheStoredPointValue) {
    SalesShop shop;
    Api api = shop.signed_in("admin@example.com");
    // The settings are the raw JSON text stored for the company, and redeem_value is what ten
    // points must be worth under them.
    struct Case {
        const char* settings;
        double redeem_value;
    };
    // Ten points at 0.5 give 5 and at "2" give 20. The array in the last case is valid JSON
    // without the key, so it counts as missing and gives 10, unlike true or an object under the
    // key, which give 0.
    const std::vector<Case> cases = {
        {R"({"loyalty_point_value": 0.5})", 5},  {R"({"loyalty_point_value": "2"})", 20},
        {R"({"loyalty_point_value": null})", 10}, {R"({"other": 3})", 10},
        {R"({"loyalty_point_value": true})", 0},  {R"({"loyalty_point_value": {"a": 1}})", 0},
        {"[0.5]", 10},
    };
    int n = 300;
    for (const Case& c : cases) {
        // The settings change between bills while the server keeps running, so a point value
        // remembered from an earlier case would fail the next one.
        shop.store().write([&](Db& db) { db.prepare("UPDATE companies SET settings = ? WHERE id = 1").bind(1, std::string(c.settings)).run(); });
        // The bill is 56 and ten points cover at most 20 of it, with no payment for the rest. That
        // needs a named customer, because a walk-in may not leave a bill unpaid. The seven cases
        // spend at most 70 of the 300 points.
        json b = bill(uuid_of(++n), json::array({line(shop.item, shop.batch_b, 1)}), 0);
        b["customer_id"] = shop.customer;
        b["payments"] = json::array();
        b["redeem_points"] = 10;
        auto r = api.post("/sales", b);
        ASSERT_EQ(r.status, 201) << c.settings << ": " << r.body.dump();
        EXPECT_EQ(r.body["data"]["redeem_value"], c.redeem_value) << c.settings;
    }
}

// One request carries four bills with four different outcomes, and the answers must line up with
// the bills by position.
TEST(Sales, SyncAnswersEachBillInOrder) {
    SalesShop shop;
    Api api = shop.signed_in("admin@example.com");
    // Booked beforehand through the single endpoint, so the sync below meets this client_uuid as a
    // duplicate.
    ASSERT_EQ(api.post("/sales", bill(uuid_of(10), json::array({line(shop.item, shop.batch_b, 1)}), 56)).status, 201);
    // The last argument of line() is the rate, here 0, which makes the bill invalid whatever the
    // stock.
    json bad = bill(uuid_of(12), json::array({line(shop.item, shop.batch_b, 1, 0)}), 56);
    auto r = api.post("/sales/sync",
                      {{"sales", json::array({bill(uuid_of(10), json::array({line(shop.item, shop.batch_b, 1)}), 56),
                                              bill(uuid_of(11), json::array({line(shop.item, shop.batch_b, 2)}), 112), bad,
                                              bill(uuid_of(13), json::array({line(shop.item, shop.batch_a, 9)}), 504)})}});
    // A bad bill does not fail the request: the reply is 200 and bill 13 is still judged after
    // bill 12 is refused.
    ASSERT_EQ(r.status, 200) << r.body.dump();
    std::vector<std::string> statuses;
    for (const json& x : r.body["data"]) statuses.push_back(x["status"]);
    // A malformed bill is "invalid", while a well-formed one that the shelf cannot meet is
    // "conflict": 9 units against the 4 in batch A.
    EXPECT_EQ(statuses, (std::vector<std::string>{"duplicate", "created", "invalid", "conflict"}));
    EXPECT_EQ(r.body["data"][2]["error"], "Rate must be more than 0");
    EXPECT_EQ(r.body["data"][3]["error"], "Only 4 in stock (batch TA-1)");
    EXPECT_TRUE(r.body["data"][1]["invoice_no"].is_string());

    // 21 bills are refused as a whole request. Batch B still holds 97 units, enough for all of
    // them, so the size of the list is what fails.
    json many = json::array();
    for (int i = 0; i < 21; ++i) many.push_back(bill(uuid_of(300 + i), json::array({line(shop.item, shop.batch_b, 1)}), 56));
    EXPECT_EQ(api.post("/sales/sync", {{"sales", many}}).status, 422);
}

// Before a device forgets a bill it asks whether the server booked its client_uuid.
TEST(Sales, ReadByClientUuidIsExactAndScopedLikeTheList) {
    SalesShop shop;
    Api admin = shop.signed_in("admin@example.com");
    int64_t camp = 0;
    // Held in a variable because the loop takes a reference into the body, which would dangle if
    // the reply were a temporary.
    const Reply branches = admin.get("/branches");
    for (const auto& b : branches.body["data"])
        if (b["name"] == "Camp Branch") camp = b["id"];
    ASSERT_GT(camp, 0);
    ASSERT_EQ(admin.post("/sales", bill(uuid_of(40), json::array({line(shop.item, shop.batch_b, 1)}), 56)).status, 201);
    const std::string booked = uuid_of(40);

    Api cashier = shop.signed_in("cashier@example.com");
    Api camp_admin = shop.signed_in("admin@example.com");
    // The same user as admin, told apart by this header alone, so a missing hit below comes from
    // the branch and not from rights.
    camp_admin.extra.emplace("X-Branch-Id", std::to_string(camp));
    // The cases point at the Api objects above, which must outlive the loop.
    struct Case {
        const char* name;
        Api* who;
        std::string query;
        size_t hits;
    };
    // The cashier finds a bill that the admin booked, so the scope is not the user. The pattern's
    // %25 is a URL-encoded percent sign: the server receives the first eight characters followed
    // by %, which a LIKE comparison would match.
    const std::vector<Case> cases = {
        {"the counter that booked it", &cashier, booked, 1},
        {"another branch of the company", &camp_admin, booked, 0},
        {"a uuid never booked", &cashier, uuid_of(41), 0},
        {"a prefix of the booked one", &cashier, booked.substr(0, 8), 0},
        {"a pattern", &cashier, booked.substr(0, 8) + "%25", 0},
    };
    for (const auto& c : cases) {
        auto r = c.who->get("/sales?per_page=1&client_uuid=" + c.query);
        ASSERT_EQ(r.status, 200) << c.name << ": " << r.body.dump();
        ASSERT_EQ(r.body["data"].size(), c.hits) << c.name;
        if (c.hits) {
            EXPECT_EQ(r.body["data"][0]["client_uuid"], booked) << c.name;
            EXPECT_TRUE(r.body["data"][0]["invoice_no"].is_string()) << c.name;
        }
    }
    // Another company never sees it.
    shop.add_company("OTHER");
    shop.add_user("other@example.com", {"sales.create"}, 2);
    Api other = shop.signed_in("other@example.com");
    EXPECT_TRUE(other.get("/sales?client_uuid=" + booked).body["data"].empty());
}

// Eight tills race to send the same twenty bills. However the requests interleave, each
// client_uuid must be reported as created once, and stock, points and bill numbers must agree with
// twenty bookings.
TEST(Sales, ManyTillsSendingTheSameBillsBookEachOnce) {
    SalesShop shop;
    std::vector<json> bills;
    for (int i = 0; i < 20; ++i) {
        // 2 × 56 = 112, less 2 points, leaves 110 in cash. Spending points puts the customer's
        // balance into the race along with the stock.
        json b = bill(uuid_of(500 + i), json::array({line(shop.item, shop.batch_b, 2)}), 110);
        b["customer_id"] = shop.customer;
        b["redeem_points"] = 2;
        bills.push_back(b);
    }
    std::mutex m;
    std::map<std::string, int> created;
    const std::string token = shop.signed_in("admin@example.com").token;
    std::vector<std::thread> tills;
    // t is captured by value because the loop changes it while threads run. The rest is captured
    // by reference and stays alive until the joins.
    for (int t = 0; t < 8; ++t)
        tills.emplace_back([&, t] {
            Api api(shop.port());
            api.token = token;
            // Even tills post bills one at a time and odd tills send them in one sync, so both
            // paths compete for the same uuids.
            if (t % 2 == 0) {
                for (const json& b : bills) {
                    auto r = api.post("/sales", b);
                    // Locked after the reply has arrived: the mutex guards the shared map, and
                    // holding it during the request would make the tills take turns.
                    std::lock_guard lock(m);
                    if (r.status == 201) ++created[b["client_uuid"]];
                }
            } else {
                auto r = api.post("/sales/sync", {{"sales", bills}});
                std::lock_guard lock(m);
                for (const json& x : r.body["data"])
                    if (x["status"] == "created") ++created[x["client_uuid"]];
            }
        });
    // After the joins no thread writes to the map, so it is read without the lock.
    for (auto& t : tills) t.join();
    ASSERT_EQ(created.size(), 20u);
    for (const auto& [uuid, n] : created) EXPECT_EQ(n, 1) << uuid;
    // Twenty bills of 2 units take 40 from 100, and 2 points each take 40 from 300. A double
    // booking would push either figure lower.
    EXPECT_EQ(shop.quantity_of(shop.batch_b), 60);
    EXPECT_EQ(shop.points(), 260);
    Api api = shop.signed_in("admin@example.com");
    auto list = api.get("/sales?per_page=100&document_type=invoice");
    std::set<std::string> numbers;
    // Sales without a client_uuid are skipped, which leaves the bills sent here. The set folds
    // equal numbers together, so a size of 20 means no two bills share one.
    for (const json& s : list.body["data"])
        if (s.value("client_uuid", json()).is_string()) numbers.insert(s["bill_no"].get<std::string>());
    EXPECT_EQ(numbers.size(), 20u);
}

TEST(Sales, RepeatAndOrderBillsComeWithTodaysBatches) {
    SalesShop shop;
    Api api = shop.signed_in("admin@example.com");
    auto r = api.post("/sales", bill(uuid_of(20), json::array({line(shop.item, shop.batch_b, 2)}), 112));
    ASSERT_EQ(r.status, 201);
    auto lines = api.get("/sales/" + std::to_string(r.body["data"]["id"].get<int64_t>()) + "/repeat-lines");
    ASSERT_EQ(lines.status, 200) << lines.body.dump();
    EXPECT_EQ(lines.body["data"]["lines"][0]["quantity"], 2);
    EXPECT_EQ(lines.body["data"]["lookup"][0]["id"], shop.item);
    EXPECT_EQ(lines.body["data"]["invoice_no"], r.body["data"]["invoice_no"]);

    // Picks the first two pending orders by id, so the choice is repeatable. In the LIKE pattern
    // the final _ stands for one character.
    auto orders = shop.store().read([](Db& db) {
        std::vector<int64_t> ids;
        auto s = db.prepare("SELECT id FROM records WHERE collection = 'orders' AND json_extract(body, '$.order_no') LIKE 'ORD-%-00000_' "
                            "AND json_extract(body, '$.status') = 'pending' ORDER BY id LIMIT 2");
        while (s.step()) ids.push_back(s.int64(0));
        return ids;
    });
    ASSERT_EQ(orders.size(), 2u);
    auto order = api.get("/orders/" + std::to_string(orders[1]) + "/bill-lines");
    ASSERT_EQ(order.status, 200) << order.body.dump();
    // A line whose product matches no item is handed back under its name instead of being dropped.
    EXPECT_EQ(order.body["data"]["unmatched"][0]["name"], "Herbal cough syrup (not stocked)");
    const std::string billed = "/orders/" + std::to_string(orders[1]) + "/billed";
    EXPECT_EQ(api.post(billed, {{"sale_id", r.body["data"]["id"]}}).status, 200);
    // Marking the order billed is not repeatable: the same sale sent a second time is refused,
    // unlike a repeated sale.
    EXPECT_EQ(api.post(billed, {{"sale_id", r.body["data"]["id"]}}).status, 422);
}

// The expected totals come from a shared fixture file, and each bill in it is posted and compared
// figure by figure.
TEST(Sales, StoresTheTotalsThePageComputes) {
    std::ifstream in(QV_SALE_BILLS_FIXTURE);
    const json fixture = json::parse(in);
    SalesShop shop;
    Api api = shop.signed_in("admin@example.com");
    int n = 900;
    // One item per GST rate, reused by later lines and bills. A double works as key because equal
    // rates in the file parse to the same value.
    std::map<double, int64_t> item_at_rate;
    for (const json& b : fixture["bills"]) {
        json items = json::array();
        for (const json& l : b["lines"]) {
            const double gst = l["gst_rate"].get<double>();
            if (!item_at_rate.count(gst))
                item_at_rate[gst] = shop.add_record("items", 1, {{"name", "GST " + std::to_string(gst)}, {"gst_rate", gst}});
            const int64_t item = item_at_rate[gst];
            // A new batch of 1000 for each line keeps earlier lines from using up its stock.
            const int64_t batch = shop.add_record(
                "batches", 1, {{"item_id", item}, {"batch_no", "FX"}, {"quantity", 1000}, {"mrp", 500}, {"sale_rate", 100}}, 1);
            items.push_back({{"item_id", item}, {"batch_id", batch}, {"quantity", l["quantity"]},
                             {"free_qty", l.value("free_qty", 0)}, {"rate", l["rate"]},
                             {"discount_percent", l["discount_percent"]}});
        }
        // Paid in cash at the expected net, so a walk-in bill leaves nothing owing.
        json body = bill(uuid_of(++n), items, b["expected"]["net"].get<double>());
        body["bill_discount"] = b["bill_discount"];
        // Points need a customer, so one is set just for bills that redeem. They all draw on the
        // same 300 points, which limits what the fixture's bills can redeem together.
        if (b["redeem_points"].get<double>() > 0) {
            body["customer_id"] = shop.customer;
            body["redeem_points"] = b["redeem_points"];
        }
        auto r = api.post("/sales", body);
        ASSERT_EQ(r.status, 201) << b["name"] << ": " << r.body.dump();
        const json& sale = r.body["data"];
        const json& want = b["expected"];
        EXPECT_EQ(sale["gross_amount"], want["gross"]) << b["name"];
        EXPECT_EQ(sale["item_discount"], want["item_discount"]) << b["name"];
        EXPECT_EQ(sale["bill_discount"], want["bill_discount"]) << b["name"];
        EXPECT_EQ(sale["taxable_amount"], want["taxable"]) << b["name"];
        // The fixture has one tax figure while the sale stores two halves. Adding them can leave a
        // floating-point residue, hence the tolerance where the other totals are compared exactly.
        EXPECT_NEAR(sale["cgst"].get<double>() + sale["sgst"].get<double>(), want["tax"].get<double>(), 1e-9) << b["name"];
        EXPECT_EQ(sale["round_off"], want["round_off"]) << b["name"];
        EXPECT_EQ(sale["net_amount"], want["net"]) << b["name"];
    }
}

}  // namespace sales_test
