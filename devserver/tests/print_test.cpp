// Bill printing on the Shop Server: printer settings, the bill number series, the print-job
// log, sales read for reprints, and print templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "api_fixture.h"
#include "rules/bill_number.h"
#include "rules/print_templates.h"

namespace print_test {

using namespace devserver;
using namespace devserver::testing;

// The part after the comma is twelve characters long, padding included, and so meets the
// multiple-of-four rule that the image table at the end of this file checks.
const std::string kPng = "data:image/png;base64,iVBORw0KGgo=";

// Reads the settings column straight from the database, so a test compares what was saved and not
// what an endpoint chooses to show.
json stored_settings(DemoShop& shop) {
    return shop.store().read([&](Db& db) {
        auto s = db.prepare("SELECT settings FROM companies WHERE id = 1");
        s.step();
        return json::parse(s.text(0));
    });
}

// The invoice number lives inside the JSON body, hence json_extract. Returns 0 when no sale
// matches; a request built from that id would then fail with a less clear message, so check it
// first where it matters.
int64_t sale_id(DemoShop& shop, const std::string& invoice_no) {
    return shop.store().read([&](Db& db) {
        auto s = db.prepare("SELECT id FROM records WHERE collection = 'sales' AND json_extract(body, '$.invoice_no') = ?");
        s.bind(1, invoice_no);
        return s.step() ? s.int64(0) : int64_t{0};
    });
}

// Takes the next number of company 1 inside a store write, without creating a sale. Each call uses
// a number up, so the order of calls decides what a test sees.
std::string allocate(DemoShop& shop, const std::string& date) {
    return shop.store().write([&](Db& db) { return next_bill_no(db, 1, date); });
}

// Builds a complete template that the server accepts, so that a test can spoil or change one value
// at a time. The keys "custom" and "future" are there to show that the server keeps what it is
// given inside elements and options.
json bill_template(json extra = json::object()) {
    json t = {{"kind", "bill"},        {"name", "Counter bill"}, {"page_width_mm", 202}, {"page_height_mm", 140},
              {"page_css", "A4 portrait"}, {"elements", json::array({{{"id", "e1"}, {"type", "text"}, {"x", 1}, {"y", 1}, {"w", 10}, {"h", 4}, {"props", {{"text", "Hi"}, {"custom", {1, 2}}}}}})},
              {"options", {{"offset_x", 0.5}, {"offset_y", 0}, {"font_family", "mono"}, {"future", true}}}};
    // Replaces whole top-level keys and does not merge deeper: passing "options" would drop all
    // four default options.
    for (auto it = extra.begin(); it != extra.end(); ++it) t[it.key()] = it.value();
    return t;
}

TEST(PrinterSettings, WholeSettingsStoredBesideTheOtherKeysAndKeptByCompanySaves) {
    DemoShop shop;
    Api admin = shop.signed_in("admin");
    const json first = admin.get("/auth/me").body["company"]["settings"];
    for (const char* key : {"printers", "bill_format", "invoice_layout", "printer_paper_width", "invoice_footer"})
        EXPECT_TRUE(first.contains(key)) << "a fresh demo session carries " << key;

    Reply fresh = admin.get("/integrations/printers");
    ASSERT_EQ(fresh.status, 200) << fresh.body.dump();
    for (const char* key : {"mode", "paper", "printer_name", "host", "port", "auto_cut", "cut", "drawer", "drawer_pin",
                            "codepage", "feed_lines", "print_qr", "label_printer"})
        EXPECT_TRUE(fresh.body["data"].contains(key)) << key;
    EXPECT_EQ(fresh.body["data"]["mode"], "browser");

    // Taken before the first save, to show later that the paper width key beside "printers" was
    // left alone.
    const json before = stored_settings(shop);
    // Sends four of the keys; the answer holds the full set, with the rest filled from defaults.
    Reply saved = admin.put("/integrations/printers", {{"mode", "network"}, {"host", "127.0.0.1"}, {"port", 9101}, {"paper", 58}});
    ASSERT_EQ(saved.status, 200) << saved.body.dump();
    EXPECT_EQ(saved.body["data"]["port"], 9101);
    EXPECT_EQ(saved.body["data"]["drawer"], "cash") << "keys not sent take their defaults";

    // The bill format screen saves only its own keys: the printers survive it.
    ASSERT_EQ(admin.put("/company", {{"settings", {{"bill_format", {{"theme", "branded"}}}, {"invoice_layout", "a4"}}}}).status, 200);
    json after = stored_settings(shop);
    // Compared with the full answer of the earlier save, so a company save that replaced the
    // settings instead of merging them by key would fail here.
    EXPECT_EQ(after["printers"], saved.body["data"]);
    EXPECT_EQ(after["printer_paper_width"], before["printer_paper_width"]);
    EXPECT_EQ(admin.get("/integrations/printers").body["data"], saved.body["data"]);

    Reply me = admin.get("/auth/me");
    const json settings = me.body["company"]["settings"];
    for (const char* key : {"printers", "bill_format", "invoice_layout", "printer_paper_width", "invoice_footer"})
        EXPECT_TRUE(settings.contains(key)) << key;
    EXPECT_EQ(settings["printers"]["host"], "127.0.0.1");
}

TEST(PrinterSettings, RefusesBadValuesAndUsersWithoutTheRight) {
    DemoShop shop;
    Api admin = shop.signed_in("admin");
    // Compared again on the last line of the test: neither a refused value nor a refused user may
    // change the stored settings.
    const json before = stored_settings(shop);
    // Each body breaks one field and names it. The port "9100" is in range but is a string, and
    // "yes" is no boolean, so types are not converted. The blank host is sent together with
    // network mode, which needs an address to print to.
    const std::vector<std::pair<json, std::string>> cases = {
        {{{"mode", "serial"}}, "mode"},
        {{{"paper", 72}}, "paper"},
        {{{"port", 70000}}, "port"},
        {{{"port", 80}}, "port"},  // the host sends raw jobs to 9100-9199 only
        {{{"port", 9200}}, "port"},
        {{{"port", "9100"}}, "port"},
        {{{"auto_cut", "yes"}}, "auto_cut"},
        {{{"drawer_pin", 2}}, "drawer_pin"},
        {{{"mode", "network"}, {"host", "  "}}, "host"},
    };
    for (const auto& [body, field] : cases) {
        Reply r = admin.put("/integrations/printers", body);
        EXPECT_EQ(r.status, 422) << body.dump();
        EXPECT_TRUE(r.body["errors"].contains(field)) << r.body.dump();
    }
    // The cashier may not even read these settings. The value sent in the PUT is a plain mode
    // change, so the answer is about the user.
    Api cashier = shop.signed_in("cashier");
    EXPECT_EQ(cashier.get("/integrations/printers").status, 403);
    EXPECT_EQ(cashier.put("/integrations/printers", {{"mode", "direct"}}).status, 403);
    EXPECT_EQ(stored_settings(shop), before);
}

TEST(BillNumber, SeriesIsReadSetAndChecked) {
    DemoShop shop;
    Api admin = shop.signed_in("admin");
    Reply first = admin.get("/settings/bill-number");
    ASSERT_EQ(first.status, 200) << first.body.dump();
    EXPECT_EQ(first.body["data"]["reset"], "never");

    // The restart rule is saved with the company settings, not through the bill number endpoint,
    // which merely reports it as "reset".
    ASSERT_EQ(admin.put("/company", {{"settings", {{"bill_no_reset", "financial_year"}}}}).status, 200);
    // With next 42, five digits and the prefix "CM/", the number is padded to 00042 and the first
    // bill becomes CM/00042. Taking it moves the counter on, so the endpoint then reports 43.
    Reply set = admin.post("/settings/bill-number", {{"next", 42}, {"digits", 5}, {"prefix", "CM/"}});
    ASSERT_EQ(set.status, 200) << set.body.dump();
    EXPECT_EQ(set.body["data"], (json{{"next", 42}, {"digits", 5}, {"prefix", "CM/"}, {"reset", "financial_year"}}));
    EXPECT_EQ(admin.get("/settings/bill-number").body["data"]["next"], 42);
    EXPECT_EQ(allocate(shop, "2027-05-01"), "CM/00042");
    EXPECT_EQ(admin.get("/settings/bill-number").body["data"]["next"], 43);

    // Fractions and numeric strings are refused, and "next" may not be left out. Digits are tried
    // at 0 and 13. The first bad prefix has eleven letters, one over the limit of ten; the
    // accepted case further down uses ten rupee signs, which take 30 bytes in UTF-8.
    const std::vector<std::pair<json, std::string>> bad = {
        {{{"next", 0}, {"digits", 6}}, "next"},
        {{{"next", 1.5}, {"digits", 6}}, "next"},
        {{{"next", "7"}, {"digits", 6}}, "next"},
        {{{"digits", 6}}, "next"},
        {{{"next", 1}, {"digits", 0}}, "digits"},
        {{{"next", 1}, {"digits", 13}}, "digits"},
        {{{"next", 1}, {"digits", 6}, {"prefix", "ABCDEFGHIJK"}}, "prefix"},
        {{{"next", 1}, {"digits", 6}, {"prefix", 12}}, "prefix"},
    };
    for (const auto& [body, field] : bad) {
        Reply r = admin.post("/settings/bill-number", body);
        EXPECT_EQ(r.status, 422) << body.dump();
        EXPECT_TRUE(r.body["errors"].contains(field)) << r.body.dump();
    }
    // Ten characters are allowed, counted as characters, not bytes.
    EXPECT_EQ(admin.post("/settings/bill-number", {{"next", 1}, {"digits", 6}, {"prefix", "₹₹₹₹₹₹₹₹₹₹"}}).status, 200);
    EXPECT_EQ(shop.signed_in("cashier").post("/settings/bill-number", {{"next", 1}, {"digits", 6}}).status, 403);
}

// Uses bill dates on both sides of 1 April, the first day of the Indian financial year, with the
// restart rule on and off.
TEST(BillNumber, FinancialYearRestartOnlyWithTheRule) {
    // The bills of a case share one counter and are numbered in the order listed, so moving a row
    // changes the numbers expected after it.
    struct Case {
        const char* rule;
        std::vector<std::pair<const char*, const char*>> bills;  // date, expected number
    };
    // In the first case 1 April 2027 restarts at 000001 and 2 April takes 000002. The late bill of
    // 31 March then takes 000003 from the running series, because an older date does not move the
    // series back. 1 April 2028 opens a newer year and restarts it. Without the rule the same kind
    // of dates count straight on.
    const std::vector<Case> cases = {
        {"financial_year",
         {{"2027-03-30", "000001"}, {"2027-03-31", "000002"}, {"2027-04-01", "000001"}, {"2027-04-02", "000002"},
          {"2027-03-31", "000003"} /* a late entry of the old year does not restart again */, {"2028-04-01", "000001"}}},
        {"never", {{"2027-03-31", "000001"}, {"2027-04-01", "000002"}, {"2028-04-01", "000003"}}},
    };
    for (const auto& c : cases) {
        // A new shop for each case, so no counter or remembered year carries over from the case
        // before.
        DemoShop shop;
        Api admin = shop.signed_in("admin");
        ASSERT_EQ(admin.put("/company", {{"settings", {{"bill_no_reset", c.rule}}}}).status, 200);
        ASSERT_EQ(admin.post("/settings/bill-number", {{"next", 1}, {"digits", 6}}).status, 200);
        for (const auto& [date, expected] : c.bills) EXPECT_EQ(allocate(shop, date), expected) << c.rule << " " << date;
    }
}

TEST(BillNumber, ConcurrentBillsNeverShareANumber) {
    DemoShop shop;
    Api admin = shop.signed_in("admin");
    ASSERT_EQ(admin.post("/settings/bill-number", {{"next", 1}, {"digits", 4}, {"prefix", "T"}}).status, 200);
    constexpr int kThreads = 8, kEach = 25;
    // Sized before the threads start, and thread i appends to got[i] alone, so the results need no
    // lock and the store is the one thing the threads compete for.
    std::vector<std::vector<std::string>> got(kThreads);
    std::vector<std::thread> threads;
    // i is captured by value because the loop goes on changing it while the threads run; the rest
    // is shared by reference and outlives them, as they are joined below.
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < kEach; ++n) got[i].push_back(allocate(shop, "2027-06-01"));
        });
    // The lists may be read once all threads have ended.
    for (auto& t : threads) t.join();
    // A set drops duplicates, so a number given twice would leave fewer than 8 x 25 = 200 entries.
    std::set<std::string> all;
    for (const auto& list : got) all.insert(list.begin(), list.end());
    ASSERT_EQ(all.size(), size_t{kThreads * kEach}) << "a number was given twice";
    // Padding to four digits makes text order the same as number order. With 200 different
    // numbers, the first T0001 and the last T0200, there is no room for a gap.
    EXPECT_EQ(*all.begin(), "T0001");
    EXPECT_EQ(*all.rbegin(), "T0200") << "the numbers are consecutive";
}

TEST(PrintJobs, LifecycleStateRulesAndSummary) {
    DemoShop shop;
    Api cashier = shop.signed_in("cashier");
    // The user and created_at are forged on purpose; the server must put its own values in their
    // place. The payload, in contrast, must come back exactly as sent, since a reprint copies it.
    const json bill = {{"kind", "invoice"}, {"title", "Bill 000001"}, {"total_units", 1}, {"status", "printing"},
                       {"payload", {{"sale_id", 5}, {"format", "bill"}, {"copy", "original"}, {"kind", "gst"}}},
                       {"user", {{"name", "forged"}}}, {"created_at", "1999-01-01"}};
    Reply made = cashier.post("/print-jobs", bill);
    ASSERT_EQ(made.status, 201) << made.body.dump();
    const json job = made.body["data"];
    EXPECT_EQ(job["status"], "printing");
    EXPECT_EQ(job["done_units"], 0);
    EXPECT_EQ(job["user"]["name"], "Chetan Cashier") << "the server names the user";
    EXPECT_NE(job["created_at"], "1999-01-01");
    EXPECT_EQ(job["payload"], bill["payload"]);
    const std::string path = "/print-jobs/" + std::to_string(job["id"].get<int64_t>());

    // A second job with 40 units. Completing it must bring done_units to 40 although the request
    // sends only the status. It also stays behind as one of the two completed jobs counted further
    // down.
    Reply labels = cashier.post("/print-jobs", {{"kind", "barcode"}, {"title", "40 label(s)"}, {"total_units", 40}, {"status", "printing"}});
    const std::string labels_path = "/print-jobs/" + std::to_string(labels.body["data"]["id"].get<int64_t>());
    Reply done = cashier.put(labels_path, {{"status", "completed"}});
    ASSERT_EQ(done.status, 200);
    EXPECT_EQ(done.body["data"]["done_units"], 40);

    // state rules: {action, status before, answer}
    struct Step {
        const char* action;
        const char* before;
        int status;
        const char* after;
    };
    // Retry works from failed alone and leads to pending. Cancel works from pending, printing and
    // failed, but not from a finished or already cancelled job. A refused action answers 422 and
    // leaves the status as it was, so "after" equals "before" in those rows.
    const std::vector<Step> steps = {
        {"retry", "printing", 422, "printing"},    {"reprint", "printing", 422, "printing"},
        {"cancel", "printing", 200, "cancelled"},  {"cancel", "cancelled", 422, "cancelled"},
        {"retry", "cancelled", 422, "cancelled"},  {"retry", "failed", 200, "pending"},
        {"cancel", "pending", 200, "cancelled"},   {"cancel", "failed", 200, "cancelled"},
        {"cancel", "completed", 422, "completed"}, {"retry", "completed", 422, "completed"},
    };
    for (const auto& s : steps) {
        // A plain status update is accepted from whatever state the previous row left, even
        // completed or cancelled. That lets one job serve for the whole table.
        ASSERT_EQ(cashier.put(path, {{"status", s.before}, {"error", "Paper out"}}).status, 200);
        Reply r = cashier.post(path + "/" + s.action);
        EXPECT_EQ(r.status, s.status) << s.action << " from " << s.before << ": " << r.body.dump();
        // Stays empty if the job is missing from the list, which then fails the comparison.
        std::string now;
        // Read from the list and not from the action's answer, so that refused actions are checked
        // too. The reply is kept in a variable because the loop walks a reference into its body,
        // and a temporary would be gone before the loop starts.
        const Reply all = cashier.get("/print-jobs");
        for (const auto& row : all.body["data"])
            if (row["id"] == job["id"]) now = row["status"].get<std::string>();
        EXPECT_EQ(now, s.after) << s.action << " from " << s.before;
    }
    Reply failed = cashier.put(path, {{"status", "failed"}, {"error", "Paper out"}});
    EXPECT_EQ(failed.body["data"]["error"], "Paper out");

    // A reprint leaves the finished job as it was and answers a new one.
    ASSERT_EQ(cashier.put(path, {{"status", "completed"}}).status, 200);
    // The job is set to completed first because a reprint of a printing job is refused, as the
    // table shows. The copy gets its own id, the same payload and the status pending.
    Reply again = cashier.post(path + "/reprint");
    ASSERT_EQ(again.status, 201) << again.body.dump();
    EXPECT_NE(again.body["data"]["id"], job["id"]);
    EXPECT_EQ(again.body["data"]["payload"], bill["payload"]);
    EXPECT_EQ(again.body["data"]["status"], "pending");

    // The bill and the label job are completed, so the total is 2, and one row per page gives two
    // pages. The reprint made above is the single pending job in the summary.
    Reply list = cashier.get("/print-jobs?status=completed&per_page=1");
    ASSERT_EQ(list.status, 200) << list.body.dump();
    EXPECT_EQ(list.body["total"], 2);
    EXPECT_EQ(list.body["data"].size(), 1u);
    EXPECT_EQ(list.body["last_page"], 2);
    EXPECT_EQ(list.body["summary"]["completed"], 2) << "the summary counts every job, not the filtered page";
    EXPECT_EQ(list.body["summary"]["pending"], 1);
    EXPECT_EQ(list.body["summary"]["printing"], 0);
    EXPECT_EQ(list.body["summary"]["failed"], 0);

    // An unknown status and a body without any status are both refused.
    for (const json& body : {json{{"status", "lost"}}, json::object()})
        EXPECT_EQ(cashier.put(path, body).status, 422) << body.dump();
    EXPECT_EQ(cashier.post("/print-jobs", {{"title", "x"}}).status, 422);
    EXPECT_EQ(cashier.get("/print-jobs?status=lost").status, 422);
    EXPECT_EQ(cashier.get("/print-jobs?per_page=0").status, 422);
}

TEST(PrintJobs, ScopedToCompanyAndBranchAndReprintsNeedTheRightsOfWhatTheyPrint) {
    DemoShop shop;
    Api admin = shop.signed_in("admin");
    // Created as failed, so that a retry is allowed by its state and a refusal below can only come
    // from the branch or the user's rights.
    const json bill = {{"kind", "invoice"}, {"title", "Bill 7"}, {"status", "failed"}, {"error", "x"}, {"payload", {{"sale_id", 1}}}};
    Reply made = admin.post("/print-jobs", bill);
    ASSERT_EQ(made.status, 201);
    const std::string path = "/print-jobs/" + std::to_string(made.body["data"]["id"].get<int64_t>());

    // The same user signed in again, now with a header that selects branch 2. A job of another
    // branch is missing from the list and answers 404, as if it did not exist.
    Api other_branch = shop.signed_in("admin");
    other_branch.extra.emplace("X-Branch-Id", "2");
    EXPECT_EQ(other_branch.get("/print-jobs").body["total"], 0);
    EXPECT_EQ(other_branch.put(path, {{"status", "completed"}}).status, 404);
    EXPECT_EQ(other_branch.post(path + "/retry").status, 404);

    // Holds the right to print labels and nothing else. This user sees the invoice job in the
    // queue but may not send it to print again.
    shop.add_user("labels@example.com", {"labels.print"});
    Api labeller = shop.signed_in("labels@example.com");
    EXPECT_EQ(labeller.get("/print-jobs").body["total"], 1) << "every signed-in user sees the queue";
    EXPECT_EQ(labeller.post(path + "/retry").status, 403);
    // A reprint needs a finished job. Completing it first makes the 403 below a matter of rights
    // and not of state.
    ASSERT_EQ(admin.put(path, {{"status", "completed"}}).status, 200);
    EXPECT_EQ(labeller.post(path + "/reprint").status, 403);
    Reply after = admin.get("/print-jobs");
    EXPECT_EQ(after.body["total"], 1) << "a refused reprint makes no job";
    EXPECT_EQ(after.body["data"][0]["status"], "completed") << "a refused action changes nothing";

    // The same user may retry and reprint a barcode job, so the right needed follows from the kind
    // of job.
    Reply own = labeller.post("/print-jobs", {{"kind", "barcode"}, {"title", "2 label(s)"}, {"status", "failed"}});
    const std::string labels = "/print-jobs/" + std::to_string(own.body["data"]["id"].get<int64_t>());
    EXPECT_EQ(labeller.post(labels + "/retry").status, 200);
    ASSERT_EQ(labeller.put(labels, {{"status", "completed"}}).status, 200);
    shop.add_user("viewer@example.com", {"sales.view"});
    Api viewer = shop.signed_in("viewer@example.com");
    EXPECT_EQ(viewer.post(labels + "/reprint").status, 403) << "labels again need the right to print labels";
    // The job is completed by now, and a retry from completed would answer 422 to a user with the
    // right. The 403 shows that rights are checked before the state.
    EXPECT_EQ(viewer.post(labels + "/retry").status, 403);
    EXPECT_EQ(labeller.post(labels + "/reprint").status, 201);
    // This Api never signed in and so sends no token: 401, not 403.
    EXPECT_EQ(Api(shop.port()).get("/print-jobs").status, 401);
}

TEST(SalesForPrinting, SeededBillsReadAndPrintCounted) {
    DemoShop shop;
    Api cashier = shop.signed_in("cashier");
    const int64_t cash = sale_id(shop, "SALE-DEMO-0001");
    // sale_id() gives 0 for a missing sale, so stop here if the seed has no such bill.
    ASSERT_GT(cash, 0);
    Reply sale = cashier.get("/sales/" + std::to_string(cash));
    ASSERT_EQ(sale.status, 200) << sale.body.dump();
    const json s = sale.body["data"];
    EXPECT_FALSE(s["bill_no"].is_null());
    // Read as 0 before anything is printed; just the /printed calls below raise it.
    EXPECT_EQ(s["print_count"], 0);
    // A set folds lines with the same rate together, so the check is which rates occur, not how
    // many lines there are. 5 and 12 are exact as doubles, so plain equality works.
    std::set<double> rates;
    for (const auto& line : s["items"]) rates.insert(line["gst_rate"].get<double>());
    EXPECT_EQ(rates, (std::set<double>{5, 12}));
    EXPECT_EQ(s["payments"][0]["mode"], "cash");

    // The second seeded bill carries the integrated tax alone, which gives the print layout an
    // example without the central share.
    const json igst = cashier.get("/sales/" + std::to_string(sale_id(shop, "SALE-DEMO-0002"))).body["data"];
    EXPECT_GT(igst["igst"].get<double>(), 0);
    EXPECT_EQ(igst["cgst"].get<double>(), 0);
    const json quote = cashier.get("/sales/" + std::to_string(sale_id(shop, "QTN-DEMO-0001"))).body["data"];
    EXPECT_EQ(quote["status"], "cancelled");
    EXPECT_TRUE(quote["bill_no"].is_null()) << "a quotation takes no bill number";
    // A bill with twelve lines, for printing more than a few rows.
    EXPECT_EQ(cashier.get("/sales/" + std::to_string(sale_id(shop, "SALE-DEMO-0003"))).body["data"]["items"].size(), 12u);

    // Each accepted call adds one to the count, whichever copy is named. The unknown copy is
    // refused without counting, so the sale still shows 2 afterwards.
    const std::string printed = "/sales/" + std::to_string(cash) + "/printed";
    EXPECT_EQ(cashier.post(printed, {{"copy", "original"}}).body["data"]["print_count"], 1);
    EXPECT_EQ(cashier.post(printed, {{"copy", "duplicate"}}).body["data"]["print_count"], 2);
    EXPECT_EQ(cashier.post(printed, {{"copy", "triplicate"}}).status, 422);
    EXPECT_EQ(cashier.get("/sales/" + std::to_string(cash)).body["data"]["print_count"], 2);
    EXPECT_EQ(cashier.get("/sales/999999").status, 404);
    // The store user may neither read the sale nor record a print of it.
    EXPECT_EQ(shop.signed_in("store").get("/sales/" + std::to_string(cash)).status, 403);
    EXPECT_EQ(shop.signed_in("store").post(printed, {{"copy", "original"}}).status, 403);
}

TEST(PrintTemplates, CrudKeepsElementsAndOneDefaultPerKind) {
    DemoShop shop;
    Api admin = shop.signed_in("admin");
    // The first default bill template. The later steps take the flag away from it and give it
    // back.
    Reply a = admin.post("/print-templates", bill_template({{"is_default", true}}));
    ASSERT_EQ(a.status, 201) << a.body.dump();
    EXPECT_EQ(a.body["data"]["elements"], bill_template()["elements"]) << "elements are kept as given";
    EXPECT_EQ(a.body["data"]["options"]["future"], true);
    const std::string a_path = "/print-templates/" + std::to_string(a.body["data"]["id"].get<int64_t>());
    // A default of another kind, made before the second bill default, so that clearing the old
    // default across all kinds would show up.
    Reply label = admin.post("/print-templates", bill_template({{"kind", "label"}, {"is_default", true}, {"page_css", "50mm 25mm"}}));
    ASSERT_EQ(label.status, 201);
    Reply b = admin.post("/print-templates", bill_template({{"name", "Second"}, {"is_default", true}}));
    ASSERT_EQ(b.status, 201);

    EXPECT_EQ(admin.get(a_path).body["data"]["is_default"], false) << "a new default clears the old one";
    Reply labels = admin.get("/print-templates?kind=label");
    ASSERT_EQ(labels.body["data"].size(), 1u);
    EXPECT_EQ(labels.body["data"][0]["is_default"], true) << "only templates of the same kind";
    // Both bill templates are still there: losing the default flag does not remove a template.
    EXPECT_EQ(admin.get("/print-templates?kind=bill").body["data"].size(), 2u);

    // An update moves the default just as a create does: template a takes it back and b loses it.
    ASSERT_EQ(admin.put(a_path, bill_template({{"name", "Renamed"}, {"is_default", true}})).status, 200);
    EXPECT_EQ(admin.get("/print-templates/" + std::to_string(b.body["data"]["id"].get<int64_t>())).body["data"]["is_default"], false);

    Api cashier = shop.signed_in("cashier");
    // The cashier may read a template, which printing needs, but not create, change or delete one.
    EXPECT_EQ(cashier.get(a_path).body["data"]["name"], "Renamed") << "printing reads templates";
    EXPECT_EQ(cashier.post("/print-templates", bill_template()).status, 403);
    EXPECT_EQ(cashier.put(a_path, bill_template()).status, 403);
    EXPECT_EQ(cashier.del(a_path).status, 403);
    EXPECT_EQ(admin.del(a_path).status, 200);
    EXPECT_EQ(admin.get(a_path).status, 404);
    EXPECT_EQ(admin.put(a_path, bill_template()).status, 404);
}

TEST(PrintTemplates, RefusesValuesThatCouldEscapeThePage) {
    DemoShop shop;
    Api admin = shop.signed_in("admin");
    // An elements array with one image whose source is the given text. It stands at index 0, which
    // is why the errors name elements.0.props.src.
    auto image = [](const std::string& src) {
        return json::array({{{"id", "e1"}, {"type", "image"}, {"x", 0}, {"y", 0}, {"w", 5}, {"h", 5}, {"props", {{"src", src}}}}});
    };
    // Each row replaces one value of a valid template, so the named field is the sole reason for
    // the refusal. The page_css rows try to close the CSS rule and add their own. The image rows
    // try a remote address, SVG, a quote that would end the attribute, a script address and HTML.
    const std::vector<std::pair<json, std::string>> bad = {
        {{{"page_css", "A4; } body{display:none} {"}}, "page_css"},
        {{{"page_css", "A4 sideways"}}, "page_css"},
        {{{"page_css", "80mm 210mm;x"}}, "page_css"},
        {{{"background", "https://example.com/bill.png"}}, "background"},
        {{{"background", "data:image/svg+xml;base64,PHN2Zz4="}}, "background"},
        {{{"background", "data:image/png;base64,abc\"); x"}}, "background"},
        {{{"elements", image("javascript:alert(1)")}}, "elements.0.props.src"},
        {{{"elements", image("data:text/html;base64,PGI+")}}, "elements.0.props.src"},
        {{{"kind", "poster"}}, "kind"},
        {{{"name", " "}}, "name"},
        {{{"page_width_mm", 0}}, "page_width_mm"},
        {{{"background_opacity", 2}}, "background_opacity"},
        {{{"elements", "many"}}, "elements"},
    };
    for (const auto& [extra, field] : bad) {
        Reply r = admin.post("/print-templates", bill_template(extra));
        EXPECT_EQ(r.status, 422) << extra.dump();
        EXPECT_TRUE(r.body["errors"].contains(field)) << extra.dump() << " " << r.body.dump();
    }
    // Has to run before the accepted templates below are created: it shows that none of the
    // refused ones was stored.
    EXPECT_EQ(admin.get("/print-templates").body["data"].size(), 0u);
    // An empty page size is allowed, as are a named size with orientation and two lengths in mm.
    // An image source may be the bare word "logo" as well as an embedded image.
    for (const json& ok : {json{{"page_css", ""}}, json{{"page_css", "A5 landscape"}}, json{{"page_css", "254mm 152mm"}},
                           json{{"background", kPng}}, json{{"elements", image("logo")}}, json{{"elements", image(kPng)}}})
        EXPECT_EQ(admin.post("/print-templates", bill_template(ok)).status, 201) << ok.dump();

    // The same rules for the bill format's logo and accent colour.
    for (const auto& [format, field] : std::vector<std::pair<json, std::string>>{
             {{{"logo", "http://x/logo.png"}}, "settings.bill_format.logo"},
             {{{"accent", "red;background:url(x)"}}, "settings.bill_format.accent"}}) {
        // The errors carry the full path from "settings" down, not the short key that was sent.
        Reply r = admin.put("/company", {{"settings", {{"bill_format", format}}}});
        EXPECT_EQ(r.status, 422) << format.dump();
        EXPECT_TRUE(r.body["errors"].contains(field)) << r.body.dump();
    }
    EXPECT_EQ(admin.put("/company", {{"settings", {{"bill_format", {{"logo", kPng}, {"accent", "#AA0033"}}}}}}).status, 200);
}

// Calls the two checks directly, without a shop or a request, so more spellings can be tried than
// through the endpoints.
TEST(PrintSafety, PageSizeAndImageTables) {
    // Names match in any case, and lengths must be two values in mm, decimals allowed. The whole
    // text has to match: "A4" passes, but one trailing space or semicolon makes it fail, as does a
    // single length or a unit other than mm.
    const std::vector<std::pair<std::string, bool>> pages = {
        {"", true},           {"A4", true},          {"a5 landscape", true}, {"letter portrait", true},
        {"254mm 152mm", true}, {"80.5mm 210mm", true}, {"A4 ", false},        {"A4;", false},
        {"10cm 5cm", false},  {"mm mm", false},       {"50mm", false},       {"50mm 25mm }", false},
    };
    for (const auto& [css, ok] : pages) EXPECT_EQ(safe_page_css(css), ok) << '"' << css << '"';
    // PNG, JPEG and WebP pass, GIF does not. "/9j" is three characters long and fails, while
    // "/9j/4A==" has eight and passes. Padding may stand only at the end, an empty image is
    // refused, and the "data:" prefix must be in lower case.
    const std::vector<std::pair<std::string, bool>> images = {
        {kPng, true},
        {"data:image/jpeg;base64,/9j", false},  // length not a multiple of four
        {"data:image/jpeg;base64,/9j/4A==", true},
        {"data:image/webp;base64,UklG", true},
        {"data:image/gif;base64,R0lG", false},
        {"data:image/png;base64,", false},
        {"data:image/png;base64,AA==AA==", false},
        {"DATA:image/png;base64,AAAA", false},
    };
    for (const auto& [url, ok] : images) EXPECT_EQ(safe_image_data_url(url), ok) << url;
}

}  // namespace print_test
