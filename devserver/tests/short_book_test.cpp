// The short book from the counter: one open entry per item (or per typed name in any case)
// that takes the quantity noted again, the refusals, and who may note.
#include <gtest/gtest.h>

#include "sales_support.h"

namespace short_book_test {

using namespace devserver;
using namespace devserver::testing;

// Counts rows by collection alone, whatever their company, branch or status, so the tests compare
// it with a count taken before their first post.
int64_t entries(DemoShop& shop) {
    return shop.store().read([](Db& db) {
        auto s = db.prepare("SELECT COUNT(*) FROM records WHERE collection = 'short_book'");
        // An aggregate without GROUP BY yields one row even when nothing matches, so the step
        // needs no check and an empty book reads 0.
        s.step();
        return s.int64(0);
    });
}

TEST(ShortBook, OneOpenEntryPerItemOrNameTakesTheQuantityNotedAgain) {
    SalesShop shop;
    Api admin = shop.signed_in("admin@example.com");
    const int64_t seeded = entries(shop);  // the demo shop's own

    const Reply first = admin.post("/short-book", {{"item_id", shop.item}, {"quantity", 2}, {"source", "sales"}});
    ASSERT_EQ(first.status, 201) << first.body.dump();
    EXPECT_EQ(first.body["merged"], false);
    // This refers into the body of first, which lives to the end of the test, so the id can still
    // be compared and bound further down.
    const json& e = first.body["data"];
    EXPECT_EQ(e["item_name"], "Testcillin 250");
    EXPECT_EQ(e["status"], "open");
    EXPECT_EQ(e["source"], "sales");
    EXPECT_EQ(e["added_by"]["name"], "Asha Admin");
    EXPECT_TRUE(e["purchase_order"].is_null());

    // A merge answers 200 where a new entry answers 201, keeps the first entry's id and adds up
    // the quantities: 2 + 1.5 = 3.5.
    const Reply again = admin.post("/short-book", {{"item_id", shop.item}, {"quantity", 1.5}, {"source", "sales"}});
    ASSERT_EQ(again.status, 200) << again.body.dump();
    EXPECT_EQ(again.body["merged"], true);
    EXPECT_EQ(again.body["data"]["id"], e["id"]);
    EXPECT_DOUBLE_EQ(again.body["data"]["quantity"].get<double>(), 3.5);

    // The blanks around the name are cut before it is stored. The retyped note then matches
    // whatever its letter case, needs no source, and brings the quantity to 1 + 1 = 2.
    const Reply typed = admin.post("/short-book", {{"item_name", "  Herbal Cough Syrup "}, {"quantity", 1}, {"source", "sales"}});
    ASSERT_EQ(typed.status, 201) << typed.body.dump();
    EXPECT_TRUE(typed.body["data"]["item_id"].is_null());
    EXPECT_EQ(typed.body["data"]["item_name"], "Herbal Cough Syrup");
    const Reply retyped = admin.post("/short-book", {{"item_name", "herbal cough SYRUP"}, {"quantity", 1}});
    EXPECT_EQ(retyped.body["merged"], true) << retyped.body.dump();
    EXPECT_DOUBLE_EQ(retyped.body["data"]["quantity"].get<double>(), 2);
    // Four notes so far have left two rows, one for the item and one for the typed name.
    EXPECT_EQ(entries(shop) - seeded, 2);

    // An entry no longer open takes nothing: the next note opens a new one.
    shop.store().write([&](Db& db) {
        // The status is set straight in the stored body, so no purchase order has to be made
        // first.
        db.prepare("UPDATE records SET body = json_set(body, '$.status', 'ordered') WHERE id = ?").bind(1, e["id"].get<int64_t>()).run();
    });
    // The same item answers 201 this time, and the count of new rows goes from 2 to 3.
    EXPECT_EQ(admin.post("/short-book", {{"item_id", shop.item}, {"quantity", 1}}).status, 201);
    EXPECT_EQ(entries(shop) - seeded, 3);
}

TEST(ShortBook, RefusesWhatCannotBeOrderedAndChecksTheRights) {
    SalesShop shop;
    Api admin = shop.signed_in("admin@example.com");
    const int64_t seeded = entries(shop);  // the demo shop's own
    struct Case {
        const char* name;
        json body;
        std::string field;
    };
    // Each body breaks one rule, so the field named in the errors can be tied to that rule.
    const std::vector<Case> cases = {
        {"a negative quantity", {{"item_id", shop.item}, {"quantity", -5}}, "quantity"},
        {"no quantity", {{"item_id", shop.item}}, "quantity"},
        {"a zero quantity", {{"item_id", shop.item}, {"quantity", 0}}, "quantity"},
        {"a quantity in words", {{"item_id", shop.item}, {"quantity", "five"}}, "quantity"},
        {"an unknown item", {{"item_id", 999999}, {"quantity", 1}}, "item_id"},
        {"an id that is text", {{"item_id", "7"}, {"quantity", 1}}, "item_id"},
        {"an empty name", {{"item_name", "   "}, {"quantity", 1}}, "item_name"},
        {"a name too long", {{"item_name", std::string(201, 'x')}, {"quantity", 1}}, "item_name"},
        {"an unknown supplier", {{"item_id", shop.item}, {"quantity", 1}, {"supplier_id", 999999}}, "supplier_id"},
    };
    for (const Case& c : cases) {
        const Reply r = admin.post("/short-book", c.body);
        EXPECT_EQ(r.status, 422) << c.name << ": " << r.body.dump();
        EXPECT_TRUE(r.body["errors"].contains(c.field)) << c.name << ": " << r.body.dump();
    }
    // Well-formed JSON that is not an object is refused like a bad field, and the unchanged count
    // shows that none of the refusals left a row.
    EXPECT_EQ(admin.send("POST", "/short-book", "[1]").status, 422);
    EXPECT_EQ(entries(shop) - seeded, 0);
    // A name of 200 letters in a script of three bytes a letter is within the limit.
    std::string long_name;
    // The name comes to 600 bytes, so a limit of 200 counted in bytes instead of letters would
    // refuse it.
    for (int i = 0; i < 200; ++i) long_name += "\xE0\xA4\x95";
    EXPECT_EQ(admin.post("/short-book", {{"item_name", long_name}, {"quantity", 1}}).status, 201);

    // Each user holds a single right, which shows that one of the three is enough. The division
    // accepts both good answers, since the first note makes the entry (201) and the later ones
    // merge into it (200).
    for (const char* right : {"orders.manage", "sales.create", "purchase_orders.manage"}) {
        const std::string email = std::string(right) + "@example.com";
        shop.add_user(email, {right});
        EXPECT_EQ(shop.signed_in(email).post("/short-book", {{"item_id", shop.item}, {"quantity", 1}}).status / 100, 2) << right;
    }
    shop.add_user("viewer@example.com", {"sales.view"});
    Api viewer = shop.signed_in("viewer@example.com");
    EXPECT_EQ(viewer.post("/short-book", {{"item_id", shop.item}, {"quantity", 1}}).status, 403);
    // The unreadable body gets 403 and not 422, so the right has to be checked before the body is
    // parsed.
    EXPECT_EQ(viewer.send("POST", "/short-book", "not json").status, 403);
}

}  // namespace short_book_test
