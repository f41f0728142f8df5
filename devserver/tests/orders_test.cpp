// The order desk's server side: patient orders through their statuses with the advance in
// the books, the short book turned into draft purchase orders, bills out for home delivery
// with the money brought back, and the prescriptions register with its files.
#include <gtest/gtest.h>

#include <regex>

#include "sales_support.h"

namespace orders_test {

using namespace devserver;
using namespace devserver::testing;

// Joins base, id and rest: "/orders", a row with id 17 and "/cancel" give "/orders/17/cancel". The
// id must be a JSON number, because dump() would put quotes around a string.
std::string id_path(const char* base, const json& row, const std::string& rest = {}) {
    return std::string(base) + "/" + row["id"].dump() + rest;
}

// Keys in more replace the defaults at the top level, so a test can change the phone or add an
// advance without repeating the customer.
json order_body(const json& items, const json& more = json::object()) {
    json body = {{"customer_name", "Meena Iyer"}, {"customer_phone", "98765 43210"}, {"items", items}};
    body.update(more);
    return body;
}

// Uses EXPECT because a fatal gtest assertion returns without a value and so cannot stand in a
// function that returns json.
json new_order(Api& api, json body) {
    const Reply r = api.post("/orders", body);
    EXPECT_EQ(r.status, 201) << r.body.dump();
    return r.body["data"];
}

// total counts hundredths of the amounts the API shows: an advance of 1000 is stored as 100000.
struct Voucher {
    int64_t id = 0;
    bool reversed = false;
    int64_t total = 0;
};

// Reads the books directly, with reversed vouchers included. Ordering by id puts the oldest first,
// which the tests rely on when they take [0] as the original voucher and [1] as the one that
// followed.
std::vector<Voucher> vouchers_of(DemoShop& shop, const std::string& reference_type, int64_t id) {
    return shop.store().read([&](Db& db) {
        std::vector<Voucher> out;
        auto s = db.prepare("SELECT id, is_reversed, total FROM vouchers WHERE reference_type = ? AND reference_id = ? ORDER BY id");
        s.bind(1, reference_type).bind(2, id);
        while (s.step()) out.push_back({s.int64(0), s.int64(1) != 0, s.int64(2)});
        return out;
    });
}

// Returns the record as saved, past any shaping the API does for its replies. An id with no row
// gives a null json.
json stored_body(DemoShop& shop, int64_t id) {
    return shop.store().read([&](Db& db) {
        auto s = db.prepare("SELECT body FROM records WHERE id = ?");
        s.bind(1, id);
        return s.step() ? json::parse(s.text(0)) : json();
    });
}

// The sales fixture's item, batches and customer in a database with a second company.
struct DeskShop : DemoShop {
    int64_t item = 0, batch_b = 0, customer = 0;
    // The seed is chosen in the base constructor, so the database exists before the body adds
    // records. The item has to come before the batch, which stores its id. All three records
    // belong to company 1; the tests use company 2 for records that must stay out of reach.
    DeskShop() : DemoShop([](Options& o) { o.seed = "demo-two-companies"; }) {
        item = add_record("items", 1, {{"name", "Testcillin 250"}, {"gst_rate", 12}, {"is_active", true}});
        batch_b = add_record("batches", 1,
                             {{"item_id", item}, {"batch_no", "TB-1"}, {"expiry_date", "2031-01-31"}, {"quantity", 100},
                              {"mrp", 56}, {"sale_rate", 56}},
                             1);
        customer = add_record("customers", 1, {{"name", "Ravi Kumar"}, {"is_active", true}});
    }
};

TEST(PatientOrders, MoveOnlyAlongTheirTable) {
    DeskShop shop;
    Api admin = shop.signed_in("admin@example.com");
    const int64_t supplier = shop.add_record("suppliers", 1, {{"name", "Arihant Pharma"}});
    const int64_t foreign_supplier = shop.add_record("suppliers", 2, {{"name", "Elsewhere"}});
    // One row of the transition table. The entries of before are statuses to post, except
    // "cancel", which stands for a call to the separate cancel route.
    struct Case {
        std::vector<std::string> before;  // the moves that bring the order to its status
        json move;
        int status;
    };
    // The supplier is sent as an explicit null: an order may be marked ordered without naming one.
    const json to_ordered = {{"status", "ordered"}, {"supplier_id", nullptr}};
    const json arrived = {{"status", "arrived"}};
    // A pending order may go to ordered or straight to arrived, and an ordered one to arrived.
    // Repeating a status or going back is refused, and so is anything after a cancel. "delivered"
    // and "pending" cannot be set by this route at all; billing is what delivers an order. A
    // supplier of the other company is refused like a bad value.
    const Case cases[] = {
        {{}, to_ordered, 200},
        {{}, {{"status", "ordered"}, {"supplier_id", supplier}}, 200},
        {{}, arrived, 200},
        {{"ordered"}, arrived, 200},
        {{"ordered"}, to_ordered, 422},
        {{"arrived"}, arrived, 422},
        {{"arrived"}, to_ordered, 422},
        {{"cancel"}, arrived, 422},
        {{}, {{"status", "delivered"}}, 422},
        {{}, {{"status", "pending"}}, 422},
        {{}, {{"status", "ordered"}, {"supplier_id", foreign_supplier}}, 422},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Every case gets its own order, so no row depends on the status an earlier one left. The
        // n in the messages is the row's index in the table, from 0.
        const json order = new_order(admin, order_body(json::array({json{{"item_name", "Syrup"}, {"quantity", 1}}})));
        for (const std::string& step : c.before) {
            // These preparing moves must succeed, otherwise a 422 from the move under test could
            // come from the wrong starting status.
            const Reply r = step == "cancel" ? admin.post(id_path("/orders", order, "/cancel"), {{"reason", ""}})
                                             : admin.post(id_path("/orders", order, "/status"), {{"status", step}});
            ASSERT_EQ(r.status, 200) << n << ": " << r.body.dump();
        }
        const Reply r = admin.post(id_path("/orders", order, "/status"), c.move);
        EXPECT_EQ(r.status, c.status) << n << ": " << r.body.dump();
        if (c.status == 200) {
            EXPECT_EQ(r.body["data"]["status"], c.move["status"]) << n;
        }
        // Rows without a supplier, or with null, compare unequal to the id and skip this check; so
        // does the foreign supplier. Only the row that names the shop's own supplier is read back.
        if (c.move.value("supplier_id", json()) == supplier) {
            EXPECT_EQ(r.body["data"]["supplier"]["name"], "Arihant Pharma");
        }
        ++n;
    }
}

TEST(PatientOrders, TakeAnAdvanceIntoTheBooksAndGiveItBackOnCancel) {
    DeskShop shop;
    Api admin = shop.signed_in("admin@example.com");
    const int64_t foreign_item = shop.add_record("items", 2, {{"name", "Elsewhere"}});
    // The name is left blank on purpose: for a line with an item_id the server fills it in, and
    // the order below comes back with "Testcillin 250".
    const json stocked = {{"item_id", shop.item}, {"item_name", ""}, {"quantity", 2}, {"rate", 56}};
    struct Refusal {
        json body;
        std::string field;
    };
    // Each body breaks one rule, and field is the key the error must appear under. Line errors use
    // a dotted path with an index from 0, so the first line's quantity is "items.0.quantity". A
    // name of spaces counts as missing, credit is no way to pay an advance, and 30 February is
    // refused although it has the right shape.
    const Refusal refusals[] = {
        {order_body(json::array()), "items"},
        {order_body(json::array({json{{"item_name", "  "}, {"quantity", 1}}})), "items.0.item_name"},
        {order_body(json::array({json{{"item_name", "Syrup"}, {"quantity", 0}}})), "items.0.quantity"},
        {order_body(json::array({json{{"item_id", foreign_item}, {"item_name", "x"}, {"quantity", 1}}})), "items.0.item_id"},
        {order_body(json::array({stocked}), {{"customer_id", 999999}}), "customer_id"},
        {order_body(json::array({stocked}), {{"advance_amount", -1}}), "advance_amount"},
        {order_body(json::array({stocked}), {{"advance_amount", 10}, {"advance_mode", "credit"}}), "advance_mode"},
        {order_body(json::array({stocked}), {{"expected_date", "2027-02-30"}}), "expected_date"},
    };
    for (const Refusal& r : refusals) {
        const Reply reply = admin.post("/orders", r.body);
        EXPECT_EQ(reply.status, 422) << r.field << ": " << reply.body.dump();
        EXPECT_TRUE(reply.body["errors"].contains(r.field)) << reply.body.dump();
    }

    // The second line is free text without an item. Its name is trimmed, and its null rate has to
    // stay null rather than become 0.
    json body = order_body({stocked, {{"item_id", nullptr}, {"item_name", " Imported pen "}, {"quantity", 1}, {"rate", nullptr}}});
    body["customer_id"] = shop.customer;
    body["advance_amount"] = 1000;
    body["advance_mode"] = "upi";
    const json order = new_order(admin, body);
    // regex_match covers the whole string, so the number must be exactly ORD, four digits and six
    // digits with nothing around them.
    EXPECT_TRUE(std::regex_match(order["order_no"].get<std::string>(), std::regex("ORD-\\d{4}-\\d{6}"))) << order["order_no"];
    EXPECT_EQ(order["status"], "pending");
    EXPECT_EQ(order["items"][0]["item_name"], "Testcillin 250");
    EXPECT_EQ(order["items"][1]["item_name"], "Imported pen");
    EXPECT_TRUE(order["items"][1]["rate"].is_null());
    const int64_t id = order["id"].get<int64_t>();
    // The advance is booked at creation as one voucher that refers to the order: 1000 becomes
    // 100000 in the books.
    auto vouchers = vouchers_of(shop, "App\\Models\\PatientOrder", id);
    ASSERT_EQ(vouchers.size(), 1u);
    EXPECT_EQ(vouchers[0].total, 100000);

    // An edit keeps the advance and the order date whatever it sends.
    json edit = order_body(json::array({json{{"item_name", "Syrup"}, {"quantity", 3}}}));
    edit["advance_amount"] = 5;
    edit["order_date"] = "2020-01-01";
    edit["remarks"] = "Call first";
    const Reply put = admin.put(id_path("/orders", order), edit);
    ASSERT_EQ(put.status, 200) << put.body.dump();
    EXPECT_EQ(put.body["data"]["advance_amount"], 1000);
    EXPECT_EQ(put.body["data"]["advance_mode"], "upi");
    EXPECT_EQ(put.body["data"]["order_date"], order["order_date"]);
    EXPECT_EQ(put.body["data"]["remarks"], "Call first");
    // An edit replaces the list of lines rather than merging it: the two original lines are gone
    // and the one sent remains.
    EXPECT_EQ(put.body["data"]["items"].size(), 1u);

    // A reason of 256 characters is too long. The refusal must leave the order open, since the
    // next call cancels it successfully.
    EXPECT_EQ(admin.post(id_path("/orders", order, "/cancel"), {{"reason", std::string(256, 'x')}}).status, 422);
    const Reply cancel = admin.post(id_path("/orders", order, "/cancel"), {{"reason", "Found elsewhere"}});
    ASSERT_EQ(cancel.status, 200) << cancel.body.dump();
    EXPECT_EQ(cancel.body["data"]["status"], "cancelled");
    vouchers = vouchers_of(shop, "App\\Models\\PatientOrder", id);
    ASSERT_EQ(vouchers.size(), 2u);  // the receipt, reversed, and its mirror
    EXPECT_TRUE(vouchers[0].reversed);
    // The mirror carries the same positive total as the receipt; it is not stored as a negative
    // amount.
    EXPECT_EQ(vouchers[1].total, 100000);
    // A final order takes no edit and no second cancel.
    EXPECT_EQ(admin.put(id_path("/orders", order), edit).status, 422);
    EXPECT_EQ(admin.post(id_path("/orders", order, "/cancel"), {{"reason", ""}}).status, 422);

    // Billing closes an open order as delivered with its bill.
    const json billed = new_order(admin, order_body(json::array({stocked})));
    // Two units at 56 make the 112 paid. Creating the sale does not touch the order; the separate
    // call to /billed links the two.
    const Reply sale = admin.post("/sales", bill(uuid_of(41), json::array({line(shop.item, shop.batch_b, 2)}), 112));
    ASSERT_EQ(sale.status, 201) << sale.body.dump();
    ASSERT_EQ(admin.post(id_path("/orders", billed, "/billed"), {{"sale_id", sale.body["data"]["id"]}}).status, 200);
    const Reply read = admin.get(id_path("/orders", billed));
    EXPECT_EQ(read.body["data"]["status"], "delivered");
    EXPECT_EQ(read.body["data"]["sale"]["invoice_no"], sale.body["data"]["invoice_no"]);
    // The first order is cancelled by now, so a valid sale cannot reopen it as delivered.
    EXPECT_EQ(admin.post(id_path("/orders", order, "/billed"), {{"sale_id", sale.body["data"]["id"]}}).status, 422);
}

TEST(PatientOrders, ListSearchOverdueSummaryAndRights) {
    DeskShop shop;
    Api admin = shop.signed_in("admin@example.com");
    // The day comes from the shop's own clock, so the dates set here and the server's idea of
    // overdue agree.
    const std::string today = shop.shop_now().today;
    json late = order_body(json::array({json{{"item_name", "Zincovit drops"}, {"quantity", 1}}}));
    // An order is overdue only when its expected date lies before today. One day either side of
    // today gives one order on each side of that line.
    late["expected_date"] = add_days(today, -1);
    late["customer_phone"] = "90000 11111";
    const json overdue = new_order(admin, late);
    json later = order_body(json::array({json{{"item_name", "Syrup"}, {"quantity", 1}}}));
    later["expected_date"] = add_days(today, 1);
    new_order(admin, later);
    // Due yesterday but arrived already: still overdue; cancelled: not.
    const json arrived = new_order(admin, late);
    ASSERT_EQ(admin.post(id_path("/orders", arrived, "/status"), {{"status", "arrived"}}).status, 200);
    const json cancelled = new_order(admin, late);
    ASSERT_EQ(admin.post(id_path("/orders", cancelled, "/cancel"), {{"reason", ""}}).status, 200);

    // In the summary, overdue is a plain number, while the statuses are objects with a count. The
    // number has to match the total of the filtered list, so both must apply the same rule.
    const Reply summary = admin.get("/orders/summary");
    ASSERT_EQ(summary.status, 200) << summary.body.dump();
    const Reply due = admin.get("/orders?overdue=1&per_page=100");
    ASSERT_EQ(due.status, 200) << due.body.dump();
    EXPECT_EQ(summary.body["data"]["overdue"], due.body["total"]);
    // A lower bound, because seeded orders may be overdue too. The two certain ones are the
    // pending order and the arrived one.
    EXPECT_GE(due.body["total"].get<int64_t>(), 2);
    for (const json& o : due.body["data"]) {
        EXPECT_NE(o["status"], "cancelled");
        EXPECT_LT(o["expected_date"].get<std::string>(), today);
    }
    // A comma list of statuses selects their union, so its total equals the three summary counts
    // added up. One unknown name in such a list refuses the whole request, as the bad paths below
    // show.
    const Reply open = admin.get("/orders?status=pending,ordered,arrived&per_page=100");
    const auto count = [&](const char* s) { return summary.body["data"][s]["count"].get<int64_t>(); };
    EXPECT_EQ(open.body["total"], count("pending") + count("ordered") + count("arrived"));
    EXPECT_EQ(admin.get("/orders?status=cancelled").body["total"].get<int64_t>(), 1 + 1);  // one seeded, one here
    for (const char* bad : {"/orders?status=billed", "/orders?status=pending,nope", "/orders?overdue=maybe"})
        EXPECT_EQ(admin.get(bad).status, 422) << bad;

    // Three orders share this item and phone, and the first one created is expected last, so the
    // list runs from newest to oldest. Its order number is searched as well. Another order with
    // the same item or phone made before it would break the check on back().
    for (const std::string& search : {std::string("Zincovit"), std::string("90000"), overdue["order_no"].get<std::string>()}) {
        const Reply found = admin.get(std::string("/orders?search=") + search);
        ASSERT_GE(found.body["total"].get<int64_t>(), 1) << search;
        EXPECT_EQ(found.body["data"].back()["id"], overdue["id"]) << search;
    }
    // The message goes to the phone stored on the order, and its text quotes the order number.
    const Reply message = admin.get(id_path("/orders", overdue, "/message"));
    EXPECT_EQ(message.body["data"]["phone"], "90000 11111");
    EXPECT_NE(message.body["data"]["text"].get<std::string>().find(overdue["order_no"].get<std::string>()), std::string::npos);

    Api cashier = shop.signed_in("cashier@example.com");  // sales.view: reads, changes nothing
    EXPECT_EQ(cashier.get("/orders").status, 200);
    // The body is one the admin has already posted successfully, so the 403 is about rights and
    // not about its contents.
    EXPECT_EQ(cashier.post("/orders", late).status, 403);
    EXPECT_EQ(cashier.post(id_path("/orders", overdue, "/status"), {{"status", "arrived"}}).status, 403);
    // This user lacks even the right to read, and the summary is closed to them along with the
    // list.
    Api hr = shop.signed_in("hrviewer@example.com");
    EXPECT_EQ(hr.get("/orders").status, 403);
    EXPECT_EQ(hr.get("/orders/summary").status, 403);
}

TEST(ShortBookOrders, EntriesBecomeOneDraftPerSupplier) {
    DeskShop shop;
    Api admin = shop.signed_in("admin@example.com");
    const int64_t first = shop.add_record("suppliers", 1, {{"name", "First Pharma"}});
    const int64_t second = shop.add_record("suppliers", 1, {{"name", "Second Pharma"}});
    const int64_t other_item = shop.add_record("items", 1, {{"name", "Otherol"}});
    // The item's latest purchase gives the supplier of an entry without one, and the rate.
    shop.add_record("purchases", 1,
                    {{"supplier_id", second}, {"invoice_date", "2027-01-10"}, {"status", "final"},
                     {"items", {{{"item_id", other_item}, {"purchase_rate", 12.5}}}}},
                    1);
    // Fills in "open" unless the body names a status, so one helper makes both open and closed
    // entries.
    auto entry = [&](json body) {
        body["status"] = body.value("status", "open");
        body["source"] = "manual";
        return shop.add_record("short_book", 1, body, 1);
    };
    // These two share item and supplier and must end up as one line of 2 + 3 = 5.
    const int64_t a = entry({{"item_id", shop.item}, {"item_name", "Testcillin 250"}, {"quantity", 2}, {"supplier_id", first}});
    const int64_t b = entry({{"item_id", shop.item}, {"item_name", "Testcillin 250"}, {"quantity", 3}, {"supplier_id", first}});
    // No supplier is given here, so the purchase above has to provide both the second supplier and
    // the rate of 12.5.
    const int64_t c = entry({{"item_id", other_item}, {"item_name", "Otherol"}, {"quantity", 4}});
    // Same item as the entry above, but already closed. If it were not skipped, its 9 would be
    // ordered on top of the 4.
    const int64_t closed = entry({{"item_id", other_item}, {"item_name", "Otherol"}, {"quantity", 9}, {"status", "closed"}});
    // The next two cannot be ordered, for different reasons: this one has no item at all, and the
    // other has an item with no purchase to take a supplier from.
    const int64_t free_text = entry({{"item_id", nullptr}, {"item_name", "Imported pen"}, {"quantity", 1}});
    const int64_t no_supplier = entry({{"item_id", shop.add_record("items", 1, {{"name", "Never bought"}})}, {"item_name", "Never bought"}, {"quantity", 1}});
    const int64_t foreign = shop.add_record("short_book", 2, {{"item_name", "x"}, {"quantity", 1}, {"status", "open"}});

    // Counted beforehand because the seed may hold drafts; the later checks compare against this
    // number.
    const int64_t drafts_before = admin.get("/purchase-orders?status=draft").body["total"].get<int64_t>();
    // The first three lists pair a good entry with one that must be refused, to show that the call
    // is all or nothing. The last two hold an id that is not a number and no ids.
    for (const json& ids : {json{a, foreign}, json{a, free_text}, json{a, no_supplier}, json{"a"}, json::array()}) {
        const Reply r = admin.post("/short-book/purchase-orders", {{"ids", ids}});
        EXPECT_EQ(r.status, 422) << ids.dump() << r.body.dump();
    }
    // The message names the entry that stands in the way, so the user can find it in a long
    // selection.
    EXPECT_NE(admin.post("/short-book/purchase-orders", {{"ids", {a, free_text}}}).body["message"].get<std::string>().find("Imported pen"),
              std::string::npos);
    // The good entry of the refused lists is untouched, and no draft was left behind for it.
    EXPECT_EQ(stored_body(shop, a)["status"], "open");
    EXPECT_EQ(admin.get("/purchase-orders?status=draft").body["total"], drafts_before);

    // The closed entry is passed over without failing the call. The other three make two drafts: a
    // and b for the first supplier, c for the second.
    const Reply made = admin.post("/short-book/purchase-orders", {{"ids", {a, b, c, closed}}});
    ASSERT_EQ(made.status, 201) << made.body.dump();
    ASSERT_EQ(made.body["data"].size(), 2u);
    EXPECT_EQ(admin.get("/purchase-orders?status=draft").body["total"], drafts_before + 2);
    // The drafts may come in either order, so the supplier decides which quantity or rate to
    // expect.
    for (const json& po : made.body["data"]) {
        const Reply read = admin.get("/purchase-orders/" + po["id"].dump());
        ASSERT_EQ(read.status, 200) << read.body.dump();
        const json& items = read.body["data"]["items"];
        ASSERT_EQ(items.size(), 1u);
        if (po["supplier_id"] == first) {
            EXPECT_DOUBLE_EQ(items[0]["quantity"].get<double>(), 5);  // the same item summed
        } else {
            EXPECT_EQ(po["supplier_id"], second);
            EXPECT_DOUBLE_EQ(items[0]["rate"].get<double>(), 12.5);
        }
    }
    // An entry that went into a draft is marked ordered and keeps the number of its purchase
    // order.
    for (int64_t id : {a, b, c}) {
        EXPECT_EQ(stored_body(shop, id)["status"], "ordered") << id;
        EXPECT_TRUE(stored_body(shop, id)["purchase_order"]["po_no"].is_string()) << id;
    }
    EXPECT_EQ(stored_body(shop, closed)["status"], "closed");

    // Listing, closing and deleting.
    EXPECT_EQ(admin.get("/short-book?status=gone").status, 422);
    // Only a and b match: c is ordered too, but its item has another name.
    const Reply ordered = admin.get("/short-book?status=ordered&search=Testcillin");
    EXPECT_EQ(ordered.body["total"], 2);
    // One foreign id refuses the whole list, so the free-text entry beside it stays open.
    EXPECT_EQ(admin.post("/short-book/status", {{"ids", {free_text, foreign}}, {"status", "closed"}}).status, 422);
    EXPECT_EQ(stored_body(shop, free_text)["status"], "open");
    // Entries cannot be set to "open" through this route, even one that is open already.
    EXPECT_EQ(admin.post("/short-book/status", {{"ids", {free_text}}, {"status", "open"}}).status, 422);
    // Here the mixed list succeeds: the open entry is closed and the ordered one is skipped,
    // keeping its status. Unlike a foreign id, an ordered entry does not fail the call.
    EXPECT_EQ(admin.post("/short-book/status", {{"ids", {free_text, a}}, {"status", "closed"}}).status, 200);
    EXPECT_EQ(stored_body(shop, free_text)["status"], "closed");
    EXPECT_EQ(stored_body(shop, a)["status"], "ordered");
    // An ordered entry cannot be deleted, an open one can, and one of another company is answered
    // as if it did not exist.
    EXPECT_EQ(admin.del("/short-book/" + std::to_string(a)).status, 422);
    EXPECT_EQ(admin.del("/short-book/" + std::to_string(no_supplier)).status, 200);
    EXPECT_EQ(admin.del("/short-book/" + std::to_string(foreign)).status, 404);

    Api cashier = shop.signed_in("cashier@example.com");  // sales.create, no purchase_orders.manage
    EXPECT_EQ(cashier.get("/short-book").status, 200);
    EXPECT_EQ(cashier.post("/short-book/purchase-orders", {{"ids", {c}}}).status, 403);
}

TEST(HomeDelivery, SendsOnceAndBooksWhatComesBack) {
    DeskShop shop;
    Api admin = shop.signed_in("admin@example.com");
    // 400 on credit to a customer, 250 paid: 150 unpaid.
    json body = bill(uuid_of(51), json::array({line(shop.item, shop.batch_b, 10, 40)}), 250);
    body["customer_id"] = shop.customer;
    body["sale_type"] = "credit";
    const Reply sale = admin.post("/sales", body);
    ASSERT_EQ(sale.status, 201) << sale.body.dump();
    // A reference into the reply's body, so sale has to stay alive for as long as s is used.
    const json& s = sale.body["data"];
    ASSERT_DOUBLE_EQ(s["net_amount"].get<double>(), 400);
    ASSERT_DOUBLE_EQ(s["balance_amount"].get<double>(), 150);
    const int64_t sale_id = s["id"].get<int64_t>();
    // Tells whether the bill is on offer for sending. It asks the server on every call, so the
    // same check can be repeated before, during and after the delivery.
    auto sendable = [&] {
        const Reply bills = admin.get("/deliveries/sales");
        EXPECT_EQ(bills.status, 200) << bills.body.dump();
        for (const json& row : bills.body["data"])
            if (row["id"] == sale_id) return true;
        return false;
    };
    EXPECT_TRUE(sendable());

    // The spaces around the name are deliberate: it is stored trimmed, and the reports below look
    // for "Mahesh".
    const json send = {{"sale_id", sale_id}, {"delivery_man", " Mahesh "}, {"address", "12 Lake Road"}, {"phone", "98765 43210"}};
    const Reply sent = admin.post("/deliveries", send);
    ASSERT_EQ(sent.status, 201) << sent.body.dump();
    const json d = sent.body["data"];
    EXPECT_EQ(d["status"], "sent");
    EXPECT_EQ(d["delivery_man"], "Mahesh");
    EXPECT_DOUBLE_EQ(d["sale"]["balance_amount"].get<double>(), 150);
    EXPECT_FALSE(sendable());
    const Reply again = admin.post("/deliveries", send);
    EXPECT_EQ(again.status, 422);
    // The message uses bill_no when the bill has one and the invoice number otherwise, so the
    // expected text chooses in the same way.
    EXPECT_EQ(again.body["message"], "Bill " + (s["bill_no"].is_string() ? s["bill_no"].get<std::string>() : s["invoice_no"].get<std::string>()) +
                                         " is already out for delivery");

    // The ceiling is the net of 400, not the unpaid 150, so 400.01 is the smallest step above it.
    // Zero, negative and non-numeric amounts are refused, and so is credit, which brings no money
    // back.
    for (const json& bad : {json{{"amount", 0}}, json{{"amount", -5}}, json{{"amount", 400.01}}, json{{"amount", "abc"}},
                            json{{"amount", 10}, {"mode", "credit"}}})
        EXPECT_EQ(admin.post(id_path("/deliveries", d, "/collect"), bad).status, 422) << bad.dump();
    // The collection report leaves to collect what the list does: net less paid at the counter
    // and collected.
    const std::string today = shop.shop_now().today;
    // Finds the delivery man's row in today's report. A missing row is reported as a failure and
    // gives -1, a value none of the checks expect.
    auto left_to_collect = [&] {
        const Reply report = admin.get("/deliveries/report?from=" + today + "&to=" + today);
        EXPECT_EQ(report.status, 200) << report.body.dump();
        for (const json& row : report.body["data"]["rows"])
            if (row["delivery_man"] == "Mahesh") return row["balance_amount"].get<double>();
        ADD_FAILURE() << report.body.dump();
        return -1.0;
    };
    EXPECT_DOUBLE_EQ(left_to_collect(), 150);
    // Exactly the unpaid part, so this collection settles the bill and the whole of it goes into
    // the books.
    const Reply first = admin.post(id_path("/deliveries", d, "/collect"), {{"amount", 150}, {"mode", "cash"}});
    ASSERT_EQ(first.status, 200) << first.body.dump();
    EXPECT_DOUBLE_EQ(left_to_collect(), 0);
    // The collection's receipt is adjusted against its bill in the payment trace.
    const Reply traced = admin.get("/query/payments/received?from=" + today + "&to=" + today + "&party_id=" + std::to_string(shop.customer));
    ASSERT_EQ(traced.status, 200) << traced.body.dump();
    // The customer was created for this test, so the only receipt in their trace is this one. The
    // 250 paid with the bill does not appear as a row.
    ASSERT_EQ(traced.body["data"]["rows"].size(), 1u) << traced.body.dump();
    const json& receipt = traced.body["data"]["rows"][0];
    // Nothing of the 150 is left floating: all of it is set against the one bill.
    EXPECT_DOUBLE_EQ(receipt["unadjusted"].get<double>(), 0);
    ASSERT_EQ(receipt["bills"].size(), 1u) << receipt.dump();
    // The trace's bill_no field is compared with the sale's invoice number.
    EXPECT_EQ(receipt["bills"][0]["bill_no"], s["invoice_no"]);
    EXPECT_DOUBLE_EQ(receipt["bills"][0]["amount"].get<double>(), 150);
    EXPECT_DOUBLE_EQ(first.body["data"]["collected_amount"].get<double>(), 150);
    EXPECT_DOUBLE_EQ(first.body["data"]["sale"]["balance_amount"].get<double>(), 0);
    // The sale record itself is updated too: 250 at the counter plus 150 collected makes 400.
    EXPECT_DOUBLE_EQ(stored_body(shop, sale_id)["paid_amount"].get<double>(), 400);
    auto receipts = vouchers_of(shop, "App\\Models\\Sale", sale_id);
    ASSERT_EQ(receipts.size(), 2u);  // the bill's own and the receipt
    EXPECT_EQ(receipts[1].total, 15000);
    // The rest up to the net is only recorded; above it is refused.
    EXPECT_EQ(admin.post(id_path("/deliveries", d, "/collect"), {{"amount", 250.01}}).status, 422);
    ASSERT_EQ(admin.post(id_path("/deliveries", d, "/collect"), {{"amount", 250}}).status, 200);
    EXPECT_EQ(vouchers_of(shop, "App\\Models\\Sale", sale_id).size(), 2u);

    // Sending a delivery that is already out is refused. Once delivered, its status is final and
    // it cannot be turned into a return.
    EXPECT_EQ(admin.post(id_path("/deliveries", d, "/status"), {{"status", "sent"}}).status, 422);
    ASSERT_EQ(admin.post(id_path("/deliveries", d, "/status"), {{"status", "delivered"}}).status, 200);
    EXPECT_EQ(admin.post(id_path("/deliveries", d, "/status"), {{"status", "returned"}}).status, 422);
    // A bill is held back only while it is out; after delivery it is on offer again.
    EXPECT_TRUE(sendable());

    // By now 150 + 250 = 400 is collected. Net less counter payment and collections would be 400 -
    // 250 - 400 = -250, but the report must show 0.
    const Reply report = admin.get("/deliveries/report?from=" + today + "&to=" + today);
    ASSERT_EQ(report.status, 200) << report.body.dump();
    // Without this flag the checks inside the loop would pass unnoticed if the row were missing.
    bool found = false;
    for (const json& row : report.body["data"]["rows"])
        if (row["delivery_man"] == "Mahesh") {
            found = true;
            EXPECT_EQ(row["bills"], 1);
            EXPECT_DOUBLE_EQ(row["collected_amount"].get<double>(), 400);
            EXPECT_DOUBLE_EQ(row["balance_amount"].get<double>(), 0);
        }
    EXPECT_TRUE(found) << report.body.dump();
    EXPECT_EQ(admin.get("/deliveries?status=lost").status, 422);
    EXPECT_GE(admin.get("/deliveries?search=Mahesh").body["total"].get<int64_t>(), 1);
    const Reply men = admin.get("/deliveries/delivery-men");
    // The list of names holds the trimmed form.
    EXPECT_NE(std::find(men.body["data"].begin(), men.body["data"].end(), json("Mahesh")), men.body["data"].end());

    Api cashier = shop.signed_in("cashier@example.com");
    EXPECT_EQ(cashier.get("/deliveries").status, 200);
    // The cashier may look at deliveries but neither send one nor take in money for it.
    EXPECT_EQ(cashier.post("/deliveries", send).status, 403);
    EXPECT_EQ(cashier.post(id_path("/deliveries", d, "/collect"), {{"amount", 1}}).status, 403);
    EXPECT_EQ(shop.signed_in("hrviewer@example.com").get("/deliveries").status, 403);
}

TEST(PrescriptionsRegister, ListsFollowUpsAndHandsFilesOutAsDownloads) {
    // The seeded prescriptions are enough here. The second company is needed for the checks on
    // foreign access at the end.
    DemoShop shop([](Options& o) { o.seed = "demo-two-companies"; });
    Api admin = shop.signed_in("admin@example.com");
    const Reply all = admin.get("/prescriptions");
    ASSERT_EQ(all.status, 200) << all.body.dump();
    ASSERT_GE(all.body["data"].size(), 2u);
    const std::string today = shop.shop_now().today;
    // Newest first, with equal dates allowed. ISO dates sort as text in calendar order, so strings
    // can be compared. The size check above guarantees at least one pair.
    for (size_t i = 1; i < all.body["data"].size(); ++i)
        EXPECT_GE(all.body["data"][i - 1]["prescription_date"].get<std::string>(), all.body["data"][i]["prescription_date"].get<std::string>());
    const Reply due = admin.get("/prescriptions?follow_up_due=1");
    ASSERT_EQ(due.status, 200);
    EXPECT_GE(due.body["total"].get<int64_t>(), 1);
    // Strictly fewer than all, which shows that the filter leaves something out.
    EXPECT_LT(due.body["total"], all.body["total"]);
    // Due means up to and including three days from today, and dates already past count as well.
    for (const json& p : due.body["data"]) EXPECT_LE(p["follow_up_date"].get<std::string>(), add_days(today, 3));
    EXPECT_EQ(admin.get("/prescriptions?follow_up_due=soon").status, 422);
    const json& one = all.body["data"][0];
    const Reply by_patient = admin.get("/prescriptions?patient_id=" + one["patient_id"].dump());
    EXPECT_GE(by_patient.body["total"].get<int64_t>(), 1);
    // An unknown patient gives an empty list, not an error.
    EXPECT_EQ(admin.get("/prescriptions?patient_id=999999").body["total"], 0);

    // Keeps one attachment id per type; a later file of the same type replaces an earlier one. The
    // two count checks make sure the lookups by type further down find a real id, as operator[]
    // would otherwise insert 0.
    std::map<std::string, int64_t> files;
    for (const json& p : all.body["data"])
        for (const json& f : p["attachments"]) files[f["mime"]] = f["id"].get<int64_t>();
    ASSERT_EQ(files.count("image/png"), 1u);
    ASSERT_EQ(files.count("application/pdf"), 1u);
    for (const auto& [type, id] : files) {
        const Reply file = admin.get("/attachments/" + std::to_string(id) + "/download");
        EXPECT_EQ(file.status, 200) << type;
        EXPECT_EQ(file.header("Content-Type"), type);
        EXPECT_EQ(file.header("X-Content-Type-Options"), "nosniff");
        // rfind from position 0 tests for a prefix: the browser is told to save the file, not to
        // show it. Together with nosniff this keeps an uploaded file from being opened as a page
        // of the site.
        EXPECT_EQ(file.header("Content-Disposition").rfind("attachment;", 0), 0u) << file.header("Content-Disposition");
    }
    // A stored name that is not the server's own never reaches the disk.
    const int64_t forged = shop.add_record("attachments", 1, {{"original_name", "x.html"}, {"mime", "text/html"}, {"stored_name", "../../secret.key"}}, 1);
    // The record exists in the admin's own company, so the 404 is owed to its stored name and not
    // to a missing row or right.
    EXPECT_EQ(admin.get("/attachments/" + std::to_string(forged) + "/download").status, 404);

    Api north = shop.signed_in("owner@north.example.com");
    // For the other company the file is simply not found. A 403 would tell them that the id
    // exists.
    EXPECT_EQ(north.get("/attachments/" + std::to_string(files["image/png"]) + "/download").status, 404);
    EXPECT_EQ(north.get("/prescriptions").body["total"], 0);
    // The cashier may download and the HR viewer may not, so the file route checks rights of its
    // own as well as the company.
    EXPECT_EQ(shop.signed_in("cashier@example.com").get("/attachments/" + std::to_string(files["image/png"]) + "/download").status, 200);
    EXPECT_EQ(shop.signed_in("hrviewer@example.com").get("/attachments/" + std::to_string(files["image/png"]) + "/download").status, 403);
    EXPECT_EQ(shop.signed_in("store@example.com").get("/prescriptions").status, 200);  // masters.manage
}

}  // namespace orders_test
