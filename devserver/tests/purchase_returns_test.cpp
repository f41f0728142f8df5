// Purchase returns and orders over loopback: returns capped at the returnable quantity and
// at the batch's stock, once under concurrent saves; the order's moves, its creation and the
// reorder suggestions; rights.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cmath>
#include <tuple>
#include <set>
#include <thread>

#include "stock_support.h"

namespace purchase_returns_test {

using namespace devserver;
using namespace devserver::testing;

// Looks a seeded record up by name in the store itself. A name that is missing throws, so a
// changed seed stops the test with that name instead of a later odd failure.
int64_t id_named(DemoShop& shop, const std::string& collection, const std::string& name) {
    return shop.store().read([&](Db& db) {
        auto s = db.prepare("SELECT id FROM records WHERE collection = ? AND json_extract(body, '$.name') = ?");
        s.bind(1, collection).bind(2, name);
        if (!s.step()) throw std::runtime_error("no " + collection + " named " + name);
        return s.int64(0);
    });
}

// The shop's day is 2027-01-15.
json bill(int64_t supplier, const std::string& invoice_no, json items) {
    // Nothing is paid, so what is owed on such a bill is its net amount less the returns against
    // it. The dates fit the shop's day: invoiced the day before, received on the day itself.
    return {{"supplier_id", supplier}, {"invoice_no", invoice_no}, {"invoice_date", "2027-01-14"},
            {"received_date", "2027-01-15"}, {"purchase_order_id", nullptr}, {"other_charges", 0},
            {"paid_amount", 0}, {"payment_mode", nullptr}, {"notes", nullptr}, {"items", items}};
}

// A unit costs 100 less 10 % plus 12 % tax: 100 × 0.9 × 1.12 = 100.8. Free goods go in beside the
// quantity, and a test that needs another rate changes it in the finished json.
json line(int64_t item, const std::string& batch_no, double quantity, double free_qty = 0) {
    return {{"item_id", item},      {"batch_no", batch_no}, {"expiry_date", "2029-01-31"}, {"mfg_date", nullptr},
            {"quantity", quantity}, {"free_qty", free_qty}, {"purchase_rate", 100},       {"mrp", 150},
            {"sale_rate", 140},     {"discount_percent", 10}, {"gst_rate", 12}};
}

double batch_quantity(DemoShop& shop, int64_t batch) {
    return shop.store().read([&](Db& db) {
        auto s = db.prepare("SELECT json_extract(body, '$.quantity') FROM records WHERE id = ?");
        s.bind(1, batch);
        s.step();
        return s.real(0);
    });
}

// Counts the stock movements of one type for a batch: 0 shows that a refused return moved nothing,
// 2 that just one of many rivals got through after an earlier return.
int64_t movements_of(DemoShop& shop, int64_t batch, const std::string& type) {
    return shop.store().read([&](Db& db) {
        auto s = db.prepare("SELECT COUNT(*) FROM stock_movements WHERE batch_id = ? AND type = ?");
        s.bind(1, batch).bind(2, type);
        s.step();
        return s.int64(0);
    });
}

// Falls back to an empty object. Since the result is a changeable copy, looking up a missing field
// gives null, and the comparison fails with its message instead of throwing.
json errors_of(const Reply& r) { return r.body.value("errors", json::object()); }

// A shop of its own for each test, with the store keeper signed in. The order of the members
// matters: store is made from shop, and members are built in the order they are declared.
struct Fixture {
    DemoShop shop;
    Api store = shop.signed_in("store@example.com");
    int64_t paracip = 0, amoxil = 0, pune = 0;
    Fixture() {
        paracip = id_named(shop, "items", "Paracip 500 Tablet");
        amoxil = id_named(shop, "items", "Amoxil 500 Capsule");
        pune = id_named(shop, "suppliers", "Pune Pharma Distributors");
    }
    // A bill of 10 + 2 free Paracip and 5 Amoxil.
    json book(const std::string& invoice_no) {
        // The lines get the numbers 1 and 2, which the returns name as purchase_item_id. Batch
        // numbers carry the invoice number, as in RT-PRT/4, so two bills do not share a batch.
        const Reply r = store.post("/purchases", bill(pune, invoice_no, {line(paracip, "RT-" + invoice_no, 10, 2), line(amoxil, "RA-" + invoice_no, 5)}));
        EXPECT_EQ(r.status, 201) << r.body.dump();
        return r.body["data"];
    }
    Reply give_back(const json& purchase, json items, const std::string& reason = "Damaged") {
        return store.post("/purchases/" + std::to_string(purchase["id"].get<int64_t>()) + "/returns",
                          {{"items", std::move(items)}, {"reason", reason}});
    }
};

TEST(PurchaseReturns, ReturnsGoodsFromTheBatchAndRecordsThemOnTheBill) {
    Fixture f;
    const json p = f.book("PRT/1");
    const int64_t batch = p["items"][0]["batch_id"].get<int64_t>();
    const double before = batch_quantity(f.shop, batch);
    // The blanks around the reason are there to be trimmed; the bill is later expected to show the
    // text without them.
    const Reply r = f.give_back(p, {{{"purchase_item_id", 1}, {"quantity", 3}}}, "  Near expiry ");
    ASSERT_EQ(r.status, 201) << r.body.dump();
    // The seeded return has a number of another form, ending in S101, so the shop's own count
    // starts at 1.
    EXPECT_EQ(r.body["data"]["return_no"], "PR-2027-000001");
    // 3 × 100 × 0.9 × 1.12
    EXPECT_DOUBLE_EQ(r.body["data"]["amount"].get<double>(), 302.4);
    EXPECT_DOUBLE_EQ(batch_quantity(f.shop, batch), before - 3);
    EXPECT_EQ(movements_of(f.shop, batch, "purchase_return"), 1);
    // The supplier is debited with the return's amount.
    const int64_t voucher_total = f.shop.store().read([&](Db& db) {
        // Voucher totals are whole hundredths, so 302.4 is stored as 30240. A missing voucher
        // gives 0 and fails the comparison below.
        auto s = db.prepare("SELECT total FROM vouchers WHERE reference_type = 'purchase_return' AND reference_id = ?");
        s.bind(1, r.body["data"]["id"].get<int64_t>());
        return s.step() ? s.int64(0) : int64_t{0};
    });
    EXPECT_EQ(voucher_total, 30240);

    const json read = f.store.get("/purchases/" + std::to_string(p["id"].get<int64_t>())).body["data"];
    EXPECT_EQ(read["items"][0]["returned_qty"], 3);
    ASSERT_EQ(read["returns"].size(), 1u);
    EXPECT_EQ(read["returns"][0]["reason"], "Near expiry");
    EXPECT_EQ(read["returns"][0]["return_no"], "PR-2027-000001");
    expect_ledger_holds(f.shop, "a return");

    const Reply second = f.give_back(p, {{{"purchase_item_id", 2}, {"quantity", 1}}});
    ASSERT_EQ(second.status, 201);
    EXPECT_EQ(second.body["data"]["return_no"], "PR-2027-000002");
}

// A bill that is not in the list is a failure of its own, reported with the rows; the 0 just lets
// the test go on.
double balance_of(const json& rows, const json& id) {
    for (const json& r : rows)
        if (r["id"] == id) return r["balance"].get<double>();
    ADD_FAILURE() << "no bill " << id << " in " << rows.dump();
    return 0;
}

// What the shop still owes on a bill is its net less what went back: on the bill, in the
// supplier's query and in the TDS bill list; the seeded return is in the books too.
TEST(PurchaseReturns, BillWiseBalancesSubtractTheReturnsAgainstTheBill) {
    Fixture f;
    Api admin = f.shop.signed_in("admin@example.com");
    const json p = f.book("PRT/9");
    ASSERT_EQ(f.give_back(p, {{{"purchase_item_id", 1}, {"quantity", 3}}}).status, 201);
    // Rounded to hundredths, as the difference of two doubles may miss the exact amount by a
    // trace.
    const double left = std::round((p["net_amount"].get<double>() - 302.4) * 100) / 100;
    const std::string pune = std::to_string(f.pune);
    const std::string query = "/query/suppliers/" + pune + "?from=2000-01-01&to=2027-01-15";
    EXPECT_DOUBLE_EQ(admin.get("/purchases/" + p["id"].dump()).body["data"]["balance"].get<double>(), left);
    EXPECT_DOUBLE_EQ(balance_of(admin.get(query).body["data"]["rows"], p["id"]), left);
    EXPECT_DOUBLE_EQ(balance_of(admin.get("/tds-entries/bills?supplier_id=" + pune).body["data"], p["id"]), left);

    // The seeded return has no fixed id, so it is found by the ending of its number. The inner
    // select gives its voucher's total, and null, read as 0, when nothing was posted.
    const auto [seeded, purchase, amount, posted] = f.shop.store().read([](Db& db) {
        auto s = db.prepare(
            "SELECT r.id, json_extract(r.body, '$.purchase_id'), json_extract(r.body, '$.amount'), (SELECT v.total FROM "
            "vouchers v WHERE v.reference_type = 'purchase_return' AND v.reference_id = r.id) FROM records r WHERE "
            "r.collection = 'purchase_returns' AND json_extract(r.body, '$.return_no') LIKE 'PR-%-S101'");
        EXPECT_TRUE(s.step());
        return std::make_tuple(s.int64(0), s.int64(1), s.real(2), s.is_null(3) ? int64_t{0} : s.int64(3));
    });
    EXPECT_GT(seeded, 0);
    // The amount is in units and the voucher in hundredths; llround avoids cutting a product such
    // as 30239.999 down to 30239.
    EXPECT_EQ(posted, std::llround(amount * 100)) << "the seeded return posts its voucher";
    // The seeded bill may be partly paid, so its balance is net less paid less returned, while the
    // bill booked above had nothing paid.
    const json stored = admin.get("/purchases/" + std::to_string(purchase)).body["data"];
    EXPECT_DOUBLE_EQ(balance_of(admin.get(query).body["data"]["rows"], purchase),
                     std::round((stored["net_amount"].get<double>() - stored["paid_amount"].get<double>() - amount) * 100) / 100);
}

TEST(PurchaseReturns, RefusesWhatCannotGoBack) {
    Fixture f;
    const json p = f.book("PRT/2");
    const int64_t id = p["id"].get<int64_t>();
    struct Case {
        const char* what;
        json items;
        std::string reason, field, message;
    } cases[] = {
        {"above returnable", {{{"purchase_item_id", 1}, {"quantity", 10.001}}}, "x", "items.0.quantity", "Paracip 500 Tablet: max returnable is 10."},
        {"free goods are not returned", {{{"purchase_item_id", 1}, {"quantity", 12}}}, "x", "items.0.quantity", "Paracip 500 Tablet: max returnable is 10."},
        {"twice the line over the cap",
         {{{"purchase_item_id", 1}, {"quantity", 6}}, {{"purchase_item_id", 1}, {"quantity", 6}}}, "x", "items.1.quantity",
         "Paracip 500 Tablet: max returnable is 10."},
        {"a foreign line", {{{"purchase_item_id", 99}, {"quantity", 1}}}, "x", "items.0.purchase_item_id", "Not a line of this purchase."},
        {"nothing", json::array(), "x", "items", "Enter a return quantity for at least one line."},
        {"zero", {{{"purchase_item_id", 1}, {"quantity", 0}}}, "x", "items.0.quantity", "Quantity must be greater than 0."},
        {"1e300", {{{"purchase_item_id", 1}, {"quantity", 1e300}}}, "x", "items.0.quantity", "May be at most 10,000,000."},
        {"no reason", {{{"purchase_item_id", 1}, {"quantity", 1}}}, "   ", "reason", "Reason is required."},
        {"a long reason", {{{"purchase_item_id", 1}, {"quantity", 1}}}, std::string(256, 'r'), "reason", "Reason may have at most 255 characters."},
    };
    for (const Case& c : cases) {
        // The cases run against the same bill, so a refusal that recorded something would spoil
        // the full return of 10 that follows.
        const Reply r = f.give_back(p, c.items, c.reason);
        EXPECT_EQ(r.status, 422) << c.what;
        EXPECT_EQ(errors_of(r)[c.field][0], c.message) << c.what << ": " << r.body.dump();
    }
    // 10.00005 passes within the slack.
    EXPECT_EQ(f.give_back(p, {{{"purchase_item_id", 1}, {"quantity", 10}}}).status, 201);

    // A line of another company's or branch's bill is not found; a cancelled bill is refused.
    EXPECT_EQ(f.store.post("/purchases/999999/returns", {{"items", json::array()}, {"reason", "x"}}).status, 404);
    const json other = f.book("PRT/3");
    // Only the status is changed, directly in the store: the goods are still in stock, so nothing
    // but the status can refuse the return.
    f.shop.store().write([&](Db& db) {
        db.prepare("UPDATE records SET body = json_set(body, '$.status', 'cancelled') WHERE id = ?").bind(1, other["id"].get<int64_t>()).run();
    });
    const Reply cancelled = f.give_back(other, {{{"purchase_item_id", 1}, {"quantity", 1}}});
    EXPECT_EQ(cancelled.status, 422);
    EXPECT_EQ(cancelled.body["message"], "A cancelled purchase cannot be returned.");
    (void)id;
}

// Two caps apply to a return: what the bill line still allows and what the batch still holds. Here
// the line allows 10 but the batch holds 2, so 3 is too many.
TEST(PurchaseReturns, ABatchSoldDownRefusesTheLineWithItsStock) {
    Fixture f;
    const json p = f.book("PRT/4");
    const int64_t batch = p["items"][0]["batch_id"].get<int64_t>();
    // Sell the batch down to 2.
    const double stock = batch_quantity(f.shop, batch);
    f.shop.store().write([&](Db& db) {
        StockMove m;
        m.company_id = 1;
        m.batch_id = batch;
        m.type = "adjustment";
        m.quantity = -(stock - 2);
        move_stock(db, m, "2027-01-15T09:00:00Z");
    });
    const Reply r = f.give_back(p, {{{"purchase_item_id", 2}, {"quantity", 1}}, {{"purchase_item_id", 1}, {"quantity", 3}}});
    ASSERT_EQ(r.status, 422);
    EXPECT_EQ(errors_of(r)["items.1.quantity"][0], "Only 2 in stock (batch RT-PRT/4)");
    EXPECT_FALSE(errors_of(r).contains("items.0.quantity"));
    // Nothing moved: the other line's stock and the bill are as they were.
    EXPECT_EQ(movements_of(f.shop, p["items"][1]["batch_id"].get<int64_t>(), "purchase_return"), 0);
    EXPECT_EQ(f.store.get("/purchases/" + std::to_string(p["id"].get<int64_t>())).body["data"]["items"][1]["returned_qty"], 0);
    expect_ledger_holds(f.shop, "a refused return");
}

// Eight clients each ask for 5 when 7 are left. One fits and leaves 2, too few for another, so
// exactly one may pass. This holds only if the server checks what is left and books the return as
// one step.
TEST(PurchaseReturns, ConcurrentReturnsOverTheReturnableAcceptOne) {
    Fixture f;
    json p = f.book("PRT/5");
    ASSERT_EQ(f.give_back(p, {{{"purchase_item_id", 1}, {"quantity", 3}}}).status, 201);  // 7 left
    const int64_t batch = p["items"][0]["batch_id"].get<int64_t>();
    // Taken after the first return of 3, so the drop of 5 belongs to the race alone.
    const double before = batch_quantity(f.shop, batch);
    std::atomic<int> accepted{0}, refused{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // A client and session per thread; give_back would send them all through the one in
            // the fixture.
            Api api = f.shop.signed_in("store@example.com");
            const Reply r = api.post("/purchases/" + std::to_string(p["id"].get<int64_t>()) + "/returns",
                                     {{"items", {{{"purchase_item_id", 1}, {"quantity", 5}}}}, {"reason", "Race"}});
            (r.status == 201 ? accepted : refused)++;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(accepted.load(), 1);
    EXPECT_EQ(refused.load(), 7);
    EXPECT_DOUBLE_EQ(batch_quantity(f.shop, batch), before - 5);
    // The return of 3 and the one winner, together the 3 + 5 = 8 on the bill; a loser that had
    // touched stock would add a third movement.
    EXPECT_EQ(movements_of(f.shop, batch, "purchase_return"), 2);
    EXPECT_EQ(f.store.get("/purchases/" + std::to_string(p["id"].get<int64_t>())).body["data"]["items"][0]["returned_qty"], 8);
    expect_ledger_holds(f.shop, "concurrent returns");
}

TEST(PurchaseReturns, RightsAndThePdf) {
    Fixture f;
    const json p = f.book("PRT/6");
    const std::string path = "/purchases/" + std::to_string(p["id"].get<int64_t>());
    f.shop.add_user("viewer@example.com", {"purchase.view"});
    Api viewer = f.shop.signed_in("viewer@example.com");
    // The body would be valid, so the missing right is the reason for the 403.
    EXPECT_EQ(viewer.post(path + "/returns", {{"items", {{{"purchase_item_id", 1}, {"quantity", 1}}}}, {"reason", "x"}}).status, 403);
    EXPECT_EQ(viewer.get("/purchases").status, 200);

    // Api's replies hold JSON, so the PDF is fetched with a plain client that gives the raw bytes
    // and headers.
    httplib::Client http("127.0.0.1", f.shop.port());
    const auto pdf = http.Get(("/api/v1" + path + "/pdf").c_str(), {{"Authorization", "Bearer " + viewer.token}});
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->status, 200);
    // A PDF file starts with these five characters.
    EXPECT_EQ(pdf->body.substr(0, 5), "%PDF-");
    EXPECT_NE(pdf->get_header_value("Content-Disposition").find(p["entry_no"].get<std::string>() + ".pdf"), std::string::npos);
    EXPECT_EQ(viewer.get("/purchases/999999/pdf").status, 404);
}

// Five statuses in both places give 25 pairs: the seven listed must pass and the other 18 be
// refused, among them a move to the same status and any move out of received or cancelled.
TEST(PurchaseOrders, EveryMoveFromEveryStatus) {
    Fixture f;
    Api admin = f.shop.signed_in("admin@example.com");
    const std::vector<std::string> statuses = {"draft", "sent", "partial", "received", "cancelled"};
    const std::set<std::pair<std::string, std::string>> allowed = {{"draft", "sent"},      {"draft", "cancelled"},
                                                                   {"sent", "partial"},    {"sent", "received"},
                                                                   {"sent", "cancelled"},  {"partial", "received"},
                                                                   {"partial", "cancelled"}};
    const json order = {{"supplier_id", f.pune}, {"po_date", "2027-01-15"}, {"expected_date", nullptr}, {"notes", nullptr},
                        {"items", {{{"item_id", f.paracip}, {"quantity", 10}, {"free_qty", 0}, {"rate", 12.5}}}}};
    for (const std::string& from : statuses)
        for (const std::string& to : statuses) {
            // A new order per pair, so no earlier move can affect the outcome.
            const Reply made = admin.post("/purchase-orders", order);
            ASSERT_EQ(made.status, 201) << made.body.dump();
            const int64_t id = made.body["data"]["id"].get<int64_t>();
            // The starting status is written straight to the store, since a new order is a draft
            // and partial, for one, cannot be reached from there in one move.
            f.shop.store().write([&](Db& db) {
                db.prepare("UPDATE records SET body = json_set(body, '$.status', ?) WHERE id = ?").bind(1, from).bind(2, id).run();
            });
            const Reply r = admin.put("/purchase-orders/" + std::to_string(id) + "/status", {{"status", to}});
            const bool ok = allowed.count({from, to}) > 0;
            EXPECT_EQ(r.status, ok ? 200 : 422) << from << " → " << to << ": " << r.body.dump();
            if (ok) EXPECT_EQ(r.body["data"]["status"], to);
            else EXPECT_EQ(errors_of(r)["status"][0], "A purchase order cannot go from " + from + " to " + to + ".");
        }
    EXPECT_EQ(admin.put("/purchase-orders/999999/status", {{"status", "sent"}}).status, 404);
}

TEST(PurchaseOrders, CreatesADraftWithItsNumberAndTotalOrRefusesItsFields) {
    Fixture f;
    Api admin = f.shop.signed_in("admin@example.com");
    // Two lines: 10 × 12.5 + 5 × 0 = 125, the total expected below. A rate of 0 is allowed, and
    // the notes carry blanks to be trimmed.
    const json good = {{"supplier_id", f.pune}, {"po_date", "2027-01-15"}, {"expected_date", "2027-01-18"}, {"notes", " Urgent "},
                       {"items", {{{"item_id", f.paracip}, {"quantity", 10}, {"free_qty", 0}, {"rate", 12.5}},
                                  {{"item_id", f.amoxil}, {"quantity", 5}, {"free_qty", 1}, {"rate", 0}}}}};
    const Reply r = admin.post("/purchase-orders", good);
    ASSERT_EQ(r.status, 201) << r.body.dump();
    // The seed numbers six orders of the year.
    EXPECT_EQ(r.body["data"]["po_no"], "PO-2027-000007");
    EXPECT_EQ(r.body["data"]["status"], "draft");
    EXPECT_EQ(r.body["data"]["total"], 125);
    const json read = admin.get("/purchase-orders/" + std::to_string(r.body["data"]["id"].get<int64_t>())).body["data"];
    EXPECT_EQ(read["notes"], "Urgent");
    EXPECT_EQ(read["items_count"], 2);
    EXPECT_EQ(read["supplier"]["name"], "Pune Pharma Distributors");

    // Each case replaces one member of the good order, so the error must come from that member.
    // Where the member is a list, field names the failing entry too, as in items.0.rate.
    struct Case {
        const char* member;
        json value;
        std::string field, message;
    } cases[] = {
        {"supplier_id", 999999, "supplier_id", "Supplier not found."},
        {"notes", std::string(1001, 'n'), "notes", "Notes may have at most 1000 characters."},
        {"items", json::array({{{"item_id", 999999}, {"quantity", 1}}}), "items.0.item_id", "Item not found."},
        {"items", json::array({{{"item_id", f.paracip}, {"quantity", 0}}}), "items.0.quantity", "Quantity must be greater than 0."},
        {"items", json::array({{{"item_id", f.paracip}, {"quantity", 1}, {"free_qty", -1}}}), "items.0.free_qty", "Free quantity cannot be negative."},
        {"items", json::array({{{"item_id", f.paracip}, {"quantity", 1}, {"rate", -1}}}), "items.0.rate", "Rate cannot be negative."},
        {"items", json::array(), "items", "Add at least one item."},
    };
    for (const Case& c : cases) {
        json body = good;
        body[c.member] = c.value;
        const Reply bad = admin.post("/purchase-orders", body);
        EXPECT_EQ(bad.status, 422) << c.field;
        EXPECT_EQ(errors_of(bad)[c.field][0], c.message) << bad.body.dump();
    }
    EXPECT_EQ(admin.get("/purchase-orders?status=open").status, 422);
    const Reply drafts = admin.get("/purchase-orders?status=draft&per_page=100");
    ASSERT_EQ(drafts.status, 200);
    for (const json& o : drafts.body["data"]) EXPECT_EQ(o["status"], "draft");

    // The store keeper reads orders but does not manage them.
    EXPECT_EQ(f.store.post("/purchase-orders", good).status, 403);
    EXPECT_EQ(f.store.put("/purchase-orders/1/status", {{"status", "sent"}}).status, 403);
    EXPECT_EQ(f.store.get("/purchase-orders/suggestions").status, 403);
    EXPECT_EQ(f.store.get("/purchase-orders").status, 200);
}

TEST(PurchaseOrders, SuggestsItemsAtOrBelowTheirReorderLevel) {
    Fixture f;
    Api admin = f.shop.signed_in("admin@example.com");
    // A fixture of our own: an item of 4 in stock, reorder level 10, max 30, bought last
    // from Pune at 22 (an earlier bill from Western at 25), 6 sold in 30 days.
    const int64_t item = f.shop.add_record("items", 1, {{"name", "Suggested Tablet"}, {"pack_size", "10 Tab"}, {"gst_rate", 12},
                                                         {"reorder_level", 10}, {"max_stock", 30}, {"min_stock", 5}, {"is_active", true}});
    const int64_t western = id_named(f.shop, "suppliers", "Western Medical Agencies");
    json early = bill(western, "SG/1", {line(item, "SG-1", 5)});
    // Dated before the later bill's 14 January, so Pune is the last supplier. This bill keeps the
    // rate of 100 that line gives, so the 22 expected below can come just from the other one.
    early["invoice_date"] = "2027-01-10";
    ASSERT_EQ(admin.post("/purchases", early).status, 201);
    json late = bill(f.pune, "SG/2", {line(item, "SG-2", 5)});
    late["items"][0]["purchase_rate"] = 22;
    ASSERT_EQ(admin.post("/purchases", late).status, 201);
    f.shop.store().write([&](Db& db) {
        // Batches in the order they were booked: the first is Western's, the second Pune's.
        auto s = db.prepare("SELECT id FROM records WHERE collection = 'batches' AND json_extract(body, '$.item_id') = ? ORDER BY id");
        s.bind(1, item);
        std::vector<int64_t> batches;
        while (s.step()) batches.push_back(s.int64(0));
        StockMove m;
        m.company_id = 1;
        m.batch_id = batches[0];
        m.type = "sale";
        // Taking 5 here and 1 below leaves 0 and 4 in two batches of 5, the stock of 4 the
        // suggestion must show.
        m.quantity = -5;
        move_stock(db, m, "2027-01-15T08:00:00Z");
        m.batch_id = batches[1];
        m.quantity = -1;
        move_stock(db, m, "2027-01-15T08:00:00Z");
    });
    // Gives null when the item is not listed, so callers ask for is_object; a missing suggestion
    // is an ordinary result here.
    auto find = [&](const Reply& r) {
        for (const json& row : r.body["data"])
            if (row["item_id"] == item) return row;
        return json();
    };
    const Reply all = admin.get("/purchase-orders/suggestions");
    ASSERT_EQ(all.status, 200) << all.body.dump();
    const json row = find(all);
    ASSERT_TRUE(row.is_object()) << all.body.dump();
    EXPECT_EQ(row["stock"], 4);
    EXPECT_EQ(row["suggested_qty"], 26);  // ceil(max(30, 20) − 4)
    // 6 sold over 30 days.
    EXPECT_DOUBLE_EQ(row["avg_daily_sales"].get<double>(), 0.2);
    EXPECT_EQ(row["last_rate"], 22);
    EXPECT_EQ(row["last_supplier_name"], "Pune Pharma Distributors");
    // The filter goes by the last supplier: Western sold the item too, but earlier, and must not
    // list it.
    EXPECT_TRUE(find(admin.get("/purchase-orders/suggestions?supplier_id=" + std::to_string(f.pune))).is_object());
    EXPECT_FALSE(find(admin.get("/purchase-orders/suggestions?supplier_id=" + std::to_string(western))).is_object());

    // Above the level, or inactive: not suggested.
    f.shop.store().write([&](Db& db) {
        // A level of 3 lies below the stock of 4, so the item no longer needs ordering.
        db.prepare("UPDATE records SET body = json_set(body, '$.reorder_level', 3) WHERE id = ?").bind(1, item).run();
    });
    EXPECT_FALSE(find(admin.get("/purchase-orders/suggestions")).is_object());
}

}  // namespace purchase_returns_test
