/*
 * Serves staff records, daily attendance, monthly payroll and leave requests, with the rules that
 * tie them together. Employees and leave requests live as JSON bodies in the shared records table,
 * described by an Entry each, while attendance and payroll have tables of their own. Attendance
 * marks feed generate_payroll, which turns them into draft rows through payroll_figures;
 * change_payroll then moves a row from draft to approved to paid, and paying posts a voucher. Four
 * private employee details are kept apart from the ordinary members as one sealed text, opened
 * only for a single-employee answer to a user who may manage HR. Writes run inside store.write,
 * and many refusals are throws from within it, so checks and changes belong in the same callback.
 */
#include "rules/hr.h"

#include <httplib.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <regex>

#include "crypto.h"
#include "rules/accounts.h"
#include "rules/sale_math.h"

namespace devserver {

namespace {

using T = Filter::Type;

const std::vector<std::string> kHrReaders = {"hrms.view", "hrms.manage"};
const std::vector<std::string> kHrWriters = {"hrms.manage"};
// These members are sealed together as one JSON object under `sealed` in the employee's body, and
// shown_employee sets each of them in every answer.
const std::vector<std::string> kSensitive = {"bank_account", "pan", "aadhaar", "emergency_contact"};
const std::vector<std::string> kMarks = {"present", "absent", "half_day", "leave", "late"};
// Tests the shape alone, so 2025-02-30 matches; real_day adds the calendar check.
const std::regex kDay("^\\d{4}-\\d{2}-\\d{2}$");
// Limits the month to 01 through 12, which days_in_month relies on when it indexes its table.
const std::regex kMonth("^\\d{4}-(0[1-9]|1[0-2])$");
const std::regex kClock("^([01]\\d|2[0-3]):[0-5]\\d$");
constexpr size_t kSensitiveLimit = 255;
constexpr size_t kRosterLimit = 5000;

// A value that is not a string counts as no match, so callers that allow null must test for it
// first.
bool hr_one_of(const json& v, const std::vector<std::string>& options) {
    return v.is_string() && std::find(options.begin(), options.end(), v.get<std::string>()) != options.end();
}

// Missing and non-string members both come back as empty text, so a caller that must tell them
// apart has to look at the body itself.
std::string hr_text_of(const json& body, const char* name) {
    auto it = body.find(name);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A stored amount: a number, or numeric text; anything else counts 0.
double amount_of(const json& body, const char* name) {
    auto it = body.find(name);
    if (it == body.end()) return 0;
    if (it->is_number()) {
        const double v = it->get<double>();
        return std::isfinite(v) ? v : 0;
    }
    if (it->is_string()) {
        const std::string s = it->get<std::string>();
        char* end = nullptr;
        const double v = std::strtod(s.c_str(), &end);
        // The whole text has to be a number: "1200.50" gives 1200.5, while "1200 INR" stops early
        // at the space and counts 0.
        if (end && end != s.c_str() && *end == 0 && std::isfinite(v)) return v;
    }
    return 0;
}

// Accepts 2024-02-29 and refuses 2025-02-29. A month such as 13 makes days_in_month return 0, so
// no day can pass.
bool real_day(const std::string& date) {
    if (!std::regex_match(date, kDay)) return false;
    const int day = std::stoi(date.substr(8, 2));
    return day >= 1 && day <= days_in_month(date.substr(0, 7));
}

// Does nothing when no error was collected, so it can close each stage of checking. The first
// message also serves as the headline of the answer.
void throw_errors(const json& errors) {
    if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
}

// ---- employees -------------------------------------------------------------------------

void check_employee(Db&, const Principal&, const json& record, json& errors) {
    // Runs as the `check` hook of employee_entry. It adds to the errors instead of throwing, so
    // several bad fields can be reported together.
    auto add = [&](const std::string& field, const std::string& message) { errors[field].push_back(message); };
    // A missing or null member is passed over here; presence is the matter of the entry's required
    // list and defaults.
    if (auto it = record.find("employment_type"); it != record.end() && !it->is_null() &&
                                                   !hr_one_of(*it, {"full_time", "part_time", "contract", "intern"}))
        add("employment_type", "The employment type must be full time, part time, contract or intern.");
    if (auto it = record.find("shift"); it != record.end() && !it->is_null() &&
                                         !hr_one_of(*it, {"morning", "afternoon", "night", "custom"}))
        add("shift", "The shift must be morning, afternoon, night or custom.");
    // The range stops at 28 because every month has that day. A value that is not an integer is
    // not judged here.
    if (auto it = record.find("salary_day"); it != record.end() && it->is_number_integer() && (*it < 1 || *it > 28))
        add("salary_day", "The salary day must be from 1 to 28.");
    if (auto it = record.find("employee_code"); it != record.end() && !it->is_null() && !it->is_string())
        add("employee_code", "The employee code must be text.");
}

// The next "EMP-0001" of the company, read inside the writer's transaction.
std::string next_employee_code(Db& db, int64_t company) {
    // The two GLOB tests leave just codes made of EMP- and digits, so a hand-written code such as
    // EMP-12A is ignored. The cast compares numbers, not text, which puts EMP-10000 above
    // EMP-9999.
    auto s = db.prepare(
        "SELECT MAX(CAST(substr(json_extract(body, '$.employee_code'), 5) AS INTEGER)) FROM records WHERE collection = "
        "'employees' AND company_id = ? AND json_extract(body, '$.employee_code') GLOB 'EMP-[0-9]*' AND "
        "substr(json_extract(body, '$.employee_code'), 5) NOT GLOB '*[^0-9]*'");
    s.bind(1, company);
    // MAX over no rows gives one row holding NULL, so a company without such codes starts at
    // EMP-0001.
    const int64_t last = s.step() && !s.is_null(0) ? s.int64(0) : 0;
    char code[32];
    // Four digits is the minimum width, not a limit: 7 is followed by EMP-0008 and 9999 by
    // EMP-10000.
    std::snprintf(code, sizeof code, "EMP-%04lld", static_cast<long long>(last + 1));
    return code;
}

// The four sensitive members a body sends: absent ones are left out, null clears.
json sensitive_part(const json& body) {
    json out = json::object();
    json errors = json::object();
    for (const auto& m : kSensitive) {
        auto it = body.find(m);
        if (it == body.end()) continue;
        // Empty text clears a detail just as null does. The null stays in the result as an
        // instruction that finish_employee_write carries out by erasing the member.
        if (it->is_null() || (it->is_string() && it->get<std::string>().empty())) {
            out[m] = nullptr;
        } else if (!it->is_string()) {
            errors[m].push_back("The " + std::string(m == "bank_account" ? "bank account" : m == "emergency_contact" ? "emergency contact" : m == "pan" ? "PAN" : "Aadhaar") + " must be text.");
        } else if (it->get<std::string>().size() > kSensitiveLimit) {
            errors[m].push_back("This field may have at most 255 characters.");
        } else {
            out[m] = *it;
        }
    }
    // Thrown before any caller opens its write, so a bad detail stops the request before the
    // employee is touched.
    throw_errors(errors);
    return out;
}

// Gives an empty object when nothing is sealed, when the text does not open with this key, or when
// its content is not a JSON object, so reading an employee does not fail over the details.
json open_details(const std::string& key, const json& record) {
    const std::string sealed = hr_text_of(record, "sealed");
    if (sealed.empty()) return json::object();
    auto plain = crypto::open_sealed(key, sealed);
    if (!plain) return json::object();
    json v = json::parse(*plain, nullptr, false);
    return v.is_object() ? v : json::object();
}

// The answer's form of an employee: the sealed text never leaves, the four details only
// when `details` holds them.
json shown_employee(json row, const json& details) {
    row.erase("sealed");
    for (const auto& m : kSensitive) {
        auto it = details.find(m);
        // Each of the four keys is present in the answer, null when not held, so the reader sees
        // the same shape whatever the rights.
        row[m] = it != details.end() && it->is_string() ? *it : json(nullptr);
    }
    return row;
}

// Reads the body straight from the table, with the sealed text still in it, as
// finish_employee_write needs that text for merging. No value means no such employee in the
// company.
std::optional<json> stored_body(Db& db, int64_t company, int64_t id) {
    auto s = db.prepare("SELECT body FROM records WHERE collection = 'employees' AND company_id = ? AND id = ?");
    s.bind(1, company).bind(2, id);
    if (!s.step()) return std::nullopt;
    json v = json::parse(s.text(0), nullptr, false);
    return v.is_object() ? v : json::object();
}

// Stores the details sent (merged over those kept) sealed, and refuses a repeated code.
void finish_employee_write(Db& db, const std::string& key, const Principal& who, int64_t id, const json& sent) {
    // Must run after the insert or update and in the same write, because it reads the row back to
    // find the code and the sealed details now stored.
    const json body = stored_body(db, who.company_id, id).value_or(json::object());
    // A request that names none of the four details leaves the sealed text untouched.
    if (!sent.empty()) {
        // With a stored pan and bank_account, sending pan as null and a new aadhaar leaves
        // bank_account and aadhaar.
        json details = open_details(key, body);
        for (auto it = sent.begin(); it != sent.end(); ++it) {
            if (it->is_null())
                details.erase(it.key());
            else
                details[it.key()] = *it;
        }
        // json_set replaces that one member inside the body, so the fields just written by the
        // insert or update stay as they are.
        db.prepare("UPDATE records SET body = json_set(body, '$.sealed', ?) WHERE id = ?")
            .bind(1, crypto::seal(key, to_text(details)))
            .bind(2, id)
            .run();
    }
    const std::string code = hr_text_of(body, "employee_code");
    // The row being written is already in the table and counts as one, so a repeat shows as 2 or
    // more. The throw has to undo that write, which is why the test sits inside the callback.
    auto same = db.prepare("SELECT COUNT(*) FROM records WHERE collection = 'employees' AND company_id = ? AND "
                           "json_extract(body, '$.employee_code') = ?");
    same.bind(1, who.company_id).bind(2, code);
    same.step();
    if (same.int64(0) > 1) throw invalid("employee_code", "The employee code has already been taken.");
}

void register_employees(Router& router, Store& store, const std::string& key, Clock clock) {
    // The handlers capture this shared pointer by value, so the entry outlives this function and
    // is built once.
    const auto e = std::make_shared<Entry>(employee_entry());
    router.get("/employees", Access::rights(kHrReaders), [e, &store](Call& c) {
        const ListQuery q = parse_list_query(*e, c.req.params);
        json page = store.read([&](Db& db) { return list_rows(db, *e, c.user(), q); });
        // The list passes no details, so the four members are null there even for a user who could
        // see them on the single record.
        for (auto& row : page["data"]) row = shown_employee(row, json::object());
        return page;
    });
    // Shared by GET, POST and PUT so that they answer with one form. The key is captured by copy
    // because the handlers run long after registration.
    auto one = [e, key](Db& db, const Principal& who, int64_t id) {
        auto row = find_row(db, *e, who, id);
        if (!row) throw ApiError(404, "Not found.");
        // A reader with hrms.view alone gets the record with the four details null; the sealed
        // text is not even opened for that user.
        return shown_employee(*row, who.can("hrms.manage") ? open_details(key, *row) : json::object());
    };
    router.get("/employees/(\\d+)", Access::rights(kHrReaders), [one, &store](Call& c) {
        const int64_t id = c.id();
        return json{{"data", store.read([&](Db& db) { return one(db, c.user(), id); })}};
    });
    router.post("/employees", Access::rights(kHrWriters), [e, one, key, &store, clock](Call& c) {
        json body = c.body();
        // Checked outside the write, so a refused detail neither takes the writer nor uses up a
        // code.
        const json details = sensitive_part(body);
        json row = store.write([&](Db& db) {
            // A missing, null or blank code is filled here, inside the write, so that two
            // employees created at once cannot be given the same next number.
            auto code = body.find("employee_code");
            if (code == body.end() || code->is_null() ||
                (code->is_string() && code->get<std::string>().find_first_not_of(" \t") == std::string::npos))
                body["employee_code"] = next_employee_code(db, c.user().company_id);
            const int64_t id = insert_row(db, *e, c.user(), body, iso_time(clock()));
            // The insert comes first because sealing the details needs the new id. The closing
            // read then returns what was really stored.
            finish_employee_write(db, key, c.user(), id, details);
            return one(db, c.user(), id);
        });
        c.status = 201;
        return json{{"data", row}};
    });
    router.put("/employees/(\\d+)", Access::rights(kHrWriters), [e, one, key, &store, clock](Call& c) {
        const int64_t id = c.id();
        json body = c.body();
        const json details = sensitive_part(body);
        json row = store.write([&](Db& db) {
            // Unlike POST, an update does not make up a new code when the field is sent empty.
            auto code = body.find("employee_code");
            if (code != body.end() && (code->is_null() || (code->is_string() && code->get<std::string>().empty())))
                body.erase("employee_code");  // a cleared code keeps the one given
            store_update(db, *e, c.user(), id, body, iso_time(clock()));
            finish_employee_write(db, key, c.user(), id, details);
            return one(db, c.user(), id);
        });
        return json{{"data", row}};
    });
    router.del("/employees/(\\d+)", Access::rights(kHrWriters), [e, &store](Call& c) {
        const int64_t id = c.id();
        // delete_row works from the entry, whose before_delete hook refuses an employee who has
        // payroll rows.
        store.write([&](Db& db) { delete_row(db, *e, c.user(), id); });
        return json{{"message", "Deleted."}};
    });
}

// ---- attendance ------------------------------------------------------------------------

json mark_json(const Stmt& s, int col) {
    // Expects six neighbouring columns starting at employee_id. A null there means the LEFT JOIN
    // found no mark, which the answer shows as null rather than as absent.
    if (s.is_null(col)) return nullptr;
    return {{"employee_id", s.int64(col)},
            {"status", s.text(col + 1)},
            {"check_in", s.is_null(col + 2) ? json(nullptr) : json(s.text(col + 2))},
            {"check_out", s.is_null(col + 3) ? json(nullptr) : json(s.text(col + 3))},
            {"overtime_hours", s.is_null(col + 4) ? json(nullptr) : json(s.real(col + 4))},
            {"notes", s.is_null(col + 5) ? json(nullptr) : json(s.text(col + 5))}};
}

json roster(Db& db, int64_t company, const std::string& date) {
    // The date is tested in the ON clause, not in WHERE, so employees without a mark for that day
    // stay in the roster. An employee whose is_active is missing counts as active.
    auto s = db.prepare(
        "SELECT r.id, json_extract(r.body, '$.employee_code'), json_extract(r.body, '$.name'), "
        "json_extract(r.body, '$.department'), json_extract(r.body, '$.shift'), a.employee_id, a.status, a.check_in, "
        "a.check_out, a.overtime_hours, a.notes FROM records r LEFT JOIN attendances a ON a.company_id = r.company_id "
        "AND a.employee_id = r.id AND a.date = ? WHERE r.collection = 'employees' AND r.company_id = ? AND "
        "COALESCE(json_extract(r.body, '$.is_active'), 1) = 1 ORDER BY json_extract(r.body, '$.name') COLLATE NOCASE, r.id");
    s.bind(1, date).bind(2, company);
    json rows = json::array();
    auto opt = [&](int col) { return s.is_null(col) ? json(nullptr) : json(s.text(col)); };
    while (s.step())
        rows.push_back({{"id", s.int64(0)},
                        {"employee_code", opt(1)},
                        {"name", opt(2)},
                        {"department", opt(3)},
                        {"shift", opt(4)},
                        {"attendance", mark_json(s, 5)}});
    return rows;
}

void register_attendance(Router& router, Store& store, Clock clock) {
    router.get("/attendances", Access::rights(kHrReaders), [&store, clock](Call& c) {
        std::string date = c.req.has_param("date") ? c.req.get_param_value("date") : "";
        // An absent and an empty date parameter both mean the shop's current day.
        if (date.empty()) date = clock.now().today;
        if (!real_day(date)) throw invalid("date", "The date must be a date (yyyy-mm-dd).");
        json rows = store.read([&](Db& db) { return roster(db, c.user().company_id, date); });
        return json{{"data", {{"date", date}, {"rows", rows}}}};
    });
    // Checks in three stages: the request as a whole, then the form of each row, then each
    // employee against the database. The earlier stages finish before the write begins.
    router.post("/attendances/bulk", Access::rights(kHrWriters), [&store, clock](Call& c) {
        const json body = c.body();
        const std::string date = hr_text_of(body, "date");
        json errors = json::object();
        auto add = [&](const std::string& field, const std::string& message) { errors[field].push_back(message); };
        if (!real_day(date))
            add("date", "The date must be a date (yyyy-mm-dd).");
        else if (date > clock.now().today)
            add("date", "Attendance cannot be marked for a future date.");
        const json rows = body.value("rows", json());
        if (!rows.is_array() || rows.empty())
            add("rows", "Mark at least one employee.");
        else if (rows.size() > kRosterLimit)
            add("rows", "At most 5000 employees can be saved at once.");
        // Stops here so that the loop below can count on an array of between 1 and 5000 entries.
        throw_errors(errors);
        for (size_t i = 0; i < rows.size(); ++i) {
            const json& r = rows[i];
            // Error keys carry the row's index, as in rows.3.status, which lets the page mark the
            // exact field.
            const std::string at = "rows." + std::to_string(i) + ".";
            if (!r.is_object()) {
                add(at + "employee_id", "Each row must be an object.");
                // Going on would call member lookups on a value that is not an object, so the
                // remaining checks of this row are skipped.
                continue;
            }
            if (!r.contains("employee_id") || !r["employee_id"].is_number_integer()) add(at + "employee_id", "The employee is invalid.");
            if (!hr_one_of(r.value("status", json()), kMarks)) add(at + "status", "The status must be present, absent, half day, leave or late.");
            for (const char* m : {"check_in", "check_out"}) {
                const json v = r.value(m, json());
                if (!v.is_null() && !(v.is_string() && std::regex_match(v.get<std::string>(), kClock)))
                    add(at + m, "The time must be HH:MM.");
            }
            const json ot = r.value("overtime_hours", json());
            // The negated form also refuses a number that compares false with everything. Both 0
            // and 24 are allowed.
            if (!ot.is_null() && !(ot.is_number() && ot.get<double>() >= 0 && ot.get<double>() <= 24))
                add(at + "overtime_hours", "The overtime must be from 0 to 24 hours.");
            const json notes = r.value("notes", json());
            // The limit is 255 UTF-8 characters, which take at most 4 bytes each, hence 1020.
            // Bytes of the form 10xxxxxx continue a character and are not counted, so "é" has two
            // bytes but counts 1.
            if (!notes.is_null() && !(notes.is_string() && notes.get<std::string>().size() <= 1020 &&
                                      std::count_if(notes.get_ref<const std::string&>().begin(),
                                                    notes.get_ref<const std::string&>().end(),
                                                    [](char ch) { return (ch & 0xC0) != 0x80; }) <= 255))
                add(at + "notes", "The notes may have at most 255 characters.");
        }
        throw_errors(errors);
        const std::string now = iso_time(clock());
        const int64_t company = c.user().company_id;
        store.write([&](Db& db) {
            // Both statements are prepared once and reset for each row, which avoids preparing
            // them again for every employee.
            auto known = db.prepare("SELECT 1 FROM records WHERE collection = 'employees' AND company_id = ? AND id = ?");
            // Saving a day again replaces the stored mark as a whole, so an omitted note or time
            // becomes null, while created_at stays. An employee listed twice in one request ends
            // with the later row.
            auto put = db.prepare(
                "INSERT INTO attendances(company_id, employee_id, date, status, check_in, check_out, overtime_hours, notes, "
                "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(company_id, employee_id, date) DO "
                "UPDATE SET status = excluded.status, check_in = excluded.check_in, check_out = excluded.check_out, "
                "overtime_hours = excluded.overtime_hours, notes = excluded.notes, updated_at = excluded.updated_at");
            for (size_t i = 0; i < rows.size(); ++i) {
                const json& r = rows[i];
                const int64_t employee = r["employee_id"].get<int64_t>();
                known.reset();
                known.bind(1, company).bind(2, employee);
                // Thrown in the middle of the loop, this relies on the enclosing write to undo the
                // rows already put, so a roster is saved whole or not at all.
                if (!known.step()) throw invalid("rows." + std::to_string(i) + ".employee_id", "The employee is invalid.");
                // By now a value is a checked string or null, so anything but a string can be
                // stored as NULL.
                auto opt = [&](const char* m) {
                    const json v = r.value(m, json());
                    return v.is_string() ? SqlValue(v.get<std::string>()) : SqlValue(nullptr);
                };
                const json ot = r.value("overtime_hours", json());
                put.reset();
                put.bind(1, company).bind(2, employee).bind(3, date).bind(4, r["status"].get<std::string>());
                put.bind(5, opt("check_in")).bind(6, opt("check_out"));
                put.bind(7, ot.is_number() ? SqlValue(ot.get<double>()) : SqlValue(nullptr));
                put.bind(8, opt("notes")).bind(9, now).bind(10, now);
                put.run();
            }
        });
        // The count is the number of rows sent, so an employee listed twice counts twice.
        return json{{"message", "Attendance saved for " + std::to_string(rows.size()) + " employee(s)"},
                    {"data", {{"date", date}, {"saved", rows.size()}}}};
    });
}

// ---- payroll ---------------------------------------------------------------------------

const char* const kPayrollColumns =
    "p.id, p.employee_id, p.period, p.present_days, p.working_days, p.basic, p.hra, p.allowances, p.overtime, "
    "p.incentives, p.bonus, p.deductions, p.advance, p.net_salary, p.status, p.paid_on, p.payment_mode, p.voucher_id, "
    "json_extract(e.body, '$.name'), json_extract(e.body, '$.employee_code'), json_extract(e.body, '$.department')";

// Reads by position in the order of kPayrollColumns, so a column added in the middle of that list
// shifts each index after it.
json payroll_json(const Stmt& s) {
    auto opt = [&](int col) { return s.is_null(col) ? json(nullptr) : json(s.text(col)); };
    json row = {{"id", s.int64(0)},          {"employee_id", s.int64(1)}, {"period", s.text(2)},
                {"present_days", s.real(3)}, {"working_days", s.int64(4)}};
    const char* amounts[] = {"basic", "hra", "allowances", "overtime", "incentives", "bonus", "deductions", "advance", "net_salary"};
    // Columns 5 to 13 hold the nine amounts in the order of the names above.
    for (int i = 0; i < 9; ++i) row[amounts[i]] = s.real(5 + i);
    row["status"] = s.text(14);
    row["paid_on"] = opt(15);
    row["payment_mode"] = opt(16);
    row["voucher_id"] = s.is_null(17) ? json(nullptr) : json(s.int64(17));
    // With neither a name nor a code, as when the join finds no employee, the whole object is
    // null; employee_id still tells whom the row was for.
    row["employee"] = s.is_null(18) && s.is_null(19) ? json(nullptr)
                                                     : json{{"id", s.int64(1)}, {"name", opt(18)}, {"employee_code", opt(19)},
                                                            {"department", opt(20)}};
    return row;
}

// The company is part of the lookup, so another company's payroll id looks the same as one that
// does not exist.
std::optional<json> payroll_row(Db& db, int64_t company, int64_t id) {
    auto s = db.prepare(std::string("SELECT ") + kPayrollColumns +
                        " FROM payrolls p LEFT JOIN records e ON e.collection = 'employees' AND e.company_id = p.company_id "
                        "AND e.id = p.employee_id WHERE p.company_id = ? AND p.id = ?");
    s.bind(1, company).bind(2, id);
    if (!s.step()) return std::nullopt;
    return payroll_json(s);
}

// Adds amounts that are already rounded, so the net agrees with the lines shown. For 25,000 basic,
// 5,000 hra, 750 overtime and 1,800 deductions it gives 28,950. The result may be negative;
// change_payroll refuses to pay such a row.
double net_of(const PayrollFigures& f, double incentives, double bonus, double deductions, double advance) {
    return sale_math::round2(f.basic + f.hra + f.allowances + f.overtime + incentives + bonus - deductions - advance);
}

// Can be repeated for a month: it adds the missing rows, recalculates the drafts and leaves
// approved and paid rows alone. The result counts just the rows added or recalculated.
int64_t generate_payroll(Db& db, int64_t company, const std::string& period, const std::string& now) {
    const int working = days_in_month(period);
    struct Counts {
        // Days present, late, on leave and half days, and the hours of overtime, all starting at
        // 0.
        double p = 0, t = 0, l = 0, h = 0, ot = 0;
    };
    std::map<int64_t, Counts> counts;
    auto marks = db.prepare(
        "SELECT employee_id, status, COALESCE(overtime_hours, 0) FROM attendances WHERE company_id = ? AND date >= ? AND "
        "date <= ?");
    // The bound -31 serves shorter months too, because dates are compared as text and 2025-02-28
    // sorts before 2025-02-31.
    marks.bind(1, company).bind(2, period + "-01").bind(3, period + "-31");
    while (marks.step()) {
        Counts& c = counts[marks.int64(0)];
        const std::string status = marks.text(1);
        // An absent day raises no counter, so it lowers pay simply by not being counted. Its
        // overtime hours, if any are stored, are still added below.
        if (status == "present") c.p += 1;
        if (status == "late") c.t += 1;
        if (status == "leave") c.l += 1;
        if (status == "half_day") c.h += 1;
        c.ot += marks.real(2);
    }
    // Works from the active employees rather than from the marks, so someone with no attendance
    // also gets a row, and marks of inactive staff are read but not used.
    auto staff = db.prepare("SELECT id, body FROM records WHERE collection = 'employees' AND company_id = ? AND "
                            "COALESCE(json_extract(body, '$.is_active'), 1) = 1 ORDER BY id");
    staff.bind(1, company);
    auto existing = db.prepare(
        "SELECT id, status, incentives, bonus, deductions, advance FROM payrolls WHERE company_id = ? AND employee_id = ? "
        "AND period = ?");
    // Incentives, bonus and advance start at 0 and the status at draft; deductions are the one
    // adjustable amount taken from the employee record.
    auto insert = db.prepare(
        "INSERT INTO payrolls(company_id, employee_id, period, present_days, working_days, basic, hra, allowances, overtime, "
        "incentives, bonus, deductions, advance, net_salary, status, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
        "?, 0, 0, ?, 0, ?, 'draft', ?, ?)");
    // Leaves incentives, bonus, deductions and advance out, so what was entered by hand survives
    // another run.
    auto update = db.prepare(
        "UPDATE payrolls SET present_days = ?, working_days = ?, basic = ?, hra = ?, allowances = ?, overtime = ?, "
        "net_salary = ?, updated_at = ? WHERE id = ?");
    int64_t done = 0;
    while (staff.step()) {
        const int64_t id = staff.int64(0);
        json body = json::parse(staff.text(1), nullptr, false);
        // A body that cannot be read counts as an employee without salary figures instead of
        // stopping the run for the whole company.
        if (!body.is_object()) body = json::object();
        // An employee without marks gets a fresh entry of zeros here.
        const Counts c = counts[id];
        const PayrollFigures f = payroll_figures(body, working, c.p, c.t, c.l, c.h, c.ot);
        existing.reset();
        existing.bind(1, company).bind(2, id).bind(3, period);
        if (!existing.step()) {
            // Taken in full, not reduced by attendance, and a negative stored amount counts 0. A
            // later change on the employee does not reach a payroll row that already exists.
            const double deductions = sale_math::round2(std::max(0.0, amount_of(body, "deductions")));
            insert.reset();
            insert.bind(1, company).bind(2, id).bind(3, period).bind(4, f.present_days).bind(5, int64_t{f.working_days});
            insert.bind(6, f.basic).bind(7, f.hra).bind(8, f.allowances).bind(9, f.overtime).bind(10, deductions);
            insert.bind(11, net_of(f, 0, 0, deductions, 0)).bind(12, now).bind(13, now);
            insert.run();
            ++done;
        } else if (existing.text(1) == "draft") {
            const int64_t row = existing.int64(0);
            // The new attendance figures are combined with the four amounts stored on the row, in
            // the argument order of net_of.
            const double net = net_of(f, existing.real(2), existing.real(3), existing.real(4), existing.real(5));
            update.reset();
            update.bind(1, f.present_days).bind(2, int64_t{f.working_days}).bind(3, f.basic).bind(4, f.hra);
            update.bind(5, f.allowances).bind(6, f.overtime).bind(7, net).bind(8, now).bind(9, row);
            update.run();
            ++done;
        }
    }
    return done;
}

// One PUT: approve, pay or adjust. Every refusal leaves the row as it was.
json change_payroll(Db& db, const Principal& who, int64_t id, const json& body, const ShopTime& at, const std::string& now) {
    auto row = payroll_row(db, who.company_id, id);
    if (!row) throw ApiError(404, "Not found.");
    const std::string status = (*row)["status"];
    // Comes before anything else, so a paid row refuses approval, a second payment and adjustments
    // alike.
    if (status == "paid") throw invalid("status", "Paid payroll cannot be changed");
    // A status in the body decides the path: amounts sent along with it are not applied.
    if (body.contains("status")) {
        const json& to = body["status"];
        // Comparing the JSON value with text is false for a number or null, so such a status ends
        // at the refusal after both branches.
        if (to == "approved") {
            if (status != "draft") throw invalid("status", "Only a draft payroll can be approved.");
            db.prepare("UPDATE payrolls SET status = 'approved', updated_at = ? WHERE id = ? AND status = 'draft'")
                .bind(1, now)
                .bind(2, id)
                .run();
            // The row is read again so the answer shows the stored state and not an assumed one.
            return *payroll_row(db, who.company_id, id);
        }
        if (to == "paid") {
            const json mode = body.value("payment_mode", json());
            if (!hr_one_of(mode, {"bank", "cash"})) throw invalid("payment_mode", "Choose bank or cash.");
            if (status != "approved") throw invalid("status", "Approve the payroll before marking it paid.");
            const double net = (*row)["net_salary"].get<double>();
            // Stands before the status change, so an employee whose deductions exceed the pay
            // keeps an approved row that can still be adjusted.
            if (!(net > 0)) throw invalid("net_salary", "A net salary of 0 or less cannot be paid.");
            // The flip is conditional: of two payments of one row only one finds it approved.
            auto flip = db.prepare(
                "UPDATE payrolls SET status = 'paid', paid_on = ?, payment_mode = ?, updated_at = ? WHERE id = ? AND "
                "status = 'approved'");
            flip.bind(1, at.today).bind(2, mode.get<std::string>()).bind(3, now).bind(4, id).run();
            if (db.changes() != 1) throw invalid("status", "Paid payroll cannot be changed");
            // The narration falls back to the employee's id, for instance #12, when the name is
            // missing or the employee cannot be found.
            const std::string name = (*row)["employee"].is_object() && (*row)["employee"]["name"].is_string()
                                         ? (*row)["employee"]["name"].get<std::string>()
                                         : "#" + std::to_string((*row)["employee_id"].get<int64_t>());
            VoucherPost v;
            v.type = "payment";
            v.date = at.today;
            v.narration = "Salary " + (*row)["period"].get<std::string>() + " - " + name;
            v.reference_type = "App\\Models\\Payroll";
            // Type and id together point from the voucher back to this payroll; voucher_id, set
            // below, points the other way.
            v.reference_id = id;
            v.mode = mode.get<std::string>();
            // Vouchers carry whole paise, so the net is converted once and the same integer is
            // used on both lines.
            const int64_t paise = to_paise(net);
            // One amount stands on opposite sides of the two lines, so the voucher balances: the
            // salary account against the bank or cash account of the chosen mode.
            v.lines = {{system_account(db, who.company_id, "salary"), paise, 0, ""},
                       {mode_account(db, who.company_id, v.mode), 0, paise, ""}};
            const PostedVoucher posted = post_voucher(db, who, v, now);
            // The id exists only after posting. Status, voucher and link belong to one write, so a
            // failed posting must not leave a row marked paid.
            db.prepare("UPDATE payrolls SET voucher_id = ? WHERE id = ?").bind(1, posted.id).bind(2, id).run();
            return *payroll_row(db, who.company_id, id);
        }
        throw invalid("status", "The status must be approved or paid.");
    }
    const char* adjustable[] = {"incentives", "bonus", "deductions", "advance"};
    json errors = json::object();
    double values[4];
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        // Starts from the stored amount, so a body that sends just the bonus leaves the other
        // three as they were and still gives net_of a full set.
        values[i] = (*row)[adjustable[i]].get<double>();
        auto it = body.find(adjustable[i]);
        if (it == body.end()) continue;
        any = true;
        // Zero is allowed and can be used to take an amount back; negative numbers are refused,
        // since the sign of each amount is fixed in net_of.
        if (!it->is_number() || !(it->get<double>() >= 0 && it->get<double>() <= 10000000))
            errors[adjustable[i]].push_back(std::string("The ") + adjustable[i] + " must be a number from 0 to 10,000,000.");
        else
            values[i] = sale_math::round2(it->get<double>());
    }
    // A body with none of the known members is refused instead of being answered as a change that
    // did nothing.
    if (!any) throw invalid("status", "Send a status or the amounts to adjust.");
    throw_errors(errors);
    // The attendance-based parts are taken from the row, not worked out again, so an adjustment
    // does not pick up marks changed since the last generation.
    PayrollFigures f;
    f.basic = (*row)["basic"];
    f.hra = (*row)["hra"];
    f.allowances = (*row)["allowances"];
    f.overtime = (*row)["overtime"];
    const double net = net_of(f, values[0], values[1], values[2], values[3]);
    // An approved row may still be adjusted and stays approved. The status condition keeps the
    // amounts of a paid row fixed.
    db.prepare("UPDATE payrolls SET incentives = ?, bonus = ?, deductions = ?, advance = ?, net_salary = ?, updated_at = ? "
               "WHERE id = ? AND status IN ('draft', 'approved')")
        .bind(1, values[0])
        .bind(2, values[1])
        .bind(3, values[2])
        .bind(4, values[3])
        .bind(5, net)
        .bind(6, now)
        .bind(7, id)
        .run();
    return *payroll_row(db, who.company_id, id);
}

void register_payroll(Router& router, Store& store, Clock clock) {
    router.get("/payrolls", Access::rights(kHrReaders), [&store](Call& c) {
        const std::string period = c.req.has_param("period") ? c.req.get_param_value("period") : "";
        // Without a period the list covers all months; a malformed one is refused rather than
        // answered with an empty list.
        if (!period.empty() && !std::regex_match(period, kMonth)) throw invalid("period", "The period must be a month (yyyy-mm).");
        json rows = store.read([&](Db& db) {
            auto s = db.prepare(std::string("SELECT ") + kPayrollColumns +
                                " FROM payrolls p LEFT JOIN records e ON e.collection = 'employees' AND e.company_id = "
                                "p.company_id AND e.id = p.employee_id WHERE p.company_id = ? AND (? = '' OR p.period = ?) "
                                "ORDER BY p.period DESC, json_extract(e.body, '$.name') COLLATE NOCASE, p.id");
            // The period is bound twice: once for the test that switches the filter off when it is
            // empty, once for the comparison itself.
            s.bind(1, c.user().company_id).bind(2, period).bind(3, period);
            json out = json::array();
            while (s.step()) out.push_back(payroll_json(s));
            return out;
        });
        return json{{"data", rows}};
    });
    router.post("/payrolls/generate", Access::rights(kHrWriters), [&store, clock](Call& c) {
        const json body = c.body();
        const std::string period = hr_text_of(body, "period");
        // The clock is read once, so the future-month test and the timestamps on the rows refer to
        // the same moment.
        const ShopTime at = clock.now();
        if (!std::regex_match(period, kMonth)) throw invalid("period", "The period must be a month (yyyy-mm).");
        // The first seven characters of today are its month, and yyyy-mm text sorts by time. The
        // current month is allowed, and its drafts can be generated again as marks come in.
        if (period > at.today.substr(0, 7)) throw invalid("period", "Payroll cannot be generated for a future month.");
        const int64_t n = store.write(
            [&](Db& db) { return generate_payroll(db, c.user().company_id, period, iso_time(at.t)); });
        return json{{"message", "Payroll generated for " + std::to_string(n) + " employees"}, {"data", {{"count", n}}}};
    });
    router.put("/payrolls/(\\d+)", Access::rights(kHrWriters), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        const ShopTime at = clock.now();
        // The whole change runs in one write, because reading the status, changing it and posting
        // the voucher depend on each other.
        json row = store.write([&](Db& db) { return change_payroll(db, c.user(), id, body, at, iso_time(at.t)); });
        return json{{"data", row}};
    });
}

// The `check` hook for leave requests; it adds errors and leaves throwing to its caller.
void check_leave(Db&, const Principal&, const json& record, json& errors) {
    auto add = [&](const std::string& field, const std::string& message) { errors[field].push_back(message); };
    if (auto it = record.find("leave_type"); it != record.end() && !it->is_null() &&
                                              !hr_one_of(*it, {"casual", "sick", "earned", "unpaid", "other"}))
        add("leave_type", "The leave type must be casual, sick, earned, unpaid or other.");
    if (auto it = record.find("status"); it != record.end() && !it->is_null() && !hr_one_of(*it, {"pending", "approved", "rejected"}))
        add("status", "The status must be pending, approved or rejected.");
    for (const char* m : {"from_date", "to_date"}) {
        const std::string d = hr_text_of(record, m);
        // Reports just dates of the right shape that do not exist, such as 2025-04-31. Text of
        // another shape is passed over, as the entry declares both members as dates.
        if (!d.empty() && std::regex_match(d, kDay) && !real_day(d)) add(m, "The date is not a day of the calendar.");
    }
    const std::string from = hr_text_of(record, "from_date");
    const std::string to = hr_text_of(record, "to_date");
    // Compared only when both dates are real, so a bad date is not reported a second time as a
    // wrong order. A leave of one day has equal dates and passes.
    if (real_day(from) && real_day(to) && to < from) add("to_date", "The to date must be on or after the from date.");
}

}  // namespace

// Returns 0 for text that is not a month, which real_day and payroll_figures both treat as having
// no days.
int days_in_month(const std::string& period) {
    if (!std::regex_match(period, kMonth)) return 0;
    const int year = std::stoi(period.substr(0, 4));
    const int month = std::stoi(period.substr(5, 2));
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The century rule makes 2000 a leap year and 2100 not; 2024 has 29 days in February, 2025 has
    // 28.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Works on its arguments alone, without the database. With basic 30,000, 30 working days, 20
// present, 2 late, 1 leave and 4 half days, 25 days count and basic becomes 25,000; 6 hours of
// overtime add 6 × 30,000 / 30 / 8 = 750.
PayrollFigures payroll_figures(const json& employee, int working_days, double present, double late, double leave,
                               double half_days, double overtime_hours) {
    PayrollFigures f;
    f.working_days = working_days;
    // Late and leave days count in full, and a half day counts 0.5.
    f.present_days = present + late + leave + half_days / 2;
    // Avoids dividing by zero; the amounts then keep the values a new PayrollFigures has.
    if (working_days <= 0) return f;
    const double share = f.present_days / working_days;
    // Kept at full monthly value because the overtime rate below is based on it, not on the share
    // earned. A negative stored salary counts 0.
    const double basic = std::max(0.0, amount_of(employee, "basic_salary"));
    f.basic = sale_math::round2(basic * share);
    f.hra = sale_math::round2(std::max(0.0, amount_of(employee, "hra")) * share);
    f.allowances = sale_math::round2(std::max(0.0, amount_of(employee, "allowances")) * share);
    // The hourly rate is the monthly basic divided by the days of the month and by 8 hours, so an
    // hour is worth slightly more in February.
    f.overtime = sale_math::round2(overtime_hours * basic / working_days / 8);
    return f;
}

// Describes employees to the shared record functions, which list, store and delete them by these
// settings. The routes are written out in register_employees because of the sealed details and the
// generated code.
Entry employee_entry() {
    Entry e;
    e.path = "/employees";
    e.collection = "employees";
    e.branch_in_body = true;
    e.read_rights = kHrReaders;
    e.write_rights = kHrWriters;
    e.search = {"employee_code", "name", "phone", "department"};
    e.sorts = {{"name", "name"},
               {"employee_code", "employee_code"},
               {"joining_date", "joining_date"},
               {"basic_salary", "basic_salary"},
               {"department", "department"},
               {"id", "id"},
               {"created_at", "created_at"}};
    // Two query names, active and is_active, filter on the same member.
    e.filters = {{T::Boolean, "active", "is_active"},
                 {T::Boolean, "is_active", "is_active"},
                 {T::Integer, "branch_id", "branch_id"},
                 {T::Text, "department", "department"}};
    e.required = {"name", "employment_type", "shift"};
    // The four details are named here as well as the sealed text, because they reach storage
    // through finish_employee_write and not as plain members of the body.
    e.server_owned = {"bank_account", "pan", "aadhaar", "emergency_contact", "sealed"};
    e.types = {{"is_active", "boolean"}, {"joining_date", "date"}, {"basic_salary", "money"}, {"hra", "money"},
               {"allowances", "money"},  {"deductions", "money"},  {"salary_day", "integer"}};
    e.embeds = {{"branch", "branch_id", "branches"}};
    // The defaults supply two of the required members, employment_type and shift, which leaves the
    // name for the sender.
    e.defaults = {{"employment_type", "full_time"}, {"shift", "morning"}, {"is_active", true}, {"salary_day", 1}};
    e.check = check_employee;
    // Payroll rows hold just the employee's id and take name and code from the record by a join,
    // so deleting the record would leave them nameless. One row of any status is enough to refuse.
    e.before_delete = [](Db& db, const Principal& who, int64_t id) {
        auto s = db.prepare("SELECT 1 FROM payrolls WHERE company_id = ? AND employee_id = ? LIMIT 1");
        s.bind(1, who.company_id).bind(2, id);
        if (s.step()) throw ApiError(422, "This employee has payroll and cannot be deleted; mark them inactive instead.");
    };
    return e;
}

// Needs no handlers of its own: register_hr gives this entry to register_collections. Approval is
// a plain change of the status member, and generate_payroll reads attendance marks, not these
// requests.
Entry leave_request_entry() {
    Entry e;
    e.path = "/leave-requests";
    e.collection = "leave_requests";
    e.read_rights = kHrReaders;
    e.write_rights = kHrWriters;
    e.search = {"leave_type", "status", "reason", "employee.name"};
    e.sorts = {{"from_date", "from_date"}, {"to_date", "to_date"}, {"status", "status"}, {"leave_type", "leave_type"},
               {"id", "id"},               {"created_at", "created_at"}};
    e.default_sort = "from_date";
    e.filters = {{T::Text, "status", "status"}, {T::Text, "leave_type", "leave_type"}, {T::Integer, "employee_id", "employee_id"}};
    // The date range of a list is applied to the first day of the leave, the same member the list
    // is sorted by unless asked otherwise.
    e.range_member = "from_date";
    e.required = {"employee_id", "leave_type", "status", "from_date", "to_date"};
    e.types = {{"from_date", "date"}, {"to_date", "date"}};
    e.embeds = {{"employee", "employee_id", "employees"}};
    // A request sent without a type or status becomes casual and pending, which also satisfies the
    // required list.
    e.defaults = {{"leave_type", "casual"}, {"status", "pending"}};
    e.check = check_leave;
    return e;
}

std::vector<Migration> hr_migrations() {
    // The unique key on attendances is what the bulk save's ON CONFLICT clause names, so they must
    // match. The one on payrolls keeps a single row for each employee and month, and its CHECK
    // admits just the three states change_payroll works with.
    return {{15101, "attendance and payroll", R"sql(
CREATE TABLE attendances (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  employee_id INTEGER NOT NULL,
  date TEXT NOT NULL,
  status TEXT NOT NULL,
  check_in TEXT,
  check_out TEXT,
  overtime_hours REAL,
  notes TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (company_id, employee_id, date)
);
CREATE INDEX attendances_by_day ON attendances(company_id, date);
CREATE TABLE payrolls (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  employee_id INTEGER NOT NULL,
  period TEXT NOT NULL,
  present_days REAL NOT NULL DEFAULT 0,
  working_days INTEGER NOT NULL DEFAULT 0,
  basic REAL NOT NULL DEFAULT 0,
  hra REAL NOT NULL DEFAULT 0,
  allowances REAL NOT NULL DEFAULT 0,
  overtime REAL NOT NULL DEFAULT 0,
  incentives REAL NOT NULL DEFAULT 0,
  bonus REAL NOT NULL DEFAULT 0,
  deductions REAL NOT NULL DEFAULT 0,
  advance REAL NOT NULL DEFAULT 0,
  net_salary REAL NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'approved', 'paid')),
  paid_on TEXT,
  payment_mode TEXT,
  voucher_id INTEGER,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (company_id, employee_id, period)
);
)sql"}};
}

// The key is passed to the employee routes alone, as no other part handles sealed details.
void register_hr(Router& router, Store& store, const std::string& key, Clock clock) {
    register_employees(router, store, key, clock);
    register_attendance(router, store, clock);
    register_payroll(router, store, clock);
    register_collections(router, store, {leave_request_entry()}, clock);
}

void seed_demo_hr(Db& db, int64_t company, const std::string& today, const std::string& now) {
    std::vector<int64_t> branches;
    auto b = db.prepare("SELECT id FROM records WHERE collection = 'branches' AND company_id = ? ORDER BY id");
    b.bind(1, company);
    while (b.step()) branches.push_back(b.int64(0));
    // Each demo employee is given a branch, so without branches nothing is seeded at all,
    // attendance and leave included.
    if (branches.empty()) return;
    const json staff = json::array({
        {{"employee_code", "EMP-0001"}, {"name", "Anil Pharmacist"}, {"phone", "9200000001"}, {"department", "Pharmacy"},
         {"designation", "Pharmacist"}, {"employment_type", "full_time"}, {"shift", "morning"}, {"basic_salary", 30000},
         {"hra", 6000}, {"allowances", 2000}, {"deductions", 1800}, {"joining_date", "2024-04-01"}},
        {{"employee_code", "EMP-0002"}, {"name", "Bina Counter"}, {"phone", "9200000002"}, {"department", "Sales"},
         {"designation", "Sales assistant"}, {"employment_type", "full_time"}, {"shift", "afternoon"}, {"basic_salary", 18000},
         {"hra", 3600}, {"allowances", 1000}, {"deductions", 900}, {"joining_date", "2024-09-15"}},
        {{"employee_code", "EMP-0003"}, {"name", "Chirag Delivery"}, {"phone", "9200000003"}, {"department", "Delivery"},
         {"designation", "Delivery rider"}, {"employment_type", "part_time"}, {"shift", "morning"}, {"basic_salary", 12000},
         {"hra", 0}, {"allowances", 1500}, {"deductions", 0}, {"joining_date", "2025-01-10"}},
        {{"employee_code", "EMP-0004"}, {"name", "Divya Stores"}, {"phone", "9200000004"}, {"department", "Stores"},
         {"designation", "Store assistant"}, {"employment_type", "contract"}, {"shift", "night"}, {"basic_salary", 15000},
         {"hra", 2000}, {"allowances", 500}, {"deductions", 500}, {"joining_date", "2025-06-01"}},
    });
    std::vector<int64_t> ids;
    for (size_t i = 0; i < staff.size(); ++i) {
        json body = staff[i];
        // Employees at even positions go to the first branch and those at odd positions to the
        // second, or all to the first when there is just one.
        body["branch_id"] = branches[i % 2 == 0 || branches.size() == 1 ? 0 : 1];
        body["is_active"] = true;
        body["salary_day"] = 1;
        // Written straight into the table, past insert_row and its checks, so these bodies must
        // already hold what employee_entry requires. The branch goes into the body while the
        // column stays NULL.
        db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) VALUES ('employees', ?, "
                   "NULL, ?, ?, ?)")
            .bind(1, company)
            .bind(2, to_text(body))
            .bind(3, now)
            .bind(4, now)
            .run();
        // Kept in staff order, because the attendance pattern and the leave request below refer to
        // employees by position.
        ids.push_back(db.last_insert_id());
    }
    // The thirty days before today: mostly present, a pattern of late, half and absent days.
    const char* pattern[] = {"present", "present", "late", "present", "present", "half_day", "absent"};
    auto put = db.prepare(
        "INSERT INTO attendances(company_id, employee_id, date, status, check_in, check_out, overtime_hours, notes, "
        "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, NULL, ?, ?)");
    // Counts back from yesterday, so today's roster is left unmarked.
    for (int d = 1; d <= 30; ++d) {
        const std::string date = add_days(today, -d);
        for (size_t i = 0; i < ids.size(); ++i) {
            // Adding the employee's position shifts the pattern by a day for each person: on day 1
            // the first employee takes entry 1, present, and the second entry 2, late.
            const std::string status = pattern[(d + i) % 7];
            put.reset();
            put.bind(1, company).bind(2, ids[i]).bind(3, date).bind(4, status);
            // Absent days get no times; late arrivals start at 09:40 and half days end at 13:00.
            const bool in = status != "absent";
            put.bind(5, in ? SqlValue(std::string(status == "late" ? "09:40" : "09:00")) : SqlValue(nullptr));
            put.bind(6, in ? SqlValue(std::string(status == "half_day" ? "13:00" : "18:00")) : SqlValue(nullptr));
            // Two hours of overtime fall where day and position add up to a multiple of ten, for
            // example day 9 for the second employee.
            put.bind(7, (d + i) % 10 == 0 ? SqlValue(2.0) : SqlValue(nullptr));
            put.bind(8, now).bind(9, now);
            put.run();
        }
    }
    // One pending request of two days, starting a week from today, for the second employee.
    db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) VALUES ('leave_requests', ?, "
               "NULL, ?, ?, ?)")
        .bind(1, company)
        .bind(2, to_text(json{{"employee_id", ids[1]},
                              {"leave_type", "casual"},
                              {"status", "pending"},
                              {"from_date", add_days(today, 7)},
                              {"to_date", add_days(today, 8)},
                              {"reason", "Family function"}}))
        .bind(3, now)
        .bind(4, now)
        .run();
}

}  // namespace devserver
