/*
 * Runs the SQLite access of the server: a fixed pool of connections, each with its own cache of
 * prepared statements. A read or write leases a connection, wraps the caller's function in a
 * transaction and hands it a Db, whose statements come from the cache and go back when they are
 * destroyed. Two mutexes are shared: one guards the pool, the other admits one writer at a time
 * and is taken first. SQLite failures mostly surface as exceptions, which is what makes a
 * transaction roll back. Migrations must be added before migrate() is called.
 */
#include "store.h"

#include <algorithm>
#include <stdexcept>

namespace devserver {

namespace {

// The message belongs to the connection's latest call, so this must run before anything else uses
// the connection.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

// Enough for every constant statement of the program; texts built with a varying number of
// parameters beyond it are prepared afresh each time.
constexpr size_t kKeptStatements = 512;

StmtCache::~StmtCache() { clear(); }

// The statement leaves the cache while in use. Two live Stmts with the same text therefore never
// share a cursor: the second finds the list empty and prepares its own.
sqlite3_stmt* StmtCache::take(const std::string& sql) {
    auto it = kept_.find(sql);
    if (it == kept_.end() || it->second.empty()) return nullptr;
    sqlite3_stmt* stmt = it->second.back();
    it->second.pop_back();
    --count_;
    return stmt;
}

void StmtCache::give_back(const std::string& sql, sqlite3_stmt* stmt) {
    // Resetting ends a half-read query, which would otherwise keep its read open; it leaves the
    // bindings in place, so they are cleared separately.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // Only idle statements are counted, since take() lowers the count. With 512 idle ones, the
    // next to come back is finalized.
    if (count_ >= kKeptStatements) {
        sqlite3_finalize(stmt);
        return;
    }
    kept_[sql].push_back(stmt);
    ++count_;
}

void StmtCache::clear() {
    for (auto& [sql, list] : kept_)
        for (sqlite3_stmt* stmt : list) sqlite3_finalize(stmt);
    kept_.clear();
    count_ = 0;
}

Stmt::Stmt(sqlite3* db, const std::string& sql, StmtCache* cache) : db_(db), cache_(cache) {
    if (cache_) {
        sql_ = sql;
        stmt_ = cache_->take(sql);
        // A kept statement was reset and cleared when it was given back, so it is ready to bind.
        if (stmt_) return;
    }
    // Only the first statement in the text is compiled; a script of several has to go through
    // Db::exec.
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        fail(db, "prepare");
    }
}

// The statement returns to a cache that belongs to the leased connection, so a Stmt must not
// outlive the read or write that made it.
Stmt::~Stmt() {
    if (cache_ && stmt_)
        cache_->give_back(sql_, stmt_);
    else
        sqlite3_finalize(stmt_);
}

Stmt& Stmt::bind(int index, const SqlValue& v) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(v)) {
        rc = sqlite3_bind_null(stmt_, index);
    } else if (auto* i = std::get_if<int64_t>(&v)) {
        rc = sqlite3_bind_int64(stmt_, index, *i);
    } else if (auto* d = std::get_if<double>(&v)) {
        rc = sqlite3_bind_double(stmt_, index, *d);
    } else {
        const auto& s = std::get<std::string>(v);
        // SQLITE_TRANSIENT makes SQLite copy the text at once, because v may be a temporary that
        // is gone before step() runs.
        rc = sqlite3_bind_text(stmt_, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) fail(db_, "bind");
    return *this;
}

Stmt& Stmt::bind_all(const std::vector<SqlValue>& values) {
    // SQLite numbers parameters from 1, the vector from 0.
    for (size_t i = 0; i < values.size(); ++i) bind(static_cast<int>(i + 1), values[i]);
    return *this;
}

Stmt& Stmt::bind(const std::string& name, const SqlValue& v) {
    // The name includes its prefix, as in ":id"; an unknown name gives index 0.
    const int index = sqlite3_bind_parameter_index(stmt_, name.c_str());
    if (index > 0) bind(index, v);
    return *this;
}

// Anything but a row or the end throws, including a lock still held by another process after the
// busy time-out.
bool Stmt::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, "step");
}

Stmt& Stmt::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return *this;
}

void Stmt::run() {
    while (step()) {
    }
}

bool Stmt::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
int Stmt::type(int col) const { return sqlite3_column_type(stmt_, col); }
int64_t Stmt::int64(int col) const { return sqlite3_column_int64(stmt_, col); }
double Stmt::real(int col) const { return sqlite3_column_double(stmt_, col); }
std::string Stmt::text(int col) const {
    // The text is fetched before its length because this call may convert a number to text, and
    // the byte count must be that of the converted value. Using the count also keeps embedded
    // NULs.
    auto p = sqlite3_column_text(stmt_, col);
    if (!p) return {};
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}
// Keeps NULL apart from an empty string; text() returns an empty string for both.
std::optional<std::string> Stmt::opt_text(int col) const {
    if (is_null(col)) return std::nullopt;
    return text(col);
}

void Db::exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(raw_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        // SQLite allocated the message, so it is copied before being freed.
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw std::runtime_error("sql: " + msg);
    }
}

Store::Store(const std::string& path, size_t pool_size) : path_(path) {
    // SQLite counts every allocation under one process-wide mutex unless told not to; the
    // system's library has no lookaside, so with it on, readers on separate connections
    // queue behind each other on every small allocation. Must come before SQLite starts
    // (sqlite3_config refuses once it runs; then the count stays on).
    static std::once_flag configured;
    std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    // A pool size of 0 still opens one connection; with none, the first lease would wait forever.
    for (size_t i = 0; i < std::max<size_t>(pool_size, 1); ++i) {
        sqlite3* c = open_one();
        all_.push_back(c);
        free_.push_back(c);
        // A prepared statement works only on the connection that prepared it, hence one cache for
        // each.
        caches_[c] = std::make_unique<StmtCache>();
    }
}

Store::~Store() {
    // Statements go first: sqlite3_close_v2 keeps a connection alive while it still has
    // unfinalized ones.
    for (auto& [conn, cache] : caches_) cache->clear();
    for (auto* c : all_) sqlite3_close_v2(c);
}

sqlite3* Store::open_one() {
    sqlite3* c = nullptr;
    // NOMUTEX drops SQLite's own lock on the connection; the lease takes its place by giving a
    // connection to one holder at a time.
    if (sqlite3_open_v2(path_.c_str(), &c, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open can still return a handle, which carries the message and has to be closed.
        std::string msg = c ? sqlite3_errmsg(c) : "out of memory";
        sqlite3_close_v2(c);
        throw std::runtime_error("cannot open database " + path_ + ": " + msg);
    }
    sqlite3_busy_timeout(c, 5000);
    Db db(c);
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("PRAGMA synchronous=NORMAL");
    // Foreign keys and the synchronous level are settings of the connection, not of the file, so
    // each one opened needs them.
    db.exec("PRAGMA foreign_keys=ON");
    return c;
}

// Blocks until a connection is free. A call nested inside a read takes a second connection, and a
// write inside a write would lock the same non-recursive mutex twice.
Store::Lease::Lease(Store& s) : store(s) {
    std::unique_lock lock(s.mutex_);
    s.cond_.wait(lock, [&] { return !s.free_.empty(); });
    // Taking the last one returned favours a connection whose statement cache is already filled.
    conn = s.free_.back();
    s.free_.pop_back();
    cache = s.caches_.at(conn).get();
}

Store::Lease::~Lease() {
    {
        std::lock_guard lock(store.mutex_);
        store.free_.push_back(conn);
    }
    store.cond_.notify_one();
}

void Store::add_migrations(const std::vector<Migration>& m) {
    migrations_.insert(migrations_.end(), m.begin(), m.end());
}

void Store::migrate() {
    std::sort(migrations_.begin(), migrations_.end(),
              [](const Migration& a, const Migration& b) { return a.number < b.number; });
    // After sorting, equal numbers are neighbours, so comparing pairs finds duplicates before
    // anything is applied.
    for (size_t i = 1; i < migrations_.size(); ++i)
        if (migrations_[i].number == migrations_[i - 1].number)
            throw std::runtime_error("two migrations numbered " + std::to_string(migrations_[i].number));
    write([&](Db& db) {
        db.exec("CREATE TABLE IF NOT EXISTS schema_migrations (number INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                "applied_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now')))");
    });
    for (const auto& m : migrations_) {
        // Schema change and record commit together, one transaction per migration. If the third
        // fails, the first two stay and the next start resumes at the third. The SQL must
        // therefore not begin or commit a transaction itself.
        write([&](Db& db) {
            auto q = db.prepare("SELECT 1 FROM schema_migrations WHERE number = ?");
            q.bind(1, int64_t{m.number});
            if (q.step()) return;
            db.exec(m.sql);
            db.prepare("INSERT INTO schema_migrations(number, name) VALUES (?, ?)")
                .bind(1, int64_t{m.number})
                .bind(2, m.name)
                .run();
        });
    }
}

void Store::checkpoint() {
    Lease lease(*this);
    // The result is ignored: if the fold cannot complete, the WAL stays and SQLite goes on using
    // it.
    sqlite3_wal_checkpoint_v2(lease.conn, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

void Store::set_bulk_loading(bool on) {
    {
        // Same order as write(), which takes the writer lock and then the pool lock; the reverse
        // could deadlock.
        std::lock_guard writer(write_mutex_);
        std::lock_guard lock(mutex_);
        // Each bill's savepoint keeps the pages it changes in a statement journal: in memory, not in
        // a temporary file written and read again for every bill.
        const char* sql = on ? "PRAGMA synchronous=OFF; PRAGMA wal_autocheckpoint=16384; PRAGMA temp_store=MEMORY"
                             : "PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=1000; PRAGMA temp_store=DEFAULT";
        for (auto* c : free_) sqlite3_exec(c, sql, nullptr, nullptr, nullptr);
    }
    // Outside the block above, because checkpoint() leases a connection and needs the pool lock
    // again.
    if (!on) checkpoint();
}

// Gives "ok" for a sound database, otherwise the problems found, one to a line.
std::string Store::integrity_check() {
    Lease lease(*this);
    Db db(lease.conn);
    auto q = db.prepare("PRAGMA integrity_check");
    std::string out;
    while (q.step()) out += (out.empty() ? "" : "\n") + q.text(0);
    return out;
}

}  // namespace devserver
