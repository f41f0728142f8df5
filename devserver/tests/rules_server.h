#pragma once

#include <httplib.h>
#include <sodium.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "api_support.h"
#include "collections.h"
#include "crypto.h"
#include "router.h"
#include "rules/accounts.h"
#include "rules/auth.h"
#include "rules/bill_number.h"
#include "rules/cash_posting.h"
#include "rules/day_close.h"
#include "rules/doc_numbers.h"
#include "rules/sales.h"
#include "rules/settlement.h"
#include "rules/shifts.h"
#include "rules/hr.h"
#include "rules/labels.h"
#include "rules/locks.h"
#include "rules/stock.h"
#include "seed.h"
#include "store.h"

namespace devserver::testing {

// The demo shop behind sign-in and the rule areas a test registers, on a free loopback
// port, without the full server's options.
struct RulesServer {
    TempDir dir;
    std::shared_ptr<std::atomic<int64_t>> now = std::make_shared<std::atomic<int64_t>>(1800000000);
    std::string password = random_password();
    Clock clock = [n = now] { return n->load(); };
    std::unique_ptr<Store> store;
    httplib::Server http;
    std::thread thread;
    int port = 0;

    explicit RulesServer(const std::function<void(Router&, Store&, Clock)>& add) {
        if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
        store = std::make_unique<Store>((dir.path / "shop.sqlite3").string());
        store->add_migrations(core_migrations());
        store->add_migrations(auth_migrations());
        store->add_migrations(stock_migrations());
        store->add_migrations(label_migrations());  // the seed gives the shop its label templates
        store->add_migrations(accounts_migrations());  // and its books, with two credit invoices
        store->add_migrations(sales_migrations());
        store->add_migrations(bill_number_migrations());
        store->add_migrations(shift_migrations());  // invoices take a shift and check the closed days
        store->add_migrations(cash_posting_migrations());
        store->add_migrations(day_close_migrations());
        store->add_migrations(hr_migrations());  // and its staff
        store->add_migrations(lock_migrations());  // bills and vouchers check the entry locks
        store->add_migrations(doc_number_migrations());  // and its claims on a supplier
        store->add_migrations(settlement_migrations());  // and the bills its receipts settled
        store->migrate();
        seed_demo(*store, password, clock);
        Router router(http);
        register_auth(router, *store, AuthConfig{crypto::load_or_create_key((dir.path / "secret.key").string()), clock});
        add(router, *store, clock);
        port = http.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~RulesServer() {
        http.stop();
        thread.join();
    }

    Api signed_in(const std::string& who) {
        Api api(port);
        auto r = api.login(who, password);
        EXPECT_EQ(r.status, 200) << who << ": " << r.body.dump();
        return api;
    }

    int64_t add_record(const std::string& collection, const json& body, int64_t company = 1) {
        return store->write([&](Db& db) {
            db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) VALUES "
                       "(?, ?, 1, ?, '2027-01-15T08:00:00Z', '2027-01-15T08:00:00Z')")
                .bind(1, collection)
                .bind(2, company)
                .bind(3, body.dump())
                .run();
            return db.last_insert_id();
        });
    }
};

}  // namespace devserver::testing
