#include "rules/cash_posting.h"

#include <chrono>
#include <cstdio>

#include "rules/sale_math.h"

namespace devserver {

namespace {

const char* kind_text(CashMove::Kind kind) {
    switch (kind) {
        case CashMove::Kind::PettyOut: return "petty_out";
        case CashMove::Kind::PettyIn: return "petty_in";
        case CashMove::Kind::Deposit: return "deposit";
    }
    return "petty_out";
}

const char* voucher_type_of(const std::string& kind) {
    if (kind == "petty_out") return "expense";
    if (kind == "petty_in") return "journal";
    return "contra";
}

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
)sql"}};
}

void record_cash_move(Db& db, const Principal& who, const CashMove& move, const ShopTime& at) {
    db.prepare(
          "INSERT INTO cash_moves(company_id, branch_id, shift_id, kind, amount, narration, account_id, business_date, user_id, "
          "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, who.company_id)
        .bind(2, who.branch_id)
        .bind(3, move.shift_id)
        .bind(4, std::string(kind_text(move.kind)))
        .bind(5, sale_math::round2(move.amount))
        .bind(6, move.narration ? SqlValue(*move.narration) : SqlValue(nullptr))
        .bind(7, move.account_id ? SqlValue(*move.account_id) : SqlValue(nullptr))
        .bind(8, at.today)
        .bind(9, who.user_id)
        .bind(10, iso_time(at.t))
        .run();
}

void post_day_difference(Db&, const Principal&, int64_t, const std::string&, double, const ShopTime&) {}

void reverse_day_difference(Db&, const Principal&, int64_t, const ShopTime&) {}

CashMoves shift_cash_moves(Db& db, int64_t company, int64_t shift_id) {
    auto s = db.prepare("SELECT kind, amount FROM cash_moves WHERE company_id = ? AND shift_id = ?");
    s.bind(1, company).bind(2, shift_id);
    return sums(s);
}

CashMoves day_cash_moves(Db& db, int64_t company, int64_t branch, const std::string& from, const std::string& to) {
    auto s = db.prepare("SELECT kind, amount FROM cash_moves WHERE company_id = ? AND branch_id = ? AND business_date BETWEEN ? AND ?");
    s.bind(1, company).bind(2, branch).bind(3, from).bind(4, to);
    return sums(s);
}

json day_vouchers(Db& db, int64_t company, int64_t branch, const std::string& date) {
    auto s = db.prepare(
        "SELECT kind, count(*), sum(amount) FROM cash_moves WHERE company_id = ? AND branch_id = ? AND business_date = ? GROUP BY kind");
    s.bind(1, company).bind(2, branch).bind(3, date);
    json out = json::object();
    while (s.step()) {
        json& row = out[voucher_type_of(s.text(0))];
        if (row.is_null()) row = {{"count", 0}, {"amount", 0.0}};
        row["count"] = row["count"].get<int64_t>() + s.int64(1);
        row["amount"] = sale_math::round2(row["amount"].get<double>() + s.real(2));
    }
    return out;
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
}

std::optional<int64_t> instant_of_iso(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (text.size() < 19 || std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &sec) != 6) return std::nullopt;
    using namespace std::chrono;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok()) return std::nullopt;
    return sys_days{ymd}.time_since_epoch().count() * int64_t{86400} + h * 3600 + mi * 60 + sec;
}

}  // namespace devserver
