/*
 * Lets a booked invoice carry another printed date, or be duplicated as a separate flagship sale.
 * Each route runs its helper inside one store.write: the sale is loaded for the user's company and
 * branch, the company setting, the document type and the date are checked, and only then is
 * anything written. The print date changes the stored sale in place, while the copy becomes a new
 * row and leaves its source as it was. A refused request throws before its helper has written
 * anything.
 */
#include "rules/sales_history.h"

#include <regex>

#include "rules/sales.h"

namespace devserver {

namespace {

const std::vector<std::string> kSalesHistoryWriters = {"sales.create"};
const std::regex kSalesHistoryDate("^\\d{4}-\\d{2}-\\d{2}$");

// Missing members, non-strings and non-objects all read as empty text, so callers test one value
// instead of three cases.
std::string sales_history_text_of(const json& object, const char* name) {
    if (!object.is_object()) return {};
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A sale of the user's company and branch, or 404.
json sale_or_404(Db& db, const Principal& who, int64_t id) {
    auto s = db.prepare(
        "SELECT body FROM records WHERE collection = 'sales' AND id = ? AND company_id = ? AND branch_id = ?");
    s.bind(1, id).bind(2, who.company_id).bind(3, who.branch_id);
    if (!s.step()) throw ApiError(404, "Not found.");
    json body = json::parse(s.text(0), nullptr, false);
    // Unparsable text comes back from the non-throwing parse as a discarded value; an empty object
    // takes its place so later member access works.
    if (!body.is_object()) body = json::object();
    return body;
}

void require_flagship(Db& db, int64_t company) {
    auto s = db.prepare("SELECT json_extract(settings, '$.flagship_enabled') FROM companies WHERE id = ?");
    s.bind(1, company);
    // No company row, no setting and a JSON null all count as off; SQLite extracts JSON true as 1.
    const bool on = s.step() && !s.is_null(0) && s.int64(0) == 1;
    if (!on) throw invalid("flagship", "Flagship bills are turned off for this company.");
}

// Stored bills from before document types read as invoices.
bool is_invoice(const json& sale) {
    const std::string type = sales_history_text_of(sale, "document_type");
    return type.empty() || type == "invoice" || type == "sale";
}

// A date member: yyyy-mm-dd and a real calendar day not after today.
std::string checked_date(const json& value, const char* field, const std::string& today) {
    const std::string date = value.is_string() ? value.get<std::string>() : std::string();
    // The pattern alone would accept 2025-02-30, so the date must also come back unchanged from
    // adding zero days.
    if (!std::regex_match(date, kSalesHistoryDate) || add_days(date, 0) != date)
        throw invalid(field, "The date must be a date (yyyy-mm-dd).");
    // Zero-padded yyyy-mm-dd text sorts in calendar order, so a plain string comparison is enough.
    if (date > today) throw invalid(field, "The date cannot be after today.");
    return date;
}

// Replaces the whole body, so pass the complete sale. set_print_date adds the id member only after
// this call, which keeps it out of the stored JSON.
void store_sale(Db& db, int64_t id, const json& body, const std::string& now) {
    db.prepare("UPDATE records SET body = ?, updated_at = ? WHERE id = ?").bind(1, to_text(body)).bind(2, now).bind(3, id).run();
}

json set_print_date(Db& db, const Principal& who, int64_t id, const json& body, const ShopTime& at) {
    json sale = sale_or_404(db, who, id);
    require_flagship(db, who.company_id);
    if (!is_invoice(sale) || sales_history_text_of(sale, "status") == "cancelled")
        throw invalid("print_date", "Only a final invoice takes a printed date.");
    if (sales_history_text_of(sale, "bill_date") != at.today)
        throw invalid("print_date", "Only a bill booked today takes a printed date.");
    const auto given = body.find("print_date");
    // An absent member, null and empty text all clear the date; the stored null means the booking
    // date is printed.
    const bool clear = given == body.end() || given->is_null() || (given->is_string() && given->get<std::string>().empty());
    sale["print_date"] = clear ? json() : json(checked_date(*given, "print_date", at.today));
    store_sale(db, id, sale, iso_time(at.t));
    sale["id"] = id;
    return sale;
}

json flagship_copy(Db& db, const Principal& who, int64_t id, const json& body, const ShopTime& at, const std::string& creator) {
    json sale = sale_or_404(db, who, id);
    require_flagship(db, who.company_id);
    if (!is_invoice(sale)) throw invalid("bill_date", "Only an invoice can be copied as a flagship bill.");
    const std::string date = checked_date(body.value("bill_date", json()), "bill_date", at.today);
    const std::string now = iso_time(at.t);

    json copy = sale;
    // These belong to the source bill alone: a kept client_uuid would give two sales the key under
    // which one bill is stored once.
    for (const char* member : {"client_uuid", "cancelled_at", "einvoice", "prescription_id"}) copy.erase(member);
    copy["document_type"] = "flagship";
    // The number comes from the year of the chosen date, not of today: a copy dated 2024-12-31
    // made in January 2025 continues the 2024 series.
    copy["invoice_no"] = next_invoice_no(db, who.company_id, date);
    copy["bill_no"] = nullptr;
    copy["bill_date"] = date;
    copy["print_date"] = nullptr;
    copy["print_count"] = 0;
    copy["status"] = "final";
    copy["cancel_reason"] = nullptr;
    copy["source"] = "flagship_copy";
    copy["copied_from"] = id;
    copy["created_at"] = now;
    copy["creator"] = {{"name", creator}};
    copy["user_id"] = who.user_id;
    // Returns and redeemed points start empty so the copy does not repeat what happened to the
    // source.
    copy["returns"] = json::array();
    copy["redeem_points"] = 0;
    copy["redeem_value"] = 0;
    if (copy["items"].is_array())
        for (json& line : copy["items"])
            if (line.is_object()) line["returned_qty"] = 0;
    db.prepare(
          "INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) VALUES ('sales', ?, ?, ?, ?, ?)")
        .bind(1, who.company_id)
        .bind(2, who.branch_id)
        .bind(3, to_text(copy))
        .bind(4, now)
        .bind(5, now)
        .run();
    copy["id"] = db.last_insert_id();
    return copy;
}

std::string sales_history_user_name(Db& db, int64_t user_id) {
    auto s = db.prepare("SELECT name FROM users WHERE id = ?");
    s.bind(1, user_id);
    return s.step() ? s.text(0) : std::string();
}

}  // namespace

void register_sales_history(Router& router, Store& store, Clock clock) {
    router.post("/sales/(\\d+)/print-date", Access::rights(kSalesHistoryWriters), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        return json{{"data", store.write([&](Db& db) { return set_print_date(db, c.user(), id, body, clock.now()); })}};
    });
    router.post("/sales/(\\d+)/flagship-copy", Access::rights(kSalesHistoryWriters), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        json copy = store.write([&](Db& db) {
            return flagship_copy(db, c.user(), id, body, clock.now(), sales_history_user_name(db, c.user().user_id));
        });
        c.status = 201;
        return json{{"data", copy}};
    });
}

}  // namespace devserver
