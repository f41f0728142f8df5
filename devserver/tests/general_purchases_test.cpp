// Expense bills and TDS on purchases over loopback: the server's figures and refusals, the
// bills a TDS entry takes and frees, and the rights of each write.
#include <gtest/gtest.h>

#include "stock_support.h"

namespace general_purchases_test {

using namespace devserver;
using namespace devserver::testing;

// Reads the id straight from the store by display name, so the tests depend on the demo names and
// not on the order in which records were created. A missing name throws, which ends the test at
// once instead of letting an id of 0 travel into later requests.
int64_t id_named(DemoShop& shop, const std::string& collection, const std::string& name) {
    return shop.store().read([&](Db& db) {
        auto s = db.prepare("SELECT id FROM records WHERE collection = ? AND json_extract(body, '$.name') = ?");
        s.bind(1, collection).bind(2, name);
        if (!s.step()) throw std::runtime_error("no " + collection + " named " + name);
        return s.int64(0);
    });
}

// Falls back to an empty object when the reply has no errors member, so a request that was wrongly
// accepted fails the caller's contains check instead of throwing.
json errors_of(const Reply& r) { return r.body.value("errors", json::object()); }

// The vouchers of a document: {total in paise, reversed} of each, the reversals apart.
std::vector<std::pair<int64_t, bool>> vouchers_of(DemoShop& shop, const std::string& type, int64_t id) {
    return shop.store().read([&](Db& db) {
        // Leaving out rows with reversal_of set means a cancelled document still yields one entry,
        // its original voucher, with only the flag changed from false to true.
        auto s = db.prepare(
            "SELECT total, is_reversed FROM vouchers WHERE reference_type = ? AND reference_id = ? AND reversal_of IS NULL "
            "ORDER BY id");
        s.bind(1, type).bind(2, id);
        std::vector<std::pair<int64_t, bool>> out;
        while (s.step()) out.emplace_back(s.int64(0), s.int64(1) != 0);
        return out;
    });
}

// Each test builds its own Fixture and with it a fresh shop, so document numbers and list totals
// can be compared exactly. The member order matters: admin signs in through shop, and the
// constructor body then posts through admin.
struct Fixture {
    DemoShop shop;
    Api admin = shop.signed_in("admin@example.com");
    int64_t pune = 0, expense = 0, income = 0;
    Fixture() {
        pune = id_named(shop, "suppliers", "Pune Pharma Distributors");
        // One account of each type: bills are booked to the expense one, while the income one
        // exists to be refused as an expense account.
        expense = account("6090", "Electricity (test)", "expense");
        income = account("4090", "Rent received (test)", "income");
    }
    // EXPECT is used because a gtest ASSERT cannot stand in a function that returns a value. A
    // wrong status is therefore recorded and the code still goes on to read the id.
    int64_t account(const std::string& code, const std::string& name, const std::string& type) {
        const Reply r = admin.post("/accounts", {{"code", code}, {"name", name}, {"type", type}});
        EXPECT_EQ(r.status, 201) << r.body.dump();
        return r.body["data"]["id"].get<int64_t>();
    }
    // Gives a complete, acceptable credit bill and then replaces the members named in the
    // argument, so a refusal can be put down to the one field a case changes. Passing null sends
    // the member as null; it does not leave it out.
    json general(json over = json::object()) {
        json body = {{"supplier_id", pune}, {"supplier", "ignored label"}, {"expense_account_id", expense}, {"expense", "x"},
                     {"bill_no", "EB-1"},   {"bill_date", "2027-01-14"},    {"taxable_amount", 1000},      {"gst_rate", 18},
                     {"payment_mode", "credit"}, {"narration", nullptr},    {"is_interstate", false}};
        for (auto& [k, v] : over.items()) body[k] = v;
        return body;
    }
    json bills_of(int64_t supplier) {
        const Reply r = admin.get("/tds-entries/bills?supplier_id=" + std::to_string(supplier));
        EXPECT_EQ(r.status, 200) << r.body.dump();
        return r.body["data"];
    }
};

TEST(GeneralPurchases, TheServerWorksOutTheTaxAndRefusesWhatItCannotBook) {
    Fixture f;
    const Reply made = f.admin.post("/general-purchases", f.general());
    ASSERT_EQ(made.status, 201) << made.body.dump();
    const json& d = made.body["data"];
    // The fresh shop holds no expense bills yet, so the sequence starts at 1.
    EXPECT_EQ(d["entry_no"], "GP-2027-000001");
    // 1000 at 18% is 180 of tax, split evenly into 90 and 90 because the bill is not interstate.
    // The total is 1000 + 180 = 1180.
    EXPECT_EQ(d["cgst"], 90);
    EXPECT_EQ(d["sgst"], 90);
    EXPECT_EQ(d["igst"], 0);
    EXPECT_EQ(d["total_amount"], 1180);
    // Interstate puts the whole tax into igst, and the odd amount tests rounding: 333.33 × 5% =
    // 16.6665, kept as 16.67, and 333.33 + 16.67 = 350.00.
    const Reply igst = f.admin.post("/general-purchases", f.general({{"is_interstate", true}, {"taxable_amount", 333.33}, {"gst_rate", 5}}));
    ASSERT_EQ(igst.status, 201);
    EXPECT_DOUBLE_EQ(igst.body["data"]["igst"].get<double>(), 16.67);
    EXPECT_DOUBLE_EQ(igst.body["data"]["total_amount"].get<double>(), 350);

    const Reply list = f.admin.get("/general-purchases");
    ASSERT_EQ(list.status, 200);
    EXPECT_EQ(list.body["total"], 2);
    EXPECT_EQ(list.body["data"][0]["expense_account"]["name"], "Electricity (test)");

    // Each case spoils one field of the valid body and names the field that must be reported. The
    // missing supplier is refused here because the default payment mode is credit, and 30 February
    // is well formed but not a real day.
    struct Case {
        json over;
        std::string field;
    } cases[] = {
        {{{"expense_account_id", f.income}}, "expense_account_id"},
        {{{"expense_account_id", nullptr}}, "expense_account_id"},
        {{{"taxable_amount", 0}}, "taxable_amount"},
        {{{"taxable_amount", "abc"}}, "taxable_amount"},
        {{{"gst_rate", 15}}, "gst_rate"},
        {{{"payment_mode", "cheque"}}, "payment_mode"},
        {{{"supplier_id", nullptr}}, "supplier_id"},
        {{{"supplier_id", 999999}}, "supplier_id"},
        {{{"bill_date", "2027-02-30"}}, "bill_date"},
    };
    for (const Case& c : cases) {
        const Reply r = f.admin.post("/general-purchases", f.general(c.over));
        EXPECT_EQ(r.status, 422) << c.over.dump();
        EXPECT_TRUE(errors_of(r).contains(c.field)) << c.over.dump() << " " << r.body.dump();
    }
    // Paid in cash, nobody is owed: no supplier needed.
    EXPECT_EQ(f.admin.post("/general-purchases", f.general({{"supplier_id", nullptr}, {"payment_mode", "cash"}})).status, 201);
}

TEST(GeneralPurchases, CancelsOnceWithAReason) {
    Fixture f;
    const int64_t id = f.admin.post("/general-purchases", f.general()).body["data"]["id"].get<int64_t>();
    const std::string path = "/general-purchases/" + std::to_string(id) + "/cancel";
    // A reason made only of spaces counts as none, and one of 256 characters is too long. The
    // voucher check that follows also shows that neither refusal reversed anything.
    EXPECT_EQ(f.admin.post(path, {{"reason", "  "}}).status, 422);
    EXPECT_EQ(f.admin.post(path, {{"reason", std::string(256, 'r')}}).status, 422);
    // Vouchers are stored in paise, so the bill of 1180 appears as 118000. Cancelling keeps this
    // row and its total and only marks it reversed.
    ASSERT_EQ(vouchers_of(f.shop, "general_purchase", id), (std::vector<std::pair<int64_t, bool>>{{118000, false}}));
    const Reply done = f.admin.post(path, {{"reason", "Entered twice"}});
    ASSERT_EQ(done.status, 200) << done.body.dump();
    EXPECT_EQ(vouchers_of(f.shop, "general_purchase", id), (std::vector<std::pair<int64_t, bool>>{{118000, true}}));
    EXPECT_EQ(done.body["data"]["status"], "cancelled");
    // A bill that is already cancelled is found but refused with 422, while an unknown id gives
    // 404.
    EXPECT_EQ(f.admin.post(path, {{"reason", "Again"}}).status, 422);
    EXPECT_EQ(f.admin.post("/general-purchases/999999/cancel", {{"reason", "x"}}).status, 404);
}

TEST(TdsEntries, TakesTheBillsOnceAndADeleteFreesThem) {
    Fixture f;
    const json open = f.bills_of(f.pune);
    // Stops the test before the second bill is indexed if the demo supplier has fewer than two
    // open bills.
    ASSERT_GE(open.size(), 2u) << open.dump();
    const int64_t a = open[0]["id"].get<int64_t>(), b = open[1]["id"].get<int64_t>();
    const double ta = open[0]["taxable_amount"].get<double>(), tb = open[1]["taxable_amount"].get<double>();
    const double net_a = open[0]["net_amount"].get<double>();
    const Reply made = f.admin.post("/tds-entries", {{"supplier_id", f.pune}, {"purchase_ids", {a, b}}, {"tds_percent", 1},
                                                     {"entry_date", "2027-01-15"}, {"section", "194Q"}});
    ASSERT_EQ(made.status, 201) << made.body.dump();
    // Rounds the sum to whole paise so that binary fractions left by the addition do not spoil the
    // comparison.
    const double base = std::round((ta + tb) * 100) / 100;
    EXPECT_DOUBLE_EQ(made.body["data"]["base_amount"].get<double>(), base);
    // At 1% the tax in paise has the same figure as the base in rupees, so rounding the base and
    // dividing by 100 gives the tax rounded to paise. A base of 12345.67 gives 12346 / 100 =
    // 123.46.
    EXPECT_DOUBLE_EQ(made.body["data"]["tds_amount"].get<double>(), std::round(base) / 100);
    const int64_t entry = made.body["data"]["id"].get<int64_t>();

    // The bills leave the open list; their balance counts the TDS as paid.
    for (const json& bill : f.bills_of(f.pune)) {
        EXPECT_NE(bill["id"], a);
        EXPECT_NE(bill["id"], b);
    }
    const json pa = f.admin.get("/purchases/" + std::to_string(a)).body["data"];
    const json pb = f.admin.get("/purchases/" + std::to_string(b)).body["data"];
    // The entry's tax is shared out over its bills, and the shares must add up to the entry's own
    // figure with no paisa lost to rounding.
    EXPECT_DOUBLE_EQ(pa["tds_amount"].get<double>() + pb["tds_amount"].get<double>(), made.body["data"]["tds_amount"].get<double>());
    // Holds because nothing else has been paid on this bill, so its paid amount is the TDS share
    // alone.
    EXPECT_DOUBLE_EQ(pa["paid_amount"].get<double>(), pa["tds_amount"].get<double>());

    // Taxed twice, listed twice, another supplier's bill, a bad rate: refused.
    const int64_t western = id_named(f.shop, "suppliers", "Western Medical Agencies");
    const int64_t theirs = f.bills_of(western)[0]["id"].get<int64_t>();
    // An error on one bill carries its position, so a repeated bill is reported at index 1, while
    // an empty list is reported on the field itself. The last three cases use a bill still open
    // after the first two were taken, so the demo data must give this supplier a third.
    struct Case {
        json ids;
        double percent;
        std::string field;
    } cases[] = {
        {{a}, 1, "purchase_ids.0"},
        {{theirs}, 1, "purchase_ids.0"},
        {json::array(), 1, "purchase_ids"},
        {{f.bills_of(f.pune)[0]["id"], f.bills_of(f.pune)[0]["id"]}, 1, "purchase_ids.1"},
        {{f.bills_of(f.pune)[0]["id"]}, 0, "tds_percent"},
        {{f.bills_of(f.pune)[0]["id"]}, 100.5, "tds_percent"},
    };
    for (const Case& c : cases) {
        const Reply r = f.admin.post("/tds-entries", {{"supplier_id", f.pune}, {"purchase_ids", c.ids}, {"tds_percent", c.percent}});
        EXPECT_EQ(r.status, 422) << c.ids.dump();
        EXPECT_TRUE(errors_of(r).contains(c.field)) << r.body.dump();
    }

    // Multiplying by 100 can land just beside a whole number, so the value is rounded, not cut, to
    // paise.
    const int64_t tds_paise = static_cast<int64_t>(std::llround(made.body["data"]["tds_amount"].get<double>() * 100));
    EXPECT_EQ(vouchers_of(f.shop, "tds_entry", entry), (std::vector<std::pair<int64_t, bool>>{{tds_paise, false}}));
    // The delete reverses the entry's voucher and keeps its row, so the same total must come back
    // with the flag set.
    ASSERT_EQ(f.admin.del("/tds-entries/" + std::to_string(entry)).status, 200);
    EXPECT_EQ(vouchers_of(f.shop, "tds_entry", entry), (std::vector<std::pair<int64_t, bool>>{{tds_paise, true}}));
    bool back_a = false, back_b = false;
    for (const json& bill : f.bills_of(f.pune)) {
        back_a = back_a || bill["id"] == a;
        back_b = back_b || bill["id"] == b;
    }
    EXPECT_TRUE(back_a && back_b);
    // With the entry gone the bill owes its full amount again: nothing paid, and the net figure
    // noted before the entry was made.
    const json freed = f.admin.get("/purchases/" + std::to_string(a)).body["data"];
    EXPECT_EQ(freed["paid_amount"], 0);
    EXPECT_DOUBLE_EQ(freed["net_amount"].get<double>(), net_a);
    EXPECT_EQ(f.admin.del("/tds-entries/" + std::to_string(entry)).status, 404);
}

TEST(TdsEntries, EveryWriteAsksForItsRight) {
    Fixture f;
    Api store = f.shop.signed_in("store@example.com");  // purchase.create, no accounts or claims
    Api cashier = f.shop.signed_in("cashier@example.com");
    EXPECT_EQ(cashier.post("/general-purchases", f.general()).status, 403);
    // No expense bill exists in this shop, so 403 instead of 404 shows that the right is checked
    // before the record is looked up.
    EXPECT_EQ(cashier.post("/general-purchases/1/cancel", {{"reason", "x"}}).status, 403);
    // The body lacks the bills and the rate, yet the answer is 403 and not 422: rights come before
    // validation.
    EXPECT_EQ(store.post("/tds-entries", {{"supplier_id", f.pune}}).status, 403);
    EXPECT_EQ(store.del("/tds-entries/1").status, 403);
    EXPECT_EQ(store.get("/tds-entries/bills?supplier_id=1").status, 403);
    EXPECT_EQ(store.get("/tds-entries").status, 403);
}

}  // namespace general_purchases_test
