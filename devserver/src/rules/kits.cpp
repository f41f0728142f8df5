/*
 * Serves the medicine kits: reads that add the items' names or turn a kit into bill lines, and
 * writes that check its items before they are stored. One Entry describes the kit's rights,
 * members, filters and defaults; the handlers here share it through a pointer and the common
 * collection routes get a copy. A write passes its body through kits_checked_items, hands it to
 * create_row or update_row and answers through with_item_names, all inside one store.write. Item
 * names are looked up on reading and not stored with the kit.
 */
#include "rules/kits.h"

#include <httplib.h>

#include <cmath>
#include <memory>
#include <set>

#include "rules/input_checks.h"
#include "rules/lookup.h"

namespace devserver {

namespace {

using T = Filter::Type;

const std::vector<std::string> kKitReaders = {"masters.view", "masters.manage", "sales.create", "orders.manage"};
const std::vector<std::string> kKitWriters = {"masters.manage", "orders.manage"};

// The kit's items as {item_id, quantity}, each naming an item of the company and a quantity
// above 0; anything else is refused under `items.N.member`.
json kits_checked_items(Db& db, const Principal& who, const json& body, bool required) {
    // An absent `items` is an error on create, but on update it gives null, which tells the PUT
    // handler that no items were sent. An explicit null or an empty list is refused in both cases.
    auto it = body.find("items");
    if (it == body.end()) {
        if (required) throw invalid("items", "Add at least one medicine to the kit");
        return nullptr;
    }
    if (!it->is_array() || it->empty()) throw invalid("items", "Add at least one medicine to the kit");
    json errors = json::object();
    json out = json::array();
    // Ids met so far. An id enters as soon as its item is found, even if its quantity then fails,
    // so a second row with it is still reported as a repeat.
    std::set<int64_t> seen;
    for (size_t i = 0; i < it->size(); ++i) {
        const json& row = (*it)[i];
        const std::string at = "items." + std::to_string(i) + ".";
        if (!row.is_object()) {
            errors[at + "item_id"].push_back("Choose an item.");
            continue;
        }
        const json id = row.value("item_id", json());
        const json qty = row.value("quantity", json());
        bool ok = true;
        if (!id.is_number_integer()) {
            errors[at + "item_id"].push_back("Choose an item.");
            ok = false;
        } else {
            auto s = db.prepare("SELECT 1 FROM records WHERE collection = 'items' AND company_id = ? AND id = ?");
            s.bind(1, who.company_id).bind(2, id.get<int64_t>());
            if (!s.step()) {
                errors[at + "item_id"].push_back("The selected item is invalid.");
                ok = false;
            } else if (!seen.insert(id.get<int64_t>()).second) {
                errors[at + "item_id"].push_back("This item is already in the kit.");
                ok = false;
            }
        }
        // Tested apart from the item, so one row can report both members at once. isfinite is
        // needed because infinity would pass as above 0.
        if (!qty.is_number() || !std::isfinite(qty.get<double>()) || qty.get<double>() <= 0) {
            errors[at + "quantity"].push_back("Quantity must be more than 0");
            ok = false;
        }
        // Only the two known members are copied, so other members of a posted row do not reach the
        // stored kit.
        if (ok) out.push_back({{"item_id", id}, {"quantity", qty}});
    }
    // Thrown after the whole list has been checked: `errors` carries each refused member, and its
    // first message doubles as the error's main text.
    if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
    return out;
}

// One kit as read: its items with the item's name.
json with_item_names(Db& db, const Principal& who, json kit) {
    json items = kit.value("items", json::array());
    if (!items.is_array()) items = json::array();
    for (auto& row : items) {
        if (!row.is_object()) continue;
        const json id = row.value("item_id", json());
        json name = nullptr;
        if (id.is_number_integer()) {
            auto s = db.prepare("SELECT json_extract(body, '$.name') FROM records WHERE collection = 'items' AND company_id = ? AND id = ?");
            s.bind(1, who.company_id).bind(2, id.get<int64_t>());
            if (s.step() && s.opt_text(0)) name = s.text(0);
        }
        // An item that is gone or has no name gives a null `item`, and the row itself stays with
        // its id and quantity.
        row["item"] = name.is_null() ? json(nullptr) : json{{"id", id}, {"name", name}};
    }
    kit["items"] = items;
    return kit;
}

}  // namespace

Entry kit_entry() {
    Entry e;
    e.path = "/kits";
    e.collection = "kits";
    e.read_rights = kKitReaders;
    e.write_rights = kKitWriters;
    e.search = {"name", "code", "description"};
    e.sorts = {{"name", "name"}, {"code", "code"}, {"id", "id"}, {"created_at", "created_at"}};
    e.filters = {{T::Boolean, "active", "is_active"}, {T::Boolean, "is_active", "is_active"}};
    e.required = {"name"};
    e.types = {{"is_active", "boolean"}};
    // Counted by SQL from the stored body: three items give 3, and a body without `items` gives 0
    // through COALESCE, as json_array_length of a missing path is NULL.
    e.computed = {{"items_count", "SELECT COALESCE(json_array_length(r.body, '$.items'), 0)"}};
    e.defaults = {{"is_active", true}, {"items", json::array()}};
    return e;
}

void register_kits(Router& router, Store& store, Clock clock) {
    auto entry = std::make_shared<Entry>(kit_entry());

    router.get("/kits/(\\d+)/bill-lines", Access::rights({"sales.create", "orders.manage"}), [entry, &store, clock](Call& c) {
        const int64_t id = c.id();
        HitOptions today_only;
        today_only.today = clock.now().today;
        return store.read([&](Db& db) {
            auto kit = find_row(db, *entry, c.user(), id);
            if (!kit) throw ApiError(404, "Not found.");
            json lines = json::array();
            // `lines` keeps a row for each stored one with an item id, while `ids` holds each item
            // once, in order of first use, so lookup_hits gets no repeats. Items 7, 9, 7 give
            // three lines and the ids 7, 9.
            std::vector<int64_t> ids;
            std::set<int64_t> seen;
            for (const auto& row : kit->value("items", json::array())) {
                if (!row.is_object() || !row.value("item_id", json()).is_number_integer()) continue;
                const int64_t item_id = row["item_id"].get<int64_t>();
                lines.push_back({{"item_id", item_id}, {"quantity", row.value("quantity", json(1))}});
                if (seen.insert(item_id).second) ids.push_back(item_id);
            }
            return json{{"data", {{"lines", lines}, {"lookup", lookup_hits(db, c.user(), ids, today_only)}}}};
        });
    });

    router.get("/kits/(\\d+)", Access::rights(kKitReaders), [entry, &store, clock](Call& c) {
        const int64_t id = c.id();
        HitOptions today_only;
        today_only.today = clock.now().today;
        return store.read([&](Db& db) {
            auto kit = find_row(db, *entry, c.user(), id);
            if (!kit) throw ApiError(404, "Not found.");
            return json{{"data", with_item_names(db, c.user(), *kit)}};
        });
    });

    router.post("/kits", Access::rights(kKitWriters), [entry, &store, clock](Call& c) {
        json body = c.body();
        json row = store.write([&](Db& db) {
            body["items"] = kits_checked_items(db, c.user(), body, true);
            return with_item_names(db, c.user(), create_row(db, *entry, c.user(), body, iso_time(clock())));
        });
        c.status = 201;
        return json{{"data", row}};
    });

    router.put("/kits/(\\d+)", Access::rights(kKitWriters), [entry, &store, clock](Call& c) {
        const int64_t id = c.id();
        json body = c.body();
        json row = store.write([&](Db& db) {
            json items = kits_checked_items(db, c.user(), body, false);
            if (items.is_null())
                body.erase("items");
            else
                body["items"] = items;
            return with_item_names(db, c.user(), update_row(db, *entry, c.user(), id, body, iso_time(clock())));
        });
        return json{{"data", row}};
    });

    // The clock is moved only here, after each handler above has captured its own copy. The store
    // is captured by reference and must outlive the handlers.
    register_collections(router, store, {*entry}, std::move(clock));
}

}  // namespace devserver
