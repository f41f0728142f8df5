// Counter shifts and closing the day: the cash a shift and a day should hold, counted once;
// the refusals; the lock on closed days and reopening the latest one.
#include <gtest/gtest.h>

#include <ctime>

#include "api_fixture.h"
#include "sales_support.h"

namespace shifts_test {

using namespace devserver;
using namespace devserver::testing;

// Turns a UTC time written as text into Unix seconds. timegm reads the fields as UTC, where mktime
// would apply the zone of the machine running the tests and shift every date below. Text that does
// not match throws, so a mistyped time cannot start a shop at a wrong moment.
int64_t utc(const std::string& text) {
    std::tm tm{};
    if (!strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &tm)) throw std::runtime_error("bad time " + text);
    return static_cast<int64_t>(timegm(&tm));
}

// The demo shop in India with one item stocked deep enough for every bill of a test.
struct CashShop : DemoShop {
    // Ids of the records the constructor creates; the bills and returns of the tests refer to
    // them.
    int64_t item = 0, batch = 0, customer = 0;
    // The base class starts the shop first, with its clock at `start` and its zone in India. Only
    // then can the records below be added, as they go into the running shop's store.
    explicit CashShop(int64_t start, const std::string& seed = "demo")
        : DemoShop([seed](Options& o) {
              o.tz = "Asia/Kolkata";
              o.seed = seed;
          },
                   start) {
        item = add_record("items", 1, {{"name", "Cashcillin 500"}, {"gst_rate", 12}, {"is_active", true}});
        batch = add_record("batches", 1,
                           {{"item_id", item}, {"batch_no", "CS-1"}, {"expiry_date", "2031-01-31"}, {"quantity", 1000},
                            {"mrp", 600}, {"sale_rate", 500}, {"cost", 300}},
                           1);
        customer = add_record("customers", 1, {{"name", "Ravi Kumar"}, {"is_active", true}});
    }

    // A bill of one unit at `rate` paid by these payments, dated today.
    json bill_of(int n, double rate, json payments, const std::string& type = "invoice") {
        // `n` becomes the bill's uuid, and the tests give every bill of a shop a new one.
        json b = bill(uuid_of(n), json::array({line(item, batch, 1, rate)}), 0);
        // The date comes from the shop's clock and zone, not the machine's. After a test moves the
        // clock on, new bills carry the new day without further change.
        b["bill_date"] = shop_now().today;
        b["payments"] = std::move(payments);
        b["document_type"] = type;
        return b;
    }
};

json pay(const std::string& mode, double amount) { return {{"mode", mode}, {"amount", amount}, {"reference", nullptr}}; }

// JSON numbers may arrive as 1830 or 1830.0; reading both as double makes them compare equal. A
// null or a text throws.
double num(const json& j) { return j.get<double>(); }

// opening 1000; sales 500 cash, 300 cash + 200 UPI, 400 cash (1000 tendered); a cash refund
// of 120; petty out 100, petty in 50, deposit 200 → 1000 + 1200 - 120 - 100 + 50 - 200.
TEST(Shifts, AScriptedShiftExpectsTheCashItTookAndTheDayMovesTheSame) {
    // 04:00 UTC is 09:30 in India, well inside the 15th in both zones.
    CashShop shop(utc("2027-01-15T04:00:00"));
    Api cashier = shop.signed_in("cashier@example.com");
    Api admin = shop.signed_in("admin@example.com");
    // Taken before anything is sold. The seed may have moved cash on this day already, so the
    // day's in and out are checked further down as differences from this snapshot.
    const json day_before = admin.get("/day-close").body["data"]["summary"]["cash"];

    const Reply opened = cashier.post("/shifts", {{"opening_cash", 1000}, {"counter_name", nullptr}});
    ASSERT_EQ(opened.status, 201) << opened.body.dump();
    const int64_t shift = opened.body["data"]["id"];
    EXPECT_EQ(opened.body["data"]["business_date"], "2027-01-15");
    EXPECT_EQ(cashier.get("/shifts").body["data"]["current"]["id"], shift);

    struct Sale {
        double rate;
        json payments;
    };
    const Sale sales[] = {{500, {pay("cash", 500)}},
                          {500, {pay("cash", 300), pay("upi", 200)}},
                          {400, {pay("cash", 400)}}};
    int n = 100;
    for (const Sale& s : sales) {
        const Reply r = cashier.post("/sales", shop.bill_of(n++, s.rate, s.payments));
        ASSERT_EQ(r.status, 201) << r.body.dump();
        // One unit at `rate` nets exactly `rate`: the item's 12 percent tax is not added on top.
        // The payments in the table therefore settle each bill in full.
        ASSERT_EQ(r.body["data"]["net_amount"], s.rate);
        // bill_of names no shift; the server ties the bill to the one the cashier has open.
        EXPECT_EQ(r.body["data"]["shift_id"], shift);
    }
    // 2 units at 60 make the refund of 120.
    const Reply refund = cashier.post("/sales-returns/without-bill",
                                      {{"customer_name", "Walk in"},
                                       {"refund_mode", "cash"},
                                       {"items", json::array({{{"item_id", shop.item}, {"batch_id", shop.batch}, {"quantity", 2}, {"rate", 60}}})}});
    ASSERT_EQ(refund.status, 201) << refund.body.dump();
    ASSERT_EQ(refund.body["data"]["amount"], 120);
    const std::string base = "/shifts/" + std::to_string(shift);
    EXPECT_EQ(cashier.post(base + "/petty-cash", {{"direction", "out"}, {"amount", 100}, {"narration", "Tea"}, {"account_id", nullptr}}).status, 201);
    EXPECT_EQ(cashier.post(base + "/petty-cash", {{"direction", "in"}, {"amount", 50}, {"narration", nullptr}, {"account_id", nullptr}}).status, 201);
    EXPECT_EQ(cashier.post(base + "/deposit", {{"amount", 200}, {"narration", "Slip 42"}}).status, 201);

    const Reply details = cashier.get(base + "/details");
    ASSERT_EQ(details.status, 200) << details.body.dump();
    // A reference into the reply above, which therefore has to stay alive for the checks that
    // follow.
    const json& cash = details.body["data"]["cash"];
    EXPECT_EQ(num(cash["opening"]), 1000);
    // Only the cash part of each bill counts: 500 + 300 + 400. The 200 paid by UPI is left out
    // here and found under by_mode.
    EXPECT_EQ(num(cash["sales"]), 1200);
    EXPECT_EQ(num(cash["returns"]), 120);
    EXPECT_EQ(num(cash["petty_out"]), 100);
    EXPECT_EQ(num(cash["petty_in"]), 50);
    EXPECT_EQ(num(cash["net_petty"]), -50);
    EXPECT_EQ(num(cash["deposited"]), 200);
    // 1000 + 1200 - 120 - 100 + 50 - 200 = 1830. The opening cash is part of what the drawer
    // should hold.
    EXPECT_EQ(num(cash["expected"]), 1830);
    EXPECT_EQ(details.body["data"]["bills"]["count"], 3);
    // The bill paid in two modes is counted under each of them, so cash shows 3 bills although one
    // was partly UPI; the amounts are split.
    EXPECT_EQ(details.body["data"]["by_mode"]["cash"]["bills"], 3);
    EXPECT_EQ(details.body["data"]["by_mode"]["upi"]["amount"], 200);

    // The day's box moves by the same amounts, petty cash and the deposit once.
    const json day = admin.get("/day-close").body["data"];
    const json& day_cash = day["summary"]["cash"];
    // Cash in grows by 1250, the sales and the petty cash received. The 1000 the shift opened with
    // is no income of the day and must not appear. Cash out grows by 420.
    EXPECT_NEAR(num(day_cash["in"]) - num(day_before["in"]), 1200 + 50, 1e-9);
    EXPECT_NEAR(num(day_cash["out"]) - num(day_before["out"]), 120 + 100 + 200, 1e-9);
    // These figures are compared directly, without the snapshot, so they also need a seed that has
    // no cash returns, expenses or contra entries on this day.
    EXPECT_EQ(day["summary"]["returns"]["cash"]["amount"], 120);
    EXPECT_EQ(day["summary"]["vouchers"]["expense"]["amount"], 100);
    EXPECT_EQ(day["summary"]["vouchers"]["contra"]["amount"], 200);

    // The bills as the scroll lists them; the margin only for those who may see it.
    const json bills = cashier.get(base + "/bills").body["data"];
    ASSERT_EQ(bills.size(), 3u);
    // The list follows the order of booking, so index 1 is the bill paid in two modes.
    EXPECT_EQ(bills[1]["modes"], json::array({"cash", "upi"}));
    EXPECT_EQ(bills[1]["mode"], "Cash+UPI");
    EXPECT_TRUE(bills[0]["margin"].is_null());
    // The same bill is read by both users: the cashier gets a null margin, the admin a number.
    EXPECT_TRUE(admin.get(base + "/bills").body["data"][0]["margin"].is_number());

    // Marks name the company's delivery men and digital modes.
    const Reply man = admin.post("/lookups/delivery_man", {{"name", "Raju"}});
    ASSERT_EQ(man.status, 201) << man.body.dump();
    const Reply mode = admin.post("/lookups/digital_payment_mode", {{"name", "PhonePe"}});
    ASSERT_EQ(mode.status, 201) << mode.body.dump();
    // dump turns the numeric id into its digits for the path.
    const std::string marks = "/shifts/marks/" + bills[0]["id"].dump();
    const Reply marked = cashier.post(marks, {{"home_delivery", true}, {"delivery_man_id", man.body["data"]["id"]},
                                              {"digital_mode_id", mode.body["data"]["id"]}});
    ASSERT_EQ(marked.status, 200) << marked.body.dump();
    // Read again from the list, which shows that the marks were stored and that the two ids are
    // answered as names.
    const json first = cashier.get(base + "/bills").body["data"][0];
    EXPECT_EQ(first["home_delivery"], true);
    EXPECT_EQ(first["delivery_man"], "Raju");
    EXPECT_EQ(first["digital_mode"], "PhonePe");

    // Counted note by note: 3 × 500, 200, 100, 20, 10 = 1830, no difference.
    const Reply closed = cashier.post(base + "/close", {{"denominations", {{"500", 3}, {"200", 1}, {"100", 1}, {"20", 1}, {"10", 1}, {"5", 0}}},
                                                        {"notes", nullptr}});
    ASSERT_EQ(closed.status, 200) << closed.body.dump();
    EXPECT_EQ(num(closed.body["data"]["counted_cash"]), 1830);
    EXPECT_EQ(num(closed.body["data"]["difference"]), 0);
    // Once closed, the shift is no longer the cashier's current one, but the report below still
    // finds it by date.
    EXPECT_TRUE(cashier.get("/shifts").body["data"]["current"].is_null());
    const json report = cashier.get("/shifts/report?from=2027-01-01&to=2027-01-31").body["data"];
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0]["bills"], 3);
    EXPECT_EQ(num(report[0]["expected_cash"]), 1830);
}

TEST(Shifts, Refusals) {
    // This seed brings the second company, whose delivery man and owner are needed below.
    CashShop shop(utc("2027-01-15T04:00:00"), "demo-two-companies");
    Api cashier = shop.signed_in("cashier@example.com");
    // An opening of 0 is accepted, unlike the amount of 0 that petty cash refuses below.
    const Reply a = cashier.post("/shifts", {{"opening_cash", 0}, {"counter_name", "A"}});
    ASSERT_EQ(a.status, 201) << a.body.dump();
    const std::string base = "/shifts/" + a.body["data"]["id"].dump();

    // " a " must count as counter "A": outer spaces and case are ignored. Otherwise one drawer
    // could have two open shifts under slightly different spellings.
    const Reply again = cashier.post("/shifts", {{"opening_cash", 10}, {"counter_name", " a "}});
    EXPECT_EQ(again.status, 422);
    // The message shows the shift number people know, not the record id used in the paths.
    EXPECT_EQ(again.body["message"], "Shift #" + a.body["data"]["shift_no"].dump() + " is already open for this counter.");
    // The same cashier may open this one, so the limit is one open shift for each counter and not
    // for each person.
    EXPECT_EQ(cashier.post("/shifts", {{"opening_cash", 10}, {"counter_name", "B"}}).status, 201) << "another counter";

    struct Case {
        const char* name;
        std::string path;
        json body;
    };
    // All of these go to shift A while it is open, so the refusal comes from the body and not from
    // the shift's state. An amount has to be a number above 0, and "50" as text is not converted.
    // A count has to be whole and not negative, under a key that is a note's value.
    const Case cases[] = {
        {"amount 0", base + "/petty-cash", {{"direction", "out"}, {"amount", 0}}},
        {"amount negative", base + "/deposit", {{"amount", -5}}},
        {"amount as text", base + "/deposit", {{"amount", "50"}}},
        {"no amount", base + "/deposit", json::object()},
        {"direction", base + "/petty-cash", {{"direction", "sideways"}, {"amount", 5}}},
        {"count not whole", base + "/close", {{"denominations", {{"500", 2.5}}}}},
        {"count negative", base + "/close", {{"denominations", {{"500", -1}}}}},
        {"value not a note", base + "/close", {{"denominations", {{"abc", 1}}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(cashier.post(c.path, c.body).status, 422) << c.name;

    // Another company's delivery man, and a small master of another kind.
    const int64_t foreign = shop.add_record("lookups", 2, {{"type", "delivery_man"}, {"name", "Elsewhere"}, {"is_active", true}});
    const int64_t area = shop.add_record("lookups", 1, {{"type", "area"}, {"name", "Camp"}, {"is_active", true}});
    const Reply sale = cashier.post("/sales", shop.bill_of(7, 100, {pay("cash", 100)}));
    ASSERT_EQ(sale.status, 201) << sale.body.dump();
    const std::string marks = "/shifts/marks/" + sale.body["data"]["id"].dump();
    EXPECT_EQ(cashier.post(marks, {{"home_delivery", true}, {"delivery_man_id", foreign}}).status, 422);
    EXPECT_EQ(cashier.post(marks, {{"home_delivery", false}, {"digital_mode_id", area}}).status, 422);
    EXPECT_EQ(cashier.post(marks, {{"home_delivery", "yes"}}).status, 422);
    // An unknown bill answers 404, where a bad mark on a known bill answers 422.
    EXPECT_EQ(cashier.post("/shifts/marks/999999", {{"home_delivery", true}}).status, 404);

    // A closed shift takes nothing more.
    ASSERT_EQ(cashier.post(base + "/close", {{"denominations", json::object()}}).status, 200);
    EXPECT_EQ(cashier.post(base + "/close", {{"denominations", json::object()}}).status, 422);
    EXPECT_EQ(cashier.post(base + "/petty-cash", {{"direction", "out"}, {"amount", 5}}).status, 422);
    EXPECT_EQ(cashier.post(base + "/deposit", {{"amount", 5}}).status, 422);

    // The report is a route of its own, not a shift id.
    const Reply report = cashier.get("/shifts/report");
    EXPECT_EQ(report.status, 200) << report.body.dump();
    EXPECT_TRUE(report.body["data"].is_array());

    // Rights: the store keeper has none of it; the cashier may not close the day.
    Api store = shop.signed_in("store@example.com");
    EXPECT_EQ(store.get("/shifts").status, 403);
    EXPECT_EQ(store.post("/shifts", {{"opening_cash", 1}}).status, 403);
    EXPECT_EQ(store.get("/day-close").status, 403);
    // The same cashier opened and closed shifts above, so the right to run a shift does not
    // include closing the day.
    EXPECT_EQ(cashier.post("/day-close", {{"date", "2027-01-15"}, {"counted_cash", 0}}).status, 403);
    Api other = shop.signed_in("owner@north.example.com");
    // Answered like a shift that does not exist, and not with 403, which would tell the other
    // company that the id is in use.
    EXPECT_EQ(other.get(base + "/details").status, 404) << "another company's shift";
}

// At 00:30 in India the shop's day is already the next one.
TEST(DayClose, ClosingLockingAndReopening) {
    // 19:00 UTC plus 5:30 is 00:30 on the 16th. A date taken from UTC would be the 15th, and the
    // checks on `today` would fail.
    CashShop shop(utc("2027-01-15T19:00:00"));
    Api admin = shop.signed_in("admin@example.com");
    Api cashier = shop.signed_in("cashier@example.com");
    const std::string today = "2027-01-16";
    // Everything below is written against this fixed date, so the test stops if the shop's clock
    // disagrees.
    ASSERT_EQ(shop.shop_now().today, today);
    // This shift is left open for the whole test; the deposit tried after the day is closed
    // depends on that.
    const Reply opened = cashier.post("/shifts", {{"opening_cash", 500}});
    ASSERT_EQ(opened.status, 201);
    EXPECT_EQ(opened.body["data"]["business_date"], today);

    // The starting point for the differences below, taken before the first bill. A null closing
    // means that the day has not been closed yet.
    const json before = admin.get("/day-close").body["data"];
    ASSERT_EQ(before["date"], today);
    ASSERT_TRUE(before["closing"].is_null());
    EXPECT_FALSE(before.contains("denominations")) << "the demo company names no values of its own";

    // Four bills that the day must tell apart. Only the invoice of 200 raises bills and net; the
    // flagship bill and the cancelled one each have a count of their own; the quotation must not
    // show in any of the figures compared.
    ASSERT_EQ(cashier.post("/sales", shop.bill_of(1, 200, {pay("cash", 200)})).status, 201);
    ASSERT_EQ(cashier.post("/sales", shop.bill_of(2, 300, {pay("cash", 300)}, "quotation")).status, 201);
    ASSERT_EQ(cashier.post("/sales", shop.bill_of(3, 400, {pay("cash", 400)}, "flagship")).status, 201);
    const Reply cancelled = cashier.post("/sales", shop.bill_of(4, 700, {pay("cash", 700)}));
    ASSERT_EQ(cancelled.status, 201);
    ASSERT_EQ(admin.post("/sales/" + cancelled.body["data"]["id"].dump() + "/cancel", {{"reason", "wrong patient"}}).status, 200);

    const Reply viewed = admin.get("/day-close?date=" + today);
    ASSERT_EQ(viewed.status, 200) << viewed.body.dump();
    const json view = viewed.body["data"];
    const json& sales = view["summary"]["sales"];
    const json& was = before["summary"]["sales"];
    EXPECT_EQ(sales["bills"].get<int>() - was["bills"].get<int>(), 1);
    EXPECT_NEAR(num(sales["net"]) - num(was["net"]), 200, 1e-9);
    EXPECT_EQ(sales["cancelled"].get<int>() - was["cancelled"].get<int>(), 1);
    EXPECT_EQ(sales["flagship_bills"].get<int>() - was["flagship_bills"].get<int>(), 1);
    // The cancelled bill's cash came in and went back out: only the kept bill stays.
    EXPECT_NEAR(num(view["summary"]["cash"]["expected"]) - num(before["summary"]["cash"]["expected"]), 200, 1e-9);
    // Kept for the closing below, which is counted 10 short of it on purpose.
    const double expected = num(view["summary"]["cash"]["expected"]);

    // Exactly one way of counting, and only the values offered.
    struct Bad {
        const char* name;
        json body;
    };
    // The first two rows show that the cash is given either as a total or note by note: one of
    // them is needed and both together are refused. 7 is not a value of any note or coin offered,
    // and a day that has not begun cannot be closed.
    const Bad bad[] = {
        {"neither", {{"date", today}}},
        {"both", {{"date", today}, {"counted_cash", 5}, {"denominations", {{"500", 1}}}}},
        {"not offered", {{"date", today}, {"denominations", {{"7", 1}}}}},
        {"negative", {{"date", today}, {"counted_cash", -1}}},
        {"tomorrow", {{"date", "2027-01-17"}, {"counted_cash", 0}}},
        {"no date", {{"counted_cash", 0}}},
    };
    for (const Bad& b : bad) EXPECT_EQ(admin.post("/day-close", b.body).status, 422) << b.name;

    // Accepted only because none of the bad requests closed the day. The difference is counted
    // minus expected, so a shortage of 10 is -10.
    const Reply closed = admin.post("/day-close", {{"date", today}, {"counted_cash", expected - 10}, {"notes", " short "}});
    ASSERT_EQ(closed.status, 201) << closed.body.dump();
    EXPECT_EQ(num(closed.body["data"]["difference"]), -10);
    EXPECT_EQ(closed.body["data"]["notes"], "short");
    EXPECT_EQ(closed.body["data"]["closer"]["name"], "Asha Admin");
    EXPECT_EQ(admin.post("/day-close", {{"date", today}, {"counted_cash", 0}}).status, 422) << "closed twice";

    // Invoices of the closed day are refused; a quotation passes; the outbox gets the text.
    const std::string lock = "16/01/2027 is a closed day. Ask an admin to reopen it.";
    const Reply refused = cashier.post("/sales", shop.bill_of(5, 100, {pay("cash", 100)}));
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(refused.body["errors"]["bill_date"][0], lock);
    EXPECT_EQ(cashier.post("/sales", shop.bill_of(6, 100, {pay("cash", 100)}, "quotation")).status, 201);
    // The sync answers 200 as a whole and gives each bill a status of its own, so the sender can
    // tell which bill was refused and why.
    const Reply sync = cashier.post("/sales/sync", {{"sales", json::array({shop.bill_of(8, 100, {pay("cash", 100)})})}});
    ASSERT_EQ(sync.status, 200);
    EXPECT_EQ(sync.body["data"][0]["status"], "invalid");
    EXPECT_EQ(sync.body["data"][0]["error"], lock);
    // The shift is still open, so it is the closed day that refuses the deposit.
    EXPECT_EQ(cashier.post("/shifts/" + opened.body["data"]["id"].dump() + "/deposit", {{"amount", 5}}).status, 422);
    // The voucher has no lines either, but the test only asks that the date is refused with the
    // lock's text.
    const Reply voucher = admin.post("/vouchers", {{"type", "journal"}, {"date", today}, {"lines", json::array()}});
    EXPECT_EQ(voucher.status, 422);
    EXPECT_EQ(voucher.body["errors"]["date"][0], lock);

    // The next day opens with the counted cash, and closes too.
    shop.advance(86400);
    Api manager = shop.signed_in("admin@example.com");
    Api counter = shop.signed_in("cashier@example.com");
    const Reply next_view = manager.get("/day-close");
    ASSERT_EQ(next_view.status, 200) << next_view.body.dump();
    const json next = next_view.body["data"];
    EXPECT_EQ(next["date"], "2027-01-17");
    EXPECT_EQ(next["last_closed_date"], today);
    // The new day starts from what was counted, not from what was expected, so the 10 that were
    // short are not carried forward.
    EXPECT_NEAR(num(next["summary"]["cash"]["opening"]), expected - 10, 1e-9);
    // 1 × 2000 + 3 × 1 = 2003.
    const Reply second = manager.post("/day-close", {{"date", "2027-01-17"}, {"denominations", {{"2000", 1}, {"1", 3}}}});
    ASSERT_EQ(second.status, 201) << second.body.dump();
    EXPECT_EQ(num(second.body["data"]["counted_cash"]), 2003);

    // With the 17th closed, the 16th is no longer the latest. Its counted cash is the opening of
    // the 17th, so changing it now would alter a day already closed.
    const Reply older = manager.post("/day-closings/" + closed.body["data"]["id"].dump() + "/reopen", {{"reason", "late bill"}});
    EXPECT_EQ(older.status, 422);
    EXPECT_EQ(older.body["message"], "Only the latest closed day can be reopened.");
    const std::string latest = "/day-closings/" + second.body["data"]["id"].dump();
    // This and the next refusal have to run while the 17th is still closed. A reason of spaces
    // counts as none, and the cashier lacks the right even with a reason.
    EXPECT_EQ(manager.post(latest + "/reopen", {{"reason", "   "}}).status, 422);
    EXPECT_EQ(counter.post(latest + "/reopen", {{"reason", "x"}}).status, 403);
    const Reply reopened = manager.post(latest + "/reopen", {{"reason", "late bill"}});
    ASSERT_EQ(reopened.status, 200) << reopened.body.dump();
    EXPECT_EQ(reopened.body["data"]["status"], "reopened");
    EXPECT_EQ(reopened.body["data"]["reopen_reason"], "late bill");
    // The clock has not moved since, so this bill is dated the 17th, the day just reopened.
    EXPECT_EQ(counter.post("/sales", shop.bill_of(9, 100, {pay("cash", 100)})).status, 201) << "the reopened day takes bills";
    // Counts the vouchers that day closings have posted and how many of them are marked reversed.
    // It is a lambda because the count is taken again after the second closing.
    auto closing_journals = [&shop] {
        return shop.store().read([](Db& db) {
            auto s = db.prepare("SELECT count(*), sum(is_reversed) FROM vouchers WHERE reference_type = 'day_closing'");
            s.step();
            return std::make_pair(s.int64(0), s.int64(1));
        });
    };
    // Three vouchers: the difference of the 16th, the difference of the 17th, and the entry that
    // reverses the latter. Only the reversed original carries the mark, hence 1.
    EXPECT_EQ(closing_journals(), std::make_pair(int64_t{3}, int64_t{1})) << "two differences and the reversal of the latest";
    const Reply again = manager.post("/day-close", {{"date", "2027-01-17"}, {"counted_cash", 0}});
    ASSERT_EQ(again.status, 201) << again.body.dump();
    // Closing a reopened day takes up the same record again instead of adding one, which is why
    // the list below has two entries after three closings.
    EXPECT_EQ(again.body["data"]["id"], second.body["data"]["id"]);
    EXPECT_EQ(again.body["data"]["status"], "closed");

    // The new closing posts its own difference as a fourth voucher; the reversed pair stays in the
    // books.
    EXPECT_EQ(closing_journals().first, 4);
    const json list = manager.get("/day-closings?per_page=31").body["data"];
    ASSERT_EQ(list.size(), 2u);
    // Newest day first.
    EXPECT_EQ(list[0]["business_date"], "2027-01-17");
    EXPECT_EQ(list[1]["business_date"], today);

    // The reply is a file and not JSON, so it is fetched through the plain HTTP client, which
    // needs the full path and the signed-in user's headers. The result is empty when the request
    // itself fails, so it is checked before it is used.
    auto pdf = manager.http.Get(("/api/v1" + latest + "/pdf").c_str(), manager.headers());
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->status, 200);
    // Every PDF file begins with these five characters, which tells a real document from an error
    // page sent with status 200.
    EXPECT_EQ(pdf->body.substr(0, 5), "%PDF-");
    EXPECT_NE(pdf->get_header_value("Content-Disposition").find("day-close-2027-01-17.pdf"), std::string::npos);
}

}  // namespace shifts_test
