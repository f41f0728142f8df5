/*
 * Gives signed-in users their own notifications, with marking as read, and the announcements that
 * are currently live. Notifications are filtered by both user and company, while announcements
 * carry no company and are the same for everyone. Reads go through store.read and changes through
 * store.write, with read_at acting as the read flag: null means unread. The migration creates both
 * tables, and seed_demo_notifications fills them with sample rows if they exist.
 */
#include "rules/notifications.h"

#include <httplib.h>

#include <charconv>

namespace devserver {

namespace {

constexpr int64_t kDefaultPerPage = 20;
constexpr int64_t kMaxPerPage = 100;

// Keeps SQL NULL as JSON null, so the page can tell a missing body or an unread row from empty
// text.
json notifications_or_null(Stmt& s, int column) { return s.is_null(column) ? json() : json(s.text(column)); }

// A missing parameter gives the default, but a wrong one is an error and is not pulled into range:
// 0, 101 and an empty value are all refused.
int64_t notifications_per_page_of(const Call& c) {
    if (!c.req.has_param("per_page")) return kDefaultPerPage;
    const std::string value = c.req.get_param_value("per_page");
    int64_t n = 0;
    auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    // from_chars stops at the first character it cannot use, so the end pointer must be checked as
    // well; otherwise "20x" would pass as 20. Numbers too large for int64_t are reported through
    // ec.
    if (ec != std::errc() || p != value.data() + value.size() || n < 1 || n > kMaxPerPage)
        throw invalid("per_page", "The per_page must be a whole number from 1 to 100.");
    return n;
}

}  // namespace

// The index starts with user_id and continues with created_at and id, matching the filter and sort
// of the notification list.
std::vector<Migration> notification_migrations() {
    return {{2801, "notifications and announcements", R"sql(
CREATE TABLE notifications (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER NOT NULL,
  user_id INTEGER NOT NULL,
  title TEXT NOT NULL,
  body TEXT,
  type TEXT NOT NULL DEFAULT 'info',
  created_at TEXT NOT NULL,
  read_at TEXT
);
CREATE INDEX notifications_by_user ON notifications(user_id, created_at, id);
CREATE TABLE announcements (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  level TEXT NOT NULL DEFAULT 'info' CHECK (level IN ('info', 'success', 'warning', 'danger')),
  title TEXT NOT NULL,
  body TEXT,
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL
);
)sql"}};
}

void register_notifications(Router& router, Store& store, Clock clock) {
    router.get("/notifications", Access::signed_in(), [&store](Call& c) {
        const int64_t per_page = notifications_per_page_of(c);
        return store.read([&](Db& db) {
            // The id breaks ties between rows created at the same time, which keeps the order
            // stable between requests.
            auto s = db.prepare(
                "SELECT id, title, body, type, created_at, read_at FROM notifications WHERE user_id = ? AND company_id = ? "
                "ORDER BY created_at DESC, id DESC LIMIT ?");
            s.bind(1, c.user().user_id).bind(2, c.user().company_id).bind(3, per_page);
            json rows = json::array();
            while (s.step())
                rows.push_back({{"id", s.int64(0)},
                                {"title", s.text(1)},
                                {"body", notifications_or_null(s, 2)},
                                {"type", s.text(3)},
                                {"created_at", s.text(4)},
                                {"read_at", notifications_or_null(s, 5)}});
            return json{{"data", rows}};
        });
    });

    router.post("/notifications/read-all", Access::signed_in(), [&store, clock](Call& c) {
        const std::string now = iso_time(clock.now().t);
        const int changed = store.write([&](Db& db) {
            // The read_at IS NULL condition preserves the time at which earlier ones were read. It
            // also makes the count mean newly read rows, so a second call answers 0.
            db.prepare("UPDATE notifications SET read_at = ? WHERE user_id = ? AND company_id = ? AND read_at IS NULL")
                .bind(1, now)
                .bind(2, c.user().user_id)
                .bind(3, c.user().company_id)
                .run();
            // Must directly follow the UPDATE, since it reports the rows changed by the latest
            // statement.
            return db.changes();
        });
        return json{{"data", {{"updated", changed}}}};
    });

    router.post("/notifications/(\\d+)/read", Access::signed_in(), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const std::string now = iso_time(clock.now().t);
        return store.write([&](Db& db) {
            // Ownership is checked here, so the UPDATE below can go by id alone. Someone else's
            // notification gets the same 404 as a missing one.
            auto s = db.prepare("SELECT read_at FROM notifications WHERE id = ? AND user_id = ? AND company_id = ?");
            s.bind(1, id).bind(2, c.user().user_id).bind(3, c.user().company_id);
            if (!s.step()) throw ApiError(404, "Not found.");
            // Marking twice is harmless to the data: the first read time is kept and the answer is
            // the same.
            if (s.is_null(0)) db.prepare("UPDATE notifications SET read_at = ? WHERE id = ?").bind(1, now).bind(2, id).run();
            return json{{"data", {{"id", id}}}};
        });
    });

    router.get("/announcements", Access::signed_in(), [&store, clock](Call&) {
        const std::string now = iso_time(clock());
        return store.read([&](Db& db) {
            // Live ones only: switched on and inside their window (times kept as UTC text).
            auto s = db.prepare(
                "SELECT id, level, title, body FROM announcements WHERE is_active AND (starts_at IS NULL OR starts_at <= ?1) "
                "AND (ends_at IS NULL OR ends_at >= ?1) ORDER BY created_at DESC, id DESC");
            // ?1 appears twice in the query, so this single bind supplies both ends of the window.
            s.bind(1, now);
            json rows = json::array();
            while (s.step())
                rows.push_back({{"id", s.int64(0)}, {"level", s.text(1)}, {"title", s.text(2)}, {"body", notifications_or_null(s, 3)}});
            return json{{"data", rows}};
        });
    });
}

// `now` is in seconds, and the sample rows are dated back from it. Nothing checks for earlier
// samples, so each call adds another set.
void seed_demo_notifications(Db& db, int64_t company, const std::string& admin_email, int64_t now) {
    // A store made without these tables (a test of other rule areas) gets none.
    auto table = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'notifications'");
    if (!table.step()) return;
    auto u = db.prepare("SELECT id FROM users WHERE company_id = ? AND email = ?");
    u.bind(1, company).bind(2, admin_email);
    // Without a user of that e-mail in the company the notifications are skipped, but the
    // announcements below are still added.
    if (u.step()) {
        const int64_t user = u.int64(0);
        struct Row {
            const char *title, *body, *type;
            // Seconds before `now`: 3 * 3600 puts the low stock row three hours back and 600 puts
            // the backup ten minutes back, so the backup is listed first.
            int64_t ago;
        };
        const Row rows[] = {
            {"Low stock: 3 items", "Three items are at or below their re-order level.", "low_stock", 3 * 3600},
            {"Batches expiring soon", "Some batches expire within 30 days. Open Expiry to return or clear them.",
             "expiry_alert", 2 * 3600},
            {"Backup completed", nullptr, "backup", 600},
        };
        auto s = db.prepare(
            "INSERT INTO notifications(company_id, user_id, title, body, type, created_at) VALUES (?, ?, ?, ?, ?, ?)");
        for (const Row& r : rows) {
            // The statement is prepared once and reused, and it has to be reset before new values
            // can be bound for the next row.
            s.reset();
            s.bind(1, company).bind(2, user).bind(3, std::string(r.title));
            // The null check must come before the std::string is built, because constructing one
            // from a null pointer is undefined. A row without a body is stored as NULL.
            s.bind(4, r.body ? SqlValue(std::string(r.body)) : SqlValue(nullptr));
            s.bind(5, std::string(r.type)).bind(6, iso_time(now - r.ago)).run();
        }
    }
    auto a = db.prepare("INSERT INTO announcements(level, title, body, created_at) VALUES (?, ?, ?, ?)");
    a.bind(1, std::string("info"))
        .bind(2, std::string("New in this version"))
        .bind(3, std::string("Press Ctrl+K to find any medicine, customer or bill from anywhere."))
        .bind(4, iso_time(now - 86400))
        .run();
    // The second announcement reuses the statement, so it needs the reset too. Dated an hour back
    // against a day for the first, it is listed above it.
    a.reset();
    a.bind(1, std::string("warning"))
        .bind(2, std::string("Scheduled maintenance"))
        .bind(3, std::string("Cloud backup is paused on Sunday from 02:00 to 03:00."))
        .bind(4, iso_time(now - 3600))
        .run();
}

}  // namespace devserver
