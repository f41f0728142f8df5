/*
 * Validates the choice fields of customers, suppliers and patients, blocks the delete of a party
 * that is still named elsewhere, and adds a balance to customer and supplier rows. The checks add
 * messages to the caller's `errors` and leave refusing to the caller, while the delete guard
 * throws. The guard and the balance reader are closures: they are built from a collection name and
 * run later with the Db and user of that call. Party ids are looked up within the user's company.
 */
#include "rules/parties.h"

#include <algorithm>

#include "rules/accounts.h"
#include "rules/ledger.h"

namespace devserver {

namespace {

struct Uses {
    const char* collection;
    const char* member;
};

// Where each kind of party is named by a document of the shop.
std::vector<Uses> uses_of(const std::string& collection) {
    if (collection == "customers")
        return {{"sales", "customer_id"}, {"sales_returns", "customer_id"}, {"orders", "customer_id"}};
    if (collection == "suppliers")
        return {{"purchases", "supplier_id"}, {"purchase_orders", "supplier_id"}, {"claims", "supplier_id"},
                {"general_purchases", "supplier_id"}};
    if (collection == "doctors") return {{"sales", "doctor_id"}, {"prescriptions", "doctor_id"}, {"orders", "doctor_id"}};
    if (collection == "patients") return {{"prescriptions", "patient_id"}, {"sales", "patient_id"}, {"orders", "patient_id"}};
    // A collection not listed here has no uses, so has_transactions answers false and its delete
    // goes ahead.
    return {};
}

bool has_transactions(Db& db, int64_t company, const std::string& collection, int64_t id) {
    for (const Uses& u : uses_of(collection)) {
        // The JSON path is bound like a value, so one statement text serves each pair. Status is
        // not looked at: a cancelled document still counts as a use.
        auto s = db.prepare("SELECT 1 FROM records WHERE collection = ? AND company_id = ? AND json_extract(body, ?) = ? LIMIT 1");
        s.bind(1, std::string(u.collection)).bind(2, company).bind(3, std::string("$.") + u.member).bind(4, id);
        if (s.step()) return true;
    }
    if (collection == "customers" || collection == "suppliers") {
        auto v = db.prepare("SELECT 1 FROM vouchers WHERE company_id = ? AND party_type = ? AND party_id = ? LIMIT 1");
        // Dropping the last letter turns "customers" into "customer", the form kept in
        // `party_type`.
        v.bind(1, company).bind(2, collection.substr(0, collection.size() - 1)).bind(3, id);
        if (v.step()) return true;
    }
    return false;
}

// A member that, when present and not null, must be one of `allowed`.
void parties_check_choice(const json& record, const char* member, const std::vector<std::string>& allowed, const std::string& label,
                          json& errors, bool required = false) {
    auto it = record.find(member);
    if (it == record.end() || it->is_null()) {
        if (required) errors[member].push_back("The " + label + " field is required.");
        return;
    }
    // The type test must come first, since get<std::string>() throws on a number or an object.
    if (!it->is_string() || std::find(allowed.begin(), allowed.end(), it->get<std::string>()) == allowed.end())
        errors[member].push_back("The selected " + label + " is invalid.");
}

}  // namespace

void check_customer(Db&, const Principal&, const json& record, json& errors) {
    parties_check_choice(record, "type", {"retail", "credit", "corporate", "hospital", "doctor", "institution"}, "customer type",
                         errors, true);
    parties_check_choice(record, "price_list", {"retail", "wholesale", "special"}, "price list", errors, true);
}

void check_supplier(Db&, const Principal&, const json& record, json& errors) {
    // Not required, so a missing or null value passes.
    parties_check_choice(record, "tax_deduction", {"none", "tcs", "tds"}, "TCS / TDS", errors);
}

void check_patient(Db&, const Principal&, const json& record, json& errors) {
    parties_check_choice(record, "gender", {"male", "female", "other"}, "gender", errors);
    parties_check_choice(record, "blood_group", {"A+", "A-", "B+", "B-", "AB+", "AB-", "O+", "O-"}, "blood group", errors);
}

std::function<void(Db&, const Principal&, int64_t)> guard_party_delete(
    std::string entity, std::string collection, std::function<void(Db&, const Principal&, int64_t)> then) {
    // Captured by value, because the closure outlives the arguments of this call.
    return [entity, collection, then](Db& db, const Principal& who, int64_t id) {
        if (has_transactions(db, who.company_id, collection, id))
            throw ApiError(422, entity + " has transactions; mark it inactive instead.");
        // Calling an empty std::function would throw, and the default `then` is empty.
        if (then) then(db, who, id);
    };
}

std::vector<Migration> party_migrations() {
    // SQLite uses an expression index only where a query has the same expression and collation, so
    // a changed path or COLLATE in the list's ORDER BY would bypass it.
    return {{10101, "records by name", R"sql(
CREATE INDEX records_by_name ON records(collection, company_id, json_extract(body, '$.name') COLLATE NOCASE, id);
)sql"}};
}

void attach_party_balances(std::vector<Entry>& entries, Clock clock) {
    for (Entry& e : entries) {
        if (e.collection != "customers" && e.collection != "suppliers") continue;
        const std::string type = e.collection.substr(0, e.collection.size() - 1);
        // This replaces a `decorate` set on the entry earlier. The clock is asked as each row is
        // read, so the balance follows the day.
        e.decorate = [type, clock](Db& db, const Principal& who, json& row) {
            const auto id = row.find("id");
            // A row without an integer id is left without a `balance`.
            if (id == row.end() || !id->is_number_integer()) return;
            row["balance"] = rupees(party_closing(db, who.company_id, type, id->get<int64_t>(), clock.now().today));
        };
    }
}

}  // namespace devserver
