// The daily sync: uploader tokens (kept hashed, shown once, revocable, good only for the
// upload and only as a sync token), the uploader's profile and auto-commit, and the import
// types of a move from another program (opening stock, outstanding, stock snapshots, old
// purchase and sales registers).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "api_fixture.h"
#include "import_support.h"
#include "crypto.h"

namespace sync_test {

using namespace devserver;
using namespace devserver::testing;

// Sends exactly the headers passed in and not the ones the Api would build, so a test decides
// alone which credentials reach the upload; the Api lends just its connection.
Reply upload_with(Api& api, const httplib::Headers& headers, const std::string& type, const std::string& csv,
                  const std::string& software = "samarth", const std::string& name = "export.csv") {
    httplib::MultipartFormDataItems items = {{"file", csv, name, "text/csv"}, {"type", type, "", ""}, {"software", software, "", ""}};
    return Api::wrap(api.http.Post("/api/v1/samarth/upload", headers, items));
}

// The signed-in way to start an import, with the Api's own headers. The type also names the file,
// so "items" is sent as items.csv, and source says which program the columns come from.
Reply import_file(Api& api, const std::string& type, const std::string& csv, const std::string& source = "generic") {
    httplib::MultipartFormDataItems items = {{"file", csv, type + ".csv", "text/csv"}, {"type", type, "", ""}, {"source", source, "", ""}};
    return Api::wrap(api.http.Post("/api/v1/imports", api.headers(), items));
}

// Posts the commit and answers the job as it stands once settled, because the counters the tests
// compare are final only then. The status check is an EXPECT since an ASSERT cannot be used in a
// function that returns a value.
json commit(Api& api, int64_t id, bool apply) {
    const Reply r = api.post("/imports/" + std::to_string(id) + "/commit", {{"apply_updates", apply}});
    EXPECT_EQ(r.status, 200) << r.body.dump();
    return wait_settled(api, id);
}

// Asks for 500 rows so that a test's small file comes back on one page and can be indexed in the
// order of its lines.
json rows_of(Api& api, int64_t id) { return api.get("/imports/" + std::to_string(id) + "/rows?per_page=500").body["data"]; }

// Each test gets its own fixture object and so its own DemoShop: tokens, jobs, profiles and stock
// made in one test are not there in the next, which is why exact counts and list positions can be
// asserted.
class Sync : public ::testing::Test {
protected:
    std::unique_ptr<DemoShop> shop = std::make_unique<DemoShop>();
    // Must stay declared after shop: members are initialised in order of declaration and this one
    // signs in through shop. It is also destroyed first, while the shop still runs.
    Api admin = shop->signed_in("admin@example.com");

    // Returns the id, for revoking and for reading the stored row, and the plain token, which has
    // to be taken from this reply because the store keeps just its hash.
    std::pair<int64_t, std::string> new_token(const std::string& name) {
        const Reply r = admin.post("/samarth/tokens", {{"name", name}});
        EXPECT_EQ(r.status, 201) << r.body.dump();
        return {r.body["data"]["id"].get<int64_t>(), r.body["data"]["token"].get<std::string>()};
    }
    // Counts in the table itself, so a job left behind by a refused upload would show whatever the
    // API lists.
    int64_t job_count() {
        return shop->store().read([](Db& db) {
            auto s = db.prepare("SELECT COUNT(*) FROM import_jobs");
            s.step();
            return s.int64(0);
        });
    }
    // Joins the records table to itself to get from an item code to its batch in branch 1. A
    // missing batch gives -1, which keeps it apart from a batch whose stock is 0.
    double batch_stock(const std::string& item_code, const std::string& batch_no) {
        return shop->store().read([&](Db& db) {
            auto s = db.prepare("SELECT CAST(json_extract(b.body, '$.quantity') AS REAL) FROM records b JOIN records i ON i.id = "
                                "json_extract(b.body, '$.item_id') WHERE b.collection = 'batches' AND i.collection = 'items' AND "
                                "json_extract(i.body, '$.code') = ? AND json_extract(b.body, '$.batch_no') = ? AND b.branch_id = 1");
            s.bind(1, item_code).bind(2, batch_no);
            return s.step() ? s.real(0) : -1.0;
        });
    }
    // A saved samarth profile of `type` with the given switches, made through the mapping step.
    void save_profile(const std::string& type, const std::string& csv, bool auto_commit, bool apply_updates) {
        // This import is made only to obtain the mapping the server proposes for the file's
        // columns; its rows are not committed here.
        const Reply up = import_file(admin, type, csv, "samarth");
        ASSERT_EQ(up.status, 201) << up.body.dump();
        const int64_t id = up.body["data"]["id"];
        // Sending the proposed mapping back with a save_profile name is what creates the profile,
        // for example "SM items".
        const Reply mapped = Api::wrap(admin.http.Put(("/api/v1/imports/" + std::to_string(id) + "/mapping").c_str(), admin.headers(),
                                                      json{{"mapping", up.body["data"]["mapping"]}, {"save_profile", "SM " + type}}.dump(),
                                                      "application/json"));
        ASSERT_EQ(mapped.status, 200) << mapped.body.dump();
        // The job has served its purpose once the profile exists. The profile outlives the
        // cancelled job, as the lookup that follows relies on.
        admin.post("/imports/" + std::to_string(id) + "/cancel");
        const json profiles = admin.get("/import-profiles?type=" + type + "&source=samarth").body["data"];
        // Also holds when a test calls this helper twice for one type: saving under the same name
        // must leave one profile, not two. A failed ASSERT in here ends the helper, not the
        // calling test.
        ASSERT_EQ(profiles.size(), 1u);
        // The switches are set in a second call, as the mapping step above sends only a name. Name
        // and mapping go along unchanged, so that just the options differ.
        const Reply put = Api::wrap(admin.http.Put(
            ("/api/v1/import-profiles/" + std::to_string(profiles[0]["id"].get<int64_t>())).c_str(), admin.headers(),
            json{{"name", profiles[0]["name"]}, {"mapping", profiles[0]["mapping"]}, {"options", {{"auto_commit", auto_commit}, {"apply_updates", apply_updates}}}}
                .dump(),
            "application/json"));
        ASSERT_EQ(put.status, 200) << put.body.dump();
    }
};

// One known and one new row let the job counters tell the cases apart: without apply updates the
// file gives 1 imported and 1 skipped, with it I001 goes from MRP 30 to 99.
const std::string kItemsCsv =
    "Item Code,Item Name,MRP,GST %\n"
    "I001,Paracip 500 Tablet,99,12\n"  // known, its MRP differs: an update
    "S900,Syncol Syrup,45,12\n";       // new

// Follows one token from its creation through the stored row and the status page to a first
// upload, and checks what each of them shows of it.
TEST_F(Sync, ATokenIsShownOnceKeptHashedAndUploadsAsItsMaker) {
    const auto [id, token] = new_token("Counter PC");
    // 32 bytes are 256 bits; at 6 bits a character that takes 43 characters without padding.
    EXPECT_EQ(token.size(), 43u) << "32 bytes in base64url";
    // Rules out '+', '/' and '=', which plain base64 would use.
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
    EXPECT_NE(new_token("Second PC").second, token);

    // Only the hash and the hint are stored; the list never carries the token.
    const auto stored = shop->store().read([&](Db& db) {
        auto s = db.prepare("SELECT token_hash, token_hint, name FROM sync_tokens WHERE id = ?");
        s.bind(1, id);
        s.step();
        return std::tuple{s.text(0), s.text(1), s.text(2)};
    });
    EXPECT_EQ(std::get<0>(stored), crypto::sha256_hex(token));
    // The hint is the last four characters, positions 39 to 42 of the 43.
    EXPECT_EQ(std::get<1>(stored), token.substr(39));
    const Reply status = admin.get("/samarth/status?software=samarth");
    ASSERT_EQ(status.status, 200) << status.body.dump();
    EXPECT_EQ(status.body["data"]["inbox_path"], "");
    // Searches the whole reply as text, so the token would be found under any key.
    EXPECT_EQ(status.body.dump().find(token), std::string::npos);
    // The list runs newest first: "Second PC" was made later and stands at 0, which puts "Counter
    // PC" at 1.
    const json listed = status.body["data"]["tokens"][1];
    EXPECT_EQ(listed["token_hint"], token.substr(39));
    EXPECT_TRUE(listed["last_used_at"].is_null());
    EXPECT_FALSE(listed["user"]["name"].get<std::string>().empty());

    // Made from the port alone, without a sign-in, so the upload below rests on the sync token
    // header and nothing else.
    Api uploader(shop->port());
    const Reply up = upload_with(uploader, {{"X-Sync-Token", token}}, "items", kItemsCsv);
    ASSERT_EQ(up.status, 201) << up.body.dump();
    EXPECT_EQ(up.body["data"]["trigger"], "uploader: Counter PC");
    EXPECT_EQ(up.body["data"]["source"], "samarth");
    EXPECT_EQ(up.body["data"]["status"], "preview") << "no profile: the job waits for review";
    const json after = admin.get("/samarth/status?software=samarth").body["data"];
    EXPECT_FALSE(after["tokens"][1]["last_used_at"].is_null());
    ASSERT_EQ(after["last_syncs"].size(), 1u);
    EXPECT_EQ(after["last_syncs"][0]["type"], "items");
    EXPECT_EQ(after["last_syncs"][0]["trigger"], "uploader: Counter PC");
    // The last syncs are kept apart by program: an upload from samarth must not appear under marg.
    EXPECT_EQ(admin.get("/samarth/status?software=marg").body["data"]["last_syncs"].size(), 0u);
}

// Tries the upload with each wrong kind of credential, then the sync token on other paths, and
// last a live token with bad forms.
TEST_F(Sync, TheUploadDoorTakesOnlyALiveSyncTokenAndTheTokenOpensNothingElse) {
    const auto [id, token] = new_token("Counter PC");
    const auto [revoked_id, revoked] = new_token("Lost PC");
    // Deleting revokes the token but keeps its row. Being the newest, it is read back at position
    // 0 below.
    ASSERT_EQ(admin.del("/samarth/tokens/" + std::to_string(revoked_id)).status, 200);
    EXPECT_FALSE(admin.get("/samarth/status").body["data"]["tokens"][0]["revoked_at"].is_null()) << "a revoked token stays listed";
    Api anyone(shop->port());
    const int64_t jobs = job_count();
    // The wrong token keeps 42 characters and changes the last one to 'A', or to 'B' if it was 'A'
    // already, so it is sure to differ. Note that a live sync token is refused too when a bearer
    // token comes with it.
    const std::vector<std::pair<std::string, httplib::Headers>> refused = {
        {"no token", {}},
        {"a wrong token", {{"X-Sync-Token", token.substr(0, 42) + (token.back() == 'A' ? "B" : "A")}}},
        {"a revoked token", {{"X-Sync-Token", revoked}}},
        {"a session token as sync token", {{"X-Sync-Token", admin.token}}},
        {"a bearer token", {{"Authorization", "Bearer " + admin.token}}},
        {"a sync token beside a bearer token", {{"X-Sync-Token", token}, {"Authorization", "Bearer " + admin.token}}},
        {"a sync token as bearer", {{"Authorization", "Bearer " + token}}},
    };
    for (const auto& [what, headers] : refused) EXPECT_EQ(upload_with(anyone, headers, "items", kItemsCsv).status, 401) << what;
    EXPECT_EQ(job_count(), jobs) << "no job from a refused upload";

    // Elsewhere the sync token is no sign-in, in either header.
    for (const auto& headers : std::vector<httplib::Headers>{{{"Authorization", "Bearer " + token}}, {{"X-Sync-Token", token}}}) {
        // The status page belongs to the sync feature itself, yet it too needs a user's session
        // and not the uploader's token.
        for (const char* path : {"/api/v1/samarth/status", "/api/v1/imports", "/api/v1/items"}) {
            auto r = anyone.http.Get(path, headers);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 401) << path;
        }
    }
    // The form: the 8 types and 4 programs only.
    EXPECT_EQ(upload_with(anyone, {{"X-Sync-Token", token}}, "purchase_bill", kItemsCsv).status, 422);
    // "generic" is a valid source for an import by hand but not a program for the uploader. As the
    // token here is live, a 422 means the form was refused and not the sign-in.
    EXPECT_EQ(upload_with(anyone, {{"X-Sync-Token", token}}, "items", kItemsCsv, "generic").status, 422);
    EXPECT_EQ(upload_with(anyone, {{"X-Sync-Token", token}}, "items", "").status, 422);
    EXPECT_EQ(admin.del("/samarth/tokens/999").status, 404);
    // A name of blanks counts as no name.
    EXPECT_EQ(admin.post("/samarth/tokens", {{"name", "  "}}).status, 422);
}

// Uploads nearly the same file under both settings of apply_updates; auto_commit is on each time,
// so no test code calls commit.
TEST_F(Sync, TheProfileCommitsAtOnceAndWithoutApplyUpdatesOnlyCreates) {
    save_profile("items", kItemsCsv, true, false);
    const auto [id, token] = new_token("Counter PC");
    Api uploader(shop->port());
    const Reply up = upload_with(uploader, {{"X-Sync-Token", token}}, "items", kItemsCsv);
    ASSERT_EQ(up.status, 201) << up.body.dump();
    // The job is followed with the admin's session because the uploader's token cannot read
    // imports.
    const json done = wait_settled(admin, up.body["data"]["id"]);
    EXPECT_EQ(done["status"], "completed") << done.dump();
    // S900 is new and gets created; I001 exists with another MRP and is skipped, since the profile
    // does not apply updates.
    EXPECT_EQ(done["imported_rows"], 1);
    EXPECT_EQ(done["updated_rows"], 0);
    EXPECT_EQ(done["skipped_rows"], 1);
    const json items = admin.get("/items?search=Paracip%20500&per_page=5").body["data"];
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0]["mrp"], 30.0) << "the existing item is not overwritten";
    EXPECT_EQ(admin.get("/items?search=Syncol&per_page=5").body["total"], 1);

    // With apply updates on, the next upload overwrites.
    save_profile("items", kItemsCsv, true, true);
    // S900 exists by now with the same values, so I001 is the one row counted as updated, while
    // S901 is new.
    const Reply again = upload_with(uploader, {{"X-Sync-Token", token}}, "items", kItemsCsv + "S901,Another Syrup,10,5\n");
    const json second = wait_settled(admin, again.body["data"]["id"]);
    EXPECT_EQ(second["updated_rows"], 1) << second.dump();
    EXPECT_EQ(admin.get("/items?search=Paracip%20500&per_page=5").body["data"][0]["mrp"], 99);
}

TEST_F(Sync, AStockSnapshotCorrectsChangedBatchesAddsNewOnesAndRefusesUnknownItems) {
    const double before = batch_stock("I001", "B01A");
    // Stops here if the seeded batch is missing, as batch_stock would answer -1 and the sums below
    // would mean nothing.
    ASSERT_GT(before, 0);
    // The cast to int matters: std::to_string of a double would write six decimals into the stock
    // column. The file asks for 7 more than the batch holds.
    const std::string csv = "Item Code,Item Name,Batch,Expiry,MRP,Closing Stock\n"
                            "I001,Paracip 500 Tablet,B01A,12/30,30," + std::to_string(static_cast<int>(before) + 7) + "\n"
                            "I001,Paracip 500 Tablet,NEW77,06/29,30,12\n"
                            "ZZ9,No Such Item,X1,06/29,30,4\n";
    const Reply up = import_file(admin, "stock_snapshot", csv, "samarth");
    ASSERT_EQ(up.status, 201) << up.body.dump();
    ASSERT_EQ(up.body["data"]["status"], "preview") << up.body.dump();
    const json rows = rows_of(admin, up.body["data"]["id"]);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["action"], "update");
    EXPECT_EQ(rows[0]["changes"].size(), 1u) << "only the stock is compared: " << rows[0].dump();
    EXPECT_EQ(rows[1]["action"], "create");
    EXPECT_EQ(rows[2]["status"], "error");
    // The message gives the name and then the code in brackets; a file without a code column gets
    // the name alone, as in the opening stock test.
    EXPECT_EQ(rows[2]["messages"][0], "Item not found: No Such Item (ZZ9).");

    // Updates must be applied here, or the changed batch would not be corrected. The row in error
    // is counted as failed and does not hold back the other two.
    const json done = commit(admin, up.body["data"]["id"], true);
    EXPECT_EQ(done["updated_rows"], 1) << done.dump();
    EXPECT_EQ(done["imported_rows"], 1);
    EXPECT_EQ(done["failed_rows"], 1);
    EXPECT_DOUBLE_EQ(batch_stock("I001", "B01A"), before + 7);
    EXPECT_DOUBLE_EQ(batch_stock("I001", "NEW77"), 12);
    // The correction is booked as the difference, 7, and not as the new closing stock. The loop
    // searches the latest movements because the new batch may have booked one as well.
    const json moves = admin.get("/inventory/movements?per_page=5").body["data"];
    bool corrected = false;
    for (const auto& m : moves) corrected |= m.value("reason", "") == "Daily sync" && m["quantity"] == 7;
    EXPECT_TRUE(corrected) << moves.dump();

    // The same snapshot again changes nothing.
    const Reply again = import_file(admin, "stock_snapshot", csv, "samarth");
    // The batch now holds the figure in the file, so the row has nothing left to correct.
    EXPECT_EQ(rows_of(admin, again.body["data"]["id"])[0]["action"], "unchanged");
}

// Each file mixes good rows with bad ones, to show that a bad row is reported on its own while the
// good ones are still entered.
TEST_F(Sync, OpeningStockAndOutstandingGoThroughTheirRules) {
    const Reply stock = import_file(admin, "opening_stock",
                                    "Item Name,Batch No,Expiry,MRP,Qty\n"
                                    "Paracip 500 Tablet,OPN1,03/28,30,25\n"
                                    "Paracip 500 Tablet,OPN2,03/28,30,0\n"
                                    "Unknown Tab,OPN3,03/28,30,5\n");
    ASSERT_EQ(stock.status, 201) << stock.body.dump();
    const json srows = rows_of(admin, stock.body["data"]["id"]);
    EXPECT_EQ(srows[1]["messages"][0], "Quantity must be above 0.");
    EXPECT_EQ(srows[2]["messages"][0], "Item not found: Unknown Tab.");
    // Apply updates can stay off, since opening stock for a new batch is a creation.
    const json sdone = commit(admin, stock.body["data"]["id"], false);
    EXPECT_EQ(sdone["imported_rows"], 1) << sdone.dump();
    EXPECT_DOUBLE_EQ(batch_stock("I001", "OPN1"), 25);

    // Dates are day first. The last party is unknown and has no type, so it is the one row that
    // fails.
    const std::string outstanding = "Party Name,Type,Bill No,Bill Date,Amount\n"
                                    "Meera Kulkarni,customer,OLD-1,01/04/2026,1500.50\n"
                                    "Pune Pharma Distributors,supplier,PPD-77,15/03/2026,23000\n"
                                    "Nobody Known,,X-1,01/04/2026,10\n";
    const Reply ob = import_file(admin, "outstanding", outstanding);
    ASSERT_EQ(ob.status, 201) << ob.body.dump();
    const json done = commit(admin, ob.body["data"]["id"], false);
    EXPECT_EQ(done["imported_rows"], 2) << done.dump();
    EXPECT_EQ(done["failed_rows"], 1);
    // The party's type decides the list: a customer's bill is found under sales, a supplier's
    // under purchase.
    const json sales = admin.get("/opening-bills?type=sales").body["data"];
    ASSERT_EQ(sales.size(), 1u);
    EXPECT_EQ(sales[0]["bill_no"], "OLD-1");
    EXPECT_EQ(sales[0]["amount"], 1500.5);
    EXPECT_EQ(admin.get("/opening-bills?type=purchase").body["data"][0]["bill_no"], "PPD-77");
    // The same file again finds the bills already entered.
    const Reply again = import_file(admin, "outstanding", outstanding);
    const json rows = rows_of(admin, again.body["data"]["id"]);
    EXPECT_EQ(rows[0]["action"], "unchanged");
    EXPECT_EQ(rows[1]["action"], "unchanged");
}

TEST_F(Sync, OldRegistersBecomeReadOnlyHistoryGroupedByInvoice) {
    const double before = batch_stock("I001", "B01A");
    // P-1 has two lines, 210 + 450 = 660. P-2 leaves its amount empty, which must give 3 x 21 =
    // 63.
    const std::string purchases = "Invoice No,Date,Supplier,Item Name,Batch,Qty,Rate,Amount\n"
                                  "P-1,01/03/2026,Pune Pharma Distributors,Paracip 500 Tablet,B01A,10,21,210\n"
                                  "P-1,01/03/2026,Pune Pharma Distributors,Zincovit,Z1,5,90,450\n"
                                  "P-2,02/03/2026,Western Medical Agencies,Paracip 500 Tablet,B01A,3,21,\n";
    const Reply up = import_file(admin, "purchase_history", purchases, "marg");
    ASSERT_EQ(up.status, 201) << up.body.dump();
    const json done = commit(admin, up.body["data"]["id"], false);
    // The job counts lines, 3 here, while the list below counts invoices, 2.
    EXPECT_EQ(done["imported_rows"], 3) << done.dump();
    const Reply list = admin.get("/imported-purchases");
    ASSERT_EQ(list.status, 200) << list.body.dump();
    ASSERT_EQ(list.body["total"], 2);
    // The later invoice comes first, so P-1 of 1 March is at position 1 and P-2 of 2 March at 0.
    const json p1 = list.body["data"][1];
    EXPECT_EQ(p1["invoice_no"], "P-1");
    EXPECT_EQ(p1["supplier_name"], "Pune Pharma Distributors");
    EXPECT_EQ(p1["line_count"], 2);
    EXPECT_EQ(p1["total"], 660);
    const json detail = admin.get("/imported-purchases/" + std::to_string(p1["id"].get<int64_t>())).body["data"];
    EXPECT_EQ(detail["lines"].size(), 2u);
    EXPECT_EQ(list.body["data"][0]["total"], 63) << "an amount left out is quantity times rate";
    EXPECT_DOUBLE_EQ(batch_stock("I001", "B01A"), before) << "history moves no stock";
    EXPECT_EQ(admin.get("/imported-purchases?search=P-2").body["total"], 1);
    // Read only, and the same register again adds nothing.
    EXPECT_NE(admin.send("DELETE", "/imported-purchases/" + std::to_string(p1["id"].get<int64_t>()), "").status, 200);
    const Reply again = import_file(admin, "purchase_history", purchases, "marg");
    for (const auto& r : rows_of(admin, again.body["data"]["id"])) EXPECT_EQ(r["action"], "unchanged");

    // This file has neither a batch nor an amount column; the total comes from 2 x 27 + 1 x 110 =
    // 164.
    const Reply sales = import_file(admin, "sales_history",
                                    "Bill No,Bill Date,Patient Name,Doctor,Item Name,Qty,Rate\n"
                                    "S-9,05/03/2026,Ravi,Dr Mehta,Paracip 500 Tablet,2,27\n"
                                    "S-9,05/03/2026,Ravi,Dr Mehta,Zincovit,1,110\n");
    ASSERT_EQ(sales.status, 201) << sales.body.dump();
    commit(admin, sales.body["data"]["id"], false);
    const json s = admin.get("/imported-sales").body["data"];
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0]["customer_name"], "Ravi");
    EXPECT_EQ(s[0]["doctor_name"], "Dr Mehta");
    EXPECT_EQ(s[0]["total"], 164);
    // The from date is inclusive: P-2 of 2 March stays and P-1 of 1 March goes. It also proves
    // that 02/03 was read day first, as 3 February would fall outside.
    EXPECT_EQ(admin.get("/imported-purchases?from=2026-03-02").body["total"], 1);
}

}  // namespace sync_test
