// Supplier's bills over loopback: checks with the purchase entry's texts, the bill entered
// once, its goods into stock through the ledger, orders received, rights and branches.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "stock_support.h"

namespace purchases_test {

using namespace devserver;
using namespace devserver::testing;

// Looks records up by the name inside their JSON body, so the tests need no fixed ids. If several
// records share the name, the first row the query yields is used; if none does, it throws, so a
// changed seed stops the test at once instead of letting it go on with id 0.
int64_t id_named(DemoShop& shop, const std::string& collection, const std::string& name) {
    return shop.store().read([&](Db& db) {
        auto s = db.prepare("SELECT id FROM records WHERE collection = ? AND json_extract(body, '$.name') = ?");
        s.bind(1, collection).bind(2, name);
        if (!s.step()) throw std::runtime_error("no " + collection + " named " + name);
        return s.int64(0);
    });
}

// The batch records of a batch number, with their branch.
json batches_numbered(DemoShop& shop, const std::string& batch_no) {
    // The id and branch are columns of the records table, not part of the body, so json_set copies
    // them into the returned JSON. The match is exact and case-sensitive, hence callers ask for
    // the stored upper-case form such as "B-77X". Items are not told apart: two items sharing a
    // batch number would both come back, ordered by id.
    return shop.store().read([&](Db& db) {
        auto s = db.prepare(
            "SELECT json_set(body, '$.id', id, '$.branch_id', branch_id) FROM records WHERE collection = 'batches' "
            "AND json_extract(body, '$.batch_no') = ? ORDER BY id");
        s.bind(1, batch_no);
        json rows = json::array();
        while (s.step()) rows.push_back(json::parse(s.text(0)));
        return rows;
    });
}

// Every batch equals the sum of its movements, and each movement starts where the one
// before it ended.
void expect_unbroken_ledger(DemoShop& shop, const std::string& after) {
    // The sums alone would miss movements whose before and after figures do not join up, so the
    // chain is checked separately below.
    expect_ledger_holds(shop, after);
    const int64_t breaks = shop.store().read([](Db& db) {
        // LAG falls back to 0 for a batch's first movement, so every batch must also start from
        // empty. A first movement ending at 12 has to be followed by one that begins at 12. The
        // 1e-9 tolerance absorbs floating-point rounding.
        auto s = db.prepare(
            "SELECT COUNT(*) FROM (SELECT before_qty, LAG(after_qty, 1, 0) OVER (PARTITION BY batch_id ORDER BY id) AS prev "
            "FROM stock_movements) WHERE abs(before_qty - prev) > 1e-9");
        s.step();
        return s.int64(0);
    });
    EXPECT_EQ(breaks, 0) << "after " << after;
}

// Gives each test its own DemoShop and the ids of the seeded items and suppliers it bills. The
// shop is declared first because the lookups in the constructor read from its store.
struct Fixture {
    DemoShop shop;
    int64_t paracip = 0, amoxil = 0, pune = 0, western = 0, mysuru = 0;
    Fixture() {
        paracip = id_named(shop, "items", "Paracip 500 Tablet");
        amoxil = id_named(shop, "items", "Amoxil 500 Capsule");
        pune = id_named(shop, "suppliers", "Pune Pharma Distributors");
        western = id_named(shop, "suppliers", "Western Medical Agencies");
        mysuru = id_named(shop, "suppliers", "Mysuru Medico Distributors");
    }
};

// The shop's day is 2027-01-15.
json line(int64_t item, const std::string& batch_no, double quantity, double free_qty = 0) {
    return {{"item_id", item},          {"batch_no", batch_no}, {"expiry_date", "2029-01-31"}, {"mfg_date", nullptr},
            {"quantity", quantity},     {"free_qty", free_qty}, {"purchase_rate", 100},       {"mrp", 150},
            {"sale_rate", 140},         {"discount_percent", 10}, {"gst_rate", 12}};
}

// A valid bill with nothing paid, no extra charges and no order; tests overwrite single fields to
// reach other cases. The items must arrive as a JSON array of lines, which the callers' braces
// build. The default invoice date is the day before the shop's day, so it is not in the future.
json bill(int64_t supplier, const std::string& invoice_no, json items, const std::string& date = "2027-01-14") {
    return {{"supplier_id", supplier}, {"invoice_no", invoice_no}, {"invoice_date", date},
            {"received_date", "2027-01-15"}, {"purchase_order_id", nullptr}, {"other_charges", 0},
            {"paid_amount", 0},       {"payment_mode", nullptr}, {"notes", nullptr}, {"items", items}};
}

// Falls back to an empty object when the reply carries no errors, so a wrongly accepted bill shows
// up as a failed comparison and not as an exception.
json errors_of(const Reply& r) { return r.body.value("errors", json::object()); }

TEST(Purchases, ABillBooksItsGoodsIntoOneBatchAtTheEffectiveRate) {
    Fixture f;
    Api store = f.shop.signed_in("store@example.com");
    // The batch number is sent with blanks and in lower case on purpose: it must be stored trimmed
    // and in capitals, or the same batch could split into several records.
    json sent = bill(f.pune, "PPD/9001", {line(f.paracip, " b-77x ", 10, 2), line(f.amoxil, "AM-9", 5)});
    sent["other_charges"] = 20;
    sent["payment_mode"] = "cash";
    sent["paid_amount"] = 500;
    const Reply r = store.post("/purchases", sent);
    ASSERT_EQ(r.status, 201) << r.body.dump();
    const json p = r.body["data"];
    EXPECT_EQ(p["entry_no"], "PUR-2027-000001");
    // 10 units at 90 give 900 and 5 units give 450, so 1350 is taxable. GST of 12 percent is 162,
    // split into halves of 81. With other charges of 20 the net is 1350 + 162 + 20 = 1532, and
    // paying 500 leaves 1032.
    EXPECT_EQ(p["taxable_amount"], 1350);
    EXPECT_EQ(p["cgst"], 81);
    EXPECT_EQ(p["sgst"], 81);
    EXPECT_EQ(p["igst"], 0);
    EXPECT_EQ(p["net_amount"], 1532);
    EXPECT_EQ(p["paid_amount"], 500);
    EXPECT_EQ(p["balance"], 1032);
    EXPECT_EQ(p["payment_mode"], "cash");
    EXPECT_EQ(p["items"][0]["batch_no"], "B-77X");
    // The free units lower the cost: 900 for 10 paid and 2 free units is 900 / 12 = 75. Neither
    // GST nor the other charges enter this rate. The line amount does include GST: 900 + 108 =
    // 1008.
    EXPECT_EQ(p["items"][0]["effective_rate"], 75);
    EXPECT_EQ(p["items"][0]["amount"], 1008);

    const json batches = batches_numbered(f.shop, "B-77X");
    ASSERT_EQ(batches.size(), 1u);
    // Paid and free units go into stock together: 10 + 2.
    EXPECT_EQ(batches[0]["quantity"], 12);
    EXPECT_EQ(batches[0]["cost"], 75);
    EXPECT_EQ(batches[0]["sale_rate"], 140);
    EXPECT_EQ(batches[0]["branch_id"], 1);
    EXPECT_EQ(batches[0]["supplier_id"], f.pune);
    EXPECT_EQ(p["items"][0]["batch_id"], batches[0]["id"]);
    // A single movement covers both paid and free units. It points back to the bill twice: by
    // entry number as the reason, and by id as the reference.
    const json moved = movements_of(f.shop, batches[0]["id"].get<int64_t>());
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0]["type"], "purchase");
    EXPECT_EQ(moved[0]["reason"], "PUR-2027-000001");
    EXPECT_EQ(moved[0]["reference_type"], "purchase");
    EXPECT_EQ(moved[0]["reference_id"], p["id"]);

    // Read back as stored, and as the supplier rate comparison reads stored bills.
    const Reply read = store.get("/purchases/" + std::to_string(p["id"].get<int64_t>()));
    ASSERT_EQ(read.status, 200);
    EXPECT_EQ(read.body["data"]["supplier"]["name"], "Pune Pharma Distributors");
    EXPECT_EQ(read.body["data"]["net_amount"], 1532);
    // The comparison must show the billed rate of 100, not the 90 that remains after the discount.
    const Reply rates = store.get("/items/" + std::to_string(f.amoxil) + "/supplier-rates");
    bool listed = false;
    for (const json& row : rates.body["data"])
        if (row["supplier_id"] == f.pune && row["purchase_rate"] == 100) listed = true;
    EXPECT_TRUE(listed) << rates.body.dump();

    // More of the same batch, a sale from it, then a second bill: one batch, an unbroken chain.
    Api admin = f.shop.signed_in("admin@example.com");
    ASSERT_EQ(store.post("/purchases", bill(f.western, "W-1", {line(f.paracip, "B-77X", 3)})).status, 201);
    // Wraps the batch created by the first bill in the type that the sale helper takes, so that
    // the sale draws on exactly this batch.
    const SeededBatch b77{batches[0]["id"].get<int64_t>(), f.paracip};
    const Reply sold = admin.post("/sales", paracip_bill(test_uuid(77), {{b77, 5}}));
    ASSERT_EQ(sold.status, 201) << sold.body.dump();
    const Reply third = store.post("/purchases", bill(f.western, "W-2", {line(f.paracip, "B-77X", 1)}));
    ASSERT_EQ(third.status, 201);
    EXPECT_EQ(third.body["data"]["entry_no"], "PUR-2027-000003");
    EXPECT_EQ(batches_numbered(f.shop, "B-77X").size(), 1u);
    // 12 from the first bill, 3 from the second, 5 sold, 1 from the third: 12 + 3 - 5 + 1 = 11.
    // The later bills come from another supplier and still add to the same batch.
    EXPECT_EQ(quantity_of(f.shop, b77.id), 11);
    expect_unbroken_ledger(f.shop, "purchases and a sale");
}

TEST(Purchases, RefusesWhatThePageRefusesUnderTheCellsAndHeaderKeys) {
    Fixture f;
    Api store = f.shop.signed_in("store@example.com");
    // Each case spoils one aspect of an otherwise valid bill. The key is where the error must
    // appear: a header field by its name, a cell as "items.1.quantity" with the line index counted
    // from 0. The cases change the second line, which shows that the index is real and not fixed
    // at 0.
    struct Case {
        const char* what;
        std::function<void(json&)> change;
        std::string key, message;
    };
    const std::vector<Case> cases = {
        {"no supplier", [](json& b) { b["supplier_id"] = nullptr; }, "supplier_id", "Select a supplier"},
        {"unknown supplier", [](json& b) { b["supplier_id"] = 999999; }, "supplier_id", "Supplier not found."},
        {"blank invoice", [](json& b) { b["invoice_no"] = "  "; }, "invoice_no", "Invoice no is required"},
        {"no invoice date", [](json& b) { b.erase("invoice_date"); }, "invoice_date", "Invoice date is required"},
        {"future invoice date", [](json& b) { b["invoice_date"] = "2027-01-16"; }, "invoice_date",
         "Invoice date cannot be in the future"},
        {"impossible date", [](json& b) { b["invoice_date"] = "2027-02-30"; }, "invoice_date",
         "Invoice date is not a real date."},
        {"no lines", [](json& b) { b["items"] = json::array(); }, "items", "Add at least one item line."},
        {"negative other charges", [](json& b) { b["other_charges"] = -50; }, "other_charges",
         "Other charges cannot be negative."},
        {"negative paid", [](json& b) { b["payment_mode"] = "cash"; b["paid_amount"] = -1; }, "paid_amount",
         "Paid amount cannot be negative."},
        {"paid over net", [](json& b) { b["payment_mode"] = "cash"; b["paid_amount"] = 1110; }, "paid_amount",
         "Paid amount exceeds net amount."},
        {"unknown mode", [](json& b) { b["payment_mode"] = "barter"; }, "payment_mode", "Unknown payment mode."},
        {"long notes", [](json& b) { b["notes"] = std::string(1001, 'n'); }, "notes",
         "Notes may have at most 1000 characters."},
        {"unknown order", [](json& b) { b["purchase_order_id"] = 999999; }, "purchase_order_id",
         "Purchase order not found."},
        {"unknown item", [](json& b) { b["items"][1]["item_id"] = 999999; }, "items.1.item_id", "Item not found."},
        {"blank batch", [](json& b) { b["items"][1]["batch_no"] = " "; }, "items.1.batch_no", "Batch no required"},
        {"bad expiry", [](json& b) { b["items"][1]["expiry_date"] = "13/26"; }, "items.1.expiry_date",
         "Invalid expiry (MM/YY)"},
        {"expired", [](json& b) { b["items"][1]["expiry_date"] = "2026-12-31"; }, "items.1.expiry_date",
         "Batch already expired"},
        {"nothing received", [](json& b) { b["items"][1]["quantity"] = 0; }, "items.1.quantity", "Enter quantity"},
        {"negative quantity", [](json& b) { b["items"][1]["quantity"] = -2; }, "items.1.quantity", "Negative quantity"},
        {"negative free", [](json& b) { b["items"][1]["free_qty"] = -1; }, "items.1.free_qty", "Negative free qty"},
        {"negative rate", [](json& b) { b["items"][1]["purchase_rate"] = -1; }, "items.1.purchase_rate", "Negative rate"},
        {"discount over 100", [](json& b) { b["items"][1]["discount_percent"] = 101; }, "items.1.discount_percent", "0–100"},
        {"negative GST", [](json& b) { b["items"][1]["gst_rate"] = -5; }, "items.1.gst_rate", "0–100"},
        {"text that is no number", [](json& b) { b["items"][1]["mrp"] = "1e999"; }, "items.1.mrp",
         "Enter a finite number."},
        {"line not an object", [](json& b) { b["items"][1] = 5; }, "items.1", "Each line must be an object."},
        {"more than 1000 lines", [](json& b) { b["items"] = json::array(); for (int i = 0; i < 1001; ++i) b["items"].push_back(5); },
         "items", "A bill may have at most 1000 lines."},
    };
    const int64_t before = movement_count(f.shop);
    for (const Case& c : cases) {
        // The bill is built afresh for each case so that changes do not pile up. Its net is 900 +
        // 90 taxable plus 118.80 GST, or 1108.80, which is why a payment of 1110 counts as too
        // much.
        json sent = bill(f.pune, "PPD/V", {line(f.paracip, "V-1", 10, 2), line(f.amoxil, "V-2", 1)});
        c.change(sent);
        const Reply r = store.post("/purchases", sent);
        EXPECT_EQ(r.status, 422) << c.what << ": " << r.body.dump();
        // Compares the whole list under the key, so a second message for the same field fails too.
        // Errors under other keys are not looked at.
        EXPECT_EQ(errors_of(r).value(c.key, json::array()), json::array({c.message})) << c.what << ": " << r.body.dump();
    }
    // A refused bill must leave no trace, not even of its valid first line: no movement is written
    // and batch V-1 does not exist.
    EXPECT_EQ(movement_count(f.shop), before);
    EXPECT_TRUE(batches_numbered(f.shop, "V-1").empty());

    // Accepted as the page allows: free goods only, no expiry, zero rates, text numbers.
    json free_only = line(f.amoxil, "FREE-1", 0, 10);
    free_only["expiry_date"] = nullptr;
    free_only["purchase_rate"] = 0;
    free_only["mrp"] = "120";
    const Reply ok = store.post("/purchases", bill(f.pune, "PPD/F", {free_only}));
    ASSERT_EQ(ok.status, 201) << ok.body.dump();
    EXPECT_EQ(ok.body["data"]["net_amount"], 0);
    EXPECT_EQ(batches_numbered(f.shop, "FREE-1")[0]["quantity"], 10);
    EXPECT_EQ(batches_numbered(f.shop, "FREE-1")[0]["expiry_date"], nullptr);
}

TEST(Purchases, ABillIsEnteredOncePerSupplierAndFinancialYear) {
    Fixture f;
    // The seed locks the year before; a bill dated in it needs the year open.
    Api admin = f.shop.signed_in("admin@example.com");
    const json years = admin.get("/financial-years").body["data"];
    // Every locked year is opened, since the case dated 2026-03-31 would otherwise meet the lock
    // instead of the duplicate check this test is about.
    for (const json& y : years) {
        if (y["is_locked"] == true) {
            ASSERT_EQ(admin.put("/financial-years/" + y["id"].dump(), {{"is_locked", false}}).status, 200);
        }
    }
    Api store = f.shop.signed_in("store@example.com");
    const Reply first = store.post("/purchases", bill(f.pune, "PPD/9001", {line(f.paracip, "D-1", 5)}));
    ASSERT_EQ(first.status, 201);
    // The message repeats the invoice number as typed in the refused request, here in lower case,
    // although the stored bill has it in capitals.
    const std::string taken = "Invoice ppd/9001 of Pune Pharma Distributors is already entered as PUR-2027-000001.";
    struct Case {
        const char* what;
        int64_t supplier;
        std::string invoice_no, date;
        int status;
    };
    // The financial year runs from 1 April to 31 March. 2026-04-01 therefore shares a year with
    // the first bill of 2027-01-14 and is refused, while 2026-03-31, one day earlier, belongs to
    // the year before and is accepted. The supplier is part of the key as well.
    const std::vector<Case> cases = {
        {"same bill in another case, with blanks", f.pune, "  ppd/9001 ", "2027-01-14", 422},
        {"another date of the same year", f.pune, "PPD/9001", "2026-04-01", 422},
        {"the year before (to 31 March)", f.pune, "PPD/9001", "2026-03-31", 201},
        {"another supplier", f.western, "PPD/9001", "2027-01-14", 201},
    };
    for (const Case& c : cases) {
        const Reply r = store.post("/purchases", bill(c.supplier, c.invoice_no, {line(f.paracip, "D-1", 1)}, c.date));
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body.dump();
        if (c.status == 422) {
            // Only the fixed parts of the message are compared, because the number in the middle
            // is written differently from case to case.
            EXPECT_EQ(errors_of(r)["invoice_no"][0].get<std::string>().substr(0, 8), "Invoice ") << c.what;
            EXPECT_NE(r.body["message"].get<std::string>().find("is already entered as PUR-2027-000001."), std::string::npos)
                << c.what << ": " << r.body.dump();
        }
    }
    EXPECT_EQ(store.post("/purchases", bill(f.pune, "ppd/9001", {line(f.paracip, "D-1", 1)})).body["message"], taken);
    // The first bill brought 5 units and the two accepted cases 1 each, which makes 7. The refused
    // attempts added nothing.
    EXPECT_EQ(quantity_of(f.shop, batches_numbered(f.shop, "D-1")[0]["id"].get<int64_t>()), 7);

    // A cancelled bill no longer counts.
    f.shop.store().write([&](Db& db) {
        // Sets the status straight in the store, which changes nothing else: the goods of the
        // cancelled bill stay in stock. Only the duplicate check is under test here.
        db.prepare("UPDATE records SET body = json_set(body, '$.status', 'cancelled') WHERE id = ?")
            .bind(1, first.body["data"]["id"].get<int64_t>())
            .run();
    });
    EXPECT_EQ(store.post("/purchases", bill(f.pune, "PPD/9001", {line(f.paracip, "D-1", 1)})).status, 201);

    // The next financial year starts a new count: on 2 April the same number books again.
    f.shop.advance(77 * 86400);
    Api april = f.shop.signed_in("store@example.com");
    const Reply next_year = april.post("/purchases", bill(f.pune, "PPD/9001", {line(f.paracip, "D-1", 1)}, "2027-04-01"));
    EXPECT_EQ(next_year.status, 201) << next_year.body.dump();
    // A different date, but the same new financial year as the bill just booked, so it counts as a
    // duplicate again.
    EXPECT_EQ(april.post("/purchases", bill(f.pune, "PPD/9001", {line(f.paracip, "D-1", 1)}, "2027-04-02")).status, 422);
}

TEST(Purchases, ConcurrentSavesOfOneBillBookItOnceAndOfOneBatchMakeOneBatch) {
    Fixture f;
    std::vector<Api> clients;
    // All clients are signed in before any thread starts. Each thread then uses only its own
    // client, and the vector no longer grows while references into it are in use.
    for (int i = 0; i < 8; ++i) clients.push_back(f.shop.signed_in("store@example.com"));
    std::atomic<int> created{0}, refused{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            const Reply r = clients[i].post("/purchases", bill(f.pune, "SAME/1", {line(f.paracip, "C-SAME", 10, 2)}));
            // A refusal counts only when it names the invoice number. Any other failure raises
            // neither counter, so the totals of 1 and 7 below would not come out.
            if (r.status == 201) ++created;
            else if (r.status == 422 && errors_of(r).contains("invoice_no")) ++refused;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(created.load(), 1);
    EXPECT_EQ(refused.load(), 7);
    json same = batches_numbered(f.shop, "C-SAME");
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0]["quantity"], 12) << "stock in once";

    // The threads have been joined, which must happen before the vector is cleared: destroying a
    // thread that is still joinable ends the program.
    threads.clear();
    created = 0;
    // Now the invoice numbers differ, so all eight bills must succeed, while they race to create
    // one batch. Odd threads write its number in lower case, so the race also covers the folding
    // to capitals.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            const std::string batch_no = i % 2 ? "c-new" : "C-NEW";
            const Reply r = clients[i].post("/purchases", bill(f.pune, "MANY/" + std::to_string(i), {line(f.paracip, batch_no, i + 1)}));
            if (r.status == 201) ++created;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(created.load(), 8);
    const json made = batches_numbered(f.shop, "C-NEW");
    ASSERT_EQ(made.size(), 1u);
    // Thread i brings i + 1 units: 1 + 2 + ... + 8 = 36. A lost update would give less, and a
    // second batch would already have failed the size check.
    EXPECT_EQ(made[0]["quantity"], 36);
    expect_unbroken_ledger(f.shop, "concurrent purchases");
}

TEST(Purchases, ReceivingAnOrderRaisesItsReceivedQuantitiesAndStatus) {
    Fixture f;
    Api store = f.shop.signed_in("store@example.com");
    const Reply list = store.get("/purchase-orders?per_page=100");
    ASSERT_EQ(list.status, 200) << list.body.dump();
    std::map<std::string, json> by_status;
    // The order with 100 lines also has status "sent". It is kept apart so that it cannot take the
    // place of the small sent order in the map, which is used further down. For any other repeated
    // status the last order listed wins.
    json hundred;
    for (const json& o : list.body["data"]) {
        if (o["items_count"] == 100) hundred = o;
        else by_status[o["status"]] = o;
    }
    for (const char* status : {"draft", "sent", "partial", "received", "cancelled"}) EXPECT_TRUE(by_status.count(status)) << status;
    ASSERT_TRUE(hundred.is_object());
    EXPECT_EQ(hundred["status"], "sent");
    EXPECT_TRUE(by_status["partial"]["supplier"]["name"].is_string());

    const int64_t partial_id = by_status["partial"]["id"].get<int64_t>();
    // The list supplies the id, and the order is then read by itself for its lines. The first line
    // is complete and the second stands at 20 of 50, leaving exactly 30 to come.
    const json partial = store.get("/purchase-orders/" + std::to_string(partial_id)).body["data"];
    ASSERT_EQ(partial["items"].size(), 2u);
    EXPECT_EQ(partial["items"][0]["received_qty"], partial["items"][0]["quantity"]);
    EXPECT_EQ(partial["items"][1]["received_qty"], 20);
    EXPECT_EQ(partial["items"][1]["quantity"], 50);

    // 20 more of the open line (free units do not count): still partial; 10 more: received.
    json sent = bill(partial["supplier_id"], "RCV/1", {line(f.amoxil, "R-1", 20, 5)});
    sent["purchase_order_id"] = partial_id;
    ASSERT_EQ(store.post("/purchases", sent).status, 201);
    json now = store.get("/purchase-orders/" + std::to_string(partial_id)).body["data"];
    EXPECT_EQ(now["items"][1]["received_qty"], 40);
    EXPECT_EQ(now["status"], "partial");
    sent = bill(partial["supplier_id"], "RCV/2", {line(f.amoxil, "R-1", 10)});
    sent["purchase_order_id"] = partial_id;
    const Reply done = store.post("/purchases", sent);
    ASSERT_EQ(done.status, 201);
    EXPECT_EQ(done.body["data"]["purchase_order_id"], partial_id);
    now = store.get("/purchase-orders/" + std::to_string(partial_id)).body["data"];
    EXPECT_EQ(now["items"][1]["received_qty"], 50);
    // The finished first line must stay at 100, because the bills listed only the other item.
    EXPECT_EQ(now["items"][0]["received_qty"], 100);
    EXPECT_EQ(now["status"], "received");

    // More than ordered is accepted and counted (a bill lists what came).
    const json sent_order = by_status["sent"];
    // 60 units against an order of 40: the count is not capped at the ordered quantity, and the
    // order still becomes received.
    json over = bill(sent_order["supplier_id"], "RCV/3", {line(f.amoxil, "R-3", 60)});
    over["purchase_order_id"] = sent_order["id"];
    ASSERT_EQ(store.post("/purchases", over).status, 201);
    now = store.get("/purchase-orders/" + std::to_string(sent_order["id"].get<int64_t>())).body["data"];
    EXPECT_EQ(now["items"][0]["quantity"], 40);
    EXPECT_EQ(now["items"][0]["received_qty"], 60);
    EXPECT_EQ(now["status"], "received");

    // A received or cancelled order takes no more bills.
    for (const std::string status : {"received", "cancelled"}) {
        // The map still holds the orders as first listed, so these are the seeded received and
        // cancelled ones, not those completed above. The bill itself is valid, which leaves the
        // order's status as the reason for refusal.
        json again = bill(f.pune, "RCV/" + status, {line(f.paracip, "R-2", 1)});
        again["purchase_order_id"] = by_status[status]["id"];
        const Reply r = store.post("/purchases", again);
        EXPECT_EQ(r.status, 422);
        EXPECT_EQ(errors_of(r)["purchase_order_id"][0],
                  "Order " + by_status[status]["po_no"].get<std::string>() + " is " + status + ".");
    }
}

TEST(Purchases, RightsBranchesAndInterstateTax) {
    Fixture f;
    Api cashier = f.shop.signed_in("cashier@example.com");
    EXPECT_EQ(cashier.post("/purchases", bill(f.pune, "X/1", {line(f.paracip, "X-1", 1)})).status, 403);
    EXPECT_EQ(cashier.get("/purchases").status, 403);
    EXPECT_EQ(cashier.get("/purchase-orders").status, 403);
    EXPECT_TRUE(batches_numbered(f.shop, "X-1").empty());
    // A buyer without a branch books nothing (and the server keeps answering).
    f.shop.store().write([](Db& db) { db.exec("UPDATE users SET branch_id = NULL WHERE email = 'store@example.com'"); });
    Api homeless = f.shop.signed_in("store@example.com");
    EXPECT_EQ(homeless.post("/purchases", bill(f.pune, "X/1", {line(f.paracip, "X-1", 1)})).status, 422);
    f.shop.store().write([](Db& db) { db.exec("UPDATE users SET branch_id = 1 WHERE email = 'store@example.com'"); });

    // The admin books into the branch it works in; the other branch does not see the bill.
    Api admin = f.shop.signed_in("admin@example.com");
    const int64_t camp = f.shop.store().read([](Db& db) {
        auto s = db.prepare("SELECT id FROM records WHERE collection = 'branches' AND json_extract(body, '$.name') = 'Camp Branch'");
        s.step();
        return s.int64(0);
    });
    // The header goes out with every later request of this client, so all further admin calls in
    // this test act in the camp branch.
    admin.extra = {{"X-Branch-Id", std::to_string(camp)}};
    const Reply camp_bill = admin.post("/purchases", bill(f.mysuru, "KA/1", {line(f.paracip, "X-1", 4)}));
    ASSERT_EQ(camp_bill.status, 201) << camp_bill.body.dump();
    const json batches = batches_numbered(f.shop, "X-1");
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0]["branch_id"], camp);
    const std::string path = "/purchases/" + std::to_string(camp_bill.body["data"]["id"].get<int64_t>());
    EXPECT_EQ(admin.get(path).status, 200);
    Api store = f.shop.signed_in("store@example.com");
    // The bill answers as not found and not as forbidden, so the reply does not reveal that it
    // exists in another branch.
    EXPECT_EQ(store.get(path).status, 404);
    // An order of the main branch cannot be received in the camp.
    const json orders = store.get("/purchase-orders?status=sent").body["data"];
    ASSERT_FALSE(orders.empty());
    json other = bill(f.pune, "KA/2", {line(f.paracip, "X-2", 1)});
    other["purchase_order_id"] = orders[0]["id"];
    // The same text as for an order id that does not exist, again giving nothing away about the
    // other branch.
    EXPECT_EQ(errors_of(admin.post("/purchases", other))["purchase_order_id"][0], "Purchase order not found.");
    EXPECT_TRUE(admin.get("/purchase-orders").body["data"].empty());

    // Karnataka's supplier bills IGST; the shop's own state CGST and SGST halves.
    const json igst = camp_bill.body["data"];
    // 4 units at 90 make 360 taxable, and 12 percent of that is 43.20, charged whole as IGST. The
    // local bill below has 3 units: 270 taxable and 32.40 GST, split into two halves of 16.20.
    EXPECT_EQ(igst["taxable_amount"], 360);
    EXPECT_EQ(igst["igst"], 43.2);
    EXPECT_EQ(igst["cgst"], 0);
    EXPECT_EQ(igst["sgst"], 0);
    EXPECT_EQ(igst["is_interstate"], true);
    const json local = store.post("/purchases", bill(f.pune, "MH/1", {line(f.paracip, "X-3", 3)})).body["data"];
    EXPECT_EQ(local["igst"], 0);
    EXPECT_EQ(local["cgst"], 16.2);
    EXPECT_EQ(local["sgst"], 16.2);
    // The camp's bill took number 1, so the main branch continues with 2. The refused attempts in
    // between used up no number.
    EXPECT_EQ(local["entry_no"], "PUR-2027-000002") << "one series for the company";
}

}  // namespace purchases_test
