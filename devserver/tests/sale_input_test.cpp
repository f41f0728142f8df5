// Bills of odd shapes at the counter and in the outbox's batches: every one gets a refusal on
// its field or its own result, none an answer of 500, and none is booked twice.
#include <functional>

#include "sales_support.h"

using namespace devserver;
using namespace devserver::testing;

namespace {

std::string upper(std::string text) {
    for (char& ch : text)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return text;
}

}  // namespace

TEST(SaleInput, PaymentsThatAreNotObjectsAreRefusedOnTheirEntry) {
    SalesShop shop;
    Api api = shop.signed_in("cashier@example.com");
    int n = 0;
    for (const json& payments : {json::parse("[1]"), json::parse("[\"cash\"]"), json::parse("[null]"),
                                 json::parse("[[{\"mode\":\"cash\"}]]")}) {
        json b = bill(uuid_of(++n), json::array({line(shop.item, shop.batch_b, 1)}), 56);
        b["payments"] = payments;
        const Reply r = api.post("/sales", b);
        EXPECT_EQ(r.status, 422) << payments.dump() << ": " << r.body.dump();
        EXPECT_EQ(r.body["errors"]["payments.0"][0], "Each payment must be an object.") << r.body.dump();
    }
    EXPECT_EQ(shop.quantity_of(shop.batch_b), 100);
}

TEST(SaleInput, SyncAnswersEveryBillOfABatchEvenMalformedOnes) {
    SalesShop shop;
    Api api = shop.signed_in("cashier@example.com");
    json bad_payment = bill(uuid_of(2), json::array({line(shop.item, shop.batch_b, 1)}), 56);
    bad_payment["payments"] = json::parse("[[1]]");
    json two_faults = bill(uuid_of(3), json::array({line(shop.item, shop.batch_b, 1, 0)}), 56);
    two_faults["notes"] = std::string(1001, 'n');
    json items_not_a_list = bill(uuid_of(4), json::object(), 56);
    items_not_a_list["items"] = "two strips";
    const json sales = json::array({bill(uuid_of(1), json::array({line(shop.item, shop.batch_b, 2)}), 112),
                                    bad_payment, two_faults, 5, json::array({1}), items_not_a_list,
                                    bill(uuid_of(5), json::array({line(shop.item, shop.batch_a, 9)}), 504),
                                    bill(uuid_of(6), json::array({line(shop.item, shop.batch_b, 1)}), 56)});
    const Reply r = api.post("/sales/sync", {{"sales", sales}});
    ASSERT_EQ(r.status, 200) << r.body.dump();
    const json& results = r.body["data"];
    ASSERT_EQ(results.size(), sales.size());
    struct Want {
        json client_uuid;
        std::string status;
        std::string error;  // the start of the error text; empty when booked
    };
    const Want want[] = {
        {uuid_of(1), "created", ""},
        {uuid_of(2), "invalid", "Each payment must be an object."},
        {uuid_of(3), "invalid", "Rate must be more than 0. Notes may have at most 1000 characters."},
        {nullptr, "invalid", "The bill must be a JSON object."},
        {nullptr, "invalid", "The bill must be a JSON object."},
        {uuid_of(4), "invalid", "Add at least one item to the bill."},
        {uuid_of(5), "conflict", "Only 4 in stock (batch TA-1)"},
        {uuid_of(6), "created", ""},
    };
    for (size_t i = 0; i < results.size(); ++i) {
        const json& x = results[i];
        EXPECT_EQ(x["client_uuid"], want[i].client_uuid) << i;
        EXPECT_EQ(x["status"], want[i].status) << i << ": " << x.dump();
        for (const char* member : {"client_uuid", "status", "sale_id", "invoice_no", "error"})
            EXPECT_TRUE(x.contains(member)) << i << " lacks " << member;
        if (want[i].error.empty()) {
            EXPECT_TRUE(x["sale_id"].is_number_integer()) << x.dump();
            EXPECT_TRUE(x["invoice_no"].is_string()) << x.dump();
            EXPECT_TRUE(x["error"].is_null()) << x.dump();
        } else {
            EXPECT_TRUE(x["sale_id"].is_null()) << x.dump();
            EXPECT_EQ(x["error"].get<std::string>().substr(0, want[i].error.size()), want[i].error) << x.dump();
        }
    }
    EXPECT_EQ(shop.quantity_of(shop.batch_b), 97) << "the two good bills, once each";

    // The batch again: the booked bills are duplicates, the rest refused again.
    const Reply again = api.post("/sales/sync", {{"sales", sales}});
    ASSERT_EQ(again.status, 200) << again.body.dump();
    EXPECT_EQ(again.body["data"][0]["status"], "duplicate");
    EXPECT_EQ(again.body["data"][0]["sale_id"], results[0]["sale_id"]);
    EXPECT_EQ(again.body["data"][1]["status"], "invalid");
    EXPECT_EQ(shop.quantity_of(shop.batch_b), 97);
}

TEST(SaleInput, AClientUuidInAnotherLetterCaseIsTheSameBill) {
    SalesShop shop;
    Api api = shop.signed_in("cashier@example.com");
    // uuid_of(0xab) has letters in its first group.
    const std::string lower = uuid_of(0xab);
    ASSERT_NE(upper(lower), lower);
    const Reply first = api.post("/sales", bill(upper(lower), json::array({line(shop.item, shop.batch_b, 1)}), 56));
    ASSERT_EQ(first.status, 201) << first.body.dump();
    EXPECT_EQ(first.body["data"]["client_uuid"], lower) << "kept in lower case";

    const Reply second = api.post("/sales", bill(lower, json::array({line(shop.item, shop.batch_b, 1)}), 56));
    EXPECT_EQ(second.status, 200) << second.body.dump();
    EXPECT_TRUE(second.body["duplicate"].get<bool>());
    EXPECT_EQ(second.body["data"]["id"], first.body["data"]["id"]);

    // The outbox matches results by the key it sent, so the result echoes it as sent.
    const std::string mixed = "000000Ab" + lower.substr(8);
    const Reply synced = api.post("/sales/sync", {{"sales", json::array({bill(mixed, json::array({line(shop.item, shop.batch_b, 1)}), 56)})}});
    ASSERT_EQ(synced.status, 200) << synced.body.dump();
    EXPECT_EQ(synced.body["data"][0]["status"], "duplicate");
    EXPECT_EQ(synced.body["data"][0]["client_uuid"], mixed);
    EXPECT_EQ(synced.body["data"][0]["sale_id"], first.body["data"]["id"]);
    EXPECT_EQ(shop.quantity_of(shop.batch_b), 99);
    EXPECT_EQ(api.get("/sales?client_uuid=" + lower).body["data"].size(), 1u);
}
