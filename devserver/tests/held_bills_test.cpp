// Held bills: the payload kept byte for byte, the company and branch they belong to, and
// the refusals; and the reader that finds a member's raw text.
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "rules/held_bills.h"

namespace held_bills_test {

using namespace devserver;
using namespace devserver::testing;

// One shop serves the whole suite, so bills held by one test are still there for the next. The
// byte-for-byte test expects exactly two bills in the main branch and so relies on running before
// the others add theirs; the refusal test compares against a count it takes first.
class HeldBills : public ::testing::Test {
protected:
    static inline std::unique_ptr<DemoShop> shop;
    static inline int64_t camp = 0;

    static void SetUpTestSuite() {
        shop = std::make_unique<DemoShop>();
        Api admin = shop->signed_in("admin@example.com");
        const Reply branches = admin.get("/branches");
        for (const auto& b : branches.body["data"])
            if (b["name"] == "Camp Branch") camp = b["id"];
        // An id of 0 means the branch was not found; the branch isolation checks would have
        // nothing to select without it.
        ASSERT_GT(camp, 0);
    }
    static void TearDownTestSuite() { shop.reset(); }

    // The answer's text as it came over the wire.
    static std::string raw_get(Api& api, const std::string& path) {
        // Goes to the HTTP client beneath the Api wrapper, because parsing and dumping the answer
        // would hide changes in spacing or number form. A failed request yields an empty string,
        // which the caller's search then fails on.
        auto r = api.http.Get(("/api/v1" + path).c_str(), api.headers());
        return r ? r->body : std::string();
    }
    // Joins the body as text so the payload reaches the server exactly as written. Only the label
    // is encoded, to escape its quotes; the amount is also raw text, which lets a case send 151.0
    // or a quoted string.
    static std::string hold_body(const std::string& label, const std::string& payload_text, const std::string& amount = "151") {
        return "{\"label\":" + json(label).dump() + ",\"amount\":" + amount + ",\"payload\":" + payload_text + "}";
    }
};

TEST_F(HeldBills, PayloadComesBackByteForByteInTheBranchOldestFirst) {
    Api cashier = shop->signed_in("cashier@example.com");
    // Spacing, key order, number forms and escapes a re-encoding would change.
    const std::string payload =
        "{ \"lines\" : [ {\"key\":\"l1\", \"rate\": 56.10, \"qty\": 3e0} ], \"zeta\":1, \"alpha\":\"caf\\u00e9 \\\"x\\\"\","
        " \"prescription\": {\"id\": 4, \"url\": null}, \"empty\": {} }";
    const Reply first = cashier.send("POST", "/held-bills", hold_body("Walk in 03:05 pm", payload, "151.0"));
    ASSERT_EQ(first.status, 201) << first.body.dump();
    EXPECT_EQ(first.body["data"]["user"]["name"], "Chetan Cashier");
    // The time comes from the shop's own clock, so it can be compared exactly. Moving that clock
    // on by a minute then gives the second bill a later time.
    EXPECT_EQ(first.body["data"]["created_at"], iso_time(shop->now->load()));
    shop->advance(60);
    const Reply second = cashier.send("POST", "/held-bills", hold_body("Meera Kulkarni 03:06 pm", "{\"lines\":[]}", "0"));
    ASSERT_EQ(second.status, 201);

    const std::string text = raw_get(cashier, "/held-bills");
    // The closing brace in the search text shows that the payload is the last member of its row
    // and that nothing was added after it.
    EXPECT_NE(text.find("\"payload\":" + payload + "}"), std::string::npos) << text;
    const json list = json::parse(text);
    ASSERT_EQ(list["data"].size(), 2u);
    EXPECT_EQ(list["data"][0]["id"], first.body["data"]["id"]) << "oldest first";
    EXPECT_EQ(list["data"][0]["label"], "Walk in 03:05 pm");
    EXPECT_EQ(list["data"][0]["amount"], 151.0);
    EXPECT_EQ(list["data"][0]["payload"]["lines"][0]["rate"], 56.1);
    EXPECT_EQ(list["data"][1]["id"], second.body["data"]["id"]);

    // Another branch of the company sees none of them and cannot drop them.
    Api camp_admin = shop->signed_in("admin@example.com");
    // The same admin account now acts for Camp Branch, so what it cannot see is decided by the
    // branch and not by missing rights.
    camp_admin.extra.emplace("X-Branch-Id", std::to_string(camp));
    EXPECT_TRUE(camp_admin.get("/held-bills").body["data"].empty());
    const std::string first_path = "/held-bills/" + first.body["data"]["id"].dump();
    EXPECT_EQ(camp_admin.del(first_path).status, 404);
    ASSERT_EQ(camp_admin.send("POST", "/held-bills", hold_body("Camp 04:00 pm", "{}")).status, 201);
    // Still two: the delete from the other branch removed nothing, and the bill held at Camp does
    // not appear here.
    EXPECT_EQ(cashier.get("/held-bills").body["data"].size(), 2u);

    // Restored on two counters: the second removal is told the bill is gone.
    EXPECT_EQ(cashier.del(first_path).status, 200);
    const Reply again = cashier.del(first_path);
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.body["message"], "This held bill was already restored or discarded.");
    EXPECT_EQ(cashier.get("/held-bills").body["data"].size(), 1u);
}

TEST_F(HeldBills, RefusalsKeepNothing) {
    Api cashier = shop->signed_in("cashier@example.com");
    // Taken as a baseline because the shared shop may already hold bills from other tests.
    const size_t before = cashier.get("/held-bills").body["data"].size();
    const std::string big = "{\"text\":\"" + std::string(kHeldBillPayloadLimit, 'x') + "\"}";
    // The text around the filler is 11 bytes, 9 before it and 2 after, so this payload is exactly
    // at the limit, while the one above is 11 bytes over it.
    const std::string just_fits = "{\"text\":\"" + std::string(kHeldBillPayloadLimit - 11, 'x') + "\"}";
    struct Case {
        std::string body;
        int status;
        std::string field;
    };
    // The payload must be a JSON object; a string that merely contains the text of one is refused
    // as well. A body that parses but is not an object gives 422, one that does not parse gives
    // 400, and an empty field name skips the errors check for both.
    const Case cases[] = {
        {hold_body("a", "[1,2]"), 422, "payload"},
        {hold_body("a", "\"{}\""), 422, "payload"},
        {hold_body("a", "5"), 422, "payload"},
        {hold_body("a", "null"), 422, "payload"},
        {"{\"label\":\"a\",\"amount\":1}", 422, "payload"},
        {hold_body("a", big), 422, "payload"},
        {"{\"amount\":1,\"payload\":{}}", 422, "label"},
        {hold_body(std::string(256, 'l'), "{}"), 422, "label"},
        {hold_body("a", "{}", "\"151\""), 422, "amount"},
        {"[]", 422, ""},
        {"{not json", 400, ""},
    };
    for (const auto& c : cases) {
        const Reply r = cashier.send("POST", "/held-bills", c.body);
        // Only the first 80 characters are printed, which keeps the oversized payload out of a
        // failure message.
        EXPECT_EQ(r.status, c.status) << c.body.substr(0, 80);
        if (!c.field.empty()) {
            EXPECT_TRUE(r.body["errors"].contains(c.field)) << c.body.substr(0, 80) << r.body.dump();
        }
    }
    EXPECT_EQ(cashier.get("/held-bills").body["data"].size(), before);
    // Guards the hand-counted 11 above: if the wrapper text changes, this fails before the
    // boundary request can mislead.
    ASSERT_EQ(just_fits.size(), kHeldBillPayloadLimit);
    EXPECT_EQ(cashier.send("POST", "/held-bills", hold_body("fits", just_fits)).status, 201);

    Api store = shop->signed_in("store@example.com");
    EXPECT_EQ(store.get("/held-bills").status, 403);
    EXPECT_EQ(store.send("POST", "/held-bills", hold_body("a", "{}")).status, 403);
}

// The counter's customer and doctor fields search 15 at a time.
TEST_F(HeldBills, CounterPickersFindCustomersAndDoctors) {
    Api cashier = shop->signed_in("cashier@example.com");
    const Reply customers = cashier.get("/customers?search=city%20care&per_page=15");
    ASSERT_EQ(customers.status, 200);
    ASSERT_EQ(customers.body["data"].size(), 1u);
    EXPECT_EQ(customers.body["data"][0]["discount_percent"], 10);
    EXPECT_EQ(customers.body["data"][0]["phone"], "9800000003");
    // A part of the number is enough to match, so all four customers sharing these digits come
    // back.
    EXPECT_EQ(cashier.get("/customers?search=98000000&per_page=15").body["data"].size(), 4u) << "by phone";
    const Reply doctors = cashier.get("/doctors?search=nair&per_page=15");
    ASSERT_EQ(doctors.status, 200);
    ASSERT_EQ(doctors.body["data"].size(), 1u);
    EXPECT_EQ(doctors.body["data"][0]["name"], "Dr. Priya Nair");
}

TEST(RawMember, FindsTheTextOfOneMember) {
    struct Case {
        std::string object, name;
        std::optional<std::string> want;
    };
    // The cases cover a brace inside a string, which must not end the value, spaces around the
    // value dropped but those inside kept, and a name spelled with an escape. When a name is
    // repeated the last one wins, and a member found only inside a nested object does not count.
    const Case cases[] = {
        {R"({"a":1,"payload":{"x":[1,{"y":"}"}]},"b":2})", "payload", R"({"x":[1,{"y":"}"}]})"},
        {R"(  { "payload" :  [ 1 , 2 ]  } )", "payload", "[ 1 , 2 ]"},
        {R"({"payload":"a \"quoted\" }","z":0})", "payload", R"("a \"quoted\" }")"},
        {R"({"pay\u006coad":{"k":1}})", "payload", R"({"k":1})"},
        {R"({"payload":1,"payload":{"last":true}})", "payload", R"({"last":true})"},
        {R"({"nested":{"payload":{}}})", "payload", std::nullopt},
        {R"({"payload":-1.5e3})", "payload", "-1.5e3"},
        {R"({})", "payload", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = raw_member(c.object, c.name);
        // The result is copied into a string so that both sides are optionals of the same type and
        // a missing member compares as nullopt.
        EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.want) << c.object;
    }
}

}  // namespace held_bills_test
