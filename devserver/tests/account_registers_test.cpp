// The two registers of the books (cheque refunds, opening bills) and the Tally file: what is
// refused, what each entry posts and how a cancel or delete takes it back, and who may call.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "api_fixture.h"
#include "test_support.h"

namespace account_registers_test {

using namespace devserver;
using namespace devserver::testing;

// Drives the cheque refund, opening bill and Tally export endpoints over HTTP against one demo
// shop, then reads the tables by SQL to see what each call did to the books. The suite set-up
// makes the shop, its parties and the users with single rights once, and the tests share them.
// Rows one test posts stay for the next, so balances are compared with a figure taken just before
// the step under test. API amounts are rupees and the tables hold paise, so 1200.5 sent must
// appear as 120050.
class BookRegisters : public ::testing::Test {
protected:
    // Static because gtest builds a new fixture object for each test while the shop has to outlive
    // them all; it is released in TearDownTestSuite.
    static inline std::unique_ptr<DemoShop> shop;
    // Record ids, zero until the suite set-up fills them. The first two belong to company 1, the
    // third to company 2, so that an id which exists but belongs elsewhere can be tried.
    static inline int64_t customer = 0, supplier = 0, other_customer = 0;

    static void SetUpTestSuite() {
        shop = std::make_unique<DemoShop>([](Options& o) { o.seed = "demo-two-companies"; });
        customer = shop->add_record("customers", 1, {{"name", "Refund Patient"}, {"is_active", true}});
        // The ampersand is deliberate test data: the Tally test looks for it in escaped form, so a
        // plainer name here would leave that check without a subject.
        supplier = shop->add_record("suppliers", 1, {{"name", "A&B / Sons"}, {"is_active", true}});
        other_customer = shop->add_record("customers", 2, {{"name", "Elsewhere Patient"}, {"is_active", true}});
        // Each of the three users holds exactly one right, so a status in the rights test can be
        // traced to that right alone.
        shop->add_user("viewer@example.com", {"accounts.view"});
        shop->add_user("clerk@example.com", {"accounts.voucher"});
        shop->add_user("einvoice@example.com", {"einvoice.manage"});
    }
    static void TearDownTestSuite() { shop.reset(); }

    // Reads the first column of the first row. SUM over no rows is NULL in SQL, and that is turned
    // into 0 so a party with no postings has a balance of 0.
    static int64_t scalar(const std::string& sql, const std::vector<SqlValue>& values = {}) {
        return shop->store().read([&](Db& db) {
            auto s = db.prepare(sql);
            s.bind_all(values);
            s.step();
            return s.is_null(0) ? int64_t{0} : s.int64(0);
        });
    }
    // The party's balance in the books, in paise (Dr positive).
    static int64_t balance(const std::string& type, int64_t id) {
        // The sum takes in every line of the party's account without looking at the state of the
        // voucher, so a cancelled entry returns the balance only if its lines net to nothing.
        return scalar(
            "SELECT SUM(l.debit - l.credit) FROM voucher_lines l JOIN accounts a ON a.id = l.account_id "
            "WHERE a.party_type = ? AND a.party_id = ?",
            {type, id});
    }
    // Debits and credits of every voucher posted for a register entry agree.
    static void expect_balanced(const std::string& reference_type, int64_t id) {
        // Counts the vouchers that do not balance and wants none. An entry without any voucher
        // passes too, which is why the callers check the posted amounts beside this call.
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM vouchers v WHERE v.reference_type = ? AND v.reference_id = ? AND "
                         "(SELECT SUM(debit) - SUM(credit) FROM voucher_lines WHERE voucher_id = v.id) <> 0",
                         {reference_type, id}),
                  0);
    }
    static std::string today() { return shop->shop_now().today; }
};

// Starts from one valid refund and one valid bill and spoils them case by case, so the 422 has to
// name the spoiled field and not just refuse the body.
TEST_F(BookRegisters, RefusesWhatAnEntryCannotHoldAndWritesNothing) {
    Api admin = shop->signed_in("admin@example.com");
    const json refund = {{"customer_id", customer}, {"amount", 500}, {"cheque_no", "000123"}, {"entry_date", today()}};
    const json bill = {{"bill_type", "purchase"}, {"party_id", supplier}, {"bill_no", "P-1"}, {"bill_date", today()}, {"amount", 500}};
    struct Case {
        const char* what;
        const char* path;
        json body;
        const char* field;
    };
    // Takes the body by value, so the valid originals stay as they are and calls can be nested:
    // the inner call makes the bill a sales bill, the outer one swaps the party.
    auto with = [](json body, const char* key, json value) {
        body[key] = std::move(value);
        return body;
    };
    // A nullptr value sends the key with JSON null rather than leaving it out. 2027-02-30 has the
    // right shape but is no calendar day, and "1,200" is text with a grouping comma, which must
    // not be read as 1 or 1200.
    const Case cases[] = {
        {"refund of 0", "/cheque-refunds", with(refund, "amount", 0), "amount"},
        {"refund of \"1,200\"", "/cheque-refunds", with(refund, "amount", "1,200"), "amount"},
        {"refund below 0", "/cheque-refunds", with(refund, "amount", -5), "amount"},
        {"refund without amount", "/cheque-refunds", with(refund, "amount", nullptr), "amount"},
        {"refund to a supplier's id", "/cheque-refunds", with(refund, "customer_id", supplier + 100000), "customer_id"},
        {"refund to another company's patient", "/cheque-refunds", with(refund, "customer_id", other_customer), "customer_id"},
        {"refund on no date", "/cheque-refunds", with(refund, "entry_date", "2027-02-30"), "entry_date"},
        {"refund with a bad cheque date", "/cheque-refunds", with(refund, "cheque_date", "15/01/2027"), "cheque_date"},
        {"bill of 0", "/opening-bills", with(bill, "amount", 0), "amount"},
        {"bill of \"1,200\"", "/opening-bills", with(bill, "amount", "1,200"), "amount"},
        {"purchase bill of a customer", "/opening-bills", with(bill, "party_id", customer), "party_id"},
        {"sales bill of a supplier", "/opening-bills", with(with(bill, "bill_type", "sales"), "party_id", supplier), "party_id"},
        {"bill of another company's customer", "/opening-bills", with(with(bill, "bill_type", "sales"), "party_id", other_customer), "party_id"},
        {"bill of no type", "/opening-bills", with(bill, "bill_type", "credit"), "bill_type"},
        {"bill without number", "/opening-bills", with(bill, "bill_no", ""), "bill_no"},
        {"bill without date", "/opening-bills", with(bill, "bill_date", nullptr), "bill_date"},
        {"bill due before its date", "/opening-bills", with(bill, "due_date", "2000-01-01"), "due_date"},
    };
    // Vouchers and both registers are added into one figure, so a row left behind in any of the
    // three tables raises it.
    const int64_t before = scalar("SELECT COUNT(*) FROM vouchers") + scalar("SELECT COUNT(*) FROM cheque_refunds") +
                           scalar("SELECT COUNT(*) FROM opening_bills");
    // EXPECT and not ASSERT in the loop, so one wrong case does not hide the ones after it.
    for (const Case& c : cases) {
        const Reply r = admin.post(c.path, c.body);
        EXPECT_EQ(r.status, 422) << c.what << ": " << r.body.dump();
        EXPECT_TRUE(r.body["errors"].contains(c.field)) << c.what << ": " << r.body.dump();
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM vouchers") + scalar("SELECT COUNT(*) FROM cheque_refunds") +
                  scalar("SELECT COUNT(*) FROM opening_bills"),
              before);
}

// Follows one refund from posting through refused cancels to the real cancel and a repeated one,
// checking the patient's balance after each step that could move it.
TEST_F(BookRegisters, ARefundPostsToThePatientAndItsCancelTakesItBackOnce) {
    Api admin = shop->signed_in("admin@example.com");
    const int64_t before = balance("customer", customer);
    const Reply made = admin.post("/cheque-refunds", {{"customer_id", customer}, {"customer", "Refund Patient"}, {"amount", 1200.5},
                                                      {"cheque_no", "000777"}, {"cheque_date", today()}, {"bank_name", "State Bank"},
                                                      {"remarks", nullptr}, {"entry_date", today()}});
    ASSERT_EQ(made.status, 201) << made.body.dump();
    const json row = made.body["data"];
    EXPECT_EQ(row["customer"]["name"], "Refund Patient");
    EXPECT_EQ(row["amount"], 1200.5);
    EXPECT_EQ(row["status"], "active");
    EXPECT_EQ(row["entry_no"].get<std::string>().substr(0, 4), "CHQ-");
    const int64_t id = row["id"];
    // 1200.5 rupees are 120050 paise, and a debit raises the balance because it is counted as
    // debit minus credit.
    EXPECT_EQ(balance("customer", customer), before + 120050) << "Dr the patient";
    EXPECT_EQ(scalar("SELECT l.credit FROM voucher_lines l JOIN accounts a ON a.id = l.account_id WHERE l.voucher_id = ? AND "
                     "a.system_key = 'bank'",
                     {row["voucher_id"].get<int64_t>()}),
              120050)
        << "Cr Bank";
    expect_balanced("App\\Models\\ChequeRefund", id);

    const std::string cancel = "/cheque-refunds/" + std::to_string(id) + "/cancel";
    // A reason of blanks counts as no reason. Both refusals must leave the refund active, or the
    // proper cancel below would not get its 200.
    EXPECT_EQ(admin.post(cancel, {{"reason", "  "}}).status, 422) << "a reason is needed";
    EXPECT_EQ(admin.post(cancel, json::object()).status, 422);
    const Reply cancelled = admin.post(cancel, {{"reason", "Cheque bounced"}});
    ASSERT_EQ(cancelled.status, 200) << cancelled.body.dump();
    EXPECT_EQ(cancelled.body["data"]["status"], "cancelled");
    EXPECT_EQ(balance("customer", customer), before) << "the balance returns";
    expect_balanced("App\\Models\\ChequeRefund", id);
    // A cancel that reversed again would leave the balance 120050 paise under its start, hence the
    // balance check after the refusal.
    EXPECT_EQ(admin.post(cancel, {{"reason", "again"}}).status, 422) << "a second cancel";
    EXPECT_EQ(balance("customer", customer), before);
    // With a valid reason an unknown id gives 404. The rights test sends an empty body to the same
    // path and expects 422, so the reason is checked before the entry is looked up.
    EXPECT_EQ(admin.post("/cheque-refunds/999999/cancel", {{"reason", "x"}}).status, 404);

    const Reply list = admin.get("/cheque-refunds?page=1&per_page=25");
    ASSERT_EQ(list.status, 200);
    // A cancelled refund stays in the list, and it comes first here as the only one this suite has
    // managed to create.
    EXPECT_EQ(list.body["data"][0]["id"], id);
    EXPECT_EQ(list.body["data"][0]["status"], "cancelled");
    EXPECT_TRUE(list.body.contains("total"));
}

// Posts one bill of each kind, then tries to delete both: the one marked as partly paid must stay,
// the untouched one must leave the supplier's balance as it was.
TEST_F(BookRegisters, OpeningBillsPostBothSidesAndDeleteReversesUnlessSettled) {
    Api admin = shop->signed_in("admin@example.com");
    const int64_t supplier_before = balance("supplier", supplier), customer_before = balance("customer", customer);
    const Reply bought = admin.post("/opening-bills", {{"bill_type", "purchase"}, {"party_id", supplier}, {"bill_no", "OLD-1"},
                                                       {"bill_date", "2026-03-31"}, {"due_date", nullptr}, {"amount", 120000},
                                                       {"remarks", nullptr}});
    ASSERT_EQ(bought.status, 201) << bought.body.dump();
    EXPECT_EQ(bought.body["data"]["party_name"], "A&B / Sons");
    EXPECT_EQ(bought.body["data"]["paid_amount"], 0.0);
    // 120000 rupees are 12000000 paise; a credit lowers a balance counted as debit minus credit.
    EXPECT_EQ(balance("supplier", supplier), supplier_before - 12000000) << "Cr the supplier";
    const Reply sold = admin.post("/opening-bills", {{"bill_type", "sales"}, {"party_id", customer}, {"bill_no", "S-9"},
                                                     {"bill_date", "2026-03-30"}, {"due_date", "2026-04-30"}, {"amount", 250}});
    ASSERT_EQ(sold.status, 201) << sold.body.dump();
    EXPECT_EQ(balance("customer", customer), customer_before + 25000) << "Dr the customer";
    for (const Reply* r : {&bought, &sold}) expect_balanced("App\\Models\\OpeningBill", (*r).body["data"]["id"]);
    // The purchase bill debits the adjustment account with 12000000, while the sales bill credits
    // it and so adds nothing to a sum of debits. This figure is absolute, so it needs a run in
    // which no other purchase bill has been posted yet; the Tally test posts its own further down.
    EXPECT_EQ(scalar("SELECT SUM(l.debit) FROM voucher_lines l JOIN accounts a ON a.id = l.account_id "
                     "WHERE a.system_key = 'opening_adjustment' AND a.company_id = 1"),
              12000000);

    const Reply purchases = admin.get("/opening-bills?type=purchase&page=1&per_page=25");
    ASSERT_EQ(purchases.status, 200);
    for (const json& b : purchases.body["data"]) EXPECT_EQ(b["bill_type"], "purchase");
    EXPECT_EQ(admin.get("/opening-bills?type=credit").status, 422);

    const int64_t settled = sold.body["data"]["id"];
    // Sets the paid amount straight in the table, which makes the bill partly settled without
    // posting a receipt that would also move the customer's balance.
    shop->store().write([&](Db& db) { db.prepare("UPDATE opening_bills SET paid_amount = 100 WHERE id = ?").bind(1, settled).run(); });
    EXPECT_EQ(admin.del("/opening-bills/" + std::to_string(settled)).status, 422) << "partly settled";
    EXPECT_EQ(balance("customer", customer), customer_before + 25000);

    const int64_t id = bought.body["data"]["id"];
    ASSERT_EQ(admin.del("/opening-bills/" + std::to_string(id)).status, 200);
    EXPECT_EQ(balance("supplier", supplier), supplier_before) << "the delete reverses the bill";
    // A deleted bill is gone, so a repeat gives 404, where a repeated cancel of a refund gives
    // 422.
    EXPECT_EQ(admin.del("/opening-bills/" + std::to_string(id)).status, 404);
}

TEST_F(BookRegisters, TallyFileIsWellFormedEscapedAndCarriesMastersOnlyWhenAsked) {
    Api admin = shop->signed_in("admin@example.com");
    // The bill number carries angle brackets to be escaped, and the February date keeps the March
    // bills of the test above out of the exported period.
    ASSERT_EQ(admin.post("/opening-bills", {{"bill_type", "purchase"}, {"party_id", supplier}, {"bill_no", "T<1>"},
                                            {"bill_date", "2026-02-10"}, {"amount", 99.5}})
                  .status,
              201);
    // Uses the raw HTTP client with the full path because the answer is XML and its headers are
    // needed. The result is empty when the request itself fails, so it is tested before it is
    // dereferenced.
    auto fetch = [&](const std::string& query) { return admin.http.Get(("/api/v1/tally-export?" + query).c_str(), admin.headers()); };
    auto with = fetch("from=2026-02-01&to=2026-02-28&masters=1");
    ASSERT_TRUE(with);
    ASSERT_EQ(with->status, 200) << with->body;
    EXPECT_NE(with->get_header_value("Content-Disposition").find("tally-2026-02-01-to-2026-02-28.xml"), std::string::npos);
    EXPECT_NE(with->body.find("A&amp;B / Sons"), std::string::npos);
    // The escaped name reads "A&amp;B", which does not contain "A&B", so any hit here is an
    // unescaped one.
    EXPECT_EQ(with->body.find("A&B"), std::string::npos);
    EXPECT_NE(with->body.find("<PARENT>Sundry Creditors</PARENT>"), std::string::npos);
    EXPECT_NE(with->body.find("T&lt;1&gt;"), std::string::npos);
    EXPECT_NE(with->body.find("<DATE>20260210</DATE>"), std::string::npos);

    TempDir dir;
    const std::string file = (dir.path / "tally.xml").string();
    // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
    // closed before xmllint opens it. The tool has to be installed where the tests run.
    std::ofstream(file) << with->body;
    EXPECT_EQ(std::system(("xmllint --noout " + file + " 2>&1").c_str()), 0) << with->body.substr(0, 2000);

    auto without = fetch("from=2026-02-01&to=2026-02-28&masters=0");
    ASSERT_TRUE(without);
    // The blank after the tag name keeps longer element names that begin with the same letters
    // from matching.
    EXPECT_EQ(without->body.find("<LEDGER "), std::string::npos);
    EXPECT_NE(without->body.find("<VOUCHER "), std::string::npos);
    std::ofstream(file) << without->body;
    EXPECT_EQ(std::system(("xmllint --noout " + file + " 2>&1").c_str()), 0);

    auto empty = fetch("from=2020-01-01&to=2020-01-31&masters=1");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->body.find("<VOUCHER "), std::string::npos);

    // In turn: the ends swapped, no start, no end, and a masters flag that is neither 0 nor 1.
    for (const char* bad : {"from=2026-02-28&to=2026-02-01", "to=2026-02-01", "from=2026-02-01", "from=2026-02-01&to=2026-02-28&masters=2"})
        EXPECT_EQ(admin.get(std::string("/tally-export?") + bad).status, 422) << bad;
}

TEST_F(BookRegisters, RightsOfTheRegistersAndTheExport) {
    Api viewer = shop->signed_in("viewer@example.com");
    Api clerk = shop->signed_in("clerk@example.com");
    Api other = shop->signed_in("einvoice@example.com");
    struct Case {
        Api* who;
        const char* method;
        std::string path;
        int status;
    };
    const std::string period = "/tally-export?from=2026-01-01&to=2026-01-31&masters=0";
    // The viewer's empty POST gets 403 and not 422, so rights are checked before the body. The
    // clerk's 422 on the cancel shows the opposite: the right was granted and only the reason is
    // missing. The viewer may export the period although both registers are closed to that user.
    const Case cases[] = {
        {&viewer, "GET", "/cheque-refunds", 403},     {&viewer, "POST", "/cheque-refunds", 403},
        {&viewer, "GET", "/opening-bills", 403},      {&viewer, "DELETE", "/opening-bills/1", 403},
        {&viewer, "GET", period, 200},                {&clerk, "GET", "/cheque-refunds", 200},
        {&clerk, "GET", "/opening-bills?type=sales", 200}, {&clerk, "POST", "/cheque-refunds/999999/cancel", 422},
        {&clerk, "GET", period, 200},                 {&other, "GET", "/cheque-refunds", 403},
        {&other, "GET", period, 403},                 {&other, "POST", "/opening-bills", 403},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.who->send(c.method, c.path, "{}").status, c.status) << c.method << " " << c.path;
}

}  // namespace account_registers_test
