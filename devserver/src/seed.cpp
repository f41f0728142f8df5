#include "seed.h"

#include "rules/item_rates.h"
#include "rules/sales.h"
#include "rules/sales_read.h"
#include "rules/schemes.h"
#include "rules/settings.h"

#include <ctime>
#include <map>

#include "crypto.h"
#include "router.h"

namespace devserver {

namespace {

int64_t insert_record(Db& db, const std::string& collection, int64_t company, std::optional<int64_t> branch,
                      const json& body, const std::string& now) {
    db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)")
        .bind(1, collection)
        .bind(2, company)
        .bind(3, branch ? SqlValue(*branch) : SqlValue(nullptr))
        .bind(4, to_text(body))
        .bind(5, now)
        .bind(6, now)
        .run();
    return db.last_insert_id();
}

json financial_year(int64_t t) {
    const std::string today = iso_date(t);
    const int year = std::stoi(today.substr(0, 4));
    const int month = std::stoi(today.substr(5, 2));
    const int start = month >= 4 ? year : year - 1;
    const std::string next = std::to_string(start + 1);
    return {{"name", std::to_string(start) + "-" + next.substr(2)},
            {"start_date", std::to_string(start) + "-04-01"},
            {"end_date", next + "-03-31"},
            {"is_current", true}};
}

}  // namespace

std::string expiry_from(int64_t t, int64_t days) {
    std::time_t when = static_cast<std::time_t>(t + days * 86400);
    std::tm tm{};
    gmtime_r(&when, &tm);
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = tm.tm_year + 1900;
    int last = lengths[tm.tm_mon];
    if (tm.tm_mon == 1 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) last = 29;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, tm.tm_mon + 1, last);
    return buf;
}

bool seed_demo(Store& store, const std::string& password, Clock clock) {
    const bool empty = store.read([](Db& db) {
        auto s = db.prepare("SELECT COUNT(*) FROM companies");
        s.step();
        return s.int64(0) == 0;
    });
    if (!empty) return false;
    const json seed = json::parse(demo_seed_json());
    std::vector<std::string> hashes;
    for (size_t i = 0; i < seed["users"].size(); ++i) hashes.push_back(crypto::hash_password(password));
    const int64_t t = clock();
    const std::string now = iso_time(t);

    store.write([&](Db& db) {
        json profile = seed["company"];
        // The shop starts from the shared defaults; the demo's own settings go over them.
        json settings = company_settings_config()["defaults"];
        for (const auto& [key, value] : seed["settings"].items()) settings[key] = value;
        db.prepare("INSERT INTO companies(code, name, profile, settings, created_at) VALUES (?, ?, ?, ?, ?)")
            .bind(1, profile["code"].get<std::string>())
            .bind(2, profile["name"].get<std::string>())
            .bind(3, to_text(profile))
            .bind(4, to_text(settings))
            .bind(5, now)
            .run();
        const int64_t company = db.last_insert_id();
        // The first branch is every user's home and holds the stock; users with every right may
        // also work in the others.
        int64_t branch_id = 0;
        for (const auto& b : seed["branches"]) {
            json branch = b;
            branch["is_active"] = true;
            const int64_t id = insert_record(db, "branches", company, std::nullopt, branch, now);
            if (!branch_id) branch_id = id;
        }
        insert_record(db, "financial_years", company, std::nullopt, financial_year(t), now);

        std::map<std::string, int64_t> roles;
        for (const auto& r : seed["roles"]) {
            db.prepare("INSERT INTO roles(company_id, name, permissions, is_system) VALUES (?, ?, ?, ?)")
                .bind(1, company)
                .bind(2, r["name"].get<std::string>())
                .bind(3, to_text(r["permissions"]))
                .bind(4, int64_t{r.value("is_system", false)})
                .run();
            roles[r["name"]] = db.last_insert_id();
        }
        size_t n = 0;
        for (const auto& u : seed["users"]) {
            db.prepare(
                  "INSERT INTO users(company_id, name, email, username, phone, branch_id, password_hash, created_at) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
                .bind(1, company)
                .bind(2, u["name"].get<std::string>())
                .bind(3, u["email"].get<std::string>())
                .bind(4, u["username"].get<std::string>())
                .bind(5, u["phone"].get<std::string>())
                .bind(6, branch_id)
                .bind(7, hashes[n++])
                .bind(8, now)
                .run();
            db.prepare("INSERT INTO user_roles(user_id, role_id) VALUES (?, ?)")
                .bind(1, db.last_insert_id())
                .bind(2, roles.at(u["role"].get<std::string>()))
                .run();
        }

        std::map<std::string, std::map<std::string, int64_t>> ids;  // collection -> name -> id
        for (const char* collection : {"manufacturers", "generics", "categories", "taxes", "customers", "suppliers", "doctors"})
            for (const auto& row : seed[collection]) {
                json body = row;
                if (std::string(collection) != "generics" && std::string(collection) != "categories")
                    body.emplace("is_active", true);
                ids[collection][row["name"]] = insert_record(db, collection, company, std::nullopt, body, now);
            }
        std::map<int, int64_t> tax_by_rate;
        for (const auto& tx : seed["taxes"]) tax_by_rate[tx["rate"].get<int>()] = ids["taxes"][tx["name"]];
        auto ref = [&](const char* collection, const json& name) -> json {
            if (!name.is_string()) return nullptr;
            return ids[collection].at(name.get<std::string>());
        };
        std::map<std::string, json> gst_by_item;
        for (const auto& it : seed["items"]) {
            json body = it;
            body.erase("manufacturer");
            body.erase("generic");
            body.erase("category");
            body["manufacturer_id"] = ref("manufacturers", it["manufacturer"]);
            body["generic_id"] = ref("generics", it["generic"]);
            body["category_id"] = ref("categories", it["category"]);
            body["tax_id"] = tax_by_rate.at(it["gst_rate"].get<int>());
            const json defaults = {{"unit", "NOS"},          {"conversion_factor", 1},  {"max_discount_percent", 100},
                                   {"tax_inclusive", true},   {"expiry_alert_days", 90}, {"batch_tracking", true},
                                   {"expiry_tracking", true}, {"is_active", true}};
            for (auto d = defaults.begin(); d != defaults.end(); ++d) body.emplace(d.key(), d.value());
            ids["items"][it["name"]] = insert_record(db, "items", company, std::nullopt, body, now);
            gst_by_item[it["name"]] = it["gst_rate"];
        }
        for (const auto& b : seed["batches"]) {
            json body = b;
            body.erase("item");
            body.erase("supplier");
            body.erase("expiry_in_days");
            body["item_id"] = ids["items"].at(b["item"].get<std::string>());
            body["supplier_id"] = ref("suppliers", b["supplier"]);
            body["expiry_date"] = expiry_from(t, b["expiry_in_days"].get<int64_t>());
            body["cost"] = b["purchase_rate"];
            body["effective_rate"] = b["purchase_rate"];
            body["gst_rate"] = gst_by_item.at(b["item"].get<std::string>());
            insert_record(db, "batches", company, branch_id, body, now);
        }
        seed_demo_purchases(db, company, branch_id, seed.value("purchases", json::array()), t);
        // One demo bill, for the bill's PDF and sending.
        for (const auto& s : seed.value("sales", json::array())) {
            json body = s;
            body.erase("customer");
            body["customer_id"] = ref("customers", s["customer"]);
            body["bill_date"] = iso_date(t);
            insert_record(db, "sales", company, branch_id, body, now);
        }
        seed_demo_sales(db, company, branch_id, t);
        seed_demo_orders(db, company, branch_id, t);
        seed_demo_offers(db, company, now);
    });
    return true;
}

}  // namespace devserver
