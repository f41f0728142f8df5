/*
 * Lists the printable reports and runs one of them for a period, as JSON for the screen or as a
 * CSV download. A request passes the rights check, then its parameters are checked against the
 * shop's own records, and the branch for the report's key declares its columns and fills the rows.
 * The column list ties the steps together: its order matches the SELECT's results, its types
 * decide how values are read and rounded, and its total flags decide what is summed. A new report
 * therefore needs its columns and its SELECT kept in the same order. Checking and querying happen
 * inside one store read.
 */
#include "rules/report_printing.h"

#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <regex>

#include "rules/accounts.h"
#include "rules/dashboard.h"
#include "rules/documents.h"
#include "rules/input_checks.h"
#include "rules/reports.h"

namespace devserver {

namespace {

// Either right opens both routes; may_run() then decides report by report.
const std::vector<std::string> kReportPrintingReaders = {"reports.view", "reports.financial"};

struct ReportPrintingEntry {
    std::string key, label, group;
    json filters;
    bool financial = false;
};

// Parsed on the first call and kept, so the pointers report_printing_find_entry() hands out stay
// valid. A catalogue entry without key, label, group or filters throws here; a missing `financial`
// means false.
const std::vector<ReportPrintingEntry>& catalogue() {
    static const std::vector<ReportPrintingEntry> list = [] {
        std::vector<ReportPrintingEntry> out;
        for (const json& r : json::parse(sm_reports_json()))
            out.push_back({r.at("key"), r.at("label"), r.at("group"), r.at("filters"), r.value("financial", false)});
        return out;
    }();
    return list;
}

const ReportPrintingEntry* report_printing_find_entry(const std::string& key) {
    for (const ReportPrintingEntry& e : catalogue())
        if (e.key == key) return &e;
    return nullptr;
}

// A user with just "reports.view" sees the ordinary reports but is refused a financial one.
bool may_run(const Principal& who, const ReportPrintingEntry& e) {
    return e.financial ? who.can("reports.financial") : who.can_any(kReportPrintingReaders);
}

// The parameters of a run, checked.
struct Params {
    // `from` and `to` have no default here because theirs depend on the shop's current day;
    // read_params() fills them.
    std::string from, to, schedule = "H1", type = "customer";
    int64_t days = 90, limit = 50;
    double amount = 10000, rate = 18;
    // Unset means "do not narrow", and is bound as NULL in the queries that take the filter.
    std::optional<int64_t> supplier, customer, item, account;
    std::vector<int64_t> users;
};

const std::regex kIsoDay("^\\d{4}-\\d{2}-\\d{2}$");
// Nine digits at most, so std::stoll cannot overflow on a match, and neither signs nor spaces get
// through.
const std::regex kReportPrintingWhole("^\\d{1,9}$");
const std::regex kDecimal("^\\d{1,12}(\\.\\d{1,6})?$");

// The pattern alone accepts 2023-02-30, so the day is also passed through add_days() with 0 and
// has to come back unchanged.
bool report_printing_real_day(const std::string& d) { return std::regex_match(d, kIsoDay) && add_days(d, 0) == d; }

// All collections share the `records` table, so an id counts only together with its collection and
// company.
bool record_exists(Db& db, const char* collection, int64_t company, int64_t id) {
    auto s = db.prepare("SELECT 1 FROM records WHERE collection = ? AND company_id = ? AND id = ?");
    s.bind(1, std::string(collection)).bind(2, company).bind(3, id);
    return s.step();
}

// A table name cannot be bound as a value and is joined into the SQL; callers must pass fixed
// names, as they do here with "accounts" and "users".
bool row_exists(Db& db, const char* table, int64_t company, int64_t id) {
    auto s = db.prepare(std::string("SELECT 1 FROM ") + table + " WHERE company_id = ? AND id = ?");
    s.bind(1, company).bind(2, id);
    return s.step();
}

// Gathers the errors of all fields before throwing, so the form can mark them together. A
// parameter sent empty counts as given: an empty `from` is an error, not the default.
Params read_params(const httplib::Request& req, Db& db, const Principal& who, const std::string& today) {
    Params p;
    json errors = json::object();
    const auto fail = [&](const char* field, const std::string& message) { errors[field].push_back(message); };
    const auto given = [&](const char* name) { return req.has_param(name); };
    const auto value = [&](const char* name) { return req.get_param_value(name); };

    // The first day of the current month: "2024-05-17" is cut to "2024-05-" and gets "01".
    p.from = given("from") ? value("from") : today.substr(0, 8) + "01";
    p.to = given("to") ? value("to") : today;
    if (!report_printing_real_day(p.from)) fail("from", "The from date must be a date (yyyy-mm-dd).");
    if (!report_printing_real_day(p.to)) fail("to", "The to date must be a date (yyyy-mm-dd).");
    // Compared only when both dates are valid; in yyyy-mm-dd form the order of the texts is the
    // order of the days.
    if (errors.empty() && p.from > p.to) fail("to", "The to date must be on or after the from date.");

    // The pattern is tested first, so std::stoll never meets text it would throw on. `out` keeps
    // its default when the parameter is absent or refused.
    const auto whole = [&](const char* name, int64_t& out, int64_t lo, int64_t hi, const std::string& message) {
        if (!given(name)) return;
        const std::string v = value(name);
        if (!std::regex_match(v, kReportPrintingWhole) || std::stoll(v) < lo || std::stoll(v) > hi) return fail(name, message);
        out = std::stoll(v);
    };
    whole("days", p.days, 1, 3650, "The days must be a whole number from 1 to 3650.");
    whole("limit", p.limit, 1, 1000, "Top must be a whole number from 1 to 1000.");
    // There is no lower bound to test because the pattern has no minus sign. The upper one matters
    // for the rate: 100.5 fits the pattern and is refused here.
    const auto decimal = [&](const char* name, double& out, double hi, const std::string& message) {
        if (!given(name)) return;
        const std::string v = value(name);
        if (!std::regex_match(v, kDecimal) || std::stod(v) > hi) return fail(name, message);
        out = std::stod(v);
    };
    decimal("amount", p.amount, 1e12, "The amount must be a number of 0 or more.");
    decimal("rate", p.rate, 100, "The rate must be a number from 0 to 100.");

    if (given("schedule")) {
        p.schedule = value("schedule");
        // Compared exactly, so "h1" is refused here, although the query later ignores case.
        static const std::vector<std::string> schedules = {"H", "H1", "X", "G", "narcotic"};
        if (std::find(schedules.begin(), schedules.end(), p.schedule) == schedules.end())
            fail("schedule", "The schedule must be one of H, H1, X, G, narcotic.");
    }
    if (given("type")) {
        p.type = value("type");
        if (p.type != "customer" && p.type != "supplier") fail("type", "The type must be customer or supplier.");
    }

    // An id that belongs to another company gets the same message as one that does not exist.
    const auto own_id = [&](const char* name, std::optional<int64_t>& out, const std::function<bool(int64_t)>& exists,
                            const std::string& message) {
        if (!given(name)) return;
        const std::string v = value(name);
        if (!std::regex_match(v, kReportPrintingWhole) || !exists(std::stoll(v))) return fail(name, message);
        out = std::stoll(v);
    };
    const int64_t company = who.company_id;
    own_id("supplier_id", p.supplier, [&](int64_t id) { return record_exists(db, "suppliers", company, id); },
           "The supplier must be one of the shop's suppliers.");
    own_id("customer_id", p.customer, [&](int64_t id) { return record_exists(db, "customers", company, id); },
           "The patient must be one of the shop's customers.");
    own_id("item_id", p.item, [&](int64_t id) { return record_exists(db, "items", company, id); },
           "The item must be one of the shop's items.");
    own_id("account_id", p.account, [&](int64_t id) { return row_exists(db, "accounts", company, id); },
           "The account must be one of the shop's accounts.");

    const size_t count = req.get_param_value_count("users[]");
    if (count > 200) fail("users", "Choose at most 200 users.");
    // Too long a list is not looked up at all, which bounds the number of queries. The first bad
    // id ends the loop, so the message appears once; a repeated id is kept and makes no difference
    // to the IN test.
    for (size_t i = 0; i < count && count <= 200; ++i) {
        const std::string v = req.get_param_value("users[]", i);
        if (!std::regex_match(v, kReportPrintingWhole) || !row_exists(db, "users", company, std::stoll(v))) {
            fail("users", "Each user must be one of the shop's users.");
            break;
        }
        p.users.push_back(std::stoll(v));
    }
    // The main message is the first one of the first field in the object; the full map goes along
    // with it.
    if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
    return p;
}

// A result as the screen reads it.
struct Result {
    std::string title;
    json columns = json::array();
    json rows = json::array();
    json totals = json::object();
    std::string note;
    json hours;  // null, or the hour-wise list
    // Keys of the columns declared with `total`, for sum_totals().
    std::vector<std::string> summed;

    // The order of these calls is the order of the columns on screen and in the CSV, and the order
    // in which fill() reads the SELECT's results.
    void col(const std::string& key, const std::string& label, const std::string& type, bool total = false) {
        columns.push_back({{"key", key}, {"label", label}, {"type", type}});
        if (total) summed.push_back(key);
    }
};

// 12.346 becomes 12.35; exact halves go away from zero.
double report_printing_round2(double v) { return std::round(v * 100) / 100; }

using Binds = std::vector<std::pair<std::string, SqlValue>>;

// Runs `sql`, whose result columns follow the result's columns, with the named values bound.
void fill(Db& db, Result& r, const std::string& sql, const Binds& binds) {
    auto s = db.prepare(sql);
    for (const auto& [name, v] : binds) s.bind(name, v);
    while (s.step()) {
        json row = json::object();
        // Values are matched by position, not by name: a column added here without its expression
        // in the SELECT shifts every later value into the wrong key.
        for (size_t i = 0; i < r.columns.size(); ++i) {
            const std::string key = r.columns[i]["key"], type = r.columns[i]["type"];
            const int at = static_cast<int>(i);
            // NULL stays null whatever the column's type, so sum_totals() passes over it. Money is
            // rounded to two places, while plain numbers such as quantities are left as they are.
            if (s.is_null(at)) row[key] = nullptr;
            else if (type == "money") row[key] = report_printing_round2(s.real(at));
            else if (type == "number") row[key] = s.real(at);
            else row[key] = s.text(at);
        }
        r.rows.push_back(std::move(row));
    }
}

// Adds the values already rounded in the rows, so a printed total agrees with the printed lines.
// Every row must carry each summed key, if only as null, because looking up a missing key in a
// const object is not allowed. Without rows the totals are 0.
void sum_totals(Result& r) {
    for (const std::string& key : r.summed) {
        double sum = 0;
        for (const json& row : r.rows)
            if (row[key].is_number()) sum += row[key].get<double>();
        r.totals[key] = report_printing_round2(sum);
    }
}

// Takes the two arguments of json_extract as one piece of SQL text, such as "r.body, '$.cgst'". A
// missing member counts as 0, so it cannot turn a sum of several parts into NULL.
std::string report_printing_num(const std::string& path) { return "CAST(COALESCE(json_extract(" + path + "), 0) AS REAL)"; }

// For queries that call the bill record `r` and bind what bill_binds() returns. A NULL customer
// and an empty user list each switch their own filter off.
const std::string kBillsWhere = std::string(kFinalInvoices) +
                                " AND json_extract(r.body, '$.bill_date') BETWEEN :from AND :to"
                                " AND (:customer IS NULL OR json_extract(r.body, '$.customer_id') = :customer)"
                                " AND (:users = '[]' OR json_extract(r.body, '$.user_id') IN (SELECT value FROM json_each(:users)))";

Binds bill_binds(const Principal& who, const Params& p) {
    json users = json::array();
    // The ids travel as one JSON text, for example [3,7], which json_each unpacks; the SQL stays
    // the same for any number of users.
    for (int64_t id : p.users) users.push_back(id);
    return {{":company", who.company_id},
            {":branch", who.branch_id},
            {":from", p.from},
            {":to", p.to},
            {":customer", p.customer ? SqlValue(*p.customer) : SqlValue(nullptr)},
            {":users", users.dump()}};
}

std::string two_digits(int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Bills of the period by the shop's hour of day: [{hour, bills, amount, start_time, end_time}].
json hour_wise(Db& db, const Principal& who, const Params& p, const Clock& clock) {
    // Bills without a creation time are left out, so these counts can add up to less than the
    // daily rows.
    auto s = db.prepare("SELECT CAST(strftime('%s', json_extract(r.body, '$.created_at')) AS INTEGER), " +
                        report_printing_num("r.body, '$.net_amount'") + " FROM records r WHERE " + kBillsWhere +
                        " AND json_extract(r.body, '$.created_at') IS NOT NULL");
    for (const auto& [name, v] : bill_binds(who, p)) s.bind(name, v);
    struct Hour {
        int64_t bills = 0;
        double amount = 0;
        // Both start outside the day's seconds 0 to 86399, so the first bill of the hour sets them
        // both.
        int64_t first = 86400, last = -1;
    };
    // Ordered by hour; an hour without bills has no entry.
    std::map<int64_t, Hour> by_hour;
    while (s.step()) {
        const int64_t t = s.int64(0);
        // The second of the shop's day. With an offset of 19800 (+5:30), 19:00 UTC is 68400 +
        // 19800 = 88200, which wraps to 1800, or 00:30. Adding 86400 before the second remainder
        // keeps the result from being negative.
        const int64_t local = ((t + clock.zone().offset_at(t)) % 86400 + 86400) % 86400;
        Hour& h = by_hour[local / 3600];
        h.bills += 1;
        h.amount += s.real(1);
        h.first = std::min(h.first, local);
        h.last = std::max(h.last, local);
    }
    json out = json::array();
    // 34500 gives 09:35; seconds are cut off, not rounded.
    const auto clock_text = [](int64_t sec) { return two_digits(sec / 3600) + ":" + two_digits(sec / 60 % 60); };
    for (const auto& [hour, h] : by_hour)
        out.push_back({{"hour", hour},
                       {"bills", h.bills},
                       {"amount", report_printing_round2(h.amount)},
                       {"start_time", clock_text(h.first)},
                       {"end_time", clock_text(h.last)}});
    return out;
}

// Each party account of a type with its balance on a day (positive: owed to the shop for
// customers, owed by the shop for suppliers).
void party_balances(Db& db, Result& r, const Principal& who, const std::string& type, const std::string& to,
                    std::optional<int64_t> party, double rate = -1) {
    // The opening balance plus debits less credits up to and including :to. COALESCE keeps an
    // account without entries at its opening balance instead of NULL.
    auto s = db.prepare(
        "SELECT a.name, a.opening_balance + COALESCE((SELECT SUM(l.debit - l.credit) FROM voucher_lines l WHERE "
        "l.account_id = a.id AND l.entry_date <= :to), 0) FROM accounts a WHERE a.company_id = :company AND "
        "a.party_type = :type AND (:party IS NULL OR a.party_id = :party) ORDER BY a.name COLLATE NOCASE, a.id");
    s.bind(":company", who.company_id).bind(":to", to).bind(":type", type).bind(":party", party ? SqlValue(*party) : SqlValue(nullptr));
    while (s.step()) {
        // Balances are debit-positive, so a supplier the shop owes 500 stands at -500 and is shown
        // as 500. An advance paid to a supplier comes out negative.
        const int64_t balance = type == "customer" ? s.int64(1) : -s.int64(1);
        if (balance == 0) continue;
        json row = {{"party", s.text(0)}, {"balance", rupees(balance)}};
        // The default rate of -1 means no interest member at all, whereas a rate of 0 gives
        // interest of 0. A balance of 12000 at 18 gives 2160.
        if (rate >= 0) row["interest"] = report_printing_round2(rupees(balance) * rate / 100);
        r.rows.push_back(std::move(row));
    }
}

// For queries that call the purchase `p` and bind :company; a purchase whose supplier is not found
// shows "-".
const std::string kSupplierName =
    "COALESCE((SELECT json_extract(s.body, '$.name') FROM records s WHERE s.collection = 'suppliers' AND "
    "s.company_id = :company AND s.id = json_extract(p.body, '$.supplier_id')), '-')";
// A purchase without a status counts as final. Both end days are included.
const std::string kPurchasesWhere =
    "p.collection = 'purchases' AND p.company_id = :company AND p.branch_id = :branch AND "
    "COALESCE(json_extract(p.body, '$.status'), 'final') != 'cancelled' AND json_extract(p.body, '$.invoice_date') "
    "BETWEEN :from AND :to";

// Sale lines of the period's bills: date, bill, patient, then `columns`.
std::string sale_lines_sql(const std::string& columns, const std::string& extra_where) {
    // json_each gives one row per item of a bill, and li.key keeps the items in the bill's order.
    // `columns` must match what the caller declares after bill_columns(), `extra_where` must begin
    // with " AND", and any name it uses must be bound by the caller.
    return "SELECT json_extract(r.body, '$.bill_date'), json_extract(r.body, '$.invoice_no'), "
           "COALESCE(json_extract(r.body, '$.customer_name'), ''), " + columns +
           " FROM records r, json_each(r.body, '$.items') li WHERE " + kBillsWhere + extra_where +
           " ORDER BY json_extract(r.body, '$.bill_date'), r.id, li.key";
}

// The first columns of a report by bill, as `sale_lines_sql` answers them.
void bill_columns(Result& r) {
    r.col("bill_date", "Date", "date");
    r.col("invoice_no", "Bill No", "text");
    r.col("customer", "Patient", "text");
}

// Returns false when no branch handles the key, and the route then adds a note. The caller has
// already checked the right to the report.
bool compute(Db& db, Result& r, const std::string& key, const Principal& who, const Params& p, const std::string& today,
             const Clock& clock) {
    // Shared by the reports on bills; some branches add a name of their own, and the others build
    // their own lists.
    Binds binds = bill_binds(who, p);
    if (key == "sales-register") {
        bill_columns(r);
        r.col("taxable", "Taxable", "money", true);
        // The sum of cgst, sgst and igst, each taken as 0 when the bill lacks it.
        r.col("tax", "GST", "money", true);
        r.col("net", "Net", "money", true);
        fill(db, r,
             "SELECT json_extract(r.body, '$.bill_date'), json_extract(r.body, '$.invoice_no'), "
             "COALESCE(json_extract(r.body, '$.customer_name'), ''), " + report_printing_num("r.body, '$.taxable_amount'") + ", " +
                 report_printing_num("r.body, '$.cgst'") + " + " + report_printing_num("r.body, '$.sgst'") + " + " + report_printing_num("r.body, '$.igst'") + ", " +
                 report_printing_num("r.body, '$.net_amount'") + " FROM records r WHERE " + kBillsWhere +
                 " ORDER BY json_extract(r.body, '$.bill_date'), r.id",
             binds);
    } else if (key == "daily-sales-report") {
        r.col("bill_date", "Date", "date");
        r.col("bills", "Bills", "number", true);
        r.col("amount", "Amount", "money", true);
        // One row per day that has bills; days without any are absent, not zero.
        fill(db, r,
             "SELECT json_extract(r.body, '$.bill_date') AS day, COUNT(*), SUM(" + report_printing_num("r.body, '$.net_amount'") +
                 ") FROM records r WHERE " + kBillsWhere + " GROUP BY day ORDER BY day",
             binds);
        // Set for this report alone, so `hours` is missing from the JSON of the others.
        r.hours = hour_wise(db, who, p, clock);
    } else if (key == "sales-report-detailed") {
        bill_columns(r);
        r.col("doctor", "Doctor", "text");
        r.col("item", "Item", "text");
        r.col("batch_no", "Batch", "text");
        r.col("qty", "Qty", "number", true);
        // Not totalled, since a sum of unit rates would mean nothing.
        r.col("rate", "Rate", "money");
        r.col("amount", "Amount", "money", true);
        fill(db, r,
             sale_lines_sql("COALESCE(json_extract(r.body, '$.doctor_name'), ''), json_extract(li.value, '$.item_name'), "
                            "json_extract(li.value, '$.batch_no'), " + report_printing_num("li.value, '$.quantity'") + ", " +
                                report_printing_num("li.value, '$.rate'") + ", " + report_printing_num("li.value, '$.amount'"),
                            ""),
             binds);
    } else if (key == "itemwise-sales-details") {
        bill_columns(r);
        r.col("item", "Item", "text");
        r.col("batch_no", "Batch", "text");
        r.col("qty", "Qty", "number", true);
        r.col("amount", "Amount", "money", true);
        // Bound for the extra condition below; NULL lists every item.
        binds.push_back({":item", p.item ? SqlValue(*p.item) : SqlValue(nullptr)});
        fill(db, r,
             sale_lines_sql("json_extract(li.value, '$.item_name'), json_extract(li.value, '$.batch_no'), " +
                                report_printing_num("li.value, '$.quantity'") + ", " + report_printing_num("li.value, '$.amount'"),
                            " AND (:item IS NULL OR json_extract(li.value, '$.item_id') = :item)"),
             binds);
    } else if (key == "userwise-sales-report") {
        r.col("user", "User", "text");
        r.col("bills", "Bills", "number", true);
        r.col("amount", "Amount", "money", true);
        // Grouped by user id and not by name, so two users with the same name keep separate rows.
        // The largest amount comes first.
        fill(db, r,
             "SELECT COALESCE(json_extract(r.body, '$.creator.name'), '-') AS name, COUNT(*), SUM(" +
                 report_printing_num("r.body, '$.net_amount'") + ") FROM records r WHERE " + kBillsWhere +
                 " GROUP BY json_extract(r.body, '$.user_id') ORDER BY 3 DESC, name",
             binds);
    } else if (key == "payment-mode-summary") {
        r.col("mode", "Mode", "text");
        r.col("total", "Amount", "money", true);
        // These rows are not read through fill(), so they have to come with the keys `mode` and
        // `total` declared above. Only the period is passed on: customer and user filters do not
        // narrow this report.
        r.rows = payment_mode_totals(db, who, p.from, p.to);
    } else if (key == "top-item-sales-qnty-value") {
        r.col("item", "Item", "text");
        r.col("qty", "Qty", "number", true);
        r.col("amount", "Amount", "money", true);
        binds.push_back({":limit", p.limit});
        // Grouped by item id; if an item was sold under several names, MAX picks the
        // alphabetically last. The limit applies after sorting by amount, and the totals cover the
        // listed rows alone.
        fill(db, r,
             "SELECT MAX(json_extract(li.value, '$.item_name')), SUM(" + report_printing_num("li.value, '$.quantity'") + "), SUM(" +
                 report_printing_num("li.value, '$.amount'") + ") AS amount FROM records r, json_each(r.body, '$.items') li WHERE " +
                 kBillsWhere + " GROUP BY json_extract(li.value, '$.item_id') ORDER BY amount DESC LIMIT :limit",
             binds);
    } else if (key == "schedule-register-sales") {
        bill_columns(r);
        r.col("doctor", "Doctor", "text");
        r.col("item", "Item", "text");
        r.col("batch_no", "Batch", "text");
        r.col("qty", "Qty", "number", true);
        binds.push_back({":schedule", p.schedule});
        // The schedule comes from the item's record as it is now, not from the bill, so changing
        // an item's schedule also changes this register for past periods. Items without a schedule
        // drop out, because NULL equals nothing.
        fill(db, r,
             sale_lines_sql("COALESCE(json_extract(r.body, '$.doctor_name'), ''), json_extract(li.value, '$.item_name'), "
                            "json_extract(li.value, '$.batch_no'), " + report_printing_num("li.value, '$.quantity'"),
                            " AND lower((SELECT json_extract(i.body, '$.schedule') FROM records i WHERE i.collection = "
                            "'items' AND i.company_id = :company AND i.id = json_extract(li.value, '$.item_id'))) = "
                            "lower(:schedule)"),
             binds);
    } else if (key == "purchase-register" || key == "purchase-over-amount") {
        // Two reports share this query. `over` removes the taxable and GST columns both here and
        // from the SELECT, and the two places must agree or the values shift.
        const bool over = key == "purchase-over-amount";
        r.col("invoice_date", "Date", "date");
        r.col("entry_no", "Entry", "text");
        r.col("invoice_no", "Invoice", "text");
        r.col("supplier", "Supplier", "text");
        if (!over) {
            r.col("taxable", "Taxable", "money", true);
            r.col("tax", "GST", "money", true);
        }
        r.col("net", "Net", "money", true);
        // Used both as a column and in the condition. The comparison is strict: at the default
        // amount, a purchase of exactly 10000 is not listed.
        const std::string net = report_printing_num("p.body, '$.net_amount'");
        fill(db, r,
             "SELECT json_extract(p.body, '$.invoice_date'), json_extract(p.body, '$.entry_no'), "
             "json_extract(p.body, '$.invoice_no'), " + kSupplierName + ", " +
                 (over ? "" : report_printing_num("p.body, '$.taxable_amount'") + ", " + report_printing_num("p.body, '$.cgst'") + " + " +
                                  report_printing_num("p.body, '$.sgst'") + " + " + report_printing_num("p.body, '$.igst'") + ", ") +
                 net + " FROM records p WHERE " + kPurchasesWhere +
                 " AND (:supplier IS NULL OR json_extract(p.body, '$.supplier_id') = :supplier)" +
                 (over ? " AND " + net + " > :amount" : "") + " ORDER BY json_extract(p.body, '$.invoice_date'), p.id",
             {{":company", who.company_id},
              {":branch", who.branch_id},
              {":from", p.from},
              {":to", p.to},
              {":supplier", p.supplier ? SqlValue(*p.supplier) : SqlValue(nullptr)},
              {":amount", p.amount}});
    } else if (key == "list-of-items-expiring") {
        r.col("item", "Item", "text");
        r.col("batch_no", "Batch", "text");
        r.col("expiry_date", "Expiry", "date");
        r.col("quantity", "Qty", "number", true);
        r.col("value", "Value", "money", true);
        const std::string qty = report_printing_num("b.body, '$.quantity'");
        // The effective rate if the batch has one, else the purchase rate, else 0, which gives a
        // batch without any rate a value of 0.
        const std::string rate =
            "COALESCE(CAST(json_extract(b.body, '$.effective_rate') AS REAL), CAST(json_extract(b.body, '$.purchase_rate') "
            "AS REAL), 0)";
        // :until is today plus the chosen days. There is no lower limit, so batches that have
        // already expired and still have stock are listed too. The report's period plays no part.
        fill(db, r,
             "SELECT COALESCE((SELECT json_extract(i.body, '$.name') FROM records i WHERE i.collection = 'items' AND "
             "i.company_id = :company AND i.id = json_extract(b.body, '$.item_id')), '-'), json_extract(b.body, "
             "'$.batch_no'), json_extract(b.body, '$.expiry_date'), " + qty + ", " + qty + " * " + rate +
                 " FROM records b WHERE b.collection = 'batches' AND b.company_id = :company AND b.branch_id = :branch "
                 "AND " + qty + " > 0 AND " + sellable_until_sql("json_extract(b.body, '$.expiry_date')") + " <= :until "
                 "ORDER BY json_extract(b.body, '$.expiry_date'), b.id",
             {{":company", who.company_id}, {":branch", who.branch_id}, {":until", add_days(today, p.days)}});
    } else if (key == "patient-master" || key == "supplier-master") {
        // The third column's key is also the name of the member read from the record. None of the
        // run's parameters apply to these lists.
        const bool patients = key == "patient-master";
        r.col("name", patients ? "Patient" : "Supplier", "text");
        r.col("phone", "Phone", "text");
        r.col(patients ? "address" : "gstin", patients ? "Address" : "GSTIN", "text");
        fill(db, r,
             std::string("SELECT json_extract(body, '$.name'), COALESCE(json_extract(body, '$.phone'), ''), "
                         "COALESCE(json_extract(body, '$.") + (patients ? "address" : "gstin") +
                 "'), '') FROM records WHERE collection = :collection AND company_id = :company ORDER BY "
                 "json_extract(body, '$.name') COLLATE NOCASE, id",
             {{":company", who.company_id}, {":collection", std::string(patients ? "customers" : "suppliers")}});
    } else if (key == "patient-outstanding" || key == "supplierwise-outstanding-payable-as-on") {
        const bool patients = key == "patient-outstanding";
        r.col("party", patients ? "Patient" : "Supplier", "text");
        r.col("balance", patients ? "Outstanding" : "Payable", "money", true);
        // Balances as on `to`; `from` is not used. Only the filter for the matching kind of party
        // is passed on.
        party_balances(db, r, who, patients ? "customer" : "supplier", p.to, patients ? p.customer : p.supplier);
    } else if (key == "interest-calculation") {
        r.col("party", p.type == "customer" ? "Patient" : "Supplier", "text");
        r.col("balance", "Balance", "money", true);
        r.col("interest", "Interest", "money", true);
        // No party is passed, so a customer or supplier filter has no effect here. A checked rate
        // is never negative, so each row gets its `interest`.
        party_balances(db, r, who, p.type, p.to, std::nullopt, p.rate);
        r.note = "Interest for one year at the rate given on each balance as on the date.";
    } else if (key == "trial-balance") {
        r.col("code", "Code", "text");
        r.col("account", "Account", "text");
        r.col("debit", "Debit", "money", true);
        r.col("credit", "Credit", "money", true);
        // As on `to`, with the opening balance included. Group accounts are left out.
        auto s = db.prepare(
            "SELECT a.code, a.name, a.opening_balance + COALESCE((SELECT SUM(l.debit - l.credit) FROM voucher_lines l "
            "WHERE l.account_id = a.id AND l.entry_date <= :to), 0) FROM accounts a WHERE a.company_id = :company AND "
            "a.is_group = 0 ORDER BY a.code");
        s.bind(":company", who.company_id).bind(":to", p.to);
        while (s.step()) {
            const int64_t b = s.int64(2);
            if (b == 0) continue;
            // One signed balance is split over two columns: -500 puts rupees(500) under credit and
            // 0.0 under debit.
            r.rows.push_back(
                {{"code", s.text(0)}, {"account", s.text(1)}, {"debit", b > 0 ? rupees(b) : 0.0}, {"credit", b < 0 ? rupees(-b) : 0.0}});
        }
    } else if (key == "ledger") {
        r.col("entry_date", "Date", "date");
        r.col("voucher_no", "Voucher", "text");
        r.col("voucher_type", "Type", "text");
        r.col("narration", "Narration", "text");
        r.col("debit", "Debit", "money", true);
        r.col("credit", "Credit", "money", true);
        // Not totalled, because it is a running figure.
        r.col("balance", "Balance (Dr)", "money");
        if (!p.account) {
            r.note = "Choose an account and press Generate.";
            // Counts as computed, so the screen still gets the columns, with totals of 0 and this
            // note.
            return true;
        }
        // Takes entries before `from`, while the list below takes `from` to `to` inclusive, so an
        // entry on the first day is counted once.
        auto opening = db.prepare(
            "SELECT a.opening_balance + COALESCE((SELECT SUM(l.debit - l.credit) FROM voucher_lines l WHERE l.account_id "
            "= a.id AND l.entry_date < :from), 0) FROM accounts a WHERE a.id = :account AND a.company_id = :company");
        opening.bind(":from", p.from).bind(":account", *p.account).bind(":company", who.company_id);
        int64_t balance = opening.step() ? opening.int64(0) : 0;
        // Debit and credit are null, so the carried-over amount does not enter the totals for the
        // period.
        r.rows.push_back({{"entry_date", p.from}, {"voucher_no", ""}, {"voucher_type", ""}, {"narration", "Opening balance"},
                          {"debit", nullptr}, {"credit", nullptr}, {"balance", rupees(balance)}});
        auto s = db.prepare(
            "SELECT l.entry_date, v.voucher_no, v.voucher_type, COALESCE(l.narration, v.narration, ''), l.debit, l.credit "
            "FROM voucher_lines l JOIN vouchers v ON v.id = l.voucher_id WHERE l.account_id = :account AND v.company_id = "
            ":company AND l.entry_date BETWEEN :from AND :to ORDER BY l.entry_date, l.voucher_id, l.id");
        s.bind(":account", *p.account).bind(":company", who.company_id).bind(":from", p.from).bind(":to", p.to);
        while (s.step()) {
            // An opening balance of 1000, then a debit of 300 and a credit of 50, gives 1250. The
            // sum is kept in the stored whole units and converted for display, so rounding does
            // not build up. It follows the query's order, which the voucher and line ids fix
            // within a day.
            balance += s.int64(4) - s.int64(5);
            r.rows.push_back({{"entry_date", s.text(0)}, {"voucher_no", s.text(1)}, {"voucher_type", s.text(2)},
                              {"narration", s.text(3)}, {"debit", rupees(s.int64(4))}, {"credit", rupees(s.int64(5))},
                              {"balance", rupees(balance)}});
        }
    } else {
        return false;
    }
    return true;
}

// `note` and `hours` are left out when unset, not sent as empty values.
json result_json(const std::string& key, const Result& r) {
    json out = {{"key", key}, {"title", r.title}, {"columns", r.columns}, {"rows", r.rows}, {"totals", r.totals}};
    if (!r.note.empty()) out["note"] = r.note;
    if (!r.hours.is_null()) out["hours"] = r.hours;
    return out;
}

std::string result_csv(const Result& r) {
    // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding.
    std::string out = "\xEF\xBB\xBF";
    std::string line;
    for (const json& c : r.columns) line += (line.empty() ? "" : ",") + report_csv_cell(c["label"]);
    out += line + "\r\n";
    // Only the rows are written; totals, note and hours appear in the JSON alone.
    for (const json& row : r.rows) {
        line.clear();
        // The comma goes by index, since a first cell may be empty text and must still be followed
        // by one.
        for (size_t i = 0; i < r.columns.size(); ++i)
            line += (i ? "," : "") + report_csv_cell(report_cell_text(row.value(r.columns[i]["key"].get<std::string>(), json()),
                                                               r.columns[i]["type"]));
        out += line + "\r\n";
    }
    return out;
}

}  // namespace

void register_report_printing(Router& router, Store& store, Clock clock) {
    // Lists just the reports this user may run, so the screen does not offer one that the route
    // below would refuse.
    router.get("/samarth-reports", Access::rights(kReportPrintingReaders), [](Call& c) {
        json list = json::array();
        for (const ReportPrintingEntry& e : catalogue())
            if (may_run(c.user(), e))
                list.push_back({{"key", e.key}, {"label", e.label}, {"group", e.group}, {"filters", e.filters}});
        return json{{"data", list}};
    });
    // `store` is held by reference and must outlive the router; the clock is copied.
    router.get("/samarth-reports/([a-z0-9-]+)", Access::rights(kReportPrintingReaders), [&store, clock](Call& c) {
        const std::string key = c.req.matches[1];
        const ReportPrintingEntry* entry = report_printing_find_entry(key);
        if (!entry) throw ApiError(404, "No such report.");
        if (!may_run(c.user(), *entry)) throw ApiError(403, "You do not have permission to view this report.");
        const std::string format = c.req.get_param_value("format");
        if (!format.empty() && format != "csv" && format != "json") throw invalid("format", "The format must be csv or json.");
        // Read once, so the default dates and the expiry limit rest on the same day even if
        // midnight passes during the run.
        const ShopTime at = clock.now();
        Result result = store.read([&](Db& db) {
            const Params p = read_params(c.req, db, c.user(), at.today);
            Result r;
            r.title = entry->label;
            // Totals are summed only for a computed report; otherwise the answer is the title,
            // empty lists and a note.
            if (compute(db, r, key, c.user(), p, at.today, clock)) sum_totals(r);
            else r.note = "Not computed by the development server.";
            return r;
        });
        if (format == "csv") {
            // The route's pattern limits the key to lower-case letters, digits and hyphens, so it
            // can serve as a file name.
            c.res.set_header("Content-Disposition", content_disposition(key + ".csv", false));
            c.res.set_content(result_csv(result), "text/csv; charset=utf-8");
            // The body is already in the response, so null is returned in place of JSON data.
            c.raw = true;
            return json();
        }
        return json{{"data", result_json(key, result)}};
    });
}

}  // namespace devserver
