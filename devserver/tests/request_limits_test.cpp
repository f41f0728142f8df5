// What one request may hold, whatever route it reaches: nesting depth and control characters
// in the query. Each refusal is an answer; the server keeps serving.
#include <httplib.h>

#include <gtest/gtest.h>

#include "api_fixture.h"

using namespace devserver;
using namespace devserver::testing;

namespace {

// `levels` arrays, one inside the other, around `core`.
std::string nested(size_t levels, const std::string& core = "1") {
    return std::string(levels, '[') + core + std::string(levels, ']');
}

bool pings(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    auto r = client.Get("/api/v1/lan/ping");
    return r && r->status == 200;
}

class RequestLimits : public ::testing::Test {
protected:
    static inline std::unique_ptr<DemoShop> shop;
    static void SetUpTestSuite() { shop = std::make_unique<DemoShop>(); }
    static void TearDownTestSuite() { shop.reset(); }
};

}  // namespace

TEST_F(RequestLimits, BodiesNestedTooDeeplyAreRefusedBeforeTheyAreRead) {
    Api admin = shop->signed_in("admin@example.com");
    struct Case {
        const char* name;
        std::string path, body;
    };
    const Case cases[] = {
        {"print job payload 75,000 deep", "/print-jobs",
         R"({"kind":"bill","title":"t","total_units":1,"payload":{"x":)" + nested(75000) + "}}"},
        {"sale items 5,000 deep", "/sales", R"({"client_uuid":"00000001-0000-4000-8000-000000000001","items":)" + nested(5000) + "}"},
        {"item name 65 deep", "/items", R"({"gst_rate":5,"name":)" + nested(65) + "}"},
        {"objects 65 deep", "/customers", std::string(65, '{').substr(1) + R"("a":{"b":1})" + std::string(64, '}')},
        {"deep and not even closed", "/sales/sync", R"({"sales":)" + std::string(100000, '[')},
    };
    for (const Case& c : cases) {
        const Reply r = admin.send("POST", c.path, c.body);
        EXPECT_EQ(r.status, 400) << c.name << ": " << r.body.dump().substr(0, 200);
        EXPECT_EQ(r.body["message"], "The request is nested too deeply.") << c.name;
    }
    EXPECT_TRUE(pings(shop->port()));

    // 64 levels are read as usual (and here refused for what they hold); brackets in text
    // do not count.
    const Reply at_limit = admin.send("POST", "/sales", R"({"client_uuid":"00000001-0000-4000-8000-000000000001","items":)" + nested(63) + "}");
    EXPECT_EQ(at_limit.status, 422) << at_limit.body.dump();
    const Reply in_text = admin.post("/print-jobs", {{"kind", "bill"}, {"title", std::string(200, '[')}, {"total_units", 1},
                                                     {"payload", {{"text", nested(1000)}}}});
    EXPECT_EQ(in_text.status, 201) << in_text.body.dump().substr(0, 200);
}

TEST_F(RequestLimits, AMultipartJsonFieldNestedTooDeeplyIsRefused) {
    Api cashier = shop->signed_in("cashier@example.com");
    httplib::MultipartFormDataItems parts = {{"prescription_date", "2027-01-15", "", ""},
                                             {"medicines", nested(80000, R"({"name":"x"})"), "", ""}};
    const Reply r = Api::wrap(cashier.http.Post("/api/v1/prescriptions", cashier.headers(), parts));
    EXPECT_EQ(r.status, 400) << r.body.dump().substr(0, 200);
    EXPECT_EQ(r.body["message"], "The request is nested too deeply.");
    EXPECT_TRUE(pings(shop->port()));
}
