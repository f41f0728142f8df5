/*
 * Books expense bills and TDS deductions for a branch, and undoes both. The routes at the end take
 * the body and one reading of the clock, then run a worker function inside a single store.write. A
 * booking checks its input and collects the errors by field, and only when there are none takes a
 * document number, inserts the record, posts its voucher and stores the body again with the
 * voucher's id. A TDS entry also changes the purchases it covers, which point back at it through
 * `tds_entry_id`; deleting the entry takes those changes back. Lists of both documents are served
 * by read-only collection entries.
 */
#include "rules/general_purchases.h"

#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "collections.h"
#include "rules/doc_numbers.h"
#include "rules/general_purchase_vouchers.h"
#include "rules/input_checks.h"
#include "rules/sale_math.h"
#include "rules/accounts.h"
#include "rules/settlement.h"

namespace devserver {

namespace {

namespace sm = sale_math;

const std::vector<std::string> kBookers = {"purchase.create", "accounts.voucher"};
const std::vector<std::string> kTdsBookers = {"claims.manage", "accounts.voucher"};
// Compared with == below, which works because these whole numbers are exact as doubles.
const std::vector<double> kGstRates = {0, 5, 12, 18, 28};
const std::vector<std::string> kGeneralPurchasesModes = {"credit", "cash", "bank", "upi"};
// Checks the shape alone; real_date judges the calendar day. The fixed shape also lets the first
// four characters serve as the year of the document number.
const std::regex kGeneralPurchasesDate("^\\d{4}-\\d{2}-\\d{2}$");

// A missing member, a null and "" all count as not sent, so a form may post its blank fields and
// still get the defaults. A 0 or false counts as sent.
bool present(const json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && !it->is_null() && !(it->is_string() && it->get<std::string>().empty());
}

// A record as read for a change: `branch` is 0 when the row has none, and `body` is the whole
// stored JSON, since a save replaces all of it.
struct GeneralPurchasesRow {
    int64_t id = 0;
    int64_t branch = 0;
    json body;
};

// The company is part of the lookup, so another company's id is simply not found. The branch is
// not: callers that need it compare `branch` themselves, while suppliers are accepted from the
// whole company.
std::optional<GeneralPurchasesRow> company_row(Db& db, const char* collection, int64_t company, int64_t id) {
    auto s = db.prepare("SELECT body, branch_id FROM records WHERE collection = ? AND company_id = ? AND id = ?");
    s.bind(1, std::string(collection)).bind(2, company).bind(3, id);
    if (!s.step()) return std::nullopt;
    // Parsing without exceptions yields a discarded value for broken JSON; that is no object, so
    // the row counts as not found.
    json body = json::parse(s.text(0), nullptr, false);
    if (!body.is_object()) return std::nullopt;
    return GeneralPurchasesRow{id, s.is_null(1) ? 0 : s.int64(1), std::move(body)};
}

// Overwrites the body entirely. Callers pass the complete record without its `id`, which lives in
// the row's own column.
void general_purchases_store_body(Db& db, int64_t id, const json& body, const std::string& now) {
    db.prepare("UPDATE records SET body = ?, updated_at = ? WHERE id = ?").bind(1, to_text(body)).bind(2, now).bind(3, id).run();
}

int64_t general_purchases_insert_row(Db& db, const char* collection, const Principal& who, const json& body, const std::string& now) {
    db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)")
        .bind(1, std::string(collection))
        .bind(2, who.company_id)
        .bind(3, who.branch_id)
        .bind(4, to_text(body))
        .bind(5, now)
        .bind(6, now)
        .run();
    return db.last_insert_id();
}

// Needs at least one error. The headline is the first field's message in key order, as nlohmann's
// objects sort their keys: with both bill_date and supplier_id wrong, the one on bill_date is
// shown. The full set travels along.
ApiError refusal(const json& errors) { return ApiError(422, errors.begin().value()[0].get<std::string>(), {}, errors); }

Entry general_entry() {
    Entry e;
    e.path = "/general-purchases";
    e.collection = "general_purchases";
    e.branch_scoped = true;
    // Changes have to go through the routes below, because a bill edited on its own would no
    // longer agree with its voucher.
    e.read_only = true;
    e.read_rights = {"purchase.create", "accounts.voucher", "purchase.view"};
    e.search = {"entry_no", "bill_no", "supplier.name"};
    e.sorts = {{"entry_no", "entry_no"}, {"bill_date", "bill_date"}, {"total_amount", "total_amount"}, {"id", "id"}};
    e.default_sort = "id";
    e.filters = {{Filter::Type::Text, "status", "status"}};
    e.range_member = "bill_date";
    e.embeds = {{"supplier", "supplier_id", "suppliers"}};
    // `r` is the bill's record. The head is matched on the record's company as well as on the id,
    // so a name from another company's books cannot appear.
    e.computed = {{"expense_account",
                   "SELECT json_object('id', a.id, 'name', a.name) FROM accounts a "
                   "WHERE a.company_id = r.company_id AND a.id = json_extract(r.body, '$.expense_account_id')",
                   true}};
    return e;
}

Entry tds_entry() {
    Entry e;
    e.path = "/tds-entries";
    e.collection = "tds_entries";
    e.branch_scoped = true;
    e.read_only = true;
    e.read_rights = kTdsBookers;
    e.search = {"entry_no", "supplier.name", "bill_nos", "section"};
    e.sorts = {{"entry_no", "entry_no"}, {"entry_date", "entry_date"}, {"tds_amount", "tds_amount"}, {"id", "id"}};
    e.default_sort = "id";
    e.filters = {{Filter::Type::Integer, "supplier_id", "supplier_id"}};
    e.range_member = "entry_date";
    e.embeds = {{"supplier", "supplier_id", "suppliers"}};
    return e;
}

const Entry& generals() {
    // Built once, on the first call; C++ makes the initialisation of a local static thread-safe.
    static const Entry e = general_entry();
    return e;
}

const Entry& tds_entries() {
    static const Entry e = tds_entry();
    return e;
}

// Runs inside the caller's write. Field errors are gathered and thrown together, before the first
// insert, so one answer shows the user every field that failed.
json book_general(Db& db, const Principal& who, const json& body, const ShopTime& at) {
    if (who.branch_id <= 0) throw ApiError(422, "Choose the branch that books the bill.");
    json errors = json::object();
    auto fail = [&errors](const std::string& field, const std::string& message) {
        // The first message of a field stays, so a later check cannot replace the more precise
        // one.
        if (!errors.contains(field)) errors[field] = json::array({message});
    };
    std::optional<int64_t> account;
    if (auto id = whole_id_member(body, "expense_account_id")) {
        // An expense head: an account of the books of type expense that takes postings.
        auto s = db.prepare("SELECT type, is_group, is_active FROM accounts WHERE company_id = ? AND id = ?");
        s.bind(1, who.company_id).bind(2, *id);
        // An unknown id, another company's account, a group and an inactive head all leave
        // `account` empty and get the same message.
        if (s.step() && s.text(0) == "expense" && s.int64(1) == 0 && s.int64(2) != 0) account = *id;
    }
    if (!account) fail("expense_account_id", "Choose an expense head.");
    std::optional<GeneralPurchasesRow> supplier;
    // A cash, bank or upi bill may leave the supplier out, but one that is sent has to exist
    // whatever the mode.
    if (present(body, "supplier_id")) {
        if (auto id = whole_id_member(body, "supplier_id")) supplier = company_row(db, "suppliers", who.company_id, *id);
        if (!supplier) fail("supplier_id", "Supplier not found.");
    }
    const std::string mode = present(body, "payment_mode") ? sent_text(body, "payment_mode") : "credit";
    if (std::find(kGeneralPurchasesModes.begin(), kGeneralPurchasesModes.end(), mode) == kGeneralPurchasesModes.end()) fail("payment_mode", "Choose credit, cash, bank or upi.");
    else if (mode == "credit" && !supplier && !errors.contains("supplier_id"))
        fail("supplier_id", "Choose the supplier: a credit bill needs someone to owe.");
    const json amount = body.value("taxable_amount", json());
    double taxable = 0;
    if (not_finite(amount)) fail("taxable_amount", "Enter a finite number.");
    else {
        taxable = sm::read_number(amount);
        // Written as !(x > 0) so that a NaN would fail too, as every comparison with NaN is false.
        if (!(taxable > 0)) fail("taxable_amount", "Amount must be greater than 0.");
        else if (taxable > kMaxAmount) fail("taxable_amount", "May be at most 10,000,000.");
    }
    // The default of 18 applies only when the member is absent; a null that was sent is read as it
    // stands.
    const double rate = sm::read_number(body.value("gst_rate", json(18)));
    if (std::find(kGstRates.begin(), kGstRates.end(), rate) == kGstRates.end()) fail("gst_rate", "GST must be 0, 5, 12, 18 or 28.");
    std::string date = at.today;
    if (present(body, "bill_date")) {
        date = sent_text(body, "bill_date");
        if (!std::regex_match(date, kGeneralPurchasesDate) || !real_date(date)) fail("bill_date", "Bill date is not a real date.");
    }
    const std::string bill_no = trim_blanks(sent_text(body, "bill_no"));
    if (bill_no.size() > 100) fail("bill_no", "Bill no may have at most 100 characters.");
    const std::string narration = trim_blanks(sent_text(body, "narration"));
    if (narration.size() > 1000) fail("narration", "Narration may have at most 1000 characters.");
    // Past this point the input is valid: `account` holds a value, and `supplier` does too on
    // credit.
    if (!errors.empty()) throw refusal(errors);

    // Only a JSON true makes the bill interstate; 1 or "true" leaves it within the state, with the
    // tax split in two.
    const bool interstate = body.value("is_interstate", json(false)) == json(true);
    const double gst = sm::round2(taxable * rate / 100);
    const double cgst = interstate ? 0 : sm::round2(gst / 2);
    // SGST is what CGST leaves, not a second rounded half, so the two add up to the tax even with
    // an odd paisa: 100.20 at 5% gives 5.01, of which one part is 2.50 and the other 2.51.
    const double sgst = interstate ? 0 : sm::round2(gst - cgst);
    const double total = sm::round2(taxable + gst);
    const std::string now = iso_time(at.t);
    // The number's year comes from the bill's date, not from today: a bill dated 2024-12-31 and
    // entered in January is numbered under 2024.
    json record = {{"entry_no", next_doc_no(db, who.company_id, "GP", date.substr(0, 4), "general_purchases", "entry_no")},
                   {"bill_no", bill_no.empty() ? json() : json(bill_no)},
                   {"bill_date", date},
                   {"supplier_id", supplier ? json(supplier->id) : json()},
                   {"expense_account_id", *account},
                   {"taxable_amount", sm::round2(taxable)},
                   {"gst_rate", rate},
                   {"is_interstate", interstate},
                   {"cgst", cgst},
                   {"sgst", sgst},
                   {"igst", interstate ? gst : 0.0},
                   {"gst_amount", gst},
                   {"total_amount", total},
                   {"payment_mode", mode},
                   {"narration", narration.empty() ? json() : json(narration)},
                   {"status", "posted"},
                   {"user_id", who.user_id},
                   {"created_at", now}};
    const int64_t id = general_purchases_insert_row(db, "general_purchases", who, record, now);
    // The voucher refers to the bill by id, and the id exists only after the insert. Hence the
    // order: insert, set the id, post, then store the body a second time with `voucher_id`.
    record["id"] = id;
    record["voucher_id"] = post_general_purchase_voucher(db, who, record, now);
    // The id is dropped from a copy, so the stored body stays without it while the answer keeps
    // it.
    general_purchases_store_body(db, id, [&] {
        json stored = record;
        stored.erase("id");
        return stored;
    }(), now);
    return record;
}

// Keeps the bill and its number, marks it cancelled and reverses its voucher in the same write.
json cancel_general(Db& db, const Principal& who, int64_t id, const json& body, const ShopTime& at) {
    const std::string now = iso_time(at.t);
    auto row = company_row(db, "general_purchases", who.company_id, id);
    // A bill of another branch gets the same 404 as one that does not exist.
    if (!row || row->branch != who.branch_id) throw ApiError(404, "Not found.");
    const std::string reason = trim_blanks(sent_text(body, "reason"));
    if (reason.empty()) throw invalid("reason", "Reason is required.");
    if (reason.size() > 255) throw invalid("reason", "Reason may have at most 255 characters.");
    // Has to come before the reversal, or a second cancel would reverse the same voucher again.
    if (sent_text(row->body, "status") == "cancelled") throw ApiError(422, "This bill is already cancelled.");
    // The reversal is dated today rather than on the bill's date.
    if (auto voucher = whole_id_member(row->body, "voucher_id")) reverse_purchase_voucher(db, who, *voucher, at.today, now);
    row->body["status"] = "cancelled";
    row->body["cancel_reason"] = reason;
    row->body["cancelled_at"] = now;
    row->body["cancelled_by"] = who.user_id;
    general_purchases_store_body(db, id, row->body, now);
    // Added after the save, for the answer alone.
    row->body["id"] = id;
    return row->body;
}

// A purchase of the branch carries a live TDS entry while `tds_entry_id` names one.
bool has_live_tds(const json& purchase) { return whole_id_member(purchase, "tds_entry_id").has_value(); }

// Lists the bills that a new TDS entry may still cover, by invoice date with the id settling ties.
// The skips match the refusals in book_tds: cancelled bills and those already under a TDS entry.
json open_bills(Db& db, const Principal& who, int64_t supplier) {
    auto s = db.prepare(
        "SELECT id, body FROM records WHERE collection = 'purchases' AND company_id = ? AND branch_id = ? "
        "AND json_extract(body, '$.supplier_id') = ? ORDER BY json_extract(body, '$.invoice_date'), id");
    s.bind(1, who.company_id).bind(2, who.branch_id).bind(3, supplier);
    json rows = json::array();
    while (s.step()) {
        const json p = json::parse(s.text(1), nullptr, false);
        if (!p.is_object() || sent_text(p, "status") == "cancelled" || has_live_tds(p)) continue;
        const double net = sm::read_number(p.value("net_amount", json()));
        rows.push_back({{"id", s.int64(0)},
                        {"entry_no", p.value("entry_no", json())},
                        {"invoice_no", p.value("invoice_no", json())},
                        {"invoice_date", p.value("invoice_date", json())},
                        {"taxable_amount", sm::read_number(p.value("taxable_amount", json()))},
                        {"net_amount", net},
                        {"tds_amount", sm::read_number(p.value("tds_amount", json()))},
                        {"balance", rupees(purchase_due(p))}});
    }
    return rows;
}

// Deducts one percentage over several bills of one supplier. The tax is worked out on their joint
// taxable value, then shared among the bills, where each share counts as paid.
json book_tds(Db& db, const Principal& who, const json& body, const ShopTime& at) {
    if (who.branch_id <= 0) throw ApiError(422, "Choose the branch of the bills.");
    json errors = json::object();
    auto fail = [&errors](const std::string& field, const std::string& message) {
        if (!errors.contains(field)) errors[field] = json::array({message});
    };
    std::optional<GeneralPurchasesRow> supplier;
    if (auto id = whole_id_member(body, "supplier_id")) supplier = company_row(db, "suppliers", who.company_id, *id);
    if (!supplier) fail("supplier_id", "Select a supplier.");
    const json pct = body.value("tds_percent", json());
    // A number that is not finite becomes 0 and so falls under the range message below.
    const double percent = not_finite(pct) ? 0 : sm::read_number(pct);
    if (!(percent > 0 && percent <= 100)) fail("tds_percent", "TDS % must be above 0 and at most 100.");
    std::string date = at.today;
    if (present(body, "entry_date")) {
        date = sent_text(body, "entry_date");
        if (!std::regex_match(date, kGeneralPurchasesDate) || !real_date(date)) fail("entry_date", "Date is not a real date.");
    }
    std::string section = trim_blanks(sent_text(body, "section"));
    if (section.empty()) section = "194Q";
    if (section.size() > 20) fail("section", "Section may have at most 20 characters.");
    const json ids = body.value("purchase_ids", json());
    std::vector<GeneralPurchasesRow> bills;
    std::set<int64_t> seen;
    if (!ids.is_array() || ids.empty()) fail("purchase_ids", "Tick at least one bill.");
    // The array test guards the indexing: a plain number or text has a size of 1 in nlohmann's
    // JSON, yet ids[0] on it would throw.
    for (size_t i = 0; ids.is_array() && i < ids.size(); ++i) {
        const std::string field = "purchase_ids." + std::to_string(i);
        // whole_id_member reads a named member, so the bare array element is wrapped in an object
        // to pass the same id check as the other fields.
        const json wrapped = {{"id", ids[i]}};
        const auto id = whole_id_member(wrapped, "id");
        std::optional<GeneralPurchasesRow> p;
        if (id) p = company_row(db, "purchases", who.company_id, *id);
        // Without a valid supplier each ticked bill fails here, and the test of `supplier`
        // precedes the read of supplier->id.
        if (!p || p->branch != who.branch_id || !supplier ||
            whole_id_member(p->body, "supplier_id") != std::optional<int64_t>(supplier->id))
            fail(field, "Not a bill of this supplier.");
        else if (sent_text(p->body, "status") == "cancelled") fail(field, "Bill " + sent_text(p->body, "invoice_no") + " is cancelled.");
        else if (!seen.insert(p->id).second) fail(field, "Bill " + sent_text(p->body, "invoice_no") + " is listed twice.");
        else if (has_live_tds(p->body))
            fail(field, "TDS is already deducted on bill " + sent_text(p->body, "invoice_no") + ".");
        else bills.push_back(std::move(*p));
    }
    if (!errors.empty()) throw refusal(errors);

    double base = 0;
    for (const GeneralPurchasesRow& b : bills) base += sm::read_number(b.body.value("taxable_amount", json()));
    base = sm::round2(base);
    // Rounded once, on the joint base. Three bills of 333.33 at 1% have a base of 999.99 and a TDS
    // of 10.00, while their single roundings would give 3.33 each, 9.99 together.
    const double tds = sm::round2(base * percent / 100);
    // For example 1.00 at 0.1% is 0.001 and rounds to 0.00; such an entry would have nothing to
    // post.
    if (!(tds > 0)) throw invalid("tds_percent", "The TDS on these bills rounds to 0.");
    const std::string now = iso_time(at.t);
    std::string bill_nos;
    for (const GeneralPurchasesRow& b : bills) bill_nos += (bill_nos.empty() ? "" : ", ") + sent_text(b.body, "invoice_no");
    json record = {{"entry_no", next_doc_no(db, who.company_id, "TDS", date.substr(0, 4), "tds_entries", "entry_no")},
                   {"entry_date", date},
                   {"supplier_id", supplier->id},
                   {"section", section},
                   {"purchase_ids", json::array()},
                   {"bill_nos", bill_nos},
                   {"base_amount", base},
                   {"tds_percent", percent},
                   {"tds_amount", tds},
                   {"user_id", who.user_id},
                   {"created_at", now}};
    // delete_tds finds the bills again through this list.
    for (const GeneralPurchasesRow& b : bills) record["purchase_ids"].push_back(b.id);
    // Inserted before the bills are touched, since each of them stores the entry's id.
    const int64_t id = general_purchases_insert_row(db, "tds_entries", who, record, now);
    // Each bill's share, the last taking what rounding leaves.
    double given = 0;
    for (size_t i = 0; i < bills.size(); ++i) {
        GeneralPurchasesRow& b = bills[i];
        // In the example of three bills at 333.33, the first two get 3.33 each and the last gets
        // 10.00 - 6.66 = 3.34, so the shares add up to the posted 10.00.
        const double share = i + 1 == bills.size()
                                 ? sm::round2(tds - given)
                                 : sm::round2(sm::read_number(b.body.value("taxable_amount", json())) * percent / 100);
        given = sm::round2(given + share);
        // The tax held back settles part of the bill as a payment would: 100.00 paid and a share
        // of 10.00 make 110.00.
        const double paid = sm::round2(sm::read_number(b.body.value("paid_amount", json())) + share);
        b.body["tds_entry_id"] = id;
        b.body["tds_amount"] = share;
        b.body["paid_amount"] = paid;
        // Comes after `paid_amount` is set, because the balance is refreshed from the body alone.
        refresh_purchase_balance(b.body);
        general_purchases_store_body(db, b.id, b.body, now);
    }
    record["id"] = id;
    record["voucher_id"] = post_tds_voucher(db, who, record, now);
    general_purchases_store_body(db, id, [&] {
        json stored = record;
        stored.erase("id");
        return stored;
    }(), now);
    return record;
}

// Undoes book_tds: reverses the voucher, takes each share back off its bill and removes the entry
// itself, where a cancelled expense bill stays on record.
void delete_tds(Db& db, const Principal& who, int64_t id, const ShopTime& at) {
    const std::string now = iso_time(at.t);
    auto row = company_row(db, "tds_entries", who.company_id, id);
    if (!row || row->branch != who.branch_id) throw ApiError(404, "Not found.");
    if (auto voucher = whole_id_member(row->body, "voucher_id"))
        reverse_purchase_voucher(db, who, *voucher, at.today, now);
    for (const json& pid : row->body.value("purchase_ids", json::array())) {
        const json wrapped = {{"id", pid}};
        const auto bill_id = whole_id_member(wrapped, "id");
        if (!bill_id) continue;
        auto p = company_row(db, "purchases", who.company_id, *bill_id);
        // Touches a bill only while it still names this entry. One that has gone, or that carries
        // another entry, keeps its figures.
        if (!p || whole_id_member(p->body, "tds_entry_id") != std::optional<int64_t>(id)) continue;
        const double share = sm::read_number(p->body.value("tds_amount", json()));
        // Kept at 0 or above: if a bill shows 5.00 paid and the share is 10.00, the result is 0,
        // not -5.00.
        const double paid = sm::round2(std::max(0.0, sm::read_number(p->body.value("paid_amount", json())) - share));
        // Without this member the bill counts as open again, so open_bills lists it and a new
        // entry may cover it.
        p->body.erase("tds_entry_id");
        p->body["tds_amount"] = 0;
        p->body["paid_amount"] = paid;
        refresh_purchase_balance(p->body);
        general_purchases_store_body(db, p->id, p->body, now);
    }
    db.prepare("DELETE FROM records WHERE id = ?").bind(1, id).run();
}

}  // namespace

// The handlers hold `store` by reference, so it must outlive the router; each has its own copy of
// the clock.
void register_general_purchases(Router& router, Store& store, Clock clock) {
    router.post("/general-purchases", Access::rights(kBookers), [&store, clock](Call& c) {
        const json body = c.body();
        // Read once per request, so the default date and the timestamps of one booking come from
        // the same moment.
        const ShopTime at = clock.now();
        json made = store.write([&](Db& db) { return book_general(db, c.user(), body, at); });
        c.status = 201;
        return json{{"data", made}, {"message", "General purchase posted"}};
    });
    router.post("/general-purchases/(\\d+)/cancel", Access::rights(kBookers), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        const ShopTime at = clock.now();
        return json{{"data", store.write([&](Db& db) { return cancel_general(db, c.user(), id, body, at); })}};
    });
    router.get("/tds-entries/bills", Access::rights(kTdsBookers), [&store](Call& c) {
        // A missing supplier_id falls back to 0, which the next line refuses with a message on
        // that field.
        const int64_t supplier = int_param(c.req, "supplier_id", 0, 1, INT64_MAX);
        if (supplier <= 0) throw invalid("supplier_id", "Select a supplier.");
        return json{{"data", store.read([&](Db& db) { return open_bills(db, c.user(), supplier); })}};
    });
    router.post("/tds-entries", Access::rights(kTdsBookers), [&store, clock](Call& c) {
        const json body = c.body();
        const ShopTime at = clock.now();
        json made = store.write([&](Db& db) { return book_tds(db, c.user(), body, at); });
        c.status = 201;
        return json{{"data", made}, {"message", "TDS entry posted"}};
    });
    router.del("/tds-entries/(\\d+)", Access::rights(kTdsBookers), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const ShopTime at = clock.now();
        store.write([&](Db& db) { delete_tds(db, c.user(), id, at); });
        return json{{"message", "TDS entry deleted"}};
    });
    // The clock is moved only here, after the handlers above have taken their copies.
    register_collections(router, store, {generals(), tds_entries()}, std::move(clock));
}

}  // namespace devserver
