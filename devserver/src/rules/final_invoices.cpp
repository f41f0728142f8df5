#include "rules/final_invoices.h"

#include <algorithm>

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
    const std::string insert = std::string("  INSERT OR REPLACE INTO sale_facts(") + kFactColumns + ") SELECT " +
                               fact_values("new") + " WHERE new.collection = 'sales' AND json_valid(new.body);\n";
    sql += "CREATE TRIGGER records_sales_facts_ai AFTER INSERT ON records WHEN new.collection = 'sales' BEGIN\n" + insert +
           "END;\n";
    sql += "CREATE TRIGGER records_sales_facts_au AFTER UPDATE ON records WHEN new.collection = 'sales' OR old.collection = "
           "'sales' BEGIN\n  DELETE FROM sale_facts WHERE id = old.id;\n" + insert + "END;\n";
    sql += "CREATE TRIGGER records_sales_facts_ad AFTER DELETE ON records WHEN old.collection = 'sales' BEGIN\n"
           "  DELETE FROM sale_facts WHERE id = old.id;\nEND;\n";
    sql += std::string("INSERT INTO sale_facts(") + kFactColumns + ") SELECT " + fact_values("r") +
           " FROM records r WHERE r.collection = 'sales' AND json_valid(r.body);\n";
    return sql;
}

}  // namespace

std::vector<Migration> sale_facts_migrations() { return {{1905, "sale facts", sale_facts_sql()}}; }

}  // namespace devserver
