// Party masters and the party look-ups on the demo shop: medical fields only with their
// right, balances that are the statement's closing, receipts that settle bills oldest first
// and give them back on reversal, parties with transactions kept, and the query answers.
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "rules/accounts.h"

namespace parties_test {

using namespace devserver;
using namespace devserver::testing;

// One shop serves the whole suite, so what a test writes is still there for those that run after
// it. Tests that check amounts or bills make their own party and look it up by id, which keeps
// them free of the running order. The supplier and maker queries at the end read what the demo
// shop already holds.
class Parties : public ::testing::Test {
protected:
    // Held by pointer so that the shop is built when the suite starts and torn down when it ends,
    // not during static initialisation.
    static inline std::unique_ptr<DemoShop> shop;
    // The shop's own day, read once. Bills are dated by counting back from it, so their relative
    // ages hold on whatever day the suite runs.
    static inline std::string today;

    static void SetUpTestSuite() {
        shop = std::make_unique<DemoShop>();
        today = shop->shop_now().today;
        // Two users with narrow rights. The counter may edit masters but has no right to medical
        // fields; the querist has nothing but the query right, which shows that this right alone
        // is enough for the look-ups.
        shop->add_user("counter@example.com", {"patients.view", "masters.manage"});
        shop->add_user("querist@example.com", {"query.view"});
    }
    static void TearDownTestSuite() { shop.reset(); }

    // Gives the new record's id, or 0 when the answer's data carries none. It uses EXPECT because
    // gtest's ASSERT returns from the function without a value and so does not compile in one that
    // returns something; a failed post is recorded and the test goes on.
    static int64_t created(Api& api, const std::string& path, const json& body) {
        const Reply r = api.post(path, body);
        EXPECT_EQ(r.status, 201) << path << ": " << r.body.dump();
        return r.body["data"].value("id", int64_t{0});
    }
    // Takes the row from the list answer, not from the record's own address, so that both can be
    // compared. The row must be on the first page of 500. When it is missing the result is null,
    // on which contains() is false for every key; the failure recorded here is what tells a
    // missing row from a withheld field.
    static json row_of(Api& api, const std::string& path, int64_t id) {
        const Reply r = api.get(path + "?per_page=500");
        for (const auto& row : r.body["data"])
            if (row["id"] == id) return row;
        ADD_FAILURE() << id << " not in " << path;
        return json();
    }
    // The party ledger's figure, fetched by a separate route so that it can be held against the
    // balance shown on the master.
    static double closing(Api& api, const std::string& type, int64_t id) {
        return api.get("/party-ledger/" + type + "/" + std::to_string(id)).body["data"]["closing"].get<double>();
    }
    // Names no bill, so how the amount is spread over bills is left to the server. The reference
    // is the text that the cheque filter searches, although the mode is cash.
    static json receipt(int64_t customer, double amount, const std::string& reference = "") {
        return {{"type", "receipt"}, {"date", today}, {"mode", "cash"}, {"amount", amount}, {"party_type", "customer"},
                {"party_id", customer}, {"reference", reference}};
    }
    // Writes a final bill straight into the store, wholly owed: net and balance are equal and
    // nothing is paid. Nothing is posted to the customer's account on this way, so the balance
    // does not move: an opening of 1000 stays 1000 after bills of 400 and 500.
    static int64_t sale_for(int64_t customer, const std::string& invoice, const std::string& date, double net) {
        return shop->add_record("sales", 1,
                                {{"invoice_no", invoice}, {"bill_date", date}, {"customer_id", customer}, {"status", "final"},
                                 {"net_amount", net}, {"paid_amount", 0}, {"balance_amount", net},
                                 {"items", {{{"item_name", "Paracip 500 Tablet"}, {"quantity", 2}, {"amount", net}}}}},
                                1);
    }
    // Reads the stored record itself, so the tests see the paid and balance amounts as settlement
    // wrote them. The id must belong to an existing record, since the row is read straight after
    // the step.
    static json sale_body(int64_t id) {
        return shop->store().read([&](Db& db) {
            auto s = db.prepare("SELECT body FROM records WHERE id = ?");
            s.bind(1, id);
            s.step();
            return json::parse(s.text(0));
        });
    }
};

// Runs the same four calls (list, read, change, create) as a user with the right and as one
// without it, then checks what was really stored through the admin.
TEST_F(Parties, MedicalFieldsTravelOnlyWithTheirRight) {
    Api admin = shop->signed_in("admin@example.com");
    Api counter = shop->signed_in("counter@example.com");
    // Serves both as the fields to send and as the values to expect, so a field added here is
    // checked in every answer below.
    const json medical = {{"allergies", "Sulfa drugs"}, {"chronic_medication", "Metformin"}, {"medical_notes", "Diabetic"}};
    json body = {{"name", "Kavita Medical Test"}, {"gender", "female"}};
    body.update(medical);
    const int64_t id = created(admin, "/patients", body);
    const std::string one = "/patients/" + std::to_string(id);

    struct Case {
        const char* who;
        bool sees;
    };
    for (const Case& c : {Case{"admin@example.com", true}, Case{"counter@example.com", false}}) {
        SCOPED_TRACE(c.who);
        Api api = shop->signed_in(c.who);
        const json listed = row_of(api, "/patients", id);
        const json read = api.get(one).body["data"];
        // Sends the name alone. The admin must still get the medical fields back, which shows that
        // a change leaves unsent fields as they were.
        const json put = api.put(one, {{"name", "Kavita Medical Test"}}).body["data"];
        json sent = {{"name", std::string("Answer of ") + c.who}};
        sent.update(medical);
        // The counter sends medical fields too and still gets a 201: fields beyond a user's right
        // are dropped, not refused.
        const Reply posted = api.post("/patients", sent);
        ASSERT_EQ(posted.status, 201);
        for (const auto& [key, value] : medical.items()) {
            // A withheld field must be absent altogether; a null in its place would fail, since it
            // would still show that the field exists.
            EXPECT_EQ(listed.contains(key), c.sees) << key;
            EXPECT_EQ(read.contains(key), c.sees) << key;
            EXPECT_EQ(put.contains(key), c.sees) << key;
            if (c.sees) {
                EXPECT_EQ(read[key], value);
            }
            EXPECT_EQ(posted.body["data"].contains(key), c.sees) << key;
        }
        // Never searched, never sorted on.
        EXPECT_TRUE(api.get("/patients?search=Sulfa").body["data"].empty());
        // This holds for the admin as well, so the right to see the field does not make it a sort
        // key.
        EXPECT_EQ(api.get("/patients?sort=allergies").status, 422);
    }
    // The counter's PUT without them kept them; what it sends is not stored.
    ASSERT_EQ(counter.put(one, {{"name", "Kavita M. Test"}, {"allergies", "none"}, {"medical_notes", nullptr}}).status, 200);
    // Read back as admin, because the counter's own answer would leave the fields out whether or
    // not they had been kept.
    const json kept = admin.get(one).body["data"];
    EXPECT_EQ(kept["name"], "Kavita M. Test");
    for (const auto& [key, value] : medical.items()) EXPECT_EQ(kept[key], value) << key;
    const int64_t fresh = created(counter, "/patients", {{"name", "Sent Allergies"}, {"allergies", "Latex"}});
    // The admin was shown stored medical fields above, so a missing key here means that the value
    // was never stored.
    EXPECT_FALSE(admin.get("/patients/" + std::to_string(fresh)).body["data"].contains("allergies"));
}

// Follows one customer through a full receipt, its reversal and a part receipt. After each step
// the balance is checked, and the stored bills show where the money went.
TEST_F(Parties, BalanceIsTheStatementClosingAndReceiptsSettleOldestFirst) {
    Api admin = shop->signed_in("admin@example.com");
    const int64_t customer =
        created(admin, "/customers", {{"name", "Settling Customer"}, {"type", "credit"}, {"opening_balance", 1000}});
    // The newer bill is stored first, so that id order and date order differ. Settling by id would
    // pay INV-N first and fail the checks on the part receipt.
    const int64_t newer = sale_for(customer, "INV-N", add_days(today, -5), 400);
    const int64_t older = sale_for(customer, "INV-O", add_days(today, -20), 500);
    // Fetches the list anew on each call, so it can be used before and after every posting.
    auto balance = [&] { return row_of(admin, "/customers", customer)["balance"].get<double>(); };
    EXPECT_DOUBLE_EQ(balance(), 1000);
    EXPECT_DOUBLE_EQ(admin.get("/customers/" + std::to_string(customer)).body["data"]["balance"].get<double>(), 1000);
    EXPECT_DOUBLE_EQ(balance(), closing(admin, "customer", customer));

    // The receipt of 1000 exceeds the 900 owed on the two bills: 500 goes to INV-O, 400 to INV-N
    // and 100 stays unadjusted. The percent sign in the reference matters for the cheque filter
    // further down.
    const Reply posted = admin.post("/vouchers", receipt(customer, 1000, "CHQ 100% paid"));
    ASSERT_EQ(posted.status, 201) << posted.body.dump();
    EXPECT_DOUBLE_EQ(balance(), 0);
    EXPECT_DOUBLE_EQ(balance(), closing(admin, "customer", customer));
    EXPECT_DOUBLE_EQ(sale_body(older)["balance_amount"].get<double>(), 0);
    EXPECT_DOUBLE_EQ(sale_body(older)["paid_amount"].get<double>(), 500);
    EXPECT_DOUBLE_EQ(sale_body(newer)["balance_amount"].get<double>(), 0);
    EXPECT_DOUBLE_EQ(sale_body(newer)["paid_amount"].get<double>(), 400);

    // Already carries a query parameter, so the filters below are added with an ampersand.
    const std::string trace = "/query/payments/received?party_id=" + std::to_string(customer);
    const json traced = admin.get(trace).body["data"];
    ASSERT_EQ(traced["count"], 1);
    const json row = traced["rows"][0];
    ASSERT_EQ(row["bills"].size(), 2u);
    // The trace lists the bills in the order they were settled, the one from 20 days ago before
    // the one from 5 days ago.
    EXPECT_EQ(row["bills"][0]["bill_no"], "INV-O");
    EXPECT_EQ(row["bills"][1]["bill_no"], "INV-N");
    EXPECT_DOUBLE_EQ(row["unadjusted"].get<double>(), 100);
    EXPECT_EQ(row["party"]["name"], "Settling Customer");

    // Reversed: the bills are owed again and the statement is back where it was.
    shop->store().write([&](Db& db) {
        // The reversal is called directly and not through the API, so the acting user is made by
        // hand. Company 1 is the one that sale_for writes its bills to.
        Principal who;
        who.company_id = 1;
        who.branch_id = 1;
        who.all_rights = true;
        reverse_voucher(db, who, posted.body["data"]["id"].get<int64_t>(), today, "2027-01-15T08:00:00Z");
    });
    EXPECT_DOUBLE_EQ(balance(), 1000);
    EXPECT_DOUBLE_EQ(balance(), closing(admin, "customer", customer));
    for (int64_t bill : {older, newer}) {
        EXPECT_DOUBLE_EQ(sale_body(bill)["balance_amount"].get<double>(), sale_body(bill)["net_amount"].get<double>());
        EXPECT_DOUBLE_EQ(sale_body(bill)["paid_amount"].get<double>(), 0);
    }
    // A reversed receipt leaves the trace, so the counts below concern only the receipt posted
    // next.
    EXPECT_EQ(admin.get(trace).body["data"]["count"], 0);

    // A part receipt settles only the older bill, partly.
    ASSERT_EQ(admin.post("/vouchers", receipt(customer, 300, "CHQ 1234")).status, 201);
    // 300 does not cover the older bill of 500, so 200 stays owed on it and nothing reaches the
    // newer one. The balance falls from 1000 to 700.
    EXPECT_DOUBLE_EQ(sale_body(older)["balance_amount"].get<double>(), 200);
    EXPECT_DOUBLE_EQ(sale_body(newer)["balance_amount"].get<double>(), 400);
    EXPECT_DOUBLE_EQ(balance(), 700);

    // Filters: the cheque text is taken literally, the amount to the paisa.
    EXPECT_EQ(admin.get(trace + "&cheque=%25").body["data"]["count"], 0);
    EXPECT_EQ(admin.get(trace + "&cheque=1234").body["data"]["count"], 1);
    EXPECT_EQ(admin.get(trace + "&amount=300").body["data"]["count"], 1);
    EXPECT_EQ(admin.get(trace + "&amount=300.01").body["data"]["count"], 0);
    EXPECT_EQ(admin.get(trace + "&amount=abc").status, 422);
}

// Each kind of party gets one record that refers to it. The last customer has a receipt but no
// bill, so looking for sales alone would not be enough to keep it.
TEST_F(Parties, PartiesWithTransactionsAreKept) {
    Api admin = shop->signed_in("admin@example.com");
    const int64_t customer = created(admin, "/customers", {{"name", "Billed Customer"}});
    sale_for(customer, "INV-D", today, 50);
    const int64_t supplier = created(admin, "/suppliers", {{"name", "Billing Supplier"}});
    shop->add_record("purchases", 1, {{"supplier_id", supplier}, {"invoice_no", "X1"}, {"invoice_date", today}}, 1);
    const int64_t doctor = created(admin, "/doctors", {{"name", "Dr. Prescriber"}});
    shop->add_record("prescriptions", 1, {{"doctor_id", doctor}});
    const int64_t paid = created(admin, "/customers", {{"name", "Receipt Only Customer"}});
    ASSERT_EQ(admin.post("/vouchers", receipt(paid, 10)).status, 201);

    struct Case {
        std::string path;
        int64_t id;
        const char* message;
    };
    for (const Case& c : {Case{"/customers", customer, "Customer has transactions; mark it inactive instead."},
                          Case{"/suppliers", supplier, "Supplier has transactions; mark it inactive instead."},
                          Case{"/doctors", doctor, "Doctor has transactions; mark it inactive instead."},
                          Case{"/customers", paid, "Customer has transactions; mark it inactive instead."}}) {
        const std::string one = c.path + "/" + std::to_string(c.id);
        const Reply r = admin.del(one);
        EXPECT_EQ(r.status, 422) << one;
        EXPECT_EQ(r.body["message"], c.message);
        // The refusal must also leave the party in place, not just answer 422.
        EXPECT_EQ(admin.get(one).status, 200) << one;
    }
    // The counter-check: without transactions the delete goes through, so the refusals above come
    // from the records and not from a general ban.
    const int64_t unused = created(admin, "/customers", {{"name", "Never Billed"}});
    EXPECT_EQ(admin.del("/customers/" + std::to_string(unused)).status, 200);
}

// Each body has one bad value, and the answer must name that field under errors, so the status
// alone does not pass.
TEST_F(Parties, VocabularyAndNumbersAreChecked) {
    Api admin = shop->signed_in("admin@example.com");
    struct Case {
        std::string path;
        json body;
        std::string field;
    };
    const Case cases[] = {
        {"/customers", {{"name", ""}}, "name"},
        {"/customers", {{"name", "A"}, {"type", "vip"}}, "type"},
        {"/customers", {{"name", "A"}, {"price_list", "cheap"}}, "price_list"},
        {"/customers", {{"name", "A"}, {"credit_limit", "lots"}}, "credit_limit"},
        {"/suppliers", {{"name", "A"}, {"tax_deduction", "gst"}}, "tax_deduction"},
        {"/suppliers", {{"name", "A"}, {"tds_percent", "two"}}, "tds_percent"},
        {"/patients", {{"name", "A"}, {"gender", "f"}}, "gender"},
        {"/patients", {{"name", "A"}, {"blood_group", "C+"}}, "blood_group"},
        {"/doctors", {{"name", "A"}, {"commission_percent", "5%"}}, "commission_percent"},
    };
    for (const Case& c : cases) {
        const Reply r = admin.post(c.path, c.body);
        EXPECT_EQ(r.status, 422) << c.path << " " << c.body.dump();
        EXPECT_TRUE(r.body["errors"].contains(c.field)) << r.body.dump();
    }
    // A known filter is accepted, while an unknown one is refused rather than ignored, which would
    // return the full list as if it had been filtered.
    EXPECT_EQ(admin.get("/customers?type=credit").status, 200);
    EXPECT_EQ(admin.get("/customers?colour=red").status, 422);
    // Empty choices stay allowed where the field is not required.
    EXPECT_EQ(admin.post("/patients", {{"name", "No Gender"}, {"gender", nullptr}, {"blood_group", nullptr}}).status, 201);
}

// The patient query is given a customer's id here, and its bills are the sales that carry that
// customer_id.
TEST_F(Parties, QueriesAnswerOnlyTheirCompanyAndTheirVocabulary) {
    Api admin = shop->signed_in("admin@example.com");
    Api querist = shop->signed_in("querist@example.com");
    Api reader = shop->signed_in("reader@example.com");
    const int64_t customer = created(admin, "/customers", {{"name", "Query Customer"}, {"code", "QC1"}});
    const int64_t open = sale_for(customer, "INV-Q1", add_days(today, -2), 250);
    const int64_t settled = sale_for(customer, "INV-Q2", add_days(today, -1), 100);
    // sale_for leaves every bill owed, so the second is marked paid directly in the store, without
    // a receipt. The totals then are 250 + 100 = 350 net and 250 + 0 = 250 owed.
    shop->store().write([&](Db& db) {
        db.prepare("UPDATE records SET body = json_set(body, '$.balance_amount', 0, '$.paid_amount', 100) WHERE id = ?")
            .bind(1, settled)
            .run();
    });
    const std::string path = "/query/patients/" + std::to_string(customer);
    const json all = querist.get(path).body["data"];
    EXPECT_EQ(all["party"]["name"], "Query Customer");
    EXPECT_EQ(all["party"]["code"], "QC1");
    ASSERT_EQ(all["bills"].size(), 2u);
    // The bill from two days ago comes before yesterday's.
    EXPECT_EQ(all["bills"][0]["id"], open);
    EXPECT_EQ(all["totals"]["bills"], 2);
    EXPECT_DOUBLE_EQ(all["totals"]["net_amount"].get<double>(), 350);
    EXPECT_DOUBLE_EQ(all["totals"]["balance_amount"].get<double>(), 250);
    const json outstanding = querist.get(path + "?status=outstanding").body["data"];
    ASSERT_EQ(outstanding["bills"].size(), 1u);
    EXPECT_EQ(outstanding["bills"][0]["invoice_no"], "INV-Q1");
    const json lines = querist.get("/query/sales/" + std::to_string(open) + "/lines").body["data"];
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["item"], "Paracip 500 Tablet");

    // Records of a second company, which the querist must not reach even with their exact ids.
    const int64_t other = shop->add_company("QOTHER");
    const int64_t foreign = shop->add_record("customers", other, {{"name", "Elsewhere"}});
    const int64_t foreign_sale = shop->add_record("sales", other, {{"customer_id", foreign}});
    struct Case {
        std::string path;
        int status;
    };
    // Another company's record gets the same 404 as an id that does not exist, so the answer does
    // not reveal it. Bad filter values get 422: an unknown status, a thirteenth month, a range
    // that ends before it starts, an id that is not a number.
    const Case cases[] = {
        {"/query/patients/" + std::to_string(foreign), 404},
        {"/query/patients/999999", 404},
        {"/query/sales/" + std::to_string(foreign_sale) + "/lines", 404},
        {"/query/suppliers/" + std::to_string(foreign), 404},
        {"/query/companies/999999", 404},
        {path + "?status=open", 422},
        {path + "?from=2027-13-01", 422},
        {path + "?from=2027-01-10&to=2027-01-01", 422},
        {"/query/payments/sideways", 404},
        {"/query/payments/made?party_id=x", 422},
    };
    for (const Case& c : cases) EXPECT_EQ(querist.get(c.path).status, c.status) << c.path;
    // Signed in but without the query right, so the answer is 403 even for a customer that exists.
    EXPECT_EQ(reader.get(path).status, 403);
    EXPECT_EQ(reader.get("/query/payments/made").status, 403);
}

TEST_F(Parties, SupplierAndCompanyQueriesAnswerEveryView) {
    Api admin = shop->signed_in("admin@example.com");
    const json suppliers = admin.get("/suppliers?search=Pune%20Pharma").body["data"];
    ASSERT_FALSE(suppliers.empty());
    // The early start date takes in all the demo purchases, whatever range applies when none is
    // given. On a numeric id dump() gives the bare digits.
    const std::string path = "/query/suppliers/" + suppliers[0]["id"].dump() + "?from=2000-01-01";
    const json purchases = admin.get(path).body["data"];
    ASSERT_FALSE(purchases["rows"].empty()) << purchases.dump();
    EXPECT_TRUE(purchases["rows"][0].contains("invoice_no"));
    EXPECT_EQ(purchases["totals"]["bills"], purchases["rows"].size());
    // Only the shape is checked for these views, as their rows may be empty.
    for (const char* view : {"claims", "returns"}) {
        const Reply r = admin.get(path + "&view=" + view);
        EXPECT_EQ(r.status, 200) << view;
        EXPECT_TRUE(r.body["data"]["rows"].is_array()) << view;
    }
    const json agencies = admin.get(path + "&view=agencies").body["data"]["rows"];
    ASSERT_FALSE(agencies.empty());
    EXPECT_GT(agencies[0]["value"].get<double>(), 0);
    EXPECT_EQ(admin.get(path + "&view=ledger").status, 422);

    const json makers = admin.get("/manufacturers?per_page=500").body["data"];
    // Guards against a loop that passes because it checked nothing: it turns true only once a
    // maker with purchased items is found.
    bool some = false;
    for (const auto& m : makers) {
        const json c = admin.get("/query/companies/" + m["id"].dump() + "?from=2000-01-01").body["data"];
        // Not every maker needs to have purchases; the first one that does is checked and ends the
        // search.
        if (c["items"].empty()) continue;
        some = true;
        EXPECT_EQ(c["company"]["name"], m["name"]);
        ASSERT_FALSE(c["suppliers"].empty());
        EXPECT_TRUE(c["suppliers"][0].contains("supplier"));
        break;
    }
    EXPECT_TRUE(some) << "no maker with purchases";
}

}  // namespace parties_test
