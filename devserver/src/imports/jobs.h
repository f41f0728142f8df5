#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "clock.h"
#include "imports/reader.h"
#include "imports/types.h"
#include "router.h"
#include "store.h"

namespace devserver::imports {

// The tables of jobs, their files and rows, and the column profiles.
std::vector<Migration> import_migrations();

// A job as the page reads it (ImportJob), with its summary counted from its rows.
json job_json(Db& db, int64_t id);
// A job's row as the page reads it (ImportRow).
json row_json(Stmt& s);  // columns: id, row_number, status, action, data, messages, changes, result_message
extern const char* const kRowColumns;

// The job of the user's company (404 otherwise): {status, type, ...} as stored.
struct JobHead {
    int64_t id = 0;
    std::string status, type, source, original_name, batch_code;
    json options, mapping;
    int64_t user_id = 0, branch_id = 0;
};
JobHead load_job(Db& db, int64_t company, int64_t id);

// Reads the job's file again (its sheet and header row from the options), detects the
// header row when none is set, fits the mapping to the titles (the automatic one when
// `mapping` is null) and, with every required field mapped, checks every row: the job then
// stands in `preview`, else in `mapping` without rows.
void validate_job(Db& db, const ImportType& type, const Principal& who, int64_t job, const Table& table, const json& mapping);

// The file's table as the job's options ask for it (sheet).
Table read_job_file(const std::string& bytes, const std::string& name, const json& options);

// Re-checks one row from given values against the stored records and the rows above it.
void recheck_row(Db& db, const ImportType& type, const Principal& who, int64_t job, int64_t row, const json& values);

// Writes a committing job in chunks of at most 1,000 rows and 50 ms (so that other writers
// wait little), each chunk one transaction that writes the records and marks its rows done; a job found half done continues after its last done
// row. Ends the job `completed` (or `failed` with its error).
void finish_commit(Store& store, const ImportTypeTable& types, Clock clock, int64_t job,
                   const std::function<bool()>& stopping = {});

// One background thread that finishes committing jobs in turn.
class CommitWorker {
public:
    CommitWorker(Store& store, std::shared_ptr<const ImportTypeTable> types, Clock clock);
    ~CommitWorker();  // finishes the chunk in hand; the job resumes at the next start
    CommitWorker(const CommitWorker&) = delete;
    CommitWorker& operator=(const CommitWorker&) = delete;
    void enqueue(int64_t job);

private:
    void run();
    Store& store_;
    std::shared_ptr<const ImportTypeTable> types_;
    Clock clock_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<int64_t> queue_;
    bool stop_ = false;
    std::thread thread_;
};

// "'" before a cell that a spreadsheet would read as a formula (= + - @ tab CR), then CSV quoting.
std::string csv_cell(const std::string& text);

}  // namespace devserver::imports
