// Distributors' bill files: the head of each bill read at a bulk upload (distributor by GSTIN
// or name, number, date, the distributor's own column format), a photo or PDF refused alone,
// the bulk commit into purchases, stock and the supplier's books, and the same bill twice.
#include <gtest/gtest.h>

#include "api_fixture.h"

namespace import_bills_test {

using namespace devserver;
using namespace devserver::testing;

// One upload held in memory: the name goes out as the part's file name and the bytes as its
// content, so a test needs no file on disk.
struct BillFile {
    std::string name, bytes;
};

// Sends one multipart request in which each file is a part of the same repeated field, `files[]`.
// With no supplier the `supplier_id` part is left out altogether, not sent empty, which leaves the
// server to find the distributor in the bill. An empty list sends the type alone.
Reply bulk_upload(Api& api, const std::vector<BillFile>& files, const std::string& supplier = "") {
    httplib::MultipartFormDataItems items = {{"type", "purchase_bill", "", ""}};
    // The content type is the same for CSV and PDF, so it tells the server nothing about the kind
    // of file.
    for (const auto& f : files) items.push_back({"files[]", f.bytes, f.name, "application/octet-stream"});
    if (!supplier.empty()) items.push_back({"supplier_id", supplier, "", ""});
    return Api::wrap(api.http.Post("/api/v1/imports/bulk", api.headers(), items));
}

// Pune Pharma's bill in its own column titles, which only its saved format maps.
const BillFile kPuneBill = {"pune-pp1001.csv",
                            "PUNE PHARMA DISTRIBUTORS,,,,,,,\n"
                            "Buyer GSTIN: 27AAAAA0000A1Z5,,,,,,,\n"
                            "GSTIN: 27CCCCC2222C1Z5,,,,,,,\n"
                            "Invoice No,PP-1001,,Date,05/01/2027,,,\n"
                            "Prod Desc,Lot No.,Use Before,Units,Bonus Units,Cost,Max Price,Tax Pct\n"
                            "Paracip 500 Tablet,ZN-77,12/2028,10,2,80,120,12\n"
                            "Brand New Syrup,BN-1,06/2028,5,0,40,65,12\n"};
// Western Medical's bill: named, not numbered by GSTIN, and without a date.
const BillFile kWesternBill = {"western.csv",
                               "Western Medical Agencies\n"
                               "Bill No: WM/77\n"
                               "Item Name,Batch,Expiry,Qty,Rate,MRP,GST %\n"
                               "Amoxil 250 Capsule,WB-1,03/2029,4,25,40,12\n"};
// The extension is in capitals, so the refusal has to come for a name written this way too.
const BillFile kScan = {"scan.PDF", "%PDF-1.4 a scanned bill"};

// Compares the name exactly, within company 1, and returns 0 when there is no such supplier.
int64_t supplier_named(DemoShop& shop, const std::string& name) {
    return shop.store().read([&](Db& db) {
        auto s = db.prepare("SELECT id FROM records WHERE collection = 'suppliers' AND company_id = 1 AND json_extract(body, '$.name') = ?");
        s.bind(1, name);
        return s.step() ? s.int64(0) : int64_t{0};
    });
}

// Writes the saved format straight into the database, as field name to column title, with the
// titles spelled as in the head of kPuneBill. It must run before the upload, because the mapping
// is applied while the file is read. `last_used_at` is not set here, so a value found later shows
// that an upload used the format.
void link_format(DemoShop& shop, int64_t supplier) {
    const json mapping = {{"item_name", "Prod Desc"}, {"batch_no", "Lot No."}, {"expiry_date", "Use Before"},
                          {"quantity", "Units"},      {"free_qty", "Bonus Units"}, {"purchase_rate", "Cost"},
                          {"mrp", "Max Price"},       {"gst_rate", "Tax Pct"}};
    shop.store().write([&](Db& db) {
        db.prepare("INSERT INTO import_profiles(company_id, type, source, name, supplier_id, mapping, created_at) "
                   "VALUES (1, 'purchase_bill', 'bill', 'Pune format', ?, ?, '2027-01-01T00:00:00Z')")
            .bind(1, supplier)
            .bind(2, mapping.dump())
            .run();
    });
}

// Adds up the stock of all batches with this number in company 1. The result is 0 both for a batch
// that does not exist and for one that holds nothing.
double batch_quantity(DemoShop& shop, const std::string& batch_no) {
    return shop.store().read([&](Db& db) {
        // SUM over no rows is null, and COALESCE turns that into 0. An aggregate without GROUP BY
        // gives exactly one row, so the result of step() need not be tested.
        auto s = db.prepare("SELECT COALESCE(SUM(json_extract(body, '$.quantity')), 0) FROM records WHERE collection = 'batches' "
                            "AND company_id = 1 AND json_extract(body, '$.batch_no') = ?");
        s.bind(1, batch_no);
        s.step();
        return s.real(0);
    });
}

// Purchase vouchers of the supplier's account.
int64_t purchase_vouchers(DemoShop& shop, int64_t supplier) {
    return shop.store().read([&](Db& db) {
        auto s = db.prepare("SELECT COUNT(*) FROM vouchers WHERE company_id = 1 AND voucher_type = 'purchase' AND party_type = 'supplier' "
                            "AND party_id = ?");
        s.bind(1, supplier);
        s.step();
        return s.int64(0);
    });
}

// Each test builds its own shop. The order of the members matters: they are initialised from top
// to bottom, and the sign-in and both supplier ids need the shop to exist.
class BillImports : public ::testing::Test {
protected:
    DemoShop shop;
    Api admin = shop.signed_in("admin@example.com");
    int64_t pune = supplier_named(shop, "Pune Pharma Distributors");
    int64_t western = supplier_named(shop, "Western Medical Agencies");
};

// Sends three files in one request and reads the answers by position, so the refused scan must
// leave the two bills before it intact. A second request then names a distributor by hand.
TEST_F(BillImports, EachBillsHeadIsReadAndAPhotoOrPdfIsRefusedAlone) {
    link_format(shop, pune);
    const Reply r = bulk_upload(admin, {kPuneBill, kWesternBill, kScan});
    // The request as a whole succeeds although one file is refused; the refusal sits in that
    // file's own entry.
    ASSERT_EQ(r.status, 200) << r.body.dump();
    const json results = r.body["data"];
    ASSERT_EQ(results.size(), 3u);

    const json pp = results[0];
    ASSERT_TRUE(pp["ok"]) << pp.dump();
    EXPECT_EQ(pp["file"], "pune-pp1001.csv");
    EXPECT_EQ(pp["import"]["status"], "preview") << "the distributor's format maps its own titles";
    EXPECT_EQ(pp["import"]["type"], "purchase_bill");
    EXPECT_EQ(pp["import"]["mapping"]["quantity"], "Units");
    // The four lines above the titles and the title row itself are not counted, which leaves the
    // two products.
    EXPECT_EQ(pp["import"]["total_rows"], 2);
    const json o = pp["import"]["options"];
    // The bill carries two GSTINs, the buyer's above the seller's, so the search must not settle
    // on the first one it meets.
    EXPECT_EQ(o["supplier_id"], pune);
    EXPECT_EQ(o["detected_supplier"], "Pune Pharma Distributors");
    EXPECT_EQ(o["invoice_no"], "PP-1001");
    EXPECT_EQ(o["detected_invoice_no"], true);
    // The date is read day first: 05/01/2027 is 5 January. Read month first it would come out as
    // 2027-05-01.
    EXPECT_EQ(o["invoice_date"], "2027-01-05");
    EXPECT_EQ(o["detected_invoice_date"], true);
    // Rows are counted from 1: the name, two GSTIN lines and the invoice line come first, so the
    // titles are in row 5.
    EXPECT_EQ(o["header_row"], 5);

    const json wm = results[1];
    ASSERT_TRUE(wm["ok"]) << wm.dump();
    EXPECT_EQ(wm["import"]["status"], "preview");
    EXPECT_EQ(wm["import"]["options"]["supplier_id"], western) << "found by the name on the bill";
    EXPECT_EQ(wm["import"]["options"]["invoice_no"], "WM/77");
    // A date the bill lacks is left out of the options, neither guessed nor set to null; the
    // commit test relies on this gap.
    EXPECT_FALSE(wm["import"]["options"].contains("invoice_date"));

    // The whole entry is compared, so it also shows that a refused file comes back without an
    // `import` object.
    EXPECT_EQ(results[2], (json{{"ok", false},
                                {"file", "scan.PDF"},
                                {"error", "This bill cannot be read on the development server - upload the Excel or CSV file"}}));

    const json profiles = admin.get("/import-profiles?type=purchase_bill").body["data"];
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_FALSE(profiles[0]["last_used_at"].is_null()) << "the format was used";

    // A distributor chosen for all files wins over the one the file names (and is not "detected").
    const Reply chosen = bulk_upload(admin, {kWesternBill}, std::to_string(pune));
    ASSERT_EQ(chosen.status, 200);
    EXPECT_EQ(chosen.body["data"][0]["import"]["options"]["supplier_id"], pune);
    EXPECT_FALSE(chosen.body["data"][0]["import"]["options"].contains("detected_supplier"));
    // The earlier upload of these bytes was previewed and never committed, and it still counts as
    // uploaded.
    EXPECT_TRUE(chosen.body["data"][0].contains("warning")) << "the same file again is flagged";
}

// Follows two bills through upload, a refused early commit, the missing date, the commit and its
// effects, then uploads one of them again. The steps build on each other, so their order cannot be
// changed.
TEST_F(BillImports, BulkCommitMakesPurchasesStockAndBooksAndTheSameBillAgainFails) {
    link_format(shop, pune);
    // The count is the size of one page of 100, so the comparison with `before + 2` holds only
    // while the shop starts with at most 98 purchases.
    const size_t before = admin.get("/purchases?per_page=100").body["data"].size();
    // Taken before the commit so that the later checks can look for a growth of one, whatever
    // vouchers the shop starts with.
    const int64_t pune_vouchers = purchase_vouchers(shop, pune), western_vouchers = purchase_vouchers(shop, western);
    const json up = bulk_upload(admin, {kPuneBill, kWesternBill}).body["data"];
    const int64_t pp = up[0]["import"]["id"], wm = up[1]["import"]["id"];

    // Without its date the bill is not committed, and stays as it was.
    const json early = admin.post("/imports/bulk-commit", {{"ids", {wm}}, {"include_errors", false}}).body["data"];
    EXPECT_EQ(early[0]["ok"], false);
    EXPECT_EQ(early[0]["error"], "Enter the distributor, invoice no and date of this bill.");
    // A missing detail does not use up the job: it stays in preview, so the date can be added and
    // the same id committed below.
    EXPECT_EQ(early[0]["import"]["status"], "preview");

    // The options from the upload go back whole with the date added, so the distributor and
    // invoice number found in the bill are still in the request.
    json options = up[1]["import"]["options"];
    options["invoice_date"] = "2027-01-10";
    const Reply saved = admin.put("/imports/" + std::to_string(wm) + "/mapping", {{"mapping", up[1]["import"]["mapping"]}, {"options", options}});
    ASSERT_EQ(saved.status, 200) << saved.body.dump();
    ASSERT_EQ(saved.body["data"]["status"], "preview");

    const Reply done = admin.post("/imports/bulk-commit", {{"ids", {pp, wm}}, {"include_errors", false}});
    ASSERT_EQ(done.status, 200) << done.body.dump();
    const json results = done.body["data"];
    ASSERT_EQ(results.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(results[i]["ok"], true) << results[i].dump();
        EXPECT_EQ(results[i]["import"]["status"], "completed");
    }
    EXPECT_EQ(results[0]["id"], pp);
    EXPECT_EQ(results[0]["import"]["imported_rows"], 2);

    const json rows = admin.get("/imports/" + std::to_string(pp) + "/rows").body["data"];
    ASSERT_EQ(rows.size(), 2u);
    const json purchases = admin.get("/purchases?per_page=100").body["data"];
    // One purchase per bill, not per row: the two files have three product rows between them and
    // add two purchases.
    ASSERT_EQ(purchases.size(), before + 2);
    // Keyed by invoice number, so the checks do not depend on the order in which the list returns
    // the purchases.
    std::map<std::string, json> by_invoice;
    for (const auto& p : purchases) by_invoice[p["invoice_no"]] = p;
    // Checked first because operator[] on a map adds an empty entry for a missing key, and the
    // checks below would then compare against null.
    ASSERT_TRUE(by_invoice.count("PP-1001") && by_invoice.count("WM/77"));
    EXPECT_EQ(by_invoice["PP-1001"]["supplier_id"], pune);
    EXPECT_EQ(by_invoice["PP-1001"]["invoice_date"], "2027-01-05");
    const std::string entry_no = by_invoice["PP-1001"]["entry_no"];
    // Both rows of the bill end in the same purchase and so carry the same message. One of the two
    // products, Brand New Syrup, was not in the item master, hence "1 new item".
    EXPECT_EQ(rows[0]["result_message"], "Purchase " + entry_no + " (invoice PP-1001), 1 new item");
    EXPECT_EQ(rows[1]["result_message"], rows[0]["result_message"]);
    EXPECT_EQ(by_invoice["WM/77"]["supplier_id"], western);
    // The net amount takes in the tax: 100 of goods plus 12 of GST.
    EXPECT_EQ(by_invoice["WM/77"]["net_amount"], 112) << "4 x 25 at 12 %";
    // 10 units billed plus 2 bonus units give 12 in stock, although only 10 are paid for.
    EXPECT_EQ(batch_quantity(shop, "ZN-77"), 12) << "billed and free units";
    EXPECT_EQ(batch_quantity(shop, "BN-1"), 5);
    EXPECT_EQ(batch_quantity(shop, "WB-1"), 4);
    EXPECT_EQ(admin.get("/items?search=Brand%20New%20Syrup").body["data"].size(), 1u) << "a new product joins the item master";
    EXPECT_EQ(purchase_vouchers(shop, pune), pune_vouchers + 1) << "the supplier's books";
    EXPECT_EQ(purchase_vouchers(shop, western), western_vouchers + 1);

    // The same bill again: read as a possible duplicate, and its commit fails on the purchase rule.
    const json again = bulk_upload(admin, {kPuneBill}).body["data"][0];
    ASSERT_TRUE(again["ok"]);
    // rfind with position 0 tests for a prefix; the date and batch code that follow are not
    // checked here.
    EXPECT_EQ(again["warning"].get<std::string>().rfind("This file was already uploaded on ", 0), 0u);
    const json twice = admin.post("/imports/bulk-commit", {{"ids", {again["import"]["id"]}}}).body["data"][0];
    EXPECT_EQ(twice["ok"], false);
    // Unlike the missing date, which leaves the job in preview, a purchase refused as already
    // entered ends the job as failed.
    EXPECT_EQ(twice["import"]["status"], "failed");
    EXPECT_EQ(twice["error"], "Invoice PP-1001 of Pune Pharma Distributors is already entered as " + entry_no + ".");
    EXPECT_EQ(batch_quantity(shop, "ZN-77"), 12) << "nothing of the failed bill is booked";
    EXPECT_EQ(purchase_vouchers(shop, pune), pune_vouchers + 1);
    EXPECT_EQ(admin.get("/purchases?per_page=100").body["data"].size(), before + 2);
}

// Covers requests refused as a whole, with 422 for their content and 403 for the user's rights,
// and in between an unknown id that fails in its own entry.
TEST_F(BillImports, RequestsBeyondTheirBoundsAndWithoutTheRightAreRefused) {
    std::vector<BillFile> many(31, kWesternBill);
    EXPECT_EQ(bulk_upload(admin, many).status, 422);
    EXPECT_EQ(bulk_upload(admin, {}).status, 422);
    EXPECT_EQ(bulk_upload(admin, {kWesternBill}, "999999").status, 422) << "an unknown distributor";
    // An empty list, an id sent as text and a flag sent as text: each is valid JSON of the wrong
    // shape, and the whole request is turned away.
    for (const json& body : {json{{"ids", json::array()}}, json{{"ids", {"1"}}}, json{{"ids", {1}}, {"include_errors", "yes"}}})
        EXPECT_EQ(admin.post("/imports/bulk-commit", body).status, 422) << body.dump();
    // A well-formed id that matches no job is answered inside the list, so it would not stop other
    // bills in the same commit.
    const json unknown = admin.post("/imports/bulk-commit", {{"ids", {424242}}}).body["data"][0];
    EXPECT_EQ(unknown, (json{{"ok", false}, {"id", 424242}, {"error", "Not found."}}));

    // The right to enter purchases does not carry the right to import them, even though a bill
    // import ends in a purchase.
    shop.add_user("buyer@example.com", {"purchase.create"});
    Api buyer = shop.signed_in("buyer@example.com");
    EXPECT_EQ(bulk_upload(buyer, {kWesternBill}).status, 403);
    EXPECT_EQ(buyer.post("/imports/bulk-commit", {{"ids", {1}}}).status, 403);
}

TEST_F(BillImports, ABillWithRedRowsIsCommittedOnlyWhenAskedAndWithoutThem) {
    // The two rows differ in batch and quantity alone, and the quantity of 0 is what makes the
    // second one red. The head is complete, date included, so nothing else can hold up the commit.
    const BillFile bill = {"red.csv",
                           "Western Medical Agencies\n"
                           "Bill No: WM/90\n"
                           "Date: 10/01/2027\n"
                           "Item Name,Batch,Expiry,Qty,Rate,MRP,GST %\n"
                           "Amoxil 250 Capsule,RED-1,03/2029,4,25,40,12\n"
                           "Amoxil 250 Capsule,RED-2,03/2029,0,25,40,12\n"};
    const json up = bulk_upload(admin, {bill}).body["data"][0]["import"];
    ASSERT_EQ(up["status"], "preview");
    EXPECT_EQ(up["summary"]["error"], 1);
    // Leaving out `include_errors` works like false. The refusal leaves the job in preview, so the
    // next request can commit the same id.
    const json refused = admin.post("/imports/bulk-commit", {{"ids", {up["id"]}}}).body["data"][0];
    EXPECT_EQ(refused["error"], "The bill has rows with errors.");
    EXPECT_EQ(refused["import"]["status"], "preview");

    const json done = admin.post("/imports/bulk-commit", {{"ids", {up["id"]}}, {"include_errors", true}}).body["data"][0];
    ASSERT_EQ(done["ok"], true) << done.dump();
    EXPECT_EQ(done["import"]["imported_rows"], 1);
    // The row left out is counted as failed, while the bill itself still reports ok.
    EXPECT_EQ(done["import"]["failed_rows"], 1);
    EXPECT_EQ(batch_quantity(shop, "RED-1"), 4);
    EXPECT_EQ(batch_quantity(shop, "RED-2"), 0) << "the red row is left out";
}

}  // namespace import_bills_test
