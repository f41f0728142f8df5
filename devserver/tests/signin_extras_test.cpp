// A user's sign-in sessions for the users screen, and the company's keyboard overrides.
#include <gtest/gtest.h>

#include "api_fixture.h"

namespace signin_extras_test {

using namespace devserver;
using namespace devserver::testing;

TEST(SignInExtras, UserSessionsNeedTheUsersRightAndStayInTheCompany) {
    DemoShop shop;
    Api admin = shop.signed_in("admin");
    Api cashier = shop.signed_in("cashier");
    // The returned client is dropped but its session stays on the server, which is why the list
    // below holds two rows for the cashier.
    shop.signed_in("cashier");
    const int64_t cashier_id = shop.user_id("cashier@example.com");

    Reply rows = admin.get("/users/" + std::to_string(cashier_id) + "/sessions");
    ASSERT_EQ(rows.status, 200) << rows.body.dump();
    ASSERT_EQ(rows.body["data"].size(), 2u);
    // The mark for the current session refers to whoever asks, here the admin, and the token's
    // hash must never reach the client.
    for (const auto& row : rows.body["data"]) {
        EXPECT_EQ(row["current"], false) << "the admin's own session is not among the cashier's";
        EXPECT_EQ(row["kind"], "login");
        EXPECT_FALSE(row.contains("token_hash"));
    }

    // The id is the cashier's own, so even one's own sessions need the users right on this route.
    EXPECT_EQ(cashier.get("/users/" + std::to_string(cashier_id) + "/sessions").status, 403);
    EXPECT_EQ(admin.get("/users/999999/sessions").status, 404);

    const int64_t other = shop.add_company("second");
    shop.add_user("stranger@example.com", {"sales.view"}, other, 0);
    // The answer is the same 404 as for an id that does not exist, so it does not tell the admin
    // that the user is there.
    EXPECT_EQ(admin.get("/users/" + std::to_string(shop.user_id("stranger@example.com")) + "/sessions").status, 404)
        << "a user of another company is not visible";

    // Thirteen hours outlast the cashier's two sessions. The admin's first session is just as old,
    // so a new sign-in makes the request.
    shop.advance(13 * 3600);
    Api fresh = shop.signed_in("admin");
    EXPECT_EQ(fresh.get("/users/" + std::to_string(cashier_id) + "/sessions").body["data"].size(), 0u)
        << "expired sessions are left out";
}

TEST(SignInExtras, CompanyShortcutsPerProfile) {
    DemoShop shop;
    Api cashier = shop.signed_in("cashier");
    Reply none = cashier.get("/compatibility/shortcuts/quillmere");
    ASSERT_EQ(none.status, 200);
    // Comparing the whole body pins an empty object, neither null nor an error, for a profile with
    // no row.
    EXPECT_EQ(none.body, json({{"data", {{"overrides", json::object()}}}}));

    shop.store().write([&](Db& db) {
        db.prepare("INSERT INTO company_shortcuts(company_id, profile, overrides) VALUES (1, 'marg', ?)")
            .bind(1, std::string(R"({"newSale":"F2","print":null})"))
            .run();
    });
    Reply marg = cashier.get("/compatibility/shortcuts/marg");
    // The null has to come back as a null under its key; dropping the key would fail the
    // comparison.
    EXPECT_EQ(marg.body["data"]["overrides"], json({{"newSale", "F2"}, {"print", nullptr}}));
    EXPECT_EQ(cashier.get("/compatibility/shortcuts/quillmere").body["data"]["overrides"], json::object());

    const int64_t other = shop.add_company("second");
    shop.add_user("elsewhere@example.com", {"sales.view"}, other, 0);
    Api elsewhere = shop.signed_in("elsewhere@example.com");
    EXPECT_EQ(elsewhere.get("/compatibility/shortcuts/marg").body["data"]["overrides"], json::object())
        << "overrides belong to their company";

    EXPECT_EQ(Api(shop.port()).get("/compatibility/shortcuts/marg").status, 401);
    // The escape decodes to a space, and such a name gets 404, while a well-formed profile without
    // overrides answers 200 above.
    EXPECT_EQ(cashier.get("/compatibility/shortcuts/bad%20name").status, 404);
}

}  // namespace signin_extras_test
