// Stock checking: counts by scan and by hand, the refusals, and posting through the ledger.
#include <gtest/gtest.h>

#include "stock_support.h"

namespace stock_checks_test {

using namespace devserver;
using namespace devserver::testing;

// Gives a copy of the batch's line, or a JSON null when there is none. Indexing that null yields
// null again, so a missing line fails the comparison instead of stopping the test.
json line_of(const json& sheet, int64_t batch) {
    for (const auto& l : sheet["items"])
        if (l["batch"]["id"] == batch) return l;
    return nullptr;
}

TEST(StockChecks, ScansCountAndPostingSetsBookStockToTheCount) {
    DemoShop shop;
    Api api = shop.signed_in("admin@example.com");
    const SeededBatch a = seeded_batch(shop, "B01A");  // 30 on the shelf, purchase rate 21
    const SeededBatch d = seeded_batch(shop, "B01D");  // 20

    const Reply made = api.post("/stock-checks");
    ASSERT_EQ(made.status, 201) << made.body.dump();
    // An integer dumps as bare digits, so it can go straight into the path.
    const std::string path = "/stock-checks/" + made.body["data"]["id"].dump();
    const json fresh = api.get(path).body["data"];
    const std::string year = shop.shop_now().today.substr(0, 4);
    EXPECT_EQ(fresh["check_no"], "SC-" + year + "-0001");
    EXPECT_EQ(fresh["status"], "draft");
    EXPECT_EQ(fresh["check_date"], shop.shop_now().today);
    EXPECT_TRUE(fresh["items"].empty());
    // A second draft may be open beside the first. Its id is one higher, which the line removal
    // further down relies on.
    EXPECT_EQ(api.post("/stock-checks").body["data"]["id"].get<int64_t>(), made.body["data"]["id"].get<int64_t>() + 1);

    // Scans add; a count may be set by hand; the line carries the batch's book stock and rate.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(api.post(path + "/scan", {{"batch_id", a.id}, {"quantity", 12}}).status, 200);
    json sheet = api.post(path + "/scan", {{"batch_id", d.id}, {"quantity", 1}}).body["data"];
    EXPECT_EQ(line_of(sheet, a.id)["counted_qty"], 24);
    EXPECT_EQ(line_of(sheet, a.id)["batch"]["quantity"], 30);
    EXPECT_EQ(line_of(sheet, a.id)["rate"], 21);
    EXPECT_EQ(line_of(sheet, a.id)["item"]["name"], "Paracip 500 Tablet");
    // With "set" the 25 replaces the 1 scanned before; adding would have given 26. The sheet keeps
    // one line per batch however often it is scanned.
    sheet = api.post(path + "/scan", {{"batch_id", d.id}, {"quantity", 25}, {"set", true}}).body["data"];
    EXPECT_EQ(line_of(sheet, d.id)["counted_qty"], 25);
    EXPECT_EQ(sheet["items"].size(), 2u);

    // Refusals change nothing: below zero, not a number, another branch's batch, no right.
    const std::vector<std::pair<json, std::string>> refused = {
        {{{"batch_id", a.id}, {"quantity", -25}}, "Count cannot go below zero."},
        {{{"batch_id", a.id}, {"quantity", -1}, {"set", true}}, "Count cannot go below zero."},
        {{{"batch_id", a.id}, {"quantity", "many"}}, "The quantity must be a number."},
        {{{"batch_id", seeded_batch(shop, "C01A").id}, {"quantity", 1}}, "The batch is not in this branch."},
        {{{"quantity", 1}}, "Choose a batch."},
    };
    for (const auto& [body, message] : refused) {
        const Reply r = api.post(path + "/scan", body);
        EXPECT_EQ(r.status, 422) << body.dump();
        EXPECT_EQ(r.body["message"], message) << body.dump();
    }
    // The right to view the inventory covers neither scanning nor the list of checks.
    shop.add_user("counter@example.com", {"inventory.view"});
    Api viewer = shop.signed_in("counter@example.com");
    EXPECT_EQ(viewer.post(path + "/scan", {{"batch_id", a.id}, {"quantity", 1}}).status, 403);
    EXPECT_EQ(viewer.get("/stock-checks").status, 403);
    // The sheet is read again from the server, to show that the refused scans left the count at
    // 24.
    sheet = api.get(path).body["data"];
    EXPECT_EQ(line_of(sheet, a.id)["counted_qty"], 24);

    // The list: counted batches, shortage 6 x 21, excess 5 x 21.
    const json list = api.get("/stock-checks?search=0001").body;
    ASSERT_EQ(list["data"].size(), 1u) << list.dump();
    EXPECT_EQ(list["data"][0]["items_count"], 2);
    EXPECT_EQ(list["data"][0]["shortage_value"], 126);
    EXPECT_EQ(list["data"][0]["excess_value"], 105);
    EXPECT_FALSE(list["data"][0].contains("lines"));

    // Another branch sees none of it.
    int64_t camp = 0;
    // The reply is held in a variable because a range-for over a member of a temporary would,
    // before C++23, read it after it was destroyed.
    const Reply branches = api.get("/branches");
    for (const auto& b : branches.body["data"])
        if (b["name"] == "Camp Branch") camp = b["id"];
    Api camp_admin = shop.signed_in("admin@example.com");
    // The same user is signed in again, and the header alone moves the requests to the other
    // branch, so the 404 comes from the branch and not from a lacking right.
    camp_admin.extra.emplace("X-Branch-Id", std::to_string(camp));
    const Reply elsewhere = camp_admin.get(path);
    EXPECT_EQ(elsewhere.status, 404) << camp << " " << elsewhere.body.dump();
    EXPECT_TRUE(camp_admin.get("/stock-checks").body["data"].empty());

    // Removing a line, then posting.
    const std::string other = "/stock-checks/" + std::to_string(made.body["data"]["id"].get<int64_t>() + 1);
    // This batch is also counted in the first draft. The line is removed from the second one
    // alone, so the 24 posted below is unaffected.
    const int64_t doomed = api.post(other + "/scan", {{"batch_id", a.id}, {"quantity", 3}}).body["data"]["items"][0]["id"];
    EXPECT_EQ(api.del(other + "/lines/" + std::to_string(doomed)).status, 200);
    EXPECT_TRUE(api.get(other).body["data"]["items"].empty());
    // The line is already gone, so removing it twice is answered with 404.
    EXPECT_EQ(api.del(other + "/lines/" + std::to_string(doomed)).status, 404);

    // Posting books the difference between count and book stock: 24 - 30 = -6 for the first batch
    // and 25 - 20 = 5 for the second.
    const Reply done = api.post(path + "/post");
    ASSERT_EQ(done.status, 200) << done.body.dump();
    EXPECT_EQ(quantity_of(shop, a.id), 24);
    EXPECT_EQ(quantity_of(shop, d.id), 25);
    const json moved = movements_of(shop, a.id);
    // The newest movement is the last in the list, and its reason carries the check's number, so
    // the adjustment can be traced to its sheet.
    EXPECT_EQ(moved.back()["type"], "adjustment");
    EXPECT_EQ(moved.back()["quantity"], -6);
    EXPECT_EQ(moved.back()["reason"], "Stock check SC-" + year + "-0001");
    EXPECT_EQ(movements_of(shop, d.id).back()["quantity"], 5);
    expect_ledger_holds(shop, "posting");

    // Posted: the recorded book stock stays, whatever the shelf does later; nothing more changes.
    const json after = api.get(path).body["data"];
    EXPECT_EQ(after["status"], "posted");
    // The shelf now holds 24, so the 30 must have been recorded with the line; read live, the
    // difference would be 0.
    EXPECT_EQ(line_of(after, a.id)["system_qty"], 30);
    EXPECT_EQ(line_of(after, a.id)["difference"], -6);
    EXPECT_EQ(after["shortage_value"], 126);
    // Both routes get the same body, and the message shows that the refusal comes from the status
    // of the check.
    for (const auto& [method, sub] : {std::pair{"POST", "/scan"}, std::pair{"POST", "/post"}}) {
        const Reply r = api.send(method, path + sub, json{{"batch_id", a.id}, {"quantity", 1}}.dump());
        EXPECT_EQ(r.status, 422);
        EXPECT_EQ(r.body["message"], "This stock check is posted.");
    }
    EXPECT_EQ(api.del(path + "/lines/" + line_of(after, a.id)["id"].dump()).status, 422);
    // Applying the -6 a second time would have left 18.
    EXPECT_EQ(quantity_of(shop, a.id), 24);
}

}  // namespace stock_checks_test
