/*
 * Answers a fixed set of sales, purchase, stock and account reports as JSON, one page of JSON, CSV
 * or PDF. A request's rights and filters are checked first; then reports_compute sets the title
 * and columns and either fills the rows itself or leaves a RowQuery, which is read whole or handed
 * to report_page. Column order ties the parts together: the SQL must return its values in that
 * order, and the JSON, CSV and PDF writers follow it. The migrations at the end keep daily sales
 * sums by triggers, and a paged sales register takes its totals from them, so those expressions
 * must count and round as the register's rows do.
 */
#include "rules/reports.h"

#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <regex>

#include "collections.h"
#include "rules/accounts.h"
#include "rules/dashboard.h"
#include "rules/documents.h"
#include "rules/final_invoices.h"

namespace devserver {

namespace {

// Both routes are registered with these rights. Because the list also names reports.view,
// check_right tests the four reports of the books again.
const std::vector<std::string> kReportReaders = {"reports.view", "reports.financial"};
const std::vector<std::string> kFinancialReaders = {"reports.financial"};
// The keys for which check_right demands reports.financial. A new report of the books has to be
// added here, or the route's wider list is its only guard.
const std::vector<std::string> kFinancial = {"day-book", "trial-balance", "profit-loss", "balance-sheet"};
// Checks the shape alone: 2024-13-45 passes, so reports_real_day also tests the calendar.
const std::regex kReportsIsoDay("^\\d{4}-\\d{2}-\\d{2}$");

// The key names the cell in each JSON row and is what a paged read sorts by. The type steers
// reading and printing: money is rounded to two decimals, number stays a real, and date and text
// are both read as text.
struct Column {
    std::string key, label, type;  // type: money, number, date, text
    // Marks a column to be summed. If a report has a kept_totals query, setting or clearing this
    // flag changes how many sums that query must answer, and in which order.
    bool total = false;
};

using Binds = std::vector<std::pair<std::string, SqlValue>>;

// The query of a report whose rows grow with the shop's history (one row per bill, line,
// voucher or batch): read whole, or a page at a time with its totals over the whole period
// added up by the database.
struct RowQuery {
    // Looked up by column position in the search, the totals and the page's SELECT, so there must
    // be exactly one expression for each column.
    std::vector<std::string> values;  // each column's expression, in column order
    // Has to end inside its WHERE clause, since a search is appended as " AND (…)".
    std::string from;                 // "FROM … WHERE …" of the period's rows
    // Without a unique last key, rows of the same date could change places between two reads, and
    // a row could show up on two pages or on none.
    std::string order;                // the report's own order, ending on a unique key
    Binds binds;
    // Optional: a query of kept figures answering the period's row count, then each total
    // column's sum (money in paise), in column order; without it they are added up from `from`.
    std::string kept_totals;
};

// A report comes in two forms: rows already filled, or a query still to be run. Totals come from
// add_totals for whole reads, from period_totals for pages, or from the branch itself where a
// plain sum would mean nothing.
struct Report {
    std::string title;
    std::vector<Column> columns;
    json rows = json::array();
    json totals = json::object();
    // Empty for grouped and computed reports; a request for a page of one of those is refused.
    std::optional<RowQuery> query;
};

// What a paged read asks for: the page, its size, a sort on one of the report's columns (by its
// key; empty for the report's own order), its direction and a text the rows must contain.
struct PageAsk {
    // Counted from 1, so the first page has offset 0.
    int64_t page = 1;
    int64_t per_page = 25;
    std::string sort;
    bool desc = false;
    std::string search;
};

// The dates stay text: in yyyy-mm-dd form, text order is date order, both here and in the SQL's
// BETWEEN. All four values are checked for every report, including those that do not use them.
struct Filters {
    std::string from, to, type, schedule;
};

// The pattern is tested first, so add_days is given only text of the right shape. A day such as
// 2024-02-30 has the shape but must also come back from add_days unchanged to be accepted.
bool reports_real_day(const std::string& d) { return std::regex_match(d, kReportsIsoDay) && add_days(d, 0) == d; }

// A missing parameter takes its default, but one sent empty does not: "from=" fails as a bad date.
// A from date sent alone is compared with today, so a future one is refused.
Filters read_filters(const httplib::Request& req, const std::string& today) {
    Filters f;
    // The first eight characters keep the year, the month and both dashes: 2024-05-17 gives
    // 2024-05- and so 2024-05-01.
    f.from = req.has_param("from") ? req.get_param_value("from") : today.substr(0, 8) + "01";
    f.to = req.has_param("to") ? req.get_param_value("to") : today;
    f.type = req.has_param("type") ? req.get_param_value("type") : "customer";
    f.schedule = req.has_param("schedule") ? req.get_param_value("schedule") : "H1";
    json errors = json::object();
    if (!reports_real_day(f.from)) errors["from"].push_back("The from date must be a date (yyyy-mm-dd).");
    if (!reports_real_day(f.to)) errors["to"].push_back("The to date must be a date (yyyy-mm-dd).");
    // Compared only when both dates passed, because text order means nothing for malformed dates.
    if (errors.empty() && f.from > f.to) errors["to"].push_back("The to date must be on or after the from date.");
    if (f.type != "customer" && f.type != "supplier") errors["type"].push_back("The party type must be customer or supplier.");
    if (f.schedule != "H1" && f.schedule != "H" && f.schedule != "X" && f.schedule != "narcotic")
        errors["schedule"].push_back("The schedule must be one of H1, H, X, narcotic.");
    // push_back on a missing member turns it into an array, so front() is the first message of the
    // first failing field. The whole object goes along, so that several bad fields are reported at
    // once.
    if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
    return f;
}

// Rounds to two decimals, halves away from zero: 12.346 gives 12.35.
double reports_round2(double v) { return std::round(v * 100) / 100; }

// Runs `sql` (its result columns in the report's column order) with the named values bound.
void reports_fill(Db& db, Report& r, const std::string& sql, const std::vector<std::pair<std::string, SqlValue>>& binds) {
    auto s = db.prepare(sql);
    for (const auto& [name, value] : binds) s.bind(name, value);
    while (s.step()) {
        json row = json::object();
        // Result column i belongs to report column i. A SELECT in another order would put values
        // under the wrong heading without any error.
        for (size_t i = 0; i < r.columns.size(); ++i) {
            const Column& c = r.columns[i];
            const int col = static_cast<int>(i);
            // A database NULL stays null in the JSON, apart from an empty text or a zero;
            // add_totals skips it and the CSV shows an empty cell.
            if (s.is_null(col)) row[c.key] = nullptr;
            else if (c.type == "money") row[c.key] = reports_round2(s.real(col));
            else if (c.type == "number") row[c.key] = s.real(col);
            else row[c.key] = s.text(col);
        }
        r.rows.push_back(std::move(row));
    }
}

// Adds the cells as already rounded, so the total agrees with the printed rows: three amounts of
// 0.333 are shown as 0.33 and total 0.99. With no rows each total column gets 0. Totals set
// earlier by a report without total columns are left as they are.
void add_totals(Report& r) {
    for (const Column& c : r.columns) {
        if (!c.total) continue;
        double sum = 0;
        // The row is const here, and reading an absent member of a const json is undefined, so
        // rows built by hand must hold a member for each total column. A null cell is skipped.
        for (const json& row : r.rows)
            if (row[c.key].is_number()) sum += row[c.key].get<double>();
        r.totals[c.key] = c.type == "money" ? reports_round2(sum) : sum;
    }
}

// A missing or null member counts as 0, and a number stored as text is converted by the CAST, so
// sums are made of reals.
const char* kNum = "CAST(COALESCE(json_extract(%s), 0) AS REAL)";
// The argument is both operands of json_extract, not just a path: "li.value, '$.quantity'" becomes
// CAST(COALESCE(json_extract(li.value, '$.quantity'), 0) AS REAL).
std::string reports_num(const std::string& path) {
    std::string s = kNum;
    return s.replace(s.find("%s"), 2, path);
}

// A condition to follow WHERE. The query using it must name the records table r and bind :from and
// :to; both end days are included.
std::string invoices_in_period() {
    return std::string(kFinalInvoices) + " AND json_extract(r.body, '$.bill_date') BETWEEN :from AND :to";
}

// The four names shared by the branch reports over a period. Stock valuation has no period and the
// day book no branch, so those two build their own lists.
Binds branch_binds(const Principal& who, const Filters& f) {
    return {{":company", who.company_id}, {":branch", who.branch_id}, {":from", f.from}, {":to", f.to}};
}

// Sale lines of the period grouped by one expression.
void sales_lines_by(Db& db, Report& r, const Principal& who, const Filters& f, const std::string& group,
                    const std::string& first_columns) {
    // The sums come in the order quantity, taxable, tax, amount, after one leading column, and the
    // caller's columns must match. A group of "1" means the first result column itself; rows are
    // ordered by that column too.
    reports_fill(db, r,
                 "SELECT " + first_columns + ", SUM(" + reports_num("li.value, '$.quantity'") + "), SUM(" + reports_num("li.value, '$.taxable_amount'") +
             "), SUM(" + reports_num("li.value, '$.tax_amount'") + "), SUM(" + reports_num("li.value, '$.amount'") +
             ") FROM records r, json_each(r.body, '$.items') li WHERE " + invoices_in_period() + " GROUP BY " + group +
             " ORDER BY 1",
         branch_binds(who, f));
}

// Bills of the period grouped by one expression of the bill: name, bills, net.
void bills_by(Db& db, Report& r, const Principal& who, const Filters& f, const std::string& name_expr) {
    // The report must have the columns name, bills and amount in that order. ORDER BY 3 is the net
    // sum, so the largest comes first and ties go by name.
    reports_fill(db, r,
                 "SELECT " + name_expr + " AS name, COUNT(*), SUM(" + reports_num("r.body, '$.net_amount'") + ") FROM records r WHERE " +
             invoices_in_period() + " GROUP BY name ORDER BY 3 DESC, name",
         branch_binds(who, f));
}

// Each non-group account with its movement (debit − credit, paise) in a period and, when
// `with_opening`, its opening balance; `types` limits the account types.
struct Balance {
    std::string code, name, type;
    int64_t amount = 0;  // debit positive
};
std::vector<Balance> balances(Db& db, int64_t company, const std::string& from, const std::string& to, bool with_opening,
                              const std::string& types) {
    // `types` is pasted into the SQL as a quoted list, so it must come from constants in this
    // code, not from a request. An account without lines in the period still gives a row, its
    // movement being 0 through COALESCE; callers drop the zero rows themselves.
    auto s = db.prepare(
        "SELECT a.code, a.name, a.type, " + std::string(with_opening ? "a.opening_balance" : "0") +
        " + COALESCE((SELECT SUM(l.debit - l.credit) FROM voucher_lines l WHERE l.account_id = a.id AND l.entry_date "
        "BETWEEN :from AND :to), 0) FROM accounts a WHERE a.company_id = :company AND a.is_group = 0 AND a.type IN (" +
        types + ") ORDER BY a.code");
    s.bind(":company", company).bind(":from", from).bind(":to", to);
    std::vector<Balance> out;
    while (s.step()) out.push_back({s.text(0), s.text(1), s.text(2), s.int64(3)});
    return out;
}

json report_json(const Report& r);

// The query's rows with each column named c0, c1, … (so an order can name a column).
std::string row_select(const RowQuery& q) {
    std::string sql = "SELECT ";
    // Gives for example "SELECT f.bill_date AS c0, f.invoice_no AS c1". report_page sorts by these
    // names and the stock valuation's own order uses c0, so the numbering must stay that of the
    // columns.
    for (size_t i = 0; i < q.values.size(); ++i) sql += (i ? ", " : "") + q.values[i] + " AS c" + std::to_string(i);
    return sql + " " + q.from;
}

// Decides whether a column is searched as a rounded amount and whether sorting on it ignores case.
bool numeric_column(const Column& c) { return c.type == "money" || c.type == "number"; }

// A row holds :needle (a LIKE pattern of `search`) in one of its cells as shown: texts and dates
// as they are, amounts with at most two decimals (only looked at for a text an amount can hold).
std::string search_condition(const Report& r, const std::string& search) {
    // "12.5" may be an amount, so number columns are searched as well; "ram" cannot be one, and
    // converting each amount to text for it would be wasted work.
    const bool amounts = search.find_first_not_of("0123456789.-+eE") == std::string::npos;
    std::string out;
    for (size_t i = 0; i < r.columns.size(); ++i) {
        const std::string& e = r.query->values[i];
        if (numeric_column(r.columns[i]) && !amounts) continue;
        // The number is searched as text after rounding: 1250 is held as "1250.0", so a search for
        // 1250 finds it, and a stored 99.999 is found as 100.
        const std::string text = numeric_column(r.columns[i]) ? "CAST(round(" + e + ", 2) AS TEXT)" : e;
        out += (out.empty() ? "(" : " OR ") + text + " LIKE :needle ESCAPE '\\'";
    }
    // With no column to look in, the condition is a plain 0, which is false for each row; an empty
    // string would leave " AND " dangling and break the SQL.
    return out.empty() ? "0" : out + ")";
}

void bind_named(Stmt& s, const Binds& binds) {
    for (const auto& [name, value] : binds) s.bind(name, value);
}

// The period's row count and the totals of its total columns, as add_totals makes them of the
// whole rows (money summed in paise of each row's rounded amount), added up by the database.
std::pair<int64_t, json> period_totals(Db& db, const Report& r) {
    const RowQuery& q = *r.query;
    // Both forms of the query answer the row count first and then one value per total column in
    // column order; the reading loop below depends on that.
    std::string sql = q.kept_totals;
    if (sql.empty()) {
        sql = "SELECT COUNT(*)";
        for (size_t i = 0; i < r.columns.size(); ++i) {
            if (!r.columns[i].total) continue;
            const std::string value = "CAST(" + q.values[i] + " AS REAL)";
            // Each row's money is rounded to whole paise before summing, so 10.10 adds 1010 and
            // long periods gather no floating-point drift. SUM over no rows is NULL, which
            // COALESCE turns into 0.
            sql += r.columns[i].type == "money" ? ", COALESCE(SUM(CAST(round(" + value + " * 100) AS INTEGER)), 0)"
                                                : ", COALESCE(SUM(" + value + "), 0)";
        }
        // The search condition is not part of this text, so the totals cover the whole period even
        // while the page shows only matching rows.
        sql += " " + q.from;
    }
    auto s = db.prepare(sql);
    bind_named(s, q.binds);
    json totals = json::object();
    if (!s.step()) return {0, totals};
    // Column 0 is the row count, so the totals start at 1, and the position moves on only for
    // columns that have one.
    int col = 1;
    for (const Column& c : r.columns) {
        if (!c.total) continue;
        totals[c.key] = c.type == "money" ? reports_round2(static_cast<double>(s.int64(col)) / 100) : s.real(col);
        ++col;
    }
    return {s.int64(0), totals};
}

// One page of a row report in the paged lists' shape, with the report's title, columns, the
// totals over the whole period and its row count (`row_count`; `total` counts the rows found).
json report_page(Db& db, Report& r, const PageAsk& ask) {
    const RowQuery& q = *r.query;
    // Copied, because the page's own values are added below while period_totals later binds the
    // report's unchanged list.
    Binds binds = q.binds;
    std::string where;
    if (!ask.search.empty()) {
        where = " AND " + search_condition(r, ask.search);
        binds.push_back({":needle", like_pattern(ask.search)});
    }
    std::string order;
    // Only the matching column's number and fixed words enter the SQL, not the text that was sent.
    // For the sales register sorted by net, descending, the order becomes "c5 DESC, f.bill_date,
    // f.id"; the report's own order stays behind it to settle ties.
    for (size_t i = 0; i < r.columns.size(); ++i)
        if (r.columns[i].key == ask.sort)
            order = "c" + std::to_string(i) + (numeric_column(r.columns[i]) ? "" : " COLLATE NOCASE") +
                    (ask.desc ? " DESC" : "") + ", ";
    binds.push_back({":limit", ask.per_page});
    // Page 3 of 25 rows skips (3 - 1) * 25 = 50 rows.
    binds.push_back({":offset", (ask.page - 1) * ask.per_page});
    reports_fill(db, r, row_select(q) + where + " ORDER BY " + order + q.order + " LIMIT :limit OFFSET :offset", binds);
    auto [count, totals] = period_totals(db, r);
    r.totals = std::move(totals);
    // Without a search the rows found are the period's rows, so the second count is run only when
    // there is a condition.
    int64_t found = count;
    if (!where.empty()) {
        auto s = db.prepare("SELECT COUNT(*) " + q.from + where);
        bind_named(s, binds);
        found = s.step() ? s.int64(0) : 0;
    }
    // The rows are moved out of the report here, so what report_json returns afterwards serves
    // only for its title, columns and totals.
    json answer = page_answer(std::move(r.rows), found, ask.page, ask.per_page);
    json report = report_json(r);
    for (const char* member : {"title", "columns", "totals"}) answer[member] = std::move(report[member]);
    answer["row_count"] = count;
    return answer;
}

// Pasted as it stands into the IN list of balances, which is why the SQL quotes are part of the
// text.
const char* kAllTypes = "'asset', 'liability', 'equity', 'income', 'expense'";

// The report `key`; a row report's rows are read whole when `whole`, else left for a page.
Report reports_compute(Db& db, const Principal& who, const std::string& key, const Filters& f, const std::string& today,
                       bool whole = true) {
    Report r;
    // The order of the calls is the column order, and so has to be the order of the report's SQL
    // values.
    const auto col = [&](std::string k, std::string label, std::string type, bool total = false) {
        r.columns.push_back({std::move(k), std::move(label), std::move(type), total});
    };
    if (key == "sales-register") {
        // The kept totals query below answers the bills, then taxable, tax and net, which is the
        // order of the three total columns. Tax is cgst, sgst and igst added into one figure, both
        // in the rows and in the day sums.
        r.title = "Sales Register";
        col("bill_date", "Date", "date");
        col("invoice_no", "Invoice", "text");
        col("customer", "Customer", "text");
        col("taxable", "Taxable", "money", true);
        col("tax", "GST", "money", true);
        col("net", "Net", "money", true);
        // From the bills' facts: one narrow row per bill, in the order of the bill date's index;
        // the period's count and sums come from the register's day totals.
        r.query = RowQuery{{"f.bill_date", "f.invoice_no", "COALESCE(f.customer_name, '')",
                            "CAST(COALESCE(f.taxable_amount, 0) AS REAL)",
                            "CAST(COALESCE(f.cgst, 0) AS REAL) + CAST(COALESCE(f.sgst, 0) AS REAL) + CAST(COALESCE(f.igst, 0) AS REAL)",
                            "CAST(COALESCE(f.net_amount, 0) AS REAL)"},
                           "FROM sale_facts f WHERE " + std::string(kFinalInvoiceFacts) + " AND f.bill_date BETWEEN :from AND :to",
                           "f.bill_date, f.id",
                           branch_binds(who, f),
                           "SELECT COALESCE(SUM(bills), 0), COALESCE(SUM(taxable), 0), COALESCE(SUM(tax), 0), COALESCE(SUM(net), 0) "
                           "FROM sale_register_days WHERE company_id = :company AND branch_id = :branch AND bill_date BETWEEN "
                           ":from AND :to"};
    } else if (key == "item-sales") {
        r.title = "Item-wise Sales";
        col("item", "Item", "text");
        col("qty", "Qty", "number", true);
        col("taxable", "Taxable", "money", true);
        col("tax", "GST", "money", true);
        col("amount", "Amount", "money", true);
        // Grouped by item id, so two items with the same name stay apart. If an item was renamed
        // within the period, MAX picks one of its names for the single row.
        sales_lines_by(db, r, who, f, "json_extract(li.value, '$.item_id')", "MAX(json_extract(li.value, '$.item_name'))");
    } else if (key == "customer-sales" || key == "doctor-sales" || key == "user-sales") {
        const std::string who_label = key == "customer-sales" ? "Customer" : key == "doctor-sales" ? "Doctor" : "User";
        r.title = who_label + "-wise Sales";
        col("name", who_label, "text");
        col("bills", "Bills", "number", true);
        col("amount", "Amount", "money", true);
        // Bills with a missing or empty customer share one 'Walk in' row, and those without a
        // doctor share '-'.
        const std::string expr = key == "customer-sales" ? "COALESCE(NULLIF(json_extract(r.body, '$.customer_name'), ''), 'Walk in')"
                                 : key == "doctor-sales" ? "COALESCE(NULLIF(json_extract(r.body, '$.doctor_name'), ''), '-')"
                                                         : "COALESCE(json_extract(r.body, '$.creator.name'), '-')";
        bills_by(db, r, who, f, expr);
    } else if (key == "payment-modes") {
        r.title = "Payment Mode Summary";
        col("mode", "Mode", "text");
        col("total", "Amount", "money", true);
        // These rows come ready made, so each must carry the members mode and total named by the
        // columns above; add_totals then sums them like any others.
        r.rows = payment_mode_totals(db, who, f.from, f.to);
    } else if (key == "purchase-register" || key == "supplier-purchases") {
        // Shared by the register and the supplier summary so that both count the same purchases. A
        // purchase without a status is taken as final; only cancelled ones are left out.
        const std::string where =
            "p.collection = 'purchases' AND p.company_id = :company AND p.branch_id = :branch AND "
            "COALESCE(json_extract(p.body, '$.status'), 'final') != 'cancelled' AND json_extract(p.body, '$.invoice_date') "
            "BETWEEN :from AND :to";
        // Looked up by id within the same company; '-' stands in when the supplier or its name is
        // missing, so the purchase still appears.
        const std::string supplier =
            "COALESCE((SELECT json_extract(s.body, '$.name') FROM records s WHERE s.collection = 'suppliers' AND "
            "s.company_id = :company AND s.id = json_extract(p.body, '$.supplier_id')), '-')";
        // A bare sum without brackets. The totals and the search put it inside CAST(…) or
        // round(…), which keeps it together; multiplying it directly would apply to the last term
        // alone.
        const std::string tax = reports_num("p.body, '$.cgst'") + " + " + reports_num("p.body, '$.sgst'") + " + " + reports_num("p.body, '$.igst'");
        if (key == "purchase-register") {
            r.title = "Purchase Register";
            col("invoice_date", "Date", "date");
            col("entry_no", "Entry", "text");
            col("invoice_no", "Invoice", "text");
            col("supplier", "Supplier", "text");
            col("taxable", "Taxable", "money", true);
            col("tax", "GST", "money", true);
            col("net", "Net", "money", true);
            // The date expression and the collection test are written as in the index
            // records_purchases_by_invoice_date. SQLite uses an index on an expression only where
            // the query repeats that expression, so the two must be changed together.
            r.query = RowQuery{{"json_extract(p.body, '$.invoice_date')", "json_extract(p.body, '$.entry_no')",
                                "json_extract(p.body, '$.invoice_no')", supplier, reports_num("p.body, '$.taxable_amount'"), tax,
                                reports_num("p.body, '$.net_amount'")},
                               "FROM records p WHERE " + where,
                               "json_extract(p.body, '$.invoice_date'), p.id",
                               branch_binds(who, f),
                               {}};
        } else {
            r.title = "Supplier-wise Purchase";
            col("supplier", "Supplier", "text");
            col("bills", "Bills", "number", true);
            col("taxable", "Taxable", "money", true);
            col("net", "Net", "money", true);
            // Grouped by the name shown: suppliers of the same name make one row, and purchases
            // without a known supplier fall together under '-'. Column 4 is the net sum, largest
            // first.
            reports_fill(db, r,
                         "SELECT " + supplier + " AS name, COUNT(*), SUM(" + reports_num("p.body, '$.taxable_amount'") + "), SUM(" +
                     reports_num("p.body, '$.net_amount'") + ") FROM records p WHERE " + where + " GROUP BY name ORDER BY 4 DESC, name",
                 branch_binds(who, f));
        }
    } else if (key == "gst-summary") {
        r.title = "GST Summary (rate-wise)";
        // Not a total column, as a sum of tax rates would mean nothing.
        col("gst_rate", "GST %", "number");
        col("qty", "Qty", "number", true);
        col("taxable", "Taxable", "money", true);
        col("tax", "GST", "money", true);
        col("amount", "Amount", "money", true);
        // The rate is converted to a real before grouping, so 12, 12.0 and "12" form one row, and
        // lines without a rate are gathered under 0.
        sales_lines_by(db, r, who, f, "1", reports_num("li.value, '$.gst_rate'"));
    } else if (key == "hsn-summary") {
        r.title = "HSN Summary";
        col("hsn", "HSN", "text");
        col("qty", "Qty", "number", true);
        col("taxable", "Taxable", "money", true);
        col("tax", "GST", "money", true);
        col("amount", "Amount", "money", true);
        sales_lines_by(db, r, who, f, "1", "COALESCE(NULLIF(json_extract(li.value, '$.hsn_code'), ''), '-')");
    } else if (key == "stock-valuation") {
        // Shows the batches as they are stored now: no date filter takes part, and batches with
        // nothing left are not listed.
        r.title = "Stock Valuation";
        col("item", "Item", "text");
        col("batch_no", "Batch", "text");
        col("expiry_date", "Expiry", "date");
        col("quantity", "Qty", "number", true);
        col("rate", "Cost", "money");
        col("value", "Value", "money", true);
        const std::string qty = reports_num("b.body, '$.quantity'");
        // The first rate that is not null wins, even if it is 0: the purchase rate is used only
        // where there is no effective rate, and 0 where both are missing.
        const std::string rate =
            "COALESCE(CAST(json_extract(b.body, '$.effective_rate') AS REAL), CAST(json_extract(b.body, '$.purchase_rate') AS "
            "REAL), 0)";
        // Value is quantity times rate, so 10 at 12.5 gives 125. The order names c0, the alias
        // that row_select gives the item name, instead of repeating its lookup; the batch id then
        // settles equal names.
        r.query = RowQuery{{"COALESCE((SELECT json_extract(i.body, '$.name') FROM records i WHERE i.collection = 'items' AND "
                            "i.company_id = :company AND i.id = json_extract(b.body, '$.item_id')), '-')",
                            "json_extract(b.body, '$.batch_no')", "json_extract(b.body, '$.expiry_date')", qty, rate,
                            qty + " * " + rate},
                           "FROM records b WHERE b.collection = 'batches' AND b.company_id = :company AND b.branch_id = :branch AND " +
                               qty + " > 0",
                           "c0 COLLATE NOCASE, b.id",
                           {{":company", who.company_id}, {":branch", who.branch_id}},
                           {}};
    } else if (key == "schedule-register") {
        r.title = "Schedule H / H1 / X / Narcotic Register";
        col("bill_date", "Date", "date");
        col("invoice_no", "Invoice", "text");
        col("customer", "Customer", "text");
        col("doctor", "Doctor", "text");
        col("item", "Item", "text");
        col("batch_no", "Batch", "text");
        col("qty", "Qty", "number", true);
        // The schedule is read from the item as stored now, not from the sale line.
        const std::string schedule =
            "(SELECT json_extract(i.body, '$.schedule') FROM records i WHERE i.collection = 'items' AND i.company_id = "
            ":company AND i.id = json_extract(li.value, '$.item_id'))";
        Binds binds = branch_binds(who, f);
        binds.push_back({":schedule", f.schedule});
        // The schedule is tested twice: the inner SELECT picks the bills worth opening, the last
        // condition picks the lines within them. A bill of three lines with one H1 item thus gives
        // one row, not three. li.key is the line's position in the bill and makes the order
        // unique. Comparing in lower case lets an item marked "h1" match H1.
        r.query = RowQuery{{"json_extract(r.body, '$.bill_date')", "json_extract(r.body, '$.invoice_no')",
                            "json_extract(r.body, '$.customer_name')", "json_extract(r.body, '$.doctor_name')",
                            "json_extract(li.value, '$.item_name')", "json_extract(li.value, '$.batch_no')",
                            reports_num("li.value, '$.quantity'")},
                           // Only the bills with a line of an item of the schedule (by the lines' facts) are
                           // opened: a busy year's other bills are never read.
                           "FROM records r, json_each(r.body, '$.items') li WHERE r.id IN (SELECT l.sale_id FROM "
                           "sale_line_facts l WHERE l.item_id IN (SELECT i.id FROM records i WHERE i.collection = 'items' AND "
                           "i.company_id = :company AND lower(json_extract(i.body, '$.schedule')) = lower(:schedule))) AND " +
                               invoices_in_period() + " AND lower(" + schedule + ") = lower(:schedule)",
                           "json_extract(r.body, '$.bill_date'), r.id, li.key",
                           binds,
                           {}};
    } else if (key == "day-book") {
        r.title = "Day Book";
        col("entry_date", "Date", "date");
        col("voucher_no", "Voucher", "text");
        col("voucher_type", "Type", "text");
        col("narration", "Narration", "text");
        col("amount", "Amount", "money", true);
        // Voucher totals are whole paise. Dividing by 100.0 keeps the fraction, 12345 giving
        // 123.45, where dividing by the integer 100 would give 123. The day book covers the whole
        // company, not one branch.
        r.query = RowQuery{{"entry_date", "voucher_no", "voucher_type", "COALESCE(narration, '')", "total / 100.0"},
                           "FROM vouchers WHERE company_id = :company AND entry_date BETWEEN :from AND :to",
                           "entry_date, id",
                           {{":company", who.company_id}, {":from", f.from}, {":to", f.to}},
                           {}};
    } else if (key == "trial-balance") {
        r.title = "Trial Balance";
        col("code", "Code", "text");
        col("account", "Account", "text");
        col("debit", "Debit", "money", true);
        col("credit", "Credit", "money", true);
        // Starting at 0000-01-01 and including the openings gives the standing balance at the end
        // of the to date; the from date plays no part here.
        for (const Balance& b : balances(db, who.company_id, "0000-01-01", f.to, true, kAllTypes)) {
            if (b.amount == 0) continue;
            // The sign picks the side: 25000 paise goes under debit, -25000 under credit as a
            // positive figure, and the other side gets 0 so that both cells can be summed.
            r.rows.push_back({{"code", b.code},
                              {"account", b.name},
                              {"debit", b.amount > 0 ? rupees(b.amount) : 0.0},
                              {"credit", b.amount < 0 ? rupees(-b.amount) : 0.0}});
        }
    } else if (key == "profit-loss") {
        r.title = "Profit & Loss";
        col("account", "Account", "text");
        col("type", "Type", "text");
        col("amount", "Amount", "money");
        int64_t profit = 0;
        // Opening balances are left out, because the result is what was earned and spent within
        // the period alone.
        for (const Balance& b : balances(db, who.company_id, f.from, f.to, false, "'income', 'expense'")) {
            if (b.amount == 0) continue;
            // With sales of -100000 and rent of 30000 paise, profit goes from 0 to 100000 and then
            // to 70000.
            profit -= b.amount;  // income is a credit (negative), expenses a debit
            r.rows.push_back({{"account", b.name},
                              {"type", b.type == "income" ? "Income" : "Expense"},
                              {"amount", rupees(b.type == "income" ? -b.amount : b.amount)}});
        }
        // The closing row keeps its sign, so a loss is named "Net Loss" and has a negative amount;
        // exactly zero reads as a profit.
        r.rows.push_back({{"account", profit >= 0 ? "Net Profit" : "Net Loss"}, {"type", ""}, {"amount", rupees(profit)}});
        // Set by hand, since adding the amount column would add income and expenses together and
        // count the closing row too. No column is marked for totals, so add_totals leaves this
        // alone.
        r.totals = {{"account", "Net Profit"}, {"amount", rupees(profit)}};
    } else if (key == "balance-sheet") {
        r.title = "Balance Sheet";
        col("group", "Group", "text");
        col("account", "Account", "text");
        col("amount", "Amount", "money");
        int64_t assets = 0, liabilities = 0, profit = 0;
        for (const Balance& b : balances(db, who.company_id, "0000-01-01", f.to, true, kAllTypes)) {
            if (b.type == "income" || b.type == "expense") {
                // Income and expense accounts get no row of their own; from the first entry on
                // they are gathered into the profit row below. With assets 150000, equity -100000,
                // income -80000 and expenses 30000 paise, profit is 50000 and both sides come to
                // 150000.
                profit -= b.amount;
                continue;
            }
            if (b.amount == 0) continue;
            // All that is not an asset here is liability or equity, and its sign is turned so that
            // a credit balance shows as positive.
            const bool asset = b.type == "asset";
            (asset ? assets : liabilities) += asset ? b.amount : -b.amount;
            r.rows.push_back({{"group", asset ? "Assets" : "Liabilities & Capital"},
                              {"account", b.name},
                              {"amount", rupees(asset ? b.amount : -b.amount)}});
        }
        r.rows.push_back({{"group", "Liabilities & Capital"}, {"account", "Profit for the period"}, {"amount", rupees(profit)}});
        // The profit belongs to the owners' side; without this step the two sums would differ by
        // it even in balanced books.
        liabilities += profit;
        // The total is one text under the group column holding both sums, so that a reader can
        // compare them.
        r.totals = {{"group", "Assets " + paise_text(assets) + " = Liabilities " + paise_text(liabilities)}};
    } else if (key == "outstanding") {
        r.title = "Outstanding & Ageing";
        col("party", f.type == "customer" ? "Customer" : "Supplier", "text");
        col("balance", f.type == "customer" ? "Receivable" : "Payable", "money", true);
        // Has no lower date: the opening balance and all lines up to the to date make up what is
        // owed, whatever from date was sent.
        auto s = db.prepare(
            "SELECT a.name, a.opening_balance + COALESCE((SELECT SUM(l.debit - l.credit) FROM voucher_lines l WHERE "
            "l.account_id = a.id AND l.entry_date <= :to), 0) AS bal FROM accounts a WHERE a.company_id = :company AND "
            "a.party_type = :type ORDER BY a.name COLLATE NOCASE");
        s.bind(":company", who.company_id).bind(":to", f.to).bind(":type", f.type);
        while (s.step()) {
            // Balances are debit positive, so a supplier owed 40000 paise stands at -40000 and is
            // turned to 40000. A party that has paid ahead comes out negative.
            const int64_t bal = f.type == "customer" ? s.int64(1) : -s.int64(1);
            // Settled parties are left out.
            if (bal != 0) r.rows.push_back({{"party", s.text(0)}, {"balance", rupees(bal)}});
        }
    } else {
        // The route accepts any key of small letters and dashes, so unknown ones end here.
        throw ApiError(404, "No such report.");
    }
    (void)today;
    // Returns before add_totals on purpose: no rows have been read yet, and report_page gets its
    // totals from period_totals.
    if (r.query && !whole) return r;
    // A whole read takes its totals from the rows it has just loaded, so kept_totals plays no part
    // in it.
    if (r.query) reports_fill(db, r, row_select(*r.query) + " ORDER BY " + r.query->order, r.query->binds);
    add_totals(r);
    return r;
}

// The total flag is not sent; a reader can tell the summed columns by the keys present in totals.
json report_json(const Report& r) {
    json cols = json::array();
    for (const Column& c : r.columns) cols.push_back({{"key", c.key}, {"label", c.label}, {"type", c.type}});
    return {{"title", r.title}, {"columns", cols}, {"rows", r.rows}, {"totals", r.totals}};
}

// Writes the headings and the rows but no totals line, so that the column can be summed in a
// spreadsheet without counting the total twice.
std::string report_csv(const Report& r) {
    // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding of names
    // outside ASCII.
    std::string out = "\xEF\xBB\xBF";
    std::string line;
    for (const Column& c : r.columns) line += (line.empty() ? "" : ",") + report_csv_cell(c.label);
    out += line + "\r\n";
    for (const json& row : r.rows) {
        line.clear();
        // The comma depends on the index, not on whether the line is still empty as for the
        // headings: a first cell may be empty, and testing the line would then lose its comma and
        // shift the row. A member missing from the row gives an empty cell.
        for (size_t i = 0; i < r.columns.size(); ++i)
            line += (i ? "," : "") + report_csv_cell(report_cell_text(row.value(r.columns[i].key, json()), r.columns[i].type));
        out += line + "\r\n";
    }
    return out;
}

// Turns the report into plain text lines for text_pdf: a heading, the column labels, the rows, the
// totals if there are any, and the number of rows.
std::vector<std::string> report_lines(const Report& r, const std::string& shop, const Filters& f) {
    std::vector<std::string> lines = {shop + " - " + r.title + " (" + f.from + " to " + f.to + ")"};
    std::string head;
    for (const Column& c : r.columns) head += (head.empty() ? "" : " | ") + c.label;
    lines.push_back(head);
    for (const json& row : r.rows) {
        std::string line;
        for (size_t i = 0; i < r.columns.size(); ++i)
            line += (i ? " | " : "") + report_cell_text(row.value(r.columns[i].key, json()), r.columns[i].type);
        lines.push_back(line);
    }
    if (!r.totals.empty()) {
        // Only totals whose key is a column are printed, each with its label, since the line does
        // not keep the column positions. Totals that are text, as in the balance sheet, pass
        // through unchanged.
        std::string line = "Total";
        for (const Column& c : r.columns)
            if (r.totals.contains(c.key)) line += " | " + c.label + " " + report_cell_text(r.totals[c.key], c.type);
        lines.push_back(line);
    }
    // Counts the rows as listed, including closing rows such as Net Profit.
    lines.push_back(std::to_string(r.rows.size()) + " rows");
    return lines;
}

// `page`, `per_page` (1-500, 25), `sort` (a column key of the report), `dir` (asc | desc) and
// `search` of a paged read; a bad value is a 422 under its name.
PageAsk read_page_ask(const httplib::Request& req, const std::vector<Column>& columns) {
    PageAsk ask;
    // The upper limits keep the offset well inside 64 bits: about 2.1 billion pages of 500 rows is
    // near 1.07 trillion.
    ask.page = int_param(req, "page", 1, 1, INT32_MAX);
    ask.per_page = int_param(req, "per_page", 25, 1, 500);
    ask.sort = req.get_param_value("sort");
    // The valid names depend on the report, which is why this runs after reports_compute has set
    // the columns.
    if (!ask.sort.empty() &&
        std::none_of(columns.begin(), columns.end(), [&](const Column& c) { return c.key == ask.sort; }))
        throw invalid("sort", "The report cannot be sorted by that column.");
    const std::string dir = req.get_param_value("dir");
    if (!dir.empty() && dir != "asc" && dir != "desc") throw invalid("dir", "The direction must be asc or desc.");
    // An empty direction means ascending. Without a sort column the direction has no effect,
    // because report_page applies it only to the column sorted by.
    ask.desc = dir == "desc";
    ask.search = req.get_param_value("search");
    if (ask.search.size() > 200) throw invalid("search", "The search text must be at most 200 characters.");
    return ask;
}

// Called before the store is read. An unknown key passes here and gets its 404 from
// reports_compute.
void check_right(const Principal& who, const std::string& key) {
    if (std::find(kFinancial.begin(), kFinancial.end(), key) != kFinancial.end() && !who.can("reports.financial"))
        throw ApiError(403, "You do not have permission to view this report.");
}

// A missing company or a NULL name gives an empty string, and the PDF heading then starts with the
// dash.
std::string company_name_of(Db& db, int64_t company) {
    auto s = db.prepare("SELECT name FROM companies WHERE id = ?");
    s.bind(1, company);
    return s.step() && !s.is_null(0) ? s.text(0) : std::string();
}

}  // namespace

// Kept by hand beside the branches of reports_compute: a key added to one has to be added to the
// other. The list is built on the first call and shared afterwards.
const std::vector<std::string>& report_keys() {
    static const std::vector<std::string> keys = {
        "sales-register", "item-sales",      "customer-sales",    "doctor-sales", "payment-modes", "user-sales",
        "purchase-register", "supplier-purchases", "gst-summary",  "hsn-summary",  "stock-valuation", "schedule-register",
        "day-book",       "trial-balance",   "profit-loss",       "balance-sheet", "outstanding"};
    return keys;
}

// Money goes through paise so that it prints as an amount; other numbers print as JSON does, so a
// quantity of 12 read as a real gives "12.0".
std::string report_cell_text(const json& v, const std::string& type) {
    if (v.is_null()) return "";
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number() && type == "money") return paise_text(to_paise(v.get<double>()));
    return v.dump();
}

// A spreadsheet may run a cell starting with one of these characters as a formula, so an
// apostrophe is put before it: =A1+1 becomes '=A1+1. Plain signed numbers such as -12.50 are left
// alone so that they still add up; a lone dash gets the apostrophe.
std::string report_csv_cell(const std::string& text) {
    std::string t = text;
    static const std::regex plain_number("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$");
    if (!t.empty() && (t[0] == '=' || t[0] == '+' || t[0] == '-' || t[0] == '@' || t[0] == '\t' || t[0] == '\r') &&
        !std::regex_match(t, plain_number))
        t = "'" + t;
    // Quoting comes after the apostrophe, so the added mark ends up inside the quotes. Cells
    // without a comma, quote or line break are written bare.
    if (t.find_first_of(",\"\n\r") == std::string::npos) return t;
    std::string out = "\"";
    // A quote inside a quoted cell is doubled, so 5" tube is written as "5"" tube".
    for (char c : t) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The handlers keep a reference to the store, which must therefore outlive the router; the clock
// is copied into each.
void register_reports(Router& router, Store& store, Clock clock) {
    router.get("/reports/([a-z-]+)/pdf", Access::rights(kReportReaders), [&store, clock](Call& c) {
        const std::string key = c.req.matches[1];
        check_right(c.user(), key);
        // The clock is read once per request, so the default dates and the report rest on the same
        // day even around midnight.
        const ShopTime at = clock.now();
        const Filters f = read_filters(c.req, at.today);
        // The report and the shop's name are taken inside one store read, and the PDF is laid out
        // after it has ended.
        const auto [report, shop] = store.read([&](Db& db) {
            return std::make_pair(reports_compute(db, c.user(), key, f, at.today), company_name_of(db, c.user().company_id));
        });
        c.res.set_header("Content-Disposition", content_disposition(key + "-" + f.from + "-to-" + f.to + ".pdf", false));
        c.res.set_content(text_pdf(report_lines(report, shop, f)), "application/pdf");
        // Set where the handler has already filled the response itself; the empty json returned is
        // then not the answer. The CSV branch does the same.
        c.raw = true;
        return json();
    });
    router.get("/reports/([a-z-]+)", Access::rights(kReportReaders), [&store, clock](Call& c) {
        const std::string key = c.req.matches[1];
        check_right(c.user(), key);
        const ShopTime at = clock.now();
        const Filters f = read_filters(c.req, at.today);
        const std::string format = c.req.get_param_value("format");
        if (!format.empty() && format != "csv" && format != "json") throw invalid("format", "The format must be csv or json.");
        // A page of a row report, with its totals over the whole period; files are always whole.
        if (c.req.has_param("page") && format != "csv") {
            return store.read([&](Db& db) {
                Report report = reports_compute(db, c.user(), key, f, at.today, false);
                // Tested after the report is computed, so an unknown key still gets its 404
                // instead of a complaint about the page.
                if (!report.query) throw invalid("page", "This report is not read in pages.");
                return report_page(db, report, read_page_ask(c.req, report.columns));
            });
        }
        const Report report = store.read([&](Db& db) { return reports_compute(db, c.user(), key, f, at.today); });
        if (format == "csv") {
            c.res.set_header("Content-Disposition", content_disposition(key + "_" + f.from + "_" + f.to + ".csv", false));
            c.res.set_content(report_csv(report), "text/csv; charset=utf-8");
            c.raw = true;
            return json();
        }
        return json{{"data", report_json(report)}};
    });
}

namespace {

// The Sales Register's figures of a stored sale `x` (`new`, `old` or `r`) as the register's rows
// read them from its facts, amounts in paise of each row's rounded value.
std::string register_day_values(const std::string& x) {
    auto member = [&](const char* name) { return "json_extract(" + x + ".body, '$." + name + "')"; };
    // The sum is rounded as a whole, as period_totals does. Tax parts of 1.254 and 1.254 make
    // 2.508 and so 251 paise; rounding each part first would give 250 and part from the rows.
    auto paise = [](const std::string& rupees) { return "CAST(round((" + rupees + ") * 100) AS INTEGER)"; };
    auto amount = [&](const char* name) { return "CAST(COALESCE(" + member(name) + ", 0) AS REAL)"; };
    // The statements below read these values by their aliases, so a renamed alias has to be
    // changed there as well.
    return x + ".company_id AS company_id, " + x + ".branch_id AS branch_id, " + member("bill_date") + " AS bill_date, 1 AS bills, " +
           paise(amount("taxable_amount")) + " AS taxable, " + paise(amount("cgst") + " + " + amount("sgst") + " + " + amount("igst")) +
           " AS tax, " + paise(amount("net_amount")) + " AS net";
}

// The stored sale `x` counts in the register: a final invoice of a branch, with a bill date.
std::string register_counts(const std::string& x) {
    // A missing document type counts as an invoice, but a missing status does not count as final.
    // Branch and bill date must be present because the day table's key does not allow NULL. The
    // rule has to select the same bills as kFinalInvoiceFacts, or a page's totals would not match
    // its rows.
    return x + ".collection = 'sales' AND json_valid(" + x + ".body) AND " + x + ".branch_id IS NOT NULL AND json_extract(" + x +
           ".body, '$.bill_date') IS NOT NULL AND json_extract(" + x + ".body, '$.status') = 'final' AND COALESCE(json_extract(" +
           x + ".body, '$.document_type'), 'invoice') = 'invoice'";
}

// The order of the statements matters: the table comes first, since both the triggers and the
// first filling write to it. Its primary key is company, branch and date, so a period's days lie
// side by side and are read as one range.
std::string register_days_sql() {
    std::string sql = R"sql(
CREATE TABLE sale_register_days (
  company_id INTEGER NOT NULL,
  branch_id NOT NULL,
  bill_date NOT NULL,
  bills INTEGER NOT NULL,
  taxable INTEGER NOT NULL,
  tax INTEGER NOT NULL,
  net INTEGER NOT NULL,
  PRIMARY KEY (company_id, branch_id, bill_date)
) WITHOUT ROWID;
)sql";
    // The first counted sale of a day creates that day's row and later ones add to it. A record
    // that does not count makes the SELECT empty, and nothing is written.
    const std::string add =
        "  INSERT INTO sale_register_days(company_id, branch_id, bill_date, bills, taxable, tax, net) SELECT " +
        register_day_values("new") + " WHERE " + register_counts("new") +
        " ON CONFLICT(company_id, branch_id, bill_date) DO UPDATE SET bills = bills + 1, taxable = taxable + "
        "excluded.taxable, tax = tax + excluded.tax, net = net + excluded.net;\n";
    // Takes out what was put in, using the same value and condition functions on the old record;
    // if the two differed, the sums would slowly drift. A day whose last bill is taken out keeps a
    // row of zeros, which adds nothing to the totals.
    const std::string take =
        "  UPDATE sale_register_days SET bills = sale_register_days.bills - 1, taxable = sale_register_days.taxable - o.taxable, "
        "tax = sale_register_days.tax - o.tax, net = sale_register_days.net - o.net FROM (SELECT " + register_day_values("old") + " WHERE " + register_counts("old") +
        ") AS o WHERE sale_register_days.company_id = "
        "o.company_id AND sale_register_days.branch_id = o.branch_id AND sale_register_days.bill_date = o.bill_date;\n";
    // The take statement reads the old row and the add statement the new one, so each fits only
    // trigger events that offer that row.
    sql += sales_record_triggers("records_sale_register", take, add);
    // The triggers see only changes made after them, so the sales already stored are added up once
    // here; without this the register's totals would leave them out.
    sql += "INSERT INTO sale_register_days(company_id, branch_id, bill_date, bills, taxable, tax, net) SELECT company_id, "
           "branch_id, bill_date, COUNT(*), SUM(taxable), SUM(tax), SUM(net) FROM (SELECT " + register_day_values("r") +
           " FROM records r WHERE " + register_counts("r") +
           ") AS d GROUP BY company_id, branch_id, bill_date;\n";
    return sql;
}

}  // namespace

// The tables records, sale_facts and sale_line_facts must exist before these run, as SQLite
// refuses to create an index or trigger on a missing table.
std::vector<Migration> report_migrations() {
    // The register's day totals, kept by triggers on the records; the bills' facts and the
    // purchases in their register's order (the date, then the id), so a page is read from an
    // index without sorting the period; the sale lines by item, for the schedule register.
    return {{1920, "sale register days", register_days_sql()},
            {1921, "sale facts in register order",
             "CREATE INDEX sale_facts_register_order ON sale_facts(company_id, branch_id, bill_date);"},
            {1922, "purchases in register order",
             "CREATE INDEX records_purchases_by_invoice_date ON records(company_id, branch_id, json_extract(body, "
             "'$.invoice_date')) WHERE collection = 'purchases';"},
            {1923, "sale lines by item", "CREATE INDEX sale_line_facts_by_item ON sale_line_facts(item_id, sale_id);"}};
}

}  // namespace devserver
