/*
 * Runs cash counter shifts: opening one with a float, recording petty cash and deposits, closing
 * it against counted notes, and listing its bills and drawer figures. Sales carry a shift_id in
 * their JSON body, and the cash of a shift is summed from those bodies, the cash returns and the
 * cash moves whenever it is asked for. Closing freezes the expected cash in the shifts row, and
 * reports then read that stored figure. A shift must be open for petty cash, a deposit or the
 * closing itself, so each of these checks the status inside the same store.write callback that
 * makes the change.
 */
#include "rules/shifts.h"

#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>

#include "rules/cash_posting.h"
#include "rules/day_close.h"
#include "rules/final_invoices.h"
#include "rules/input_checks.h"
#include "rules/sale_math.h"

namespace devserver {

namespace {

namespace sm = sale_math;

const std::vector<std::string> kShiftUsers = {"shifts.manage", "dayclose.close"};
// Checks the shape alone: 2024-02-31 passes here, so the report route also asks real_date. The
// fixed width matters because dates are compared as text in SQL BETWEEN.
const std::regex kShiftsDate("^\\d{4}-\\d{2}-\\d{2}$");
// Counted in bytes of the trimmed text, so letters that take several bytes in UTF-8 use up the
// limit sooner.
constexpr size_t kNarrationLimit = 255;

double shifts_round2(double v) { return sm::round2(v); }

// Folds a counter's name to the key that decides whether two shifts are at the same counter: "
// Front Desk " and "front desk" share one. Letters outside A to Z stay as they are. A blank name
// gives the empty key, which stands for the unnamed counter. Stored rows hold keys made this way,
// so another folding would no longer match them.
std::string counter_key(const std::string& name) {
    std::string key = trim_blanks(name);
    for (char& ch : key)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return key;
}

// An unknown id gives an empty string, which still satisfies the NOT NULL column opened_by_name.
// The name is copied into the shift when it opens, so a later rename leaves old shifts unchanged.
std::string user_name_of(Db& db, int64_t user_id) {
    auto s = db.prepare("SELECT name FROM users WHERE id = ?");
    s.bind(1, user_id);
    return s.step() ? s.text(0) : std::string();
}

// shift_row reads these columns by position, so a column added or moved here needs the same change
// there. Callers append their own WHERE and ORDER BY.
const char* kShiftColumns =
    "SELECT id, shift_no, business_date, counter_name, status, opened_at, closed_at, opening_cash, counted_cash, "
    "difference, expected_cash, opened_by_name, branch_id FROM shifts";

// Turns the current row of a kShiftColumns query into the shift sent to clients; the statement
// must already be on a row.
json shift_row(Stmt& s) {
    // Keeps null apart from 0: a difference of 0 means the count matched, while null means nothing
    // has been counted yet.
    auto num_or_null = [&](int col) { return s.is_null(col) ? json() : json(s.real(col)); };
    return {{"id", s.int64(0)},
            {"shift_no", s.int64(1)},
            {"business_date", s.text(2)},
            {"counter_name", s.is_null(3) ? json() : json(s.text(3))},
            {"status", s.text(4)},
            {"opened_at", s.text(5)},
            {"closed_at", s.is_null(6) ? json() : json(s.text(6))},
            {"opening_cash", s.real(7)},
            {"counted_cash", num_or_null(8)},
            {"difference", num_or_null(9)},
            {"expected_cash", num_or_null(10)},
            {"opened_by", s.text(11)}};
}

// The branch's shift `id`, else 404.
json shift_or_404(Db& db, const Principal& who, int64_t id) {
    // Company and branch are part of the lookup, so a shift of another branch gives the same 404
    // as one that does not exist.
    auto s = db.prepare(std::string(kShiftColumns) + " WHERE id = ? AND company_id = ? AND branch_id = ?");
    s.bind(1, id).bind(2, who.company_id).bind(3, who.branch_id);
    if (!s.step()) throw ApiError(404, "Not found.");
    return shift_row(s);
}

// Guards changes to a shift. Call it inside the store.write callback that makes the change, so
// that the status it saw belongs to the same unit of work.
json open_shift_or_422(Db& db, const Principal& who, int64_t id) {
    json shift = shift_or_404(db, who, id);
    if (shift["status"] != "open") throw invalid("shift", "Shift #" + shift["shift_no"].dump() + " is already closed.");
    return shift;
}

// A finite amount above 0 (422 under `field` otherwise).
double positive_amount(const json& body, const char* field) {
    // A missing field reads as null and is refused as not being a number. The sign is refused too:
    // direction comes from the kind of cash move, not from a negative amount.
    const json v = body.value(field, json());
    if (!v.is_number() || not_finite(v)) throw invalid(field, "The amount must be a number.");
    const double amount = v.get<double>();
    if (!std::isfinite(amount) || amount <= 0) throw invalid(field, "The amount must be more than 0.");
    if (amount > kMaxAmount) throw invalid(field, "The amount may be at most 10,000,000.");
    return shifts_round2(amount);
}

// Absent, null and blank text all give nothing, so an empty string is not stored. The length is
// checked after trimming, so surrounding blanks do not count towards the limit.
std::optional<std::string> optional_text(const json& body, const char* field, size_t limit) {
    const json v = body.value(field, json());
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) throw invalid(field, "The " + std::string(field) + " must be text.");
    std::string text = trim_blanks(v.get<std::string>());
    if (text.size() > limit) throw invalid(field, "The " + std::string(field) + " may have at most " + std::to_string(limit) + " characters.");
    if (text.empty()) return std::nullopt;
    return text;
}

// An id member: null/absent gives nothing; otherwise a whole number above 0.
std::optional<int64_t> optional_id(const json& body, const char* field) {
    const json v = body.value(field, json());
    if (v.is_null()) return std::nullopt;
    // The JSON number must be written as an integer: 5 passes, while 5.0 and "5" are refused.
    if (v.is_number_integer() && v.get<int64_t>() > 0) return v.get<int64_t>();
    throw invalid(field, "The " + std::string(field) + " is not a valid id.");
}

// The name of the company's small-master entry `id` of `type`, else 422.
std::string lookup_name(Db& db, int64_t company, const std::string& type, int64_t id, const char* field) {
    // The type is matched as well as the id, so the id of a delivery man cannot be saved as a
    // digital payment mode. An entry that exists without a name gives an empty string instead of
    // the 422.
    auto s = db.prepare(
        "SELECT json_extract(body, '$.name') FROM records WHERE collection = 'lookups' AND company_id = ? AND id = ? "
        "AND json_extract(body, '$.type') = ?");
    s.bind(1, company).bind(2, id).bind(3, type);
    if (!s.step()) throw invalid(field, "Not found.");
    return s.is_null(0) ? std::string() : s.text(0);
}

// The cash of one final invoice: what its cash payment kept (never more than the bill).
double shifts_number_in(const json& o, const char* name) { return o.is_object() ? sm::read_number(o.value(name, json())) : 0.0; }

// Lists each mode once, in the order of the payments: cash 50, upi 30, cash 20 gives cash, upi.
// The list goes to the client as it is and also feeds mode_text.
std::vector<std::string> modes_of(const json& sale) {
    std::vector<std::string> modes;
    for (const json& p : sale.value("payments", json::array())) {
        const std::string mode = sent_text(p, "mode");
        if (!mode.empty() && std::find(modes.begin(), modes.end(), mode) == modes.end()) modes.push_back(mode);
    }
    // A customer's bill not paid in full went on his account: a credit bill as well.
    if (credit_of(sale) > 0.004 && std::find(modes.begin(), modes.end(), "credit") == modes.end()) modes.push_back("credit");
    return modes;
}

// Joins the modes for display: cash and upi become "Cash+UPI". A mode without an entry in the
// table appears as stored, and a bill without modes shows "-".
std::string mode_text(const std::vector<std::string>& modes) {
    static const std::map<std::string, std::string> names = {{"cash", "Cash"}, {"credit", "Credit"}, {"upi", "UPI"},
                                                             {"card", "Card"}, {"wallet", "Wallet"}, {"bank", "Bank"},
                                                             {"cheque", "Cheque"}};
    std::string out;
    for (const auto& m : modes) {
        auto it = names.find(m);
        out += (out.empty() ? "" : "+") + (it != names.end() ? it->second : m);
    }
    return out.empty() ? "-" : out;
}

bool is_cancelled(const json& sale) { return sent_text(sale, "status") == "cancelled"; }

// The shift's invoices in the order they were made.
std::vector<json> shift_sales(Db& db, int64_t company, int64_t shift_id) {
    // Cancelled invoices are included, so each caller decides what to do with them. The company is
    // matched here but the branch is not; callers reach this with a shift already looked up for
    // their branch.
    auto s = db.prepare(
        "SELECT id, body FROM records WHERE collection = 'sales' AND company_id = ? "
        "AND json_extract(body, '$.shift_id') = ? AND json_extract(body, '$.document_type') = 'invoice' ORDER BY id");
    s.bind(1, company).bind(2, shift_id);
    std::vector<json> out;
    while (s.step()) {
        // Parsing runs without exceptions, so a damaged body gives a discarded value, fails the
        // object test and is skipped instead of failing the whole list.
        json body = json::parse(s.text(1), nullptr, false);
        if (!body.is_object()) continue;
        // The id lives in its own column; it is put into the body because bill_rows reads
        // sale["id"].
        body["id"] = s.int64(0);
        out.push_back(std::move(body));
    }
    return out;
}

// Adds the returns noted on the bill itself, whatever way they were refunded. The drawer's cash
// returns come from the sales_returns records in cash_in_scope instead.
double returned_of(const json& sale) {
    double sum = 0;
    const json returns = sale.value("returns", json::array());
    if (returns.is_array())
        for (const json& r : returns) sum += shifts_number_in(r, "amount");
    return shifts_round2(sum);
}

// The bill's margin: its taxable value less the cost of what left the shelf.
double margin_of(Db& db, const json& sale, std::map<int64_t, double>& costs) {
    // Free units cost money without adding taxable value, so they count in the quantity: taxable
    // 90 for 10 sold and 2 free at cost 7 gives 90 - 7 * 12 = 6. The sum is rounded once, at the
    // end.
    double margin = 0;
    for (const json& line : sale.value("items", json::array())) {
        if (!line.is_object()) continue;
        // A line without a whole-number batch_id keeps cost 0, so its full taxable value counts as
        // margin.
        double cost = 0;
        const json batch = line.value("batch_id", json());
        if (batch.is_number_integer()) {
            const int64_t id = batch.get<int64_t>();
            auto it = costs.find(id);
            if (it == costs.end()) {
                // Takes the batch's cost, then its purchase rate, then 0, whichever is present
                // first.
                auto s = db.prepare(
                    "SELECT coalesce(json_extract(body, '$.cost'), json_extract(body, '$.purchase_rate'), 0) FROM records "
                    "WHERE collection = 'batches' AND id = ?");
                s.bind(1, id);
                // A batch that is not found is remembered with cost 0 too, so it is not queried
                // again for later lines.
                it = costs.emplace(id, s.step() ? s.real(0) : 0.0).first;
            }
            cost = it->second;
        }
        margin += shifts_number_in(line, "taxable_amount") - cost * (shifts_number_in(line, "quantity") + shifts_number_in(line, "free_qty"));
    }
    return shifts_round2(margin);
}

// Gives the shop's local time of day as HH:MM, or an empty string when the timestamp cannot be
// read. With an offset of 19800 seconds, 20:00 UTC is 72000 + 19800 = 91800, which wraps to 5400
// and prints 01:30.
std::string time_of(const Clock& clock, const std::string& iso) {
    const std::optional<int64_t> t = instant_of_iso(iso);
    if (!t) return {};
    const int64_t local = *t + clock.zone().offset_at(*t);
    // In C++ the remainder of a negative number is negative, so a day is added and the remainder
    // taken again: -3600 becomes 82800, which is 23:00.
    const int64_t secs = ((local % 86400) + 86400) % 86400;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60));
    return buf;
}

// One row for each invoice of the shift, cancelled ones included and marked by their status. The
// caller must first check that the shift belongs to the user's branch.
json bill_rows(Db& db, const Principal& who, const Clock& clock, int64_t shift_id) {
    // Without this right the margin is sent as null and no batch cost is looked up.
    const bool margins = who.can("sales.margin");
    // Shared by all bills of the list, so a batch sold on many bills is queried once.
    std::map<int64_t, double> costs;
    json rows = json::array();
    for (const json& sale : shift_sales(db, who.company_id, shift_id)) {
        const std::vector<std::string> modes = modes_of(sale);
        // The bill discount is shown as a percentage of the value left after item discounts: gross
        // 1000, item discount 100 and bill discount 45 give 45 / 900 = 5. A base of 0 or less
        // gives 0 and avoids the division.
        const double base = shifts_number_in(sale, "gross_amount") - shifts_number_in(sale, "item_discount");
        const double cd = base > 0 ? shifts_round2(shifts_number_in(sale, "bill_discount") / base * 100) : 0;
        rows.push_back({{"id", sale["id"]},
                        {"bill_no", sale.value("bill_no", json()).is_null() ? sale.value("invoice_no", json()) : sale["bill_no"]},
                        {"amount", shifts_number_in(sale, "net_amount")},
                        {"mode", mode_text(modes)},
                        {"modes", modes},
                        {"digital_mode", sale.value("digital_mode", json())},
                        {"user_name", sale.value("creator", json::object()).value("name", json())},
                        {"time", time_of(clock, sent_text(sale, "created_at"))},
                        {"patient_name", sale.value("customer_name", json())},
                        {"doctor_name", sale.value("doctor_name", json())},
                        {"cd_percent", cd},
                        {"home_delivery", sale.value("home_delivery", false) == true},
                        {"delivery_man", sale.value("delivery_man", json())},
                        {"margin", margins ? json(margin_of(db, sale, costs)) : json()},
                        {"status", is_cancelled(sale) ? "cancelled" : sent_text(sale, "status")},
                        {"returned", returned_of(sale)}});
    }
    return rows;
}

// The cash that should be in the drawer. The details, the report of an open shift and the closing
// all use this formula, so a user sees before closing the figure that closing will store.
double expected_of(const json& shift, const CashFigures& cash) {
    return shifts_round2(shifts_number_in(shift, "opening_cash") + cash.in() - cash.out());
}

// Builds the summary of one shift in a single pass over its invoices, then adds the drawer figures
// from shift_cash.
json details_of(Db& db, const Principal& who, const json& shift) {
    const int64_t id = shift["id"].get<int64_t>();
    const std::vector<json> sales = shift_sales(db, who.company_id, id);
    double amount = 0;
    int64_t count = 0, credit_bills = 0, home = 0, cancelled = 0;
    json by_mode = json::object();
    std::map<std::string, std::pair<int64_t, double>> digital;
    for (const json& sale : sales) {
        // Invoices that are not final stay out of the counts and amounts; of these, the cancelled
        // ones are still counted on their own.
        if (!is_final_invoice(sale)) {
            if (is_cancelled(sale)) ++cancelled;
            continue;
        }
        ++count;
        amount += shifts_number_in(sale, "net_amount");
        if (credit_of(sale) > 0.004) ++credit_bills;
        if (sale.value("home_delivery", false) == true) ++home;
        // A bill paid 300 in cash and 200 by upi adds to both modes, so the bills of the modes can
        // add up to more than the bill count.
        for (const json& p : sale.value("payments", json::array())) {
            const std::string mode = sent_text(p, "mode");
            if (mode.empty()) continue;
            json& m = by_mode[mode];
            // Asking for a mode the object lacks inserts a null, which is replaced by zeros before
            // the first addition.
            if (m.is_null()) m = {{"bills", 0}, {"amount", 0.0}};
            m["bills"] = m["bills"].get<int64_t>() + 1;
            m["amount"] = shifts_round2(m["amount"].get<double>() + shifts_number_in(p, "amount"));
            // Payments on a bill that carries a digital_mode are left out here because the whole
            // bill is added under that name after the loop; otherwise it would count twice.
            if (mode != "cash" && mode != "credit" && sent_text(sale, "digital_mode").empty()) {
                auto& d = digital[mode == "upi" ? "UPI" : mode];
                ++d.first;
                d.second += shifts_number_in(p, "amount");
            }
        }
        // A marked bill counts once with its net amount, under the name chosen through the marks
        // route.
        if (const std::string marked = sent_text(sale, "digital_mode"); !marked.empty()) {
            auto& d = digital[marked];
            ++d.first;
            d.second += shifts_number_in(sale, "net_amount");
        }
    }
    json digital_rows = json::array();
    for (const auto& [mode, d] : digital) digital_rows.push_back({{"mode", mode}, {"bills", d.first}, {"amount", shifts_round2(d.second)}});
    // The drawer figures are not taken from by_mode: closing uses shift_cash as well, so both give
    // the same expected cash.
    const CashFigures cash = shift_cash(db, who.company_id, id);
    return {{"shift", shift},
            {"bills",
             {{"count", count}, {"amount", shifts_round2(amount)}, {"credit_bills", credit_bills}, {"home_delivery", home}, {"cancelled", cancelled}}},
            {"by_mode", by_mode},
            {"cash",
             {{"opening", shifts_number_in(shift, "opening_cash")},
              {"sales", shifts_round2(cash.sales)},
              {"returns", shifts_round2(cash.returns)},
              {"collection", shifts_round2(cash.collection)},
              {"supplier_payments", shifts_round2(cash.supplier_payments)},
              {"petty_in", shifts_round2(cash.petty_in)},
              {"petty_out", shifts_round2(cash.petty_out)},
              {"net_petty", shifts_round2(cash.petty_in - cash.petty_out)},
              {"deposited", shifts_round2(cash.deposited)},
              {"expected", expected_of(shift, cash)}}},
            {"digital", digital_rows}};
}

// Where a cash figure is summed: one shift, or business days of a branch.
struct ShiftsScope {
    int64_t company = 0;
    // When set, the sums follow the shift, and branch, from and to are ignored.
    std::optional<int64_t> shift;
    int64_t branch = 0;
    std::string from, to;
};

// Completes sql_head with the condition of the scope and returns its single sum. The head must
// name the records table r, bind :company and end inside its WHERE clause, since the condition is
// appended with AND. date_member is pasted into the SQL text, so pass a fixed member name and not
// request data.
double shifts_sum_of(Db& db, const std::string& sql_head, const std::string& date_member, const ShiftsScope& scope) {
    const std::string where = scope.shift ? " AND json_extract(r.body, '$.shift_id') = :shift"
                                          : " AND r.branch_id = :branch AND json_extract(r.body, '$." + date_member +
                                                "') BETWEEN :from AND :to";
    auto s = db.prepare(sql_head + where);
    s.bind(":company", scope.company);
    // Binds just the names present in the chosen condition; the other branch's parameters do not
    // exist in this statement.
    if (scope.shift) s.bind(":shift", *scope.shift);
    else s.bind(":branch", scope.branch).bind(":from", scope.from).bind(":to", scope.to);
    // SQL sum over no rows gives NULL, which counts as 0 here.
    return s.step() && !s.is_null(0) ? s.real(0) : 0.0;
}

// Shared by the figures of a shift and of business days, so both follow the same rules on what
// counts as cash.
CashFigures cash_in_scope(Db& db, const ShiftsScope& scope) {
    CashFigures f;
    // Unfolds the payments of each invoice and adds the cash ones, so a bill paid partly by card
    // contributes its cash part. The coalesce keeps invoices without a status: comparing NULL with
    // 'cancelled' would drop them.
    f.sales = shifts_sum_of(db,
                            "SELECT sum(json_extract(p.value, '$.amount')) FROM records r, json_each(r.body, '$.payments') p "
                            "WHERE r.collection = 'sales' AND r.company_id = :company AND json_extract(r.body, '$.document_type') = "
                            "'invoice' AND coalesce(json_extract(r.body, '$.status'), '') <> 'cancelled' AND "
                            "json_extract(p.value, '$.mode') = 'cash'",
                            "bill_date", scope);
    // A refund belongs to the shift or date of the return itself, not of the bill: goods sold
    // yesterday and refunded in cash today lower today's cash.
    f.returns = shifts_sum_of(db,
                              "SELECT sum(json_extract(r.body, '$.amount')) FROM records r WHERE r.collection = 'sales_returns' "
                              "AND r.company_id = :company AND json_extract(r.body, '$.refund_mode') = 'cash'",
                              "return_date", scope);
    const CashMoves moves = scope.shift ? shift_cash_moves(db, scope.company, *scope.shift)
                                        : day_cash_moves(db, scope.company, scope.branch, scope.from, scope.to);
    f.collection = moves.collection;
    f.supplier_payments = moves.supplier_payments;
    f.petty_in = moves.petty_in;
    f.petty_out = moves.petty_out;
    f.deposited = moves.deposited;
    return f;
}

// An empty list tells the client that the company has no notes of its own; the defaults are not
// filled in here.
json denominations_answer(Db& db, int64_t company) {
    const auto own = company_denominations(db, company);
    return own ? json(*own) : json::array();
}

// Lists the branch's shifts by business date, both ends included. Bills and sales are read anew
// for each shift, so they follow later changes to the invoices.
json report_rows(Db& db, const Principal& who, const std::string& from, const std::string& to) {
    auto s = db.prepare(std::string(kShiftColumns) +
                        " WHERE company_id = ? AND branch_id = ? AND business_date BETWEEN ? AND ? ORDER BY business_date, shift_no");
    s.bind(1, who.company_id).bind(2, who.branch_id).bind(3, from).bind(4, to);
    json rows = json::array();
    while (s.step()) {
        const json shift = shift_row(s);
        int64_t bills = 0;
        double sales = 0;
        for (const json& sale : shift_sales(db, who.company_id, shift["id"].get<int64_t>()))
            if (!is_cancelled(sale)) {
                ++bills;
                sales += shifts_number_in(sale, "net_amount");
            }
        // A closed shift keeps the expected cash stored at closing, even if its bills changed
        // afterwards. An open one has none stored, so it is worked out now.
        const json expected = shift["expected_cash"].is_null()
                                  ? json(expected_of(shift, shift_cash(db, who.company_id, shift["id"].get<int64_t>())))
                                  : shift["expected_cash"];
        rows.push_back({{"id", shift["id"]},
                        {"business_date", shift["business_date"]},
                        {"shift_no", shift["shift_no"]},
                        {"counter_name", shift["counter_name"]},
                        {"opened_at", shift["opened_at"]},
                        {"closed_at", shift["closed_at"]},
                        {"opened_by", shift["opened_by"]},
                        {"bills", bills},
                        {"sales", shifts_round2(sales)},
                        {"opening_cash", shift["opening_cash"]},
                        {"expected_cash", expected},
                        {"counted_cash", shift["counted_cash"]},
                        {"difference", shift["difference"]},
                        {"status", shift["status"]}});
    }
    return rows;
}

// The counted cash of a closing body's denominations {value text: whole count >= 0}.
double counted_from(const json& denominations, const char* field) {
    // Each key is a note or coin value and each member its count: {"500": 3, "0.5": 4} gives 1500
    // + 2 = 1502. An empty object counts as 0.
    if (!denominations.is_object()) throw invalid(field, "Send the counts as an object of note value and count.");
    double counted = 0;
    for (auto it = denominations.begin(); it != denominations.end(); ++it) {
        char* end = nullptr;
        const double value = std::strtod(it.key().c_str(), &end);
        // The whole key must be a number: strtod would read "500x" as 500, and the test on end
        // refuses the rest.
        if (it.key().empty() || *end != '\0' || !std::isfinite(value) || value <= 0 || value > 100000)
            throw invalid(field, "\"" + it.key() + "\" is not a note value.");
        const json& c = it.value();
        // The type is tested first because reading a number from other JSON would throw. A count
        // of 2.0 passes as whole, 2.5 does not.
        if (!c.is_number() || not_finite(c) || c.get<double>() < 0 || c.get<double>() != std::floor(c.get<double>()) ||
            c.get<double>() > 1e7)
            throw invalid(field, "The count of " + it.key() + " must be a whole number, 0 or more.");
        counted += value * c.get<double>();
    }
    return shifts_round2(counted);
}

}  // namespace

const std::vector<double>& default_denominations() {
    static const std::vector<double> values = {2000, 500, 200, 100, 50, 20, 10, 5, 2, 1};
    return values;
}

// Nothing means the company has no list, while an empty vector means it has one without usable
// values. Values that are not above 0 and repeats are dropped: [10, 500, 10, -1] gives 500, 10.
std::optional<std::vector<double>> company_denominations(Db& db, int64_t company) {
    auto s = db.prepare("SELECT json_extract(settings, '$.denominations') FROM companies WHERE id = ?");
    s.bind(1, company);
    if (!s.step() || s.is_null(0)) return std::nullopt;
    // json_extract returns an array as JSON text, so it has to be parsed again.
    const json list = json::parse(s.text(0), nullptr, false);
    if (!list.is_array()) return std::nullopt;
    std::vector<double> out;
    for (const json& v : list) {
        const double n = sm::read_number(v);
        if (std::isfinite(n) && n > 0 && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    }
    // Sorting through reverse iterators puts the largest value first.
    std::sort(out.rbegin(), out.rend());
    return out;
}

std::vector<Migration> shift_migrations() {
    // The partial unique index allows one open shift for each counter of a branch and any number
    // of closed ones. SQLite treats NULLs in a unique index as different from each other, so the
    // unnamed counter needs the empty counter_key, not NULL, to be held to the same rule.
    // counter_name keeps the name as typed.
    return {{7321, "cash counter shifts", R"sql(
CREATE TABLE shifts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER NOT NULL,
  branch_id INTEGER NOT NULL,
  shift_no INTEGER NOT NULL,
  business_date TEXT NOT NULL,
  counter_name TEXT,
  counter_key TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('open', 'closed')),
  opened_at TEXT NOT NULL,
  opened_by INTEGER NOT NULL,
  opened_by_name TEXT NOT NULL,
  closed_at TEXT,
  closed_by INTEGER,
  opening_cash REAL NOT NULL,
  expected_cash REAL,
  counted_cash REAL,
  difference REAL,
  denominations TEXT,
  notes TEXT
);
CREATE UNIQUE INDEX shifts_one_open_per_counter ON shifts(company_id, branch_id, counter_key) WHERE status = 'open';
CREATE INDEX shifts_by_branch ON shifts(company_id, branch_id, business_date, shift_no);
CREATE INDEX records_sales_by_shift ON records(company_id, json_extract(body, '$.shift_id'))
  WHERE collection IN ('sales', 'sales_returns');
)sql"}};
}

// Picks the shift for an entry by this user: the newest open one he opened in the branch, else the
// branch's newest shift, open or closed, whoever opened it. Returns the id, or JSON null when the
// branch has had no shift.
json shift_for(Db& db, const Principal& who) {
    auto own = db.prepare(
        "SELECT id FROM shifts WHERE company_id = ? AND branch_id = ? AND status = 'open' AND opened_by = ? ORDER BY id DESC LIMIT 1");
    own.bind(1, who.company_id).bind(2, who.branch_id).bind(3, who.user_id);
    if (own.step()) return own.int64(0);
    auto latest = db.prepare("SELECT id FROM shifts WHERE company_id = ? AND branch_id = ? ORDER BY id DESC LIMIT 1");
    latest.bind(1, who.company_id).bind(2, who.branch_id);
    if (latest.step()) return latest.int64(0);
    return nullptr;
}

CashFigures shift_cash(Db& db, int64_t company, int64_t shift_id) {
    ShiftsScope scope;
    scope.company = company;
    scope.shift = shift_id;
    return cash_in_scope(db, scope);
}

// Both dates are included. Sales and returns are chosen by branch and their own date, so those
// without a shift_id count too.
CashFigures days_cash(Db& db, int64_t company, int64_t branch, const std::string& from, const std::string& to) {
    ShiftsScope scope;
    scope.company = company;
    scope.branch = branch;
    scope.from = from;
    scope.to = to;
    return cash_in_scope(db, scope);
}

// The handlers keep a reference to store, so it must outlive the router; the clock is copied into
// the handlers that need it.
void register_shifts(Router& router, Store& store, Clock clock) {
    const Access users = Access::rights(kShiftUsers);

    router.get("/shifts", users, [&store](Call& c) {
        const std::string counter = c.req.has_param("counter") ? counter_key(c.req.get_param_value("counter")) : std::string();
        return store.read([&](Db& db) {
            const Principal& who = c.user();
            json current = nullptr;
            // Fills current with the first match. Once it is set, later calls leave it alone, so
            // the order of the calls is the order of preference.
            auto find = [&](const std::string& sql, auto&& bind) {
                auto s = db.prepare(std::string(kShiftColumns) + sql);
                bind(s);
                if (current.is_null() && s.step()) current = shift_row(s);
            };
            const std::string open = " WHERE company_id = ? AND branch_id = ? AND status = 'open'";
            // A named counter gets its own open shift or null, with no fallback to another
            // counter. A blank counter parameter folds to the empty key and is treated as if none
            // was sent.
            if (!counter.empty()) {
                find(open + " AND counter_key = ?", [&](Stmt& s) { s.bind(1, who.company_id).bind(2, who.branch_id).bind(3, counter); });
            } else {
                find(open + " AND opened_by = ? ORDER BY id DESC LIMIT 1",
                     [&](Stmt& s) { s.bind(1, who.company_id).bind(2, who.branch_id).bind(3, who.user_id); });
                // The comparison gives 0 for the unnamed counter and 1 for the others, so an open
                // shift without a name comes first, then the newest.
                find(open + " ORDER BY counter_key <> '', id DESC LIMIT 1",
                     [&](Stmt& s) { s.bind(1, who.company_id).bind(2, who.branch_id); });
            }
            auto r = db.prepare(std::string(kShiftColumns) + " WHERE company_id = ? AND branch_id = ? ORDER BY id DESC LIMIT 30");
            r.bind(1, who.company_id).bind(2, who.branch_id);
            json recent = json::array();
            while (r.step()) recent.push_back(shift_row(r));
            return json{{"data", {{"current", current}, {"recent", recent}, {"denominations", denominations_answer(db, who.company_id)}}}};
        });
    });

    router.post("/shifts", users, [&store, clock](Call& c) {
        const json body = c.body();
        // A missing opening cash means 0, but an explicit null is refused as not being a number.
        const json opening = body.value("opening_cash", json(0));
        if (!opening.is_number() || not_finite(opening) || opening.get<double>() < 0 || opening.get<double>() > kMaxAmount)
            throw invalid("opening_cash", "The opening cash must be a number, 0 or more.");
        const auto counter = optional_text(body, "counter_name", 60);
        // The clock is read once, so business_date and opened_at describe the same moment even
        // around midnight.
        const ShopTime at = clock.now();
        const std::string now = iso_time(at.t);
        json shift = store.write([&](Db& db) {
            const Principal& who = c.user();
            const std::string key = counter_key(counter.value_or(""));
            // This lookup gives the user a clear message with the shift number; the unique index
            // enforces the same rule in the database.
            auto open = db.prepare("SELECT shift_no FROM shifts WHERE company_id = ? AND branch_id = ? AND counter_key = ? AND status = 'open'");
            open.bind(1, who.company_id).bind(2, who.branch_id).bind(3, key);
            if (open.step())
                throw invalid("counter_name", "Shift #" + std::to_string(open.int64(0)) + " is already open for this counter.");
            // Numbers run through all counters of a branch, starting at 1. They are separate from
            // the id, which is shared by all companies.
            auto next = db.prepare("SELECT coalesce(max(shift_no), 0) + 1 FROM shifts WHERE company_id = ? AND branch_id = ?");
            next.bind(1, who.company_id).bind(2, who.branch_id);
            next.step();
            const int64_t shift_no = next.int64(0);
            db.prepare(
                  "INSERT INTO shifts(company_id, branch_id, shift_no, business_date, counter_name, counter_key, status, opened_at, "
                  "opened_by, opened_by_name, opening_cash) VALUES (?, ?, ?, ?, ?, ?, 'open', ?, ?, ?, ?)")
                .bind(1, who.company_id)
                .bind(2, who.branch_id)
                .bind(3, shift_no)
                .bind(4, at.today)
                .bind(5, counter ? SqlValue(*counter) : SqlValue(nullptr))
                .bind(6, key)
                .bind(7, now)
                .bind(8, who.user_id)
                .bind(9, user_name_of(db, who.user_id))
                .bind(10, shifts_round2(opening.get<double>()))
                .run();
            return shift_or_404(db, who, db.last_insert_id());
        });
        c.status = 201;
        return json{{"data", shift}, {"message", "Shift opened"}};
    });

    router.get("/shifts/report", users, [&store, clock](Call& c) {
        const std::string today = clock.now().today;
        // The first eight characters of today, such as "2024-05-", followed by "01" give the first
        // day of the month.
        std::string from = c.req.has_param("from") ? c.req.get_param_value("from") : today.substr(0, 8) + "01";
        std::string to = c.req.has_param("to") ? c.req.get_param_value("to") : today;
        if (!std::regex_match(from, kShiftsDate) || !real_date(from)) throw invalid("from", "The from date must be yyyy-mm-dd.");
        if (!std::regex_match(to, kShiftsDate) || !real_date(to)) throw invalid("to", "The to date must be yyyy-mm-dd.");
        return json{{"data", store.read([&](Db& db) { return report_rows(db, c.user(), from, to); })}};
    });

    router.get("/shifts/(\\d+)/bills", users, [&store, clock](Call& c) {
        const int64_t id = c.id();
        return json{{"data", store.read([&](Db& db) {
                         // Called for its 404 alone. bill_rows matches the company but not the
                         // branch, so without this line bills of another branch's shift could be
                         // listed.
                         shift_or_404(db, c.user(), id);
                         return bill_rows(db, c.user(), clock, id);
                     })}};
    });

    router.get("/shifts/(\\d+)/details", users, [&store](Call& c) {
        const int64_t id = c.id();
        return json{{"data", store.read([&](Db& db) { return details_of(db, c.user(), shift_or_404(db, c.user(), id)); })}};
    });

    router.post("/shifts/(\\d+)/petty-cash", users, [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        const std::string direction = sent_text(body, "direction");
        if (direction != "out" && direction != "in") throw invalid("direction", "The direction must be out or in.");
        const double amount = positive_amount(body, "amount");
        const auto narration = optional_text(body, "narration", kNarrationLimit);
        const auto account = optional_id(body, "account_id");
        // The move is dated today, not by the shift's business_date, so a shift left open past
        // midnight posts to the new day.
        const ShopTime at = clock.now();
        store.write([&](Db& db) {
            open_shift_or_422(db, c.user(), id);
            // Refuses the entry when today is closed for the branch; the last argument is the
            // field the error is reported under. It runs before the move is recorded.
            ensure_day_open(db, c.user().company_id, c.user().branch_id, at.today, "amount");
            CashMove move;
            move.kind = direction == "out" ? CashMove::Kind::PettyOut : CashMove::Kind::PettyIn;
            move.amount = amount;
            move.narration = narration;
            move.account_id = account;
            move.shift_id = id;
            record_cash_move(db, c.user(), move, at);
        });
        c.status = 201;
        return json{{"message", "Petty cash saved"}};
    });

    router.post("/shifts/(\\d+)/deposit", users, [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        const double amount = positive_amount(body, "amount");
        const auto narration = optional_text(body, "narration", kNarrationLimit);
        const ShopTime at = clock.now();
        store.write([&](Db& db) {
            open_shift_or_422(db, c.user(), id);
            ensure_day_open(db, c.user().company_id, c.user().branch_id, at.today, "amount");
            CashMove move;
            // Follows the same checks as petty cash, but takes no account and leaves direction to
            // the kind.
            move.kind = CashMove::Kind::Deposit;
            move.amount = amount;
            move.narration = narration;
            move.shift_id = id;
            record_cash_move(db, c.user(), move, at);
        });
        c.status = 201;
        return json{{"message", "Deposit posted"}};
    });

    router.post("/shifts/(\\d+)/close", users, [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        // Without denominations the counted cash is 0, so the difference becomes the whole
        // expected cash with its sign turned.
        const double counted = counted_from(body.value("denominations", json::object()), "denominations");
        const auto notes = optional_text(body, "notes", 1000);
        const std::string now = iso_time(clock());
        json shift = store.write([&](Db& db) {
            const json shift = open_shift_or_422(db, c.user(), id);
            // Worked out in the same write that closes the shift, so the stored figure matches the
            // entries present then. With 5500 expected and 5450 counted the stored difference is
            // -50: negative means cash is short, positive means there is too much.
            const double expected = expected_of(shift, shift_cash(db, c.user().company_id, id));
            db.prepare(
                  "UPDATE shifts SET status = 'closed', closed_at = ?, closed_by = ?, expected_cash = ?, counted_cash = ?, "
                  "difference = ?, denominations = ?, notes = ? WHERE id = ?")
                .bind(1, now)
                .bind(2, c.user().user_id)
                .bind(3, expected)
                .bind(4, counted)
                .bind(5, shifts_round2(counted - expected))
                .bind(6, to_text(body.value("denominations", json::object())))
                .bind(7, notes ? SqlValue(*notes) : SqlValue(nullptr))
                .bind(8, id)
                .run();
            return shift_or_404(db, c.user(), id);
        });
        return json{{"data", shift}, {"message", "Shift closed"}};
    });

    // Sets the delivery and digital payment marks of a sale. The three marks are replaced
    // together: a field left out of the body is cleared, so a client must send those it wants to
    // keep.
    router.post("/shifts/marks/(\\d+)", users, [&store, clock](Call& c) {
        const int64_t sale_id = c.id();
        const json body = c.body();
        const json home = body.value("home_delivery", json(false));
        if (!home.is_boolean()) throw invalid("home_delivery", "Home delivery must be true or false.");
        const auto man = optional_id(body, "delivery_man_id");
        const auto mode = optional_id(body, "digital_mode_id");
        const std::string now = iso_time(clock());
        return json{{"data", store.write([&](Db& db) {
                         const Principal& who = c.user();
                         auto s = db.prepare(
                             "SELECT body FROM records WHERE collection = 'sales' AND id = ? AND company_id = ? AND branch_id = ?");
                         s.bind(1, sale_id).bind(2, who.company_id).bind(3, who.branch_id);
                         if (!s.step()) throw ApiError(404, "Not found.");
                         // The body is read, changed and written back as a whole, so the reading
                         // belongs in the same store.write as the update; otherwise a change made
                         // in between would be overwritten.
                         json sale = json::parse(s.text(0), nullptr, false);
                         if (!sale.is_object()) throw ApiError(404, "Not found.");
                         sale["home_delivery"] = home.get<bool>();
                         sale["delivery_man_id"] = man ? json(*man) : json();
                         // The name is stored beside the id, so lists need no further lookup and a
                         // later rename does not reach this sale. An unknown id throws here,
                         // before the update, and nothing is saved.
                         sale["delivery_man"] = man ? json(lookup_name(db, who.company_id, "delivery_man", *man, "delivery_man_id")) : json();
                         sale["digital_mode_id"] = mode ? json(*mode) : json();
                         // details_of groups its digital totals by this name, so marking a bill
                         // moves its amount there even after the shift has closed.
                         sale["digital_mode"] =
                             mode ? json(lookup_name(db, who.company_id, "digital_payment_mode", *mode, "digital_mode_id")) : json();
                         db.prepare("UPDATE records SET body = ?, updated_at = ? WHERE id = ?")
                             .bind(1, to_text(sale))
                             .bind(2, now)
                             .bind(3, sale_id)
                             .run();
                         return json{{"id", sale_id},
                                     {"home_delivery", sale["home_delivery"]},
                                     {"delivery_man", sale["delivery_man"]},
                                     {"digital_mode", sale["digital_mode"]}};
                     })}};
    });
}

}  // namespace devserver
