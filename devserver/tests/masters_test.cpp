// Item master and small masters on the demo shop: the item's checks and rights, its sales
// and purchase history, masters in use, taxes, budgets and the small masters kept by type.
#include <gtest/gtest.h>

#include "api_fixture.h"

namespace masters_test {

using namespace devserver;
using namespace devserver::testing;

// One demo shop serves all tests of this fixture: it is built before the first and freed after the
// last. What one test stores is still there for the next, so a test here compares totals before
// and after, uses names of its own, or counts a list that no other test in the fixture writes to,
// such as the budgets. Keep to that when adding tests, or the order of running starts to matter.
class Masters : public ::testing::Test {
protected:
    // Static because gtest makes a new fixture object for each test, while the shop has to outlive
    // them.
    static inline std::unique_ptr<DemoShop> shop;

    static void SetUpTestSuite() {
        shop = std::make_unique<DemoShop>();
        // This user holds masters.view alone, so the tests can tell the right to read masters from
        // the right to change them.
        shop->add_user("viewer@example.com", {"masters.view"});
    }
    static void TearDownTestSuite() { shop.reset(); }

    // Looks the name up by exact match in a single page of up to 500 rows, and the first match
    // wins. A missing name is recorded as a failure but does not stop the test: the caller goes on
    // with id 0.
    static int64_t id_named(Api& api, const std::string& path, const std::string& name) {
        const Reply r = api.get(path + "?per_page=500");
        for (const auto& row : r.body["data"])
            if (row["name"] == name) return row["id"];
        ADD_FAILURE() << name << " not in " << path;
        return 0;
    }
    // Sends just the two fields an item cannot do without, name and gst_rate, and returns the new
    // id.
    static int64_t new_item(Api& api, const std::string& name) {
        const Reply r = api.post("/items", {{"name", name}, {"gst_rate", 12}});
        // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in
        // a function that returns an id.
        EXPECT_EQ(r.status, 201) << r.body.dump();
        return r.body["data"]["id"];
    }
};

// Each bad body must be answered with all of its wrong fields at once, and none may leave an item
// behind. A good item is then made and used to check clearing a choice, a refused change and the
// rights.
TEST_F(Masters, ItemChecksCollectEveryFieldAndKeepNothing) {
    Api admin = shop->signed_in("admin@example.com");
    const int64_t other = shop->add_company("OTHER");
    // This manufacturer exists, but in another company. Its id must be refused for the admin's
    // item just as an unknown id is.
    const int64_t foreign_maker = shop->add_record("manufacturers", other, {{"name", "Elsewhere Labs"}});
    // The fields are the complete list of expected errors, not a sample, since their number is
    // compared too.
    struct Case {
        json body;
        std::vector<std::string> fields;
    };
    const json ok = {{"name", "Checked Tablet"}, {"gst_rate", 12}};
    // Copies the valid body and overwrites or adds the patched members, so a case is wrong only in
    // what it names. For example, a patch of gst_rate 101 gives the name Checked Tablet with rate
    // 101, and the next case starts again from rate 12.
    auto with = [&](json patch) {
        json b = ok;
        b.update(patch);
        return b;
    };
    // Rates of 101 and -0.5 fall on either side of the range, and the text "12" must not pass as a
    // number. The cases with two or three bad members show that checking goes on after the first
    // error.
    const Case cases[] = {
        {json::object(), {"name", "gst_rate"}},
        {with({{"gst_rate", 101}}), {"gst_rate"}},
        {with({{"gst_rate", -0.5}}), {"gst_rate"}},
        {with({{"gst_rate", "12"}}), {"gst_rate"}},
        {with({{"mrp", -1}, {"min_stock", -2}, {"conversion_factor", -1}}), {"mrp", "min_stock", "conversion_factor"}},
        {with({{"max_discount_percent", 120}}), {"max_discount_percent"}},
        {with({{"schedule", "Z"}, {"dosage_form", "pill"}}), {"schedule", "dosage_form"}},
        {with({{"schedule", 1}}), {"schedule"}},
        {with({{"manufacturer_id", foreign_maker}}), {"manufacturer_id"}},
        {with({{"tax_id", 999999}}), {"tax_id"}},
    };
    // The total is taken first because the shop already holds the demo items and whatever earlier
    // tests have added.
    const int64_t before = admin.get("/items").body["total"];
    for (const auto& c : cases) {
        const Reply r = admin.post("/items", c.body);
        EXPECT_EQ(r.status, 422) << c.body.dump();
        for (const auto& f : c.fields) EXPECT_TRUE(r.body["errors"].contains(f)) << c.body.dump() << r.body.dump();
        // Together with the contains checks, the equal count means exactly these fields were
        // reported. An extra error on a valid field fails here.
        EXPECT_EQ(r.body["errors"].size(), c.fields.size()) << r.body.dump();
    }
    EXPECT_EQ(admin.get("/items").body["total"], before);

    // A stored rate outside the usual list, a schedule, a form and an empty choice are kept.
    const Reply made = admin.post("/items", with({{"gst_rate", 0.25}, {"schedule", "H1"}, {"dosage_form", "drops"},
                                                   {"brand", nullptr}, {"strength", ""}}));
    ASSERT_EQ(made.status, 201) << made.body.dump();
    EXPECT_EQ(made.body["data"]["gst_rate"], 0.25);
    // The id is a number, so dump gives bare digits that fit into a path.
    const std::string path = "/items/" + made.body["data"]["id"].dump();
    // Empty text is accepted for the schedule although "Z" is refused above: it stands for no
    // choice.
    EXPECT_EQ(admin.put(path, {{"schedule", ""}}).status, 200);
    EXPECT_EQ(admin.put(path, {{"mrp", -5}}).status, 422);
    // The item was made without an mrp, so null is expected whether the member is absent or stored
    // as null. A stored -5 would show up here.
    EXPECT_EQ(admin.get(path).body["data"].value("mrp", json()), json()) << "a refused PUT stores nothing";

    // Rights: a cashier and a view-only user may read but not write.
    Api cashier = shop->signed_in("cashier@example.com");
    EXPECT_EQ(cashier.put(path, {{"name", "Renamed"}}).status, 403);
    Api viewer = shop->signed_in("viewer@example.com");
    EXPECT_EQ(viewer.get(path).status, 200);
    EXPECT_EQ(viewer.put(path, {{"name", "Renamed"}}).status, 403);
    EXPECT_EQ(viewer.del(path).status, 403);
    // Reading the item once more proves that neither refused rename took effect and that the
    // refused delete left it in place.
    EXPECT_EQ(admin.get(path).body["data"]["name"], "Checked Tablet");
}

// Bills and the purchase are written straight into the store, so the batches B1 and P1 exist only
// as text on their lines. The history has to be gathered from the lines inside the documents, not
// from batches.
TEST_F(Masters, HistoryListsTheLastFiftyLinesNewestFirst) {
    Api admin = shop->signed_in("admin@example.com");
    const int64_t item = new_item(admin, "History Capsule");
    const int64_t other = new_item(admin, "Other Capsule");
    // 55 bills over 55 days, each with a line of another item first; one cancelled bill.
    for (int day = 1; day <= 55; ++day) {
        char date[32];
        // Spreads the days over months of 28 days, so each date is valid: day 28 gives 2027-01-28,
        // day 29 gives 2027-02-01 and day 55 gives 2027-02-27. Dates rise with the day number,
        // which the order checked below relies on.
        std::snprintf(date, sizeof date, "2027-%02d-%02d", 1 + (day - 1) / 28, 1 + (day - 1) % 28);
        // The other item's line comes first with quantity 9, so taking a bill's first line instead
        // of the matching one would show 9. The wanted line has the day as its quantity, which
        // ties each history row to its bill.
        shop->add_record("sales", 1,
                         {{"invoice_no", "H-" + std::to_string(day)}, {"bill_date", date}, {"status", "final"},
                          {"customer_name", "Cust " + std::to_string(day)},
                          {"items", {{{"item_id", other}, {"quantity", 9}},
                                     {{"item_id", item}, {"batch_no", "B1"}, {"quantity", day}, {"free_qty", 0},
                                      {"rate", 10}, {"mrp", 12}, {"amount", 10 * day}}}}},
                         1);
    }
    // Dated after all the other bills, so if cancelled bills counted, this one would take the
    // first place from H-55.
    shop->add_record("sales", 1,
                     {{"invoice_no", "H-X"}, {"bill_date", "2027-12-31"}, {"status", "cancelled"},
                      {"items", {{{"item_id", item}, {"quantity", 1}}}}},
                     1);
    // Here the items are text instead of a list. One such document must not make the whole history
    // fail, nor appear in it.
    shop->add_record("sales", 1, {{"invoice_no", "H-bad"}, {"bill_date", "2027-12-30"}, {"items", "not lines"}}, 1);
    const int64_t supplier = id_named(admin, "/suppliers", "Pune Pharma Distributors");
    // The purchase has no invoice number and names its supplier by id only, so the history must
    // answer the entry number and look up the supplier's name.
    shop->add_record("purchases", 1,
                     {{"entry_no", "PUR-77"}, {"invoice_no", nullptr}, {"invoice_date", "2027-02-01"},
                      {"supplier_id", supplier},
                      {"items", {{{"item_id", item}, {"batch_no", "P1"}, {"quantity", 20}, {"free_qty", 2},
                                  {"purchase_rate", 8}, {"mrp", 12}, {"amount", 160}}}}},
                     1);

    const std::string base = "/items/" + std::to_string(item) + "/history";
    const Reply sales = admin.get(base + "?type=sale");
    ASSERT_EQ(sales.status, 200) << sales.body.dump();
    // Must stop the test on failure, because rows 0 and 49 are read below.
    ASSERT_EQ(sales.body["data"].size(), 50u);
    EXPECT_EQ(sales.body["data"][0]["invoice_no"], "H-55");
    EXPECT_EQ(sales.body["data"][0]["party"], "Cust 55");
    EXPECT_EQ(sales.body["data"][0]["quantity"], 55);
    EXPECT_TRUE(sales.body["data"][0]["sale_id"].is_number_integer());
    // With 55 bills and a limit of 50, the rows run from H-55 down to H-6, and H-1 to H-5 drop
    // off.
    EXPECT_EQ(sales.body["data"][49]["invoice_no"], "H-6");

    const Reply purchases = admin.get(base + "?type=purchase");
    ASSERT_EQ(purchases.body["data"].size(), 1u);
    EXPECT_EQ(purchases.body["data"][0]["entry_no"], "PUR-77");
    EXPECT_EQ(purchases.body["data"][0]["party"], "Pune Pharma Distributors");
    // The line stores this price as purchase_rate; the history answers it as rate, the name that
    // sale lines use.
    EXPECT_EQ(purchases.body["data"][0]["rate"], 8);
    EXPECT_TRUE(purchases.body["data"][0]["purchase_id"].is_number_integer());

    // The type has to be given and to match exactly. "sales" in place of "sale", or no type at
    // all, is an error and not an empty list.
    EXPECT_EQ(admin.get(base + "?type=sales").status, 422);
    EXPECT_EQ(admin.get(base).status, 422);
    EXPECT_EQ(admin.get("/items/999999/history?type=sale").status, 404);
    EXPECT_EQ(shop->signed_in("viewer@example.com").get(base + "?type=sale").status, 200);
    // The viewer's masters.view is enough for the sales history, while the cashier is refused.
    EXPECT_EQ(shop->signed_in("cashier@example.com").get(base + "?type=sale").status, 403);
}

// A delete is refused while anything still points at the row: batches, a purchase line, or items
// that name the manufacturer or tax. The last part deletes unused rows, which shows that the
// refusal depends on use and does not hold for the whole collection.
TEST_F(Masters, MastersInUseAreNotDeleted) {
    Api admin = shop->signed_in("admin@example.com");
    // A demo item with batches.
    const int64_t stocked = id_named(admin, "/items", "Paracip 500 Tablet");
    const Reply refused = admin.del("/items/" + std::to_string(stocked));
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(refused.body["message"], "This item has stock or history; mark it inactive instead.");
    // Only on a purchase line, without a batch.
    const int64_t bought = new_item(admin, "Bought Once");
    shop->add_record("purchases", 1, {{"entry_no", "PUR-9"}, {"items", {{{"item_id", bought}, {"quantity", 1}}}}}, 1);
    EXPECT_EQ(admin.del("/items/" + std::to_string(bought)).status, 422);

    const Reply maker = admin.post("/manufacturers", {{"name", "In Use Labs"}});
    const int64_t maker_id = maker.body["data"]["id"];
    // Two items, so that the number in the refusal below is seen to be counted.
    for (const char* name : {"Use One", "Use Two"})
        ASSERT_EQ(admin.post("/items", {{"name", name}, {"gst_rate", 5}, {"manufacturer_id", maker_id}}).status, 201);
    const Reply in_use = admin.del("/manufacturers/" + std::to_string(maker_id));
    EXPECT_EQ(in_use.status, 422);
    EXPECT_EQ(in_use.body["message"], "Manufacturer is used by 2 items.");
    const int64_t tax12 = id_named(admin, "/taxes", "GST 12%");
    EXPECT_EQ(admin.del("/taxes/" + std::to_string(tax12)).status, 422);

    const int64_t fresh = new_item(admin, "Never Used");
    EXPECT_EQ(admin.del("/items/" + std::to_string(fresh)).status, 200);
    const Reply unused = admin.post("/generics", {{"name", "Unused Salt"}});
    EXPECT_EQ(admin.del("/generics/" + unused.body["data"]["id"].dump()).status, 200);
}

// Checks the limits and defaults of taxes, then budgets with the names they answer for their user
// and account. The final count of two budgets also proves that none of the refused ones was
// stored.
TEST_F(Masters, TaxesAndBudgets) {
    Api admin = shop->signed_in("admin@example.com");
    const Reply tax = admin.post("/taxes", {{"name", "GST 3%"}, {"rate", 3}});
    ASSERT_EQ(tax.status, 201);
    // No cess_rate was sent, so it must come back as 0 and not be missing.
    EXPECT_EQ(tax.body["data"]["cess_rate"], 0);
    // The type is spelled out for each body because the loop needs a list whose elements share one
    // type. Bare braces would leave nothing to deduce.
    for (const json& bad : {json{{"name", "No rate"}}, json{{"name", "Big"}, {"rate", 101}},
                            json{{"name", "Cess"}, {"rate", 5}, {"cess_rate", -1}}})
        EXPECT_EQ(admin.post("/taxes", bad).status, 422) << bad.dump();

    const int64_t cashier_id = id_named(admin, "/users", "Chetan Cashier");
    const int64_t rent = id_named(admin, "/accounts", "Rent");
    // An amount of 0 is allowed, while -1 is refused in the cases below.
    const Reply target = admin.post("/budgets", {{"type", "sales"}, {"month", "2027-04"}, {"amount", 0}, {"user_id", cashier_id}});
    ASSERT_EQ(target.status, 201) << target.body.dump();
    EXPECT_EQ(target.body["data"]["user"]["name"], "Chetan Cashier");
    // Posted second but dated a month earlier than the sales target, so the ascending order
    // checked below cannot come from the order of insertion.
    const Reply budget = admin.post("/budgets", {{"type", "expense"}, {"month", "2027-03"}, {"amount", 5000}, {"account_id", rent}});
    ASSERT_EQ(budget.status, 201);
    EXPECT_EQ(budget.body["data"]["account"]["name"], "Rent");
    // No user_id was sent, so the user is answered as null.
    EXPECT_EQ(budget.body["data"]["user"], json());
    struct Case {
        json body;
        std::string field;
    };
    // A month must be a real one in the form 2027-04: month 13, a full date and a missing month
    // are all refused. Unknown user and account ids are reported on their own fields.
    const Case cases[] = {
        {{{"type", "income"}, {"month", "2027-04"}, {"amount", 1}}, "type"},
        {{{"type", "sales"}, {"month", "2027-13"}, {"amount", 1}}, "month"},
        {{{"type", "sales"}, {"month", "2027-04-01"}, {"amount", 1}}, "month"},
        {{{"type", "sales"}, {"amount", 1}}, "month"},
        {{{"type", "sales"}, {"month", "2027-04"}, {"amount", -1}}, "amount"},
        {{{"type", "sales"}, {"month", "2027-04"}, {"amount", 1}, {"user_id", 999999}}, "user_id"},
        {{{"type", "expense"}, {"month", "2027-04"}, {"amount", 1}, {"account_id", 999999}}, "account_id"},
    };
    for (const auto& c : cases) {
        const Reply r = admin.post("/budgets", c.body);
        EXPECT_EQ(r.status, 422) << c.body.dump();
        EXPECT_TRUE(r.body["errors"].contains(c.field)) << r.body.dump();
    }
    const Reply list = admin.get("/budgets");
    ASSERT_EQ(list.body["data"].size(), 2u);
    EXPECT_EQ(list.body["data"][0]["month"], "2027-03") << "month ascending at start";
    Api cashier = shop->signed_in("cashier@example.com");
    EXPECT_EQ(cashier.get("/budgets").status, 403);
    EXPECT_EQ(cashier.get("/users").status, 403);
    // The search is in lower case and still finds Asha Admin, so case must not matter.
    const Reply users = admin.get("/users?search=asha");
    ASSERT_EQ(users.body["data"].size(), 1u);
    EXPECT_EQ(users.body["data"][0]["name"], "Asha Admin");
}

// The type in the path decides where a small master belongs and which fields it keeps. One
// narration row is followed through creation, attempts to reach it under another type or as an
// item, a change and its removal.
TEST_F(Masters, SmallMastersAreKeptByTypeAndOnlyTheNineteenTypesExist) {
    Api admin = shop->signed_in("admin@example.com");
    // Besides an unknown type and an empty one, these paths name a real collection that is not a
    // small master, both plainly and through encoded dots and slashes. %2e%2e decodes to two dots
    // and %2f to a slash, and neither may lead to the items.
    for (const char* path : {"/lookups/x", "/lookups/items", "/lookups/..%2fitems", "/lookups/%2e%2e/items", "/lookups/"}) {
        EXPECT_EQ(admin.get(path).status, 404) << path;
        EXPECT_EQ(admin.post(path, {{"name", "x"}}).status, 404) << path;
    }
    // The body claims the type "state", but the path says narration and must win. The phone and
    // discount do not belong to a narration and must be dropped without an error.
    const Reply narration = admin.post("/lookups/narration", {{"name", "Being cash paid"}, {"type", "state"},
                                                              {"phone", "1"}, {"discount_percent", 5}});
    ASSERT_EQ(narration.status, 201) << narration.body.dump();
    const json& row = narration.body["data"];
    EXPECT_EQ(row["type"], "narration");
    // Not sent, so a new row must be active by default.
    EXPECT_EQ(row["is_active"], true);
    EXPECT_FALSE(row.contains("phone"));
    EXPECT_FALSE(row.contains("discount_percent"));
    const std::string id = row["id"].dump();

    const Reply category = admin.post("/lookups/customer_category", {{"name", "Senior"}, {"discount_percent", 10}});
    ASSERT_EQ(category.status, 201);
    // The discount dropped from the narration is kept here, so the accepted fields depend on the
    // type.
    EXPECT_EQ(category.body["data"]["discount_percent"], 10);
    EXPECT_EQ(admin.post("/lookups/customer_category", {{"name", "Odd"}, {"discount_percent", 150}}).status, 422);
    EXPECT_EQ(admin.post("/lookups/state", {{"code", "27"}}).status, 422);

    // Exact totals are possible because no other test in this fixture writes these two types. The
    // 0 also shows that the type in the body did not file the row under state.
    EXPECT_EQ(admin.get("/lookups/narration").body["total"], 1);
    EXPECT_EQ(admin.get("/lookups/state").body["total"], 0);
    EXPECT_EQ(admin.get("/lookups/state/" + id).status, 404) << "another type's row";
    EXPECT_EQ(admin.put("/lookups/state/" + id, {{"name", "moved"}}).status, 404);
    EXPECT_EQ(admin.del("/lookups/state/" + id).status, 404);
    // This also proves that the change and the delete tried through the state path left the row
    // alone.
    EXPECT_EQ(admin.put("/lookups/narration/" + id, {{"name", "Being cash received"}}).body["data"]["name"],
              "Being cash received");
    EXPECT_EQ(admin.get("/items/" + id).status, 404) << "not an item";
    EXPECT_EQ(shop->signed_in("viewer@example.com").post("/lookups/area", {{"name", "Kothrud"}}).status, 403);
    EXPECT_EQ(admin.del("/lookups/narration/" + id).status, 200);
}

}  // namespace masters_test
