/*
 * Reads and writes documents kept as JSON bodies in the records table, with small readers for
 * their members. Unusable bodies or members give defaults instead of errors. A write replaces the
 * whole body, so a caller must load, change and store within one write transaction or lose changes
 * made in between.
 */
#include "rules/stock_docs.h"

#include <cmath>
#include <cstdio>

#include "router.h"

namespace devserver {

std::optional<StoredRecord> stored_record(Db& db, const std::string& collection, int64_t company, int64_t id) {
    auto s = db.prepare("SELECT id, branch_id, body FROM records WHERE collection = ? AND company_id = ? AND id = ?");
    s.bind(1, collection).bind(2, company).bind(3, id);
    if (!s.step()) return std::nullopt;
    StoredRecord r;
    r.id = s.int64(0);
    r.branch_id = s.is_null(1) ? 0 : s.int64(1);
    json body = json::parse(s.text(2), nullptr, false);
    // A body that is not a JSON object is left at its default, but the record still counts as
    // found.
    if (body.is_object()) r.body = std::move(body);
    return r;
}

int64_t insert_branch_record(Db& db, const std::string& collection, int64_t company, int64_t branch, const json& body,
                             const std::string& now) {
    db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)")
        .bind(1, collection)
        .bind(2, company)
        .bind(3, branch)
        .bind(4, to_text(body))
        .bind(5, now)
        .bind(6, now)
        .run();
    return db.last_insert_id();
}

// Filters by id alone; the caller must already have found the record under its company.
void store_body(Db& db, int64_t id, const json& body, const std::string& now) {
    db.prepare("UPDATE records SET body = ?, updated_at = ? WHERE id = ?").bind(1, to_text(body)).bind(2, now).bind(3, id).run();
}

// Takes the highest number under the same head plus one, so gaps stay open: 0007 and 0012 give
// 0013. Tails that do not start with a number are passed over by the catch. digits is a minimum
// width, so 9999 is followed by 10000. Call it in the write that inserts the document.
std::string next_document_no(Db& db, const std::string& collection, int64_t company, const std::string& member,
                             const std::string& prefix, const std::string& year, int digits) {
    const std::string head = prefix + "-" + year + "-";
    auto s = db.prepare("SELECT json_extract(body, '$.' || ?) FROM records WHERE collection = ? AND company_id = ? "
                        "AND substr(json_extract(body, '$.' || ?), 1, ?) = ?");
    s.bind(1, member).bind(2, collection).bind(3, company).bind(4, member).bind(5, static_cast<int64_t>(head.size())).bind(6, head);
    int64_t highest = 0;
    while (s.step()) {
        const std::string no = s.text(0);
        try {
            highest = std::max<int64_t>(highest, std::stoll(no.substr(head.size())));
        } catch (...) {
        }
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", digits, static_cast<long long>(highest + 1));
    return head + buf;
}

// Numbers stored as text are not converted; they give the fallback.
double stored_number(const json& body, const char* name, double fallback) {
    auto it = body.find(name);
    if (it == body.end() || !it->is_number()) return fallback;
    const double v = it->get<double>();
    return std::isfinite(v) ? v : fallback;
}

std::string stored_text(const json& body, const char* name) {
    auto it = body.find(name);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

double batch_value_rate(const json& batch) {
    const double effective = stored_number(batch, "effective_rate");
    return effective > 0 ? effective : stored_number(batch, "purchase_rate");
}

// The nudge away from zero repairs halves that doubles hold slightly too low: 1.005 * 100 is
// 100.49999999999999 and would round to 1.00, but with 1e-9 added it gives 1.01.
double paise(double amount) { return std::round(amount * 100 + (amount >= 0 ? 1e-9 : -1e-9)) / 100; }

}  // namespace devserver
