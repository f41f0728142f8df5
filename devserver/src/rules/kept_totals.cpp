#include "rules/kept_totals.h"

#include "rules/final_invoices.h"

#include <string>

namespace devserver {

namespace {

constexpr int kAccountDaysNumber = 1910;
const char* const kAccountDaysName = "account day totals";

const char* const kAccountDaysTable = R"sql(
CREATE TABLE account_days (
  account_id INTEGER NOT NULL,
  company_id INTEGER NOT NULL,
  branch_id INTEGER NOT NULL,
  entry_date TEXT NOT NULL,
  closing INTEGER NOT NULL,
  debit INTEGER NOT NULL DEFAULT 0,
  credit INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, company_id, branch_id, entry_date, closing)
) WITHOUT ROWID;
)sql";

// Adds `sign` × the lines picked by `from_where` (aliases l for the line's values, v for its
// voucher's) to their days; lines without a voucher count nowhere, as in the books' joins.
std::string add_lines(const std::string& sign, const std::string& from_where) {
    return "INSERT INTO account_days(account_id, company_id, branch_id, entry_date, closing, debit, credit) "
           "SELECT l.account_id, v.company_id, COALESCE(v.branch_id, 0), l.entry_date, "
           "COALESCE(v.reference_type, '') = 'day_closing', " + sign + " * SUM(l.debit), " + sign + " * SUM(l.credit) " +
           from_where + " GROUP BY 1, 2, 3, 4, 5 "
           "ON CONFLICT(account_id, company_id, branch_id, entry_date, closing) DO UPDATE SET "
           "debit = debit + excluded.debit, credit = credit + excluded.credit;\n";
}

// One line (`row`: new or old) with its voucher.
std::string line_with_voucher(const std::string& row) {
    return "FROM (SELECT " + row + ".account_id AS account_id, " + row + ".entry_date AS entry_date, " + row +
           ".debit AS debit, " + row + ".credit AS credit) l JOIN vouchers v ON v.id = " + row + ".voucher_id WHERE 1";
}

// The lines of one voucher (`row`: new or old), with that voucher's values.
std::string voucher_with_lines(const std::string& row) {
    return "FROM voucher_lines l JOIN (SELECT " + row + ".company_id AS company_id, " + row + ".branch_id AS branch_id, " +
           row + ".reference_type AS reference_type) v WHERE l.voucher_id = " + row + ".id";
}

std::string account_days_sql() {
    std::string sql = kAccountDaysTable;
    sql += "CREATE TRIGGER voucher_lines_days_ai AFTER INSERT ON voucher_lines BEGIN\n" + add_lines("1", line_with_voucher("new")) +
           "END;\n";
    sql += "CREATE TRIGGER voucher_lines_days_au AFTER UPDATE OF voucher_id, account_id, entry_date, debit, credit ON "
           "voucher_lines BEGIN\n" + add_lines("-1", line_with_voucher("old")) + add_lines("1", line_with_voucher("new")) +
           "END;\n";
    sql += "CREATE TRIGGER voucher_lines_days_ad AFTER DELETE ON voucher_lines BEGIN\n" +
           add_lines("-1", line_with_voucher("old")) + "END;\n";
    sql += "CREATE TRIGGER vouchers_days_ai AFTER INSERT ON vouchers BEGIN\n" + add_lines("1", voucher_with_lines("new")) +
           "END;\n";
    sql += "CREATE TRIGGER vouchers_days_au AFTER UPDATE OF id, company_id, branch_id, reference_type ON vouchers BEGIN\n" +
           add_lines("-1", voucher_with_lines("old")) + add_lines("1", voucher_with_lines("new")) + "END;\n";
    sql += "CREATE TRIGGER vouchers_days_ad AFTER DELETE ON vouchers BEGIN\n" + add_lines("-1", voucher_with_lines("old")) +
           "END;\n";
    sql += add_lines("1", "FROM voucher_lines l JOIN vouchers v ON v.id = l.voucher_id WHERE 1");
    return sql;
}

// The payments of the sales picked by `which` (on `records r`), one row each with a text mode
// and a number amount, in the bill's order (`pos`); a cash payment less the part of the change
// given back that the earlier cash payments of the bill did not take: change = what the
// payments add up to above the net (0 at least), taken from the cash payments in order.
std::string payments_of(const std::string& which) {
    return "INSERT INTO sale_payment_facts(sale_id, pos, company_id, branch_id, bill_date, status, document_type, mode, amount) "
           "SELECT sale_id, pos, company_id, branch_id, bill_date, status, document_type, mode, "
           "CASE WHEN mode = 'cash' THEN max(0, amount - (max(change, COALESCE(highest, change)) - (upto - amount))) "
           "ELSE amount END FROM ("
           // highest: the most the cash payments before this one added up to (change is taken
           // back only while what is left of it stays 0 or more).
           "SELECT *, max(0, paid - net) AS change, MAX(upto) OVER (PARTITION BY sale_id ORDER BY pos ROWS BETWEEN "
           "UNBOUNDED PRECEDING AND 1 PRECEDING) AS highest FROM ("
           "SELECT *, SUM(amount) OVER (PARTITION BY sale_id) AS paid, SUM(CASE WHEN mode = 'cash' THEN amount ELSE 0 END) "
           "OVER (PARTITION BY sale_id ORDER BY pos ROWS UNBOUNDED PRECEDING) AS upto FROM ("
           "SELECT r.id AS sale_id, r.company_id, r.branch_id, json_extract(r.body, '$.bill_date') AS bill_date, "
           "json_extract(r.body, '$.status') AS status, json_extract(r.body, '$.document_type') AS document_type, "
           "CASE WHEN json_type(r.body, '$.net_amount') IN ('integer', 'real') THEN json_extract(r.body, '$.net_amount') "
           "ELSE 0 END AS net, CAST(j.key AS INTEGER) AS pos, CASE WHEN json_type(j.value, '$.mode') = 'text' THEN "
           "json_extract(j.value, '$.mode') END AS mode, json_extract(j.value, '$.amount') AS amount "
           "FROM records r, json_each(r.body, '$.payments') j WHERE r.collection = 'sales' AND json_valid(r.body) AND "
           "json_type(r.body, '$.payments') = 'array' AND j.type = 'object' AND json_type(j.value, '$.amount') IN "
           "('integer', 'real') AND " + which + "))) WHERE mode IS NOT NULL;\n";
}

std::string sale_payment_facts_sql() {
    std::string sql = R"sql(
CREATE TABLE sale_payment_facts (
  sale_id INTEGER NOT NULL,
  pos INTEGER NOT NULL,
  company_id INTEGER NOT NULL,
  branch_id INTEGER,
  bill_date, status, document_type,
  mode TEXT NOT NULL,
  amount
);
CREATE INDEX sale_payment_facts_by_day ON sale_payment_facts(company_id, branch_id, bill_date, status, document_type, mode,
  sale_id, pos, amount);
CREATE INDEX sale_payment_facts_by_sale ON sale_payment_facts(sale_id);
)sql";
    sql += sales_record_triggers("records_sale_payments", "  DELETE FROM sale_payment_facts WHERE sale_id = old.id;\n",
                                 payments_of("r.id = new.id"));
    return sql + payments_of("1");
}


// A money member `path` of the bill body `body`, as whole paise (0 when absent, null or not a
// number), and whether it is odd: neither absent, null nor a number of whole paise (text, true,
// a fraction of a paisa, too large). A day with an odd bill is summed from its bills instead.
std::string paise_of(const std::string& body, const std::string& path) {
    // Amounts too large for the sums to hold are odd, and count as 0 here.
    const std::string v = "json_extract(" + body + ", '" + path + "')";
    return "(CASE WHEN json_type(" + body + ", '" + path + "') IN ('integer', 'real') AND abs(" + v +
           ") < 100000000000 THEN CAST(round(" + v + " * 100) AS INTEGER) ELSE 0 END)";
}

std::string odd_money(const std::string& body, const std::string& path) {
    const std::string v = "json_extract(" + body + ", '" + path + "')";
    return "(CASE WHEN json_type(" + body + ", '" + path + "') IS NULL OR json_type(" + body + ", '" + path +
           "') = 'null' THEN 0 WHEN json_type(" + body + ", '" + path + "') IN ('integer', 'real') AND abs(" + v +
           ") < 100000000000 AND abs(" + v + " * 100 - round(" + v + " * 100)) < 0.000001 THEN 0 ELSE 1 END)";
}

// What the day's figures count a bill as (on `s.body`): 1 a bill (a final invoice), 2 a
// cancelled invoice, 3 a flagship copy, NULL nowhere (quotations, proformas, drafts).
const char* const kBillKind =
    "CASE WHEN json_type(s.body, '$.document_type') = 'text' AND json_extract(s.body, '$.document_type') = 'flagship' "
    "THEN 3 WHEN json_type(s.body, '$.status') = 'text' AND json_extract(s.body, '$.status') = 'final' AND "
    "(json_type(s.body, '$.document_type') IS NULL OR json_type(s.body, '$.document_type') = 'null' OR "
    "(json_type(s.body, '$.document_type') = 'text' AND json_extract(s.body, '$.document_type') = 'invoice')) THEN 1 "
    "WHEN json_type(s.body, '$.status') = 'text' AND json_extract(s.body, '$.status') = 'cancelled' AND "
    "(json_type(s.body, '$.document_type') IS NULL OR (json_type(s.body, '$.document_type') = 'text' AND "
    "json_extract(s.body, '$.document_type') = 'invoice')) THEN 2 END";

// The sales `source` (a select of company_id, branch_id, body, aliased s) with their day, kind
// and, for the bills, their figures in paise: one row each.
std::string bill_figures(const std::string& source) {
    // The bill's payments that are objects: their amounts, the credit ones, and any odd amount.
    auto over_payments = [](const std::string& what) {
        return "(SELECT " + what + " FROM json_each(s.body, '$.payments') p WHERE json_type(s.body, '$.payments') = 'array' "
               "AND p.type = 'object')";
    };
    const std::string amount = paise_of("p.value", "$.amount");
    const std::string credit_mode =
        "json_type(p.value, '$.mode') = 'text' AND json_extract(p.value, '$.mode') = 'credit'";
    const std::string net = paise_of("s.body", "$.net_amount");
    return "SELECT s.company_id AS company_id, s.branch_id AS branch_id, json_extract(s.body, '$.bill_date') AS bill_date, " +
           std::string(kBillKind) + " AS kind, " + odd_money("s.body", "$.net_amount") + " + " +
           odd_money("s.body", "$.taxable_amount") + " + " + odd_money("s.body", "$.cgst") + " + " +
           odd_money("s.body", "$.sgst") + " + " + odd_money("s.body", "$.igst") + " + " +
           odd_money("s.body", "$.item_discount") + " + " + odd_money("s.body", "$.bill_discount") + " + " +
           over_payments("COALESCE(SUM(" + odd_money("p.value", "$.amount") + "), 0)") + " > 0 AS odd, " + net +
           " AS net, " + paise_of("s.body", "$.taxable_amount") + " AS taxable, " + paise_of("s.body", "$.cgst") + " + " +
           paise_of("s.body", "$.sgst") + " + " + paise_of("s.body", "$.igst") + " AS tax, " +
           paise_of("s.body", "$.item_discount") + " + " + paise_of("s.body", "$.bill_discount") + " AS discount, " +
           over_payments("COALESCE(SUM(CASE WHEN " + credit_mode + " THEN " + amount + " ELSE 0 END), 0)") + " + max(0, " +
           net + " - " + over_payments("COALESCE(SUM(" + amount + "), 0)") + ") AS credit FROM " + source +
           " WHERE json_valid(s.body) AND s.branch_id IS NOT NULL";
}

// Adds `sign` × the bills of `source` to their days.
std::string add_bill_days(const std::string& sign, const std::string& source) {
    auto times = [&](const std::string& what) { return sign + " * " + what; };
    return "INSERT INTO sale_days(company_id, branch_id, bill_date, bills, cancelled, flagship, odd, net, taxable, tax, "
           "discount, credit) SELECT company_id, branch_id, bill_date, " + times("SUM(kind = 1)") + ", " +
           times("SUM(kind = 2)") + ", " + times("SUM(kind = 3)") + ", " + times("SUM(kind = 1 AND odd)") + ", " +
           times("SUM(CASE WHEN kind = 1 THEN net ELSE 0 END)") + ", " + times("SUM(CASE WHEN kind = 1 THEN taxable ELSE 0 END)") +
           ", " + times("SUM(CASE WHEN kind = 1 THEN tax ELSE 0 END)") + ", " +
           times("SUM(CASE WHEN kind = 1 THEN discount ELSE 0 END)") + ", " + times("SUM(CASE WHEN kind = 1 THEN credit ELSE 0 END)") +
           " FROM (" + bill_figures(source) + ") WHERE kind IS NOT NULL AND bill_date IS NOT NULL GROUP BY 1, 2, 3 "
           "ON CONFLICT(company_id, branch_id, bill_date) DO UPDATE SET bills = bills + excluded.bills, cancelled = cancelled + "
           "excluded.cancelled, flagship = flagship + excluded.flagship, odd = odd + excluded.odd, net = net + excluded.net, "
           "taxable = taxable + excluded.taxable, tax = tax + excluded.tax, discount = discount + excluded.discount, "
           "credit = credit + excluded.credit;\n";
}

// Adds `sign` × the payments of the bills (final invoices) of `source` to their days' modes:
// each payment object with a mode of text, not empty.
std::string add_mode_days(const std::string& sign, const std::string& source) {
    return "INSERT INTO sale_day_modes(company_id, branch_id, bill_date, mode, payments, amount) SELECT s.company_id, "
           "s.branch_id, json_extract(s.body, '$.bill_date'), json_extract(p.value, '$.mode'), " + sign + " * COUNT(*), " +
           sign + " * SUM(" + paise_of("p.value", "$.amount") + ") FROM " + source + ", json_each(s.body, '$.payments') p "
           "WHERE json_valid(s.body) AND s.branch_id IS NOT NULL AND json_extract(s.body, '$.bill_date') IS NOT NULL AND (" +
           kBillKind + ") = 1 AND json_type(s.body, '$.payments') = 'array' AND p.type = 'object' AND "
           "json_type(p.value, '$.mode') = 'text' AND json_extract(p.value, '$.mode') <> '' GROUP BY 1, 2, 3, 4 "
           "ON CONFLICT(company_id, branch_id, bill_date, mode) DO UPDATE SET payments = payments + excluded.payments, "
           "amount = amount + excluded.amount;\n";
}

// One stored sale (`row`: new or old) as a source of bills, none when the row is of another collection.
std::string one_sale(const std::string& row) {
    return "(SELECT " + row + ".company_id AS company_id, " + row + ".branch_id AS branch_id, " + row + ".body AS body WHERE " +
           row + ".collection = 'sales') s";
}

std::string sale_days_sql() {
    std::string sql = R"sql(
CREATE TABLE sale_days (
  company_id INTEGER NOT NULL,
  branch_id INTEGER NOT NULL,
  bill_date NOT NULL,
  bills INTEGER NOT NULL DEFAULT 0,
  cancelled INTEGER NOT NULL DEFAULT 0,
  flagship INTEGER NOT NULL DEFAULT 0,
  odd INTEGER NOT NULL DEFAULT 0,
  net INTEGER NOT NULL DEFAULT 0,
  taxable INTEGER NOT NULL DEFAULT 0,
  tax INTEGER NOT NULL DEFAULT 0,
  discount INTEGER NOT NULL DEFAULT 0,
  credit INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (company_id, branch_id, bill_date)
) WITHOUT ROWID;
CREATE TABLE sale_day_modes (
  company_id INTEGER NOT NULL,
  branch_id INTEGER NOT NULL,
  bill_date NOT NULL,
  mode TEXT NOT NULL,
  payments INTEGER NOT NULL DEFAULT 0,
  amount INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (company_id, branch_id, bill_date, mode)
) WITHOUT ROWID;
)sql";
    const std::string all_sales = "(SELECT company_id, branch_id, body FROM records WHERE collection = 'sales') s";
    // A mode whose last payment went leaves its day (a day close lists only the modes paid in).
    const std::string drop_unpaid =
        "  DELETE FROM sale_day_modes WHERE company_id = old.company_id AND branch_id = old.branch_id AND bill_date = "
        "json_extract(old.body, '$.bill_date') AND payments = 0 AND json_valid(old.body);\n";
    sql += sales_record_triggers("records_sale_days",
                                 add_bill_days("-1", one_sale("old")) + add_mode_days("-1", one_sale("old")) + drop_unpaid,
                                 add_bill_days("1", one_sale("new")) + add_mode_days("1", one_sale("new")));
    return sql + add_bill_days("1", all_sales) + add_mode_days("1", all_sales);
}

// The first day of the block of the day `day` (an SQL text of yyyy-mm-dd).
std::string block_start(const std::string& day) {
    const std::string block = std::to_string(kItemBlockDays);
    return "date(" + day + ", '-' || (((CAST(julianday(" + day + ") - 2440587.5 AS INTEGER) % " + block + ") + " + block +
           ") % " + block + ") || ' days')";
}

// Adds `sign` × the item lines of the final invoice `row` (new or old) to their day and, when the
// bill date is a plain yyyy-mm-dd, to its block: per item and name, the lines, quantity and
// amount, read as the dashboard read them from sale_line_facts. `row` r: every stored sale.
std::string add_item_lines(const std::string& sign, const std::string& row) {
    const std::string from = row == "r" ? "records r, " : "";
    const std::string body = row + ".body";
    const std::string date = "json_extract(" + body + ", '$.bill_date')";
    const std::string clean = "(json_type(" + body + ", '$.bill_date') = 'text' AND date(" + date + ") IS " + date + ")";
    auto add = [&](const std::string& span, const std::string& day, const std::string& only) {
        return "INSERT INTO sale_item_days(company_id, branch_id, span, clean, bill_date, item_id, item_name, lines, qty, "
               "amount) SELECT " + row + ".company_id, " + row + ".branch_id, " + span + ", " + clean + ", " + day +
               ", json_extract(li.value, '$.item_id'), COALESCE(json_extract(li.value, '$.item_name'), ''), " + sign +
               " * COUNT(*), " + sign + " * SUM(CAST(COALESCE(json_extract(li.value, '$.quantity'), 0) AS REAL)), " + sign +
               " * SUM(CAST(COALESCE(json_extract(li.value, '$.amount'), 0) AS REAL)) FROM " + from + "json_each(" + body +
               ", '$.items') li WHERE " + row + ".collection = 'sales' AND json_valid(" + body + ") AND " + row +
               ".branch_id IS NOT NULL AND " + date + " IS NOT NULL AND json_extract(" + body + ", '$.status') = 'final' "
               "AND COALESCE(json_extract(" + body + ", '$.document_type'), 'invoice') = 'invoice' AND json_type(" + body +
               ", '$.items') IN ('array', 'object') AND li.type = 'object' AND json_extract(li.value, '$.item_id') IS NOT "
               "NULL" + only + " GROUP BY 1, 2, 4, 5, 6, 7 ON CONFLICT(company_id, branch_id, span, clean, bill_date, item_id, item_name) "
               "DO UPDATE SET lines = lines + excluded.lines, qty = qty + excluded.qty, amount = amount + excluded.amount;\n";
    };
    std::string sql = add("1", date, "") + add(std::to_string(kItemBlockDays), block_start(date), " AND " + clean);
    if (sign == "-1")
        sql += "DELETE FROM sale_item_days WHERE company_id = " + row + ".company_id AND branch_id = " + row +
               ".branch_id AND lines = 0 AND span IN (1, " + std::to_string(kItemBlockDays) + ") AND bill_date IN (" + date +
               ", " + block_start(date) + ");\n";
    return sql;
}

std::string sale_item_days_sql() {
    std::string sql = R"sql(
CREATE TABLE sale_item_days (
  company_id INTEGER NOT NULL,
  branch_id INTEGER NOT NULL,
  span INTEGER NOT NULL,
  clean INTEGER NOT NULL,
  bill_date NOT NULL,
  item_id NOT NULL,
  item_name NOT NULL,
  lines INTEGER NOT NULL DEFAULT 0,
  qty REAL NOT NULL DEFAULT 0,
  amount REAL NOT NULL DEFAULT 0,
  PRIMARY KEY (company_id, branch_id, span, clean, bill_date, item_id, item_name)
) WITHOUT ROWID;
)sql";
    sql += sales_record_triggers("records_sale_item_days", add_item_lines("-1", "old"), add_item_lines("1", "new"));
    // The first fill: every stored sale, as if each were inserted now.
    return sql + add_item_lines("1", "r");
}

// `sale_mode_days`: the payments of the final invoices in `sale_payment_facts` per day and mode:
// their total, count and lowest bill, kept by triggers on those rows.
std::string sale_mode_days_sql() {
    const char* const final_invoice =
        "%1.status = 'final' AND COALESCE(%1.document_type, 'invoice') = 'invoice' AND %1.branch_id IS NOT NULL AND "
        "%1.bill_date IS NOT NULL";
    auto of = [&](const std::string& row) {
        std::string text = final_invoice;
        for (size_t at = text.find("%1"); at != std::string::npos; at = text.find("%1", at)) text.replace(at, 2, row);
        return text;
    };
    // The lowest bill of a day's mode among the payments still there (the rows of a final
    // invoice with no type and with type invoice are two runs of the index by day).
    const std::string lowest =
        "min(COALESCE((SELECT MIN(p.sale_id) FROM sale_payment_facts p WHERE p.company_id = old.company_id AND p.branch_id = "
        "old.branch_id AND p.bill_date = old.bill_date AND p.status = 'final' AND p.document_type IS NULL AND p.mode = "
        "old.mode), 9223372036854775807), COALESCE((SELECT MIN(p.sale_id) FROM sale_payment_facts p WHERE p.company_id = "
        "old.company_id AND p.branch_id = old.branch_id AND p.bill_date = old.bill_date AND p.status = 'final' AND "
        "p.document_type = 'invoice' AND p.mode = old.mode), 9223372036854775807))";
    std::string sql = R"sql(
CREATE TABLE sale_mode_days (
  company_id INTEGER NOT NULL,
  branch_id INTEGER NOT NULL,
  bill_date NOT NULL,
  mode TEXT NOT NULL,
  payments INTEGER NOT NULL DEFAULT 0,
  total REAL NOT NULL DEFAULT 0,
  first_sale INTEGER NOT NULL,
  PRIMARY KEY (company_id, branch_id, bill_date, mode)
) WITHOUT ROWID;
)sql";
    sql += "CREATE TRIGGER sale_payment_facts_days_ai AFTER INSERT ON sale_payment_facts WHEN " + of("new") + " BEGIN\n"
           "  INSERT INTO sale_mode_days(company_id, branch_id, bill_date, mode, payments, total, first_sale) VALUES "
           "(new.company_id, new.branch_id, new.bill_date, new.mode, 1, new.amount, new.sale_id) ON CONFLICT(company_id, "
           "branch_id, bill_date, mode) DO UPDATE SET payments = payments + 1, total = total + excluded.total, first_sale = "
           "min(first_sale, excluded.first_sale);\nEND;\n";
    sql += "CREATE TRIGGER sale_payment_facts_days_ad AFTER DELETE ON sale_payment_facts WHEN " + of("old") + " BEGIN\n"
           "  UPDATE sale_mode_days SET payments = payments - 1, total = total - old.amount, first_sale = CASE WHEN "
           "first_sale = old.sale_id THEN " + lowest + " ELSE first_sale END WHERE company_id = old.company_id AND "
           "branch_id = old.branch_id AND bill_date = old.bill_date AND mode = old.mode;\n"
           "  DELETE FROM sale_mode_days WHERE company_id = old.company_id AND branch_id = old.branch_id AND bill_date = "
           "old.bill_date AND mode = old.mode AND payments <= 0;\nEND;\n";
    sql += "INSERT INTO sale_mode_days(company_id, branch_id, bill_date, mode, payments, total, first_sale) SELECT company_id, "
           "branch_id, bill_date, mode, COUNT(*), TOTAL(amount), MIN(sale_id) FROM sale_payment_facts f WHERE " + of("f") +
           " GROUP BY 1, 2, 3, 4;\n";
    return sql;
}

}  // namespace

std::vector<Migration> kept_totals_migrations() {
    return {{1911, "sale payment facts", sale_payment_facts_sql()}, {1912, "sale day totals", sale_days_sql()},
            {1913, "sale item days", sale_item_days_sql()},
            {1914, "payment mode days", sale_mode_days_sql()},
            // The day close's returns of a day, without reading every return of the branch.
            {1915, "sales returns by return date", R"sql(
CREATE INDEX records_sales_returns_by_day ON records(company_id, branch_id, json_extract(body, '$.return_date'))
  WHERE collection = 'sales_returns';
)sql"}};
}

void keep_account_days(Store& store) {
    // The steps that hang on the voucher tables, each once, in order.
    const Migration late[] = {
        {kAccountDaysNumber, kAccountDaysName, account_days_sql()},
        // The day close's vouchers of a day by type, without reading every receipt of the year.
        {1916, "vouchers by day and type", "CREATE INDEX vouchers_by_day_and_type ON vouchers(company_id, entry_date, voucher_type);"}};
    store.write([&](Db& db) {
        for (const Migration& m : late) {
            auto done = db.prepare("SELECT 1 FROM schema_migrations WHERE number = ?");
            done.bind(1, int64_t{m.number});
            if (done.step()) continue;
            db.exec(m.sql);
            db.prepare("INSERT INTO schema_migrations(number, name) VALUES (?, ?)").bind(1, int64_t{m.number}).bind(2, m.name).run();
        }
    });
}

}  // namespace devserver
