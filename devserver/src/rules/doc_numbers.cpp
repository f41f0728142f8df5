/*
 * Hands out running document numbers from the doc_counters table: next_doc_no reads the counter,
 * or on first use takes the highest number found in the stored records, then adds one, saves it
 * and formats the text.
 */
#include "rules/doc_numbers.h"

#include <algorithm>
#include <cstdio>

namespace devserver {

namespace {

// The highest "{prefix}-{year}-{6 digits}" stored, 0 when none.
long long highest_stored(Db& db, int64_t company, const std::string& start, const std::string& collection,
                         const std::string& member) {
    // The range takes every text that begins with start, because '.' is the character right after
    // '-': for "PO-2027-" it runs up to "PO-2027.".
    auto s = db.prepare(
        "SELECT json_extract(body, '$.' || ?) AS no FROM records WHERE collection = ? AND company_id = ? "
        "AND no > ? AND no < ? ORDER BY no DESC");
    s.bind(1, member).bind(2, collection).bind(3, company).bind(4, start).bind(5, start.substr(0, start.size() - 1) + ".");
    while (s.step()) {
        const std::string no = s.text(0);
        const std::string digits = no.substr(std::min(no.size(), start.size()));
        // Six-digit endings sort as text in number order, so the first match is the highest;
        // "PO-2027-000012-A" is passed over.
        if (digits.size() == 6 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::atoll(digits.c_str());
    }
    return 0;
}

}  // namespace

std::string next_doc_no(Db& db, int64_t company, const std::string& prefix, const std::string& year,
                        const std::string& collection, const std::string& member) {
    const std::string start = prefix + "-" + year + "-";
    long long last = 0;
    {
        auto s = db.prepare("SELECT last FROM doc_counters WHERE company_id = ? AND prefix = ? AND year = ?");
        s.bind(1, company).bind(2, prefix).bind(3, year);
        // Once the counter row exists, the records are no longer looked at.
        last = s.step() ? s.int64(0) : highest_stored(db, company, start, collection, member);
    }
    ++last;
    db.prepare(
          "INSERT INTO doc_counters(company_id, prefix, year, last) VALUES (?, ?, ?, ?) "
          "ON CONFLICT(company_id, prefix, year) DO UPDATE SET last = excluded.last")
        .bind(1, company)
        .bind(2, prefix)
        .bind(3, year)
        .bind(4, static_cast<int64_t>(last))
        .run();
    char buf[64];
    // Six digits is a minimum width: 999999 is followed by 1000000.
    std::snprintf(buf, sizeof buf, "%s%06lld", start.c_str(), last);
    return buf;
}

std::vector<Migration> doc_number_migrations() {
    return {{9102, "document counters of the buying side", R"sql(
CREATE TABLE doc_counters (
  company_id INTEGER NOT NULL,
  prefix TEXT NOT NULL,
  year TEXT NOT NULL,
  last INTEGER NOT NULL,
  PRIMARY KEY (company_id, prefix, year)
);
)sql"}};
}

}  // namespace devserver
