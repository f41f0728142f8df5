// The standard reports: every key answers, their figures agree with the dashboard and the
// stored bills, the books balance, rights and bad filters are refused, and the CSV and PDF
// files carry what the table shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "api_fixture.h"
#include "sales_support.h"
#include "rules/reports.h"

namespace reports_test {

using namespace devserver;
using namespace devserver::testing;

// A value that is null or text counts as 0 here instead of throwing from get<double>(), so a row
// without the figure adds nothing to a sum.
double num(const json& v) { return v.is_number() ? v.get<double>() : 0.0; }

// One shop serves all the tests of this suite, because building it and posting its bills for each
// test would be repeated work. Bills added by a later test stay in it, so the tests compare one
// answer with another and fix no number of bills for the register.
class Reports : public ::testing::Test {
protected:
    // Static because gtest makes a new fixture object for each test; the suite's set-up creates
    // the shop and its tear-down frees it.
    static inline std::unique_ptr<SalesShop> shop;
    // The shop's own date, read once, so that the bills and the filters speak of the same day.
    static inline std::string today;
    static inline std::vector<std::string> left_out;  // the quotation's and the cancelled bill's numbers

    // Creates one user per right, then four bills at 56 a unit: 2 units make 112, 1 makes 56, 4
    // make 224 and 3 make 168. Only the first two may count as sales.
    static void SetUpTestSuite() {
        shop = std::make_unique<SalesShop>();
        shop->add_user("viewer@example.com", {"reports.view"});
        shop->add_user("books@example.com", {"reports.financial"});
        shop->add_user("clerk@example.com", {"sales.create"});
        today = shop->shop_now().today;
        Api admin = shop->signed_in("admin@example.com");
        json first = bill(uuid_of(11), json::array({line(shop->item, shop->batch_b, 2)}), 112);
        json second = bill(uuid_of(12), json::array({line(shop->item, shop->batch_b, 1)}), 56);
        // Replaces whatever payments bill() set; the amount equals the bill's own 56, so the bill
        // is paid in full by card.
        second["payments"] = json::array({{{"mode", "card"}, {"amount", 56}, {"reference", "C1"}}});
        json quote = bill(uuid_of(13), json::array({line(shop->item, shop->batch_b, 4)}), 224);
        quote["document_type"] = "quotation";
        json cancelled = bill(uuid_of(14), json::array({line(shop->item, shop->batch_b, 3)}), 168);
        // The loop walks over pointers, so the date is written into each bill itself, and the
        // later comparisons tell the quotation and the cancelled bill by address, not by content.
        for (json* b : {&first, &second, &quote, &cancelled}) {
            (*b)["bill_date"] = today;
            const Reply r = admin.post("/sales", *b);
            ASSERT_LT(r.status, 300) << r.body.dump();
            // The server gives the invoice number in its reply, so it can be noted only after the
            // post.
            if (b == &cancelled || b == &quote) left_out.push_back(r.body["data"]["invoice_no"].get<std::string>());
            if (b == &cancelled) {
                // The bill is stored as a normal sale first and cancelled by its id afterwards, so
                // the reports have to drop a bill that once counted.
                const Reply c = admin.post("/sales/" + std::to_string(r.body["data"]["id"].get<int64_t>()) + "/cancel",
                                           {{"reason", "Wrong patient"}});
                ASSERT_EQ(c.status, 200) << c.body.dump();
            }
        }
    }
    static void TearDownTestSuite() { shop.reset(); }

    // Reads a report over the last 400 days, which takes in the bills posted today. The text in
    // `extra` is appended as it stands and so must begin with "&". The check is an EXPECT because
    // a gtest ASSERT cannot be used in a function that returns a value.
    static json run(Api& api, const std::string& key, const std::string& extra = "") {
        const Reply r = api.get("/reports/" + key + "?from=" + add_days(today, -400) + "&to=" + today + extra);
        EXPECT_EQ(r.status, 200) << key << ": " << r.body.dump();
        return r.body["data"];
    }
};

TEST_F(Reports, EveryKeyAnswersWithColumnsAndAnUnknownKeyIsNotFound) {
    Api admin = shop->signed_in("admin@example.com");
    // The fixed count makes adding or removing a report key fail here until this number is changed
    // too.
    ASSERT_EQ(report_keys().size(), 17u);
    for (const std::string& key : report_keys()) {
        const json d = run(admin, key);
        // Columns must be there even when the period holds nothing; the rows may be empty but must
        // still be an array.
        EXPECT_FALSE(d["columns"].empty()) << key;
        EXPECT_TRUE(d["rows"].is_array()) << key;
    }
    EXPECT_EQ(admin.get("/reports/no-such-report").status, 404);
}

TEST_F(Reports, FiguresAgreeWithTheDashboardAndTheStoredBills) {
    Api admin = shop->signed_in("admin@example.com");
    const json dash = admin.get("/dashboard").body["data"];
    // The sales register of today: the dashboard's today sales, without the quotation and
    // the cancelled bill.
    const json today_reg = admin.get("/reports/sales-register?from=" + today + "&to=" + today).body["data"];
    // The two sales that count come to 112 + 56 = 168. The quotation would add 224 and the
    // cancelled bill 168, far beyond the tolerance, if either side let them in.
    EXPECT_NEAR(num(today_reg["totals"]["net"]), num(dash["cards"]["today_sales"]), 0.005);
    // The rows are added up here on their own, so a total that was computed from other bills than
    // the rows show is noticed.
    double rows_net = 0;
    for (const json& row : today_reg["rows"]) {
        rows_net += num(row["net"]);
        for (const std::string& no : left_out) EXPECT_NE(row["invoice_no"], no);
    }
    EXPECT_NEAR(rows_net, num(today_reg["totals"]["net"]), 0.005);
    EXPECT_EQ(num(dash["cards"]["today_bills"]), static_cast<double>(today_reg["rows"].size()));

    // The first eight characters of a date such as 2024-05-17 are "2024-05-", so adding "01" gives
    // the first of the month, the period the dashboard's payment modes are compared over.
    const std::string month = "?from=" + today.substr(0, 8) + "01&to=" + today;
    const json modes = admin.get("/reports/payment-modes" + month).body["data"];
    // Compared as whole JSON, so the order of the modes and the fields of each row have to match
    // as well as the amounts.
    EXPECT_EQ(modes["rows"], dash["payment_modes"]);

    // Rate-wise GST from the stored lines adds up to the bills' taxable value.
    const json gst = admin.get("/reports/gst-summary?from=" + today + "&to=" + today).body["data"];
    // One side is summed from lines by rate and the other from bills, so the tolerance is ten
    // times that of the other checks.
    EXPECT_NEAR(num(gst["totals"]["taxable"]), num(today_reg["totals"]["taxable"]), 0.05);
    bool twelve = false;
    for (const json& row : gst["rows"]) twelve = twelve || num(row["gst_rate"]) == 12;
    EXPECT_TRUE(twelve) << gst.dump();

    const json tb = run(admin, "trial-balance");
    EXPECT_NEAR(num(tb["totals"]["debit"]), num(tb["totals"]["credit"]), 0.005);

    const json bs = run(admin, "balance-sheet");
    double assets = 0, others = 0;
    // Both branches are double variables, so the conditional yields the variable itself and +=
    // adds to it. Each group not named "Assets" lands on the other side, which must then equal the
    // assets.
    for (const json& row : bs["rows"]) (row["group"] == "Assets" ? assets : others) += num(row["amount"]);
    EXPECT_NEAR(assets, others, 0.005) << bs.dump();
}

// The viewer holds reports.view, the books user reports.financial and the clerk neither. The sales
// register opens with either of the two report rights.
TEST_F(Reports, RightsDecideWhichReportsAnswer) {
    Api viewer = shop->signed_in("viewer@example.com");
    Api books = shop->signed_in("books@example.com");
    Api clerk = shop->signed_in("clerk@example.com");
    EXPECT_EQ(viewer.get("/reports/sales-register").status, 200);
    EXPECT_EQ(books.get("/reports/sales-register").status, 200);
    EXPECT_EQ(clerk.get("/reports/sales-register").status, 403);
    // These four need reports.financial. The screen, CSV and PDF forms are asked separately, since
    // a right checked on one of them alone would still give the figures away through another.
    for (const char* key : {"day-book", "trial-balance", "profit-loss", "balance-sheet"}) {
        EXPECT_EQ(viewer.get(std::string("/reports/") + key).status, 403) << key;
        EXPECT_EQ(viewer.get(std::string("/reports/") + key + "?format=csv").status, 403) << key;
        EXPECT_EQ(viewer.get(std::string("/reports/") + key + "/pdf").status, 403) << key;
        EXPECT_EQ(books.get(std::string("/reports/") + key).status, 200) << key;
    }
}

TEST_F(Reports, BadFiltersAreRefusedOnTheirParameter) {
    Api admin = shop->signed_in("admin@example.com");
    // `query` is the report key with its parameters, `field` the parameter the refusal must name.
    // 2024-02-30 has the right shape but is no real day; a period that ends before it starts is
    // reported on "to"; a column's database name such as f.net_amount is no valid sort; and
    // item-sales refuses "page" itself.
    struct Case {
        std::string query, field;
    };
    // The report and its query; a page asks for a sort by one of the report's columns only.
    const Case cases[] = {
        {"outstanding?from=2024-13-01", "from"},
        {"outstanding?from=2024-02-30", "from"},
        {"outstanding?to=2024-01-01';drop table records;--", "to"},
        {"outstanding?from=2024-05-01&to=2024-04-01", "to"},
        {"outstanding?type=vendor", "type"},
        {"outstanding?schedule=H2", "schedule"},
        {"outstanding?format=xls", "format"},
        {"sales-register?page=1&sort=amount", "sort"},
        {"sales-register?page=1&sort=f.net_amount", "sort"},
        {"sales-register?page=1&sort=net%3BDROP%20TABLE%20records", "sort"},
        {"sales-register?page=1&sort=net&dir=up", "dir"},
        {"sales-register?page=0", "page"},
        {"sales-register?page=1&per_page=501", "per_page"},
        {"item-sales?page=1", "page"},
    };
    // Counted before the bad queries and again after them: an equal count shows that the SQL text
    // in some of the filters did not touch the stored bills.
    const size_t before = run(admin, "sales-register")["rows"].size();
    for (const Case& c : cases) {
        const Reply r = admin.get("/reports/" + c.query);
        EXPECT_EQ(r.status, 422) << c.query << ": " << r.body.dump();
        EXPECT_TRUE(r.body["errors"].contains(c.field)) << c.query << ": " << r.body.dump();
    }
    EXPECT_EQ(run(admin, "sales-register")["rows"].size(), before);
}

TEST_F(Reports, OutstandingFollowsThePartyType) {
    Api admin = shop->signed_in("admin@example.com");
    // The party column comes first, and its label is what shows that the filter reached the
    // report.
    EXPECT_EQ(run(admin, "outstanding", "&type=customer")["columns"][0]["label"], "Customer");
    EXPECT_EQ(run(admin, "outstanding", "&type=supplier")["columns"][0]["label"], "Supplier");
}

TEST_F(Reports, CsvAndPdfFilesCarryTheRows) {
    Api admin = shop->signed_in("admin@example.com");
    const std::string q = "?from=" + today + "&to=" + today;
    // Uses the HTTP client directly, with the full /api/v1 path, because the test looks at the
    // file's bytes and headers and not at a JSON answer.
    auto csv = admin.http.Get(("/api/v1/reports/sales-register" + q + "&format=csv").c_str(), admin.headers());
    ASSERT_TRUE(csv);
    ASSERT_EQ(csv->status, 200);
    // rfind with position 0 tests only the start of the text. The file opens with the UTF-8 byte
    // order mark, which lets spreadsheet programs recognise the encoding. The literal is split
    // after \xBF because the D of "Date" is a hex digit and would be read as part of the escape.
    EXPECT_EQ(csv->body.rfind("\xEF\xBB\xBF" "Date,Invoice,Customer,Taxable,GST,Net\r\n", 0), 0u) << csv->body;
    EXPECT_NE(csv->body.find("Walk in"), std::string::npos);
    // The last row is closed with a line end like the others.
    EXPECT_EQ(csv->body.substr(csv->body.size() - 2), "\r\n");
    EXPECT_NE(csv->get_header_value("Content-Disposition").find("sales-register_" + today + "_" + today + ".csv"),
              std::string::npos);

    auto pdf = admin.http.Get(("/api/v1/reports/sales-register/pdf" + q).c_str(), admin.headers());
    ASSERT_TRUE(pdf);
    ASSERT_EQ(pdf->status, 200);
    EXPECT_EQ(pdf->body.rfind("%PDF", 0), 0u);
    // The PDF's name joins the dates with "-to-", while the CSV's uses underscores.
    EXPECT_NE(pdf->get_header_value("Content-Disposition").find("sales-register-" + today + "-to-" + today + ".pdf"),
              std::string::npos);
}

// The rows of `rows` sorted by one column as the paged reports sort it, ties in the report's own
// order: numbers by value, texts without regard to (ASCII) case.
json sorted_by(json rows, const std::string& key, bool desc) {
    // Values that are not strings are compared by their JSON text. The cast to unsigned char is
    // needed because tolower is undefined for negative values, which bytes of UTF-8 text can be
    // where char is signed.
    auto lower = [](const json& v) {
        std::string s = v.is_string() ? v.get<std::string>() : v.dump();
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // Copied into a vector because stable_sort needs random access iterators, and the JSON library
    // declares its own as bidirectional.
    std::vector<json> list(rows.begin(), rows.end());
    // Descending order swaps the two operands instead of reversing the result, so ties keep the
    // report's order: of 56, 57, 56 the 57 comes first, then the two 56 as they stood. Reversing
    // the list would turn them round.
    std::stable_sort(list.begin(), list.end(), [&](const json& a, const json& b) {
        const json& x = desc ? b[key] : a[key];
        const json& y = desc ? a[key] : b[key];
        if (x.is_number() && y.is_number()) return x.get<double>() < y.get<double>();
        return lower(x) < lower(y);
    });
    return json(list);
}

// The row reports read a page at a time: the pages joined are the whole report in its order (or
// the asked sort), every page carries the whole period's totals and row count, a page past the
// end is empty; a sort, direction, page or size the report cannot take is refused (the table of
// BadFiltersAreRefusedOnTheirParameter).
TEST_F(Reports, RowReportsAnswerPagesOfTheWholeWithItsTotals) {
    Api admin = shop->signed_in("admin@example.com");
    // More bills, of other customers and amounts, so that pages of two have several pages.
    const char* customers[] = {"bina", "Asha", "chetan", "Asha", "Dev"};
    // The bills cost 56 to 60, each with its own uuid. The names mix upper and lower case, so a
    // plain byte order (Dev before bina) differs from the expected one (bina, chetan, Dev), and
    // the two Asha bills make a tie.
    for (int i = 0; i < 5; ++i) {
        json b = bill(uuid_of(40 + i), json::array({line(shop->item, shop->batch_b, 1, 56 + i)}), 56 + i);
        b["bill_date"] = today;
        b["customer_name"] = customers[i];
        const Reply r = admin.post("/sales", b);
        ASSERT_LT(r.status, 300) << r.body.dump();
    }
    // Two bills with a line of a Schedule H1 item beside an unscheduled one: the schedule register
    // holds those two lines only.
    const int64_t h1 = shop->add_record("items", 1, {{"name", "Alprazolam 0.5"}, {"gst_rate", 12}, {"is_active", true}, {"schedule", "H1"}});
    const int64_t h1_batch = shop->add_record(
        "batches", 1, {{"item_id", h1}, {"batch_no", "AL-1"}, {"expiry_date", "2031-01-31"}, {"quantity", 20}, {"mrp", 30}, {"sale_rate", 30}}, 1);
    std::vector<std::string> scheduled_bills;
    for (int i = 0; i < 2; ++i) {
        // The first bill sells one scheduled unit and costs 56 + 30 = 86, the second sells two and
        // costs 56 + 60 = 116. Together that is the quantity of 3 expected below.
        json b = bill(uuid_of(50 + i), json::array({line(shop->item, shop->batch_b, 1), line(h1, h1_batch, i + 1, 30)}), 56 + 30 * (i + 1));
        b["bill_date"] = today;
        const Reply r = admin.post("/sales", b);
        ASSERT_LT(r.status, 300) << r.body.dump();
        scheduled_bills.push_back(r.body["data"]["invoice_no"].get<std::string>());
    }
    const json scheduled = run(admin, "schedule-register");
    // The two bills have four lines between them, so two rows mean that the unscheduled lines were
    // left out.
    ASSERT_EQ(scheduled["rows"].size(), 2u) << scheduled.dump();
    EXPECT_EQ(scheduled["totals"]["qty"], 3);
    // Both bills bear the same date, so this also fixes that they are listed in the order they
    // were entered.
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(scheduled["rows"][i]["invoice_no"], scheduled_bills[i]);

    struct Case {
        std::string key, sort, dir;
    };
    // An empty sort asks for the report's own order. The others cover columns of numbers and of
    // text, in both directions.
    const Case cases[] = {
        {"sales-register", "", ""},          {"sales-register", "net", "desc"},    {"sales-register", "customer", "asc"},
        {"sales-register", "invoice_no", "desc"}, {"purchase-register", "", ""},  {"stock-valuation", "", ""},
        {"stock-valuation", "value", "desc"}, {"schedule-register", "", ""},      {"schedule-register", "qty", "desc"},
        {"day-book", "", ""},
        {"day-book", "amount", "asc"},
    };
    for (const Case& c : cases) {
        const std::string what = c.key + " " + c.sort + " " + c.dir;
        const json whole = run(admin, c.key);
        // The expected rows come from the same report read without pages, sorted here and not by
        // the server.
        const json expected = c.sort.empty() ? whole["rows"] : sorted_by(whole["rows"], c.sort, c.dir == "desc");
        const size_t count = expected.size();
        json joined = json::array();
        const std::string ask = "/reports/" + c.key + "?from=" + add_days(today, -400) + "&to=" + today + "&per_page=2" +
                                (c.sort.empty() ? "" : "&sort=" + c.sort + "&dir=" + c.dir);
        // Runs at least one page past the end. With 7 rows it asks for pages 1 to 5 while the last
        // page is 4; with no rows it asks for 1 and 2 while the last page is 1.
        for (int page = 1; page <= static_cast<int>(count) / 2 + 2; ++page) {
            const Reply r = admin.get(ask + "&page=" + std::to_string(page));
            ASSERT_EQ(r.status, 200) << what << ": " << r.body.dump();
            // Without a search `total` and `row_count` are the same; the search further down makes
            // them differ.
            EXPECT_EQ(r.body["total"], count) << what;
            EXPECT_EQ(r.body["row_count"], count) << what;
            EXPECT_EQ(r.body["last_page"], std::max<size_t>(1, (count + 1) / 2)) << what;
            EXPECT_EQ(r.body["totals"], whole["totals"]) << what;
            EXPECT_EQ(r.body["columns"], whole["columns"]) << what;
            EXPECT_EQ(r.body["title"], whole["title"]) << what;
            EXPECT_LE(r.body["data"].size(), 2u) << what;
            if (page > r.body["last_page"].get<int>()) {
                EXPECT_TRUE(r.body["data"].empty()) << what << " page " << page;
            }
            for (const json& row : r.body["data"]) joined.push_back(row);
        }
        // Comparing the joined pages catches a row that is skipped or repeated at a page boundary,
        // which the counts of the single pages would not show.
        EXPECT_EQ(joined, expected) << what;
    }

    // A search finds the rows holding the text; the totals and row count stay the period's.
    const std::string period = "/reports/sales-register?from=" + add_days(today, -400) + "&to=" + today;
    const json whole = run(admin, "sales-register");
    // The capitals are on purpose: the stored name is "chetan", so the search has to disregard
    // case.
    const Reply found = admin.get(period + "&page=1&search=CHETAN");
    ASSERT_EQ(found.status, 200) << found.body.dump();
    ASSERT_EQ(found.body["data"].size(), 1u) << found.body.dump();
    EXPECT_EQ(found.body["data"][0]["customer"], "chetan");
    EXPECT_EQ(found.body["total"], 1);
    EXPECT_EQ(found.body["row_count"], whole["rows"].size());
    EXPECT_EQ(found.body["totals"], whole["totals"]);
    // %25 arrives as a plain percent sign and must be looked for as such. Taken as an SQL wildcard
    // it would match every row.
    EXPECT_EQ(admin.get(period + "&page=1&search=%25").body["total"], 0);
    // An amount is found as the table shows it (the bill of 57 rupees).
    const json by_amount = admin.get(period + "&page=1&search=57").body["data"];
    // Looks for one fitting row rather than a row count, because "57" may also turn up in another
    // column's text.
    EXPECT_TRUE(std::any_of(by_amount.begin(), by_amount.end(), [](const json& row) { return row["net"] == 57; }))
        << by_amount.dump();

    EXPECT_EQ(run(admin, "sales-register")["rows"], whole["rows"]);
}

// A data folder whose bills were stored before the register kept its day totals gets them from
// its stored bills: the page's totals are the whole register's.
TEST_F(Reports, RegisterDayTotalsAreFilledFromTheStoredBills) {
    Api admin = shop->signed_in("admin@example.com");
    const std::string period = "/reports/sales-register?from=" + add_days(today, -400) + "&to=" + today;
    const json whole = admin.get(period).body["data"];
    ASSERT_FALSE(whole["rows"].empty());
    // Takes away the day totals with their triggers, and also the record that migration 1920 has
    // run. Without that last step migrate() would regard it as done and not build the table again.
    shop->store().write([](Db& db) {
        db.exec("DROP TRIGGER records_sale_register_ai; DROP TRIGGER records_sale_register_au; DROP TRIGGER "
                "records_sale_register_ad; DROP TABLE sale_register_days; DELETE FROM schema_migrations WHERE number = 1920;");
    });
    shop->store().migrate();
    const json page = admin.get(period + "&page=1").body;
    // `whole` was read before the totals were dropped, so the refilled ones are held against
    // figures they had no part in.
    EXPECT_EQ(page["totals"], whole["totals"]);
    EXPECT_EQ(page["row_count"], whole["rows"].size());
}

// A long report spreads over pages and keeps its first and its last row.
TEST(ReportPdf, ThreeHundredRowsReadBackWithTheFirstAndTheLast) {
    // `command -v` prints the program's path, or nothing when it is not installed; the test is
    // then skipped, not failed.
    if (command_output("command -v pdftotext").empty()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // A shop of its own, so the 300 batches do not end up in the reports of the shared one.
    SalesShop shop;
    const int64_t item = shop.add_record("items", 1, {{"name", "Aaa Pagecillin"}, {"is_active", true}});
    for (int i = 1; i <= 300; ++i) {
        char no[16];
        // The zero padding makes text order equal number order, with PG-002 before PG-010, so
        // PG-001 can be expected as the first row.
        std::snprintf(no, sizeof no, "PG-%03d", i);
        shop.add_record("batches", 1,
                        {{"item_id", item}, {"batch_no", no}, {"expiry_date", "2030-06-30"}, {"quantity", i}, {"purchase_rate", 2}},
                        1);
    }
    Api admin = shop.signed_in("admin@example.com");
    const json data = admin.get("/reports/stock-valuation").body["data"];
    // At least 300, since the shop may hold other stock besides these batches.
    ASSERT_GE(data["rows"].size(), 300u);
    auto pdf = admin.http.Get("/api/v1/reports/stock-valuation/pdf", admin.headers());
    ASSERT_TRUE(pdf);
    ASSERT_EQ(pdf->status, 200);
    const PdfReadBack back = read_pdf(pdf->body);
    EXPECT_GT(back.pages, 1);
    const json& first = data["rows"].front();
    const json& last = data["rows"].back();
    EXPECT_EQ(first["batch_no"], "PG-001");
    for (const json* row : {&first, &last}) {
        EXPECT_NE(back.text.find((*row)["item"].get<std::string>()), std::string::npos) << row->dump();
        EXPECT_NE(back.text.find((*row)["batch_no"].get<std::string>()), std::string::npos) << row->dump();
    }
    // Checked apart from the last row, which may belong to another item.
    EXPECT_NE(back.text.find("PG-300"), std::string::npos);
}

// A leading = or @ gets an apostrophe so that a spreadsheet shows the cell as text and does not
// calculate it. -12.50 also starts with a sign but is a number and stays as it is. Commas and
// quotes put the cell in quotes, with inner quotes doubled.
TEST(ReportCsvCell, GuardsFormulasAndQuotes) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {{"=2+3", "'=2+3"}, {"-12.50", "-12.50"}, {"@SUM(A1)", "'@SUM(A1)"},
                          {"a,b", "\"a,b\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""}, {"plain", "plain"}};
    for (const Case& c : cases) EXPECT_EQ(report_csv_cell(c.in), c.out) << c.in;
}

}  // namespace reports_test
