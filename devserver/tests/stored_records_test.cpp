// Writes refuse what a field cannot hold, and a stored record that holds it anyway (written
// before these checks, or by hand) never makes another request fail.
#include <gtest/gtest.h>

#include <algorithm>

#include "sales_support.h"

namespace stored_records_test {

using namespace devserver;
using namespace devserver::testing;

// Each case is posted by itself and must come back as 422 with its message first under the field
// at fault.
TEST(StoredRecords, WritesRefuseNullYesNoAndImpossibleItemFigures) {
    SalesShop shop;
    Api admin = shop.signed_in("admin@example.com");
    // This item is valid as it stands, so a refusal can only come from the member that a case
    // changes.
    const json item = {{"name", "Checkitol 10"}, {"gst_rate", 12}, {"mrp", 40}};
    struct Case {
        const char* path;
        json change;
        std::string field, message;
    };
    // Most figures lie just outside a limit, such as -0.01, 100.5, 201 and 5001, to pin down where
    // it is. The far ones, 1e308 and a name of 1,048,576 characters, must get the same plain
    // refusal and not a failure.
    const Case cases[] = {
        {"/schemes", {{"name", "Null scheme"}, {"type", "item"}, {"is_active", nullptr}}, "is_active", "is_active must be yes or no."},
        {"/items", {{"is_narcotic", nullptr}}, "is_narcotic", "is_narcotic must be yes or no."},
        {"/customers", {{"name", "Null Party"}, {"is_active", nullptr}}, "is_active", "is_active must be yes or no."},
        {"/items", {{"mrp", -1}}, "mrp", "The mrp must be from 0 to 10,000,000."},
        {"/items", {{"mrp", 1e308}}, "mrp", "The mrp must be from 0 to 10,000,000."},
        {"/items", {{"sale_rate", -0.01}}, "sale_rate", "The sale rate must be from 0 to 10,000,000."},
        {"/items", {{"gst_rate", -100}}, "gst_rate", "The gst rate must be from 0 to 100."},
        {"/items", {{"gst_rate", 100.5}}, "gst_rate", "The gst rate must be from 0 to 100."},
        {"/items", {{"max_discount_percent", 101}}, "max_discount_percent", "The max discount percent must be from 0 to 100."},
        {"/items", {{"name", std::string(201, 'n')}}, "name", "The name may have at most 200 characters."},
        {"/items", {{"name", std::string(1 << 20, 'n')}}, "name", "The name may have at most 200 characters."},
        {"/items", {{"composition", std::string(5001, 'c')}}, "composition", "The composition may have at most 5000 characters."},
        {"/customers", {{"name", std::string(201, 'c')}}, "name", "The name may have at most 200 characters."},
    };
    for (const Case& c : cases) {
        // Item cases are laid over the valid item, where update replaces or adds members. The
        // other paths start empty, so their cases carry the name and type themselves.
        json body = std::string(c.path) == "/items" ? item : json::object();
        body.update(c.change);
        const Reply made = admin.post(c.path, body);
        // The dump is cut to 300 characters so that a reply repeating a very long name does not
        // flood the test output.
        EXPECT_EQ(made.status, 422) << c.path << " " << c.field << ": " << made.body.dump().substr(0, 300);
        EXPECT_EQ(made.body["errors"][c.field][0], c.message) << made.body.dump().substr(0, 300);
    }
    // The same refusals on a change of a stored item.
    const Reply ok = admin.post("/items", item);
    ASSERT_EQ(ok.status, 201) << ok.body.dump();
    const std::string path = "/items/" + ok.body["data"]["id"].dump();
    EXPECT_EQ(admin.put(path, {{"gst_rate", -100}}).status, 422);
    EXPECT_EQ(admin.put(path, {{"is_active", nullptr}}).status, 422);
    // The rate is still 12 after both refused changes, so a refusal leaves the stored item as it
    // was.
    EXPECT_EQ(admin.get(path).body["data"]["gst_rate"], 12);
    // The edges that are stored: 200 characters of any script, 0 and 100, money up to ten million.
    std::string hindi;
    // The letter takes three bytes in UTF-8, so the name is 600 bytes long but 200 characters. A
    // limit counted in bytes would refuse it.
    for (int i = 0; i < 200; ++i) hindi += "\xE0\xA4\x95";  // क
    const Reply edge = admin.post("/items", {{"name", hindi}, {"gst_rate", 0}, {"max_discount_percent", 100}, {"mrp", 10000000}});
    EXPECT_EQ(edge.status, 201) << edge.body.dump().substr(0, 300);
}

TEST(StoredRecords, NullsStoredBeforeTheChecksStopNothing) {
    SalesShop shop;
    // As an older server or a hand edit left them.
    shop.add_record("schemes", 1, {{"name", "Old scheme"}, {"type", "item"}, {"is_active", nullptr}, {"item_id", shop.item},
                                   {"buy_qty", 10}, {"free_qty", 1}});
    // Text in a yes/no member is a second kind of wrong value beside null, and reading it as a
    // boolean without a check would throw.
    shop.add_record("schemes", 1, {{"name", "Odd scheme"}, {"type", "bill"}, {"is_active", "yes"}});
    const int64_t odd = shop.add_record("items", 1, {{"name", "Nullitol 5"}, {"gst_rate", 5}, {"is_narcotic", nullptr},
                                                     {"prescription_required", nullptr}, {"tax_inclusive", nullptr},
                                                     {"is_active", nullptr}});
    // The batch has no price members at all, so the lookup below must cope with absent values as
    // well as nulls.
    shop.add_record("batches", 1, {{"item_id", odd}, {"batch_no", "NL-1"}, {"expiry_date", "2030-01-31"}, {"quantity", 5}}, 1);
    Api cashier = shop.signed_in("cashier@example.com");

    // The list is built from all the shop's schemes, so one record that cannot be read could fail
    // the whole request.
    const Reply active = cashier.get("/schemes/active?date=2027-01-15");
    EXPECT_EQ(active.status, 200) << active.body.dump();
    // The bill sells the item that the old scheme names, so booking meets the null is_active. One
    // unit is short of the scheme's 10, so no free unit comes into it.
    const Reply booked = cashier.post("/sales", bill(uuid_of(1), json::array({line(shop.item, shop.batch_b, 1)}), 56));
    EXPECT_EQ(booked.status, 201) << booked.body.dump();
    // The sync bill needs a new uuid; with the first one it would be reported as a duplicate
    // instead of created.
    const Reply synced = cashier.post("/sales/sync", {{"sales", json::array({bill(uuid_of(2), json::array({line(shop.item, shop.batch_b, 1)}), 56)})}});
    ASSERT_EQ(synced.status, 200) << synced.body.dump();
    EXPECT_EQ(synced.body["data"][0]["status"], "created") << synced.body.dump();

    const Reply found = cashier.get("/items/lookup?q=nullitol");
    ASSERT_EQ(found.status, 200) << found.body.dump();
    ASSERT_EQ(found.body["data"].size(), 1u);
    // Null does not simply mean false: is_narcotic falls back to false but tax_inclusive to true,
    // so each member needs its own default.
    EXPECT_EQ(found.body["data"][0]["is_narcotic"], false);
    EXPECT_EQ(found.body["data"][0]["tax_inclusive"], true);
    EXPECT_EQ(found.body["data"][0]["batches"].size(), 1u);
    // The request is for the sound item, which must still be answered while a record full of nulls
    // sits among the shop's items.
    EXPECT_EQ(cashier.get("/items/" + std::to_string(shop.item) + "/alternatives").status, 200);
}

// Members of an item or scheme that always hold a value refuse null; the same null written
// by hand reads as the member's default everywhere the record is read.
TEST(StoredRecords, ItemsAndSchemesKeepAValueWhereOneBelongs) {
    SalesShop shop;
    Api admin = shop.signed_in("admin@example.com");
    const json item = {{"name", "Keepitol 10"}, {"gst_rate", 12}, {"mrp", 40}, {"sale_rate", 38}, {"purchase_rate", 30},
                       {"min_stock", 5}, {"reorder_level", 8}, {"pack_size", "10 TAB"}, {"schedule", "H"}};
    const Reply made = admin.post("/items", item);
    ASSERT_EQ(made.status, 201) << made.body.dump();
    const std::string item_path = "/items/" + made.body["data"]["id"].dump();
    // The whole record is kept as a snapshot, to be compared after all the refused changes below.
    const json stored = admin.get(item_path).body["data"];
    for (const char* member : {"mrp", "sale_rate", "purchase_rate", "max_discount_percent", "conversion_factor", "min_stock",
                               "reorder_level", "unit", "gst_rate", "expiry_alert_days", "ptr", "max_stock"}) {
        // A valid new name goes along with each null. If a refused change were applied in part,
        // the name would differ from the snapshot.
        const Reply r = admin.put(item_path, {{"name", "Changed"}, {member, nullptr}});
        EXPECT_EQ(r.status, 422) << member << ": " << r.body.dump();
        std::string label = member;
        // The message names the member with spaces for underscores, so sale_rate gives "The sale
        // rate must have a value."
        std::replace(label.begin(), label.end(), '_', ' ');
        EXPECT_EQ(r.body["errors"][member][0], "The " + label + " must have a value.") << r.body.dump();
    }
    // Only the status is checked here, because yes/no members are refused with a different wording
    // from the one built above.
    for (const char* member : {"is_active", "prescription_required", "tax_inclusive"})
        EXPECT_EQ(admin.put(item_path, {{member, nullptr}}).status, 422) << member;
    EXPECT_EQ(admin.get(item_path).body["data"], stored) << "nothing refused was kept";
    // What the item form sends for an empty text, choice or link stays allowed.
    const Reply cleared = admin.put(item_path, {{"schedule", nullptr}, {"pack_size", nullptr}, {"manufacturer_id", nullptr}});
    // Null is a real value for these three members, meaning nothing is chosen, so clearing them
    // together succeeds where the members above were refused.
    ASSERT_EQ(cleared.status, 200) << cleared.body.dump();
    EXPECT_TRUE(cleared.body["data"]["schedule"].is_null());

    const Reply scheme = admin.post("/schemes", {{"name", "Keep 10 + 1"}, {"type", "item"}, {"item_id", shop.item},
                                                 {"buy_qty", 10}, {"free_qty", 1}});
    ASSERT_EQ(scheme.status, 201) << scheme.body.dump();
    const std::string scheme_path = "/schemes/" + scheme.body["data"]["id"].dump();
    for (const char* member : {"type", "is_active"})
        EXPECT_EQ(admin.put(scheme_path, {{member, nullptr}}).status, 422) << member;
    // The scheme must still be of type item here, as the next request is meant to turn an item
    // scheme into a bill scheme.
    EXPECT_EQ(admin.get(scheme_path).body["data"]["type"], "item");
    // The schemes form sends null for every empty number, link and date (a bill scheme has no item).
    const Reply bill_scheme = admin.put(scheme_path, {{"type", "bill"}, {"item_id", nullptr}, {"manufacturer_id", nullptr},
                                                      {"buy_qty", nullptr}, {"free_qty", nullptr}, {"discount_percent", 5},
                                                      {"min_bill_value", nullptr}, {"from_date", nullptr}, {"to_date", nullptr}});
    // The type changes in the same request that empties the item and the 10 + 1 quantities, so
    // those nulls have to be accepted together with the new type.
    EXPECT_EQ(bill_scheme.status, 200) << bill_scheme.body.dump();

    // Nulls written straight into the database.
    const int64_t hand = shop.add_record("items", 1, {{"name", "Handnull 5"}, {"gst_rate", nullptr}, {"is_active", nullptr},
                                                      {"prescription_required", nullptr}, {"max_discount_percent", nullptr},
                                                      {"unit", nullptr}, {"conversion_factor", nullptr}});
    shop.add_record("batches", 1, {{"item_id", hand}, {"batch_no", "HN-1"}, {"expiry_date", "2030-01-31"}, {"quantity", 5}}, 1);
    const int64_t odd = shop.add_record("schemes", 1, {{"name", "Handnull scheme"}, {"type", nullptr}, {"is_active", nullptr},
                                                       {"item_id", hand}, {"buy_qty", 2}, {"free_qty", 1}});
    // The defaults are not all zero or false: a null max_discount_percent reads as 100, which sets
    // no lower cap, and a null conversion_factor as 1.
    const json item_defaults = {{"gst_rate", 0}, {"is_active", true}, {"prescription_required", false},
                                {"max_discount_percent", 100}, {"unit", "NOS"}, {"conversion_factor", 1}};
    const json scheme_defaults = {{"type", "item"}, {"is_active", true}};
    // The replies differ in which members they return, so only members present in the row are
    // compared and an absent one passes unnoticed. The fatal assertion leaves just this lambda,
    // not the test, and it needs the lambda to return void.
    auto expect_defaults = [](const json& row, const json& defaults, const std::string& where) {
        ASSERT_TRUE(row.is_object()) << where;
        for (auto it = defaults.begin(); it != defaults.end(); ++it) {
            if (row.contains(it.key())) {
                EXPECT_EQ(row[it.key()], it.value()) << where << " " << it.key();
            }
        }
    };
    Api cashier = shop.signed_in("cashier@example.com");
    expect_defaults(admin.get("/items/" + std::to_string(hand)).body["data"], item_defaults, "GET /items/{id}");
    expect_defaults(admin.get("/items?search=Handnull").body["data"][0], item_defaults, "GET /items");
    const json hit = cashier.get("/items/lookup?q=handnull").body["data"][0];
    expect_defaults(hit, item_defaults, "/items/lookup");
    // These two are compared directly because expect_defaults would skip them if the lookup left
    // them out, and the counter's prices depend on them.
    EXPECT_EQ(hit["gst_rate"], 0);
    EXPECT_EQ(hit["max_discount_percent"], 100);
    const json got = admin.get("/schemes/" + std::to_string(odd)).body["data"];
    EXPECT_EQ(got["type"], "item");
    EXPECT_EQ(got["is_active"], true);
    expect_defaults(admin.get("/schemes?search=Handnull").body["data"][0], scheme_defaults, "GET /schemes");
    // The loop checks nothing if the scheme is missing from the list, so the flag turns that into
    // a failure. The scheme belongs there because its null is_active reads as true.
    bool listed = false;
    const Reply active = cashier.get("/schemes/active?date=2027-01-15");
    for (const json& s : active.body["data"])
        if (s["id"] == odd) {
            listed = true;
            expect_defaults(s, scheme_defaults, "/schemes/active");
        }
    EXPECT_TRUE(listed) << active.body.dump();
    // The counter gives the scheme's free unit as the page reads it, and a change of the stored
    // record starts from the same defaults.
    json b = bill(uuid_of(7001), json::array({line(hand, shop.add_record("batches", 1, {{"item_id", hand}, {"batch_no", "HN-2"},
                                                                                    {"expiry_date", "2030-01-31"}, {"quantity", 9}}, 1), 2)}), 112);
    // The scheme gives 1 free for 2 bought, which only works if its null type is read as item. The
    // payment of 112 covers the 2 billed units at 56 each, and the free one adds nothing.
    b["items"][0]["free_qty"] = 1;
    EXPECT_EQ(cashier.post("/sales", b).status, 201);
    // The request sends only a name, while the stored record still holds nulls that a change may
    // not contain. Without the defaults filled in first, such a record could never be edited.
    EXPECT_EQ(admin.put("/items/" + std::to_string(hand), {{"name", "Handnull 5 mg"}}).status, 200);
    EXPECT_EQ(admin.put("/schemes/" + std::to_string(odd), {{"name", "Handnull scheme 2"}}).status, 200);
    // The rate still reads as 0 after the change, so saving the record did not bring the null
    // back.
    EXPECT_EQ(admin.get("/items/" + std::to_string(hand)).body["data"]["gst_rate"], 0);
}

}  // namespace stored_records_test
