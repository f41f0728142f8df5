// Schemes, kits and their bill lines over a real loopback socket on the demo shop.
#include <httplib.h>

#include <set>

#include "api_fixture.h"

namespace offers_test {

using namespace devserver;
using namespace devserver::testing;

// The demo shop with a way to get item ids by name. Each test makes its own, so ids and totals
// start from the seed and nothing carries over between tests.
struct OffersShop : DemoShop {
    // The demo items by name.
    int64_t item(const std::string& name) {
        // Reads the store directly, so it needs no signed-in user. The name must match exactly,
        // and 0 is returned when no item has it.
        return store().read([&](Db& db) {
            auto s = db.prepare("SELECT id FROM records WHERE collection = 'items' AND json_extract(body, '$.name') = ?");
            s.bind(1, name);
            return s.step() ? s.int64(0) : int64_t{0};
        });
    }
};

// Keeps the order of the rows, so comparing the result checks the order as well as the content. A
// row without a name gives empty text and still takes its place.
std::vector<std::string> names_of(const json& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.value("name", ""));
    return out;
}

// Adds bill schemes whose dates lie around 2027-01-15 and asks for the active ones on that day and
// the next. Both lists must start with the seeded schemes, since those have the lower ids.
TEST(Offers, ActiveSchemesFollowTheirDatesInIdOrder) {
    OffersShop shop;
    Api admin = shop.signed_in("admin@example.com");
    // Seeded: the 10 + 1 item scheme, the company scheme and two bill schemes, all open.
    const std::vector<std::string> seeded = {"Cetrizap 10 + 1 free", "Himalaya 5% off", "Bill 5% from 1000", "Bill 8% from 2000"};
    EXPECT_EQ(names_of(admin.get("/schemes/active?date=2027-01-15").body["data"]), seeded);

    struct Window {
        const char* name;
        // Kept as json so that null can stand for an open end.
        json from, to;
        bool active;
    };
    // Both ends count as active days. The scheme that is switched off has no dates at all, so only
    // its flag can keep it out.
    const Window windows[] = {
        {"W starts on the day", "2027-01-15", nullptr, true}, {"W ends on the day", nullptr, "2027-01-15", true},
        {"W starts tomorrow", "2027-01-16", nullptr, true},   {"W ended yesterday", "2026-12-01", "2027-01-14", true},
        {"W around the day", "2027-01-01", "2027-01-31", true}, {"W switched off", nullptr, nullptr, false},
    };
    for (const auto& w : windows) {
        Reply r = admin.post("/schemes", {{"name", w.name}, {"type", "bill"}, {"discount_percent", 2}, {"min_bill_value", 10},
                                          {"from_date", w.from}, {"to_date", w.to}, {"is_active", w.active}});
        ASSERT_EQ(r.status, 201) << r.body.dump();
    }
    std::vector<std::string> want = seeded;
    // Listed in the order of creation, which is also the order of the ids.
    for (const char* n : {"W starts on the day", "W ends on the day", "W around the day"}) want.push_back(n);
    EXPECT_EQ(names_of(admin.get("/schemes/active?date=2027-01-15").body["data"]), want);
    // The date is the page's: the next day another set applies.
    want = seeded;
    // One day later, the scheme that ended on the 15th has gone and the one that starts on the
    // 16th has come in.
    for (const char* n : {"W starts on the day", "W starts tomorrow", "W around the day"}) want.push_back(n);
    EXPECT_EQ(names_of(admin.get("/schemes/active?date=2027-01-16").body["data"]), want);
    // A date written day first is refused, not ignored or swapped round.
    EXPECT_EQ(admin.get("/schemes/active?date=16-01-2027").status, 422);

    // The item scheme carries its item's name, the company scheme its company's.
    const json active = admin.get("/schemes/active?date=2027-01-15").body["data"];
    // Positions 0 and 1 are the first two seeded schemes, as the list above fixes.
    EXPECT_EQ(active[0]["item"]["name"], "Cetrizap 10 Tablet");
    EXPECT_EQ(active[1]["manufacturer"]["name"], "Himalaya Herbals");
    // The cashier's bill reads them.
    EXPECT_EQ(shop.signed_in("cashier@example.com").get("/schemes/active").status, 200);
}

// The same valid body is refused to the cashier and the viewer and accepted from the admin, so
// only the rights can make the difference. The admin's own bad bodies follow.
TEST(Offers, SchemeWritesAreCheckedAndNeedTheMastersRight) {
    OffersShop shop;
    Api admin = shop.signed_in("admin@example.com");
    Api cashier = shop.signed_in("cashier@example.com");
    shop.add_user("viewer@example.com", {"masters.view"});
    Api viewer = shop.signed_in("viewer@example.com");
    const json good = {{"name", "Cough 3 + 1"}, {"type", "item"}, {"item_id", shop.item("Herbal Cough Syrup")}, {"buy_qty", 3}, {"free_qty", 1}};
    EXPECT_EQ(cashier.post("/schemes", good).status, 403);
    EXPECT_EQ(viewer.post("/schemes", good).status, 403);
    EXPECT_EQ(viewer.get("/schemes").status, 200);
    Reply made = admin.post("/schemes", good);
    ASSERT_EQ(made.status, 201) << made.body.dump();
    const int64_t id = made.body["data"]["id"];
    EXPECT_EQ(made.body["data"]["item"]["name"], "Herbal Cough Syrup");
    EXPECT_EQ(viewer.put("/schemes/" + std::to_string(id), {{"name", "x"}}).status, 403);
    EXPECT_EQ(viewer.del("/schemes/" + std::to_string(id)).status, 403);

    // Some bodies leave out the type as well, so only the named field is looked for and other
    // errors may stand beside it. Dates in the wrong order are reported on to_date.
    const std::pair<json, std::string> refused[] = {
        {{{"name", "x"}, {"type", "everything"}}, "type"},
        {{{"name", "x"}, {"discount_percent", 150}}, "discount_percent"},
        {{{"name", "x"}, {"buy_qty", -1}}, "buy_qty"},
        {{{"name", "x"}, {"from_date", "2027-02-01"}, {"to_date", "2027-01-01"}}, "to_date"},
        {{{"name", "x"}, {"item_id", 999999}}, "item_id"},
        {{{"type", "bill"}}, "name"},
    };
    for (const auto& [body, field] : refused) {
        Reply r = admin.post("/schemes", body);
        EXPECT_EQ(r.status, 422) << body.dump();
        EXPECT_TRUE(r.body["errors"].contains(field)) << body.dump() << " " << r.body.dump();
    }
}

// Makes an active kit and an inactive one beside the seeded Fever kit, then tries bad rows on the
// active one. The last two checks show that its lines and the number of kits have not changed.
TEST(Offers, KitsListReadAndRefuseBadQuantities) {
    OffersShop shop;
    Api admin = shop.signed_in("admin@example.com");
    const int64_t para = shop.item("Paracip 500 Tablet"), cetri = shop.item("Cetrizap 10 Tablet");
    // A null code is allowed, and so is a fractional quantity such as 2.5.
    Reply made = admin.post("/kits", {{"name", "Cold kit"}, {"code", nullptr}, {"description", "d"}, {"is_active", true},
                                      {"items", {{{"item_id", para}, {"quantity", 10}}, {{"item_id", cetri}, {"quantity", 2.5}}}}});
    ASSERT_EQ(made.status, 201) << made.body.dump();
    const int64_t id = made.body["data"]["id"];
    // Inactive, so it must be missing from the active list below but still count in the total at
    // the end.
    admin.post("/kits", {{"name", "Old kit"}, {"is_active", false}, {"items", {{{"item_id", para}, {"quantity", 1}}}}});

    const json one = admin.get("/kits/" + std::to_string(id)).body["data"];
    ASSERT_EQ(one["items"].size(), 2u);
    EXPECT_EQ(one["items"][0]["item"]["name"], "Paracip 500 Tablet");
    EXPECT_EQ(one["items"][1]["quantity"], 2.5);

    const json listed = admin.get("/kits?active=1&sort=name").body;
    EXPECT_EQ(names_of(listed["data"]), (std::vector<std::string>{"Cold kit", "Fever kit"}));
    // The list gives the number of lines: 2 for the Cold kit made here and 3 for the seeded Fever
    // kit.
    EXPECT_EQ(listed["data"][0]["items_count"], 2);
    EXPECT_EQ(listed["data"][1]["items_count"], 3);

    // A quantity that is not a number above 0 (NaN reaches the server as null) is refused.
    const std::pair<json, std::string> refused[] = {
        {{{"item_id", para}, {"quantity", nullptr}}, "items.0.quantity"},
        {{{"item_id", para}, {"quantity", "abc"}}, "items.0.quantity"},
        {{{"item_id", para}, {"quantity", 0}}, "items.0.quantity"},
        {{{"item_id", para}, {"quantity", -2}}, "items.0.quantity"},
        {{{"item_id", 999999}, {"quantity", 1}}, "items.0.item_id"},
    };
    for (const auto& [row, field] : refused) {
        // The array is built explicitly so that the single row stays wrapped in a list, as the
        // errors name it by its index, 0.
        Reply r = admin.put("/kits/" + std::to_string(id), {{"name", "Cold kit"}, {"items", json::array({row})}});
        EXPECT_EQ(r.status, 422) << row.dump();
        EXPECT_TRUE(r.body["errors"].contains(field)) << r.body.dump();
    }
    Reply twice = admin.post("/kits", {{"name", "Twice"}, {"items", {{{"item_id", para}, {"quantity", 1}}, {{"item_id", para}, {"quantity", 1}}}}});
    // The first line with the item is fine; the repeat is reported, hence index 1.
    EXPECT_TRUE(twice.body["errors"].contains("items.1.item_id")) << twice.body.dump();
    Reply empty = admin.post("/kits", {{"name", "Empty"}, {"items", json::array()}});
    EXPECT_EQ(empty.body["errors"]["items"][0], "Add at least one medicine to the kit");
    // Nothing of the refused writes was kept.
    EXPECT_EQ(admin.get("/kits/" + std::to_string(id)).body["data"]["items"].size(), 2u);
    // The seeded kit, Cold kit and Old kit make 3, so neither Twice nor Empty was stored.
    EXPECT_EQ(admin.get("/kits").body["total"], 3);
}

TEST(Offers, KitWritesNeedMastersOrOrdersRights) {
    OffersShop shop;
    shop.add_user("viewer@example.com", {"masters.view"});
    shop.add_user("orders@example.com", {"orders.manage"});
    const json kit = {{"name", "Rights kit"}, {"items", {{{"item_id", shop.item("Paracip 500 Tablet")}, {"quantity", 1}}}}};
    Api viewer = shop.signed_in("viewer@example.com");
    Api cashier = shop.signed_in("cashier@example.com");
    EXPECT_EQ(viewer.get("/kits").status, 200);
    EXPECT_EQ(cashier.get("/kits").status, 200);
    // Pointers, so that the loop uses the two signed-in clients themselves and not copies.
    for (Api* api : {&viewer, &cashier}) {
        Reply r = api->post("/kits", kit);
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(r.body["message"], "You do not have permission for this action.");
        EXPECT_EQ(api->put("/kits/1", kit).status, 403);
        EXPECT_EQ(api->del("/kits/1").status, 403);
    }
    EXPECT_EQ(viewer.get("/kits").body["total"], 1);  // only the seeded kit
    // The body is the one refused above, so the kit itself was not the reason for the refusals.
    EXPECT_EQ(shop.signed_in("orders@example.com").post("/kits", kit).status, 201);
    EXPECT_EQ(shop.signed_in("store@example.com").post("/kits", kit).status, 201);
}

// Builds a kit from an item without stock, one with several batches and one deleted afterwards.
// The answer holds the kit's lines as stored and, apart from them, the lookup with what is known
// of each item.
TEST(Offers, BillLinesFollowTheItemLookupRules) {
    OffersShop shop;
    Api admin = shop.signed_in("admin@example.com");
    const int64_t para = shop.item("Paracip 500 Tablet");   // five batches, one empty
    const int64_t onda = shop.item("Ondasafe 4 Tablet");    // one empty batch
    Reply gone = admin.post("/items", {{"name", "Gone Tablet"}, {"gst_rate", 12}});
    ASSERT_EQ(gone.status, 201) << gone.body.dump();
    const int64_t gone_id = gone.body["data"]["id"];
    Reply made = admin.post("/kits", {{"name", "Lookup kit"},
                                      {"items", {{{"item_id", onda}, {"quantity", 1}}, {{"item_id", para}, {"quantity", 10}},
                                                 {{"item_id", gone_id}, {"quantity", 2}}}}});
    ASSERT_EQ(made.status, 201) << made.body.dump();
    // The item has to be deleted after the kit is made, because a kit refuses unknown items. Being
    // part of a kit does not block the delete.
    ASSERT_EQ(admin.del("/items/" + std::to_string(gone_id)).status, 200);

    Reply r = shop.signed_in("cashier@example.com").get("/kits/" + made.body["data"]["id"].dump() + "/bill-lines");
    ASSERT_EQ(r.status, 200) << r.body.dump();
    const json& data = r.body["data"];
    ASSERT_EQ(data["lines"].size(), 3u);
    // Compares the whole object, so a line may carry nothing beyond the item id and the quantity.
    EXPECT_EQ(data["lines"][1], (json{{"item_id", para}, {"quantity", 10}}));
    // The deleted item keeps its line but has no lookup entry: three lines against two entries.
    // Lines and lookup must therefore be matched by id, not by position.
    EXPECT_EQ(data["lines"][2]["item_id"], gone_id);

    // The unknown item is absent; the item without stock is present with no batches.
    ASSERT_EQ(data["lookup"].size(), 2u);
    EXPECT_EQ(data["lookup"][0]["id"], onda);
    EXPECT_TRUE(data["lookup"][0]["batches"].empty());
    EXPECT_EQ(data["lookup"][0]["stock"], 0);
    // The same hit as the item search gives: earliest expiry first, empty and expired batches
    // (B01B, a month past) left out.
    const json& hit = data["lookup"][1];
    const json search = admin.get("/items/lookup?q=Paracip%20500").body["data"][0];
    // Comparing with the search keeps the two ways of finding an item in step; if either changes
    // its batch rules alone, this fails.
    EXPECT_EQ(hit["batches"], search["batches"]);
    std::vector<std::string> expiries;
    for (const auto& b : hit["batches"]) {
        EXPECT_GT(b["quantity"].get<double>(), 0);
        expiries.push_back(b["expiry_date"]);
    }
    // Five batches less the empty one and the expired one leave three.
    EXPECT_EQ(expiries.size(), 3u);
    // The dates are compared as text, which is also their order in time when the year comes first.
    EXPECT_TRUE(std::is_sorted(expiries.begin(), expiries.end()));
    EXPECT_EQ(admin.get("/kits/999999/bill-lines").status, 404);
}

// Pins down the seed that other checks lean on: the Fever kit has one item out of stock and two in
// stock, and one customer has points.
TEST(Offers, TheSeedHoldsAKitWithAnItemOutOfStockAndACustomerWithPoints) {
    OffersShop shop;
    Api cashier = shop.signed_in("cashier@example.com");
    const json kits = cashier.get("/kits?active=1&search=Fever").body["data"];
    ASSERT_EQ(kits.size(), 1u);
    const json lines = cashier.get("/kits/" + kits[0]["id"].dump() + "/bill-lines").body["data"];
    std::set<std::string> stocked, empty;
    // Both sets have the same type, so the choice gives the set itself and the insert reaches it,
    // not a copy.
    for (const auto& hit : lines["lookup"]) (hit["batches"].empty() ? empty : stocked).insert(hit["name"]);
    EXPECT_EQ(empty, (std::set<std::string>{"Ondasafe 4 Tablet"}));
    EXPECT_EQ(stocked.size(), 2u);
    const json customers = cashier.get("/customers?search=Meera").body["data"];
    ASSERT_EQ(customers.size(), 1u);
    // The points are read from the customer's own record, not from the search result.
    EXPECT_EQ(cashier.get("/customers/" + customers[0]["id"].dump()).body["data"]["loyalty_points"], 300);
}

}  // namespace offers_test
