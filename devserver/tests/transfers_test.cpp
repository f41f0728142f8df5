// Stock transfers: who may do what in which status and branch, the dispatch of automatic
// lines earliest expiry first, the receipt and its write-offs, and one dispatch however
// many arrive at once.
#include <gtest/gtest.h>

#include <thread>

#include "stock_support.h"

namespace transfers_test {

using namespace devserver;
using namespace devserver::testing;

// Each test runs on its own shop, with the branch ids and the three Scanwell batches looked up
// anew, so quantities can be asserted as exact numbers.
class Transfers : public ::testing::Test {
protected:
    DemoShop shop;
    int64_t main_branch = 0, camp = 0;
    SeededBatch sw101, sw102, sw103;  // Scanwell 10: 12, 8 and 5, earliest expiry first

    // Finds both branches by name, so the tests do not depend on the ids the shop gave them. An id
    // stays 0 if its name is missing.
    void SetUp() override {
        Api admin = shop.signed_in("admin@example.com");
        const Reply branches = admin.get("/branches");
        for (const auto& b : branches.body["data"]) {
            if (b["name"] == "Main Branch") main_branch = b["id"];
            if (b["name"] == "Camp Branch") camp = b["id"];
        }
        sw101 = seeded_batch(shop, "SW-101");
        sw102 = seeded_batch(shop, "SW-102");
        sw103 = seeded_batch(shop, "SW-103");
    }

    // With branch 0 no X-Branch-Id header is sent and the user works in the branch they have by
    // default. Any other value makes that branch the active one.
    Api as(const std::string& who, int64_t branch = 0) {
        Api api = shop.signed_in(who);
        if (branch) api.extra.emplace("X-Branch-Id", std::to_string(branch));
        return api;
    }

    // Main sends Camp one line; answers the transfer's path.
    std::string send_to_camp(Api& api, const json& batch, double quantity, bool submit = true) {
        // A null batch leaves the choice of batches to the dispatch. With submit the transfer
        // starts as requested, without it as draft. The blanks around the reason and the empty
        // notes are deliberate: the first test checks that they are stored trimmed and as null.
        const Reply r = api.post("/transfers", {{"from_branch_id", main_branch}, {"to_branch_id", camp}, {"submit", submit},
                                                {"reason", "  Camp running low "}, {"notes", ""},
                                                {"items", {{{"item_id", sw101.item}, {"batch_id", batch}, {"quantity", quantity},
                                                            {"remarks", nullptr}}}}});
        EXPECT_EQ(r.status, 201) << r.body.dump();
        // The id is a number, so dump gives bare digits; tests append "/approve" and the like to
        // this path.
        return "/transfers/" + r.body["data"]["id"].dump();
    }

    json stored(const std::string& path) { return as("admin@example.com").get(path).body["data"]; }
};

// The names serve both as keys of the "can" flags and as the last part of the path, except "edit",
// which is a PUT on the transfer itself.
const char* const kActions[] = {"edit", "submit", "reject", "approve", "dispatch", "receive", "cancel"};

// Builds a plausible body for each action from the transfer as last read, so that a refusal comes
// from the status, the branch or the user's rights and not from missing fields.
json body_for(const std::string& action, const json& t) {
    json items = json::array();
    for (const auto& l : t["items"])
        items.push_back({{"id", l["id"]}, {"qty_approved", 1}, {"qty_received", l["qty_dispatched"]}, {"qty_damaged", 0}});
    if (action == "edit") return {{"items", {{{"item_id", t["items"][0]["item_id"]}, {"batch_id", nullptr}, {"quantity", 1}}}}};
    if (action == "reject" || action == "cancel") return {{"reason", "no"}};
    if (action == "dispatch") return {{"vehicle_no", "MH12"}};
    return {{"items", items}};
}

// Walks one transfer from draft to partially_received. In each status it compares every user's
// flags with the table, posts all actions the table leaves out, checks that nothing changed, and
// then takes the one step onward.
TEST_F(Transfers, TheActionTableDecidesEveryFlagAndEveryPostOutsideItChangesNothing) {
    Api admin = as("admin@example.com");
    // Asks for 2 units and stays a draft, the first status in the table.
    const std::string path = send_to_camp(admin, nullptr, 2, false);
    EXPECT_EQ(stored(path)["reason"], "Camp running low");
    EXPECT_EQ(stored(path)["notes"], nullptr);
    const std::string year = shop.shop_now().today.substr(0, 4);
    // The year comes from the shop's clock, not the machine's, and the first transfer gets number
    // 1, padded to six digits.
    EXPECT_EQ(stored(path)["transfer_no"], "TRF-" + year + "-000001");

    struct Who {
        const char* name;
        std::unique_ptr<Api> api;
    };
    std::vector<Who> users;
    // The order is fixed: the table's columns follow it, and the steps below use users[0] as the
    // admin in Main and users[1] as the admin in Camp. The zeros are written as int64_t so that
    // all tuples have one type, which the braced list needs.
    for (const auto& [name, login, branch] : {std::tuple{"admin in Main", "admin@example.com", int64_t{0}},
                                              std::tuple{"admin in Camp", "admin@example.com", camp},
                                              std::tuple{"approver in Main", "approver@example.com", int64_t{0}},
                                              std::tuple{"keeper in Camp", "camp@example.com", int64_t{0}},
                                              std::tuple{"request-only in Camp", "campview@example.com", int64_t{0}},
                                              std::tuple{"store keeper in Main", "store@example.com", int64_t{0}}})
        users.push_back({name, std::make_unique<Api>(as(login, branch))});
    // status -> the actions each user above may take, in that order.
    const std::vector<std::pair<std::string, std::vector<std::set<std::string>>>> table = {
        {"draft", {{"edit", "submit", "cancel"}, {"cancel"}, {"edit", "submit", "cancel"}, {"cancel"}, {"cancel"}, {}}},
        {"requested", {{"approve", "reject", "cancel"}, {"cancel"}, {"approve", "reject", "cancel"}, {"cancel"}, {"cancel"}, {}}},
        {"approved", {{"dispatch", "cancel"}, {"cancel"}, {"dispatch", "cancel"}, {"cancel"}, {"cancel"}, {}}},
        {"dispatched", {{}, {"receive"}, {}, {"receive"}, {}, {}}},
        {"partially_received", {{}, {}, {}, {}, {}, {}}},
    };
    // partially_received has no entry, which ends the loop. The steps must lead through the
    // statuses in the table's order, as each round first asserts the status it expects.
    const std::map<std::string, std::string> step = {
        {"draft", "submit"}, {"requested", "approve"}, {"approved", "dispatch"}, {"dispatched", "receive"}};
    for (const auto& [status, allowed] : table) {
        const json before = stored(path);
        ASSERT_EQ(before["status"], status);
        const int64_t moves = movement_count(shop);
        for (size_t u = 0; u < users.size(); ++u) {
            const Reply read = users[u].api->get(path);
            // This user may not even read transfers, so there are no flags to compare; the posts
            // below must still be refused.
            if (std::string(users[u].name) == "store keeper in Main") {
                EXPECT_EQ(read.status, 403);
            } else {
                ASSERT_EQ(read.status, 200) << users[u].name;
                for (const char* a : kActions)
                    EXPECT_EQ(read.body["data"]["can"][a].get<bool>(), allowed[u].count(a) > 0)
                        << status << ", " << users[u].name << ", " << a;
            }
            for (const char* a : kActions) {
                // Allowed actions are not posted here, since one that succeeded would move the
                // transfer on before the remaining users were tried.
                if (allowed[u].count(a)) continue;
                const std::string action = a;
                const Reply r = action == "edit" ? users[u].api->put(path, body_for(action, before))
                                                 : users[u].api->post(path + "/" + action, body_for(action, before));
                // Either refusal will do, as a user may lack the right or the branch while the
                // status is wrong too. When the answer is 422, its message must name the status.
                EXPECT_TRUE(r.status == 403 || r.status == 422) << status << ", " << users[u].name << ", " << a << ": " << r.status;
                if (r.status == 422 && action != "edit") {
                    EXPECT_EQ(r.body["message"], "This transfer is " + status + ".");
                }
            }
        }
        // Compares the whole transfer, so a refused post that touched any field shows up, not just
        // one that changed the status.
        EXPECT_EQ(stored(path), before) << status << ": a refused post changed the transfer";
        EXPECT_EQ(movement_count(shop), moves);
        if (!step.count(status)) break;
        // The admin in the right branch takes the next step; the one unit sent never arrives.
        Api& actor = status == "dispatched" ? *users[1].api : *users[0].api;
        // body_for approves 1 of the 2 units asked for, so 1 is dispatched. With 0 received, 1 is
        // short and the transfer ends as partially_received.
        json body = body_for(step.at(status), before);
        if (status == "dispatched") body["items"][0]["qty_received"] = 0;  // one approved, none arrived
        const Reply next = actor.post(path + "/" + step.at(status), body);
        ASSERT_EQ(next.status, 200) << status << ": " << next.body.dump();
        if (status == "dispatched") {
            EXPECT_EQ(next.body["data"]["items"][0]["qty_short"], 1) << body.dump() << next.body.dump();
        }
    }
    expect_ledger_holds(shop, "the table");
}

// The batches hold 12, 8 and 5. Asking for 15 empties SW-101, takes 3 from SW-102 and leaves
// SW-103 alone.
TEST_F(Transfers, DispatchTakesTheEarliestExpiryFirstSplitsAndRefusesShortStockWhole) {
    Api admin = as("admin@example.com");
    const std::string path = send_to_camp(admin, nullptr, 15);
    // Approved untouched: the requested quantity.
    json t = stored(path);
    ASSERT_EQ(admin.post(path + "/approve", {{"items", {{{"id", t["items"][0]["id"]}, {"qty_approved", 15}}}}}).status, 200);
    const Reply sent = admin.post(path + "/dispatch", {{"vehicle_no", nullptr}});
    ASSERT_EQ(sent.status, 200) << sent.body.dump();
    t = sent.body["data"];
    EXPECT_EQ(t["status"], "dispatched");
    // The one requested line has become two, one for each batch it was taken from.
    ASSERT_EQ(t["items"].size(), 2u);
    EXPECT_EQ(t["items"][0]["batch_no"], "SW-101");
    EXPECT_EQ(t["items"][0]["qty_dispatched"], 12);
    EXPECT_EQ(t["items"][1]["batch_no"], "SW-102");
    EXPECT_EQ(t["items"][1]["qty_dispatched"], 3);
    EXPECT_EQ(t["totals"]["qty_dispatched"], 15);
    // The split must not count the request twice: the total stays 15, not 30.
    EXPECT_EQ(t["totals"]["qty_requested"], 15);
    // 15 units at the effective rate of 24.
    EXPECT_EQ(t["dispatched_value"], 360);
    EXPECT_EQ(quantity_of(shop, sw101.id), 0);
    EXPECT_EQ(quantity_of(shop, sw102.id), 5);
    // The latest movement of the batch; stock going out is booked as a negative quantity.
    const json out = movements_of(shop, sw102.id).back();
    EXPECT_EQ(out["type"], "transfer_out");
    EXPECT_EQ(out["quantity"], -3);
    EXPECT_EQ(out["reason"], "Transfer " + t["transfer_no"].get<std::string>());
    EXPECT_EQ(admin.get("/transfers/in-transit").body["data"]["outgoing"], json({{"count", 1}, {"value", 360}}));

    // 11 asked of the 10 left: refused naming the item, nothing moves, still approved.
    const std::string more = send_to_camp(admin, nullptr, 11);
    // An empty list of items approves each line at the quantity requested, here 11.
    ASSERT_EQ(admin.post(more + "/approve", {{"items", json::array()}}).status, 200);
    const int64_t moves = movement_count(shop);
    const Reply refused = admin.post(more + "/dispatch", json::object());
    EXPECT_EQ(refused.status, 422);
    EXPECT_NE(refused.body["message"].get<std::string>().find("Scanwell 10 Tablet"), std::string::npos) << refused.body.dump();
    // SW-102 and SW-103 could have covered 10 of the 11, but a dispatch goes out whole or not at
    // all, so no movement may be left from a partial attempt.
    EXPECT_EQ(movement_count(shop), moves);
    EXPECT_EQ(stored(more)["status"], "approved");
    EXPECT_EQ(quantity_of(shop, sw102.id), 5);
    expect_ledger_holds(shop, "dispatch");
}

// Covers a fixed batch sent from Main and received in Camp: receipts that are refused, then one
// with damage and shortage, then a complete one.
TEST_F(Transfers, ReceiptTakesInTheDispatchAndWritesOffDamagedAndShort) {
    Api admin = as("admin@example.com");
    const std::string path = send_to_camp(admin, sw101.id, 10);
    json t = stored(path);
    ASSERT_EQ(admin.post(path + "/approve", {{"items", {{{"id", t["items"][0]["id"]}, {"qty_approved", 10}}}}}).status, 200);
    ASSERT_EQ(admin.post(path + "/dispatch", {{"vehicle_no", "MH12 AB 1234"}}).status, 200);
    EXPECT_EQ(quantity_of(shop, sw101.id), 2);

    Api keeper = as("camp@example.com");
    const int64_t line = t["items"][0]["id"];
    EXPECT_EQ(keeper.get("/transfers/in-transit").body["data"]["incoming"]["count"], 1);
    // 10 were dispatched, so 8 + 3 = 11 is too many, and neither figure may be negative. The error
    // is reported under qty_received even when the damaged figure is the wrong one.
    for (const auto& [received, damaged] : {std::pair{8, 3}, std::pair{-1, 0}, std::pair{5, -1}}) {
        const Reply r = keeper.post(path + "/receive", {{"items", {{{"id", line}, {"qty_received", received}, {"qty_damaged", damaged}}}}});
        EXPECT_EQ(r.status, 422) << received << "/" << damaged;
        EXPECT_TRUE(r.body["errors"].contains("items.0.qty_received")) << r.body.dump();
    }
    EXPECT_EQ(stored(path)["status"], "dispatched");

    // 7 good and 1 damaged account for 8 of the 10, which leaves 2 short.
    const Reply got = keeper.post(path + "/receive", {{"items", {{{"id", line}, {"qty_received", 7}, {"qty_damaged", 1}, {"remarks", "box wet"}}}}});
    ASSERT_EQ(got.status, 200) << got.body.dump();
    t = got.body["data"];
    EXPECT_EQ(t["status"], "partially_received");
    EXPECT_EQ(t["items"][0]["qty_received"], 7);
    EXPECT_EQ(t["items"][0]["qty_damaged"], 1);
    EXPECT_EQ(t["items"][0]["qty_short"], 2);
    EXPECT_EQ(t["items"][0]["remarks"], "box wet");
    EXPECT_EQ(t["loss_value"], 72);  // 3 at the effective rate 24
    EXPECT_EQ(t["receiver"]["name"], "Kavya Camp Keeper");
    // Camp keeps the goods as a batch of its own, with its own id, stock and movements, apart from
    // Main's SW-101.
    const int64_t in_camp = t["items"][0]["received_batch_id"];
    EXPECT_EQ(quantity_of(shop, in_camp), 7);
    const json moves = movements_of(shop, in_camp);
    // The full 10 come in first, then 1 damaged and 2 short go out together as a single movement
    // of -3, which leaves 7.
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0]["type"], "transfer_in");
    EXPECT_EQ(moves[0]["quantity"], 10);
    EXPECT_EQ(moves[0]["branch_id"], camp);
    EXPECT_EQ(moves[1]["type"], "damage");
    EXPECT_EQ(moves[1]["quantity"], -3);
    EXPECT_EQ(moves[1]["reason"], "Transfer " + t["transfer_no"].get<std::string>());

    // Everything arriving is a full receipt, with no loss.
    const std::string whole = send_to_camp(admin, sw102.id, 2);
    t = stored(whole);
    ASSERT_EQ(admin.post(whole + "/approve", {{"items", json::array()}}).status, 200);
    ASSERT_EQ(admin.post(whole + "/dispatch", json::object()).status, 200);
    // The line id was read before the approval and is still valid here, as a line with a fixed
    // batch keeps it through the dispatch.
    t = keeper.post(whole + "/receive", {{"items", {{{"id", t["items"][0]["id"]}, {"qty_received", 2}, {"qty_damaged", 0}}}}}).body["data"];
    EXPECT_EQ(t["status"], "received");
    EXPECT_EQ(t["loss_value"], 0);
    expect_ledger_holds(shop, "receipts");
}

// Sends the same dispatch from eight threads and expects one to win; the rest must find the
// transfer already dispatched.
TEST_F(Transfers, EightDispatchesAtOnceMoveTheStockOnce) {
    Api admin = as("admin@example.com");
    const std::string path = send_to_camp(admin, sw103.id, 4);
    ASSERT_EQ(admin.post(path + "/approve", {{"items", json::array()}}).status, 200);
    // Sized beforehand and not grown later, so each thread writes its own element and no lock is
    // needed.
    std::vector<int> statuses(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            // Each thread has its own connection but shares the admin's session, so the requests
            // can reach the server together without a new sign-in.
            Api api(shop.port());
            api.token = admin.token;
            statuses[i] = api.post(path + "/dispatch", json::object()).status;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 422), 7);
    // 5 less one dispatch of 4. The two movements are the one the batch already had and this
    // single dispatch.
    EXPECT_EQ(quantity_of(shop, sw103.id), 1);
    EXPECT_EQ(movements_of(shop, sw103.id).size(), 2u);
}

TEST_F(Transfers, BranchStockAndTheListStayInsideTheCompanyAndBranch) {
    Api admin = as("admin@example.com");
    const std::string item = std::to_string(sw101.item);
    const json batches = admin.get("/transfers/branch-stock?branch_id=" + std::to_string(main_branch) + "&item_id=" + item).body;
    ASSERT_EQ(batches["data"]["batches"].size(), 3u) << batches.dump();
    // The batches are listed in the order a dispatch would use them, earliest expiry first.
    EXPECT_EQ(batches["data"]["batches"][0]["batch_no"], "SW-101");
    const int64_t other_company = shop.add_company("other");
    const int64_t foreign = shop.add_record("branches", other_company, {{"name", "Elsewhere"}, {"is_active", true}});
    // Another company's branch is answered like one that does not exist, with 404 and not 403; so
    // is an id that is no number.
    EXPECT_EQ(admin.get("/transfers/branch-stock?branch_id=" + std::to_string(foreign) + "&item_id=" + item).status, 404);
    EXPECT_EQ(admin.get("/transfers/branch-stock?branch_id=abc&item_id=" + item).status, 404);
    // The right to receive transfers alone does not open the stock of a branch.
    shop.add_user("receiver@example.com", {"transfers.receive"});
    EXPECT_EQ(as("receiver@example.com").get("/transfers/branch-stock?branch_id=" + std::to_string(main_branch) + "&item_id=" + item).status, 403);

    // Bad bodies: nothing stored.
    const std::vector<json> bad = {
        {{"from_branch_id", main_branch}, {"to_branch_id", main_branch}, {"items", {{{"item_id", sw101.item}, {"quantity", 1}}}}},
        {{"from_branch_id", main_branch}, {"to_branch_id", foreign}, {"items", {{{"item_id", sw101.item}, {"quantity", 1}}}}},
        {{"from_branch_id", main_branch}, {"to_branch_id", camp}, {"items", json::array()}},
        {{"from_branch_id", main_branch}, {"to_branch_id", camp}, {"items", {{{"item_id", sw101.item}, {"quantity", 0}}}}},
        {{"from_branch_id", main_branch}, {"to_branch_id", camp}, {"items", {{{"item_id", sw101.item}, {"batch_id", seeded_batch(shop, "C01A").id}, {"quantity", 1}}}}},
        {{"from_branch_id", main_branch}, {"to_branch_id", camp}, {"reason", std::string(256, 'x')}, {"items", {{{"item_id", sw101.item}, {"quantity", 1}}}}},
    };
    // In order: both branches the same, a branch of another company, no lines, a quantity of 0,
    // batch C01A given for the Scanwell item, and a reason of 256 characters.
    for (const auto& body : bad) EXPECT_EQ(admin.post("/transfers", body).status, 422) << body.dump();
    // The total is 0 because none of the bodies above was stored, even as a draft.
    EXPECT_EQ(admin.get("/transfers").body["total"], 0);

    // The list: only transfers touching the active branch, by direction.
    send_to_camp(admin, nullptr, 1);
    // The same transfer seen from the other end: with Camp active it counts as incoming, and the
    // outgoing list is empty.
    Api camp_admin = as("admin@example.com", camp);
    EXPECT_EQ(camp_admin.get("/transfers?direction=incoming").body["total"], 1);
    EXPECT_EQ(camp_admin.get("/transfers?direction=outgoing").body["total"], 0);
    EXPECT_EQ(camp_admin.get("/transfers").body["data"][0]["direction"], "incoming");
    EXPECT_EQ(admin.get("/transfers?status=requested&search=TRF").body["total"], 1);
    // An unknown direction is refused and not taken as no filter.
    EXPECT_EQ(admin.get("/transfers?direction=sideways").status, 422);
}

}  // namespace transfers_test
