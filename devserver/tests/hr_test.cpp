// Staff: sealed details and who sees them, employee numbers under concurrency, the day's
// attendance, the month's payroll with its transitions and salary voucher, leave requests
// and the rights on every route.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <iterator>
#include <thread>

#include "api_fixture.h"
#include "rules/hr.h"

namespace hr_test {

using namespace devserver;
using namespace devserver::testing;

// The demo shop runs on 2027-01-15 (shop clock); December 2026 is a whole past month.
class Hr : public ::testing::Test {
protected:
    // Shared by every test in the suite, so employees, marks and payroll rows pile up. Each test
    // therefore adds its own employees and finds its rows by their ids, and does not count on
    // totals for the whole shop.
    static inline std::unique_ptr<DemoShop> shop;

    static void SetUpTestSuite() {
        shop = std::make_unique<DemoShop>();
        // The demo users include one who may only view staff records; this one may also manage
        // them, without being an admin.
        shop->add_user("hr-manager@example.com", {"hrms.view", "hrms.manage"});
    }
    static void TearDownTestSuite() { shop.reset(); }

    static Api admin() { return shop->signed_in("admin@example.com"); }

    // Records a failure but still returns, giving 0 when the reply data has no id, because a gtest
    // ASSERT cannot be used in a function with a result.
    static int64_t add_employee(Api& api, json body) {
        const Reply r = api.post("/employees", body);
        EXPECT_EQ(r.status, 201) << r.body.dump();
        return r.body["data"].value("id", int64_t{0});
    }

    // Counts in the database itself, so the figure does not depend on paging or filters of the
    // voucher route. The doubled backslashes are C++ escapes; the stored type has single ones.
    static int64_t voucher_count(int64_t payroll) {
        return shop->store().read([&](Db& db) {
            auto s = db.prepare("SELECT COUNT(*) FROM vouchers WHERE reference_type = 'App\\Models\\Payroll' AND reference_id = ?");
            s.bind(1, payroll);
            s.step();
            return s.int64(0);
        });
    }

    // Searches the month's rows for one employee and returns null if there is none, which is why
    // callers check for an object before reading figures.
    static json payroll_of(Api& api, const std::string& period, int64_t employee) {
        const json rows = api.get("/payrolls?period=" + period).body["data"];
        for (const auto& row : rows)
            if (row["employee_id"] == employee) return row;
        return nullptr;
    }

    // Saves a single mark through the bulk route. Marking the same day again replaces the earlier
    // mark, which the payroll test uses to correct a day. A failed ASSERT here leaves only this
    // helper; the calling test carries on.
    static void mark(Api& api, int64_t employee, const std::string& date, const std::string& status, json overtime = nullptr) {
        const Reply r = api.post("/attendances/bulk", {{"date", date},
                                                       {"rows", {{{"employee_id", employee},
                                                                  {"status", status},
                                                                  {"check_in", nullptr},
                                                                  {"check_out", nullptr},
                                                                  {"overtime_hours", overtime},
                                                                  {"notes", nullptr}}}}});
        ASSERT_EQ(r.status, 200) << date << " " << r.body.dump();
    }
};

TEST_F(Hr, ConcurrentCreatesWithoutCodeGetDistinctNumbersAndARepeatedCodeIsRefused) {
    // Sized before the threads start, so each one writes to its own slot and no lock is needed.
    std::vector<std::string> codes(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < codes.size(); ++i)
        threads.emplace_back([&, i] {
            // Each thread signs in for itself, so no client object is shared between threads.
            Api api = shop->signed_in("admin@example.com");
            // An empty code asks the server to choose the number, and all eight requests compete
            // for the next one.
            const Reply r = api.post("/employees", {{"name", "Parallel " + std::to_string(i)}, {"employee_code", ""}});
            if (r.status == 201) codes[i] = r.body["data"]["employee_code"];
        });
    // The slots may be read only after every thread has finished.
    for (auto& t : threads) t.join();
    std::set<std::string> distinct(codes.begin(), codes.end());
    EXPECT_EQ(distinct.size(), 8u);
    // This check is needed beside the count of distinct codes: a single failed create leaves one
    // empty string, which would still make eight different values.
    for (const auto& code : codes) EXPECT_EQ(code.rfind("EMP-", 0), 0u) << code;

    Api api = admin();
    // A code given by hand must not repeat one the server assigned.
    const Reply again = api.post("/employees", {{"name", "Copy"}, {"employee_code", codes[0]}});
    EXPECT_EQ(again.status, 422);
    EXPECT_TRUE(again.body["errors"].contains("employee_code")) << again.body.dump();
}

TEST_F(Hr, SensitiveDetailsAreSealedAtRestAndOnlyAManagerReadsThem) {
    Api manager = shop->signed_in("hr-manager@example.com");
    // Takes the second branch in the list, so the demo shop must have at least two.
    const int64_t branch = admin().get("/branches").body["data"][1]["id"];
    const int64_t id = add_employee(manager, {{"name", "Kiran Secret"},
                                              {"branch_id", branch},
                                              {"pan", "ZQXWV9876K"},
                                              {"aadhaar", "987654321098"},
                                              {"bank_account", "55501234567"},
                                              {"emergency_contact", "Spouse 9988776655"}});
    const std::string path = "/employees/" + std::to_string(id);

    const Reply mine = manager.get(path);
    EXPECT_EQ(mine.body["data"]["pan"], "ZQXWV9876K");
    EXPECT_EQ(mine.body["data"]["aadhaar"], "987654321098");
    EXPECT_EQ(mine.body["data"]["branch"]["id"], branch);
    // The stored sealed form must not leak into the answer, even for the user who may read the
    // details in clear.
    EXPECT_FALSE(mine.body["data"].contains("sealed"));

    // A change that leaves the details out keeps them; null clears one.
    ASSERT_EQ(manager.put(path, {{"phone", "9123456789"}, {"emergency_contact", nullptr}}).status, 200);
    const json after = manager.get(path).body["data"];
    EXPECT_EQ(after["pan"], "ZQXWV9876K");
    EXPECT_TRUE(after["emergency_contact"].is_null());

    Api viewer = shop->signed_in("hrviewer@example.com");
    // The list blanks the details for the manager too; they are shown only when a single employee
    // is opened. The members stay present as null, so both roles get rows of the same shape.
    for (Api* api : {&manager, &viewer}) {
        const json rows = api->get("/employees?search=Kiran").body["data"];
        ASSERT_EQ(rows.size(), 1u);
        for (const auto& row : rows)
            for (const char* m : {"pan", "aadhaar", "bank_account", "emergency_contact"}) {
                EXPECT_TRUE(row.contains(m) && row[m].is_null()) << m;
                EXPECT_FALSE(row.contains("sealed"));
            }
    }
    // A viewer is not refused the record; the sensitive members simply come back empty.
    const json seen = viewer.get(path).body["data"];
    EXPECT_EQ(seen["name"], "Kiran Secret");
    EXPECT_TRUE(seen["pan"].is_null());
    EXPECT_TRUE(seen["aadhaar"].is_null());
    // The manager may read this PAN, yet searching for part of it finds nobody, so a search cannot
    // be used to confirm a value.
    EXPECT_EQ(manager.get("/employees?search=ZQXWV").body["data"].size(), 0u) << "never searched";

    // Looks through the raw bytes of every file under the data folder, not just the main database,
    // so a clear copy in any file beside it would be found too. The employee was created and
    // changed above, so both writes are covered.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(shop->dir.path / "data")) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses around the first iterator matter: without them C++ reads this line
        // as a function declaration.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find("ZQXWV9876K"), std::string::npos) << entry.path();
        EXPECT_EQ(bytes.find("987654321098"), std::string::npos) << entry.path();
        EXPECT_EQ(bytes.find("55501234567"), std::string::npos) << entry.path();
    }
}

TEST_F(Hr, AttendanceKeepsOneMarkPerEmployeeAndDayAndRefusesBadDays) {
    Api api = admin();
    const int64_t id = add_employee(api, {{"name", "Aaron Attendance"}});
    // The valid row that the later cases start from, dated the day before the shop's today.
    const json row = {{"employee_id", id}, {"status", "present"}, {"check_in", "09:05"}, {"check_out", nullptr},
                      {"overtime_hours", 1.5}, {"notes", "early"}};
    const Reply first = api.post("/attendances/bulk", {{"date", "2027-01-14"}, {"rows", {row}}});
    ASSERT_EQ(first.status, 200) << first.body.dump();
    EXPECT_EQ(first.body["message"], "Attendance saved for 1 employee(s)");
    // Sends the same employee and day again with only the status changed; the later read must show
    // the new status beside the old times and overtime.
    json changed = row;
    changed["status"] = "late";
    ASSERT_EQ(api.post("/attendances/bulk", {{"date", "2027-01-14"}, {"rows", {changed}}}).status, 200);
    // Counted in the table because the roster shows one line per employee and might hide a second
    // mark.
    const int64_t marks = shop->store().read([&](Db& db) {
        auto s = db.prepare("SELECT COUNT(*) FROM attendances WHERE employee_id = ? AND date = '2027-01-14'");
        s.bind(1, id);
        s.step();
        return s.int64(0);
    });
    EXPECT_EQ(marks, 1);
    json found;
    // Roster rows are employees with their mark nested inside, so the match is on id and not on
    // employee_id.
    const json roster = api.get("/attendances?date=2027-01-14").body["data"]["rows"];
    for (const auto& r : roster)
        if (r["id"] == id) found = r;
    ASSERT_TRUE(found.is_object());
    EXPECT_EQ(found["attendance"]["status"], "late");
    EXPECT_EQ(found["attendance"]["check_in"], "09:05");
    EXPECT_EQ(found["attendance"]["overtime_hours"], 1.5);

    struct Case {
        json body;
        std::string field;
    };
    // Takes the row by value, so each case alters its own copy and the valid row stays intact for
    // the next.
    auto with = [](json r, const char* member, json value) {
        r[member] = std::move(value);
        return r;
    };
    // A bad member is reported with the position of its row, as in rows.0.status, while a bad date
    // or an empty list is reported on the field itself. The day after the shop's today is refused
    // as not yet arrived.
    const std::vector<Case> refusals = {
        {{{"date", "2027-01-16"}, {"rows", {row}}}, "date"},  // tomorrow
        {{{"date", "2027-02-30"}, {"rows", {row}}}, "date"},
        {{{"date", "2027-01-14"}, {"rows", {with(row, "status", "holiday")}}}, "rows.0.status"},
        {{{"date", "2027-01-14"}, {"rows", {with(row, "check_in", "25:00")}}}, "rows.0.check_in"},
        {{{"date", "2027-01-14"}, {"rows", {with(row, "overtime_hours", 25)}}}, "rows.0.overtime_hours"},
        {{{"date", "2027-01-14"}, {"rows", {with(row, "notes", std::string(256, 'n'))}}}, "rows.0.notes"},
        {{{"date", "2027-01-14"}, {"rows", {with(row, "employee_id", 999999)}}}, "rows.0.employee_id"},
        {{{"date", "2027-01-14"}, {"rows", json::array()}}, "rows"},
    };
    for (const auto& c : refusals) {
        const Reply r = api.post("/attendances/bulk", c.body);
        EXPECT_EQ(r.status, 422) << c.body.dump();
        EXPECT_TRUE(r.body["errors"].contains(c.field)) << c.field << ": " << r.body.dump();
    }
}

TEST_F(Hr, AMonthOfMarksGivesTheExactDaysAndAmountsAndRegeneratingKeepsDecidedRows) {
    Api api = admin();
    // The amounts divide evenly by the 31 days of December: 1000, 200 and 100 a day for basic, hra
    // and allowances, so the expected figures are whole numbers.
    const int64_t worker = add_employee(api, {{"name", "Payal Payroll"}, {"basic_salary", 31000}, {"hra", 6200},
                                              {"allowances", 3100}, {"deductions", 1000}});
    // Two more employees whose rows will be approved and paid, to show that regenerating leaves
    // both alone.
    const int64_t approved = add_employee(api, {{"name", "Pawan Approved"}, {"basic_salary", 10000}});
    const int64_t paid = add_employee(api, {{"name", "Pooja Paid"}, {"basic_salary", 20000}});
    // December 2026: 20 present (two with 2 h overtime), 2 late, 1 leave, 2 half days, 1 absent.
    for (int d = 1; d <= 26; ++d) {
        // The day is padded to two digits because the server expects dates in that form; ten
        // characters and the terminator fit easily.
        char date[16];
        std::snprintf(date, sizeof date, "2026-12-%02d", d);
        // The limits are tested in rising order, so each one needs only its upper end. Days 27 to
        // 31 get no mark and earn nothing, which leaves day 27 free for the later change.
        const std::string status = d <= 20 ? "present" : d <= 22 ? "late" : d == 23 ? "leave" : d <= 25 ? "half_day" : "absent";
        // Overtime falls on the first two days only, 2 hours each, 4 in all.
        mark(api, worker, date, status, d <= 2 ? json(2) : json(nullptr));
        mark(api, approved, date, "present");
        mark(api, paid, date, "present");
    }
    EXPECT_EQ(api.post("/payrolls/generate", {{"period", "2027-02"}}).status, 422) << "a future month";
    // Thirteen is no month, so the period is refused although it has the right shape.
    EXPECT_EQ(api.post("/payrolls/generate", {{"period", "2026-13"}}).status, 422);
    const Reply gen = api.post("/payrolls/generate", {{"period", "2026-12"}});
    ASSERT_EQ(gen.status, 200) << gen.body.dump();
    // Only the start is compared, because the rest depends on how many employees earlier tests
    // have added.
    EXPECT_EQ(gen.body["message"].get<std::string>().rfind("Payroll generated for ", 0), 0u);

    json row = payroll_of(api, "2026-12", worker);
    ASSERT_TRUE(row.is_object());
    // Every calendar day of the month counts, marked or not, and this is the divisor for the pay.
    EXPECT_EQ(row["working_days"], 31);
    EXPECT_EQ(row["present_days"], 24.0);  // 20 + 2 + 1 + 2 / 2
    // Each part is paid for 24 of 31 days: 31000 × 24 ÷ 31 = 24000, and in the same way 6200 gives
    // 4800 and 3100 gives 2400.
    EXPECT_EQ(row["basic"], 24000.0);
    EXPECT_EQ(row["hra"], 4800.0);
    EXPECT_EQ(row["allowances"], 2400.0);
    EXPECT_EQ(row["overtime"], 500.0);  // 4 h × 31000 ÷ 31 ÷ 8
    // Deductions are taken in full and not scaled by the days present.
    EXPECT_EQ(row["deductions"], 1000.0);
    // 24000 + 4800 + 2400 + 500 − 1000 = 30700.
    EXPECT_EQ(row["net_salary"], 30700.0);
    EXPECT_EQ(row["status"], "draft");
    EXPECT_EQ(row["employee"]["name"], "Payal Payroll");

    const std::string worker_path = "/payrolls/" + row["id"].dump();
    // Sets amounts by hand on a draft; the second run below must keep them while it works out
    // everything else afresh.
    ASSERT_EQ(api.put(worker_path, {{"bonus", 1000}, {"advance", 200}}).status, 200);
    // Both rows are copied before their status changes, so their days can be compared after the
    // second run.
    const json approved_row = payroll_of(api, "2026-12", approved);
    const json paid_row = payroll_of(api, "2026-12", paid);
    ASSERT_EQ(api.put("/payrolls/" + approved_row["id"].dump(), {{"status", "approved"}}).status, 200);
    const std::string paid_path = "/payrolls/" + paid_row["id"].dump();
    // Payment is allowed only from approved, so the row has to pass through that status first.
    ASSERT_EQ(api.put(paid_path, {{"status", "approved"}}).status, 200);
    const Reply pay = api.put(paid_path, {{"status", "paid"}, {"payment_mode", "cash"}});
    ASSERT_EQ(pay.status, 200) << pay.body.dump();
    // The date is the shop clock's today, not the machine's.
    EXPECT_EQ(pay.body["data"]["paid_on"], "2027-01-15");

    // A late mark changes every employee's month; only the draft follows it.
    mark(api, worker, "2026-12-26", "present");
    mark(api, approved, "2026-12-27", "present");
    mark(api, paid, "2026-12-27", "present");
    // Running the same month again is allowed and updates the draft rows in place.
    ASSERT_EQ(api.post("/payrolls/generate", {{"period", "2026-12"}}).status, 200);
    row = payroll_of(api, "2026-12", worker);
    // The 26th was absent and is now present, which lifts the count from 24 to 25.
    EXPECT_EQ(row["present_days"], 25.0);
    EXPECT_EQ(row["basic"], 25000.0);
    EXPECT_EQ(row["bonus"], 1000.0);
    EXPECT_EQ(row["advance"], 200.0);
    // The scaled parts follow the 25 days and the overtime stays at 500, while the bonus and
    // advance set by hand survive: 33000 + 1000 − 1000 − 200 = 32800.
    EXPECT_EQ(row["net_salary"], 25000.0 + 5000 + 2500 + 500 + 1000 - 1000 - 200);
    const json kept = payroll_of(api, "2026-12", approved);
    // This employee now has 27 marked days, but the approved row keeps the 26 it was approved
    // with.
    EXPECT_EQ(kept["present_days"], approved_row["present_days"]);
    EXPECT_EQ(kept["status"], "approved");
    const json kept_paid = payroll_of(api, "2026-12", paid);
    EXPECT_EQ(kept_paid["present_days"], paid_row["present_days"]);
    EXPECT_EQ(kept_paid["status"], "paid");
}

TEST_F(Hr, TheStatusFlowAndOneVoucherForEightPayments) {
    Api api = admin();
    const int64_t id = add_employee(api, {{"name", "Tarun Transitions"}, {"basic_salary", 15500}});
    // One mark in the whole of November is enough to give a part-month figure that needs rounding.
    mark(api, id, "2026-11-03", "present");
    ASSERT_EQ(api.post("/payrolls/generate", {{"period", "2026-11"}}).status, 200);
    const json row = payroll_of(api, "2026-11", id);
    ASSERT_TRUE(row.is_object());
    EXPECT_EQ(row["net_salary"], 516.67);  // 15500 × 1 ÷ 30
    const std::string path = "/payrolls/" + row["id"].dump();

    struct Step {
        json body;
        int status;
        std::string field;
    };
    // The steps run in order on one row, each starting from the status the previous one left.
    // Refused steps change nothing, so the row is approved from the sixth step on and is still
    // unpaid at the end. An empty body is reported on status, and approving twice is refused.
    const std::vector<Step> steps = {
        {{{"status", "paid"}, {"payment_mode", "cash"}}, 422, "status"},  // a draft is not paid
        {{{"bonus", -1}}, 422, "bonus"},
        {{{"bonus", "ten"}}, 422, "bonus"},
        {{{"status", "cancelled"}}, 422, "status"},
        {json::object(), 422, "status"},
        {{{"status", "approved"}}, 200, ""},
        {{{"status", "approved"}}, 422, "status"},
        {{{"incentives", 100}}, 200, ""},  // an approved row may still be adjusted
        {{{"status", "paid"}, {"payment_mode", "upi"}}, 422, "payment_mode"},
    };
    for (const auto& s : steps) {
        const Reply r = api.put(path, s.body);
        EXPECT_EQ(r.status, s.status) << s.body.dump() << " " << r.body.dump();
        if (!s.field.empty()) {
            EXPECT_TRUE(r.body["errors"].contains(s.field)) << s.body.dump() << " " << r.body.dump();
        }
    }
    // Approving and adjusting book nothing; a voucher appears only with the payment.
    EXPECT_EQ(voucher_count(row["id"]), 0);

    // Each thread writes its own element, so the results need no lock. All eight try to pay the
    // same approved row at once.
    std::vector<int> statuses(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < statuses.size(); ++i)
        threads.emplace_back([&, i] {
            Api payer = shop->signed_in("admin@example.com");
            statuses[i] = payer.put(path, {{"status", "paid"}, {"payment_mode", "bank"}}).status;
        });
    for (auto& t : threads) t.join();
    // One payment wins and the other seven find the row already paid, so they get a refusal and
    // not a server error. The voucher count then shows that none of the losers booked anything.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 422), 7);
    EXPECT_EQ(voucher_count(row["id"]), 1);

    // Looks at the same voucher through the public route: at most one listed row may point at this
    // payroll, and it must be a payment. The exact count is the one taken from the database above.
    const json vouchers = api.get("/vouchers?per_page=100").body["data"];
    int found = 0;
    for (const auto& v : vouchers)
        if (v.value("reference_id", json()) == row["id"]) {
            ++found;
            EXPECT_EQ(v["voucher_type"], "payment");
        }
    EXPECT_LE(found, 1);

    // Once paid, a row refuses every kind of change with the same message, even a bonus that would
    // have been accepted on a draft.
    for (const json& body : {json{{"bonus", 5}}, json{{"status", "approved"}}, json{{"status", "paid"}, {"payment_mode", "cash"}}}) {
        const Reply r = api.put(path, body);
        EXPECT_EQ(r.status, 422) << body.dump();
        EXPECT_EQ(r.body["message"], "Paid payroll cannot be changed");
    }
}

TEST_F(Hr, LeaveRequestsAndTheRightsOfEveryRoute) {
    Api api = admin();
    const int64_t id = add_employee(api, {{"name", "Leela Leave"}});
    // Everything else here is acceptable, so the refusal comes from the end date lying before the
    // start date.
    const Reply backwards = api.post("/leave-requests", {{"employee_id", id}, {"leave_type", "sick"}, {"status", "pending"},
                                                         {"from_date", "2027-01-12"}, {"to_date", "2027-01-10"}});
    EXPECT_EQ(backwards.status, 422);
    EXPECT_TRUE(backwards.body["errors"].contains("to_date")) << backwards.body.dump();
    EXPECT_EQ(api.post("/leave-requests", {{"employee_id", id}, {"leave_type", "holiday"}, {"from_date", "2027-01-10"},
                                           {"to_date", "2027-01-12"}})
                  .status,
              422);
    // Leaves out both the type and the status; the request is accepted and starts as pending.
    const Reply made = api.post("/leave-requests", {{"employee_id", id}, {"from_date", "2027-01-10"}, {"to_date", "2027-01-12"}});
    ASSERT_EQ(made.status, 201) << made.body.dump();
    EXPECT_EQ(made.body["data"]["employee"]["name"], "Leela Leave");
    EXPECT_EQ(made.body["data"]["status"], "pending");
    const std::string leave = "/leave-requests/" + made.body["data"]["id"].dump();

    Api viewer = shop->signed_in("hrviewer@example.com");
    Api cashier = shop->signed_in("cashier@example.com");
    const std::string employee = "/employees/" + std::to_string(id);
    // One request with the status each of the two roles must get; a null body is sent as no body
    // at all.
    struct Route {
        std::string method, path;
        json body;
        int viewer, cashier;
    };
    // Some entries would fail even with full rights, such as the empty rows list, yet 403 is
    // expected, so the right is tested before the body. The viewer may read each of these routes
    // and write through none of them; the cashier gets neither.
    const std::vector<Route> routes = {
        {"GET", "/employees", nullptr, 200, 403},
        {"GET", employee, nullptr, 200, 403},
        {"GET", "/attendances?date=2027-01-14", nullptr, 200, 403},
        {"GET", "/payrolls?period=2026-12", nullptr, 200, 403},
        {"GET", "/leave-requests", nullptr, 200, 403},
        {"PUT", employee, {{"name", "Renamed"}}, 403, 403},
        {"POST", "/employees", {{"name", "Nobody"}}, 403, 403},
        {"DELETE", employee, nullptr, 403, 403},
        {"POST", "/attendances/bulk", {{"date", "2027-01-14"}, {"rows", json::array()}}, 403, 403},
        {"POST", "/payrolls/generate", {{"period", "2026-12"}}, 403, 403},
        {"PUT", "/payrolls/1", {{"status", "approved"}}, 403, 403},
        {"PUT", leave, {{"status", "approved"}}, 403, 403},
    };
    for (const auto& r : routes) {
        const std::string raw = r.body.is_null() ? "" : r.body.dump();
        EXPECT_EQ(viewer.send(r.method, r.path, raw).status, r.viewer) << "HR Viewer " << r.method << " " << r.path;
        EXPECT_EQ(cashier.send(r.method, r.path, raw).status, r.cashier) << "Cashier " << r.method << " " << r.path;
    }
    // Neither the refused rename nor the refused delete has touched the employee.
    EXPECT_EQ(api.get(employee).body["data"]["name"], "Leela Leave");

    // Another company sees none of it.
    const int64_t other = shop->add_company("HRX");
    // This user holds both staff rights, but in the new company, so the 404 answers below come
    // from the company boundary and not from a missing right.
    shop->add_user("other-hr@example.com", {"hrms.view", "hrms.manage"}, other);
    Api stranger = shop->signed_in("other-hr@example.com");
    EXPECT_EQ(stranger.get(employee).status, 404);
    EXPECT_EQ(stranger.put(leave, {{"status", "approved"}}).status, 404);
    // The list is empty because the new company has no employees and those of the demo company
    // stay out of it.
    EXPECT_EQ(stranger.get("/employees").body["data"].size(), 0u);
}

TEST(PayrollFigures, FollowTheMonthAndTheMarks) {
    // The century rule matters here: 2024 is a leap year, but 2100 divides by 100 and not by 400,
    // so its February has 28 days. A month without its leading zero is not accepted and gives 0.
    EXPECT_EQ(days_in_month("2024-02"), 29);
    EXPECT_EQ(days_in_month("2100-02"), 28);
    EXPECT_EQ(days_in_month("2026-04"), 30);
    EXPECT_EQ(days_in_month("2026-4"), 0);
    // Amounts may arrive as text: a numeric string is used as its number, while text that is no
    // number counts as 0 and does not throw.
    const json employee = {{"basic_salary", "30000"}, {"hra", 3000}, {"allowances", "junk"}};
    // With 30 days in the month, 10 + 2 + 1 full days and 3 half days make 14.5 days. Basic is
    // then 30000 × 14.5 ÷ 30 = 14500 and hra 3000 × 14.5 ÷ 30 = 1450. The 8 overtime hours are
    // paid at 30000 ÷ 30 ÷ 8 = 125 each, 1000 in all, whatever the days present.
    const PayrollFigures f = payroll_figures(employee, 30, 10, 2, 1, 3, 8);
    EXPECT_EQ(f.present_days, 14.5);
    EXPECT_EQ(f.basic, 14500.0);
    EXPECT_EQ(f.hra, 1450.0);
    EXPECT_EQ(f.allowances, 0.0);
    EXPECT_EQ(f.overtime, 1000.0);
}

}  // namespace hr_test
