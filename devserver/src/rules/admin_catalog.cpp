/*
 * Serves the console's work on the shared catalogue in `catalog_rows`: counts, paged lists,
 * additions, verdicts, removal and pruning. The routes that name a kind in their path turn that
 * segment into the stored kind first, and entries go out through one formatter, so an added or
 * judged entry is answered in the same shape as in the list. Field checks run before a write
 * starts, while checks against stored rows run inside it. Changes write their audit event through
 * the same `Db` as the change itself. Removal and pruning also reach into the shops' `records`,
 * which point at an entry by the `catalog_id` in their JSON body.
 */
#include "rules/admin_catalog.h"

#include <httplib.h>

#include <cmath>

#include "collections.h"
#include "rules/audit.h"
#include "rules/catalog.h"
#include "rules/input_checks.h"

namespace devserver {

namespace {

const char* kCatalogType = "catalog_entry";
// The parentheses make the kind capture group 1, so an id later in the same path is group 2.
// Adding a kind here needs a matching case in catalog_kind_of.
const char* kKinds = "(items|manufacturer|supplier|category)";
constexpr size_t kTextMax = 1000;

// Parsing runs without exceptions: unreadable text gives a discarded value, which is no object, so
// it ends as {} just like an array or a number. One bad stored body then shows null members
// instead of failing a whole list.
json parse_object(const std::string& text) {
    json j = json::parse(text, nullptr, false);
    return j.is_object() ? j : json::object();
}

// A member of a stored body as the console shows it: the value, or null.
json member(const json& body, const char* name) {
    auto it = body.find(name);
    return it == body.end() ? json(nullptr) : *it;
}

// entry_json reads these by position, from 0 (catalog_id) to 8 (created_at), so a column added or
// moved here must be changed there too.
const char* kEntryColumns =
    "k.catalog_id, k.kind, k.name, k.body, k.status, k.source, k.submitted_company_id, c.name, k.created_at";
// The LEFT JOIN keeps entries that no company submitted and those whose company row no longer
// exists.
const char* kEntryFrom = " FROM catalog_rows k LEFT JOIN companies c ON c.id = k.submitted_company_id";

// One entry as the console lists it; the medicine members or `code` and `data` by kind.
json entry_json(const Stmt& s) {
    const std::string kind = s.text(1);
    const json body = parse_object(s.text(3));
    json row = {{"id", s.int64(0)},
                {"name", s.text(2)},
                {"status", s.text(4)},
                {"source", s.text(5)},
                {"created_at", s.is_null(8) ? json(nullptr) : json(s.text(8))}};
    // Two different nulls: without a company id the whole member is null, while an id with no
    // company row gives an object with the id and a null name.
    row["submitted_company"] =
        s.is_null(6) ? json(nullptr) : json{{"id", s.int64(6)}, {"name", s.is_null(7) ? json(nullptr) : json(s.text(7))}};
    // Members are renamed on the way out, the reverse of added_body: `manufacturer_name` goes out
    // as `manufacturer`, `pack_size` as `pack`.
    if (kind == "item") {
        row["manufacturer"] = member(body, "manufacturer_name");
        row["pack"] = member(body, "pack_size");
        row["composition"] = member(body, "composition");
        row["mrp"] = member(body, "mrp");
        row["gst_rate"] = member(body, "gst_rate");
        row["hsn_code"] = member(body, "hsn_code");
        // Compared as JSON, so only a stored boolean true counts; an absent member, null or the
        // number 1 gives false.
        row["is_default"] = body.value("default_master", json(false)) == true;
    } else {
        row["code"] = member(body, "code");
        if (kind == "category")
            row["data"] = {{"max_discount", member(body, "max_discount_percent")}};
        else
            row["data"] = {{"address", member(body, "address")}, {"phone", member(body, "phone")}, {"gstin", member(body, "gstin")}};
    }
    return row;
}

// Kind and id must both match, so the id of a medicine asked for under `supplier` finds nothing
// and the routes answer 404.
std::optional<json> find_entry(Db& db, const std::string& kind, int64_t id) {
    auto s = db.prepare(std::string("SELECT ") + kEntryColumns + kEntryFrom + " WHERE k.kind = ? AND k.catalog_id = ?");
    s.bind(1, kind).bind(2, id);
    if (!s.step()) return std::nullopt;
    return entry_json(s);
}

// An optional text member: null when absent or blank, 422 when not text or too long.
json text_or_null(const json& body, const char* key, json& errors, size_t max = kTextMax) {
    // A null result may mean absent, blank or wrong type; only `errors` tells them apart, so
    // callers must look there before they store anything.
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return nullptr;
    if (!it->is_string()) {
        errors[key].push_back("This field must be text.");
        return nullptr;
    }
    const std::string v = trim_blanks(it->get<std::string>());
    // The limit counts bytes after trimming. A value that is too long is still returned, and the
    // caller stops on the recorded error.
    if (v.size() > max) errors[key].push_back("At most " + std::to_string(max) + " characters.");
    return v.empty() ? json(nullptr) : json(v);
}

// An optional number from `low` to `high`: `fallback` when absent or null.
json admin_catalog_number_or(const json& body, const char* key, json fallback, double low, double high, json& errors) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return fallback;
    // The type test comes first because get<double>() throws on a value that is no number. Both
    // bounds are allowed values.
    if (!it->is_number() || not_finite(*it) || it->get<double>() < low || it->get<double>() > high) {
        // Bounds are cut to whole numbers for the message, so a fractional bound would be shown
        // without its fraction.
        std::string range = std::to_string(static_cast<int64_t>(low)) + " to " + std::to_string(static_cast<int64_t>(high));
        errors[key].push_back("Enter a number from " + range + ".");
        return fallback;
    }
    return *it;
}

// The stored body of a console addition, checked; 422 with every field's message.
json added_body(const std::string& kind, const json& in) {
    // Problems are gathered over all the fields and thrown once at the end. For example {"pack":
    // "10 tabs", "mrp": 12.5, "hsn_code": ""} becomes {"pack_size": "10 tabs", "mrp": 12.5,
    // "gst_rate": 0}: the blank code and the absent members are dropped, the absent rate gets its
    // fallback.
    json errors = json::object();
    json body = json::object();
    if (kind == "item") {
        body["manufacturer_name"] = text_or_null(in, "manufacturer", errors, kNameLimit);
        body["pack_size"] = text_or_null(in, "pack", errors, kNameLimit);
        body["composition"] = text_or_null(in, "composition", errors);
        body["hsn_code"] = text_or_null(in, "hsn_code", errors, 20);
        // Price and rate fall back to 0 and so are always stored, unlike `max_discount` below,
        // whose null fallback is dropped: no discount limit stays distinct from a limit of 0.
        body["mrp"] = admin_catalog_number_or(in, "mrp", 0, 0, 10000000, errors);
        body["gst_rate"] = admin_catalog_number_or(in, "gst_rate", 0, 0, 100, errors);
    } else {
        body["code"] = text_or_null(in, "code", errors, 50);
        json data = in.value("data", json::object());
        // value() uses its default only for an absent key, so an explicit null has to be turned
        // into an empty object here.
        if (data.is_null()) data = json::object();
        if (!data.is_object()) {
            errors["data"].push_back("The details must be an object.");
            // An empty object lets the remaining checks run after the error is noted. Errors
            // inside `data` are keyed by the plain field name, such as `phone`.
            data = json::object();
        }
        if (kind == "category") {
            body["max_discount_percent"] = admin_catalog_number_or(data, "max_discount", nullptr, 0, 100, errors);
        } else {
            body["address"] = text_or_null(data, "address", errors);
            body["phone"] = text_or_null(data, "phone", errors, 50);
            body["gstin"] = text_or_null(data, "gstin", errors, 15);
        }
    }
    // erase() returns the iterator after the removed member, so the loop must not step again in
    // that case. Readers see no difference, as member() gives null for an absent key.
    for (auto it = body.begin(); it != body.end();)
        it = it->is_null() ? body.erase(it) : std::next(it);
    // The first field's first message becomes the main message, and the full set goes along with
    // it.
    if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
    return body;
}

// unused_copies asks this before naming `stock_movements`, because SQLite refuses to prepare a
// statement over a table that does not exist.
bool has_table(Db& db, const char* name) {
    auto s = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    s.bind(1, std::string(name));
    return s.step();
}

// The catalogue medicines that cloud shops took in and never used: the catalogue still holds
// them (approved), and no record of the shop, no stock movement and no document line names
// the item.
std::vector<int64_t> unused_copies(Db& db) {
    const std::string movements =
        has_table(db, "stock_movements") ? " UNION SELECT company_id, item_id FROM stock_movements WHERE item_id IS NOT NULL" : "";
    // json_tree walks each body to any depth, so a sale holding {"lines": [{"item_id": 42}]} marks
    // item 42 as used for that company. Use is matched on company and item together, and only
    // integer ids count. Copies whose entry is pending, rejected or gone are not listed, since the
    // join needs an approved one.
    auto s = db.prepare(
        "WITH cloud AS (SELECT id FROM companies WHERE deployment = 'cloud'), "
        "used(company_id, item_id) AS (SELECT o.company_id, t.value FROM records o, json_tree(o.body) t "
        "WHERE o.company_id IN cloud AND t.key = 'item_id' AND t.type = 'integer'" +
        movements +
        ") SELECT r.id FROM records r JOIN catalog_rows k ON k.catalog_id = json_extract(r.body, '$.catalog_id') "
        "WHERE r.collection = 'items' AND r.company_id IN cloud AND k.kind = 'item' AND k.status = 'approved' "
        "AND NOT EXISTS (SELECT 1 FROM used u WHERE u.company_id = r.company_id AND u.item_id = r.id) ORDER BY r.id");
    // Ids are collected in full before the caller deletes anything, so the query is not reading
    // `records` while its rows disappear.
    std::vector<int64_t> ids;
    while (s.step()) ids.push_back(s.int64(0));
    return ids;
}

// Call this inside store.write with the `Db` of the change. `id` is empty when the event covers
// many records instead of one entry.
void write_platform(Db& db, const Call& c, const Clock& clock, const std::string& event, std::optional<int64_t> id,
                    std::string description, json new_values = nullptr) {
    AuditEvent e = platform_event_for(c, event, kCatalogType, id);
    e.description = std::move(description);
    e.new_values = std::move(new_values);
    audit(db, e, clock);
}

}  // namespace

// Only `items` differs from its stored kind. The stored form `item` is not a path segment and
// gives an empty string.
std::string catalog_kind_of(const std::string& segment) {
    if (segment == "items") return "item";
    if (segment == "manufacturer" || segment == "supplier" || segment == "category") return segment;
    return {};
}

// The handlers keep a reference to `store`, which must outlive the router; the clock is copied
// into those that need it.
std::vector<AdminRoute> register_admin_catalog(Router& router, Store& store, Clock clock) {
    AdminRoutes admin(router, store);
    const std::string kinds = kKinds;

    admin.add("GET", "/admin/catalog/stats", "catalog.view", [&store](Call&) {
        return store.read([&](Db& db) {
            json out = json::object();
            // Starting from zeros keeps a kind without entries in the answer, as GROUP BY gives no
            // row for it.
            for (const char* key : {"items", "manufacturer", "supplier", "category"}) out[key] = {{"total", 0}, {"pending", 0}};
            // In SQLite a comparison is 1 or 0, so the sum counts the pending rows: three
            // medicines with one pending give total 3, pending 1.
            auto s = db.prepare("SELECT kind, COUNT(*), SUM(status = 'pending') FROM catalog_rows GROUP BY kind");
            while (s.step()) {
                const std::string key = s.text(0) == "item" ? "items" : s.text(0);
                // Rows of a kind the console does not list are passed over, not added to the
                // answer.
                if (!out.contains(key)) continue;
                out[key] = {{"total", s.int64(1)}, {"pending", s.int64(2)}};
            }
            return json{{"data", out}};
        });
    });

    admin.add("GET", "/admin/catalog/" + kinds, "catalog.view", [&store](Call& c) {
        const std::string kind = catalog_kind_of(c.req.matches[1]);
        // With these bounds (page - 1) * per_page stays near 10^12 at most, far inside int64.
        const int64_t page = int_param(c.req, "page", 1, 1, INT32_MAX);
        const int64_t per_page = int_param(c.req, "per_page", 50, 1, 500);
        const std::string status = c.req.get_param_value("status");
        if (!status.empty() && status != "pending" && status != "approved" && status != "rejected")
            throw invalid("status", "The status is one of pending, approved or rejected.");
        const std::string search = trim_blanks(c.req.get_param_value("search"));
        // Only fixed text is joined into the condition; the request's values are bound. Named
        // parameters are used because optional parts would shift numbered ones.
        std::string where = " WHERE k.kind = :kind";
        if (!status.empty()) where += " AND k.status = :status";
        if (!search.empty()) where += " AND k.name LIKE :q ESCAPE '\\'";
        return store.read([&](Db& db) {
            // Shared by the count and the page query, so the total describes the same rows. The
            // tests must mirror those that built `where`, or a name would be bound that the
            // statement does not have.
            auto bind = [&](Stmt& s) {
                s.bind(":kind", kind);
                if (!status.empty()) s.bind(":status", status);
                if (!search.empty()) s.bind(":q", like_pattern(search));
            };
            auto count = db.prepare("SELECT COUNT(*) FROM catalog_rows k" + where);
            bind(count);
            count.step();
            const int64_t total = count.int64(0);
            // The id breaks ties between equal names, so an entry does not drift between pages.
            // Page 3 at 50 per page skips 100 rows.
            auto s = db.prepare(std::string("SELECT ") + kEntryColumns + kEntryFrom + where +
                                " ORDER BY k.name COLLATE NOCASE, k.catalog_id LIMIT :limit OFFSET :offset");
            bind(s);
            s.bind(":limit", per_page).bind(":offset", (page - 1) * per_page);
            json rows = json::array();
            while (s.step()) rows.push_back(entry_json(s));
            return page_answer(std::move(rows), total, page, per_page);
        });
    });

    admin.add("POST", "/admin/catalog/" + kinds, "catalog.manage", [&store, clock](Call& c) {
        const std::string kind = catalog_kind_of(c.req.matches[1]);
        const json in = c.body();
        json errors = json::object();
        const json name = text_or_null(in, "name", errors, kNameLimit);
        // A name of the wrong type has its message already; this one is for an absent or blank
        // name.
        if (name.is_null() && !errors.contains("name")) errors["name"].push_back("Enter the name");
        // Thrown before added_body runs, so a name problem is answered alone, without messages for
        // the other fields.
        if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
        const json body = added_body(kind, in);
        const std::string now = iso_time(clock());
        json row = store.write([&](Db& db) {
            // Entries of any status block the name, rejected ones too, but only within the same
            // kind. Case is ignored, so "Aspirin" and "ASPIRIN" clash.
            auto seen = db.prepare("SELECT 1 FROM catalog_rows WHERE kind = ? AND lower(name) = lower(?)");
            seen.bind(1, kind).bind(2, name.get<std::string>());
            if (seen.step()) throw invalid("name", "The catalogue already has an entry of this name.");
            // Console additions skip the approval step and name no submitting company.
            db.prepare("INSERT INTO catalog_rows(kind, name, body, status, source, created_at) VALUES (?, ?, ?, 'approved', 'console', ?)")
                .bind(1, kind)
                .bind(2, name.get<std::string>())
                .bind(3, to_text(body))
                .bind(4, now)
                .run();
            // Taken before the audit event is written, since a later insert on this connection
            // would change the value.
            const int64_t id = db.last_insert_id();
            write_platform(db, c, clock, "catalog_added", id, "Added " + name.get<std::string>() + " to the catalogue.",
                           {{"kind", kind}, {"name", name}});
            return *find_entry(db, kind, id);
        });
        c.status = 201;
        return json{{"data", row}, {"message", "Added to the shared catalogue."}};
    });

    for (const char* verdict : {"approve", "reject"}) {
        // Comparing with a std::string compares the text; two plain char pointers would compare
        // addresses.
        const bool approve = verdict == std::string("approve");
        admin.add("POST", "/admin/catalog/" + kinds + "/(\\d+)/" + verdict, "catalog.manage", [&store, clock, approve](Call& c) {
            const std::string kind = catalog_kind_of(c.req.matches[1]);
            const int64_t id = c.id(2);
            json row = store.write([&](Db& db) {
                const auto before = find_entry(db, kind, id);
                if (!before) throw ApiError(404, "Not found.");
                const std::string was = before->value("status", "");
                // Approval takes a pending or a rejected entry, so a rejection can be reversed.
                // Rejection takes only a pending one: an approved entry cannot be rejected.
                if (approve && was == "approved") throw ApiError(422, "This entry is already approved.");
                if (!approve && was != "pending") throw ApiError(422, "Only an entry awaiting approval can be rejected.");
                db.prepare("UPDATE catalog_rows SET status = ? WHERE catalog_id = ?")
                    .bind(1, std::string(approve ? "approved" : "rejected"))
                    .bind(2, id)
                    .run();
                write_platform(db, c, clock, approve ? "catalog_approved" : "catalog_rejected", id,
                               (approve ? "Approved " : "Rejected ") + before->value("name", std::string()) + ".",
                               {{"kind", kind}, {"status", approve ? "approved" : "rejected"}});
                return *find_entry(db, kind, id);
            });
            return json{{"data", row}};
        });
    }

    admin.add("DELETE", "/admin/catalog/" + kinds + "/(\\d+)", "catalog.manage", [&store, clock](Call& c) {
        const std::string kind = catalog_kind_of(c.req.matches[1]);
        const int64_t id = c.id(2);
        store.write([&](Db& db) {
            // Read before the delete because the audit text needs the name afterwards.
            const auto before = find_entry(db, kind, id);
            if (!before) throw ApiError(404, "Not found.");
            db.prepare("DELETE FROM catalog_rows WHERE catalog_id = ?").bind(1, id).run();
            // Shops keep their copies, no longer linked: a later entry may never pass for this one.
            db.prepare("UPDATE records SET body = json_remove(body, '$.catalog_id') WHERE collection = ? AND "
                       "json_extract(body, '$.catalog_id') = ?")
                .bind(1, catalog_collection(kind))
                .bind(2, id)
                .run();
            write_platform(db, c, clock, "catalog_removed", id, "Removed " + before->value("name", std::string()) + " from the catalogue.",
                           {{"kind", kind}});
        });
        return json{{"message", "Removed."}};
    });

    admin.add("POST", "/admin/catalog/prune", "catalog.manage", [&store, clock](Call& c) {
        const json body = c.body();
        const json dry = body.value("dry_run", json(false));
        if (!dry.is_boolean() && !dry.is_null()) throw invalid("dry_run", "The dry run field must be true or false.");
        // A dry run counts with the same query as the real run but only reads, and writes no audit
        // event.
        if (dry == true) {
            const int64_t n = store.read([&](Db& db) { return static_cast<int64_t>(unused_copies(db).size()); });
            return json{{"data", {{"count", n}}}};
        }
        const int64_t n = store.write([&](Db& db) {
            // The list is made again inside the write, not taken from an earlier dry run, so a
            // copy used in the meantime is kept and the two counts may differ.
            const std::vector<int64_t> ids = unused_copies(db);
            auto del = db.prepare("DELETE FROM records WHERE id = ?");
            for (int64_t id : ids) {
                del.bind(1, id);
                del.run();
                // The statement is reused for each id, and SQLite refuses new bindings on a
                // stepped statement until it is reset.
                del.reset();
            }
            // One event covers the whole run, and it is written even when nothing was removed,
            // with a count of 0.
            write_platform(db, c, clock, "catalog_pruned", std::nullopt,
                           "Removed " + std::to_string(ids.size()) + " unused catalogue medicine copies.",
                           {{"count", static_cast<int64_t>(ids.size())}});
            return static_cast<int64_t>(ids.size());
        });
        return json{{"data", {{"count", n}}}, {"message", "Removed " + std::to_string(n) + " unused copies."}};
    });

    return admin.routes();
}

}  // namespace devserver
