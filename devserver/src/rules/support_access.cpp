/*
 * Lets a shop issue short-lived logins to support staff, keeps a history of what was done with
 * them, and records the data copies a shop sends. A login is created with only its password hash
 * stored, checked at sign-in, and then tied to a session by a history row; later actions and the
 * end of the session find that row through the session id. Ending a login closes its sessions and
 * history rows together. The data copy routes answer 404 for companies deployed on the cloud.
 */
#include "rules/support_access.h"

#include <httplib.h>

#include <cctype>
#include <cmath>

#include "crypto.h"
#include "rules/support.h"

namespace devserver {

namespace {

// Asked for by each route registered here, reading as well as writing.
const std::vector<std::string> kSupportAccessRights = {"settings.manage"};
// Sets expires_at of a data copy: 14 days of 86400 seconds are 1209600 seconds after sending.
constexpr int64_t kUploadDays = 14;
// Must stay in lower case, because find_support_login compares it with a lowered username.
const std::string kLoginPrefix = "support-";
const char* kReasonShort = "Write the reason (at least 5 characters)";

// Text of nothing but blanks becomes empty. It serves length checks and the ticket reference; a
// reason is stored with its blanks as sent.
std::string support_access_trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// A missing member and one of the wrong type both read as empty, so a number sent as the reason is
// refused as too short.
std::string support_access_text_of(const json& body, const char* key) {
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A settings flag of the company as stored, else its default.
bool company_flag(Db& db, int64_t company, const char* key, bool fallback) {
    // json_type tells real JSON booleans apart from look-alikes: a stored 1 or the text "true" has
    // another type and gives the fallback, as do a missing key and an unknown company.
    auto s = db.prepare("SELECT json_extract(settings, '$.' || ?), json_type(settings, '$.' || ?) FROM companies WHERE id = ?");
    s.bind(1, std::string(key)).bind(2, std::string(key)).bind(3, company);
    if (!s.step()) return fallback;
    const std::string type = s.text(1);
    if (type == "true") return true;
    if (type == "false") return false;
    return fallback;
}

// An unknown company counts as not being on the cloud.
bool on_cloud(Db& db, int64_t company) {
    auto s = db.prepare("SELECT deployment FROM companies WHERE id = ?");
    s.bind(1, company);
    return s.step() && s.text(0) == "cloud";
}

// Whether the request comes from a support session itself: it may not make or end logins.
bool support_access_support_session(Db& db, int64_t session_id) {
    // A session id without a row counts as an ordinary session.
    auto s = db.prepare("SELECT kind FROM sessions WHERE id = ?");
    s.bind(1, session_id);
    return s.step() && s.text(0) == "impersonation";
}

// Answers 0 for anything unusable, which callers can tell apart because valid values start at 1.
// So 2 and 2.0 give 2, while 2.5, 0, 73 and the text "2" give 0.
int64_t whole_hours(const json& body) {
    const auto it = body.find("hours");
    if (it == body.end() || !it->is_number()) return 0;
    const double h = it->get<double>();
    // The range is checked before the cast, since converting an infinite or oversized double to an
    // integer is undefined.
    if (!std::isfinite(h) || h != std::floor(h) || h < 1 || h > 72) return 0;
    return static_cast<int64_t>(h);
}

json support_access_optional_time(const Stmt& s, int col) { return s.is_null(col) ? json(nullptr) : json(iso_time(s.int64(col))); }

// Newest first, and only rows marked visible to the company. Column 8 names who came in: the staff
// member when admin_user_id is set, else the username of the support login. Sign-ins recorded by
// record_support_sign_in leave admin_user_id empty, so they show the username. The LEFT JOINs keep
// history whose users or login have been deleted.
json history(Db& db, int64_t company) {
    auto s = db.prepare(
        "SELECT h.id, h.started_at, h.reason, h.ticket_ref, h.actions_count, h.ended_at, h.expires_at, u.name, "
        "COALESCE(staff.name, l.username) "
        "FROM support_access_history h LEFT JOIN users u ON u.id = h.target_user_id "
        "LEFT JOIN users staff ON staff.id = h.admin_user_id "
        "LEFT JOIN support_logins l ON l.id = h.login_id WHERE h.company_id = ? AND h.visible_to_company = 1 "
        "ORDER BY h.started_at DESC, h.id DESC");
    s.bind(1, company);
    json rows = json::array();
    while (s.step())
        rows.push_back({{"id", s.int64(0)},
                        {"started_at", iso_time(s.int64(1))},
                        {"admin", s.is_null(8) ? json(nullptr) : json{{"name", s.text(8)}}},
                        {"target", s.is_null(7) ? json(nullptr) : json{{"name", s.text(7)}}},
                        {"reason", s.text(2)},
                        {"ticket_ref", s.is_null(3) ? json(nullptr) : json(s.text(3))},
                        {"actions_count", s.int64(4)},
                        {"ended_at", support_access_optional_time(s, 5)},
                        {"expires_at", iso_time(s.int64(6))}});
    return rows;
}

// Lists the logins that still work and all data copies of the company, expired ones included. A
// login whose until equals now is already left out, the same boundary that find_support_login
// applies. Passwords cannot be shown again here, as only hashes are stored.
json support_data(Db& db, int64_t company, int64_t now) {
    json open = json::array();
    auto logins = db.prepare(
        "SELECT id, username, until FROM support_logins WHERE company_id = ? AND ended_at IS NULL AND until > ? ORDER BY id");
    logins.bind(1, company).bind(2, now);
    while (logins.step())
        open.push_back({{"id", logins.int64(0)}, {"username", logins.text(1)}, {"until", iso_time(logins.int64(2))}});
    json uploads = json::array();
    auto s = db.prepare(
        "SELECT uuid, created_at, ticket_ref, reason, status, expires_at, repaired FROM support_uploads WHERE company_id = ? "
        "ORDER BY created_at DESC, id DESC");
    s.bind(1, company);
    while (s.step())
        uploads.push_back({{"uuid", s.text(0)},
                           {"created_at", iso_time(s.int64(1))},
                           {"ticket_ref", s.is_null(2) ? json(nullptr) : json(s.text(2))},
                           {"reason", s.text(3)},
                           {"status", s.text(4)},
                           {"expires_at", iso_time(s.int64(5))},
                           {"repaired", s.int64(6) != 0}});
    return {{"temporary_access", open}, {"uploads", uploads}};
}

// Answers 404 so that the routes look absent to a cloud company. Handlers call it before they
// check input, which means a bad body there gives 404 as well.
void refuse_on_cloud(Store& store, int64_t company) {
    if (store.read([&](Db& db) { return on_cloud(db, company); })) throw ApiError(404, "Not found.");
}

}  // namespace

// Finds the login that a username and password belong to and answers none for each kind of
// failure, so the caller cannot tell a wrong password from an expired login. It writes nothing;
// record_support_sign_in adds the history row once a session exists.
std::optional<SupportSignIn> find_support_login(Store& store, const std::string& username, const std::string& password,
                                                const std::string& company, int64_t now) {
    // Carries the hash next to the login, so that it stays inside this function and is not part of
    // the answer.
    struct Found {
        SupportSignIn login;
        std::string hash;
    };
    std::string lowered = username;
    for (auto& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Usernames without the prefix leave here, before the database is read.
    if (lowered.rfind(kLoginPrefix, 0) != 0) return std::nullopt;
    auto found = store.read([&](Db& db) -> std::optional<Found> {
        auto s = db.prepare(
            "SELECT l.id, l.user_id, l.until, l.reason, l.password_hash, lower(c.code), c.id, u.is_active "
            "FROM support_logins l JOIN companies c ON c.id = l.company_id JOIN users u ON u.id = l.user_id "
            "WHERE lower(l.username) = lower(?) AND l.ended_at IS NULL");
        s.bind(1, username);
        if (!s.step()) return std::nullopt;
        // The company may be given as its code or as its id in digits: for company 7 with code
        // ABC, both "abc" and "7" match. The stored code is lowered but the argument is not, so
        // callers pass it in lower case. An empty argument skips the test.
        if (!company.empty() && s.text(5) != company && std::to_string(s.int64(6)) != company) return std::nullopt;
        // The shop's permission is read again at sign-in, so switching it off also blocks logins
        // that were issued earlier. A deactivated user blocks them too.
        if (s.int64(2) <= now || s.int64(7) == 0 || !company_flag(db, s.int64(6), "support_access_allowed", false))
            return std::nullopt;
        return Found{{s.int64(0), s.int64(1), s.int64(2), s.text(3)}, s.text(4)};
    });
    // Checked after the read has returned, so the database is not held while the password is
    // verified.
    if (!found || !crypto::verify_password(found->hash, password)) return std::nullopt;
    return found->login;
}

// Copies company, user, reason and expiry from the login into the history, so the entry stays
// complete if the login is deleted later. An unknown login id inserts nothing. The session must
// exist first, since its id is what later calls search by.
void record_support_sign_in(Db& db, const SupportSignIn& login, int64_t session_id, int64_t now) {
    db.prepare(
          "INSERT INTO support_access_history(company_id, login_id, session_id, target_user_id, reason, started_at, expires_at) "
          "SELECT company_id, id, ?, user_id, reason, ?, until FROM support_logins WHERE id = ?")
        .bind(1, session_id)
        .bind(2, now)
        .bind(3, login.login_id)
        .run();
}

void record_support_action(Db& db, int64_t session_id, const std::string& method, const std::string& path, int status,
                           int64_t now) {
    // A session without history is passed over silently, so this may be called for ordinary
    // sessions too. With several rows for one session, the newest takes the action.
    auto s = db.prepare("SELECT id FROM support_access_history WHERE session_id = ? ORDER BY id DESC LIMIT 1");
    s.bind(1, session_id);
    if (!s.step()) return;
    const int64_t history = s.int64(0);
    db.prepare("INSERT INTO support_session_actions(history_id, at, method, path, status) VALUES (?, ?, ?, ?, ?)")
        .bind(1, history)
        .bind(2, now)
        .bind(3, method)
        .bind(4, path.substr(0, 500))
        .bind(5, int64_t{status})
        .run();
    // The counter lets the history list show a total without counting the action rows. It must
    // move in the same write as the insert above, or the two drift apart.
    db.prepare("UPDATE support_access_history SET actions_count = actions_count + 1 WHERE id = ?").bind(1, history).run();
}

// The end is never put later than the expiry: with expires_at 1000, ending at 800 stores 800, but
// ending at 1500 stores 1000. Rows that already have an end keep it, so a second call changes
// nothing.
void end_support_session(Db& db, int64_t session_id, int64_t now) {
    db.prepare("UPDATE support_access_history SET ended_at = MIN(?, expires_at) WHERE session_id = ? AND ended_at IS NULL")
        .bind(1, now)
        .bind(2, session_id)
        .run();
}

void register_support_access(Router& router, Store& store, Clock clock) {
    router.post("/support-access/temporary", Access::rights(kSupportAccessRights), [&store, clock](Call& c) {
        const json body = c.body();
        const Principal who = c.user();
        // Permission is off unless the shop's settings hold a true. The second test stops a
        // support session from issuing further logins and so prolonging its own access.
        const bool allowed = store.read([&](Db& db) {
            return company_flag(db, who.company_id, "support_access_allowed", false) && !support_access_support_session(db, who.session_id);
        });
        if (!allowed) throw ApiError(403, "Support access is not allowed for this shop.");
        const int64_t hours = whole_hours(body);
        json errors = json::object();
        // Errors are gathered so that both members are reported in one answer; with both refused,
        // the message about hours leads, as its key sorts first.
        if (!hours) errors["hours"].push_back("Choose a whole number of hours from 1 to 72.");
        const std::string reason = support_access_text_of(body, "reason");
        // Measured without surrounding blanks, so padding a short word with spaces does not help.
        if (support_access_trimmed(reason).size() < 5) errors["reason"].push_back(kReasonShort);
        if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);

        // Shown once in the answer; only its hash is kept.
        const std::string username = kLoginPrefix + crypto::random_hex(4);
        // Ten random bytes are 80 bits, which make exactly 16 base32 characters with nothing left
        // over to pad.
        const std::string password = crypto::base32_encode(crypto::random_bytes(10), false);
        // Worked out before the write opens, so hashing does not hold up other writers.
        const std::string hash = crypto::hash_password(password);
        const int64_t now = clock();
        // Times are in seconds: 8 hours end 28800 after now. This value becomes the expiry of each
        // history row made from the login.
        const int64_t until = now + hours * 3600;
        const int64_t id = store.write([&](Db& db) {
            db.prepare(
                  "INSERT INTO support_logins(company_id, user_id, username, password_hash, reason, created_at, until) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?)")
                .bind(1, who.company_id)
                .bind(2, who.user_id)
                .bind(3, username)
                .bind(4, hash)
                .bind(5, reason.substr(0, 500))
                .bind(6, now)
                .bind(7, until)
                .run();
            // Read inside the same write, before another insert can change it.
            return db.last_insert_id();
        });
        return json{{"data", {{"id", id}, {"username", username}, {"password", password}, {"until", iso_time(until)}}}};
    });

    router.del("/support-access/temporary/(\\d+)", Access::rights(kSupportAccessRights), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const Principal who = c.user();
        const int64_t now = clock();
        store.write([&](Db& db) {
            // Without this a support session could end the logins of others, or its own, from
            // within.
            if (support_access_support_session(db, who.session_id)) throw ApiError(403, "A support login cannot end support logins.");
            // The company condition makes another shop's login answer 404 like a missing one.
            auto s = db.prepare("SELECT 1 FROM support_logins WHERE id = ? AND company_id = ?");
            s.bind(1, id).bind(2, who.company_id);
            if (!s.step()) throw ApiError(404, "Not found.");
            // COALESCE keeps the first end time, so ending a login twice succeeds without moving
            // it.
            db.prepare("UPDATE support_logins SET ended_at = COALESCE(ended_at, ?) WHERE id = ?").bind(1, now).bind(2, id).run();
            // Ended logins refuse new sign-ins, but sessions already open would carry on, so they
            // are removed here. The history rows are the link from login to sessions.
            db.prepare("DELETE FROM sessions WHERE id IN (SELECT session_id FROM support_access_history WHERE login_id = ?)")
                .bind(1, id)
                .run();
            // Closes the entries of the sessions just removed; rows that ended earlier keep their
            // own time.
            db.prepare("UPDATE support_access_history SET ended_at = ? WHERE login_id = ? AND ended_at IS NULL")
                .bind(1, now)
                .bind(2, id)
                .run();
        });
        return json{{"message", "Support login ended."}};
    });

    // log_enabled is only reported to the client; the history is read the same way whether it is
    // on or off. Unlike the permission flag, it counts as on until the shop stores false.
    router.get("/support-access", Access::rights(kSupportAccessRights), [&store](Call& c) {
        const int64_t company = c.user().company_id;
        return store.read([&](Db& db) {
            return json{{"data", history(db, company)}, {"log_enabled", company_flag(db, company, "support_access_log", true)}};
        });
    });

    router.get("/support-data", Access::rights(kSupportAccessRights), [&store, clock](Call& c) {
        const int64_t company = c.user().company_id;
        refuse_on_cloud(store, company);
        return store.read([&](Db& db) { return json{{"data", support_data(db, company, clock())}}; });
    });

    // The copy's record with the copy of the company's records the console downloads.
    router.post("/support-data", Access::rights(kSupportAccessRights), [&store, clock](Call& c) {
        const json body = c.body();
        const int64_t company = c.user().company_id;
        refuse_on_cloud(store, company);
        const std::string reason = support_access_text_of(body, "reason");
        // Each check here refuses at once, so the answer names a single problem, in the order
        // reason, then confirm.
        if (support_access_trimmed(reason).size() < 5) throw invalid("reason", kReasonShort);
        // Only a JSON true passes; 1 and the text "true" are refused like a missing member.
        if (body.value("confirm", json(false)) != json(true)) throw invalid("confirm", "Tick the confirmation box first");
        // The reference is free text and is not looked up among the tickets. Blank input is stored
        // as NULL, which the list shows as null.
        const std::string ticket = support_access_trimmed(support_access_text_of(body, "ticket_ref"));
        const int64_t now = clock();
        // The upload row and the copy of the records belong in one write, so that a failure while
        // copying is not left behind as an upload without its data.
        store.write([&](Db& db) {
            db.prepare(
                  "INSERT INTO support_uploads(company_id, uuid, created_at, ticket_ref, reason, status, expires_at) "
                  "VALUES (?, ?, ?, ?, ?, 'sent', ?)")
                .bind(1, company)
                .bind(2, crypto::random_hex(16))
                .bind(3, now)
                .bind(4, ticket.empty() ? SqlValue(nullptr) : SqlValue(ticket.substr(0, 100)))
                .bind(5, reason.substr(0, 2000))
                .bind(6, now + kUploadDays * 86400)
                .run();
            // The id has to be taken straight after the insert above, since the copy is stored
            // under it.
            keep_support_copy(db, company, db.last_insert_id(), c.user().user_id, now);
        });
        return json{{"message", "Encrypted copy sent to Quillmere support"}};
    });

    // The pattern fits the 32 hex characters that random_hex(16) gives each upload. The handler
    // changes nothing: it answers where the repaired copy lies, and restoring is left to the shop.
    router.post("/support-data/([0-9a-f]{32})/repaired", Access::rights(kSupportAccessRights), [&store](Call& c) {
        const int64_t company = c.user().company_id;
        refuse_on_cloud(store, company);
        const std::string uuid = c.req.matches[1];
        // Two outcomes are kept apart: an upload that is unknown or another company's throws 404
        // here, while an empty result means the upload exists but has no repaired copy, which
        // becomes a 422 below.
        const auto path = store.read([&](Db& db) -> std::optional<std::string> {
            auto s = db.prepare("SELECT repaired, repaired_path FROM support_uploads WHERE uuid = ? AND company_id = ?");
            s.bind(1, uuid).bind(2, company);
            if (!s.step()) throw ApiError(404, "Not found.");
            // Both the flag and the path are needed, as the path column may be null.
            if (s.int64(0) == 0 || s.is_null(1)) return std::nullopt;
            return s.text(1);
        });
        if (!path) throw ApiError(422, "No repaired backup is ready for this copy.");
        return json{{"data",
                     {{"path", *path},
                      {"restore", "Restore it from Local Server when you decide; your current data stays until then."}}}};
    });
}

// Deleting a user removes the logins issued by that user, but their history survives with an empty
// login_id. session_id is a plain number without a reference, so history also outlasts the session
// it describes.
std::vector<Migration> support_access_migrations() {
    return {{4403, "support access", R"sql(
CREATE TABLE support_logins (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  username TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  reason TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  until INTEGER NOT NULL,
  ended_at INTEGER
);
CREATE TABLE support_access_history (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  login_id INTEGER REFERENCES support_logins(id) ON DELETE SET NULL,
  session_id INTEGER,
  target_user_id INTEGER,
  reason TEXT NOT NULL,
  ticket_ref TEXT,
  started_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  ended_at INTEGER,
  actions_count INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX support_access_history_session ON support_access_history(session_id);
CREATE TABLE support_uploads (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  uuid TEXT NOT NULL UNIQUE,
  created_at INTEGER NOT NULL,
  ticket_ref TEXT,
  reason TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'sent',
  expires_at INTEGER NOT NULL,
  repaired INTEGER NOT NULL DEFAULT 0,
  repaired_path TEXT
);
)sql"}};
}

// Must run after the migration that creates support_access_history. The default of 1 for
// visible_to_company keeps entries made before it in the shop's list. Both history and
// record_support_action depend on what is added here, and deleting a history row removes its
// actions.
std::vector<Migration> support_session_migrations() {
    return {{5341, "support sessions of the console", R"sql(
ALTER TABLE support_access_history ADD COLUMN admin_user_id INTEGER;
ALTER TABLE support_access_history ADD COLUMN ip TEXT;
ALTER TABLE support_access_history ADD COLUMN visible_to_company INTEGER NOT NULL DEFAULT 1;
CREATE TABLE support_session_actions (
  id INTEGER PRIMARY KEY,
  history_id INTEGER NOT NULL REFERENCES support_access_history(id) ON DELETE CASCADE,
  at INTEGER NOT NULL,
  method TEXT NOT NULL,
  path TEXT NOT NULL,
  status INTEGER NOT NULL
);
CREATE INDEX support_session_actions_history ON support_session_actions(history_id);
)sql"}};
}

}  // namespace devserver
