#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store.h"

namespace devserver {

// Which entry dates the shop has closed to new, edited or cancelled entries. Four locks can
// hold a date: the transaction lock of the utilities (on or before its date), the company's
// `data_lock_before` (before that day), its rolling `data_lock_days` (older than that many
// days before today) and a locked financial year.

std::vector<Migration> lock_migrations();

// The last day of the widest lock that holds `date` (yyyy-mm-dd), or nothing when the date
// is open. `today` is the shop's day.
std::optional<std::string> entry_date_locked(Db& db, int64_t company, const std::string& date, const std::string& today);

// Refuses (422 under `field`) an entry dated `date` when a lock holds it:
// "Entries up to {dd/mm/yyyy} are locked".
void ensure_entry_date_open(Db& db, int64_t company, const std::string& date, const std::string& today,
                            const std::string& field);

// The transaction lock of the utilities: the date (empty when none) and when it was set.
struct TransactionLock {
    std::string lock_date;
    std::string set_at;
};
TransactionLock read_transaction_lock(Db& db, int64_t company);
// Sets the lock to `lock_date`, or removes it when the date is empty.
void write_transaction_lock(Db& db, int64_t company, const std::string& lock_date, int64_t user, const std::string& now);

// "Entries up to 17/12/2026 are locked".
std::string lock_message(const std::string& through);

}  // namespace devserver
