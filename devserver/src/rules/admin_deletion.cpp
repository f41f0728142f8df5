/*
 * Closes a company in steps: staff open a request, verifying it writes the company's rows to an
 * archive file and sets a purge date, and a background sweep deletes those rows once that date has
 * passed. The status kept in deletion_requests is the state the routes and the sweep share, and
 * each step checks it inside its own store.write before acting, because another step may have
 * moved it meanwhile. company_scopes picks the company's rows for both the archive and the purge,
 * so the two use the same conditions.
 */
#include "rules/admin_deletion.h"

#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "rules/audit.h"
#include "rules/input_checks.h"

namespace devserver {

namespace fs = std::filesystem;

namespace {

// Applies when the request body leaves `retention_days` out or gives null.
constexpr int64_t kDefaultRetentionDays = 30;
// Must agree with the CHECK on `retention_days` in the migration below, which refuses anything
// outside 1 to 3650 by itself.
constexpr int64_t kMostRetentionDays = 3650;
constexpr size_t kMostReasonChars = 255;
const char* const kAdminDeletionCompanyType = "App\\Models\\Company";
const char* const kRequestType = "App\\Models\\DeletionRequest";
// Spliced into SQL as it stands. It must list the same statuses as the deletion_requests_one_open
// index, or the route's check and the index would disagree on whether a company still has an open
// request.
const char* const kOpenStatuses = "('requested', 'verified', 'archived', 'scheduled')";

json admin_deletion_text_or_null(const Stmt& s, int col) { return s.is_null(col) ? json(nullptr) : json(s.text(col)); }

// request_json reads these columns by position, 0 for `r.id` up to 10 for `r.deleted_at_final`, so
// a column added or moved here needs the same change there. The LEFT JOIN keeps a request in the
// list, with a null name, even when no company row matches.
const char* kRequestColumns =
    "r.id, r.company_id, c.name, r.status, r.reason, r.retention_days, r.created_at, r.scheduled_for, r.notified_at, "
    "r.archive_backup_id, r.deleted_at_final FROM deletion_requests r LEFT JOIN companies c ON c.id = r.company_id";

json request_json(const Stmt& s) {
    return {{"id", s.int64(0)},
            {"company_id", s.int64(1)},
            {"company_name", admin_deletion_text_or_null(s, 2)},
            {"status", s.text(3)},
            {"reason", admin_deletion_text_or_null(s, 4)},
            {"retention_days", s.int64(5)},
            {"created_at", s.text(6)},
            {"scheduled_for", admin_deletion_text_or_null(s, 7)},
            {"notified_at", admin_deletion_text_or_null(s, 8)},
            {"archive_backup_id", s.is_null(9) ? json(nullptr) : json(s.int64(9))},
            {"deleted_at_final", admin_deletion_text_or_null(s, 10)}};
}

// An unknown id ends in a 404, so callers need no test for an empty result. The routes call it
// again after their updates to answer with the row as it then stands.
json request_by_id(Db& db, int64_t id) {
    auto s = db.prepare(std::string("SELECT ") + kRequestColumns + " WHERE r.id = ?");
    s.bind(1, id);
    if (!s.step()) throw ApiError(404, "Deletion request not found.");
    return request_json(s);
}

// Table and column names cannot be bound as parameters, so they are quoted as SQL identifiers: a"b
// becomes "a""b".
std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (char ch : name) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return out + "\"";
}

// The rows that belong to one company, table by table: tables with a `company_id`, and the
// tables that hang off them through a foreign key (or one of the links below that the schema
// does not declare), each with the condition that picks the company's rows (parameter
// :company). Parents come before their children; the platform's own tables are left out.
struct Scope {
    std::string table;
    // May name :company several times once conditions are nested. SQLite gives a repeated named
    // parameter one index, so a single bind fills them all.
    std::string where;
};

// `child.column` holds a value of `parent.parent_column`.
struct Link {
    std::string child, column, parent, parent_column;
};

// Without an entry here, a table that has neither a `company_id` nor a declared foreign key is
// reached by no condition and stays out of both the archive and the purge.
const Link kUndeclaredLinks[] = {
    {"import_files", "job_id", "import_jobs", "id"},
    {"import_rows", "job_id", "import_jobs", "id"},
    {"voucher_shifts", "voucher_id", "vouchers", "id"},
};

// Reads the live schema instead of a fixed list, so a table added by a later migration is picked
// up as soon as it has a `company_id` or a foreign key to a scoped table. The order of the result
// matters: the purge walks it backwards.
std::vector<Scope> company_scopes(Db& db) {
    // `deletion_requests` and `platform_backups` have a `company_id` too and would be purged
    // without this list, taking the record of the deletion and of its archive with them. The
    // `companies` row stays because requests refer to it; the purge marks it deleted instead.
    static const std::set<std::string> kPlatformTables = {"companies", "deletion_requests", "platform_backups",
                                                          "schema_migrations"};
    std::vector<std::string> tables;
    {
        auto s = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                            "AND sql NOT LIKE 'CREATE VIRTUAL%' ORDER BY name");
        while (s.step())
            if (!kPlatformTables.count(s.text(0))) tables.push_back(s.text(0));
    }
    std::map<std::string, std::set<std::string>> columns;
    std::vector<Link> links;
    for (const auto& t : tables) {
        auto c = db.prepare("SELECT name FROM pragma_table_info(?)");
        c.bind(1, t);
        while (c.step()) columns[t].insert(c.text(0));
        // SQLite reports a null "to" when the foreign key names no parent column and so means the
        // parent's primary key. It is read as `rowid`, which is the same value for an INTEGER
        // PRIMARY KEY.
        auto f = db.prepare("SELECT \"from\", \"table\", \"to\" FROM pragma_foreign_key_list(?)");
        f.bind(1, t);
        while (f.step()) links.push_back({t, f.text(0), f.text(1), f.is_null(2) ? std::string("rowid") : f.text(2)});
    }
    // A link is taken only when both of its columns exist, so a schema without one of these tables
    // does not end up with a condition that fails to prepare.
    for (const auto& l : kUndeclaredLinks)
        if (columns[l.child].count(l.column) && columns[l.parent].count(l.parent_column)) links.push_back(l);

    std::vector<Scope> scopes;
    // Table name to its index in `scopes`. Being in the map also marks a table as settled, so it
    // is listed once.
    std::map<std::string, size_t> scoped;
    // A table with its own `company_id` is picked by that column alone, even if it also has
    // foreign keys. These come first, and the conditions of the others are built on them.
    for (const auto& t : tables)
        if (columns[t].count("company_id")) {
            scoped[t] = scopes.size();
            scopes.push_back({t, "company_id = :company"});
        }
    // Children reached through scoped parents, until no table is added.
    for (bool grew = true; grew;) {
        // Each pass can reach one level further down, for instance a grandchild whose parent was
        // only scoped in the pass before. A pass that adds nothing ends the loop, so it runs at
        // most once more than there are tables.
        grew = false;
        for (const auto& t : tables) {
            if (scoped.count(t)) continue;
            std::string where;
            for (const auto& l : links) {
                if (l.child != t || l.parent == t || !scoped.count(l.parent)) continue;
                // A row belongs to the company if any of its scoped parents does, hence OR. If
                // `vouchers` has a `company_id`, `voucher_shifts` gets: "voucher_id" IN (SELECT
                // "id" FROM "vouchers" WHERE company_id = :company). A deeper child wraps that
                // whole condition in another SELECT.
                if (!where.empty()) where += " OR ";
                where += quoted(l.column) + " IN (SELECT " + quoted(l.parent_column) + " FROM " + quoted(l.parent) +
                         " WHERE " + scopes[scoped[l.parent]].where + ")";
            }
            if (where.empty()) continue;
            scoped[t] = scopes.size();
            scopes.push_back({t, where});
            grew = true;
        }
    }
    return scopes;
}

// One row as JSON: numbers, text (invalid UTF-8 replaced when written), null, and blobs as
// {"base64": …}.
json row_json(sqlite3_stmt* st) {
    json row = json::object();
    const int n = sqlite3_column_count(st);
    for (int i = 0; i < n; ++i) {
        const std::string name = sqlite3_column_name(st, i);
        // SQLite types each value, not each column, so the case is chosen row by row and one
        // column may give a number in one row and text in the next.
        switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER: row[name] = static_cast<int64_t>(sqlite3_column_int64(st, i)); break;
            case SQLITE_FLOAT: row[name] = sqlite3_column_double(st, i); break;
            case SQLITE_TEXT:
                // Built with an explicit length, so text with a zero byte inside is kept whole.
                row[name] = std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                        static_cast<size_t>(sqlite3_column_bytes(st, i)));
                break;
            case SQLITE_BLOB: {
                const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(st, i));
                const size_t size = static_cast<size_t>(sqlite3_column_bytes(st, i));
                // The encoded length counts a closing zero byte: 3 bytes of blob give 4 characters
                // and a buffer of 5. The resize after the encoding drops that byte, which would
                // otherwise end up in the JSON string. An empty blob becomes an empty string.
                std::string text(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
                sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
                text.resize(std::strlen(text.c_str()));
                row[name] = {{"base64", text}};
                break;
            }
            default: row[name] = nullptr;
        }
    }
    return row;
}

// Runs a SELECT of one scope, handing each row to `each`.
template <typename F>
void each_row(Db& db, const std::string& sql, int64_t company, F&& each) {
    // Uses the raw SQLite statement because row_json needs column names and value types. The SQL
    // must name :company.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db.raw(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("archive query failed: ") + sqlite3_errmsg(db.raw()));
    sqlite3_bind_int64(st, sqlite3_bind_parameter_index(st, ":company"), company);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) each(st);
    // The loop also ends on an error, so the statement is released first and the result code
    // tested after. Otherwise a failed read would pass for a short table and leave an archive with
    // rows missing.
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("archive query failed: ") + sqlite3_errmsg(db.raw()));
}

// Describes the finished file; `size` and `sha256` cover every byte of it, the last newline
// included.
struct ArchiveFile {
    std::string file_name;
    int64_t size = 0;
    std::string sha256;
};

// Writes the company's rows into one JSON file in `dir` (through a temporary file renamed
// when complete, readable by this user only), hashing the bytes as they are written.
ArchiveFile write_archive(Store& store, const std::string& dir, int64_t company, int64_t request_id, int64_t now) {
    fs::create_directories(dir);
    // Dashes and colons are taken out of the time for the file name, so 10:20:30 becomes 102030.
    // Company 7 and request 3 give company-7-, the stamp, then -r3.json.
    std::string stamp = iso_time(now);
    stamp.erase(std::remove_if(stamp.begin(), stamp.end(), [](char ch) { return ch == '-' || ch == ':'; }), stamp.end());
    ArchiveFile out;
    out.file_name = "company-" + std::to_string(company) + "-" + stamp + "-r" + std::to_string(request_id) + ".json";
    const fs::path target = fs::path(dir) / out.file_name;
    // Lies in the same directory as the target, so the rename stays within one file system and the
    // final name appears only with complete content.
    const fs::path part = fs::path(dir) / (out.file_name + ".part");
    crypto_hash_sha256_state hash;
    crypto_hash_sha256_init(&hash);
    try {
        std::ofstream file(part, std::ios::binary | std::ios::trunc);
        if (!file) throw std::runtime_error("cannot write " + part.string());
        // Set before the first row is written, so the company's data is not readable by others
        // while the file grows.
        fs::permissions(part, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
        // Every byte must go through here: file, hash and size are fed from the same text, which
        // keeps the recorded size and sum true to the file. Opening the stream as binary matters
        // for the same reason, since a translated newline would change the bytes on disk.
        auto put = [&](const std::string& text) {
            file.write(text.data(), static_cast<std::streamsize>(text.size()));
            crypto_hash_sha256_update(&hash, reinterpret_cast<const unsigned char*>(text.data()), text.size());
            out.size += static_cast<int64_t>(text.size());
        };
        store.read([&](Db& db) {
            json head = {{"kind", "company_archive"},
                         {"format", 1},
                         {"deletion_request_id", request_id},
                         {"created_at", iso_time(now)},
                         {"company", nullptr}};
            // `company` stays null if no such row exists.
            each_row(db, "SELECT * FROM companies WHERE id = :company", company,
                     [&](sqlite3_stmt* st) { head["company"] = row_json(st); });
            std::string text = to_text(head);
            text.pop_back();  // the closing brace: the tables follow
            // The document is put together by hand so that rows are written one at a time and a
            // large company need not fit in memory. The head loses its last brace, the tables
            // follow as one more member, and the closing two braces end `tables` and then the
            // whole object.
            put(text + ",\"tables\":{");
            bool first_table = true;
            for (const auto& scope : company_scopes(db)) {
                put(std::string(first_table ? "" : ",") + to_text(json(scope.table)) + ":[");
                first_table = false;
                bool first_row = true;
                each_row(db, "SELECT * FROM " + quoted(scope.table) + " WHERE " + scope.where, company, [&](sqlite3_stmt* st) {
                    // The comma goes before each row except the first, so a table without rows is
                    // written as an empty array.
                    put((first_row ? "" : ",") + to_text(row_json(st)));
                    first_row = false;
                });
                put("]");
            }
            put("}}\n");
        });
        // A failed write only sets the stream's error state, and that state sticks. One test after
        // the flush therefore covers all the writes above, such as a full disk halfway through,
        // and keeps a cut-off file from being renamed into place.
        file.flush();
        if (!file) throw std::runtime_error("cannot write " + part.string());
        file.close();
        fs::rename(part, target);
    } catch (...) {
        // The error code form does not throw, so a failed removal cannot hide the error that led
        // here.
        std::error_code ignored;
        fs::remove(part, ignored);
        throw;
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&hash, digest);
    // Two hex digits for each byte and one closing zero: 32 bytes need 65 characters.
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    out.sha256 = hex;
    return out;
}

// The address the company is e-mailed at: its own, else its oldest active user's.
std::string company_email(Db& db, int64_t company) {
    // json_extract raises an error on malformed JSON, so json_valid in the WHERE lets a broken
    // profile count as having no address and the search goes on to the users. With no address
    // there either, the answer is an empty string.
    auto own = db.prepare("SELECT trim(COALESCE(json_extract(profile, '$.email'), '')) FROM companies "
                          "WHERE id = ? AND json_valid(profile)");
    own.bind(1, company);
    if (own.step() && !own.text(0).empty()) return own.text(0);
    auto user = db.prepare("SELECT email FROM users WHERE company_id = ? AND is_active = 1 AND trim(COALESCE(email, '')) <> '' "
                           "ORDER BY id LIMIT 1");
    user.bind(1, company);
    return user.step() ? user.text(0) : std::string();
}

// Keeps the deletion notice in the company's message log (the server's mail transport logs).
// Answers whether there was an address to send it to.
bool log_deletion_email(Db& db, int64_t company, const std::string& name, const json& request, int64_t staff,
                        const std::string& purge_day, const std::string& now) {
    const std::string to = company_email(db, company);
    const int64_t days = request["retention_days"];
    json entry = {{"channel", "email"},
                  {"to", to},
                  {"cc", ""},
                  {"subject", "Your Quillmere account is scheduled for deletion"},
                  {"message", "Dear " + name + ",\n\nAs requested, the Quillmere account of " + name +
                                  " is being closed. A copy of its data has been archived. All its data will be deleted on " +
                                  purge_day + " (" + std::to_string(days) +
                                  " days from today). To keep the account, contact Quillmere support before then.\n"},
                  {"document", "company_deletion"},
                  {"params", {{"deletion_request_id", request["id"]}}},
                  {"driver", "log"},
                  {"status", to.empty() ? "failed" : "logged"},
                  {"user_id", staff}};
    // The notice is kept as failed rather than dropped, so the log shows that the company was not
    // told.
    if (to.empty()) entry["error"] = "The company has no e-mail address.";
    // Stored under the company's own `company_id`, so the notice is itself among the rows the
    // purge later deletes.
    db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
               "VALUES ('message_logs', ?, NULL, ?, ?, ?)")
        .bind(1, company)
        .bind(2, to_text(entry))
        .bind(3, now)
        .bind(4, now)
        .run();
    return !to.empty();
}

// Must run inside a store.write: the lifted triggers, the deletes and the status change have to
// commit or roll back together. The caller has to check that the request is still due.
void purge_company(Db& db, int64_t request_id, int64_t company, const Clock& clock, int64_t now) {
    // The company's tables point at one another; checked once, at the end of the transaction.
    db.exec("PRAGMA defer_foreign_keys = ON");
    // Taken afresh rather than from the time of the archive, so tables that a migration has added
    // since are purged too.
    const auto scopes = company_scopes(db);
    // Append-only ledgers (the stock movements) refuse every delete through a trigger that
    // raises; the purge lifts those guards for its own transaction and puts them back before
    // it commits. Triggers that keep other tables in step stay.
    std::vector<std::pair<std::string, std::string>> guards;  // name, SQL
    for (const auto& scope : scopes) {
        // The guards are recognised by their SQL text, which must hold both phrases. Names and SQL
        // are collected before anything is dropped, because SQLite refuses to drop a trigger while
        // a read of the schema table is still open.
        auto t = db.prepare("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ? "
                            "AND upper(sql) LIKE '%BEFORE DELETE%' AND upper(sql) LIKE '%RAISE(%'");
        t.bind(1, scope.table);
        while (t.step()) guards.emplace_back(t.text(0), t.text(1));
    }
    for (const auto& guard : guards) db.exec("DROP TRIGGER " + quoted(guard.first));
    int64_t rows = 0;
    // Children first: their conditions read their parents' rows.
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
        // With `voucher_shifts` scoped through `vouchers`, deleting the vouchers first would leave
        // its subquery empty and the shifts would stay behind. Walking the scopes backwards avoids
        // this at any depth.
        db.prepare("DELETE FROM " + quoted(it->table) + " WHERE " + it->where).bind(":company", company).run();
        rows += db.changes();
    }
    // The schema table keeps each trigger's CREATE statement, so running it again restores the
    // same guard. If an earlier step throws, the rollback brings the guards back, as SQLite's
    // schema changes are transactional.
    for (const auto& guard : guards) db.exec(guard.second);
    const std::string at = iso_time(now);
    // COALESCE keeps an earlier deletion time if the company already had one.
    db.prepare("UPDATE companies SET deleted_at = COALESCE(deleted_at, ?), is_active = 0 WHERE id = ?").bind(1, at).bind(2, company).run();
    // Clears `error` as well, so a message left by an earlier failed sweep does not stay on a
    // finished request.
    db.prepare("UPDATE deletion_requests SET status = 'deleted', deleted_at_final = ?, error = NULL WHERE id = ?")
        .bind(1, at)
        .bind(2, request_id)
        .run();
    // Recorded after the deletes and under company 0, with the purged company named in
    // `auditable_id` instead.
    AuditEvent e;
    e.kind = AuditKind::Platform;
    e.company_id = 0;
    e.event = "company_purged";
    e.auditable_type = kAdminDeletionCompanyType;
    e.auditable_id = company;
    e.description = "Company data purged after its retention period";
    e.new_values = {{"deletion_request_id", request_id}, {"rows_deleted", rows}};
    audit(db, e, clock);
}

}  // namespace

std::vector<Migration> admin_deletion_migrations() {
    // The partial unique index allows one open request for a company and any number of closed
    // ones, so a company can ask again after a cancellation. The second partial index covers just
    // the scheduled requests, the ones the sweep looks up.
    return {{3241, "platform backups and company deletion requests", R"sql(
CREATE TABLE platform_backups (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('database', 'files', 'full', 'company_archive')),
  status TEXT NOT NULL CHECK (status IN ('running', 'done', 'failed')),
  file_name TEXT,
  size INTEGER NOT NULL DEFAULT 0,
  sha256 TEXT,
  company_id INTEGER,
  error TEXT,
  created_by INTEGER,
  created_at TEXT NOT NULL,
  finished_at TEXT
);
CREATE INDEX platform_backups_by_company ON platform_backups(company_id) WHERE company_id IS NOT NULL;
CREATE TABLE deletion_requests (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  status TEXT NOT NULL CHECK (status IN ('requested', 'verified', 'archived', 'scheduled', 'deleted', 'cancelled')),
  reason TEXT NOT NULL,
  retention_days INTEGER NOT NULL CHECK (retention_days BETWEEN 1 AND 3650),
  requested_by INTEGER,
  created_at TEXT NOT NULL,
  verified_by INTEGER,
  notified_at TEXT,
  scheduled_for TEXT,
  archive_backup_id INTEGER REFERENCES platform_backups(id),
  cancelled_by INTEGER,
  cancelled_at TEXT,
  deleted_at_final TEXT,
  error TEXT
);
CREATE UNIQUE INDEX deletion_requests_one_open ON deletion_requests(company_id)
  WHERE status IN ('requested', 'verified', 'archived', 'scheduled');
CREATE INDEX deletion_requests_due ON deletion_requests(scheduled_for) WHERE status = 'scheduled';
)sql"}};
}

// The newest request by id, whether open or closed; null when the company never had one.
json last_deletion_request(Db& db, int64_t company_id) {
    auto s = db.prepare(std::string("SELECT ") + kRequestColumns + " WHERE r.company_id = ? ORDER BY r.id DESC LIMIT 1");
    s.bind(1, company_id);
    return s.step() ? request_json(s) : json(nullptr);
}

// The handlers keep a reference to `store`, so it must outlive the router. Clock and directory are
// copied into them.
std::vector<AdminRoute> register_admin_deletion(Router& router, Store& store, AdminDeletionConfig config) {
    AdminRoutes admin(router, store);
    const Clock clock = config.clock;
    const std::string dir = config.backup_dir;

    admin.add("GET", "/admin/deletion-requests", "deletion-requests.view", [&store](Call&) {
        return store.read([&](Db& db) {
            auto s = db.prepare(std::string("SELECT ") + kRequestColumns + " ORDER BY r.id DESC");
            json rows = json::array();
            while (s.step()) rows.push_back(request_json(s));
            return json{{"data", rows}};
        });
    });

    admin.add("POST", "/admin/companies/(\\d+)/deletion", "companies.deletion", [&store, clock](Call& c) {
        const int64_t company = c.id();
        const json body = c.body();
        json errors = json::object();
        std::string reason;
        // Missing or null falls through to the required check below, while another type gets its
        // own message. That check asks for `errors` to be empty so a wrong type is not also
        // reported as missing.
        if (auto it = body.find("reason"); it != body.end() && !it->is_null() && !it->is_string())
            errors["reason"].push_back("The reason must be text.");
        else if (it != body.end() && it->is_string())
            reason = trim_blanks(it->get<std::string>());
        if (errors.empty() && reason.empty()) errors["reason"].push_back("The reason is required.");
        else if (utf8_chars(reason) > kMostReasonChars) errors["reason"].push_back("The reason may not be greater than 255 characters.");
        int64_t days = kDefaultRetentionDays;
        if (auto it = body.find("retention_days"); it != body.end() && !it->is_null()) {
            // The type is tested before the value is read, since reading a string as a number
            // would throw. So 1 and 3650 pass; 0, 3651, 30.5 and "30" are refused.
            if (!it->is_number_integer() || it->get<int64_t>() < 1 || it->get<int64_t>() > kMostRetentionDays)
                errors["retention_days"].push_back("The retention days must be a whole number from 1 to 3650.");
            else
                days = it->get<int64_t>();
        }
        // The first field's message doubles as the message of the whole answer; the full set goes
        // along for the form.
        if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
        const int64_t now = clock();
        return store.write([&](Db& db) {
            // The checks share one store.write with the insert, so they hold for the state the
            // insert is made in. The unique index would also stop a second open request, but with
            // a bare database error instead of a message for the reader.
            auto co = db.prepare("SELECT deleted_at FROM companies WHERE id = ?");
            co.bind(1, company);
            if (!co.step()) throw ApiError(404, "Company not found.");
            if (!co.is_null(0)) throw invalid("company", "This company is already deleted.");
            auto open = db.prepare(std::string("SELECT 1 FROM deletion_requests WHERE company_id = ? AND status IN ") + kOpenStatuses);
            open.bind(1, company);
            if (open.step()) throw invalid("request", "This company already has an open deletion request.");
            db.prepare("INSERT INTO deletion_requests(company_id, status, reason, retention_days, requested_by, created_at) "
                       "VALUES (?, 'requested', ?, ?, ?, ?)")
                .bind(1, company)
                .bind(2, reason)
                .bind(3, days)
                .bind(4, c.user().user_id)
                .bind(5, iso_time(now))
                .run();
            const int64_t id = db.last_insert_id();
            AuditEvent e = platform_event_for(c, "deletion_requested", kRequestType, id);
            e.description = "Company deletion requested";
            e.new_values = {{"company_id", company}, {"reason", reason}, {"retention_days", days}};
            audit(db, e, clock);
            c.status = 201;
            return json{{"message", "Deletion workflow started."}, {"data", request_by_id(db, id)}};
        });
    });

    admin.add("POST", "/admin/deletion-requests/(\\d+)/verify", "deletion-requests.manage", [&store, clock, dir](Call& c) {
        const int64_t id = c.id();
        const int64_t staff = c.user().user_id;
        // Dates both the backup row and the archive, so the file's name and its `created_at` match
        // the row.
        const int64_t started = clock();
        // The request moves to `verified` and its archive is listed as running before the
        // archive is written, so a second verify is refused meanwhile.
        struct Started {
            int64_t company, backup;
        };
        const Started s = store.write([&](Db& db) {
            const json r = request_by_id(db, id);
            if (r["status"] != "requested") throw invalid("request", "Only a requested deletion can be verified.");
            const int64_t company = r["company_id"];
            db.prepare("INSERT INTO platform_backups(kind, status, company_id, created_by, created_at) "
                       "VALUES ('company_archive', 'running', ?, ?, ?)")
                .bind(1, company)
                .bind(2, staff)
                .bind(3, iso_time(started))
                .run();
            const int64_t backup = db.last_insert_id();
            db.prepare("UPDATE deletion_requests SET status = 'verified', verified_by = ?, archive_backup_id = ? WHERE id = ?")
                .bind(1, staff)
                .bind(2, backup)
                .bind(3, id)
                .run();
            return Started{company, backup};
        });

        // Written between the two store.write calls, not inside one. A cancel can therefore land
        // while the file grows, which is why the steps after it look at the status again.
        ArchiveFile file;
        try {
            file = write_archive(store, dir, s.company, id, started);
        } catch (const std::exception& failure) {
            const std::string why = failure.what();
            // Puts the request back to `requested` so staff can verify it again, which makes a new
            // backup row; the failed one stays with its error. The status condition keeps a cancel
            // that came in meanwhile from being undone.
            store.write([&](Db& db) {
                db.prepare("UPDATE platform_backups SET status = 'failed', error = ?, finished_at = ? WHERE id = ?")
                    .bind(1, why)
                    .bind(2, iso_time(clock()))
                    .bind(3, s.backup)
                    .run();
                db.prepare("UPDATE deletion_requests SET status = 'requested', archive_backup_id = NULL, verified_by = NULL "
                           "WHERE id = ? AND status = 'verified'")
                    .bind(1, id)
                    .run();
            });
            throw ApiError(500, "The company archive could not be written: " + why);
        }

        const int64_t now = clock();
        return store.write([&](Db& db) {
            db.prepare("UPDATE platform_backups SET status = 'done', file_name = ?, size = ?, sha256 = ?, finished_at = ? WHERE id = ?")
                .bind(1, file.file_name)
                .bind(2, file.size)
                .bind(3, file.sha256)
                .bind(4, iso_time(now))
                .bind(5, s.backup)
                .run();
            json r = request_by_id(db, id);
            // Cancelled while the archive was written: the archive stays, nothing is scheduled.
            if (r["status"] != "verified") throw invalid("request", "The request was cancelled while its archive was written.");
            // Counted from the moment the archive is finished, not from the request: 30 days add
            // 2,592,000 seconds. The notice and `scheduled_for` use this same value, so the day
            // the company is told is the day the sweep goes by.
            const int64_t due = now + r["retention_days"].get<int64_t>() * 86400;
            const std::string name = r["company_name"].is_string() ? r["company_name"].get<std::string>() : std::string();
            const bool sent = log_deletion_email(db, s.company, name, r, staff, clock.date_at(due), iso_time(now));
            // Without an address `notified_at` stays null, but the purge is scheduled all the
            // same.
            db.prepare("UPDATE deletion_requests SET status = 'scheduled', notified_at = ?, scheduled_for = ? WHERE id = ?")
                .bind(1, sent ? SqlValue(iso_time(now)) : SqlValue(nullptr))
                .bind(2, iso_time(due))
                .bind(3, id)
                .run();
            AuditEvent e = platform_event_for(c, "deletion_verified", kRequestType, id);
            e.description = "Company deletion verified: data archived, purge scheduled";
            e.new_values = {{"company_id", s.company}, {"archive_backup_id", s.backup}, {"scheduled_for", iso_time(due)}};
            audit(db, e, clock);
            return json{{"message", "Verified - archive created and company emailed."}, {"data", request_by_id(db, id)}};
        });
    });

    admin.add("POST", "/admin/deletion-requests/(\\d+)/cancel", "deletion-requests.manage", [&store, clock](Call& c) {
        const int64_t id = c.id();
        const int64_t now = clock();
        return store.write([&](Db& db) {
            const json r = request_by_id(db, id);
            const std::string status = r["status"];
            // Any open status can be cancelled, a scheduled purge up to the moment the sweep takes
            // it. The company's rows and an archive already written are left as they are.
            if (status == "deleted" || status == "cancelled") throw invalid("request", "This deletion request is no longer open.");
            db.prepare("UPDATE deletion_requests SET status = 'cancelled', cancelled_at = ?, cancelled_by = ? WHERE id = ?")
                .bind(1, iso_time(now))
                .bind(2, c.user().user_id)
                .bind(3, id)
                .run();
            AuditEvent e = platform_event_for(c, "deletion_cancelled", kRequestType, id);
            e.description = "Company deletion cancelled";
            e.old_values = {{"status", status}};
            e.new_values = {{"company_id", r["company_id"]}, {"status", "cancelled"}};
            audit(db, e, clock);
            return json{{"message", "Deletion request cancelled."}, {"data", request_by_id(db, id)}};
        });
    });

    return admin.routes();
}

// Answers how many companies were purged. The due list is read first and each purge then gets its
// own store.write, so a company that fails does not hold back or undo the others.
int run_deletion_sweep(Store& store, const Clock& clock, const CompanyFiles& files) {
    const int64_t now = clock();
    const auto due = store.read([&](Db& db) {
        std::vector<std::pair<int64_t, int64_t>> list;
        // The times are compared as text, which orders them rightly only because both sides are
        // written by iso_time. A request due at this very second is included.
        auto s = db.prepare("SELECT id, company_id FROM deletion_requests WHERE status = 'scheduled' AND scheduled_for <= ? ORDER BY id");
        s.bind(1, iso_time(now));
        while (s.step()) list.emplace_back(s.int64(0), s.int64(1));
        return list;
    });
    int purged = 0;
    for (const auto& [request, company] : due) {
        try {
            std::vector<std::string> outside;
            const bool done = store.write([&](Db& db) {
                // Cancelled or changed since the list was read: left alone.
                auto still = db.prepare("SELECT 1 FROM deletion_requests WHERE id = ? AND status = 'scheduled' AND scheduled_for <= ?");
                still.bind(1, request).bind(2, iso_time(now));
                if (!still.step()) return false;
                // Asked before the purge, while the rows that can tell which files are the
                // company's still exist. An empty `files` means there are none to remove.
                if (files) outside = files(db, company);
                purge_company(db, request, company, clock, now);
                return true;
            });
            if (!done) continue;
            ++purged;
            // Files cannot be rolled back, so they go only after the purge has been written. A
            // purge that throws leaves them in place for the next try.
            for (const auto& path : outside) {
                std::error_code ignored;  // already gone: nothing left to remove
                fs::remove(path, ignored);
            }
        } catch (const std::exception& failure) {
            const std::string why = failure.what();
            // The status is left as `scheduled`, so the next sweep tries the request again; the
            // stored message shows why it is still waiting.
            store.write([&](Db& db) { db.prepare("UPDATE deletion_requests SET error = ? WHERE id = ?").bind(1, why).bind(2, request).run(); });
        }
    }
    return purged;
}

// Calling it again while the thread exists does nothing. Resetting `stopping_` lets the sweep be
// started anew after a stop.
void DeletionSweep::start() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) return;
    stopping_ = false;
    thread_ = std::thread([this] { loop(); });
}

void DeletionSweep::stop() {
    {
        // The flag is set under the mutex so the loop cannot miss it between testing it and going
        // to sleep. The lock is released before the join, because the loop needs the mutex to wake
        // and leave.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Waits for a sweep in progress to finish. A thread cannot join itself, so a stop called from
    // within the sweep only sets the flag.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

std::optional<int64_t> DeletionSweep::last_run_at() const {
    // A negative value stands for no run yet. The value is atomic, so it is read without waiting
    // for the mutex.
    const int64_t t = last_run_at_.load();
    return t < 0 ? std::nullopt : std::optional<int64_t>(t);
}

void DeletionSweep::loop() {
    // No real minute equals -1, so the first sweep runs as soon as the thread starts.
    int64_t last_minute = -1;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // At most one sweep starts for each clock minute: with the clock at 119 the minute is 1,
        // at 120 it is 2 and a new sweep is due.
        const int64_t minute = clock_() / 60;
        if (minute != last_minute) {
            // Released for the length of the sweep, so stop() can set its flag without waiting for
            // the purges. The `continue` below then tests the flag before anything else.
            lock.unlock();
            try {
                run_deletion_sweep(store_, clock_, files_);
            } catch (const std::exception&) {
                // The store could not be read: the next minute tries again.
            }
            // Set after a failed sweep too, so it tells that the loop is alive, not that the
            // purges succeeded.
            last_run_at_ = clock_();
            last_minute = minute;
            lock.lock();
            continue;
        }
        // Sleeps a second at a time and looks at the clock again, rather than sleeping until the
        // next minute, so a clock that jumps is noticed within about a second. A stop ends the
        // wait at once.
        wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; });
    }
}

}  // namespace devserver
