// The books agree with themselves: after every seeded flavour, and after each step of a
// shop day booked through the routes, the trial balance balances and what each party owes
// bill by bill (the party queries, its opening bills, its master opening, its open claims
// and what its receipts and payments left on account) is its ledger balance.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "sales_support.h"

namespace books_test {

using namespace devserver;
using namespace devserver::testing;

// The start date lies before anything the shops post. A later one would push real postings into
// the ledger's opening figure and upset the split between opening and documents.
const char* kSince = "2000-01-01";

// Null and text count as zero, so an amount sent as a string is not silently converted but shows
// up as a difference in the books.
double num(const json& v) {
    return v.is_number() ? v.get<double>() : 0.0;
}

// A reply object without data gives null, and a loop over null runs zero times. The failed status
// is thus reported here with its path while the caller goes on.
json data_of(Api& api, const std::string& path) {
    const Reply r = api.get(path);
    EXPECT_EQ(r.status, 200) << path << ": " << r.body.dump();
    return r.body.value("data", json());
}

// The columns are added up from the rows rather than taken from a total in the report. The
// tolerance of 0.005 swallows floating-point noise but not a difference of 0.01.
void expect_trial_balance_balances(Api& api, const std::string& today, const std::string& after) {
    const json tb = data_of(api, "/reports/trial-balance?from=" + std::string(kSince) + "&to=" + today);
    double debit = 0, credit = 0;
    for (const json& row : tb.value("rows", json::array())) {
        debit += num(row["debit"]);
        credit += num(row["credit"]);
    }
    EXPECT_NEAR(debit, credit, 0.005) << "after " << after << ": Dr " << debit << ", Cr " << credit;
}

// The type's exact words matter: they go into the ledger path and form part of the key for the
// opening bills.
struct Party {
    std::string type;  // customer, supplier
    int64_t id;
};

// Parties are found through their ledger accounts, read straight from the database, so the check
// does not depend on a route listing them. Accounts without a party, which have no documents to
// compare, are left out, and the order by id keeps failures in a steady sequence.
std::vector<Party> parties_of(DemoShop& shop, int64_t company) {
    return shop.store().read([&](Db& db) {
        auto s = db.prepare(
            "SELECT party_type, party_id FROM accounts WHERE company_id = ? AND party_type IS NOT NULL ORDER BY id");
        s.bind(1, company);
        std::vector<Party> out;
        while (s.step()) out.push_back({s.text(0), s.int64(1)});
        return out;
    });
}

// Each party's ledger balance against what its documents say it owes, as the screens show
// them (a supplier's figures turned to "what the shop owes").
void expect_parties_agree(DemoShop& shop, Api& api, int64_t company, const std::string& today,
                          const std::string& after) {
    const std::string period = std::string("from=") + kSince + "&to=" + today;
    // The key holds the type beside the id because a customer and a supplier can have the same
    // number.
    std::map<std::pair<std::string, int64_t>, double> opening_bills;
    for (const char* type : {"sales", "purchase"})
        for (const json& b : data_of(api, std::string("/opening-bills?per_page=500&type=") + type))
            opening_bills[{type[0] == 's' ? "customer" : "supplier", b["party_id"].get<int64_t>()}] +=
                num(b["amount"]) - num(b["paid_amount"]);
    // A claim memo is owed by the supplier until it is paid, written off or set against a
    // bill; a credit note not set against a bill stays to the shop's credit.
    std::map<int64_t, double> open_claims;
    // Cancelled claims are owed by nobody, and a claim without a supplier belongs to no ledger
    // compared here, so both are passed over.
    for (const json& c : data_of(api, "/claims?per_page=500")) {
        if (c.value("status", "") == "cancelled" || !c["supplier_id"].is_number_integer()) continue;
        double open = num(c["balance_amount"]);
        // A credit note not tied to a purchase has lowered the claim's balance, yet its value is
        // still to be used. For a claim of 100 with such a note for 40, the balance of 60 plus 40
        // counts as 100.
        for (const json& r : c.value("receipts", json::array()))
            if (r.value("mode", "") == "credit_note" && r["purchase_id"].is_null()) open += num(r["amount"]);
        open_claims[c["supplier_id"].get<int64_t>()] += open;
    }

    for (const Party& p : parties_of(shop, company)) {
        const bool customer = p.type == "customer";
        const std::string id = std::to_string(p.id);
        const json ledger = data_of(api, "/party-ledger/" + p.type + "/" + id + "?" + period);
        const json query =
            data_of(api, std::string(customer ? "/query/patients/" : "/query/suppliers/") + id + "?" + period);
        // The two queries name their open total differently. Both give it as a positive debt,
        // which is why the supplier's figure changes sign further down.
        const double bills = num(query["totals"][customer ? "balance_amount" : "balance"]);
        double on_account = 0;
        // The reply is kept in a named variable because the loop runs over a reference into it.
        // Looping over the rows of a temporary would leave that reference dangling before C++23.
        const json trace = data_of(
            api, std::string("/query/payments/") + (customer ? "received" : "made") + "?" + period + "&party_id=" + id);
        for (const json& row : trace["rows"]) on_account += num(row["unadjusted"]);
        // The opening is already signed from the shop's side, so it is added unchanged for both
        // kinds: a supplier's -800 means that the shop owes 800.
        const double opening = num(ledger["opening"]);  // the master's, nothing is posted before 2000
        // Positive: the party owes the shop.
        const double owed = customer
                                ? bills + opening_bills[{p.type, p.id}] + opening - on_account
                                : -(bills + opening_bills[{p.type, p.id}]) + opening + open_claims[p.id] + on_account;
        // As an example, a customer with bills of 168, an opening of 250 and 30 on account owes
        // 388. A supplier with bills of 300, an opening of -800, open claims of 90 and 100 on
        // account comes to -910. A party without opening bills or claims reads as zero, since the
        // map creates the missing entry.
        EXPECT_NEAR(num(ledger["closing"]), owed, 0.005)
            << "after " << after << ": " << p.type << " #" << p.id << " " << ledger["account"]["name"] << ": bills "
            << bills << ", opening bills " << opening_bills[{p.type, p.id}] << ", opening " << opening
            << ", on account " << on_account;
    }
}

// Everything is fetched afresh on each call, so it can be repeated after any step. The period ends
// on the shop's own date, which keeps the day's postings inside it.
void expect_books_agree(DemoShop& shop, Api& api, int64_t company, const std::string& after) {
    const std::string today = shop.shop_now().today;
    expect_trial_balance_balances(api, today, after);
    expect_parties_agree(shop, api, company, today, after);
}

// Each flavour gets a new shop, so a disagreement can come only from that seed's own data.
TEST(BooksAgree, EverySeededFlavourBalancesAndEachPartysBillsAddUpToItsLedger) {
    struct Flavour {
        const char* seed;
        int seed_sales;
        std::vector<std::pair<const char*, int64_t>> admins;  // who signs in, for which company
    };
    // The company number must be the one its user signs in to: the accounts are read by that
    // number, but the reports are fetched as that user. The seed with two companies is therefore
    // checked once through each of its admins.
    const Flavour flavours[] = {
        {"demo", 40, {{"admin@example.com", 1}}},
        {"demo-two-companies", 0, {{"admin@example.com", 1}, {"owner@north.example.com", 2}}},
        {"console", 0, {{"admin@example.com", 1}}},
    };
    for (const Flavour& f : flavours) {
        DemoShop shop([&](Options& o) {
            o.seed = f.seed;
            o.seed_sales = f.seed_sales;
        });
        for (const auto& [who, company] : f.admins) {
            Api admin = shop.signed_in(who);
            expect_books_agree(shop, admin, company, std::string("the seed ") + f.seed + " (" + who + ")");
        }
    }
}

// Both success codes pass because the caller needs only the stored data. A failure is reported
// with the step's name, and the test goes on to the following steps.
json posted(Api& api, const std::string& path, const json& body, const std::string& step) {
    const Reply r = api.post(path, body);
    EXPECT_TRUE(r.status == 200 || r.status == 201) << step << ": " << r.status << " " << r.body.dump();
    return r.body.value("data", json());
}

json pay(const char* mode, double amount) {
    return {{"mode", mode}, {"amount", amount}, {"reference", nullptr}};
}

// The steps build on each other in one shop: later ones return, deliver and collect bills booked
// earlier, so their order matters.
TEST(BooksAgree, AShopDayThroughTheRoutesKeepsTheBooksInAgreementAfterEveryStep) {
    SalesShop shop;
    Api admin = shop.signed_in("admin@example.com");
    const std::string today = shop.shop_now().today;
    // The books must agree before the first step, or a difference from the seed would be blamed on
    // the first posting.
    expect_books_agree(shop, admin, 1, "the seed");
    int n = 900;
    auto step = [&](const std::string& name) { expect_books_agree(shop, admin, 1, name); };

    // Masters with opening balances, one changed afterwards.
    json customer =
        posted(admin, "/customers", {{"name", "Books Customer"}, {"opening_balance", -1500.50}}, "customer");
    step("a customer with an opening balance");
    // The edited reply is sent back whole. Going from -1500.50 to 250 changes the side of the
    // balance as well as its size, so the old opening has to be replaced and not added to.
    customer["opening_balance"] = 250;
    const Reply changed = admin.put("/customers/" + customer["id"].dump(), customer);
    ASSERT_EQ(changed.status, 200) << changed.body.dump();
    step("the customer's opening balance changed");
    const json supplier =
        posted(admin, "/suppliers", {{"name", "Books Supplier"}, {"opening_balance", -800}}, "supplier");
    // This account is sent without a party, so it is the trial balance that has to show whether
    // its opening was posted on both sides.
    posted(admin, "/accounts",
           {{"code", "BK-DEP"}, {"name", "Books Deposit"}, {"type", "asset"}, {"opening_balance", -2500}}, "account");
    step("a supplier and an account with opening balances");
    const int64_t c = customer["id"].get<int64_t>();

    // A supplier's bill on credit, and goods of it sent back.
    const json purchase = posted(admin, "/purchases",
                                 {{"supplier_id", supplier["id"]},
                                  {"invoice_no", "BK-77"},
                                  {"invoice_date", today},
                                  {"received_date", today},
                                  {"other_charges", 0},
                                  {"paid_amount", 0},
                                  {"payment_mode", nullptr},
                                  {"notes", nullptr},
                                  {"items",
                                   {{{"item_id", shop.item},
                                     {"batch_no", "BK-P1"},
                                     {"expiry_date", "2029-01-31"},
                                     {"quantity", 10},
                                     {"free_qty", 0},
                                     {"purchase_rate", 30},
                                     {"mrp", 56},
                                     {"sale_rate", 56},
                                     {"discount_percent", 0},
                                     {"gst_rate", 12}},
                                    {{"item_id", shop.item},
                                     {"batch_no", "BK-P2"},
                                     {"expiry_date", "2029-02-28"},
                                     {"quantity", 5},
                                     {"free_qty", 0},
                                     {"purchase_rate", 40},
                                     {"mrp", 56},
                                     {"sale_rate", 56},
                                     {"discount_percent", 0},
                                     {"gst_rate", 12}}}}},
                                 "purchase");
    // Nothing is paid, so the whole bill is owed. Its lines are worth 10 at 30 and 5 at 40, that
    // is 300 and 200 before tax, and their different rates let a return valued at the wrong line's
    // rate stand out.
    step("a purchase on credit");
    posted(
        admin, "/purchases/" + purchase["id"].dump() + "/returns",
        {{"reason", "Broken strips"}, {"items", {{{"purchase_item_id", purchase["items"][0]["id"]}, {"quantity", 3}}}}},
        "purchase return");
    step("a purchase return");

    // Bills of every mode: cash, UPI, card, full credit, a split with credit, part paid.
    auto sale = [&](double units, json payments, std::optional<int64_t> party, const std::string& name) {
        // The uuid number goes up before use, so the first bill gets 901 and no two bills of this
        // test share one. The payments made by the helper are then replaced by the caller's.
        json b = bill(uuid_of(++n), json::array({line(shop.item, shop.batch_b, units)}), 0);
        b["payments"] = std::move(payments);
        // Without a party the bill keeps the helper's customer fields. With one it is marked as
        // credit even when part is paid at once, and the step's name also serves as the customer's
        // name.
        if (party) {
            b["customer_id"] = *party;
            b["customer_name"] = name;
            b["sale_type"] = "credit";
        }
        const json s = posted(admin, "/sales", b, name);
        step("a bill: " + name);
        return s;
    };
    // The payments cover the bill exactly at 56 a unit: 2 units make 112.
    sale(2, {pay("cash", 112)}, std::nullopt, "cash");
    sale(1, {pay("upi", 56)}, std::nullopt, "UPI");
    sale(1, {pay("card", 56)}, std::nullopt, "card");
    // Debt arises in two ways here. This bill states its 168 as a credit payment, while the
    // part-paid one below gives 80 of 280 and leaves 200 with no entry for it. The split bill has
    // 100, 24 and 100 for its 224.
    const json credit = sale(3, {pay("credit", 168)}, c, "full credit");
    sale(4, {pay("cash", 100), pay("upi", 24), pay("credit", 100)}, c, "split with credit");
    const json part = sale(5, {pay("cash", 80)}, shop.customer, "part paid");

    // Returns: against the credit bill by credit note, and one without a bill.
    posted(admin, "/sales/" + credit["id"].dump() + "/returns",
           {{"refund_mode", "credit_note"},
            {"reason", "Not needed"},
            {"items", {{{"sale_item_id", credit["items"][0]["id"]}, {"quantity", 1}}}}},
           "return against a bill");
    // One of the three units goes back by credit note, which should take 56 off the 168 and leave
    // 112 for the delivery collection to work on.
    step("a return against the credit bill");
    posted(admin, "/sales-returns/without-bill",
           {{"refund_mode", "cash"},
            {"items", {{{"item_id", shop.item}, {"batch_id", shop.batch_b}, {"quantity", 1}, {"rate", 56}}}}},
           "return without a bill");
    // With no bill to look things up in, the request itself has to name the batch and the rate.
    step("a return without a bill");

    // Home delivery of the part-paid bill and of the credit bill, each collected.
    for (const auto& [b, amount] : {std::pair{part, 150.0}, std::pair{credit, 50.0}}) {
        // Both amounts stay below what is open, 150 of 200 and 50 of 112, so the bills remain
        // partly owed and the remainders must still match the ledger.
        const json d = posted(admin, "/deliveries", {{"sale_id", b["id"]}, {"delivery_man", "Books Man"}}, "delivery");
        posted(admin, "/deliveries/" + d["id"].dump() + "/collect", {{"amount", amount}, {"mode", "cash"}},
               "collection");
        step("a delivery collection of " + std::to_string(amount));
    }

    // Vouchers: a customer's receipt and a payment to the supplier.
    posted(admin, "/vouchers",
           {{"type", "receipt"},
            {"date", today},
            {"party_type", "customer"},
            {"party_id", c},
            {"amount", 30},
            {"mode", "cash"}},
           "receipt");
    posted(admin, "/vouchers",
           {{"type", "payment"},
            {"date", today},
            {"party_type", "supplier"},
            {"party_id", supplier["id"]},
            {"amount", 100},
            {"mode", "bank"}},
           "payment");
    // Neither voucher names a bill. Whatever part the server leaves unadjusted is picked up by the
    // on-account figure, so the check holds however the money is spread.
    step("a receipt and a payment");

    const json day = data_of(admin, "/day-close?date=" + today);
    // The count is derived from the server's own expected cash, so the shortage is 10 whatever the
    // earlier steps took in. It has to be posted on both sides for the trial balance to hold.
    posted(admin, "/day-close", {{"date", today}, {"counted_cash", num(day["summary"]["cash"]["expected"]) - 10}},
           "day close");
    step("the day closed ₹10 short");
}

// Bills stored by hand with members of the wrong shape read as owing what their numbers say,
// and every reader of what a bill owes still answers.
TEST(BooksAgree, OddlyStoredBillsDoNotBreakTheReadersOfWhatABillOwes) {
    SalesShop shop;
    Api admin = shop.signed_in("admin@example.com");
    // The shapes go wrong at different depths: lists holding bare values, an object or a word
    // where a list belongs, and amounts or modes that are themselves objects, lists or text.
    const json odd[] = {
        {{"payments", json::array({"credit", 5, nullptr})}, {"returns", "none"}, {"balance_amount", "12.5"}},
        {{"payments", {{"mode", "credit"}}},
         {"returns", json::array({{{"refund_mode", "credit_note"}, {"amount", {{"x", 1}}}}})}},
        {{"payments", json::array({{{"mode", json::array({"credit"})}, {"amount", 9}}})}, {"credit_settled", "lots"}},
    };
    // Each body is copied because the shared fields are merged into it. None of those fields has
    // the name of an odd one, so the merge leaves the oddities in place.
    for (json body : odd) {
        body.update({{"document_type", "invoice"},
                     {"status", "final"},
                     {"customer_id", shop.customer},
                     {"bill_date", "2027-01-15"},
                     {"invoice_no", "ODD"},
                     {"net_amount", 100}});
        // The record is stored directly, past the sales route, so that these shapes reach the
        // readers whatever the route would accept.
        shop.add_record("sales", 1, body, 1);
    }
    const std::string c = std::to_string(shop.customer);
    // The query's period ends on the bills' own date, so they fall inside it. Every entry is a
    // std::string because the braced list needs one common type.
    for (const std::string& path :
         {"/query/patients/" + c + "?from=2000-01-01&to=2027-01-15", std::string("/deliveries/sales"),
          std::string("/utilities/verify-ledger"), std::string("/deliveries/report")}) {
        const Reply r = admin.get(path);
        EXPECT_EQ(r.status, 200) << path << ": " << r.body.dump();
    }
    // Booking a receipt for the same customer must also work while their bills have these shapes,
    // so a write is tried after the reads.
    const Reply receipt = admin.post("/vouchers", {{"type", "receipt"},
                                                   {"date", "2027-01-15"},
                                                   {"party_type", "customer"},
                                                   {"party_id", shop.customer},
                                                   {"amount", 5},
                                                   {"mode", "cash"}});
    EXPECT_EQ(receipt.status, 201) << receipt.body.dump();
}

}  // namespace books_test
