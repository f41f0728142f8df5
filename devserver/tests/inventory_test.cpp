// Stock views and manual stock changes of the demo shop: the stock filters, the expiry
// buckets, FEFO batches, the movement list and adjustments, on a clock fixed at
// 2027-01-15 08:00 UTC.
#include <gtest/gtest.h>

#include <thread>

#include "stock_support.h"

namespace inventory_test {

using namespace devserver;
using namespace devserver::testing;

// Collects one text member from each row in reply order, so callers can check order as well as
// content. A value that is not a string, such as null, becomes "" and the result keeps one entry
// per row.
std::vector<std::string> names_of(const json& rows, const char* member = "name") {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row[member].is_string() ? row[member].get<std::string>() : "");
    return out;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The tests share one shop and change it, so they rely on running in the order written. The expiry
// test needs the clock still at 2027-01-15, and the stock test needs OZ2701 still at 4; the
// adjustments test later changes both.
class Inventory : public ::testing::Test {
protected:
    // Built once before the first test and dropped after the last, so sales, adjustments and clock
    // moves carry over from test to test.
    static inline std::unique_ptr<DemoShop> shop;
    static void SetUpTestSuite() { shop = std::make_unique<DemoShop>(); }
    static void TearDownTestSuite() { shop.reset(); }

    static std::vector<std::string> stock_names(Api& api, const std::string& filter) {
        // The large page size keeps an item from being missed merely because it fell on a later
        // page.
        const Reply r = api.get("/inventory/stock?per_page=500&filter=" + filter);
        // EXPECT rather than ASSERT, because the fatal form cannot be used in a function that
        // returns a value.
        EXPECT_EQ(r.status, 200) << filter << ": " << r.body.dump();
        return names_of(r.body["data"]);
    }
    static json stock_row(Api& api, const std::string& name) {
        // The first eight characters only narrow the list, "Dolokind" for "Dolokind Gel 30g"; the
        // comparison with the full name below picks the row.
        const Reply r = api.get("/inventory/stock?per_page=500&search=" + name.substr(0, 8));
        for (const auto& row : r.body["data"])
            if (row["name"] == name) return row;
        // Marks the test as failed but carries on, so the caller then receives a null value
        // instead of a row.
        ADD_FAILURE() << name << " not listed";
        return nullptr;
    }
};

TEST_F(Inventory, EachStockFilterSelectsItsItems) {
    Api api = shop->signed_in("store@example.com");
    struct Case {
        std::string filter, listed, not_listed;
    };
    // Each case names an item the filter must list and one it must leave out, so a filter that
    // returned everything or nothing would fail.
    const std::vector<Case> cases = {
        {"all", "Ornidaz 500 Tablet", "Oldform Syrup 100ml"},
        {"all", "Metrowell 400 Tablet", "Oldform Syrup 100ml"},
        {"low", "Ornidaz 500 Tablet", "Metrowell 400 Tablet"},    // 4 of at most 10; 0 is out, not low
        {"low", "Calcimax D3 Tablet", "Amoxil 250 Capsule"},      // 3 against a reorder level; plenty
        {"out", "Metrowell 400 Tablet", "Oldform Syrup 100ml"},   // active only
        {"out", "Metrowell 400 Tablet", "Ornidaz 500 Tablet"},
        {"near_expiry", "Dolokind Gel 30g", "Ornidaz 500 Tablet"},  // 0 days left counts, 400 does not
        {"expired", "Paracip 500 Tablet", "Dolokind Gel 30g"},      // yesterday's batch is of this month: still sold
        {"expired", "Paracip 500 Tablet", "Metrowell 400 Tablet"},
        {"dead", "Ornidaz 500 Tablet", "Metrowell 400 Tablet"},     // stocked and unsold; no stock
    };
    for (const auto& c : cases) {
        const auto names = stock_names(api, c.filter);
        EXPECT_TRUE(contains(names, c.listed)) << c.filter << " leaves out " << c.listed;
        EXPECT_FALSE(contains(names, c.not_listed)) << c.filter << " lists " << c.not_listed;
    }

    // A sale takes an item off the dead list (one the demo's sample bills do not sell).
    EXPECT_TRUE(contains(stock_names(api, "dead"), "Azee 500 Tablet"));
    Api admin = shop->signed_in("admin@example.com");
    const Reply sold = admin.post("/sales", paracip_bill(test_uuid(900), {{seeded_batch(*shop, "B13A"), 1}}));
    // Fatal, because without a recorded sale the check that the item left the dead list would say
    // nothing.
    ASSERT_EQ(sold.status, 201) << sold.body.dump();
    EXPECT_FALSE(contains(stock_names(api, "dead"), "Azee 500 Tablet"));

    const json row = stock_row(api, "Ornidaz 500 Tablet");
    EXPECT_EQ(row["stock"], 4);
    EXPECT_EQ(row["stock_value"], 160);  // 4 × 40 at purchase cost
    EXPECT_EQ(row["min_stock"], 10);
    EXPECT_EQ(row["code"], "I901");
    EXPECT_EQ(row["manufacturer"]["name"], "Sunrise Pharma");
    // The batch that expired yesterday still counts as the nearest expiry, because it comes before
    // the one expiring today.
    EXPECT_EQ(stock_row(api, "Dolokind Gel 30g")["nearest_expiry"], "2027-01-14");

    // An unknown filter is refused with an error under its own name; it does not fall back to the
    // full list.
    const Reply bad = api.get("/inventory/stock?filter=slow");
    EXPECT_EQ(bad.status, 422);
    EXPECT_TRUE(bad.body["errors"].contains("filter")) << bad.body.dump();
    // Search reaches the code; dir turns the name order.
    EXPECT_EQ(names_of(api.get("/inventory/stock?search=I90").body["data"]),
              (std::vector<std::string>{"Dolokind Gel 30g", "Metrowell 400 Tablet", "Ornidaz 500 Tablet"}));
    // The code search matches three items, so turning the order puts the last name, Ornidaz,
    // first.
    EXPECT_EQ(names_of(api.get("/inventory/stock?search=I90&dir=desc").body["data"]).front(), "Ornidaz 500 Tablet");
}

TEST_F(Inventory, ExpiryBucketsMeetAtTheirEdgesAndBatchesGoFefoWithUndatedLast) {
    Api api = shop->signed_in("store@example.com");
    const Reply all = api.get("/inventory/expiry");
    ASSERT_EQ(all.status, 200) << all.body.dump();
    std::vector<std::string> keys;
    // Keys are gathered as the reply gives them, so the comparison also fixes the bucket order,
    // from expired to furthest away.
    for (const auto& b : all.body["data"]["buckets"]) keys.push_back(b["key"]);
    EXPECT_EQ(keys, (std::vector<std::string>{"expired", "days_30", "days_60", "days_90", "days_180", "days_180_plus"}));

    // Batches on both sides of an edge show where it lies: DK0 with 0 days left is in days_30 and
    // not expired, DK30 is still in days_30 while DK31 opens days_60, and DK180 and DK181 fall on
    // either side of the last edge.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"expired", {"DKM1"}},        {"days_30", {"DK0", "DK30"}}, {"days_60", {"DK31"}},
        {"days_90", {"DK90"}},        {"days_180", {"DK91", "DK180"}}, {"days_180_plus", {"DK181"}}};
    for (const auto& [bucket, batches] : expected) {
        const Reply r = api.get("/inventory/expiry?bucket=" + bucket);
        ASSERT_EQ(r.status, 200) << r.body.dump();
        std::vector<std::string> got;
        // Buckets cover the whole stock, so only this item's batches are compared. The comparison
        // includes order, soonest expiry first within a bucket.
        for (const auto& row : r.body["data"]["rows"])
            if (row["item_name"] == "Dolokind Gel 30g") got.push_back(row["batch_no"]);
        EXPECT_EQ(got, batches) << bucket;
        for (const auto& row : r.body["data"]["rows"]) {
            // An expiry of 2027-01-14 seen on 2027-01-15 gives -1: days left go negative after the
            // expiry day and do not stop at 0.
            if (row["batch_no"] == "DKM1") {
                EXPECT_EQ(row["days_left"], -1);
            }
            if (row["batch_no"] == "DK181") {
                EXPECT_EQ(row["days_left"], 181);
            }
            if (row["batch_no"] == "DK30") {
                EXPECT_EQ(row["value"], 140);  // 2 × 70
            }
        }
    }
    // The bucket totals count every listed row; the undated batch is in none.
    int64_t count = 0;
    for (const auto& b : all.body["data"]["buckets"]) count += b["count"].get<int64_t>();
    EXPECT_EQ(static_cast<size_t>(count), all.body["data"]["rows"].size());
    EXPECT_FALSE(contains(names_of(all.body["data"]["rows"], "batch_no"), "DKND"));
    EXPECT_EQ(api.get("/inventory/expiry?bucket=days_45").status, 422);

    const json dolokind = stock_row(api, "Dolokind Gel 30g");
    // The batches are asked for by item id, which the test takes from the stock row and does not
    // assume.
    const Reply batches = api.get("/inventory/batches?item_id=" + std::to_string(dolokind["id"].get<int64_t>()));
    ASSERT_EQ(batches.status, 200) << batches.body.dump();
    // The expired batch is listed too, and first. DKND, which appears in no expiry bucket, does
    // appear here, after every dated batch.
    EXPECT_EQ(names_of(batches.body["data"], "batch_no"),
              (std::vector<std::string>{"DKM1", "DK0", "DK30", "DK31", "DK90", "DK91", "DK180", "DK181", "DKND"}));
}

TEST_F(Inventory, AdjustmentsAreCheckedAndListedAsMovementsWithinInclusiveDates) {
    Api api = shop->signed_in("store@example.com");
    // This user may sell but holds no inventory permission, so both the adjustment and the
    // movement list must answer 403 below.
    shop->add_user("till@example.com", {"sales.create"});
    Api cashier = shop->signed_in("till@example.com");
    const SeededBatch low = seeded_batch(*shop, "OZ2701");  // 4
    const SeededBatch camp = seeded_batch(*shop, "C01A");   // the Camp branch's
    auto adjust = [&](Api& who, int64_t batch, double quantity, const std::string& type, const std::string& reason) {
        return who.post("/inventory/adjustments",
                        {{"batch_id", batch}, {"quantity", quantity}, {"type", type}, {"reason", reason}});
    };

    // The field is the key expected under errors; nullptr means that only the status is checked,
    // as for the 404.
    struct Refusal {
        const char* what;
        int64_t batch;
        double quantity;
        std::string type, reason;
        int status;
        const char* field;
    };
    // A damage must take stock away, so +1 is refused, while a correction may add, as the +2.5
    // further down shows. Another branch's batch answers 404, as if it did not exist, instead of a
    // field error.
    const std::vector<Refusal> refusals = {
        {"a positive damage", low.id, 1, "damage", "found", 422, "quantity"},
        {"a reason of 256 characters", low.id, -1, "breakage", std::string(256, 'r'), 422, "reason"},
        {"a blank reason", low.id, -1, "breakage", "   ", 422, "reason"},
        {"a quantity of 0", low.id, 0, "correction", "count", 422, "quantity"},
        {"an unknown type", low.id, -1, "lost", "count", 422, "type"},
        {"below zero", low.id, -5, "breakage", "dropped", 422, "quantity"},
        {"another branch's batch", camp.id, -1, "breakage", "dropped", 404, nullptr},
    };
    for (const auto& r : refusals) {
        const Reply reply = adjust(api, r.batch, r.quantity, r.type, r.reason);
        EXPECT_EQ(reply.status, r.status) << r.what << ": " << reply.body.dump();
        if (r.field) {
            EXPECT_TRUE(reply.body["errors"].contains(r.field)) << r.what << ": " << reply.body.dump();
        }
    }
    // The message quotes the quantity on hand. It still says 4, so the refusals above took
    // nothing.
    EXPECT_EQ(adjust(api, low.id, -5, "breakage", "dropped").body["message"], "Cannot reduce below zero - batch has 4.");
    EXPECT_EQ(adjust(cashier, low.id, -1, "breakage", "dropped").status, 403);
    EXPECT_EQ(cashier.get("/inventory/movements").status, 403);
    // Checked after all the refusals and before the first accepted change, so a refused request
    // that still moved stock would show here.
    EXPECT_EQ(quantity_of(*shop, low.id), 4);

    // A write-off under its own word, with 255 characters of reason; a correction as `adjustment`.
    const Reply broke = adjust(api, low.id, -1, "breakage", "  " + std::string(255, 'b') + " ");
    // 258 characters were sent, two spaces, 255 letters and one space, yet the limit is 255. The
    // reason is therefore trimmed before it is measured, and stored trimmed.
    ASSERT_EQ(broke.status, 201) << broke.body.dump();
    EXPECT_EQ(broke.body["data"]["type"], "breakage");
    EXPECT_EQ(broke.body["data"]["before_qty"], 4);
    EXPECT_EQ(broke.body["data"]["after_qty"], 3);
    EXPECT_EQ(broke.body["data"]["quantity"], -1);
    EXPECT_EQ(broke.body["data"]["reason"], std::string(255, 'b'));
    EXPECT_EQ(broke.body["data"]["item_name"], "Ornidaz 500 Tablet");
    EXPECT_EQ(broke.body["data"]["batch_no"], "OZ2701");
    EXPECT_EQ(broke.body["data"]["user_name"], "Sunil Store Keeper");

    // Moving the clock a day puts the next movement on another date, which the date filters below
    // need. The tests after this one run with the later clock.
    shop->advance(86400);  // 2027-01-16
    Api next_day = shop->signed_in("store@example.com");
    const Reply found = adjust(next_day, low.id, 2.5, "correction", "Physical count");
    ASSERT_EQ(found.status, 201) << found.body.dump();
    EXPECT_EQ(found.body["data"]["type"], "adjustment");
    // The correction is a difference and not a new total: 3 left after the breakage plus 2.5 gives
    // 5.5. Fractions are kept.
    EXPECT_EQ(found.body["data"]["after_qty"], 5.5);

    // The base address already carries a query, so every further filter is appended with &.
    const std::string item = "/inventory/movements?item_id=" + std::to_string(low.item);
    auto types = [&](const std::string& query) { return names_of(next_day.get(item + query).body["data"], "type"); };
    EXPECT_EQ(types(""), (std::vector<std::string>{"adjustment", "breakage", "opening"}));  // newest first
    // With from and to on the same day, that whole day is returned, so both ends count. The
    // opening movement is dated the 15th too, which is why a list ending on the 14th is empty.
    EXPECT_EQ(types("&from=2027-01-15&to=2027-01-15"), (std::vector<std::string>{"breakage", "opening"}));
    EXPECT_EQ(types("&from=2027-01-16&to=2027-01-16"), (std::vector<std::string>{"adjustment"}));
    EXPECT_EQ(types("&to=2027-01-14"), std::vector<std::string>{});
    EXPECT_EQ(types("&type=breakage"), (std::vector<std::string>{"breakage"}));
    EXPECT_EQ(types("&batch_id=" + std::to_string(low.id) + "&dir=asc").front(), "opening");
    // Dates are year first; a day-first date is refused and not ignored, which would have returned
    // the unfiltered list.
    EXPECT_EQ(next_day.get(item + "&from=16-01-2027").status, 422);
    EXPECT_EQ(next_day.get("/inventory/movements?batch_id=abc").status, 422);
    expect_ledger_holds(*shop, "adjustments");
}

// Eight simultaneous write-offs of 1 compete for a batch of 5. Exactly five must succeed, and the
// other three must find it at 0. If the check and the reduction could interleave, more than five
// might pass.
TEST_F(Inventory, ConcurrentWriteOffsNeverTakeABatchBelowZero) {
    const SeededBatch five = seeded_batch(*shop, "B01B");  // 5, expired
    // The counts of 5 and 3 below depend on this starting quantity, so the test stops if it
    // differs.
    ASSERT_EQ(quantity_of(*shop, five.id), 5);
    std::vector<Api> tills;
    // Each thread gets its own signed-in client, made before any thread starts.
    for (int i = 0; i < 8; ++i) tills.push_back(shop->signed_in("store@example.com"));
    // Sized in advance so that each thread writes only its own element and the vector never
    // reallocates under them.
    std::vector<Reply> replies(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            replies[i] = tills[i].post("/inventory/adjustments",
                                       {{"batch_id", five.id}, {"quantity", -1}, {"type", "expired"}, {"reason", "expired"}});
        });
    // All threads must have finished before the replies are read.
    for (auto& t : threads) t.join();
    int created = 0, refused = 0;
    for (const auto& r : replies) {
        // A refusal counts only with the message for an empty batch; any other status or text,
        // such as a server error, fails the test.
        if (r.status == 201) ++created;
        else if (r.status == 422 && r.body["message"] == "Cannot reduce below zero - batch has 0.") ++refused;
        else ADD_FAILURE() << r.status << " " << r.body.dump();
    }
    EXPECT_EQ(created, 5);
    EXPECT_EQ(refused, 3);
    EXPECT_EQ(quantity_of(*shop, five.id), 0);
    expect_ledger_holds(*shop, "concurrent write-offs");
}

TEST_F(Inventory, OpeningStockAddsToTheMatchingBatchOrMakesOne) {
    Api api = shop->signed_in("store@example.com");
    const SeededBatch low = seeded_batch(*shop, "OZ2701");  // MRP 60, expiring 2028-02-19
    // Read and not assumed, because earlier tests adjust this batch: it holds 5.5 after them, but
    // 4 when this test runs alone.
    const double before = quantity_of(*shop, low.id);
    // The body is taken by value so the item id can be added; emplace leaves an id that is already
    // there unchanged.
    auto open = [&](json body) {
        body.emplace("item_id", low.item);
        return api.post("/inventory/opening-stock", body);
    };

    // The same number in any case, the same expiry month and MRP: the seeded batch.
    const Reply same = open({{"batch_no", " oz2701 "}, {"expiry_date", "2028-02-29"}, {"mrp", 60}, {"purchase_rate", nullptr},
                             {"sale_rate", nullptr}, {"quantity", 2.5}});
    ASSERT_EQ(same.status, 201) << same.body.dump();
    // " oz2701 " matches OZ2701 once trimmed and compared without case, and 2028-02-29 matches
    // 2028-02-19 because only the month counts.
    EXPECT_EQ(same.body["data"]["batch_id"], low.id);
    EXPECT_EQ(same.body["data"]["after_qty"], before + 2.5);
    EXPECT_EQ(quantity_of(*shop, low.id), before + 2.5);

    // Another expiry month: a new batch, its money from the item when none is sent; a past expiry is taken.
    const Reply other = open({{"batch_no", "OZ2701"}, {"expiry_date", "2026-03-31"}, {"mrp", nullptr}, {"quantity", 3}});
    ASSERT_EQ(other.status, 201) << other.body.dump();
    // The number and item are the same, but March 2026 is not February 2028, so the stock must not
    // join the seeded batch.
    EXPECT_NE(other.body["data"]["batch_id"], low.id);
    EXPECT_EQ(other.body["data"]["after_qty"], 3);
    const Reply made = api.get("/inventory/batches/" + std::to_string(other.body["data"]["batch_id"].get<int64_t>()));
    ASSERT_EQ(made.status, 200) << made.body.dump();
    EXPECT_EQ(made.body["data"]["batch_no"], "OZ2701");
    // The MRP was sent as null and the purchase rate was left out; both are filled in the same
    // way.
    EXPECT_EQ(made.body["data"]["mrp"], 60);
    EXPECT_EQ(made.body["data"]["purchase_rate"], 40);
    const json moved = movements_of(*shop, other.body["data"]["batch_id"].get<int64_t>());
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0]["type"], "opening");
    // The movement carries the rate taken from the item, not the empty one that was sent.
    EXPECT_EQ(moved[0]["rate"], 40);

    // No expiry at all is a batch of its own too.
    const Reply undated = open({{"batch_no", "OZ2701"}, {"expiry_date", nullptr}, {"quantity", 1}});
    ASSERT_EQ(undated.status, 201) << undated.body.dump();
    EXPECT_NE(undated.body["data"]["batch_id"], other.body["data"]["batch_id"]);

    // An item of a second company: here a foreign id is a 422 on item_id, unlike the 404 for
    // another branch's batch in an adjustment.
    const int64_t foreign = shop->add_record("items", shop->add_company("OPEN"), {{"name", "Elsewhere Tablet"}, {"gst_rate", 12}});
    struct Refusal {
        const char* what;
        json body;
        const char* field;
    };
    // These bodies are posted directly, without the helper above, so each carries its own item id.
    // Each has a single fault, which ties the error to the expected field.
    const std::vector<Refusal> refusals = {
        {"a blank batch", {{"item_id", low.item}, {"batch_no", "  "}, {"quantity", 1}}, "batch_no"},
        {"a quantity of 0", {{"item_id", low.item}, {"batch_no", "X1"}, {"quantity", 0}}, "quantity"},
        {"a negative quantity", {{"item_id", low.item}, {"batch_no", "X1"}, {"quantity", -5}}, "quantity"},
        {"an expiry that is no date", {{"item_id", low.item}, {"batch_no", "X1"}, {"expiry_date", "13/25"}, {"quantity", 1}}, "expiry_date"},
        {"a negative MRP", {{"item_id", low.item}, {"batch_no", "X1"}, {"mrp", -1}, {"quantity", 1}}, "mrp"},
        {"another company's item", {{"item_id", foreign}, {"batch_no", "X1"}, {"quantity", 1}}, "item_id"},
    };
    for (const auto& r : refusals) {
        const Reply reply = api.post("/inventory/opening-stock", r.body);
        EXPECT_EQ(reply.status, 422) << r.what << ": " << reply.body.dump();
        EXPECT_TRUE(reply.body["errors"].contains(r.field)) << r.what << ": " << reply.body.dump();
    }
    shop->add_user("till2@example.com", {"sales.create", "inventory.view"});
    // Viewing rights are not enough to enter stock. The body lacks batch and quantity, yet the
    // answer is 403 and not 422, so permission is checked before the fields.
    EXPECT_EQ(shop->signed_in("till2@example.com").post("/inventory/opening-stock", {{"item_id", low.item}}).status, 403);
    expect_ledger_holds(*shop, "opening stock");
}

}  // namespace inventory_test
