/*
 * Books petty cash, bank deposits and day-close differences as balanced vouchers, and adds up the
 * cash figures of shifts and days. Amounts come in and go out as rupees in doubles, while voucher
 * lines and ledger totals are whole paise. A cash move is stored twice, as a cash_moves row and as
 * its voucher, each pointing to the other; a day's difference is linked through
 * day_closings.voucher_id, which reversing clears. The writing functions issue several dependent
 * statements, so they belong inside one write transaction of the caller.
 */
#include "rules/cash_posting.h"

#include <chrono>
#include <cstdio>

#include "rules/accounts.h"
#include "rules/day_close.h"
#include "rules/sale_math.h"
#include "rules/shifts.h"

namespace devserver {

namespace {

// These words must match the CHECK on cash_moves.kind and the comparisons in sums; a new kind
// needs all three changed.
const char* kind_text(CashMove::Kind kind) {
    switch (kind) {
        case CashMove::Kind::PettyOut: return "petty_out";
        case CashMove::Kind::PettyIn: return "petty_in";
        case CashMove::Kind::Deposit: return "deposit";
    }
    return "petty_out";
}

const char* const kClosingReference = "day_closing";
const char* const kCashMoveReference = "cash_move";

// The company's account of this name and type that is not a group, made when missing
// ("Misc. Expense" under Expenses, "Other Income", "Cash Shortage", "Cash Excess").
int64_t named_account(Db& db, int64_t company, const std::string& name, const std::string& type, const std::string& now) {
    // The name is compared without regard to case and the type must match too, so an income
    // account called "Misc. Expense" is not reused for an expense.
    auto s = db.prepare("SELECT id FROM accounts WHERE company_id = ? AND lower(name) = lower(?) AND type = ? AND is_group = 0 LIMIT 1");
    s.bind(1, company).bind(2, name).bind(3, type);
    if (s.step()) return s.int64(0);
    // A new expense account hangs under the system expenses account; one of another type has no
    // parent.
    const SqlValue parent = type == "expense" ? SqlValue(system_account(db, company, "expenses")) : SqlValue(nullptr);
    for (int n = 1;; ++n) {
        // Tries 6901, 6902 and so on for expenses, 4901 onwards otherwise, until the company has
        // no account with that code. After 99 the code grows a digit: 69100.
        const std::string code = (type == "expense" ? "69" : "49") + std::string(n < 10 ? "0" : "") + std::to_string(n);
        auto taken = db.prepare("SELECT 1 FROM accounts WHERE company_id = ? AND code = ? COLLATE NOCASE");
        taken.bind(1, company).bind(2, code);
        if (taken.step()) continue;
        db.prepare(
              "INSERT INTO accounts(company_id, code, name, type, parent_id, opening_balance, is_group, is_active, created_at, "
              "updated_at) VALUES (?, ?, ?, ?, ?, 0, 0, 1, ?, ?)")
            .bind(1, company)
            .bind(2, code)
            .bind(3, name)
            .bind(4, type)
            .bind(5, parent)
            .bind(6, now)
            .bind(7, now)
            .run();
        return db.last_insert_id();
    }
}

// A petty cash account chosen on the page: the company's, not a group, of the expected type.
int64_t chosen_account(Db& db, int64_t company, int64_t id, const std::string& type) {
    auto s = db.prepare("SELECT 1 FROM accounts WHERE id = ? AND company_id = ? AND type = ? AND is_group = 0");
    s.bind(1, id).bind(2, company).bind(3, type);
    if (!s.step()) throw invalid("account_id", "Choose an " + type + " account of this company.");
    return id;
}

// Expects the kind in column 0 and the amount in rupees in column 1. Collection and
// supplier_payments stay 0, since they come from vouchers and not from cash_moves; no rows give
// all zeros.
CashMoves sums(Stmt& s) {
    CashMoves m;
    while (s.step()) {
        const std::string kind = s.text(0);
        const double amount = s.real(1);
        if (kind == "petty_out") m.petty_out += amount;
        else if (kind == "petty_in") m.petty_in += amount;
        else if (kind == "deposit") m.deposited += amount;
    }
    return m;
}

}  // namespace

// cash_moves.voucher_id may be NULL because the row is inserted before its voucher exists. The
// primary key of voucher_shifts allows a voucher one shift at the most.
std::vector<Migration> cash_posting_migrations() {
    return {{7322, "petty cash and deposits of shifts", R"sql(
CREATE TABLE cash_moves (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER NOT NULL,
  branch_id INTEGER NOT NULL,
  shift_id INTEGER,
  kind TEXT NOT NULL CHECK (kind IN ('petty_out', 'petty_in', 'deposit')),
  amount REAL NOT NULL,
  narration TEXT,
  account_id INTEGER,
  voucher_id INTEGER,
  business_date TEXT NOT NULL,
  user_id INTEGER NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX cash_moves_by_day ON cash_moves(company_id, branch_id, business_date);
CREATE INDEX cash_moves_by_shift ON cash_moves(shift_id);
CREATE TABLE voucher_shifts (
  voucher_id INTEGER PRIMARY KEY,
  shift_id INTEGER NOT NULL
);
CREATE INDEX voucher_shifts_by_shift ON voucher_shifts(shift_id);
)sql"}};
}

// Works out the two voucher lines first, then inserts the move, posts the voucher with the move's
// id as its reference, and last writes the voucher's id back to the move. A refused account
// therefore throws before the move is inserted.
void record_cash_move(Db& db, const Principal& who, const CashMove& move, const ShopTime& at) {
    const std::string now = iso_time(at.t);
    const int64_t company = who.company_id;
    const int64_t amount = to_paise(move.amount);
    const int64_t cash = system_account(db, company, "cash");
    VoucherPost v;
    v.date = at.today;
    v.mode = "cash";
    v.reference_type = kCashMoveReference;
    // Each line holds the account, the debit and the credit in paise, and both sides carry the
    // same amount. Petty cash of 250.50 paid out debits the expense with 25050 and credits cash
    // with 25050.
    switch (move.kind) {
        case CashMove::Kind::PettyOut: {
            const int64_t expense = move.account_id ? chosen_account(db, company, *move.account_id, "expense")
                                                    : named_account(db, company, "Misc. Expense", "expense", now);
            v.type = "expense";
            v.narration = move.narration.value_or("Petty cash paid out");
            v.lines = {{expense, amount, 0, ""}, {cash, 0, amount, ""}};
            break;
        }
        case CashMove::Kind::PettyIn: {
            const int64_t income = move.account_id ? chosen_account(db, company, *move.account_id, "income")
                                                   : named_account(db, company, "Other Income", "income", now);
            v.type = "journal";
            v.narration = move.narration.value_or("Petty cash received");
            v.lines = {{cash, amount, 0, ""}, {income, 0, amount, ""}};
            break;
        }
        // A deposit moves money between the system's own bank and cash accounts, so account_id has
        // no part in its voucher lines.
        case CashMove::Kind::Deposit:
            v.type = "contra";
            v.narration = move.narration.value_or("Cash deposited in bank");
            v.lines = {{system_account(db, company, "bank"), amount, 0, ""}, {cash, 0, amount, ""}};
            break;
    }
    db.prepare(
          "INSERT INTO cash_moves(company_id, branch_id, shift_id, kind, amount, narration, account_id, business_date, user_id, "
          "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, company)
        .bind(2, who.branch_id)
        .bind(3, move.shift_id)
        .bind(4, std::string(kind_text(move.kind)))
        .bind(5, sale_math::round2(move.amount))
        .bind(6, move.narration ? SqlValue(*move.narration) : SqlValue(nullptr))
        .bind(7, move.account_id ? SqlValue(*move.account_id) : SqlValue(nullptr))
        .bind(8, at.today)
        .bind(9, who.user_id)
        .bind(10, now)
        .run();
    // Must be read before post_voucher, whose own inserts would change the last insert id.
    v.reference_id = db.last_insert_id();
    const PostedVoucher posted = post_voucher(db, who, v, now);
    db.prepare("UPDATE cash_moves SET voucher_id = ? WHERE id = ?").bind(1, posted.id).bind(2, v.reference_id).run();
}

void post_day_difference(Db& db, const Principal& who, int64_t closing_id, const std::string& date, double difference,
                         const ShopTime& at) {
    const int64_t paise = to_paise(difference);
    // Tested in paise, so a floating-point remainder too small to make a paisa posts no voucher
    // and leaves the closing without one.
    if (paise == 0) return;
    const std::string now = iso_time(at.t);
    const int64_t company = who.company_id;
    const int64_t cash = system_account(db, company, "cash");
    VoucherPost v;
    v.type = "journal";
    v.date = date;
    v.reference_type = kClosingReference;
    v.reference_id = closing_id;
    // The sign picks the side and the lines carry positive amounts. A difference of -12.50 is
    // -1250 paise: Cash Shortage is debited 1250 and cash credited 1250, which lowers the ledger
    // to the counted cash.
    if (paise < 0) {
        v.narration = "Cash shortage at day close " + day_text(date);
        v.lines = {{named_account(db, company, "Cash Shortage", "expense", now), -paise, 0, ""}, {cash, 0, -paise, ""}};
    } else {
        v.narration = "Cash excess at day close " + day_text(date);
        v.lines = {{cash, paise, 0, ""}, {named_account(db, company, "Cash Excess", "income", now), 0, paise, ""}};
    }
    const PostedVoucher posted = post_voucher(db, who, v, now);
    // This link is how reverse_day_difference finds the voucher; without it a reopened day would
    // keep its difference in the ledger.
    db.prepare("UPDATE day_closings SET voucher_id = ? WHERE id = ?").bind(1, posted.id).bind(2, closing_id).run();
}

void reverse_day_difference(Db& db, const Principal& who, int64_t closing_id, const ShopTime& at) {
    auto s = db.prepare("SELECT voucher_id, business_date FROM day_closings WHERE id = ? AND voucher_id IS NOT NULL");
    s.bind(1, closing_id);
    // A closing without a difference has no voucher, so there is nothing to take back.
    if (!s.step()) return;
    const int64_t voucher = s.int64(0);
    const std::string date = s.text(1);
    // The reversal is given the closing's business date, not today's, so that it falls on the same
    // day as the voucher it cancels.
    reverse_voucher(db, who, voucher, date, iso_time(at.t));
    // Clearing the link makes a second call do nothing instead of reversing the same voucher
    // again.
    db.prepare("UPDATE day_closings SET voucher_id = NULL WHERE id = ?").bind(1, closing_id).run();
}

DayLedgerCash day_ledger_cash(Db& db, int64_t company, int64_t branch, const std::string& date) {
    DayLedgerCash out;
    const int64_t cash = system_account(db, company, "cash");
    auto opening = db.prepare("SELECT opening_balance FROM accounts WHERE id = ?");
    opening.bind(1, cash);
    // The account's opening balance is the starting point for whichever branch is asked for; the
    // day totals added below are limited to the branch and to rows with branch 0.
    int64_t before = opening.step() ? opening.int64(0) : 0;
    // The kept day totals of the cash account: the days before for the opening, the day itself
    // (its closing journal left out) for what came in and went out.
    auto s = db.prepare(
        "SELECT entry_date < :date, closing, sum(debit), sum(credit) FROM account_days WHERE account_id = :cash "
        "AND company_id = :company AND branch_id IN (:branch, 0) AND entry_date <= :date GROUP BY 1, 2");
    s.bind(":date", date).bind(":cash", cash).bind(":company", company).bind(":branch", branch);
    int64_t in = 0, out_paise = 0;
    while (s.step()) {
        const bool earlier = s.int64(0) != 0;
        const bool closing = s.int64(1) != 0;
        // Earlier days count with their closing journals, because those differences changed the
        // cash carried forward. With an opening balance of 100000 paise, earlier debits of 50000
        // and credits of 20000, the day opens at 130000.
        if (earlier) {
            before += s.int64(2) - s.int64(3);
        } else if (!closing) {
            in += s.int64(2);
            out_paise += s.int64(3);
        }
    }
    // Converted only after the adding is done, so the sums stay exact in paise.
    out.opening = rupees(before);
    out.in = rupees(in);
    out.out = rupees(out_paise);
    return out;
}

// Joins two sources: petty cash and deposits from cash_moves, and customer and supplier cash from
// vouchers linked to the shift. The second query takes receipts and payments only, while
// record_cash_move posts expense, journal and contra vouchers, so no move is counted twice. A cash
// voucher without a voucher_shifts row is missing from these figures.
CashMoves shift_cash_moves(Db& db, int64_t company, int64_t shift_id) {
    auto s = db.prepare("SELECT kind, amount FROM cash_moves WHERE company_id = ? AND shift_id = ?");
    s.bind(1, company).bind(2, shift_id);
    CashMoves m = sums(s);
    // Cash received from customers and paid to suppliers on vouchers of the shift.
    auto v = db.prepare(
        "SELECT v.voucher_type, sum(v.total) FROM vouchers v JOIN voucher_shifts vs ON vs.voucher_id = v.id "
        "WHERE v.company_id = ? AND vs.shift_id = ? AND v.mode = 'cash' AND v.voucher_type IN ('receipt', 'payment') "
        "AND v.is_reversed = 0 GROUP BY v.voucher_type");
    v.bind(1, company).bind(2, shift_id);
    while (v.step()) (v.text(0) == "receipt" ? m.collection : m.supplier_payments) += rupees(v.int64(1));
    return m;
}

// Both dates are included. They are compared as text, which gives calendar order for yyyy-mm-dd.
// Only petty cash and deposits are filled in; the collection and supplier figures remain 0.
CashMoves day_cash_moves(Db& db, int64_t company, int64_t branch, const std::string& from, const std::string& to) {
    auto s = db.prepare("SELECT kind, amount FROM cash_moves WHERE company_id = ? AND branch_id = ? AND business_date BETWEEN ? AND ?");
    s.bind(1, company).bind(2, branch).bind(3, from).bind(4, to);
    return sums(s);
}

// Leaves out both a reversed voucher and the voucher that reverses it, so a cancelled pair adds
// nothing to count or amount. Vouchers without a branch are included for whichever branch is asked
// for. A type with no vouchers has no member in the answer.
json day_vouchers(Db& db, int64_t company, int64_t branch, const std::string& date) {
    auto s = db.prepare(
        "SELECT voucher_type, count(*), sum(total) FROM vouchers WHERE company_id = ? AND (branch_id = ? OR branch_id IS NULL) "
        "AND entry_date = ? AND voucher_type IN ('receipt', 'payment', 'expense', 'journal', 'contra') AND is_reversed = 0 "
        "AND reversal_of IS NULL GROUP BY voucher_type ORDER BY voucher_type");
    s.bind(1, company).bind(2, branch).bind(3, date);
    // Started as an object so that a day without vouchers answers {} and not null.
    json out = json::object();
    while (s.step()) out[s.text(0)] = {{"count", s.int64(1)}, {"amount", rupees(s.int64(2))}};
    return out;
}

void stamp_voucher_shift(Db& db, const Principal& who, int64_t voucher_id) {
    const json shift = shift_for(db, who);
    // Without a shift the voucher stays unlinked and no shift's cash includes it.
    if (shift.is_null()) return;
    // A voucher already linked keeps its first shift; stamping it again changes nothing.
    db.prepare("INSERT OR IGNORE INTO voucher_shifts(voucher_id, shift_id) VALUES (?, ?)").bind(1, voucher_id).bind(2, shift.get<int64_t>()).run();
}

void seed_demo_cash_desk(Db& db, int64_t company, const std::string& now) {
    const std::pair<const char*, const char*> entries[] = {{"delivery_man", "Raju"},       {"delivery_man", "Sonu"},
                                                           {"digital_payment_mode", "PhonePe"}, {"digital_payment_mode", "GPay"},
                                                           {"digital_payment_mode", "Paytm"}};
    for (const auto& [type, name] : entries)
        db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) VALUES ('lookups', ?, NULL, ?, ?, ?)")
            .bind(1, company)
            .bind(2, to_text({{"type", type}, {"name", name}, {"is_active", true}}))
            .bind(3, now)
            .bind(4, now)
            .run();
    // The accounts petty cash and the day's difference post to by default.
    named_account(db, company, "Misc. Expense", "expense", now);
    // Called for the effect alone, and the ids are dropped. The names and types must equal those
    // used in record_cash_move and post_day_difference, or those would create second accounts on
    // first use.
    named_account(db, company, "Other Income", "income", now);
    named_account(db, company, "Cash Shortage", "expense", now);
    named_account(db, company, "Cash Excess", "income", now);
}

std::optional<int64_t> instant_of_iso(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    // Nineteen characters reach to the end of the seconds; what follows them is not read, and the
    // time is taken as UTC.
    if (text.size() < 19 || std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &sec) != 6) return std::nullopt;
    using namespace std::chrono;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // Refuses dates the calendar lacks, such as 2026-02-30, which the pattern above lets through.
    if (!ymd.ok()) return std::nullopt;
    // Days since 1970-01-01 times 86400, plus the time of day: 1970-01-02T01:02:03Z gives 86400 +
    // 3600 + 120 + 3 = 90123.
    return sys_days{ymd}.time_since_epoch().count() * int64_t{86400} + h * 3600 + mi * 60 + sec;
}

}  // namespace devserver
