/*
 * Builds the read-mostly operations pages of the admin console: server health, the settings file,
 * queued update requests, and the audit, login and import logs. Free helpers turn rows, files and
 * disk figures into JSON, and the registration function wires them to routes, each with the
 * permission it asks for. Database reads go through store.read and changes through store.write,
 * while the settings live in a file in the data folder, guarded by a mutex that the two settings
 * routes share. Saving settings goes check, lock, rewrite, then audit entry. The migration that
 * creates the update tables has to run before the update routes are used.
 */
#include "rules/admin_ops.h"

#include <httplib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

#include "collections.h"
#include "crypto.h"
#include "rules/audit.h"
#include "rules/server_env.h"

namespace devserver {

namespace fs = std::filesystem;

namespace {

// Bullets spelled as UTF-8 bytes. The text has the same length for every value, so it gives away
// nothing about how long a secret is.
const char* const kHint = "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2 (set)";

std::string compiler_text() {
#if defined(__clang__)
    // Clang is tested first because it defines __GNUC__ as well, and would otherwise be reported
    // as GCC.
    return "Clang " + std::string(__clang_version__);
#elif defined(__GNUC__)
    return "GCC " + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." + std::to_string(__GNUC_PATCHLEVEL__);
#else
    return "C++";
#endif
}

// Takes the two year digits out of __cplusplus: 202002 / 100 is 2020, and 2020 % 100 is 20, giving
// "C++20".
std::string runtime_version() { return compiler_text() + " (C++" + std::to_string(__cplusplus / 100 % 100) + ")"; }
std::string framework_version() { return std::string("cpp-httplib ") + CPPHTTPLIB_VERSION; }

// Lets a page cope with a table that has not been created in this database, where preparing a
// query on it would fail.
bool table_exists(Db& db, const char* name) {
    auto s = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    s.bind(1, std::string(name));
    return s.step();
}

// Rounds half up to one decimal by truncating after adding 0.5: 12.37 becomes 123.7, then 124.2,
// then 124, then 12.4. Truncation goes towards zero, so this suits only non-negative values such
// as the sizes passed here.
double round1(double v) { return static_cast<double>(static_cast<int64_t>(v * 10 + 0.5)) / 10; }

// Uses error codes instead of exceptions, so a missing folder counts as 0 bytes and an error part
// way ends the walk with the sum reached so far.
int64_t folder_bytes(const fs::path& dir) {
    std::error_code ec;
    int64_t total = 0;
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code e2;
        if (it->is_regular_file(e2)) total += static_cast<int64_t>(it->file_size(e2));
    }
    return total;
}

// Unset, empty and unrecognised values all count as false. The cast to unsigned char is needed
// because std::tolower is undefined for negative char values.
bool env_true(const std::optional<std::string>& v) {
    if (!v) return false;
    std::string s;
    for (char c : *v) s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s == "true" || s == "1" || s == "on" || s == "yes";
}

struct Paging {
    int64_t page, per_page;
};
// Pages count from 1, which is why the queries use (page - 1) * per_page as the offset. With these
// upper bounds that product stays near 1.07e12, far inside int64_t.
Paging paging_of(const httplib::Request& req) {
    return {int_param(req, "page", 1, 1, INT32_MAX), int_param(req, "per_page", 50, 1, 500)};
}

// Keeps SQL NULL apart from an empty string, so the console can tell "not recorded" from "recorded
// as blank".
json admin_ops_opt_text(const Stmt& s, int col) { return s.is_null(col) ? json(nullptr) : json(s.text(col)); }
json opt_int(const Stmt& s, int col) { return s.is_null(col) ? json(nullptr) : json(s.int64(col)); }

// Parsing runs with exceptions off, so malformed text yields a discarded value. That is not an
// object, and neither is an array or a number, so all of them become null and one bad row cannot
// fail a whole log page.
json stored_object(const Stmt& s, int col) {
    if (s.is_null(col)) return nullptr;
    json j = json::parse(s.text(col), nullptr, false);
    return j.is_object() ? j : json(nullptr);
}

// Falls back to the id, such as "#42", when the user's row is gone, so the log line still says who
// asked.
std::string staff_name(Db& db, int64_t user) {
    auto s = db.prepare("SELECT name FROM users WHERE id = ?");
    s.bind(1, user);
    return s.step() ? s.text(0) : std::string("#") + std::to_string(user);
}

// Gathers each part of the card separately, so trouble in one, such as an unreadable disk or
// backup table, is shown as a null, zero or false value while the rest is still answered.
json health(Db& db, const AdminOpsConfig& cfg) {
    const std::string env_path = server_env_path(cfg.data_dir);
    // An empty setting is treated like a missing one, so "APP_ENV=" still reports the fallback.
    const auto env = [&](const char* name, const char* fallback) {
        auto v = env_value(env_path, name);
        return v && !v->empty() ? *v : std::string(fallback);
    };
    json h;
    h["app_version"] = cfg.version;
    h["runtime_version"] = runtime_version();
    h["framework_version"] = framework_version();
    h["environment"] = env("APP_ENV", "production");
    h["debug"] = env_true(env_value(env_path, "APP_DEBUG"));
    h["timezone"] = env("APP_TIMEZONE", "Asia/Kolkata");

    bool db_ok = false;
    // A failing query has to end as ok = false here; an exception leaving this function would cost
    // the reader the whole health answer.
    try {
        auto s = db.prepare("SELECT 1");
        db_ok = s.step();
    } catch (const std::exception&) {
    }
    std::error_code ec;
    // On failure file_size returns a huge value, so ec must be checked before the sum is shown;
    // the size is null in that case. A missing -wal file just adds 0. For example, 3,145,728 bytes
    // plus a 524,288 byte log is 3.5 MB.
    const auto db_size = fs::file_size(cfg.db_path, ec);
    std::error_code wal_ec;  // pages not yet folded into the file count too
    const auto wal_size = fs::file_size(cfg.db_path + "-wal", wal_ec);
    const double db_mb = static_cast<double>(db_size + (wal_ec ? 0 : wal_size)) / 1048576.0;
    h["database"] = {{"ok", db_ok}, {"driver", "sqlite"}, {"size_mb", ec ? json(nullptr) : json(std::round(db_mb * 100) / 100)}};
    h["queue"] = {{"pending", 0}, {"failed", 0}, {"connection", env("QUEUE_CONNECTION", "sync")}};

    // The callback may be empty, and calling an empty std::function throws, hence the test. The ok
    // flag says only that a sweep has finished at some time; its age is left to the reader through
    // last_run.
    const std::optional<int64_t> sweep = cfg.last_sweep ? cfg.last_sweep() : std::nullopt;
    h["scheduler"] = {{"ok", sweep.has_value()}, {"last_run", sweep ? json(iso_time(*sweep)) : json(nullptr)}};

    // The call resets ec, so the result of the database size check above does not carry over. The
    // storage figure walks the entire data folder on every request, so its cost grows with the
    // number of files.
    const fs::space_info space = fs::space(cfg.data_dir, ec);
    const double gb = 1024.0 * 1024 * 1024;
    h["disk"] = {{"free_gb", ec ? 0.0 : round1(space.available / gb)},
                 {"total_gb", ec ? 0.0 : round1(space.capacity / gb)},
                 {"storage_mb", round1(folder_bytes(cfg.data_dir) / 1048576.0)}};

    h["last_backup"] = nullptr;
    // The highest id is taken as the latest backup, whatever its status, so a failed or running
    // one is shown too.
    if (table_exists(db, "platform_backups")) {
        try {
            auto s = db.prepare("SELECT status, kind, size, created_at, error FROM platform_backups ORDER BY id DESC LIMIT 1");
            if (s.step())
                h["last_backup"] = {{"status", s.text(0)},
                                    {"type", s.text(1)},
                                    {"size", s.is_null(2) ? json(nullptr) : json(s.int64(2))},
                                    {"created_at", s.text(3)},
                                    {"error", admin_ops_opt_text(s, 4)}};
        } catch (const std::exception&) {
            // A backups table of another shape: the card says there is none.
        }
    }
    h["mail"] = env("MAIL_MAILER", "log");
    h["cache"] = env("CACHE_STORE", "file");
    return h;
}

// Both the GET route and the answer to a save use this listing, so the masking holds in both. An
// empty secret is sent as an empty string and a filled one as the hint, which is how the console
// tells unset from set.
json env_listing(const std::string& path) {
    json rows = json::array();
    for (const auto& e : parse_env(read_env_file(path))) {
        const bool secret = env_secret(e.name), locked = env_locked(e.name);
        // Secrets and locked settings (keys, database paths) are told only as set or not.
        const json value = secret || locked ? json(e.value.empty() ? "" : kHint) : json(e.value);
        rows.push_back({{"key", e.name}, {"value", value}, {"secret", secret}, {"locked", locked}});
    }
    return rows;
}

// An existing file needs write access to itself and to its folder; a missing one needs only the
// folder, where it would be created.
bool env_writable(const std::string& path) {
    std::error_code ec;
    if (fs::exists(path, ec)) return ::access(path.c_str(), W_OK) == 0 && ::access(fs::path(path).parent_path().c_str(), W_OK) == 0;
    return ::access(fs::path(path).parent_path().c_str(), W_OK) == 0;
}

// Also called inside the write that queues a request, so that answer already contains the new
// request and its log line.
json update_state(Db& db, const std::string& version) {
    json requested = nullptr;
    // The LEFT JOIN keeps a request whose user no longer exists or was never given; its name is
    // then NULL and shown as "system".
    auto r = db.prepare("SELECT u.name, q.requested_at FROM system_update_requests q LEFT JOIN users u ON u.id = q.requested_by "
                        "WHERE q.done_at IS NULL ORDER BY q.id DESC LIMIT 1");
    if (r.step()) requested = {{"requested_by", r.is_null(0) ? std::string("system") : r.text(0)}, {"requested_at", r.text(1)}};
    json log = json::array();
    // The inner query picks the newest 40 lines and the outer one puts them back in reading order:
    // with ids 1 to 100 it answers 61 to 100, oldest first.
    auto l = db.prepare("SELECT line FROM (SELECT id, line FROM system_update_log ORDER BY id DESC LIMIT 40) ORDER BY id");
    while (l.step()) log.push_back(l.text(0));
    return {{"version", version},
            {"status",
             {{"current", version},
              {"latest", nullptr},
              {"state", nullptr},
              {"checked_at", nullptr},
              {"updated_at", nullptr},
              {"message", "This server does not update itself; a queued request waits for an operator."}}},
            {"requested", requested},
            {"cron_installed", false},
            {"log", log}};
}

}  // namespace

// The one place that decides where the settings file lives; start-up, the health card and the
// settings routes all have to agree on it.
std::string server_env_path(const std::string& data_dir) { return (fs::path(data_dir) / "server.env").string(); }

// An existing file is left untouched, so the random value generated on the first start stays the
// same on later ones.
void ensure_server_env(const std::string& data_dir) {
    const std::string path = server_env_path(data_dir);
    std::error_code ec;
    if (fs::exists(path, ec)) return;
    replace_env_file(path, default_env_text("base64:" + crypto::random_hex(32)));
}

// A NULL done_at marks a request as open. The two indexes are on tables made elsewhere, so
// audit_logs and login_logs must exist before this migration runs. Each index pairs a filter
// column with id, which fits the log pages' filter by event or failure, newest first.
std::vector<Migration> admin_ops_migrations() {
    return {{3271, "system update requests and their log", R"sql(
CREATE TABLE system_update_requests (
  id INTEGER PRIMARY KEY,
  requested_by INTEGER,
  requested_at TEXT NOT NULL,
  done_at TEXT
);
CREATE TABLE system_update_log (
  id INTEGER PRIMARY KEY,
  line TEXT NOT NULL
);
CREATE INDEX audit_logs_by_event ON audit_logs(event, id);
CREATE INDEX login_logs_by_success ON login_logs(success, id);
)sql"}};
}

// The handlers keep a reference to the store, so it must outlive the router they are registered
// on.
std::vector<AdminRoute> register_admin_ops(Router& router, Store& store, AdminOpsConfig config) {
    AdminRoutes admin(router, store);
    auto cfg = std::make_shared<AdminOpsConfig>(std::move(config));
    // Shared pointers, because the handlers copy them and go on using the configuration and the
    // mutex after this function has returned.
    auto env_lock = std::make_shared<std::mutex>();
    const std::string env_path = server_env_path(cfg->data_dir);

    admin.add("GET", "/admin/health", "health.view", [&store, cfg](Call&) {
        return store.read([&](Db& db) { return json{{"data", health(db, *cfg)}}; });
    });

    admin.add("GET", "/admin/env", "env.view", [env_path, env_lock](Call&) {
        // Held for the listing and the writable flag together, so neither is taken while a save is
        // replacing the file.
        std::lock_guard<std::mutex> hold(*env_lock);
        return json{{"data", env_listing(env_path)}, {"writable", env_writable(env_path)}};
    });

    admin.add("PUT", "/admin/env", "env.manage", [&store, cfg, env_path, env_lock](Call& c) {
        const json body = c.body();
        // A missing "changes" becomes null and goes through the same check as any other wrong
        // input.
        const json changes = body.contains("changes") ? body["changes"] : json(nullptr);
        const json errors = check_env_changes(changes);
        // The first message doubles as the summary, while the full set goes along by field. This
        // relies on each field holding a non-empty list of strings.
        if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
        // Copying with get<std::string> throws on other types, so it must come after the check.
        // The map also sorts the names, which fixes their order in the audit entry.
        std::map<std::string, std::string> wanted;
        for (auto it = changes.begin(); it != changes.end(); ++it) wanted[it.key()] = it.value().get<std::string>();
        {
            // Reading, merging and replacing happen under one lock; otherwise two saves at once
            // could both start from the old text and the later would drop the earlier one's
            // changes. The block ends before the database write, so the lock is not held while
            // that waits.
            std::lock_guard<std::mutex> hold(*env_lock);
            if (!env_writable(env_path)) throw ApiError(409, "The .env file is not writable on this server.");
            try {
                replace_env_file(env_path, apply_env_changes(read_env_file(env_path), wanted));
            } catch (const std::exception&) {
                throw ApiError(500, "The .env file could not be written; it is unchanged.");
            }
        }
        // Only the names go into the audit entry, never the values, since a changed setting may be
        // a secret.
        json names = json::array();
        for (const auto& [name, value] : wanted) names.push_back(name);
        // The file and the database share no transaction. Auditing after the replacement means a
        // save that failed leaves no entry claiming a change.
        store.write([&](Db& db) {
            AuditEvent e = platform_event_for(c, "env_updated", "Server\\Environment", std::nullopt);
            std::string list;
            for (const auto& n : names) list += (list.empty() ? "" : ", ") + n.get<std::string>();
            e.description = "Changed " + list;
            e.new_values = {{"settings", names}};
            audit(db, e, cfg->clock);
            return 0;
        });
        const size_t n = wanted.size();
        return json{{"message", std::to_string(n) + (n == 1 ? " setting saved." : " settings saved.")},
                    {"data", env_listing(env_path)},
                    {"writable", env_writable(env_path)}};
    });

    admin.add("GET", "/admin/system-update", "system-update.view", [&store, cfg](Call&) {
        return store.read([&](Db& db) { return json{{"data", update_state(db, cfg->version)}}; });
    });

    admin.add("POST", "/admin/system-update", "system-update.manage", [&store, cfg](Call& c) {
        const std::string now = iso_time(cfg->clock());
        return store.write([&](Db& db) {
            // Looking for an open request and adding one happen in the same write. When one is
            // already open nothing is inserted, logged or audited, yet the answer is the same, so
            // pressing the button twice is harmless.
            auto open = db.prepare("SELECT 1 FROM system_update_requests WHERE done_at IS NULL");
            if (!open.step()) {
                db.prepare("INSERT INTO system_update_requests(requested_by, requested_at) VALUES (?, ?)")
                    .bind(1, c.user().user_id)
                    .bind(2, now)
                    .run();
                db.prepare("INSERT INTO system_update_log(line) VALUES (?)")
                    .bind(1, now + " update requested by " + staff_name(db, c.user().user_id))
                    .run();
                AuditEvent e = platform_event_for(c, "system_update_requested", "Server\\SystemUpdate", std::nullopt);
                e.description = "Update requested";
                audit(db, e, cfg->clock);
            }
            return json{{"message", "Update queued."}, {"data", update_state(db, cfg->version)}};
        });
    });

    admin.add("GET", "/admin/audit-logs", "audit-logs.view", [&store](Call& c) {
        const Paging p = paging_of(c.req);
        const bool platform = c.req.get_param_value("platform") == "1";
        // 0 stands for "no company chosen"; real ids start at 1.
        const int64_t company = int_param(c.req, "company_id", 0, 1, INT64_MAX);
        std::string event = c.req.get_param_value("event");
        while (!event.empty() && std::isspace(static_cast<unsigned char>(event.back()))) event.pop_back();
        while (!event.empty() && std::isspace(static_cast<unsigned char>(event.front()))) event.erase(0, 1);
        // Rows with company 0 belong to the platform itself. platform=1 wins over any company_id,
        // and with neither given the page shows all companies' rows but not the platform's. Only
        // fixed text is joined into the SQL; the values are bound.
        std::string where = " FROM audit_logs l WHERE ";
        where += platform ? "l.company_id = 0" : company ? "l.company_id = :company" : "l.company_id <> 0";
        if (!event.empty()) where += " AND l.event = :event";
        return store.read([&](Db& db) {
            // Shared by the count and the page query, which use the same WHERE text. Its
            // conditions must mirror the ones that built that text, so that just the parameters
            // present in it are bound.
            auto bind = [&](Stmt& s) {
                if (!platform && company) s.bind(":company", company);
                if (!event.empty()) s.bind(":event", event);
            };
            auto count = db.prepare("SELECT COUNT(*)" + where);
            bind(count);
            count.step();
            const int64_t total = count.int64(0);
            // The page is cut before the join, so user names are looked up only for the rows
            // shown. The outer ORDER BY is needed because a join does not promise to keep the
            // inner order. Page 3 at 50 per page skips 100 rows.
            auto s = db.prepare(
                "SELECT l.id, l.created_at, l.user_id, u.name, u.email, l.event, l.company_id, l.auditable_type, "
                "l.auditable_id, l.description, l.old_values, l.new_values, l.ip FROM (SELECT l.*" +
                where + " ORDER BY l.id DESC LIMIT :limit OFFSET :offset) l LEFT JOIN users u ON u.id = l.user_id ORDER BY l.id DESC");
            bind(s);
            s.bind(":limit", p.per_page).bind(":offset", (p.page - 1) * p.per_page);
            json rows = json::array();
            while (s.step())
                rows.push_back({{"id", s.int64(0)},
                                {"created_at", s.text(1)},
                                {"user_id", opt_int(s, 2)},
                                {"user", s.is_null(3) ? json(nullptr) : json{{"name", s.text(3)}, {"email", admin_ops_opt_text(s, 4)}}},
                                {"event", s.text(5)},
                                {"company_id", s.int64(6) ? json(s.int64(6)) : json(nullptr)},
                                {"auditable_type", admin_ops_opt_text(s, 7)},
                                {"auditable_id", opt_int(s, 8)},
                                {"description", admin_ops_opt_text(s, 9)},
                                {"old_values", stored_object(s, 10)},
                                {"new_values", stored_object(s, 11)},
                                {"ip", admin_ops_opt_text(s, 12)}});
            return page_answer(std::move(rows), total, p.page, p.per_page);
        });
    });

    admin.add("GET", "/admin/login-logs", "audit-logs.view", [&store](Call& c) {
        const Paging p = paging_of(c.req);
        const bool failed = c.req.get_param_value("failed") == "1";
        // The filter holds no request value, so the same text serves both queries and only the
        // limit and offset need binding.
        const std::string where = std::string(" FROM login_logs l") + (failed ? " WHERE l.success = 0" : "");
        return store.read([&](Db& db) {
            auto count = db.prepare("SELECT COUNT(*)" + where);
            count.step();
            const int64_t total = count.int64(0);
            // The e-mail comes from the log row, not from the user, so an attempt that matches no
            // account still shows the address typed; its user is null.
            auto s = db.prepare("SELECT l.created_at, u.name, u.company_id, l.email, l.success, l.ip, l.device_name, l.user_agent, "
                                "l.user_id FROM (SELECT l.*" +
                                where + " ORDER BY l.id DESC LIMIT ? OFFSET ?) l LEFT JOIN users u ON u.id = l.user_id ORDER BY l.id DESC");
            s.bind(1, p.per_page).bind(2, (p.page - 1) * p.per_page);
            json rows = json::array();
            while (s.step())
                rows.push_back({{"created_at", s.text(0)},
                                {"user", s.is_null(1) ? json(nullptr) : json{{"name", s.text(1)}, {"company_id", opt_int(s, 2)}}},
                                {"email", s.text(3)},
                                {"success", s.int64(4) != 0},
                                {"ip", admin_ops_opt_text(s, 5)},
                                {"device_name", admin_ops_opt_text(s, 6)},
                                {"user_agent", admin_ops_opt_text(s, 7)}});
            return page_answer(std::move(rows), total, p.page, p.per_page);
        });
    });

    admin.add("GET", "/admin/import-logs", "audit-logs.view", [&store](Call& c) {
        const Paging p = paging_of(c.req);
        return store.read([&](Db& db) {
            // Without the import table the page is a normal empty one with a total of 0, not an
            // error.
            if (!table_exists(db, "import_jobs")) return page_answer(json::array(), 0, p.page, p.per_page);
            auto count = db.prepare("SELECT COUNT(*) FROM import_jobs");
            count.step();
            const int64_t total = count.int64(0);
            // The LEFT JOIN keeps jobs whose company row is missing; their company is null while
            // company_id still tells which it was.
            auto s = db.prepare(
                "SELECT j.id, j.created_at, j.company_id, c.name, j.batch_code, j.type, j.source, j.trigger, j.status, "
                "j.original_name, j.total_rows, j.imported_rows, j.updated_rows, j.failed_rows FROM import_jobs j "
                "LEFT JOIN companies c ON c.id = j.company_id ORDER BY j.id DESC LIMIT ? OFFSET ?");
            s.bind(1, p.per_page).bind(2, (p.page - 1) * p.per_page);
            json rows = json::array();
            while (s.step())
                rows.push_back({{"id", s.int64(0)},
                                {"created_at", s.text(1)},
                                {"company_id", s.int64(2)},
                                {"company", s.is_null(3) ? json(nullptr) : json{{"name", s.text(3)}}},
                                {"batch_code", s.text(4)},
                                {"type", s.text(5)},
                                {"source", s.text(6)},
                                {"trigger", s.text(7)},
                                {"status", s.text(8)},
                                {"original_name", s.text(9)},
                                {"total_rows", s.int64(10)},
                                {"imported_rows", opt_int(s, 11)},
                                {"updated_rows", opt_int(s, 12)},
                                {"failed_rows", opt_int(s, 13)}});
            return page_answer(std::move(rows), total, p.page, p.per_page);
        });
    });

    return admin.routes();
}

}  // namespace devserver
