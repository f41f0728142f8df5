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

}  // namespace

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
