// Notifications are the user's own; announcements are read by every user; the help page
// is served before the page's fallback.
#include <gtest/gtest.h>

#include <httplib.h>

#include "api_fixture.h"

namespace notifications_test {

using namespace devserver;
using namespace devserver::testing;

// Uses its own shop, because the counts rest on the seed: three unread notifications for the admin
// and none for the cashier.
TEST(Notifications, OwnNewestFirstMarkedReadOneByOneOrAll) {
    DemoShop shop;
    Api admin = shop.signed_in("admin@example.com");
    Api cashier = shop.signed_in("cashier@example.com");

    const json list = admin.get("/notifications?per_page=20").body["data"];
    ASSERT_EQ(list.size(), 3u);
    // The times are compared as text, and equal ones are allowed.
    EXPECT_GE(list[0]["created_at"].get<std::string>(), list[1]["created_at"].get<std::string>()) << "newest first";
    for (const auto& n : list) {
        EXPECT_TRUE(n["read_at"].is_null());
        for (const char* member : {"id", "title", "body", "type", "created_at"}) EXPECT_TRUE(n.contains(member)) << member;
    }
    EXPECT_EQ(admin.get("/notifications?per_page=2").body["data"].size(), 2u);
    EXPECT_TRUE(cashier.get("/notifications").body["data"].empty());

    // Another user's notification is not there for them, read or not.
    const std::string first = "/notifications/" + list[0]["id"].dump() + "/read";
    EXPECT_EQ(cashier.post(first).status, 404);
    // Succeeds although the cashier has nothing to mark, and must not touch the admin's rows,
    // which the next line checks.
    EXPECT_EQ(cashier.post("/notifications/read-all").status, 200);
    EXPECT_TRUE(admin.get("/notifications").body["data"][0]["read_at"].is_null());

    ASSERT_EQ(admin.post(first).status, 200);
    ASSERT_EQ(admin.post(first).status, 200) << "reading twice is no error";
    int unread = 0;
    const json after = admin.get("/notifications").body["data"];
    for (const auto& n : after) unread += n["read_at"].is_null() ? 1 : 0;
    // Of the three, one was marked, and marking it again changed nothing more: 3 - 1 = 2.
    EXPECT_EQ(unread, 2) << after.dump();
    ASSERT_EQ(admin.post("/notifications/read-all").status, 200);
    const json all_read = admin.get("/notifications").body["data"];
    for (const auto& n : all_read) EXPECT_TRUE(n["read_at"].is_string());
    EXPECT_EQ(admin.post("/notifications/999999/read").status, 404);

    // Sizes out of range are refused, not cut to the nearest limit: 0 and 101 fail, while 2 and 20
    // work above.
    for (const char* bad : {"0", "101", "x", "-1"}) EXPECT_EQ(admin.get(std::string("/notifications?per_page=") + bad).status, 422) << bad;
}

// Announcements need a signed-in user but no ownership, while the help page is fetched without
// signing in.
TEST(Notifications, AnnouncementsAndTheHelpPage) {
    DemoShop shop;
    Api reader = shop.signed_in("reader@example.com");
    const json list = reader.get("/announcements").body["data"];
    ASSERT_EQ(list.size(), 2u);
    for (const auto& a : list) {
        EXPECT_TRUE(a["id"].is_number_integer());
        EXPECT_TRUE(a["title"].is_string());
        EXPECT_NE(std::string("info success warning danger").find(a["level"].get<std::string>()), std::string::npos);
    }
    // A client that never signed in gets 401.
    EXPECT_EQ(Api(shop.port()).get("/announcements").status, 401);

    // A plain HTTP client, since the answer is an HTML page and not JSON.
    httplib::Client http("127.0.0.1", shop.port());
    auto page = http.Get("/docs");
    // The result is empty when the connection fails, so this must stop the test before the page is
    // read.
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->get_header_value("Content-Type").find("text/html"), std::string::npos);
    EXPECT_NE(page->body.find("Quillmere help"), std::string::npos);
}

}  // namespace notifications_test
