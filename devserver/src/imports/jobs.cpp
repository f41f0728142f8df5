/*
 * Keeps import jobs and their rows in the database and takes a job from a read table to written
 * records. validate_job turns the table into checked rows and leaves the job in preview or
 * mapping, and recheck_row redoes a single row after an edit. finish_commit then works through the
 * rows not yet done, but only while the job's status is committing, and CommitWorker calls it from
 * one background thread. Progress lives in the done flag of each row, not in memory, so an
 * interrupted job can go on where it stopped. Lists and objects are stored as JSON text and parsed
 * again on reading.
 */
#include "imports/jobs.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <map>
#include <set>

#include "imports/engine.h"

namespace devserver::imports {

namespace {

// With exceptions switched off, a broken text comes back as a discarded value and the fallback
// replaces it. Only the syntax is checked: a stored [] still gives an array when the fallback is
// an object, so code that needs an object tests for it.
json parsed(const std::string& text, json fallback) {
    json j = json::parse(text, nullptr, false);
    return j.is_discarded() ? fallback : j;
}

std::string dumped(const json& j) { return to_text(j); }

constexpr size_t kSampleRows = 5;
// The limits of one chunk in finish_commit: whichever is reached first ends the transaction.
constexpr int64_t kChunk = 1000;
constexpr auto kChunkTime = std::chrono::milliseconds(50);

// A type whose file is one record: its importable rows are written in one go and every row
// is marked done in the same write, so the chunked loop below only finishes the job. An
// ApiError leaves every row undone and fails the job.
void write_whole_job(Store& store, const ImportType& type, const Principal& who, Clock& clock, int64_t job) {
    store.write([&](Db& db) {
        auto o = db.prepare("SELECT options FROM import_jobs WHERE id = ?");
        o.bind(1, job);
        json options = o.step() ? parsed(o.text(0), json::object()) : json::object();
        if (!options.is_object()) options = json::object();
        struct Row {
            int64_t id;
            std::string outcome, message;
        };
        // rows gets an entry for each undone row, data only for those to import, so their indexes
        // do not correspond. Both follow row_number, which gives write_job the lines in file
        // order.
        std::vector<Row> rows;
        std::vector<json> data;
        auto s = db.prepare("SELECT id, status, action, data FROM import_rows WHERE job_id = ? AND done = 0 ORDER BY row_number");
        s.bind(1, job);
        while (s.step()) {
            const std::string status = s.text(1), action = s.text(2);
            // The order of the tests decides the outcome: a duplicate that also has errors counts
            // as duplicate, as in finish_commit.
            if (action == "duplicate") rows.push_back({s.int64(0), "duplicate", ""});
            else if (status == "error") rows.push_back({s.int64(0), "failed", "Not imported: the row has errors."});
            else if (action != "create" && action != "update") rows.push_back({s.int64(0), "skipped", ""});
            else {
                rows.push_back({s.int64(0), "imported", ""});
                data.push_back(parsed(s.text(3), json::object()));
            }
        }
        // Thrown before anything is written or marked; finish_commit catches it and ends the job
        // as failed.
        if (data.empty()) throw ApiError(422, "The file has no line to import.");
        const std::string result = type.write_job(db, who, options, data, clock.now());
        auto mark = db.prepare("UPDATE import_rows SET done = 1, outcome = ?, result_message = ? WHERE id = ?");
        for (const Row& r : rows) {
            // The file makes one record, so every imported row carries the same message, the one
            // write_job returned.
            const std::string& message = r.outcome == "imported" ? result : r.message;
            mark.reset().bind(1, r.outcome).bind(2, message.empty() ? SqlValue(nullptr) : SqlValue(message)).bind(3, r.id);
            mark.run();
        }
    });
}

}  // namespace

// row_json reads these columns by position, 0 to 7, so a change of order here needs the same
// change there.
const char* const kRowColumns = "id, row_number, status, action, data, messages, changes, result_message";

// The five outcome counts and committed_at in import_jobs stay NULL until a commit ends. In
// import_rows, status and action come from the check, while done, outcome and result_message are
// filled by the commit. The index on job_id, done and row_number serves the query that fetches the
// next undone rows.
std::vector<Migration> import_migrations() {
    return {{4901, "import jobs, rows and column profiles", R"sql(
CREATE TABLE import_jobs (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL,
  branch_id INTEGER,
  user_id INTEGER,
  batch_code TEXT NOT NULL,
  type TEXT NOT NULL,
  source TEXT NOT NULL,
  trigger TEXT NOT NULL DEFAULT 'Upload',
  status TEXT NOT NULL,
  original_name TEXT NOT NULL DEFAULT '',
  file_sha256 TEXT NOT NULL DEFAULT '',
  total_rows INTEGER NOT NULL DEFAULT 0,
  headers TEXT NOT NULL DEFAULT '[]',
  sample_rows TEXT NOT NULL DEFAULT '[]',
  mapping TEXT NOT NULL DEFAULT '{}',
  missing_required TEXT NOT NULL DEFAULT '[]',
  options TEXT NOT NULL DEFAULT '{}',
  apply_updates INTEGER NOT NULL DEFAULT 0,
  imported_rows INTEGER,
  updated_rows INTEGER,
  skipped_rows INTEGER,
  failed_rows INTEGER,
  duplicate_rows INTEGER,
  created_at TEXT NOT NULL,
  committed_at TEXT,
  error TEXT
);
CREATE INDEX import_jobs_company ON import_jobs(company_id, id);
CREATE INDEX import_jobs_file ON import_jobs(company_id, file_sha256);
CREATE TABLE import_files (job_id INTEGER PRIMARY KEY, content BLOB NOT NULL);
CREATE TABLE import_rows (
  id INTEGER PRIMARY KEY,
  job_id INTEGER NOT NULL,
  row_number INTEGER NOT NULL,
  status TEXT NOT NULL,
  action TEXT NOT NULL,
  data TEXT NOT NULL DEFAULT '{}',
  messages TEXT NOT NULL DEFAULT '[]',
  changes TEXT,
  match_key TEXT,
  target_id INTEGER,
  done INTEGER NOT NULL DEFAULT 0,
  outcome TEXT,
  result_message TEXT
);
CREATE INDEX import_rows_job ON import_rows(job_id, row_number);
CREATE INDEX import_rows_status ON import_rows(job_id, status, row_number);
CREATE INDEX import_rows_action ON import_rows(job_id, action, row_number);
CREATE INDEX import_rows_key ON import_rows(job_id, match_key);
CREATE INDEX import_rows_todo ON import_rows(job_id, done, row_number);
CREATE TABLE import_profiles (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL,
  type TEXT NOT NULL,
  source TEXT NOT NULL,
  name TEXT NOT NULL,
  supplier_id INTEGER,
  mapping TEXT NOT NULL DEFAULT '{}',
  options TEXT NOT NULL DEFAULT '{}',
  last_used_at TEXT,
  created_at TEXT NOT NULL,
  UNIQUE(company_id, type, source, name)
);
)sql"}};
}

// Finds the job by id alone; the company is compared in load_job, so a caller acting for a user
// needs that call first.
json job_json(Db& db, int64_t id) {
    auto s = db.prepare(
        "SELECT id, batch_code, type, source, trigger, status, original_name, total_rows, headers, sample_rows, mapping, "
        "options, imported_rows, updated_rows, skipped_rows, failed_rows, duplicate_rows, created_at, committed_at, error, "
        "missing_required FROM import_jobs WHERE id = ?");
    s.bind(1, id);
    if (!s.step()) throw ApiError(404, "Not found.");
    // NULL stays null in the answer, which keeps "not committed yet" apart from a count of 0.
    auto opt_int = [&](int col) { return s.is_null(col) ? json(nullptr) : json(s.int64(col)); };
    auto opt_text = [&](int col) { return s.is_null(col) ? json(nullptr) : json(s.text(col)); };
    json job = {{"id", s.int64(0)},
                {"batch_code", s.text(1)},
                {"type", s.text(2)},
                {"source", s.text(3)},
                {"trigger", s.text(4)},
                {"status", s.text(5)},
                {"original_name", s.text(6)},
                {"total_rows", s.int64(7)},
                {"headers", parsed(s.text(8), json::array())},
                {"sample_rows", parsed(s.text(9), json::array())},
                {"mapping", parsed(s.text(10), json::object())},
                {"options", parsed(s.text(11), json::object())},
                {"imported_rows", opt_int(12)},
                {"updated_rows", opt_int(13)},
                {"skipped_rows", opt_int(14)},
                {"failed_rows", opt_int(15)},
                {"duplicate_rows", opt_int(16)},
                {"created_at", s.text(17)},
                {"committed_at", opt_text(18)},
                {"error", opt_text(19)}};
    job["missing_required"] = parsed(s.text(20), json::array());
    // Action and status counts share one object, which works because their names differ. One valid
    // create, one warning update and one error row give create 1, update 1, valid 1, warning 1 and
    // error 1. A name without rows is absent, not 0.
    json summary = json::object();
    // Actions count the rows commit would act on: an error row counts only as an error.
    for (const char* sql : {"SELECT action, COUNT(*) FROM import_rows WHERE job_id = ? AND status <> 'error' GROUP BY action",
                            "SELECT status, COUNT(*) FROM import_rows WHERE job_id = ? GROUP BY status"}) {
        auto c = db.prepare(sql);
        c.bind(1, id);
        while (c.step()) summary[c.text(0)] = c.int64(1);
    }
    job["summary"] = summary;
    return job;
}

// Expects a statement that selected kRowColumns and already stands on a row; it does not step by
// itself.
json row_json(Stmt& s) {
    json changes = s.is_null(6) ? json(nullptr) : parsed(s.text(6), nullptr);
    return {{"id", s.int64(0)},
            {"row_number", s.int64(1)},
            {"status", s.text(2)},
            {"action", s.text(3)},
            {"data", parsed(s.text(4), json::object())},
            {"messages", parsed(s.text(5), json::array())},
            {"changes", changes},
            {"result_message", s.is_null(7) ? json(nullptr) : json(s.text(7))}};
}

// A job of another company gives the same 404 as one that does not exist. A NULL user or branch is
// read as 0.
JobHead load_job(Db& db, int64_t company, int64_t id) {
    auto s = db.prepare(
        "SELECT id, status, type, source, original_name, batch_code, options, mapping, COALESCE(user_id, 0), "
        "COALESCE(branch_id, 0) FROM import_jobs WHERE company_id = ? AND id = ?");
    s.bind(1, company).bind(2, id);
    if (!s.step()) throw ApiError(404, "Not found.");
    JobHead h;
    h.id = s.int64(0);
    h.status = s.text(1);
    h.type = s.text(2);
    h.source = s.text(3);
    h.original_name = s.text(4);
    h.batch_code = s.text(5);
    h.options = parsed(s.text(6), json::object());
    // validate_job assigns options by key, which would throw on an array or a string.
    if (!h.options.is_object()) h.options = json::object();
    h.mapping = parsed(s.text(7), json::object());
    h.user_id = s.int64(8);
    h.branch_id = s.int64(9);
    return h;
}

// The sheet may be given as text or as an integer, so 2 is passed on as "2". With no sheet, or one
// of another type, read_table gets an empty string.
Table read_job_file(const std::string& bytes, const std::string& name, const json& options) {
    std::string sheet;
    if (auto it = options.find("sheet"); it != options.end()) {
        if (it->is_string()) sheet = it->get<std::string>();
        else if (it->is_number_integer()) sheet = std::to_string(it->get<int64_t>());
    }
    return read_table(bytes, name, sheet);
}

// Opens no transaction of its own: the old rows are deleted, the new ones inserted and the job
// updated in separate statements, which hold together only if the caller runs them in one write.
void validate_job(Db& db, const ImportType& type, const Principal& who, int64_t job, const Table& table, const json& mapping) {
    JobHead head = load_job(db, who.company_id, job);
    json options = head.options;
    // 0 stands for "not set". A stored value outside 1 to 50, or one that is no integer, is
    // ignored and the row is detected instead.
    size_t header_row = 0;
    if (auto it = options.find("header_row"); it != options.end() && it->is_number_integer()) {
        const int64_t n = it->get<int64_t>();
        if (n >= 1 && n <= 50) header_row = static_cast<size_t>(n);
    }
    if (!header_row) header_row = detect_header_row(table, type);
    // Saved with the job, so a later validation uses this row again instead of detecting it anew.
    options["header_row"] = header_row;
    const std::vector<std::string> headers = header_titles(table, header_row);
    const json fitted = mapping.is_null() ? auto_mapping(type, headers) : fit_mapping(type, mapping, headers);

    json samples = json::array();
    // The 1-based number of the title row equals the 0-based index of the row after it: titles in
    // row 3 have index 2, and the data starts at index 3.
    const size_t first = header_row;  // 0-based index of the first data row
    // A row without cells is blank too, since all_of is true for an empty range. A cell holding
    // only a space is not empty here.
    auto blank = [](const std::vector<std::string>& cells) {
        return std::all_of(cells.begin(), cells.end(), [](const std::string& c) { return c.empty(); });
    };
    size_t total = 0;
    // Counted even when required fields are missing, so a job in mapping also shows its number of
    // rows.
    for (size_t r = first; r < table.size(); ++r) total += !blank(table[r]);
    for (size_t r = first; r < table.size() && samples.size() < kSampleRows; ++r) {
        if (blank(table[r])) continue;
        json o = json::object();
        // A row shorter than the titles is filled up with empty text, and cells beyond the last
        // title are left out.
        for (size_t i = 0; i < headers.size(); ++i) o[headers[i]] = i < table[r].size() ? table[r][i] : "";
        samples.push_back(o);
    }
    const std::vector<std::string> missing = missing_required(type, fitted);
    // Runs before the test for missing fields, so a job that falls back to mapping keeps no rows
    // checked under an earlier mapping.
    db.prepare("DELETE FROM import_rows WHERE job_id = ?").bind(1, job).run();
    if (missing.empty()) {
        // Built once for the whole file and used for each row. A type without a matcher passes an
        // empty one.
        const Matcher matcher = type.matcher ? type.matcher(db, who) : Matcher{};
        // check_row adds to it as the loop goes down the file, so of two equal rows the later one
        // is the duplicate. The loop must therefore keep file order.
        SeenRows seen;
        auto ins = db.prepare(
            "INSERT INTO import_rows(job_id, row_number, status, action, data, messages, changes, match_key, target_id) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (size_t r = first; r < table.size(); ++r) {
            if (blank(table[r])) continue;
            const CheckedRow row = check_row(type, row_values(type, fitted, headers, table[r]), matcher, seen);
            // The statement is reused for each row, hence the reset. row_number is the position in
            // the table, counting the title row and blank rows: index 3 is stored as 4, and blank
            // rows leave gaps. An empty key and a target of 0 are stored as NULL.
            ins.reset()
                .bind(1, job)
                .bind(2, static_cast<int64_t>(r + 1))
                .bind(3, row.status)
                .bind(4, row.action)
                .bind(5, dumped(row.data))
                .bind(6, dumped(row.messages))
                .bind(7, row.changes.is_null() ? SqlValue(nullptr) : SqlValue(dumped(row.changes)))
                .bind(8, row.key.empty() ? SqlValue(nullptr) : SqlValue(row.key))
                .bind(9, row.target_id ? SqlValue(row.target_id) : SqlValue(nullptr));
            ins.run();
        }
    }
    db.prepare("UPDATE import_jobs SET status = ?, headers = ?, sample_rows = ?, mapping = ?, options = ?, total_rows = ?, "
               "missing_required = ? WHERE id = ?")
        .bind(1, std::string(missing.empty() ? "preview" : "mapping"))
        .bind(2, dumped(headers))
        .bind(3, dumped(samples))
        .bind(4, dumped(fitted))
        .bind(5, dumped(options))
        .bind(6, static_cast<int64_t>(total))
        .bind(7, dumped(missing))
        .bind(8, job)
        .run();
}

// Replaces the stored result of this one row; the job's status, mapping and totals stay as they
// are.
void recheck_row(Db& db, const ImportType& type, const Principal& who, int64_t job, int64_t row, const json& values) {
    auto s = db.prepare("SELECT row_number FROM import_rows WHERE job_id = ? AND id = ?");
    s.bind(1, job).bind(2, row);
    if (!s.step()) throw ApiError(404, "Not found.");
    const int64_t number = s.int64(0);
    // The keys of the rows above it that commit would import, each row's every key group.
    const Matcher matcher = type.matcher ? type.matcher(db, who) : Matcher{};
    // Rebuilds the state validate_job had on reaching this row. Duplicates are left out because
    // commit would not import them, and the strict comparison of row_number keeps the row from
    // matching itself.
    SeenRows seen;
    auto k = db.prepare(
        "SELECT match_key, data FROM import_rows WHERE job_id = ? AND row_number < ? "
        "AND action IN ('create', 'update', 'unchanged') ORDER BY row_number");
    k.bind(1, job).bind(2, number);
    while (k.step()) {
        const json data = json::parse(k.text(1), nullptr, false);
        // The table stores a single match_key per row, so the keys of all groups are worked out
        // again from the typed data.
        std::vector<std::string> keys = matcher && data.is_object() ? matcher(data).keys : std::vector<std::string>{};
        // Without a matcher, with unreadable data or when the matcher gives no keys, the stored
        // key still lets the row be recognised.
        if (keys.empty() && !k.is_null(0)) keys = {k.text(0)};
        seen.add(keys);
    }
    const CheckedRow checked = check_row(type, values, matcher, seen);
    db.prepare("UPDATE import_rows SET status = ?, action = ?, data = ?, messages = ?, changes = ?, match_key = ?, "
               "target_id = ? WHERE id = ?")
        .bind(1, checked.status)
        .bind(2, checked.action)
        .bind(3, dumped(checked.data))
        .bind(4, dumped(checked.messages))
        .bind(5, checked.changes.is_null() ? SqlValue(nullptr) : SqlValue(dumped(checked.changes)))
        .bind(6, checked.key.empty() ? SqlValue(nullptr) : SqlValue(checked.key))
        .bind(7, checked.target_id ? SqlValue(checked.target_id) : SqlValue(nullptr))
        .bind(8, row)
        .run();
}

void finish_commit(Store& store, const ImportTypeTable& types, Clock clock, int64_t job, const std::function<bool()>& stopping) {
    struct Head {
        std::string type;
        Principal who;
        bool apply_updates = false;
    };
    // Gives nothing when the job is gone or no longer committing, so a job queued twice is not
    // committed a second time.
    const auto head = store.read([&](Db& db) -> std::optional<Head> {
        auto s = db.prepare("SELECT type, company_id, COALESCE(branch_id, 0), COALESCE(user_id, 0), apply_updates, status "
                            "FROM import_jobs WHERE id = ?");
        s.bind(1, job);
        if (!s.step() || s.text(5) != "committing") return std::nullopt;
        Head h;
        h.type = s.text(0);
        h.who.company_id = s.int64(1);
        h.who.branch_id = s.int64(2);
        h.who.user_id = s.int64(3);
        h.who.all_rights = true;  // the import's own right was checked when it was committed
        h.apply_updates = s.int64(4) != 0;
        return h;
    });
    if (!head) return;
    const auto type = types.find(head->type);
    try {
        // write_whole_job marks the rows it handled as done, so the loop below finds none left and
        // goes straight to the totals.
        if (type && type->write_job) write_whole_job(store, *type, head->who, clock, job);
        else if (!type || !type->write) throw std::runtime_error("The import type " + head->type + " cannot be committed.");
        for (;;) {
            // Asked only between chunks, when no transaction is open. The job keeps the status
            // committing and its done marks, which is all a later call needs to continue.
            if (stopping && stopping()) return;  // resumed at the next start
            // The records and the done marks share this transaction, so a row cannot be written
            // without being marked, or the other way round. The result is false once no undone row
            // is left.
            const bool more = store.write([&](Db& db) {
                auto s = db.prepare("SELECT id, status, action, data, COALESCE(target_id, 0) FROM import_rows "
                                    "WHERE job_id = ? AND done = 0 ORDER BY row_number LIMIT ?");
                s.bind(1, job).bind(2, kChunk);
                struct Todo {
                    int64_t id;
                    std::string status, action, data;
                    int64_t target;
                };
                // The rows are read into memory first, so the query is finished before the loop
                // updates the same table.
                std::vector<Todo> todo;
                while (s.step()) todo.push_back({s.int64(0), s.text(1), s.text(2), s.text(3), s.int64(4)});
                if (todo.empty()) return false;
                const std::string now = iso_time(clock());
                auto mark = db.prepare("UPDATE import_rows SET done = 1, outcome = ?, result_message = ? WHERE id = ?");
                // The time is checked before each row, so one slow write can exceed the limit.
                // Rows left over stay undone and are selected again: if 300 of 1,000 fit into 50
                // ms, the next chunk starts with the 301st.
                const auto started = std::chrono::steady_clock::now();
                for (const auto& t : todo) {
                    // Other writers wait for this transaction: a chunk also ends after 50 ms.
                    if (std::chrono::steady_clock::now() - started > kChunkTime) break;
                    std::string outcome, message;
                    // Duplicates and errors are sorted out before the action is looked at;
                    // otherwise an error row whose action is create would reach the type's write.
                    if (t.action == "duplicate") {
                        outcome = "duplicate";
                    } else if (t.status == "error") {
                        outcome = "failed";
                        message = "Not imported: the row has errors.";
                    } else if (t.action == "skip" || t.action == "unchanged" || (t.action == "update" && !head->apply_updates)) {
                        outcome = "skipped";
                        if (t.action == "update") message = "Not updated: updates were not allowed.";
                    } else if (t.action == "create" || t.action == "update") {
                        // A savepoint per row lets a failed write be undone alone, while the rows
                        // before it in the chunk stay.
                        db.exec("SAVEPOINT import_row");
                        try {
                            // A create passes 0 as the target, an update the id found when the row
                            // was checked. The returned text becomes the row's message.
                            message = type->write(db, head->who, parsed(t.data, json::object()), t.action == "update" ? t.target : 0, now);
                            db.exec("RELEASE import_row");
                            outcome = t.action == "update" ? "updated" : "imported";
                        } catch (const std::exception& e) {
                            // ROLLBACK TO undoes the changes but leaves the savepoint open, so it
                            // must also be released; otherwise the next row's savepoint would nest
                            // inside it.
                            db.exec("ROLLBACK TO import_row");
                            db.exec("RELEASE import_row");
                            outcome = "failed";
                            message = e.what();
                        }
                    } else {
                        // An unknown action is skipped rather than left alone, because the row
                        // still has to be marked done.
                        outcome = "skipped";
                    }
                    // Reached by every row the loop handles, whatever its outcome. A row left
                    // undone would be selected again and again, and the job would not end.
                    mark.reset().bind(1, outcome).bind(2, message.empty() ? SqlValue(nullptr) : SqlValue(message)).bind(3, t.id);
                    mark.run();
                }
                return true;
            });
            if (!more) break;
            // Lets a writer that waited for the chunk take the store before the next one.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The totals are counted from the stored outcomes, not kept while writing, so a resumed
        // job includes the chunks from before the interruption.
        store.write([&](Db& db) {
            std::map<std::string, int64_t> n;
            auto s = db.prepare("SELECT outcome, COUNT(*) FROM import_rows WHERE job_id = ? GROUP BY outcome");
            s.bind(1, job);
            while (s.step())
                if (!s.is_null(0)) n[s.text(0)] = s.int64(1);
            // The status in the condition keeps a job that has meanwhile left committing from
            // being overwritten. An outcome no row has is read from the map as 0.
            db.prepare("UPDATE import_jobs SET status = 'completed', committed_at = ?, imported_rows = ?, updated_rows = ?, "
                       "skipped_rows = ?, failed_rows = ?, duplicate_rows = ? WHERE id = ? AND status = 'committing'")
                .bind(1, iso_time(clock()))
                .bind(2, n["imported"])
                .bind(3, n["updated"])
                .bind(4, n["skipped"])
                .bind(5, n["failed"])
                .bind(6, n["duplicate"])
                .bind(7, job)
                .run();
            // The uploaded content goes only on completion; the failure branch below keeps it.
            db.prepare("DELETE FROM import_files WHERE job_id = ?").bind(1, job).run();
        });
    } catch (const std::exception& e) {
        const std::string error = e.what();
        // A new transaction, since the one that threw is over. Chunks finished earlier keep their
        // records and done marks, and committed_at then holds the time of the failure.
        store.write([&](Db& db) {
            db.prepare("UPDATE import_jobs SET status = 'failed', error = ?, committed_at = ? WHERE id = ? AND status = 'committing'")
                .bind(1, error)
                .bind(2, iso_time(clock()))
                .bind(3, job)
                .run();
        });
    }
}

// thread_ is the last member declared, so the mutex, the queue and the stop flag exist before
// run() uses them. The queue starts empty: jobs left committing by an earlier run have to be
// enqueued again.
CommitWorker::CommitWorker(Store& store, std::shared_ptr<const ImportTypeTable> types, Clock clock)
    : store_(store), types_(std::move(types)), clock_(std::move(clock)), thread_([this] { run(); }) {}

// The flag is set under the lock so that the waiting thread cannot miss it. The join comes after
// the lock is released, because run() needs the same mutex to see the flag. Jobs still queued are
// not started and remain committing in the database.
CommitWorker::~CommitWorker() {
    {
        std::lock_guard lock(m_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

// The job must already be stored as committing when the worker picks it up; otherwise
// finish_commit returns without doing anything.
void CommitWorker::enqueue(int64_t job) {
    {
        std::lock_guard lock(m_);
        queue_.push_back(job);
    }
    cv_.notify_all();
}

void CommitWorker::run() {
    for (;;) {
        int64_t job = 0;
        {
            std::unique_lock lock(m_);
            // The condition covers a job enqueued before the wait began as well as a wake-up
            // without cause.
            cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            // Stopping goes before queued work.
            if (stop_) return;
            job = queue_.front();
            queue_.pop_front();
        }
        // Called with the lock released: enqueue would otherwise block for the whole commit, and
        // the callback, which locks the same mutex, would deadlock.
        finish_commit(store_, *types_, clock_, job, [this] {
            std::lock_guard lock(m_);
            return stop_;
        });
    }
}

// The apostrophe goes in first, so the quoting sees the final text: =A1 becomes '=A1, and
// =SUM(A1,B1) becomes "'=SUM(A1,B1)". A negative number such as -5 gets the apostrophe too.
std::string csv_cell(const std::string& text) {
    std::string t = text;
    if (!t.empty() && (t[0] == '=' || t[0] == '+' || t[0] == '-' || t[0] == '@' || t[0] == '\t' || t[0] == '\r')) t = "'" + t;
    if (t.find_first_of(",\"\n\r") == std::string::npos) return t;
    std::string out = "\"";
    // A quote inside the cell is doubled, so a"b is written as "a""b".
    for (char c : t) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

}  // namespace devserver::imports
