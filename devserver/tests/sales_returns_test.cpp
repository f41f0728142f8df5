// Returns without a bill: the right checked before anything is read, every line's refusal,
// the stock put back through the ledger, consecutive numbers, the server's amount, and one
// return for a client uuid however often and however concurrently it is sent.
#include <gtest/gtest.h>

#include <thread>

#include "api_fixture.h"
#include "stock_support.h"

namespace sales_returns_test {

using namespace devserver;
using namespace devserver::testing;

// Path as the Api helper takes it. The raw PDF request in the first test spells out the /api/v1
// prefix itself.
const char* kPath = "/sales-returns/without-bill";

// Reads the store directly, so the lookup doesn't depend on any endpoint under test. The name
// lives inside the JSON body, hence json_extract, and only company 1 is searched. An unknown name
// throws, which fails the test here instead of letting a bogus id reach a request.
int64_t item_named(DemoShop& shop, const std::string& name) {
    return shop.store().read([&](Db& db) {
        auto s = db.prepare("SELECT id FROM records WHERE collection = 'items' AND company_id = 1 AND json_extract(body, '$.name') = ?");
        s.bind(1, name);
        if (!s.step()) throw std::runtime_error("no item " + name);
        return s.int64(0);
    });
}

// Counts over the whole collection with no company filter, so a stray return booked anywhere would
// show. COUNT(*) yields one row even for an empty table, which is why the result of step() isn't
// checked.
int64_t return_count(DemoShop& shop) {
    return shop.store().read([](Db& db) {
        auto s = db.prepare("SELECT COUNT(*) FROM records WHERE collection = 'sales_returns'");
        s.step();
        return s.int64(0);
    });
}

// Takes item and batch from the same seeded batch, so the pair matches and a refusal must come
// from something else. Quantity and rate are json rather than double so that strings such as
// "3.25" or "abc" can be sent as they are.
json line(const SeededBatch& b, const json& quantity, const json& rate) {
    return {{"item_id", b.item}, {"batch_id", b.id}, {"quantity", quantity}, {"rate", rate}};
}

TEST(SalesReturns, BooksStockBackWithConsecutiveNumbersAndTheServersAmount) {
    DemoShop shop;
    Api admin = shop.signed_in("admin@example.com");
    const SeededBatch a = seeded_batch(shop, "B01A");  // 30
    const SeededBatch f = seeded_batch(shop, "B03A");  // 52
    // Taken before the first post, because the seeded shop may already hold movements; the later
    // check compares against this baseline.
    const int64_t movements = movement_count(shop);

    // The request mixes input to be normalised or ignored: a padded name, an upper-case uuid, a
    // rate sent as a string and a client amount of 1. Batch a appears on two lines, so its
    // quantities must add up: 30 + 2 + 0.333 = 32.333.
    const Reply first = admin.post(kPath, {{"customer_name", "  Meera  "},
                                           {"customer_phone", nullptr},
                                           {"refund_mode", "upi"},
                                           {"reason", "Doctor changed the medicine"},
                                           {"client_uuid", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                                           {"amount", 1},
                                           {"items", json::array({line(a, 2, 10.5), line(f, 1, "3.25"), line(a, 0.333, 3)})}});
    ASSERT_EQ(first.status, 201) << first.body.dump();
    const json& r = first.body["data"];
    EXPECT_EQ(first.body["duplicate"], false);
    const std::string year = shop.shop_now().today.substr(0, 4);
    EXPECT_EQ(r["return_no"], "SR-" + year + "-000001");
    // Each line is rounded before summing: 21 + 3.25 + 1.00 = 25.25. The unrounded sum would be
    // 25.249, and the client's amount of 1 plays no part.
    EXPECT_DOUBLE_EQ(r["amount"].get<double>(), 25.25) << "21 + 3.25 + round2(0.999)";
    EXPECT_EQ(r["customer_name"], "Meera");
    EXPECT_TRUE(r["customer_phone"].is_null());
    EXPECT_EQ(r["refund_mode"], "upi");
    EXPECT_EQ(r["client_uuid"], "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(r["creator"]["name"], "Asha Admin");
    EXPECT_TRUE(r["id"].is_number_integer());

    EXPECT_DOUBLE_EQ(quantity_of(shop, a.id), 32.333);
    EXPECT_DOUBLE_EQ(quantity_of(shop, f.id), 53);
    // One movement per line, not per batch: the two lines for batch a are booked separately.
    EXPECT_EQ(movement_count(shop), movements + 3);
    // Only one line touched batch f, so its last movement must be the one this return wrote. Its
    // reason carries the return number and its reference points to the return's id.
    const json moved = movements_of(shop, f.id).back();
    EXPECT_EQ(moved["type"], "sale_return");
    EXPECT_EQ(moved["reason"], r["return_no"]);
    EXPECT_EQ(moved["reference_type"], "sales_return");
    EXPECT_EQ(moved["reference_id"], r["id"]);
    expect_ledger_holds(shop, "a return");

    // Without a batch the item's newest batch of the branch takes it; cash by default.
    const int64_t paracip = a.item;
    // A rate of 0 is accepted and gives an amount of 0; only negative rates are refused, as the
    // next test shows.
    const Reply second = admin.post(kPath, {{"items", json::array({{{"item_id", paracip}, {"batch_id", nullptr}, {"quantity", 1}, {"rate", 0}}})}});
    ASSERT_EQ(second.status, 201) << second.body.dump();
    EXPECT_EQ(second.body["data"]["return_no"], "SR-" + year + "-000002");
    EXPECT_EQ(second.body["data"]["refund_mode"], "cash");
    EXPECT_DOUBLE_EQ(second.body["data"]["amount"].get<double>(), 0);
    const int64_t newest = second.body["data"]["items"][0]["batch_id"];
    EXPECT_GT(newest, a.id);

    // The slip.
    const std::string pdf_path = "/api/v1/sales-returns/" + r["id"].dump() + "/pdf";
    // Uses the HTTP client directly because the body is a PDF, not JSON. The result is asserted
    // before it is dereferenced, since it is empty when the request itself fails.
    auto pdf = admin.http.Get(pdf_path.c_str(), admin.headers());
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->status, 200);
    EXPECT_EQ(pdf->body.substr(0, 5), "%PDF-");
    EXPECT_NE(pdf->get_header_value("Content-Disposition").find("SR-" + year + "-000001.pdf"), std::string::npos);
    Api cashier = shop.signed_in("cashier@example.com");
    EXPECT_EQ(cashier.get("/sales-returns/" + r["id"].dump() + "/pdf").status, 200);
    Api reader = shop.signed_in("reader@example.com");
    EXPECT_EQ(reader.get("/sales-returns/" + r["id"].dump() + "/pdf").status, 403);
    EXPECT_EQ(admin.get("/sales-returns/999999/pdf").status, 404);
}

TEST(SalesReturns, RefusalsNameTheFieldAndBookNothing) {
    DemoShop shop;
    // Holds sales rights only, which shows that being allowed to create and view sales isn't
    // enough to book a return.
    shop.add_user("no-returns@example.com", {"sales.create", "sales.view"});
    Api admin = shop.signed_in("admin@example.com");
    const SeededBatch a = seeded_batch(shop, "B01A");
    const SeededBatch camp = seeded_batch(shop, "C01A");  // the other branch
    const SeededBatch f = seeded_batch(shop, "B03A");
    const int64_t no_batches = item_named(shop, "Povidone Iodine Ointment 15g");

    // The right is checked before the body is even read.
    Api without = shop.signed_in("no-returns@example.com");
    // An unparsable body must still give 403, not a complaint about the JSON. The well-formed
    // request after it shows that the refusal doesn't depend on the body.
    EXPECT_EQ(without.send("POST", kPath, "not json").status, 403);
    EXPECT_EQ(without.post(kPath, {{"items", json::array({line(a, 1, 1)})}}).status, 403);

    // Each body should be wrong in one respect, with the key expected under "errors". Line indexes
    // count from 0, so a bad second line is reported as items.1. "1e999" is numeric in form but
    // overflows a double, and an item without batches fails on batch_id because there is none to
    // fall back on.
    struct Case {
        json body;
        std::string field;
    } cases[] = {
        {{{"items", json::array()}}, "items"},
        {{{"items", json::array({line(a, 0, 1)})}}, "items.0.quantity"},
        {{{"items", json::array({line(a, 1, 1), line(a, -2, 1)})}}, "items.1.quantity"},
        {{{"items", json::array({line(a, "abc", 1)})}}, "items.0.quantity"},
        {{{"items", json::array({line(a, 1, -1)})}}, "items.0.rate"},
        {{{"items", json::array({line(a, 1, "1e999")})}}, "items.0.rate"},
        {{{"items", json::array({{{"item_id", no_batches}, {"batch_id", nullptr}, {"quantity", 1}, {"rate", 1}}})}}, "items.0.batch_id"},
        {{{"items", json::array({{{"item_id", a.item}, {"batch_id", f.id}, {"quantity", 1}, {"rate", 1}}})}}, "items.0.batch_id"},
        {{{"items", json::array({line(camp, 1, 1)})}}, "items.0.batch_id"},
        {{{"items", json::array({{{"item_id", 999999}, {"batch_id", nullptr}, {"quantity", 1}, {"rate", 1}}})}}, "items.0.item_id"},
        {{{"items", json::array({{{"item_id", "x"}, {"quantity", 1}, {"rate", 1}}})}}, "items.0.item_id"},
        {{{"items", json::array({line(a, 1, 1)})}, {"refund_mode", "credit_note"}}, "refund_mode"},
        {{{"items", json::array({line(a, 1, 1)})}, {"reason", std::string(256, 'r')}}, "reason"},
        {{{"items", json::array({line(a, 1, 1)})}, {"client_uuid", "not-a-uuid"}}, "client_uuid"},
        {{{"items", json::array({1})}}, "items.0"},
    };
    for (const Case& c : cases) {
        const Reply r = admin.post(kPath, c.body);
        EXPECT_EQ(r.status, 422) << c.body.dump() << " " << r.body.dump();
        EXPECT_TRUE(r.body["errors"].contains(c.field)) << c.field << ": " << r.body.dump();
    }
    // Valid JSON, but an array where an object is expected.
    EXPECT_EQ(admin.send("POST", kPath, "[1]").status, 422);
    EXPECT_EQ(return_count(shop), 0);
    EXPECT_DOUBLE_EQ(quantity_of(shop, a.id), 30);
    // The first good return still gets the first number.
    const Reply ok = admin.post(kPath, {{"items", json::array({line(a, 1, 1)})}});
    ASSERT_EQ(ok.status, 201);
    // "SR-", four digits of year and "-" make 8 characters, so substr(8) leaves the counter.
    // 000001 here means the refused requests used up no numbers.
    EXPECT_EQ(ok.body["data"]["return_no"].get<std::string>().substr(8), "000001");
}

TEST(SalesReturns, OneClientUuidBooksOnceEvenFromEightThreads) {
    DemoShop shop;
    const SeededBatch a = seeded_batch(shop, "B02A");  // 51
    const json body = {{"client_uuid", "7c9e6679-7425-40de-944b-e07fc1f90ae7"}, {"items", json::array({line(a, 2, 45.5)})}};
    // Sized up front so that each thread writes its own element; the vector never reallocates and
    // needs no lock.
    std::vector<Reply> replies(8);
    {
        std::vector<Api> apis;
        // Signing in happens before any thread starts, so only the posts race, each through its
        // own Api.
        for (int i = 0; i < 8; ++i) apis.push_back(shop.signed_in("admin@example.com"));
        std::vector<std::thread> threads;
        // i is captured by value because the loop goes on changing it while the threads run.
        for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { replies[i] = apis[i].post(kPath, body); });
        for (auto& t : threads) t.join();
    }
    int created = 0;
    for (const Reply& r : replies) {
        // Checked first, since the lines below read fields that a failed reply may not have.
        // Whichever thread wins gets 201; the others get 200 with the same id and number.
        ASSERT_TRUE(r.status == 201 || r.status == 200) << r.status << r.body.dump();
        created += r.status == 201;
        EXPECT_EQ(r.body["duplicate"], r.status == 200);
        EXPECT_EQ(r.body["data"]["id"], replies[0].body["data"]["id"]);
        EXPECT_EQ(r.body["data"]["return_no"], replies[0].body["data"]["return_no"]);
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(return_count(shop), 1);
    // 51 + 2: the stock moved once, not eight times.
    EXPECT_DOUBLE_EQ(quantity_of(shop, a.id), 53);

    // Sent again later, in capitals: the stored return, nothing changed.
    Api admin = shop.signed_in("admin@example.com");
    json upper = body;
    upper["client_uuid"] = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
    // Different lines under the same uuid: 5 at rate 1 would come to 5, so the 91 below (2 × 45.5)
    // can only be the stored return.
    upper["items"] = json::array({line(a, 5, 1)});
    const Reply again = admin.post(kPath, upper);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body["duplicate"], true);
    EXPECT_DOUBLE_EQ(again.body["data"]["amount"].get<double>(), 91);
    EXPECT_DOUBLE_EQ(quantity_of(shop, a.id), 53);
    // Without a client uuid every request is a new return.
    EXPECT_EQ(admin.post(kPath, {{"items", json::array({line(a, 1, 1)})}}).status, 201);
    EXPECT_EQ(admin.post(kPath, {{"items", json::array({line(a, 1, 1)})}}).status, 201);
    // One from the eight threads plus the two without a uuid; the resend in capitals added none.
    EXPECT_EQ(return_count(shop), 3);
}

}  // namespace sales_returns_test
