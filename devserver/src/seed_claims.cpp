/*
 * Stocks the demo with two inter-state purchases from one supplier, then raises two claims on that
 * supplier and settles the second. The lambda `bill` stores each purchase, moves its goods in
 * through the stock ledger and posts it to the books under the seed's user. The lambda `line`
 * builds claim lines that are tied to no batch or purchase. The claims then go through
 * create_claim and receive_claim, the second call taking its id and amount from what the first
 * returned. The supplier and the items must already exist by name.
 */
#include "seed_claims.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "rules/claims.h"
#include "rules/postings.h"
#include "rules/sale_math.h"
#include "seed_books.h"
#include "rules/stock.h"
#include "seed.h"

namespace devserver {

namespace {

namespace sm = sale_math;

// Throws on an unknown name, so a gap in the demo data stops the seed before anything is stored
// with a wrong id.
int64_t named(Db& db, const char* collection, int64_t company, const std::string& name) {
    auto s = db.prepare("SELECT id FROM records WHERE collection = ? AND company_id = ? AND json_extract(body, '$.name') = ?");
    s.bind(1, std::string(collection)).bind(2, company).bind(3, name);
    if (!s.step()) throw std::runtime_error("the demo claims name an unknown record: " + name);
    return s.int64(0);
}

// expiry_in_days counts from today, not from the bill's date, and may be negative: -60 makes a
// batch that is already expired when the demo starts.
struct BillLine {
    std::string item, batch_no;
    int64_t expiry_in_days;
    double quantity, rate;
};

}  // namespace

void seed_demo_claims(Db& db, int64_t company, int64_t branch, const ShopTime& at) {
    const std::string now = iso_time(at.t);
    const Principal who = seed_user(db, company, branch);
    const int64_t supplier = named(db, "suppliers", company, "Mysuru Medico Distributors");

    StockLedger ledger(db);
    int number = 0;
    auto bill = [&](const std::string& invoice_no, int64_t days_ago, const std::vector<BillLine>& lines) {
        const std::string date = add_days(at.today, -days_ago);
        // The counter is raised after use, so the two bills become PUR-0701 and PUR-0702, apart
        // from the numbers starting at PUR-0101 that the buying seed uses.
        const std::string entry_no = "PUR-0" + std::to_string(701 + number++);
        json items = json::array();
        double taxable = 0, tax = 0;
        // Batch and quantity pairs wait here because the stock movements need the purchase's id,
        // which exists only after the insert.
        std::vector<std::pair<int64_t, double>> moves;
        for (const BillLine& l : lines) {
            const int64_t item_id = named(db, "items", company, l.item);
            auto s = db.prepare("SELECT body FROM records WHERE id = ?");
            s.bind(1, item_id);
            // The row is certain to be there, since named has just found this id.
            s.step();
            const json item = json::parse(s.text(0));
            const double gst = sm::read_number(item.value("gst_rate", json(12)));
            BatchFacts facts;
            facts.company_id = company;
            facts.branch_id = branch;
            facts.item_id = item_id;
            facts.batch_no = l.batch_no;
            facts.expiry_date = expiry_from(at.today, l.expiry_in_days);
            facts.mrp = sm::round2(l.rate * 1.5);
            // These lines have no discount and no free goods, so the cost and the effective rate
            // are simply the purchase rate.
            facts.cost = l.rate;
            facts.purchase_rate = l.rate;
            facts.sale_rate = sm::round2(l.rate * 1.4);
            facts.gst_rate = gst;
            facts.supplier_id = supplier;
            const int64_t batch = ledger.batch_for(facts, now).id;
            moves.emplace_back(batch, l.quantity);
            // Value before tax, kept unrounded for the totals: 6 at 50 and 10 at 55 make a taxable
            // amount of 850 for the first bill.
            const double value = l.quantity * l.rate;
            items.push_back({{"id", static_cast<int64_t>(items.size()) + 1},
                             {"item_id", item_id},
                             {"item", {{"name", item.value("name", json())}, {"pack_size", item.value("pack_size", json())}}},
                             {"batch_id", batch},
                             {"batch_no", l.batch_no},
                             {"expiry_date", facts.expiry_date},
                             {"quantity", l.quantity},
                             {"free_qty", 0},
                             {"returned_qty", 0},
                             {"purchase_rate", l.rate},
                             {"discount_percent", 0},
                             {"gst_rate", gst},
                             {"taxable_amount", sm::round2(value)},
                             {"tax_amount", sm::round2(value * gst / 100)},
                             {"amount", sm::round2(value * (1 + gst / 100))},
                             {"effective_rate", l.rate},
                             {"mrp", facts.mrp},
                             {"sale_rate", facts.sale_rate}});
            taxable += value;
            tax += value * gst / 100;
        }
        // The rounded parts are added before rounding to the net, so taxable amount, igst and
        // round_off add up to net_amount. The whole tax goes to igst, with cgst and sgst at 0, in
        // line with is_interstate.
        const double unrounded = sm::round2(taxable) + sm::round2(tax);
        const double net = sm::js_round(unrounded);
        // The balance is written directly as the net amount, which holds because nothing is paid
        // or returned on these bills.
        json body = {{"entry_no", entry_no},          {"invoice_no", invoice_no},
                     {"invoice_date", date},          {"received_date", date},
                     {"supplier_id", supplier},       {"purchase_order_id", nullptr},
                     {"status", "final"},             {"source", "purchase_entry"},
                     {"notes", nullptr},              {"is_interstate", true},
                     {"gross_amount", sm::round2(taxable)}, {"discount_amount", 0},
                     {"taxable_amount", sm::round2(taxable)}, {"cgst", 0},
                     {"sgst", 0},                     {"igst", sm::round2(tax)},
                     {"other_charges", 0},            {"round_off", sm::round2(net - unrounded)},
                     {"net_amount", net},             {"paid_amount", 0},
                     {"balance", net},                {"items", items},
                     {"returns", json::array()}};
        db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
                   "VALUES ('purchases', ?, ?, ?, ?, ?)")
            .bind(1, company)
            .bind(2, branch)
            .bind(3, to_text(body))
            .bind(4, now)
            .bind(5, now)
            .run();
        const int64_t id = db.last_insert_id();
        for (const auto& [batch, quantity] : moves) {
            StockMove in;
            in.company_id = company;
            in.batch_id = batch;
            in.type = "purchase";
            in.quantity = quantity;
            in.reason = entry_no;
            in.reference_type = "purchase";
            in.reference_id = id;
            ledger.move(in, now);
        }
        // The id goes into the body only for the posting; the row stored above does not carry it
        // in its JSON.
        body["id"] = id;
        post_purchase(db, who, body, now);
    };
    // Gives one batch 60 days past its expiry and one with 40 days left, both on a bill 40 days
    // old.
    bill("MMD/7781", 40, {{"Allerfree Syrup", "ALS-X01", -60, 6, 50}, {"Tramacip 50 Capsule", "TRM-N02", 40, 10, 55}});
    bill("MMD/7902", 20, {{"Azee Suspension 15ml", "AZS-F03", 400, 20, 40}});

    // The rate and GST are given by the caller, not read from the item, and the null batch and
    // purchase mean the claim points at no stock the shop holds.
    auto line = [&](const std::string& item, double quantity, double rate, double gst) {
        return json{{"item_id", named(db, "items", company, item)}, {"batch_id", nullptr}, {"purchase_id", nullptr},
                    {"batch_no", nullptr}, {"expiry_date", nullptr}, {"quantity", quantity}, {"free_qty", 0},
                    {"rate", rate}, {"mrp", 0}, {"gst_rate", gst}, {"remarks", nullptr}};
    };
    // 10 at 50 makes the claim's goods worth 500. Nothing is received against it here, so it stays
    // open.
    create_claim(db, who,
                 {{"supplier_id", supplier}, {"claim_type", "delivery_challan"}, {"claim_date", add_days(at.today, -6)},
                  {"reason", "breakage"}, {"remarks", "Bottles broken in transit"},
                  {"items", json::array({line("Azee Suspension 15ml", 10, 50, 12)})}},
                 at);
    // 4 at 60 makes 240 before GST at 5 %. The result is kept because the receipt below needs its
    // id and balance.
    const json received = create_claim(db, who,
                                       {{"supplier_id", supplier}, {"claim_type", "tax_invoice"},
                                        {"claim_date", add_days(at.today, -15)}, {"reason", "damaged"}, {"remarks", ""},
                                        {"items", json::array({line("Crepe Bandage 10cm", 4, 60, 5)})}},
                                       at);
    // Passing the claim's own balance_amount back settles it in full without working out the
    // figure here, so no rest remains and write_off_rest can be false.
    receive_claim(db, who, received["id"].get<int64_t>(),
                  {{"amount", received["balance_amount"]}, {"mode", "credit_note"}, {"credit_note_no", "MMD-CN-118"},
                   {"credit_note_date", add_days(at.today, -3)}, {"purchase_id", nullptr}, {"write_off_rest", false}},
                  at);
}

}  // namespace devserver
