#pragma once

#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

std::vector<Migration> print_job_migrations();

// The print-job log of a company's branch; every signed-in user may write and read it:
// POST /print-jobs, PUT /print-jobs/{id} {status, error} ("completed" sets done_units to
// total_units), GET /print-jobs (page, per_page, status; newest first; with a `summary`
// of the counts over all jobs), and POST /print-jobs/{id}/retry (failed), /cancel (pending,
// printing, failed) and /reprint (completed, cancelled; a new job), else 422. Retrying or
// reprinting a bill job needs sales.view, refused with 403 before anything changes.
void register_print_jobs(Router& router, Store& store, Clock clock);

}  // namespace devserver
