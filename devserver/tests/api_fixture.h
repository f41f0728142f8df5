/*
 * Runs a real server inside the test process on a temporary directory, and lets tests reach it
 * both over HTTP and directly through its store. The constructor sets the options, lets the caller
 * adjust them and then starts the server, so options can't be changed afterwards. One generated
 * password serves the seed, signed_in and add_user. Time comes from a shared counter that the
 * server reads through a callback, so advance() takes effect without a restart.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include "api_support.h"
#include "store.h"

namespace devserver::testing {

// The demo shop on an in-process server with a clock the test moves by hand.
struct DemoShop {
    // Members are destroyed in reverse order, so the server, declared last, goes before the
    // directory it works in. Keep dir first and server last.
    TempDir dir;
    // 1800000000 is 2027-01-15T08:00:00Z, the same moment add_record writes as its timestamps.
    std::shared_ptr<std::atomic<int64_t>> now = std::make_shared<std::atomic<int64_t>>(1800000000);
    std::string password = random_password();
    std::unique_ptr<RunningServer> server;

    // `adjust` changes the options before the server starts (--tz, the seed flavour).
    explicit DemoShop(const std::function<void(Options&)>& adjust = {}, int64_t start = 1800000000) {
        *now = start;
        Options o;
        o.data_dir = (dir.path / "data").string();
        o.web_root = (dir.path / "web").string();
        o.seed = "demo";
        o.admin_password = password;
        // Port 0 lets the system pick a free port, so servers can run side by side. port() gives
        // the real one.
        o.port = 0;
        // Runs after the defaults are set, so it can override any of them, the seed included.
        if (adjust) adjust(o);
        // The callback gets its own share of the counter instead of capturing `this`, so it stays
        // valid for as long as the server holds it.
        auto clock = now;
        server = std::make_unique<RunningServer>(o, [clock] { return clock->load(); });
    }
    int port() const { return server->server.port(); }
    Store& store() { return server->server.store(); }
    void advance(int64_t seconds) { *now += seconds; }
    // The server's clock reading now, with the shop's day.
    ShopTime shop_now() { return server->server.clock().now(); }

    // A failed login is recorded but the client is still returned, so later requests fail too. An
    // empty pw stands for the shop's password.
    Api signed_in(const std::string& who, const std::string& pw = {}) {
        Api api(port());
        auto r = api.login(who, pw.empty() ? password : pw);
        EXPECT_EQ(r.status, 200) << who << ": " << r.body.dump();
        return api;
    }

    // The id of the user with this e-mail, or of the branch with this code; 0 when none.
    int64_t user_id(const std::string& email) { return id_of("SELECT id FROM users WHERE email = ?", email); }
    int64_t branch_id(const std::string& code) {
        return id_of("SELECT id FROM records WHERE collection = 'branches' AND json_extract(body, '$.code') = ?", code);
    }
    // Returns the first column of the first row, or 0 when there is none. The argument is bound,
    // so quotes in it do no harm.
    int64_t id_of(const char* sql, const std::string& arg) {
        return store().read([&](Db& db) {
            auto s = db.prepare(sql);
            s.bind(1, arg);
            return s.step() ? s.int64(0) : int64_t{0};
        });
    }

    // A user of `company` holding one role with exactly these rights.
    void add_user(const std::string& email, const std::vector<std::string>& rights, int64_t company = 1,
                  int64_t branch = 1, const nlohmann::json& overrides = nlohmann::json::object()) {
        // Hashed before the write begins, which keeps that work out of the store's write.
        const std::string hash = crypto::hash_password(password);
        store().write([&](Db& db) {
            db.prepare("INSERT INTO roles(company_id, name, permissions) VALUES (?, ?, ?)")
                .bind(1, company)
                .bind(2, "role of " + email)
                .bind(3, nlohmann::json(rights).dump())
                .run();
            // Read before the user is inserted, because that insert replaces the last id. The
            // final statement needs both: this one for the role and the new last id for the user.
            const int64_t role = db.last_insert_id();
            db.prepare("INSERT INTO users(company_id, name, email, branch_id, password_hash, overrides, created_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, '2027-01-01T00:00:00Z')")
                .bind(1, company)
                .bind(2, email)
                .bind(3, email)
                .bind(4, branch)
                .bind(5, hash)
                .bind(6, overrides.dump())
                .run();
            db.prepare("INSERT INTO user_roles(user_id, role_id) VALUES (?, ?)").bind(1, db.last_insert_id()).bind(2, role).run();
        });
    }

    int64_t add_record(const std::string& collection, int64_t company, const nlohmann::json& body,
                       std::optional<int64_t> branch = std::nullopt) {
        // Without a branch the column is stored as SQL NULL, not as 0.
        return store().write([&](Db& db) {
            db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) VALUES "
                       "(?, ?, ?, ?, '2027-01-15T08:00:00Z', '2027-01-15T08:00:00Z')")
                .bind(1, collection)
                .bind(2, company)
                .bind(3, branch ? SqlValue(*branch) : SqlValue(nullptr))
                .bind(4, body.dump())
                .run();
            return db.last_insert_id();
        });
    }

    int64_t add_company(const std::string& code) {
        return store().write([&](Db& db) {
            db.prepare("INSERT INTO companies(code, name, created_at) VALUES (?, ?, '2027-01-01T00:00:00Z')")
                .bind(1, code)
                .bind(2, "Other " + code)
                .run();
            return db.last_insert_id();
        });
    }
};

// The demo shop with the console seed: the platform's staff, a second company and the
// console's samples.
struct ConsoleShop : DemoShop {
    // Sets the seed before calling the test's own adjust, so a test can still choose another seed.
    // The clock keeps its default start.
    explicit ConsoleShop(const std::function<void(Options&)>& adjust = {})
        : DemoShop([&](Options& o) {
              o.seed = "console";
              if (adjust) adjust(o);
          }) {}
};

}  // namespace devserver::testing
