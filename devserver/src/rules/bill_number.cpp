/*
 * Hands out printed bill numbers from one bill_series row per company and lets the settings page
 * read or replace that row. next_bill_no loads the row, decides on a restart, stores the advanced
 * row and formats the number it took. Load and store are separate statements, so they must share
 * one write transaction, or two bills could take the same number. The restart rule is read from
 * the company's settings on each use and is not part of the row.
 */
#include "rules/bill_number.h"

#include <cstdio>

namespace devserver {

namespace {

constexpr int64_t kDefaultDigits = 6;
constexpr int64_t kMaxNext = 999'999'999'999;  // twelve digits
constexpr size_t kMaxPrefix = 10;

// The defaults double as the series of a company that has no row yet: next 1, six digits, no
// prefix, no year.
struct Series {
    int64_t next = 1;
    int64_t digits = kDefaultDigits;
    std::string prefix;
    int64_t fy = 0;  // financial year (its starting calendar year) of the last numbered bill; 0 = none
};

Series load_series(Db& db, int64_t company) {
    auto s = db.prepare("SELECT next, digits, prefix, fy FROM bill_series WHERE company_id = ?");
    s.bind(1, company);
    Series out;
    if (s.step()) {
        out.next = s.int64(0);
        out.digits = s.int64(1);
        out.prefix = s.is_null(2) ? std::string() : s.text(2);
        out.fy = s.is_null(3) ? 0 : s.int64(3);
    }
    return out;
}

// Writes the whole row, so the caller must fill in every field. An empty prefix and year 0 are
// stored as NULL, which load_series turns back into the same values.
void store_series(Db& db, int64_t company, const Series& series) {
    db.prepare(
          "INSERT INTO bill_series(company_id, next, digits, prefix, fy) VALUES (?, ?, ?, ?, ?) "
          "ON CONFLICT(company_id) DO UPDATE SET next = excluded.next, digits = excluded.digits, "
          "prefix = excluded.prefix, fy = excluded.fy")
        .bind(1, company)
        .bind(2, series.next)
        .bind(3, series.digits)
        .bind(4, series.prefix.empty() ? SqlValue(nullptr) : SqlValue(series.prefix))
        .bind(5, series.fy ? SqlValue(series.fy) : SqlValue(nullptr))
        .run();
}

std::string reset_rule(Db& db, int64_t company) {
    auto s = db.prepare("SELECT json_extract(settings, '$.bill_no_reset') FROM companies WHERE id = ?");
    s.bind(1, company);
    if (s.step() && !s.is_null(0) && s.text(0) == "financial_year") return "financial_year";
    return "never";
}

// The starting year of the financial year (April to March) that holds the date; 0 when
// the text is no date.
int64_t financial_year_of(const std::string& date) {
    int year = 0, month = 0, day = 0;
    if (date.size() < 10 || std::sscanf(date.c_str(), "%4d-%2d-%2d", &year, &month, &day) != 3) return 0;
    if (month < 1 || month > 12) return 0;
    // January to March belong to the year before: 2025-03-31 gives 2024, 2025-04-01 gives 2025.
    return month >= 4 ? year : year - 1;
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so a three-byte currency sign
// counts as one towards the prefix limit.
size_t bill_number_code_points(const std::string& s) {
    size_t n = 0;
    for (unsigned char ch : s)
        if ((ch & 0xC0) != 0x80) ++n;
    return n;
}

int64_t whole_number(const json& body, const char* key, int64_t low, int64_t high, const std::string& message) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) throw invalid(key, message);
    double value = 0;
    if (it->is_number_integer()) {
        // Tested while still unsigned, because a value above the int64_t range would turn negative
        // in the conversion below.
        if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(high)) throw invalid(key, message);
        const int64_t v = it->get<int64_t>();
        if (v < low || v > high) throw invalid(key, message);
        return v;
    }
    if (it->is_number_float()) value = it->get<double>();
    else throw invalid(key, message);
    // The range is tested first so that the cast is defined, and in negated form so that NaN is
    // refused too. 5.0 passes as 5; 5.5 is refused.
    if (!(value >= static_cast<double>(low) && value <= static_cast<double>(high)) || value != static_cast<double>(static_cast<int64_t>(value)))
        throw invalid(key, message);
    return static_cast<int64_t>(value);
}

json series_json(Db& db, int64_t company) {
    const Series s = load_series(db, company);
    return {{"next", s.next},
            {"digits", s.digits},
            {"prefix", s.prefix.empty() ? json(nullptr) : json(s.prefix)},
            {"reset", reset_rule(db, company)}};
}

}  // namespace

std::vector<Migration> bill_number_migrations() {
    return {{3101, "bill number series", R"sql(
CREATE TABLE bill_series (
  company_id INTEGER PRIMARY KEY REFERENCES companies(id),
  next INTEGER NOT NULL CHECK (next >= 1),
  digits INTEGER NOT NULL CHECK (digits BETWEEN 1 AND 12),
  prefix TEXT,
  fy INTEGER
);
)sql"}};
}

std::string next_bill_no(Db& db, int64_t company_id, const std::string& bill_date) {
    Series series = load_series(db, company_id);
    const int64_t fy = financial_year_of(bill_date);
    // Restarts only when both years are known and the bill's is later. With year 2024 and next 57,
    // a bill of 2025-04-01 gets 1; one dated 2025-03-31 entered after it gets 2, as an earlier
    // year never restarts the series.
    if (reset_rule(db, company_id) == "financial_year" && fy != 0 && series.fy != 0 && fy > series.fy) series.next = 1;
    // The year moves forward even when the rule is off, so switching the rule on later compares
    // against the latest year billed.
    if (fy > series.fy) series.fy = fy;
    const int64_t number = series.next;
    series.next = number + 1;
    store_series(db, company_id, series);
    char digits[32];
    // The width pads but never cuts: with 2 digits, number 7 prints as "07" and 123 as "123".
    std::snprintf(digits, sizeof digits, "%0*lld", static_cast<int>(series.digits), static_cast<long long>(number));
    return series.prefix + digits;
}

void register_bill_number(Router& router, Store& store) {
    router.get("/settings/bill-number", Access::rights({"settings.manage", "sales.create", "sales.view"}),
               [&store](Call& c) {
                   const int64_t company = c.user().company_id;
                   return json{{"data", store.read([&](Db& db) { return series_json(db, company); })}};
               });

    router.post("/settings/bill-number", Access::rights({"settings.manage"}), [&store](Call& c) {
        const json body = c.body();
        Series given;
        given.next = whole_number(body, "next", 1, kMaxNext, "The next bill number must be a whole number from 1.");
        given.digits = whole_number(body, "digits", 1, 12, "The digits must be a whole number from 1 to 12.");
        // An absent or null prefix leaves given.prefix empty, which clears the stored one; the
        // post replaces the series and does not merge into it.
        const auto prefix = body.find("prefix");
        if (prefix != body.end() && !prefix->is_null()) {
            if (!prefix->is_string()) throw invalid("prefix", "The prefix must be text.");
            given.prefix = prefix->get<std::string>();
            // Read as unsigned so that UTF-8 bytes from 0x80 up are not negative and mistaken for
            // control characters.
            for (unsigned char ch : given.prefix)
                if (ch < 0x20 || ch == 0x7f) throw invalid("prefix", "The prefix must not hold control characters.");
            if (bill_number_code_points(given.prefix) > kMaxPrefix)
                throw invalid("prefix", "The prefix must not be longer than 10 characters.");
        }
        const int64_t company = c.user().company_id;
        return json{{"data", store.write([&](Db& db) {
                         // The number the user sets is the next one printed, whatever year it is.
                         given.fy = 0;
                         // With the year cleared, the next dated bill takes the number set here
                         // without a restart and records its own year.
                         store_series(db, company, given);
                         return series_json(db, company);
                     })}};
    });
}

}  // namespace devserver
