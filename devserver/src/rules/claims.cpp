/*
 * Books, edits, cancels and lists claim memos on suppliers. checked_claim turns a request into a
 * complete claim body or throws its refusals; the claim then gets a record, its batch goods leave
 * stock through move_lines, and post_memo books the voucher whose id is kept in the body. Edit and
 * cancel undo the earlier state with the same helper and the opposite sign, plus a voucher
 * reversal, so the stored lines must stay exactly what the stock ledger was given. The write
 * routes read the clock and the body first and then do the database work inside a single
 * store.write.
 */
#include "rules/claims.h"
#include "rules/claim_records.h"

#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "collections.h"
#include "rules/buying_text.h"
#include "rules/accounts.h"
#include "rules/doc_numbers.h"
#include "rules/input_checks.h"
#include "rules/purchases.h"
#include "rules/sale_math.h"
#include "rules/stock.h"

namespace devserver {


namespace {

namespace sm = sale_math;

const std::vector<std::string> kManagers = {"claims.manage"};
const std::vector<std::string> kClaimsReaders = {"claims.manage", "purchase.view"};
const std::vector<std::string> kStatuses = {"pending", "received", "adjusted", "written_off", "cancelled"};
const std::vector<std::string> kTypes = {"tax_invoice", "delivery_challan"};
const std::vector<std::string> kReasons = {"expiry", "breakage", "short", "damaged", "other"};
// Tests the shape alone: 2025-02-30 matches, so each use is paired with real_date.
const std::regex kClaimsDate("^\\d{4}-\\d{2}-\\d{2}$");
constexpr size_t kMostLines = 1000;
constexpr size_t kReasonLimit = 255;
constexpr size_t kClaimsRemarksLimit = 1000;
constexpr size_t kLineTextLimit = 255;
constexpr int64_t kMostDays = 3650;

bool one_of(const std::vector<std::string>& list, const std::string& word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// The list's parameters, `open` read here: open claims are the pending ones (a pending claim
// always owes more than 0.005; at 0 it is settled).
std::multimap<std::string, std::string> list_params(const httplib::Request& req) {
    // A multimap, so a name sent several times, such as more than one status, keeps all its
    // values.
    std::multimap<std::string, std::string> params;
    bool open = false;
    for (const auto& [name, value] : req.params) {
        if (name != "open") {
            params.emplace(name, value);
            continue;
        }
        // An empty `open` counts as false. When it is sent more than once, a single true is
        // enough.
        if (value == "true" || value == "1") open = true;
        else if (value != "false" && value != "0" && !value.empty()) throw invalid("open", "Send open as true or false.");
    }
    if (open) {
        // `open` outranks a status filter: status=cancelled with open=true lists the pending
        // claims. erase already returns the next position, so the loop must not also advance after
        // it.
        for (auto it = params.begin(); it != params.end();)
            it = it->first == "status" || it->first == "status[]" ? params.erase(it) : std::next(it);
        params.emplace("status", "pending");
    }
    return params;
}

// A batch with no record or a null quantity counts as holding 0, so a claim cannot take anything
// from it.
double batch_stock(Db& db, int64_t batch) {
    auto s = db.prepare("SELECT json_extract(body, '$.quantity') FROM records WHERE id = ?");
    s.bind(1, batch);
    return s.step() && !s.is_null(0) ? s.real(0) : 0.0;
}

// Moves every batch line of the claim by `sign` × (quantity + free): −1 takes the goods out,
// +1 puts them back.
void move_lines(Db& db, const Principal& who, int64_t claim_id, const json& claim, int sign, const std::string& reason,
                const std::string& now) {
    StockLedger ledger(db);
    for (const json& line : claim.value("items", json::array())) {
        if (!line.is_object()) continue;
        // Lines whose batch was typed by hand have no batch_id and move no stock; they count in
        // the amounts alone.
        const auto batch = whole_id_member(line, "batch_id");
        const double units = claim_records::num(line, "quantity") + claim_records::num(line, "free_qty");
        // Written as a negation so that NaN is skipped too, not just zero and negative units.
        if (!batch || !(units > 0)) continue;
        StockMove m;
        m.company_id = who.company_id;
        m.batch_id = *batch;
        // The type is the same in both directions; the sign of the quantity tells goods leaving
        // from goods coming back. With 10 bought and 2 free, booking moves -12 and cancelling +12.
        m.type = "purchase_return";
        m.quantity = sign * units;
        m.rate = claim_records::num(line, "rate");
        m.reason = reason;
        m.reference_type = "claim";
        // The movement points at the claim's record, so the claim must have its id before its
        // lines can move.
        m.reference_id = claim_id;
        m.user_id = who.user_id;
        ledger.move(m, now);
    }
}

// The memo's voucher: the supplier owes the goods' value and their tax.
int64_t post_memo(Db& db, const Principal& who, int64_t claim_id, const json& claim, const std::string& now) {
    VoucherPost v;
    v.type = "purchase_return";
    v.date = sent_text(claim, "claim_date");
    v.narration = "Claim memo " + sent_text(claim, "claim_no");
    claim_records::claim_voucher_facts(v, claim_id, claim);
    // Each amount becomes whole paise before any adding, and the supplier's debit is the sum of
    // the two credits, so the entries balance exactly. Taxable 100.00 with CGST 2.50 and SGST 2.50
    // gives 10500 against 10000 and 500.
    const int64_t taxable = to_paise(claim_records::num(claim, "taxable_amount"));
    const int64_t tax = to_paise(claim_records::num(claim, "cgst")) + to_paise(claim_records::num(claim, "sgst")) + to_paise(claim_records::num(claim, "igst"));
    return claim_records::post_if_any(db, who, v,
                                      {{claim_records::supplier_account(db, who, claim), taxable + tax, 0, ""},
                        {system_account(db, who.company_id, "purchase"), 0, taxable, ""},
                        {system_account(db, who.company_id, "gst_input"), 0, tax, ""}},
                       now);
}

json checked_claim(Db& db, const Principal& who, const json& body, const ShopTime& at) {
    // Refusals are gathered so that the user sees all the bad fields at once. They are raised at
    // two points: after the fields, and again after the stock check, which needs lines known to be
    // good.
    claim_records::Refusals r;
    auto number = [&r](const json& object, const char* name, const std::string& field) {
        const json value = object.value(name, json());
        if (not_finite(value)) {
            // The 0 stands in for the bad number so that the range checks below still get a plain
            // value; the refusal already recorded stops the claim at the raise.
            r.add(field, "Enter a finite number.");
            return 0.0;
        }
        const double n = sm::read_number(value);
        if (std::abs(n) > kMaxAmount) r.add(field, "May be at most 10,000,000.");
        return n;
    };

    // Stays null when the supplier is refused. It is first used after the raise, where it must be
    // the found record.
    json supplier;
    if (auto id = whole_id_member(body, "supplier_id")) {
        if (auto found = claim_records::company_record(db, "suppliers", who.company_id, *id)) supplier = *found;
        else r.add("supplier_id", "Supplier not found.");
    } else {
        r.add("supplier_id", "Select the supplier for this claim.");
    }
    const std::string type = sent_text(body, "claim_type");
    if (!one_of(kTypes, type)) r.add("claim_type", "Choose a tax invoice or a delivery challan.");
    const std::string reason = sent_text(body, "reason");
    if (!one_of(kReasons, reason)) r.add("reason", "Choose one of expiry, breakage, short, damaged, other.");
    // A claim sent without a date takes the shop's current day.
    std::string date = at.today;
    if (claim_records::sent(body, "claim_date")) {
        date = sent_text(body, "claim_date");
        if (!std::regex_match(date, kClaimsDate) || !real_date(date)) r.add("claim_date", "Date is not a real date.");
    }
    const std::string remarks = trim_blanks(sent_text(body, "remarks"));
    if (remarks.size() > kClaimsRemarksLimit) r.add("remarks", "Remarks may have at most 1000 characters.");

    const json items = body.value("items", json());
    if (!items.is_array() || items.empty()) r.add("items", "Add at least one item to the claim.");
    else if (items.size() > kMostLines) r.add("items", "A claim may have at most 1000 lines.");
    // Decides whether GST enters the amounts. A delivery challan's gst_rate is still checked and
    // stored on its lines, but adds nothing.
    const bool taxed = type == "tax_invoice";
    json lines = json::array();
    std::vector<ClaimLineNumbers> numbers;
    // The bounds repeat the checks above because a refusal does not stop the method here: items
    // may still be something other than a list, or longer than the limit.
    for (size_t i = 0; items.is_array() && i < items.size() && i < kMostLines; ++i) {
        const std::string at_line = "items." + std::to_string(i) + ".";
        const json& l = items[i];
        if (!l.is_object()) {
            r.add("items." + std::to_string(i), "Each line must be an object.");
            continue;
        }
        json item;
        const auto item_id = whole_id_member(l, "item_id");
        if (!item_id) r.add(at_line + "item_id", "Choose an item.");
        else if (auto found = claim_records::company_record(db, "items", who.company_id, *item_id)) item = *found;
        else r.add(at_line + "item_id", "Item not found.");
        const double q = number(l, "quantity", at_line + "quantity");
        const double free_qty = number(l, "free_qty", at_line + "free_qty");
        const double rate = number(l, "rate", at_line + "rate");
        const double mrp = number(l, "mrp", at_line + "mrp");
        const double gst = number(l, "gst_rate", at_line + "gst_rate");
        // The negated test also refuses NaN, and the else keeps it to one message per quantity:
        // 1.125 passes, 1.1255 has too many decimals.
        if (!(q > 0)) r.add(at_line + "quantity", "Quantity must be greater than 0.");
        else if (!whole_thousandths(q)) r.add(at_line + "quantity", "At most three decimals.");
        if (free_qty < 0) r.add(at_line + "free_qty", "Free quantity cannot be negative.");
        else if (!whole_thousandths(free_qty)) r.add(at_line + "free_qty", "At most three decimals.");
        if (rate < 0) r.add(at_line + "rate", "Rate cannot be negative.");
        if (mrp < 0) r.add(at_line + "mrp", "MRP cannot be negative.");
        if (gst < 0 || gst > 100) r.add(at_line + "gst_rate", "GST % must be from 0 to 100.");

        json batch_id = nullptr, batch_no = nullptr, expiry = nullptr;
        if (claim_records::sent(l, "batch_id")) {
            // Filled in by the lookup with the branch that owns the batch, which must be the
            // user's own because the goods leave from there.
            int64_t branch = 0;
            const auto id = whole_id_member(l, "batch_id");
            std::optional<json> batch;
            if (id) batch = claim_records::company_record(db, "batches", who.company_id, *id, &branch);
            // `!item_id` must be tested before the comparison: two empty optionals compare equal,
            // so a line without an item would otherwise match a batch without one.
            if (!batch || branch != who.branch_id || !item_id || whole_id_member(*batch, "item_id") != item_id) {
                r.add(at_line + "batch_id", "Not a batch of this item in this branch.");
            } else {
                // For a stocked batch the number and expiry come from its record; whatever the
                // request sent for them is ignored.
                batch_id = *id;
                batch_no = batch->value("batch_no", json());
                expiry = batch->value("expiry_date", json());
            }
        } else {
            // Goods without a batch_id may carry a typed number and expiry. Both are optional and
            // stay null when left blank.
            const std::string no = trim_blanks(sent_text(l, "batch_no"));
            if (no.size() > 50) r.add(at_line + "batch_no", "Batch may have at most 50 characters.");
            else if (!no.empty()) batch_no = no;
            const std::string exp = sent_text(l, "expiry_date");
            if (!exp.empty() && (!std::regex_match(exp, kClaimsDate) || !real_date(exp)))
                r.add(at_line + "expiry_date", "Expiry is not a real date.");
            else if (!exp.empty()) expiry = exp;
        }
        json purchase_id = nullptr;
        if (claim_records::sent(l, "purchase_id")) {
            const auto id = whole_id_member(l, "purchase_id");
            if (!id || !claim_records::company_record(db, "purchases", who.company_id, *id))
                r.add(at_line + "purchase_id", "Not a purchase of this company.");
            else purchase_id = *id;
        }
        const std::string line_remarks = trim_blanks(sent_text(l, "remarks"));
        if (line_remarks.size() > kLineTextLimit) r.add(at_line + "remarks", "Remarks may have at most 255 characters.");

        // Pushed together with the line below, so numbers and lines share their indexes, which the
        // amounts rely on further down.
        numbers.push_back({q, rate, gst});
        // The id is the line's position counted from 1, so an edit numbers the lines afresh. Item
        // name and pack size are copied into the claim, and amount is a placeholder until the
        // totals are known.
        lines.push_back({{"id", static_cast<int64_t>(i + 1)},
                         {"item_id", item_id ? json(*item_id) : json()},
                         {"item", {{"name", item.is_object() ? item.value("name", json()) : json()},
                                   {"pack_size", item.is_object() ? item.value("pack_size", json()) : json()}}},
                         {"batch_id", batch_id},
                         {"purchase_id", purchase_id},
                         {"batch_no", batch_no},
                         {"expiry_date", expiry},
                         {"quantity", q},
                         {"free_qty", free_qty},
                         {"rate", rate},
                         {"mrp", mrp},
                         {"gst_rate", gst},
                         {"amount", 0},
                         {"remarks", line_remarks.empty() ? json() : json(line_remarks)}});
    }
    // Past this point no line was skipped, so lines[i] is items[i] and the field names built from
    // i below point at the right line.
    r.raise();

    // Each batch must hold what leaves it (two lines of one batch together).
    std::map<int64_t, double> leaving;
    // Keeps a running total for each batch, so the line that goes over is the one refused. With 10
    // in stock, a line of 6 passes and a second of 5 makes 11; `before` is 6, so its message says
    // 4 are left. A first line of 12 would leave the next one with -2, shown as 0.
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto batch = whole_id_member(lines[i], "batch_id");
        if (!batch) continue;
        const double before = leaving[*batch];
        leaving[*batch] += claim_records::num(lines[i], "quantity") + claim_records::num(lines[i], "free_qty");
        const double stock = batch_stock(db, *batch);
        // The small margin absorbs floating-point sums: 0.1 + 0.2 comes out slightly above 0.3 and
        // would otherwise be refused against a stock of 0.3.
        if (leaving[*batch] > stock + 1e-9)
            r.add("items." + std::to_string(i) + ".quantity",
                  "Only " + qty_text(std::max(0.0, stock - before)) + " in stock (batch " + sent_text(lines[i], "batch_no") + ")");
    }
    r.raise();

    const ClaimAmounts sums = claim_amounts(numbers, taxed);
    for (size_t i = 0; i < lines.size(); ++i) lines[i]["amount"] = sums.line_amounts[i];
    const double gst = sums.gst;
    const bool igst = taxed && interstate_supplier(db, who.company_id, supplier);
    // One half is rounded and SGST below takes the remainder, so the two always add up to the GST:
    // 0.05 splits into 0.03 and 0.02, whichever way the half is rounded.
    const double cgst = taxed && !igst ? sm::round2(gst / 2) : 0.0;
    // Nothing is settled yet, so the balance starts as the whole total.
    const double total = sums.total;
    return {{"claim_date", date},
            {"claim_type", type},
            {"supplier_id", whole_id_member(body, "supplier_id").value_or(0)},
            {"reason", reason},
            {"remarks", remarks.empty() ? json() : json(remarks)},
            {"taxable_amount", sums.taxable},
            {"cgst", cgst},
            {"sgst", taxed && !igst ? sm::round2(gst - cgst) : 0.0},
            {"igst", igst ? gst : 0.0},
            {"total_amount", total},
            {"received_amount", 0},
            {"written_off_amount", 0},
            {"balance_amount", total},
            {"items", lines}};
}

// All three conditions count: a claim still marked pending is no longer untouched once any part of
// it has been received or written off.
bool untouched(const json& claim) {
    return sent_text(claim, "status") == "pending" && claim_records::num(claim, "received_amount") <= 0 && claim_records::num(claim, "written_off_amount") <= 0;
}

// `what` completes the message, such as "edited" or "cancelled". Call it before moving stock or
// reversing the voucher.
void must_be_untouched(const json& claim, const char* what) {
    if (!untouched(claim))
        throw ApiError(422, std::string("Only a pending claim memo with nothing received or written off can be ") + what + ".");
}

json book_claim(Db& db, const Principal& who, const json& body, const ShopTime& at) {
    // The goods leave one branch's stock and the record is filed under that branch, so a user with
    // none chosen cannot book.
    if (who.branch_id <= 0) throw ApiError(422, "Choose the branch that sends the goods.");
    json claim = checked_claim(db, who, body, at);
    const std::string now = iso_time(at.t);
    // The year comes from the claim's own date, not from today: a memo dated 2024-12-31 but booked
    // in January is numbered under 2024.
    claim["claim_no"] = next_doc_no(db, who.company_id, "CM", sent_text(claim, "claim_date").substr(0, 4), "claims", "claim_no");
    claim["status"] = "pending";
    claim["credit_note_no"] = nullptr;
    claim["user_id"] = who.user_id;
    claim["created_at"] = now;
    // Stored before the goods move because the movements and the voucher both refer to the new id.
    // The body is stored a second time below, once voucher_id is known.
    db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
               "VALUES ('claims', ?, ?, ?, ?, ?)")
        .bind(1, who.company_id)
        .bind(2, who.branch_id)
        .bind(3, to_text(claim))
        .bind(4, now)
        .bind(5, now)
        .run();
    const int64_t id = db.last_insert_id();
    move_lines(db, who, id, claim, -1, sent_text(claim, "claim_no"), now);
    claim["voucher_id"] = post_memo(db, who, id, claim, now);
    claim_records::store_body(db, id, claim, now);
    return claim_records::read_back(db, who, id);
}

json update_claim(Db& db, const Principal& who, int64_t id, const json& body, const ShopTime& at) {
    // Runs inside the caller's write. checked_claim can still throw after the old stock and
    // voucher have been undone, so that write must drop everything on an exception.
    json old = claim_records::find_claim(db, who, id);
    must_be_untouched(old, "edited");
    const std::string now = iso_time(at.t);
    const std::string claim_no = sent_text(old, "claim_no");
    // The old lines come back first, so a memo that took a batch's whole stock saves again.
    move_lines(db, who, id, old, +1, claim_no + " edited", now);
    // The reversal is dated today, whereas the new voucher takes the claim's date.
    if (auto voucher = whole_id_member(old, "voucher_id")) reverse_voucher(db, who, *voucher, at.today, now);
    json claim = checked_claim(db, who, body, at);
    // checked_claim builds the body from nothing, so a stored field missing from this list is lost
    // on an edit. The claim number stays even when the new date falls in another year.
    for (const char* kept : {"claim_no", "status", "credit_note_no", "user_id", "created_at"}) claim[kept] = old.value(kept, json());
    claim["updated_by"] = who.user_id;
    // Uses the new lines; the old ones were already put back above with the opposite sign.
    move_lines(db, who, id, claim, -1, claim_no, now);
    claim["voucher_id"] = post_memo(db, who, id, claim, now);
    claim_records::store_body(db, id, claim, now);
    return claim_records::read_back(db, who, id);
}

json cancel_claim(Db& db, const Principal& who, int64_t id, const json& body, const ShopTime& at) {
    // Trimmed first, so a reason of blanks alone is refused as missing. Both checks come before
    // anything is read or moved.
    const std::string reason = trim_blanks(sent_text(body, "reason"));
    if (reason.empty()) throw invalid("reason", "Reason is required.");
    if (reason.size() > kReasonLimit) throw invalid("reason", "Reason may have at most 255 characters.");
    json claim = claim_records::find_claim(db, who, id);
    must_be_untouched(claim, "cancelled");
    const std::string now = iso_time(at.t);
    move_lines(db, who, id, claim, +1, sent_text(claim, "claim_no") + " cancelled", now);
    if (auto voucher = whole_id_member(claim, "voucher_id")) reverse_voucher(db, who, *voucher, at.today, now);
    claim["status"] = "cancelled";
    // Nothing is owed any more, but total_amount and the lines stay as booked for the record.
    claim["balance_amount"] = 0;
    // Kept apart from `reason`, which says why the goods were claimed.
    claim["cancel_reason"] = reason;
    claim["cancelled_at"] = now;
    claim["cancelled_by"] = who.user_id;
    claim_records::store_body(db, id, claim, now);
    return claim_records::read_back(db, who, id);
}

int64_t supplier_param(Db& db, const Principal& who, const httplib::Request& req) {
    // A missing and an empty parameter get the same request to choose, while an id that is not one
    // of the company's suppliers is reported as not found.
    if (!req.has_param("supplier_id") || req.get_param_value("supplier_id").empty())
        throw invalid("supplier_id", "Choose the supplier first.");
    const int64_t id = int_param(req, "supplier_id", 0, 1, INT64_MAX);
    if (!claim_records::company_record(db, "suppliers", who.company_id, id)) throw invalid("supplier_id", "Supplier not found.");
    return id;
}

// The branch's stocked batches that a purchase of the supplier brought in, expiring by `last`.
json expiry_rows(Db& db, const Principal& who, int64_t supplier, int64_t days, const std::string& today) {
    // The last day is included and there is no lower bound, so batches already expired are listed
    // too. From 2025-03-01, 90 days reach 2025-05-30; 0 days stop at today.
    const std::string last = add_days(today, days);
    // The inner query opens the supplier's purchases into lines and groups them by batch, so a
    // batch bought on purchases 12 and 15 appears once, with 15 as its purchase. The type tests
    // leave out lines without a batch and batches without an expiry. Expiry dates are compared as
    // text, which follows the calendar because the year comes first and the parts have a fixed
    // width.
    auto s = db.prepare(
        "SELECT b.id, b.body, i.body, src.purchase_id FROM ("
        "  SELECT CAST(json_extract(l.value, '$.batch_id') AS INTEGER) AS batch_id, MAX(p.id) AS purchase_id "
        "  FROM records p, json_each(p.body, '$.items') l WHERE p.collection = 'purchases' AND p.company_id = ? "
        "  AND json_extract(p.body, '$.supplier_id') = ? AND p.branch_id = ? "
        "  AND COALESCE(json_extract(p.body, '$.status'), '') <> 'cancelled' "
        "  AND json_type(l.value, '$.batch_id') = 'integer' GROUP BY 1) src "
        "JOIN records b ON b.id = src.batch_id AND b.collection = 'batches' AND b.company_id = ? AND b.branch_id = ? "
        "LEFT JOIN records i ON i.id = json_extract(b.body, '$.item_id') AND i.collection = 'items' AND i.company_id = b.company_id "
        "WHERE CAST(COALESCE(json_extract(b.body, '$.quantity'), 0) AS REAL) > 0 "
        "AND json_type(b.body, '$.expiry_date') = 'text' AND json_extract(b.body, '$.expiry_date') <= ? "
        "ORDER BY json_extract(b.body, '$.expiry_date'), b.id");
    // Company and branch are bound twice, once for the purchases and once for the batches.
    s.bind(1, who.company_id).bind(2, supplier).bind(3, who.branch_id).bind(4, who.company_id).bind(5, who.branch_id).bind(6, last);
    json rows = json::array();
    while (s.step()) {
        // Parsing does not throw here: a batch that cannot be read is left out of the list, while
        // a missing or unreadable item still gives a row, with a null name.
        const json batch = json::parse(s.text(1), nullptr, false);
        if (!batch.is_object()) continue;
        json item = s.is_null(2) ? json::object() : json::parse(s.text(2), nullptr, false);
        if (!item.is_object()) item = json::object();
        // A null cost falls back to the purchase rate, but a cost of 0 is kept as 0. The batch's
        // GST rate gives way to the item's in the same way.
        const json cost = batch.value("cost", json());
        const json batch_gst = batch.value("gst_rate", json());
        rows.push_back({{"item_id", batch.value("item_id", json())},
                        {"item_name", item.value("name", json())},
                        {"batch_id", s.int64(0)},
                        {"batch_no", batch.value("batch_no", json())},
                        {"expiry_date", batch.value("expiry_date", json())},
                        {"quantity", claim_records::num(batch, "quantity")},
                        {"free_qty", 0},
                        {"rate", cost.is_null() ? claim_records::num(batch, "purchase_rate") : sm::read_number(cost)},
                        {"mrp", claim_records::sent(batch, "mrp") ? claim_records::num(batch, "mrp") : claim_records::num(item, "mrp")},
                        {"gst_rate", batch_gst.is_null() ? claim_records::num(item, "gst_rate") : sm::read_number(batch_gst)},
                        {"purchase_id", s.int64(3)},
                        {"expired", expired_before(batch.value("expiry_date", json()), today)}});
    }
    return rows;
}

}  // namespace

// Adds up the unrounded values and rounds once at the end, while each line is rounded by itself,
// so the lines need not add up to the total. Three lines of 1 × 0.333 without tax show 0.33 each,
// but the taxable amount is 1.00.
ClaimAmounts claim_amounts(const std::vector<ClaimLineNumbers>& lines, bool tax_invoice) {
    ClaimAmounts out;
    double taxable = 0, gst = 0;
    for (const ClaimLineNumbers& l : lines) {
        const double value = l.quantity * l.rate;
        // On a tax invoice, 10 × 50 at 12% has a value of 500 and tax of 60, so the line shows
        // 560.
        const double tax = tax_invoice ? value * l.gst_rate / 100 : 0;
        out.line_amounts.push_back(sm::round2(value + tax));
        taxable += value;
        gst += tax;
    }
    out.taxable = sm::round2(taxable);
    out.gst = sm::round2(gst);
    // Built from the two rounded parts, so that the printed taxable and GST add up to the total;
    // the outer rounding clears any floating-point tail.
    out.total = sm::round2(out.taxable + out.gst);
    return out;
}

json create_claim(Db& db, const Principal& who, const json& body, const ShopTime& at) { return book_claim(db, who, body, at); }

// The handlers keep a reference to the store, so it must outlive the router.
void register_claims(Router& router, Store& store, Clock clock) {
    router.get("/claims/expiry", Access::rights(kClaimsReaders), [&store, clock](Call& c) {
        const int64_t days = int_param(c.req, "days", 90, 0, kMostDays);
        // Read once and passed on, so the date limit and the `expired` marks are worked out from
        // the same day.
        const ShopTime at = clock.now();
        return json{{"data", store.read([&](Db& db) {
                         const int64_t supplier = supplier_param(db, c.user(), c.req);
                         return expiry_rows(db, c.user(), supplier, days, at.today);
                     })}};
    });
    router.get("/claims/outstanding-bills", Access::rights(kClaimsReaders), [&store](Call& c) {
        return json{{"data", store.read([&](Db& db) { return claim_records::outstanding_bills(db, c.user(), supplier_param(db, c.user(), c.req)); })}};
    });
    router.get("/claims", Access::rights(kClaimsReaders), [&store](Call& c) {
        // Looks at the request as it was sent, before list_params replaces the statuses on account
        // of `open`.
        check_status_filter(c.req, kStatuses);
        const ListQuery q = parse_list_query(claim_records::claims(), list_params(c.req));
        return store.read([&](Db& db) { return list_rows(db, claim_records::claims(), c.user(), q); });
    });
    router.post("/claims", Access::rights(kManagers), [&store, clock](Call& c) {
        const json body = c.body();
        // A single moment serves the whole write, so the default claim date, the created_at stamp
        // and the stock movements agree even around midnight.
        const ShopTime at = clock.now();
        json claim = store.write([&](Db& db) { return create_claim(db, c.user(), body, at); });
        c.status = 201;
        return json{{"data", claim}};
    });
    router.put("/claims/(\\d+)", Access::rights(kManagers), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        const ShopTime at = clock.now();
        return json{{"data", store.write([&](Db& db) { return update_claim(db, c.user(), id, body, at); })}};
    });
    router.post("/claims/(\\d+)/cancel", Access::rights(kManagers), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        const ShopTime at = clock.now();
        return json{{"data", store.write([&](Db& db) { return cancel_claim(db, c.user(), id, body, at); })},
                    {"message", "Claim cancelled - stock put back"}};
    });
    router.post("/claims/(\\d+)/receive", Access::rights(kManagers), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        const ShopTime at = clock.now();
        return json{{"data", store.write([&](Db& db) { return receive_claim(db, c.user(), id, body, at); })}};
    });
    router.post("/claims/(\\d+)/write-off", Access::rights(kManagers), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        const ShopTime at = clock.now();
        return json{{"data", store.write([&](Db& db) { return claim_records::write_off_claim(db, c.user(), id, body, at); })}};
    });
    // Must stay last: it moves the clock away, and the handlers above need to have taken their
    // copies by then.
    register_collections(router, store, {claim_records::claims()}, std::move(clock));
}

}  // namespace devserver
