#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "rules/admin.h"
#include "store.h"

namespace devserver {

// Support between the shops and the platform staff: tickets with their conversation, and the
// data copies that shop-server installations send for a ticket.
//
// Shop side (any signed-in shop user, own company only; another company's ticket is 404):
//   GET  /support-tickets               paged, last activity first
//   POST /support-tickets               {subject 1–255, category, priority, body} -> 201
//   GET  /support-tickets/{id}          with `messages`
//   POST /support-tickets/{id}/reply    {body}; re-opens a resolved or closed ticket
// Console side (through AdminRoutes):
//   GET  /admin/tickets[/{id}]          tickets.view
//   PUT  /admin/tickets/{id}            tickets.manage: {status} and/or {priority}
//   POST /admin/tickets/{id}/reply      tickets.manage: {body, status = waiting_customer};
//                                       the company is told through its message log
//   GET  /admin/support-uploads         support-uploads.view
//   GET  /admin/support-uploads/{id}/download, POST …/repaired (multipart `file`), POST …/close,
//   DELETE /admin/support-uploads/{id}  support-uploads.manage
// Console writes and downloads are platform audit entries.
struct SupportConfig {
    Clock clock;
    std::string data_dir;  // repaired copies are kept in <data_dir>/support-data
};

// The largest repaired copy the console may return to a shop.
constexpr int64_t kRepairedCopyLimit = 24 * 1024 * 1024;

std::vector<Migration> support_migrations();

std::vector<AdminRoute> register_support(Router& router, Store& store, SupportConfig config);

// The console's routes over the data uploads (support_uploads.cpp); part of register_support.
void register_support_uploads(AdminRoutes& admin, Store& store, const SupportConfig& config);

// The copy of a company's records kept with a data upload when the shop sends it (in the
// caller's write transaction): a zip of the company's records, its size and SHA-256.
void keep_support_copy(Db& db, int64_t company_id, int64_t upload_id, int64_t user_id, int64_t now);

// The company's newest tickets as the console lists them (newest first, at most `limit`).
json latest_company_tickets(Db& db, int64_t company_id, int limit);

}  // namespace devserver
