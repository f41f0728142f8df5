#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

// Petty cash and bank deposits of a shift, kept once: each is a row of `cash_moves` (the
// shift's event) and the voucher that books it; the cash figures of shifts and days read
// these rows only.
struct CashMove {
    enum class Kind { PettyOut, PettyIn, Deposit };
    Kind kind = Kind::PettyOut;
    double amount = 0;
    std::optional<std::string> narration;
    std::optional<int64_t> account_id;  // petty cash: the expense or income account, else the default
    int64_t shift_id = 0;
};

// Records the move in the caller's write transaction, dated on the shop's day of `at`.
void record_cash_move(Db& db, const Principal& who, const CashMove& move, const ShopTime& at);

// Books a closing's difference (counted - expected, from 0.01 either way) so that the cash
// ledger equals the counted cash; reversing takes it back when the day is reopened.
void post_day_difference(Db& db, const Principal& who, int64_t closing_id, const std::string& date, double difference,
                         const ShopTime& at);
void reverse_day_difference(Db& db, const Principal& who, int64_t closing_id, const ShopTime& at);

// Cash received from customers and paid to suppliers, petty cash and deposits.
struct CashMoves {
    double collection = 0, supplier_payments = 0, petty_in = 0, petty_out = 0, deposited = 0;
};
CashMoves shift_cash_moves(Db& db, int64_t company, int64_t shift_id);
CashMoves day_cash_moves(Db& db, int64_t company, int64_t branch, const std::string& from, const std::string& to);

// The branch's cash ledger (Cash-in-hand) for a business day: the balance before it, and
// what came in and went out on it (the day's closing journal left out).
struct DayLedgerCash {
    double opening = 0, in = 0, out = 0;
};
DayLedgerCash day_ledger_cash(Db& db, int64_t company, int64_t branch, const std::string& date);

// A voucher entered by hand takes the user's shift (see shift_for), for the shift's cash.
void stamp_voucher_shift(Db& db, const Principal& who, int64_t voucher_id);

// The vouchers entered on a branch's business day by type: {type: {count, amount}}.
json day_vouchers(Db& db, int64_t company, int64_t branch, const std::string& date);

// Seconds since the epoch of "2026-12-17T01:02:03Z" (a stored instant), or nothing.
std::optional<int64_t> instant_of_iso(const std::string& text);

std::vector<Migration> cash_posting_migrations();

// The demo shop's delivery men, digital money modes and the accounts petty cash and the
// day's difference post to.
void seed_demo_cash_desk(Db& db, int64_t company, const std::string& now);

}  // namespace devserver
