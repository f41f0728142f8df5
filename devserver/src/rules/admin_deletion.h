#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "router.h"
#include "rules/admin.h"
#include "store.h"

namespace devserver {

// Where the platform keeps its own backups (company archives among them).
struct AdminDeletionConfig {
    Clock clock;
    std::string backup_dir;
};

// deletion_requests (at most one open request per company) and platform_backups (the
// platform's own backups: `database`, `files`, `full`, and `company_archive` for the archive
// of a company being deleted; status `running`, `done` or `failed`; the file's name inside
// the platform backup folder, its size and SHA-256).
std::vector<Migration> admin_deletion_migrations();

// POST /admin/companies/{id}/deletion [companies.deletion]: {reason 1–255, retention_days
// 1–3650 or null (30)}; 422 under `request` while the company has an open request.
// POST /admin/deletion-requests/{id}/verify [deletion-requests.manage]: archives the company's
// records into a `company_archive` platform backup, logs the company's e-mail in its message
// log and schedules the purge `retention_days` on; POST …/cancel [deletion-requests.manage]
// ends an open request, keeping the data and any archive. GET /admin/deletion-requests
// [deletion-requests.view]: every request, newest first. Answers the registered routes.
std::vector<AdminRoute> register_admin_deletion(Router& router, Store& store, AdminDeletionConfig config);

// The company's latest deletion request as the console reads it, or null.
json last_deletion_request(Db& db, int64_t company_id);

// Purges every company whose scheduled deletion is due at the clock's now: the company's
// rows go (the company itself stays, marked deleted), the request becomes `deleted`.
// Answers how many companies were purged. A purge that fails leaves the company whole and
// its request scheduled, with the failure in `error`, to be tried again.
// `files` names what a company keeps outside the database (paths), read in the purge's own
// transaction; they are removed once the purge has committed.
using CompanyFiles = std::function<std::vector<std::string>(Db&, int64_t company)>;
int run_deletion_sweep(Store& store, const Clock& clock, const CompanyFiles& files = {});

// The sweep on a thread of its own: once for every minute the clock moves into (looked at
// every second, so a test's clock that jumps is followed at once).
class DeletionSweep {
public:
    DeletionSweep(Store& store, Clock clock, CompanyFiles files = {})
        : store_(store), clock_(std::move(clock)), files_(std::move(files)) {}
    ~DeletionSweep() { stop(); }
    DeletionSweep(const DeletionSweep&) = delete;
    DeletionSweep& operator=(const DeletionSweep&) = delete;

    void start();
    void stop();  // waits for a sweep in progress
    // The clock's time of the last finished sweep (the scheduler's heartbeat), if any.
    std::optional<int64_t> last_run_at() const;

private:
    void loop();

    Store& store_;
    Clock clock_;
    CompanyFiles files_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::atomic<int64_t> last_run_at_{-1};
};

}  // namespace devserver
