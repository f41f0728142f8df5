// The search palette's endpoint: each group as the user's rights allow, the text taken
// literally, and the refusals of a text too short or too long.
#include <gtest/gtest.h>

#include <httplib.h>

#include "api_fixture.h"

namespace search_test {

using namespace devserver;
using namespace devserver::testing;

// Holds one demo shop for all the search tests, created before the first and released after the
// last. The tests share it because they sign in and search but add no records. Each signs in as a
// user with different rights, sends text through search() and reads the groups of hits, often
// reduced to their labels.
class Search : public ::testing::Test {
protected:
    static inline std::unique_ptr<DemoShop> shop;

    static void SetUpTestSuite() {
        shop = std::make_unique<DemoShop>();
        shop->add_user("masters-only@example.com", {"masters.view"});
        // This right opens none of the six groups, so the user can sign in and still find nothing.
        shop->add_user("nobody@example.com", {"shifts.manage"});
        // Names that hold the LIKE wildcards.
        shop->add_record("customers", 1, {{"name", "Sale 50% Traders"}, {"phone", "9811111111"}, {"is_active", true}});
        // The decoy for "50%": as a LIKE pattern that text would match both names, taken literally
        // just the first.
        shop->add_record("customers", 1, {{"name", "Sale 500 Traders"}, {"phone", "9822222222"}, {"is_active", true}});
    }
    static void TearDownTestSuite() { shop.reset(); }

    // The text goes in as a parameter, so httplib encodes percent signs, spaces and non-ASCII
    // bytes. Written straight into the path, "50%" would be a broken escape.
    static Reply search(Api& api, const std::string& q) {
        return Api::wrap(api.http.Get("/api/v1/search", httplib::Params{{"q", q}}, api.headers()));
    }
    static std::vector<std::string> labels(const json& group) {
        std::vector<std::string> out;
        for (const auto& hit : group) out.push_back(hit["label"]);
        return out;
    }
};

// Each case looks for its label anywhere in the group, so the order of hits is left open. A hit
// carries the item's name even when its code or a barcode matched.
TEST_F(Search, FindsEachGroupByItsFields) {
    Api admin = shop->signed_in("admin@example.com");
    struct Case {
        std::string q, group, label;
    } cases[] = {
        {"paracip", "items", "Paracip 500 Tablet"},      // name through the trigram index
        {"I003", "items", "Feverex Syrup 60ml"},          // item code
        {"8901000000020", "items", "Feverex Syrup 60ml"},  // a batch barcode
        {"meera", "customers", "Meera Kulkarni"},
        {"9800000004", "customers", "Rahul Deshmukh"},  // phone
        {"deccan", "suppliers", "Deccan Surgicals"},
        {"priya", "doctors", "Dr. Priya Nair"},
        {"INV-0000", "sales", "INV-000001"},
        {"PPD/44", "purchases", "PPD/4410"},
    };
    for (const Case& c : cases) {
        const Reply r = search(admin, c.q);
        ASSERT_EQ(r.status, 200) << c.q << r.body.dump();
        const json& data = r.body["data"];
        // All six groups must be present as arrays, empty ones included, so a caller can loop over
        // them without checking.
        for (const char* group : {"items", "customers", "suppliers", "doctors", "sales", "purchases"})
            ASSERT_TRUE(data[group].is_array()) << c.q << " " << group;
        const auto found = labels(data[c.group]);
        EXPECT_NE(std::find(found.begin(), found.end(), c.label), found.end()) << c.q << ": " << data.dump();
        for (const auto& hit : data[c.group]) {
            EXPECT_TRUE(hit["id"].is_number_integer());
            EXPECT_TRUE(hit["sub"].is_null() || hit["sub"].is_string());
        }
    }
    // At most eight a group.
    EXPECT_LE(search(admin, "ta").body["data"]["items"].size(), 8u);
    // Exactly eight shows that the limit is reached. The "ta" search above has two letters, too
    // few for a trigram, and must keep to the same limit.
    EXPECT_EQ(search(admin, "Tablet").body["data"]["items"].size(), 8u);
}

// A group the user may not read comes back empty rather than failing the request. The same texts
// are tried by users with different rights: "PPD/44" finds a purchase for the store user and none
// for the cashier, and "INV-0" does the reverse for sales.
TEST_F(Search, GroupsFollowTheReadRights) {
    Api cashier = shop->signed_in("cashier@example.com");
    const json c = search(cashier, "pune").body["data"];
    EXPECT_TRUE(c["purchases"].empty()) << "a cashier may not read purchases";
    EXPECT_TRUE(c["suppliers"].empty()) << "nor suppliers";
    EXPECT_FALSE(search(cashier, "meera").body["data"]["customers"].empty());
    EXPECT_FALSE(search(cashier, "INV-0").body["data"]["sales"].empty());
    EXPECT_TRUE(search(cashier, "PPD/44").body["data"]["purchases"].empty());

    Api store = shop->signed_in("store@example.com");
    const json s = search(store, "PPD/44").body["data"];
    EXPECT_FALSE(s["purchases"].empty());
    EXPECT_TRUE(search(store, "INV-0").body["data"]["sales"].empty()) << "no sales.view";

    Api masters = shop->signed_in("masters-only@example.com");
    const json m = search(masters, "ra").body["data"];
    EXPECT_FALSE(m["items"].empty());
    EXPECT_FALSE(m["customers"].empty());
    EXPECT_TRUE(m["sales"].empty());
    EXPECT_TRUE(m["purchases"].empty());

    Api nobody = shop->signed_in("nobody@example.com");
    // This text finds an item for the admin, so the empty groups here come from the missing
    // rights.
    const json n = search(nobody, "paracip").body["data"];
    for (const char* group : {"items", "customers", "suppliers", "doctors", "sales", "purchases"})
        EXPECT_TRUE(n[group].empty()) << group;
}

TEST_F(Search, TextIsLiteralAndBounded) {
    Api admin = shop->signed_in("admin@example.com");
    EXPECT_EQ(labels(search(admin, "50%").body["data"]["customers"]), std::vector<std::string>{"Sale 50% Traders"});
    // Two characters are long enough to be searched. As wildcards, %% would match every name and
    // __ every name of two or more characters.
    EXPECT_TRUE(search(admin, "%%").body["data"]["customers"].empty());
    EXPECT_TRUE(search(admin, "__").body["data"]["customers"].empty());

    // " a " is three characters long but is refused like "x", so surrounding spaces do not count
    // towards the minimum. 101 is one past the maximum, and the 100 below is accepted.
    for (const std::string& q : std::vector<std::string>{"", " a ", "x", std::string(101, 'a')}) {
        const Reply r = search(admin, q);
        EXPECT_EQ(r.status, 422) << "'" << q << "'";
        EXPECT_TRUE(r.body["errors"].contains("q")) << r.body.dump();
    }
    EXPECT_EQ(search(admin, std::string(100, 'a')).status, 200);
    EXPECT_EQ(search(admin, "\xE0\xA4\x85\xE0\xA4\x86").status, 200) << "two characters of three bytes each";
    // A new Api has no token. The text itself is long enough, so the 401 is about the missing
    // sign-in.
    EXPECT_EQ(Api(shop->port()).get("/search?q=para").status, 401);
}

}  // namespace search_test
