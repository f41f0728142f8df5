/*
 * Closes a branch's business day by setting the counted cash against the cash its ledger expects,
 * and lists, reopens and prints these closings. A closing is one row per company, branch and date;
 * storing it also posts the difference, and reopening reverses that posting before the row is
 * marked. The latest date with status closed is the lock: that day and the days before it refuse a
 * new closing and fail ensure_day_open. The day's summary is not stored but worked out at each
 * request from kept totals, records and the ledger. Dates are compared as yyyy-mm-dd text, where
 * text order is date order, so they are checked for that form first.
 */
#include "rules/day_close.h"

#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>

#include "rules/cash_posting.h"
#include "rules/documents.h"
#include "rules/final_invoices.h"
#include "rules/input_checks.h"
#include "rules/sale_math.h"
#include "rules/shifts.h"

namespace devserver {

namespace {

namespace sm = sale_math;

const std::vector<std::string> kViewers = {"dayclose.close", "dayclose.reopen", "accounts.view"};
const std::vector<std::string> kClosers = {"dayclose.close"};
const std::vector<std::string> kReopeners = {"dayclose.reopen"};
// Checks the form only; 2023-02-30 matches, so the callers also ask real_date.
const std::regex kDayCloseDate("^\\d{4}-\\d{2}-\\d{2}$");

double round2(double v) { return sm::round2(v); }
// The object test comes first because value() throws on anything else. A missing member reaches
// read_number as null.
double number_in(const json& o, const char* name) { return o.is_object() ? sm::read_number(o.value(name, json())) : 0.0; }

// Adds one entry to the row of `key`, making the row on first use. Rounding after each addition
// keeps binary fractions from piling up: 0.1 plus 0.2 is stored as 0.3.
void add_to(json& group, const std::string& key, double amount) {
    json& row = group[key];
    if (row.is_null()) row = {{"count", 0}, {"amount", 0.0}};
    row["count"] = row["count"].get<int64_t>() + 1;
    row["amount"] = round2(row["amount"].get<double>() + amount);
}

}  // namespace

// Each bill's summary, the members read here, summed in the order of the bills.
json summed_day_sales(Db& db, int64_t company, int64_t branch, const std::string& date) {
    // The fixed order matters because floating-point sums can differ in the last digits when the
    // order changes.
    auto s = db.prepare("SELECT summary FROM sale_facts WHERE company_id = ? AND branch_id = ? AND bill_date = ? ORDER BY id");
    s.bind(1, company).bind(2, branch).bind(3, date);
    int64_t bills = 0, cancelled = 0, flagship = 0;
    double net = 0, taxable = 0, tax = 0, discount = 0, credit = 0;
    json by_mode = json::object();
    while (s.step()) {
        if (s.is_null(0)) continue;
        // Broken text gives a value that is no object instead of an exception, so one unreadable
        // summary is skipped and the rest of the day still adds up.
        const json sale = json::parse(s.text(0), nullptr, false);
        if (!sale.is_object()) continue;
        // Flagship documents are taken out before the invoice test, so they show up in their own
        // count and add nothing to the amounts or the modes.
        const std::string type = sent_text(sale, "document_type");
        if (type == "flagship") {
            ++flagship;
            continue;
        }
        if (!is_final_invoice(sale)) {
            // Quotations and proformas count nowhere; a cancelled invoice only as cancelled.
            if ((type == "invoice" || !sale.contains("document_type")) && sent_text(sale, "status") == "cancelled") ++cancelled;
            continue;
        }
        ++bills;
        // The amounts are added unrounded and rounded once in the answer. The three tax parts make
        // one figure, so 9 cgst, 9 sgst and 0 igst add 18 to the tax.
        net += number_in(sale, "net_amount");
        taxable += number_in(sale, "taxable_amount");
        tax += number_in(sale, "cgst") + number_in(sale, "sgst") + number_in(sale, "igst");
        discount += number_in(sale, "item_discount") + number_in(sale, "bill_discount");
        credit += credit_of(sale);
        // A stored null or other non-list comes back as it is, hence the array test below.
        // Payments without a mode are left out of by_mode, though their bill still counts in the
        // totals.
        const json payments = sale.value("payments", json::array());
        if (payments.is_array())
            for (const json& p : payments)
                if (!sent_text(p, "mode").empty()) add_to(by_mode, sent_text(p, "mode"), number_in(p, "amount"));
    }
    return {{"bills", bills},          {"net", round2(net)},           {"taxable", round2(taxable)},
            {"tax", round2(tax)},      {"discount", round2(discount)}, {"credit", round2(credit)},
            {"cancelled", cancelled},  {"flagship_bills", flagship},   {"by_mode", by_mode}};
}

// The kept totals of the day, unless a bill of the day has an amount they cannot hold exactly
// (text, a fraction of a paisa): then every bill is summed as above.
json day_sales(Db& db, int64_t company, int64_t branch, const std::string& date) {
    auto s = db.prepare(
        "SELECT bills, cancelled, flagship, odd, net, taxable, tax, discount, credit FROM sale_days WHERE company_id = ? "
        "AND branch_id = ? AND bill_date = ?");
    s.bind(1, company).bind(2, branch).bind(3, date);
    // Follows the column order of the query: three counts, the odd flag at index 3, then five
    // amounts in paise. A day without a row keeps the zeros, so it reads as a day without bills
    // and not as an odd one.
    int64_t figures[9] = {};
    if (s.step())
        for (int i = 0; i < 9; ++i) figures[i] = s.int64(i);
    if (figures[3] != 0) return summed_day_sales(db, company, branch, date);
    // Turns kept paise into rupees, 12345 into 123.45, so that both ways of summing answer in the
    // same unit.
    auto rupees_of = [](int64_t paise) { return round2(static_cast<double>(paise) / 100); };
    json by_mode = json::object();
    auto m = db.prepare("SELECT mode, payments, amount FROM sale_day_modes WHERE company_id = ? AND branch_id = ? AND bill_date = ?");
    m.bind(1, company).bind(2, branch).bind(3, date);
    // A mode whose payments have gone back to 0 is left out, as summed_day_sales has a row only
    // for a mode that was paid with.
    while (m.step())
        if (m.int64(1) != 0) by_mode[m.text(0)] = {{"count", m.int64(1)}, {"amount", rupees_of(m.int64(2))}};
    return {{"bills", figures[0]},           {"net", rupees_of(figures[4])},      {"taxable", rupees_of(figures[5])},
            {"tax", rupees_of(figures[6])},  {"discount", rupees_of(figures[7])}, {"credit", rupees_of(figures[8])},
            {"cancelled", figures[1]},       {"flagship_bills", figures[2]},      {"by_mode", by_mode}};
}

namespace {

// Groups the day's sales returns by refund mode, picked by their return date and not by when they
// were entered. A return without a refund mode counts as cash, and one without an amount still
// raises the count while adding 0.
json returns_summary(Db& db, int64_t company, int64_t branch, const std::string& date) {
    auto s = db.prepare(
        "SELECT json_extract(body, '$.refund_mode'), json_extract(body, '$.amount') FROM records WHERE collection = 'sales_returns' "
        "AND company_id = ? AND branch_id = ? AND json_extract(body, '$.return_date') = ?");
    s.bind(1, company).bind(2, branch).bind(3, date);
    json out = json::object();
    while (s.step()) add_to(out, s.is_null(0) ? "cash" : s.text(0), s.is_null(1) ? 0.0 : s.real(1));
    return out;
}

// The first instant of the shop's day `date`, as a stored instant's text.
std::string day_start_iso(const Clock& clock, const std::string& date) {
    // Noon UTC less 12 hours is midnight UTC of the date; taking off the zone's offset moves it to
    // the shop's midnight. With an offset of 19800 seconds (5:30 ahead), the day starts at 18:30
    // UTC of the day before.
    const auto noon = instant_of_iso(date + "T12:00:00Z");
    if (!noon) return date;
    int64_t t = *noon - 12 * 3600;
    t -= clock.zone().offset_at(t);
    return iso_time(t);
}

// Picks purchases by the instant they were created, not by their bill date, so a bill entered
// today for last week counts today. Cancelled ones are left out, and a missing status counts as
// not cancelled.
json purchases_summary(Db& db, const Clock& clock, int64_t company, int64_t branch, const std::string& date) {
    auto s = db.prepare(
        "SELECT count(*), sum(json_extract(body, '$.net_amount')), sum(json_extract(body, '$.paid_amount')) FROM records "
        "WHERE collection = 'purchases' AND company_id = ? AND branch_id = ? AND created_at >= ? AND created_at < ? "
        "AND coalesce(json_extract(body, '$.status'), '') <> 'cancelled'");
    // The range includes the day's first instant and stops before the next day's, so a purchase
    // made at midnight falls in one day only.
    s.bind(1, company).bind(2, branch).bind(3, day_start_iso(clock, date)).bind(4, day_start_iso(clock, add_days(date, 1)));
    // An aggregate without GROUP BY gives one row even when nothing matches; its sums are then
    // null, which the next line turns into 0.
    s.step();
    return {{"bills", s.int64(0)}, {"net", round2(s.is_null(1) ? 0 : s.real(1))}, {"paid", round2(s.is_null(2) ? 0 : s.real(2))}};
}

// Gives the date that locks the branch, or an empty text when no day is closed. Reopened rows do
// not count, so reopening the latest day moves the lock back to the closed day before it.
std::string last_closed_date(Db& db, int64_t company, int64_t branch) {
    auto s = db.prepare("SELECT max(business_date) FROM day_closings WHERE company_id = ? AND branch_id = ? AND status = 'closed'");
    s.bind(1, company).bind(2, branch);
    return s.step() && !s.is_null(0) ? s.text(0) : std::string();
}

struct DayCash {
    double opening = 0, in = 0, out = 0;
    // Opening 500, in 1200 and out 300 give 1400.
    double expected() const { return round2(opening + in - out); }
};

// The box at the start of the day is the cash ledger's balance before it (after a closing,
// the counted cash: the difference is booked); then the day's own cash movements.
DayCash day_cash(Db& db, int64_t company, int64_t branch, const std::string& date) {
    const DayLedgerCash ledger = day_ledger_cash(db, company, branch, date);
    DayCash cash;
    cash.opening = round2(ledger.opening);
    cash.in = round2(ledger.in);
    cash.out = round2(ledger.out);
    return cash;
}

// closing_row reads these columns by position, so a column added or moved here needs the same
// change there. The left join keeps closings whose user has no row; their closer is then null.
const char* kClosingColumns =
    "SELECT c.id, c.business_date, c.status, c.opening_cash, c.cash_in, c.cash_out, c.expected_cash, c.counted_cash, "
    "c.difference, c.denominations, c.notes, u.name, c.closed_at, c.reopen_reason, c.reopened_at FROM day_closings c "
    "LEFT JOIN users u ON u.id = c.closed_by";

json closing_row(Stmt& s) {
    json denominations = s.is_null(9) ? json::array() : json::parse(s.text(9), nullptr, false);
    // Missing, unreadable and empty counts all become an empty list. An object therefore means
    // that there are note counts, which is what the PDF route tests for.
    if (!denominations.is_object() || denominations.empty()) denominations = json::array();
    return {{"id", s.int64(0)},
            {"business_date", s.text(1)},
            {"status", s.text(2)},
            {"opening_cash", s.real(3)},
            {"cash_in", s.real(4)},
            {"cash_out", s.real(5)},
            {"expected_cash", s.real(6)},
            {"counted_cash", s.real(7)},
            {"difference", s.real(8)},
            {"denominations", denominations},
            {"notes", s.is_null(10) ? json() : json(s.text(10))},
            {"closer", s.is_null(11) ? json() : json{{"name", s.text(11)}}},
            {"closed_at", s.text(12)},
            {"reopen_reason", s.is_null(13) ? json() : json(s.text(13))},
            {"reopened_at", s.is_null(14) ? json() : json(s.text(14))}};
}

// Gives the day's row whether closed or reopened, or null when the day was never closed. The
// table's unique key allows one row at most.
json closing_of(Db& db, int64_t company, int64_t branch, const std::string& date) {
    auto s = db.prepare(std::string(kClosingColumns) + " WHERE c.company_id = ? AND c.branch_id = ? AND c.business_date = ?");
    s.bind(1, company).bind(2, branch).bind(3, date);
    return s.step() ? closing_row(s) : json();
}

// Company and branch are part of the condition, so the id of another branch's closing answers 404
// just like an id that does not exist.
json closing_by_id(Db& db, const Principal& who, int64_t id) {
    auto s = db.prepare(std::string(kClosingColumns) + " WHERE c.id = ? AND c.company_id = ? AND c.branch_id = ?");
    s.bind(1, id).bind(2, who.company_id).bind(3, who.branch_id);
    if (!s.step()) throw ApiError(404, "Not found.");
    return closing_row(s);
}

// Works from the records and books as they stand now, even for a closed day; the cash kept at the
// closing comes from the closing's own row instead.
json summary_of(Db& db, const Clock& clock, int64_t company, int64_t branch, const std::string& date) {
    const DayCash cash = day_cash(db, company, branch, date);
    return {{"sales", day_sales(db, company, branch, date)},
            {"returns", returns_summary(db, company, branch, date)},
            {"vouchers", day_vouchers(db, company, branch, date)},
            {"purchases", purchases_summary(db, clock, company, branch, date)},
            {"cash", {{"opening", cash.opening}, {"in", cash.in}, {"out", cash.out}, {"expected", cash.expected()}}}};
}

// A date that is left out means today, but a date sent empty is refused, since it fails the
// pattern.
std::string date_param(const Call& c, const std::string& today) {
    const std::string date = c.req.has_param("date") ? c.req.get_param_value("date") : today;
    if (!std::regex_match(date, kDayCloseDate) || !real_date(date)) throw invalid("date", "The date must be yyyy-mm-dd.");
    return date;
}

std::string day_close_money(double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// The counted cash of `denominations`: only values offered, whole counts of 0 or more.
double counted_by_notes(const json& denominations, const std::vector<double>& offered) {
    if (!denominations.is_object()) throw invalid("denominations", "Send the counts as an object of note value and count.");
    double counted = 0;
    // The keys are note values and the values are counts: {"500": 3, "100": 2} gives 1700. An
    // empty object passes and counts as 0.
    for (auto it = denominations.begin(); it != denominations.end(); ++it) {
        char* end = nullptr;
        const double value = std::strtod(it.key().c_str(), &end);
        // Keys are compared as numbers, so "500" and "500.0" both match 500. The whole key must be
        // used up, which refuses "500x"; the empty key needs its own test because strtod leaves
        // `end` on the terminator there.
        if (it.key().empty() || *end != '\0' || std::find(offered.begin(), offered.end(), value) == offered.end())
            throw invalid("denominations", "\"" + it.key() + "\" is not a note value counted here.");
        const json& c = it.value();
        // The type test stands first because get<double> throws on text. The floor comparison
        // refuses 2.5, and a count may go up to ten million.
        if (!c.is_number() || not_finite(c) || c.get<double>() < 0 || c.get<double>() != std::floor(c.get<double>()) ||
            c.get<double>() > 1e7)
            throw invalid("denominations", "The count of " + it.key() + " must be a whole number, 0 or more.");
        counted += value * c.get<double>();
    }
    return round2(counted);
}

}  // namespace

// Turns 2023-04-09 into 09/04/2023 for messages and the report. Shorter text is returned
// unchanged, since substr throws when it starts past the end; anything after the tenth character
// is dropped.
std::string day_text(const std::string& date) {
    if (date.size() < 10) return date;
    return date.substr(8, 2) + "/" + date.substr(5, 2) + "/" + date.substr(0, 4);
}

// The unique key over company, branch and date is what the ON CONFLICT clause of the closing route
// relies on; without it SQLite refuses that statement. The status check allows only the two words
// that the queries here write and compare.
std::vector<Migration> day_close_migrations() {
    return {{7323, "day closings", R"sql(
CREATE TABLE day_closings (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER NOT NULL,
  branch_id INTEGER NOT NULL,
  business_date TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('closed', 'reopened')),
  opening_cash REAL NOT NULL,
  cash_in REAL NOT NULL,
  cash_out REAL NOT NULL,
  expected_cash REAL NOT NULL,
  counted_cash REAL NOT NULL,
  difference REAL NOT NULL,
  denominations TEXT,
  notes TEXT,
  closed_by INTEGER,
  closed_at TEXT NOT NULL,
  reopen_reason TEXT,
  reopened_at TEXT,
  reopened_by INTEGER,
  voucher_id INTEGER,
  UNIQUE (company_id, branch_id, business_date)
);
)sql"}};
}

// Refuses `date` when it is on or before the branch's latest closed day, and reports the error
// under `field`. Days that were skipped are locked too: with the 10th and the 12th closed, the
// 11th is refused although it has no closing of its own.
void ensure_day_open(Db& db, int64_t company, int64_t branch, const std::string& date, const std::string& field) {
    const std::string last = last_closed_date(db, company, branch);
    if (!last.empty() && date <= last) throw invalid(field, day_text(date) + " is a closed day. Ask an admin to reopen it.");
}

void register_day_close(Router& router, Store& store, Clock clock) {
    router.get("/day-close", Access::rights(kViewers), [&store, clock](Call& c) {
        const std::string date = date_param(c, clock.now().today);
        return json{{"data", store.read([&](Db& db) {
                         const Principal& who = c.user();
                         const std::string last = last_closed_date(db, who.company_id, who.branch_id);
                         json view = {{"date", date},
                                      {"summary", summary_of(db, clock, who.company_id, who.branch_id, date)},
                                      {"closing", closing_of(db, who.company_id, who.branch_id, date)},
                                      {"last_closed_date", last.empty() ? json() : json(last)}};
                         // The member is present only when the company has a list of its own; the
                         // closing route falls back to the default list in the same case.
                         if (auto own = company_denominations(db, who.company_id)) view["denominations"] = *own;
                         return view;
                     })}};
    });

    router.post("/day-close", Access::rights(kClosers), [&store, clock](Call& c) {
        const json body = c.body();
        // Read once, so that the check against today, the closing time and the posting of the
        // difference all use the same instant.
        const ShopTime at = clock.now();
        const std::string date = sent_text(body, "date");
        if (!std::regex_match(date, kDayCloseDate) || !real_date(date)) throw invalid("date", "The date must be yyyy-mm-dd.");
        if (date > at.today) throw invalid("date", "A day after today cannot be closed.");
        const bool by_notes = body.contains("denominations") && !body["denominations"].is_null();
        const bool by_total = body.contains("counted_cash") && !body["counted_cash"].is_null();
        // Equal flags mean that both or neither were sent, and both cases are refused. A member
        // sent as null counts as not sent.
        if (by_notes == by_total) throw invalid("counted_cash", "Send either the note counts or the counted cash.");
        double counted_total = 0;
        if (by_total) {
            const json& v = body["counted_cash"];
            if (!v.is_number() || not_finite(v) || v.get<double>() < 0 || v.get<double>() > kMaxAmount)
                throw invalid("counted_cash", "The counted cash must be a number, 0 or more.");
            counted_total = round2(v.get<double>());
        }
        std::string notes;
        if (body.contains("notes") && !body["notes"].is_null()) {
            if (!body["notes"].is_string()) throw invalid("notes", "The notes must be text.");
            notes = trim_blanks(body["notes"].get<std::string>());
            if (notes.size() > 1000) throw invalid("notes", "The notes may have at most 1000 characters.");
        }
        const json closing = store.write([&](Db& db) {
            const Principal& who = c.user();
            // Looked up inside the write, next to the insert that depends on it. Closings must go
            // forward in time but may leave gaps: after the 10th the 12th can be closed, and the
            // 11th is then locked with it.
            const std::string last = last_closed_date(db, who.company_id, who.branch_id);
            if (!last.empty() && date <= last)
                throw invalid("date", date == last ? day_text(date) + " is already closed."
                                                   : "Days up to " + day_text(last) + " are closed; close a later day.");
            // Note counts can be checked only here because the offered values come from the
            // database. A refused count throws before anything is stored.
            const double counted = by_notes ? counted_by_notes(body["denominations"], company_denominations(db, who.company_id)
                                                                                          .value_or(default_denominations()))
                                            : counted_total;
            // The expected cash comes from the ledger at this moment and not from the request, so
            // the client cannot set it.
            const DayCash cash = day_cash(db, who.company_id, who.branch_id, date);
            const double expected = cash.expected();
            // Negative when cash is missing: 1380 counted against 1400 expected gives -20. A
            // surplus is positive.
            const double difference = round2(counted - expected);
            const std::string now = iso_time(at.t);
            // A conflict can only meet a reopened row, as a closed one was refused above. The row
            // is then updated in place and keeps its id, while its reopening reason and time stay
            // as a trace of the earlier reopening. The voucher_id is cleared, so the row does not
            // carry over the one from before.
            db.prepare(
                  "INSERT INTO day_closings(company_id, branch_id, business_date, status, opening_cash, cash_in, cash_out, "
                  "expected_cash, counted_cash, difference, denominations, notes, closed_by, closed_at) "
                  "VALUES (?, ?, ?, 'closed', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                  "ON CONFLICT(company_id, branch_id, business_date) DO UPDATE SET status = 'closed', "
                  "opening_cash = excluded.opening_cash, cash_in = excluded.cash_in, cash_out = excluded.cash_out, "
                  "expected_cash = excluded.expected_cash, counted_cash = excluded.counted_cash, difference = excluded.difference, "
                  "denominations = excluded.denominations, notes = excluded.notes, closed_by = excluded.closed_by, "
                  "closed_at = excluded.closed_at, voucher_id = NULL")
                .bind(1, who.company_id)
                .bind(2, who.branch_id)
                .bind(3, date)
                .bind(4, cash.opening)
                .bind(5, cash.in)
                .bind(6, cash.out)
                .bind(7, expected)
                .bind(8, counted)
                .bind(9, difference)
                .bind(10, by_notes ? SqlValue(to_text(body["denominations"])) : SqlValue(nullptr))
                .bind(11, notes.empty() ? SqlValue(nullptr) : SqlValue(notes))
                .bind(12, who.user_id)
                .bind(13, now)
                .run();
            // Reading the row back by its date gives the right id after an insert as well as after
            // an update; the last inserted id would not serve for an update. The posting needs
            // that id, so the row has to be stored first.
            json stored = closing_of(db, who.company_id, who.branch_id, date);
            post_day_difference(db, who, stored["id"].get<int64_t>(), date, difference, at);
            return stored;
        });
        c.status = 201;
        return json{{"data", closing}, {"message", "Day " + day_text(date) + " closed"}};
    });

    router.get("/day-closings", Access::rights(kViewers), [&store](Call& c) {
        int64_t per_page = 31;
        if (c.req.has_param("per_page")) {
            try {
                // stoll throws on text without a leading number and on numbers too large, and both
                // fall back to 31. The clamp below then turns 0 into 1 and 500 into 200.
                per_page = std::stoll(c.req.get_param_value("per_page"));
            } catch (const std::exception&) {
                per_page = 31;
            }
        }
        per_page = std::clamp<int64_t>(per_page, 1, 200);
        return json{{"data", store.read([&](Db& db) {
                         // Newest day first, so the limit drops the oldest. Reopened days are
                         // listed along with the closed ones.
                         auto s = db.prepare(std::string(kClosingColumns) +
                                             " WHERE c.company_id = ? AND c.branch_id = ? ORDER BY c.business_date DESC LIMIT ?");
                         s.bind(1, c.user().company_id).bind(2, c.user().branch_id).bind(3, per_page);
                         json rows = json::array();
                         while (s.step()) rows.push_back(closing_row(s));
                         return rows;
                     })}};
    });

    router.post("/day-closings/(\\d+)/reopen", Access::rights(kReopeners), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        const std::string reason = trim_blanks(sent_text(body, "reason"));
        if (reason.empty()) throw invalid("reason", "Give the reason for reopening the day.");
        if (reason.size() > 255) throw invalid("reason", "The reason may have at most 255 characters.");
        const ShopTime at = clock.now();
        const json closing = store.write([&](Db& db) {
            const Principal& who = c.user();
            const json closing = closing_by_id(db, who, id);
            // Also stops a second reopening of the same day, so its difference is not reversed
            // twice.
            if (closing["status"] != "closed") throw invalid("id", "This day is not closed.");
            // With the 10th and the 12th closed, reopening the 10th would not unlock it, because
            // the 12th would still cover it. Going back to an older day means reopening the later
            // ones first, one by one.
            if (closing["business_date"] != last_closed_date(db, who.company_id, who.branch_id))
                throw invalid("id", "Only the latest closed day can be reopened.");
            reverse_day_difference(db, who, id, at);
            // From here last_closed_date no longer sees this row, so the day accepts entries and
            // can be closed again. The cash figures of the closing stay in the row until then.
            db.prepare("UPDATE day_closings SET status = 'reopened', reopen_reason = ?, reopened_at = ?, reopened_by = ? WHERE id = ?")
                .bind(1, reason)
                .bind(2, iso_time(at.t))
                .bind(3, who.user_id)
                .bind(4, id)
                .run();
            return closing_by_id(db, who, id);
        });
        return json{{"data", closing}, {"message", "Day reopened"}};
    });

    router.get("/day-closings/(\\d+)/pdf", Access::rights(kViewers), [&store, clock](Call& c) {
        const int64_t id = c.id();
        // Filled inside the read below and used afterwards for the file name.
        std::string date;
        std::vector<std::string> lines = store.read([&](Db& db) {
            const Principal& who = c.user();
            const json closing = closing_by_id(db, who, id);
            date = closing["business_date"].get<std::string>().substr(0, 10);
            // The left join still finds the company when the branch has no record; the heading
            // then shows the shop name alone.
            auto s = db.prepare(
                "SELECT c.name, json_extract(b.body, '$.name') FROM companies c LEFT JOIN records b ON b.collection = 'branches' "
                "AND b.id = ? WHERE c.id = ?");
            s.bind(1, who.branch_id).bind(2, who.company_id);
            std::string shop, branch;
            if (s.step()) {
                shop = s.text(0);
                branch = s.is_null(1) ? std::string() : s.text(1);
            }
            // The sales lines of the report come from this fresh summary, while its cash lines
            // come from the stored closing. A later print can therefore show other sales beside
            // the same counted cash.
            const json summary = summary_of(db, clock, who.company_id, who.branch_id, date);
            const json& sales = summary["sales"];
            std::vector<std::string> out = {shop + (branch.empty() ? "" : " - " + branch), "DAY CLOSE REPORT " + day_text(date),
                                            "Status: " + closing["status"].get<std::string>(),
                                            "Bills: " + sales["bills"].dump() + "   Net sales: " + day_close_money(sales["net"].get<double>()),
                                            "Tax: " + day_close_money(sales["tax"].get<double>()) + "   Discount: " + day_close_money(sales["discount"].get<double>()),
                                            "Credit sales: " + day_close_money(sales["credit"].get<double>()) + "   Cancelled: " + sales["cancelled"].dump(),
                                            "Opening cash: " + day_close_money(closing["opening_cash"].get<double>()),
                                            "Cash in: " + day_close_money(closing["cash_in"].get<double>()),
                                            "Cash out: " + day_close_money(closing["cash_out"].get<double>()),
                                            "Expected cash: " + day_close_money(closing["expected_cash"].get<double>()),
                                            "Counted cash: " + day_close_money(closing["counted_cash"].get<double>()),
                                            "Difference: " + day_close_money(closing["difference"].get<double>())};
            // Notes counted as 0 are left out; a count of 3 under the key 500 prints as "Rs. 500 x
            // 3".
            if (closing["denominations"].is_object())
                for (auto it = closing["denominations"].begin(); it != closing["denominations"].end(); ++it)
                    if (it.value().is_number() && it.value().get<double>() > 0) out.push_back("Rs. " + it.key() + " x " + it.value().dump());
            if (closing["notes"].is_string()) out.push_back("Notes: " + closing["notes"].get<std::string>());
            if (closing["closer"].is_object()) out.push_back("Closed by " + closing["closer"]["name"].get<std::string>() + " at " +
                                                             closing["closed_at"].get<std::string>());
            out.push_back("Cashier ____________          Manager ____________");
            return out;
        });
        // With inline=1 in the request the flag is true; any other value, or none, passes false.
        c.res.set_header("Content-Disposition", content_disposition("day-close-" + date + ".pdf", c.req.get_param_value("inline") == "1"));
        c.res.set_content(text_pdf(lines), "application/pdf");
        // The PDF is already set as the response's content, so the handler has no JSON to give and
        // returns null.
        c.raw = true;
        return json();
    });
}

}  // namespace devserver
