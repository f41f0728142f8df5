/*
 * Copies default master rows from a shared catalogue into one company's records, and can first
 * store a zip of that company's records in the database. An import request passes from validation
 * of the wanted parts to the optional backup and then to adoption row by row, skipping whatever
 * the shop already has. The backup has to come first, because it must hold the records as they
 * stood before anything was added. The status route reports counts and stored backups, and the
 * download route returns one archive to the company that owns it. The parts table ties these steps
 * together: its order is the import order, and its names link request, catalogue and records.
 */
#include "rules/default_masters.h"

#include <httplib.h>

#include <array>
#include <map>
#include <regex>

#include "crypto.h"
#include "rules/catalog.h"

namespace devserver {

namespace {

const std::vector<std::string> kImporters = {"masters.manage", "imports.manage"};
// Used both by may_download and by the download route, so backup ids are shown under the same
// rights that the download itself asks for.
const std::vector<std::string> kBackupHolders = {"backup.manage", "settings.manage"};

// Ties together three names of one master: `key` in requests and replies, `kind` in catalog_rows,
// and `collection` in records. They are plain C strings, so one side must become a std::string
// before ==, otherwise pointers are compared.
struct Part {
    const char* key;
    const char* kind;
    const char* collection;
};
// In the order of the screen's parts; companies come before the medicines that name them.
constexpr std::array<Part, 4> kParts = {{{"categories", "category", "categories"},
                                         {"manufacturers", "manufacturer", "manufacturers"},
                                         {"suppliers", "supplier", "suppliers"},
                                         {"items", "item", "items"}}};

// A matching name becomes a file name inside the zip, so slashes, dots and capitals are kept out.
const std::regex kCollectionName("^[a-z][a-z0-9_]{0,63}$");

// Expects SQL that yields a row, as SELECT COUNT(*) does even when nothing matches; the result of
// step() is not checked.
int64_t count(Db& db, const std::string& sql, const std::vector<SqlValue>& values) {
    auto s = db.prepare(sql);
    s.bind_all(values);
    s.step();
    return s.int64(0);
}

// Only the exact text "shared" selects shared mode. A missing company, an absent setting or
// another value all read as "own".
std::string items_mode(Db& db, int64_t company) {
    auto s = db.prepare("SELECT json_extract(settings, '$.items_mode') FROM companies WHERE id = ?");
    s.bind(1, company);
    if (s.step() && !s.is_null(0) && s.text(0) == "shared") return "shared";
    return "own";
}

int64_t shop_count(Db& db, int64_t company, const char* collection) {
    return count(db, "SELECT COUNT(*) FROM records WHERE collection = ? AND company_id = ?", {std::string(collection), company});
}

bool may_download(const Principal& who) { return who.can_any(kBackupHolders); }

// `shop` counts this company's records, while `available` counts default rows in the whole
// catalogue, including ones the shop has already taken. The two therefore need not add up to
// anything.
json status(Db& db, const Principal& who) {
    json shop = json::object(), available = json::object();
    for (const auto& p : kParts) {
        shop[p.key] = shop_count(db, who.company_id, p.collection);
        available[p.key] = count(db,
                                 "SELECT COUNT(*) FROM catalog_rows WHERE kind = ? AND "
                                 "json_extract(body, '$.default_master') = 1",
                                 {std::string(p.kind)});
    }
    json backups = json::array();
    // Callers without download rights get an empty list rather than an error. The rowid breaks
    // ties between backups with the same created_at, newest first.
    if (may_download(who)) {
        auto s = db.prepare("SELECT id, created_at, size FROM default_master_backups WHERE company_id = ? ORDER BY created_at DESC, rowid DESC");
        s.bind(1, who.company_id);
        while (s.step()) backups.push_back({{"id", s.text(0)}, {"created_at", s.text(1)}, {"size", s.int64(2)}});
    }
    // `imported_items` relies on the "default-masters:" prefix that import writes into
    // external_ref, so the two must change together. `catalogue_items` counts every medicine row,
    // default or not.
    return {{"items_mode", items_mode(db, who.company_id)},
            {"shop", shop},
            {"available", available},
            {"imported_items",
             count(db,
                   "SELECT COUNT(*) FROM records WHERE collection = 'items' AND company_id = ? AND "
                   "json_extract(body, '$.external_ref') LIKE 'default-masters:%'",
                   {who.company_id})},
            {"catalogue_items", count(db, "SELECT COUNT(*) FROM catalog_rows WHERE kind = 'item'", {})},
            {"backups", backups}};
}

// The parts asked for, in the fixed order; unknown, repeated or missing parts are refused.
std::vector<Part> parts_of(const json& body, const std::string& mode) {
    auto it = body.find("parts");
    if (it == body.end() || !it->is_array() || it->empty())
        throw invalid("parts", "Tick at least one master to import.");
    std::vector<std::string> asked;
    for (const auto& p : *it) {
        if (!p.is_string()) throw invalid("parts", "The parts must be names of default masters.");
        // Items are refused in shared mode even when other parts are valid, so the request fails
        // as a whole instead of importing a portion. An unknown name is cut to 40 bytes before it
        // is echoed.
        const std::string key = p.get<std::string>();
        if (std::none_of(kParts.begin(), kParts.end(), [&](const Part& x) { return key == x.key; }))
            throw invalid("parts", "Unknown default master: " + key.substr(0, 40) + ".");
        if (key == "items" && mode == "shared")
            throw invalid("parts", "Medicines come from the shared catalogue in this shop and are not imported.");
        asked.push_back(key);
    }
    // Walking kParts instead of the request fixes the order, and a part named twice comes out
    // once: items, suppliers, items gives suppliers, items.
    std::vector<Part> out;
    for (const auto& p : kParts)
        if (std::find(asked.begin(), asked.end(), p.key) != asked.end()) out.push_back(p);
    return out;
}

// An absent member and one that is not a string both give empty text, which shop_has compares with
// a missing value on the record's side.
std::string default_masters_text_member(const json& body, const char* member) {
    auto it = body.find(member);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Whether the shop already has this catalogue row: the row adopted before, or a record of
// the same name (for a medicine also the same pack and company).
bool shop_has(Db& db, const Principal& who, const Part& part, int64_t catalog_id, const std::string& name, const json& body) {
    // The catalogue id is tried first, so a record adopted earlier still counts after the shop
    // renames it.
    if (count(db,
              "SELECT COUNT(*) FROM records WHERE collection = ? AND company_id = ? AND json_extract(body, '$.catalog_id') = ?",
              {std::string(part.collection), who.company_id, catalog_id}) > 0)
        return true;
    if (std::string(part.kind) != "item")
        return count(db,
                     "SELECT COUNT(*) FROM records WHERE collection = ? AND company_id = ? AND "
                     "lower(trim(json_extract(body, '$.name'))) = lower(trim(?))",
                     {std::string(part.collection), who.company_id, name}) > 0;
    // Missing pack or company becomes '' on both sides, so two medicines lacking them can still
    // match. " ABC Tabs " equals "abc tabs", but the same name with pack 10 and pack 15 stays two
    // medicines. SQLite's lower() folds ASCII letters only by default.
    return count(db,
                 "SELECT COUNT(*) FROM records i WHERE i.collection = 'items' AND i.company_id = ? AND "
                 "lower(trim(json_extract(i.body, '$.name'))) = lower(trim(?)) AND "
                 "lower(trim(COALESCE(json_extract(i.body, '$.pack_size'), ''))) = lower(trim(?)) AND "
                 "lower(trim(COALESCE((SELECT json_extract(m.body, '$.name') FROM records m WHERE m.collection = "
                 "'manufacturers' AND m.company_id = i.company_id AND m.id = json_extract(i.body, '$.manufacturer_id')), "
                 "''))) = lower(trim(?))",
                 {who.company_id, name, default_masters_text_member(body, "pack_size"), default_masters_text_member(body, "manufacturer_name")}) > 0;
}

// ---- the backup archive ----

uint32_t crc32_of(const std::string& data) {
    // Built once, on first use, for the reflected CRC-32 that zip uses. Empty data gives 0, since
    // the start value and the final XOR cancel out.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Zip fields are little-endian, so the low byte goes first: 0x0800 is written as 00 08. Bits above
// the sixteenth are dropped.
void put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// The company's records, one JSON line each, per collection; a manifest first.
std::string company_archive(Db& db, const Principal& who, const std::string& id, const std::string& now) {
    // A sorted map gives the archive a stable file order. Names that fail the pattern share
    // "other", in both the lines and the counts.
    std::map<std::string, std::string> lines;
    std::map<std::string, int64_t> counts;
    auto s = db.prepare("SELECT id, collection, branch_id, body, created_at, updated_at FROM records WHERE company_id = ? "
                        "ORDER BY collection, id");
    s.bind(1, who.company_id);
    while (s.step()) {
        std::string collection = s.text(1);
        if (!std::regex_match(collection, kCollectionName)) collection = "other";
        json body = json::parse(s.text(3), nullptr, false);
        // A body that does not parse is kept as null, so the record's id, branch and times still
        // reach the archive and the count.
        if (body.is_discarded()) body = nullptr;
        const json line = {{"id", s.int64(0)},
                           {"branch_id", s.is_null(2) ? json(nullptr) : json(s.int64(2))},
                           {"body", body},
                           {"created_at", s.text(4)},
                           {"updated_at", s.text(5)}};
        lines[collection] += to_text(line) + "\n";
        ++counts[collection];
    }
    json company = nullptr;
    auto c = db.prepare("SELECT code, name, profile, settings FROM companies WHERE id = ?");
    c.bind(1, who.company_id);
    if (c.step()) {
        company = {{"code", c.text(0)}, {"name", c.text(1)}};
        for (const auto& [member, col] : {std::pair{"profile", 2}, std::pair{"settings", 3}}) {
            json v = json::parse(c.text(col), nullptr, false);
            company[member] = v.is_discarded() ? json(nullptr) : v;
        }
    }
    const json manifest = {{"format", "quillmere-shop-backup"},
                           {"version", 1},
                           {"backup_id", id},
                           {"created_at", now},
                           {"company", company},
                           {"collections", counts}};
    std::vector<std::pair<std::string, std::string>> entries = {{"manifest.json", manifest.dump(2)}};
    // The text is moved out to avoid a second copy of the data; `lines` must not be read after
    // this loop.
    for (auto& [collection, text] : lines) entries.push_back({"records/" + collection + ".jsonl", std::move(text)});
    return stored_zip(entries);
}

// 16 random bytes give 32 hex digits, the length that the table's CHECK and the download route's
// pattern both require. The size is stored separately so that status can list backups without
// reading archives.
std::string take_backup(Db& db, const Principal& who, const std::string& now) {
    const std::string id = crypto::random_hex(16);
    const std::string archive = company_archive(db, who, id, now);
    auto s = db.prepare("INSERT INTO default_master_backups(id, company_id, user_id, created_at, size, archive) VALUES (?, ?, ?, ?, ?, ?)");
    s.bind(1, id).bind(2, who.company_id).bind(3, who.user_id).bind(4, now).bind(5, static_cast<int64_t>(archive.size()));
    s.bind(6, archive);
    s.run();
    return id;
}

json import(Db& db, const Principal& who, const std::vector<Part>& parts, bool backup, const std::string& now) {
    json result = json::object();
    // The backup is stored whether or not the caller may download it; only the returned id depends
    // on that right.
    if (backup) {
        const std::string id = take_backup(db, who, now);
        if (may_download(who)) result["backup"] = {{"id", id}};
    }
    const int64_t makers_before = shop_count(db, who.company_id, "manufacturers");
    // Starting from zeros makes parts that were not asked for report 0 instead of being absent.
    json added = {{"items", 0}, {"manufacturers", 0}, {"suppliers", 0}, {"categories", 0}};
    for (const auto& part : parts) {
        struct Row {
            int64_t catalog_id;
            std::string name;
            json body;
        };
        // The catalogue rows are read to the end before any adoption writes records. A body that
        // is not an object becomes an empty one, so the lookups in shop_has stay valid.
        std::vector<Row> rows;
        auto s = db.prepare("SELECT catalog_id, name, body FROM catalog_rows WHERE kind = ? AND "
                            "json_extract(body, '$.default_master') = 1 ORDER BY catalog_id");
        s.bind(1, std::string(part.kind));
        while (s.step()) {
            json body = json::parse(s.text(2), nullptr, false);
            rows.push_back({s.int64(0), s.text(1), body.is_object() ? body : json::object()});
        }
        int64_t n = 0;
        for (const auto& row : rows) {
            // Checked just before each adoption, so records added earlier in this run count too,
            // and repeating an import skips what is already there.
            if (shop_has(db, who, part, row.catalog_id, row.name, row.body)) continue;
            const Adopted a = adopt_catalog_row(db, who, row.catalog_id, now);
            if (!a.created) continue;
            ++n;
            if (std::string(part.kind) == "item")
                db.prepare("UPDATE records SET body = json_set(body, '$.external_ref', ?) WHERE id = ?")
                    .bind(1, "default-masters:" + std::to_string(row.catalog_id))
                    .bind(2, a.id)
                    .run();
        }
        if (std::string(part.key) != "manufacturers") added[part.key] = n;
    }
    // Companies come with the companies part and with the medicines that name them.
    added["manufacturers"] = shop_count(db, who.company_id, "manufacturers") - makers_before;
    result["added"] = added;
    return result;
}

}  // namespace

// Only the company id is filled in, because company_archive reads nothing else from the principal.
// A change there that uses another member would need it set here.
std::string company_records_archive(Db& db, int64_t company_id, const std::string& id, const std::string& now) {
    Principal who;
    who.company_id = company_id;
    return company_archive(db, who, id, now);
}

// Builds the file data and the central directory side by side, then appends the directory and the
// end record. Sizes and offsets are 32-bit and the entry count is 16-bit, so callers must stay
// below 4 GiB and 65,536 entries. One entry "a.txt" of 3 bytes takes 30 + 5 + 3 = 38 bytes, its
// directory record 46 + 5 = 51 and the end record 22, 111 in all.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out, central;
    uint16_t n = 0;
    for (const auto& [name, data] : entries) {
        // Taken before the header is written, since the directory must point at the start of the
        // local header; in the example above, a second entry would get 38.
        const uint32_t offset = static_cast<uint32_t>(out.size());
        const uint32_t crc = crc32_of(data);
        const uint32_t size = static_cast<uint32_t>(data.size());
        // Local header: version 2.0, UTF-8 names, stored, a fixed DOS time (1 Jan 2020).
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0x0800);
        put16(out, 0);
        put16(out, 0);
        put16(out, (40 << 9) | (1 << 5) | 1);
        put32(out, crc);
        // The compressed and the plain size are equal because the data is stored as it is.
        put32(out, size);
        put32(out, size);
        put16(out, static_cast<uint32_t>(name.size()));
        put16(out, 0);
        out += name;
        out += data;
        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, 0x0800);
        put16(central, 0);
        put16(central, 0);
        put16(central, (40 << 9) | (1 << 5) | 1);
        put32(central, crc);
        put32(central, size);
        put32(central, size);
        put16(central, static_cast<uint32_t>(name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central += name;
        ++n;
    }
    // Must be read before the directory is appended, as it marks where the directory begins.
    const uint32_t central_offset = static_cast<uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, n);
    put16(out, n);
    put32(out, static_cast<uint32_t>(central.size()));
    put32(out, central_offset);
    put16(out, 0);
    return out;
}

// The index leads with company_id and then created_at, matching how status filters and sorts the
// backups.
std::vector<Migration> default_masters_migrations() {
    return {{4701, "backups before default masters", R"sql(
CREATE TABLE default_master_backups (
  id TEXT PRIMARY KEY CHECK (length(id) = 32),
  company_id INTEGER NOT NULL REFERENCES companies(id),
  user_id INTEGER,
  created_at TEXT NOT NULL,
  size INTEGER NOT NULL,
  archive BLOB NOT NULL
);
CREATE INDEX default_master_backups_by_company ON default_master_backups(company_id, created_at);
)sql"}};
}

// The handlers hold `store` by reference, so it must outlive the router; the clock is copied.
void register_default_masters(Router& router, Store& store, Clock clock) {
    router.get("/default-masters", Access::rights(kImporters), [&store](Call& c) {
        return json{{"data", store.read([&](Db& db) { return status(db, c.user()); })}};
    });
    router.post("/default-masters/import", Access::rights(kImporters), [&store, clock](Call& c) {
        const json body = c.body();
        bool backup = false;
        // An absent or null field means no backup. Other non-boolean values, such as "yes" or 1,
        // are refused rather than guessed at.
        if (auto it = body.find("backup"); it != body.end() && !it->is_null()) {
            if (!it->is_boolean()) throw invalid("backup", "The backup field must be true or false.");
            backup = it->get<bool>();
        }
        const json result = store.write([&](Db& db) {
            // The parts are checked before import runs, so a refused request leaves no backup
            // behind. The mode is read in the same write call that does the import.
            const std::vector<Part> parts = parts_of(body, items_mode(db, c.user().company_id));
            return import(db, c.user(), parts, backup, iso_time(clock()));
        });
        return json{{"data", result}};
    });
    router.get("/default-masters/backups/([0-9a-f]{32})", Access::rights(kBackupHolders), [&store](Call& c) {
        const std::string id = c.req.matches[1];
        const auto found = store.read([&](Db& db) -> std::optional<std::pair<std::string, std::string>> {
            // Matching the company as well as the id makes another company's backup look the same
            // as one that does not exist: both give 404.
            auto s = db.prepare("SELECT archive, created_at FROM default_master_backups WHERE id = ? AND company_id = ?");
            s.bind(1, id).bind(2, c.user().company_id);
            if (!s.step()) return std::nullopt;
            return std::make_pair(s.text(0), s.text(1));
        });
        if (!found) throw ApiError(404, "Not found.");
        // The first ten characters of the stored time are its date, which goes into the file name
        // with the first eight digits of the id.
        const std::string day = found->second.substr(0, 10);
        c.res.set_header("Content-Disposition", "attachment; filename=\"shop-backup-" + day + "-" + id.substr(0, 8) + ".zip\"");
        c.res.set_content(found->first, "application/zip");
        c.raw = true;
        return json();
    });
}

}  // namespace devserver
