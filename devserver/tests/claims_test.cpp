// Claim memos and their settlement over loopback: stock out on save and back on cancel or
// edit, the amounts and the expiry choice, rights and company scope, and the settlement
// rules, once under concurrent receipts.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "rules/claims.h"
#include "stock_support.h"

namespace claims_test {

using namespace devserver;
using namespace devserver::testing;

// Looks for a record of company 1 by the name inside its JSON body and returns the first match. A
// missing name throws, so a test whose seed lacks the record stops here instead of going on with
// an id of 0.
int64_t id_named(DemoShop& shop, const std::string& collection, const std::string& name) {
    return shop.store().read([&](Db& db) {
        auto s = db.prepare("SELECT id FROM records WHERE collection = ? AND company_id = 1 AND json_extract(body, '$.name') = ?");
        s.bind(1, collection).bind(2, name);
        if (!s.step()) throw std::runtime_error("no " + collection + " named " + name);
        return s.int64(0);
    });
}

// Finds a purchase by invoice number alone. Unlike id_named it does not filter by company, so the
// invoice number has to be unique across the whole store for the answer to be certain.
int64_t bill_named(DemoShop& shop, const std::string& invoice_no) {
    return shop.store().read([&](Db& db) {
        auto s = db.prepare("SELECT id FROM records WHERE collection = 'purchases' AND json_extract(body, '$.invoice_no') = ?");
        s.bind(1, invoice_no);
        if (!s.step()) throw std::runtime_error("no bill " + invoice_no);
        return s.int64(0);
    });
}

// The paise posted to the system account `key` by vouchers of the claim (debit − credit).
int64_t posted_to(DemoShop& shop, int64_t claim, const std::string& key) {
    return shop.store().read([&](Db& db) {
        // The sum runs over the vouchers that refer to the claim: the memo's own, those of
        // receipts and write-offs, and reversals. A debit counts as plus and a credit as minus, so
        // a memo and its full reversal come to 0. The join on system_key picks out one account's
        // side of each voucher.
        auto s = db.prepare(
            "SELECT COALESCE(SUM(l.debit - l.credit), 0) FROM voucher_lines l JOIN vouchers v ON v.id = l.voucher_id "
            "JOIN accounts a ON a.id = l.account_id WHERE v.reference_type = 'claim' AND v.reference_id = ? AND a.system_key = ?");
        s.bind(1, claim).bind(2, key);
        // An aggregate without GROUP BY yields one row even when no line matches, and COALESCE
        // turns its null into 0, so the result of step needs no check.
        s.step();
        return s.int64(0);
    });
}

// Falls back to an empty object when the reply carries no errors. A contains() check on it then
// fails as an ordinary expectation instead of throwing.
json errors_of(const Reply& r) { return r.body.value("errors", json::object()); }
// Null and other values that are not numbers count as 0. An expected 0 is therefore also met by a
// null amount, while an expected 61.6 is not.
double num(const json& v) { return v.is_number() ? v.get<double>() : 0.0; }

// One memo line in the shape the API takes. With a null batch the goods come from no stock batch,
// so the line moves no stock and needs none; tests about money alone rely on that.
json line(int64_t item, double quantity, double rate, double gst = 12, json batch = nullptr, double free_qty = 0) {
    return {{"item_id", item}, {"batch_id", batch}, {"purchase_id", nullptr}, {"batch_no", nullptr},
            {"expiry_date", nullptr}, {"quantity", quantity}, {"free_qty", free_qty}, {"rate", rate},
            {"mrp", 0}, {"gst_rate", gst}, {"remarks", nullptr}};
}

// One demo shop with an administrator signed in, built afresh by each test that needs a server, so
// claim numbers, stock and postings start from the seed. Since find_ids runs in the constructor's
// body, after the member initialisers, the zeros given to the ids do not overwrite what it finds.
struct Fixture {
    // `adjust` changes the server's options (the seed flavour).
    explicit Fixture(const std::function<void(Options&)>& adjust = {}) : shop(adjust) { find_ids(); }
    // Must stay declared before admin: members are initialised in order of declaration, and admin
    // signs in through shop.
    DemoShop shop;
    Api admin = shop.signed_in("admin@example.com");
    int64_t mysuru = 0, pune = 0, paracip = 0;
    void find_ids() {
        mysuru = id_named(shop, "suppliers", "Mysuru Medico Distributors");
        pune = id_named(shop, "suppliers", "Pune Pharma Distributors");
        paracip = id_named(shop, "items", "Paracip 500 Tablet");
    }
    // A complete memo that passes validation when its supplier and items do. Tests of refusals
    // change one member of it, so the error can be tied to that member. The supplier name "x" is
    // filler: the stored claim answers with the name from the supplier's own record.
    json memo(int64_t supplier, json items, const std::string& type = "tax_invoice") {
        return {{"supplier_id", supplier}, {"supplier", "x"}, {"claim_type", type}, {"claim_date", "2027-01-15"},
                {"reason", "expiry"}, {"remarks", ""}, {"items", std::move(items)}};
    }
    // A delivery challan of `total` for goods not in stock, answered as stored.
    json open_claim(double total) {
        // A challan carries no GST, so one unit at a rate of `total` makes a claim of exactly that
        // amount: open_claim(500) has a balance of 500. As a tax invoice at the default 12 percent
        // it would come to 560.
        const Reply r = admin.post("/claims", memo(mysuru, {line(paracip, 1, total)}, "delivery_challan"));
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so
        // compile only in functions returning void.
        EXPECT_EQ(r.status, 201) << r.body.dump();
        return r.body["data"];
    }
    json expiry(int64_t supplier, const std::string& days) {
        const Reply r = admin.get("/claims/expiry?supplier_id=" + std::to_string(supplier) + "&days=" + days);
        EXPECT_EQ(r.status, 200) << r.body.dump();
        return r.body["data"];
    }
    // Reads the claim again through the API, so the checks see what was stored and not just what
    // the change answered.
    json claim(int64_t id) { return admin.get("/claims/" + std::to_string(id)).body["data"]; }
    Reply receive(int64_t id, json body) { return admin.post("/claims/" + std::to_string(id) + "/receive", body); }
};

// The body of a receipt. `purchase` names the bill the money is set against, and `rest` asks for
// what remains of the claim to be written off in the same step.
json receipt(double amount, const std::string& mode = "cash", json purchase = nullptr, bool rest = false) {
    return {{"amount", amount}, {"mode", mode}, {"credit_note_no", nullptr}, {"credit_note_date", "2027-01-15"},
            {"purchase_id", purchase}, {"write_off_rest", rest}};
}

// Calls claim_amounts directly, with no server or database, for the cases of a JSON table whose
// path comes from the build.
TEST(Claims, AmountsFollowTheSharedTable) {
    std::ifstream in(QV_CLAIM_AMOUNTS_FIXTURE);
    // An unreadable or empty file makes parse throw, so a wrong path fails the test instead of
    // passing it with no cases.
    const json table = json::parse(in);
    for (const json& c : table["claim_amounts"]) {
        std::vector<ClaimLineNumbers> lines;
        // The calculation takes quantity, rate and GST rate only. Free goods have no place in
        // these numbers, which is why they add nothing to a claim's value.
        for (const json& l : c["lines"]) lines.push_back({l["quantity"].get<double>(), l["rate"].get<double>(), l["gst_rate"].get<double>()});
        const ClaimAmounts got = claim_amounts(lines, c["claim_type"] == "tax_invoice");
        const json& want = c["expected"];
        EXPECT_DOUBLE_EQ(got.taxable, want["taxable"].get<double>()) << c["name"];
        EXPECT_DOUBLE_EQ(got.gst, want["gst"].get<double>()) << c["name"];
        EXPECT_DOUBLE_EQ(got.total, want["total"].get<double>()) << c["name"];
        // The loop below indexes the expected amounts by the size of the computed ones, so a
        // difference in length has to end the test here.
        ASSERT_EQ(got.line_amounts.size(), want["line_amounts"].size()) << c["name"];
        for (size_t i = 0; i < got.line_amounts.size(); ++i)
            EXPECT_DOUBLE_EQ(got.line_amounts[i], want["line_amounts"][i].get<double>()) << c["name"] << " line " << i;
    }
}

// Follows two batches through a refused save, a save, an unchanged edit and a cancellation. The
// steps depend on their order: the edit needs the shelves empty, and the cancellation has to
// return the goods once although they were taken out twice.
TEST(Claims, SavingTakesTheGoodsOutAndCancellingPutsThemBack) {
    Fixture f;
    // The list supplies batch, purchase and rate, so its rows can be turned into memo lines
    // directly. The batch already expired comes before the one that expires within the 90 days.
    const json rows = f.expiry(f.mysuru, "90");
    ASSERT_EQ(rows.size(), 2u) << rows.dump();
    EXPECT_EQ(rows[0]["batch_no"], "ALS-X01");
    EXPECT_EQ(rows[0]["expired"], true);
    EXPECT_EQ(rows[1]["batch_no"], "TRM-N02");
    EXPECT_EQ(rows[1]["expired"], false);
    EXPECT_EQ(rows[0]["quantity"], 6);
    EXPECT_EQ(rows[0]["rate"], 50);
    EXPECT_TRUE(rows[0]["purchase_id"].is_number_integer());

    json items = json::array();
    std::vector<int64_t> batches;
    for (const json& r : rows) {
        batches.push_back(r["batch_id"].get<int64_t>());
        json l = line(r["item_id"].get<int64_t>(), r["quantity"].get<double>(), r["rate"].get<double>(), r["gst_rate"].get<double>(), r["batch_id"]);
        l["purchase_id"] = r["purchase_id"];
        items.push_back(l);
    }
    // More than the batch holds is refused, naming the batch.
    json over = items;
    // 5 charged and 2 free make 7 against a stock of 6. Either number alone would fit, so the
    // refusal shows that the two are added before the comparison.
    over[0]["quantity"] = 5;
    over[0]["free_qty"] = 2;
    const Reply refused = f.admin.post("/claims", f.memo(f.mysuru, over));
    ASSERT_EQ(refused.status, 422);
    EXPECT_EQ(errors_of(refused)["items.0.quantity"][0], "Only 6 in stock (batch ALS-X01)");
    // A refused memo must leave the stock as it was.
    EXPECT_EQ(quantity_of(f.shop, batches[0]), 6);

    const Reply saved = f.admin.post("/claims", f.memo(f.mysuru, items));
    ASSERT_EQ(saved.status, 201) << saved.body.dump();
    const json claim = saved.body["data"];
    const int64_t id = claim["id"].get<int64_t>();
    EXPECT_EQ(claim["claim_no"], "CM-2027-000002");  // after the seeded memo of the year
    EXPECT_EQ(claim["status"], "pending");
    EXPECT_EQ(claim["items"][0]["batch_no"], "ALS-X01");
    EXPECT_EQ(claim["supplier"]["name"], "Mysuru Medico Distributors");
    for (int64_t b : batches) EXPECT_EQ(quantity_of(f.shop, b), 0);
    // Batches emptied by the memo leave the expiry list, so the same goods are not offered for a
    // second claim.
    EXPECT_TRUE(f.expiry(f.mysuru, "90").empty());

    // The memo took each batch's whole stock; saving it again unchanged passes.
    const Reply again = f.admin.put("/claims/" + std::to_string(id), f.memo(f.mysuru, items));
    // Both batches stand at 0 by now. The edit passes only because the quantities this memo
    // already holds count as available again before its new lines are checked.
    ASSERT_EQ(again.status, 200) << again.body.dump();
    EXPECT_EQ(again.body["data"]["claim_no"], "CM-2027-000002");
    for (int64_t b : batches) EXPECT_EQ(quantity_of(f.shop, b), 0);

    // A reason made of spaces counts as missing. The refusal changes nothing, so the cancellation
    // with a real reason still goes through.
    EXPECT_EQ(f.admin.post("/claims/" + std::to_string(id) + "/cancel", {{"reason", "  "}}).status, 422);
    const Reply cancelled = f.admin.post("/claims/" + std::to_string(id) + "/cancel", {{"reason", "Supplier refused"}});
    ASSERT_EQ(cancelled.status, 200) << cancelled.body.dump();
    EXPECT_EQ(cancelled.body["data"]["status"], "cancelled");
    EXPECT_EQ(quantity_of(f.shop, batches[0]), 6);
    EXPECT_EQ(quantity_of(f.shop, batches[1]), 10);
    const json moves = movements_of(f.shop, batches[0]);
    // Four is the least: for example out on save, back and out again on the edit, and back on
    // cancel. Earlier movements of the batch may add to that.
    ASSERT_GE(moves.size(), 4u);
    // The movements form a chain, each starting from the quantity the one before it left. A gap
    // would mean that stock changed without a movement.
    for (size_t i = 1; i < moves.size(); ++i) EXPECT_EQ(moves[i]["before_qty"], moves[i - 1]["after_qty"]) << i;
    EXPECT_EQ(moves.back()["type"], "purchase_return");
    // The sign gives the direction: goods coming back are a positive purchase_return.
    EXPECT_EQ(moves.back()["quantity"], 6);
    expect_ledger_holds(f.shop, "a memo saved, edited and cancelled");
    // The memo's voucher and its reversals leave nothing in the books.
    EXPECT_EQ(posted_to(f.shop, id, "purchase"), 0);
    // A second cancellation is refused; accepting it would put the same goods into stock twice.
    EXPECT_EQ(f.admin.post("/claims/" + std::to_string(id) + "/cancel", {{"reason", "again"}}).status, 422);
}

TEST(Claims, AReceiptOrWriteOffFreezesTheMemo) {
    Fixture f;
    const json c = f.open_claim(500);
    const std::string path = "/claims/" + std::to_string(c["id"].get<int64_t>());
    // 100 of 500 leaves the claim pending, so the refusals that follow come from money having been
    // received and not from a closed status.
    ASSERT_EQ(f.receive(c["id"].get<int64_t>(), receipt(100)).status, 200);
    // The new total of 400 would still cover the 100 received. The edit is refused as such, not
    // because its amount is too low.
    EXPECT_EQ(f.admin.put(path, f.memo(f.mysuru, {line(f.paracip, 1, 400)}, "delivery_challan")).status, 422);
    EXPECT_EQ(f.admin.post(path + "/cancel", {{"reason", "x"}}).status, 422);

    const json w = f.open_claim(200);
    const std::string wpath = "/claims/" + std::to_string(w["id"].get<int64_t>());
    // A partial write-off, 50 of 200, freezes the memo just as a receipt does.
    ASSERT_EQ(f.admin.post(wpath + "/write-off", {{"amount", 50}, {"remarks", nullptr}}).status, 200);
    EXPECT_EQ(f.admin.post(wpath + "/cancel", {{"reason", "x"}}).status, 422);
}

TEST(Claims, RightsAndCompanyScope) {
    // This seed supplies the second company, to which the foreign claim further down is added.
    Fixture f([](Options& o) { o.seed = "demo-two-companies"; });
    const json c = f.open_claim(100);
    const std::string path = "/claims/" + std::to_string(c["id"].get<int64_t>());
    // This user may read claims and the lists used to prepare them, but may not create, cancel or
    // settle one.
    Api viewer = f.shop.signed_in("purchases@example.com");
    EXPECT_EQ(viewer.get("/claims").status, 200);
    EXPECT_EQ(viewer.get(path).status, 200);
    EXPECT_EQ(viewer.post("/claims", f.memo(f.mysuru, {line(f.paracip, 1, 10)})).status, 403);
    EXPECT_EQ(viewer.post(path + "/cancel", {{"reason", "x"}}).status, 403);
    EXPECT_EQ(viewer.post(path + "/receive", receipt(10)).status, 403);
    EXPECT_EQ(viewer.get("/claims/expiry?supplier_id=" + std::to_string(f.mysuru) + "&days=90").status, 200);
    EXPECT_EQ(viewer.get("/claims/outstanding-bills?supplier_id=" + std::to_string(f.mysuru)).status, 200);
    // A right to sell opens no part of the claims, not even the list.
    f.shop.add_user("cashier2@example.com", {"sales.create"});
    EXPECT_EQ(f.shop.signed_in("cashier2@example.com").get("/claims").status, 403);

    // Another company's claim is not found, to read or to change.
    const int64_t foreign = f.shop.add_record("claims", 2, {{"claim_no", "CM-2027-000009"}, {"status", "pending"}, {"balance_amount", 10}}, 1);
    const std::string there = "/claims/" + std::to_string(foreign);
    // The administrator holds the rights, so it is the company that hides this claim. A 404
    // instead of a 403 also keeps from the caller that the id exists.
    EXPECT_EQ(f.admin.get(there).status, 404);
    EXPECT_EQ(f.admin.post(there + "/cancel", {{"reason", "x"}}).status, 404);
    EXPECT_EQ(f.admin.post(there + "/receive", receipt(1)).status, 404);
}

TEST(Claims, AmountsGstSplitAndTheExpiryWindow) {
    Fixture f;
    // 10 + 2 free at 5.50 with GST 12: the free goods carry no amount.
    struct Case {
        int64_t supplier;
        std::string type;
        double cgst, sgst, igst, total;
    };
    // 10 × 5.50 = 55, and 12 percent of it is 6.60. The Pune supplier's tax is split into CGST and
    // SGST of 3.30 each, the Mysuru supplier's is one IGST of 6.60, and a challan has none.
    const std::vector<Case> cases = {{f.pune, "tax_invoice", 3.3, 3.3, 0, 61.6},
                                     {f.mysuru, "tax_invoice", 0, 0, 6.6, 61.6},
                                     {f.pune, "delivery_challan", 0, 0, 0, 55}};
    for (const Case& c : cases) {
        const Reply r = f.admin.post("/claims", f.memo(c.supplier, {line(f.paracip, 10, 5.5, 12, nullptr, 2)}, c.type));
        ASSERT_EQ(r.status, 201) << r.body.dump();
        const json d = r.body["data"];
        EXPECT_DOUBLE_EQ(num(d["taxable_amount"]), 55) << c.type;
        EXPECT_DOUBLE_EQ(num(d["cgst"]), c.cgst) << c.type;
        EXPECT_DOUBLE_EQ(num(d["sgst"]), c.sgst) << c.type;
        EXPECT_DOUBLE_EQ(num(d["igst"]), c.igst) << c.type;
        EXPECT_DOUBLE_EQ(num(d["total_amount"]), c.total) << c.type;
        EXPECT_DOUBLE_EQ(num(d["balance_amount"]), c.total) << c.type;
        // A line's amount includes its GST, so with a single line it equals the total of the memo.
        EXPECT_DOUBLE_EQ(num(d["items"][0]["amount"]), c.total) << c.type;
        // The challan keeps the rate on its line although it charges no tax.
        EXPECT_DOUBLE_EQ(num(d["items"][0]["gst_rate"]), 12) << c.type;
        EXPECT_EQ(d["items_count"], 1);
        // The supplier owes the total: Purchase and GST Input are credited.
        EXPECT_EQ(posted_to(f.shop, d["id"].get<int64_t>(), "purchase"), -5500);
        // In paise: 6.60 of GST is a credit of 660, whether it was split or not.
        EXPECT_EQ(posted_to(f.shop, d["id"].get<int64_t>(), "gst_input"), c.type == "tax_invoice" ? -660 : 0);
    }

    // Days must be a plain whole number within limits. 500 is accepted further down and 4000 is
    // refused here, so the upper limit lies between them.
    for (const char* days : {"NaN", "-1", "4000", "abc", "1.5"}) {
        const Reply r = f.admin.get("/claims/expiry?supplier_id=" + std::to_string(f.mysuru) + "&days=" + days);
        EXPECT_EQ(r.status, 422) << days;
        EXPECT_TRUE(errors_of(r).contains("days")) << days << r.body.dump();
    }
    // The supplier is required; without one the request is refused instead of listing the batches
    // of all suppliers.
    EXPECT_EQ(f.admin.get("/claims/expiry?days=90").status, 422);
    // Only this supplier's batches, inside the window: today's expired batch alone at 0 days,
    // the far one too at 500; the seed's other expired batches came from other suppliers.
    EXPECT_EQ(f.expiry(f.mysuru, "0").size(), 1u);
    const json wide = f.expiry(f.mysuru, "500");
    ASSERT_EQ(wide.size(), 3u);
    EXPECT_EQ(wide[2]["batch_no"], "AZS-F03");
    EXPECT_TRUE(f.expiry(f.pune, "0").empty()) << "Pune's bills brought no expired batch";

    // Refusals of a memo, each under its field.
    const std::vector<std::pair<json, std::string>> bad = {
        {f.memo(0, {line(f.paracip, 1, 1)}), "supplier_id"},
        {f.memo(f.mysuru, json::array()), "items"},
        {f.memo(f.mysuru, {line(f.paracip, 0, 1)}), "items.0.quantity"},
        {f.memo(f.mysuru, {line(f.paracip, 1, -1)}), "items.0.rate"},
        {f.memo(f.mysuru, {line(f.paracip, 1, 1, 101)}), "items.0.gst_rate"},
        {f.memo(f.mysuru, {line(f.paracip, 1, 1, 12, nullptr, -1)}), "items.0.free_qty"},
        {f.memo(f.mysuru, {line(f.paracip, 1, 1, 12, 999999)}), "items.0.batch_id"},
        {f.memo(f.mysuru, {line(f.paracip, 1, 1)}, "invoice"), "claim_type"},
    };
    // Each body departs from a valid memo in one member, so the key found in the errors shows
    // which check refused it. Keys of lines carry the line's index, counted from 0.
    for (const auto& [body, field] : bad) {
        const Reply r = f.admin.post("/claims", body);
        EXPECT_EQ(r.status, 422) << field;
        EXPECT_TRUE(errors_of(r).contains(field)) << field << r.body.dump();
    }
    json reasonless = f.memo(f.mysuru, {line(f.paracip, 1, 1)});
    reasonless["reason"] = "lost";
    EXPECT_TRUE(errors_of(f.admin.post("/claims", reasonless)).contains("reason"));
    // A batch of another item is not this line's batch.
    const json other = f.expiry(f.mysuru, "90");
    // The batch exists, came from this supplier and holds 6, so the quantity of 1 would fit. What
    // is wrong is that the line names Paracip while the batch belongs to another item.
    EXPECT_TRUE(errors_of(f.admin.post("/claims", f.memo(f.mysuru, {line(f.paracip, 1, 1, 12, other[0]["batch_id"])})))
                    .contains("items.0.batch_id"));
}

// Takes claims through their possible ends: received in cash, adjusted against a bill with the
// rest written off, and written off alone. Bill balances carry over from step to step, so the
// order matters.
TEST(Claims, SettlementRules) {
    Fixture f;
    const int64_t bill = bill_named(f.shop, "MMD/7781");
    const int64_t pune_bill = bill_named(f.shop, "PPD/5120");
    // A bill of 100, smaller than the claim, written straight to the store. It makes it possible
    // to exceed the bill's balance while staying within the claim's.
    const int64_t small = f.shop.add_record("purchases", 1,
                                            {{"invoice_no", "MMD/SMALL"}, {"invoice_date", "2027-01-01"}, {"supplier_id", f.mysuru},
                                             {"status", "final"}, {"net_amount", 100}, {"paid_amount", 0}},
                                            1);
    const json bills = f.admin.get("/claims/outstanding-bills?supplier_id=" + std::to_string(f.mysuru)).body["data"];
    ASSERT_EQ(bills.size(), 3u) << bills.dump();
    EXPECT_EQ(bills[0]["invoice_no"], "MMD/7781");  // oldest first
    EXPECT_DOUBLE_EQ(num(bills[0]["balance"]), 952);

    // Refusals on a claim of 500, which stays as it was.
    const json c = f.open_claim(500);
    const int64_t id = c["id"].get<int64_t>();
    const std::vector<std::pair<json, std::string>> refused = {
        {receipt(0), "amount"},
        {receipt(-1), "amount"},
        {receipt(501), "amount"},
        {receipt(100, "barter"), "mode"},
        {receipt(100, "cash", pune_bill), "purchase_id"},
        {receipt(150, "credit_note", small), "amount"},
        {{{"amount", nullptr}, {"mode", "cash"}}, "amount"},
    };
    // 501 exceeds the claim's 500. The credit note of 150 fits the claim but not the bill of 100,
    // so its error is on the amount; the Pune bill belongs to another supplier, so its error is on
    // the purchase.
    for (const auto& [body, field] : refused) {
        const Reply r = f.receive(id, body);
        EXPECT_EQ(r.status, 422) << body.dump();
        EXPECT_TRUE(errors_of(r).contains(field)) << body.dump() << r.body.dump();
    }
    // One paisa over the balance is enough for a refusal.
    EXPECT_EQ(f.admin.post("/claims/" + std::to_string(id) + "/write-off", {{"amount", 500.01}}).status, 422);
    EXPECT_DOUBLE_EQ(num(f.claim(id)["balance_amount"]), 500);

    // Partial: stays open, in the open list; cash posts Cash Dr, supplier Cr.
    ASSERT_EQ(f.receive(id, receipt(200)).status, 200);
    json now = f.claim(id);
    EXPECT_EQ(now["status"], "pending");
    EXPECT_DOUBLE_EQ(num(now["balance_amount"]), 300);
    // Postings are in paise, so the receipt of 200 shows as a debit of 20000.
    EXPECT_EQ(posted_to(f.shop, id, "cash"), 20000);
    // The large page keeps the claim from falling onto a later page, where the search below would
    // miss it.
    const Reply open_list = f.admin.get("/claims?open=true&per_page=100");
    bool listed = false;
    for (const json& row : open_list.body["data"]) listed |= row["id"] == id;
    EXPECT_TRUE(listed);
    // The rest in cash: received, and no longer open.
    ASSERT_EQ(f.receive(id, receipt(300.004)).status, 200);
    // 300.004 is taken as 300.00, which matches the balance left after 500 − 200, so the receipt
    // is not refused as too large and leaves exactly 0.
    now = f.claim(id);
    EXPECT_EQ(now["status"], "received");
    EXPECT_DOUBLE_EQ(num(now["balance_amount"]), 0);
    const Reply still_open = f.admin.get("/claims?open=true&per_page=100");
    for (const json& row : still_open.body["data"]) EXPECT_NE(row["id"], id);
    EXPECT_EQ(f.receive(id, receipt(1)).status, 422);

    // Against a bill with the rest written off: adjusted, the bill owes less.
    const json a = f.open_claim(500);
    const int64_t aid = a["id"].get<int64_t>();
    // 300 goes against the bill and the remaining 200 is written off in the same request, so 300 +
    // 200 settles the claim of 500 in full.
    const Reply adj = f.receive(aid, {{"amount", 300}, {"mode", "credit_note"}, {"credit_note_no", "CN-9"},
                                      {"credit_note_date", "2027-01-15"}, {"purchase_id", bill}, {"write_off_rest", true}});
    ASSERT_EQ(adj.status, 200) << adj.body.dump();
    EXPECT_EQ(adj.body["data"]["status"], "adjusted");
    EXPECT_DOUBLE_EQ(num(adj.body["data"]["received_amount"]), 300);
    EXPECT_DOUBLE_EQ(num(adj.body["data"]["written_off_amount"]), 200);
    EXPECT_EQ(adj.body["data"]["credit_note_no"], "CN-9");
    // The 200 written off is debited to stock loss as 20000 paise.
    EXPECT_EQ(posted_to(f.shop, aid, "stock_loss"), 20000);
    EXPECT_EQ(posted_to(f.shop, aid, "cash") + posted_to(f.shop, aid, "bank"), 0) << "a credit note posts nothing more";
    const json p = f.admin.get("/purchases/" + std::to_string(bill)).body["data"];
    EXPECT_DOUBLE_EQ(num(p["paid_amount"]), 300);
    // 952 − 300 = 652. The bill is still the oldest one open, so it keeps the first place in the
    // list.
    EXPECT_DOUBLE_EQ(num(f.admin.get("/claims/outstanding-bills?supplier_id=" + std::to_string(f.mysuru)).body["data"][0]["balance"]), 652);
    const Reply by_cn = f.admin.get("/claims?search=CN-9");
    bool found = false;
    for (const json& row : by_cn.body["data"]) found |= row["id"] == aid;
    EXPECT_TRUE(found) << "the list searches credit notes";

    // A write-off alone.
    const json w = f.open_claim(80);
    ASSERT_EQ(f.admin.post("/claims/" + std::to_string(w["id"].get<int64_t>()) + "/write-off", {{"amount", 80}, {"remarks", "lost"}}).status, 200);
    // With nothing received the end status is written_off; the claim above, partly set against a
    // bill, ended as adjusted.
    EXPECT_EQ(f.claim(w["id"].get<int64_t>())["status"], "written_off");

    // "open" is not a status but a filter of its own, used above as open=true, so it is refused as
    // a value of status.
    EXPECT_EQ(f.admin.get("/claims?status=open").status, 422);
    EXPECT_EQ(f.admin.get("/claims?status=written_off").status, 200);
}

// Eight receipts of 100 compete for a balance of 500. Checking the balance and reducing it must be
// one step in the server, or two requests could both spend the same 100.
TEST(Claims, ConcurrentReceiptsNeverTakeMoreThanTheBalance) {
    Fixture f;
    const json c = f.open_claim(500);
    const int64_t id = c["id"].get<int64_t>();
    std::atomic<int> accepted{0}, refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // Each thread signs in with its own client, so the requests run side by side and the
            // threads share only the shop, the id and the atomic counters.
            Api api = f.shop.signed_in("admin@example.com");
            const Reply r = api.post("/claims/" + std::to_string(id) + "/receive", receipt(100));
            (r.status == 200 ? accepted : refused)++;
        });
    // The threads capture locals by reference, so they have to finish before the counters are read
    // and before the fixture goes away.
    for (auto& t : threads) t.join();
    // 5 × 100 uses up the 500, and the other three find nothing left. The order in which the
    // threads arrive does not change the counts.
    EXPECT_EQ(accepted.load(), 5);
    EXPECT_EQ(refused.load(), 3);
    const json done = f.claim(id);
    EXPECT_DOUBLE_EQ(num(done["received_amount"]), 500);
    EXPECT_EQ(done["status"], "received");
    // The books must agree with the claim: five receipts of 100 are 50000 paise. A posting made
    // for a refused receipt would show here.
    EXPECT_EQ(posted_to(f.shop, id, "cash"), 50000);
}

}  // namespace claims_test
