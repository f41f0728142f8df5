/*
 * Books supplier bills and lists them. A booking checks the whole request and gathers its errors,
 * works out the totals, refuses a bill already entered, then writes in a fixed order: batches, the
 * bill, its stock movements, the purchase order's progress and last the posting. Later steps use
 * ids made by earlier ones, and all of it shares one store.write with the audit entry. The lookups
 * for duplicates and for the next entry number lean on two indexes that are created here as well,
 * so the queries and the index expressions have to stay alike.
 */
#include "rules/purchases.h"
#include "rules/audit.h"
#include "rules/postings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "collections.h"
#include "rules/input_checks.h"
#include "rules/locks.h"
#include "rules/sale_math.h"
#include "rules/stock.h"

namespace devserver {

namespace {

namespace sm = sale_math;

const std::vector<std::string> kBuyers = {"purchase.create"};
const std::vector<std::string> kPurchasesPurchaseReaders = {"purchase.view", "purchase.create"};
// PURCHASE_PAYMENT_MODES of the page; `credit` (or null) is a bill not paid now.
const std::vector<std::string> kPaymentModes = {"cash", "bank", "upi", "cheque", "credit"};
const std::vector<std::string> kReceivable = {"draft", "sent", "partial"};
// Checks only the shape, so 2027-02-31 passes and real_date has to follow. The shape still matters
// by itself: the year and month are cut out by position, and dates are compared as text.
const std::regex kPurchasesDate("^\\d{4}-\\d{2}-\\d{2}$");
constexpr size_t kInvoiceNoLimit = 100;
constexpr size_t kPurchasesBatchNoLimit = 50;
constexpr size_t kPurchasesMostLines = 1000;

std::string purchases_text_of(const json& object, const char* name) {
    // A missing, null or non-string member reads as empty text, so an invoice number sent as the
    // number 123 is refused as missing. Anything that is not an object, including a body that
    // failed to parse, reads the same way.
    if (!object.is_object()) return {};
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Strips the same four characters as the SQL trim in entered_before (32, 9, 10, 13); the two must
// agree, or the same invoice number could compare unequal.
std::string purchases_trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Folds only A to Z, as SQLite's built-in lower() does, so the text bound in entered_before
// matches the indexed expression.
std::string purchases_lower(std::string text) {
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return text;
}

std::string purchases_upper(std::string text) {
    for (char& ch : text)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return text;
}

// A whole number above 0 (an id), or nothing when absent, null or anything else.
bool purchases_present(const json& object, const char* name) {
    // Tells only that the member is there and not null, whatever its type; an explicit null counts
    // as not sent. Checking the value is left to the caller.
    auto it = object.find(name);
    return it != object.end() && !it->is_null();
}

// Finds by company only: a caller that cares about the branch must pass `branch` and compare it,
// as book_purchase does for orders. `branch` is set only when a record is found, with 0 when none
// is stored. The id is put into the returned body, so it has to be erased before that body is
// saved.
std::optional<json> record(Db& db, const char* collection, int64_t company, int64_t id, int64_t* branch = nullptr) {
    auto s = db.prepare("SELECT body, branch_id FROM records WHERE collection = ? AND company_id = ? AND id = ?");
    s.bind(1, std::string(collection)).bind(2, company).bind(3, id);
    if (!s.step()) return std::nullopt;
    json body = json::parse(s.text(0), nullptr, false);
    if (!body.is_object()) return std::nullopt;
    if (branch) *branch = s.is_null(1) ? 0 : s.int64(1);
    body["id"] = id;
    return body;
}

// The first year of the financial year (April to March) of a yyyy-mm-dd date.
int purchases_financial_year_of(const std::string& date) {
    // 2027-03-31 gives 2026 and 2027-04-01 gives 2027. The text is cut by position, so callers
    // match it against kPurchasesDate first.
    const int year = std::atoi(date.substr(0, 4).c_str());
    const int month = std::atoi(date.substr(5, 2).c_str());
    return month >= 4 ? year : year - 1;
}

// The GST state of a party: its state code, else the first two digits of its GSTIN.
std::string state_of(const std::string& state_code, const std::string& gstin) {
    // A state code wins over the GSTIN, and an empty result means the state is unknown.
    const std::string code = purchases_trimmed(state_code);
    if (!code.empty()) return code;
    const std::string g = purchases_trimmed(gstin);
    if (g.size() >= 2 && std::isdigit(static_cast<unsigned char>(g[0])) && std::isdigit(static_cast<unsigned char>(g[1])))
        return g.substr(0, 2);
    return {};
}

std::string purchases_company_state(Db& db, int64_t company) {
    auto s = db.prepare("SELECT profile FROM companies WHERE id = ?");
    s.bind(1, company);
    if (!s.step()) return {};
    const json profile = json::parse(s.text(0), nullptr, false);
    return state_of(purchases_text_of(profile, "state_code"), purchases_text_of(profile, "gstin"));
}

std::string first_message(const json& errors) { return errors.begin().value()[0].get<std::string>(); }

// The entry that already books this supplier's bill in the same financial year, if any.
std::optional<json> entered_before(Db& db, int64_t company, int64_t supplier, const std::string& invoice_no,
                                   const std::string& invoice_date) {
    // The expressions of the index records_purchases_by_invoice.
    auto s = db.prepare(
        "SELECT id, body FROM records WHERE collection = 'purchases' AND company_id = ? "
        "AND json_extract(body, '$.supplier_id') = ? "
        "AND lower(trim(json_extract(body, '$.invoice_no'), char(32, 9, 10, 13))) = ? ORDER BY id");
    const std::string wanted = purchases_lower(invoice_no);
    s.bind(1, company).bind(2, supplier).bind(3, wanted);
    // The rows found are narrowed by status and financial year, so a cancelled entry does not
    // block a new one. An INV-7 of 2027-03-30 does not clash with an INV-7 of 2027-04-02, because
    // March still belongs to the year before, but one of 2028-01-10 clashes with the April bill.
    const int year = purchases_financial_year_of(invoice_date);
    while (s.step()) {
        const json body = json::parse(s.text(1), nullptr, false);
        if (!body.is_object() || purchases_text_of(body, "status") == "cancelled") continue;
        if (purchases_lower(purchases_trimmed(purchases_text_of(body, "invoice_no"))) != wanted) continue;
        const std::string date = purchases_text_of(body, "invoice_date");
        if (!std::regex_match(date, kPurchasesDate) || purchases_financial_year_of(date) != year) continue;
        return body;
    }
    return std::nullopt;
}

// The next entry number of the company in `year`: PUR-2027-000001. Inside the booking's
// write (writers are serialised), so two bills never share one.
std::string next_entry_no(Db& db, int64_t company, const std::string& year) {
    const std::string prefix = "PUR-" + year + "-";
    // The highest number of the year, read backwards along records_purchases_by_entry_no
    // ("PUR-2027." sorts right after every "PUR-2027-…").
    auto s = db.prepare(
        "SELECT json_extract(body, '$.entry_no') FROM records WHERE collection = 'purchases' AND company_id = ? "
        "AND json_extract(body, '$.entry_no') > ? AND json_extract(body, '$.entry_no') < ? "
        "ORDER BY json_extract(body, '$.entry_no') DESC");
    s.bind(1, company).bind(2, prefix).bind(3, "PUR-" + year + ".");
    long long last = 0;
    while (s.step()) {
        const std::string entry_no = s.text(0);
        const std::string digits = entry_no.substr(prefix.size());
        // Numbers that do not end in exactly six digits are passed over, and the walk goes on to
        // the next lower one. With PUR-2027-000041 as the highest match the result ends in 000042;
        // with no match, `last` stays 0 and the year starts at 000001.
        if (digits.size() == 6 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            last = std::atoll(digits.c_str());
            break;
        }
    }
    char buf[48];
    std::snprintf(buf, sizeof buf, "PUR-%s-%06lld", year.c_str(), last + 1);
    return buf;
}

struct Line {
    json item;
    std::string batch_no, expiry_date;
    double quantity = 0, free = 0, rate = 0, discount = 0, gst = 0, mrp = 0, sale = 0;
};

// Raises the order lines' received quantities by the bill's billed quantities (free units
// excluded), line by line of the same item, any excess on the item's last line; the order
// is `received` when every line is met, else `partial`.
void receive_order(Db& db, json order, const std::vector<Line>& lines, const std::string& now) {
    json& items = order["items"];
    if (!items.is_array()) items = json::array();
    for (const Line& line : lines) {
        // With two order lines of one item, 10 and 5 open, a billed 18 fills them with 10 and 5,
        // and the remaining 3 go to the second, which ends at 8 received. An item that is not on
        // the order leaves `last` null and changes no line.
        double left = line.quantity;
        const int64_t item_id = line.item["id"].get<int64_t>();
        json* last = nullptr;
        for (json& ol : items) {
            if (!ol.is_object() || whole_id_member(ol, "item_id") != item_id) continue;
            last = &ol;
            const double received = sm::read_number(ol.value("received_qty", json()));
            const double open = std::max(0.0, sm::read_number(ol.value("quantity", json())) - received);
            const double taken = std::min(open, left);
            // Written even when nothing is taken, so the member exists when the excess is added
            // below. The next bill line of the same item sees the raised value.
            ol["received_qty"] = received + taken;
            left -= taken;
        }
        if (last && left > 0) (*last)["received_qty"] = sm::read_number((*last)["received_qty"]) + left;
    }
    // The 1e-9 absorbs binary rounding from adding up part deliveries: 0.7 and 0.1 received sum to
    // 0.7999999999999999, which still has to meet an order of 0.8.
    bool all_met = true;
    for (const json& ol : items)
        if (ol.is_object() &&
            sm::read_number(ol.value("received_qty", json())) + 1e-9 < sm::read_number(ol.value("quantity", json())))
            all_met = false;
    order["status"] = all_met ? "received" : "partial";
    const int64_t id = order["id"].get<int64_t>();
    // record() put the id into the body, and the stored form goes without it. `order` is a copy,
    // so the caller's object keeps its id.
    order.erase("id");
    db.prepare("UPDATE records SET body = ?, updated_at = ? WHERE id = ?").bind(1, to_text(order)).bind(2, now).bind(3, id).run();
}

}  // namespace

// Must be called inside a write, because the duplicate check, the entry number and the inserts
// rely on no other booking coming between them. Throws on refusal; otherwise returns the booked
// bill with its id and the supplier's name added.
json book_purchase(Db& db, const Principal& who, const json& body, const ShopTime& at) {
    // Goods come into a branch: a user without one (no home branch, no branch chosen) books none.
    if (who.branch_id <= 0) throw ApiError(422, "Choose the branch that receives the goods.");
    json errors = json::object();
    auto fail = [&errors](const std::string& field, const std::string& message) {
        if (!errors.contains(field)) errors[field] = json::array({message});
    };
    // A number as the page reads one; refused when it cannot be held.
    auto number = [&fail](const json& object, const char* name, const std::string& field) {
        const json value = object.value(name, json());
        if (not_finite(value)) {
            fail(field, "Enter a finite number.");
            return 0.0;
        }
        const double n = sm::read_number(value);
        if (std::abs(n) > kMaxAmount) fail(field, "May be at most 10,000,000.");
        return n;
    };
    const std::string& today = at.today;

    // Header.
    std::optional<json> supplier;
    if (!purchases_present(body, "supplier_id")) fail("supplier_id", "Select a supplier");
    else if (auto id = whole_id_member(body, "supplier_id")) {
        supplier = record(db, "suppliers", who.company_id, *id);
        if (!supplier) fail("supplier_id", "Supplier not found.");
    } else
        fail("supplier_id", "Select a supplier");
    const std::string invoice_no = purchases_trimmed(purchases_text_of(body, "invoice_no"));
    if (invoice_no.empty()) fail("invoice_no", "Invoice no is required");
    else if (invoice_no.size() > kInvoiceNoLimit) fail("invoice_no", "Invoice no may have at most 100 characters.");
    // Each test relies on the one before: only a well-formed date can be compared with today as
    // text, and the entry lock is asked only about a real date up to today.
    const std::string invoice_date = purchases_text_of(body, "invoice_date");
    if (invoice_date.empty()) fail("invoice_date", "Invoice date is required");
    else if (!std::regex_match(invoice_date, kPurchasesDate) || !real_date(invoice_date))
        fail("invoice_date", "Invoice date is not a real date.");
    else if (invoice_date > today) fail("invoice_date", "Invoice date cannot be in the future");
    else ensure_entry_date_open(db, who.company_id, invoice_date, today, "invoice_date");
    json received_date = nullptr;
    if (purchases_present(body, "received_date")) {
        const std::string d = purchases_text_of(body, "received_date");
        if (!std::regex_match(d, kPurchasesDate) || !real_date(d)) fail("received_date", "Received date is not a real date.");
        else received_date = d;
    }
    const std::string notes = purchases_trimmed(purchases_text_of(body, "notes"));
    if (notes.size() > 1000) fail("notes", "Notes may have at most 1000 characters.");
    const double other_charges = number(body, "other_charges", "other_charges");
    if (other_charges < 0) fail("other_charges", "Other charges cannot be negative.");
    const double paid = number(body, "paid_amount", "paid_amount");
    if (paid < 0) fail("paid_amount", "Paid amount cannot be negative.");
    // Absent and null both mean credit, while a value that is not text reads as empty and is
    // refused as unknown.
    std::string mode = purchases_present(body, "payment_mode") ? purchases_text_of(body, "payment_mode") : "credit";
    if (std::find(kPaymentModes.begin(), kPaymentModes.end(), mode) == kPaymentModes.end())
        fail("payment_mode", "Unknown payment mode.");
    // An order of another branch gets the same message as a missing one. Once found, it must still
    // be open for receipt, or the bill is refused with the order's number and status.
    std::optional<json> order;
    if (purchases_present(body, "purchase_order_id")) {
        int64_t branch = 0;
        if (auto id = whole_id_member(body, "purchase_order_id")) order = record(db, "purchase_orders", who.company_id, *id, &branch);
        if (!order || branch != who.branch_id) {
            order.reset();
            fail("purchase_order_id", "Purchase order not found.");
        } else if (const std::string status = purchases_text_of(*order, "status");
                   std::find(kReceivable.begin(), kReceivable.end(), status) == kReceivable.end()) {
            fail("purchase_order_id", "Order " + purchases_text_of(*order, "po_no") + " is " + status + ".");
        }
    }

    // Lines, with the page's texts.
    const json items = body.value("items", json());
    if (!items.is_array() || items.empty()) fail("items", "Add at least one item line.");
    // One bill holds the write for all its lines: a bound keeps other tills waiting briefly.
    else if (items.size() > kPurchasesMostLines) fail("items", "A bill may have at most 1000 lines.");
    std::vector<Line> lines;
    // Prepared once and reused for each line: the first reset clears the last run before binding,
    // and the second ends the read as soon as the body is parsed.
    Stmt item_read = db.prepare("SELECT body FROM records WHERE collection = 'items' AND company_id = ? AND id = ?");
    // The bound is repeated here because fail() does not stop the function; without it an
    // oversized bill would still be checked to its last line.
    for (size_t i = 0; items.is_array() && i < items.size() && i < kPurchasesMostLines; ++i) {
        const std::string at_line = "items." + std::to_string(i) + ".";
        const json& sent = items[i];
        if (!sent.is_object()) {
            fail("items." + std::to_string(i), "Each line must be an object.");
            continue;
        }
        Line line;
        if (auto id = whole_id_member(sent, "item_id")) {
            item_read.reset().bind(1, who.company_id).bind(2, *id);
            json item = item_read.step() ? json::parse(item_read.text(0), nullptr, false) : json();
            item_read.reset();
            if (item.is_object()) {
                item["id"] = *id;
                line.item = std::move(item);
            } else {
                fail(at_line + "item_id", "Item not found.");
            }
        } else {
            fail(at_line + "item_id", "Choose an item.");
        }
        line.batch_no = purchases_upper(purchases_trimmed(purchases_text_of(sent, "batch_no")));
        if (line.batch_no.empty()) fail(at_line + "batch_no", "Batch no required");
        else if (line.batch_no.size() > kPurchasesBatchNoLimit) fail(at_line + "batch_no", "Batch no may have at most 50 characters.");
        if (purchases_present(sent, "expiry_date")) {
            line.expiry_date = purchases_text_of(sent, "expiry_date");
            if (!std::regex_match(line.expiry_date, kPurchasesDate) || !real_date(line.expiry_date))
                fail(at_line + "expiry_date", "Invalid expiry (MM/YY)");
            else if (expired_before(line.expiry_date, today))
                fail(at_line + "expiry_date", "Batch already expired");
        }
        // A line may consist of free goods only: quantity 0 with 2 free passes, 0 with 0 does not.
        line.quantity = number(sent, "quantity", at_line + "quantity");
        line.free = number(sent, "free_qty", at_line + "free_qty");
        line.rate = number(sent, "purchase_rate", at_line + "purchase_rate");
        line.discount = number(sent, "discount_percent", at_line + "discount_percent");
        line.gst = number(sent, "gst_rate", at_line + "gst_rate");
        line.mrp = number(sent, "mrp", at_line + "mrp");
        line.sale = number(sent, "sale_rate", at_line + "sale_rate");
        // One message per column, the page's later check winning.
        if (line.quantity < 0) fail(at_line + "quantity", "Negative quantity");
        else if (line.quantity + line.free <= 0) fail(at_line + "quantity", "Enter quantity");
        else if (!whole_thousandths(line.quantity)) fail(at_line + "quantity", "At most three decimals.");
        if (line.free < 0) fail(at_line + "free_qty", "Negative free qty");
        else if (!whole_thousandths(line.free)) fail(at_line + "free_qty", "At most three decimals.");
        if (line.rate < 0) fail(at_line + "purchase_rate", "Negative rate");
        if (line.discount < 0 || line.discount > 100) fail(at_line + "discount_percent", "0–100");
        if (line.gst < 0 || line.gst > 100) fail(at_line + "gst_rate", "0–100");
        if (line.mrp < 0) fail(at_line + "mrp", "Negative MRP");
        if (line.sale < 0) fail(at_line + "sale_rate", "Negative sale rate");
        lines.push_back(std::move(line));
    }
    if (!errors.empty()) throw ApiError(422, first_message(errors), {}, errors);

    std::vector<sm::PurchaseLineInput> inputs;
    for (const Line& l : lines) inputs.push_back({l.rate, l.quantity, l.free, l.discount, l.gst});
    const sm::PurchaseTotals totals = sm::calc_purchase_totals(inputs, other_charges);
    // A credit bill is stored with nothing paid, whatever paid_amount was sent.
    const bool credit = mode == "credit";
    const double paid_now = credit ? 0.0 : sm::round2(paid);
    // Can be tested only now that the net is known, hence the second throw. The 0.001 covers
    // binary rounding and is less than a hundredth.
    if (paid_now > totals.net + 0.001) fail("paid_amount", "Paid amount exceeds net amount.");
    if (!errors.empty()) throw ApiError(422, first_message(errors), {}, errors);

    // The same bill again (a second tab, a resave after a lost answer) names its entry. The
    // check shares this write with the insert below, so concurrent saves book once.
    const int64_t supplier_id = (*supplier)["id"].get<int64_t>();
    const std::string supplier_name = purchases_text_of(*supplier, "name");
    if (auto earlier = entered_before(db, who.company_id, supplier_id, invoice_no, invoice_date))
        throw invalid("invoice_no", "Invoice " + invoice_no + " of " + supplier_name + " is already entered as " +
                                        purchases_text_of(*earlier, "entry_no") + ".");

    const std::string ours = purchases_company_state(db, who.company_id);
    const std::string theirs = state_of(purchases_text_of(*supplier, "state_code"), purchases_text_of(*supplier, "gstin"));
    // Only two known and different states make a bill interstate; when either is unknown, the tax
    // is split as for a local one.
    const bool interstate = !ours.empty() && !theirs.empty() && ours != theirs;
    const double cgst = interstate ? 0.0 : sm::round2(totals.tax / 2);
    // Takes what cgst leaves instead of halving again: a tax of 10.01 has no equal halves in whole
    // hundredths, and two halves rounded up would add up to 10.02.
    const double sgst = interstate ? 0.0 : sm::round2(totals.tax - cgst);

    const std::string now = iso_time(at.t);
    // The entry number takes its year from today, not from the invoice date. The balance is the
    // net less what was paid, 1180 with 500 paid leaving 680, and is held at 0 when the paid
    // amount is above the net within the slack allowed above.
    json purchase = {{"entry_no", next_entry_no(db, who.company_id, today.substr(0, 4))},
                     {"invoice_no", invoice_no},
                     {"invoice_date", invoice_date},
                     {"received_date", received_date},
                     {"supplier_id", supplier_id},
                     {"purchase_order_id", order ? json((*order)["id"]) : json()},
                     {"status", "final"},
                     {"source", "purchase_entry"},
                     {"notes", notes.empty() ? json() : json(notes)},
                     {"is_interstate", interstate},
                     {"gross_amount", totals.gross},
                     {"discount_amount", totals.discount},
                     {"taxable_amount", totals.taxable},
                     {"cgst", cgst},
                     {"sgst", sgst},
                     {"igst", interstate ? totals.tax : 0.0},
                     {"other_charges", totals.other},
                     {"round_off", totals.round_off},
                     {"net_amount", totals.net},
                     {"paid_amount", paid_now},
                     {"payment_mode", credit ? json() : json(mode)},
                     {"balance", sm::round2(std::max(0.0, totals.net - paid_now))},
                     {"user_id", who.user_id},
                     {"created_at", now},
                     {"items", json::array()},
                     {"returns", json::array()}};
    // The batches first (their ids go into the stored lines), then the bill, then its
    // movements, which name the bill.
    StockLedger ledger(db);
    std::vector<StockMove> moves;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        const sm::PurchaseLineTotals& t = totals.lines[i];
        // Rounded once and used for the batch cost, the movement and the stored line alike. A
        // later return reads it from the line, so goods leave at the rate they came in at.
        const double effective_rate = sm::round2(t.effective_rate);
        BatchFacts facts;
        facts.company_id = who.company_id;
        facts.branch_id = who.branch_id;
        facts.item_id = l.item["id"].get<int64_t>();
        facts.batch_no = l.batch_no;
        facts.expiry_date = l.expiry_date;
        facts.mrp = l.mrp;
        facts.cost = effective_rate;
        facts.purchase_rate = l.rate;
        facts.sale_rate = l.sale;
        facts.gst_rate = l.gst;
        facts.supplier_id = supplier_id;
        facts.reprice = true;
        const BatchFound batch = ledger.batch_for(facts, now);
        StockMove in;
        in.company_id = who.company_id;
        in.batch_id = batch.id;
        in.type = "purchase";
        // Free units enter the stock as well: 10 billed and 2 free add 12, while the purchase
        // order is credited with the 10 only.
        in.quantity = l.quantity + l.free;
        in.rate = effective_rate;
        in.reason = purchase["entry_no"].get<std::string>();
        in.reference_type = "purchase";
        in.user_id = who.user_id;
        moves.push_back(in);
        // The id is the line's place counted from 1, and returns name it as purchase_item_id. Item
        // name and pack size are copied, so the bill still shows them after the item changes.
        // returned_qty starts at 0 and is raised by book_return.
        purchase["items"].push_back({{"id", static_cast<int64_t>(i + 1)},
                                     {"item_id", facts.item_id},
                                     {"item", {{"name", l.item.value("name", json())},
                                               {"pack_size", l.item.value("pack_size", json())}}},
                                     {"batch_id", batch.id},
                                     {"batch_no", l.batch_no},
                                     {"expiry_date", l.expiry_date.empty() ? json() : json(l.expiry_date)},
                                     {"mfg_date", nullptr},
                                     {"quantity", l.quantity},
                                     {"free_qty", l.free},
                                     {"returned_qty", 0},
                                     {"purchase_rate", l.rate},
                                     {"discount_percent", l.discount},
                                     {"gst_rate", l.gst},
                                     {"taxable_amount", sm::round2(t.taxable)},
                                     {"tax_amount", sm::round2(t.tax)},
                                     {"effective_rate", effective_rate},
                                     {"amount", sm::round2(t.amount)},
                                     {"mrp", l.mrp},
                                     {"sale_rate", l.sale}});
    }
    db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
               "VALUES ('purchases', ?, ?, ?, ?, ?)")
        .bind(1, who.company_id)
        .bind(2, who.branch_id)
        .bind(3, to_text(purchase))
        .bind(4, now)
        .bind(5, now)
        .run();
    const int64_t purchase_id = db.last_insert_id();
    for (StockMove& in : moves) {
        in.reference_id = purchase_id;
        ledger.move(in, now);
    }
    if (order) receive_order(db, *order, lines, now);

    // Added after the insert, so the body inserted above has neither the id nor the supplier's
    // name; the posting is handed the id, and the name is for the answer.
    purchase["id"] = purchase_id;
    post_purchase(db, who, purchase, now);
    purchase["supplier"] = {{"name", supplier_name}};
    return purchase;
}

namespace {

// Describes the list of bills for register_collections. It is marked read-only, as bills come in
// through the POST route, which also moves stock and posts.
std::vector<Entry> purchase_entries() {
    using T = Filter::Type;
    std::vector<Entry> out;
    {
        Entry e;
        e.path = "/purchases";
        e.collection = "purchases";
        e.branch_scoped = true;
        e.read_only = true;
        e.read_rights = kPurchasesPurchaseReaders;
        e.search = {"entry_no", "invoice_no", "supplier.name"};
        e.sorts = {{"entry_no", "entry_no"}, {"invoice_date", "invoice_date"}, {"net_amount", "net_amount"},
                   {"created_at", "created_at"}, {"id", "id"}};
        e.default_sort = "id";
        e.filters = {{T::Integer, "supplier_id", "supplier_id"}, {T::Text, "status", "status"}};
        e.range_member = "invoice_date";
        e.embeds = {{"supplier", "supplier_id", "suppliers"}};
        out.push_back(e);
    }
    return out;
}

}  // namespace

// Applies the same test as book_purchase. The two must change together, or a supplier would be
// taxed one way on the bill and judged another way by callers of this function.
bool interstate_supplier(Db& db, int64_t company, const json& supplier) {
    const std::string ours = purchases_company_state(db, company);
    const std::string theirs = state_of(purchases_text_of(supplier, "state_code"), purchases_text_of(supplier, "gstin"));
    return !ours.empty() && !theirs.empty() && ours != theirs;
}

std::vector<Migration> purchase_migrations() {
    // SQLite uses an expression index only when the query holds the same expression, and a partial
    // one only when the query implies its WHERE. Changing the trim characters, the JSON paths or
    // the collection name here without changing entered_before and next_entry_no would cost those
    // lookups their index.
    return {{9101, "purchase indexes", R"sql(
CREATE INDEX records_purchases_by_invoice ON records(company_id, json_extract(body, '$.supplier_id'),
  lower(trim(json_extract(body, '$.invoice_no'), char(32, 9, 10, 13)))) WHERE collection = 'purchases';
CREATE INDEX records_purchases_by_entry_no ON records(company_id, json_extract(body, '$.entry_no'))
  WHERE collection = 'purchases';
)sql"}};
}

void register_purchases(Router& router, Store& store, Clock clock) {
    router.post("/purchases", Access::rights(kBuyers), [&store, clock](Call& c) {
        const json body = c.body();
        // Read once before the write, so the entry number, the date checks and created_at of the
        // bill come from one moment.
        const ShopTime at = clock.now();
        json purchase = store.write([&](Db& db) {
            json booked = book_purchase(db, c.user(), body, at);
            AuditEvent a = audit_event_for(c, AuditKind::Inventory, "created", "App\\Models\\Purchase", booked.value("id", int64_t{0}));
            a.new_values = {{"entry_no", booked.value("entry_no", json())}, {"invoice_no", booked.value("invoice_no", json())},
                            {"net_amount", booked.value("net_amount", json())}};
            audit(db, a, clock);
            return booked;
        });
        c.status = 201;
        return json{{"data", purchase}};
    });
    register_collections(router, store, purchase_entries(), std::move(clock));
}

}  // namespace devserver
