/*
 * Settles supplier claims by receipts and write-offs, and lists the bills a claim can be set
 * against. Both settling paths load an open claim, check the whole request, post any voucher, add
 * an entry to the claim's history, derive balance and status again and store the claim. The
 * voucher, the bill and the claim are separate writes, so callers must run them in one write
 * transaction.
 */
#include "rules/claim_records.h"

#include <algorithm>
#include <regex>
#include <string>

#include "rules/buying_text.h"
#include "rules/claims.h"
#include "rules/input_checks.h"
#include "rules/sale_math.h"
#include "rules/accounts.h"
#include "rules/settlement.h"

namespace devserver {

namespace claim_records {

namespace {

namespace sm = sale_math;

const std::vector<std::string> kReceiptModes = {"credit_note", "cash", "cheque", "bank", "upi"};
// Tests the shape only; `real_date` then turns away dates such as 2024-02-31.
const std::regex kClaimSettlementDate("^\\d{4}-\\d{2}-\\d{2}$");
constexpr size_t kRemarksLimit = 255;
constexpr size_t kCreditNoteLimit = 50;

// After a receipt or write-off: the balance and the status that follows from it.
void settle(json& claim) {
    // Derived from the three totals each time, so update those first. With 1000 claimed and 600
    // received the balance is 400 and the claim stays pending; writing off the 400 closes it.
    const double balance =
        sm::round2(num(claim, "total_amount") - num(claim, "received_amount") - num(claim, "written_off_amount"));
    claim["balance_amount"] = std::max(0.0, balance);
    if (balance > kOpenAbove) {
        claim["status"] = "pending";
        return;
    }
    // One receipt set against a bill is enough for "adjusted", which outranks "received";
    // "written_off" is left for claims where nothing was received.
    bool against_bill = false;
    for (const json& r : claim.value("receipts", json::array()))
        if (r.is_object() && whole_id_member(r, "purchase_id")) against_bill = true;
    // Clears a remainder too small to count as owed.
    claim["balance_amount"] = 0;
    claim["status"] = against_bill ? "adjusted" : num(claim, "received_amount") > 0 ? "received" : "written_off";
}

// A claim still open to settlement, read inside the write.
json open_claim(Db& db, const Principal& who, int64_t id) {
    json claim = find_claim(db, who, id);
    const std::string status = sent_text(claim, "status");
    if (status == "cancelled") throw ApiError(422, "This claim memo is cancelled.");
    // Status and balance must both say open. The negated comparison also refuses a balance that is
    // not a number.
    if (status != "pending" || !(num(claim, "balance_amount") > kOpenAbove))
        throw ApiError(422, "This claim is already settled.");
    return claim;
}

// The amount of a receipt or write-off: above 0 and at most the balance (+ 0.004).
double settled_amount(const json& body, double balance, Refusals& r) {
    // Returns a figure even when it records a refusal, so use the result only after `raise`. The
    // slack absorbs floating-point noise: against a balance of 100, an amount of 100.01 is
    // refused. The smaller of amount and balance is returned, so a settlement cannot exceed the
    // claim.
    const json value = body.value("amount", json());
    if (not_finite(value)) {
        r.add("amount", "Enter a finite number.");
        return 0;
    }
    const double amount = sm::round2(sm::read_number(value));
    if (!(amount > 0)) r.add("amount", "Amount must be greater than 0.");
    else if (amount > balance + kAmountSlack) r.add("amount", "Amount cannot exceed the balance of ₹" + money_text(balance) + ".");
    return std::min(amount, balance);
}

// Debits the stock loss account and credits the supplier by the same sum, since the supplier no
// longer owes it. Amounts are posted as whole paise, which keeps both sides equal.
int64_t write_off_voucher(Db& db, const Principal& who, int64_t id, const json& claim, double amount, const std::string& date,
                             const std::string& now) {
    VoucherPost v;
    v.type = "journal";
    v.date = date;
    v.narration = "Claim " + sent_text(claim, "claim_no") + " written off";
    claim_voucher_facts(v, id, claim);
    const int64_t paise = to_paise(amount);
    return post_if_any(db, who, v,
                       {{system_account(db, who.company_id, "stock_loss"), paise, 0, ""},
                        {supplier_account(db, who, claim), 0, paise, ""}},
                       now);
}

// Posts first because the history entry records the voucher id. The claim changes in memory only;
// the caller must still run `settle` and store it.
void add_write_off(Db& db, const Principal& who, int64_t id, json& claim, double amount, const json& remarks,
                   const ShopTime& at, const std::string& now) {
    const int64_t voucher = write_off_voucher(db, who, id, claim, amount, at.today, now);
    claim["written_off_amount"] = sm::round2(num(claim, "written_off_amount") + amount);
    // Indexing a missing member creates a null, which the next line turns into an empty list.
    json& list = claim["write_offs"];
    if (!list.is_array()) list = json::array();
    list.push_back({{"date", at.today}, {"amount", amount}, {"remarks", remarks}, {"voucher_id", voucher}, {"user_id", who.user_id}});
}

// All checks run up to `raise`, and the writes follow, so one answer can report several bad fields
// and a refused request changes nothing.
json book_receipt(Db& db, const Principal& who, int64_t id, const json& body, const ShopTime& at) {
    json claim = open_claim(db, who, id);
    const double balance = num(claim, "balance_amount");
    Refusals r;
    const double amount = settled_amount(body, balance, r);
    const std::string mode = sent_text(body, "mode");
    if (std::find(kReceiptModes.begin(), kReceiptModes.end(), mode) == kReceiptModes.end()) r.add("mode", "Choose credit note, cash, cheque, bank transfer or UPI.");
    const std::string cn = trim_blanks(sent_text(body, "credit_note_no"));
    if (cn.size() > kCreditNoteLimit) r.add("credit_note_no", "Credit note no. may have at most 50 characters.");
    // The credit note date defaults to the shop's today and also dates the receipt voucher.
    std::string cn_date = at.today;
    if (sent(body, "credit_note_date") && !sent_text(body, "credit_note_date").empty()) {
        cn_date = sent_text(body, "credit_note_date");
        if (!std::regex_match(cn_date, kClaimSettlementDate) || !real_date(cn_date)) r.add("credit_note_date", "CN date is not a real date.");
    }
    const auto rest = body.find("write_off_rest");
    if (rest != body.end() && !rest->is_null() && !rest->is_boolean()) r.add("write_off_rest", "Send true or false.");
    // Missing and null both mean no; text such as "true" has already been refused above.
    const bool write_off_rest = rest != body.end() && rest->is_boolean() && rest->get<bool>();

    std::optional<int64_t> bill_id;
    json bill;
    // The bill must belong to the same company, branch and supplier, not be cancelled and still
    // have something owing. A malformed id falls into the same refusal, as `found` then stays
    // empty.
    if (sent(body, "purchase_id")) {
        bill_id = whole_id_member(body, "purchase_id");
        int64_t branch = 0;
        std::optional<json> found;
        if (bill_id) found = company_record(db, "purchases", who.company_id, *bill_id, &branch);
        const double owed = found ? rupees(purchase_due(*found)) : 0;
        if (!found || branch != who.branch_id || whole_id_member(*found, "supplier_id") != whole_id_member(claim, "supplier_id") ||
            sent_text(*found, "status") == "cancelled" || !(owed > kOpenAbove)) {
            r.add("purchase_id", "Choose an unpaid bill of this claim's supplier.");
        } else {
            bill = *found;
            // The amount must fit the bill as well as the claim: with 500 open on the claim and
            // 300 on the bill, 400 is refused.
            if (amount > owed + kAmountSlack)
                r.add("amount", "Bill " + sent_text(bill, "invoice_no") + " has only ₹" + money_text(sm::round2(owed)) + " outstanding.");
        }
    }
    r.raise();

    const std::string now = iso_time(at.t);
    int64_t voucher = 0;
    // A credit note brings in no money, so it posts no voucher here and its history entry keeps
    // voucher id 0. The other modes debit the mode's account and credit the supplier.
    if (mode != "credit_note") {
        VoucherPost v;
        v.type = "receipt";
        v.date = cn_date;
        v.narration = "Claim " + sent_text(claim, "claim_no") + " received";
        v.mode = mode;
        v.reference = cn;
        claim_voucher_facts(v, id, claim);
        const int64_t paise = to_paise(amount);
        voucher = post_if_any(db, who, v,
                              {{mode_account(db, who.company_id, mode), paise, 0, ""}, {supplier_account(db, who, claim), 0, paise, ""}},
                              now);
    }
    // The bill counts the amount as paid, and its balance is refreshed before it is stored, so the
    // next due check sees the lower sum.
    if (bill_id) {
        const double paid = sm::round2(num(bill, "paid_amount") + amount);
        bill["paid_amount"] = paid;
        refresh_purchase_balance(bill);
        claim_records::store_body(db, *bill_id, bill, now);
    }
    claim["received_amount"] = sm::round2(num(claim, "received_amount") + amount);
    // A receipt without a number leaves an earlier credit note number in place.
    if (!cn.empty()) claim["credit_note_no"] = cn;
    json& receipts = claim["receipts"];
    if (!receipts.is_array()) receipts = json::array();
    receipts.push_back({{"date", cn_date},
                        {"amount", amount},
                        {"mode", mode},
                        {"credit_note_no", cn.empty() ? json() : json(cn)},
                        {"purchase_id", bill_id ? json(*bill_id) : json()},
                        {"voucher_id", voucher},
                        {"user_id", who.user_id}});
    // Computed after the receipt is added: 900 received on a claim of 1000 leaves 100 to write
    // off. The stored `balance_amount` is still the old one at this point.
    const double left = sm::round2(num(claim, "total_amount") - num(claim, "received_amount") - num(claim, "written_off_amount"));
    if (write_off_rest && left > kOpenAbove) add_write_off(db, who, id, claim, left, "Rest written off on receipt", at, now);
    // Must come after both the receipt and the write-off, because it reads their totals and the
    // receipts list.
    settle(claim);
    claim_records::store_body(db, id, claim, now);
    return read_back(db, who, id);
}

}  // namespace

// Follows the same order as a receipt but touches no bill. An amount below the balance leaves the
// claim pending, so it can be written off in several steps.
json write_off_claim(Db& db, const Principal& who, int64_t id, const json& body, const ShopTime& at) {
    json claim = open_claim(db, who, id);
    Refusals r;
    const double amount = settled_amount(body, num(claim, "balance_amount"), r);
    const std::string remarks = trim_blanks(sent_text(body, "remarks"));
    if (remarks.size() > kRemarksLimit) r.add("remarks", "Remarks may have at most 255 characters.");
    r.raise();
    const std::string now = iso_time(at.t);
    add_write_off(db, who, id, claim, amount, remarks.empty() ? json() : json(remarks), at, now);
    settle(claim);
    claim_records::store_body(db, id, claim, now);
    return read_back(db, who, id);
}

// Oldest invoice first, with the id settling ties between bills of one date.
json outstanding_bills(Db& db, const Principal& who, int64_t supplier) {
    auto s = db.prepare(
        "SELECT id, body FROM records WHERE collection = 'purchases' AND company_id = ? AND branch_id = ? "
        "AND json_extract(body, '$.supplier_id') = ? ORDER BY json_extract(body, '$.invoice_date'), id");
    s.bind(1, who.company_id).bind(2, who.branch_id).bind(3, supplier);
    json rows = json::array();
    while (s.step()) {
        const json p = json::parse(s.text(1), nullptr, false);
        // Unreadable and cancelled bills are skipped without failing the list.
        if (!p.is_object() || sent_text(p, "status") == "cancelled") continue;
        const double net = num(p, "net_amount");
        const double balance = rupees(purchase_due(p));
        // Uses the same due figure and threshold as the receipt check, so a bill listed here is
        // not refused there as paid.
        if (!(balance > kOpenAbove)) continue;
        rows.push_back({{"id", s.int64(0)},
                        {"entry_no", p.value("entry_no", json())},
                        {"invoice_no", p.value("invoice_no", json())},
                        {"invoice_date", p.value("invoice_date", json())},
                        {"net_amount", net},
                        {"balance", balance}});
    }
    return rows;
}

}  // namespace claim_records

// The entry point for receipts, outside the inner namespace; the work stays in a function private
// to this file.
json receive_claim(Db& db, const Principal& who, int64_t id, const json& body, const ShopTime& at) {
    return claim_records::book_receipt(db, who, id, body, at);
}

}  // namespace devserver
