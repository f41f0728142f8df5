#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace devserver {

using nlohmann::json;

// A value bound to a statement parameter.
using SqlValue = std::variant<std::nullptr_t, int64_t, double, std::string>;

// Prepared statements a connection keeps for its next use of the same SQL text: preparing
// costs more than running most of the short statements of a booking. Used by one lease
// holder at a time, like its connection.
class StmtCache {
public:
    StmtCache() = default;
    ~StmtCache();
    StmtCache(const StmtCache&) = delete;
    StmtCache& operator=(const StmtCache&) = delete;

    // A kept statement of this text, or null (the caller prepares one).
    sqlite3_stmt* take(const std::string& sql);
    // Keeps a statement the caller is done with (reset, bindings cleared), or finalizes it
    // once the cache holds enough.
    void give_back(const std::string& sql, sqlite3_stmt* stmt);
    // Finalizes every kept statement (before its connection closes).
    void clear();

private:
    std::unordered_map<std::string, std::vector<sqlite3_stmt*>> kept_;
    size_t count_ = 0;
};

// One prepared statement. SQL text is always a constant of this program; every
// outside value travels as a bound parameter.
class Stmt {
public:
    Stmt(sqlite3* db, const std::string& sql, StmtCache* cache = nullptr);
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& bind(int index, const SqlValue& v);
    Stmt& bind_all(const std::vector<SqlValue>& values);
    // Binds a named parameter (":name"); a name the statement does not use is skipped.
    Stmt& bind(const std::string& name, const SqlValue& v);
    // Steps once; true while a row is available.
    bool step();
    void run();  // steps to completion
    // Makes the statement ready to run again with new values.
    Stmt& reset();

    bool is_null(int col) const;
    int type(int col) const;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_NULL
    int64_t int64(int col) const;
    double real(int col) const;
    std::string text(int col) const;
    std::optional<std::string> opt_text(int col) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    StmtCache* cache_ = nullptr;
    std::string sql_;  // the cache's key, when there is a cache
};

// A connection lent out by the store for the length of one read or write.
class Db {
public:
    explicit Db(sqlite3* raw, StmtCache* cache = nullptr) : raw_(raw), cache_(cache) {}
    Stmt prepare(const std::string& sql) { return Stmt(raw_, sql, cache_); }
    void exec(const std::string& sql);
    int64_t last_insert_id() const { return sqlite3_last_insert_rowid(raw_); }
    int changes() const { return sqlite3_changes(raw_); }
    sqlite3* raw() const { return raw_; }

private:
    sqlite3* raw_;
    StmtCache* cache_;
};

// A numbered schema change. Applied once, in number order, inside one transaction.
struct Migration {
    int number;
    std::string name;
    std::string sql;
};

// The SQLite database behind the server: WAL, synchronous=NORMAL, a busy time-out of
// five seconds, a small pool of connections. Every write runs as one BEGIN IMMEDIATE
// transaction; every read as one deferred transaction (one snapshot).
class Store {
public:
    explicit Store(const std::string& path, size_t pool_size = 16);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Migrations are collected by the rule areas and applied by migrate().
    void add_migrations(const std::vector<Migration>& m);
    void migrate();

    template <typename F>
    auto read(F&& f) {
        Lease lease(*this);
        return in_transaction(lease, "BEGIN", f);
    }

    template <typename F>
    auto write(F&& f) {
        // One writer at a time inside this process: SQLite's busy handler would
        // otherwise make contending writers sleep in steps of milliseconds.
        std::lock_guard writer(write_mutex_);
        Lease lease(*this);
        return in_transaction(lease, "BEGIN IMMEDIATE", f);
    }

    // Folds the WAL back into the database file (at shutdown).
    void checkpoint();
    // Bulk loading at start-up (the seeds): commits are not synced to disk and the WAL is folded
    // back less often; off puts the usual settings back and folds the WAL. Applies to the idle
    // connections, which at start-up are all of them. A seed stopped midway leaves a data folder
    // that is thrown away, so the lost durability costs nothing.
    void set_bulk_loading(bool on);
    std::string integrity_check();
    const std::string& path() const { return path_; }

private:
    struct Lease {
        Store& store;
        sqlite3* conn;
        StmtCache* cache;
        explicit Lease(Store& s);
        ~Lease();
    };
    sqlite3* open_one();

    // Runs f in one transaction on the leased connection: committed when f returns,
    // rolled back when it throws.
    template <typename F>
    static auto in_transaction(Lease& lease, const char* begin, F& f) {
        Db db(lease.conn, lease.cache);
        db.exec(begin);
        try {
            if constexpr (std::is_void_v<decltype(f(db))>) {
                f(db);
                db.exec("COMMIT");
            } else {
                auto r = f(db);
                db.exec("COMMIT");
                return r;
            }
        } catch (...) {
            sqlite3_exec(lease.conn, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    std::string path_;
    std::mutex mutex_;
    std::mutex write_mutex_;
    std::condition_variable cond_;
    std::vector<sqlite3*> free_;
    std::vector<sqlite3*> all_;
    std::unordered_map<sqlite3*, std::unique_ptr<StmtCache>> caches_;
    std::vector<Migration> migrations_;
};

}  // namespace devserver
