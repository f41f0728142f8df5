#pragma once

#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// The notifications of each user and the announcements of the maker.
std::vector<Migration> notification_migrations();

// GET /notifications {per_page 1–100, default 20}: the user's own, newest first.
// POST /notifications/{id}/read (another user's: 404), POST /notifications/read-all.
// GET /announcements: the live announcements (active, inside their window) {id, level, title, body}, newest first.
void register_notifications(Router& router, Store& store, Clock clock);

// The demo shop's: three notifications for the user `admin_email` of the company and two
// announcements; nothing where the store has no such tables.
void seed_demo_notifications(Db& db, int64_t company, const std::string& admin_email, int64_t now);

}  // namespace devserver
