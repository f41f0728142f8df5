// Import jobs: the readers (CSV in its encodings, JSON, workbooks in both string modes), the
// value rules, the limits on untrusted files, the row classification of a hand-written file,
// commit with and without updates, its one-time flip, resuming a half-done commit, profiles
// and rights.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "api_fixture.h"
#include "import_support.h"
#include "imports/engine.h"
#include "imports/jobs.h"
#include "imports/xlsx.h"
#include "xlsx_support.h"

namespace imports_test {

using namespace devserver;
using namespace devserver::imports;
using namespace devserver::testing;

// Reads in binary mode so that line ends and non-ASCII bytes reach the readers unchanged. A file
// that cannot be opened gives an empty string, which shows up in the checks that follow, not here.
std::string fixture_text(const std::string& name) {
    std::ifstream in(std::string(QV_IMPORT_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The fixture in Windows-1252: the one non-ASCII letter is é (0xE9).
std::string cp1252(std::string utf8) {
    // Each turn replaces the two UTF-8 bytes with one. The single byte cannot match the pair
    // again, so the loop ends once no pair is left.
    for (size_t at; (at = utf8.find("\xC3\xA9")) != std::string::npos;) utf8.replace(at, 2, "\xE9");
    return utf8;
}

// Posts one file to the single import route. The options part is left out when null and the
// profile part when empty, so the defaults test what the server works out by itself.
Reply upload(Api& api, const std::string& name, const std::string& bytes, const std::string& type = "items",
             const json& options = nullptr, const std::string& profile = "", const std::string& source = "generic") {
    httplib::MultipartFormDataItems items = {{"file", bytes, name, "application/octet-stream"},
                                             {"type", type, "", ""},
                                             {"source", source, "", ""}};
    if (!options.is_null()) items.push_back({"options", options.dump(), "", ""});
    if (!profile.empty()) items.push_back({"profile_id", profile, "", ""});
    return Api::wrap(api.http.Post("/api/v1/imports", api.headers(), items));
}

// Takes the path without the `/api/v1` prefix, as the calls on Api do.
Reply patch(Api& api, const std::string& path, const json& body) {
    return Api::wrap(api.http.Patch(("/api/v1" + path).c_str(), api.headers(), body.dump(), "application/json"));
}

// Asks for up to 500 rows so that the small files used with it fit on one page and can be read by
// position.
json all_rows(Api& api, int64_t id) {
    return api.get("/imports/" + std::to_string(id) + "/rows?per_page=500").body["data"];
}

// The search may return more than the item wanted, so the code is compared exactly afterwards.
// Returns null when nothing matches, which a test uses to show that a row was not written. The
// code goes into the address unescaped, so pass plain letters and digits.
json item_by_code(Api& api, const std::string& code) {
    const Reply r = api.get("/items?search=" + code + "&per_page=50");
    for (const auto& i : r.body["data"])
        if (i.value("code", "") == code) return i;
    return nullptr;
}

// The shop is declared before the client because the client is signed in through it. Each test
// gets a new shop, so jobs and items of one test are not seen by the next.
class Imports : public ::testing::Test {
protected:
    std::unique_ptr<DemoShop> shop = std::make_unique<DemoShop>();
    Api admin = shop->signed_in("admin@example.com");
};

// The plain CSV is read first and a few of its cells are pinned down; that table is then the
// yardstick for the other encodings and for the workbooks.
TEST(ImportReaders, EveryEncodingAndWorkbookModeGivesTheSameRows) {
    const std::string csv = fixture_text("items.csv");
    const Table expected = read_table(csv, "items.csv", "");
    // The title row is part of the table, so seven rows are the titles and six products, and index
    // 3 is the fourth row of the file.
    ASSERT_EQ(expected.size(), 7u);
    EXPECT_EQ(expected[3][1], "Zincovit, Tablet");
    // A line break inside a cell stays in the cell, so one row of the table can span two lines of
    // the text.
    EXPECT_EQ(expected[4][1], "Caf\xC3\xA9 Cough Syrup\n100ml");
    EXPECT_EQ(expected[6][1], "") << "the empty name keeps its column";

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"with a byte-order mark", "\xEF\xBB\xBF" + csv},
        {"in Windows-1252", cp1252(csv)},
    };
    // The file name is now in capitals, so the reader has to be chosen without regard to case.
    for (const auto& [what, bytes] : cases) EXPECT_EQ(read_table(bytes, "ITEMS.CSV", ""), expected) << what;
    // The workbook is made from the expected table itself, once with its texts in the shared list
    // and once inside the cells. Both have to give back the same table, empty cells included.
    for (bool shared : {true, false})
        EXPECT_EQ(read_table(make_xlsx({{"Items", expected}}, shared), "items.xlsx", ""), expected)
            << (shared ? "shared strings" : "inline strings");
    // The titles are the keys of all objects in the order they first appear: a and b from the
    // first, then c from the second. A missing key and a null both become an empty cell, while 1
    // and true become text.
    EXPECT_EQ(read_table("[{\"a\":\"x\",\"b\":1},{\"b\":true,\"c\":null}]", "rows.json", ""),
              (Table{{"a", "b", "c"}, {"x", "1", ""}, {"", "true", ""}}));
    // No delimiter is passed, so it has to be worked out from the text. The quoted cell holds a
    // tab and must not be split by it.
    EXPECT_EQ(read_delimited("a\tb\tc\n1\t\"2\t3\"\t4\n"), (Table{{"a", "b", "c"}, {"1", "2\t3", "4"}}));
    // The last line has no line end and must still be read.
    EXPECT_EQ(read_delimited("a|b\r\n1|2"), (Table{{"a", "b"}, {"1", "2"}}));
}

// A sheet can be asked for by name or by its number counted from 1, and an empty choice takes the
// first. The blank cells between Name and Qty must stay, or 5 would slide into the wrong column.
TEST(ImportReaders, WorkbookSheetsByNameAndIndexAndSparseCells) {
    const std::string book = make_xlsx({{"Notes", {{"read me"}}}, {"Stock", {{"Name", "", "Qty"}, {"Dolo", "", "5"}}}}, true);
    const Table want = {{"Name", "", "Qty"}, {"Dolo", "", "5"}};
    EXPECT_EQ(read_table(book, "b.xlsx", "Stock"), want);
    EXPECT_EQ(read_table(book, "b.xlsx", "2"), want);
    EXPECT_EQ(read_table(book, "b.xlsx", ""), (Table{{"read me"}}));
    // Caught by hand because both the status and the text are checked. FAIL is reached only when
    // nothing was thrown.
    try {
        read_table(book, "b.xlsx", "Sales");
        FAIL() << "an unknown sheet is refused";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status, 422);
        EXPECT_STREQ(e.what(), "The workbook has no sheet \"Sales\".");
    }
}

TEST(ImportReaders, UntrustedFilesBeyondTheLimitsAreRefused) {
    // Turns the outcome into one string, the status and the message, or "read" when the file was
    // accepted. A limit that does not take hold therefore shows in the failure as "read".
    // Exceptions other than ApiError are not caught here.
    auto refusal = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const ApiError& e) {
            return std::to_string(e.status) + " " + e.what();
        }
        return std::string("read");
    };
    // A sheet of one repeated byte deflates far beyond 100:1.
    const std::string bomb = deflated_zip({{"xl/workbook.xml", "<workbook><sheets><sheet name=\"a\"/></sheets></workbook>"},
                                           {"xl/worksheets/sheet1.xml", std::string(4 << 20, ' ')}});
    // The sheet is 4,194,304 spaces, which pack into very little, so the refusal comes under the
    // default limits.
    EXPECT_EQ(refusal([&] { read_table(bomb, "bomb.xlsx", ""); }), "422 The workbook unpacks to too much data to be read safely.");
    // An ordinary one-cell workbook meets the same refusal once the last two limits are cut to
    // 100. The first two are the row and column limits named in the messages below.
    EXPECT_EQ(refusal([&] { read_xlsx(make_xlsx({{"a", {{"x"}}}}, true), "", ReadLimits{200000, 256, 100, 100}); }),
              "422 The workbook unpacks to too much data to be read safely.");
    // The workbook is refused for holding the declaration at all, however small the entity in it.
    const std::string doctype = make_xlsx({{"a", {{"x"}}}}, true, "<!DOCTYPE lol [<!ENTITY a \"aaaaaaaa\">]>");
    EXPECT_EQ(refusal([&] { read_table(doctype, "x.xlsx", ""); }),
              "422 The workbook holds a document type declaration, which is not accepted.");
    // 300,000 rows against a limit of 200,000.
    std::string many = "a,b\n";
    for (int i = 0; i < 300000; ++i) many += "x,1\n";
    EXPECT_EQ(refusal([&] { read_table(many, "big.csv", ""); }), "422 The file has more than 200000 rows - split it into smaller files.");
    // 300 commas make 301 empty cells, so the column limit counts cells whether or not they hold
    // anything.
    EXPECT_EQ(refusal([&] { read_table(std::string(300, ',') + "\n", "wide.csv", ""); }), "422 The file has more than 256 columns.");
    EXPECT_EQ(refusal([&] { read_table("%PDF", "bill.pdf", ""); }),
              "422 The development server cannot read .pdf files - save as .xlsx or .csv");
    // Two bytes are no workbook. The reader's failure has to arrive as a 422 with a message for
    // the user, not as some other exception.
    EXPECT_EQ(refusal([&] { read_table("PK", "broken.xlsx", ""); }), "422 The workbook could not be read - save it again as .xlsx or .csv.");
}

TEST(ImportValues, NumbersDatesAndExpiries) {
    // Commas are dropped wherever they stand, so Indian grouping in twos and threes gives
    // 123456.5.
    EXPECT_EQ(parse_number("1,23,456.50"), 123456.5);
    // The three bytes are the rupee sign in UTF-8; the sign and the blank after it are passed
    // over.
    EXPECT_EQ(parse_number("\xE2\x82\xB9 1,250"), 1250);
    EXPECT_EQ(parse_number("Rs. 99.90"), 99.9);
    // The whole text has to be a number: "12abc" does not become 12, and an empty text gives no
    // value, not 0.
    EXPECT_EQ(parse_number("12abc"), std::nullopt);
    EXPECT_EQ(parse_number(""), std::nullopt);
    // A bare number is a spreadsheet's day count, so 45292 is 1 January 2024. Dates with the year
    // last are read day first, a two-digit 25 is 2025, and a time after the date is cut off.
    const std::vector<std::pair<std::string, std::string>> dates = {
        {"45292", "2024-01-01"},     {"2024-02-29", "2024-02-29"}, {"29/02/2024", "2024-02-29"}, {"05-03-25", "2025-03-05"},
        {"5.3.2025", "2025-03-05"},  {"2024-01-31T10:00:00", "2024-01-31"}};
    for (const auto& [text, want] : dates) EXPECT_EQ(parse_date(text), want) << text;
    // A day that does not exist is refused, not rolled over: 31/02/2024 does not become a date in
    // March.
    for (const char* bad : {"31/02/2024", "2024-13-01", "soon", "12/2024/01"}) EXPECT_EQ(parse_date(bad), std::nullopt) << bad;
    // An expiry without a day means the last day of its month, so 02/24 gives 29 February in a
    // leap year. A full date such as 15/06/2026 keeps its own day.
    const std::vector<std::pair<std::string, std::string>> expiries = {
        {"03/25", "2025-03-31"}, {"02/24", "2024-02-29"}, {"11/2026", "2026-11-30"}, {"Jan-27", "2027-01-31"}, {"15/06/2026", "2026-06-15"}};
    for (const auto& [text, want] : expiries) EXPECT_EQ(parse_expiry(text), want) << text;
}

// Uploads a file whose rows each show a different case, checks the job's totals and then every
// row, and last compares the same data read from two other forms of the file.
TEST_F(Imports, TheHandWrittenFileIsClassifiedRowByRow) {
    const Reply up = upload(admin, "items.csv", fixture_text("items.csv"));
    ASSERT_EQ(up.status, 201) << up.body.dump();
    const json job = up.body["data"];
    EXPECT_EQ(job["status"], "preview") << "every required field was detected";
    EXPECT_EQ(job["total_rows"], 6);
    EXPECT_EQ(job["mapping"]["code"], "Item Code");
    EXPECT_EQ(job["mapping"]["purchase_rate"], "Rate");
    EXPECT_EQ(job["mapping"]["gst_rate"], "GST %");
    EXPECT_EQ(job["options"]["header_row"], 1);
    EXPECT_EQ(job["sample_rows"][2]["Item Name"], "Zincovit, Tablet");
    // Two counts over the same six rows. By status they add up to 6: 4 valid, 1 warning and 1
    // error. By action they add up to 5, because the row with the error is not counted under
    // create, although the row itself carries that action.
    EXPECT_EQ(job["summary"], (json{{"create", 2}, {"update", 1}, {"unchanged", 1}, {"duplicate", 1}, {"valid", 4}, {"warning", 1}, {"error", 1}}));
    EXPECT_FALSE(up.body.contains("warning"));
    EXPECT_TRUE(std::string(job["batch_code"]).rfind("IMP-", 0) == 0);

    const json rows = all_rows(admin, job["id"]);
    ASSERT_EQ(rows.size(), 6u);
    // Row numbers start at 2 because the titles are row 1. They count rows of the table, not lines
    // of text: row 5 holds a cell with a line break, and the next row is still 6.
    const std::vector<std::tuple<int, std::string, std::string>> want = {
        {2, "valid", "update"}, {3, "valid", "unchanged"}, {4, "valid", "create"},
        {5, "warning", "create"}, {6, "valid", "duplicate"}, {7, "error", "create"}};
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(rows[i]["row_number"], std::get<0>(want[i]));
        EXPECT_EQ(rows[i]["status"], std::get<1>(want[i])) << rows[i].dump();
        EXPECT_EQ(rows[i]["action"], std::get<2>(want[i])) << rows[i].dump();
    }
    // A change is stored as a pair, the value in the shop and then the value in the file: the MRP
    // goes from 30 to 32.
    EXPECT_EQ(rows[0]["changes"], (json{{"mrp", {30.0, 32}}}));
    EXPECT_EQ(rows[2]["data"]["mrp"], 1250) << "Indian grouping read as a number";
    // A warning does not block the row; its action remains create.
    EXPECT_EQ(rows[3]["messages"], json({"MRP is below the purchase rate."}));
    EXPECT_EQ(rows[5]["messages"], json({"Item name is required"}));

    // The same rows from the workbook and the Windows-1252 text.
    const Table table = read_table(fixture_text("items.csv"), "items.csv", "");
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"items.xlsx", make_xlsx({{"Sheet1", table}}, false)}, {"items-ansi.csv", cp1252(fixture_text("items.csv"))}}) {
        const Reply again = upload(admin, name, bytes);
        ASSERT_EQ(again.status, 201) << name << again.body.dump();
        const json other = all_rows(admin, again.body["data"]["id"]);
        // The parsed data is compared and not the whole row, since ids belong to each job.
        for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(other[i]["data"], rows[i]["data"]) << name << " row " << i;
    }
}

// Changes two rows of the preview, commits without updates, and then checks the counts, the items,
// the frozen job and the report.
TEST_F(Imports, EditSkipAndCommitWithoutUpdates) {
    const Reply up = upload(admin, "items.csv", fixture_text("items.csv"));
    const int64_t id = up.body["data"]["id"];
    const std::string base = "/imports/" + std::to_string(id);
    json rows = all_rows(admin, id);
    // The error row gets its name; the warning row is skipped.
    json data = rows[5]["data"];
    data["name"] = "Ondem MD 4";
    // Sent as text on purpose: an edited value goes through the same conversion as a cell of the
    // file, and comes back below as the number 55.
    data["mrp"] = "55";
    const Reply fixed = patch(admin, base + "/rows/" + std::to_string(rows[5]["id"].get<int64_t>()), {{"data", data}});
    ASSERT_EQ(fixed.status, 200) << fixed.body.dump();
    // The edit classifies the row again, so its error is gone in the same answer.
    EXPECT_EQ(fixed.body["data"]["status"], "valid");
    EXPECT_EQ(fixed.body["data"]["data"]["mrp"], 55);
    const Reply skipped = patch(admin, base + "/rows/" + std::to_string(rows[3]["id"].get<int64_t>()), {{"skip", true}});
    EXPECT_EQ(skipped.body["data"]["action"], "skip");
    EXPECT_EQ(admin.get(base).body["data"]["summary"]["skip"], 1);
    EXPECT_EQ(patch(admin, base + "/rows/1", {{"data", {{"name", {1, 2}}}}}).status, 422) << "a list is no cell value";

    const Reply commit = admin.post(base + "/commit", {{"apply_updates", false}});
    ASSERT_EQ(commit.status, 200) << commit.body.dump();
    // The answer to the commit may come while rows are still being written, so the counts are read
    // only after the job has settled.
    const json done = wait_settled(admin, id);
    EXPECT_EQ(done["status"], "completed") << done.dump();
    EXPECT_EQ(done["imported_rows"], 2);  // N100, N102
    EXPECT_EQ(done["updated_rows"], 0);
    EXPECT_EQ(done["skipped_rows"], 3);  // the update not allowed, the unchanged and the skipped row
    EXPECT_EQ(done["failed_rows"], 0);
    // Duplicates are counted apart from skipped rows: 2 imported, 3 skipped and 1 duplicate make
    // up the six rows.
    EXPECT_EQ(done["duplicate_rows"], 1);
    EXPECT_EQ(item_by_code(admin, "I001")["mrp"], 30.0) << "no update without apply_updates";
    EXPECT_EQ(item_by_code(admin, "N100")["name"], "Zincovit, Tablet");
    EXPECT_EQ(item_by_code(admin, "N102")["name"], "Ondem MD 4");
    // N101 is the row skipped above, so it must not have become an item.
    EXPECT_TRUE(item_by_code(admin, "N101").is_null());
    EXPECT_EQ(patch(admin, base + "/rows/" + std::to_string(rows[0]["id"].get<int64_t>()), {{"skip", true}}).status, 422)
        << "rows are frozen after commit";
    EXPECT_EQ(admin.post(base + "/cancel").status, 422);

    // The report: one line per row, formula-like cells defused.
    auto report = admin.http.Get(("/api/v1" + base + "/report?format=csv").c_str(), admin.headers());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->status, 200);
    EXPECT_NE(report->get_header_value("Content-Disposition").find("_report.csv"), std::string::npos);
    // Checks the start of the report: the titles, a CRLF, then file row 2. That row still shows
    // its action as update, although the commit was told not to apply updates.
    EXPECT_EQ(report->body.rfind("Row,Status,Action,Messages,Result,Data\r\n2,valid,update,", 0), 0u) << report->body;
}

TEST_F(Imports, ARowRepeatingAnItemAboveInTheSameFileIsADuplicateAndNotWritten) {
    // Two rows that both have a barcode are judged by it: row 5 is a new item despite the same
    // name and pack, and row 6 is a repeat despite another name. A row without a barcode is
    // compared by name and pack, ignoring case and outer blanks.
    const std::string file =
        "Item Name,Pack,Barcode,GST %\n"
        "Dupcheck 500 Tablet,10 Tab,8909999000011,12\n"  // 2
        "Dupcheck 500 Tablet,10 Tab,,12\n"               // 3 name and pack of 2, no barcode
        " dupcheck 500 TABLET ,10 tab,,12\n"             // 4 the same, other case and blanks
        "Dupcheck 500 Tablet,10 Tab,8909999000028,12\n"  // 5 another barcode: another item
        "Other Syrup,100 ml,8909999000011,12\n"          // 6 the barcode of 2
        "Dupcheck 500 Tablet,15 Tab,,12\n";              // 7 another pack
    const Reply up = upload(admin, "dupcheck.csv", file);
    ASSERT_EQ(up.status, 201) << up.body.dump();
    const int64_t id = up.body["data"]["id"];
    const std::string base = "/imports/" + std::to_string(id);
    json rows = all_rows(admin, id);
    ASSERT_EQ(rows.size(), 6u);
    const std::vector<std::pair<int, std::string>> want = {{2, "create"}, {3, "duplicate"}, {4, "duplicate"},
                                                           {5, "create"}, {6, "duplicate"}, {7, "create"}};
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(rows[i]["row_number"], want[i].first);
        EXPECT_EQ(rows[i]["action"], want[i].second) << rows[i].dump();
    }
    // A row edited into a repeat of a row above becomes a duplicate too.
    json data = rows[5]["data"];
    // Changing 15 Tab to 10 TAB gives the row the name and pack of row 2, so the edit must compare
    // it with the rows above again.
    data["pack_size"] = "10 TAB";
    const Reply edited = patch(admin, base + "/rows/" + std::to_string(rows[5]["id"].get<int64_t>()), {{"data", data}});
    ASSERT_EQ(edited.status, 200) << edited.body.dump();
    EXPECT_EQ(edited.body["data"]["action"], "duplicate");

    ASSERT_EQ(admin.post(base + "/commit", {{"apply_updates", false}}).status, 200);
    const json done = wait_settled(admin, id);
    EXPECT_EQ(done["status"], "completed") << done.dump();
    // Rows 2 and 5 are written; rows 3, 4 and 6 and the edited row 7 are the four duplicates.
    EXPECT_EQ(done["imported_rows"], 2);
    EXPECT_EQ(done["duplicate_rows"], 4);
    const json made = admin.get("/items?search=Dupcheck&per_page=50").body["data"];
    EXPECT_EQ(made.size(), 2u) << made.dump();
    // Row 6 shares the barcode of row 2, so no item appears under its own name either.
    EXPECT_EQ(admin.get("/items?search=Other%20Syrup&per_page=50").body["data"].size(), 0u);
}

// Two clients commit the same job at the same moment. One must win and the other be refused, and
// the items must be there once.
TEST_F(Imports, ApplyUpdatesOverwritesAndTwoCommitsImportOnce) {
    const Reply up = upload(admin, "items.csv", fixture_text("items.csv"));
    const std::string base = "/imports/" + std::to_string(up.body["data"]["id"].get<int64_t>());
    // A second client of its own, so that the two threads do not share one.
    Api second = shop->signed_in("admin@example.com");
    // The async policy starts a thread at once. Without it the call could be put off until get(),
    // and the two commits would run one after the other.
    auto a = std::async(std::launch::async, [&] { return admin.post(base + "/commit", {{"apply_updates", true}}); });
    auto b = std::async(std::launch::async, [&] { return second.post(base + "/commit", {{"apply_updates", true}}); });
    const Reply ra = a.get(), rb = b.get();
    // Which of the two wins is open, so the statuses are added up: exactly one 200 and exactly one
    // 422.
    EXPECT_EQ((ra.status == 200) + (rb.status == 200), 1) << ra.body.dump() << rb.body.dump();
    EXPECT_EQ((ra.status == 422) + (rb.status == 422), 1);
    const json done = wait_settled(admin, up.body["data"]["id"]);
    EXPECT_EQ(done["imported_rows"], 2);  // N100 and N101; N102 has errors
    EXPECT_EQ(done["updated_rows"], 1);
    // The row without a name is not corrected in this test, so it counts as failed, where the test
    // with the edited row expects 0.
    EXPECT_EQ(done["failed_rows"], 1);
    EXPECT_EQ(item_by_code(admin, "I001")["mrp"], 32);
    EXPECT_EQ(admin.get("/items?search=Zincovit&per_page=50").body["total"], 1) << "imported once";
}

TEST_F(Imports, AHalfDoneCommitResumesAfterItsLastDoneRow) {
    // 2,500 new items, the first 1,000 marked done as a killed worker would have left them.
    std::string csv = "Item Code,Item Name,GST %\n";
    for (int i = 0; i < 2500; ++i) csv += "R" + std::to_string(i) + ",Resume item " + std::to_string(i) + ",12\n";
    const Reply up = upload(admin, "many.csv", csv);
    ASSERT_EQ(up.status, 201) << up.body.dump();
    const int64_t id = up.body["data"]["id"];
    // Sets up the interrupted state directly in the database, without going through the commit
    // route, so no worker is started for this job.
    shop->store().write([&](Db& db) {
        db.prepare("UPDATE import_jobs SET status = 'committing' WHERE id = ?").bind(1, id).run();
        // The titles are row 1, so rows 2 to 1001 are the first 1,000 items. They are marked as
        // done but were never written, which is what lets the item count below tell resumed rows
        // from repeated ones.
        db.prepare("UPDATE import_rows SET done = 1, outcome = 'imported' WHERE job_id = ? AND row_number <= 1001").bind(1, id).run();
    });
    ImportTypeTable types;
    add_master_import_types(types);
    // Called directly, with its own type table and a fixed clock. The status is read right after
    // it without waiting, so the call has to finish the whole commit before it returns.
    finish_commit(shop->store(), types, [] { return int64_t{1800000000}; }, id);
    const json done = admin.get("/imports/" + std::to_string(id)).body["data"];
    EXPECT_EQ(done["status"], "completed");
    // The job's total includes the rows done before the interruption: 1,000 marked and 1,500
    // written now.
    EXPECT_EQ(done["imported_rows"], 2500);
    EXPECT_EQ(admin.get("/items?search=Resume%20item&per_page=1").body["total"], 1500) << "the done rows are not written again";
}

TEST_F(Imports, DuplicateFilesTemplatesProfilesAndRights) {
    const Reply first = upload(admin, "items.csv", fixture_text("items.csv"));
    const Reply again = upload(admin, "copy.csv", fixture_text("items.csv"));
    ASSERT_EQ(again.status, 201);
    // The second upload has another file name, so the match is made on the content. The upload is
    // still accepted and gets a batch code of its own; the warning names the first one.
    EXPECT_EQ(again.body["warning"], "This file was already uploaded on 15/01/2027 as " + first.body["data"]["batch_code"].get<std::string>() + ".");
    EXPECT_NE(again.body["data"]["batch_code"], first.body["data"]["batch_code"]);

    // The template's labels map every field.
    auto tpl = admin.http.Get("/api/v1/imports/template/doctors", admin.headers());
    ASSERT_TRUE(tpl);
    // The data row is added straight after the template's text, so the template has to end with a
    // line break.
    const Reply from_template = upload(admin, "d.csv", tpl->body + "Dr. Test,R-1,ENT,City Clinic,9000011111,2\n", "doctors");
    EXPECT_EQ(from_template.body["data"]["status"], "preview") << from_template.body.dump();
    EXPECT_EQ(from_template.body["data"]["missing_required"], json::array());

    // Unusual titles: mapping first, then a saved profile maps the next upload.
    const std::string odd = "Sr,Medicine Title,Tax Slab\n1,Odd One,12\n";
    const Reply mapping = upload(admin, "odd.csv", odd);
    // Titles that are not recognised do not refuse the file: the job waits in `mapping` and names
    // the required fields it still lacks.
    EXPECT_EQ(mapping.body["data"]["status"], "mapping");
    EXPECT_EQ(mapping.body["data"]["missing_required"], json({"name", "gst_rate"}));
    const std::string base = "/imports/" + std::to_string(mapping.body["data"]["id"].get<int64_t>());
    // Does two things in one request: maps the columns of this job and saves the mapping as a
    // profile. The code points to a column that is not in the file.
    const Reply mapped = admin.put(base + "/mapping", {{"mapping", {{"name", "Medicine Title"}, {"gst_rate", "Tax Slab"}, {"code", "Gone"}}},
                                                       {"options", json::object()}, {"save_profile", "Odd export"}});
    ASSERT_EQ(mapped.status, 200) << mapped.body.dump();
    EXPECT_EQ(mapped.body["data"]["status"], "preview");
    EXPECT_TRUE(mapped.body["data"]["mapping"]["code"].is_null()) << "a column the file lacks is not mapped";
    const json profiles = admin.get("/import-profiles?type=items&source=generic").body["data"];
    ASSERT_EQ(profiles.size(), 1u);
    // Saving a profile does not count as using it; the time is set once an upload is made with it,
    // as checked below.
    EXPECT_TRUE(profiles[0]["last_used_at"].is_null());
    const Reply with_profile = upload(admin, "odd2.csv", "Sr,Medicine Title,Tax Slab\n1,Odd Two,5\n", "items", nullptr,
                                      std::to_string(profiles[0]["id"].get<int64_t>()));
    EXPECT_EQ(with_profile.body["data"]["status"], "preview");
    EXPECT_FALSE(admin.get("/import-profiles?type=items").body["data"][0]["last_used_at"].is_null());
    EXPECT_EQ(admin.put("/import-profiles/" + std::to_string(profiles[0]["id"].get<int64_t>()), {{"name", std::string(101, 'x')}}).status, 422);
    EXPECT_EQ(admin.del("/import-profiles/" + std::to_string(profiles[0]["id"].get<int64_t>())).status, 200);

    // Header row given; a cancelled job ends its mapping.
    const Reply third_row = upload(admin, "h.csv", "Shop export\n\nItem Name,GST %\nLate Header,12\n", "items", {{"header_row", 3}});
    // Rows are counted from 1 with the blank line included, so the titles are in row 3, and the
    // lines above them are not taken for data.
    EXPECT_EQ(third_row.body["data"]["status"], "preview");
    EXPECT_EQ(third_row.body["data"]["total_rows"], 1);
    const Reply detected = upload(admin, "h2.csv", "Shop export\n\nItem Name,GST %\nLate Header,12\n");
    EXPECT_EQ(detected.body["data"]["options"]["header_row"], 3) << "the titles are found below a title line and a blank one";
    const std::string cancel = "/imports/" + std::to_string(third_row.body["data"]["id"].get<int64_t>());
    EXPECT_EQ(admin.post(cancel + "/cancel").body["data"]["status"], "cancelled");
    // A cancelled job cannot be mapped back into a preview.
    EXPECT_EQ(admin.put(cancel + "/mapping", {{"mapping", json::object()}}).status, 422);
    EXPECT_EQ(admin.get("/imports?status=cancelled").body["total"], 1);

    EXPECT_EQ(upload(admin, "x.pdf", "%PDF-1.4").body["message"], "The development server cannot read .pdf files - save as .xlsx or .csv");
    EXPECT_EQ(upload(admin, "x.csv", "a,b\n", "bank_statement").status, 422) << "a type the server does not list";
    const json types = admin.get("/imports/types").body["data"];
    ASSERT_GE(types.size(), 4u);
    // The list may hold more types, so only the first four and their order are fixed.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(types[i]["key"], std::vector<std::string>({"items", "suppliers", "customers", "doctors"})[i]);

    // One right on its own is enough to import doctors, while the cashier may neither upload nor
    // list the jobs.
    shop->add_user("sync@example.com", {"samarth.sync"});
    Api sync = shop->signed_in("sync@example.com");
    EXPECT_EQ(upload(sync, "d.csv", "Doctor name\nDr. Sync\n", "doctors").status, 201);
    Api cashier = shop->signed_in("cashier@example.com");
    EXPECT_EQ(upload(cashier, "d.csv", "Doctor name\nDr. No\n", "doctors").status, 403);
    EXPECT_EQ(cashier.get("/imports").status, 403);
    EXPECT_EQ(admin.get("/items?per_page=1").status, 200) << "the server still answers";
}

}  // namespace imports_test
