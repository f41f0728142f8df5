/*
 * Turns purchase-side documents into balanced double-entry vouchers. Each posting function reads
 * the document's JSON body, converts its rupee amounts to whole paise and fills a VoucherPost that
 * points back at the document by type and id. The debit and credit lines then go through
 * post_lines, which drops the empty ones before calling post_voucher. Everything runs on the
 * caller's Db, and an account that is needed but missing is thrown as a 422, which breaks off the
 * caller's write.
 */
#include "rules/general_purchase_vouchers.h"

#include <optional>
#include <vector>

#include "rules/accounts.h"
#include "rules/input_checks.h"
#include "rules/sale_math.h"

namespace devserver {

namespace {

// Amounts become integers one by one, so later sums are exact: two taxes of 90.00 add up as 9000 +
// 9000 paise, with no drift of doubles.
int64_t paise_of(const json& object, const char* name) {
    return to_paise(sale_math::read_number(object.value(name, json())));
}

// Accepts a JSON integer above 0; a missing member, a null, a text such as "12" or a fraction
// gives nullopt.
std::optional<int64_t> id_of(const json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer() || it->get<int64_t>() <= 0) return std::nullopt;
    return it->get<int64_t>();
}

int64_t supplier_account(Db& db, const Principal& who, int64_t supplier) {
    auto account = party_account(db, who.company_id, "supplier", supplier);
    if (!account) throw ApiError(422, "The supplier has no account in the books.");
    return *account;
}

// Posts the lines that carry an amount; nothing when every line is 0.
int64_t post_lines(Db& db, const Principal& who, VoucherPost v, const std::vector<PostingLine>& lines, const std::string& now) {
    // `v` is a copy, so the caller's voucher keeps its empty line list. A bill at 0% GST loses its
    // GST Input line here and posts with two lines.
    for (const PostingLine& l : lines)
        if (l.debit > 0 || l.credit > 0) v.lines.push_back(l);
    int64_t total = 0;
    for (const PostingLine& l : v.lines) total += l.debit;
    // The callers' lines balance, so a debit sum of 0 means there is no credit to post either.
    if (total == 0) return 0;
    return post_voucher(db, who, v, now).id;
}

}  // namespace

int64_t post_general_purchase_voucher(Db& db, const Principal& who, const json& bill, const std::string& now) {
    const std::string mode = sent_text(bill, "payment_mode");
    const int64_t taxable = paise_of(bill, "taxable_amount");
    const int64_t tax = paise_of(bill, "cgst") + paise_of(bill, "sgst") + paise_of(bill, "igst");
    VoucherPost v;
    v.type = mode == "credit" ? "purchase" : "expense";
    v.date = sent_text(bill, "bill_date");
    v.narration = "General purchase " + sent_text(bill, "entry_no") +
                  (sent_text(bill, "bill_no").empty() ? "" : ", bill " + sent_text(bill, "bill_no"));
    v.reference_type = "general_purchase";
    v.reference_id = id_of(bill, "id").value_or(0);
    v.mode = mode == "credit" ? "" : mode;
    // Stays 0 for a credit bill that names no supplier, which the check below refuses. With
    // another mode the money leaves that mode's account even if a supplier is named; the supplier
    // is then just the voucher's party.
    int64_t paid_from = 0;
    if (auto supplier = id_of(bill, "supplier_id")) {
        v.party_type = "supplier";
        v.party_id = *supplier;
        if (mode == "credit") paid_from = supplier_account(db, who, *supplier);
    }
    if (mode != "credit") paid_from = mode_account(db, who.company_id, mode);
    const auto expense = id_of(bill, "expense_account_id");
    if (!expense || paid_from == 0) throw ApiError(422, "The bill cannot be posted without its accounts.");
    // The credit is the sum of the two debits, not the bill's own total_amount, so the sides
    // agree: 1000.00 with 180.00 tax debits 100000 and 18000 paise and credits 118000.
    return post_lines(db, who, v,
                      {{*expense, taxable, 0, ""},
                       {system_account(db, who.company_id, "gst_input"), tax, 0, ""},
                       {paid_from, 0, taxable + tax, ""}},
                      now);
}

int64_t post_tds_voucher(Db& db, const Principal& who, const json& entry, const std::string& now) {
    const auto supplier = id_of(entry, "supplier_id");
    if (!supplier) throw ApiError(422, "The TDS entry names no supplier.");
    const int64_t tds = paise_of(entry, "tds_amount");
    VoucherPost v;
    v.type = "journal";
    v.date = sent_text(entry, "entry_date");
    v.narration = "TDS " + sent_text(entry, "entry_no") + " u/s " + sent_text(entry, "section") + " on " +
                  sent_text(entry, "bill_nos");
    v.reference_type = "tds_entry";
    v.reference_id = id_of(entry, "id").value_or(0);
    v.party_type = "supplier";
    v.party_id = *supplier;
    return post_lines(db, who, v,
                      {{supplier_account(db, who, *supplier), tds, 0, ""},
                       {system_account(db, who.company_id, "tds_payable"), 0, tds, ""}},
                      now);
}

int64_t post_purchase_return_voucher(Db& db, const Principal& who, const json& purchase_return, const std::string& now) {
    const auto supplier = id_of(purchase_return, "supplier_id");
    // Without a supplier there is no account to debit, so the return gets no voucher; a TDS entry
    // in the same state throws.
    if (!supplier) return 0;
    const int64_t amount = paise_of(purchase_return, "amount");
    const int64_t value = paise_of(purchase_return, "taxable_amount");
    const int64_t tax = paise_of(purchase_return, "tax_amount");
    VoucherPost v;
    v.type = "purchase_return";
    v.date = sent_text(purchase_return, "return_date");
    v.narration = "Purchase return " + sent_text(purchase_return, "return_no") + " of " + sent_text(purchase_return, "entry_no");
    v.reference_type = "purchase_return";
    v.reference_id = id_of(purchase_return, "id").value_or(0);
    v.party_type = "supplier";
    v.party_id = *supplier;
    // The round-off line closes the gap on whichever side is short. Amount 1180.00, value 999.80
    // and tax 179.96 leave 24 paise to credit; with an amount of 1179.00 the rest is -76, and 76
    // paise are debited.
    const int64_t rest = amount - value - tax;
    const int64_t round_off = system_account(db, who.company_id, "round_off");
    return post_lines(db, who, v,
                      {{supplier_account(db, who, *supplier), amount, 0, ""},
                       {system_account(db, who.company_id, "purchase"), 0, value, ""},
                       {system_account(db, who.company_id, "gst_input"), 0, tax, ""},
                       {round_off, rest < 0 ? -rest : 0, rest > 0 ? rest : 0, ""}},
                      now);
}

void reverse_purchase_voucher(Db& db, const Principal& who, int64_t voucher_id, const std::string& date,
                              const std::string& now) {
    reverse_voucher(db, who, voucher_id, date, now);
}

}  // namespace devserver
