/*
 * Holds the rules for item records: which values are accepted, which nulls read as defaults, when
 * a delete is refused, and how an item's past sale and purchase lines are listed. check_item adds
 * messages to the caller's errors object, while the delete guards count references in the database
 * and throw a 422 if they find some. The number table drives both the range checks and the list of
 * members that may not be null, so a new entry there changes both. The history route checks the
 * type and that the item exists before item_history reads the lines.
 */
#include "rules/items.h"

#include <httplib.h>

#include <algorithm>
#include <array>

namespace devserver {

namespace {

const std::vector<std::string> kHistoryReaders = {"masters.view", "masters.manage"};

// The match is exact and case-sensitive. The message in check_item repeats these values by hand,
// as it does for the schedules, so a new value has to go into both places.
constexpr std::array<const char*, 8> kDosageForms = {"tablet", "capsule", "syrup", "injection",
                                                     "ointment", "drops", "powder", "other"};
constexpr std::array<const char*, 5> kSchedules = {"G", "H", "H1", "X", "OTC"};

// `member` is both the JSON key that is read and the key its error is filed under; `label` is the
// wording inside the message.
struct NumberRule {
    const char* member;
    const char* label;
    double max;  // 0: no upper bound
};

// The array size must match the entries: with too few, the rest would be filled with null member
// names, which the loops below would then use.
constexpr std::array<NumberRule, 15> kNumbers = {{{"mrp", "MRP", 0},
                                                  {"ptr", "PTR", 0},
                                                  {"pts", "PTS", 0},
                                                  {"purchase_rate", "purchase rate", 0},
                                                  {"sale_rate", "sale rate", 0},
                                                  {"wholesale_rate", "wholesale rate", 0},
                                                  {"special_rate", "special rate", 0},
                                                  {"min_sale_rate", "min sale rate", 0},
                                                  {"max_discount_percent", "max discount", 100},
                                                  {"min_stock", "min stock", 0},
                                                  {"max_stock", "max stock", 0},
                                                  {"reorder_level", "reorder level", 0},
                                                  {"expiry_alert_days", "expiry alert", 0},
                                                  {"conversion_factor", "loose units per pack", 0},
                                                  {"gst_rate", "GST rate", 100}}};

template <size_t N>
bool items_one_of(const std::array<const char*, N>& list, const std::string& value) {
    return std::any_of(list.begin(), list.end(), [&](const char* v) { return value == v; });
}

// A text choice: absent, null and "" mean none; anything else must be in the list.
template <size_t N>
void check_choice(const json& item, const char* member, const std::array<const char*, N>& list, const std::string& message,
                  json& errors) {
    auto it = item.find(member);
    // The string test comes before get<std::string>(), which throws on a value of another type.
    if (it == item.end() || it->is_null() || (it->is_string() && it->get<std::string>().empty())) return;
    // A value that is not text, such as 5, gets the same message as an unknown word instead of an
    // exception.
    if (!it->is_string() || !items_one_of(list, it->get<std::string>())) errors[member].push_back(message);
}

// The SQL must use both :company and :id. The result of step() can be ignored because a COUNT
// without GROUP BY gives exactly one row, 0 when nothing matches.
int64_t count_of(Db& db, const std::string& sql, int64_t company, int64_t id) {
    auto s = db.prepare(sql);
    s.bind(":company", company).bind(":id", id);
    s.step();
    return s.int64(0);
}

// Lines of documents in `collection` naming the item, as SQL over the document's `items`.
std::string lines_sql(const char* collection) {
    // Lines are counted, not documents: a bill naming the item twice counts as 2. The CASE keeps
    // json_extract away from array elements that are not objects, where plain text would be
    // malformed JSON and fail the whole query.
    return std::string("SELECT COUNT(*) FROM records r, json_each(r.body, '$.items') l WHERE r.collection = '") + collection +
           "' AND r.company_id = :company AND (CASE WHEN l.type = 'object' THEN json_extract(l.value, '$.item_id') END) = :id";
}

std::string text_or_empty(const json& j, const char* member) {
    auto it = j.find(member);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A missing member becomes null, so that history rows keep the same keys whatever the stored
// document lacks.
json items_member_or_null(const json& j, const char* member) {
    auto it = j.find(member);
    return it == j.end() ? json(nullptr) : *it;
}

}  // namespace

const json& item_null_reads() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const json reads = {{"unit", "NOS"},          {"conversion_factor", 1},   {"max_discount_percent", 100},
                               {"gst_rate", 0},          {"tax_inclusive", true},    {"expiry_alert_days", 90},
                               {"batch_tracking", true}, {"expiry_tracking", true},  {"is_active", true},
                               {"is_narcotic", false},   {"prescription_required", false}};
    return reads;
}

const std::vector<std::string>& item_not_null() {
    static const std::vector<std::string> members = [] {
        std::vector<std::string> out;
        for (auto it = item_null_reads().begin(); it != item_null_reads().end(); ++it) out.push_back(it.key());
        // Four numbers already have a default above and are skipped here: 11 defaults and 15
        // numbers make 22 distinct members.
        for (const auto& rule : kNumbers)
            if (std::find(out.begin(), out.end(), rule.member) == out.end()) out.push_back(rule.member);
        return out;
    }();
    return members;
}

void check_item(Db&, const Principal&, const json& item, json& errors) {
    for (const auto& rule : kNumbers) {
        auto it = item.find(rule.member);
        if (it == item.end() || !it->is_number()) continue;  // types are checked by the collection
        const double v = it->get<double>();
        // A gst_rate of 101 gives "The GST rate must be from 0 to 100%."; an mrp of -1 has no
        // upper bound and falls to the second message. 0 passes in both cases.
        if (rule.max > 0 && (v < 0 || v > rule.max))
            errors[rule.member].push_back(std::string("The ") + rule.label + " must be from 0 to " +
                                          std::to_string(static_cast<int>(rule.max)) + "%.");
        else if (v < 0)
            errors[rule.member].push_back(std::string("The ") + rule.label + " may not be negative.");
    }
    check_choice(item, "schedule", kSchedules, "The schedule must be one of G, H, H1, X or OTC.", errors);
    check_choice(item, "dosage_form", kDosageForms,
                 "The dosage form must be one of tablet, capsule, syrup, injection, ointment, drops, powder or other.",
                 errors);
}

void guard_item_delete(Db& db, const Principal& who, int64_t id) {
    // Neither branch nor status is tested, so a line on a cancelled bill, or in another branch,
    // also blocks the delete although item_history would not show it.
    const int64_t uses =
        count_of(db,
                 "SELECT COUNT(*) FROM records WHERE collection = 'batches' AND company_id = :company "
                 "AND json_extract(body, '$.item_id') = :id",
                 who.company_id, id) +
        count_of(db, "SELECT COUNT(*) FROM stock_movements WHERE company_id = :company AND item_id = :id", who.company_id, id) +
        count_of(db, lines_sql("sales"), who.company_id, id) + count_of(db, lines_sql("purchases"), who.company_id, id);
    if (uses > 0) throw ApiError(422, "This item has stock or history; mark it inactive instead.");
}

std::function<void(Db&, const Principal&, int64_t)> used_by_items(std::string entity, std::string member) {
    // The guard owns its two strings, since it is called after used_by_items has returned.
    return [entity = std::move(entity), member = std::move(member)](Db& db, const Principal& who, int64_t id) {
        // `member` becomes part of the JSON path in the SQL text, so it has to be a fixed member
        // name given at registration.
        const int64_t n = count_of(db,
                                   "SELECT COUNT(*) FROM records WHERE collection = 'items' AND company_id = :company AND "
                                   "json_extract(body, '$." + member + "') = :id",
                                   who.company_id, id);
        // With the entity "Manufacturer", one match reads "Manufacturer is used by 1 item." and
        // three read "3 items."
        if (n > 0) throw ApiError(422, entity + " is used by " + std::to_string(n) + (n == 1 ? " item." : " items."));
    };
}

json item_history(Db& db, const Principal& who, int64_t item_id, const std::string& type) {
    // Any other type is read as a purchase here; the route refuses unknown types before calling.
    const bool sale = type == "sale";
    // A purchase without an invoice date is dated, and sorted, by the day it was received.
    const std::string date = sale ? "json_extract(r.body, '$.bill_date')"
                                  : "COALESCE(json_extract(r.body, '$.invoice_date'), json_extract(r.body, '$.received_date'))";
    // Documents without a branch show in every branch. COALESCE on the status keeps documents that
    // have none, because NULL <> 'cancelled' is not true and would drop them. Undated lines sort
    // last, and lines of one document keep their order, with the key compared as a number so that
    // 10 follows 9. The limit counts lines, not documents.
    auto s = db.prepare("SELECT r.id, r.body, l.value, " + date +
                        " AS day FROM records r, json_each(r.body, '$.items') l WHERE r.collection = :collection AND "
                        "r.company_id = :company AND (r.branch_id = :branch OR r.branch_id IS NULL) AND "
                        "(CASE WHEN l.type = 'object' THEN json_extract(l.value, '$.item_id') END) = :item AND "
                        "COALESCE(json_extract(r.body, '$.status'), '') <> 'cancelled' "
                        "ORDER BY day DESC, r.id DESC, CAST(l.key AS INTEGER) LIMIT 50");
    s.bind(":collection", std::string(sale ? "sales" : "purchases"))
        .bind(":company", who.company_id)
        .bind(":branch", who.branch_id)
        .bind(":item", item_id);
    json out = json::array();
    // Supplier names by id, so that each supplier is looked up once however many lines it has.
    std::map<int64_t, json> suppliers;
    while (s.step()) {
        // With exceptions off, unreadable JSON gives a discarded value that is not an object, so
        // the line is skipped. The limit was already applied, so the answer may then hold fewer
        // than 50 rows.
        const json doc = json::parse(s.text(1), nullptr, false);
        const json line = json::parse(s.text(2), nullptr, false);
        if (!doc.is_object() || !line.is_object()) continue;
        json row = {{"date", s.is_null(3) ? json(nullptr) : json(s.text(3))},
                    {"invoice_no", items_member_or_null(doc, "invoice_no")},
                    {"batch_no", items_member_or_null(line, "batch_no")},
                    {"quantity", items_member_or_null(line, "quantity")},
                    {"free_qty", items_member_or_null(line, "free_qty")},
                    {"rate", items_member_or_null(line, sale ? "rate" : "purchase_rate")},
                    {"mrp", items_member_or_null(line, "mrp")},
                    {"amount", items_member_or_null(line, "amount")}};
        if (sale) {
            // The name on the bill itself wins over the nested customer's; if both are empty the
            // party is null, not "".
            std::string party = text_or_empty(doc, "customer_name");
            if (party.empty() && doc.contains("customer") && doc["customer"].is_object())
                party = text_or_empty(doc["customer"], "name");
            row["party"] = party.empty() ? json(nullptr) : json(party);
            row["sale_id"] = s.int64(0);
        } else {
            row["entry_no"] = items_member_or_null(doc, "entry_no");
            json supplier = nullptr;
            if (auto sid = doc.find("supplier_id"); sid != doc.end() && sid->is_number_integer()) {
                auto found = suppliers.find(sid->get<int64_t>());
                if (found == suppliers.end()) {
                    auto q = db.prepare("SELECT json_extract(body, '$.name') FROM records WHERE collection = 'suppliers' AND "
                                        "company_id = ? AND id = ?");
                    q.bind(1, who.company_id).bind(2, sid->get<int64_t>());
                    // A supplier that is not found in this company, or has no name, is remembered
                    // as null too and not queried again.
                    found = suppliers.emplace(sid->get<int64_t>(), q.step() && !q.is_null(0) ? json(q.text(0)) : json()).first;
                }
                supplier = found->second;
            }
            row["party"] = supplier;
            row["purchase_id"] = s.int64(0);
        }
        out.push_back(std::move(row));
    }
    return out;
}

void register_items(Router& router, Store& store) {
    // The handler keeps a reference to the store, which must outlive the router.
    router.get("/items/(\\d+)/history", Access::rights(kHistoryReaders), [&store](Call& c) {
        const int64_t id = c.id();
        const std::string type = c.req.get_param_value("type");
        // A missing parameter reads as empty text and is refused here as well.
        if (type != "sale" && type != "purchase") throw invalid("type", "The history type must be sale or purchase.");
        return store.read([&](Db& db) {
            // Without this check an unknown item, or one of another company, would answer with an
            // empty list instead of 404.
            auto found = db.prepare("SELECT 1 FROM records WHERE collection = 'items' AND company_id = ? AND id = ?");
            found.bind(1, c.user().company_id).bind(2, id);
            if (!found.step()) throw ApiError(404, "Not found.");
            return json{{"data", item_history(db, c.user(), id, type)}};
        });
    });
}

}  // namespace devserver
