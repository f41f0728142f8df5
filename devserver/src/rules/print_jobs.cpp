/*
 * Keeps a queue of print jobs for each branch as rows of one table; it drives no printer, but
 * records what clients report. A change runs in one store write: the job is found within the
 * user's company and branch or refused with 404, its present status is checked where the route
 * demands it, the row is updated or a new one inserted, and the stored result is read back. Retry
 * and cancel alter the job itself, while reprint adds a new one and leaves the old as it was. The
 * answers for jobs are built from one column list, so they look the same on every route.
 */
#include "rules/print_jobs.h"

#include <httplib.h>

#include <array>
#include <charconv>

#include "collections.h"

namespace devserver {

namespace {

// The five names are repeated in the error messages and in the zeroed summary of the list route,
// so a new status has to be added there too.
const std::array<const char*, 5> kPrintJobsStatuses = {"pending", "printing", "completed", "failed", "cancelled"};

bool known_status(const std::string& s) {
    for (const char* k : kPrintJobsStatuses)
        if (s == k) return true;
    return false;
}

// Absent and null mean the same: refused when required, "" otherwise. A required text of blanks
// alone is refused too, but an accepted value is returned untrimmed. The limit counts bytes, so
// text outside ASCII reaches it with fewer characters.
std::string print_jobs_text_member(const json& body, const char* key, size_t max, bool required) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
        if (required) throw invalid(key, std::string("The ") + key + " is required.");
        return {};
    }
    if (!it->is_string()) throw invalid(key, std::string("The ") + key + " must be text.");
    std::string v = it->get<std::string>();
    if (required && v.find_first_not_of(" \t\r\n") == std::string::npos)
        throw invalid(key, std::string("The ") + key + " is required.");
    if (v.size() > max) throw invalid(key, std::string("The ") + key + " is too long.");
    return v;
}

// The type is tested before the value is read, since get would throw on text. A number written as
// 2.0 is not an integer to the parser and is refused; 0 is accepted, and so is 1,000,000.
int64_t units_member(const json& body, const char* key, int64_t fallback) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return fallback;
    if (!it->is_number_integer() || it->get<int64_t>() < 0 || it->get<int64_t>() > 1'000'000)
        throw invalid(key, std::string("The ") + key + " must be a whole number from 0.");
    return it->get<int64_t>();
}

// An empty fallback makes the status compulsory: creating a job passes "pending", while updating
// one passes "" and so must be told the status.
std::string status_member(const json& body, const std::string& fallback) {
    const auto it = body.find("status");
    if (it == body.end() || it->is_null()) {
        if (fallback.empty()) throw invalid("status", "The status is required.");
        return fallback;
    }
    if (!it->is_string() || !known_status(it->get<std::string>()))
        throw invalid("status", "The status must be pending, printing, completed, failed or cancelled.");
    return it->get<std::string>();
}

// job_json reads these by position, from 0 for j.id to 12 for u.name, so a column added or moved
// here means new numbers there. Queries using the list must name the tables j and u.
const char* kColumns =
    "j.id, j.kind, j.title, j.total_units, j.done_units, j.target, j.printer, j.payload, j.status, j.error, "
    "j.created_at, j.updated_at, u.name";

// Expects a statement already on a row. A payload that cannot be parsed is answered as null,
// because a discarded value is not valid JSON to send. The user is null when the join found no
// name.
json job_json(Stmt& s) {
    json payload = s.is_null(7) ? json(nullptr) : json::parse(s.text(7), nullptr, false);
    if (payload.is_discarded()) payload = nullptr;
    auto opt = [&](int col) { return s.is_null(col) ? json(nullptr) : json(s.text(col)); };
    return {{"id", s.int64(0)},
            {"kind", s.text(1)},
            {"title", s.text(2)},
            {"total_units", s.int64(3)},
            {"done_units", s.int64(4)},
            {"target", opt(5)},
            {"printer", opt(6)},
            {"payload", payload},
            {"status", s.text(8)},
            {"error", opt(9)},
            {"created_at", s.text(10)},
            {"updated_at", s.text(11)},
            {"user", s.is_null(12) ? json(nullptr) : json{{"name", s.text(12)}}}};
}

// Matches on company and branch as well as id, so a job of another branch is simply not found. The
// left join keeps jobs whose user is missing.
std::optional<json> find_job(Db& db, const Principal& who, int64_t id) {
    auto s = db.prepare(std::string("SELECT ") + kColumns +
                        " FROM print_jobs j LEFT JOIN users u ON u.id = j.user_id "
                        "WHERE j.id = ? AND j.company_id = ? AND j.branch_id = ?");
    s.bind(1, id).bind(2, who.company_id).bind(3, who.branch_id);
    if (!s.step()) return std::nullopt;
    return job_json(s);
}

// Called inside a store write, its exception leaves the callback before any later step can run.
json must_find(Db& db, const Principal& who, int64_t id) {
    auto job = find_job(db, who, id);
    if (!job) throw ApiError(404, "Not found.");
    return *job;
}

// Updates by id alone, so the caller must first have found the job through must_find in the same
// write. Completing a job fills its count: 4 of 12 becomes 12 of 12. Any other status leaves
// done_units alone. An error that is not text clears the stored one.
void set_status(Db& db, int64_t id, const std::string& status, const json& error, const std::string& now) {
    db.prepare(
          "UPDATE print_jobs SET status = ?, error = ?, "
          "done_units = CASE WHEN ? = 'completed' THEN total_units ELSE done_units END, updated_at = ? WHERE id = ?")
        .bind(1, status)
        .bind(2, error.is_string() ? SqlValue(error.get<std::string>()) : SqlValue(nullptr))
        .bind(3, status)
        .bind(4, now)
        .bind(5, id)
        .run();
}

// Expects kind, title, total_units, target, printer, payload, status and error all to be present
// in job, with null for the optional ones. The answer of job_json meets this, which lets reprint
// pass one straight in. The job goes to the user in who, and done_units is worked out from the
// status, not taken from job.
int64_t insert_job(Db& db, const Principal& who, const json& job, const std::string& now) {
    const std::string status = job["status"];
    const int64_t total = job["total_units"];
    db.prepare(
          "INSERT INTO print_jobs(company_id, branch_id, user_id, kind, title, total_units, done_units, target, printer, "
          "payload, status, error, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, who.company_id)
        .bind(2, who.branch_id)
        .bind(3, who.user_id)
        .bind(4, job["kind"].get<std::string>())
        .bind(5, job["title"].get<std::string>())
        .bind(6, total)
        .bind(7, status == "completed" ? total : int64_t{0})
        .bind(8, job["target"].is_string() ? SqlValue(job["target"].get<std::string>()) : SqlValue(nullptr))
        .bind(9, job["printer"].is_string() ? SqlValue(job["printer"].get<std::string>()) : SqlValue(nullptr))
        .bind(10, job["payload"].is_null() ? SqlValue(nullptr) : SqlValue(to_text(job["payload"])))
        .bind(11, status)
        .bind(12, job["error"].is_string() ? SqlValue(job["error"].get<std::string>()) : SqlValue(nullptr))
        .bind(13, now)
        .bind(14, now)
        .run();
    return db.last_insert_id();
}

// Printing a bill again shows the sale: only for users who may see sales. Labels again ask the
// label job of the server, which needs the right to print labels.
void check_reprint_right(const json& job, const Principal& who) {
    // Jobs of other kinds pass without a further right. Retry and reprint ask this, as both put
    // the job back to pending.
    if ((job["kind"] == "invoice" && !who.can("sales.view")) || (job["kind"] == "barcode" && !who.can("labels.print")))
        throw ApiError(403, "You do not have permission for this action.");
}

}  // namespace

// The table puts no limit on status, so the checks in this code are what keep it to the known
// five. The payload must be valid JSON or the insert fails. The index begins with company and
// branch, which the list and its counts filter by.
std::vector<Migration> print_job_migrations() {
    return {{3102, "print jobs", R"sql(
CREATE TABLE print_jobs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  branch_id INTEGER NOT NULL,
  user_id INTEGER,
  kind TEXT NOT NULL,
  title TEXT NOT NULL,
  total_units INTEGER NOT NULL DEFAULT 1,
  done_units INTEGER NOT NULL DEFAULT 0,
  target TEXT,
  printer TEXT,
  payload TEXT CHECK (payload IS NULL OR json_valid(payload)),
  status TEXT NOT NULL,
  error TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX print_jobs_by_branch ON print_jobs(company_id, branch_id, status);
)sql"}};
}

// The handlers hold the store by reference, so it must outlive the router; each has its own copy
// of the clock.
void register_print_jobs(Router& router, Store& store, Clock clock) {
    router.post("/print-jobs", Access::signed_in(), [&store, clock](Call& c) {
        const json body = c.body();
        // Members in braces are evaluated from left to right and the first bad one throws, so the
        // sender learns of one error at a time, in this order.
        json job = {{"kind", print_jobs_text_member(body, "kind", 40, true)},
                    {"title", print_jobs_text_member(body, "title", 255, true)},
                    {"total_units", units_member(body, "total_units", 1)},
                    {"status", status_member(body, "pending")}};
        // An empty target or printer is treated as not given and stored as null.
        const std::string target = print_jobs_text_member(body, "target", 20, false);
        if (!target.empty() && target != "direct" && target != "file")
            throw invalid("target", "The target must be direct or file.");
        job["target"] = target.empty() ? json(nullptr) : json(target);
        const std::string printer = print_jobs_text_member(body, "printer", 255, false);
        job["printer"] = printer.empty() ? json(nullptr) : json(printer);
        const auto payload = body.find("payload");
        if (payload != body.end() && !payload->is_null() && !payload->is_object())
            throw invalid("payload", "The payload must be an object.");
        job["payload"] = payload == body.end() ? json(nullptr) : *payload;
        const std::string error = print_jobs_text_member(body, "error", 2000, false);
        // An error is kept only with the status failed; one sent along with completed is dropped.
        job["error"] = job["status"] == "failed" && !error.empty() ? json(error) : json(nullptr);
        const Principal who = c.user();
        const std::string now = iso_time(clock());
        c.status = 201;
        // The new row is read back in the same write, so the answer shows what was stored,
        // including the user's name and the computed done_units.
        return json{{"data", store.write([&](Db& db) { return must_find(db, who, insert_job(db, who, job, now)); })}};
    });

    router.put("/print-jobs/(\\d+)", Access::signed_in(), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        const std::string status = status_member(body, "");
        const std::string error = print_jobs_text_member(body, "error", 2000, false);
        const Principal who = c.user();
        const std::string now = iso_time(clock());
        return json{{"data", store.write([&](Db& db) {
                         // The result is not used: the call is there to refuse a job outside the
                         // user's branch, because set_status looks at the id alone. The present
                         // status is not compared with the new one here, unlike in retry, cancel
                         // and reprint.
                         must_find(db, who, id);
                         set_status(db, id, status, status == "failed" && !error.empty() ? json(error) : json(nullptr), now);
                         return must_find(db, who, id);
                     })}};
    });

    router.get("/print-jobs", Access::signed_in(), [&store](Call& c) {
        const int64_t page = int_param(c.req, "page", 1, 1, 1'000'000);
        const int64_t per_page = int_param(c.req, "per_page", 50, 1, 200);
        const std::string status = c.req.get_param_value("status");
        if (!status.empty() && !known_status(status))
            throw invalid("status", "The status must be pending, printing, completed, failed or cancelled.");
        const Principal who = c.user();
        return store.read([&](Db& db) {
            // Starts with zeros because the grouped query returns no row for a status without
            // jobs. The counts cover the whole branch whatever status filter is asked for.
            json summary = {{"pending", 0}, {"printing", 0}, {"completed", 0}, {"failed", 0}, {"cancelled", 0}};
            auto counts = db.prepare(
                "SELECT status, COUNT(*) FROM print_jobs WHERE company_id = ? AND branch_id = ? GROUP BY status");
            counts.bind(1, who.company_id).bind(2, who.branch_id);
            while (counts.step())
                if (known_status(counts.text(0))) summary[counts.text(0)] = counts.int64(1);

            // An empty status makes the first comparison true and so lets all jobs through; it is
            // bound twice, so the query text is the same with or without a filter.
            auto total_q = db.prepare(
                "SELECT COUNT(*) FROM print_jobs WHERE company_id = ? AND branch_id = ? AND (? = '' OR status = ?)");
            total_q.bind(1, who.company_id).bind(2, who.branch_id).bind(3, status).bind(4, status);
            // COUNT without GROUP BY gives exactly one row, even when nothing matches.
            total_q.step();
            const int64_t total = total_q.int64(0);

            auto rows = db.prepare(std::string("SELECT ") + kColumns +
                                   " FROM print_jobs j LEFT JOIN users u ON u.id = j.user_id "
                                   "WHERE j.company_id = ? AND j.branch_id = ? AND (? = '' OR j.status = ?) "
                                   "ORDER BY j.id DESC LIMIT ? OFFSET ?");
            rows.bind(1, who.company_id).bind(2, who.branch_id).bind(3, status).bind(4, status).bind(5, per_page).bind(
                6, (page - 1) * per_page);
            json data = json::array();
            while (rows.step()) data.push_back(job_json(rows));
            // The last page is rounded up: 101 jobs at 50 a page give (101 + 49) / 50 = 3. With no
            // jobs the division gives 0, and the maximum raises it to 1.
            return json{{"data", data},
                        {"total", total},
                        {"current_page", page},
                        {"per_page", per_page},
                        {"last_page", std::max<int64_t>(1, (total + per_page - 1) / per_page)},
                        {"summary", summary}};
        });
    });

    router.post("/print-jobs/(\\d+)/retry", Access::signed_in(), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const Principal who = c.user();
        const std::string now = iso_time(clock());
        return json{{"data", store.write([&](Db& db) {
                         const json job = must_find(db, who, id);
                         check_reprint_right(job, who);
                         if (job["status"] != "failed") throw invalid("status", "Only a failed job can be retried.");
                         // The same row goes back in the queue with its error cleared. Its
                         // done_units stay, so a job that failed at 4 of 12 is pending at 4 of 12.
                         set_status(db, id, "pending", nullptr, now);
                         return must_find(db, who, id);
                     })}};
    });

    router.post("/print-jobs/(\\d+)/cancel", Access::signed_in(), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const Principal who = c.user();
        const std::string now = iso_time(clock());
        return json{{"data", store.write([&](Db& db) {
                         const json job = must_find(db, who, id);
                         const std::string status = job["status"];
                         // Completed and cancelled jobs are final for this route; those are the
                         // two that reprint accepts.
                         if (status != "pending" && status != "printing" && status != "failed")
                             throw invalid("status", "Only a pending, printing or failed job can be cancelled.");
                         // Cancelling a failed job also clears its error, while done_units still
                         // shows how far it got.
                         set_status(db, id, "cancelled", nullptr, now);
                         return must_find(db, who, id);
                     })}};
    });

    router.post("/print-jobs/(\\d+)/reprint", Access::signed_in(), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const Principal who = c.user();
        const std::string now = iso_time(clock());
        c.status = 201;
        return json{{"data", store.write([&](Db& db) {
                         // This copy serves as the template of the new job. Its id, times, user
                         // and done_units are ignored by insert_job, which sets its own.
                         json job = must_find(db, who, id);
                         check_reprint_right(job, who);
                         const std::string status = job["status"];
                         if (status != "completed" && status != "cancelled")
                             throw invalid("status", "Only a completed or cancelled job can be printed again.");
                         // Has to be set before the insert, which derives done_units from it: a
                         // finished 12 of 12 starts again at 0 of 12, where "completed" would have
                         // begun at 12.
                         job["status"] = "pending";
                         job["error"] = nullptr;
                         return must_find(db, who, insert_job(db, who, job, now));
                     })}};
    });
}

}  // namespace devserver
