#pragma once

// The demo shop with one item in two batches and a customer, and the bills the counter sends.
#include <cstdio>
#include <functional>
#include <vector>

#include "api_fixture.h"

namespace devserver::testing {

struct SalesShop : DemoShop {
    int64_t item = 0, batch_a = 0, batch_b = 0, customer = 0;

    SalesShop() {
        item = add_record("items", 1, {{"name", "Testcillin 250"}, {"gst_rate", 12}, {"is_active", true}});
        batch_a = add_record("batches", 1,
                             {{"item_id", item}, {"batch_no", "TA-1"}, {"expiry_date", "2030-01-31"}, {"quantity", 4},
                              {"mrp", 56}, {"sale_rate", 56}},
                             1);
        batch_b = add_record("batches", 1,
                             {{"item_id", item}, {"batch_no", "TB-1"}, {"expiry_date", "2031-01-31"}, {"quantity", 100},
                              {"mrp", 56}, {"sale_rate", 56}},
                             1);
        customer = add_record("customers", 1, {{"name", "Ravi Kumar"}, {"loyalty_points", 300}, {"is_active", true}});
    }

    double quantity_of(int64_t batch) {
        return store().read([&](Db& db) {
            auto s = db.prepare("SELECT json_extract(body, '$.quantity') FROM records WHERE id = ?");
            s.bind(1, batch);
            s.step();
            return s.real(0);
        });
    }
    double points() {
        return store().read([&](Db& db) {
            auto s = db.prepare("SELECT json_extract(body, '$.loyalty_points') FROM records WHERE id = ?");
            s.bind(1, customer);
            s.step();
            return s.real(0);
        });
    }
};

inline std::string uuid_of(int n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08x-0000-4000-8000-%012d", n, n);
    return buf;
}

inline json line(int64_t item, int64_t batch, double quantity, double rate = 56) {
    return {{"item_id", item}, {"batch_id", batch}, {"quantity", quantity}, {"free_qty", 0}, {"rate", rate},
            {"discount_percent", 0}};
}

// A cash bill paid in full at the counter's totals.
inline json bill(const std::string& uuid, json items, double cash) {
    return {{"client_uuid", uuid},     {"sale_type", "retail"},  {"document_type", "invoice"},
            {"bill_date", "2027-01-15"}, {"customer_id", nullptr}, {"customer_name", "Walk in"},
            {"items", std::move(items)}, {"bill_discount", 0},      {"payments", json::array({{{"mode", "cash"}, {"amount", cash}, {"reference", nullptr}}})},
            {"notes", nullptr},         {"prescription_id", nullptr}};
}

// One way a bill goes wrong, and the field its refusal names.
struct BillChange {
    const char* name;
    std::function<void(json&)> change;
    std::string field;
};

// Each change, made to a cash bill of two units of batch B, is refused with 422 on its field.
inline void expect_refused_on_field(SalesShop& shop, Api& api, const std::vector<BillChange>& cases, int first_uuid) {
    int n = first_uuid;
    for (const BillChange& c : cases) {
        json b = bill(uuid_of(n++), json::array({line(shop.item, shop.batch_b, 2)}), 112);
        c.change(b);
        auto r = api.post("/sales", b);
        EXPECT_EQ(r.status, 422) << c.name << ": " << r.body.dump();
        EXPECT_TRUE(r.body["errors"].contains(c.field)) << c.name << ": " << r.body.dump();
    }
}

}  // namespace devserver::testing
