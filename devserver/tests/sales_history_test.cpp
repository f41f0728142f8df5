// The sales history's server side: the bill list as the page asks for it, the printed date and
// the flagship copy, and the e-invoice and e-way bill state against the GST provider stand-in.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <regex>

#include "collections.h"
#include "gst/gst.h"
#include "sales_support.h"
#include "stock_support.h"
#include "test_support.h"

namespace sales_history_test {

using namespace devserver;
using namespace devserver::testing;

// Checks the bill list and its search, the printed date, flagship copies and the e-invoice and
// e-way bill routes over HTTP, and the GSTIN check by direct calls. Bills are booked through the
// API, taken from the demo shop, or written straight into the store. The list's answers are then
// held against the stored records read one by one. This guards the kept tables, such as sale_facts
// and sale_search, which have to follow each insert, change and delete of a sale. Tests of time
// limits move the shop's clock with advance() and then sign in again.
std::string path_of(const json& sale, const std::string& rest = {}) { return "/sales/" + sale["id"].dump() + rest; }

// Expects instead of asserting, because a fatal googletest assertion cannot be used in a function
// that returns a value. After a failed booking the test goes on with whatever data came back.
json book(Api& api, int n, json body) {
    auto r = api.post("/sales", body);
    EXPECT_EQ(r.status, 201) << n << ": " << r.body.dump();
    return r.body["data"];
}

// The seeded bill of a customer (the demo shop's e-invoice bills).
json seeded(Api& api, const std::string& customer) {
    auto r = api.get("/sales?per_page=50&search=" + customer);
    EXPECT_EQ(r.status, 200) << r.body.dump();
    // The search also finds names that merely contain the text, so the exact name decides which
    // bill is returned.
    for (const json& s : r.body["data"])
        if (s.value("customer_name", "") == customer) return s;
    ADD_FAILURE() << "no seeded bill of " << customer;
    return json::object();
}

std::vector<std::string> invoices(const Reply& r) {
    std::vector<std::string> out;
    for (const json& s : r.body["data"]) out.push_back(s.value("invoice_no", ""));
    return out;
}

// Writes the setting directly into company 1's record. json(?) turns the bound text into a JSON
// boolean; without it json_set would store the string "true".
void set_flagship(DemoShop& shop, bool on) {
    shop.store().write([&](Db& db) {
        db.prepare("UPDATE companies SET settings = json_set(settings, '$.flagship_enabled', json(?)) WHERE id = 1")
            .bind(1, std::string(on ? "true" : "false"))
            .run();
    });
}

TEST(SalesList, FiltersSearchesAndListsNewestFirstWhateverTheDirection) {
    SalesShop shop;
    Api admin = shop.signed_in("admin@example.com");
    const json first = book(admin, 1, bill(uuid_of(1), json::array({line(shop.item, shop.batch_b, 1)}), 56));
    json quote_body = bill(uuid_of(2), json::array({line(shop.item, shop.batch_b, 1)}), 56);
    quote_body["document_type"] = "quotation";
    const json quote = book(admin, 2, quote_body);
    // Nothing is paid on this bill, so its 112 stay owed. It names a customer, and it is the one
    // bill of the three that the customer filter and the search for Ravi should find.
    json credit = bill(uuid_of(3), json::array({line(shop.item, shop.batch_b, 2)}), 0);
    credit["customer_id"] = shop.customer;
    credit["customer_name"] = "Ravi Kumar";
    credit["payments"] = json::array();
    const json third = book(admin, 3, credit);

    const Reply all = admin.get("/sales?dir=asc&per_page=200");
    ASSERT_EQ(all.status, 200) << all.body.dump();
    const auto order = invoices(all);
    // Gives a bill's position in the answer. A bill that is missing gets the position after the
    // last one.
    const auto at = [&](const json& s) { return std::find(order.begin(), order.end(), s["invoice_no"]) - order.begin(); };
    // dir=asc was sent without a sort, and the newest bill still comes first: the direction counts
    // only together with a sort.
    EXPECT_LT(at(third), at(quote));
    EXPECT_LT(at(quote), at(first));
    const auto sorted = invoices(admin.get("/sales?dir=asc&sort=invoice_no&per_page=200"));
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end())) << "an asked sort keeps its direction";

    struct Case {
        std::string query;
        std::vector<json> expected;
    };
    // The expected bills stand newest first, as in {third, first}, because the queries below send
    // dir=asc without a sort.
    const std::vector<Case> cases = {
        {"document_type=quotation", {quote}},
        {"customer_id=" + std::to_string(shop.customer), {third}},
        {"search=" + first["bill_no"].get<std::string>() + "&document_type=invoice", {first}},
        {"search=Ravi", {third}},
        {"from=2027-01-16", {}},
        {"from=2027-01-15&to=2027-01-15&document_type=invoice&status=final", {third, first}},
        {"status=cancelled", {}},
    };
    for (const Case& c : cases) {
        const Reply r = admin.get("/sales?dir=asc&" + c.query);
        ASSERT_EQ(r.status, 200) << c.query << ": " << r.body.dump();
        std::vector<std::string> want;
        for (const json& s : c.expected) want.push_back(s["invoice_no"].get<std::string>());
        // The demo shop's own bills aside: only those of this test.
        const std::vector<std::string> mine = {first["invoice_no"], quote["invoice_no"], third["invoice_no"]};
        auto got = invoices(r);
        // Drops bills that this test did not make and keeps the order of the rest. An empty
        // expectation thus means none of these three and not an empty list.
        got.erase(std::remove_if(got.begin(), got.end(),
                                 [&](const std::string& n) { return std::find(mine.begin(), mine.end(), n) == mine.end(); }),
                  got.end());
        EXPECT_EQ(got, want) << c.query;
    }
    // A parameter the list does not know is refused and not ignored, so a misspelt filter cannot
    // return the unfiltered list.
    EXPECT_EQ(admin.get("/sales?bill_no=1").status, 422) << "an unknown parameter";
    EXPECT_EQ(admin.get("/sales?from=15-01-2027").status, 422);
}

// The search matches a piece of the number, name or phone as the bill holds it now, within the
// period when one is asked, and takes % and _ as plain characters.
TEST(SalesList, SearchMatchesTheBillsMembersAsTheyStandNow) {
    SalesShop shop;
    Api admin = shop.signed_in("admin@example.com");
    json body = bill(uuid_of(11), json::array({line(shop.item, shop.batch_b, 1)}), 56);
    body["customer_name"] = "Zubeida Qasim";
    body["customer_phone"] = "98450 71234";
    const json sale = book(admin, 1, body);
    const std::string number = sale["invoice_no"].get<std::string>();
    const std::string day = sale["bill_date"].get<std::string>().substr(0, 10);

    struct Case {
        std::string query;
        bool found;
    };
    // Cutting the first and last character off the number shows that a piece from its middle
    // matches. 50%207123 arrives as "50 7123", which spans the space in the phone number. Zub%25da
    // arrives as Zub%da: as a LIKE pattern it would match Zubeida, as plain text it must not, and
    // the same holds for Zub_ida.
    const std::vector<Case> cases = {
        {"search=" + number.substr(1, number.size() - 2), true},
        {"search=zubeida", true},
        {"search=50%207123", true},
        {"search=" + sale["bill_no"].get<std::string>(), true},
        {"search=Zubeida&from=" + day + "&to=" + day, true},
        {"search=Zubeida&to=2000-01-01", false},
        {"search=Zub%25da", false},
        {"search=Zub_ida", false},
    };
    // Looks for the bill by its id among the rows of one page. The 200 rows have to be enough for
    // the demo shop's bills and this one.
    auto found = [&](const std::string& query) {
        const Reply r = admin.get("/sales?per_page=200&" + query);
        EXPECT_EQ(r.status, 200) << query << ": " << r.body.dump();
        for (const json& s : r.body["data"])
            if (s["id"] == sale["id"]) return true;
        return false;
    };
    for (const Case& c : cases) EXPECT_EQ(found(c.query), c.found) << c.query;

    // A bill changed in place is found by what it holds now, and no longer by what it held.
    shop.store().write([&](Db& db) {
        db.prepare("UPDATE records SET body = json_set(body, '$.customer_name', 'Yasmin Orr') WHERE id = ?")
            .bind(1, sale["id"].get<int64_t>())
            .run();
    });
    // The name was changed in the store without the API, so the search can only know of it if its
    // own data follows the records table.
    EXPECT_TRUE(found("search=yasmin"));
    EXPECT_FALSE(found("search=zubeida"));
}

// The ids (newest first) and the count of branch 1's bills that `where` (on records r, with
// ?1 bound to `text`) picks: the stored bills read one by one, what the list must answer.
std::pair<std::vector<int64_t>, int64_t> stored_bills(DemoShop& shop, const std::string& where, const std::string& text,
                                                        int64_t limit, int64_t offset) {
    return shop.store().read([&](Db& db) {
        // The condition is pasted into the SQL, so it has to come from the test itself; the
        // searched text goes in as a bound value.
        const std::string from = " FROM records r WHERE r.collection = 'sales' AND r.company_id = 1 AND r.branch_id = 1 AND " + where;
        std::pair<std::vector<int64_t>, int64_t> out;
        // Highest id first, which is the order the list gives when no sort is asked.
        auto ids = db.prepare("SELECT r.id" + from + " ORDER BY r.id DESC LIMIT ?2 OFFSET ?3");
        ids.bind(1, text).bind(2, limit).bind(3, offset);
        while (ids.step()) out.first.push_back(ids.int64(0));
        // Counts without the limit and offset, as the list's total has to cover all pages. It runs
        // within the same read as the ids, so both describe one state of the store. This statement
        // has no parameter but ?1, so the condition must use it for the bind to have a target.
        auto count = db.prepare("SELECT COUNT(*)" + from);
        count.bind(1, text).step();
        out.second = count.int64(0);
        return out;
    });
}

std::vector<int64_t> ids_of(const Reply& r) {
    std::vector<int64_t> out;
    for (const json& s : r.body["data"]) out.push_back(s["id"].get<int64_t>());
    return out;
}

// A period's pages in id order come from each day's count and first ids: they hold the same
// bills, total and pages as the stored records, with bills booked out of day order, in another
// branch, without a date, moved to another day or deleted, and once more after the counts and
// the day index are first made from a shop's existing bills.
TEST(SalesList, APeriodsPagesHoldTheStoredBillsInIdOrder) {
    SalesShop shop;
    Api admin = shop.signed_in("admin@example.com");
    std::vector<int64_t> made;
    // The 40 bills spread over 10 to 14 January out of step with their ids: bills 0, 1, 2, 3 and 4
    // fall on the 10th, 12th, 14th, 11th and 13th. Every third date carries a time, so only its
    // first ten characters give the day.
    for (int i = 0; i < 40; ++i) {
        json body = {{"invoice_no", "P-" + std::to_string(i)}, {"status", "final"},
                     {"bill_date", "2027-01-1" + std::to_string((i * 7) % 5) + (i % 3 ? "" : "T10:30:00")}};
        if (i == 5) body.erase("bill_date");
        // Bills 1, 9, 17, 25 and 33 go to branch 2 and must appear neither on a page nor in a
        // total of branch 1.
        made.push_back(shop.add_record("sales", 1, body, i % 8 == 1 ? 2 : 1));
    }
    shop.store().write([&](Db& db) {
        // Moves a bill from the 14th to the 13th, so two days' counts have to change, one down and
        // one up.
        db.prepare("UPDATE records SET body = json_set(body, '$.bill_date', '2027-01-13') WHERE id = ?").bind(1, made[2]).run();
        // The deleted bill has to leave its day's count as well. If it lingered there, the totals
        // would be one too high and later pages would start at the wrong bill.
        db.prepare("DELETE FROM records WHERE id = ?").bind(1, made[3]).run();
    });
    struct Case {
        std::string from, to;
        int64_t page, per_page;
    };
    // Of the bills made here 33 fall in 10 to 14 January in branch 1, so page 5 of 7 starts at
    // offset 28 and is not full. Between the 11th and 13th there are 21, so page 9 of 4 starts at
    // offset 32, past them. A period that ends before it starts has to give no bills.
    const std::vector<Case> cases = {
        {"2027-01-01", "2027-01-31", 1, 25}, {"2027-01-10", "2027-01-14", 2, 7}, {"2027-01-10", "2027-01-14", 5, 7},
        {"2027-01-12", "2027-01-12", 1, 3},  {"2027-01-11", "2027-01-13", 9, 4}, {"2027-01-14", "2027-01-10", 1, 25},
        {"2027-01-10", "2027-01-15", 1, 500},
    };
    auto check = [&](const std::string& when) {
        for (const Case& c : cases) {
            const std::string query = "from=" + c.from + "&to=" + c.to + "&page=" + std::to_string(c.page) +
                                      "&per_page=" + std::to_string(c.per_page);
            const auto [want, total] =
                stored_bills(shop, "substr(json_extract(r.body, '$.bill_date'), 1, 10) BETWEEN '" + c.from + "' AND '" + c.to +
                                       "' AND ?1 IS NOT NULL", "", c.per_page, (c.page - 1) * c.per_page);
            // Two ways to ask for the same order: a direction without a sort is ignored, and an id
            // sort downwards is what the list does by itself.
            for (const char* dir : {"&dir=asc", "&sort=id&dir=desc"}) {
                const Reply r = admin.get("/sales?" + query + dir);
                ASSERT_EQ(r.status, 200) << when << query << ": " << r.body.dump();
                EXPECT_EQ(ids_of(r), want) << when << query << dir;
                EXPECT_EQ(r.body["total"], total) << when << query << dir;
                // Rounds up, so 33 bills at 7 a page give (33 + 6) / 7 = 5 pages. With no bills
                // there is still one page.
                EXPECT_EQ(r.body["last_page"], std::max<int64_t>(1, (total + c.per_page - 1) / c.per_page)) << when << query;
            }
            // Oldest first when the id sort is asked that way: the same bills the other way round.
            const auto [oldest, n] =
                stored_bills(shop, "substr(json_extract(r.body, '$.bill_date'), 1, 10) BETWEEN '" + c.from + "' AND '" + c.to +
                                       "' AND ?1 IS NOT NULL", "", 100000, 0);
            // Takes the whole period and turns it round before cutting the page, because the first
            // page upwards is not the first page downwards reversed.
            std::vector<int64_t> asc(oldest.rbegin(), oldest.rend());
            // Both ends are held to the number of bills, so a page past the end gives an empty
            // list and not iterators beyond the vector.
            const int64_t begin = std::min<int64_t>(n, (c.page - 1) * c.per_page);
            asc = std::vector<int64_t>(asc.begin() + begin, asc.begin() + std::min<int64_t>(n, begin + c.per_page));
            EXPECT_EQ(ids_of(admin.get("/sales?" + query + "&sort=id&dir=asc")), asc) << when << query;
        }
    };
    check("");
    // A shop whose bills were stored before the counts and the day index: made from its bills.
    shop.store().write([&](Db& db) {
        db.exec("DROP TRIGGER sale_search_days_ai; DROP TRIGGER sale_search_days_ad; DROP TABLE sale_search_days; "
                "DROP INDEX sale_search_by_day_id; DROP TRIGGER sale_search_text_ai; DROP TRIGGER sale_search_text_ad; "
                "DROP TABLE sale_search_text; DELETE FROM schema_migrations WHERE number IN (1930, 1931)");
    });
    // The two migration numbers were deleted along with the tables, so migrate() treats them as
    // still to be run. It then has to fill the counts and the indexes from bills that are already
    // stored, with no insert to set off a trigger.
    shop.store().migrate();
    // The same cases again, now against tables filled in one go instead of row by row; both ways
    // have to give the same pages.
    check("after the first fill: ");
}

// The search of a text of three characters or more reads its candidates from the text index:
// it answers the same bills, in the same order, with the same case rules as reading every bill
// of the period, whatever the text holds (quotes and the index's own operators included).
TEST(SalesList, TheTextIndexFindsTheBillsTheScanFinds) {
    SalesShop shop;
    Api admin = shop.signed_in("admin@example.com");
    const std::vector<json> bodies = {
        {{"invoice_no", "SALE-2027-000123"}, {"bill_no", "000123"}, {"customer_name", "Ananya D'Souza"}, {"customer_phone", "98450 71234"}},
        {{"invoice_no", "SALE-2027-001230"}, {"bill_no", "001230"}, {"customer_name", "ANANYA Rao"}, {"customer_phone", 9876543210}},
        {{"invoice_no", "SALE-2027-000124"}, {"bill_no", "000124"}, {"customer_name", "Say \"Hi\" Stores"}},
        {{"invoice_no", "SALE-2027-000125"}, {"customer_name", "Óscar Núñez"}, {"customer_phone", "AND OR NOT"}},
        {{"invoice_no", "QTN-2027-7"}, {"customer_name", "NEAR(a b) col:umn* ^x"}, {"customer_phone", nullptr}},
        {{"invoice_no", "SALE-2026-000123"}, {"customer_name", "Last Year"}},
    };
    for (size_t i = 0; i < bodies.size(); ++i) {
        json body = bodies[i];
        // The last bill falls on 31 December 2026, outside the period asked for below. Its number
        // ends in 000123 like the first one's, so a search for 00123 has to drop it when the
        // period is given.
        body["bill_date"] = i + 1 == bodies.size() ? "2026-12-31" : "2027-01-1" + std::to_string(i % 4);
        shop.add_record("sales", 1, body, 1);
    }
    // Texts such as "an" and "%" are shorter than the three characters the text index needs, but
    // must answer by the same rules. 6543 lies inside a phone stored as a number. óscar and Óscar
    // differ because SQLite's LIKE ignores case for ASCII letters alone.
    const std::vector<std::string> texts = {
        "SALE-2027-000123", "7-0012", "00123", "an", "aNaNyA", "d'sou", "450 712", "6543", "\"Hi\"", "Hi\" OR \"x",
        "AND", "OR NOT", "NEAR(a", "umn*", "^x", "óscar", "Óscar", "ñez", "%", "_", "SALE", "zzz", "2027-7",
    };
    for (const std::string& period : {std::string(), std::string("&from=2027-01-01&to=2027-01-31")}) {
        for (const std::string& text : texts) {
            // The reference is a plain LIKE over the four searched members of every stored bill.
            // The ESCAPE clause makes a backslash in the pattern turn % and _ into ordinary
            // characters.
            std::string where = "(json_extract(r.body, '$.invoice_no') LIKE ?1 ESCAPE '\\' OR json_extract(r.body, '$.bill_no') "
                                "LIKE ?1 ESCAPE '\\' OR json_extract(r.body, '$.customer_name') LIKE ?1 ESCAPE '\\' OR "
                                "json_extract(r.body, '$.customer_phone') LIKE ?1 ESCAPE '\\')";
            if (!period.empty()) where += " AND substr(json_extract(r.body, '$.bill_date'), 1, 10) BETWEEN '2027-01-01' AND '2027-01-31'";
            const auto [want, total] = stored_bills(shop, where, like_pattern(text), 200, 0);
            // Encoding is needed for the text to arrive whole, since it may hold spaces, quotes,
            // percent signs or letters outside ASCII.
            const Reply r = admin.get("/sales?per_page=200&search=" + httplib::detail::encode_query_param(text) + period);
            ASSERT_EQ(r.status, 200) << text << ": " << r.body.dump();
            EXPECT_EQ(ids_of(r), want) << text << period;
            // The total is checked besides the ids, so a count taken from unconfirmed candidates
            // of the index would show up even when the page itself is right.
            EXPECT_EQ(r.body["total"], total) << text << period;
        }
    }
}

// The kept rows of every sale, as the triggers wrote them and as reading each member of the
// stored bill gives them (with each value's type), so that both can be compared.
json kept_and_stored(DemoShop& shop) {
    return shop.store().read([](Db& db) {
        // A member of the stored bill as a kept column holds it: objects and arrays as their text.
        auto member = [](const std::string& name) {
            const std::string at = "json_extract(r.body, '$." + name + "')";
            // Joining an empty text to an object or array strips SQLite's mark for JSON. Without
            // that, json_array() would nest the value as JSON, while the kept column yields it as
            // a plain text.
            return "CASE WHEN json_type(r.body, '$." + name + "') IN ('object', 'array') THEN " + at + " || '' ELSE " + at + " END";
        };
        // Returns one array of four lists: the rows of sale_facts, the same rows worked out from
        // the records, the rows of sale_search, and those worked out likewise. typeof() stands
        // beside values whose type matters, because 1 and 1.0 compare as equal once parsed. In the
        // summary true and false are restored by hand, as json_each() gives them as 1 and 0.
        auto q = db.prepare(std::string(R"sql(SELECT json_array(
  (SELECT json_group_array(json(x)) FROM (SELECT json_array(id, company_id, branch_id, bill_date, typeof(bill_date), status, document_type,
     invoice_no, customer_name, typeof(customer_name), net_amount, typeof(net_amount), taxable_amount, cgst, sgst, igst,
     typeof(igst), json(summary)) AS x FROM sale_facts ORDER BY id)),
  (SELECT json_group_array(json(x)) FROM (SELECT json_array(r.id, r.company_id, r.branch_id, )sql" + member("bill_date") + R"sql(,
     typeof()sql" + member("bill_date") + R"sql(), )sql" + member("status") + R"sql(, )sql" + member("document_type") + R"sql(,
     )sql" + member("invoice_no") + R"sql(, )sql" + member("customer_name") + R"sql(,
     typeof()sql" + member("customer_name") + R"sql(), )sql" + member("net_amount") + R"sql(,
     typeof()sql" + member("net_amount") + R"sql(), )sql" + member("taxable_amount") + R"sql(, )sql" + member("cgst") + R"sql(,
     )sql" + member("sgst") + R"sql(, )sql" + member("igst") + R"sql(, typeof()sql" + member("igst") + R"sql(),
     (SELECT json_group_object(m.key, CASE m.type WHEN 'true' THEN json('true') WHEN 'false' THEN json('false') ELSE
       m.value END) FROM json_each(r.body) m WHERE m.key IN ('status', 'document_type', 'net_amount', 'taxable_amount',
       'cgst', 'sgst', 'igst', 'item_discount', 'bill_discount', 'payments'))) AS x
   FROM records r WHERE r.collection = 'sales' AND json_valid(r.body) ORDER BY r.id)),
  (SELECT json_group_array(json(x)) FROM (SELECT json_array(id, company_id, branch_id, day, typeof(day), invoice_no, bill_no, customer_name,
     customer_phone, typeof(customer_phone)) AS x FROM sale_search ORDER BY id)),
  (SELECT json_group_array(json(x)) FROM (SELECT json_array(r.id, r.company_id, r.branch_id, substr()sql" + member("bill_date") + R"sql(, 1, 10),
     typeof(substr()sql" + member("bill_date") + R"sql(, 1, 10)), )sql" + member("invoice_no") + R"sql(,
     )sql" + member("bill_no") + R"sql(, )sql" + member("customer_name") + R"sql(, )sql" + member("customer_phone") + R"sql(,
     typeof()sql" + member("customer_phone") + R"sql()) AS x
   FROM records r WHERE r.collection = 'sales' AND json_valid(r.body) ORDER BY r.id)))
)sql"));
        q.step();
        return json::parse(q.text(0));
    });
}

TEST(SalesList, KeptRowsHoldEachMemberAsTheStoredBillGivesIt) {
    SalesShop shop;
    // Bodies of every shape a member can take, written, changed and removed in the store.
    const std::vector<std::string> bodies = {
        R"({"bill_date": "2027-01-10T10:00:00+05:30", "status": "final", "invoice_no": "S-1", "net_amount": 1.10,
            "taxable_amount": 1e2, "cgst": 9007199254740993, "sgst": -0.0, "igst": true, "customer_name": "Say \"Hi\" \u00d3scar",
            "customer_phone": 9876543210, "payments": [{"mode": "cash", "amount": 1.10}], "bill_discount": false})",
        R"({"bill_date": 20270111, "status": null, "document_type": {"a": [1, 2]}, "invoice_no": ["x"], "igst": false,
            "customer_name": {"first": "A"}, "customer_phone": "98 45\t0\n", "bill_no": ""})",
        R"({"status": "final", "status": "cancelled", "bill_date": "2027-01-12", "net_amount": "12.50", "customer_phone": null})",
        R"({})",
        R"([1, 2, 3])",
        R"({"bill_date": "", "net_amount": 0, "cgst": -1.5e-7, "customer_name": "", "invoice_no": "\u0000zero"})",
    };
    std::vector<int64_t> ids;
    shop.store().write([&](Db& db) {
        // The bodies are inserted as raw text so that their odd spellings reach the store. Passing
        // them through nlohmann would merge the doubled status and rewrite 1.10 and 1e2.
        // 9007199254740993 is one more than 2 to the power 53 and would lose its last digit as a
        // double.
        for (const std::string& body : bodies) {
            db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
                       "VALUES ('sales', 1, 1, ?, '2027-01-10T00:00:00Z', '2027-01-10T00:00:00Z')")
                .bind(1, body)
                .run();
            ids.push_back(db.last_insert_id());
        }
    });
    auto expect_agree = [&](const std::string& label) {
        SCOPED_TRACE(label);
        const json both = kept_and_stored(shop);
        // Index 0 holds the kept facts and 1 their recomputation; 2 and 3 do the same for the
        // search rows. Unlike the list tests, this finds a wrong column even if no query reads it
        // yet.
        EXPECT_EQ(both[0], both[1]);
        EXPECT_EQ(both[2], both[3]);
        // Keeps two empty lists from passing as agreement. After the removals four of the six
        // bodies are left as sales, so the floor of five also counts on bills the shop already
        // has.
        EXPECT_GE(both[1].size(), bodies.size() - 1);
    };
    expect_agree("written");
    shop.store().write([&](Db& db) {
        db.prepare("UPDATE records SET body = json_set(body, '$.customer_name', 'Renamed', '$.net_amount', 2.5) WHERE id = ?")
            .bind(1, ids[0])
            .run();
        // The body stays valid JSON but has no members any more, so the kept row has to lose its
        // old values and not keep them.
        db.prepare("UPDATE records SET body = '[\"no longer an object\"]' WHERE id = ?").bind(1, ids[1]).run();
        db.prepare("UPDATE records SET body = '{\"bill_date\": \"2027-01-13\"}' WHERE id = ?").bind(1, ids[5]).run();
        // Moving a record to another collection is an update, yet for the kept tables the sale is
        // gone and its row must go too.
        db.prepare("UPDATE records SET collection = 'sales_drafts' WHERE id = ?").bind(1, ids[2]).run();
        db.prepare("DELETE FROM records WHERE id = ?").bind(1, ids[3]).run();
    });
    expect_agree("changed and removed");
}

TEST(SalesHistory, PrintedDateAndFlagshipCopyFollowTheirRules) {
    SalesShop shop;
    shop.add_user("viewer@example.com", {"sales.view"});
    Api admin = shop.signed_in("admin@example.com");
    Api viewer = shop.signed_in("viewer@example.com");
    const json sale = book(admin, 1, bill(uuid_of(1), json::array({line(shop.item, shop.batch_b, 2)}), 112));
    json quote_body = bill(uuid_of(2), json::array({line(shop.item, shop.batch_b, 1)}), 56);
    quote_body["document_type"] = "quotation";
    const json quote = book(admin, 2, quote_body);
    // Taken after both bookings, so the later comparison shows the effect of the flagship copy
    // alone.
    const double stock = shop.quantity_of(shop.batch_b);

    // Flagship is still off, which gives the admin 422 below. The viewer gets 403 for the same
    // request, so the permission is checked before the shop's setting.
    EXPECT_EQ(viewer.post(path_of(sale, "/print-date"), {{"print_date", "2027-01-10"}}).status, 403);
    EXPECT_EQ(viewer.post(path_of(sale, "/flagship-copy"), {{"bill_date", "2027-01-10"}}).status, 403);
    EXPECT_EQ(admin.post(path_of(sale, "/print-date"), {{"print_date", "2027-01-10"}}).status, 422) << "flagship off";
    EXPECT_EQ(admin.post(path_of(sale, "/flagship-copy"), {{"bill_date", "2027-01-10"}}).status, 422) << "flagship off";
    set_flagship(shop, true);

    struct Case {
        const char* name;
        std::string path;
        json body;
        int status;
    };
    // Flagship is on by now, so each refusal has to come from its own cause. The clock stands on
    // 15 January, which makes the 16th the first date that is too late.
    const std::vector<Case> refused = {
        {"a printed date after today", path_of(sale, "/print-date"), {{"print_date", "2027-01-16"}}, 422},
        {"a printed date that is no date", path_of(sale, "/print-date"), {{"print_date", "2027-02-30"}}, 422},
        {"a printed date on a quotation", path_of(quote, "/print-date"), {{"print_date", "2027-01-10"}}, 422},
        {"a copy dated after today", path_of(sale, "/flagship-copy"), {{"bill_date", "2027-01-16"}}, 422},
        {"a copy without a date", path_of(sale, "/flagship-copy"), json::object(), 422},
        {"a copy of a quotation", path_of(quote, "/flagship-copy"), {{"bill_date", "2027-01-10"}}, 422},
        {"an unknown bill", "/sales/999999/print-date", {{"print_date", "2027-01-10"}}, 404},
    };
    for (const Case& c : refused) EXPECT_EQ(admin.post(c.path, c.body).status, c.status) << c.name;

    ASSERT_EQ(admin.post(path_of(sale, "/print-date"), {{"print_date", "2027-01-10"}}).status, 200);
    EXPECT_EQ(admin.get(path_of(sale)).body["data"]["print_date"], "2027-01-10");
    // Uses the HTTP client directly, with the prefix and headers written out, because the answer
    // is a PDF and not JSON.
    auto pdf = admin.http.Get(("/api/v1" + path_of(sale, "/pdf")).c_str(), admin.headers());
    ASSERT_TRUE(pdf);
    EXPECT_NE(read_pdf(pdf->body).text.find("2027-01-10"), std::string::npos) << "the bill prints its printed date";
    // null removes the printed date again, after which the bill reads as if none had been set.
    ASSERT_EQ(admin.post(path_of(sale, "/print-date"), {{"print_date", nullptr}}).status, 200);
    EXPECT_TRUE(admin.get(path_of(sale)).body["data"]["print_date"].is_null());

    const Reply copy = admin.post(path_of(sale, "/flagship-copy"), {{"bill_date", "2027-01-02"}});
    ASSERT_EQ(copy.status, 201) << copy.body.dump();
    const json made = copy.body["data"];
    EXPECT_EQ(made["document_type"], "flagship");
    EXPECT_EQ(made["bill_date"], "2027-01-02");
    // The copy has no bill number but an invoice number of its own, so it cannot be taken for the
    // bill it came from. Its items and net amount are carried over unchanged.
    EXPECT_TRUE(made["bill_no"].is_null());
    EXPECT_EQ(made["print_count"], 0);
    EXPECT_NE(made["invoice_no"], sale["invoice_no"]);
    EXPECT_EQ(made["items"], sale["items"]);
    EXPECT_EQ(made["net_amount"], sale["net_amount"]);
    EXPECT_EQ(shop.quantity_of(shop.batch_b), stock) << "a flagship copy takes no stock";
    EXPECT_EQ(admin.post(path_of(made, "/flagship-copy"), {{"bill_date", "2027-01-02"}}).status, 422) << "no copy of a copy";

    // The next day the bill is no longer today's: no printed date, still a copy.
    shop.advance(86400);
    // It is now 16 January. A new sign-in is made because a day has passed since the first one and
    // that session may no longer hold.
    Api next_day = shop.signed_in("admin@example.com");
    // The same date was accepted a day earlier, so what has changed is the age of the bill and not
    // the printed date.
    EXPECT_EQ(next_day.post(path_of(sale, "/print-date"), {{"print_date", "2027-01-10"}}).status, 422);
    EXPECT_EQ(next_day.post(path_of(sale, "/flagship-copy"), {{"bill_date", "2027-01-12"}}).status, 201);
}

TEST(EInvoice, StandInRunsGenerateCancelGenerateAndKeepsRefusals) {
    DemoShop shop([](Options& o) { o.einvoice_mode = "api"; });
    Api admin = shop.signed_in("admin@example.com");
    const json big = seeded(admin, "Sahyadri Medicals LLP");
    const std::string base = path_of(big, "/einvoice");

    // State before the first attempt: the bill has what an e-invoice needs, so it waits as pending
    // without errors, and an e-way bill is already advised.
    json state = admin.get(base).body["data"];
    EXPECT_EQ(state["b2b"], true);
    EXPECT_EQ(state["status"], "pending");
    EXPECT_EQ(state["api"], true);
    EXPECT_EQ(state["eway"]["recommended"], true);
    EXPECT_EQ(state["errors"], json::array());

    ASSERT_EQ(admin.post(base + "/generate", json::object()).status, 200);
    state = admin.get(base).body["data"];
    const std::string first = state["irn"].get<std::string>();
    EXPECT_TRUE(std::regex_match(first, std::regex("^[0-9a-f]{64}$"))) << first;
    EXPECT_TRUE(std::regex_match(state["ack_no"].get<std::string>(), std::regex("^[0-9]{15}$"))) << state.dump();
    EXPECT_EQ(state["status"], "generated");
    EXPECT_EQ(state["can_cancel"], true);
    // An active IRN blocks another one. Only after the cancellation below does the same request
    // succeed again.
    EXPECT_EQ(admin.post(base + "/generate", json::object()).status, 422) << "generated once";

    ASSERT_EQ(admin.post(base + "/cancel", {{"reason_code", "2"}, {"reason", "Wrong rate"}}).status, 200);
    EXPECT_EQ(admin.get(base).body["data"]["status"], "cancelled");
    ASSERT_EQ(admin.post(base + "/generate", json::object()).status, 200);
    state = admin.get(base).body["data"];
    EXPECT_EQ(state["status"], "generated");
    EXPECT_NE(state["irn"], first) << "a new IRN for every attempt";

    // The buyer the stand-in reports inactive: refused, and the refusal kept.
    const json inactive = seeded(admin, "Deccan Pharma Traders");
    const std::string gstin = *gst::standin_inactive_gstins().begin();
    const Reply refused = admin.post(path_of(inactive, "/einvoice/generate"), json::object());
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(refused.body["message"], "GSTIN " + gstin + " is not active");
    state = admin.get(path_of(inactive, "/einvoice")).body["data"];
    // The refusal stays readable after the failed request, while the status remains pending, so a
    // failed attempt does not use up the bill.
    EXPECT_EQ(state["last_error"], "GSTIN " + gstin + " is not active");
    EXPECT_EQ(state["status"], "pending");

    // Problems worked out on each read.
    const json clinic = seeded(admin, "Konkan Clinic");
    state = admin.get(path_of(clinic, "/einvoice")).body["data"];
    // not_ready differs from pending: the problems lie in the shop's own data, a missing HSN code
    // and address part, and generating is refused while they last.
    EXPECT_EQ(state["status"], "not_ready");
    EXPECT_EQ(state["errors"], json::array({"HSN code missing for Pain Relief Balm 25g", "Customer state or pincode missing"}));
    EXPECT_EQ(admin.post(path_of(clinic, "/einvoice/generate"), json::object()).status, 422);

    // An e-way bill without a vehicle, then the 24 hours of cancelling.
    ASSERT_EQ(admin.post(path_of(big, "/eway/generate"), {{"vehicle_no", nullptr}, {"distance", 0}, {"trans_mode", "1"}, {"vehicle_type", "R"}}).status,
              200);
    state = admin.get(base).body["data"];
    EXPECT_TRUE(std::regex_match(state["eway"]["eway_bill_no"].get<std::string>(), std::regex("^[0-9]{12}$")));
    EXPECT_EQ(state["eway"]["can_cancel"], true);
    // One second short of 24 hours, cancelling is still offered; the next step of one second
    // reaches the full 24 hours and ends it. The limit itself is thus already too late.
    shop.advance(24 * 3600 - 1);
    Api later = shop.signed_in("admin@example.com");  // the first session has run out by now
    EXPECT_EQ(later.get(base).body["data"]["can_cancel"], true);
    shop.advance(1);
    state = later.get(base).body["data"];
    EXPECT_EQ(state["can_cancel"], false);
    EXPECT_EQ(state["eway"]["can_cancel"], false);
    // The routes refuse on their own account too, so a page that still shows the button from an
    // older answer cannot cancel late.
    EXPECT_EQ(later.post(base + "/cancel", {{"reason_code", "2"}, {"reason", "Late"}}).status, 422);
    EXPECT_EQ(later.post(path_of(big, "/eway/cancel"), {{"reason_code", "2"}, {"reason", "Late"}}).status, 422);
}

TEST(EInvoice, ManualModeChecksWhatIsTypedAndReadsTheShopsZone) {
    DemoShop shop([](Options& o) {  // 2027-01-15 13:30 in the shop
        o.tz = "Asia/Kolkata";
        o.einvoice_mode = "manual";
    });
    shop.add_user("viewer@example.com", {"sales.view"});
    shop.add_user("masters@example.com", {"masters.view"});
    Api admin = shop.signed_in("admin@example.com");
    Api viewer = shop.signed_in("viewer@example.com");
    Api masters = shop.signed_in("masters@example.com");
    const json big = seeded(admin, "Sahyadri Medicals LLP");
    const std::string base = path_of(big, "/einvoice");
    const std::string irn(64, 'a');
    // The ack time of 10:00 is in the past only in the shop's zone, where it is 13:30. Read as UTC
    // it would lie two hours ahead of the clock's 08:00 and be refused.
    const json good = {{"irn", irn}, {"ack_no", "112410012345678"}, {"ack_date", "2027-01-15 10:00"}, {"signed_qr", nullptr}};

    EXPECT_EQ(viewer.get(base).status, 200);
    // A right to the masters gives no view of a bill's e-invoice state, while sales.view is enough
    // to read it but not to enter an IRN.
    EXPECT_EQ(masters.get(base).status, 403);
    EXPECT_EQ(viewer.post(base + "/irn", good).status, 403);
    EXPECT_EQ(admin.get(base).body["data"]["api"], false);
    EXPECT_EQ(admin.post(base + "/generate", json::object()).status, 422) << "generate is for API mode";
    EXPECT_EQ(admin.post(path_of(big, "/eway/generate"), {{"distance", 0}}).status, 422);

    // Copies the good body and changes one member, so a refusal can be traced to that member.
    auto with = [&](const char* member, json value) {
        json body = good;
        body[member] = std::move(value);
        return body;
    };
    struct Case {
        const char* name;
        std::string path;
        json body;
        std::string field;
    };
    // Most rows lie one step beyond a limit: 63 characters for 64, 13:31 for a clock at 13:30,
    // 4001 km, 101 characters of remarks. A null body marks a row that is fetched with GET, its
    // values being in the query.
    const std::vector<Case> refused = {
        {"an IRN of 63 characters", base + "/irn", with("irn", std::string(63, 'a')), "irn"},
        {"an IRN that is not hex", base + "/irn", with("irn", std::string(63, 'a') + "g"), "irn"},
        {"an ack number of 21 digits", base + "/irn", with("ack_no", std::string(21, '1')), "ack_no"},
        {"an ack number with letters", base + "/irn", with("ack_no", "12A"), "ack_no"},
        {"an ack in the future", base + "/irn", with("ack_date", "2027-01-15 13:31"), "ack_date"},
        {"an ack before the bill", base + "/irn", with("ack_date", "2027-01-14 23:59"), "ack_date"},
        {"an ack that is no date", base + "/irn", with("ack_date", "15/01/2027"), "ack_date"},
        {"an e-way bill of 11 digits", path_of(big, "/eway"), {{"eway_bill_no", "30123456789"}}, "eway_bill_no"},
        {"a vehicle of 16 characters", path_of(big, "/eway/json?vehicle_no=MH12AB1234567890&distance=1"), json(), "vehicle_no"},
        {"a distance of 4001 km", path_of(big, "/eway/json?distance=4001"), json(), "distance"},
        {"a distance in words", path_of(big, "/eway/json?distance=abc"), json(), "distance"},
        {"a reason code 5", base + "/cancel", {{"reason_code", "5"}, {"reason", "x"}}, "reason_code"},
        {"remarks of 101 characters", base + "/cancel", {{"reason_code", "2"}, {"reason", std::string(101, 'r')}}, "reason"},
        {"no remarks", path_of(big, "/eway/cancel"), {{"reason_code", "2"}, {"reason", " "}}, "reason"},
    };
    for (const Case& c : refused) {
        const Reply r = c.body.is_null() ? admin.get(c.path) : admin.post(c.path, c.body);
        EXPECT_EQ(r.status, 422) << c.name << ": " << r.body.dump();
        EXPECT_TRUE(r.body["errors"].contains(c.field)) << c.name << ": " << r.body.dump();
    }
    // Also a condition for what follows: a refused IRN that had been stored would stand in the way
    // of the good one.
    EXPECT_EQ(admin.get(base).body["data"]["irn"], json()) << "nothing stored by a refusal";

    ASSERT_EQ(admin.post(base + "/irn", good).status, 200);
    const json state = admin.get(base).body["data"];
    EXPECT_EQ(state["irn"], irn);
    EXPECT_EQ(state["ack_date"], "2027-01-15T10:00:00+05:30") << "typed in the shop's zone, answered with its offset";
    ASSERT_EQ(admin.post(path_of(big, "/eway"), {{"eway_bill_no", "301234567890"}}).status, 200);
    // The second number is well formed and differs in its last digit, so it is refused for being a
    // second one and not for its shape.
    EXPECT_EQ(admin.post(path_of(big, "/eway"), {{"eway_bill_no", "301234567891"}}).status, 422) << "one e-way bill";
}

TEST(EInvoice, JsonFilesParseWithTheBillsNumberAndTotals) {
    DemoShop shop([](Options& o) { o.einvoice_mode = "manual"; });
    Api admin = shop.signed_in("admin@example.com");
    // Fetches the bill by its id after finding it in the list, since the checks below need its
    // items and its customer's details.
    const json big = admin.get(path_of(seeded(admin, "Sahyadri Medicals LLP"))).body["data"];
    const std::string number = big["invoice_no"].get<std::string>();
    const std::string file = gst::file_part(number);

    auto invoice = admin.http.Get(("/api/v1" + path_of(big, "/einvoice/json")).c_str(), admin.headers());
    ASSERT_TRUE(invoice);
    ASSERT_EQ(invoice->status, 200) << invoice->body;
    // The name is sent twice, plainly and in the encoded filename* form that newer clients prefer;
    // both have to carry the same name.
    EXPECT_EQ(invoice->get_header_value("Content-Disposition"),
              "attachment; filename=\"einvoice-" + file + ".json\"; filename*=UTF-8''einvoice-" + file + ".json");
    const json doc = json::parse(invoice->body);
    EXPECT_EQ(doc["DocDtls"]["No"], number);
    EXPECT_EQ(doc["ValDtls"]["TotInvVal"], big["net_amount"]);
    EXPECT_EQ(doc["ItemList"].size(), big["items"].size());
    double items = 0;
    for (const json& i : doc["ItemList"]) items += i["TotItemVal"].get<double>();
    // The items and the round-off together have to give the bill's net amount. The margin of 0.011
    // allows a difference of one hundredth and a little for binary fractions.
    EXPECT_NEAR(items + doc["ValDtls"]["RndOffAmt"].get<double>(), big["net_amount"].get<double>(), 0.011);
    EXPECT_EQ(doc["BuyerDtls"]["Gstin"], big["customer"]["gstin"]);

    auto eway = admin.http.Get(("/api/v1" + path_of(big, "/eway/json?distance=12&trans_mode=1&vehicle_type=R")).c_str(), admin.headers());
    ASSERT_TRUE(eway);
    ASSERT_EQ(eway->status, 200) << eway->body;
    EXPECT_NE(eway->get_header_value("Content-Disposition").find("ewaybill-" + file + ".json"), std::string::npos);
    const json bill = json::parse(eway->body)["billLists"][0];
    EXPECT_EQ(bill["docNo"], number);
    EXPECT_EQ(bill["totInvValue"], big["net_amount"]);
    // The distance goes into the file as text, although the query's 12 is a number.
    EXPECT_EQ(bill["transDistance"], "12");
    // No vehicle was given, and the member is left out altogether instead of being written as
    // null.
    EXPECT_FALSE(bill.contains("vehicleNo")) << "part A only";
}

TEST(Gstin, CheckCharacterTable) {
    struct Case {
        std::string gstin;
        bool valid;
    };
    // Builds a number from its first 14 characters and the computed check character, to show that
    // the function that makes the character and the one that tests it agree.
    const std::string good = std::string("27AAPFU0939F1Z") + gst::gstin_check_char("27AAPFU0939F1Z");
    // Next to the valid number stand one with a wrong last letter, one without its check character
    // and one in lower case, which is refused and not converted.
    const std::vector<Case> cases = {
        {"27AAPFU0939F1ZV", true},  // a published example
        {"27AAPFU0939F1ZA", false},
        {good, true},
        {"27AAPFU0939F1Z", false},
        {"27aapfu0939f1zv", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(gst::gstin_valid(c.gstin), c.valid) << c.gstin;
}

}  // namespace sales_history_test
