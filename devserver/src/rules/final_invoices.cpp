#include "rules/final_invoices.h"

#include <algorithm>
#include <functional>

#include "rules/sale_math.h"

namespace devserver {

const char* const kFinalInvoices =
    "r.collection = 'sales' AND r.company_id = :company AND r.branch_id = :branch "
    "AND json_extract(r.body, '$.status') = 'final' "
    "AND COALESCE(json_extract(r.body, '$.document_type'), 'invoice') = 'invoice'";

const char* const kFinalInvoiceFacts =
    "f.company_id = :company AND f.branch_id = :branch AND f.status = 'final' "
    "AND COALESCE(f.document_type, 'invoice') = 'invoice'";

bool is_final_invoice(const nlohmann::json& sale) {
    if (!sale.is_object()) return false;
    const auto status = sale.find("status");
    if (status == sale.end() || !status->is_string() || status->get<std::string>() != "final") return false;
    const auto type = sale.find("document_type");
    return type == sale.end() || type->is_null() || (type->is_string() && type->get<std::string>() == "invoice");
}

double credit_of(const nlohmann::json& sale) {
    if (!sale.is_object()) return 0;
    double credit = 0, paid = 0;
    const auto payments = sale.find("payments");
    if (payments != sale.end() && payments->is_array())
        for (const nlohmann::json& p : *payments) {
            if (!p.is_object()) continue;
            const double amount = sale_math::read_number(p.value("amount", nlohmann::json()));
            paid += amount;
            const auto mode = p.find("mode");
            if (mode != p.end() && mode->is_string() && mode->get<std::string>() == "credit") credit += amount;
        }
    const double net = sale_math::read_number(sale.value("net_amount", nlohmann::json()));
    return sale_math::round2(credit + std::max(0.0, net - paid));
}

namespace {

// The members of a sale's `summary`: what the day close and the payment modes read of a bill.
const char* const kSummaryMembers =
    "'status', 'document_type', 'net_amount', 'taxable_amount', 'cgst', 'sgst', 'igst', 'item_discount', "
    "'bill_discount', 'payments'";

// The fact row of the sale `row` (a records row: `new` in a trigger, `r` in a select).
std::string fact_values(const std::string& row) {
    const std::string body = row + ".body";
    auto member = [&](const char* name) { return "json_extract(" + body + ", '$." + name + "')"; };
    // json_each gives true and false as 1 and 0; they are put back as they were.
    return row + ".id, " + row + ".company_id, " + row + ".branch_id, " + member("bill_date") + ", " + member("status") +
           ", " + member("document_type") + ", " + member("invoice_no") + ", " + member("customer_name") + ", " +
           member("net_amount") + ", " + member("taxable_amount") + ", " + member("cgst") + ", " + member("sgst") + ", " +
           member("igst") + ", (SELECT json_group_object(m.key, CASE m.type WHEN 'true' THEN json('true') WHEN 'false' THEN "
           "json('false') ELSE m.value END) FROM json_each(" + body + ") m WHERE m.key IN (" + kSummaryMembers + "))";
}

}  // namespace

std::string sales_record_triggers(const std::string& name, const std::string& take_old, const std::string& add_new) {
    return "CREATE TRIGGER " + name + "_ai AFTER INSERT ON records WHEN new.collection = 'sales' BEGIN\n" + add_new +
           "END;\nCREATE TRIGGER " + name + "_au AFTER UPDATE ON records WHEN new.collection = 'sales' OR old.collection = "
           "'sales' BEGIN\n" + take_old + add_new + "END;\nCREATE TRIGGER " + name +
           "_ad AFTER DELETE ON records WHEN old.collection = 'sales' BEGIN\n" + take_old + "END;\n";
}

namespace {

// The triggers that keep `table` (one row per sale, by id) in step with the sales of `records`,
// named `trigger`_ai/_au/_ad; `select` is the SELECT of the row of `new` (none when it is not a
// sale of JSON).
std::string kept_triggers(const std::string& table, const std::string& trigger, const std::string& columns,
                          const std::string& select) {
    return sales_record_triggers(trigger, "  DELETE FROM " + table + " WHERE id = old.id;\n",
                                 "  INSERT OR REPLACE INTO " + table + "(" + columns + ") " + select + ";\n");
}

// kept_triggers and the table's first fill; `values` gives the columns' values of a row.
std::string kept_from_sales(const std::string& table, const std::string& trigger, const std::string& columns,
                            const std::function<std::string(const std::string&)>& values) {
    return kept_triggers(table, trigger, columns,
                         "SELECT " + values("new") + " WHERE new.collection = 'sales' AND json_valid(new.body)") +
           "INSERT INTO " + table + "(" + columns + ") SELECT " + values("r") +
           " FROM records r WHERE r.collection = 'sales' AND json_valid(r.body);\n";
}

// The same triggers again, reading the bill's members in one pass instead of one json_extract
// each (each of those parses the whole bill again): `members` are the members the columns take,
// `values` gives the columns' values with `m(i)` the i-th member, as json_extract gives it.
std::string kept_triggers_once(const std::string& table, const std::string& trigger, const std::string& columns,
                               const std::vector<std::string>& members,
                               const std::function<std::string(const std::function<std::string(size_t)>&)>& values) {
    std::string paths;
    for (const auto& name : members) paths += ", '$." + name + "'";
    const std::string select = "SELECT " + values([](size_t i) { return "(once.v ->> " + std::to_string(i) + ")"; }) +
                               " FROM (SELECT json_extract(new.body" + paths +
                               ") AS v WHERE new.collection = 'sales' AND json_valid(new.body)) once";
    return "DROP TRIGGER " + trigger + "_ai;\nDROP TRIGGER " + trigger + "_au;\nDROP TRIGGER " + trigger + "_ad;\n" +
           kept_triggers(table, trigger, columns, select);
}

const char* const kFactColumns =
    "id, company_id, branch_id, bill_date, status, document_type, invoice_no, customer_name, net_amount, "
    "taxable_amount, cgst, sgst, igst, summary";

std::string sale_facts_sql() {
    // The amounts keep what the bill stored (no column type: a number stays a number, a text
    // a text), so the summaries read them with the same defaults as from the bill itself. A
    // body that is not JSON has no facts (it counted nowhere before either).
    std::string sql = R"sql(
CREATE TABLE sale_facts (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL,
  branch_id INTEGER,
  bill_date, status, document_type, invoice_no, customer_name,
  net_amount, taxable_amount, cgst, sgst, igst,
  summary TEXT
);
CREATE INDEX sale_facts_by_day ON sale_facts(company_id, branch_id, bill_date, status, document_type, net_amount);
)sql";
    return sql + kept_from_sales("sale_facts", "records_sales_facts", kFactColumns, fact_values);
}

// sale_facts' triggers reading the bill once.
std::string sale_facts_once_sql() {
    return kept_triggers_once(
        "sale_facts", "records_sales_facts", kFactColumns,
        {"bill_date", "status", "document_type", "invoice_no", "customer_name", "net_amount", "taxable_amount", "cgst",
         "sgst", "igst"},
        [](const std::function<std::string(size_t)>& m) {
            std::string out = "new.id, new.company_id, new.branch_id";
            for (size_t i = 0; i < 10; ++i) out += ", " + m(i);
            return out + ", (SELECT json_group_object(s.key, CASE s.type WHEN 'true' THEN json('true') WHEN 'false' "
                         "THEN json('false') ELSE s.value END) FROM json_each(new.body) s WHERE s.key IN (" +
                   std::string(kSummaryMembers) + "))";
        });
}

// `sale_line_facts`: per line (an object of the bill's `items`) the members the dashboard adds up.
std::string sale_line_facts_sql() {
    std::string sql = R"sql(
CREATE TABLE sale_line_facts (
  sale_id INTEGER NOT NULL,
  item_id, item_name, quantity, amount, taxable_amount, batch_id
);
CREATE INDEX sale_line_facts_by_sale ON sale_line_facts(sale_id);
)sql";
    // From the bill `row`: `new` in a trigger, `r` of every stored sale for the first fill.
    auto lines_of = [](const std::string& row) {
        const std::string from = row == "r" ? "records r, " : "";
        return "INSERT INTO sale_line_facts(sale_id, item_id, item_name, quantity, amount, taxable_amount, batch_id) SELECT " +
               row + ".id, json_extract(li.value, '$.item_id'), json_extract(li.value, '$.item_name'), json_extract(li.value, "
               "'$.quantity'), json_extract(li.value, '$.amount'), json_extract(li.value, '$.taxable_amount'), "
               "json_extract(li.value, '$.batch_id') FROM " + from + "json_each(" + row + ".body, '$.items') li WHERE " + row +
               ".collection = 'sales' AND json_valid(" + row + ".body) AND json_type(" + row +
               ".body, '$.items') IN ('array', 'object') AND li.type = 'object'";
    };
    sql += sales_record_triggers("records_sale_lines", "  DELETE FROM sale_line_facts WHERE sale_id = old.id;\n",
                                 "  " + lines_of("new") + ";\n");
    sql += lines_of("r") + ";\n";
    return sql;
}

// `sale_search`: what the sales history's search matches, each member as the bill stored it,
// with the bill's day as the history's period reads it; its index serves the search unread bodies.
std::string sale_search_sql() {
    std::string sql = R"sql(
CREATE TABLE sale_search (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL,
  branch_id INTEGER,
  day, invoice_no, bill_no, customer_name, customer_phone
);
CREATE INDEX sale_search_by_day ON sale_search(company_id, branch_id, day, invoice_no, bill_no, customer_name, customer_phone);
)sql";
    auto values = [](const std::string& row) {
        auto member = [&](const char* name) { return "json_extract(" + row + ".body, '$." + name + "')"; };
        return row + ".id, " + row + ".company_id, " + row + ".branch_id, substr(" + member("bill_date") + ", 1, 10), " +
               member("invoice_no") + ", " + member("bill_no") + ", " + member("customer_name") + ", " +
               member("customer_phone");
    };
    return sql + kept_from_sales("sale_search", "records_sale_search",
                                 "id, company_id, branch_id, day, invoice_no, bill_no, customer_name, customer_phone", values);
}

// sale_search's triggers reading the bill once.
std::string sale_search_once_sql() {
    return kept_triggers_once("sale_search", "records_sale_search",
                              "id, company_id, branch_id, day, invoice_no, bill_no, customer_name, customer_phone",
                              {"bill_date", "invoice_no", "bill_no", "customer_name", "customer_phone"},
                              [](const std::function<std::string(size_t)>& m) {
                                  return "new.id, new.company_id, new.branch_id, substr(" + m(0) + ", 1, 10), " + m(1) +
                                         ", " + m(2) + ", " + m(3) + ", " + m(4);
                              });
}

// The sales history's period in id order: each day's number of bills in `sale_search_days`, and
// `sale_search`'s ids in order within a day, so that a month's first page reads a few rows a
// day whatever the month holds. A row without a branch or a day is in no branch's period.
const char* const kSaleDaysSql = R"sql(
CREATE INDEX sale_search_by_day_id ON sale_search(company_id, branch_id, day);
CREATE TABLE sale_search_days (
  company_id INTEGER NOT NULL,
  branch_id INTEGER NOT NULL,
  day TEXT NOT NULL,
  bills INTEGER NOT NULL,
  PRIMARY KEY (company_id, branch_id, day)
) WITHOUT ROWID;
CREATE TRIGGER sale_search_days_ai AFTER INSERT ON sale_search WHEN new.branch_id IS NOT NULL AND new.day IS NOT NULL BEGIN
  INSERT INTO sale_search_days(company_id, branch_id, day, bills) VALUES (new.company_id, new.branch_id, new.day, 1)
    ON CONFLICT(company_id, branch_id, day) DO UPDATE SET bills = bills + 1;
END;
CREATE TRIGGER sale_search_days_ad AFTER DELETE ON sale_search WHEN old.branch_id IS NOT NULL AND old.day IS NOT NULL BEGIN
  UPDATE sale_search_days SET bills = bills - 1 WHERE company_id = old.company_id AND branch_id = old.branch_id AND day = old.day;
END;
INSERT INTO sale_search_days(company_id, branch_id, day, bills)
  SELECT company_id, branch_id, day, COUNT(*) FROM sale_search WHERE branch_id IS NOT NULL AND day IS NOT NULL
  GROUP BY company_id, branch_id, day;
)sql";

// The sales history's search text index: `sale_search`'s members by trigrams, so that a bill
// number, a name or a phone of three characters or more finds its few bills without reading a
// month of them. Each row is cleared before it is written, so the index never holds an id twice.
const char* const kSaleSearchTextSql = R"sql(
CREATE VIRTUAL TABLE sale_search_text USING fts5(invoice_no, bill_no, customer_name, customer_phone, tokenize = 'trigram');
CREATE TRIGGER sale_search_text_ai AFTER INSERT ON sale_search BEGIN
  DELETE FROM sale_search_text WHERE rowid = new.id;
  INSERT INTO sale_search_text(rowid, invoice_no, bill_no, customer_name, customer_phone)
    VALUES (new.id, new.invoice_no, new.bill_no, new.customer_name, new.customer_phone);
END;
CREATE TRIGGER sale_search_text_ad AFTER DELETE ON sale_search BEGIN
  DELETE FROM sale_search_text WHERE rowid = old.id;
END;
INSERT INTO sale_search_text(rowid, invoice_no, bill_no, customer_name, customer_phone)
  SELECT id, invoice_no, bill_no, customer_name, customer_phone FROM sale_search;
)sql";

}  // namespace

std::vector<Migration> sale_facts_migrations() {
    return {{1905, "sale facts", sale_facts_sql()},
            {1906, "sale line facts", sale_line_facts_sql()},
            {1907, "sale search", sale_search_sql()},
            {1930, "sale days", kSaleDaysSql},
            {1931, "sale search text", kSaleSearchTextSql},
            {1950, "sale facts read once", sale_facts_once_sql()},
            {1951, "sale search read once", sale_search_once_sql()}};
}

}  // namespace devserver
