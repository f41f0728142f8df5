// The report-printing list: every report a menu opens answers, the computed ones filter by
// what they are sent, rights and bad parameters are refused, and the CSV is the table's.
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "sales_support.h"
#include "rules/report_printing.h"

namespace report_printing_test {

using namespace devserver;
using namespace devserver::testing;

// Anything that is not a number, null included, counts as zero, so a sum over report cells does
// not throw on an empty one.
double num(const json& v) { return v.is_number() ? v.get<double>() : 0.0; }

class ReportPrinting : public ::testing::Test {
protected:
    // One shop serves the whole suite and is set up once. A test that changed its data would alter
    // what the others count.
    static inline std::unique_ptr<SalesShop> shop;
    static inline std::string today;
    static inline int64_t admin_id = 0, viewer_id = 0;

    static int64_t user_id(const std::string& email) {
        return shop->store().read([&](Db& db) {
            auto s = db.prepare("SELECT id FROM users WHERE email = ?");
            s.bind(1, email);
            // Zero stands for no such user.
            return s.step() ? s.int64(0) : int64_t{0};
        });
    }

    static void SetUpTestSuite() {
        shop = std::make_unique<SalesShop>();
        // The three accounts differ only in their right: one views reports, one has the financial
        // reports, and one can sell but has no report right at all.
        shop->add_user("viewer@example.com", {"reports.view"});
        shop->add_user("books@example.com", {"reports.financial"});
        shop->add_user("clerk@example.com", {"sales.create"});
        admin_id = user_id("admin@example.com");
        viewer_id = user_id("viewer@example.com");
        today = shop->shop_now().today;
        // The name starts like a spreadsheet formula so that the CSV test has something to guard,
        // and the missing address gives that row an empty last cell.
        shop->add_record("customers", 1, {{"name", "=2+3"}, {"phone", "98450 00001"}, {"is_active", true}});
        Api admin = shop->signed_in("admin@example.com");
        // Two bills at 56 a unit: two units for 112 without a customer, and one unit for 56 that
        // is given to Ravi Kumar below. The differing ids keep them apart as two bills.
        json walk_in = bill(uuid_of(31), json::array({line(shop->item, shop->batch_b, 2)}), 112);
        json ravi = bill(uuid_of(32), json::array({line(shop->item, shop->batch_b, 1)}), 56);
        ravi["customer_id"] = shop->customer;
        ravi["customer_name"] = "Ravi Kumar";
        // Goes through pointers so that the date is written into the bills themselves. Both get
        // the shop's own date, because run() asks for that one day.
        for (json* b : {&walk_in, &ravi}) {
            (*b)["bill_date"] = today;
            const Reply r = admin.post("/sales", *b);
            ASSERT_LT(r.status, 300) << r.body.dump();
        }
    }
    static void TearDownTestSuite() { shop.reset(); }

    // Limits a report to today. Further parameters are appended as they are, so the query has to
    // begin with "&". The status check is an EXPECT because an ASSERT cannot be used in a function
    // that returns a value.
    static json run(Api& api, const std::string& key, const std::string& query = "") {
        const Reply r = api.get("/samarth-reports/" + key + "?from=" + today + "&to=" + today + query);
        EXPECT_EQ(r.status, 200) << key << ": " << r.body.dump();
        return r.body["data"];
    }
};

TEST_F(ReportPrinting, EveryListedReportOfTheMenusAnswers) {
    Api admin = shop->signed_in("admin@example.com");
    const json list = admin.get("/samarth-reports").body["data"];
    const json stored = json::parse(sm_reports_json());
    // Equal sizes mean that the administrator is shown the whole stored list, with nothing
    // filtered out by rights.
    ASSERT_EQ(list.size(), stored.size());
    EXPECT_EQ(list[0]["group"], "Master Reports");
    EXPECT_EQ(list.back()["group"], "Other reports");
    int computed = 0;
    for (const json& r : list) {
        const std::string key = r["key"];
        const Reply reply = admin.get("/samarth-reports/" + key);
        ASSERT_EQ(reply.status, 200) << key << ": " << reply.body.dump();
        const json d = reply.body["data"];
        EXPECT_EQ(d["key"], key);
        EXPECT_EQ(d["title"], r["label"]);
        EXPECT_TRUE(d["rows"].is_array() && d["columns"].is_array()) << key;
        // A report that is not computed still answers 200 with its title and columns, but must say
        // so in its note and have no rows. The others are counted.
        if (d.value("note", "") == "Not computed by the development server.") EXPECT_TRUE(d["rows"].empty()) << key;
        else ++computed;
    }
    // A lower bound, so new computed reports can be added freely, while a computed one that falls
    // back to the note may bring the count below it.
    EXPECT_GE(computed, 13);
    EXPECT_EQ(admin.get("/samarth-reports/no-such-report").status, 404);
}

TEST_F(ReportPrinting, RightsDecideWhatIsListedAndRun) {
    Api viewer = shop->signed_in("viewer@example.com");
    Api books = shop->signed_in("books@example.com");
    Api clerk = shop->signed_in("clerk@example.com");
    const auto keys = [](Api& api) {
        std::set<std::string> out;
        // Kept in a variable, because looping over a part of a temporary reply would read it after
        // it is gone.
        const Reply list = api.get("/samarth-reports");
        for (const json& r : list.body["data"]) out.insert(r["key"].get<std::string>());
        return out;
    };
    const std::set<std::string> seen = keys(viewer), all = keys(books);
    EXPECT_TRUE(seen.count("sales-register"));
    EXPECT_FALSE(seen.count("ledger"));
    EXPECT_FALSE(seen.count("trial-balance"));
    EXPECT_TRUE(all.count("ledger") && all.count("sales-register"));
    for (const char* key : {"ledger", "trial-balance", "interest-calculation", "purchase-over-amount"}) {
        EXPECT_EQ(viewer.get(std::string("/samarth-reports/") + key).status, 403) << key;
        // The CSV form is tried as well, so that an export does not give out what the page
        // refuses.
        EXPECT_EQ(viewer.get(std::string("/samarth-reports/") + key + "?format=csv").status, 403) << key;
        EXPECT_EQ(books.get(std::string("/samarth-reports/") + key).status, 200) << key;
    }
    EXPECT_EQ(books.get("/samarth-reports/sales-register").status, 200);
    EXPECT_EQ(clerk.get("/samarth-reports").status, 403);
    EXPECT_EQ(clerk.get("/samarth-reports/sales-register").status, 403);

    // The users filter reads /users: a report user gets names and ids, nothing more.
    for (Api* api : {&viewer, &books}) {
        const Reply users = api->get("/users?per_page=200");
        ASSERT_EQ(users.status, 200) << users.body.dump();
        ASSERT_FALSE(users.body["data"].empty());
        for (const json& u : users.body["data"]) {
            // Exactly two fields, and the next check names them, so an added field such as an
            // e-mail address would fail here.
            EXPECT_EQ(u.size(), 2u) << u.dump();
            EXPECT_TRUE(u.contains("id") && u.contains("name")) << u.dump();
        }
    }
    EXPECT_EQ(clerk.get("/users").status, 403);
}

TEST_F(ReportPrinting, BadParametersAreRefusedOnTheirNameAndChangeNothing) {
    Api admin = shop->signed_in("admin@example.com");
    struct Case {
        std::string query, field;
    };
    // Each query is paired with the field that must carry the error. Numbers are tried just
    // outside a limit, such as days 0 and 3651 or limit 1001, and in forms like 1e3. A reversed
    // date range is blamed on its end.
    const Case cases[] = {
        {"days=1;drop", "days"},         {"days=0", "days"},
        {"days=3651", "days"},           {"days=abc", "days"},
        {"rate=101", "rate"},            {"rate=-1", "rate"},
        {"amount=-5", "amount"},         {"amount=1e3", "amount"},
        {"limit=0", "limit"},            {"limit=1001", "limit"},
        {"users[]=x", "users"},          {"users[]=999999", "users"},
        {"from=2024-05-01&to=2024-04-01", "to"},
        {"to=2024-01-01';drop table records;--", "to"},
        {"schedule=Z", "schedule"},      {"type=vendor", "type"},
        {"supplier_id=999999", "supplier_id"}, {"customer_id=abc", "customer_id"},
        {"item_id=0", "item_id"},        {"account_id=999999", "account_id"},
        {"format=xls", "format"},
    };
    // Counted before and after the refused requests, two of which carry SQL text, to show that the
    // bills are still there.
    const size_t before = run(admin, "sales-register")["rows"].size();
    for (const Case& c : cases) {
        const Reply r = admin.get("/samarth-reports/list-of-items-expiring?" + c.query);
        EXPECT_EQ(r.status, 422) << c.query << ": " << r.body.dump();
        EXPECT_TRUE(r.body["errors"].contains(c.field)) << c.query << ": " << r.body.dump();
    }
    std::string many;
    // Makes 201 ids, one more than allowed. The expected message is the one about the count, so
    // that has to be checked before an unknown id is reported. The first "&" is cut off below
    // because "?" stands there already.
    for (int i = 1; i <= 201; ++i) many += "&users[]=" + std::to_string(i);
    const Reply too_many = admin.get("/samarth-reports/sales-register?" + many.substr(1));
    EXPECT_EQ(too_many.status, 422);
    EXPECT_EQ(too_many.body["message"], "Choose at most 200 users.");
    EXPECT_EQ(run(admin, "sales-register")["rows"].size(), before);
}

TEST_F(ReportPrinting, ComputedReportsFollowTheirFilters) {
    Api admin = shop->signed_in("admin@example.com");
    // The suite's two bills (one for Ravi Kumar) among whatever the demo shop sold today.
    const json all = run(admin, "sales-register");
    const json ravi = run(admin, "sales-register", "&customer_id=" + std::to_string(shop->customer));
    ASSERT_EQ(ravi["rows"].size(), 1u) << ravi.dump();
    EXPECT_EQ(ravi["rows"][0]["customer"], "Ravi Kumar");
    EXPECT_NEAR(num(ravi["totals"]["net"]), 56, 0.005);
    const json mine = run(admin, "sales-register", "&users[]=" + std::to_string(admin_id));
    // A range and not an exact number, since the demo shop may have bills of its own today: at
    // least the suite's two, at most all of them.
    EXPECT_GE(mine["rows"].size(), 2u);
    EXPECT_LE(mine["rows"].size(), all["rows"].size());
    // The viewer has sold nothing, so a user filter that was ignored would show up here as rows.
    EXPECT_EQ(run(admin, "sales-register", "&users[]=" + std::to_string(viewer_id))["rows"].size(), 0u);

    // Hour-wise figures add up to the day's bills.
    const json daily = run(admin, "daily-sales-report");
    ASSERT_TRUE(daily["hours"].is_array()) << daily.dump();
    double bills = 0, amount = 0;
    for (const json& h : daily["hours"]) {
        bills += num(h["bills"]);
        amount += num(h["amount"]);
        EXPECT_EQ(h["start_time"].get<std::string>().size(), 5u) << h.dump();
    }
    // Bill counts are whole numbers and can be compared exactly even as doubles. The amounts are
    // sums of fractions and get a small tolerance.
    EXPECT_EQ(bills, num(daily["totals"]["bills"]));
    EXPECT_NEAR(amount, num(daily["totals"]["amount"]), 0.005);

    EXPECT_EQ(run(admin, "top-item-sales-qnty-value", "&limit=1")["rows"].size(), 1u);
    EXPECT_EQ(run(admin, "sales-report-detailed")["columns"].size(), 9u);
    EXPECT_FALSE(run(admin, "interest-calculation", "&rate=12")["note"].get<std::string>().empty());
    // The expiring list reaches the batch of January 2030 only with enough days.
    const auto has_batch = [](const json& d, const std::string& no) {
        for (const json& row : d["rows"])
            if (row["batch_no"] == no) return true;
        return false;
    };
    EXPECT_FALSE(has_batch(run(admin, "list-of-items-expiring", "&days=30"), "TA-1"));
    // 1500 days is a little over four years. The pair of calls shows that the number of days moves
    // the end of the list, where one call alone could pass with a fixed period.
    EXPECT_TRUE(has_batch(run(admin, "list-of-items-expiring", "&days=1500"), "TA-1"));
    // Sent without an account, which is not an error: the report answers with no rows and a note
    // on what to choose.
    const json ledger = run(admin, "ledger");
    EXPECT_TRUE(ledger["rows"].empty());
    EXPECT_EQ(ledger["note"], "Choose an account and press Generate.");
}

TEST_F(ReportPrinting, CsvIsTheTableWithFormulasGuarded) {
    Api admin = shop->signed_in("admin@example.com");
    // Uses the HTTP client itself, since the answer is CSV text and not JSON. The full path and
    // the sign-in headers must then be given by hand.
    auto csv = admin.http.Get("/api/v1/samarth-reports/patient-master?format=csv", admin.headers());
    ASSERT_TRUE(csv);
    ASSERT_EQ(csv->status, 200);
    // The text must begin with the UTF-8 byte order mark, by which spreadsheets recognise the
    // encoding, and then the column titles. Searching backwards from position 0 can match only at
    // the start.
    EXPECT_EQ(csv->body.rfind("\xEF\xBB\xBF" "Patient,Phone,Address\r\n", 0), 0u) << csv->body;
    // The apostrophe in front makes a spreadsheet show =2+3 as text instead of working it out. The
    // comma before the line end is the empty address.
    EXPECT_NE(csv->body.find("\r\n'=2+3,98450 00001,\r\n"), std::string::npos) << csv->body;
    EXPECT_EQ(csv->body.substr(csv->body.size() - 2), "\r\n");
    EXPECT_NE(csv->get_header_value("Content-Disposition").find("patient-master.csv"), std::string::npos);
}

}  // namespace report_printing_test
