/*
 * Writes the demo's purchases straight into the records table and moves their goods through the
 * stock ledger. The lambda `bill` does most of the work: it gets a batch for each line, totals the
 * lines, stores the purchase, then moves stock in and, where the data asks for it, out again.
 * Returned goods also produce a purchase return with its voucher, after which the purchase is
 * stored a second time. Suppliers and items are looked up by name, so they must exist first.
 * Reorder levels come last because they are computed from the stock the bills leave behind.
 */
#include "seed_buying.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "rules/general_purchase_vouchers.h"
#include "rules/sale_math.h"
#include "rules/settlement.h"
#include "rules/stock.h"
#include "seed.h"
#include "seed_books.h"

namespace devserver {

namespace {

namespace sm = sale_math;

// Throws when the name is missing, so a misspelt name in the seed data stops the seed instead of
// storing a purchase without its item or supplier. If two records share a name, whichever row
// comes first is used.
int64_t id_named(Db& db, const char* collection, int64_t company, const std::string& name) {
    auto s = db.prepare("SELECT id FROM records WHERE collection = ? AND company_id = ? AND json_extract(body, '$.name') = ?");
    s.bind(1, std::string(collection)).bind(2, company).bind(3, name);
    if (!s.step()) throw std::runtime_error(std::string("the demo purchases name an unknown record: ") + name);
    return s.int64(0);
}

// The id must belong to an existing record, because the result of step is not looked at. Callers
// here pass an id from id_named, which has already thrown for an unknown name.
json body_of(Db& db, int64_t id) {
    auto s = db.prepare("SELECT body FROM records WHERE id = ?");
    s.bind(1, id);
    s.step();
    return json::parse(s.text(0));
}

// Replaces the whole body, so a caller must start from the full JSON and change keys in it; a
// partial object would drop the rest. The updated_at column is left as it was.
void seed_buying_store_body(Db& db, int64_t id, const json& body) {
    db.prepare("UPDATE records SET body = ? WHERE id = ?").bind(1, to_text(body)).bind(2, id).run();
}

// The new id lives in the row and is returned, but is not written into the JSON body.
int64_t seed_buying_insert(Db& db, const char* collection, int64_t company, int64_t branch, const json& body, const std::string& at) {
    db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)")
        .bind(1, std::string(collection))
        .bind(2, company)
        .bind(3, branch)
        .bind(4, to_text(body))
        .bind(5, at)
        .bind(6, at)
        .run();
    return db.last_insert_id();
}

// Adds up every batch of the item in this one branch, expired ones included. SUM over no rows is
// NULL, which COALESCE turns into 0.
double seed_buying_branch_stock(Db& db, int64_t company, int64_t branch, int64_t item) {
    auto s = db.prepare(
        "SELECT COALESCE(SUM(json_extract(body, '$.quantity')), 0) FROM records WHERE collection = 'batches' "
        "AND company_id = ? AND branch_id = ? AND json_extract(body, '$.item_id') = ?");
    s.bind(1, company).bind(2, branch).bind(3, item);
    s.step();
    return s.real(0);
}

// Filled by position in the calls of bill, so the field order matters: 10, 0, 60, 5, 0, 8 means 10
// bought, none free, rate 60, 5 % discount, none returned and 8 sold since. The last two may be
// left out.
struct SeedLine {
    std::string item, batch_no;
    double quantity, free_qty, rate, discount;
    double returned = 0;     // sent back to the supplier since
    double sold_down = 0;    // left the batch since (the batch then holds the rest)
};

}  // namespace

void seed_demo_buying(Db& db, int64_t company, int64_t branch, const std::string& password_hash, const ShopTime& now) {
    const std::string at = iso_time(now.t);

    // A user who may read the purchases and nothing more.
    db.prepare("INSERT INTO roles(company_id, name, permissions, is_system) VALUES (?, 'Purchase Viewer', ?, 0)")
        .bind(1, company)
        .bind(2, to_text(json::array({"purchase.view"})))
        .run();
    // Must be read before the user is inserted, since that insert changes last_insert_id.
    const int64_t role = db.last_insert_id();
    db.prepare("INSERT INTO users(company_id, name, email, username, phone, branch_id, password_hash, created_at) "
               "VALUES (?, 'Vinay Viewer', 'purchases@example.com', 'purchases', '9000000009', ?, ?, ?)")
        .bind(1, company)
        .bind(2, branch)
        .bind(3, password_hash)
        .bind(4, at)
        .run();
    // last_insert_id is evaluated before this statement runs, so it still gives the user inserted
    // just above.
    db.prepare("INSERT INTO user_roles(user_id, role_id) VALUES (?, ?)").bind(1, db.last_insert_id()).bind(2, role).run();

    // Suppliers' TDS: one at 1 %, one explicitly without.
    for (const auto& [name, percent] : std::vector<std::pair<std::string, double>>{
             {"Pune Pharma Distributors", 1}, {"Western Medical Agencies", 0}}) {
        const int64_t id = id_named(db, "suppliers", company, name);
        json body = body_of(db, id);
        body["tds_percent"] = percent;
        // The kind is derived from the rate, so 1 gives "tds" and 0 gives "none", and the two keys
        // cannot disagree.
        body["tax_deduction"] = percent > 0 ? "tds" : "none";
        seed_buying_store_body(db, id, body);
    }

    // Bills of last month: one partly returned, with a line whose batch has sold down to 2;
    // a cancelled one; one made by the bulk purchase of a distributor's file.
    const std::string first_of_month = now.today.substr(0, 8) + "01";
    StockLedger ledger(db);
    // Shared by the calls of bill and raised before use: the entries become PUR-0101, PUR-0102 and
    // PUR-0103, and a return takes the same number as its suffix.
    int number = 100;
    auto bill = [&](const std::string& supplier, const std::string& invoice_no, int64_t days_before_month,
                    const std::string& status, const std::string& source, const std::vector<SeedLine>& lines) {
        // Counting back from the first of the month keeps the bill in last month whatever day the
        // seed runs: on any day in May, 10 days back is 21 April.
        const std::string date = add_days(first_of_month, -days_before_month);
        const int64_t supplier_id = id_named(db, "suppliers", company, supplier);
        const std::string entry_no = "PUR-0" + std::to_string(++number);
        json items = json::array();
        double gross = 0, discount = 0, taxable = 0, tax = 0;
        // Keeps what each line does to its batch until the purchase has an id for the movements to
        // refer to. One Move is added per line, as in items, so index i means the same line in
        // both.
        struct Move {
            int64_t batch;
            double in, out_returned, out_sold, rate;
        };
        std::vector<Move> moves;
        for (const SeedLine& l : lines) {
            const int64_t item_id = id_named(db, "items", company, l.item);
            const json item = body_of(db, item_id);
            // An item without a gst_rate key counts as 12 %.
            const double gst = sm::read_number(item.value("gst_rate", json(12)));
            const auto t = sm::calc_purchase_line({l.rate, l.quantity, l.free_qty, l.discount, gst});
            BatchFacts facts;
            facts.company_id = company;
            facts.branch_id = branch;
            facts.item_id = item_id;
            facts.batch_no = l.batch_no;
            facts.expiry_date = expiry_from(now.today, 540);
            // Prices are fixed multiples of the purchase rate: a rate of 60 gives an MRP of 90
            // and, below, a sale rate of 84.
            facts.mrp = sm::round2(l.rate * 1.5);
            facts.cost = sm::round2(t.effective_rate);
            facts.purchase_rate = l.rate;
            facts.sale_rate = sm::round2(l.rate * 1.4);
            facts.gst_rate = gst;
            facts.supplier_id = supplier_id;
            const BatchFound batch = ledger.batch_for(facts, at);
            // Free goods enter stock too: Glucomet bought as 10 with 2 free moves 12 in, while the
            // bill line keeps quantity and free_qty apart.
            moves.push_back({batch.id, l.quantity + l.free_qty, l.returned, l.sold_down, sm::round2(t.effective_rate)});
            items.push_back({{"id", static_cast<int64_t>(items.size()) + 1},
                             {"item_id", item_id},
                             {"item", {{"name", item.value("name", json())}, {"pack_size", item.value("pack_size", json())}}},
                             {"batch_id", batch.id},
                             {"batch_no", l.batch_no},
                             {"expiry_date", facts.expiry_date},
                             {"quantity", l.quantity},
                             {"free_qty", l.free_qty},
                             {"returned_qty", l.returned},
                             {"purchase_rate", l.rate},
                             {"discount_percent", l.discount},
                             {"gst_rate", gst},
                             {"taxable_amount", sm::round2(t.taxable)},
                             {"tax_amount", sm::round2(t.tax)},
                             {"amount", sm::round2(t.amount)},
                             {"effective_rate", sm::round2(t.effective_rate)},
                             {"mrp", facts.mrp},
                             {"sale_rate", facts.sale_rate}});
            // The totals add the unrounded line figures and are rounded once at the end, so they
            // can differ by a paisa from the sum of the rounded lines.
            gross += t.gross;
            discount += t.discount;
            taxable += t.taxable;
            tax += t.tax;
        }
        // Both parts are rounded first, so that net_amount equals the stored taxable amount plus
        // tax plus round_off. For example, 1115.52 gives a net of 1116 and a round_off of 0.48.
        const double unrounded = sm::round2(taxable) + sm::round2(tax);
        const double net = sm::js_round(unrounded);
        // sgst is the rounded tax less this half, not a second rounded half, so the two add up to
        // the tax even when it is an odd number of paise.
        const double cgst = sm::round2(tax / 2);
        json body = {{"entry_no", entry_no},
                     {"invoice_no", invoice_no},
                     {"invoice_date", date},
                     {"received_date", date},
                     {"supplier_id", supplier_id},
                     {"purchase_order_id", nullptr},
                     {"status", status},
                     {"source", source},
                     {"notes", nullptr},
                     {"gross_amount", sm::round2(gross)},
                     {"discount_amount", sm::round2(discount)},
                     {"taxable_amount", sm::round2(taxable)},
                     {"cgst", cgst},
                     {"sgst", sm::round2(sm::round2(tax) - cgst)},
                     {"igst", 0},
                     {"other_charges", 0},
                     {"round_off", sm::round2(net - unrounded)},
                     {"net_amount", net},
                     {"paid_amount", 0},
                     {"items", items},
                     {"returns", json::array()}};
        // Needs net_amount, paid_amount and returns in the body, so it runs once they are set and
        // again after a return is added.
        refresh_purchase_balance(body);
        const int64_t id = seed_buying_insert(db, "purchases", company, branch, body, at);
        double returned_amount = 0, returned_value = 0, returned_tax = 0;
        for (size_t i = 0; i < moves.size(); ++i) {
            const Move& m = moves[i];
            StockMove in;
            in.company_id = company;
            in.batch_id = m.batch;
            in.type = "purchase";
            in.quantity = m.in;
            in.rate = m.rate;
            in.reason = entry_no;
            in.reference_type = "purchase";
            in.reference_id = id;
            ledger.move(in, at);
            // A cancelled purchase keeps its incoming movement and gets an equal one out, so the
            // batch ends where it began and the history shows both.
            if (status == "cancelled") {
                StockMove back = in;
                back.type = "adjustment";
                back.quantity = -m.in;
                back.reason = entry_no + " cancelled";
                ledger.move(back, at);
            }
            // Leaves Pantop with 2 of its 10. The copied purchase reference is cleared because
            // this movement does not belong to the purchase.
            if (m.out_sold > 0) {
                StockMove sold = in;
                sold.type = "adjustment";
                sold.quantity = -m.out_sold;
                sold.reason = "Sold over the counter";
                sold.reference_type.clear();
                sold.reference_id = 0;
                ledger.move(sold, at);
            }
            if (m.out_returned > 0) {
                const json& line = items[i];
                // Goods go back at the discounted rate, with GST on top: 3 Glucomet at 30 without
                // discount are worth 90, and at 12 % GST the amount is 100.80, of which 10.80 is
                // tax.
                const double value = m.out_returned * sm::read_number(line["purchase_rate"]) *
                                     (1 - sm::read_number(line["discount_percent"]) / 100);
                returned_amount += value * (1 + sm::read_number(line["gst_rate"]) / 100);
                returned_value += value;
                returned_tax += value * sm::read_number(line["gst_rate"]) / 100;
                StockMove out = in;
                out.type = "purchase_return";
                out.quantity = -m.out_returned;
                // Must be built the same way as return_no below, so that the stock movement can be
                // matched to its return.
                out.reason = "PR-" + now.today.substr(0, 4) + "-S" + std::to_string(number);
                out.reference_type = "purchase_return";
                ledger.move(out, at);
            }
        }
        // One return record covers all returned lines of the bill, which is why it waits until the
        // loop has summed them.
        if (returned_amount > 0) {
            const std::string return_no = "PR-" + now.today.substr(0, 4) + "-S" + std::to_string(number);
            json record = {{"return_no", return_no},
                           {"return_date", add_days(date, 3)},
                           {"purchase_id", id},
                           {"entry_no", entry_no},
                           {"supplier_id", supplier_id},
                           {"reason", "Damaged in transit"},
                           {"amount", sm::round2(returned_amount)},
                           {"taxable_amount", sm::round2(returned_value)},
                           {"tax_amount", sm::round2(returned_tax)}};
            const int64_t rid = seed_buying_insert(db, "purchase_returns", company, branch, record, at);
            // The supplier is owed less by the goods' value: the return's voucher, as the route posts it.
            record["id"] = rid;
            // A result of 0 means there is no voucher to link, and the stored return stays as
            // inserted. The id was added only for the posting and is taken out again before the
            // body is saved.
            if (const int64_t voucher = post_purchase_return_voucher(db, seed_user(db, company, branch), record, at)) {
                record.erase("id");
                record["voucher_id"] = voucher;
                seed_buying_store_body(db, rid, record);
            }
            // The purchase was stored before the return existed, so its body is extended, its
            // balance recomputed and the row written again.
            body["returns"].push_back({{"id", rid},
                                       {"return_no", return_no},
                                       {"return_date", add_days(date, 3)},
                                       {"reason", "Damaged in transit"},
                                       {"amount", sm::round2(returned_amount)}});
            refresh_purchase_balance(body);
            seed_buying_store_body(db, id, body);
        }
    };
    bill("Pune Pharma Distributors", "PPD/5120", 10, "final", "purchase_entry",
         {{"Cetrizap 10 Tablet", "CZ-2301", 7, 0, 18, 0},
          {"Pantop 40 Tablet", "PT-2302", 10, 0, 60, 5, 0, 8},
          {"Glucomet 500 Tablet", "GM-2305", 10, 2, 30, 0, 3, 0}});
    bill("Western Medical Agencies", "WMA-131", 14, "cancelled", "purchase_entry", {{"Azee 500 Tablet", "AZ-2303", 20, 0, 70, 0}});
    bill("Deccan Surgicals", "DS-BULK-77", 6, "final", "bulk_import", {{"Limcee 500 Chewable", "LC-2304", 50, 5, 12, 0}});

    // Reorder levels: one item exactly at its level, one below it (last bought from Pune).
    for (const auto& [name, above] : std::vector<std::pair<std::string, double>>{{"Brufen 400 Tablet", 0}, {"Pantop 40 Tablet", 15}}) {
        const int64_t id = id_named(db, "items", company, name);
        json body = body_of(db, id);
        const double stock = seed_buying_branch_stock(db, company, branch, id);
        // With 2 in stock and 15 above, the reorder level is 17, the minimum 1 and the maximum 77.
        // With 0 above, the level equals the stock exactly.
        body["reorder_level"] = stock + above;
        body["min_stock"] = stock / 2;
        body["max_stock"] = stock + above + 60;
        seed_buying_store_body(db, id, body);
    }
}

}  // namespace devserver
