// The generic collection routes on the demo shop: paging, search, sort, filters,
// partial updates, embeds, field rights, companies and branches, and who may do what.
#include <gtest/gtest.h>

#include "api_fixture.h"

namespace collections_test {

using namespace devserver;
using namespace devserver::testing;

// The tests of this suite share one shop, which saves starting a server for each. What one test
// writes is seen by the next: the lists count on six customers, so a test that adds one must
// remove it again.
class Collections : public ::testing::Test {
protected:
    static inline std::unique_ptr<DemoShop> shop;
    // Filled in by SetUpTestSuite; 0 until then.
    static inline int64_t other_company = 0, other_customer = 0, second_branch = 0;

    // Adds two customers to the four of the seed, then the branch, company and users that the
    // tests refer to by address. An ASSERT stops the setup at the first customer that cannot be
    // created.
    static void SetUpTestSuite() {
        shop = std::make_unique<DemoShop>();
        Api admin = shop->signed_in("admin@example.com");
        // The names of this customer and the next contain % and _, the wildcards of SQL LIKE, so
        // that searches can show they are matched as plain characters.
        ASSERT_EQ(admin.post("/customers", {{"name", "Percent 100% Pharma"}, {"code", "C005"}, {"city", "Nashik"},
                                            {"type", "corporate"}}).status, 201);
        // The one inactive customer, which gives the filter on active something to tell apart.
        ASSERT_EQ(admin.post("/customers", {{"name", "Under_score Stores"}, {"code", "C006"}, {"city", "Pune"},
                                            {"type", "retail"}, {"is_active", false}}).status, 201);
        second_branch = shop->add_record("branches", 1, {{"name", "Second Branch"}, {"code", "SEC"}});
        other_company = shop->add_company("other");
        // Belongs to the other company. It must not appear in lists or counts, nor be reachable by
        // its id.
        other_customer = shop->add_record("customers", other_company, {{"name", "Foreign Customer"}});
        shop->add_user("nobody@example.com", {});
        // This user and the next differ in patients.medical alone. Both may edit patients, so a
        // difference in what they see or write comes from that right.
        shop->add_user("nurse@example.com", {"patients.view", "masters.manage"});
        shop->add_user("medic@example.com", {"patients.view", "patients.medical", "masters.manage"});
        // Holds the wildcard right with masters.manage explicitly denied, to show that a denial
        // outweighs "*".
        shop->add_user("limited-admin@example.com", {"*"}, 1, 1, {{"masters.manage", false}});
    }
    static void TearDownTestSuite() { shop.reset(); }

    // Keeps the order of the rows, so comparing the result with a list of names checks the sorting
    // as well as the selection.
    static std::vector<std::string> names(const Reply& r) {
        std::vector<std::string> out;
        for (const auto& row : r.body["data"]) out.push_back(row["name"]);
        return out;
    }
};

// Sends one query per case and compares the names on the page, the total and the last page. It
// needs exactly the six customers from the setup.
TEST_F(Collections, ListsPageSearchSortAndFilter) {
    Api api = shop->signed_in("cashier@example.com");
    // `names` is the content of the requested page, while `total` counts the matches on all pages.
    // `last_page` is 1 even when nothing matches.
    struct Case {
        std::string query;
        std::vector<std::string> names;
        int64_t total;
        int64_t last_page;
    };
    const std::string all_by_name[] = {"City Care Hospital", "Meera Kulkarni", "Percent 100% Pharma",
                                       "Rahul Deshmukh", "Under_score Stores", "Walk-in Regular"};
    const std::vector<std::string> all(std::begin(all_by_name), std::end(all_by_name));
    // Values of one filter widen the result, whether joined by commas or repeated with brackets;
    // different filters narrow it. Six rows at 4 a page give 2 pages, and page 9 is an empty list,
    // not an error. The dates from and to are both inclusive. As a wildcard, the search for % or _
    // would return all six.
    const Case cases[] = {
        {"", all, 6, 1},
        {"?search=", all, 6, 1},
        {"?search=meera", {"Meera Kulkarni"}, 1, 1},
        {"?search=KULK", {"Meera Kulkarni"}, 1, 1},
        {"?search=9800000004", {"Rahul Deshmukh"}, 1, 1},
        {"?search=%25", {"Percent 100% Pharma"}, 1, 1},
        {"?search=_", {"Under_score Stores"}, 1, 1},
        {"?search=nothing-like-this", {}, 0, 1},
        {"?sort=name&dir=desc", std::vector<std::string>(all.rbegin(), all.rend()), 6, 1},
        {"?sort=code&dir=desc&per_page=3",
         {"Under_score Stores", "Percent 100% Pharma", "Rahul Deshmukh"}, 6, 2},
        {"?sort=code&dir=asc&per_page=2&page=2", {"City Care Hospital", "Rahul Deshmukh"}, 6, 3},
        {"?type=retail", {"Meera Kulkarni", "Under_score Stores", "Walk-in Regular"}, 3, 1},
        {"?type=retail,credit", {"Meera Kulkarni", "Rahul Deshmukh", "Under_score Stores", "Walk-in Regular"}, 4, 1},
        {"?type%5B%5D=hospital&type%5B%5D=corporate", {"City Care Hospital", "Percent 100% Pharma"}, 2, 1},
        {"?active=0", {"Under_score Stores"}, 1, 1},
        {"?active=1&city=Pune&type=retail", {"Meera Kulkarni", "Walk-in Regular"}, 2, 1},
        {"?from=2027-01-15&to=2027-01-15", all, 6, 1},
        {"?from=2027-01-16", {}, 0, 1},
        {"?to=2027-01-14", {}, 0, 1},
        {"?per_page=4&page=2", {"Under_score Stores", "Walk-in Regular"}, 6, 2},
        {"?per_page=4&page=9", {}, 6, 2},
        {"?per_page=1", {"City Care Hospital"}, 6, 6},
        {"?per_page=1&page=6", {"Walk-in Regular"}, 6, 6},
        {"?with_catalog=1&per_page=500", all, 6, 1},
    };
    for (const auto& c : cases) {
        const Reply r = api.get("/customers" + c.query);
        // Ends the test on a failed request, because an error reply has no rows for names() to
        // read.
        ASSERT_EQ(r.status, 200) << c.query << " " << r.body.dump();
        EXPECT_EQ(names(r), c.names) << c.query;
        EXPECT_EQ(r.body["total"], c.total) << c.query;
        EXPECT_EQ(r.body["last_page"], c.last_page) << c.query;
    }
}

TEST_F(Collections, BadListParametersAre422UnderTheirNameAndChangeNothing) {
    Api api = shop->signed_in("admin@example.com");
    // A sort key has to be a known field as a whole, so text with SQL appended is refused like a
    // wrong name. per_page ends at 500, which the list test accepts, and 1e2 is not plain digits.
    // Unknown parameters are refused, not ignored, and company_id cannot be chosen by the caller.
    const std::pair<std::string, std::string> cases[] = {
        {"?sort=name;drop%20table%20records", "sort"}, {"?sort=password_hash", "sort"}, {"?dir=up", "dir"},
        {"?page=0", "page"},     {"?page=x", "page"},         {"?per_page=501", "per_page"},
        {"?per_page=0", "per_page"}, {"?per_page=1e2", "per_page"}, {"?colour=red", "colour"},
        {"?from=2027-1-5", "from"}, {"?to=yesterday", "to"},    {"?active=maybe", "active"},
        {"?name=x", "name"},       {"?type%5B%5D=retail&company_id=2", "company_id"},
    };
    for (const auto& [query, field] : cases) {
        const Reply r = api.get("/customers" + query);
        EXPECT_EQ(r.status, 422) << query;
        EXPECT_TRUE(r.body["errors"].contains(field)) << query << " " << r.body.dump();
        EXPECT_TRUE(r.body["message"].is_string()) << query;
    }
    // The refused requests, the one with SQL in its sort key included, have left the six customers
    // in place.
    EXPECT_EQ(api.get("/customers").body["total"], 6);
    EXPECT_EQ(api.get("/inventory/batches?item_id=abc").status, 422);
}

// Follows one supplier from creation to deletion. The refused updates in between must leave the
// values of the last good one.
TEST_F(Collections, PutIsPartialAndServerOwnedMembersStayTheServers) {
    Api api = shop->signed_in("store@example.com");
    // Sends a balance and an id on purpose. The request succeeds and both are ignored, as the
    // checks below show.
    Reply made = api.post("/suppliers", {{"name", "Partial Traders"}, {"phone", "111"}, {"city", "Pune"},
                                         {"balance", 999}, {"id", 5}});
    ASSERT_EQ(made.status, 201) << made.body.dump();
    const int64_t id = made.body["data"]["id"];
    EXPECT_NE(id, 5);
    EXPECT_EQ(made.body["data"]["balance"], 0.0) << "the ledger's balance, not the one sent";
    EXPECT_EQ(made.body["data"]["lead_time_days"], 1) << "defaults of a new record";

    // Three members with three outcomes: null clears the city, the phone is replaced, and
    // created_at is dropped without an error because the server owns it.
    Reply put = api.put("/suppliers/" + std::to_string(id), {{"city", nullptr}, {"phone", "222"}, {"created_at", "x"}});
    ASSERT_EQ(put.status, 200) << put.body.dump();
    EXPECT_EQ(put.body["data"]["name"], "Partial Traders") << "absent members are kept";
    EXPECT_EQ(put.body["data"]["phone"], "222");
    EXPECT_TRUE(put.body["data"]["city"].is_null()) << "null clears";
    EXPECT_NE(put.body["data"]["created_at"], "x");

    // Null clears an optional member such as city but is refused for the name, which is required.
    // Values are not converted: "yes" is no boolean, and 1.5 is no whole number of days.
    for (const auto& [body, field] : std::vector<std::pair<json, std::string>>{
             {{{"name", "  "}}, "name"}, {{{"name", nullptr}}, "name"}, {{{"credit_limit", "lots"}}, "credit_limit"},
             {{{"is_active", "yes"}}, "is_active"}, {{{"credit_days", 1.5}}, "credit_days"}}) {
        Reply bad = api.put("/suppliers/" + std::to_string(id), body);
        EXPECT_EQ(bad.status, 422) << body.dump();
        EXPECT_TRUE(bad.body["errors"].contains(field)) << bad.body.dump();
    }
    // Still the phone of the accepted update, so the refused ones wrote nothing.
    EXPECT_EQ(api.get("/suppliers/" + std::to_string(id)).body["data"]["phone"], "222");
    EXPECT_EQ(api.post("/suppliers", {{"phone", "1"}}).body["errors"].contains("name"), true);
    // Text that is not JSON gives 400. Valid JSON that is not an object, such as the array below,
    // gives 422.
    EXPECT_EQ(api.send("POST", "/suppliers", "{\"name\": ").status, 400);
    EXPECT_EQ(api.send("POST", "/suppliers", "[1,2]").status, 422);

    EXPECT_EQ(api.del("/suppliers/" + std::to_string(id)).status, 200);
    EXPECT_EQ(api.get("/suppliers/" + std::to_string(id)).status, 404);
    // A deleted supplier is gone for a second deletion too, which answers 404 and not success.
    EXPECT_EQ(api.del("/suppliers/" + std::to_string(id)).status, 404);
}

TEST_F(Collections, EmbedsComputedStockAndReferences) {
    Api api = shop->signed_in("store@example.com");
    Reply items = api.get("/items?search=Amoxil%20500");
    ASSERT_EQ(items.body["total"], 1);
    const json item = items.body["data"][0];
    EXPECT_EQ(item["manufacturer"]["name"], "Cipla Labs");
    EXPECT_EQ(item["manufacturer"]["id"], item["manufacturer_id"]);
    EXPECT_EQ(item["tax"]["name"], "GST 12%");
    EXPECT_EQ(item["generic"]["name"], "Amoxicillin");

    // Includes empty batches and asks for a large page, so that the sum below covers the item's
    // batches and can be compared with its stock.
    Reply batches = api.get("/inventory/batches?include_empty=1&per_page=200&item_id=" + item["id"].dump());
    double sum = 0;
    std::string last_expiry;
    for (const auto& b : batches.body["data"]) {
        sum += b["quantity"].get<double>();
        EXPECT_EQ(b["item"]["name"], "Amoxil 500 Capsule");
        // Dates in the form year-month-day sort the same as text and as dates, so comparing
        // strings is enough to check the order.
        EXPECT_GE(b["expiry_date"].get<std::string>(), last_expiry) << "earliest expiry first";
        last_expiry = b["expiry_date"];
    }
    EXPECT_EQ(item["stock"].get<double>(), sum);
    // The list and the single record must give the same computed stock.
    EXPECT_EQ(api.get("/items/" + item["id"].dump()).body["data"]["stock"], item["stock"]);
    const auto by_maker = api.get("/items?per_page=100&manufacturer_id=" + item["manufacturer_id"].dump());
    for (const auto& row : by_maker.body["data"]) EXPECT_EQ(row["manufacturer"]["name"], "Cipla Labs");
    // More than one row, so the check above has tested the embed on several items and not just on
    // the one already seen.
    EXPECT_GT(by_maker.body["total"], 1);

    const json foreign = shop->add_record("manufacturers", other_company, {{"name", "Foreign Maker"}});
    // Three ways for a reference to be wrong: a record that exists in another company, an id that
    // does not exist, and a number sent as text. The answer is the same, so a foreign record looks
    // like a missing one.
    for (const json& bad : {foreign, json(999999), json("3")}) {
        Reply r = api.post("/items", {{"name", "Bad ref"}, {"gst_rate", 5}, {"manufacturer_id", bad}});
        EXPECT_EQ(r.status, 422) << bad;
        EXPECT_TRUE(r.body["errors"].contains("manufacturer_id"));
    }
    Reply sorted = api.get("/items?sort=stock&dir=desc&per_page=2");
    ASSERT_EQ(sorted.status, 200);
    // Stock is computed, not a stored member of the item, yet it can be sorted by. Comparing the
    // first two rows is a light check of the descending order.
    EXPECT_GE(sorted.body["data"][0]["stock"].get<double>(), sorted.body["data"][1]["stock"].get<double>());
}

TEST_F(Collections, MedicalFieldsNeedTheirRight) {
    Api medic = shop->signed_in("medic@example.com");
    Api nurse = shop->signed_in("nurse@example.com");
    Reply made = medic.post("/patients", {{"name", "Kiran"}, {"allergies", "penicillin"}, {"dob", "1990-05-01"}});
    ASSERT_EQ(made.status, 201) << made.body.dump();
    const std::string path = "/patients/" + made.body["data"]["id"].dump();
    EXPECT_EQ(made.body["data"]["allergies"], "penicillin");

    // The field is left out, not sent as null, so a client can tell "not shown" from "none
    // recorded".
    EXPECT_FALSE(nurse.get(path).body["data"].contains("allergies"));
    const Reply listed = nurse.get("/patients?per_page=500");
    // Without at least one row the loop below would pass having checked nothing.
    ASSERT_FALSE(listed.body["data"].empty());
    for (const auto& row : listed.body["data"]) EXPECT_FALSE(row.contains("allergies"));
    // From someone with the right, the null would clear the allergies. Here the guarded members
    // are dropped and the rest is saved, so the request still succeeds.
    Reply edit = nurse.put(path, {{"name", "Kiran K"}, {"allergies", nullptr}, {"medical_notes", "x"}});
    ASSERT_EQ(edit.status, 200);
    EXPECT_FALSE(edit.body["data"].contains("allergies"));
    const json seen = medic.get(path).body["data"];
    EXPECT_EQ(seen["name"], "Kiran K");
    EXPECT_EQ(seen["allergies"], "penicillin") << "a guarded field is not written";
    // Read by the medic, who may see medical fields: the nurse's note is absent because it was not
    // stored, not because it is hidden.
    EXPECT_FALSE(seen.contains("medical_notes"));
    // Dates are accepted as year-month-day, as in the medic's request above; the form with slashes
    // is refused.
    EXPECT_EQ(nurse.post("/patients", {{"name", "P"}, {"dob", "05/01/1990"}}).status, 422);
}

TEST_F(Collections, OtherCompaniesAndBranches) {
    Api admin = shop->signed_in("admin@example.com");
    const std::string path = "/customers/" + std::to_string(other_customer);
    // Reading, changing and deleting give 404, the same answer as for an id that does not exist.
    EXPECT_EQ(admin.get(path).status, 404);
    EXPECT_EQ(admin.put(path, {{"name", "Mine now"}}).status, 404);
    EXPECT_EQ(admin.del(path).status, 404);
    EXPECT_EQ(admin.get("/customers?search=Foreign").body["total"], 0);
    // Twenty digits do not fit a 64-bit integer. The id is treated as not found instead of
    // wrapping round to another record or causing a server error.
    EXPECT_EQ(admin.get("/customers/99999999999999999999").status, 404);

    // Sent with the requests that follow from this client, moving the administrator to the second
    // branch of the same company.
    admin.extra = {{"X-Branch-Id", std::to_string(second_branch)}};
    EXPECT_EQ(admin.get("/customers").status, 200);
    const json me = admin.get("/auth/me").body;
    EXPECT_EQ(me["branch"]["id"], second_branch);
    EXPECT_EQ(admin.get("/inventory/batches").body["total"], 0) << "batches belong to their branch";

    // The cashier may not switch branch. A real branch, an unknown one and a value that is no
    // number get the same 403, so the answer does not show which branches exist.
    Api cashier = shop->signed_in("cashier@example.com");
    for (const std::string& b : {std::to_string(second_branch), std::string("999"), std::string("x")}) {
        cashier.extra = {{"X-Branch-Id", b}};
        EXPECT_EQ(cashier.get("/customers").status, 403) << b;
    }
    Api tokenless(shop->port());
    // The bad branch does not block the open ping route, and on a guarded route the missing token
    // is reported first, as 401 and not 403.
    tokenless.extra = {{"X-Branch-Id", "999"}};
    EXPECT_EQ(tokenless.get("/lan/ping").status, 200);
    EXPECT_EQ(tokenless.get("/customers").status, 401);
}

// One row for each person, method and path with the expected status. Rows run in order on the
// shared shop, and those expecting 201 do create records, so they use collections whose totals no
// other test counts.
TEST_F(Collections, RightsTable) {
    struct Case {
        std::string who;  // "" = no token
        std::string method, path;
        int status;
    };
    // An existing customer, so a 403 on the single-record paths comes from the rights and cannot
    // be a missing record. The DELETE row is refused as well, so the customer remains.
    const std::string customer = "/customers/" + shop->signed_in("admin@example.com").get("/customers").body["data"][0]["id"].dump();
    // 401 means no token, 403 a missing right. Batches cannot be created directly, so the store
    // user gets 404 there despite being able to read other stock data. The limited administrator
    // keeps reading customers and the security policy and loses just the writing of masters.
    const Case cases[] = {
        {"", "GET", "/customers", 401},
        {"", "GET", "/auth/me", 401},
        {"", "GET", "/lan/ping", 200},
        {"cashier@example.com", "GET", "/customers", 200},
        {"cashier@example.com", "GET", customer, 200},
        {"cashier@example.com", "POST", "/customers", 403},
        {"cashier@example.com", "PUT", customer, 403},
        {"cashier@example.com", "DELETE", customer, 403},
        {"cashier@example.com", "GET", "/items", 200},
        {"cashier@example.com", "GET", "/inventory/batches", 200},
        {"cashier@example.com", "GET", "/doctors", 200},
        {"cashier@example.com", "GET", "/branches", 200},
        {"cashier@example.com", "GET", "/suppliers", 403},
        {"cashier@example.com", "GET", "/manufacturers", 403},
        {"cashier@example.com", "GET", "/security-policy", 403},
        {"store@example.com", "GET", "/suppliers", 200},
        {"store@example.com", "GET", "/manufacturers", 200},
        {"store@example.com", "POST", "/generics", 201},
        {"store@example.com", "GET", "/patients", 403},
        {"store@example.com", "POST", "/branches", 403},
        {"store@example.com", "POST", "/inventory/batches", 404},
        {"nobody@example.com", "GET", "/customers", 403},
        {"nobody@example.com", "GET", "/branches", 200},
        {"nobody@example.com", "GET", "/auth/me", 200},
        {"admin@example.com", "GET", "/security-policy", 200},
        {"admin@example.com", "POST", "/taxes", 201},
        {"limited-admin@example.com", "GET", "/customers", 200},
        {"limited-admin@example.com", "POST", "/customers", 403},
        {"limited-admin@example.com", "GET", "/security-policy", 200},
    };
    // Clients are kept by user name, so each person signs in once however many rows they have.
    std::map<std::string, std::unique_ptr<Api>> apis;
    for (const auto& c : cases) {
        auto& api = apis[c.who];
        if (!api) {
            api = std::make_unique<Api>(shop->port());
            if (!c.who.empty()) {
                ASSERT_EQ(api->login(c.who, shop->password).status, 200) << c.who;
            }
        }
        // One body serves all rows: the name satisfies the collections that are written to, and
        // the rate is there for taxes.
        const json body = {{"name", "Rights " + c.who}, {"rate", 5}};
        const Reply r = api->send(c.method, c.path, body.dump());
        EXPECT_EQ(r.status, c.status) << c.who << " " << c.method << " " << c.path << " " << r.body.dump();
        if (r.status >= 400) {
            EXPECT_TRUE(r.body["message"].is_string()) << c.path;
        }
    }
    // The wildcard is answered as a list of single rights with the denied one taken out. "*"
    // itself must be absent, since a client reading it would assume masters.manage too;
    // sales.create shows that the other rights survived.
    const json perms = apis["limited-admin@example.com"]->get("/auth/me").body["permissions"];
    EXPECT_EQ(std::find(perms.begin(), perms.end(), "*"), perms.end());
    EXPECT_EQ(std::find(perms.begin(), perms.end(), "masters.manage"), perms.end());
    EXPECT_NE(std::find(perms.begin(), perms.end(), "sales.create"), perms.end());
}

}  // namespace collections_test
