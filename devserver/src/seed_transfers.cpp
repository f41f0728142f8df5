/*
 * Adds a demo item with three batches, and three users with differing transfer rights, to a
 * company that has both "Main Branch" and "Camp Branch". The item is a copy of an already seeded
 * one, so the demo items must be in the database first. Each batch row gets its id before its
 * opening stock goes through the ledger under that id. The users come last and do not depend on
 * the item.
 */
#include "seed_transfers.h"

#include "router.h"
#include "rules/stock.h"
#include "seed.h"

namespace devserver {

namespace {

// A null `branch` stores a record of the whole company, as the item is, while batches carry their
// branch. Both time columns get `at`. The returned row id is what the batches and the ledger refer
// to.
int64_t seed_transfers_insert(Db& db, const char* collection, int64_t company, SqlValue branch, const json& body, const std::string& at) {
    db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)")
        .bind(1, std::string(collection))
        .bind(2, company)
        .bind(3, branch)
        .bind(4, to_text(body))
        .bind(5, at)
        .bind(6, at)
        .run();
    return db.last_insert_id();
}

void seed_transfers_insert_user(Db& db, int64_t company, int64_t branch, const std::string& name, const std::string& login,
                                const std::string& phone, const json& rights, const std::string& hash, const std::string& now) {
    // The role is named after the last word of the user's name plus the login: "Kavya Camp Keeper"
    // with login "camp" gives "Keeper (camp)". A name without a space is used whole, since npos +
    // 1 is 0.
    db.prepare("INSERT INTO roles(company_id, name, permissions) VALUES (?, ?, ?)")
        .bind(1, company)
        .bind(2, name.substr(name.rfind(' ') + 1) + " (" + login + ")")
        .bind(3, rights.dump())
        .run();
    // Read before the next insert, which replaces the last insert id with the user's.
    const int64_t role = db.last_insert_id();
    db.prepare("INSERT INTO users(company_id, name, email, username, phone, branch_id, password_hash, created_at) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, company)
        .bind(2, name)
        .bind(3, login + "@example.com")
        .bind(4, login)
        .bind(5, phone)
        .bind(6, branch)
        .bind(7, hash)
        .bind(8, now)
        .run();
    db.prepare("INSERT INTO user_roles(user_id, role_id) VALUES (?, ?)").bind(1, db.last_insert_id()).bind(2, role).run();
}

}  // namespace

void seed_demo_transfers(Db& db, int64_t company, const std::map<std::string, int64_t>& branches,
                         const std::string& hash, const std::string& today, const std::string& opened,
                         const std::string& now) {
    const auto main = branches.find("Main Branch"), camp = branches.find("Camp Branch");
    // Without both branches nothing is added, not even the users.
    if (main == branches.end() || camp == branches.end()) return;

    // The item is shaped like the seeded Paracip 500 (rates, tax, defaults), with its own name.
    auto s = db.prepare("SELECT body FROM records WHERE collection = 'items' AND company_id = ? "
                        "AND json_extract(body, '$.name') = 'Paracip 500 Tablet'");
    s.bind(1, company);
    // When the company has no such item, the item and batches are skipped but the users below are
    // still added.
    if (s.step()) {
        json item = json::parse(s.text(0));
        item["name"] = "Scanwell 10 Tablet";
        item["code"] = "SCW10";
        item["barcode"] = "8901000009990";
        item["composition"] = "Scanwellin 10 mg";
        item["generic_id"] = nullptr;
        item["mrp"] = 40;
        item["sale_rate"] = 38;
        item["purchase_rate"] = 24;
        const int64_t item_id = seed_transfers_insert(db, "items", company, nullptr, item, now);
        StockLedger ledger(db);
        // Batch number, label barcode, days from today to expiry, and opening quantity; together
        // they open with 12 + 8 + 5 = 25.
        const std::tuple<const char*, const char*, int, double> batches[] = {
            {"SW-101", "8901000009901", 200, 12}, {"SW-102", "8901000009902", 400, 8}, {"SW-103", "8901000009903", 600, 5}};
        for (const auto& [no, barcode, days, quantity] : batches) {
            const json batch = {{"item_id", item_id}, {"batch_no", no}, {"barcode", barcode},
                                {"expiry_date", expiry_from(today, days)}, {"mrp", 40}, {"sale_rate", 38},
                                {"purchase_rate", 24}, {"cost", 24}, {"effective_rate", 24},
                                {"gst_rate", item.value("gst_rate", json(12))}, {"quantity", 0}};
            // The row starts at quantity 0 because its stock arrives as a ledger movement on the
            // next line; a quantity here as well would count it twice.
            const int64_t id = seed_transfers_insert(db, "batches", company, main->second, batch, opened);
            ledger.move(opening_stock(company, id, quantity, 24), opened);
        }
    }

    seed_transfers_insert_user(db, company, main->second, "Mohan Main Approver", "approver", "9000000005",
                               {"transfers.request", "transfers.approve", "transfers.receive", "inventory.view", "inventory.adjust"}, hash, now);
    seed_transfers_insert_user(db, company, camp->second, "Kavya Camp Keeper", "camp", "9000000006",
                               {"transfers.request", "transfers.receive", "inventory.view", "inventory.adjust", "query.view"}, hash, now);
    seed_transfers_insert_user(db, company, camp->second, "Vijay Camp Viewer", "campview", "9000000007", {"transfers.request"}, hash, now);
}

}  // namespace devserver
