/*
 * Serves the voucher list, a single voucher and the entry of a new one, each limited to the
 * signed-in user's company. An entered voucher goes from the JSON body through
 * post_entered_voucher, which gathers the field errors, refuses them together, and otherwise hands
 * balanced or sent lines to post_voucher. The POST route runs the day checks, the posting, the
 * shift stamp and the settlement inside one store.write call, in that order, because the last two
 * need the id of the posted voucher. The two reads share one column list and one row builder, so
 * their positions must stay in step. Amounts are integers in hundredths of a rupee until rupees()
 * turns them into output.
 */
#include "rules/vouchers.h"

#include <httplib.h>

#include "collections.h"
#include "rules/accounts.h"
#include "rules/books_input.h"
#include "rules/cash_posting.h"
#include "rules/day_close.h"
#include "rules/input_checks.h"
#include "rules/locks.h"
#include "rules/settlement.h"

namespace devserver {


namespace {

// The types a person may enter. The list filter checks against kVoucherTypes instead, so a type
// added here is not thereby added to the filter.
const std::vector<std::string> kEntryTypes = {"receipt", "payment", "expense", "journal", "contra"};
const std::vector<std::string> kVouchersModes = {"cash", "bank", "upi", "card", "cheque"};

// The lines of a journal or contra as sent: {account_id, debit, credit} each.
std::vector<PostingLine> sent_lines(const json& body, json& errors) {
    // The result may be shorter than what was sent, since an entry that is not an object is
    // skipped. It is fit for posting only while `errors` is empty, which the caller checks before
    // using it.
    std::vector<PostingLine> out;
    auto it = body.find("lines");
    if (it == body.end() || !it->is_array()) {
        books::add_error(errors, "lines", "Send the lines of the voucher.");
        return out;
    }
    // Checked before the loop, so an oversized voucher gets one error instead of hundreds.
    if (it->size() > 500) {
        books::add_error(errors, "lines", "A voucher may have at most 500 lines.");
        return out;
    }
    for (size_t i = 0; i < it->size(); ++i) {
        const json& l = (*it)[i];
        const std::string at = "lines." + std::to_string(i) + ".";
        PostingLine line;
        if (!l.is_object()) {
            books::add_error(errors, "lines." + std::to_string(i), "Each line must be an object.");
            continue;
        }
        // A JSON integer is required: 12 passes, while "12" and 12.0 are refused. Whether the
        // account exists is not looked up here.
        if (auto a = l.find("account_id"); a != l.end() && a->is_number_integer()) line.account_id = a->get<int64_t>();
        else books::add_error(errors, at + "account_id", "Choose an account.");
        // money_member files its errors under the bare names debit and credit. They go into a
        // separate object first and are then copied with the line's prefix, so a bad debit on the
        // third line is reported as lines.2.debit and does not collide with the other lines.
        json side_errors = json::object();
        line.debit = books::money_member(l, "debit", 0, side_errors, "debit");
        line.credit = books::money_member(l, "credit", 0, side_errors, "credit");
        for (auto e = side_errors.begin(); e != side_errors.end(); ++e) books::add_error(errors, at + e.key(), e.value()[0]);
        out.push_back(line);
    }
    return out;
}

// Builds the voucher from the body in two steps: first each field is checked and the account
// facing the money is found, then the two lines are made from it. A journal or contra skips the
// second step, because its lines come from the body. A wrong type matches none of the branches, so
// just the common fields are checked beside it.
PostedVoucher post_entered_voucher(Db& db, const Principal& who, const json& body, const std::string& today,
                                   const std::string& now) {
    json errors = json::object();
    VoucherPost v;
    v.type = body.contains("type") && body["type"].is_string() ? body["type"].get<std::string>() : "";
    if (!books::one_of(kEntryTypes, v.type)) books::add_error(errors, "type", "The selected type is invalid.");
    v.date = body.contains("date") && body["date"].is_string() ? body["date"].get<std::string>() : "";
    // The order matters: dates are compared with today as text, which agrees with calendar order
    // only once real_date has accepted the yyyy-mm-dd form.
    if (v.date.empty()) books::add_error(errors, "date", "The date field is required.");
    else if (!real_date(v.date)) books::add_error(errors, "date", "The date must be a date (yyyy-mm-dd).");
    else if (v.date > today) books::add_error(errors, "date", "The date cannot be after today.");
    v.narration = books::text_in(body, "narration", errors, "narration", 500);
    const bool party_voucher = v.type == "receipt" || v.type == "payment";
    int64_t amount = 0;
    int64_t counter = 0;  // the account facing the cash or bank
    if (party_voucher || v.type == "expense") {
        v.mode = body.contains("mode") && body["mode"].is_string() ? body["mode"].get<std::string>() : "";
        if (!books::one_of(kVouchersModes, v.mode)) books::add_error(errors, "mode", "The selected mode is invalid.");
        amount = books::money_member(body, "amount", 0, errors, "amount");
        // Adds the lower limit only if money_member has not already reported the amount, so the
        // field carries one reason.
        if (amount <= 0 && !errors.contains("amount")) books::add_error(errors, "amount", "The amount must be at least 0.01.");
    }
    if (party_voucher) {
        v.reference = books::text_in(body, "reference", errors, "reference", 100);
        v.party_type = body.contains("party_type") && body["party_type"].is_string() ? body["party_type"].get<std::string>() : "";
        if (v.party_type != "customer" && v.party_type != "supplier")
            books::add_error(errors, "party_type", "The party type must be customer or supplier.");
        // An empty result without an error means that no party was sent; a malformed id has
        // already left its own message.
        const auto party = books::id_in(body, "party_id", errors, "The selected party is invalid.");
        if (!party && !errors.contains("party_id")) books::add_error(errors, "party_id", "Choose the party.");
        // The account is looked up by party type, so the lookup waits until that type is known to
        // be customer or supplier.
        if (party && !errors.contains("party_type")) {
            v.party_id = *party;
            if (auto account = party_account(db, who.company_id, v.party_type, *party)) counter = *account;
            else books::add_error(errors, "party_id", "The selected party is invalid.");
        }
    } else if (v.type == "expense") {
        const auto account = books::id_in(body, "expense_account_id", errors, "The selected expense account is invalid.");
        if (!account && !errors.contains("expense_account_id"))
            books::add_error(errors, "expense_account_id", "Choose the expense account.");
        if (account) {
            auto s = db.prepare("SELECT type, is_group FROM accounts WHERE company_id = ? AND id = ?");
            s.bind(1, who.company_id).bind(2, *account);
            // The account must belong to this company, be of type expense and not be a group. The
            // three failures share one message, so the reply does not tell whether the id exists
            // elsewhere.
            if (!s.step() || s.text(0) != "expense" || s.int64(1))
                books::add_error(errors, "expense_account_id", "The selected expense account is invalid.");
            else
                counter = *account;
        }
    } else if (v.type == "journal" || v.type == "contra") {
        v.lines = sent_lines(body, errors);
    }
    // Errors are held back until here so that one reply can name each wrong field. The code below
    // counts on amount, mode and counter having passed.
    if (!errors.empty()) books::refuse(errors);
    if (party_voucher || v.type == "expense") {
        const int64_t money = mode_account(db, who.company_id, v.mode);
        // Money comes in on a receipt and goes out on a payment or expense. A receipt of 250.00
        // gives amount 25000: debit 25000 to cash or bank, credit 25000 to the party. A payment
        // swaps the two accounts. Both lines carry the same amount, so the voucher balances by
        // construction.
        const bool in = v.type == "receipt";
        v.lines = {{in ? money : counter, amount, 0, ""}, {in ? counter : money, 0, amount, ""}};
    }
    return post_voucher(db, who, v, now);
}

// Reads the columns by position, and turns SQL NULL into JSON null so that a missing value is not
// mistaken for empty text.
json voucher_row(Stmt& s) {
    return {{"id", s.int64(0)},
            {"voucher_no", s.text(1)},
            {"voucher_type", s.text(2)},
            {"entry_date", s.text(3)},
            {"narration", s.is_null(4) ? json() : json(s.text(4))},
            {"total", rupees(s.int64(5))},
            {"is_reversed", s.int64(6) != 0},
            {"reference_type", s.is_null(7) ? json() : json(s.text(7))},
            {"reference_id", s.is_null(8) ? json() : json(s.int64(8))},
            {"mode", s.is_null(9) ? json() : json(s.text(9))},
            {"reference", s.is_null(10) ? json() : json(s.text(10))},
            {"party_type", s.is_null(11) ? json() : json(s.text(11))},
            {"party_id", s.is_null(12) ? json() : json(s.int64(12))},
            {"created_at", s.text(13)}};
}

// voucher_row reads these as columns 0 to 13. A new column belongs at the end, or the indexes
// there must move with it.
const char* kVoucherColumns =
    "id, voucher_no, voucher_type, entry_date, narration, total, is_reversed, reference_type, reference_id, mode, "
    "reference, party_type, party_id, created_at";

json list_vouchers(Db& db, const Principal& who, const httplib::Request& req) {
    const std::string type = books::choice_param(req, "type", kVoucherTypes, "The selected type is invalid.");
    const int64_t page = int_param(req, "page", 1, 1, 1000000);
    const int64_t per_page = int_param(req, "per_page", 25, 1, 500);
    const std::string from = req.get_param_value("from"), to = req.get_param_value("to");
    if (!from.empty() && !real_date(from)) throw invalid("from", "The from date must be a date (yyyy-mm-dd).");
    if (!to.empty() && !real_date(to)) throw invalid("to", "The to date must be a date (yyyy-mm-dd).");
    const std::string search = req.get_param_value("search");
    // An empty parameter switches its condition off, so one statement serves each mix of filters.
    // The date limits are inclusive. ESCAPE lets a backslash in the pattern make % or _ stand for
    // itself.
    const std::string where =
        " FROM vouchers WHERE company_id = :company AND (:type = '' OR voucher_type = :type) AND (:from = '' OR "
        "entry_date >= :from) AND (:to = '' OR entry_date <= :to) AND (:search = '' OR voucher_no LIKE :like ESCAPE "
        "'\\' OR narration LIKE :like ESCAPE '\\')";
    // Shared by the count and the page query, so the total is counted over the same rows that are
    // paged.
    auto bind = [&](Stmt& s) {
        s.bind(":company", who.company_id).bind(":type", type).bind(":from", from).bind(":to", to);
        s.bind(":search", search).bind(":like", like_pattern(search));
    };
    auto count = db.prepare("SELECT COUNT(*)" + where);
    bind(count);
    count.step();
    const int64_t total = count.int64(0);
    // The id settles the order of vouchers with the same date; without it a row could repeat or go
    // missing between pages.
    auto s = db.prepare(std::string("SELECT ") + kVoucherColumns + where +
                        " ORDER BY entry_date DESC, id DESC LIMIT :limit OFFSET :offset");
    bind(s);
    // Page 3 at 25 a page skips 50 rows.
    s.bind(":limit", per_page).bind(":offset", (page - 1) * per_page);
    json rows = json::array();
    while (s.step()) rows.push_back(voucher_row(s));
    return page_answer(std::move(rows), total, page, per_page);
}

std::optional<json> find_voucher(Db& db, int64_t company, int64_t id) {
    auto s = db.prepare(std::string("SELECT ") + kVoucherColumns + " FROM vouchers WHERE company_id = ? AND id = ?");
    s.bind(1, company).bind(2, id);
    // A voucher of another company ends here as well, so the route answers 404 for it just as for
    // an unknown id. The line query below can then go by voucher id alone.
    if (!s.step()) return std::nullopt;
    json v = voucher_row(s);
    auto l = db.prepare(
        "SELECT l.id, l.account_id, a.name, a.code, l.narration, l.debit, l.credit FROM voucher_lines l JOIN accounts a "
        "ON a.id = l.account_id WHERE l.voucher_id = ? ORDER BY l.id");
    l.bind(1, id);
    v["lines"] = json::array();
    while (l.step())
        v["lines"].push_back({{"id", l.int64(0)},
                              {"account_id", l.int64(1)},
                              {"account", {{"name", l.text(2)}, {"code", l.text(3)}}},
                              {"narration", l.is_null(4) ? json() : json(l.text(4))},
                              {"debit", rupees(l.int64(5))},
                              {"credit", rupees(l.int64(6))}});
    return v;
}

}  // namespace

void register_vouchers(Router& router, Store& store, Clock clock) {
    router.get("/vouchers", Access::rights(books::kReaders), [&store](Call& c) {
        return store.read([&](Db& db) { return list_vouchers(db, c.user(), c.req); });
    });
    router.get("/vouchers/(\\d+)", Access::rights(books::kReaders), [&store](Call& c) {
        auto row = store.read([&](Db& db) { return find_voucher(db, c.user().company_id, c.id()); });
        if (!row) throw ApiError(404, "Not found.");
        return json{{"data", *row}};
    });
    router.post("/vouchers", Access::rights(books::kWriters), [&store, clock](Call& c) {
        const json body = c.body();
        const ShopTime at = clock.now();
        const PostedVoucher v =
            store.write([&](Db& db) {
                // Runs before the body is checked, so it must cope with a missing or non-text
                // date; post_entered_voucher reports that case.
                if (body.contains("date") && body["date"].is_string()) {
                    ensure_day_open(db, c.user().company_id, c.user().branch_id, body["date"].get<std::string>(), "date");
                    ensure_entry_date_open(db, c.user().company_id, body["date"].get<std::string>(), at.today, "date");
                }
                const PostedVoucher posted = post_entered_voucher(db, c.user(), body, at.today, iso_time(at.t));
                stamp_voucher_shift(db, c.user(), posted.id);
                settle_party_voucher(db, c.user(), posted.id);
                return posted;
            });
        // Reached only when the write did not throw, so a refused voucher never carries 201.
        c.status = 201;
        return json{{"data", {{"id", v.id}, {"voucher_no", v.voucher_no}, {"voucher_type", v.voucher_type}, {"total", rupees(v.total)}}}};
    });
}

}  // namespace devserver
