/*
 * Decides whether an entry date is closed by reducing several kinds of lock to one form: the last
 * day each one holds, inclusive. The latest such day that covers the date is the answer, and the
 * guard function turns it into an error with the same day in its message. The transaction lock is
 * a row per company that is written and removed here, while the others are read from the company's
 * settings and the financial-year records. Days are compared as text, which works because
 * yyyy-mm-dd sorts in date order, so each is checked for that form first or taken from the year
 * records.
 */
#include "rules/locks.h"

#include <algorithm>
#include <regex>

#include "clock.h"
#include "router.h"
#include "rules/day_close.h"

namespace devserver {

namespace {

const std::regex kLocksDay("^\\d{4}-\\d{2}-\\d{2}$");

// The pattern checks the shape alone; a text of the right shape that add_days answers with nothing
// is refused too.
bool is_day(const std::string& s) { return std::regex_match(s, kLocksDay) && !add_days(s, 0).empty(); }

// The company's two lock settings, read with their defaults: a stored value of another type
// or out of range is no lock.
void read_setting_locks(Db& db, int64_t company, std::string& before, int64_t& days) {
    // Settings that are not valid JSON give no row, which leaves both outputs as the caller set
    // them; the caller must therefore start them as empty and 0.
    auto s = db.prepare("SELECT json_extract(settings, '$.data_lock_before'), json_extract(settings, '$.data_lock_days'), "
                        "json_type(settings, '$.data_lock_days') FROM companies WHERE id = ? AND json_valid(settings)");
    s.bind(1, company);
    if (!s.step()) return;
    if (!s.is_null(0)) before = s.text(0);
    if (!is_day(before)) before.clear();
    // A stored "7" or 7.5 has another JSON type and leaves the days at 0.
    if (!s.is_null(1) && s.text(2) == "integer") days = s.int64(1);
    if (days < 1) days = 0;
}

}  // namespace

std::vector<Migration> lock_migrations() {
    return {{8801, "transaction lock", R"sql(
CREATE TABLE transaction_locks (
  company_id INTEGER PRIMARY KEY,
  lock_date TEXT NOT NULL,
  set_at TEXT NOT NULL,
  set_by INTEGER
);
)sql"}};
}

TransactionLock read_transaction_lock(Db& db, int64_t company) {
    auto s = db.prepare("SELECT lock_date, set_at FROM transaction_locks WHERE company_id = ?");
    s.bind(1, company);
    // An unusable stored date reads as no lock, so a non-empty lock_date from here is a valid day.
    if (!s.step() || !is_day(s.text(0))) return {};
    return {s.text(0), s.text(1)};
}

void write_transaction_lock(Db& db, int64_t company, const std::string& lock_date, int64_t user, const std::string& now) {
    if (lock_date.empty()) {
        db.prepare("DELETE FROM transaction_locks WHERE company_id = ?").bind(1, company).run();
        return;
    }
    // company_id is the primary key, so setting a lock again replaces the company's row, including
    // who set it and when.
    db.prepare("INSERT INTO transaction_locks(company_id, lock_date, set_at, set_by) VALUES (?, ?, ?, ?) "
               "ON CONFLICT(company_id) DO UPDATE SET lock_date = excluded.lock_date, set_at = excluded.set_at, "
               "set_by = excluded.set_by")
        .bind(1, company)
        .bind(2, lock_date)
        .bind(3, now)
        .bind(4, user)
        .run();
}

std::optional<std::string> entry_date_locked(Db& db, int64_t company, const std::string& date, const std::string& today) {
    // A text that is no day is answered as open: this does not stand in for checking the date
    // itself.
    if (!is_day(date)) return std::nullopt;
    std::string through;
    // Only locks that reach the date count, and the furthest is kept. For 2026-12-10, a lock to
    // 12-05 is ignored, and of locks to 12-17 and 12-31 the second is the answer.
    auto hold = [&](const std::string& last) {
        if (!last.empty() && date <= last) through = std::max(through, last);
    };

    hold(read_transaction_lock(db, company).lock_date);
    std::string before;
    int64_t days = 0;
    read_setting_locks(db, company, before, days);
    // This setting names the first open day, so the last locked one is the day before: 2026-04-01
    // locks through 2026-03-31.
    if (!before.empty()) hold(add_days(before, -1));
    // With 7 days and today 2026-12-17 the last locked day is 2026-12-09; an entry of the 10th,
    // exactly 7 days old, stays open.
    if (days > 0 && is_day(today)) hold(add_days(today, -days - 1));

    // The year's start is tested here because the comparison above looks only at the last day;
    // without it a locked year would also hold every earlier date. A JSON true extracts as 1.
    auto s = db.prepare("SELECT json_extract(body, '$.end_date') FROM records WHERE collection = 'financial_years' "
                        "AND company_id = ? AND json_valid(body) AND json_extract(body, '$.is_locked') = 1 "
                        "AND json_extract(body, '$.start_date') <= ? AND json_extract(body, '$.end_date') >= ?");
    s.bind(1, company).bind(2, date).bind(3, date);
    while (s.step())
        if (!s.is_null(0)) hold(s.text(0));

    if (through.empty()) return std::nullopt;
    return through;
}

std::string lock_message(const std::string& through) { return "Entries up to " + day_text(through) + " are locked"; }

void ensure_entry_date_open(Db& db, int64_t company, const std::string& date, const std::string& today,
                            const std::string& field) {
    if (auto through = entry_date_locked(db, company, date, today)) throw invalid(field, lock_message(*through));
}

}  // namespace devserver
