#pragma once

// The demo shop with one item in two batches and a customer, and the bills the counter sends.
#include <cstdio>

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

}  // namespace devserver::testing
