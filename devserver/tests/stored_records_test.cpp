// Writes refuse what a field cannot hold, and a stored record that holds it anyway (written
// before these checks, or by hand) never makes another request fail.
#include <gtest/gtest.h>

#include "sales_support.h"

namespace stored_records_test {

using namespace devserver;
using namespace devserver::testing;

TEST(StoredRecords, WritesRefuseNullYesNoAndImpossibleItemFigures) {
    SalesShop shop;
    Api admin = shop.signed_in("admin@example.com");
    const json item = {{"name", "Checkitol 10"}, {"gst_rate", 12}, {"mrp", 40}};
    struct Case {
        const char* path;
        json change;
        std::string field, message;
    };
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
        json body = std::string(c.path) == "/items" ? item : json::object();
        body.update(c.change);
        const Reply made = admin.post(c.path, body);
        EXPECT_EQ(made.status, 422) << c.path << " " << c.field << ": " << made.body.dump().substr(0, 300);
        EXPECT_EQ(made.body["errors"][c.field][0], c.message) << made.body.dump().substr(0, 300);
    }
    // The same refusals on a change of a stored item.
    const Reply ok = admin.post("/items", item);
    ASSERT_EQ(ok.status, 201) << ok.body.dump();
    const std::string path = "/items/" + ok.body["data"]["id"].dump();
    EXPECT_EQ(admin.put(path, {{"gst_rate", -100}}).status, 422);
    EXPECT_EQ(admin.put(path, {{"is_active", nullptr}}).status, 422);
    EXPECT_EQ(admin.get(path).body["data"]["gst_rate"], 12);
    // The edges that are stored: 200 characters of any script, 0 and 100, money up to ten million.
    std::string hindi;
    for (int i = 0; i < 200; ++i) hindi += "\xE0\xA4\x95";  // क
    const Reply edge = admin.post("/items", {{"name", hindi}, {"gst_rate", 0}, {"max_discount_percent", 100}, {"mrp", 10000000}});
    EXPECT_EQ(edge.status, 201) << edge.body.dump().substr(0, 300);
}

TEST(StoredRecords, NullsStoredBeforeTheChecksStopNothing) {
    SalesShop shop;
    // As an older server or a hand edit left them.
    shop.add_record("schemes", 1, {{"name", "Old scheme"}, {"type", "item"}, {"is_active", nullptr}, {"item_id", shop.item},
                                   {"buy_qty", 10}, {"free_qty", 1}});
    shop.add_record("schemes", 1, {{"name", "Odd scheme"}, {"type", "bill"}, {"is_active", "yes"}});
    const int64_t odd = shop.add_record("items", 1, {{"name", "Nullitol 5"}, {"gst_rate", 5}, {"is_narcotic", nullptr},
                                                     {"prescription_required", nullptr}, {"tax_inclusive", nullptr},
                                                     {"is_active", nullptr}});
    shop.add_record("batches", 1, {{"item_id", odd}, {"batch_no", "NL-1"}, {"expiry_date", "2030-01-31"}, {"quantity", 5}}, 1);
    Api cashier = shop.signed_in("cashier@example.com");

    const Reply active = cashier.get("/schemes/active?date=2027-01-15");
    EXPECT_EQ(active.status, 200) << active.body.dump();
    const Reply booked = cashier.post("/sales", bill(uuid_of(1), json::array({line(shop.item, shop.batch_b, 1)}), 56));
    EXPECT_EQ(booked.status, 201) << booked.body.dump();
    const Reply synced = cashier.post("/sales/sync", {{"sales", json::array({bill(uuid_of(2), json::array({line(shop.item, shop.batch_b, 1)}), 56)})}});
    ASSERT_EQ(synced.status, 200) << synced.body.dump();
    EXPECT_EQ(synced.body["data"][0]["status"], "created") << synced.body.dump();

    const Reply found = cashier.get("/items/lookup?q=nullitol");
    ASSERT_EQ(found.status, 200) << found.body.dump();
    ASSERT_EQ(found.body["data"].size(), 1u);
    EXPECT_EQ(found.body["data"][0]["is_narcotic"], false);
    EXPECT_EQ(found.body["data"][0]["tax_inclusive"], true);
    EXPECT_EQ(found.body["data"][0]["batches"].size(), 1u);
    EXPECT_EQ(cashier.get("/items/" + std::to_string(shop.item) + "/alternatives").status, 200);
}

}  // namespace stored_records_test
