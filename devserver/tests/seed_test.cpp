// The demo seed's flavours: what later screens and their tests rely on.
#include <gtest/gtest.h>

#include <set>

#include "stock_support.h"

namespace seed_test {

using namespace devserver;
using namespace devserver::testing;

// Signs in as `who` with the shop's common password and returns the permissions of the login
// reply. The set makes comparisons ignore order and repeats. A refused login is reported here with
// its body, and the caller then gets an empty set if the reply lists no permissions, instead of an
// exception.
std::set<std::string> rights_of(DemoShop& shop, const std::string& who) {
    Api api(shop.port());
    const Reply r = api.login(who, shop.password);
    EXPECT_EQ(r.status, 200) << who << ": " << r.body.dump();
    std::set<std::string> out;
    for (const json& p : r.body.value("permissions", json::array())) out.insert(p.get<std::string>());
    return out;
}

TEST(DemoSeed, RolesPatientsYearsAndStockInBothBranches) {
    DemoShop shop;
    // The whole set is compared, so one extra right for the reader fails here. The cashier below
    // is only checked for four named rights and may hold more.
    EXPECT_EQ(rights_of(shop, "reader@example.com"), (std::set<std::string>{"masters.view"}));
    const auto cashier = rights_of(shop, "cashier@example.com");
    for (const char* right : {"sales.create", "sales.view", "sales.return", "shifts.manage"})
        EXPECT_TRUE(cashier.count(right)) << right;
    Api reader = shop.signed_in("reader");
    EXPECT_EQ(reader.get("/items").status, 200);
    // The request just before succeeded with the same sign-in, so this 403 can only come from the
    // missing right.
    EXPECT_EQ(reader.get("/sales").status, 403);

    Api admin = shop.signed_in("admin@example.com");
    EXPECT_EQ(admin.get("/auth/shop").body["data"]["name"], "Demo Pharmacy") << "one shop: named before sign-in";
    const Reply patients = admin.get("/patients?per_page=100");
    ASSERT_EQ(patients.status, 200) << patients.body.dump();
    ASSERT_GE(patients.body["data"].size(), 4u);
    for (const json& p : patients.body["data"]) EXPECT_FALSE(p.value("phone", std::string()).empty()) << p.dump();

    const json years = shop.store().read([](Db& db) {
        // The rows are sorted inside the subquery because the checks below address the years by
        // position: index 0 is the older one. json(body) keeps each body an object; without it the
        // array would hold quoted strings.
        auto s = db.prepare("SELECT json_group_array(json(body)) FROM (SELECT body FROM records "
                            "WHERE collection = 'financial_years' AND company_id = 1 ORDER BY json_extract(body, '$.start_date'))");
        s.step();
        return json::parse(s.text(0));
    });
    ASSERT_EQ(years.size(), 2u);
    const std::string today = shop.shop_now().today;  // 2027-01-15
    EXPECT_EQ(years[0]["name"], "2025-26");
    EXPECT_EQ(years[0]["is_locked"], true);
    EXPECT_EQ(years[0]["is_current"], false);
    EXPECT_EQ(years[1]["name"], "2026-27");
    EXPECT_EQ(years[1]["is_locked"], false);
    EXPECT_EQ(years[1]["is_current"], true);
    // ISO dates have a fixed width, so comparing them as text orders them by date.
    EXPECT_LE(years[1]["start_date"].get<std::string>(), today);
    EXPECT_GE(years[1]["end_date"].get<std::string>(), today);
    // The years must meet without a gap or an overlap: a year ending on 2026-03-31 needs the next
    // to start on 2026-04-01.
    EXPECT_EQ(add_days(years[0]["end_date"], 1), years[1]["start_date"]);

    // Camp Branch holds stock of its own, each batch with its opening movement.
    const int64_t camp = shop.store().read([](Db& db) {
        // The branch is found by its name, so the test does not depend on the order in which the
        // seed creates records.
        auto s = db.prepare("SELECT id FROM records WHERE collection = 'branches' AND json_extract(body, '$.name') = 'Camp Branch'");
        s.step();
        return s.int64(0);
    });
    // From here on the admin's requests carry this branch in a header, which makes the batch list
    // below that of Camp Branch.
    admin.extra = {{"X-Branch-Id", std::to_string(camp)}};
    const Reply camp_batches = admin.get("/inventory/batches?per_page=100");
    ASSERT_EQ(camp_batches.status, 200) << camp_batches.body.dump();
    ASSERT_EQ(camp_batches.body["data"].size(), 4u);
    for (const json& b : camp_batches.body["data"]) {
        const json moves = movements_of(shop, b["id"]);
        // Exactly one movement, and its after_qty equals the batch's quantity: the opening
        // accounts for all the stock. This has to stop the test on failure, as moves[0] is read
        // next.
        ASSERT_EQ(moves.size(), 1u) << b.dump();
        EXPECT_EQ(moves[0]["type"], "opening");
        EXPECT_EQ(moves[0]["branch_id"], camp);
        EXPECT_EQ(moves[0]["after_qty"], b["quantity"]);
    }
    expect_ledger_holds(shop, "the seed");
}

TEST(DemoSeed, TheSecondCompanyFlavourKeepsEachCompanysRecordsApart) {
    // The lambda edits the options before the server starts, so the shop is seeded with the other
    // flavour from the beginning.
    DemoShop shop([](Options& o) { o.seed = "demo-two-companies"; });
    Api north = shop.signed_in("owner@north.example.com");
    const Reply items = north.get("/items");
    ASSERT_EQ(items.status, 200) << items.body.dump();
    ASSERT_EQ(items.body["data"].size(), 1u);
    EXPECT_EQ(items.body["data"][0]["name"], "North Cough Lozenges");
    EXPECT_EQ(north.get("/inventory/batches").body["data"].size(), 0u);

    Api admin = shop.signed_in("admin@example.com");
    const Reply demo_items = admin.get("/items?search=North");
    ASSERT_EQ(demo_items.status, 200);
    // Separation is checked from both sides: North sees its single item and no batches, and the
    // demo company's search for North's item succeeds but finds nothing.
    EXPECT_EQ(demo_items.body["data"].size(), 0u);
    EXPECT_EQ(admin.get("/auth/shop").status, 404) << "two shops: none is named before sign-in";
}

TEST(DemoSeed, SeedSalesBooksHistoryThroughTheCounter) {
    constexpr int64_t kSales = 45;
    DemoShop shop([](Options& o) {
        o.seed_sales = kSales;
        o.tz = "Asia/Kolkata";
    });
    const SeededSales& seeded = shop.server->server.seeded_sales();
    EXPECT_EQ(seeded.wanted, kSales);
    // The text of the refusal is printed on failure, since the two counts alone would not tell why
    // a bill was not booked.
    EXPECT_EQ(seeded.booked, kSales) << seeded.refused;
    EXPECT_TRUE(seeded.refused.empty()) << seeded.refused;

    const std::string today = shop.shop_now().today;
    const json sales = shop.store().read([](Db& db) {
        // Seeded bills are told from others by the marker inside their client_uuid. Ordering by id
        // gives the order of booking, which is what lets the loop below check that older dates
        // were booked first.
        auto s = db.prepare("SELECT json_group_array(json_object('date', json_extract(body, '$.bill_date'), "
                            "'invoice', json_extract(body, '$.invoice_no'), 'created', created_at, "
                            "'lines', json_array_length(body, '$.items'), 'source', json_extract(body, '$.source'))) "
                            "FROM (SELECT body, created_at FROM records WHERE collection = 'sales' "
                            "AND json_extract(body, '$.client_uuid') LIKE '%-5eed-%' ORDER BY id)");
        s.step();
        return json::parse(s.text(0));
    });
    // Stops here on a wrong count, because the last bill is later read at index kSales - 1.
    ASSERT_EQ(sales.size(), static_cast<size_t>(kSales));
    int64_t lines = 0;
    std::set<std::string> days;
    for (size_t i = 0; i < sales.size(); ++i) {
        const std::string date = sales[i]["date"];
        // The window is 90 days with today included, hence 89 and not 90: with today at 2027-01-15
        // the earliest date allowed is 2026-10-18.
        EXPECT_GE(date, add_days(today, -89));
        EXPECT_LE(date, today);
        EXPECT_EQ(sales[i]["source"], "counter");
        // A bill dated in the past must not carry a creation time later than the shop's own clock.
        EXPECT_LE(sales[i]["created"].get<std::string>(), iso_time(*shop.now));
        if (i > 0) {
            EXPECT_LE(sales[i - 1]["date"].get<std::string>(), date) << "booked oldest first";
        }
        days.insert(date);
        lines += sales[i]["lines"].get<int64_t>();
    }
    EXPECT_GT(days.size(), 30u) << "spread over the 90 days";
    const int64_t sale_movements = shop.store().read([](Db& db) {
        auto s = db.prepare(
            "SELECT COUNT(*) FROM stock_movements WHERE type = 'sale' AND reference_id IN "
            "(SELECT id FROM records WHERE collection = 'sales' AND json_extract(body, '$.client_uuid') LIKE '%-5eed-%')");
        s.step();
        return s.int64(0);
    });
    // Each bill line must have left one sale movement: a bill of three lines adds 3 to the sum and
    // needs three rows in stock_movements.
    EXPECT_EQ(sale_movements, lines);
    expect_ledger_holds(shop, "seeded sales");

    // The history search's text index holds every bill once, as its trigger would have written
    // it, the trigger is back for the counter's next bill, and the usual durability is back.
    const json search = shop.store().read([](Db& db) {
        // A row is missing when no text row has the same rowid and the same four values. IS is
        // used because it treats two NULLs as equal, where = would yield NULL and report bills
        // without a phone as missing. Rowids are unique, so with none missing, equal counts also
        // rule out leftovers.
        auto s = db.prepare(
            "SELECT json_object('missing', (SELECT COUNT(*) FROM sale_search s WHERE NOT EXISTS (SELECT 1 FROM "
            "sale_search_text t WHERE t.rowid = s.id AND t.invoice_no IS s.invoice_no AND t.bill_no IS s.bill_no AND "
            "t.customer_name IS s.customer_name AND t.customer_phone IS s.customer_phone)), "
            "'extra', (SELECT COUNT(*) FROM sale_search_text) - (SELECT COUNT(*) FROM sale_search), "
            "'trigger', (SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name = 'sale_search_text_ai'), "
            "'synchronous', (SELECT synchronous FROM pragma_synchronous), "
            "'temp_store', (SELECT temp_store FROM pragma_temp_store))");
        s.step();
        json out = json::parse(s.text(0));
        auto checkpoint = db.prepare("PRAGMA wal_autocheckpoint");
        checkpoint.step();
        out["checkpoint"] = checkpoint.int64(0);
        return out;
    });
    // In SQLite's terms synchronous 1 is NORMAL, 1000 pages is the usual automatic checkpoint and
    // temp_store 0 is the default.
    EXPECT_EQ(search, json({{"missing", 0}, {"extra", 0}, {"trigger", 1}, {"synchronous", 1}, {"checkpoint", 1000},
                           {"temp_store", 0}}));
    Api cashier = shop.signed_in("cashier@example.com");
    const std::string invoice = sales[kSales - 1]["invoice"];
    // The search covers the full seeded window explicitly, so the result does not depend on
    // whatever dates the list uses when none are given.
    const Reply found = cashier.get("/sales?search=" + invoice + "&from=" + add_days(today, -89) + "&to=" + today);
    ASSERT_EQ(found.status, 200) << found.body.dump();
    ASSERT_EQ(found.body["data"].size(), 1u) << found.body.dump();
    EXPECT_EQ(found.body["data"][0]["invoice_no"], invoice);
}

}  // namespace seed_test
