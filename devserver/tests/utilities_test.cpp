// The maintenance tools over a real loopback socket: batch transfers and corrections through
// the stock ledger, order levels from invoiced quantities, rack moves, the batch clean-up,
// the transaction lock, the sign-ins in use and who may use them.
#include <httplib.h>

#include <set>

#include "rules/stock.h"
#include "rules/utilities.h"
#include "sales_support.h"

namespace utilities_test {

using namespace devserver;
using namespace devserver::testing;

// Reads the stored JSON straight from the records table, so a test checks what was persisted and
// not what a reply claims. The id must belong to an existing record.
json body_of(DemoShop& shop, int64_t id) {
    return shop.store().read([&](Db& db) {
        auto s = db.prepare("SELECT body FROM records WHERE id = ?");
        s.bind(1, id);
        s.step();
        return json::parse(s.text(0));
    });
}

// Sums the quantity over all batches of one item, whatever their state. SUM over no rows is NULL,
// which COALESCE turns into 0.
double item_stock(DemoShop& shop, int64_t item) {
    return shop.store().read([&](Db& db) {
        auto s = db.prepare("SELECT COALESCE(SUM(CAST(json_extract(body, '$.quantity') AS REAL)), 0) FROM records WHERE "
                            "collection = 'batches' AND json_extract(body, '$.item_id') = ?");
        s.bind(1, item);
        s.step();
        return s.real(0);
    });
}

TEST(Utilities, BatchTransferRefusesWhatCannotMoveAndKeepsTheItemsTotal) {
    SalesShop shop;
    Api admin = shop.signed_in("admin@example.com");
    const int64_t other_item = shop.add_record("items", 1, {{"name", "Othercillin"}, {"is_active", true}});
    const int64_t other_batch = shop.add_record(
        "batches", 1, {{"item_id", other_item}, {"batch_no", "OT-1"}, {"expiry_date", "2030-01-31"}, {"quantity", 0}}, 1);
    // Taken before any request, so the same figure can be compared after the transfer: stock that
    // moves between two batches of one item must leave their sum unchanged.
    const double total = item_stock(shop, shop.item);
    // The fixture's batches are written without movements: the transfer must add none off the ledger.
    const auto off_before = shop.store().read([&](Db& db) { return batches_off_ledger(db); });

    // One refused request: `what` labels a failure and `field` is the key that must appear under
    // `errors` in the reply.
    struct Case {
        const char* what;
        json body;
        const char* field;
    };
    // Each case breaks one rule. Batch A holds 4, so 5 is the smallest whole quantity it cannot
    // give, and the string "2" is refused although it reads as a number. When both batches exist
    // but do not fit together, the error belongs to the target.
    const Case cases[] = {
        {"zero", {{"from_batch_id", shop.batch_b}, {"to_batch_id", shop.batch_a}, {"quantity", 0}}, "quantity"},
        {"in reverse", {{"from_batch_id", shop.batch_b}, {"to_batch_id", shop.batch_a}, {"quantity", -5}}, "quantity"},
        {"as text", {{"from_batch_id", shop.batch_b}, {"to_batch_id", shop.batch_a}, {"quantity", "2"}}, "quantity"},
        {"more than the source holds", {{"from_batch_id", shop.batch_a}, {"to_batch_id", shop.batch_b}, {"quantity", 5}}, "quantity"},
        {"another item's batch", {{"from_batch_id", shop.batch_b}, {"to_batch_id", other_batch}, {"quantity", 1}}, "to_batch_id"},
        {"the same batch", {{"from_batch_id", shop.batch_b}, {"to_batch_id", shop.batch_b}, {"quantity", 1}}, "to_batch_id"},
        {"no such batch", {{"from_batch_id", 999999}, {"to_batch_id", shop.batch_b}, {"quantity", 1}}, "from_batch_id"},
    };
    for (const auto& c : cases) {
        const Reply r = admin.post("/utilities/batch-transfer", c.body);
        EXPECT_EQ(r.status, 422) << c.what << ": " << r.body.dump();
        EXPECT_TRUE(r.body["errors"].contains(c.field)) << c.what << ": " << r.body.dump();
    }
    // Neither side may have changed after the refusals, which rules out a transfer that took from
    // one batch before failing on the other.
    EXPECT_EQ(shop.quantity_of(shop.batch_a), 4);
    EXPECT_EQ(shop.quantity_of(shop.batch_b), 100);

    // Moving all 4 shows that the upper bound is inclusive: the source ends at exactly 0 and the
    // target at 100 + 4 = 104.
    const Reply moved = admin.post("/utilities/batch-transfer", {{"from_batch_id", shop.batch_a}, {"to_batch_id", shop.batch_b}, {"quantity", 4}});
    ASSERT_EQ(moved.status, 200) << moved.body.dump();
    EXPECT_EQ(shop.quantity_of(shop.batch_a), 0);
    EXPECT_EQ(shop.quantity_of(shop.batch_b), 104);
    EXPECT_EQ(item_stock(shop, shop.item), total);
    shop.store().read([&](Db& db) { EXPECT_EQ(batches_off_ledger(db), off_before); });
    // The count covers the whole test, so it also proves that the refused requests wrote no
    // transfer movements: one out and one in belong to the single accepted transfer.
    const int64_t moves = shop.store().read([&](Db& db) {
        auto s = db.prepare("SELECT COUNT(*) FROM stock_movements WHERE batch_id IN (?, ?) AND type IN ('transfer_out', 'transfer_in')");
        s.bind(1, shop.batch_a).bind(2, shop.batch_b);
        s.step();
        return s.int64(0);
    });
    EXPECT_EQ(moves, 2);
}

// The two requests swap which fields are null, so batch number, expiry date and price are each
// seen both kept and changed.
TEST(Utilities, ChangeBatchKeepsWhatIsSentAsNull) {
    SalesShop shop;
    Api admin = shop.signed_in("admin@example.com");
    Reply r = admin.post("/utilities/change-batch", {{"batch_id", shop.batch_a}, {"batch_no", "TA-1X"}, {"expiry_date", nullptr}, {"mrp", nullptr}});
    ASSERT_EQ(r.status, 200) << r.body.dump();
    json stored = body_of(shop, shop.batch_a);
    EXPECT_EQ(stored["batch_no"], "TA-1X");
    EXPECT_EQ(stored["expiry_date"], "2030-01-31");
    EXPECT_EQ(stored["mrp"], 56);
    // Quantity is not part of the request, and a correction of the batch's details must leave it
    // as it was.
    EXPECT_EQ(stored["quantity"], 4);

    // Null keeps the value now stored, not the one the batch began with: the number stays "TA-1X"
    // from the first request.
    r = admin.post("/utilities/change-batch", {{"batch_id", shop.batch_a}, {"batch_no", nullptr}, {"expiry_date", "2031-06-30"}, {"mrp", 61.5}});
    ASSERT_EQ(r.status, 200) << r.body.dump();
    stored = body_of(shop, shop.batch_a);
    EXPECT_EQ(stored["batch_no"], "TA-1X");
    EXPECT_EQ(stored["expiry_date"], "2031-06-30");
    EXPECT_EQ(stored["mrp"], 61.5);

    // A negative price, a day February does not have, a blank batch number and an unknown batch
    // are each refused as invalid input.
    for (const json& bad : {json{{"batch_id", shop.batch_a}, {"mrp", -1}}, json{{"batch_id", shop.batch_a}, {"expiry_date", "2031-02-30"}},
                            json{{"batch_id", shop.batch_a}, {"batch_no", "  "}}, json{{"batch_id", 999999}}}) {
        EXPECT_EQ(admin.post("/utilities/change-batch", bad).status, 422) << bad.dump();
    }
    EXPECT_EQ(body_of(shop, shop.batch_a)["mrp"], 61.5);
}

TEST(Utilities, OrderLevelsComeFromInvoicedQuantitiesOverTheDays) {
    // The arguments are the quantity sold, the days it was sold over and the days to cover. The
    // result is rounded up, so 7 / 10 * 3 = 2.1 gives 3, while a result that is already whole must
    // not gain a unit through floating-point error.
    EXPECT_EQ(order_level(7, 10, 3), 3);     // 2.1
    EXPECT_EQ(order_level(7, 10, 7), 5);     // 4.9
    EXPECT_EQ(order_level(30, 10, 3), 9);    // exactly 9, not 10
    EXPECT_EQ(order_level(0.3, 3, 10), 1);   // 0.1 a day for 10 days: 1, not 2
    EXPECT_EQ(order_level(5, 10, 0), 0);

    SalesShop shop;
    Api admin = shop.signed_in("admin@example.com");
    // The stored minimum of 2 differs from the 8 posted further down, so an overwrite of this
    // fixed item would show.
    const int64_t fixed = shop.add_record("items", 1, {{"name", "Fixedcillin"}, {"fixed_min_max", true}, {"min_stock", 2}, {"is_active", true}});
    const int64_t fixed_batch = shop.add_record(
        "batches", 1, {{"item_id", fixed}, {"batch_no", "FX-1"}, {"expiry_date", "2030-01-31"}, {"quantity", 50}, {"mrp", 10}}, 1);
    int n = 0;
    // Posts a one-line bill. Raising n gives each bill its own uuid, and the total q * 10 matches
    // the line's 10 a unit. ASSERT_EQ returns from the lambda only, so the test goes on after a
    // failed sale.
    auto sell = [&](int64_t item, int64_t batch, double q, const std::string& date, const char* type = "invoice") {
        json b = bill(uuid_of(++n), json::array({line(item, batch, q, 10)}), q * 10);
        b["bill_date"] = date;
        b["document_type"] = type;
        const Reply r = admin.post("/sales", b);
        ASSERT_EQ(r.status, 201) << r.body.dump();
    };
    // The shop's day is 2027-01-15: ten days run from 2027-01-06.
    sell(shop.item, shop.batch_b, 3, "2027-01-06");
    // The shop's current day counts as well: with the 3 sold on the first day of the range, the
    // sum is 7.
    sell(shop.item, shop.batch_b, 4, "2027-01-15");
    // A quantity of 20 on each of the two bills that must not count would push the sum far from 7
    // if either slipped in.
    sell(shop.item, shop.batch_b, 20, "2027-01-05");               // before the days
    sell(shop.item, shop.batch_b, 20, "2027-01-14", "quotation");  // not invoiced
    // The fixed item is sold within the days, so its absence from the list comes from its flag and
    // not from a lack of sales.
    sell(fixed, fixed_batch, 9, "2027-01-10");

    // Sales of 7 in 10 days are 0.7 a day: 3 lead days need 2.1, rounded up to a minimum of 3, and
    // 7 cover days need 4.9, rounded up to a maximum of 5.
    Reply r = admin.get("/utilities/min-max?days=10&lead_days=3&cover_days=7");
    ASSERT_EQ(r.status, 200) << r.body.dump();
    // Stays null unless the item is listed, which the is_object check then reports before its
    // members are read.
    json row;
    for (const json& x : r.body["data"]) {
        EXPECT_NE(x["item_id"], fixed) << "a fixed item is skipped";
        if (x["item_id"] == shop.item) row = x;
    }
    ASSERT_TRUE(row.is_object()) << r.body.dump();
    EXPECT_EQ(row["sold"], 7);
    EXPECT_EQ(row["min"], 3);
    EXPECT_EQ(row["max"], 5);

    // The last case covers fewer days than the lead time, which would put the maximum below the
    // minimum.
    for (const char* bad : {"days=0", "days=x", "lead_days=-1", "lead_days=9&cover_days=3"})
        EXPECT_EQ(admin.get(std::string("/utilities/min-max?") + bad).status, 422) << bad;

    // A fixed item among the rows does not fail the request. It is passed over, and `updated`
    // counts the other row only.
    r = admin.post("/utilities/min-max", {{"rows", {{{"item_id", shop.item}, {"min", 3}, {"max", 5}},
                                                    {{"item_id", fixed}, {"min", 8}, {"max", 9}}}}});
    ASSERT_EQ(r.status, 200) << r.body.dump();
    EXPECT_EQ(r.body["data"]["updated"], 1);
    EXPECT_EQ(body_of(shop, shop.item)["min_stock"], 3);
    EXPECT_EQ(body_of(shop, shop.item)["max_stock"], 5);
    EXPECT_EQ(body_of(shop, fixed)["min_stock"], 2) << "a fixed item keeps its levels";
    // A minimum above the maximum is refused, and so is a `rows` value that is not an array.
    EXPECT_EQ(admin.post("/utilities/min-max", {{"rows", {{{"item_id", shop.item}, {"min", 6}, {"max", 5}}}}}).status, 422);
    EXPECT_EQ(admin.post("/utilities/min-max", {{"rows", "all"}}).status, 422);
}

TEST(Utilities, LocationsCleanUpAndTheLock) {
    SalesShop shop;
    Api admin = shop.signed_in("admin@example.com");
    const int64_t a = shop.add_record("items", 1, {{"name", "Rack item A"}, {"rack", "ZQ-1"}});
    // Differs from the other rack in case and by a trailing blank, yet the move from "ZQ-1" must
    // catch both, hence the 2 updated.
    const int64_t b = shop.add_record("items", 1, {{"name", "Rack item B"}, {"rack", "zq-1 "}});
    // Both ends of a move are required: a null source and a blank target are refused.
    EXPECT_EQ(admin.post("/utilities/locations", {{"from", nullptr}, {"to", "R9"}, {"manufacturer_id", nullptr}}).status, 422);
    EXPECT_EQ(admin.post("/utilities/locations", {{"from", "ZQ-1"}, {"to", " "}, {"manufacturer_id", nullptr}}).status, 422);
    Reply r = admin.post("/utilities/locations", {{"from", "ZQ-1"}, {"to", "R9"}, {"manufacturer_id", nullptr}});
    ASSERT_EQ(r.status, 200) << r.body.dump();
    EXPECT_EQ(r.body["data"]["updated"], 2);
    EXPECT_EQ(body_of(shop, a)["rack"], "R9");
    EXPECT_EQ(body_of(shop, b)["rack"], "R9");

    // A negative batch is zeroed through the ledger; an expired empty one is hidden.
    const int64_t negative = shop.add_record("batches", 1, {{"item_id", shop.item}, {"batch_no", "NG-1"}, {"expiry_date", "2030-01-31"}, {"quantity", 0}}, 1);
    // Sets -3 directly in the stored body, so the batch goes below zero with no movement to
    // explain it.
    shop.store().write([&](Db& db) {
        db.prepare("UPDATE records SET body = json_set(body, '$.quantity', -3) WHERE id = ?").bind(1, negative).run();
    });
    // Meets both conditions for hiding: it is empty, and its expiry lies before the shop's day of
    // 2027-01-15.
    const int64_t expired = shop.add_record("batches", 1, {{"item_id", shop.item}, {"batch_no", "EX-1"}, {"expiry_date", "2026-10-31"}, {"quantity", 0}}, 1);
    // Collects the ids into a set so the checks do not depend on the order of the rows.
    auto ids_of = [](const json& rows) {
        std::set<int64_t> ids;
        for (const json& row : rows) ids.insert(row["id"].get<int64_t>());
        return ids;
    };
    r = admin.get("/utilities/batch-init");
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(ids_of(r.body["data"]["negative"]).count(negative)) << r.body.dump();
    EXPECT_FALSE(ids_of(r.body["data"]["negative"]).count(expired));
    EXPECT_TRUE(ids_of(r.body["data"]["inactive"]).count(expired)) << r.body.dump();
    // The loop passes silently when the row is absent, so it relies on the check above that the
    // batch is listed.
    for (const json& row : r.body["data"]["negative"]) {
        if (row["id"] == negative) {
            EXPECT_EQ(row["item"]["name"], "Testcillin 250");
        }
    }
    // Counted before the clean-up, since the fixture may add rows of its own: the POST must report
    // as many batches as the GET listed.
    const size_t negatives = r.body["data"]["negative"].size(), inactive = r.body["data"]["inactive"].size();
    r = admin.post("/utilities/batch-init", json::object());
    ASSERT_EQ(r.status, 200) << r.body.dump();
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(r.body["data"], (json{{"zeroed", negatives}, {"deactivated", inactive}}));
    EXPECT_EQ(body_of(shop, negative)["quantity"], 0);
    EXPECT_EQ(body_of(shop, expired)["is_active"], false);
    // Treated batches no longer qualify, so listing them again gives nothing.
    r = admin.get("/utilities/batch-init");
    EXPECT_TRUE(r.body["data"]["negative"].empty() && r.body["data"]["inactive"].empty()) << r.body.dump();

    // The shop's day is 2027-01-15: the day after is refused, while that day itself is accepted
    // below.
    EXPECT_EQ(admin.post("/utilities/lock", {{"lock_date", "2027-01-16"}}).status, 422) << "not after today";
    EXPECT_EQ(admin.post("/utilities/lock", {{"lock_date", "15/01/2027"}}).status, 422);
    r = admin.post("/utilities/lock", {{"lock_date", "2027-01-15"}});
    ASSERT_EQ(r.status, 200) << r.body.dump();
    EXPECT_EQ(r.body["data"]["lock_date"], "2027-01-15");
    EXPECT_TRUE(r.body["data"]["lock_set_at"].is_string());
    // Null lifts the lock, and a default-constructed json is null.
    r = admin.post("/utilities/lock", {{"lock_date", nullptr}});
    EXPECT_EQ(r.body["data"]["lock_date"], json());
}

TEST(Utilities, SystemsInUseHoldNoTokenAndRightsAreChecked) {
    DemoShop shop;
    Api admin = shop.signed_in("admin@example.com");
    Api cashier = shop.signed_in("cashier@example.com");
    // This user is given just the one right, which must be enough for the tools.
    shop.add_user("tools@example.com", {"utilities.manage"});
    Api tools = shop.signed_in("tools@example.com");
    const Reply r = tools.get("/utilities/systems");
    ASSERT_EQ(r.status, 200) << r.body.dump();
    EXPECT_EQ(r.body["data"]["minutes"], 15);
    // One session each for the admin, the cashier and the tools user, all signed in moments ago.
    EXPECT_EQ(r.body["data"]["count"], 3);
    const std::string text = r.body.dump();
    // The whole reply is searched as text, so a token would be found at any depth. The word itself
    // must not appear either, not even as a key.
    for (const Api* api : {&admin, &cashier, &tools}) EXPECT_EQ(text.find(api->token), std::string::npos);
    EXPECT_EQ(text.find("token"), std::string::npos);
    // The admin and the cashier last asked sixteen minutes ago.
    shop.store().write([&](Db& db) {
        // 960 seconds are 16 minutes, one more than the 15 the reply names as its span.
        db.prepare("UPDATE sessions SET last_used_at = last_used_at - 960 WHERE user_id IN "
                   "(SELECT id FROM users WHERE email IN ('admin@example.com', 'cashier@example.com'))")
            .run();
    });
    EXPECT_EQ(tools.get("/utilities/systems").body["data"]["count"], 1) << "only the asking session";

    const std::vector<std::pair<std::string, std::string>> routes = {
        {"GET", "/utilities/lock"},          {"POST", "/utilities/lock"},         {"POST", "/utilities/change-batch"},
        {"POST", "/utilities/batch-transfer"}, {"GET", "/utilities/verify-ledger"}, {"GET", "/utilities/min-max"},
        {"POST", "/utilities/min-max"},      {"GET", "/utilities/locations"},     {"POST", "/utilities/locations"},
        {"GET", "/utilities/batch-init"},    {"POST", "/utilities/batch-init"},   {"GET", "/utilities/systems"}};
    // The posted bodies are empty, so a 403 also shows that the right is checked before the input,
    // which would otherwise give 422. It shows too that the cashier's idle session is still signed
    // in.
    for (const auto& [method, path] : routes) {
        const Reply refused = method == "GET" ? cashier.get(path) : cashier.post(path, json::object());
        EXPECT_EQ(refused.status, 403) << method << " " << path;
    }
    // The same path that refused the cashier answers this user, so the right makes the difference.
    EXPECT_EQ(tools.get("/utilities/verify-ledger").status, 200);
}

}  // namespace utilities_test
