/*
 * Books goods going back to the supplier of a bill, and prints a bill as a PDF. A return is built
 * in two passes: the request is first matched to the bill's own lines, then each line is priced
 * and tied to a stock batch. Errors are gathered by field and thrown before the return is
 * inserted. After that the return is stored, its voucher posted, the stock moved and the bill
 * rewritten with the new returned quantities, which the next return is measured against. All of
 * this runs inside one store.write, while the PDF only reads.
 */
#include "rules/purchase_returns.h"

#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rules/buying_text.h"
#include "rules/doc_numbers.h"
#include "rules/documents.h"
#include "rules/general_purchase_vouchers.h"
#include "rules/input_checks.h"
#include "rules/sale_math.h"
#include "rules/settlement.h"
#include "rules/stock.h"

namespace devserver {

namespace {

namespace sm = sale_math;

const std::vector<std::string> kReturners = {"purchase.return"};
const std::vector<std::string> kPurchaseReturnsReaders = {"purchase.view", "purchase.create"};
// Room for binary rounding when quantities are compared: 0.3 bought minus 0.1 returned gives
// 0.19999999999999998, and a request for 0.2 must still pass. It is smaller than 0.001, the finest
// step a quantity may have, so it does not let a further thousandth through.
constexpr double kSlack = 0.0001;
constexpr size_t kPurchaseReturnsReasonLimit = 255;

struct Bill {
    int64_t id = 0;
    json body;
};

// The purchase of the user's company and branch, 404 otherwise.
Bill purchase_returns_find_bill(Db& db, const Principal& who, int64_t id) {
    // A purchase stored without a branch counts as branch 0. A bill of another branch gets the
    // same answer as a missing one, and so does a body that does not parse, because the
    // non-throwing parse yields a value that is not an object.
    auto s = db.prepare("SELECT body, branch_id FROM records WHERE collection = 'purchases' AND company_id = ? AND id = ?");
    s.bind(1, who.company_id).bind(2, id);
    if (!s.step() || (s.is_null(1) ? 0 : s.int64(1)) != who.branch_id) throw ApiError(404, "Not found.");
    json body = json::parse(s.text(0), nullptr, false);
    if (!body.is_object()) throw ApiError(404, "Not found.");
    return {id, std::move(body)};
}

// The batch a bill line brought its goods into: the one it names, else (bills stored before
// lines named their batch) the branch's batch of that item and number.
std::optional<int64_t> batch_of(Db& db, const Principal& who, const json& line) {
    if (auto id = whole_id_member(line, "batch_id")) return id;
    const auto item = whole_id_member(line, "item_id");
    if (!item) return std::nullopt;
    // Batch numbers are compared without regard to case or outer blanks, and the lowest id wins
    // when several batches match. An empty result means there is no batch to take the goods from,
    // which book_return reports on the line.
    auto s = db.prepare(
        "SELECT id FROM records WHERE collection = 'batches' AND company_id = ? AND branch_id = ? "
        "AND json_extract(body, '$.item_id') = ? AND upper(trim(json_extract(body, '$.batch_no'))) = upper(trim(?)) "
        "ORDER BY id LIMIT 1");
    s.bind(1, who.company_id).bind(2, who.branch_id).bind(3, *item).bind(4, sent_text(line, "batch_no"));
    if (!s.step()) return std::nullopt;
    return s.int64(0);
}

double purchase_returns_batch_stock(Db& db, int64_t batch) {
    // A batch whose row or quantity is missing counts as holding 0, so the stock check in
    // book_return refuses the line.
    auto s = db.prepare("SELECT json_extract(body, '$.quantity') FROM records WHERE id = ?");
    s.bind(1, batch);
    return s.step() && !s.is_null(0) ? s.real(0) : 0.0;
}

// Must run inside a write, since the return number, the stock check and the updates rely on
// nothing changing between them.
json book_return(Db& db, const Principal& who, int64_t id, const json& body, const ShopTime& at) {
    Bill bill = purchase_returns_find_bill(db, who, id);
    if (sent_text(bill.body, "status") == "cancelled") throw ApiError(422, "A cancelled purchase cannot be returned.");

    json errors = json::object();
    auto fail = [&errors](const std::string& field, const std::string& message) {
        if (!errors.contains(field)) errors[field] = json::array({message});
    };
    const std::string reason = trim_blanks(sent_text(body, "reason"));
    if (reason.empty()) fail("reason", "Reason is required.");
    else if (reason.size() > kPurchaseReturnsReasonLimit) fail("reason", "Reason may have at most 255 characters.");

    // A reference into bill.body, so the returned quantities written near the end land in the very
    // body that is saved. The Taken entries point into this array, which therefore must not gain
    // or lose elements while they are in use.
    json& lines = bill.body["items"];
    if (!lines.is_array()) lines = json::array();
    struct Taken {
        size_t sent = 0;  // index in the request
        json* line = nullptr;
        double quantity = 0;
    };
    std::vector<Taken> taken;
    // Sums what the request asks of one bill line, so the limit holds when a line is named twice.
    // With 10 bought and 4 returned, 6 remain; entries of 4 and 3 add up to 7 and the second is
    // refused.
    std::map<const json*, double> asked;  // per bill line, over the request
    const json items = body.value("items", json());
    if (!items.is_array() || items.empty()) fail("items", "Enter a return quantity for at least one line.");
    for (size_t i = 0; items.is_array() && i < items.size(); ++i) {
        const std::string at_line = "items." + std::to_string(i) + ".";
        const json& sent = items[i];
        if (!sent.is_object()) {
            fail("items." + std::to_string(i), "Each line must be an object.");
            continue;
        }
        json* line = nullptr;
        if (auto line_id = whole_id_member(sent, "purchase_item_id"))
            for (json& l : lines)
                if (l.is_object() && whole_id_member(l, "id") == line_id) line = &l;
        if (!line) {
            fail(at_line + "purchase_item_id", "Not a line of this purchase.");
            continue;
        }
        const json value = sent.value("quantity", json());
        // Tested before the value is read and added: a NaN in the sum would make each later
        // comparison with the limits false and let the line through.
        if (not_finite(value)) {
            fail(at_line + "quantity", "Enter a finite number.");
            continue;
        }
        const double q = sm::read_number(value);
        const double returnable =
            std::max(0.0, sm::read_number(line->value("quantity", json())) - sm::read_number(line->value("returned_qty", json())));
        asked[line] += q;
        std::string name = line->contains("item") && (*line)["item"].is_object() ? sent_text((*line)["item"], "name") : "";
        if (name.empty()) name = "Line";
        if (q <= 0) fail(at_line + "quantity", "Quantity must be greater than 0.");
        else if (q > kMaxAmount) fail(at_line + "quantity", "May be at most 10,000,000.");
        else if (!whole_thousandths(q)) fail(at_line + "quantity", "At most three decimals.");
        else if (asked[line] > returnable + kSlack) fail(at_line + "quantity", name + ": max returnable is " + qty_text(returnable) + ".");
        taken.push_back({i, line, q});
    }
    if (!errors.empty()) throw ApiError(422, errors.begin().value()[0].get<std::string>(), {}, errors);

    const std::string now = iso_time(at.t);
    const std::string return_no = next_doc_no(db, who.company_id, "PR", at.today.substr(0, 4), "purchase_returns", "return_no");
    double amount = 0, value = 0, tax = 0;
    json return_lines = json::array();
    StockLedger ledger(db);
    struct Move {
        StockMove m;
        size_t sent = 0;
        std::string batch_no;
    };
    std::vector<Move> moves;
    for (const Taken& t : taken) {
        const json& l = *t.line;
        const double rate = sm::read_number(l.value("purchase_rate", json()));
        const double disc = sm::read_number(l.value("discount_percent", json()));
        const double gst = sm::read_number(l.value("gst_rate", json()));
        // The discount comes off first and GST is charged on the rest. 10 units at 50 with 10% off
        // give 450; at 12% GST the tax is 54 and the amount 504. The sums stay unrounded until all
        // lines are in, so rounding happens once per total.
        const double line_value = t.quantity * rate * (1 - disc / 100);
        amount += line_value * (1 + gst / 100);
        value += line_value;
        tax += line_value * gst / 100;
        const std::string at_line = "items." + std::to_string(t.sent) + ".quantity";
        const auto batch = batch_of(db, who, l);
        if (!batch) {
            fail(at_line, "The batch " + sent_text(l, "batch_no") + " is no longer in stock.");
            continue;
        }
        StockMove out;
        out.company_id = who.company_id;
        out.batch_id = *batch;
        out.type = "purchase_return";
        // Negative because the goods leave the batch. The rate is the bill line's effective_rate,
        // so they go out at the cost they came in at.
        out.quantity = -t.quantity;
        out.rate = sm::read_number(l.value("effective_rate", json()));
        out.reason = return_no;
        out.reference_type = "purchase_return";
        out.user_id = who.user_id;
        moves.push_back({out, t.sent, sent_text(l, "batch_no")});
        return_lines.push_back({{"purchase_item_id", l.value("id", json())},
                                {"item_id", l.value("item_id", json())},
                                {"batch_id", *batch},
                                {"batch_no", l.value("batch_no", json())},
                                {"quantity", t.quantity}});
    }
    amount = sm::round2(amount);
    // Each line's batch must hold what leaves it (two lines of one batch together). The
    // ledger refuses it too; checking first names the line and the stock it found.
    std::map<int64_t, double> leaving;
    for (const Move& mv : moves) {
        // What earlier lines of this return already take from the batch. With 5 in stock and lines
        // of 3 and 4, the second brings the total to 7, and its message reports 5 - 3 = 2 as left.
        const double before = leaving[mv.m.batch_id];
        leaving[mv.m.batch_id] += -mv.m.quantity;
        const double stock = purchase_returns_batch_stock(db, mv.m.batch_id);
        if (leaving[mv.m.batch_id] > stock + 1e-9)
            fail("items." + std::to_string(mv.sent) + ".quantity",
                 "Only " + qty_text(std::max(0.0, stock - before)) + " in stock (batch " + mv.batch_no + ")");
    }
    if (!errors.empty()) throw ApiError(422, errors.begin().value()[0].get<std::string>(), {}, errors);

    json record = {{"return_no", return_no},
                   {"return_date", at.today},
                   {"purchase_id", bill.id},
                   {"entry_no", bill.body.value("entry_no", json())},
                   {"supplier_id", bill.body.value("supplier_id", json())},
                   {"reason", reason},
                   {"amount", amount},
                   {"taxable_amount", sm::round2(value)},
                   {"tax_amount", sm::round2(tax)},
                   {"user_id", who.user_id},
                   {"created_at", now},
                   {"items", return_lines}};
    db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
               "VALUES ('purchase_returns', ?, ?, ?, ?, ?)")
        .bind(1, who.company_id)
        .bind(2, who.branch_id)
        .bind(3, to_text(record))
        .bind(4, now)
        .bind(5, now)
        .run();
    // The voucher, the stock moves and the bill's `returns` entry all carry this id, so the insert
    // has to come before them.
    const int64_t return_id = db.last_insert_id();
    // The supplier is owed less by the goods' value: the return's voucher.
    record["id"] = return_id;
    if (const int64_t voucher = post_purchase_return_voucher(db, who, record, now)) {
        // The id lives in its own column, so it is taken out before the body is saved again with
        // the voucher added. When the call returns 0, the body stays as inserted.
        record.erase("id");
        record["voucher_id"] = voucher;
        db.prepare("UPDATE records SET body = ? WHERE id = ?").bind(1, to_text(record)).bind(2, return_id).run();
    }
    for (Move& mv : moves) {
        mv.m.reference_id = return_id;
        ledger.move(mv.m, now);
    }
    // Adds to the current value, not to one read at the start, so two entries for the same line
    // both count: 4 returned, then 1 and 2 more, makes 7.
    for (const Taken& t : taken)
        (*t.line)["returned_qty"] = sm::read_number(t.line->value("returned_qty", json())) + t.quantity;
    // The bill keeps a short copy of the return. It is added before the balance is refreshed and
    // the body saved, so both include it.
    json& returns = bill.body["returns"];
    if (!returns.is_array()) returns = json::array();
    returns.push_back({{"id", return_id}, {"return_no", return_no}, {"return_date", at.today}, {"reason", reason}, {"amount", amount}});
    refresh_purchase_balance(bill.body);  // the supplier is owed less on this bill
    db.prepare("UPDATE records SET body = ?, updated_at = ? WHERE id = ?").bind(1, to_text(bill.body)).bind(2, now).bind(3, bill.id).run();
    return {{"id", return_id}, {"return_no", return_no}, {"amount", amount}};
}

// Shop and supplier names are read as they stand now, and a missing one prints as empty text; item
// names come from the copies in the bill's lines.
std::vector<std::string> bill_lines(Db& db, const Principal& who, const Bill& bill) {
    std::string shop, supplier;
    {
        auto s = db.prepare("SELECT name FROM companies WHERE id = ?");
        s.bind(1, who.company_id);
        if (s.step() && !s.is_null(0)) shop = s.text(0);
    }
    if (auto sid = whole_id_member(bill.body, "supplier_id")) {
        auto s = db.prepare("SELECT json_extract(body, '$.name') FROM records WHERE collection = 'suppliers' AND company_id = ? AND id = ?");
        s.bind(1, who.company_id).bind(2, *sid);
        if (s.step() && !s.is_null(0)) supplier = s.text(0);
    }
    const json& b = bill.body;
    auto money = [&b](const char* name) { return money_text(sm::read_number(b.value(name, json()))); };
    std::vector<std::string> out = {shop, "Purchase " + sent_text(b, "entry_no"),
                                    "Supplier " + supplier,
                                    "Invoice " + sent_text(b, "invoice_no") + " of " + sent_text(b, "invoice_date")};
    if (sent_text(b, "status") == "cancelled") out.push_back("CANCELLED");
    int n = 0;
    for (const json& l : b.value("items", json::array())) {
        if (!l.is_object()) continue;
        const std::string name = l.contains("item") && l["item"].is_object() ? sent_text(l["item"], "name") : "";
        out.push_back(std::to_string(++n) + ". " + name + "  batch " + sent_text(l, "batch_no") + "  qty " +
                      qty_text(sm::read_number(l.value("quantity", json()))) + " + " +
                      qty_text(sm::read_number(l.value("free_qty", json()))) + " free  rate " +
                      money_text(sm::read_number(l.value("purchase_rate", json()))) + "  GST " +
                      qty_text(sm::read_number(l.value("gst_rate", json()))) + "%  amount " +
                      money_text(sm::read_number(l.value("amount", json()))));
    }
    // The three taxes are added because book_purchase fills either cgst and sgst or only igst and
    // stores 0 for the rest, so the sum fits both kinds of bill.
    out.push_back("Taxable Rs. " + money("taxable_amount") + "  GST Rs. " +
                  money_text(sm::read_number(b.value("cgst", json())) + sm::read_number(b.value("sgst", json())) +
                             sm::read_number(b.value("igst", json()))));
    out.push_back("Net Rs. " + money("net_amount") + "  Paid Rs. " + money("paid_amount"));
    return out;
}

}  // namespace

void register_purchase_returns(Router& router, Store& store, Clock clock) {
    router.post("/purchases/(\\d+)/returns", Access::rights(kReturners), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        const ShopTime at = clock.now();
        json answer = store.write([&](Db& db) { return book_return(db, c.user(), id, body, at); });
        c.status = 201;
        return json{{"data", answer}};
    });
    router.get("/purchases/(\\d+)/pdf", Access::rights(kPurchaseReturnsReaders), [&store](Call& c) {
        const int64_t id = c.id();
        auto [entry_no, lines] = store.read([&](Db& db) {
            const Bill bill = purchase_returns_find_bill(db, c.user(), id);
            std::string no = sent_text(bill.body, "entry_no");
            // Gives the download a name when the bill has no entry number: bill 42 becomes
            // purchase-42.pdf.
            if (no.empty()) no = "purchase-" + std::to_string(id);
            return std::make_pair(no, bill_lines(db, c.user(), bill));
        });
        c.res.set_header("Content-Disposition", content_disposition(entry_no + ".pdf", c.req.get_param_value("inline") == "1"));
        c.res.set_content(text_pdf(lines), "application/pdf");
        c.raw = true;
        return json();
    });
}

}  // namespace devserver
