/*
 * Builds the demo company from the JSON of demo_seed_json, going from parents to children:
 * company, branches, roles and users, masters, items, batches, then the documents that use them.
 * The JSON names things by name; maps filled during the inserts turn those names into ids, so a
 * row must be seeded after whatever it refers to. Masters are JSON bodies in the shared records
 * table, told apart by collection, while companies, users and roles have tables of their own.
 * Batches get their stock through the StockLedger, not from their body. The clock is read once, so
 * the rows agree on the day and time.
 */
#include "seed.h"
#include "seed_parties.h"
#include "seed_inventory.h"

#include "rules/compatibility.h"
#include "rules/item_rates.h"
#include "rules/labels.h"
#include "rules/hr.h"
#include "rules/masters.h"
#include "rules/notifications.h"
#include "rules/sales.h"
#include "rules/sales_read.h"
#include "rules/schemes.h"
#include "rules/stock.h"
#include "rules/settings.h"
#include "seed_purchases.h"
#include "seed_buying.h"
#include "seed_claims.h"

#include <ctime>
#include <map>
#include <set>

#include "crypto.h"
#include "seed_transfers.h"
#include "rules/cash_posting.h"
#include "seed_books.h"
#include "seed_orders.h"
#include "router.h"

namespace devserver {

namespace {

// Stores one JSON body under its collection and answers the new row's id, which callers keep to
// link later rows. The creation and update times start out equal.
int64_t seed_insert_record(Db& db, const std::string& collection, int64_t company, std::optional<int64_t> branch,
                           const json& body, const std::string& now) {
    SqlValue branch_id;  // NULL unless there is a branch
    if (branch) branch_id = *branch;
    db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)")
        .bind(1, collection)
        .bind(2, company)
        .bind(3, branch_id)
        .bind(4, to_text(body))
        .bind(5, now)
        .bind(6, now)
        .run();
    return db.last_insert_id();
}

// The financial year (April to March) that holds the shop's day, `back` years earlier:
// the current one open, the ones before closed.
json financial_year(const std::string& today, int back) {
    // Year and month are cut from fixed positions, so `today` must be yyyy-mm-dd.
    const int year = std::stoi(today.substr(0, 4));
    const int month = std::stoi(today.substr(5, 2));
    // January to March belong to the year that began the April before. For 2025-02-10 with back 0,
    // start is 2024, giving 2024-25 from 2024-04-01 to 2025-03-31; on 2025-04-01 it becomes 2025.
    // With back 1 each is a year earlier.
    const int start = (month >= 4 ? year : year - 1) - back;
    const std::string next = std::to_string(start + 1);
    return {{"name", std::to_string(start) + "-" + next.substr(2)},
            {"start_date", std::to_string(start) + "-04-01"},
            {"end_date", next + "-03-31"},
            {"is_current", back == 0},
            {"is_locked", back > 0}};
}

void insert_financial_years(Db& db, int64_t company, const std::string& today, const std::string& now) {
    seed_insert_record(db, "financial_years", company, std::nullopt, financial_year(today, 1), now);
    seed_insert_record(db, "financial_years", company, std::nullopt, financial_year(today, 0), now);
}

// Adds the user and then the link to the role, which needs the new user's id. `hash` is the
// finished password hash, and `u` must hold name, email, username and phone as text.
int64_t insert_user(Db& db, int64_t company, int64_t branch, const json& u, int64_t role, const std::string& hash,
                    const std::string& now) {
    db.prepare(
          "INSERT INTO users(company_id, name, email, username, phone, branch_id, password_hash, created_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, company)
        .bind(2, u["name"].get<std::string>())
        .bind(3, u["email"].get<std::string>())
        .bind(4, u["username"].get<std::string>())
        .bind(5, u["phone"].get<std::string>())
        .bind(6, branch)
        .bind(7, hash)
        .bind(8, now)
        .run();
    const int64_t id = db.last_insert_id();
    db.prepare("INSERT INTO user_roles(user_id, role_id) VALUES (?, ?)").bind(1, id).bind(2, role).run();
    return id;
}

// The code and name are stored twice, in their own columns and inside the profile text, so a later
// change has to reach both.
int64_t seed_insert_company(Db& db, const json& profile, const json& settings, const std::string& now) {
    db.prepare("INSERT INTO companies(code, name, profile, settings, created_at) VALUES (?, ?, ?, ?, ?)")
        .bind(1, profile["code"].get<std::string>())
        .bind(2, profile["name"].get<std::string>())
        .bind(3, to_text(profile))
        .bind(4, to_text(settings))
        .bind(5, now)
        .run();
    return db.last_insert_id();
}

// A role without is_system in the JSON is stored as 0, an ordinary role.
int64_t insert_role(Db& db, int64_t company, const json& r) {
    db.prepare("INSERT INTO roles(company_id, name, permissions, is_system) VALUES (?, ?, ?, ?)")
        .bind(1, company)
        .bind(2, r["name"].get<std::string>())
        .bind(3, to_text(r["permissions"]))
        .bind(4, int64_t{r.value("is_system", false)})
        .run();
    return db.last_insert_id();
}

// Merged into an item with emplace, which leaves a key that is already there alone: an item that
// sets its own unit keeps it, and one without gets NOS.
const json kItemDefaults = {{"unit", "NOS"},          {"conversion_factor", 1},  {"max_discount_percent", 100},
                            {"tax_inclusive", true},   {"expiry_alert_days", 90}, {"batch_tracking", true},
                            {"expiry_tracking", true}, {"is_active", true}};

// A second shop in the same database, so that every list's company scope can be tried:
// its own branch, financial years, administrator and one item.
void seed_second_company(Db& db, const json& second, const json& settings, const std::string& hash,
                         const std::string& today, const std::string& now) {
    // Each row made here carries the new company's id, and the administrator's home is the branch
    // inserted just before.
    const int64_t company = seed_insert_company(db, second["company"], settings, now);
    json branch = second["branch"];
    branch["is_active"] = true;
    const int64_t branch_id = seed_insert_record(db, "branches", company, std::nullopt, branch, now);
    insert_financial_years(db, company, today, now);
    const int64_t role = insert_role(db, company, {{"name", "Company Admin"}, {"permissions", {"*"}}, {"is_system", true}});
    insert_user(db, company, branch_id, second["admin"], role, hash, now);
    json item = second["item"];
    for (auto d = kItemDefaults.begin(); d != kItemDefaults.end(); ++d) item.emplace(d.key(), d.value());
    seed_insert_record(db, "items", company, std::nullopt, item, now);
}

}  // namespace

// With today 2025-01-20 and 30 days the date falls on 2025-02-19, so the result is 2025-02-28.
std::string expiry_from(const std::string& today, int64_t days) { return month_end(add_days(today, days)); }

json financial_year_record(const std::string& today) { return financial_year(today, 0); }

bool seed_demo(Store& store, const std::string& password, const Clock& clock, bool second_company,
               const SeedShape& shape) {
    // One company row is enough to stop the seeding, so a restart on a filled database leaves it
    // as it is.
    const bool empty = store.read([](Db& db) {
        auto s = db.prepare("SELECT COUNT(*) FROM companies");
        s.step();
        return s.int64(0) == 0;
    });
    if (!empty) return false;
    const json seed = json::parse(demo_seed_json());
    // Every seeded user has the same password: one hash serves them all.
    const std::string hash = crypto::hash_password(password);
    const ShopTime at = clock.now();
    const std::string& today = at.today;
    const std::string now = iso_time(at.t);
    // The opening stock is taken before the history that --seed-sales books.
    const std::string opened = iso_time(at.t - 91 * 86400);

    store.write([&](Db& db) {
        // The shop starts from the shared defaults; the demo's own settings go over them.
        json settings = company_settings_config()["defaults"];
        // Replaces whole top-level keys: a nested object in the demo settings takes the place of
        // the default one and is not merged with it.
        for (const auto& [key, value] : seed["settings"].items()) settings[key] = value;
        // Applied last, so the caller's choice wins over both the defaults and the demo settings.
        if (!shape.items_mode.empty()) settings["items_mode"] = shape.items_mode;
        const int64_t company = seed_insert_company(db, seed["company"], settings, now);
        // The first branch is every user's home and holds most of the stock; users with every
        // right may also work in the others.
        int64_t branch_id = 0;
        std::map<std::string, int64_t> branches;
        for (const auto& b : seed["branches"]) {
            json branch = b;
            branch["is_active"] = true;
            const int64_t id = seed_insert_record(db, "branches", company, std::nullopt, branch, now);
            // Zero stands for no branch yet, which works because SQLite's automatic row ids start
            // at 1. The order of the branches in the JSON therefore decides which one is home.
            if (!branch_id) branch_id = id;
            branches[b["name"]] = id;
        }
        insert_financial_years(db, company, today, now);

        std::map<std::string, int64_t> roles;
        for (const auto& r : seed["roles"]) roles[r["name"]] = insert_role(db, company, r);
        // at() throws on a role name that was not seeded, so a misspelt role stops the seeding
        // instead of leaving a user without rights.
        for (const auto& u : seed["users"]) insert_user(db, company, branch_id, u, roles.at(u["role"].get<std::string>()), hash, now);

        std::map<std::string, std::map<std::string, int64_t>> ids;  // collection -> name -> id
        // The collections that an empty shop still receives.
        const std::set<std::string> new_shop = {"taxes", "customers", "doctors"};
        for (const char* collection : {"manufacturers", "generics", "categories", "taxes", "customers", "suppliers", "doctors"})
            for (const auto& row : seed[collection]) {
                // Leaves the loop over the rows, which skips the whole collection; the outer loop
                // goes on with the next one.
                if (shape.empty_shop && !new_shop.count(collection)) break;
                json body = row;
                // Generics and categories are stored without an is_active flag. For the others
                // emplace keeps a value the JSON already gives.
                if (std::string(collection) != "generics" && std::string(collection) != "categories")
                    body.emplace("is_active", true);
                ids[collection][row["name"]] = seed_insert_record(db, collection, company, std::nullopt, body, now);
            }
        std::map<int, int64_t> tax_by_rate;
        // Items state a GST rate, not a tax name, so this finds the tax for them. Rates are read
        // as int and must be whole numbers to stay apart; of two taxes with the same rate the
        // later one is used.
        for (const auto& tx : seed["taxes"]) tax_by_rate[tx["rate"].get<int>()] = ids["taxes"][tx["name"]];
        // Turns a name from the JSON into an id. Null stays null, for a row without that link,
        // while an unknown name throws. The key itself must be present, because operator[] on a
        // const json may not be used with a missing key.
        auto ref = [&](const char* collection, const json& name) -> json {
            if (!name.is_string()) return nullptr;
            return ids[collection].at(name.get<std::string>());
        };
        // Placed before the early return, so an empty shop gets its accounts and label templates
        // too.
        seed_demo_accounts(db, company, now);
        seed_label_templates(db, company, now);
        // The return leaves just this lambda: the experience answers below are still written and
        // seed_demo still answers true.
        if (shape.empty_shop) {
            if (second_company) seed_second_company(db, seed["second_company"], seed["settings"], hash, today, now);
            return;
        }
        std::map<std::string, json> gst_by_item;
        for (const auto& it : seed["items"]) {
            json body = it;
            // The names are taken out and the ids put in, so the stored item refers to its masters
            // by id alone.
            body.erase("manufacturer");
            body.erase("generic");
            body.erase("category");
            body["manufacturer_id"] = ref("manufacturers", it["manufacturer"]);
            body["generic_id"] = ref("generics", it["generic"]);
            body["category_id"] = ref("categories", it["category"]);
            // Throws when no seeded tax has the item's rate.
            body["tax_id"] = tax_by_rate.at(it["gst_rate"].get<int>());
            for (auto d = kItemDefaults.begin(); d != kItemDefaults.end(); ++d) body.emplace(d.key(), d.value());
            ids["items"][it["name"]] = seed_insert_record(db, "items", company, std::nullopt, body, now);
            // Kept for the batches, which store a copy of their item's rate.
            gst_by_item[it["name"]] = it["gst_rate"];
        }
        for (const auto& p : seed.value("patients", json::array())) {
            json body = p;
            body.erase("customer");
            body.erase("doctor");
            body["customer_id"] = ref("customers", p["customer"]);
            body["doctor_id"] = ref("doctors", p["doctor"]);
            seed_insert_record(db, "patients", company, std::nullopt, body, now);
        }
        // Every batch starts empty and receives its stock as an opening movement.
        StockLedger ledger(db);
        for (const auto& b : seed["batches"]) {
            json body = b;
            // These keys serve the seeding alone; each is replaced by an id, a date or the row's
            // own branch column.
            body.erase("item");
            body.erase("supplier");
            body.erase("expiry_in_days");
            body.erase("branch");
            body["item_id"] = ids["items"].at(b["item"].get<std::string>());
            body["supplier_id"] = ref("suppliers", b["supplier"]);
            body["expiry_date"] = expiry_from(today, b["expiry_in_days"].get<int64_t>());
            body["cost"] = b["purchase_rate"];
            body["effective_rate"] = b["purchase_rate"];
            body["gst_rate"] = gst_by_item.at(b["item"].get<std::string>());
            body["quantity"] = 0;
            // A batch that names no branch goes to the home branch.
            const int64_t branch = b.contains("branch") ? branches.at(b["branch"].get<std::string>()) : branch_id;
            const int64_t batch = seed_insert_record(db, "batches", company, branch, body, opened);
            const double quantity = b.value("quantity", 0.0);
            // Both the batch and its movement are dated `opened`, so the stock exists before the
            // sales history begins. A batch with no quantity gets no movement and stays at 0.
            if (quantity != 0) ledger.move(opening_stock(company, batch, quantity, b.value("purchase_rate", 0.0)), opened);
        }
        seed_inventory_demo(db, company, branch_id, today, now);
        seed_demo_purchases(db, company, branch_id, seed.value("purchases", json::array()), at);
        seed_demo_purchase_orders(db, company, branch_id, at);
        seed_demo_buying(db, company, branch_id, hash, at);
        // One demo bill, for the bill's PDF and sending.
        seed_demo_bills(db, company, branch_id, seed.value("sales", json::array()), at);
        seed_demo_sales(db, company, branch_id, at);
        seed_demo_orders(db, company, branch_id, at.t);
        seed_demo_cash_desk(db, company, now);
        seed_demo_offers(db, company, now);
        seed_demo_hr(db, company, today, now);
        seed_demo_notifications(db, company, seed["users"][0]["email"].get<std::string>(), at.t);
        seed_demo_transfers(db, company, branches, hash, today, opened, now);
        // Must follow the purchases and sales above, because it posts the stored documents that
        // have no voucher yet.
        seed_demo_books(db, company, branch_id, at);
        seed_demo_parties(db, company, branch_id, hash, at);
        seed_demo_claims(db, company, branch_id, at);
        seed_demo_order_desk(db, company, branch_id, at);
        // Runs after the first company is complete, so that company keeps the lowest ids.
        if (second_company) seed_second_company(db, seed["second_company"], seed["settings"], hash, today, now);
    });
    store.write([&](Db& db) { seed_experience_answers(db, now); });
    return true;
}

}  // namespace devserver
