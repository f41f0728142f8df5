// The stock ledger: every stock change is a movement, and a batch's quantity is always the
// sum of its movements, whichever way a sale reaches the server.
#include <gtest/gtest.h>

#include <thread>

#include "stock_support.h"
#include "collections.h"

namespace stock_test {

using namespace devserver;
using namespace devserver::testing;

// The steps share one shop and run in order, so later figures build on earlier ones: B01A goes
// from 30 to 27 to 23, and B01D from 20 to 18. A sale added in between would shift the quantities
// and the movement count checked afterwards.
TEST(StockLedger, EverySalePathKeepsEachBatchEqualToItsMovements) {
    DemoShop shop;
    expect_ledger_holds(shop, "the seed");
    const SeededBatch a = seeded_batch(shop, "B01A");  // 30 on the shelf
    const SeededBatch d = seeded_batch(shop, "B01D");  // 20
    const json opening = movements_of(shop, a.id);
    // Seeded stock has a movement of its own, from 0 to 30, because a quantity with no movement
    // behind it would break the sum. The assertion is fatal since the lines below index the first
    // row.
    ASSERT_EQ(opening.size(), 1u);
    EXPECT_EQ(opening[0]["type"], "opening");
    EXPECT_EQ(opening[0]["quantity"], 30);
    EXPECT_EQ(opening[0]["before_qty"], 0);
    EXPECT_EQ(opening[0]["after_qty"], 30);
    EXPECT_EQ(opening[0]["item_id"], a.item);
    EXPECT_EQ(opening[0]["branch_id"], 1);
    Api api = shop.signed_in("admin@example.com");

    // Booking: one sale movement per line, with the bill as its reference.
    const Reply booked = api.post("/sales", paracip_bill(test_uuid(1), {{a, 3}, {d, 2}}));
    ASSERT_EQ(booked.status, 201) << booked.body.dump();
    const json sale = booked.body["data"];
    const json moved = movements_of(shop, a.id);
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[1]["type"], "sale");
    // Stock going out is negative, so before plus quantity gives after: 30 - 3 = 27. Index 1 is
    // the sale because movements_of sorts by id, which puts the opening first.
    EXPECT_EQ(moved[1]["quantity"], -3);
    EXPECT_EQ(moved[1]["before_qty"], 30);
    EXPECT_EQ(moved[1]["after_qty"], 27);
    EXPECT_EQ(moved[1]["rate"], 27);
    EXPECT_EQ(moved[1]["reason"], sale["invoice_no"]);
    EXPECT_EQ(moved[1]["reference_type"], "sale");
    EXPECT_EQ(moved[1]["reference_id"], sale["id"]);
    EXPECT_EQ(moved[1]["user_id"], sale["user_id"]);
    EXPECT_EQ(moved[1]["created_at"], sale["created_at"]);
    EXPECT_EQ(quantity_of(shop, a.id), 27);
    EXPECT_EQ(quantity_of(shop, d.id), 18);
    expect_ledger_holds(shop, "a booking");
    // The count covers the whole shop rather than one batch, so a stray movement on any batch
    // shows up in the steps that must move nothing.
    int64_t count = movement_count(shop);

    // A duplicate moves nothing.
    const Reply again = api.post("/sales", paracip_bill(test_uuid(1), {{a, 3}, {d, 2}}));
    // The same client_uuid marks the bill as already booked. The reply is 200 instead of 201, so a
    // client that repeats a request can tell that nothing new was made.
    ASSERT_EQ(again.status, 200) << again.body.dump();
    EXPECT_EQ(again.body["duplicate"], true);
    EXPECT_EQ(movement_count(shop), count);
    expect_ledger_holds(shop, "a duplicate");

    // Refusals move nothing: a shelf too short (after a line that fits) and a bad bill.
    const Reply short_shelf = api.post("/sales", paracip_bill(test_uuid(2), {{a, 1}, {d, 19}}));
    // B01D holds 18 after the booking, so 19 is one too many, while the single unit of B01A would
    // fit. The unchanged count below shows that the fitting line is not kept when its bill is
    // refused.
    EXPECT_EQ(short_shelf.status, 422);
    EXPECT_EQ(short_shelf.body["code"], "STOCK_CONFLICT") << short_shelf.body.dump();
    json bad = paracip_bill(test_uuid(3), {{a, 1}});
    // The rate is changed after the bill is built, so the payment stays at 27.
    bad["items"][0]["rate"] = 0;
    EXPECT_EQ(api.post("/sales", bad).status, 422);
    EXPECT_EQ(movement_count(shop), count);
    expect_ledger_holds(shop, "refusals");

    // A quotation takes no stock.
    json quotation = paracip_bill(test_uuid(4), {{a, 5}});
    quotation["document_type"] = "quotation";
    // The quotation is stored like a bill and answers 201, yet B01A must still hold 27 for the
    // sync figures below.
    ASSERT_EQ(api.post("/sales", quotation).status, 201);
    EXPECT_EQ(movement_count(shop), count);

    // A sync batch: created, conflict, duplicate and invalid bills; only the created one moves stock.
    const Reply sync = api.post("/sales/sync", {{"sales", json::array({paracip_bill(test_uuid(5), {{a, 4}}),
                                                                       paracip_bill(test_uuid(6), {{d, 100}}),
                                                                       paracip_bill(test_uuid(1), {{a, 3}, {d, 2}}),
                                                                       json{{"client_uuid", "not-a-uuid"}}})}});
    // The request as a whole succeeds even though single bills in it do not; each bill's outcome
    // is in its own status, in the order sent.
    ASSERT_EQ(sync.status, 200) << sync.body.dump();
    std::vector<std::string> statuses;
    for (const json& r : sync.body["data"]) statuses.push_back(r["status"]);
    EXPECT_EQ(statuses, (std::vector<std::string>{"created", "conflict", "duplicate", "invalid"}));
    // The created bill has one line, hence one movement: 27 - 4 = 23 for B01A. The bill for 100 of
    // B01D conflicts with the 18 left there.
    EXPECT_EQ(movement_count(shop), count + 1);
    EXPECT_EQ(quantity_of(shop, a.id), 23);
    EXPECT_EQ(movements_of(shop, a.id).back()["after_qty"], 23);
    expect_ledger_holds(shop, "a sync batch");
}

TEST(StockLedger, MoveStockRefusesBelowZeroAndMovementsStayAsWritten) {
    DemoShop shop;
    const SeededBatch e = seeded_batch(shop, "B01E");  // 8
    // Each call is a write of its own, and what move_stock throws comes out of write to the
    // caller, which the refusal checks below rely on. The company is a parameter so that one case
    // can name a company that does not own the batch.
    auto move = [&](const std::string& type, double quantity, int64_t company = 1) {
        return shop.store().write([&](Db& db) {
            StockMove m;
            m.company_id = company;
            m.batch_id = e.id;
            m.type = type;
            m.quantity = quantity;
            m.reason = "Physical count";
            m.user_id = 1;
            return move_stock(db, m, "2027-01-15T08:00:00Z");
        });
    };
    // Quantities may be fractions: 8 + 2.5 = 10.5. The next move takes out exactly that much,
    // which shows that reaching 0 is allowed and only going below it is refused.
    const StockMovement added = move("adjustment", 2.5);
    EXPECT_EQ(added.before_qty, 8);
    EXPECT_EQ(added.after_qty, 10.5);
    EXPECT_EQ(quantity_of(shop, e.id), 10.5);
    const StockMovement emptied = move("damage", -10.5);
    EXPECT_EQ(emptied.after_qty, 0);

    const int64_t count = movement_count(shop);
    // A try block is used in place of EXPECT_THROW because the status and text of the exception
    // are checked too. ADD_FAILURE catches the case where nothing is thrown.
    try {
        move("damage", -1);
        ADD_FAILURE() << "a batch fell below 0";
    } catch (const StockConflict& refused) {
        EXPECT_EQ(refused.status, 422);
        EXPECT_EQ(std::string(refused.what()), "Only 0 in stock (batch B01E)");
    }
    EXPECT_THROW(move("gift", 1), std::invalid_argument);
    EXPECT_THROW(move("adjustment", 0), std::invalid_argument);
    // NaN needs a case of its own: every ordering comparison with it is false, so a plain test for
    // a result below 0 would let it through.
    EXPECT_THROW(move("adjustment", std::nan("")), std::invalid_argument);
    EXPECT_THROW(move("adjustment", 1, 2), ApiError) << "another company's batch";
    EXPECT_EQ(movement_count(shop), count);
    EXPECT_EQ(quantity_of(shop, e.id), 0);

    // These statements go round move_stock and name no rows, so they aim at the whole table. Both
    // must throw, which keeps written movements fixed even for plain SQL run through the store.
    for (const char* sql : {"UPDATE stock_movements SET quantity = 100", "DELETE FROM stock_movements"})
        EXPECT_THROW(shop.store().write([&](Db& db) { db.exec(sql); }), std::runtime_error) << sql;
    // A delete that went through would lower this count; an update that went through would leave
    // it alone but make the sums wrong in the ledger check that follows.
    EXPECT_EQ(movement_count(shop), count);
    expect_ledger_holds(shop, "direct movements");
}

TEST(StockLedger, BatchesStoredBeforeTheLedgerStartWithAnOpeningMovement) {
    TempDir dir;
    Store store((dir.path / "old.sqlite3").string());
    // Only the core migrations are added at first, so that batches can be stored before the
    // ledger's table exists. Adding both sets here would leave the stock migrations no old batches
    // to convert.
    store.add_migrations(core_migrations());
    store.migrate();
    store.write([](Db& db) {
        db.exec("INSERT INTO companies(id, code, name, created_at) VALUES (1, 'old', 'Old Shop', '2026-01-01T00:00:00Z')");
        // The bodies cover a whole quantity, zero, a fraction and a missing quantity.
        for (const char* body : {R"({"item_id": 7, "batch_no": "X1", "quantity": 12})", R"({"item_id": 7, "batch_no": "X2", "quantity": 0})",
                                 R"({"item_id": 8, "batch_no": "X3", "quantity": 2.5})", R"({"item_id": 8, "batch_no": "X4"})"})
            db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
                       "VALUES ('batches', 1, 1, ?, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')")
                .bind(1, std::string(body))
                .run();
    });
    // The second migrate call applies the newly added migrations to a database that already holds
    // records.
    store.add_migrations(stock_migrations());
    store.migrate();
    store.read([](Db& db) {
        // X2 with 0 and X4 with no quantity get no movement, yet neither counts as off the ledger:
        // a missing quantity and an empty sum both read as 0.
        EXPECT_TRUE(batches_off_ledger(db).empty());
        auto s = db.prepare("SELECT type, quantity, before_qty, after_qty, item_id FROM stock_movements ORDER BY id");
        std::vector<std::tuple<std::string, double, double, double, int64_t>> rows;
        while (s.step()) rows.emplace_back(s.text(0), s.real(1), s.real(2), s.real(3), s.int64(4));
        using Row = std::tuple<std::string, double, double, double, int64_t>;
        EXPECT_EQ(rows, (std::vector<Row>{{"opening", 12, 0, 12, 7}, {"opening", 2.5, 0, 2.5, 8}}));
    });
}

// The prices are fixed here so that a case differs only in what it passes or overrides. The
// default item 0 stands for no item, and making a batch with it is refused.
BatchFacts received(const std::string& batch_no, const std::string& expiry, double mrp, int64_t item = 0) {
    BatchFacts f;
    f.company_id = 1;
    f.branch_id = 1;
    f.item_id = item;
    f.batch_no = batch_no;
    f.expiry_date = expiry;
    f.mrp = mrp;
    f.cost = 75;
    f.purchase_rate = 100;
    f.sale_rate = 140;
    f.gst_rate = 12;
    f.reprice = true;
    return f;
}

json batch_body(DemoShop& shop, int64_t id) {
    return shop.store().read([&](Db& db) {
        auto s = db.prepare("SELECT body, branch_id FROM records WHERE id = ?");
        s.bind(1, id);
        s.step();
        json body = json::parse(s.text(0));
        // The branch is a column of the record and not part of its body, so it is added under a
        // key of its own for callers to check along with the rest.
        body["__branch"] = s.int64(1);
        return body;
    });
}

// Finding the batch and moving its stock share one write, so no other writer can come between the
// two. The batch comes first because the movement needs its id, and the quantity arrives through
// move_stock alone.
BatchFound receive(DemoShop& shop, const BatchFacts& f, double quantity, const std::string& now = "2027-01-15T08:00:00Z") {
    return shop.store().write([&](Db& db) {
        const BatchFound found = find_or_make_batch(db, f, now);
        StockMove m;
        m.company_id = f.company_id;
        m.batch_id = found.id;
        m.type = "purchase";
        m.quantity = quantity;
        m.rate = f.cost;
        move_stock(db, m, now);
        return found;
    });
}

TEST(StockLedger, AReceiptAddsToTheBatchOfTheSameNumberExpiryAndMrpElseMakesOne) {
    DemoShop shop;
    const int64_t item = seeded_batch(shop, "B01A").item;
    const BatchFound first = receive(shop, received(" b-77x ", "2029-03-31", 150, item), 12);
    ASSERT_TRUE(first.made);
    json body = batch_body(shop, first.id);
    // The number is stored trimmed and in upper case, so " b-77x " becomes "B-77X" and later
    // spellings can match it.
    EXPECT_EQ(body["batch_no"], "B-77X");
    EXPECT_EQ(body["expiry_date"], "2029-03-31");
    EXPECT_EQ(body["cost"], 75);
    EXPECT_EQ(body["quantity"], 12);
    EXPECT_EQ(body["__branch"], 1);
    EXPECT_EQ(body["price_changed_at"], "2027-01-15T08:00:00Z");

    struct Case {
        const char* what;
        BatchFacts facts;
        bool same;
    };
    BatchFacts other_branch = received("B-77X", "2029-03-31", 150, item);
    other_branch.branch_id = 2;
    // Expiry is matched by month, so 15 and 31 March 2029 are one batch, and an MRP of 150.001
    // counts as 150 while 151 does not. The batches made by earlier cases stay in the shop for
    // later ones.
    const std::vector<Case> cases = {
        {"same batch in another case", received("b-77X", "2029-03-31", 150, item), true},
        {"same month of expiry", received("B-77X", "2029-03-15", 150.001, item), true},
        {"another expiry", received("B-77X", "2029-04-30", 150, item), false},
        {"no expiry", received("B-77X", "", 150, item), false},
        {"another MRP", received("B-77X", "2029-03-31", 151, item), false},
        {"another item", received("B-77X", "2029-03-31", 150, seeded_batch(shop, "B02A").item), false},
        {"another branch", other_branch, false},
    };
    for (const Case& c : cases) {
        const BatchFound found = receive(shop, c.facts, 1);
        EXPECT_EQ(found.id == first.id, c.same) << c.what;
        EXPECT_EQ(found.made, !c.same) << c.what;
    }
    // The first receipt of 12 and the two matching cases of 1 each make 14; the other five cases
    // went to batches of their own.
    EXPECT_EQ(quantity_of(shop, first.id), 14);

    // Opening stock does not reprice; a purchase at a new cost does and stamps the time.
    BatchFacts opening = received("B-77X", "2029-03-31", 150, item);
    opening.reprice = false;
    opening.cost = 10;
    EXPECT_FALSE(receive(shop, opening, 1, "2027-01-16T08:00:00Z").repriced);
    EXPECT_EQ(batch_body(shop, first.id)["cost"], 75);
    EXPECT_FALSE(receive(shop, received("B-77X", "2029-03-31", 150, item), 1, "2027-01-17T08:00:00Z").repriced);
    EXPECT_EQ(batch_body(shop, first.id)["price_changed_at"], "2027-01-15T08:00:00Z") << "same prices";
    BatchFacts dearer = received("B-77X", "2029-03-31", 150, item);
    dearer.cost = 80.5;
    EXPECT_TRUE(receive(shop, dearer, 1, "2027-01-18T08:00:00Z").repriced);
    body = batch_body(shop, first.id);
    EXPECT_EQ(body["cost"], 80.5);
    EXPECT_EQ(body["effective_rate"], 80.5);
    EXPECT_EQ(body["price_changed_at"], "2027-01-18T08:00:00Z");
    // The three receipts since then add 1 each, 14 + 3 = 17: stock is added whether or not the
    // prices change.
    EXPECT_EQ(body["quantity"], 17);

    EXPECT_THROW(receive(shop, received("  ", "2029-03-31", 150, item), 1), std::invalid_argument);
    EXPECT_THROW(receive(shop, received("X", "2029-03-31", 150, 0), 1), std::invalid_argument);
    expect_ledger_holds(shop, "receipts");
}

TEST(StockLedger, ConcurrentReceiptsOfOneNewBatchMakeOneRecordHoldingTheSum) {
    DemoShop shop;
    const int64_t item = seeded_batch(shop, "B01A").item;
    std::vector<std::thread> threads;
    // The vector has its full size before the threads start, so each thread writes its own element
    // and nothing is reallocated under them.
    std::vector<int64_t> ids(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] { ids[t] = receive(shop, received(t % 2 ? "nb-1" : "NB-1", "2029-06-30", 99, item), t + 1).id; });
    for (auto& th : threads) th.join();
    for (int64_t id : ids) EXPECT_EQ(id, ids[0]);
    const int64_t rows = shop.store().read([&](Db& db) {
        auto s = db.prepare("SELECT COUNT(*) FROM records WHERE collection = 'batches' AND json_extract(body, '$.batch_no') = 'NB-1'");
        s.step();
        return s.int64(0);
    });
    EXPECT_EQ(rows, 1);
    // The threads receive 1 to 8 units, and 1 + 2 + ... + 8 = 36. A lost update would give less,
    // and the eight movements show that receipts are not merged.
    EXPECT_EQ(quantity_of(shop, ids[0]), 36);
    EXPECT_EQ(movements_of(shop, ids[0]).size(), 8u);
    expect_ledger_holds(shop, "concurrent receipts");
}

}  // namespace stock_test
