/*
 * Keeps a shared catalogue of master rows and turns a chosen row into a record of one company.
 * Both routes check the id, open a write on the store and run the recursive adoption, which first
 * looks for an earlier adoption, then maps names to the shop's record ids and creates the record.
 * The `catalog_id` stamped on that record is the shared state: repeat adoptions return the record
 * that carries it, and the item search leaves out its row. In the other direction, a shop's own
 * master becomes a pending row, invisible to adoption and search until its status is approved.
 */
#include "rules/catalog.h"

#include <map>
#include <utility>

#include "collections.h"
#include "rules/masters.h"

namespace devserver {

namespace {

// Picking a catalogue medicine in the item search adopts it, so every screen that picks
// items for a document may adopt one; other masters need the masters right.
const std::vector<std::string> kItemAdopters = {"masters.manage", "sales.create", "purchase.create", "inventory.adjust",
                                                "orders.manage"};
// The general route takes a row of whatever kind, so the wider list for document screens does not
// apply to it.
const std::vector<std::string> kMastersWrite = {"masters.manage"};

// The item search and submission ask this first and quietly do nothing without the table; adoption
// and seeding query the table directly and so need the migrations to have run.
bool has_catalog(Db& db) {
    auto s = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'catalog_rows'");
    return s.step();
}

// The entries are built on the first call and kept for the life of the process, so the returned
// reference stays valid. A new catalogue kind needs a master entry for its collection, or adopting
// it throws here.
const Entry& entry_for(const std::string& collection) {
    static const std::vector<Entry> entries = master_entries();
    for (const auto& e : entries)
        if (e.collection == collection) return e;
    throw std::logic_error("no collection entry for " + collection);
}

struct CatalogRow {
    int64_t catalog_id;
    std::string kind;
    std::string name;
    json body;
};

// Reads a row whatever its status, so a caller that hands it to a shop must also check
// `visible_to`. A body that does not parse to an object becomes an empty one, and the row still
// counts as found.
std::optional<CatalogRow> catalog_row(Db& db, int64_t catalog_id) {
    auto s = db.prepare("SELECT catalog_id, kind, name, body FROM catalog_rows WHERE catalog_id = ?");
    s.bind(1, catalog_id);
    if (!s.step()) return std::nullopt;
    json body = json::parse(s.text(3), nullptr, false);
    if (!body.is_object()) body = json::object();
    return CatalogRow{s.int64(0), s.text(1), s.text(2), std::move(body)};
}

// Uses the same condition as the search, so a row the search hides cannot be adopted by sending
// its id directly.
bool visible_to(Db& db, int64_t catalog_id, int64_t company) {
    auto s = db.prepare("SELECT 1 FROM catalog_rows c WHERE c.catalog_id = :id AND " + catalog_visible_sql("c"));
    s.bind(":id", catalog_id).bind(":company", company);
    return s.step();
}

// The shop record made from this catalogue row, if one exists.
std::optional<int64_t> adopted_record(Db& db, const std::string& collection, int64_t company, int64_t catalog_id) {
    // Should several records carry the same catalogue id, the lowest record id wins, which keeps
    // repeated calls on the same answer.
    auto s = db.prepare(
        "SELECT id FROM records WHERE collection = ? AND company_id = ? AND json_extract(body, '$.catalog_id') = ? "
        "ORDER BY id LIMIT 1");
    s.bind(1, collection).bind(2, company).bind(3, catalog_id);
    if (!s.step()) return std::nullopt;
    return s.int64(0);
}

// Declared ahead because `link_by_name` and `adopt` call each other; the default depth of 0 marks
// a call that starts a chain.
Adopted adopt(Db& db, const Principal& who, int64_t catalog_id, const std::string& now, int depth = 0);

// A link by name (the item's manufacturer or generic): the shop's own record of that name,
// else the catalogue row of that name taken into the shop, else none.
json link_by_name(Db& db, const Principal& who, const std::string& kind, const json& name, const std::string& now,
                  int depth) {
    // A null link is a normal outcome: the item is still adopted, just without that manufacturer
    // or generic.
    if (!name.is_string() || name.get<std::string>().empty()) return nullptr;
    const std::string collection = catalog_collection(kind);
    {
        // The shop's own record comes first, so a manufacturer typed in by hand is reused and not
        // doubled by a catalogue copy. Case is ignored on both sides: "ACME" finds "Acme".
        auto s = db.prepare(
            "SELECT id FROM records WHERE collection = ? AND company_id = ? AND lower(json_extract(body, '$.name')) = "
            "lower(?) ORDER BY id LIMIT 1");
        s.bind(1, collection).bind(2, who.company_id).bind(3, name.get<std::string>());
        if (s.step()) return s.int64(0);
    }
    auto s = db.prepare("SELECT c.catalog_id FROM catalog_rows c WHERE c.kind = :kind AND lower(c.name) = lower(:name) AND " +
                        catalog_visible_sql("c") + " ORDER BY c.catalog_id LIMIT 1");
    s.bind(":kind", kind).bind(":name", name.get<std::string>()).bind(":company", who.company_id);
    if (!s.step()) return nullptr;
    // The linked row goes through the full adoption, so it gets its own `catalog_id` mark, and a
    // second item naming the same manufacturer links to the record made for the first.
    return adopt(db, who, s.int64(0), now, depth + 1).id;
}

Adopted adopt(Db& db, const Principal& who, int64_t catalog_id, const std::string& now, int depth) {
    // An item runs at depth 0 and its manufacturer or generic at 1. Those kinds link no further,
    // so this guard matters only if a kind with deeper links is added.
    if (depth > 2) throw std::logic_error("catalogue links nest too deep");
    const auto row = catalog_row(db, catalog_id);
    // Entries awaiting approval (or refused) are not the catalogue's yet.
    if (!row || !visible_to(db, catalog_id, who.company_id))
        throw invalid("catalog_id", "The selected catalogue entry does not exist.");
    const std::string collection = catalog_collection(row->kind);
    if (collection.empty()) throw invalid("catalog_id", "The selected catalogue entry cannot be added.");
    // Inside the one write transaction: a second adoption of the same row finds the first.
    if (auto existing = adopted_record(db, collection, who.company_id, catalog_id))
        return {*existing, collection, false};

    // Works on a copy, since the catalogue row itself is shared by the companies and must stay as
    // it is.
    json body = row->body;
    body.erase("default_master");  // the catalogue's own mark
    // The name lives in its own column and seeding strips it from the body, so it has to be put
    // back before the record is made.
    body["name"] = row->name;
    if (row->kind == "item") {
        // The catalogue knows makers and generics by name, while shop records refer to them by id.
        // The names are erased once the ids are set, so the record does not keep two versions of
        // the same link.
        body["manufacturer_id"] = link_by_name(db, who, "manufacturer", body.value("manufacturer_name", json()), now, depth);
        body["generic_id"] = link_by_name(db, who, "generic", body.value("generic_name", json()), now, depth);
        body.erase("manufacturer_name");
        body.erase("generic_name");
        // A row with an mrp of 120 and no sale rate starts with a sale rate of 120; without an mrp
        // it starts at 0.
        if (!body.contains("sale_rate")) body["sale_rate"] = body.value("mrp", json(0));
        // Looks for the company's own tax with the same rate: a `gst_rate` of 12 takes the
        // lowest-numbered tax whose rate is 12. Without a match `tax_id` stays unset and the
        // adoption goes on.
        if (!body.contains("tax_id") && body.contains("gst_rate")) {
            auto t = db.prepare("SELECT id FROM records WHERE collection = 'taxes' AND company_id = ? AND "
                                "json_extract(body, '$.rate') = ? ORDER BY id LIMIT 1");
            t.bind(1, who.company_id).bind(2, body["gst_rate"].is_number() ? body["gst_rate"].get<double>() : -1.0);
            if (t.step()) body["tax_id"] = t.int64(0);
        }
    }
    const Entry& entry = entry_for(collection);
    // Creation goes through the collection's entry, and the id it returns is needed for the stamp
    // below. Both steps belong to one transaction: a record left without its stamp would not be
    // found by the next adoption, which would make a second one.
    const json made = create_row(db, entry, who, body, now);
    const int64_t id = made.at("id").get<int64_t>();
    // catalog_id is the server's own member: bodies cannot set it, so it is written here.
    db.prepare("UPDATE records SET body = json_set(body, '$.catalog_id', ?) WHERE id = ?").bind(1, catalog_id).bind(2, id).run();
    return {id, collection, true};
}

// Missing and null get the "required" message; 0, -3, 1.5 and the text "12" are all refused as not
// being a whole number. Nothing is converted, so callers must send a JSON integer.
int64_t catalog_id_of(const json& body) {
    auto it = body.find("catalog_id");
    if (it == body.end() || it->is_null()) throw invalid("catalog_id", "The catalog id field is required.");
    if (it->is_number_integer() && it->get<int64_t>() > 0) return it->get<int64_t>();
    throw invalid("catalog_id", "The catalog id must be a whole number.");
}

}  // namespace

// The outer brackets let callers join the condition with AND. The NULL test is needed because
// comparing NULL with `<>` is not true in SQL, which would hide rows that no shop submitted. A row
// submitted by company 7 and then approved shows for company 8 but not for 7. The alias is pasted
// into the SQL text, so pass only fixed names.
std::string catalog_visible_sql(const std::string& alias) {
    return "(" + alias + ".status = 'approved' AND (" + alias + ".submitted_company_id IS NULL OR " + alias +
           ".submitted_company_id <> :company))";
}

// Each unsuitable input ends in a silent return, not an error, so offering a master to the
// catalogue does not refuse the shop's own save.
void submit_to_catalog(Db& db, const Principal& who, const std::string& kind, const json& row, const std::string& now) {
    if (!has_catalog(db) || !row.is_object()) return;
    const json name = row.value("name", json());
    if (!name.is_string()) return;
    const std::string text = name.get<std::string>();
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return;
    // The status is not looked at, so a pending or rejected row of the same kind and name also
    // stops a new submission.
    auto seen = db.prepare("SELECT 1 FROM catalog_rows WHERE kind = ? AND lower(name) = lower(?)");
    seen.bind(1, kind).bind(2, text);
    if (seen.step()) return;
    // Only what describes the master itself travels to the catalogue.
    static const std::map<std::string, std::vector<std::string>> kShared = {
        {"item", {"composition", "pack_size", "dosage_form", "schedule", "gst_rate", "mrp", "hsn_code", "prescription_required"}},
        {"manufacturer", {"code", "short_name", "address", "phone", "gstin"}},
        {"category", {"code", "max_discount_percent"}},
        {"supplier", {"code", "address", "city", "state_code", "phone", "gstin"}},
    };
    // Kinds without a list here are not submitted. That includes "generic", although the table
    // accepts it and shops can adopt it.
    const auto members = kShared.find(kind);
    if (members == kShared.end()) return;
    json body = json::object();
    // Copying from a fixed list means that a member newly added to a master stays private until it
    // is named above. Nulls are dropped, so a reader's defaults apply to them.
    for (const auto& m : members->second)
        if (row.contains(m) && !row[m].is_null()) body[m] = row[m];
    if (kind == "item") {
        // The item's links become names, as the catalogue keeps them.
        for (const auto& [embed, member] : {std::pair{"manufacturer", "manufacturer_name"}, std::pair{"generic", "generic_name"}}) {
            // Expects the row with its links embedded as objects; a row that carries only
            // `manufacturer_id` yields no name.
            const json linked = row.value(embed, json());
            if (linked.is_object() && linked.value("name", json()).is_string()) body[member] = linked["name"];
        }
    }
    // The status is written out because the column defaults to 'approved', which would publish the
    // entry at once. SQLite assigns the catalogue id.
    db.prepare("INSERT INTO catalog_rows(kind, name, body, status, source, submitted_company_id, created_at) "
               "VALUES (?, ?, ?, 'pending', 'shop', ?, ?)")
        .bind(1, kind)
        .bind(2, text)
        .bind(3, to_text(body))
        .bind(4, who.company_id)
        .bind(5, now)
        .run();
}

Adopted adopt_catalog_row(Db& db, const Principal& who, int64_t catalog_id, const std::string& now) {
    return adopt(db, who, catalog_id, now);
}

std::string catalog_collection(const std::string& kind) {
    if (kind == "item") return "items";
    if (kind == "manufacturer") return "manufacturers";
    if (kind == "generic") return "generics";
    if (kind == "category") return "categories";
    if (kind == "supplier") return "suppliers";
    return {};
}

// The second step gives existing rows the status 'approved' through the column default, so a
// catalogue filled before approval existed stays visible. SQLite also demands a default when a NOT
// NULL column is added to a table.
std::vector<Migration> catalog_migrations() {
    return {{1502, "master catalogue", R"sql(
CREATE TABLE catalog_rows (
  catalog_id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('item', 'manufacturer', 'generic', 'category', 'supplier')),
  name TEXT NOT NULL,
  body TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(body))
);
CREATE INDEX catalog_rows_by_kind ON catalog_rows(kind, name COLLATE NOCASE);
)sql"},
            {3261, "catalogue approval", R"sql(
ALTER TABLE catalog_rows ADD COLUMN status TEXT NOT NULL DEFAULT 'approved' CHECK (status IN ('pending', 'approved', 'rejected'));
ALTER TABLE catalog_rows ADD COLUMN source TEXT NOT NULL DEFAULT 'catalog';
ALTER TABLE catalog_rows ADD COLUMN submitted_company_id INTEGER;
ALTER TABLE catalog_rows ADD COLUMN created_at TEXT;
CREATE INDEX catalog_rows_by_status ON catalog_rows(kind, status);
)sql"}};
}

// The caller must lower the text first, because only the stored side is lowered here. `instr`
// matches plain text, so "%" and "_" are ordinary characters. Adopted rows are dropped inside the
// query, before the limit counts, so they do not use up places in the result.
json catalog_item_hits(Db& db, const Principal& who, const std::string& folded_text, int64_t limit) {
    json out = json::array();
    if (folded_text.empty() || !has_catalog(db)) return out;
    auto s = db.prepare(
        "SELECT c.catalog_id, c.name, c.body FROM catalog_rows c WHERE c.kind = 'item' AND "
        "(instr(lower(c.name), :q) > 0 OR instr(lower(COALESCE(json_extract(c.body, '$.composition'), '')), :q) > 0) "
        "AND " + catalog_visible_sql("c") +
        " AND NOT EXISTS (SELECT 1 FROM records a WHERE a.collection = 'items' AND a.company_id = :company AND "
        "json_extract(a.body, '$.catalog_id') = c.catalog_id) ORDER BY lower(c.name), c.catalog_id LIMIT :limit");
    s.bind(":q", folded_text).bind(":company", who.company_id).bind(":limit", limit);
    while (s.step()) {
        json body = json::parse(s.text(2), nullptr, false);
        if (!body.is_object()) body = json::object();
        out.push_back({{"catalog_id", s.int64(0)},
                       {"name", s.text(1)},
                       {"composition", body.value("composition", json())},
                       {"manufacturer", body.value("manufacturer_name", json())},
                       {"pack", body.value("pack_size", json())},
                       {"gst_rate", body.value("gst_rate", json(0))},
                       {"mrp", body.value("mrp", json(0))}});
    }
    return out;
}

// Fills the table only when it holds no rows at all, so it can run at each start; a single shop
// submission is enough to make it skip.
void seed_catalog(Store& store, const json& rows) {
    if (!rows.is_array() || rows.empty()) return;
    store.write([&](Db& db) {
        auto count = db.prepare("SELECT COUNT(*) FROM catalog_rows");
        count.step();
        if (count.int64(0) > 0) return;
        for (const auto& r : rows) {
            // What is left after removing the three column members becomes the body. The rows take
            // the default status and no submitting company, so every company sees them.
            json body = r;
            body.erase("catalog_id");
            body.erase("kind");
            body.erase("name");
            db.prepare("INSERT INTO catalog_rows(catalog_id, kind, name, body) VALUES (?, ?, ?, ?)")
                .bind(1, r.at("catalog_id").get<int64_t>())
                .bind(2, r.at("kind").get<std::string>())
                .bind(3, r.at("name").get<std::string>())
                .bind(4, to_text(body))
                .run();
        }
    });
}

void register_catalog(Router& router, Store& store, Clock clock) {
    // The handlers keep a reference to the store, so it must outlive the router; the clock is
    // copied.
    router.post("/items/adopt", Access::rights(kItemAdopters), [&store, clock](Call& c) {
        const int64_t catalog_id = catalog_id_of(c.body());
        json row = store.write([&](Db& db) {
            const auto row = catalog_row(db, catalog_id);
            // Checked before adopting, because ids are shared by all kinds and a manufacturer's id
            // would otherwise be adopted through the item route.
            if (!row || row->kind != "item") throw invalid("catalog_id", "The selected catalogue medicine does not exist.");
            const Adopted a = adopt(db, c.user(), catalog_id, iso_time(clock()));
            // 201 tells the client that a record was made; a repeat keeps the default status and
            // returns the earlier record.
            if (a.created) c.status = 201;
            return *find_row(db, entry_for("items"), c.user(), a.id);
        });
        return json{{"data", row}};
    });
    // Kinds differ in their record shape, so the answer holds just the id and the collection to
    // read it from.
    router.post("/default-masters/adopt", Access::rights(kMastersWrite), [&store, clock](Call& c) {
        const int64_t catalog_id = catalog_id_of(c.body());
        const Adopted a = store.write([&](Db& db) { return adopt(db, c.user(), catalog_id, iso_time(clock())); });
        if (a.created) c.status = 201;
        return json{{"data", {{"id", a.id}, {"collection", a.collection}}}};
    });
}

}  // namespace devserver
