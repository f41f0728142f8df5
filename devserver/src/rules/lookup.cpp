/*
 * Finds items by a typed or scanned text and returns them with their batches and stock in the
 * caller's branch, beside matches from the catalog. The migration builds a table of folded search
 * text and a trigram index over it, and triggers on the records keep both current, so writers of
 * items and generics need not know of them. A search first collects exact matches on codes,
 * barcodes and batch numbers, then fills the remaining places with items that contain the text.
 * The ordered ids then go to a second step that loads the bodies and batches and keeps that order.
 * Query text and stored text must be lower-cased in the same way or matches are lost.
 */
#include "rules/lookup.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <unordered_map>

#include "collections.h"
#include "rules/catalog.h"
#include "rules/input_checks.h"
#include "rules/items.h"

namespace devserver {

namespace {

// Screens that find items with the item search.
const std::vector<std::string> kLookupReaders = {"masters.view",   "masters.manage",   "sales.create",  "sales.view",
                                                 "purchase.create", "purchase.view",   "inventory.view", "inventory.adjust",
                                                 "query.view",     "labels.print",     "orders.manage", "sales.return"};

constexpr int64_t kDefaultLimit = 15;
constexpr int64_t kMaxLimit = 100;

// The search text of an item body `b` of company `c`: name, composition and generic name,
// in lower case, separated by a unit separator so no match spans two of them.
std::string haystack_sql(const std::string& b, const std::string& c) {
    // Each part falls back to an empty text because joining a NULL in SQL makes the whole result
    // NULL. An item "Para 500" without composition or generic becomes "para 500" followed by two
    // separators.
    return "lower(COALESCE(json_extract(" + b + ", '$.name'), '') || char(31) || COALESCE(json_extract(" + b +
           ", '$.composition'), '') || char(31) || COALESCE((SELECT json_extract(g.body, '$.name') FROM records g "
           "WHERE g.collection = 'generics' AND g.company_id = " + c + " AND g.id = json_extract(" + b +
           ", '$.generic_id')), ''))";
}

// The values follow the column order of item_search: id, company, generic, active, name key,
// haystack. The insert trigger passes `new` and the first fill passes `r`, so both build rows
// alike. An item without `is_active` counts as active.
std::string item_search_values(const std::string& row) {
    const std::string b = row + ".body";
    return row + ".id, " + row + ".company_id, json_extract(" + b + ", '$.generic_id'), " + "COALESCE(json_extract(" + b +
           ", '$.is_active'), 1) <> 0, lower(COALESCE(json_extract(" + b + ", '$.name'), '')), " +
           haystack_sql(b, row + ".company_id");
}

// SQLite uses an index on an expression only when the query writes the same expression, and a
// partial one only when the query implies its WHERE. The lower(json_extract(...)) terms and the
// literal collection names in the searches below must therefore change together with these. The
// full-text rowid is the item's id, which is how its hits lead back to item_search. Its update
// trigger acts only when the haystack changes, so an edit of a price leaves the text index alone.
std::string migration_sql() {
    // Batch searches by number or barcode check the branch per row (+branch_id): the
    // general index of records by collection, company and branch would otherwise win.
    std::string sql = R"sql(
CREATE INDEX records_batches_by_item ON records(company_id, branch_id, json_extract(body, '$.item_id')) WHERE collection = 'batches';
CREATE INDEX records_batches_by_no ON records(company_id, lower(json_extract(body, '$.batch_no'))) WHERE collection = 'batches';
CREATE INDEX records_batches_by_barcode ON records(company_id, lower(json_extract(body, '$.barcode'))) WHERE collection = 'batches';
CREATE INDEX records_items_by_code ON records(company_id, lower(json_extract(body, '$.code'))) WHERE collection = 'items';
CREATE INDEX records_items_by_barcode ON records(company_id, lower(json_extract(body, '$.barcode'))) WHERE collection = 'items';
CREATE INDEX records_by_catalog_id ON records(collection, company_id, json_extract(body, '$.catalog_id')) WHERE json_extract(body, '$.catalog_id') IS NOT NULL;
CREATE TABLE item_search (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL,
  generic_id INTEGER,
  active INTEGER NOT NULL,
  name_key TEXT NOT NULL,
  haystack TEXT NOT NULL
);
CREATE INDEX item_search_by_name ON item_search(company_id, name_key, id);
CREATE INDEX item_search_by_generic ON item_search(generic_id);
CREATE VIRTUAL TABLE item_search_fts USING fts5(haystack, tokenize = 'trigram');
CREATE TRIGGER item_search_ai AFTER INSERT ON item_search BEGIN
  INSERT INTO item_search_fts(rowid, haystack) VALUES (new.id, new.haystack);
END;
CREATE TRIGGER item_search_ad AFTER DELETE ON item_search BEGIN
  DELETE FROM item_search_fts WHERE rowid = old.id;
END;
CREATE TRIGGER item_search_au AFTER UPDATE OF haystack ON item_search WHEN new.haystack IS NOT old.haystack BEGIN
  DELETE FROM item_search_fts WHERE rowid = old.id;
  INSERT INTO item_search_fts(rowid, haystack) VALUES (new.id, new.haystack);
END;
)sql";
    sql += "CREATE TRIGGER records_items_ai AFTER INSERT ON records WHEN new.collection = 'items' BEGIN\n"
           "  INSERT INTO item_search(id, company_id, generic_id, active, name_key, haystack) VALUES (" +
           item_search_values("new") + ");\nEND;\n";
    // Runs for each update of an item's record, whichever member changed, and recomputes the
    // derived columns from the new body.
    sql += "CREATE TRIGGER records_items_au AFTER UPDATE ON records WHEN new.collection = 'items' BEGIN\n"
           "  UPDATE item_search SET generic_id = json_extract(new.body, '$.generic_id'), active = "
           "COALESCE(json_extract(new.body, '$.is_active'), 1) <> 0, name_key = lower(COALESCE(json_extract(new.body, "
           "'$.name'), '')), haystack = " + haystack_sql("new.body", "new.company_id") + " WHERE id = new.id;\nEND;\n";
    // Deleting the row here fires item_search's own delete trigger, which removes the full-text
    // entry.
    sql += "CREATE TRIGGER records_items_ad AFTER DELETE ON records WHEN old.collection = 'items' BEGIN\n"
           "  DELETE FROM item_search WHERE id = old.id;\nEND;\n";
    // A renamed or deleted generic changes the search text of its items.
    const std::string refresh = "  UPDATE item_search SET haystack = (SELECT " + haystack_sql("i.body", "i.company_id") +
                                " FROM records i WHERE i.id = item_search.id) WHERE generic_id = ";
    // Runs after the change, so the haystack's subquery already reads the new name. After a
    // deletion it finds no generic and falls back to an empty text, leaving the items findable by
    // name and composition.
    sql += "CREATE TRIGGER records_generics_au AFTER UPDATE ON records WHEN new.collection = 'generics' BEGIN\n" +
           refresh + "new.id AND company_id = new.company_id;\nEND;\n";
    sql += "CREATE TRIGGER records_generics_ad AFTER DELETE ON records WHEN old.collection = 'generics' BEGIN\n" +
           refresh + "old.id AND company_id = old.company_id;\nEND;\n";
    // Fills the table for items that exist already. It has to follow the creation of item_search's
    // triggers, since those put the same rows into the full-text table.
    sql += "INSERT INTO item_search(id, company_id, generic_id, active, name_key, haystack) SELECT " +
           item_search_values("r") + " FROM records r WHERE r.collection = 'items';\n";
    return sql;
}

// SQLite's lower() folds ASCII only; the search text is folded the same way.
std::string ascii_lower(std::string s) {
    // Bytes outside A to Z stay as they are, including those of UTF-8 letters, whatever the
    // locale.
    for (auto& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
}

std::string lookup_trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    // A first kept character exists here, so the search from the end cannot fail.
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

json lookup_member_or_null(const json& body, const char* name) {
    auto it = body.find(name);
    return it == body.end() ? json(nullptr) : *it;
}

// Reads numbers stored as JSON numbers or as text: " 12.50 " gives 12.5. The whole trimmed text
// must be a number, so "12 pcs" gives 0, as do null and other types.
double lookup_number_of(const json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        const std::string s = lookup_trimmed(v.get<std::string>());
        double d = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
        if (ec == std::errc() && p == s.data() + s.size()) return d;
    }
    return 0;
}

// For 3 gives "?, ?, ?". Only the count enters the SQL text; the values are bound afterwards.
std::string placeholders(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
    return out;
}

bool truthy(const std::string& v) { return v == "1" || v == "true"; }

}  // namespace

// Builds one hit per item from its record, then walks the branch's batches and attaches them, and
// last copies the hits out in the order of item_ids. An id that is no item of the caller's company
// is left out without an error, and an id given twice appears twice.
json lookup_hits(Db& db, const Principal& who, const std::vector<int64_t>& item_ids, const HitOptions& options) {
    json out = json::array();
    if (item_ids.empty()) return out;
    std::vector<int64_t> ids = item_ids;
    std::sort(ids.begin(), ids.end());
    // Repeated ids would only lengthen the IN lists; the caller's own order is kept in item_ids.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

    std::unordered_map<int64_t, json> hits;
    {
        auto s = db.prepare(
            "SELECT r.id, r.body, (SELECT json_extract(g.body, '$.name') FROM records g WHERE g.collection = 'generics' "
            "AND g.company_id = r.company_id AND g.id = json_extract(r.body, '$.generic_id')), "
            "(SELECT json_extract(m.body, '$.name') FROM records m WHERE m.collection = 'manufacturers' "
            "AND m.company_id = r.company_id AND m.id = json_extract(r.body, '$.manufacturer_id')) "
            "FROM records r WHERE r.id IN (" + placeholders(ids.size()) + ") AND +r.collection = 'items' AND +r.company_id = ?");
        // By id through the primary key (+ keeps the index by collection out of the plan).
        for (size_t i = 0; i < ids.size(); ++i) s.bind(static_cast<int>(i + 1), ids[i]);
        // The company takes the place after the ids: with three ids it is parameter 4.
        s.bind(static_cast<int>(ids.size() + 1), who.company_id);
        while (s.step()) {
            json body = json::parse(s.text(1), nullptr, false);
            // An unreadable body still gives a hit with its id, its members read as absent.
            if (!body.is_object()) body = json::object();
            json hit = json::object();
            hit["id"] = s.int64(0);
            for (const char* m : {"name", "code", "barcode", "composition", "generic_id", "manufacturer_id", "pack_size",
                                  "strength", "dosage_form", "schedule", "gst_rate", "mrp", "sale_rate", "purchase_rate",
                                  "rack", "max_discount_percent", "hsn_code"})
                hit[m] = lookup_member_or_null(body, m);
            fill_stored_nulls(item_null_reads(), hit);
            hit["generic_name"] = s.opt_text(2) ? json(s.text(2)) : json(nullptr);
            hit["manufacturer_name"] = s.opt_text(3) ? json(s.text(3)) : json(nullptr);
            hit["is_narcotic"] = stored_flag(body, "is_narcotic", false);
            hit["prescription_required"] = stored_flag(body, "prescription_required", false);
            hit["tax_inclusive"] = stored_flag(body, "tax_inclusive", true);
            // Set up front so that an item without batches in this branch still carries both
            // members.
            hit["stock"] = 0;
            hit["batches"] = json::array();
            hits.emplace(s.int64(0), std::move(hit));
        }
    }
    {
        // Earliest expiry first; batches without an expiry last.
        auto s = db.prepare(
            "SELECT id, json_extract(body, '$.item_id'), body FROM records WHERE collection = 'batches' AND company_id = ? "
            "AND branch_id = ? AND json_extract(body, '$.item_id') IN (" + placeholders(ids.size()) + ") "
            "ORDER BY json_extract(body, '$.expiry_date') IS NULL, json_extract(body, '$.expiry_date'), id");
        s.bind(1, who.company_id).bind(2, who.branch_id);
        // Company and branch hold parameters 1 and 2, so the ids start at 3.
        for (size_t i = 0; i < ids.size(); ++i) s.bind(static_cast<int>(i + 3), ids[i]);
        std::unordered_map<int64_t, double> stock;
        while (s.step()) {
            const int64_t item_id = s.int64(1);
            auto hit = hits.find(item_id);
            // The batch query checks the batch's company, not the item's; an item the first query
            // did not return has no hit to attach to.
            if (hit == hits.end()) continue;
            json body = json::parse(s.text(2), nullptr, false);
            if (!body.is_object()) continue;
            const int64_t batch_id = s.int64(0);
            const double quantity = lookup_number_of(lookup_member_or_null(body, "quantity"));
            // Added before the filter below, so `stock` is the total of the branch's batches and
            // can exceed the sum of those listed. With 10 in date and 5 expired it is 15, while
            // the list shows the 10.
            stock[item_id] += quantity;
            // Batches arrive by expiry, so when several match the searched number the
            // earliest-expiring one is named. This also precedes the filter, so a matched batch is
            // named even when it is not listed.
            if (auto m = options.matched_batches.find(item_id);
                m != options.matched_batches.end() && m->second.count(batch_id) && !hit->second.contains("matched_batch_id"))
                hit->second["matched_batch_id"] = batch_id;
            // Empty and expired batches are dropped unless asked for; an empty `today` turns off
            // the expiry test but not the quantity test.
            if (!options.include_empty &&
                (quantity <= 0 || (!options.today.empty() && expired_before(lookup_member_or_null(body, "expiry_date"), options.today))))
                continue;
            // A batch without its own cost shows its purchase rate, or null when it has neither.
            json cost = lookup_member_or_null(body, "cost");
            if (cost.is_null()) cost = lookup_member_or_null(body, "purchase_rate");
            hit->second["batches"].push_back({{"id", batch_id},
                                              {"batch_no", lookup_member_or_null(body, "batch_no")},
                                              {"barcode", lookup_member_or_null(body, "barcode")},
                                              {"expiry_date", lookup_member_or_null(body, "expiry_date")},
                                              {"quantity", lookup_member_or_null(body, "quantity")},
                                              {"mrp", lookup_member_or_null(body, "mrp")},
                                              {"sale_rate", lookup_member_or_null(body, "sale_rate")},
                                              {"cost", cost}});
        }
        for (auto& [id, total] : stock) {
            // Whole totals go out as integers, 12 and not 12.0, while 12.5 stays a fraction. The
            // bound keeps the cast well within int64_t and within what a double holds exactly.
            if (std::floor(total) == total && std::fabs(total) < 1e15)
                hits[id]["stock"] = static_cast<int64_t>(total);
            else
                hits[id]["stock"] = total;
        }
    }
    // The map has no useful order, so the ranking made by the search is restored from the caller's
    // list.
    for (int64_t id : item_ids) {
        auto it = hits.find(id);
        if (it != hits.end()) out.push_back(it->second);
    }
    return out;
}

std::vector<Migration> lookup_migrations() { return {{1501, "item search indexes", migration_sql()}}; }

namespace {

json run_lookup(Db& db, const Principal& who, const std::string& text, int64_t limit, bool include_empty,
                const std::string& today) {
    HitOptions options;
    options.include_empty = include_empty;
    options.today = today;
    // The search notes which batches matched exactly, and the options carry them on so that the
    // hits can name them. The limit applies to the shop's items and to the catalog separately.
    const std::vector<int64_t> ordered = find_item_ids(db, who, text, limit, &options.matched_batches);
    json data = lookup_hits(db, who, ordered, options);
    return {{"data", data}, {"catalog", catalog_item_hits(db, who, ascii_lower(text), limit)}};
}

}  // namespace

// Ranks in two stages: exact matches by name, then items containing the text, also by name, up to
// `limit` in all. When matched_batches is given, it receives the batches whose number or barcode
// matched, under their item's id.
std::vector<int64_t> find_item_ids(Db& db, const Principal& who, const std::string& text, int64_t limit,
                                   std::map<int64_t, std::set<int64_t>>* matched_batches) {
    const std::string q = ascii_lower(text);

    // Exact: the item's code or barcode, or a batch number or batch barcode of this branch.
    std::set<int64_t> exact;
    {
        // Two queries joined by UNION let each use its own index, and UNION drops the repeat when
        // an item's code and barcode are both the text.
        auto s = db.prepare(
            "SELECT id FROM records WHERE collection = 'items' AND company_id = :company AND "
            "lower(json_extract(body, '$.code')) = :q UNION SELECT id FROM records WHERE collection = 'items' AND "
            "company_id = :company AND lower(json_extract(body, '$.barcode')) = :q");
        s.bind(":company", who.company_id).bind(":q", q);
        while (s.step()) exact.insert(s.int64(0));
    }
    {
        auto s = db.prepare(
            "SELECT id, json_extract(body, '$.item_id') FROM records WHERE collection = 'batches' AND company_id = :company "
            "AND lower(json_extract(body, '$.batch_no')) = :q AND +branch_id = :branch UNION "
            "SELECT id, json_extract(body, '$.item_id') FROM records WHERE collection = 'batches' AND company_id = :company "
            "AND lower(json_extract(body, '$.barcode')) = :q AND +branch_id = :branch");
        s.bind(":company", who.company_id).bind(":q", q).bind(":branch", who.branch_id);
        while (s.step()) {
            // A batch without an item id leads to no item.
            if (s.is_null(1)) continue;
            exact.insert(s.int64(1));
            if (matched_batches) (*matched_batches)[s.int64(1)].insert(s.int64(0));
        }
    }
    std::vector<int64_t> ordered;
    if (!exact.empty()) {
        std::vector<int64_t> ids(exact.begin(), exact.end());
        // The exact ids came from the records in id order and include inactive items; this drops
        // those and sorts the rest by name. The company was already checked when the ids were
        // found.
        auto s = db.prepare("SELECT id FROM item_search WHERE active AND id IN (" + placeholders(ids.size()) +
                            ") ORDER BY name_key, id");
        for (size_t i = 0; i < ids.size(); ++i) s.bind(static_cast<int>(i + 1), ids[i]);
        while (s.step()) ordered.push_back(s.int64(0));
        // With a limit of 15 and 20 exact matches, the first 15 by name are kept and the second
        // stage is skipped.
        if (static_cast<int64_t>(ordered.size()) > limit) ordered.resize(static_cast<size_t>(limit));
    }

    // Contains: name, composition or generic name, in name order. The trigram index gives
    // the candidates of a text of three characters or more; a shorter text walks the name
    // order, where such common fragments find their page within a few rows.
    if (static_cast<int64_t>(ordered.size()) < limit) {
        const std::string phrase = fts_phrase(q);
        // The trigram index holds no fragment shorter than three characters, hence the second
        // form. In the first, instr tests the candidates again against the folded text. INDEXED BY
        // makes the statement fail if that index is missing, where SQLite would otherwise pick
        // another plan.
        auto s = db.prepare(
            code_points(q) >= 3
                ? "SELECT s.id FROM item_search s WHERE s.id IN (SELECT rowid FROM item_search_fts WHERE "
                  "item_search_fts MATCH :phrase) AND +s.company_id = :company AND s.active AND instr(s.haystack, :q) > 0 "
                  "ORDER BY s.name_key, s.id LIMIT :limit"
                : "SELECT s.id FROM item_search s INDEXED BY item_search_by_name WHERE s.company_id = :company AND "
                  "s.active AND instr(s.haystack, :q) > 0 ORDER BY s.name_key, s.id LIMIT :limit");
        s.bind(":phrase", phrase).bind(":company", who.company_id).bind(":q", q);
        // Exact matches can turn up again here and are skipped, so that many more rows are allowed
        // for. With a limit of 15 and 2 exact matches, 17 rows are read at most; skipping 2 still
        // leaves enough to fill the page.
        s.bind(":limit", limit + static_cast<int64_t>(exact.size()));
        // The size is tested before stepping, so no further row is fetched once the page is full.
        while (static_cast<int64_t>(ordered.size()) < limit && s.step())
            if (!exact.count(s.int64(0))) ordered.push_back(s.int64(0));
    }
    return ordered;
}

void register_lookup(Router& router, Store& store, Clock clock) {
    router.get("/items/lookup", Access::rights(kLookupReaders), [&store, clock](Call& c) {
        std::string text;
        int64_t limit = kDefaultLimit;
        bool include_empty = false;
        // The loop finishes before the empty search is answered, so a bad limit is refused even
        // without a search text. An empty limit keeps the default.
        for (const auto& [key, value] : c.req.params) {
            if (key == "q") {
                text = lookup_trimmed(value);
            } else if (key == "limit" && !value.empty()) {
                // The whole value has to be used up: "20" passes, while "20x", "0" and "101" are
                // refused.
                auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), limit);
                if (ec != std::errc() || p != value.data() + value.size() || limit < 1 || limit > kMaxLimit)
                    throw invalid("limit", "The limit must be a whole number from 1 to " + std::to_string(kMaxLimit) + ".");
            } else if (key == "include_empty") {
                include_empty = truthy(value);
            }
            // Other parameters of the callers are not used by this server.
        }
        // An empty text is contained in every haystack and would list items at random to the user,
        // so a blank search gives two empty lists without a store read.
        if (text.empty()) return json{{"data", json::array()}, {"catalog", json::array()}};
        // Both the items and the catalog matches are read in one store read, with the shop's day
        // taken from the clock for the expiry test.
        return store.read([&](Db& db) { return run_lookup(db, c.user(), text, limit, include_empty, clock.now().today); });
    });
}

}  // namespace devserver
