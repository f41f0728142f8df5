/*
 * Notes items that run short in a branch, lists them, closes or deletes them, and turns them into
 * draft purchase orders. Entries are JSON bodies in the shared records table, and their status
 * decides what may still be done: merging, closing, ordering and deleting all act on open entries.
 * The handlers at the end read the request and the clock, then run a helper inside store.read or
 * store.write. Closing and ordering both load their entries through chosen_entries, which checks
 * all the sent ids before anything is written. Ordering first sorts the entries into drafts by
 * supplier and writes once none was refused.
 */
#include "rules/short_book.h"

#include <httplib.h>

#include <cmath>
#include <map>
#include <optional>

#include "collections.h"
#include "rules/doc_numbers.h"
#include "rules/input_checks.h"
#include "rules/sale_math.h"

namespace devserver {

namespace {

// These rights cover noting, listing, closing and deleting; making purchase orders has its own,
// narrower list below.
const std::vector<std::string> kNoters = {"orders.manage", "sales.create", "purchase_orders.manage"};

// An id member: absent or null gives nothing; a whole number above 0, else `bad`.
std::optional<int64_t> short_book_id_member(const json& body, const char* name, bool& bad) {
    // Reset on entry, so a caller can use one flag for several members without an earlier failure
    // leaking into the next check.
    bad = false;
    auto it = body.find(name);
    if (it == body.end() || it->is_null()) return std::nullopt;
    // The type must be a JSON integer, so 5 passes while 5.0 and "5" are bad. An unsigned value
    // too large for int64_t turns negative in the conversion and is refused by the same test.
    if (it->is_number_integer() && it->get<int64_t>() > 0) return it->get<int64_t>();
    bad = true;
    return std::nullopt;
}

// The company is part of the lookup, so another company's id gives the same empty result as an id
// that does not exist. A body that does not parse to an object also counts as not found.
std::optional<json> short_book_company_record(Db& db, const char* collection, int64_t company, int64_t id) {
    auto s = db.prepare("SELECT body FROM records WHERE collection = ? AND company_id = ? AND id = ?");
    s.bind(1, std::string(collection)).bind(2, company).bind(3, id);
    if (!s.step()) return std::nullopt;
    json body = json::parse(s.text(0), nullptr, false);
    return body.is_object() ? std::optional<json>(body) : std::nullopt;
}

// The branch's open entry for the item, else (without an item) for the name in any case.
std::optional<std::pair<int64_t, json>> open_entry(Db& db, const Principal& who, std::optional<int64_t> item,
                                                   const std::string& name) {
    // The third parameter picks the comparison: with an item id only item_id counts, and entries
    // noted by name alone do not match, since their item_id is null. Without one the names are
    // compared, and that side does not ask whether the stored entry has an item. SQLite's lower()
    // folds ASCII letters only. If several entries match, the oldest is taken.
    auto s = db.prepare(
        "SELECT id, body FROM records WHERE collection = 'short_book' AND company_id = ? AND branch_id = ? "
        "AND json_extract(body, '$.status') = 'open' AND (CASE WHEN ?3 IS NOT NULL "
        "THEN json_extract(body, '$.item_id') = ?3 ELSE lower(trim(json_extract(body, '$.item_name'))) = lower(?4) END) "
        "ORDER BY id LIMIT 1");
    // A null here switches the query to the name comparison. The name must arrive already trimmed,
    // because the SQL trims only the stored one.
    s.bind(1, who.company_id).bind(2, who.branch_id).bind(3, item ? SqlValue(*item) : SqlValue(nullptr)).bind(4, name);
    if (!s.step()) return std::nullopt;
    json body = json::parse(s.text(1), nullptr, false);
    if (!body.is_object()) body = json::object();
    return std::make_pair(s.int64(0), body);
}

// Gives an empty string when the user has no row, so an entry can still be written.
std::string short_book_user_name(Db& db, int64_t user_id) {
    auto s = db.prepare("SELECT name FROM users WHERE id = ?");
    s.bind(1, user_id);
    return s.step() ? s.text(0) : std::string();
}

// Adds the entry or the quantity to an open one; answers the entry and whether it merged.
std::pair<json, bool> note_short(Db& db, const Principal& who, const json& body, const std::string& now) {
    // Works in two stages: all fields are checked first and their errors gathered, then the entry
    // is merged or inserted. Nothing is written while any field is in error.
    if (!body.is_object()) throw invalid("item_name", "The entry must be a JSON object.");
    json errors = json::object();
    // Keeps the first message for a field; later ones for the same field are dropped.
    auto fail = [&errors](const std::string& field, const std::string& message) {
        if (!errors.contains(field)) errors[field] = json::array({message});
    };
    bool bad = false;
    const auto item_id = short_book_id_member(body, "item_id", bad);
    std::optional<json> item;
    std::string name;
    if (bad) {
        fail("item_id", "The item_id is not a valid id.");
    } else if (item_id) {
        // With an item id the name comes from the item record, and an item_name in the request is
        // ignored.
        item = short_book_company_record(db, "items", who.company_id, *item_id);
        if (!item) fail("item_id", "Item not found.");
        else name = trim_blanks(sent_text(*item, "name"));
    } else {
        name = trim_blanks(sent_text(body, "item_name"));
        // Characters, not bytes: a name in Devanagari takes three bytes a letter.
        size_t letters = 0;
        // In UTF-8 the bytes after the first of a character have the top bits 10, so they are
        // skipped. The letter with bytes E0 A4 95 counts once: E0 masked gives C0, while A4 and 95
        // both give 80.
        for (unsigned char ch : name) letters += (ch & 0xC0) != 0x80;
        if (letters < 1 || letters > 200) fail("item_name", "Give the item's name (1 to 200 characters).");
    }
    const json sent_quantity = body.value("quantity", json());
    // A value that is not finite is replaced by 0 before it is read, so the comparisons below work
    // on an ordinary number.
    const double quantity = not_finite(sent_quantity) ? 0.0 : sale_math::read_number(sent_quantity);
    // Written as a negated comparison so that NaN, for which every comparison is false, would be
    // refused too.
    if (not_finite(sent_quantity) || !(quantity > 0)) fail("quantity", "Quantity must be more than 0.");
    else if (quantity > kMaxAmount) fail("quantity", "Quantity may be at most 10,000,000.");
    const auto supplier_id = short_book_id_member(body, "supplier_id", bad);
    std::optional<json> supplier;
    // The supplier record is loaded inside the condition and kept, as its name is copied into a
    // new entry further down.
    if (bad) fail("supplier_id", "The supplier_id is not a valid id.");
    else if (supplier_id && !(supplier = short_book_company_record(db, "suppliers", who.company_id, *supplier_id)))
        fail("supplier_id", "Supplier not found.");
    // Anything other than "sales" is stored as manual rather than refused.
    const std::string source = sent_text(body, "source") == "sales" ? "sales" : "manual";
    const std::string note = trim_blanks(sent_text(body, "note"));
    if (note.size() > 500) fail("note", "The note may have at most 500 characters.");
    // The headline message is that of the first field in the error object; the whole object goes
    // with it so a form can mark each field.
    if (!errors.empty()) throw ApiError(422, errors.begin().value()[0].get<std::string>(), {}, errors);

    // Only the quantity of the request goes into an open entry: 10 already noted plus 5 now gives
    // 15. The entry keeps its own supplier, note, source and author.
    if (auto open = open_entry(db, who, item_id, name)) {
        auto& [id, entry] = *open;
        entry["quantity"] = sale_math::read_number(entry.value("quantity", json())) + quantity;
        db.prepare("UPDATE records SET body = ?, updated_at = ? WHERE id = ?").bind(1, to_text(entry)).bind(2, now).bind(3, id).run();
        // The id is added after the body was stored, so it is in the answer but not in the saved
        // JSON, where the row's own id is the one source.
        entry["id"] = id;
        return {entry, true};
    }
    // The item, supplier and user names are copies taken now; a later rename does not change the
    // entry. The user id is stored as well, though entry_view does not list it.
    json entry = {{"item_id", item_id ? json(*item_id) : json()},
                  {"item_name", name},
                  {"quantity", quantity},
                  {"supplier_id", supplier_id ? json(*supplier_id) : json()},
                  {"supplier", supplier ? json{{"name", supplier->value("name", json())}} : json()},
                  {"note", note},
                  {"source", source},
                  {"added_by", {{"name", short_book_user_name(db, who.user_id)}}},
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
    // Must be read before another insert on this connection, which would replace it.
    entry["id"] = db.last_insert_id();
    return {entry, false};
}


const std::vector<std::string> kShortBookBuyers = {"purchase_orders.manage"};
// The values the list filter accepts; they must stay in step with the statuses written below.
const std::vector<std::string> kEntryStatuses = {"open", "ordered", "closed"};

// Builds the listed form from named members, so internal ones such as purchase_order_id stay out
// of the list. A body that failed to parse is treated as an empty object, and an unknown status is
// shown as open.
json entry_view(int64_t id, const json& stored) {
    json e = stored.is_object() ? stored : json::object();
    json out = {{"id", id}};
    for (const char* m : {"item_id", "supplier_id", "supplier", "purchase_order", "created_at"}) out[m] = e.value(m, json());
    out["item_name"] = sent_text(e, "item_name");
    out["quantity"] = e.value("quantity", json(0)).is_number() ? e["quantity"] : json(0);
    out["note"] = sent_text(e, "note");
    out["source"] = sent_text(e, "source") == "sales" ? "sales" : "manual";
    out["added_by"] = e.value("added_by", json()).is_object() ? e["added_by"] : json{{"name", ""}};
    const std::string status = sent_text(e, "status");
    out["status"] = status == "ordered" || status == "closed" ? status : "open";
    return out;
}

// The WHERE text and the bound values grow side by side, and the count and the page query share
// both. With status and search given, the values are company, branch, status, search, limit and
// offset, numbered 1 to 6.
json list_entries(Db& db, const Principal& who, const httplib::Request& req) {
    const int64_t page = int_param(req, "page", 1, 1, 1000000);
    const int64_t per_page = int_param(req, "per_page", 100, 1, 200);
    std::string where = " FROM records r WHERE r.collection = 'short_book' AND r.company_id = ?1 AND r.branch_id = ?2";
    std::vector<SqlValue> binds = {who.company_id, who.branch_id};
    const std::string status = req.get_param_value("status");
    if (!status.empty()) {
        if (std::find(kEntryStatuses.begin(), kEntryStatuses.end(), status) == kEntryStatuses.end())
            throw invalid("status", "Choose open, ordered or closed.");
        // The fixed ?3 holds because status, when sent, directly follows company and branch. A
        // filter put before it would shift the numbers.
        binds.push_back(status);
        where += " AND json_extract(r.body, '$.status') = ?3";
    }
    const std::string search = trim_blanks(req.get_param_value("search"));
    if (!search.empty()) {
        binds.push_back(like_pattern(search));
        // The number is taken from the list's size: 3 without a status, 4 with one. Both LIKE
        // tests use the same number, so the pattern is bound once.
        const std::string p = "?" + std::to_string(binds.size());
        where += " AND (json_extract(r.body, '$.item_name') LIKE " + p + " ESCAPE '\\' OR json_extract(r.body, '$.note') LIKE " + p +
                 " ESCAPE '\\')";
    }
    int64_t total = 0;
    {
        // Counts all matches before paging, so the total does not depend on the page asked for.
        auto s = db.prepare("SELECT COUNT(*)" + where);
        s.bind_all(binds);
        if (s.step()) total = s.int64(0);
    }
    // Added only after the count has run, since its SQL has no parameters for them. Page 3 with
    // 100 per page skips 200 rows.
    binds.push_back(per_page);
    binds.push_back((page - 1) * per_page);
    auto s = db.prepare("SELECT r.id, r.body" + where + " ORDER BY r.id DESC LIMIT ?" + std::to_string(binds.size() - 1) + " OFFSET ?" +
                        std::to_string(binds.size()));
    s.bind_all(binds);
    json rows = json::array();
    while (s.step()) rows.push_back(entry_view(s.int64(0), json::parse(s.text(1), nullptr, false)));
    return page_answer(rows, total, page, per_page);
}

// The sent ids as the branch's entries, or a 422 naming the first that is not one.
std::vector<std::pair<int64_t, json>> chosen_entries(Db& db, const Principal& who, const json& body) {
    // Callers get the entries in the order sent, whatever their status, and must check for open
    // ones themselves. One bad id throws, so a caller that writes only after this returns changes
    // nothing.
    const json ids = body.value("ids", json());
    if (!ids.is_array() || ids.empty()) throw invalid("ids", "Choose at least one entry.");
    if (ids.size() > 1000) throw invalid("ids", "Choose at most 1000 entries.");
    std::vector<std::pair<int64_t, json>> out;
    for (const json& sent : ids) {
        // whole_id_member reads a named member, so the bare array element is wrapped in an object
        // first.
        const json holder = {{"id", sent}};
        const auto id = whole_id_member(holder, "id");
        // Company and branch are part of the lookup, so an entry of another branch is refused like
        // an unknown id. The 0 is only a filler for binding; an invalid id is refused below before
        // the query is stepped.
        auto s = db.prepare("SELECT body FROM records WHERE collection = 'short_book' AND id = ? AND company_id = ? AND branch_id = ?");
        s.bind(1, id.value_or(0)).bind(2, who.company_id).bind(3, who.branch_id);
        if (!id || !s.step()) throw invalid("ids", "Entry " + sent.dump() + " is not in this shop's short book.");
        // A repeated id is dropped: 7, 7, 9 gives two entries. Otherwise ordering would add the
        // quantity of entry 7 twice.
        if (std::any_of(out.begin(), out.end(), [&](const auto& e) { return e.first == *id; })) continue;
        json entry = json::parse(s.text(0), nullptr, false);
        out.emplace_back(*id, entry.is_object() ? entry : json::object());
    }
    return out;
}

// Replaces the whole body and looks at the id alone, so the caller must pass a complete entry
// already checked against the company and branch.
void store_entry(Db& db, int64_t id, const json& body, const std::string& now) {
    db.prepare("UPDATE records SET body = ?, updated_at = ? WHERE id = ?").bind(1, to_text(body)).bind(2, now).bind(3, id).run();
}

json close_entries(Db& db, const Principal& who, const json& body, const std::string& now) {
    // Ordered is refused here because that status must come with a purchase order, which
    // order_entries makes.
    if (sent_text(body, "status") != "closed") throw invalid("status", "Entries can only be closed here.");
    int64_t closed = 0;
    for (auto& [id, entry] : chosen_entries(db, who, body)) {
        // Entries already ordered or closed are passed over without an error and not counted:
        // three ids with one ordered answer 2.
        if (sent_text(entry, "status") != "open") continue;
        entry["status"] = "closed";
        store_entry(db, id, entry, now);
        ++closed;
    }
    return {{"closed", closed}};
}

// The latest purchase of each item in the branch: its supplier and rate.
struct LastBuy {
    // 0 means the purchase names no supplier; order_entries tests for it.
    int64_t supplier_id = 0;
    double rate = 0;
};

// json_each turns a purchase into one row per item line, so the item can be found inside the
// stored array. A purchase without a status counts as not cancelled. The latest invoice date wins,
// and on equal dates the higher id.
std::optional<LastBuy> last_buy(Db& db, const Principal& who, int64_t item) {
    auto s = db.prepare(
        "SELECT json_extract(p.body, '$.supplier_id'), json_extract(l.value, '$.purchase_rate') FROM records p, "
        "json_each(p.body, '$.items') l WHERE p.collection = 'purchases' AND p.company_id = ? AND p.branch_id = ? "
        "AND COALESCE(json_extract(p.body, '$.status'), '') <> 'cancelled' AND json_extract(l.value, '$.item_id') = ? "
        "ORDER BY json_extract(p.body, '$.invoice_date') DESC, p.id DESC LIMIT 1");
    s.bind(1, who.company_id).bind(2, who.branch_id).bind(3, item);
    if (!s.step()) return std::nullopt;
    return LastBuy{s.is_null(0) ? 0 : s.int64(0), s.is_null(1) ? 0.0 : s.real(1)};
}

// The first loop only reads and groups; the second writes the orders and marks the entries.
// Keeping them apart means a refused entry stops the request before the first order exists.
json order_entries(Db& db, const Principal& who, const json& body, const ShopTime& at) {
    struct Line {
        int64_t item = 0;
        std::string name;
        json pack_size;
        double quantity = 0;
        double rate = 0;
    };
    struct Draft {
        std::vector<Line> lines;
        std::vector<int64_t> entries;
    };
    // Keyed by supplier id, so each supplier gets one draft and the orders are made in ascending
    // supplier id.
    std::map<int64_t, Draft> drafts;
    std::vector<std::string> refused;
    auto chosen = chosen_entries(db, who, body);
    for (auto& [id, entry] : chosen) {
        if (sent_text(entry, "status") != "open") continue;
        const auto item = whole_id_member(entry, "item_id");
        // The item is looked up again because it may have gone since it was noted. An entry noted
        // by name alone has no item and is refused below.
        std::optional<json> item_body = item ? short_book_company_record(db, "items", who.company_id, *item) : std::nullopt;
        const auto bought = item_body ? last_buy(db, who, *item) : std::nullopt;
        // The entry's own supplier comes first, if it is still on record; otherwise the latest
        // purchase decides. An entry for supplier 4 goes to 9 when 4 is gone and the item was last
        // bought from 9.
        int64_t supplier = whole_id_member(entry, "supplier_id").value_or(0);
        if (supplier && !short_book_company_record(db, "suppliers", who.company_id, supplier)) supplier = 0;
        if (!supplier && bought) supplier = bought->supplier_id;
        if (!item_body || !supplier) {
            // Refusals are collected instead of thrown at once, so one answer names all the
            // entries that need attention.
            refused.push_back(sent_text(entry, "item_name") + (item_body ? " (no supplier)" : " (not in the item master)"));
            continue;
        }
        Draft& d = drafts[supplier];
        // The id is kept even when the quantity joins an existing line, so that entry is marked
        // ordered too.
        d.entries.push_back(id);
        const double quantity = sale_math::read_number(entry.value("quantity", json()));
        auto same = std::find_if(d.lines.begin(), d.lines.end(), [&](const Line& l) { return l.item == *item; });
        // Quantities of 10 and 5 for the same item become one line of 15. The rate comes from the
        // item's latest purchase even if that was from another supplier, and is 0 for an item not
        // yet bought in the branch.
        if (same != d.lines.end()) same->quantity += quantity;
        else d.lines.push_back({*item, sent_text(*item_body, "name"), item_body->value("pack_size", json()), quantity, bought ? bought->rate : 0.0});
    }
    if (!refused.empty()) {
        std::string names;
        for (const auto& n : refused) names += (names.empty() ? "" : ", ") + n;
        throw invalid("ids", "No purchase order can be made for: " + names + ".");
    }
    // Reached when all the chosen entries were already ordered or closed; an error is given rather
    // than an empty success.
    if (drafts.empty()) throw invalid("ids", "None of the chosen entries is open.");

    const std::string now = iso_time(at.t);
    json made = json::array();
    for (auto& [supplier, d] : drafts) {
        json lines = json::array();
        double total = 0;
        for (size_t i = 0; i < d.lines.size(); ++i) {
            const Line& l = d.lines[i];
            // Added up unrounded and rounded once when the order is built: two lines of 3 at 1.111
            // make 6.666, stored as 6.67, while rounding each line first would give 6.66.
            total += l.quantity * l.rate;
            lines.push_back({{"id", static_cast<int64_t>(i + 1)},
                             {"item_id", l.item},
                             {"item", {{"name", l.name}, {"pack_size", l.pack_size}}},
                             {"quantity", l.quantity},
                             {"free_qty", 0},
                             {"received_qty", 0},
                             {"rate", l.rate}});
        }
        // One number is drawn per draft, with the first four characters of today's date passed as
        // its year.
        const std::string po_no = next_doc_no(db, who.company_id, "PO", at.today.substr(0, 4), "purchase_orders", "po_no");
        const json order = {{"po_no", po_no},       {"po_date", at.today},  {"expected_date", nullptr},
                            {"status", "draft"},    {"notes", "From the short book"}, {"supplier_id", supplier},
                            {"total", sale_math::round2(total)}, {"user_id", who.user_id}, {"items", lines}};
        db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
                   "VALUES ('purchase_orders', ?, ?, ?, ?, ?)")
            .bind_all({who.company_id, who.branch_id, to_text(order), now, now})
            .run();
        // Taken right after the insert, since the next order's insert replaces it.
        const int64_t po_id = db.last_insert_id();
        // A draft holds ids only, so the bodies are found again in chosen, where an id occurs
        // once. The order number is what the list shows; the order's row id is stored beside it.
        for (int64_t entry_id : d.entries) {
            for (auto& [id, entry] : chosen) {
                if (id != entry_id) continue;
                entry["status"] = "ordered";
                entry["purchase_order"] = {{"po_no", po_no}};
                entry["purchase_order_id"] = po_id;
                store_entry(db, id, entry, now);
            }
        }
        made.push_back({{"id", po_id}, {"po_no", po_no}, {"supplier_id", supplier}});
    }
    return made;
}

// An entry of another company or branch gives the same 404 as a missing one. Ordered and closed
// entries are kept, and an open one is removed from the table, not just marked.
void delete_entry(Db& db, const Principal& who, int64_t id) {
    auto s = db.prepare("SELECT body FROM records WHERE collection = 'short_book' AND id = ? AND company_id = ? AND branch_id = ?");
    s.bind(1, id).bind(2, who.company_id).bind(3, who.branch_id);
    if (!s.step()) throw ApiError(404, "Not found.");
    const json entry = json::parse(s.text(0), nullptr, false);
    if (sent_text(entry, "status") != "open") throw invalid("status", "Only an open entry can be deleted.");
    // The id alone is enough here because the query above tied it to the company and branch.
    db.prepare("DELETE FROM records WHERE id = ?").bind(1, id).run();
}

}  // namespace

// The helpers check and write within a single store.write call, so the status they test and the
// change they make belong to the same piece of work.
void register_short_book(Router& router, Store& store, Clock clock) {
    router.get("/short-book", Access::rights(kNoters), [&store](Call& c) {
        return store.read([&](Db& db) { return list_entries(db, c.user(), c.req); });
    });
    router.post("/short-book/status", Access::rights(kNoters), [&store, clock](Call& c) {
        const json body = c.body();
        const std::string now = iso_time(clock());
        return json{{"data", store.write([&](Db& db) { return close_entries(db, c.user(), body, now); })}};
    });
    router.post("/short-book/purchase-orders", Access::rights(kShortBookBuyers), [&store, clock](Call& c) {
        const json body = c.body();
        // One reading of the clock serves the order date, the year in its number and the time
        // stamps, so they agree even around midnight.
        const ShopTime at = clock.now();
        json made = store.write([&](Db& db) { return order_entries(db, c.user(), body, at); });
        c.status = 201;
        return json{{"data", made}};
    });
    router.del("/short-book/(\\d+)", Access::rights(kNoters), [&store](Call& c) {
        const int64_t id = c.id();
        store.write([&](Db& db) { delete_entry(db, c.user(), id); });
        return json{{"message", "Deleted."}};
    });
    router.post("/short-book", Access::rights(kNoters), [&store, clock](Call& c) {
        const json body = c.body();
        const std::string now = iso_time(clock());
        std::pair<json, bool> noted;
        // A JSON error raised while the entry is read becomes an error on item_name instead of
        // escaping the handler.
        try {
            noted = store.write([&](Db& db) { return note_short(db, c.user(), body, now); });
        } catch (const json::exception&) {
            throw invalid("item_name", "The entry is malformed.");
        }
        // A merge created no record, so it leaves the status untouched; 201 is for a new entry.
        if (!noted.second) c.status = 201;
        return json{{"data", noted.first}, {"merged", noted.second}};
    });
}


// Inserts rows directly rather than through note_short, which writes open entries only and would
// merge repeated items. Items, suppliers and purchase orders should be seeded first, because the
// entries refer to them.
void seed_demo_short_book(Db& db, int64_t company, int64_t branch, const ShopTime& at) {
    // Gives the id and name of the row at this position in id order, counted from 0, or null when
    // the company has too few.
    auto first = [&](const char* collection, int offset) -> json {
        auto s = db.prepare("SELECT id, json_extract(body, '$.name') FROM records WHERE collection = ? AND company_id = ? ORDER BY id LIMIT 1 OFFSET ?");
        s.bind(1, std::string(collection)).bind(2, company).bind(3, static_cast<int64_t>(offset));
        return s.step() ? json{{"id", s.int64(0)}, {"name", s.text(1)}} : json();
    };
    const json supplier = first("suppliers", 0);
    std::string user;
    {
        auto s = db.prepare("SELECT name FROM users WHERE company_id = ? ORDER BY id LIMIT 1");
        s.bind(1, company);
        if (s.step()) user = s.text(0);
    }
    const std::string now = iso_time(at.t);
    // The name argument is used only when no item is passed; otherwise the item's own name is
    // stored. The supplier is left null if the company has none.
    auto entry = [&](json item, const char* name, double quantity, bool with_supplier, const char* source, const char* status, json po) {
        const json body = {{"item_id", item.is_object() ? item["id"] : json()},
                           {"item_name", item.is_object() ? item["name"] : json(name)},
                           {"quantity", quantity},
                           {"supplier_id", with_supplier && supplier.is_object() ? supplier["id"] : json()},
                           {"supplier", with_supplier && supplier.is_object() ? json{{"name", supplier["name"]}} : json()},
                           {"note", ""},
                           {"source", source},
                           {"added_by", {{"name", user}}},
                           {"created_at", now},
                           {"status", status},
                           {"purchase_order", po}};
        db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) VALUES ('short_book', ?, ?, ?, ?, ?)")
            .bind_all({company, branch, to_text(body), now, now})
            .run();
    };
    entry(first("items", 3), "", 10, true, "manual", "open", nullptr);
    entry(first("items", 4), "", 5, false, "sales", "open", nullptr);
    entry(nullptr, "Imported insulin pen", 1, false, "sales", "open", nullptr);
    entry(first("items", 5), "", 20, true, "manual", "closed", nullptr);
    // The ordered entry needs a real order number, so it is left out when the company has no
    // purchase order yet.
    auto po = db.prepare("SELECT json_extract(body, '$.po_no') FROM records WHERE collection = 'purchase_orders' AND company_id = ? ORDER BY id LIMIT 1");
    po.bind(1, company);
    if (po.step()) entry(first("items", 6), "", 12, true, "manual", "ordered", json{{"po_no", po.text(0)}});
}

}  // namespace devserver
