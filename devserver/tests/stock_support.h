#pragma once

// The demo shop's stock as the ledger tests read it: seeded batches by number, their
// quantities and movements, and the ledger's invariant.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "api_fixture.h"
#include "rules/stock.h"

namespace devserver::testing {

struct SeededBatch {
    int64_t id = 0, item = 0;
};

inline SeededBatch seeded_batch(DemoShop& shop, const std::string& batch_no) {
    return shop.store().read([&](Db& db) {
        auto s = db.prepare(
            "SELECT id, json_extract(body, '$.item_id') FROM records WHERE collection = 'batches' AND company_id = 1 "
            "AND json_extract(body, '$.batch_no') = ?");
        s.bind(1, batch_no);
        if (!s.step()) throw std::runtime_error("no seeded batch " + batch_no);
        return SeededBatch{s.int64(0), s.int64(1)};
    });
}

inline double quantity_of(DemoShop& shop, int64_t batch) {
    return shop.store().read([&](Db& db) {
        auto s = db.prepare("SELECT json_extract(body, '$.quantity') FROM records WHERE id = ?");
        s.bind(1, batch);
        s.step();
        return s.real(0);
    });
}

// The batch's movements, oldest first.
inline json movements_of(DemoShop& shop, int64_t batch) {
    return shop.store().read([&](Db& db) {
        auto s = db.prepare(
            "SELECT json_object('type', type, 'quantity', quantity, 'before_qty', before_qty, 'after_qty', after_qty, "
            "'rate', rate, 'reason', reason, 'reference_type', reference_type, 'reference_id', reference_id, "
            "'user_id', user_id, 'branch_id', branch_id, 'item_id', item_id, 'created_at', created_at) "
            "FROM stock_movements WHERE batch_id = ? ORDER BY id");
        s.bind(1, batch);
        json rows = json::array();
        while (s.step()) rows.push_back(json::parse(s.text(0)));
        return rows;
    });
}

inline int64_t movement_count(DemoShop& shop) {
    return shop.store().read([](Db& db) {
        auto s = db.prepare("SELECT COUNT(*) FROM stock_movements");
        s.step();
        return s.int64(0);
    });
}

// Every batch's quantity is the sum of its movements.
inline void expect_ledger_holds(DemoShop& shop, const std::string& after) {
    const auto off = shop.store().read([](Db& db) { return batches_off_ledger(db); });
    EXPECT_TRUE(off.empty()) << "after " << after << ": " << off.size() << " batches differ from their movements, first "
                             << (off.empty() ? 0 : off[0]);
}

inline std::string test_uuid(int n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08x-0000-4000-8000-%012d", n, n);
    return buf;
}

// A cash bill of the seeded Paracip 500 batches (rate 27 at 12 % GST, so each unit adds
// exactly 27 to the total), paid in full.
inline json paracip_bill(const std::string& uuid, const std::vector<std::pair<SeededBatch, int>>& lines) {
    json items = json::array();
    int units = 0;
    for (const auto& [batch, quantity] : lines) {
        items.push_back({{"item_id", batch.item}, {"batch_id", batch.id}, {"quantity", quantity}, {"free_qty", 0},
                         {"rate", 27}, {"discount_percent", 0}});
        units += quantity;
    }
    return {{"client_uuid", uuid},
            {"items", items},
            {"payments", json::array({{{"mode", "cash"}, {"amount", 27 * units}}})}};
}

}  // namespace devserver::testing
