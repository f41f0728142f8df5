/*
 * Counts old records for the caller's company and purges its logs. Both routes work from the same
 * pieces: cutoffs_of turns the company's settings into cut-off days, the table of kinds says what
 * is kept and what may go, and rows_of gives the condition that the count and the delete share.
 * The read route counts each kind against its own cut-off, while the purge route passes over the
 * kinds that are not purgeable. A purge first checks the confirmation text, then the age of the
 * last backup, and only then deletes.
 */
#include "rules/data_retention.h"

#include <cstdio>

#include "rules/backup.h"
#include "rules/settings.h"

namespace devserver {

const char* const kPurgeConfirmText = "DELETE OLD RECORDS";

namespace {

const std::vector<std::string> kDataRetentionRights = {"settings.manage"};
constexpr int64_t kBackupFreshSeconds = 24 * 3600;

// The kinds this shop keeps. The purgeable ones are logs; the rest are the legal records.
struct Kind {
    // Serves three purposes: the collection name or the table name in the SQL, and the member name
    // in the answers. Changing it changes which rows are counted and deleted.
    const char* key;
    const char* label;
    bool purgeable;
    bool own_table = false;  // a table of its own (with company_id and created_at), not a collection
};
const Kind kDataRetentionKinds[] = {
    {"message_logs", "Message logs", true},
    {"audit_logs", "Audit logs", true, true},
    {"login_logs", "Login logs", true, true},
    {"sales", "Bills", false},
    {"purchases", "Purchases", false},
    {"vouchers", "Vouchers", false},
};

struct Cutoffs {
    std::optional<std::string> business_before;  // none: kept for ever
    std::string logs_before;
};

// A whole number from the stored settings, else the default (stored values may be anything).
int64_t whole_setting(const json& settings, const std::string& key) {
    // A stored value of another type, such as the text "5", counts as not set. Fractions are cut
    // off, so 7.9 gives 7.
    const auto it = settings.find(key);
    const json& v = it != settings.end() && it->is_number() ? *it : settings_default(key);
    return v.is_number() ? static_cast<int64_t>(v.get<double>()) : 0;
}

Cutoffs cutoffs_of(Db& db, int64_t company, const std::string& today) {
    auto s = db.prepare("SELECT settings FROM companies WHERE id = ?");
    s.bind(1, company);
    // Parsing without exceptions turns broken text into a value that is no object; the next line
    // replaces it by an empty object, so the defaults apply.
    json settings = s.step() ? json::parse(s.text(0), nullptr, false) : json::object();
    if (!settings.is_object()) settings = json::object();
    const int64_t years = whole_setting(settings, "retention_years");
    int64_t log_days = whole_setting(settings, "log_retention_days");
    // Logs are kept for at least 90 days whatever is stored: 30, 0 or a negative number all give
    // 90, and 120 stays 120.
    if (log_days < 90) log_days = 90;
    Cutoffs c;
    if (years > 0) c.business_before = years_before(today, static_cast<int>(years));
    c.logs_before = add_days(today, -log_days);
    return c;
}

// The table names below are constants of this file, never sent text.
std::string rows_of(const Kind& k) {
    // Both forms take the same three parameters in the same order. A table of its own has no
    // collection to match, so the key is used up by a test that is true for each key listed above.
    // created_at is compared as text: one that starts with the cut-off day and goes on with a time
    // sorts after the bare day, so that day's rows stay.
    return k.own_table ? std::string(" FROM ") + k.key + " WHERE ? <> '' AND company_id = ? AND created_at < ?"
                       : " FROM records WHERE collection = ? AND company_id = ? AND created_at < ?";
}

int64_t count_before(Db& db, int64_t company, const Kind& kind, const std::string& before) {
    auto s = db.prepare("SELECT COUNT(*)" + rows_of(kind));
    s.bind(1, std::string(kind.key)).bind(2, company).bind(3, before);
    s.step();
    return s.int64(0);
}

json retention_info(Db& db, int64_t company, const Clock& clock) {
    const ShopTime now = clock.now();
    const Cutoffs c = cutoffs_of(db, company, now.today);
    json records = json::object();
    for (const auto& k : kDataRetentionKinds) {
        // With no business cut-off nothing counts as old, so the count is 0 without a query.
        const int64_t count = k.purgeable          ? count_before(db, company, k, c.logs_before)
                              : c.business_before ? count_before(db, company, k, *c.business_before)
                                                  : 0;
        records[k.key] = {{"label", k.label}, {"count", count}, {"purgeable", k.purgeable}};
    }
    const auto last = last_backup_at(db);
    return {{"records", records},
            {"cutoffs",
             {{"business_before", c.business_before ? json(*c.business_before) : json(nullptr)},
              {"logs_before", c.logs_before}}},
            {"last_backup", last ? json(iso_time(*last)) : json(nullptr)},
            {"confirm_text", kPurgeConfirmText}};
}

}  // namespace

std::string years_before(const std::string& date, int years) {
    int y = 0, m = 0, d = 0;
    if (date.size() != 10 || std::sscanf(date.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3) return {};
    y -= years;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // 2024 less 1 gives 2023, which is no leap year, so 02-29 becomes 02-28; less 4 gives 2020,
    // where 02-29 stays.
    if (m == 2 && d == 29 && !leap) d = 28;
    char out[16];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d", y, m, d);
    return out;
}

void register_data_retention(Router& router, Store& store, Clock clock) {
    router.get("/data-retention", Access::rights(kDataRetentionRights), [&store, clock](Call& c) {
        const int64_t company = c.user().company_id;
        return store.read([&](Db& db) { return json{{"data", retention_info(db, company, clock)}}; });
    });

    router.post("/data-retention/purge", Access::rights(kDataRetentionRights), [&store, clock](Call& c) {
        const json body = c.body();
        const auto confirm = body.find("confirm");
        if (confirm == body.end() || !confirm->is_string() || confirm->get<std::string>() != kPurgeConfirmText)
            throw invalid("confirm", std::string("Type ") + kPurgeConfirmText + " exactly to confirm.");
        const int64_t company = c.user().company_id;
        const ShopTime now = clock.now();
        return store.write([&](Db& db) {
            const auto last = last_backup_at(db);
            // Checked before the first delete, so a refusal leaves the rows untouched. An age of
            // 86400 seconds still passes, 86401 does not.
            if (!last || now.t - *last > kBackupFreshSeconds)
                throw invalid("backup",
                              "A successful backup from the last 24 hours is required (take one in Cloud Backup & Sync first).");
            const Cutoffs cut = cutoffs_of(db, company, now.today);
            json deleted = json::object();
            for (const auto& k : kDataRetentionKinds) {
                if (!k.purgeable) continue;
                db.prepare("DELETE" + rows_of(k))
                    .bind(1, std::string(k.key))
                    .bind(2, company)
                    .bind(3, cut.logs_before)
                    .run();
                // Holds the row count of the latest statement, so it must be read before the next
                // kind's delete runs.
                deleted[k.key] = db.changes();
            }
            return json{{"data", {{"deleted", deleted}}}};
        });
    });
}

}  // namespace devserver
