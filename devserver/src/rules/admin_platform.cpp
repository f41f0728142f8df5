/*
 * Answers the console's announcement, dashboard and platform settings requests, and turns the date
 * texts it sends into UTC instants. Input is checked in full before a write begins, so a 422
 * leaves the database untouched. Inside the write the handler changes the rows, records an audit
 * event on the same Db and answers from what is stored. Times sent without an offset go through
 * console_zone and console_instant, and the announcement list names that same zone so page and
 * server agree. The handlers share the Store by reference and hold their own copies of the clock
 * and data directory.
 */
#include "rules/admin_platform.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ctime>
#include <regex>

#include "rules/admin_ops.h"
#include "rules/audit.h"
#include "rules/server_env.h"
#include "rules/input_checks.h"

namespace devserver {

namespace {

// check_announcement accepts exactly these spellings, case included. Its error message lists them
// by hand, so a new level has to be added in both places.
const char* const kLevels[] = {"info", "success", "warning", "danger"};
const std::regex kAdminPlatformEmail("^\\S+@\\S+\\.\\S+$");
// console_instant reads the groups by number: 1 to 3 are the date, 4 and 5 hour and minute, 6 the
// optional seconds, 7 a fraction that is matched but dropped, 8 the optional offset. Adding a
// capturing group before the last one would shift them.
const std::regex kTime("^(\\d{4})-(\\d{2})-(\\d{2})[T ](\\d{2}):(\\d{2})(?::(\\d{2}))?(\\.\\d+)?(Z|[+-]\\d{2}:?\\d{2})?$");

// The name is bound as a value and compared with the schema's own list, so asking about a table
// that does not exist gives false instead of an error from prepare.
bool admin_platform_table_exists(Db& db, const char* name) {
    auto s = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    s.bind(1, std::string(name));
    return s.step();
}

// A count that is 0 where another area's table is not there (or not of the expected shape).
int64_t count_or_zero(Db& db, const char* table, const std::string& sql) {
    // Being present says nothing about the columns. A table without the expected ones makes the
    // query throw, which the catch below also turns into 0, so one optional area cannot fail the
    // whole dashboard.
    if (!admin_platform_table_exists(db, table)) return 0;
    try {
        auto s = db.prepare(sql);
        return s.step() ? s.int64(0) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// Tries the APP_TIMEZONE setting, then a fixed default, then the machine's own zone. A missing,
// empty or unknown name falls through to the next choice. Callers dereference the result
// unchecked, so the last choice has to yield a zone.
std::shared_ptr<const TimeZone> console_zone(const std::string& data_dir) {
    const auto name = env_value(server_env_path(data_dir), "APP_TIMEZONE");
    if (name && !name->empty())
        if (auto zone = TimeZone::named(*name)) return zone;
    if (auto zone = TimeZone::named("Asia/Kolkata")) return zone;
    return TimeZone::local();
}

// Reads by position, so the statement must select kAnnouncementColumns in that order. Body and the
// two window ends may be NULL and become JSON null, which keeps "not set" apart from an empty
// text.
json announcement_json(const Stmt& s) {
    auto opt = [&](int col) { return s.is_null(col) ? json(nullptr) : json(s.text(col)); };
    return {{"id", s.int64(0)},       {"title", s.text(1)},           {"body", opt(2)},
            {"level", s.text(3)},     {"starts_at", opt(4)},          {"ends_at", opt(5)},
            {"is_active", s.int64(6) != 0}, {"created_at", s.text(7)}};
}

// The order is a contract with announcement_json: id is column 0, is_active 6 and created_at 7.
// Insert a column in the middle and the indexes there must move with it.
const char* kAnnouncementColumns = "id, title, body, level, starts_at, ends_at, is_active, created_at";

struct AnnouncementInput {
    std::string title, level;
    // Kept as json so that null can travel unchanged to both the database (through sql_of) and the
    // audit entry. Times are already normalised UTC text here, not what the page sent.
    json body, starts_at, ends_at;  // text or null
    bool is_active = true;
};

// Used for creating and for changing alike, so a change replaces the whole announcement: a body or
// window end left out is cleared, a missing level becomes "info" and a missing is_active becomes
// true. Throws one 422 that carries the problems of all fields.
AnnouncementInput check_announcement(const json& b, const TimeZone& zone) {
    json errors = json::object();
    // The first message for a field wins. A title sent as a number gets "must be text" from the
    // helper below; the "required" that follows, because the helper answered an empty string, is
    // dropped.
    auto add = [&](const char* field, const std::string& message) {
        if (!errors.contains(field)) errors[field].push_back(message);
    };
    auto text = [&](const char* field) -> std::string {
        if (!b.contains(field) || b[field].is_null()) return {};
        if (!b[field].is_string()) {
            add(field, "This field must be text.");
            return {};
        }
        return b[field].get<std::string>();
    };
    AnnouncementInput in;
    in.title = trim_blanks(text("title"));
    if (in.title.empty()) add("title", "The title is required.");
    else if (utf8_chars(in.title) > 255) add("title", "The title may hold at most 255 characters.");
    // Trimmed before it is measured and stored, so surrounding blanks do not count towards the
    // 5000 characters and a body of blanks alone is stored as null.
    const std::string body = trim_blanks(text("body"));
    if (utf8_chars(body) > 5000) add("body", "The message may hold at most 5000 characters.");
    in.body = body.empty() ? json(nullptr) : json(body);
    in.level = b.contains("level") && !b["level"].is_null() ? text("level") : "info";
    if (std::find(std::begin(kLevels), std::end(kLevels), in.level) == std::end(kLevels))
        add("level", "The level is one of info, success, warning or danger.");
    // Filled in only when the field held a readable time; the order check below needs both, so an
    // open-ended window or an unreadable end is not compared.
    std::optional<int64_t> from, until;
    auto instant = [&](const char* field, std::optional<int64_t>& out) -> json {
        const std::string t = trim_blanks(text(field));
        if (t.empty()) return nullptr;
        // The instant is rewritten as UTC text. With the zone Asia/Kolkata, "2026-12-17T10:30" is
        // stored as 05:00 UTC of that day.
        out = console_instant(t, zone);
        if (!out) {
            add(field, "Enter a date and time.");
            return nullptr;
        }
        return iso_time(*out);
    };
    in.starts_at = instant("starts_at", from);
    in.ends_at = instant("ends_at", until);
    // Compares instants, not texts, so ends written with different offsets are ordered correctly.
    // An end equal to the start is accepted.
    if (from && until && *until < *from) add("ends_at", "The end may not be before the start.");
    if (b.contains("is_active") && !b["is_active"].is_null()) {
        if (!b["is_active"].is_boolean()) add("is_active", "This field must be true or false.");
        else in.is_active = b["is_active"].get<bool>();
    }
    // The answer's headline is the message of the first field in the object, and the full set goes
    // along for the form. front() needs a non-empty array, which add guarantees by creating a
    // field together with its message.
    if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
    return in;
}

// Accepts null or text; a JSON value of another type would make get throw.
SqlValue sql_of(const json& j) { return j.is_null() ? SqlValue(nullptr) : SqlValue(j.get<std::string>()); }

// Throws 404 for an unknown id. The change and delete handlers call it before touching the row, so
// it is their existence check as well as the source of the audit's old values.
json read_announcement(Db& db, int64_t id) {
    auto s = db.prepare(std::string("SELECT ") + kAnnouncementColumns + " FROM announcements WHERE id = ?");
    s.bind(1, id);
    if (!s.step()) throw ApiError(404, "Not found.");
    return announcement_json(s);
}

// The last twelve months up to the current one, "yyyy-mm".
std::vector<std::string> last_months(const std::string& today) {
    // Needs a date that starts "yyyy-mm". The loop fills the list from the back while stepping to
    // earlier months: for 2026-02-10, out[11] is "2026-02", out[10] "2026-01", out[9] "2025-12"
    // and out[0] "2025-03".
    int y = std::stoi(today.substr(0, 4)), m = std::stoi(today.substr(5, 2));
    std::vector<std::string> out(12);
    for (int i = 11; i >= 0; --i) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04d-%02d", y, m);
        out[i] = buf;
        // Month 0 means January was just written, so the next one is December of the year before.
        if (--m == 0) {
            m = 12;
            --y;
        }
    }
    return out;
}

json admin_platform_settings_answer(Db& db) {
    // These four keys are the whole answer. A key without a row keeps its default here, and a row
    // with any other key is skipped, so a new setting has to be added here before it is shown.
    json out = {{"platform_name", nullptr}, {"support_email", nullptr}, {"support_phone", nullptr}, {"allow_self_signup", false}};
    auto s = db.prepare("SELECT key, value FROM platform_settings");
    while (s.step()) {
        if (s.text(0) == "allow_self_signup")
            out["allow_self_signup"] = s.text(1) == "1";
        else if (out.contains(s.text(0)))
            out[s.text(0)] = s.text(1);
    }
    return out;
}

}  // namespace

std::optional<int64_t> console_instant(const std::string& text, const TimeZone& zone) {
    std::smatch m;
    // The whole text must match, so trailing characters are refused. The match also guarantees
    // digits in the groups, which lets stoi below run without a failure case.
    if (!std::regex_match(text, m, kTime)) return std::nullopt;
    std::tm tm{};
    tm.tm_year = std::stoi(m[1]) - 1900;
    tm.tm_mon = std::stoi(m[2]) - 1;
    tm.tm_mday = std::stoi(m[3]);
    tm.tm_hour = std::stoi(m[4]);
    tm.tm_min = std::stoi(m[5]);
    tm.tm_sec = m[6].matched ? std::stoi(m[6]) : 0;
    // Hours, minutes and seconds have to be refused here, because timegm would carry them over:
    // 24:00 would silently become the next day. Month "00" gives tm_mon -1, passes this line and
    // is caught by the month comparison below.
    if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 59) return std::nullopt;
    const int want_day = tm.tm_mday, want_mon = tm.tm_mon;
    // timegm reads the fields as if they were UTC and normalises tm in place, which is why the
    // wanted day and month were saved first.
    const int64_t wall = static_cast<int64_t>(timegm(&tm));
    if (tm.tm_mday != want_day || tm.tm_mon != want_mon) return std::nullopt;  // 31 April and the like
    if (m[8].matched) {
        const std::string z = m[8];
        if (z == "Z") return wall;
        // An offset east of UTC is ahead of it and is therefore subtracted: 10:30+05:30 becomes
        // 10:30 minus 19800 seconds, 05:00 UTC.
        const int sign = z[0] == '-' ? -1 : 1;
        const std::string digits = z.substr(1);
        const int hh = std::stoi(digits.substr(0, 2));
        // Taking the last two digits reads "05:30" and "0530" alike.
        const int mm = std::stoi(digits.substr(digits.size() - 2));
        return wall - sign * (hh * 3600 + mm * 60);
    }
    // The wall time in the zone: the offset at the first guess, checked once more across a change.
    int64_t t = wall - zone.offset_at(wall);
    // Example for New York on 2026-03-08, when clocks move forward at 07:00 UTC: wall 03:30 first
    // gets the winter offset of -5 hours and gives 08:30 UTC. That lies after the change, so the
    // second look finds -4 hours and gives 07:30 UTC, the right instant.
    const int64_t again = wall - zone.offset_at(t);
    return again;
}

std::vector<Migration> admin_platform_migrations() {
    // Alters announcements, so that table must exist by the time this runs; rows already in it get
    // NULL in the new columns, meaning no window. Support email and phone get no row here and read
    // as null until first saved.
    return {{3281, "announcement windows and the platform's settings", R"sql(
ALTER TABLE announcements ADD COLUMN starts_at TEXT;
ALTER TABLE announcements ADD COLUMN ends_at TEXT;
ALTER TABLE announcements ADD COLUMN updated_at TEXT;
CREATE TABLE platform_settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
INSERT INTO platform_settings(key, value) VALUES ('platform_name', 'Quillmere'), ('allow_self_signup', '0');
)sql"}};
}

std::vector<AdminRoute> register_admin_platform(Router& router, Store& store, AdminPlatformConfig config) {
    AdminRoutes admin(router, store);
    // Copied out because the handlers run long after this function and its config are gone. The
    // Store is captured by reference and must outlive the router.
    const Clock clock = config.clock;
    const std::string data_dir = config.data_dir;

    // `timezone` names the zone in which the times the page sends without one are read, so that
    // the page shows and sends them in it whatever the device's own zone.
    admin.add("GET", "/admin/announcements", "announcements.view", [&store, data_dir](Call&) {
        return store.read([&](Db& db) {
            // The id settles the order of announcements created in the same second.
            auto s = db.prepare(std::string("SELECT ") + kAnnouncementColumns + " FROM announcements ORDER BY created_at DESC, id DESC");
            json rows = json::array();
            while (s.step()) rows.push_back(announcement_json(s));
            return json{{"data", rows}, {"timezone", console_zone(data_dir)->name()}};
        });
    });

    admin.add("POST", "/admin/announcements", "announcements.manage", [&store, clock, data_dir](Call& c) {
        const AnnouncementInput in = check_announcement(c.body(), *console_zone(data_dir));
        // Taken once, so created_at and updated_at of a new row are equal.
        const std::string now = iso_time(clock());
        return store.write([&](Db& db) {
            db.prepare("INSERT INTO announcements(title, body, level, starts_at, ends_at, is_active, created_at, updated_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
                .bind_all({in.title, sql_of(in.body), in.level, sql_of(in.starts_at), sql_of(in.ends_at),
                           int64_t{in.is_active}, now, now})
                .run();
            // Must be read before audit runs: another insert on this connection would replace the
            // value.
            const int64_t id = db.last_insert_id();
            AuditEvent e = platform_event_for(c, "created", "App\\Models\\Announcement", id);
            e.new_values = {{"title", in.title}, {"level", in.level}, {"starts_at", in.starts_at}, {"ends_at", in.ends_at}};
            audit(db, e, clock);
            c.status = 201;
            return json{{"message", "Announcement saved."}, {"data", read_announcement(db, id)}};
        });
    });

    admin.add("PUT", "/admin/announcements/(\\d+)", "announcements.manage", [&store, clock, data_dir](Call& c) {
        const int64_t id = c.id();
        const AnnouncementInput in = check_announcement(c.body(), *console_zone(data_dir));
        return store.write([&](Db& db) {
            // Read before the update, since afterwards the old values for the audit are lost. An
            // unknown id leaves here with 404 before anything is written.
            const json old = read_announcement(db, id);
            db.prepare("UPDATE announcements SET title = ?, body = ?, level = ?, starts_at = ?, ends_at = ?, is_active = ?, "
                       "updated_at = ? WHERE id = ?")
                .bind_all({in.title, sql_of(in.body), in.level, sql_of(in.starts_at), sql_of(in.ends_at),
                           int64_t{in.is_active}, iso_time(clock()), id})
                .run();
            AuditEvent e = platform_event_for(c, "updated", "App\\Models\\Announcement", id);
            e.old_values = old;
            e.new_values = read_announcement(db, id);
            audit(db, e, clock);
            // Answers the row as read back for the audit, so the page and the log show the same
            // stored state.
            return json{{"message", "Announcement saved."}, {"data", e.new_values}};
        });
    });

    admin.add("DELETE", "/admin/announcements/(\\d+)", "announcements.manage", [&store, clock](Call& c) {
        const int64_t id = c.id();
        return store.write([&](Db& db) {
            const json old = read_announcement(db, id);
            // The audit entry's old values are the last copy of the announcement's content once
            // this has run.
            db.prepare("DELETE FROM announcements WHERE id = ?").bind(1, id).run();
            AuditEvent e = platform_event_for(c, "deleted", "App\\Models\\Announcement", id);
            e.old_values = old;
            audit(db, e, clock);
            return json{{"message", "Announcement deleted."}};
        });
    });

    admin.add("GET", "/admin/dashboard", "dashboard.view", [&store, clock](Call&) {
        const ShopTime now = clock.now();
        return store.read([&](Db& db) {
            // Unlike count_or_zero this lets a query error through, so it suits tables the server
            // cannot do without.
            auto one = [&](const std::string& sql) {
                auto s = db.prepare(sql);
                return s.step() ? s.int64(0) : int64_t{0};
            };
            json cards;
            cards["companies"] = one("SELECT COUNT(*) FROM companies WHERE deleted_at IS NULL");
            // The inner join leaves out platform staff, who have no company. Users of a suspended
            // company still count as long as the company is not deleted.
            cards["users"] = one(
                "SELECT COUNT(*) FROM users u JOIN companies c ON c.id = u.company_id WHERE u.is_active = 1 AND c.deleted_at IS NULL");
            cards["active"] = one("SELECT COUNT(*) FROM companies WHERE is_active = 1 AND deleted_at IS NULL");
            cards["suspended"] = one("SELECT COUNT(*) FROM companies WHERE is_active = 0 AND deleted_at IS NULL");
            // Sales live as JSON in records. Only final ones count, and a sale without a
            // document_type is taken as an invoice, so other document types are left out but
            // untyped ones are not.
            auto inv = db.prepare(
                "SELECT COUNT(*) FROM records r WHERE r.collection = 'sales' AND json_extract(r.body, '$.status') = 'final' "
                "AND COALESCE(json_extract(r.body, '$.document_type'), 'invoice') = 'invoice' "
                "AND json_extract(r.body, '$.bill_date') = ?");
            inv.bind(1, now.today);
            cards["invoices_today"] = inv.step() ? inv.int64(0) : 0;
            cards["open_tickets"] = count_or_zero(
                db, "support_tickets", "SELECT COUNT(*) FROM support_tickets WHERE status IN ('open', 'in_progress', 'waiting_customer')");
            cards["pending_deletions"] =
                count_or_zero(db, "deletion_requests",
                              "SELECT COUNT(*) FROM deletion_requests WHERE status IN ('requested', 'verified', 'archived', 'scheduled')");
            const auto months = last_months(now.today);
            std::map<std::string, int64_t> signups;
            // A plain text comparison is enough: "2025-03-01..." sorts after its own prefix
            // "2025-03", so the first month is included from its first day.
            auto s = db.prepare("SELECT substr(created_at, 1, 7), COUNT(*) FROM companies WHERE created_at >= ? GROUP BY 1");
            s.bind(1, months.front());
            while (s.step()) signups[s.text(0)] = s.int64(1);
            json trend = json::array();
            // GROUP BY yields no row for a month without signups; walking the month list fills
            // those with 0, so the trend has twelve entries in order.
            for (const auto& m : months) trend.push_back({{"month", m}, {"signups", signups.count(m) ? signups[m] : 0}});
            return json{{"data", {{"cards", cards}, {"trend", trend}}}};
        });
    });

    admin.add("GET", "/admin/settings", "settings.view", [&store](Call&) {
        return store.read([&](Db& db) { return json{{"data", admin_platform_settings_answer(db)}}; });
    });

    admin.add("PUT", "/admin/settings", "settings.manage", [&store, clock](Call& c) {
        const json b = c.body();
        json errors = json::object();
        // Holds just the settings to be written; whatever is not put in here keeps its stored
        // value.
        std::map<std::string, std::string> wanted;
        auto add = [&](const std::string& field, const std::string& message) {
            if (!errors.contains(field)) errors[field].push_back(message);
        };
        const std::pair<const char*, size_t> texts[] = {{"platform_name", 100}, {"support_email", 190}, {"support_phone", 30}};
        for (const auto& [field, most] : texts) {
            if (!b.contains(field) || b[field].is_null()) continue;  // null keeps the stored value
            if (!b[field].is_string()) {
                add(field, "This field must be text.");
                continue;
            }
            const std::string v = trim_blanks(b[field].get<std::string>());
            // Blank text counts as not sent, the same as null, so saving a form with an empty
            // field does not erase the setting.
            if (v.empty()) continue;
            if (utf8_chars(v) > most) add(field, "At most " + std::to_string(most) + " characters.");
            // The field is a const char*, so it is compared with a std::string; == between two
            // char pointers would compare addresses. A value that is also too long reports the
            // length, because the first message stays.
            if (field == std::string("support_email") && !std::regex_match(v, kAdminPlatformEmail)) add(field, "Enter a valid email.");
            wanted[field] = v;
        }
        if (b.contains("allow_self_signup") && !b["allow_self_signup"].is_null()) {
            if (!b["allow_self_signup"].is_boolean()) add("allow_self_signup", "This field must be true or false.");
            else wanted["allow_self_signup"] = b["allow_self_signup"].get<bool>() ? "1" : "0";
        }
        if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
        return store.write([&](Db& db) {
            // Read before the upserts and again after them, so the audit shows the full settings
            // on both sides, including those that did not change.
            const json old = admin_platform_settings_answer(db);
            for (const auto& [key, value] : wanted)
                db.prepare("INSERT INTO platform_settings(key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value")
                    .bind(1, key)
                    .bind(2, value)
                    .run();
            const json now = admin_platform_settings_answer(db);
            // No subject id: the settings are several rows with text keys, not one numbered
            // record.
            AuditEvent e = platform_event_for(c, "updated", "App\\Models\\PlatformSetting", std::nullopt);
            e.old_values = old;
            e.new_values = now;
            audit(db, e, clock);
            return json{{"message", "Platform settings saved."}, {"data", now}};
        });
    });

    return admin.routes();
}

}  // namespace devserver
