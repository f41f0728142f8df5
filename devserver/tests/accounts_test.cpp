// The books: the one posting door and its refusals, accounts made with parties, the chart,
// ledgers with their opening, running and closing balances, numbering under concurrent
// writers, and who may read or post.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "api_fixture.h"
#include "sales_support.h"
#include "test_support.h"
#include "rules/accounts.h"

namespace accounts_test {

using namespace devserver;
using namespace devserver::testing;

// Checks the double-entry books from outside and inside: tests post vouchers, parties and accounts
// over HTTP, then compare the answers with ledgers, reports and SQL on the tables. The tests of
// this fixture share one seeded shop and leave their rows in it, so they work on parties of their
// own or measure from a figure taken first. The bill tests at the end use a separate sales shop
// and group voucher lines by account to see where each amount went. Requests carry rupees as
// decimals, while the tables hold whole paise, with to_paise as the bridge between them.
class Books : public ::testing::Test {
protected:
    // Static so that the seeded shop survives from test to test; gtest makes a fresh fixture
    // object for each.
    static inline std::unique_ptr<DemoShop> shop;

    // The seed with two companies is needed for the cases that use an account of company 2 from
    // company 1.
    static void SetUpTestSuite() {
        shop = std::make_unique<DemoShop>([](Options& o) { o.seed = "demo-two-companies"; });
        shop->add_user("viewer@example.com", {"accounts.view"});
    }
    static void TearDownTestSuite() { shop.reset(); }

    // Takes the WHERE clause as text and its values as bound parameters. A missing account is
    // reported with the clause itself; EXPECT is used because gtest's ASSERT macros only work in
    // functions returning void.
    static int64_t account(const std::string& where, const std::vector<SqlValue>& values) {
        return shop->store().read([&](Db& db) {
            auto s = db.prepare("SELECT id FROM accounts WHERE " + where);
            s.bind_all(values);
            EXPECT_TRUE(s.step()) << where;
            return s.int64(0);
        });
    }
    // System keys repeat from company to company, so the company is part of the lookup: "cash" of
    // company 1 and "cash" of company 2 are two accounts.
    static int64_t system(const std::string& key, int64_t company = 1) {
        return account("company_id = ? AND system_key = ?", {company, key});
    }
    // Returns the first column of the first row whatever it means, so it also serves to look up an
    // id.
    static int64_t count(const std::string& sql) {
        return shop->store().read([&](Db& db) {
            auto s = db.prepare(sql);
            s.step();
            return s.int64(0);
        });
    }
    static std::string today() { return shop->shop_now().today; }
    // Builds one voucher line as the API takes it, with the amounts in rupees.
    static json line(int64_t account_id, double debit, double credit) {
        return {{"account_id", account_id}, {"debit", debit}, {"credit", credit}};
    }
};

// Sends journals and a contra that each break one rule, checks that nothing was stored, then posts
// valid ones to show that the same door opens.
TEST_F(Books, PostingDoorRefusesWhatDoesNotBalanceAndWritesNothing) {
    Api admin = shop->signed_in("admin@example.com");
    const int64_t cash = system("cash"), bank = system("bank"), sales = system("sales"), rent = system("rent");
    struct Case {
        const char* what;
        std::string type;
        json lines;
        std::string field;
    };
    // Errors on a single line carry its index from 0, while a fault of the voucher as a whole is
    // filed under "lines": 100 against 99.99 is no one line's mistake. Two zero lines do balance,
    // 0 against 0, and are still refused at the first line. The contra case pairs cash with Sales;
    // the accepted contra further down moves money between bank and cash.
    const Case cases[] = {
        {"one paisa off", "journal", {line(cash, 100, 0), line(sales, 0, 99.99)}, "lines"},
        {"negative", "journal", {line(cash, -5, 0), line(sales, 0, 5)}, "lines.0.debit"},
        {"both sides", "journal", {line(cash, 5, 5), line(sales, 0, 5)}, "lines.0.debit"},
        {"one line", "journal", {line(cash, 0, 0)}, "lines"},
        {"a group account", "journal", {line(cash, 5, 0), line(system("expenses"), 0, 5)}, "lines.1.account_id"},
        {"another company's account", "journal", {line(cash, 5, 0), line(system("sales", 2), 0, 5)}, "lines.1.account_id"},
        {"contra on Sales", "contra", {line(cash, 5, 0), line(sales, 0, 5)}, "lines.1.account_id"},
        {"no account", "journal", {line(cash, 5, 0), {{"debit", 0}, {"credit", 5}}}, "lines.1.account_id"},
        {"nothing at all", "journal", {line(cash, 0, 0), line(sales, 0, 0)}, "lines.0.debit"},
    };
    // Headers and lines are counted together, so a voucher stored without lines, or lines without
    // a voucher, would show as well.
    const int64_t before = count("SELECT COUNT(*) FROM vouchers") + count("SELECT COUNT(*) FROM voucher_lines");
    for (const auto& c : cases) {
        const Reply r = admin.post("/vouchers", {{"type", c.type}, {"date", today()}, {"lines", c.lines}});
        EXPECT_EQ(r.status, 422) << c.what << ": " << r.body.dump();
        EXPECT_TRUE(r.body["errors"].contains(c.field)) << c.what << ": " << r.body.dump();
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM vouchers") + count("SELECT COUNT(*) FROM voucher_lines"), before);

    // Floating sums do not matter: the lines are whole paise.
    const Reply ok = admin.post("/vouchers", {{"type", "journal"}, {"date", today()}, {"narration", nullptr},
                                              {"lines", {line(rent, 0.10, 0), line(cash, 0.20, 0), line(bank, 0, 0.30)}}});
    // In doubles 0.10 + 0.20 is slightly more than 0.30, so comparing the raw sums would refuse
    // this voucher; as paise it is 10 + 20 = 30.
    ASSERT_EQ(ok.status, 201) << ok.body.dump();
    EXPECT_EQ(ok.body["data"]["voucher_type"], "journal");
    // The total is one side of the voucher, not debit and credit together.
    EXPECT_EQ(ok.body["data"]["total"], 0.3);
    const Reply contra = admin.post("/vouchers", {{"type", "contra"}, {"date", today()}, {"lines", {line(bank, 50, 0), line(cash, 0, 50)}}});
    EXPECT_EQ(contra.status, 201) << contra.body.dump();

    const Reply one = admin.get("/vouchers/" + ok.body["data"]["id"].dump());
    ASSERT_EQ(one.status, 200);
    // The size is asserted before the lines are indexed. They come back in the order they were
    // sent, Rent first and the bank credit third.
    ASSERT_EQ(one.body["data"]["lines"].size(), 3u);
    EXPECT_EQ(one.body["data"]["lines"][0]["account"]["name"], "Rent");
    EXPECT_EQ(one.body["data"]["lines"][2]["credit"], 0.3);
    // A default json value is null, so a narration sent as null has to come back as null and not
    // as an empty string.
    EXPECT_EQ(one.body["data"]["narration"], json());
}

// Covers the short voucher forms, where the caller gives a party or expense account, an amount and
// a mode, and the server works out the two lines itself.
TEST_F(Books, EnteredVouchersPostTheirSidesAndRefuseBadFields) {
    Api admin = shop->signed_in("admin@example.com");
    const Reply found = admin.get("/customers?search=Meera");
    // Exactly one match is required because the first hit supplies the party id for everything
    // below.
    ASSERT_EQ(found.body["data"].size(), 1u);
    const int64_t meera = found.body["data"][0]["id"];
    const Reply receipt = admin.post("/vouchers", {{"type", "receipt"}, {"date", today()}, {"party_type", "customer"},
                                                   {"party_id", meera}, {"amount", 1500}, {"mode", "upi"},
                                                   {"reference", "UTR 1"}, {"narration", nullptr}});
    ASSERT_EQ(receipt.status, 201) << receipt.body.dump();
    const json v = admin.get("/vouchers/" + receipt.body["data"]["id"].dump()).body["data"];
    EXPECT_EQ(v["lines"][0]["account_id"], system("bank")) << "every mode but cash goes to the bank";
    EXPECT_EQ(v["lines"][0]["debit"], 1500.0);
    // For a receipt the money account is debited on the first line and the party's own account
    // credited on the second.
    EXPECT_EQ(v["lines"][1]["account_id"], account("party_type = 'customer' AND party_id = ?", {meera}));
    EXPECT_EQ(v["lines"][1]["credit"], 1500.0);
    EXPECT_EQ(v["reference"], "UTR 1");

    const std::string tomorrow = add_days(today(), 1);
    struct Case {
        json body;
        std::string field;
    };
    // Each body breaks one field. A "sale" voucher cannot be entered by hand; the bill test below
    // gets one by posting a bill. The expense on Sales names a real account that is not an expense
    // account, and the supplier id is offset by 100000 to miss any record. The long strings, of
    // 101 and 501 characters, must be refused on length alone.
    const Case cases[] = {
        {{{"type", "sale"}, {"date", today()}}, "type"},
        {{{"type", "receipt"}, {"date", tomorrow}, {"party_type", "customer"}, {"party_id", meera}, {"amount", 1}, {"mode", "cash"}}, "date"},
        {{{"type", "receipt"}, {"date", today()}, {"party_type", "doctor"}, {"party_id", meera}, {"amount", 1}, {"mode", "cash"}}, "party_type"},
        {{{"type", "receipt"}, {"date", today()}, {"party_type", "supplier"}, {"party_id", meera + 100000}, {"amount", 1}, {"mode", "cash"}}, "party_id"},
        {{{"type", "payment"}, {"date", today()}, {"party_type", "customer"}, {"party_id", meera}, {"amount", 0}, {"mode", "cash"}}, "amount"},
        {{{"type", "payment"}, {"date", today()}, {"party_type", "customer"}, {"party_id", meera}, {"amount", 1}, {"mode", "wallet"}}, "mode"},
        {{{"type", "payment"}, {"date", today()}, {"party_type", "customer"}, {"party_id", meera}, {"amount", 1}, {"mode", "cash"},
          {"reference", std::string(101, 'r')}}, "reference"},
        {{{"type", "expense"}, {"date", today()}, {"expense_account_id", system("sales")}, {"amount", 1}, {"mode", "cash"}}, "expense_account_id"},
        {{{"type", "expense"}, {"date", today()}, {"expense_account_id", system("rent")}, {"amount", 1}, {"mode", "cash"},
          {"narration", std::string(501, 'n')}}, "narration"},
    };
    for (const auto& c : cases) {
        const Reply r = admin.post("/vouchers", c.body);
        EXPECT_EQ(r.status, 422) << c.body.dump();
        EXPECT_TRUE(r.body["errors"].contains(c.field)) << c.body.dump() << " -> " << r.body.dump();
    }
}

// Creates, renames and deletes parties through their own endpoints and watches the account that
// belongs to each.
TEST_F(Books, PartiesHaveAccountsMadeAndRenamedWithThem) {
    Api admin = shop->signed_in("admin@example.com");
    for (const char* party : {"customer", "supplier"}) {
        // The plural is formed by adding an "s", which gives both the endpoint and the name of the
        // collection.
        const std::string path = std::string("/") + party + "s";
        const Reply made = admin.post(path, {{"name", std::string("Ledger ") + party}, {"opening_balance", 250.5}});
        ASSERT_EQ(made.status, 201) << made.body.dump();
        const int64_t id = made.body["data"]["id"];
        const Reply found = admin.get("/accounts?include_parties=1&search=Ledger%20" + std::string(party));
        ASSERT_EQ(found.body["data"].size(), 1u) << found.body.dump();
        EXPECT_EQ(found.body["data"][0]["party_type"], party);
        EXPECT_EQ(found.body["data"][0]["party_id"], id);
        EXPECT_EQ(found.body["data"][0]["opening_balance"], 250.5);
        EXPECT_EQ(found.body["data"][0]["is_group"], false);
        ASSERT_EQ(admin.put(path + "/" + std::to_string(id), {{"name", std::string("Renamed ") + party}}).status, 200);
        const Reply renamed = admin.get("/accounts?include_parties=1&search=Renamed%20" + std::string(party));
        ASSERT_EQ(renamed.body["data"].size(), 1u);
        // The rename must keep the same account id, because voucher lines refer to the account by
        // id and a new account would part the party from its history.
        EXPECT_EQ(renamed.body["data"][0]["id"], found.body["data"][0]["id"]);
        EXPECT_TRUE(admin.get("/accounts?search=Renamed").body["data"].empty()) << "party ledgers only when asked";
    }
    // A party without entries takes its account along; one with entries stays.
    const Reply spare = admin.post("/customers", {{"name", "Spare Party"}});
    const std::string spare_path = "/customers/" + spare.body["data"]["id"].dump();
    ASSERT_EQ(admin.del(spare_path).status, 200);
    EXPECT_TRUE(admin.get("/accounts?include_parties=1&search=Spare%20Party").body["data"].empty());
    // Records are stored as JSON bodies, so the name is reached with json_extract. The customer
    // looked up is one the seed has already posted bills for, which is what makes the delete below
    // refusable.
    const int64_t rahul = count("SELECT id FROM records WHERE collection = 'customers' AND json_extract(body, '$.name') = 'Rahul Deshmukh'");
    const Reply kept = admin.del("/customers/" + std::to_string(rahul));
    EXPECT_EQ(kept.status, 422);
    EXPECT_EQ(kept.body["message"], "Customer has transactions; mark it inactive instead.");

    // The parties the seed stored directly have theirs too.
    EXPECT_EQ(count("SELECT COUNT(*) FROM records r WHERE collection IN ('customers', 'suppliers') AND NOT EXISTS "
                    "(SELECT 1 FROM accounts a WHERE a.party_id = r.id AND a.party_type || 's' = r.collection)"),
              0);
}

// Reads the chart with its built-in accounts, adds one account and tries additions that clash with
// it or with the tree.
TEST_F(Books, ChartListsAndTakesNewAccounts) {
    Api admin = shop->signed_in("admin@example.com");
    // 500 is the largest page accepted, as the refusal of 501 below shows; it is used to get the
    // chart in one answer.
    const Reply all = admin.get("/accounts?per_page=500");
    ASSERT_EQ(all.status, 200);
    std::set<std::string> keys;
    // Accounts made by users have a null system key, and converting null to a string would throw,
    // hence the type check.
    for (const auto& a : all.body["data"])
        if (a["system_key"].is_string()) keys.insert(a["system_key"]);
    for (const char* key : {"cash", "bank", "sales", "purchase", "gst_input", "gst_output", "round_off", "discount",
                            "sundry_debtors", "sundry_creditors", "rent", "salary", "electricity", "opening_adjustment"})
        EXPECT_TRUE(keys.count(key)) << key;
    const Reply expenses = admin.get("/accounts?type=expense&search=rent");
    ASSERT_EQ(expenses.body["data"].size(), 1u);
    EXPECT_EQ(admin.get("/accounts?per_page=501").status, 422);
    EXPECT_EQ(admin.get("/accounts?type=stock").status, 422);

    // The negative opening balance is a credit one and must come back with its sign. The code 7001
    // is used again by the refusals below, so this post has to come first.
    const Reply made = admin.post("/accounts", {{"code", "7001"}, {"name", "Courier"}, {"type", "expense"},
                                                {"parent_id", system("expenses")}, {"opening_balance", -2500}});
    ASSERT_EQ(made.status, 201) << made.body.dump();
    EXPECT_EQ(made.body["data"]["opening_balance"], -2500.0);
    EXPECT_EQ(made.body["data"]["system_key"], json());
    struct Case {
        json body;
        std::string field;
    };
    // The first case collides with the account just made. "Under cash" is refused because cash is
    // an account to post to, not a group, and "Elsewhere" because its parent belongs to company 2.
    const Case cases[] = {
        {{{"code", "7001"}, {"name", "Again"}, {"type", "expense"}}, "code"},
        {{{"code", "7002"}, {"name", "Odd"}, {"type", "stock"}}, "type"},
        {{{"code", "7003"}, {"name", "Under cash"}, {"type", "asset"}, {"parent_id", system("cash")}}, "parent_id"},
        {{{"code", "7004"}, {"name", "Elsewhere"}, {"type", "asset"}, {"parent_id", system("cash_bank", 2)}}, "parent_id"},
        {{{"name", "No code"}, {"type", "asset"}}, "code"},
    };
    for (const auto& c : cases) {
        const Reply r = admin.post("/accounts", c.body);
        EXPECT_EQ(r.status, 422) << c.body.dump();
        EXPECT_TRUE(r.body["errors"].contains(c.field)) << r.body.dump();
    }
    EXPECT_EQ(admin.post("/accounts", {{"code", "7001 "}, {"name", "Courier"}, {"type", "expense"}}).status, 422)
        << "codes compare without outer blanks";
}

// Places receipts and payments before, inside and after a period, then checks opening, running and
// closing balance, first by party and then by account.
TEST_F(Books, LedgerOpensRunsAndClosesOverThePeriod) {
    Api admin = shop->signed_in("admin@example.com");
    const Reply made = admin.post("/customers", {{"name", "Statement Customer"}, {"opening_balance", 1000}});
    ASSERT_EQ(made.status, 201);
    const int64_t id = made.body["data"]["id"];
    // The period runs from 30 days ago to yesterday, so d0 at 40 days lies before it, d1 and d2
    // lie inside it and today lies after it.
    const std::string d0 = add_days(today(), -40), d1 = add_days(today(), -20), d2 = add_days(today(), -10),
                      to = add_days(today(), -1);
    // Posts a receipt or a payment depending on the type given. An ASSERT inside a lambda leaves
    // only the lambda, not the test.
    auto receipt = [&](const std::string& date, double amount, const char* type) {
        const Reply r = admin.post("/vouchers", {{"type", type}, {"date", date}, {"party_type", "customer"}, {"party_id", id},
                                                 {"amount", amount}, {"mode", "cash"}, {"narration", type}});
        ASSERT_EQ(r.status, 201) << r.body.dump();
    };
    receipt(d0, 100, "receipt");   // before the period
    receipt(d2, 300, "receipt");   // inside, entered first but dated later
    receipt(d1, 50.25, "payment");  // inside
    receipt(today(), 999, "receipt");  // after
    const std::string period = "?from=" + add_days(today(), -30) + "&to=" + to;
    const Reply party = admin.get("/party-ledger/customer/" + std::to_string(id) + period);
    ASSERT_EQ(party.status, 200) << party.body.dump();
    const json& s = party.body["data"];
    // The opening balance at the start of the period is the customer's 1000 less the 100 received
    // before it.
    EXPECT_EQ(s["opening"], 900.0);
    ASSERT_EQ(s["lines"].size(), 2u);
    EXPECT_EQ(s["lines"][0]["date"], d1);
    EXPECT_EQ(s["lines"][0]["debit"], 50.25);
    // 900 + 50.25 paid out gives 950.25, and the 300 received takes it to 650.25. The payment
    // comes first although it was entered later, so lines go by date. Today's 999 is in neither
    // the lines nor the closing balance.
    EXPECT_EQ(s["lines"][0]["balance"], 950.25);
    EXPECT_EQ(s["lines"][0]["voucher_type"], "payment");
    EXPECT_EQ(s["lines"][1]["credit"], 300.0);
    EXPECT_EQ(s["lines"][1]["balance"], 650.25);
    EXPECT_EQ(s["closing"], 650.25);

    const int64_t account_id = account("party_type = 'customer' AND party_id = ?", {id});
    const Reply own = admin.get("/accounts/" + std::to_string(account_id) + "/ledger" + period);
    EXPECT_EQ(own.body, party.body) << "a party's ledger is its account's";

    EXPECT_EQ(admin.get("/party-ledger/customer/" + std::to_string(id) + "?from=" + to + "&to=" + d1).status, 422);
    EXPECT_EQ(admin.get("/accounts/" + std::to_string(system("expenses")) + "/ledger").status, 422) << "a group has none";
    // An account of another company is answered like an unknown one, with 404, so the answer does
    // not tell that it exists.
    EXPECT_EQ(admin.get("/accounts/" + std::to_string(system("cash", 2)) + "/ledger").status, 404);
    EXPECT_EQ(admin.get("/party-ledger/supplier/" + std::to_string(id + 100000)).status, 404);

    // A party stored by a path that makes no account has its opening balance alone.
    const int64_t bare = shop->add_record("customers", 1, {{"name", "Bare Party"}, {"opening_balance", -75.5}});
    const Reply empty = admin.get("/party-ledger/customer/" + std::to_string(bare) + period);
    ASSERT_EQ(empty.status, 200) << empty.body.dump();
    // The negative opening balance keeps its sign, and with no lines in between the closing
    // balance equals it.
    EXPECT_EQ(empty.body["data"]["opening"], -75.5);
    EXPECT_EQ(empty.body["data"]["closing"], -75.5);
    EXPECT_TRUE(empty.body["data"]["lines"].empty());

    const Reply pdf = admin.get("/party-ledger/customer/" + std::to_string(id) + "/pdf" + period);
    ASSERT_EQ(pdf.status, 200);
    EXPECT_NE(pdf.header("Content-Disposition").find("statement-Statement Customer.pdf"), std::string::npos);
}

// A statement asked for by page: each page is the slice of the whole statement with the
// balance carried to it, while opening, closing, the sums and the count stay the period's.
TEST_F(Books, LedgerPagesAreSlicesOfTheWholeStatement) {
    // The customer is new, so the count of lines and the balances depend on this test's postings
    // alone.
    Api admin = shop->signed_in("admin@example.com");
    const Reply made = admin.post("/customers", {{"name", "Paged Customer"}, {"opening_balance", 500}});
    ASSERT_EQ(made.status, 201);
    const int64_t id = made.body["data"]["id"];
    const std::string path = "/party-ledger/customer/" + std::to_string(id);
    // Seven postings in the period, two of them on one day entered out of order, one before it.
    const std::vector<std::tuple<int, double, const char*>> postings = {
        {-40, 70, "receipt"}, {-20, 120.5, "payment"}, {-12, 40, "receipt"}, {-15, 10.25, "receipt"},
        {-12, 300, "payment"}, {-5, 99.99, "receipt"}, {-3, 12, "payment"}, {-1, 1, "receipt"}};
    // The posting of 40 days ago falls before the period and only lowers the opening balance: 500
    // - 70 = 430. The others add debits of 432.50 and credits of 151.24, which makes the closing
    // balance 711.26.
    for (const auto& [days, amount, type] : postings) {
        const Reply r = admin.post("/vouchers", {{"type", type}, {"date", add_days(today(), days)}, {"party_type", "customer"},
                                                 {"party_id", id}, {"amount", amount}, {"mode", "cash"}, {"narration", type}});
        ASSERT_EQ(r.status, 201) << r.body.dump();
    }
    const std::string period = "?from=" + add_days(today(), -30) + "&to=" + today();
    const Reply whole_reply = admin.get(path + period);
    ASSERT_EQ(whole_reply.status, 200) << whole_reply.body.dump();
    // A reference into whole_reply, which therefore has to live as long as the comparisons below.
    const json& whole = whole_reply.body["data"];
    ASSERT_EQ(whole["lines"].size(), 7u);
    EXPECT_FALSE(whole_reply.body.contains("total")) << "without a page the answer is the whole statement";
    EXPECT_EQ(admin.get(path + period + "&per_page=2").body, whole_reply.body) << "per_page alone changes nothing";
    EXPECT_NEAR(whole["debit"].get<double>(), 120.5 + 300 + 12, 0.001);
    EXPECT_NEAR(whole["credit"].get<double>(), 10.25 + 40 + 99.99 + 1, 0.001);

    // "first" and "count" say which part of the whole statement a page must hold. With 7 lines and
    // 3 to a page, page 3 starts at (3 - 1) * 3 = 6 and has 1 line, and 7 / 3 rounded up gives 3
    // pages. Past the end "first" is set to 7, not to 9, so the iterator range below stays valid.
    struct Case {
        int page, per_page;
        size_t first, count;
        int last_page;
    };
    const std::vector<Case> cases = {
        {1, 3, 0, 3, 3}, {2, 3, 3, 3, 3}, {3, 3, 6, 1, 3},  // the last page is short
        {1, 7, 0, 7, 1}, {1, 500, 0, 7, 1}, {5, 1, 4, 1, 7}, {7, 1, 6, 1, 7},
        {4, 3, 7, 0, 3}, {2, 7, 7, 0, 1},  // past the end: no lines, the closing carried
    };
    for (const Case& c : cases) {
        const std::string what = "page " + std::to_string(c.page) + " of " + std::to_string(c.per_page);
        const Reply r = admin.get(path + period + "&page=" + std::to_string(c.page) + "&per_page=" + std::to_string(c.per_page));
        ASSERT_EQ(r.status, 200) << what << r.body.dump();
        const json& s = r.body["data"];
        EXPECT_EQ(r.body["total"], 7) << what;
        EXPECT_EQ(r.body["current_page"], c.page) << what;
        EXPECT_EQ(r.body["per_page"], c.per_page) << what;
        EXPECT_EQ(r.body["last_page"], c.last_page) << what;
        // These belong to the period and not to the page, so they must be equal on every page,
        // even one without lines.
        for (const char* key : {"account", "from", "to", "opening", "closing", "debit", "credit"})
            EXPECT_EQ(s[key], whole[key]) << what << " " << key;
        // Parentheses pick the constructor that takes an iterator range. An empty range still
        // gives an empty array, which is what a page past the end must return.
        const json slice(whole["lines"].begin() + c.first, whole["lines"].begin() + c.first + c.count);
        EXPECT_EQ(s["lines"], slice) << what;
        // The carried balance is the one standing just before the page's first line. Page 1
        // carries the opening 430; page 3 of 3 carries 430 + 432.50 - 150.24 = 712.26. Past the
        // end, the line before index 7 is the last one, so its balance is the closing 711.26.
        const json& carried = c.first == 0 ? whole["opening"] : whole["lines"][c.first - 1]["balance"];
        EXPECT_NEAR(s["carried"].get<double>(), carried.get<double>(), 0.001) << what;
    }

    const int64_t account_id = account("party_type = 'customer' AND party_id = ?", {id});
    const std::string paged = period + "&page=2&per_page=3";
    EXPECT_EQ(admin.get("/accounts/" + std::to_string(account_id) + "/ledger" + paged).body, admin.get(path + paged).body)
        << "an account's pages are its party's";

    // A party without an account: one empty page holding its opening balance.
    const int64_t bare = shop->add_record("customers", 1, {{"name", "Bare Paged Party"}, {"opening_balance", 42}});
    const Reply empty = admin.get("/party-ledger/customer/" + std::to_string(bare) + period + "&page=1");
    ASSERT_EQ(empty.status, 200) << empty.body.dump();
    EXPECT_EQ(empty.body["total"], 0);
    EXPECT_EQ(empty.body["last_page"], 1);
    EXPECT_EQ(empty.body["per_page"], 25) << "the paged lists' default";
    EXPECT_EQ(empty.body["data"]["carried"], 42.0);
    EXPECT_EQ(empty.body["data"]["closing"], 42.0);
    EXPECT_TRUE(empty.body["data"]["lines"].empty());

    // An empty page parameter counts as given and is refused, not treated as absent. The page size
    // is refused at 0 and at 501, on either side of the accepted range, and 99999999999 does not
    // fit a 32-bit integer.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"page=0", "page"},          {"page=-1", "page"},           {"page=two", "page"},
        {"page=", "page"},           {"page=1.5", "page"},          {"page=1&per_page=0", "per_page"},
        {"page=1&per_page=501", "per_page"}, {"page=1&per_page=ten", "per_page"}, {"page=99999999999", "page"},
    };
    for (const auto& [query, field] : refused) {
        const Reply r = admin.get(path + period + "&" + query);
        EXPECT_EQ(r.status, 422) << query;
        EXPECT_TRUE(r.body["errors"].contains(field)) << query << " " << r.body.dump();
    }

    // The period's sums and the carried balance are read from the ledger index alone.
    const std::string plan = shop->store().read([&](Db& db) {
        // An index can answer this query alone only if it holds account_id, entry_date, debit and
        // credit. Asking for one more column here would send SQLite back to the table and fail the
        // check.
        auto s = db.prepare(
            "EXPLAIN QUERY PLAN SELECT COUNT(*), SUM(debit), SUM(credit) FROM voucher_lines WHERE account_id = 1 AND "
            "entry_date >= '2026-01-01' AND entry_date <= '2026-12-31'");
        // In SQLite's EXPLAIN QUERY PLAN the fourth column holds the readable step, and the steps
        // are joined into one text for the search below.
        std::string out;
        while (s.step()) out += s.text(3);
        return out;
    });
    EXPECT_NE(plan.find("COVERING INDEX"), std::string::npos) << plan;
}

// Every master opening balance has its counter-entry on Opening Balance Adjustment, a change
// moves it by the difference and a dropped party takes its opening with it.
TEST_F(Books, OpeningBalancesOfMastersKeepTheTrialBalanceBalanced) {
    // Creates, changes and drops opening balances through the masters, comparing the debit and
    // credit totals of the trial balance after each step.
    Api admin = shop->signed_in("admin@example.com");
    // Adds up the two columns of the trial balance from a date chosen well before the test's
    // postings, so opening balances and vouchers are both included.
    auto totals = [&] {
        const Reply r = admin.get("/reports/trial-balance?from=2000-01-01&to=" + today());
        EXPECT_EQ(r.status, 200) << r.body.dump();
        double dr = 0, cr = 0;
        for (const json& row : r.body["data"]["rows"]) {
            dr += row["debit"].get<double>();
            cr += row["credit"].get<double>();
        }
        return std::make_pair(dr, cr);
    };
    auto adjustment_opening = [&] {
        const Reply r = admin.get("/accounts/" + std::to_string(system("opening_adjustment")) + "/ledger?from=2000-01-01&to=" + today());
        EXPECT_EQ(r.status, 200) << r.body.dump();
        return r.body["data"]["opening"].get<double>();
    };
    // Other tests in the suite also create parties with opening balances, so only the movement
    // from this point is compared.
    const double before = adjustment_opening();
    const Reply customer = admin.post("/customers", {{"name", "Opening Customer"}, {"opening_balance", -1500.50}});
    ASSERT_EQ(customer.status, 201) << customer.body.dump();
    ASSERT_EQ(admin.post("/accounts", {{"code", "OB-1"}, {"name", "Old Deposit"}, {"type", "asset"}, {"opening_balance", -2500}}).status, 201);
    const auto [dr, cr] = totals();
    EXPECT_NEAR(dr, cr, 0.005) << "a customer's and an account's opening balances";
    // The counter-entry has the opposite sign: credit openings of 1500.50 and 2500 put 4000.50 on
    // the debit side of the adjustment account.
    EXPECT_NEAR(adjustment_opening() - before, 4000.50, 0.005);

    // The stored record is taken as returned and sent back with one field changed, so nothing else
    // about the customer is altered by the PUT.
    json changed = customer.body["data"];
    changed["opening_balance"] = 700;
    ASSERT_EQ(admin.put("/customers/" + changed["id"].dump(), changed).status, 200);
    // The customer's share goes from 1500.50 to -700, a move of -2200.50, and the other account's
    // 2500 stays: 1800 in all. Posting the new balance on top of the old one would give 3300.50.
    EXPECT_NEAR(adjustment_opening() - before, 2500 - 700, 0.005) << "the change posts the difference";
    const auto [dr2, cr2] = totals();
    EXPECT_NEAR(dr2, cr2, 0.005) << "a changed opening balance";

    // An opening balance alone does not block the delete; only a party with entries is kept, as
    // the party test shows.
    ASSERT_EQ(admin.del("/customers/" + changed["id"].dump()).status, 200);
    EXPECT_NEAR(adjustment_opening() - before, 2500, 0.005) << "a dropped party's opening goes with it";
    const auto [dr3, cr3] = totals();
    EXPECT_NEAR(dr3, cr3, 0.005) << "a dropped party";
}

// Eight users' sessions post expenses at once; the numbers they receive must have neither gaps nor
// duplicates, and every voucher must still balance.
TEST_F(Books, ConcurrentWritersGetConsecutiveNumbersAndTheBooksBalance) {
    shop->add_user("poster@example.com", {"accounts.voucher"});
    const int64_t rent = system("rent");
    // Has to be read before the threads start, because the expected number of vouchers is this
    // count plus the 400 they add.
    const int64_t before = count("SELECT COUNT(*) FROM vouchers WHERE company_id = 1 AND voucher_type = 'expense'");
    std::vector<std::thread> threads;
    // Atomic because all the threads raise it; the check is made once, after they have been
    // joined.
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread signs in for itself, so no client object is shared between threads.
            Api api = shop->signed_in("poster@example.com");
            for (int i = 0; i < 50; ++i) {
                // The amount differs for every post, 10 + thread + i / 100: thread 3 on its eighth
                // round (i = 7) posts 13.07. The mode alternates, so cash and bank are both
                // written to under load.
                const Reply r = api.post("/vouchers", {{"type", "expense"}, {"date", today()}, {"expense_account_id", rent},
                                                       {"amount", 10 + t + i / 100.0}, {"mode", i % 2 ? "cash" : "bank"}});
                if (r.status != 201) ++failures;
            }
        });
    // The threads use locals of this test by reference, so they must be joined before the results
    // are read or the test returns.
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, 0);
    std::vector<int64_t> seqs;
    shop->store().read([&](Db& db) {
        auto s = db.prepare("SELECT seq, voucher_no FROM vouchers WHERE company_id = 1 AND voucher_type = 'expense' ORDER BY seq");
        while (s.step()) seqs.push_back(s.int64(0));
    });
    ASSERT_EQ(seqs.size(), static_cast<size_t>(before + 400));
    // The sequence must be exactly 1, 2, 3 and so on. One gap or one number given twice shifts the
    // comparison from that point on, and the size check above rules out lost vouchers.
    for (size_t i = 0; i < seqs.size(); ++i) EXPECT_EQ(seqs[i], static_cast<int64_t>(i + 1));
    EXPECT_EQ(count("SELECT COUNT(*) FROM (SELECT voucher_id FROM voucher_lines GROUP BY voucher_id HAVING SUM(debit) <> SUM(credit))"), 0);
    // Taken over the whole table and therefore over both companies; the query before it does the
    // same voucher by voucher, so that two errors cannot cancel out.
    EXPECT_EQ(count("SELECT SUM(debit) - SUM(credit) FROM voucher_lines"), 0);

    // Their statement runs over several A4 pages, the heading and the closing line in place.
    Api admin = shop->signed_in("admin@example.com");
    // Rent received all 400 expenses of the threads today, which is what makes this statement long
    // enough to run over more than three pages.
    auto pdf = admin.http.Get(("/api/v1/accounts/" + std::to_string(rent) + "/ledger/pdf?from=" + today()).c_str(), admin.headers());
    ASSERT_TRUE(pdf && pdf->status == 200);
    const PdfReadBack back = read_pdf(pdf->body);
    EXPECT_GT(back.pages, 3);
    EXPECT_NE(back.text.find("ACCOUNT STATEMENT"), std::string::npos);
    EXPECT_NE(back.text.find("Account: Rent"), std::string::npos);
    EXPECT_NE(back.text.find("Closing balance"), std::string::npos);
}

// Tries a user without rights on the books, one who may only read, and one from the other company.
TEST_F(Books, RightsGuardReadingAndPosting) {
    Api cashier = shop->signed_in("cashier@example.com");
    for (const char* path : {"/accounts", "/vouchers", "/party-ledger/customer/1"}) EXPECT_EQ(cashier.get(path).status, 403) << path;
    Api viewer = shop->signed_in("viewer@example.com");
    EXPECT_EQ(viewer.get("/accounts").status, 200);
    EXPECT_EQ(viewer.get("/vouchers").status, 200);
    // The body is incomplete as well, yet the answer is 403 and not 422: the right is checked
    // before the fields.
    EXPECT_EQ(viewer.post("/vouchers", {{"type", "journal"}}).status, 403);
    EXPECT_EQ(viewer.post("/accounts", {{"code", "X"}}).status, 403);
    Api other = shop->signed_in("owner@north.example.com");
    const Reply theirs = other.get("/accounts?per_page=500&include_parties=1");
    ASSERT_EQ(theirs.status, 200);
    // Both companies have a cash account with the same key, so only the id can tell whose account
    // is listed.
    for (const auto& a : theirs.body["data"]) EXPECT_NE(a["id"], system("cash")) << "only the company's own";
}

// Checks that the seeded bills went through the posting rules, and that one seeded customer's
// ledger adds up.
TEST_F(Books, TheDemoSeedPostsThroughTheRules) {
    Api admin = shop->signed_in("admin@example.com");
    // Looks for final bills of company 1 that no voucher refers to. A body without a document type
    // counts as an invoice through COALESCE, so older or plainer records are not skipped, while
    // quotations and drafts are left out.
    EXPECT_EQ(count("SELECT COUNT(*) FROM records r WHERE collection IN ('sales', 'purchases') AND company_id = 1 AND "
                    "json_extract(body, '$.status') = 'final' AND COALESCE(json_extract(body, '$.document_type'), 'invoice') = "
                    "'invoice' AND NOT EXISTS (SELECT 1 FROM vouchers v WHERE v.reference_id = r.id AND v.reference_type IN "
                    "('App\\Models\\Sale', 'App\\Models\\Purchase'))"),
              0)
        << "every seeded invoice and purchase is in the books";
    const int64_t rahul = count("SELECT id FROM records WHERE collection = 'customers' AND json_extract(body, '$.name') = 'Rahul Deshmukh'");
    const Reply ledger = admin.get("/party-ledger/customer/" + std::to_string(rahul) + "?from=" + add_days(today(), -60) + "&to=" + today());
    ASSERT_EQ(ledger.status, 200) << ledger.body.dump();
    const json& s = ledger.body["data"];
    std::vector<std::string> types;
    double debit = 0, credit = 0;
    for (const auto& l : s["lines"]) {
        types.push_back(l["voucher_type"]);
        debit += l["debit"].get<double>();
        credit += l["credit"].get<double>();
    }
    // The order matters as well as the types. The list holds only while the other tests post
    // nothing to this customer; the party test merely tries to delete the record.
    EXPECT_EQ(types, (std::vector<std::string>{"sale", "sale", "receipt"}));
    EXPECT_GT(s["closing"].get<double>(), 0) << "a part receipt leaves something owed";
    // Compared in paise, since a sum of decimals held as doubles can miss the closing balance by a
    // tiny fraction.
    EXPECT_EQ(to_paise(s["closing"].get<double>()), to_paise(s["opening"].get<double>() + debit - credit));
}

// 1.005 has no exact double and is stored a little below its value, so times 100 it comes to about
// 100.49999999999999 and plain rounding would give 100; 101 is required. The text of -5 paise must
// keep its sign although the rupee part is 0.
TEST(Paise, RoundHalfUp) {
    EXPECT_EQ(to_paise(0.1) + to_paise(0.2), to_paise(0.3));
    EXPECT_EQ(to_paise(1.005), 101);
    EXPECT_EQ(to_paise(0.005), 1);
    EXPECT_EQ(to_paise(-2500), -250000);
    EXPECT_EQ(paise_text(-5), "-0.05");
}

// One bill's vouchers, as the books hold them.
struct Posted {
    std::string type, reference_type;
    int64_t reference_id = 0;
    bool reversed = false;
    std::map<int64_t, int64_t> net;  // account -> debit - credit, paise
    // Totals of each side over all lines. They cannot be worked out from "net", where a debit and
    // a credit on the same account cancel each other.
    int64_t debit = 0, credit = 0;
};

// Gathers the vouchers that refer to one bill, oldest first. Reversals carry the same reference,
// so they are included, and the callers count on index 0 being the original posting.
std::vector<Posted> vouchers_of(Store& store, const std::string& reference_type, int64_t id) {
    return store.read([&](Db& db) {
        std::vector<Posted> out;
        auto v = db.prepare("SELECT id, voucher_type, is_reversed FROM vouchers WHERE reference_type = ? AND reference_id = ? ORDER BY id");
        v.bind(1, reference_type).bind(2, id);
        while (v.step()) {
            // Filled by position, so the values must follow the order in which the struct declares
            // its members.
            Posted p{v.text(1), reference_type, id, v.int64(2) != 0, {}, 0, 0};
            auto l = db.prepare("SELECT account_id, debit, credit FROM voucher_lines WHERE voucher_id = ?");
            l.bind(1, v.int64(0));
            while (l.step()) {
                // Added up and not assigned, because one account may stand on several lines of a
                // voucher.
                p.net[l.int64(0)] += l.int64(1) - l.int64(2);
                p.debit += l.int64(1);
                p.credit += l.int64(2);
            }
            out.push_back(p);
        }
        return out;
    });
}

// Looks in company 1 only and returns 0 when nothing matches, where the fixture's own lookup
// reports a failure; a caller that needs the account has to check for 0.
int64_t key_account(Store& store, const std::string& where, const std::vector<SqlValue>& values) {
    return store.read([&](Db& db) {
        auto s = db.prepare("SELECT id FROM accounts WHERE company_id = 1 AND " + where);
        s.bind_all(values);
        return s.step() ? s.int64(0) : int64_t{0};
    });
}

// Takes one invoice through sale, part return and cancel, then a quotation and a supplier's bill,
// and checks which accounts each one touches. It has a shop of its own, so the postings of the
// other tests do not interfere.
TEST(BillPostings, InvoiceReturnAndCancellationPostBalancedVouchers) {
    SalesShop shop;
    Api admin = shop.signed_in("admin@example.com");
    // The odd rate, the line discount and the bill discount are chosen so that paise have to be
    // rounded. The 50 passed to the bill is its cash payment; 20 by UPI is added below and the
    // remainder is left on the customer.
    json b = bill(uuid_of(1), json::array({line(shop.item, shop.batch_b, 3, 56.37)}), 50);
    b["items"][0]["discount_percent"] = 7;
    b["bill_discount"] = 3.33;
    b["customer_id"] = shop.customer;
    b["payments"].push_back({{"mode", "upi"}, {"amount", 20}, {"reference", "U1"}});
    const Reply sold = admin.post("/sales", b);
    ASSERT_EQ(sold.status, 201) << sold.body.dump();
    const json& sale = sold.body["data"];
    const int64_t sale_id = sale["id"];
    auto posted = vouchers_of(shop.store(), "App\\Models\\Sale", sale_id);
    ASSERT_EQ(posted.size(), 1u);
    const Posted& v = posted[0];
    EXPECT_EQ(v.type, "sale");
    EXPECT_EQ(v.debit, v.credit);
    // Debits equal the net amount because it is split completely: 5000 paise to cash, 2000 to the
    // bank and the unpaid balance to the customer.
    EXPECT_EQ(v.debit, to_paise(sale["net_amount"].get<double>()));
    Store& st = shop.store();
    const int64_t cash = key_account(st, "system_key = 'cash'", {}), bank = key_account(st, "system_key = 'bank'", {});
    const int64_t sales = key_account(st, "system_key = 'sales'", {}), gst = key_account(st, "system_key = 'gst_output'", {});
    const int64_t ravi = key_account(st, "party_type = 'customer' AND party_id = ?", {shop.customer});
    ASSERT_GT(ravi, 0) << "a party stored without the form gets its account when it is first posted";
    // "at" throws when the voucher has no line on the account, so a missing posting fails the test
    // instead of passing as 0.
    EXPECT_EQ(v.net.at(cash), 5000);
    EXPECT_EQ(v.net.at(bank), 2000);
    EXPECT_EQ(v.net.at(ravi), to_paise(sale["balance_amount"].get<double>()));
    // Income is credited, so the net is negative. Sales gets the taxable amount, in other words
    // the value after both discounts.
    EXPECT_EQ(v.net.at(sales), -to_paise(sale["taxable_amount"].get<double>()));
    // Both halves of the tax go to the one output account. They are rounded to paise separately
    // before being added.
    EXPECT_EQ(v.net.at(gst), -to_paise(sale["cgst"].get<double>()) - to_paise(sale["sgst"].get<double>()));

    // The customer's ledger shows the bill with its source.
    const Reply ledger = admin.get("/party-ledger/customer/" + std::to_string(shop.customer) + "?from=2027-01-01&to=2027-01-31");
    ASSERT_EQ(ledger.status, 200) << ledger.body.dump();
    ASSERT_EQ(ledger.body["data"]["lines"].size(), 1u);
    EXPECT_EQ(ledger.body["data"]["lines"][0]["reference_type"], "App\\Models\\Sale");
    EXPECT_EQ(ledger.body["data"]["lines"][0]["reference_id"], sale_id);

    // Gives back 1 of the 3 sold. With a credit note no money is paid out, so the customer's
    // account is credited with the refund.
    const Reply back = admin.post("/sales/" + std::to_string(sale_id) + "/returns",
                                  {{"items", {{{"sale_item_id", 1}, {"quantity", 1}}}}, {"refund_mode", "credit_note"}, {"reason", "x"}});
    ASSERT_EQ(back.status, 201) << back.body.dump();
    const auto returned = vouchers_of(st, "App\\Models\\SaleReturn", back.body["data"]["id"]);
    ASSERT_EQ(returned.size(), 1u);
    EXPECT_EQ(returned[0].type, "sale_return");
    EXPECT_EQ(returned[0].debit, returned[0].credit);
    EXPECT_EQ(returned[0].net.at(ravi), -to_paise(back.body["data"]["amount"].get<double>()));

    // The cancel comes after the return on purpose: it has to undo what is left of the sale and
    // the return too, or the sums below would not reach zero.
    ASSERT_EQ(admin.post("/sales/" + std::to_string(sale_id) + "/cancel", {{"reason", "wrong bill"}}).status, 200);
    // Every account this bill touched is back where it started.
    std::map<int64_t, int64_t> left;
    // The sale's and the return's vouchers, reversals included, are summed by account; an original
    // and its reversal cancel, for example 5000 and -5000 on cash.
    for (const auto& p : vouchers_of(st, "App\\Models\\Sale", sale_id))
        for (const auto& [a, n] : p.net) left[a] += n;
    for (const auto& p : vouchers_of(st, "App\\Models\\SaleReturn", back.body["data"]["id"]))
        for (const auto& [a, n] : p.net) left[a] += n;
    for (const auto& [a, n] : left) EXPECT_EQ(n, 0) << "account " << a;
    // Index 0 is the original sale voucher, which must be marked as reversed and not removed.
    EXPECT_TRUE(vouchers_of(st, "App\\Models\\Sale", sale_id)[0].reversed);

    // A quotation books nothing.
    json q = bill(uuid_of(2), json::array({line(shop.item, shop.batch_b, 1)}), 56);
    // The same kind of bill with only its document type changed, so the missing voucher can be due
    // to nothing else.
    q["document_type"] = "quotation";
    const Reply quoted = admin.post("/sales", q);
    ASSERT_EQ(quoted.status, 201) << quoted.body.dump();
    EXPECT_TRUE(vouchers_of(st, "App\\Models\\Sale", quoted.body["data"]["id"]).empty());

    // A supplier's bill, part paid by UPI.
    const int64_t supplier = key_account(st, "party_type = 'supplier'", {});
    // The lookup above gives an account id, while the purchase needs the id of the party behind
    // it, hence the second query.
    const int64_t supplier_id = st.read([&](Db& db) {
        auto s = db.prepare("SELECT party_id FROM accounts WHERE id = ?");
        s.bind(1, supplier);
        s.step();
        return s.int64(0);
    });
    // Other charges, a discount, a free unit and a part payment are combined so that each has to
    // find its place in a single voucher.
    const json bought = {{"supplier_id", supplier_id}, {"invoice_no", "BK-1"}, {"invoice_date", "2027-01-14"},
                         {"received_date", "2027-01-15"}, {"other_charges", 15.5}, {"paid_amount", 100},
                         {"payment_mode", "upi"}, {"notes", nullptr},
                         {"items", {{{"item_id", shop.item}, {"batch_no", "BK-B"}, {"expiry_date", "2029-01-31"},
                                     {"quantity", 7}, {"free_qty", 1}, {"purchase_rate", 33.33}, {"mrp", 56},
                                     {"sale_rate", 50}, {"discount_percent", 5}, {"gst_rate", 12}}}}};
    const Reply purchase = admin.post("/purchases", bought);
    ASSERT_EQ(purchase.status, 201) << purchase.body.dump();
    const json& p = purchase.body["data"];
    const auto pv = vouchers_of(st, "App\\Models\\Purchase", p["id"]);
    ASSERT_EQ(pv.size(), 1u);
    EXPECT_EQ(pv[0].type, "purchase");
    EXPECT_EQ(pv[0].debit, pv[0].credit);
    EXPECT_EQ(pv[0].credit, to_paise(p["net_amount"].get<double>()));
    // The 100 paid by UPI leaves the bank as a credit of 10000 paise; the supplier is credited
    // with the rest of the net amount.
    EXPECT_EQ(pv[0].net.at(bank), -10000);
    EXPECT_EQ(pv[0].net.at(supplier), -to_paise(p["net_amount"].get<double>() - 100));
    // The other charges of 15.50 are booked to Purchase along with the goods: the taxable amount
    // plus 1550 paise.
    EXPECT_EQ(pv[0].net.at(key_account(st, "system_key = 'purchase'", {})),
              to_paise(p["taxable_amount"].get<double>()) + 1550);
}

}  // namespace accounts_test
