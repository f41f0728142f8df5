// Returns against a bill and cancellations: what the server refuses before anything changes,
// refunds that add up to exactly what the bill took, stock back once however many counters
// send the same last units, and the rights checked before the body is read.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "rules/sale_math.h"
#include "sales_support.h"
#include "stock_support.h"

namespace bill_returns_test {

using namespace devserver;
using namespace devserver::testing;

// A bill of the shop's batch B booked through POST /sales; answers the stored sale.
json book(Api& api, int n, json body) {
    // EXPECT is used because the ASSERT macros return without a value and so fit only void
    // functions. After a refused booking the test therefore runs on, with whatever the reply held
    // under "data".
    auto r = api.post("/sales", body);
    EXPECT_EQ(r.status, 201) << n << ": " << r.body.dump();
    return r.body["data"];
}

// The bill is paid in full at 56 a unit, so 6 units carry a payment of 336. The number n picks the
// uuid and also labels a failed booking, so bills of one test use different numbers.
json cash_bill(SalesShop& shop, Api& api, int n, double quantity) {
    return book(api, n, bill(uuid_of(n), json::array({line(shop.item, shop.batch_b, quantity)}), quantity * 56));
}

json give_back(int64_t line_id, const json& quantity) { return {{"sale_item_id", line_id}, {"quantity", quantity}}; }

// Both path builders need a stored sale, since reading a missing key of a const json is undefined.
// The numeric id dumps as bare digits, which makes it fit for the path.
std::string returns_of(const json& sale) { return "/sales/" + sale["id"].dump() + "/returns"; }
std::string cancel_of(const json& sale) { return "/sales/" + sale["id"].dump() + "/cancel"; }

// This counts stored return records directly instead of asking a route, so a return that was half
// booked by a refused request would show. COUNT(*) yields one row even for an empty table, hence
// the unchecked step.
int64_t return_count(DemoShop& shop) {
    return shop.store().read([](Db& db) {
        auto s = db.prepare("SELECT COUNT(*) FROM records WHERE collection = 'sales_returns'");
        s.step();
        return s.int64(0);
    });
}

// The refusals share one shop and run in a row, so the sale must still have its 6 units open at
// the end. The full return that follows would fail if a refused request had used up part of them.
TEST(BillReturns, RefusesWhatTheBillCannotTakeAndChangesNothing) {
    SalesShop shop;
    Api admin = shop.signed_in("admin@example.com");
    const json sale = cash_bill(shop, admin, 1, 6);
    json quotation_body = bill(uuid_of(2), json::array({line(shop.item, shop.batch_b, 1)}), 56);
    quotation_body["document_type"] = "quotation";
    const json quotation = book(admin, 2, quotation_body);
    // Stock and movements are noted after both bookings, so that nothing but the refused requests
    // lies between these figures and the comparison below.
    const double stock = shop.quantity_of(shop.batch_b);
    const int64_t movements = movement_count(shop);

    struct Case {
        const char* name;
        std::string path;
        json body;
        int status;
        std::string message;
    };
    const std::string path = returns_of(sale);
    // A message is matched as a part of the reply, so "Only 6" is enough, and an empty one checks
    // the status alone. In the summed case 4 and 3 would each fit into the 6 sold, but 7 does not.
    // In the case about the body's id, that id names the returnable invoice while the path names
    // the quotation, so the quotation's refusal shows which one counted.
    const std::vector<Case> cases = {
        {"more than sold", path, {{"items", {give_back(1, 6.001)}}}, 422, "Only 6 of Testcillin 250 can be returned."},
        {"two entries of one line summed", path, {{"items", {give_back(1, 4), give_back(1, 3)}}}, 422, "Only 6"},
        {"a line of another bill", path, {{"items", {give_back(2, 1)}}}, 422, "This line is not on the bill."},
        {"no line id", path, {{"items", {{{"quantity", 1}}}}}, 422, "This line is not on the bill."},
        {"nothing returned", path, {{"items", {give_back(1, 0)}}}, 422, "Quantity must be more than 0"},
        {"a negative quantity", path, {{"items", {give_back(1, -2)}}}, 422, "Quantity must be more than 0"},
        {"a quantity in words", path, {{"items", {give_back(1, "two")}}}, 422, "Quantity must be more than 0"},
        {"no items", path, {{"items", json::array()}}, 422, "Add the returned items."},
        {"items not a list", path, {{"items", "all"}}, 422, "Add the returned items."},
        {"a refund by UPI", path, {{"items", {give_back(1, 1)}}, {"refund_mode", "upi"}}, 422, "The refund mode must be cash or credit note."},
        {"a long reason", path, {{"items", {give_back(1, 1)}}, {"reason", std::string(256, 'r')}}, 422, "The reason may have at most 255 characters."},
        {"a body that is a list", path, json::array({1}), 422, ""},
        {"a quotation", returns_of(quotation), {{"items", {give_back(1, 1)}}}, 422, "Only an invoice can be returned."},
        {"an unknown bill", "/sales/999999/returns", {{"items", {give_back(1, 1)}}}, 404, "Not found."},
        {"the path decides, not the body's id", returns_of(quotation), {{"id", sale["id"]}, {"items", {give_back(1, 1)}}}, 422, "Only an invoice"},
        {"a cancellation without a reason", cancel_of(sale), {{"reason", "   "}}, 422, "Give the reason for the cancellation."},
        {"a cancellation reason too long", cancel_of(sale), {{"reason", std::string(256, 'r')}}, 422, "The reason may have at most 255 characters."},
    };
    for (const Case& c : cases) {
        const Reply r = admin.post(c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body.dump();
        // The text is read through value with a default, so a reply object without a message fails
        // this case by name instead of stopping the run.
        EXPECT_NE(r.body.value("message", std::string()).find(c.message), std::string::npos) << c.name << ": " << r.body.dump();
    }
    // The three figures cover the return record, the stock movement and the batch quantity
    // separately, since a refusal could come after one of them was already written.
    EXPECT_EQ(return_count(shop), 0);
    EXPECT_EQ(movement_count(shop), movements);
    EXPECT_DOUBLE_EQ(shop.quantity_of(shop.batch_b), stock);

    // A page's decimal sum just above what is left is taken; the shelf gets back what was sold.
    const Reply ok = admin.post(path, {{"items", {give_back(1, 6.00005)}}, {"refund_mode", "credit_note"}, {"reason", " Rash "}});
    // The excess of 0.00005 is accepted here, while 0.001 too much was refused above, so the slack
    // lies between the two. The test stops on a failure because the lines below read the stored
    // return.
    ASSERT_EQ(ok.status, 201) << ok.body.dump();
    EXPECT_EQ(ok.body["data"]["kind"], "against_bill");
    EXPECT_EQ(ok.body["data"]["reason"], "Rash");
    EXPECT_DOUBLE_EQ(ok.body["data"]["amount"].get<double>(), sale["net_amount"].get<double>());
    // The comparison is tight enough to tell 6 from 6.00005, so the accepted quantity must have
    // been cut to what was sold before it reached the stock.
    EXPECT_DOUBLE_EQ(shop.quantity_of(shop.batch_b), stock + 6);
    const Reply again = admin.post(path, {{"items", {give_back(1, 0.001)}}});
    EXPECT_EQ(again.status, 422) << "a line fully returned before: " << again.body.dump();
    // This amount is no larger than the excess accepted a moment ago. It must still be refused, or
    // a fully returned line could be returned again in tiny steps.
    const Reply within_slack = admin.post(path, {{"items", {give_back(1, 0.00005)}}});
    EXPECT_EQ(within_slack.status, 422) << "nothing left, even within the slack: " << within_slack.body.dump();

    const json read = admin.get("/sales/" + sale["id"].dump()).body["data"];
    // The bill itself must also count 6 and not the 6.00005 that was sent, because later returns
    // are measured against this figure.
    EXPECT_DOUBLE_EQ(read["items"][0]["returned_qty"].get<double>(), 6);
    ASSERT_EQ(read["returns"].size(), 1u);
    EXPECT_EQ(read["returns"][0]["return_no"], ok.body["data"]["return_no"]);
    EXPECT_EQ(read["returns"][0]["refund_mode"], "credit_note");
}

// The prices are chosen so that shares do not divide evenly: 3 at 56 less 10 % is 151.20, and 2 at
// 41.37 less 5 % is about 78.60, before the bill discount and the points are spread. Rounding
// leftovers from the partial refunds must end up in the last one.
TEST(BillReturns, PartialReturnsOfADiscountedBillRefundExactlyWhatItTookAndCancelPutsBackTheRest) {
    SalesShop shop;
    Api admin = shop.signed_in("admin@example.com");
    // Two lines at 10 % and 5 % off, 7.33 off the bill and 5 points used, on the customer's account.
    json body = bill(uuid_of(1),
                     json::array({line(shop.item, shop.batch_b, 3, 56), line(shop.item, shop.batch_a, 2, 41.37)}), 0);
    body["items"][0]["discount_percent"] = 10;
    body["items"][1]["discount_percent"] = 5;
    body["customer_id"] = shop.customer;
    body["bill_discount"] = 7.33;
    body["redeem_points"] = 5;
    // An empty payment list leaves the whole net amount owed by the customer, so the refunds are
    // checked on a bill for which no money was handed over.
    body["payments"] = json::array();
    const json sale = book(admin, 1, body);
    ASSERT_TRUE(sale.is_object());
    const double net = sale["net_amount"].get<double>();
    // Using 5 points takes the customer from 300 to 295. The returns below do not give them back:
    // the second bill uses 10 and is expected to leave 285.
    EXPECT_DOUBLE_EQ(shop.points(), 295);
    const double stock_a = shop.quantity_of(shop.batch_a), stock_b = shop.quantity_of(shop.batch_b);

    const std::vector<json> returns = {{give_back(1, 1)}, {give_back(1, 1), give_back(2, 1)}, {give_back(1, 1), give_back(2, 1)}};
    double refunded = 0;
    for (size_t i = 0; i < returns.size(); ++i) {
        const Reply r = admin.post(returns_of(sale), {{"items", returns[i]}});
        ASSERT_EQ(r.status, 201) << i << ": " << r.body.dump();
        const double amount = r.body["data"]["amount"].get<double>();
        EXPECT_GT(amount, 0) << i;
        // Rounding the running sum after each addition keeps binary noise out of it. Otherwise a
        // correct total could land just above net and fail the next check.
        refunded = sale_math::round2(refunded + amount);
        EXPECT_LE(refunded, net) << "after return " << i;
        if (i == 0) {
            // One unit at 10 % off is 50.40, and the refund must stay below that because the unit
            // also carries part of the 7.33 and of the points.
            EXPECT_LT(amount, 56 * 0.9) << "the line's share of the bill discount and points stays with the shop";
        }
    }
    EXPECT_DOUBLE_EQ(refunded, net) << "the emptying return refunds exactly the rest";
    EXPECT_DOUBLE_EQ(shop.quantity_of(shop.batch_a), stock_a + 2);
    EXPECT_DOUBLE_EQ(shop.quantity_of(shop.batch_b), stock_b + 3);

    // Another bill, returned in part, then cancelled: only what is still out comes back.
    json second = bill(uuid_of(2), json::array({line(shop.item, shop.batch_b, 5)}), 0);
    second["customer_id"] = shop.customer;
    second["redeem_points"] = 10;
    second["payments"] = json::array();
    const json other = book(admin, 2, second);
    EXPECT_DOUBLE_EQ(shop.points(), 285);
    // The quantity is read after the 5 units were sold, so the return of 2 and the cancellation of
    // the remaining 3 must bring it up by exactly 5.
    const double before = shop.quantity_of(shop.batch_b);
    ASSERT_EQ(admin.post(returns_of(other), {{"items", {give_back(1, 2)}}}).status, 201);
    const Reply cancelled = admin.post(cancel_of(other), {{"id", other["id"]}, {"reason", "  Wrong customer  "}});
    ASSERT_EQ(cancelled.status, 200) << cancelled.body.dump();
    EXPECT_EQ(cancelled.body["data"]["status"], "cancelled");
    EXPECT_EQ(cancelled.body["data"]["cancel_reason"], "Wrong customer");
    EXPECT_DOUBLE_EQ(shop.quantity_of(shop.batch_b), before + 5) << "2 by the return, 3 by the cancellation";
    EXPECT_DOUBLE_EQ(shop.points(), 295) << "the points the bill used come back";

    // The baseline is taken after the successful cancellation. A second cancellation or a late
    // return that moved stock or points again would show against it.
    const int64_t movements = movement_count(shop);
    const Reply twice = admin.post(cancel_of(other), {{"reason", "again"}});
    EXPECT_EQ(twice.status, 422);
    EXPECT_EQ(twice.body["message"], "This bill is already cancelled.");
    EXPECT_EQ(admin.post(returns_of(other), {{"items", {give_back(1, 1)}}}).status, 422);
    EXPECT_EQ(movement_count(shop), movements);
    EXPECT_DOUBLE_EQ(shop.points(), 295);

    // A quotation took no stock: cancelling it changes only its status.
    json quote = bill(uuid_of(3), json::array({line(shop.item, shop.batch_b, 4)}), 224);
    quote["document_type"] = "quotation";
    const json quotation = book(admin, 3, quote);
    const Reply q = admin.post(cancel_of(quotation), {{"reason", "Not needed"}});
    ASSERT_EQ(q.status, 200) << q.body.dump();
    EXPECT_EQ(q.body["data"]["status"], "cancelled");
    // The baseline dates from before the quotation was booked, so this covers its booking as well
    // as its cancellation.
    EXPECT_EQ(movement_count(shop), movements);
}

// Of 5 units sold, 2 are returned first, which leaves 3. Each counter then asks for those 3, so
// any single request fits but no two do, and the server has to check and book as one step.
TEST(BillReturns, EightCountersReturningTheLastUnitsBookOneReturn) {
    SalesShop shop;
    Api admin = shop.signed_in("admin@example.com");
    const json sale = cash_bill(shop, admin, 1, 5);
    const double stock = shop.quantity_of(shop.batch_b);
    ASSERT_EQ(admin.post(returns_of(sale), {{"items", {give_back(1, 2)}}}).status, 201);
    // The vector has its full size before the threads start, so each thread writes its own element
    // and no lock is needed.
    std::vector<Reply> replies(8);
    {
        // Each thread gets its own signed-in client. The list is filled before the first thread
        // starts, because a later push_back could move the clients while they are in use.
        std::vector<Api> apis;
        for (int i = 0; i < 8; ++i) apis.push_back(shop.signed_in("admin@example.com"));
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] { replies[i] = apis[i].post(returns_of(sale), {{"items", {give_back(1, 3)}}}); });
        // Joining here ends the threads before their clients go out of scope and before the
        // replies are read.
        for (auto& t : threads) t.join();
    }
    int created = 0;
    for (const Reply& r : replies) {
        // The losing counters must get an ordinary refusal. A server error from a busy database
        // would also leave one return booked, but it fails here.
        EXPECT_TRUE(r.status == 201 || r.status == 422) << r.status << r.body.dump();
        created += r.status == 201;
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(return_count(shop), 2);
    // The 2 units from the first return and the 3 from the one winner make 5.
    EXPECT_DOUBLE_EQ(shop.quantity_of(shop.batch_b), stock + 5);
}

TEST(BillReturns, RightsAreCheckedBeforeAnythingChanges) {
    SalesShop shop;
    Api admin = shop.signed_in("admin@example.com");
    const json sale = cash_bill(shop, admin, 1, 2);
    // The two users split the rights: one may see and create bills but not return, the other may
    // return and nothing else.
    shop.add_user("viewer@example.com", {"sales.view", "sales.create"});
    shop.add_user("returner@example.com", {"sales.return"});
    Api viewer = shop.signed_in("viewer@example.com");
    Api returner = shop.signed_in("returner@example.com");
    const int64_t movements = movement_count(shop);

    EXPECT_EQ(viewer.post(returns_of(sale), {{"items", {give_back(1, 1)}}}).status, 403);
    // A body that cannot be parsed must still get 403. Any other status would mean that the body
    // was looked at before the right.
    EXPECT_EQ(viewer.send("POST", returns_of(sale), "not json").status, 403);
    EXPECT_EQ(viewer.post(cancel_of(sale), {{"reason", "x"}}).status, 403);
    EXPECT_EQ(returner.post(cancel_of(sale), {{"reason", "x"}}).status, 403) << "returning is not cancelling";
    EXPECT_EQ(movement_count(shop), movements);
    EXPECT_EQ(admin.get("/sales/" + sale["id"].dump()).body["data"]["status"], "final");
    // The same request that was refused to the viewer now succeeds, so sales.return suffices
    // without the right to view, and the refusals above left the unit returnable.
    EXPECT_EQ(returner.post(returns_of(sale), {{"items", {give_back(1, 1)}}}).status, 201);
}

TEST(BillReturns, TheDemoShopsSeededBillsAreInvoicesThatReturnAndCancel) {
    DemoShop shop;
    expect_ledger_holds(shop, "the seed");
    Api admin = shop.signed_in("admin@example.com");
    // The search may find other bills too, so the number is compared exactly among the first five
    // rows, and the bill is then fetched by id to get its full form with the lines.
    auto seeded = [&](const std::string& invoice_no) {
        const Reply list = admin.get("/sales?search=" + invoice_no + "&per_page=5");
        EXPECT_EQ(list.status, 200) << list.body.dump();
        for (const json& row : list.body["data"])
            if (row["invoice_no"] == invoice_no) return admin.get("/sales/" + row["id"].dump()).body["data"];
        ADD_FAILURE() << "no seeded bill " << invoice_no;
        return json::object();
    };
    const std::string today = shop.shop_now().today;
    for (const char* no : {"SALE-DEMO-0001", "SALE-DEMO-0002", "SALE-DEMO-0003"}) {
        const json sale = seeded(no);
        EXPECT_EQ(sale["document_type"], "invoice") << no;
        EXPECT_EQ(sale["status"], "final") << no;
        EXPECT_EQ(sale["bill_date"], today) << no;
        for (const json& line : sale["items"]) {
            ASSERT_TRUE(line["batch_id"].is_number_integer()) << no << ": " << line.dump();
            // Dates written as year, month and day sort as text in calendar order, so a string
            // comparison is enough. A batch that expires today does not pass.
            EXPECT_GT(line["expiry_date"].get<std::string>(), today) << no << " sells from an unexpired batch";
            // A batch's movements can belong to other documents, so they are narrowed by type and
            // by bill id. The count of one per line relies on no seeded bill selling the same
            // batch on two lines.
            const json moves = movements_of(shop, line["batch_id"].get<int64_t>());
            int sold = 0;
            for (const json& m : moves)
                if (m["type"] == "sale" && m["reference_id"] == sale["id"]) {
                    EXPECT_DOUBLE_EQ(m["quantity"].get<double>(), -line["quantity"].get<double>()) << no;
                    ++sold;
                }
            EXPECT_EQ(sold, 1) << no << " line " << line["id"] << " left its batch once";
        }
    }

    // A return puts the line's units back into its batch and refunds no more than the bill took.
    const json interstate = seeded("SALE-DEMO-0002");
    const json& line = interstate["items"][0];
    const int64_t batch = line["batch_id"].get<int64_t>();
    const double before = quantity_of(shop, batch);
    const Reply back = admin.post(returns_of(interstate), {{"items", {give_back(line["id"].get<int64_t>(), 4)}}});
    ASSERT_EQ(back.status, 201) << back.body.dump();
    EXPECT_GT(back.body["data"]["amount"].get<double>(), 0);
    EXPECT_LE(back.body["data"]["amount"].get<double>(), interstate["net_amount"].get<double>());
    EXPECT_DOUBLE_EQ(quantity_of(shop, batch), before + 4);
    // The bill is fetched again because the copy held above dates from before the return.
    EXPECT_EQ(seeded("SALE-DEMO-0002")["items"][0]["returned_qty"], 4);

    // Cancelling puts back every line once.
    const json cash = seeded("SALE-DEMO-0001");
    // Quantities are summed by batch, so two lines of 2 and 3 from a batch now holding 10 would
    // expect 15. The stock on hand has to be added before the cancellation, or the returned units
    // would count twice.
    std::map<int64_t, double> expected;
    for (const json& l : cash["items"]) expected[l["batch_id"].get<int64_t>()] += l["quantity"].get<double>();
    for (auto& [id, q] : expected) q += quantity_of(shop, id);
    const Reply cancelled = admin.post(cancel_of(cash), {{"reason", "Entered twice"}});
    ASSERT_EQ(cancelled.status, 200) << cancelled.body.dump();
    for (const auto& [id, q] : expected) EXPECT_DOUBLE_EQ(quantity_of(shop, id), q) << "batch " << id;
    expect_ledger_holds(shop, "a return and a cancellation of seeded bills");
}

}  // namespace bill_returns_test
