/*
 * Serves JSON records from one `records` table over list, read, create, update and delete routes,
 * each collection shaped by its Entry. A list request goes through parse_list_query to list_rows,
 * which tries the day-count shortcut and otherwise joins the texts of where_of, source_of and
 * select_of; row_of then turns result columns into JSON. A write merges the caller's permitted
 * members over the defaults or the stored record, validates the result, stores it and runs the
 * entry's hooks, and the routes add the audit entry in the same transaction. Names from an entry
 * are written into SQL text, so register_collections checks them before adding routes, while
 * values from requests are bound.
 */
#include "collections.h"

#include "rules/audit.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <regex>
#include <set>

namespace devserver {

// Gives the fallback for a missing member and also for one of another type, such as 1 or "true".
// Records that went through validate hold real booleans for members declared so, because it
// converts 0 and 1.
bool stored_flag(const json& body, const char* name, bool fallback) {
    if (!body.is_object()) return fallback;
    auto it = body.find(name);
    return it != body.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// Replaces a member that is present and null with its reading value; a member that is absent stays
// absent.
void fill_stored_nulls(const json& null_reads, json& row) {
    if (!row.is_object()) return;
    for (auto it = null_reads.begin(); it != null_reads.end(); ++it)
        if (auto found = row.find(it.key()); found != row.end() && found->is_null()) *found = it.value();
}

namespace {

const std::regex kMemberName("^[a-z_][a-z0-9_]*$");
const std::regex kDate("^\\d{4}-\\d{2}-\\d{2}$");
// A hyphen is allowed here but not in member names: a collection name stands inside quotes in the
// SQL, while member names also serve as bare column names, where a hyphen would read as a minus.
const std::regex kCollectionName("^[a-z_][a-z0-9_-]*$");

// Throws logic_error rather than an ApiError, since a bad name is a mistake in the entry and not
// in a request.
void check_member_name(const std::string& name) {
    if (!std::regex_match(name, kMemberName)) throw std::logic_error("bad member name in a collection entry: " + name);
}

std::string path_of(const std::string& member) { return "$." + member; }

// Builds a subquery that runs per row of `r` and looks up the row its id member points to, in a
// table of its own or among the records of another collection. With fields {"name"} on a table it
// selects json_object('id', e.id, 'name', e.name); with field_only it selects that one value, for
// sorting and searching. The company condition keeps a stored id from reaching another company's
// row, and no match gives SQL null.
std::string embed_sql(const Embed& em, const std::string& field_only = {}) {
    if (!em.table.empty()) {
        std::string value = field_only.empty() ? "json_object('id', e.id" : "e." + field_only;
        if (field_only.empty()) {
            for (const auto& f : em.fields) value += ", '" + f + "', e." + f;
            value += ")";
        }
        return "(SELECT " + value + " FROM " + em.table +
               " e WHERE e.company_id = r.company_id AND e.id = json_extract(r.body, '" + path_of(em.id_member) + "'))";
    }
    std::string value;
    if (!field_only.empty()) {
        value = "json_extract(e.body, '" + path_of(field_only) + "')";
    } else {
        value = "json_object('id', e.id";
        for (const auto& f : em.fields) value += ", '" + f + "', json_extract(e.body, '" + path_of(f) + "')";
        value += ")";
    }
    return "(SELECT " + value + " FROM records e WHERE e.collection = '" + em.collection +
           "' AND e.company_id = r.company_id AND e.id = json_extract(r.body, '" + path_of(em.id_member) + "'))";
}

// The pointer leads into e.embeds, so it is good only while the entry lives unchanged.
const Embed* embed_named(const Entry& e, const std::string& member) {
    for (const auto& em : e.embeds)
        if (em.member == member) return &em;
    return nullptr;
}

// The SQL expression of a member, a computed member or an embed's field ("generic.name").
std::string member_expr(const Entry& e, const std::string& key) {
    // The order of the tests matters: real columns come first, then computed members, then dotted
    // embed fields, and whatever is left is read from the JSON body. A computed member therefore
    // wins over a body member of the same name.
    if (key == "id") return "r.id";
    if (key == "created_at" || key == "updated_at") return "r." + key;
    for (const auto& c : e.computed)
        if (c.member == key) return "(" + c.sql + ")";
    if (auto dot = key.find('.'); dot != std::string::npos) {
        const Embed* em = embed_named(e, key.substr(0, dot));
        if (!em) throw std::logic_error("no embed for " + key);
        return embed_sql(*em, key.substr(dot + 1));
    }
    return "json_extract(r.body, '" + path_of(key) + "')";
}

bool parse_int(const std::string& s, int64_t& out) {
    // from_chars takes no leading space or plus sign and reports overflow, and the end check
    // refuses leftovers, so "12x" and " 12" both fail.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

std::vector<std::string> split_commas(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        auto comma = s.find(',', start);
        std::string part = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Empty parts are dropped, so "a,,b," gives a and b, and an empty text gives an empty
        // list.
        if (!part.empty()) out.push_back(part);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

SqlValue filter_value(const Filter& f, const std::string& raw) {
    switch (f.type) {
        case Filter::Type::Integer: {
            int64_t v = 0;
            if (!parse_int(raw, v)) throw invalid(f.name, "The " + f.name + " filter must be a whole number.");
            return v;
        }
        case Filter::Type::Boolean:
            // A boolean filter is bound as 1 or 0 because SQLite's json_extract returns JSON true
            // and false as those integers; binding the text "true" would match no row.
            if (raw == "1" || raw == "true") return int64_t{1};
            if (raw == "0" || raw == "false") return int64_t{0};
            throw invalid(f.name, "The " + f.name + " filter must be 1 or 0.");
        case Filter::Type::Text:
            break;
    }
    return raw;
}

// The condition text and the values for its named parameters travel together: a statement built
// from `sql` must also go through bind_where, or its parameters stay null and the comparisons
// fail.
struct Where {
    std::string sql;
    std::vector<std::pair<std::string, SqlValue>> binds;
};

// The part of a search text the text index is asked for: its last six characters. Every
// trigram of the phrase is read through its whole list of rows, and the leading ones of a bill
// number ("SALE-2026-0…") are in nearly every bill, while the tail tells bills apart; the LIKE
// that follows checks the whole text, so the rows found are the same.
std::string search_tail(const std::string& text) {
    constexpr size_t kTail = 6;
    size_t seen = 0;
    for (size_t i = text.size(); i > 0; --i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so only the start of a character
        // is counted and the cut cannot split one. "SALE-2026-00123" gives "-00123"; a text of
        // fewer than six characters is returned whole.
        if ((text[i - 1] & 0xC0) != 0x80 && ++seen == kTail) return text.substr(i - 1);
    }
    return text;
}

Where where_of(const Entry& e, const Principal& who, const ListQuery& q) {
    Where w;
    // The collection is a constant of the entry, written into the text so that the planner can
    // use the indexes kept for one collection (a bound value never matches their condition).
    if (!std::regex_match(e.collection, kCollectionName)) throw std::logic_error("bad collection name: " + e.collection);
    w.sql = " WHERE r.collection = '" + e.collection + "' AND r.company_id = :company";
    // The condition itself holds the collection name as a literal; this value is for source_of,
    // whose catalogue form names :collection in both halves of its union.
    w.binds.push_back({":collection", e.collection});
    w.binds.push_back({":company", who.company_id});
    w.binds.push_back({":branch", who.branch_id});
    if (e.branch_scoped) w.sql += " AND r.branch_id = :branch";
    // The search table's text index answers a text of three characters or more (its trigrams);
    // a shorter one, or one the index cannot hold (a NUL), is matched over the period's rows.
    const bool indexed_search = !q.search.empty() && !e.search.empty() && !e.search_table.empty() &&
                                !e.search_index.empty() && code_points(q.search) >= 3 &&
                                q.search.find('\0') == std::string::npos;
    if (!q.search.empty() && !e.search.empty() && !e.search_table.empty()) {
        // The same match on the kept copies of the members, within the period first. With the
        // text index, its candidates are read by id (the unary + keeps the planner off the
        // period's index) and the records then by id alone: the search table has checked the
        // period on the same day, so it is not walked again on the records.
        const std::string t = indexed_search ? "+t." : "t.";
        w.sql += " AND r.id IN (SELECT t.id FROM " + e.search_table + " t WHERE ";
        if (indexed_search) {
            // The rowids of the text index are used as ids of the search table, so the two must be
            // kept in step. The phrase only narrows the candidates; the LIKE below still decides
            // on the whole text.
            w.sql += "t.id IN (SELECT rowid FROM " + e.search_index + " WHERE " + e.search_index + " MATCH :phrase) AND ";
            w.binds.push_back({":phrase", fts_phrase(search_tail(q.search))});
        }
        w.sql += t + "company_id = :company";
        if (e.branch_scoped) w.sql += " AND " + t + "branch_id = :branch";
        if (!q.from.empty()) w.sql += " AND " + t + "day >= :from";
        if (!q.to.empty()) w.sql += " AND " + t + "day <= :to";
        w.sql += " AND (";
        // The search members are used as column names of the search table here, which is why
        // register_collections refuses dotted names for an entry that has one. One matching column
        // is enough, and the brackets keep the ORs from loosening the conditions before them.
        for (size_t i = 0; i < e.search.size(); ++i) w.sql += (i ? " OR t." : "t.") + e.search[i] + " LIKE :search ESCAPE '\\'";
        w.sql += "))";
        w.binds.push_back({":search", like_pattern(q.search)});
    } else if (!q.search.empty() && !e.search.empty()) {
        w.sql += " AND (";
        for (size_t i = 0; i < e.search.size(); ++i)
            w.sql += (i ? " OR " : "") + member_expr(e, e.search[i]) + " LIKE :search ESCAPE '\\'";
        w.sql += ")";
        w.binds.push_back({":search", like_pattern(q.search)});
    }
    int n = 0;
    // Parameter numbers run on across filters so that names stay unique: a filter with one value
    // followed by one with two gives "= :f0" and "IN (:f1, :f2)". Values of one filter are
    // alternatives, while different filters must all hold.
    for (const auto& [filter, values] : q.filters) {
        const std::string expr = member_expr(e, filter->member);
        if (values.size() == 1) {
            const std::string name = ":f" + std::to_string(n++);
            w.sql += " AND " + expr + " = " + name;
            w.binds.push_back({name, filter_value(*filter, values[0])});
        } else {
            w.sql += " AND " + expr + " IN (";
            for (size_t i = 0; i < values.size(); ++i) {
                const std::string name = ":f" + std::to_string(n++);
                w.sql += (i ? ", " : "") + name;
                w.binds.push_back({name, filter_value(*filter, values[i])});
            }
            w.sql += ")";
        }
    }
    // The first ten characters of a timestamp are its yyyy-mm-dd day, and such texts compare in
    // date order. The upper bound therefore includes the whole last day, whatever the time of day
    // stored.
    const std::string range = "substr(" + member_expr(e, e.range_member) + ", 1, 10)";
    if (!q.from.empty()) {
        // After an indexed search the period was already tested on the search table, so the
        // condition is left out here; :from is bound all the same because that subquery names it.
        if (!indexed_search) w.sql += " AND " + range + " >= :from";
        w.binds.push_back({":from", q.from});
    }
    if (!q.to.empty()) {
        if (!indexed_search) w.sql += " AND " + range + " <= :to";
        w.binds.push_back({":to", q.to});
    }
    // A missing or null amount counts as 0, so those rows drop out together with the zero ones
    // unless include_empty was asked for.
    if (!e.nonempty_member.empty() && !q.include_empty)
        w.sql += " AND COALESCE(" + member_expr(e, e.nonempty_member) + ", 0) > 0";
    return w;
}

// The rows a list reads: the records, or with the catalogue also its unadopted approved rows
// of the entry's kind, shaped like records (id minus the catalogue id, `source` "catalog").
std::string source_of(const ListQuery& q) {
    // Both halves of the union must give the same seven columns in the same order, since the outer
    // query reads them as if they were the records table. Catalogue rows have null branch and
    // times, and their negative ids cannot meet the positive ids that records get: catalogue id 12
    // appears as -12.
    if (!q.with_catalog) return "records";
    return "(SELECT id, collection, company_id, branch_id, body, created_at, updated_at FROM records "
           "WHERE collection = :collection AND company_id = :company UNION ALL "
           "SELECT -c.catalog_id, :collection, :company, NULL, json_set(c.body, '$.source', 'catalog', '$.catalog_id', "
           "c.catalog_id, '$.name', c.name), NULL, NULL FROM catalog_rows c WHERE c.kind = :catalog_kind AND "
           // only approved entries, and never the shop's own submission (it has its record)
           "c.status = 'approved' AND (c.submitted_company_id IS NULL OR c.submitted_company_id <> :company) AND NOT EXISTS "
           "(SELECT 1 FROM records a WHERE a.collection = :collection AND a.company_id = :company AND "
           "json_extract(a.body, '$.catalog_id') = c.catalog_id))";
}

std::string select_of(const Entry& e, const std::string& source = "records") {
    // The column order is a contract with row_of: columns 0 to 3 are fixed, then come the embeds
    // and then the computed members, both in the entry's order. Change the two functions together.
    std::string sql = "SELECT r.id, r.body, r.created_at, r.updated_at";
    for (const auto& em : e.embeds) sql += ", " + embed_sql(em);
    for (const auto& c : e.computed) sql += ", (" + c.sql + ")";
    return sql + " FROM " + source + " r";
}

json column_json(const Stmt& s, int col) {
    // SQLite types belong to the value and not the column, so one computed member may give an
    // integer in one row and a real or null in the next. Blobs fall under the default and are read
    // as text.
    switch (s.type(col)) {
        case SQLITE_INTEGER:
            return s.int64(col);
        case SQLITE_FLOAT:
            return s.real(col);
        case SQLITE_NULL:
            return nullptr;
        default:
            return s.text(col);
    }
}

json row_of(const Entry& e, const Principal& who, const Stmt& s) {
    // Parsing without exceptions gives a discarded value for bad JSON, which is no object and
    // becomes an empty one, so a single bad body does not fail the whole list.
    json row = json::parse(s.text(1), nullptr, false);
    if (!row.is_object()) row = json::object();
    fill_stored_nulls(e.null_reads, row);
    // The real columns are written after the body, so they win over body members named id,
    // created_at or updated_at.
    row["id"] = s.int64(0);
    row["created_at"] = s.is_null(2) ? json(nullptr) : json(s.text(2));
    row["updated_at"] = s.is_null(3) ? json(nullptr) : json(s.text(3));
    int col = 4;
    for (const auto& em : e.embeds) {
        auto text = s.opt_text(col++);
        json v = text ? json::parse(*text, nullptr, false) : json(nullptr);
        row[em.member] = v.is_discarded() ? json(nullptr) : v;
    }
    for (const auto& c : e.computed) {
        json v = column_json(s, col++);
        // Some computed SQL returns JSON as text; it is parsed so that the client gets an array or
        // object instead of a quoted string. Text that does not parse becomes null.
        if (c.json_value && v.is_string()) {
            v = json::parse(v.get<std::string>(), nullptr, false);
            if (v.is_discarded()) v = nullptr;
        }
        row[c.member] = v;
    }
    // Hiding comes last, after embeds and computed members are in place, so a right can guard
    // those as well. The members are removed, not set to null, and a decorate hook runs after this
    // step.
    for (const auto& [right, members] : e.field_rights)
        if (!who.can(right))
            for (const auto& m : members) row.erase(m);
    return row;
}

void bind_where(Stmt& s, const Where& w) {
    for (const auto& [name, value] : w.binds) s.bind(name, value);
}

// Members a body may not set, whatever it says.
bool server_owned(const Entry& e, const std::string& key) {
    if (key == "id" || key == "created_at" || key == "updated_at" || key == "company_id") return true;
    // An entry that is not marked branch_in_body has its branch decided by the signed-in user,
    // through the branch_id column that insert_row fills.
    if (key == "branch_id" && !e.branch_in_body) return true;
    if (std::find(e.server_owned.begin(), e.server_owned.end(), key) != e.server_owned.end()) return true;
    // An embed is output built from another row; a client changes the link through the embed's id
    // member instead.
    if (embed_named(e, key)) return true;
    for (const auto& c : e.computed)
        if (c.member == key) return true;
    return false;
}

// Drops what the caller may not set without reporting an error, so a client can send back a whole
// row it has read. On an update a dropped member keeps its stored value, and on a create it keeps
// the default. A member listed under several rights needs all of them.
json writable_part(const Entry& e, const Principal& who, const json& body) {
    json out = json::object();
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (server_owned(e, it.key())) continue;
        bool guarded = false;
        for (const auto& [right, members] : e.field_rights)
            if (!who.can(right) && std::find(members.begin(), members.end(), it.key()) != members.end()) guarded = true;
        if (!guarded) out[it.key()] = it.value();
    }
    return out;
}

std::string label_of(const std::string& member) {
    std::string s = member;
    // "category_id" becomes "category" and "unit_price" becomes "unit price"; the size test keeps
    // a bare "_id" from turning into an empty label.
    if (s.size() > 3 && s.compare(s.size() - 3, 3, "_id") == 0) s.resize(s.size() - 3);
    std::replace(s.begin(), s.end(), '_', ' ');
    return s;
}

// Collects the problems of the whole record before throwing, so a form can show them together. The
// record is changed as well as checked: a declared boolean sent as 0 or 1 becomes false or true,
// and callers must store this same object afterwards.
void validate(Db& db, const Entry& e, const Principal& who, json& record) {
    json errors = json::object();
    auto add = [&](const std::string& field, const std::string& msg) { errors[field].push_back(msg); };
    for (const auto& m : e.required) {
        const auto it = record.find(m);
        // Absent, null and whitespace-only text count as blank; 0, false and an empty array do
        // not.
        const bool blank = it == record.end() || it->is_null() ||
                           (it->is_string() && it->get<std::string>().find_first_not_of(" \t\r\n") == std::string::npos);
        if (blank) add(m, "The " + label_of(m) + " field is required.");
    }
    for (auto it = record.begin(); it != record.end(); ++it) {
        if (!it->is_string()) continue;
        // The limit covers each top-level text member, declared in e.types or not, and counts
        // characters rather than bytes. Text nested inside arrays or objects is not measured here.
        const size_t limit = it.key() == "name" ? kNameLimit : kTextLimit;
        if (code_points(it->get<std::string>()) > limit)
            add(it.key(), "The " + label_of(it.key()) + " may have at most " + std::to_string(limit) + " characters.");
    }
    for (const auto& [m, type] : e.types) {
        auto it = record.find(m);
        if (it == record.end()) continue;
        // Null passes for the types other than boolean, because null is how a client clears a
        // member. Members that must keep a value are covered by `required` or by refuse_nulls.
        if (it->is_null()) {
            if (type == "boolean") add(m, m + " must be yes or no.");
            continue;
        }
        const bool numeric = type == "number" || type == "money" || type == "percent";
        if (numeric && !it->is_number()) add(m, "The " + label_of(m) + " must be a number.");
        if (type == "money" && it->is_number() && !(it->get<double>() >= 0 && it->get<double>() <= 10000000))
            add(m, "The " + label_of(m) + " must be from 0 to 10,000,000.");
        if (type == "percent" && it->is_number() && !(it->get<double>() >= 0 && it->get<double>() <= 100))
            add(m, "The " + label_of(m) + " must be from 0 to 100.");
        if (type == "integer" && !it->is_number_integer() && !it->is_number_unsigned())
            add(m, "The " + label_of(m) + " must be a whole number.");
        if (type == "boolean") {
            // Only the integers 0 and 1 are converted; 1.0 is a floating number in JSON terms and
            // the text "1" is a string, so both are refused.
            if (it->is_number_integer() && (*it == 0 || *it == 1))
                *it = (*it == 1);
            else if (!it->is_boolean())
                add(m, "The " + label_of(m) + " field must be true or false.");
        }
        if (type == "date" && !(it->is_string() && std::regex_match(it->get<std::string>(), kDate)))
            add(m, "The " + label_of(m) + " must be a date (yyyy-mm-dd).");
    }
    for (const auto& em : e.embeds) {
        auto it = record.find(em.id_member);
        if (it == record.end() || it->is_null()) continue;
        if (!it->is_number_integer()) {
            add(em.id_member, "The selected " + label_of(em.id_member) + " is invalid.");
            continue;
        }
        // The linked row must exist in the caller's own company; an id from another company gets
        // the same message as one that does not exist.
        const std::string from = em.table.empty() ? "records WHERE collection = :collection AND" : em.table + " WHERE";
        auto q = db.prepare("SELECT 1 FROM " + from + " company_id = :company AND id = :id");
        q.bind(":collection", em.collection).bind(":company", who.company_id).bind(":id", it->get<int64_t>());
        if (!q.step()) add(em.id_member, "The selected " + label_of(em.id_member) + " is invalid.");
    }
    // The entry's own check runs even when errors were found above, so it cannot count on the
    // members having the right types.
    if (e.check) e.check(db, who, record, errors);
    if (!errors.empty()) {
        const std::string first = errors.begin()->front().get<std::string>();
        throw ApiError(422, first, {}, errors);
    }
}

}  // namespace

// Looks at the body as sent, where null and absent still differ: an absent member passes and keeps
// its default or stored value. insert_row and store_update do not call this, so code that writes
// through them directly has to do it where the rule matters.
void refuse_nulls(const Entry& e, const json& body) {
    if (!body.is_object()) return;
    json errors = json::object();
    for (const auto& m : e.not_null) {
        const auto type = e.types.find(m);
        if (type != e.types.end() && type->second == "boolean") continue;  // the type check refuses it with its own message
        if (auto it = body.find(m); it != body.end() && it->is_null())
            errors[m].push_back("The " + label_of(m) + " must have a value.");
    }
    if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
}

std::string like_pattern(const std::string& text) {
    std::string out = "%";
    for (char c : text) {
        // Escapes LIKE's wildcards and the escape character itself, so they match literally: 50%_a
        // becomes %50\%\_a%. The SQL that uses the pattern must say ESCAPE '\'.
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out + "%";
}

// Quoting makes the text one FTS5 string, so words such as OR and signs such as * are searched for
// and not run as operators. Inner quotes are doubled: ab"c becomes "ab""c".
std::string fts_phrase(const std::string& text) {
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

size_t code_points(const std::string& text) {
    // Counts the bytes that do not continue a UTF-8 character: é takes two bytes and counts as
    // one.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char ch) { return (ch & 0xC0) != 0x80; }));
}

int64_t int_param(const httplib::Request& req, const char* name, int64_t fallback, int64_t low, int64_t high) {
    // The fallback is returned without a range check, so it may lie outside low and high to mean
    // "not given". A parameter that is present but empty is refused, unlike in parse_list_query.
    if (!req.has_param(name)) return fallback;
    const std::string s = req.get_param_value(name);
    int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v < low || v > high)
        throw invalid(name, std::string("The ") + name + " must be a whole number from " + std::to_string(low) + " to " +
                                std::to_string(high) + ".");
    return v;
}


ListQuery parse_list_query(const Entry& e, const std::multimap<std::string, std::string>& params) {
    ListQuery q;
    std::map<std::string, std::vector<std::string>> by_filter;
    for (const auto& [raw_key, value] : params) {
        std::string key = raw_key;
        // "status[]=a&status[]=b" and "status=a,b" end up as the same filter with two values,
        // since both forms collect under the bare name. For single settings such as page, a
        // repeated parameter takes the last value.
        const bool bracket = key.size() > 2 && key.compare(key.size() - 2, 2, "[]") == 0;
        if (bracket) key.resize(key.size() - 2);
        if (value.empty() && !bracket) continue;  // empty parameters count as absent
        auto number = [&](int64_t& out) {
            // The limits also keep the offset within 64 bits: the largest page, 2147483647, at 500
            // rows gives an offset of about 1.07 million million.
            if (!parse_int(value, out) || out < 1 || out > (key == "page" ? INT32_MAX : 500))
                throw invalid(key, key == "page" ? "The page must be a whole number from 1."
                                                 : "The per page must be a whole number from 1 to 500.");
        };
        if (key == "page") {
            number(q.page);
        } else if (key == "per_page") {
            number(q.per_page);
        } else if (key == "search") {
            q.search = value;
        } else if (key == "sort") {
            // Only keys of e.sorts are let through, so the later e.sorts.at lookups cannot throw
            // and no text from the request reaches ORDER BY.
            if (!e.sorts.count(value)) throw invalid("sort", "The list cannot be sorted by that column.");
            q.sort = value;
        } else if (key == "dir") {
            if (value != "asc" && value != "desc") throw invalid("dir", "The direction must be asc or desc.");
            q.desc = value == "desc";
        } else if (key == "with_catalog") {
            // Lists outside the catalogue accept and ignore it.
            q.with_catalog = !e.catalog_kind.empty() && (value == "1" || value == "true");
        } else if (key == "from" || key == "to") {
            if (!std::regex_match(value, kDate)) throw invalid(key, "The " + key + " date must be yyyy-mm-dd.");
            (key == "from" ? q.from : q.to) = value;
        } else if (key == "include_empty" && !e.nonempty_member.empty()) {
            // Entries without a nonempty_member do not come here; for them the name falls through
            // to the filters and is refused unless a filter bears it.
            q.include_empty = value == "1" || value == "true";
        } else {
            auto f = std::find_if(e.filters.begin(), e.filters.end(), [&](const Filter& x) { return x.name == key; });
            if (f == e.filters.end()) throw invalid(key, "Unknown filter: " + key + ".");
            for (auto& v : split_commas(value)) by_filter[key].push_back(v);
        }
    }
    for (auto& [name, values] : by_filter) {
        if (values.empty()) continue;
        const Filter* f = &*std::find_if(e.filters.begin(), e.filters.end(), [&](const Filter& x) { return x.name == name; });
        for (const auto& v : values) filter_value(*f, v);  // refuse bad values before any SQL runs
        // The query holds a pointer into e.filters, so the entry must outlive it; the list route
        // sees to that by holding its entry through a shared pointer.
        q.filters.push_back({f, values});
    }
    return q;
}

// A branch's list of a period in id order with nothing else asked: its total is the sum of the
// period's day counts and its page the first ids of each day (read in id order from the search
// table's day index, no more than a day holds), merged. Neither grows with the days' bills.
std::optional<json> period_in_id_order(Db& db, const Entry& e, const Principal& who, const ListQuery& q) {
    const std::string sort_key = q.sort.empty() ? e.default_sort : e.sorts.at(q.sort);
    // The day counts know only company, branch and day. A search, a filter, the catalogue or the
    // nonempty rule would make their sum differ from the number of matching rows, and without both
    // ends of the period there is no bounded set of days, so those lists take the general path.
    if (e.day_counts.empty() || e.search_table.empty() || !e.branch_scoped || !e.nonempty_member.empty() ||
        sort_key != "id" || !q.search.empty() || !q.filters.empty() || q.from.empty() || q.to.empty() || q.with_catalog)
        return std::nullopt;
    std::vector<std::pair<std::string, int64_t>> days;
    int64_t total = 0;
    auto counts = db.prepare("SELECT day, bills FROM " + e.day_counts +
                             " WHERE company_id = :company AND branch_id = :branch AND day >= :from AND day <= :to "
                             "AND bills > 0 ORDER BY day");
    counts.bind(":company", who.company_id).bind(":branch", who.branch_id).bind(":from", q.from).bind(":to", q.to);
    while (counts.step()) {
        days.emplace_back(counts.text(0), counts.int64(1));
        total += counts.int64(1);
    }
    const int64_t offset = (q.page - 1) * q.per_page;
    std::vector<int64_t> ids;
    // A page past the end reads no ids and answers an empty list with the true total.
    if (offset < total) {
        const std::string dir = q.desc ? " DESC" : " ASC";
        auto first_ids = db.prepare("SELECT id FROM " + e.search_table +
                                    " WHERE company_id = :company AND branch_id = :branch AND day = :day ORDER BY id" +
                                    dir + " LIMIT :limit");
        for (const auto& [day, bills] : days) {
            first_ids.bind(":company", who.company_id).bind(":branch", who.branch_id).bind(":day", day);
            // For page 3 of 20 rows the offset is 40, so up to 60 ids are read per day. A row
            // among the first 60 overall is also among the first 60 of its own day, so sorting the
            // collected ids and cutting out positions 40 to 59 gives the right page.
            first_ids.bind(":limit", std::min(bills, offset + q.per_page));
            while (first_ids.step()) ids.push_back(first_ids.int64(0));
            // The statement is prepared once and run per day; it must be reset before the next
            // day's values can be bound.
            first_ids.reset();
        }
        if (q.desc)
            std::sort(ids.begin(), ids.end(), std::greater<>());
        else
            std::sort(ids.begin(), ids.end());
        // Both ends are held to the number of ids read, as the last page is usually short and the
        // counts could promise more ids than the table gave.
        const auto begin = std::min<size_t>(ids.size(), static_cast<size_t>(offset));
        const auto end = std::min<size_t>(ids.size(), static_cast<size_t>(offset + q.per_page));
        ids = std::vector<int64_t>(ids.begin() + static_cast<std::ptrdiff_t>(begin), ids.begin() + static_cast<std::ptrdiff_t>(end));
    }
    json rows = json::array();
    if (!ids.empty()) {
        // The ids go in as one JSON array, so the statement text does not depend on the page size.
        // IN gives no order of its own, hence the ORDER BY, and the scope is tested again on the
        // records themselves.
        auto s = db.prepare(select_of(e) + " WHERE r.id IN (SELECT value FROM json_each(:ids)) AND r.collection = '" +
                            e.collection + "' AND r.company_id = :company AND r.branch_id = :branch ORDER BY r.id" +
                            (q.desc ? " DESC" : " ASC"));
        s.bind(":ids", json(ids).dump()).bind(":company", who.company_id).bind(":branch", who.branch_id);
        while (s.step()) rows.push_back(row_of(e, who, s));
        if (e.decorate)
            for (auto& row : rows) e.decorate(db, who, row);
    }
    // Rounds up: 41 rows at 20 a page give (41 + 19) / 20 = 3. An empty list still has one page.
    const int64_t last_page = std::max<int64_t>(1, (total + q.per_page - 1) / q.per_page);
    return json{{"data", rows}, {"total", total}, {"last_page", last_page}};
}

json list_rows(Db& db, const Entry& e, const Principal& who, const ListQuery& q) {
    if (auto page = period_in_id_order(db, e, who, q)) return *page;
    Where w = where_of(e, who, q);
    if (q.with_catalog) {
        auto has = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'catalog_rows'");
        // Without a catalogue table the union would not compile, so the list runs again without
        // the catalogue. The copy has the flag off, so this happens at most once.
        if (!has.step()) return list_rows(db, e, who, [&] { ListQuery plain = q; plain.with_catalog = false; return plain; }());
        w.binds.push_back({":catalog_kind", e.catalog_kind});
    }
    const std::string source = source_of(q);
    // The count uses the same source and condition as the page query below; a condition added to
    // just one of them would make total and last_page disagree with the rows.
    auto count = db.prepare("SELECT COUNT(*) FROM " + source + " r" + w.sql);
    bind_where(count, w);
    count.step();
    const int64_t total = count.int64(0);

    const std::string sort_key = q.sort.empty() ? e.default_sort : e.sorts.at(q.sort);
    const std::string dir = q.desc ? " DESC" : " ASC";
    const bool undated_last = std::find(e.nulls_last.begin(), e.nulls_last.end(), sort_key) != e.nulls_last.end();
    // IS NULL gives 0 or 1 and is sorted ascending in both directions, so rows without a value
    // stay at the end even when the list is turned round.
    const std::string last = undated_last ? "(" + member_expr(e, sort_key) + " IS NULL), " : "";
    // The page's rows are picked first by id alone, then read whole: sorting every matching
    // record with its body costs far more than sorting their ids.
    const std::string order = " ORDER BY " + last + member_expr(e, sort_key) + " COLLATE NOCASE" + dir + ", r.id" + dir;
    // The order is needed twice: inside it decides which rows make the page, and outside it
    // arranges them, since IN loses the order. The id at its end breaks ties, without which rows
    // with equal sort values could repeat or vanish between pages.
    std::string sql = select_of(e, source) + " WHERE r.id IN (SELECT r.id FROM " + source + " r" + w.sql + order +
                      " LIMIT :limit OFFSET :offset)" + order;
    auto s = db.prepare(sql);
    bind_where(s, w);
    s.bind(":limit", q.per_page);
    s.bind(":offset", (q.page - 1) * q.per_page);
    json rows = json::array();
    while (s.step()) rows.push_back(row_of(e, who, s));
    // Catalogue rows are not records of the shop and carry a negative id, so the hook is not run
    // on them.
    if (e.decorate)
        for (auto& row : rows)
            if (row.value("source", json()) != "catalog") e.decorate(db, who, row);
    const int64_t last_page = std::max<int64_t>(1, (total + q.per_page - 1) / q.per_page);
    return {{"data", rows}, {"total", total}, {"last_page", last_page}};
}

json page_answer(json rows, int64_t total, int64_t page, int64_t per_page) {
    return {{"data", std::move(rows)},
            {"total", total},
            {"current_page", page},
            {"per_page", per_page},
            {"last_page", std::max<int64_t>(1, (total + per_page - 1) / per_page)}};
}

// A record of another company, or of another branch where the entry is branch scoped, gives
// nullopt just like an unknown id, so callers answer 404 without telling that it exists.
std::optional<json> find_row(Db& db, const Entry& e, const Principal& who, int64_t id) {
    std::string sql = select_of(e) + " WHERE r.collection = :collection AND r.company_id = :company AND r.id = :id";
    if (e.branch_scoped) sql += " AND r.branch_id = :branch";
    auto s = db.prepare(sql);
    s.bind(":collection", e.collection).bind(":company", who.company_id).bind(":branch", who.branch_id).bind(":id", id);
    if (!s.step()) return std::nullopt;
    json row = row_of(e, who, s);
    if (e.decorate) e.decorate(db, who, row);
    return row;
}

// Reads the new row back, so the answer has the same embeds, computed members and hidden members
// as a later read. The dereference relies on after_write leaving the row in place.
json create_row(Db& db, const Entry& e, const Principal& who, json body, const std::string& now) {
    return *find_row(db, e, who, insert_row(db, e, who, std::move(body), now));
}

int64_t insert_row(Db& db, const Entry& e, const Principal& who, json body, const std::string& now) {
    // The caller's members are laid over the defaults before validation, so a required member may
    // be met by its default, while a null sent by the client replaces the default.
    json record = e.defaults;
    const json incoming = writable_part(e, who, body);
    for (auto it = incoming.begin(); it != incoming.end(); ++it) record[it.key()] = it.value();
    validate(db, e, who, record);
    auto s = db.prepare(
        "INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)");
    s.bind(1, e.collection).bind(2, who.company_id);
    // Collections shared by the whole company store a null branch, and their queries leave the
    // branch condition out.
    s.bind(3, e.branch_scoped ? SqlValue(who.branch_id) : SqlValue(nullptr));
    s.bind(4, to_text(record)).bind(5, now).bind(6, now);
    s.run();
    // The id has to be taken before the hook runs, because an insert made there would change what
    // last_insert_id returns.
    const int64_t id = db.last_insert_id();
    if (e.after_write) e.after_write(db, who, id, record, now);
    return id;
}

json update_row(Db& db, const Entry& e, const Principal& who, int64_t id, json body, const std::string& now) {
    store_update(db, e, who, id, std::move(body), now);
    return *find_row(db, e, who, id);
}

// The entry must exist within the caller's company and branch, else 404. The merged record is
// validated as a whole, so an update can be refused over a stored member that the request did not
// mention.
void store_update(Db& db, const Entry& e, const Principal& who, int64_t id, json body, const std::string& now) {
    std::string sql = "SELECT body FROM records r WHERE collection = :collection AND company_id = :company AND id = :id";
    if (e.branch_scoped) sql += " AND branch_id = :branch";
    auto s = db.prepare(sql);
    s.bind(":collection", e.collection).bind(":company", who.company_id).bind(":branch", who.branch_id).bind(":id", id);
    if (!s.step()) throw ApiError(404, "Not found.");
    json record = json::parse(s.text(0), nullptr, false);
    if (!record.is_object()) record = json::object();
    // Stored nulls are filled before the request is laid over them: an old null is saved as its
    // reading value, while a null in the request itself stays null and reaches validate.
    fill_stored_nulls(e.null_reads, record);
    const json incoming = writable_part(e, who, body);
    for (auto it = incoming.begin(); it != incoming.end(); ++it) record[it.key()] = it.value();  // absent kept, null clears
    validate(db, e, who, record);
    // The id alone is enough here, as the SELECT above has already tied it to the collection,
    // company and branch; the two must stay in one transaction.
    db.prepare("UPDATE records SET body = ?, updated_at = ? WHERE id = ?").bind(1, to_text(record)).bind(2, now).bind(3, id).run();
    if (e.after_write) e.after_write(db, who, id, record, now);
}

void delete_row(Db& db, const Entry& e, const Principal& who, int64_t id) {
    if (!find_row(db, e, who, id)) throw ApiError(404, "Not found.");
    // The hook runs while the record still exists, so it can read it, and a hook that throws stops
    // the delete.
    if (e.before_delete) e.before_delete(db, who, id);
    db.prepare("DELETE FROM records WHERE id = ?").bind(1, id).run();
}

// AUTOINCREMENT keeps the id of a deleted record from being given out again, so an id noted
// elsewhere cannot come to mean a newer record. The index leads with collection, company and
// branch, the columns that where_of tests for equality.
std::vector<Migration> core_migrations() {
    return {
        {1, "companies and records", R"sql(
CREATE TABLE companies (
  id INTEGER PRIMARY KEY,
  code TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  profile TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(profile)),
  settings TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(settings)),
  require_2fa INTEGER NOT NULL DEFAULT 0,
  session_idle_minutes INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE TABLE records (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  collection TEXT NOT NULL,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  branch_id INTEGER,
  body TEXT NOT NULL CHECK (json_valid(body)),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX records_by_collection ON records(collection, company_id, branch_id);
)sql"},
    };
}

// The generic store's writes (masters and the shop's other records) go to the audit log under
// the inventory switch, in the write's own transaction. Only the members that name the record
// are kept: some records carry personal or sealed details (staff identity numbers, a patient's
// medical notes) that the log must not copy.
static void audit_record(Db& db, const Call& c, const Entry& e, const char* event, int64_t id, const json& row, const Clock& clock) {
    // Deleted rows put their naming members under old_values, other events under new_values. The
    // row comes from find_row, so a member hidden from the user is missing here too, and a null
    // row leaves both sets unfilled.
    AuditEvent a = audit_event_for(c, AuditKind::Inventory, event, e.collection, id);
    if (row.is_object()) {
        json values = json::object();
        for (const char* key : {"name", "code", "is_active"})
            if (row.contains(key)) values[key] = row[key];
        (std::string(event) == "deleted" ? a.old_values : a.new_values) = std::move(values);
    }
    audit(db, a, clock);
}

// Checks an entry fully before adding its routes, so a bad name stops the start-up with an
// exception instead of failing a request. The store is captured by reference and must outlive the
// router; the clock is copied into the handlers.
void register_collections(Router& router, Store& store, const std::vector<Entry>& entries, Clock clock) {
    for (const auto& entry : entries) {
        // Member and collection names end up in SQL text: only plain names from the entry are accepted.
        if (!std::regex_match(entry.collection, kCollectionName)) throw std::logic_error("bad collection name: " + entry.collection);
        // Called for its exception alone: a dotted search member such as "generic.name" fails here
        // when the entry has no embed called generic.
        for (const auto& m : entry.search) member_expr(entry, m);
        if (!entry.search_table.empty()) {
            check_member_name(entry.search_table);
            if (!entry.search_index.empty()) check_member_name(entry.search_index);
            if (!entry.day_counts.empty()) check_member_name(entry.day_counts);
            for (const auto& m : entry.search) check_member_name(m);  // columns of the table: plain names only
        }
        // A dotted member is split at its dots and the parts are checked one by one, so
        // "generic.name" passes as generic and name.
        for (const auto& m : entry.search)
            for (const auto& part : split_commas(std::regex_replace(m, std::regex("\\."), ","))) check_member_name(part);
        for (const auto& [key, member] : entry.sorts) {
            check_member_name(key);
            if (member.find('.') == std::string::npos) check_member_name(member);
        }
        for (const auto& f : entry.filters) check_member_name(f.member);
        for (const auto& em : entry.embeds)
            for (const auto& name : {em.id_member, em.member, em.table.empty() ? em.collection : em.table}) check_member_name(name);
        for (const auto& em : entry.embeds)
            for (const auto& f : em.fields) check_member_name(f);
        check_member_name(entry.range_member);
        if (!entry.nonempty_member.empty()) check_member_name(entry.nonempty_member);
        // The handlers share this copy of the entry, so the caller's vector may go away once
        // registration is done.
        const auto e = std::make_shared<Entry>(entry);
        router.get(e->path, Access::rights(e->read_rights), [e, &store](Call& c) {
            // Parameters are parsed before the store is entered, so a bad request is refused
            // without touching the database. The count and the page then run within one read.
            const ListQuery q = parse_list_query(*e, c.req.params);
            return store.read([&](Db& db) { return list_rows(db, *e, c.user(), q); });
        });
        router.get(e->path + "/(\\d+)", Access::rights(e->read_rights), [e, &store](Call& c) {
            const int64_t id = c.id();
            auto row = store.read([&](Db& db) { return find_row(db, *e, c.user(), id); });
            if (!row) throw ApiError(404, "Not found.");
            return json{{"data", *row}};
        });
        // A read-only entry gets its two GET routes and no others; its records can still be
        // written by code that calls insert_row or store_update.
        if (e->read_only) continue;
        router.post(e->path, Access::rights(e->write_rights), [e, &store, clock](Call& c) {
            json body = c.body();
            refuse_nulls(*e, body);
            json row = store.write([&](Db& db) {
                const std::string now = iso_time(clock());
                json made = create_row(db, *e, c.user(), body, now);
                audit_record(db, c, *e, "created", made.value("id", int64_t{0}), made, clock);
                // This hook belongs to records a user creates over this route; insert_row and
                // create_row do not run it. The answer was read before it, so changes the hook
                // makes to the record do not show there.
                if (e->after_user_create) e->after_user_create(db, c.user(), made, now);
                return made;
            });
            c.status = 201;
            return json{{"data", row}};
        });
        router.put(e->path + "/(\\d+)", Access::rights(e->write_rights), [e, &store, clock](Call& c) {
            const int64_t id = c.id();
            json body = c.body();
            refuse_nulls(*e, body);
            json row = store.write([&](Db& db) {
                // The clock is read inside the write, so updated_at is the time of the change
                // itself and not of a wait for the store.
                json changed = update_row(db, *e, c.user(), id, body, iso_time(clock()));
                audit_record(db, c, *e, "updated", id, changed, clock);
                return changed;
            });
            return json{{"data", row}};
        });
        router.del(e->path + "/(\\d+)", Access::rights(e->write_rights), [e, &store, clock](Call& c) {
            const int64_t id = c.id();
            store.write([&](Db& db) {
                // The row is read first because the audit entry needs its naming members after the
                // delete. An unknown id makes delete_row throw 404, so no audit entry is written
                // for it.
                std::optional<json> was = find_row(db, *e, c.user(), id);
                delete_row(db, *e, c.user(), id);
                audit_record(db, c, *e, "deleted", id, was ? *was : json(), clock);
            });
            return json{{"message", "Deleted."}};
        });
    }
}

}  // namespace devserver
