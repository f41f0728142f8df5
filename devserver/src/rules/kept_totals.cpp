#include "rules/kept_totals.h"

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
    sql += "CREATE TRIGGER records_sale_payments_ai AFTER INSERT ON records WHEN new.collection = 'sales' BEGIN\n" +
           payments_of("r.id = new.id") + "END;\n";
    sql += "CREATE TRIGGER records_sale_payments_au AFTER UPDATE ON records WHEN new.collection = 'sales' OR old.collection = "
           "'sales' BEGIN\n  DELETE FROM sale_payment_facts WHERE sale_id = old.id;\n" + payments_of("r.id = new.id") + "END;\n";
    sql += "CREATE TRIGGER records_sale_payments_ad AFTER DELETE ON records WHEN old.collection = 'sales' BEGIN\n"
           "  DELETE FROM sale_payment_facts WHERE sale_id = old.id;\nEND;\n";
    return sql + payments_of("1");
}

}  // namespace

std::vector<Migration> kept_totals_migrations() { return {{1911, "sale payment facts", sale_payment_facts_sql()}}; }

void keep_account_days(Store& store) {
    store.write([&](Db& db) {
        auto done = db.prepare("SELECT 1 FROM schema_migrations WHERE number = ?");
        done.bind(1, int64_t{kAccountDaysNumber});
        if (done.step()) return;
        db.exec(account_days_sql());
        db.prepare("INSERT INTO schema_migrations(number, name) VALUES (?, ?)")
            .bind(1, int64_t{kAccountDaysNumber})
            .bind(2, std::string(kAccountDaysName))
            .run();
    });
}

}  // namespace devserver
