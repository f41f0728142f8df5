#include "rules/short_book.h"

#include <cmath>
#include <optional>

#include "rules/input_checks.h"
#include "rules/sale_math.h"

namespace devserver {

namespace {

const std::vector<std::string> kNoters = {"orders.manage", "sales.create", "purchase_orders.manage"};

// An id member: absent or null gives nothing; a whole number above 0, else `bad`.
std::optional<int64_t> id_member(const json& body, const char* name, bool& bad) {
    bad = false;
    auto it = body.find(name);
    if (it == body.end() || it->is_null()) return std::nullopt;
    if (it->is_number_integer() && it->get<int64_t>() > 0) return it->get<int64_t>();
    bad = true;
    return std::nullopt;
}

std::optional<json> company_record(Db& db, const char* collection, int64_t company, int64_t id) {
    auto s = db.prepare("SELECT body FROM records WHERE collection = ? AND company_id = ? AND id = ?");
    s.bind(1, std::string(collection)).bind(2, company).bind(3, id);
    if (!s.step()) return std::nullopt;
    json body = json::parse(s.text(0), nullptr, false);
    return body.is_object() ? std::optional<json>(body) : std::nullopt;
}

// The branch's open entry for the item, else (without an item) for the name in any case.
std::optional<std::pair<int64_t, json>> open_entry(Db& db, const Principal& who, std::optional<int64_t> item,
                                                   const std::string& name) {
    auto s = db.prepare(
        "SELECT id, body FROM records WHERE collection = 'short_book' AND company_id = ? AND branch_id = ? "
        "AND json_extract(body, '$.status') = 'open' AND (CASE WHEN ?3 IS NOT NULL "
        "THEN json_extract(body, '$.item_id') = ?3 ELSE lower(trim(json_extract(body, '$.item_name'))) = lower(?4) END) "
        "ORDER BY id LIMIT 1");
    s.bind(1, who.company_id).bind(2, who.branch_id).bind(3, item ? SqlValue(*item) : SqlValue(nullptr)).bind(4, name);
    if (!s.step()) return std::nullopt;
    json body = json::parse(s.text(1), nullptr, false);
    if (!body.is_object()) body = json::object();
    return std::make_pair(s.int64(0), body);
}

std::string user_name(Db& db, int64_t user_id) {
    auto s = db.prepare("SELECT name FROM users WHERE id = ?");
    s.bind(1, user_id);
    return s.step() ? s.text(0) : std::string();
}

// Adds the entry or the quantity to an open one; answers the entry and whether it merged.
std::pair<json, bool> note_short(Db& db, const Principal& who, const json& body, const std::string& now) {
    if (!body.is_object()) throw invalid("item_name", "The entry must be a JSON object.");
    json errors = json::object();
    auto fail = [&errors](const std::string& field, const std::string& message) {
        if (!errors.contains(field)) errors[field] = json::array({message});
    };
    bool bad = false;
    const auto item_id = id_member(body, "item_id", bad);
    std::optional<json> item;
    std::string name;
    if (bad) {
        fail("item_id", "The item_id is not a valid id.");
    } else if (item_id) {
        item = company_record(db, "items", who.company_id, *item_id);
        if (!item) fail("item_id", "Item not found.");
        else name = trim_blanks(sent_text(*item, "name"));
    } else {
        name = trim_blanks(sent_text(body, "item_name"));
        // Characters, not bytes: a name in Devanagari takes three bytes a letter.
        size_t letters = 0;
        for (unsigned char ch : name) letters += (ch & 0xC0) != 0x80;
        if (letters < 1 || letters > 200) fail("item_name", "Give the item's name (1 to 200 characters).");
    }
    const json sent_quantity = body.value("quantity", json());
    const double quantity = not_finite(sent_quantity) ? 0.0 : sale_math::read_number(sent_quantity);
    if (not_finite(sent_quantity) || !(quantity > 0)) fail("quantity", "Quantity must be more than 0.");
    else if (quantity > kMaxAmount) fail("quantity", "Quantity may be at most 10,000,000.");
    const auto supplier_id = id_member(body, "supplier_id", bad);
    std::optional<json> supplier;
    if (bad) fail("supplier_id", "The supplier_id is not a valid id.");
    else if (supplier_id && !(supplier = company_record(db, "suppliers", who.company_id, *supplier_id)))
        fail("supplier_id", "Supplier not found.");
    const std::string source = sent_text(body, "source") == "sales" ? "sales" : "manual";
    const std::string note = trim_blanks(sent_text(body, "note"));
    if (note.size() > 500) fail("note", "The note may have at most 500 characters.");
    if (!errors.empty()) throw ApiError(422, errors.begin().value()[0].get<std::string>(), {}, errors);

    if (auto open = open_entry(db, who, item_id, name)) {
        auto& [id, entry] = *open;
        entry["quantity"] = sale_math::read_number(entry.value("quantity", json())) + quantity;
        db.prepare("UPDATE records SET body = ?, updated_at = ? WHERE id = ?").bind(1, to_text(entry)).bind(2, now).bind(3, id).run();
        entry["id"] = id;
        return {entry, true};
    }
    json entry = {{"item_id", item_id ? json(*item_id) : json()},
                  {"item_name", name},
                  {"quantity", quantity},
                  {"supplier_id", supplier_id ? json(*supplier_id) : json()},
                  {"supplier", supplier ? json{{"name", supplier->value("name", json())}} : json()},
                  {"note", note},
                  {"source", source},
                  {"added_by", {{"name", user_name(db, who.user_id)}}},
                  {"user_id", who.user_id},
                  {"created_at", now},
                  {"status", "open"},
                  {"purchase_order", nullptr}};
    db.prepare(
          "INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
          "VALUES ('short_book', ?, ?, ?, ?, ?)")
        .bind(1, who.company_id)
        .bind(2, who.branch_id)
        .bind(3, to_text(entry))
        .bind(4, now)
        .bind(5, now)
        .run();
    entry["id"] = db.last_insert_id();
    return {entry, false};
}

}  // namespace

void register_short_book(Router& router, Store& store, Clock clock) {
    router.post("/short-book", Access::rights(kNoters), [&store, clock](Call& c) {
        const json body = c.body();
        const std::string now = iso_time(clock());
        std::pair<json, bool> noted;
        try {
            noted = store.write([&](Db& db) { return note_short(db, c.user(), body, now); });
        } catch (const json::exception&) {
            throw invalid("item_name", "The entry is malformed.");
        }
        if (!noted.second) c.status = 201;
        return json{{"data", noted.first}, {"merged", noted.second}};
    });
}

}  // namespace devserver
