/*
 * Turns a sale, a purchase or a sales return into one ledger voucher. Each function reads amounts
 * from the JSON document as whole paise, gathers debits and credits in a Sides, and hands them to
 * post_if_any, which posts nothing when the total is zero. The debits and credits must be equal by
 * then: sales and purchases send the difference to the round-off account, and a return balances by
 * construction. The reference type and document id stored on a voucher are what reverse_sale uses
 * to find it again.
 */
#include "rules/postings.h"

#include "rules/accounts.h"
#include "rules/input_checks.h"
#include "rules/sale_math.h"

namespace devserver {

namespace {

int64_t postings_paise_of(const json& object, const char* name) {
    if (!object.is_object()) return 0;
    return to_paise(sale_math::read_number(object.value(name, json())));
}

std::optional<int64_t> postings_id_of(const json& object, const char* name) {
    // On a null document `find` gives the end, so a return without its sale simply has no
    // customer.
    auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int64_t>();
}

// Lines of one account side gathered: zero amounts left out, the same account once.
struct Sides {
    std::vector<PostingLine> lines;
    void debit(int64_t account, int64_t amount) { add(account, amount, 0); }
    void credit(int64_t account, int64_t amount) { add(account, 0, amount); }
    void add(int64_t account, int64_t dr, int64_t cr) {
        // A negative amount changes sides: a debit of -500 is gathered as a credit of 500.
        const int64_t net = dr - cr;  // one side only
        if (net == 0) return;
        dr = net > 0 ? net : 0;
        cr = net < 0 ? -net : 0;
        for (auto& l : lines)
            if (l.account_id == account && (l.debit > 0) == (dr > 0)) {
                // Lines merge only on the same side. A debit and a credit of one account stay two
                // lines.
                l.debit += dr;
                l.credit += cr;
                return;
            }
        lines.push_back({account, dr, cr, ""});
    }
    // What the debits exceed the credits by goes to `account` on the other side.
    void settle(int64_t account) {
        // Must run after the last debit and credit. With debits of 10700 and credits of 10667,
        // `account` is credited with 33.
        int64_t diff = 0;
        for (const auto& l : lines) diff += l.debit - l.credit;
        if (diff > 0) credit(account, diff);
        else if (diff < 0) debit(account, -diff);
    }
};

void post_if_any(Db& db, const Principal& who, VoucherPost v, Sides& sides, const std::string& now) {
    // Moves the lines out, so `sides` must not be used again afterwards.
    v.lines = std::move(sides.lines);
    int64_t total = 0;
    for (const auto& l : v.lines) total += l.debit;
    // Debits and credits are equal here, so no debit means there is nothing to post.
    if (total == 0) return;
    post_voucher(db, who, v, now);
}

// The voucher names the bill's customer as its party.
void for_customer_of(const json& sale, VoucherPost& v) {
    if (auto customer = postings_id_of(sale, "customer_id")) {
        v.party_type = "customer";
        v.party_id = *customer;
    }
}

// Falls back to cash when the document names no customer or the customer has no account.
int64_t customer_or_cash(Db& db, const Principal& who, const json& document) {
    if (auto id = postings_id_of(document, "customer_id"))
        if (auto account = party_account(db, who.company_id, "customer", *id)) return *account;
    return system_account(db, who.company_id, "cash");
}

}  // namespace

void post_sale(Db& db, const Principal& who, const json& sale, const std::string& now) {
    if (sent_text(sale, "document_type") != "invoice") return;
    const int64_t company = who.company_id;
    Sides sides;
    int64_t paid = 0;
    for (const json& p : sale.value("payments", json::array())) {
        const std::string mode = sent_text(p, "mode");
        const int64_t amount = postings_paise_of(p, "amount");
        // The credit part counts as paid too, so that the rest computed below does not charge it
        // twice.
        paid += amount;
        sides.debit(mode == "credit" ? customer_or_cash(db, who, sale) : mode_account(db, company, mode), amount);
    }
    const int64_t net = postings_paise_of(sale, "net_amount");
    // What the payments leave open is owed by the customer. For a net of 50000 with 30000 in cash
    // and 10000 on credit, the remaining 10000 joins the credit line, making 20000.
    if (net > paid) sides.debit(customer_or_cash(db, who, sale), net - paid);
    sides.credit(system_account(db, company, "sales"), postings_paise_of(sale, "taxable_amount"));
    sides.credit(system_account(db, company, "gst_output"),
                 postings_paise_of(sale, "cgst") + postings_paise_of(sale, "sgst") + postings_paise_of(sale, "igst"));
    sides.settle(system_account(db, company, "round_off"));
    VoucherPost v;
    v.type = "sale";
    v.date = sent_text(sale, "bill_date");
    v.narration = "Invoice " + sent_text(sale, "invoice_no") + " - " + sent_text(sale, "customer_name");
    v.reference_type = kSaleReference;
    v.reference_id = postings_id_of(sale, "id").value_or(0);
    for_customer_of(sale, v);
    post_if_any(db, who, v, sides, now);
}

void post_purchase(Db& db, const Principal& who, const json& purchase, const std::string& now) {
    const int64_t company = who.company_id;
    const auto supplier = postings_id_of(purchase, "supplier_id");
    // 0 means that the purchase has no supplier or the supplier no account; the unpaid part then
    // goes to sundry creditors.
    const int64_t payable = supplier ? party_account(db, company, "supplier", *supplier).value_or(0) : 0;
    Sides sides;
    sides.debit(system_account(db, company, "purchase"), postings_paise_of(purchase, "taxable_amount") + postings_paise_of(purchase, "other_charges"));
    sides.debit(system_account(db, company, "gst_input"),
                postings_paise_of(purchase, "cgst") + postings_paise_of(purchase, "sgst") + postings_paise_of(purchase, "igst"));
    const int64_t net = postings_paise_of(purchase, "net_amount");
    // Capped at the net amount, so an overpaid bill does not give a negative payable.
    const int64_t paid = std::min(net, postings_paise_of(purchase, "paid_amount"));
    const std::string mode = sent_text(purchase, "payment_mode");
    sides.credit(mode_account(db, company, mode.empty() ? "cash" : mode), paid);
    sides.credit(payable ? payable : system_account(db, company, "sundry_creditors"), net - paid);
    sides.settle(system_account(db, company, "round_off"));
    VoucherPost v;
    v.type = "purchase";
    v.date = sent_text(purchase, "invoice_date");
    // Used when the bill carries no valid invoice date.
    if (!real_date(v.date)) v.date = sent_text(purchase, "received_date");
    v.narration = "Purchase " + sent_text(purchase, "entry_no") + " - bill " + sent_text(purchase, "invoice_no");
    v.reference_type = kPurchaseReference;
    v.reference_id = postings_id_of(purchase, "id").value_or(0);
    if (supplier) {
        v.party_type = "supplier";
        v.party_id = *supplier;
    }
    post_if_any(db, who, v, sides, now);
}

void post_sale_return(Db& db, const Principal& who, const json& r, const std::string& now) {
    const int64_t company = who.company_id;
    // The GST rate of each line: the sold line's, else the item's.
    json sale;
    if (auto sale_id = postings_id_of(r, "sale_id")) {
        auto s = db.prepare("SELECT body FROM records WHERE collection = 'sales' AND company_id = ? AND id = ?");
        s.bind(1, company).bind(2, *sale_id);
        // With `false`, a body that cannot be parsed gives a discarded value and no exception. It
        // is not an object, so the rates then come from the items.
        if (s.step()) sale = json::parse(s.text(0), nullptr, false);
    }
    auto rate_of = [&](const json& line) -> double {
        // The null test keeps a return line without a `sale_item_id` from matching a sold line
        // without an `id`, as two nulls compare equal.
        if (sale.is_object() && sale.contains("items") && sale["items"].is_array())
            for (const json& sold : sale["items"])
                if (sold.is_object() && sold.value("id", json()) == line.value("sale_item_id", json()) &&
                    !line.value("sale_item_id", json()).is_null())
                    return sale_math::read_number(sold.value("gst_rate", json()));
        if (auto item = postings_id_of(line, "item_id")) {
            auto s = db.prepare("SELECT json_extract(body, '$.gst_rate') FROM records WHERE collection = 'items' AND company_id = ? AND id = ?");
            s.bind(1, company).bind(2, *item);
            if (s.step() && !s.is_null(0)) return s.real(0);
        }
        return 0;
    };
    int64_t tax = 0;
    for (const json& line : r.value("items", json::array())) {
        if (!line.is_object()) continue;
        const double amount = sale_math::read_number(line.value("amount", json()));
        const double gst = rate_of(line);
        // Line amounts include the tax, which is taken back out: 112 at 12% is 112 - 112 / 1.12 =
        // 12.
        tax += to_paise(amount - amount / (1 + gst / 100));
    }
    const int64_t amount = postings_paise_of(r, "amount");
    // Tax is summed from the lines but `amount` comes from the document, so the cap keeps the
    // sales debit from going negative.
    tax = std::min(tax, amount);
    Sides sides;
    sides.debit(system_account(db, company, "sales"), amount - tax);
    sides.debit(system_account(db, company, "gst_output"), tax);
    const std::string mode = sent_text(r, "refund_mode");
    // A credit note lowers what the customer owes; other modes pay out of the account of that
    // mode. The customer is read from the sale, so a credit note without one is credited to cash.
    sides.credit(mode == "credit_note" ? customer_or_cash(db, who, sale) : mode_account(db, company, mode), amount);
    VoucherPost v;
    v.type = "sale_return";
    v.date = sent_text(r, "return_date");
    v.narration = "Sales return " + sent_text(r, "return_no") +
                  (sent_text(r, "invoice_no").empty() ? std::string() : " of " + sent_text(r, "invoice_no"));
    v.reference_type = kSaleReturnReference;
    v.reference_id = postings_id_of(r, "id").value_or(0);
    for_customer_of(sale, v);
    post_if_any(db, who, v, sides, now);
}

void reverse_sale(Db& db, const Principal& who, const json& sale, const std::string& date, const std::string& now) {
    if (auto id = postings_id_of(sale, "id")) reverse_vouchers_of(db, who, kSaleReference, *id, date, now);
    // Returns have vouchers under their own reference type and id, so reversing the sale's voucher
    // does not reach them. They are found through the `returns` list of the sale passed in, which
    // must therefore be filled.
    for (const json& r : sale.value("returns", json::array()))
        if (auto id = postings_id_of(r, "id")) reverse_vouchers_of(db, who, kSaleReturnReference, *id, date, now);
}

}  // namespace devserver
