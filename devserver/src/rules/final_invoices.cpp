#include "rules/final_invoices.h"

#include <algorithm>

#include "rules/sale_math.h"

namespace devserver {

const char* const kFinalInvoices =
    "r.collection = 'sales' AND r.company_id = :company AND r.branch_id = :branch "
    "AND json_extract(r.body, '$.status') = 'final' "
    "AND COALESCE(json_extract(r.body, '$.document_type'), 'invoice') = 'invoice'";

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

}  // namespace devserver
