// The item query: the product list by letter, stock in packs and loose units, and the
// yearly status carried month to month from the ledger.
#include <gtest/gtest.h>

#include "stock_support.h"

namespace query_test {

using namespace devserver;
using namespace devserver::testing;

// Drives the item query endpoints of a demo shop as a signed-in admin and compares their stock
// figures with hand-worked totals. A stock move of -8.6 is then written straight to the store, so
// the detail and yearly views read after it must report 16.4 packs where the list before it
// reported 25. Order matters: the list checks need the untouched seed, and the yearly checks add
// up the same ledger the move went into.
TEST(ItemQuery, ListsByLetterCountsLooseUnitsAndCarriesEachMonthOn) {
    DemoShop shop;
    Api api = shop.signed_in("admin@example.com");
    const SeededBatch sw = seeded_batch(shop, "SW-101");

    // The letter filter takes one plain letter: two letters, a digit, a percent sign and an
    // accented letter are refused, while a lower-case s is accepted below.
    for (const std::string bad : {"AB", "1", "%", "é"}) EXPECT_EQ(api.get("/query/products?letter=" + bad).status, 422) << bad;
    const Reply by_s = api.get("/query/products?letter=s&search=scan");
    ASSERT_EQ(by_s.status, 200) << by_s.body.dump();
    ASSERT_EQ(by_s.body["data"].size(), 1u);
    EXPECT_EQ(by_s.body["data"][0]["name"], "Scanwell 10 Tablet");
    EXPECT_EQ(by_s.body["data"][0]["stock"], 25);
    EXPECT_EQ(by_s.body["data"][0]["loose"], 0);
    const Reply by_p = api.get("/query/products?letter=P");
    // An empty list would let the loop below pass without checking a single row.
    ASSERT_FALSE(by_p.body["data"].empty());
    for (const auto& row : by_p.body["data"])
        EXPECT_EQ(row["name"].get<std::string>()[0], 'P') << row.dump();
    shop.add_user("nosy@example.com", {"masters.view"});
    EXPECT_EQ(shop.signed_in("nosy@example.com").get("/query/products").status, 403);

    // 16.4 packs of ten (12 - 8.6 + 8 + 5): 16 + 4 loose.
    shop.store().write([&](Db& db) {
        db.prepare("UPDATE records SET body = json_set(body, '$.conversion_factor', 10) WHERE id = ?").bind(1, sw.item).run();
        StockMove m = opening_stock(1, sw.id, -8.6, 24);
        m.type = "adjustment";
        move_stock(db, m, iso_time(shop.now->load()));
    });
    const json detail = api.get("/query/items/" + std::to_string(sw.item)).body["data"];
    EXPECT_EQ(detail["stock"], 16) << detail.dump();
    EXPECT_EQ(detail["loose"], 4);
    EXPECT_EQ(detail["item"]["name"], "Scanwell 10 Tablet");
    EXPECT_EQ(detail["batches"].size(), 3u);
    EXPECT_EQ(api.get("/query/items/999999").status, 404);

    // Month by month: opening + in - out = closing = the next month's opening.
    const json yearly = api.get("/query/items/" + std::to_string(sw.item) + "/yearly").body["data"];
    ASSERT_EQ(yearly["rows"].size(), 12u) << yearly.dump();
    // `moved` adds both directions as positive amounts: 25 in plus 8.6 out gives 33.6. An
    // adjustment booked as a negative intake would still close at 16.4, but this sum would then be
    // 16.4 too.
    double opening = 0, moved = 0;
    for (const auto& r : yearly["rows"]) {
        EXPECT_NEAR(r["opening"].get<double>(), opening, 1e-6) << r.dump();
        const double in = r["purchase"].get<double>() + r["stock_in"].get<double>();
        const double out = r["sales"].get<double>() + r["stock_out"].get<double>();
        EXPECT_NEAR(r["opening"].get<double>() + in - out, r["closing"].get<double>(), 1e-6) << r.dump();
        opening = r["closing"].get<double>();
        moved += in + out;
    }
    EXPECT_NEAR(opening, 16.4, 1e-6);
    EXPECT_NEAR(moved, 25 + 8.6, 1e-6);
    ASSERT_GE(yearly["years"].size(), 2u);
    // The year goes back into the query exactly as the answer listed it. Stock had not yet moved
    // by its end, so its months must close at zero.
    const std::string earlier = yearly["years"][1]["year"].dump();
    const json before = api.get("/query/items/" + std::to_string(sw.item) + "/yearly?year=" + earlier).body["data"];
    for (const auto& r : before["rows"]) EXPECT_EQ(r["closing"], 0) << r.dump();
    EXPECT_EQ(api.get("/query/items/" + std::to_string(sw.item) + "/yearly?year=777").status, 422);
    for (const char* kind : {"purchases", "orders", "sales"})
        EXPECT_EQ(api.get("/query/items/" + std::to_string(sw.item) + "/" + kind).status, 200) << kind;
    expect_ledger_holds(shop, "the query");
}

}  // namespace query_test
