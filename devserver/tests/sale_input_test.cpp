// Bills of odd shapes at the counter and in the outbox's batches: every one gets a refusal on
// its field or its own result, none an answer of 500, and none is booked twice.
#include <cmath>
#include <deque>
#include <functional>

#include "sales_support.h"

namespace sale_input_test {

using namespace devserver;
using namespace devserver::testing;

// Sends misshapen, out-of-range, repeated and expired bills to a shop over HTTP and checks both
// the answer and what the store holds afterwards. A test starts its own SalesShop, signs in,
// builds bills with bill() and line(), changes a part of them and posts them singly to /sales or
// as a batch to /sales/sync. A refusal has to name the right field or carry the right text, and
// the quantity left on the shelf then shows whether anything was booked. The numbers given to
// uuid_of() have to stay distinct within a test unless a repeat is meant, since a known client
// uuid is answered as a duplicate.
std::string upper(std::string text) {
    for (char& ch : text)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return text;
}

// The four entries are valid JSON but no objects: a number, a text, null, and a list wrapped
// around a proper payment. The last one shows that a nested list is not unpacked and taken for its
// content.
TEST(SaleInput, PaymentsThatAreNotObjectsAreRefusedOnTheirEntry) {
    SalesShop shop;
    Api api = shop.signed_in("cashier@example.com");
    int n = 0;
    for (const json& payments : {json::parse("[1]"), json::parse("[\"cash\"]"), json::parse("[null]"),
                                 json::parse("[[{\"mode\":\"cash\"}]]")}) {
        // Every pass gets its own client uuid, so none can be answered from an earlier one. The
        // total of 56 fits one unit, which leaves the payments as the fault.
        json b = bill(uuid_of(++n), json::array({line(shop.item, shop.batch_b, 1)}), 56);
        b["payments"] = payments;
        const Reply r = api.post("/sales", b);
        EXPECT_EQ(r.status, 422) << payments.dump() << ": " << r.body.dump();
        // Errors are keyed by path, with the entry's index counted from 0, and a path holds a list
        // of messages. The key therefore points at the one payment and not at the payments as a
        // whole.
        EXPECT_EQ(r.body["errors"]["payments.0"][0], "Each payment must be an object.") << r.body.dump();
    }
    EXPECT_EQ(shop.quantity_of(shop.batch_b), 100);
}

TEST(SaleInput, SyncAnswersEveryBillOfABatchEvenMalformedOnes) {
    SalesShop shop;
    Api api = shop.signed_in("cashier@example.com");
    json bad_payment = bill(uuid_of(2), json::array({line(shop.item, shop.batch_b, 1)}), 56);
    bad_payment["payments"] = json::parse("[[1]]");
    // Rate 0 and notes one character over the limit of 1000 put two faults into one bill, to show
    // that a batch result joins the messages into a single text.
    json two_faults = bill(uuid_of(3), json::array({line(shop.item, shop.batch_b, 1, 0)}), 56);
    two_faults["notes"] = std::string(1001, 'n');
    // Replacing the items after the bill is built keeps its client uuid readable, so this result
    // can still carry the key, unlike the bare 5 and [1] in the same batch.
    json items_not_a_list = bill(uuid_of(4), json::object(), 56);
    items_not_a_list["items"] = "two strips";
    const json sales = json::array({bill(uuid_of(1), json::array({line(shop.item, shop.batch_b, 2)}), 112),
                                    bad_payment, two_faults, 5, json::array({1}), items_not_a_list,
                                    bill(uuid_of(5), json::array({line(shop.item, shop.batch_a, 9)}), 504),
                                    bill(uuid_of(6), json::array({line(shop.item, shop.batch_b, 1)}), 56)});
    const Reply r = api.post("/sales/sync", {{"sales", sales}});
    ASSERT_EQ(r.status, 200) << r.body.dump();
    const json& results = r.body["data"];
    // Stops on a wrong count, because the loop below uses one index for results and want and would
    // run past the end of want.
    ASSERT_EQ(results.size(), sales.size());
    struct Want {
        json client_uuid;
        std::string status;
        std::string error;  // the start of the error text; empty when booked
    };
    // Listed in the order of the batch, as results are matched by position. Entries that are no
    // objects have no uuid to give back, hence null. Too little stock is a conflict and not
    // invalid: 9 are asked of a batch that holds 4.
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
        // contains() is true for a null member as well, so this demands the same set of members
        // from booked and refused bills; which of them are null is checked after it.
        for (const char* member : {"client_uuid", "status", "sale_id", "invoice_no", "error"})
            EXPECT_TRUE(x.contains(member)) << i << " lacks " << member;
        if (want[i].error.empty()) {
            EXPECT_TRUE(x["sale_id"].is_number_integer()) << x.dump();
            EXPECT_TRUE(x["invoice_no"].is_string()) << x.dump();
            EXPECT_TRUE(x["error"].is_null()) << x.dump();
        } else {
            EXPECT_TRUE(x["sale_id"].is_null()) << x.dump();
            // Compares the start of the text alone, so a message may go on after the expected
            // words without failing the test.
            EXPECT_EQ(x["error"].get<std::string>().substr(0, want[i].error.size()), want[i].error) << x.dump();
        }
    }
    // 100 less 2 for the first bill and 1 for the last is 97. The refusals between them neither
    // take stock nor undo the first booking.
    EXPECT_EQ(shop.quantity_of(shop.batch_b), 97) << "the two good bills, once each";

    // The batch again: the booked bills are duplicates, the rest refused again.
    const Reply again = api.post("/sales/sync", {{"sales", sales}});
    ASSERT_EQ(again.status, 200) << again.body.dump();
    EXPECT_EQ(again.body["data"][0]["status"], "duplicate");
    // The same sale_id shows that the earlier booking was found instead of a second one being
    // made. Booking both good bills again would have left 94.
    EXPECT_EQ(again.body["data"][0]["sale_id"], results[0]["sale_id"]);
    EXPECT_EQ(again.body["data"][1]["status"], "invalid");
    EXPECT_EQ(shop.quantity_of(shop.batch_b), 97);
}

TEST(SaleInput, AClientUuidInAnotherLetterCaseIsTheSameBill) {
    SalesShop shop;
    Api api = shop.signed_in("cashier@example.com");
    // uuid_of(0xab) has letters in its first group.
    const std::string lower = uuid_of(0xab);
    // Guards the test itself: with a uuid of digits alone upper() would change nothing, and the
    // rest would pass without comparing two spellings.
    ASSERT_NE(upper(lower), lower);
    const Reply first = api.post("/sales", bill(upper(lower), json::array({line(shop.item, shop.batch_b, 1)}), 56));
    ASSERT_EQ(first.status, 201) << first.body.dump();
    EXPECT_EQ(first.body["data"]["client_uuid"], lower) << "kept in lower case";

    const Reply second = api.post("/sales", bill(lower, json::array({line(shop.item, shop.batch_b, 1)}), 56));
    // A repeat at the counter is answered with 200 and the duplicate flag instead of 201. It
    // carries the first booking's id, so a sender that missed the first answer still learns which
    // sale it made.
    EXPECT_EQ(second.status, 200) << second.body.dump();
    EXPECT_TRUE(second.body["duplicate"].get<bool>());
    EXPECT_EQ(second.body["data"]["id"], first.body["data"]["id"]);

    // The outbox matches results by the key it sent, so the result echoes it as sent.
    const std::string mixed = "000000Ab" + lower.substr(8);
    // This third spelling has just the A of its first group in upper case. It equals neither key
    // sent before, so it is found only if letter case is ignored.
    const Reply synced = api.post("/sales/sync", {{"sales", json::array({bill(mixed, json::array({line(shop.item, shop.batch_b, 1)}), 56)})}});
    ASSERT_EQ(synced.status, 200) << synced.body.dump();
    EXPECT_EQ(synced.body["data"][0]["status"], "duplicate");
    EXPECT_EQ(synced.body["data"][0]["client_uuid"], mixed);
    EXPECT_EQ(synced.body["data"][0]["sale_id"], first.body["data"]["id"]);
    // Three posts under three spellings took one unit between them: 100 - 1 = 99.
    EXPECT_EQ(shop.quantity_of(shop.batch_b), 99);
    EXPECT_EQ(api.get("/sales?client_uuid=" + lower).body["data"].size(), 1u);
}

// The shop's clock stands at 2027-01-15 08:00 UTC.
TEST(SaleInput, ImpossibleFiguresDatesAndIdsAreRefusedOnTheirField) {
    SalesShop shop;
    Api api = shop.signed_in("admin@example.com");
    // A row gives a label, the change to make on a bill and the path that must bear the refusal.
    // Some figures lie just outside a limit, such as 10000000.01 against ten million or 0.0009
    // against a thousandth. Others lie far outside: 1e308 is still a finite double, so it is the
    // range that has to stop it.
    expect_refused_on_field(shop, api, {
        {"rate 1e308", [](json& b) { b["items"][0]["rate"] = 1e308; }, "items.0.rate"},
        {"rate above ten million", [](json& b) { b["items"][0]["rate"] = 10000000.01; }, "items.0.rate"},
        {"quantity 1e-300", [](json& b) { b["items"][0]["quantity"] = 1e-300; }, "items.0.quantity"},
        {"quantity below a thousandth", [](json& b) { b["items"][0]["quantity"] = 0.0009; }, "items.0.quantity"},
        {"quantity with four decimals", [](json& b) { b["items"][0]["quantity"] = 1.0005; }, "items.0.quantity"},
        {"quantity above ten million", [](json& b) { b["items"][0]["quantity"] = 1e8; }, "items.0.quantity"},
        {"free quantity with four decimals", [](json& b) { b["items"][0]["free_qty"] = 0.0001; }, "items.0.free_qty"},
        {"bill discount 1e308", [](json& b) { b["bill_discount"] = 1e308; }, "bill_discount"},
        {"payment 1e308", [](json& b) { b["payments"][0]["amount"] = 1e308; }, "payments.0.amount"},
        {"points 1e308", [&](json& b) {
             // Points are redeemed on a bill that names a customer, so the refusal is about the
             // figure and not about a missing account.
             b["customer_id"] = shop.customer;
             b["redeem_points"] = 1e308;
         }, "redeem_points"},
        {"month 99", [](json& b) { b["bill_date"] = "2024-99-99"; }, "bill_date"},
        {"year 0", [](json& b) { b["bill_date"] = "0000-00-00"; }, "bill_date"},
        {"no 29 February in 2026", [](json& b) { b["bill_date"] = "2026-02-29"; }, "bill_date"},
        {"31 April", [](json& b) { b["bill_date"] = "2026-04-31"; }, "bill_date"},
        {"far future", [](json& b) { b["bill_date"] = "9999-12-31"; }, "bill_date"},
        {"tomorrow", [](json& b) { b["bill_date"] = "2027-01-16"; }, "bill_date"},
        {"prescription id an object", [](json& b) { b["prescription_id"] = json::parse(R"({"x":[1]})"); }, "prescription_id"},
        {"prescription id negative", [](json& b) { b["prescription_id"] = -1; }, "prescription_id"},
        {"prescription id a fraction", [](json& b) { b["prescription_id"] = 1.5; }, "prescription_id"},
        {"prescription id text", [](json& b) { b["prescription_id"] = "7"; }, "prescription_id"},
        {"customer id 0", [](json& b) { b["customer_id"] = 0; }, "customer_id"},
        {"item id a list", [](json& b) { b["items"][0]["item_id"] = json::array({1}); }, "items.0.item_id"},
    }, 1001);
    // Starts well above 1001 plus the 22 rows of the list, so these uuids stay apart from the ones
    // used there.
    int n = 1100;
    // Numbers as decimal text are read too, but not beyond a double.
    for (const char* member : {"rate", "quantity", "discount_percent", "free_qty"}) {
        json b = bill(uuid_of(++n), json::array({line(shop.item, shop.batch_b, 2)}), 112);
        // Has to travel as text: nlohmann's parser rejects 1e999 as a JSON number because it
        // overflows a double, while the text gets as far as the field's own check.
        b["items"][0][member] = "1e999";
        const Reply r = api.post("/sales", b);
        EXPECT_EQ(r.status, 422) << member << ": " << r.body.dump();
        const json& messages = r.body["errors"]["items.0." + std::string(member)];
        ASSERT_TRUE(messages.is_array()) << r.body.dump();
        EXPECT_NE(messages[0].get<std::string>().find("must be a finite number"), std::string::npos) << r.body.dump();
    }
    EXPECT_EQ(shop.quantity_of(shop.batch_b), 100);
    EXPECT_TRUE(api.get("/sales?client_uuid=" + uuid_of(1001)).body["data"].empty());

    // The edges that do book: a thousandth of a unit (and the shelf moves by it), ten
    // million, a leap day, today, and a prescription id.
    json thousandth = bill(uuid_of(2001), json::array({line(shop.item, shop.batch_b, 0.001, 1000)}), 1);
    // 29 February exists in 2024, unlike the one of 2026 refused above. The invoice number takes
    // its year from this date, SALE-2024-, although the clock stands in 2027.
    thousandth["bill_date"] = "2024-02-29";
    thousandth["prescription_id"] = 7;
    const Reply booked = api.post("/sales", thousandth);
    ASSERT_EQ(booked.status, 201) << booked.body.dump();
    EXPECT_EQ(booked.body["data"]["prescription_id"], 7);
    EXPECT_EQ(booked.body["data"]["invoice_no"].get<std::string>().substr(0, 10), "SALE-2024-");
    // 100 - 0.001 = 99.999. A quantity cut to two decimals on its way to the shelf would have left
    // 100.
    EXPECT_DOUBLE_EQ(shop.quantity_of(shop.batch_b), 99.999);
    json dear = bill(uuid_of(2002), json::array({line(shop.item, shop.batch_b, 1, 10000000)}), 10000000);
    // The rate and the payment of this bill both sit exactly on ten million, the highest figure
    // taken; a rate one hundredth higher is refused above.
    dear["bill_date"] = "2027-01-15";
    const Reply top = api.post("/sales", dear);
    ASSERT_EQ(top.status, 201) << top.body.dump();
    EXPECT_EQ(top.body["data"]["net_amount"], 10000000);
}

// A member of the wrong shape is refused on its member, never read as absent (a bill of
// today, "Walk in", no notes) and booked.
TEST(SaleInput, MembersOfTheWrongShapeAreRefusedOnTheirMember) {
    SalesShop shop;
    Api api = shop.signed_in("cashier@example.com");
    std::vector<BillChange> cases;
    std::deque<std::string> names;  // BillChange keeps a pointer to its name
    // Adding to the end of a deque leaves its existing strings where they are, so the pointers
    // handed out earlier stay valid. A vector could move its strings as it grows and leave the
    // cases pointing at freed memory.
    auto name = [&names](const std::string& text) { return names.emplace_back(text).c_str(); };
    // Captures copies, because the changes run after the loops below have ended, when the lists
    // their values came from no longer exist.
    auto set = [](const std::string& member, json value) { return [member, value](json& b) { b[member] = value; }; };
    // 20261217 looks like a date without its dashes, but a number is refused here whatever its
    // digits say.
    for (const json& v : {json(20261217), json(true), json::array(), json::object()})
        cases.push_back({name("bill_date " + v.dump()), set("bill_date", v), "bill_date"});
    // 9876543210 is a plausible phone number sent as a JSON number. It must be refused and not
    // quietly turned into text.
    for (const char* member : {"customer_name", "customer_phone", "doctor_name", "notes"})
        for (const json& v : {json(123), json(9876543210), json(false), json::array({"a"}), json{{"a", 1}}})
            cases.push_back({name(std::string(member) + " " + v.dump()), set(member, v), member});
    // No text is among these values, since decimal text is an accepted way to send a number in
    // these members.
    for (const char* member : {"quantity", "free_qty", "rate", "discount_percent"})
        for (const json& v : {json(true), json::array({1}), json::object()})
            cases.push_back({name(std::string(member) + " " + v.dump()),
                             [member, v](json& b) { b["items"][0][member] = v; }, "items.0." + std::string(member)});
    for (const json& v : {json(true), json::array(), json{{"x", 1}}}) {
        cases.push_back({name("bill_discount " + v.dump()), set("bill_discount", v), "bill_discount"});
        cases.push_back({name("payment amount " + v.dump()), [v](json& b) { b["payments"][0]["amount"] = v; }, "payments.0.amount"});
        cases.push_back({name("payment reference " + v.dump()),
                         [v](json& b) {
                             // Replaces the whole payment with an ordinary mode and amount, so the
                             // reference is the part left to refuse.
                             b["payments"][0] = {{"mode", "upi"}, {"amount", 112}, {"reference", v}};
                         },
                         "payments.0.reference"});
    }
    // The total counts the bills the shop already held too, so it is compared with its own later
    // value and not with zero. One row a page is enough to read it.
    const json sales_before = api.get("/sales?per_page=1").body["total"];
    expect_refused_on_field(shop, api, cases, 5001);
    EXPECT_EQ(shop.quantity_of(shop.batch_b), 100);
    EXPECT_EQ(api.get("/sales?per_page=1").body["total"], sales_before);

    // The outbox's batch answers such a bill invalid on its own and books the others.
    json dated = bill(uuid_of(5901), json::array({line(shop.item, shop.batch_b, 1)}), 56);
    dated["bill_date"] = 20261217;
    json named = bill(uuid_of(5902), json::array({line(shop.item, shop.batch_b, 1)}), 56);
    named["customer_name"] = 123;
    const json good = bill(uuid_of(5903), json::array({line(shop.item, shop.batch_b, 1)}), 56);
    const Reply r = api.post("/sales/sync", {{"sales", json::array({dated, named, good})}});
    ASSERT_EQ(r.status, 200) << r.body.dump();
    EXPECT_EQ(r.body["data"][0]["status"], "invalid");
    EXPECT_EQ(r.body["data"][0]["error"], "The bill date must be yyyy-mm-dd.");
    EXPECT_EQ(r.body["data"][1]["status"], "invalid");
    EXPECT_EQ(r.body["data"][1]["error"], "The customer name must be text.");
    EXPECT_EQ(r.body["data"][2]["status"], "created") << r.body.dump();
    EXPECT_EQ(shop.quantity_of(shop.batch_b), 99);
}

// An amount beyond what a bill holds gets its range message alone; sums in messages are money.
TEST(SaleInput, AnAmountOutOfRangeGetsOnlyItsRangeMessage) {
    SalesShop shop;
    Api api = shop.signed_in("admin@example.com");
    int n = 5950;
    for (const double amount : {1e300, 1e308}) {
        json b = bill(uuid_of(++n), json::array({line(shop.item, shop.batch_b, 2)}), 112);
        b["customer_id"] = shop.customer;
        b["payments"] = json::array({{{"mode", "upi"}, {"amount", amount}, {"reference", nullptr}}});
        const Reply r = api.post("/sales", b);
        EXPECT_EQ(r.status, 422) << r.body.dump();
        // Compares the whole errors object, so a further message, such as one about the sum of the
        // payments, would fail the test even with the range message in place.
        EXPECT_EQ(r.body["errors"], json({{"payments.0.amount", {"The amount may be at most 10,000,000."}}})) << amount;
    }
    json over = bill(uuid_of(++n), json::array({line(shop.item, shop.batch_b, 2)}), 112);
    over["customer_id"] = shop.customer;
    // 600.5 is within the range but above the bill's 2 x 56 = 112, so now the message about the
    // sum is due, with the amount written as 600.50.
    over["payments"] = json::array({{{"mode", "upi"}, {"amount", 600.5}, {"reference", nullptr}}});
    const Reply r = api.post("/sales", over);
    EXPECT_EQ(r.body["errors"]["payments"], json({"Non-cash payments (600.50) exceed the bill total."})) << r.body.dump();
    EXPECT_EQ(shop.quantity_of(shop.batch_b), 100);
}

TEST(SaleInput, ExpiredBatchesAreNeitherOfferedNorSold) {
    SalesShop shop;
    const int64_t item = shop.add_record("items", 1, {{"name", "Expirol 5"}, {"gst_rate", 12}, {"is_active", true}});
    // Each batch starts with 10 units, so one that is not offered is left out for its expiry and
    // not for an empty shelf.
    auto batch = [&](const char* no, const char* expiry) {
        return shop.add_record("batches", 1,
                               {{"item_id", item}, {"batch_no", no}, {"expiry_date", expiry}, {"quantity", 10},
                                {"mrp", 56}, {"sale_rate", 56}},
                               1);
    };
    const int64_t last_year = batch("EX-OLD", "2025-06-30");
    const int64_t december = batch("EX-DEC", "2026-12-31");
    const int64_t this_month = batch("EX-JAN", "2027-01-31");
    const int64_t later = batch("EX-NEW", "2028-01-31");
    Api api = shop.signed_in("cashier@example.com");

    // Returns the ids in the order the lookup lists them, so the comparisons below check the order
    // as well.
    auto offered = [&](const std::string& query) {
        std::vector<int64_t> ids;
        const Reply r = api.get("/items/lookup?q=expirol" + query);
        EXPECT_EQ(r.status, 200) << r.body.dump();
        for (const json& b : r.body["data"][0]["batches"]) ids.push_back(b["id"]);
        return ids;
    };
    EXPECT_EQ(offered(""), (std::vector<int64_t>{this_month, later})) << "sold until the end of the expiry month";
    // include_empty=1 brings the expired batches back, earliest expiry first. A caller that sends
    // it cannot take the answer as a list of what may be sold.
    EXPECT_EQ(offered("&include_empty=1"), (std::vector<int64_t>{last_year, december, this_month, later}));

    struct Case {
        int64_t batch;
        const char* bill_date;
        int status;
        const char* message;  // on items.0.batch_id
    };
    // Expiry is judged by the bill's date and not by the clock: EX-DEC is refused on a bill of 15
    // January and booked on one of 31 December, its last day.
    const Case cases[] = {
        {december, "2027-01-15", 422, "Batch EX-DEC expired 12/2026 - it cannot be sold."},
        {last_year, "2027-01-15", 422, "Batch EX-OLD expired 06/2025 - it cannot be sold."},
        {this_month, "2027-01-15", 201, nullptr},
        {december, "2026-12-31", 201, nullptr},  // an offline bill made before the expiry
    };
    int n = 3000;
    for (const Case& c : cases) {
        json b = bill(uuid_of(++n), json::array({line(item, c.batch, 1)}), 56);
        b["bill_date"] = c.bill_date;
        const Reply r = api.post("/sales", b);
        EXPECT_EQ(r.status, c.status) << c.bill_date << ": " << r.body.dump();
        if (c.message) {
            EXPECT_EQ(r.body["errors"]["items.0.batch_id"][0], c.message) << r.body.dump();
        }
    }
    json flagship = bill(uuid_of(++n), json::array({line(item, last_year, 1)}), 56);
    flagship["document_type"] = "flagship";
    EXPECT_EQ(api.post("/sales", flagship).status, 422) << "no document sells an expired batch";

    // The outbox's copy of the same bills: the one made in December still books.
    json offline = bill(uuid_of(++n), json::array({line(item, december, 2)}), 112);
    offline["bill_date"] = "2026-12-30";
    // Keeps the date bill() gives it, so it counts as made after the expiry although it travels
    // with a bill that books.
    json late = bill(uuid_of(++n), json::array({line(item, december, 2)}), 112);
    const Reply synced = api.post("/sales/sync", {{"sales", json::array({offline, late})}});
    ASSERT_EQ(synced.status, 200) << synced.body.dump();
    EXPECT_EQ(synced.body["data"][0]["status"], "created") << synced.body.dump();
    EXPECT_EQ(synced.body["data"][1]["status"], "invalid");
    EXPECT_EQ(synced.body["data"][1]["error"], "Batch EX-DEC expired 12/2026 - it cannot be sold.");
    // 10 less 1 for the bill of 31 December and 2 for the offline one is 7. Booking the late bill
    // as well would have left 5.
    EXPECT_EQ(shop.quantity_of(december), 7);
    EXPECT_EQ(shop.quantity_of(last_year), 10);

    // A repeated bill comes with today's batches only.
    const Reply first = api.post("/sales", bill(uuid_of(++n), json::array({line(item, later, 1)}), 56));
    ASSERT_EQ(first.status, 201);
    const Reply again = api.get("/sales/" + first.body["data"]["id"].dump() + "/repeat-lines");
    ASSERT_EQ(again.status, 200) << again.body.dump();
    std::vector<int64_t> ids;
    // The bill sold from EX-NEW alone, yet EX-JAN comes back too: the lines offer what can be sold
    // now and not just the batch used then.
    for (const json& b : again.body["data"]["lookup"][0]["batches"]) ids.push_back(b["id"]);
    EXPECT_EQ(ids, (std::vector<int64_t>{this_month, later}));
}

TEST(SaleInput, ARoundOffOfZeroIsStoredAsPlusZero) {
    SalesShop shop;
    const int64_t item = shop.add_record("items", 1, {{"name", "Zero Rated"}, {"gst_rate", 0}});
    const int64_t batch = shop.add_record(
        "batches", 1, {{"item_id", item}, {"batch_no", "Z-1"}, {"expiry_date", "2030-01-31"}, {"quantity", 10}}, 1);
    Api api = shop.signed_in("cashier@example.com");
    // One untaxed unit at 1.005 is rounded to a net of 1. The difference is about -0.005, which
    // rounds to zero from below, and that is how a -0 could arise.
    const Reply r = api.post("/sales", bill(uuid_of(4000), json::array({line(item, batch, 1, 1.005)}), 1));
    ASSERT_EQ(r.status, 201) << r.body.dump();
    EXPECT_EQ(r.body["data"]["net_amount"], 1);
    EXPECT_EQ(r.body["data"]["round_off"], 0);
    // -0.0 equals 0, so the comparison above cannot see the sign, while signbit can. nlohmann
    // would write such a value as -0.0.
    EXPECT_FALSE(std::signbit(r.body["data"]["round_off"].get<double>())) << r.body["data"]["round_off"].dump();
}

}  // namespace sale_input_test
