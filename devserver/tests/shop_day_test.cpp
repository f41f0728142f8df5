// The shop's day: every date a rule takes from "now" is the calendar day in the shop's
// time zone, never the UTC day.
#include <gtest/gtest.h>

#include <ctime>

#include "clock.h"
#include "stock_support.h"

namespace shop_day_test {

using namespace devserver;
using namespace devserver::testing;

// Seconds since the epoch of a UTC time "yyyy-mm-ddThh:mm:ss".
int64_t utc(const std::string& text) {
    std::tm tm{};
    if (!strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &tm)) throw std::runtime_error("bad time " + text);
    return static_cast<int64_t>(timegm(&tm));
}

TEST(ShopDay, TheDayIsTheCalendarDayInTheShopsZone) {
    struct Case {
        const char* zone;
        const char* at;
        const char* day;
    };
    for (const Case& c : std::vector<Case>{
             {"Asia/Kolkata", "2027-01-15T23:30:00", "2027-01-16"},
             {"UTC", "2027-01-15T23:30:00", "2027-01-15"},
             {"Asia/Kolkata", "2027-03-31T18:29:59", "2027-03-31"},
             {"Asia/Kolkata", "2027-03-31T18:30:00", "2027-04-01"},
             {"America/New_York", "2027-07-01T03:00:00", "2027-06-30"},  // summer time, 4 hours behind
             {"America/New_York", "2027-01-01T04:30:00", "2026-12-31"},  // winter time, 5 hours behind
             {"Asia/Kathmandu", "2027-01-15T18:14:00", "2027-01-15"},
             {"Asia/Kathmandu", "2027-01-15T18:15:00", "2027-01-16"},
         }) {
        const auto zone = TimeZone::named(c.zone);
        ASSERT_TRUE(zone) << c.zone;
        const Clock clock = Clock([] { return int64_t{0}; }).in_zone(zone);
        EXPECT_EQ(clock.date_at(utc(c.at)), c.day) << c.zone << " " << c.at;
        EXPECT_EQ(clock.at(utc(c.at)).today, c.day);
    }
    EXPECT_FALSE(TimeZone::named("Nowhere/Atlantis"));
    EXPECT_FALSE(TimeZone::named("../../../etc/passwd"));
    EXPECT_TRUE(TimeZone::local());
}

TEST(ShopDay, CalendarArithmetic) {
    EXPECT_EQ(add_days("2026-12-31", 1), "2027-01-01");
    EXPECT_EQ(add_days("2027-03-01", -1), "2027-02-28");
    EXPECT_EQ(add_days("2028-03-01", -1), "2028-02-29");
    EXPECT_EQ(add_days("2027-01-15", -89), "2026-10-18");
    EXPECT_EQ(month_end("2028-02-10"), "2028-02-29");
    EXPECT_EQ(month_end("2027-12-01"), "2027-12-31");
    for (const std::string bad : {"", "2027-13-01", "2027-02-30", "15/01/2027", "2027-01-15T10:00"}) {
        EXPECT_EQ(add_days(bad, 1), "") << bad;
        EXPECT_EQ(month_end(bad), "") << bad;
    }
}

// Three bills at fixed instants: the bill date, the invoice year, the financial-year reset
// of the bill number and the schemes valid "today" follow the shop's zone.
TEST(ShopDay, BillsTakeTheShopsDayForDateInvoiceYearAndBillNumberYear) {
    struct Expected {
        const char* zone;
        std::vector<std::string> dates, invoices, bill_nos;
        bool april_scheme_active;
    };
    const std::vector<int64_t> instants = {utc("2026-12-31T23:30:00"), utc("2027-03-31T18:00:00"),
                                           utc("2027-03-31T19:00:00")};
    for (const Expected& e : std::vector<Expected>{
             {"Asia/Kolkata",
              {"2027-01-01", "2027-03-31", "2027-04-01"},
              {"SALE-2027-000001", "SALE-2027-000002", "SALE-2027-000003"},
              {"000006", "000007", "000001"},  // the seed's three sample bills and two credit bills first
              true},
             {"UTC",
              {"2026-12-31", "2027-03-31", "2027-03-31"},
              {"SALE-2026-000003", "SALE-2027-000001", "SALE-2027-000002"},  // after the seed's credit bills
              {"000006", "000007", "000008"},
              false},
         }) {
        SCOPED_TRACE(e.zone);
        DemoShop shop([&](Options& o) { o.tz = e.zone; }, instants[0]);
        shop.store().write([](Db& db) {
            db.exec("UPDATE companies SET settings = json_set(settings, '$.bill_no_reset', 'financial_year') WHERE id = 1");
        });
        const int64_t april = shop.add_record("schemes", 1,
                                              {{"name", "April offer"}, {"type", "bill"}, {"from_date", "2027-04-01"},
                                               {"to_date", "2027-04-30"}, {"is_active", true}});
        const SeededBatch batch = seeded_batch(shop, "B01A");
        for (size_t i = 0; i < instants.size(); ++i) {
            *shop.now = instants[i];
            Api api = shop.signed_in("admin@example.com");  // sessions end over months
            const Reply r = api.post("/sales", paracip_bill(test_uuid(static_cast<int>(i) + 1), {{batch, 1}}));
            ASSERT_EQ(r.status, 201) << r.body.dump();
            EXPECT_EQ(r.body["data"]["bill_date"], e.dates[i]);
            EXPECT_EQ(r.body["data"]["invoice_no"], e.invoices[i]);
            EXPECT_EQ(r.body["data"]["bill_no"], e.bill_nos[i]);
        }
        const Reply active = shop.signed_in("admin@example.com").get("/schemes/active");
        ASSERT_EQ(active.status, 200) << active.body.dump();
        bool listed = false;
        for (const json& s : active.body["data"]) listed = listed || s["id"] == april;
        EXPECT_EQ(listed, e.april_scheme_active);
    }
}

// The seed dates its financial years and expiries from the shop's day too.
TEST(ShopDay, TheSeedFollowsTheShopsDay) {
    DemoShop shop([](Options& o) { o.tz = "Asia/Kolkata"; }, utc("2027-03-31T23:30:00"));
    EXPECT_EQ(shop.shop_now().today, "2027-04-01");
    Api api = shop.signed_in("admin@example.com");
    const Reply me = api.get("/auth/me");
    ASSERT_EQ(me.status, 200) << me.body.dump();
    EXPECT_EQ(me.body["financial_year"]["start_date"], "2027-04-01");
    EXPECT_EQ(me.body["financial_year"]["name"], "2027-28");
}

}  // namespace shop_day_test
