/*
 * Lets a shop's uploader program send export files for import without a user session. Signed-in
 * users with the sync right make, list and revoke tokens, and the upload route accepts a token in
 * place of a session. An upload is matched to its token by hash, then handed to the import desk in
 * the name of the token's maker, with the options of the import profile that fits its type and
 * program. The database holds a token's hash and last four characters, so the full token can be
 * given out only when it is made.
 */
#include "rules/sync.h"

#include <httplib.h>
#include <sodium.h>

#include <algorithm>

#include "crypto.h"
#include "imports/jobs.h"
#include "relay_crypto.h"

namespace devserver {

namespace {

// Required for the status and token routes, and also the single right `find_uploader` gives an
// upload's principal.
const std::vector<std::string> kSyncers = {"samarth.sync"};
constexpr size_t kTokenBytes = 32;
constexpr size_t kSyncNameLimit = 100;

// An exact, case-sensitive match, so "Marg" is not the listed "marg".
bool listed(const std::vector<std::string>& list, const std::string& v) { return std::find(list.begin(), list.end(), v) != list.end(); }

// A missing field becomes an empty string, which is in neither list, so the upload route refuses
// it with the same message as an unknown value.
std::string sync_form_text(const httplib::Request& req, const char* name) {
    return req.has_file(name) ? req.get_file_value(name).content : std::string();
}

// Used by the status route alone, where a missing `software` means "samarth". The upload route has
// no such default: a file must say which program it comes from.
std::string program_param(const httplib::Request& req) {
    const std::string v = req.get_param_value("software");
    if (v.empty()) return "samarth";
    if (!listed(sync_programs(), v)) throw invalid("software", "The software must be one of samarth, eco_green, marg, medivision.");
    return v;
}

json sync_opt_text(Stmt& s, int col) { return s.is_null(col) ? json(nullptr) : json(s.text(col)); }

// Lists revoked tokens too, newest first, so `revoked_at` tells which still work. The LEFT JOIN
// keeps a token whose maker's row is gone, with `user` null. The hash is left out of the SELECT.
json token_list(Db& db, int64_t company) {
    auto s = db.prepare("SELECT t.id, t.name, t.token_hint, u.name, t.last_used_at, t.revoked_at, t.created_at FROM sync_tokens t "
                        "LEFT JOIN users u ON u.id = t.user_id WHERE t.company_id = ? ORDER BY t.id DESC");
    s.bind(1, company);
    json out = json::array();
    while (s.step())
        out.push_back({{"id", s.int64(0)},
                       {"name", s.text(1)},
                       {"token_hint", s.text(2)},
                       {"user", s.is_null(3) ? json(nullptr) : json{{"name", s.text(3)}}},
                       {"last_used_at", sync_opt_text(s, 4)},
                       {"revoked_at", sync_opt_text(s, 5)},
                       {"created_at", s.text(6)}});
    return out;
}

json last_syncs(Db& db, int64_t company, const std::string& program) {
    // The inner query picks the highest job id of each type, so every type appears at most once.
    // With items jobs 4 and 9 and a customers job 7, the answer holds 9 and then 7.
    auto s = db.prepare(
        "SELECT type, status, created_at, trigger, batch_code, imported_rows, updated_rows, failed_rows, id FROM import_jobs "
        "WHERE id IN (SELECT MAX(id) FROM import_jobs WHERE company_id = ? AND source = ? GROUP BY type) ORDER BY id DESC");
    s.bind(1, company).bind(2, program);
    json out = json::array();
    // A count not yet known stays null and is not shown as 0, which would mean that no rows were
    // counted.
    auto count = [&](int col) { return s.is_null(col) ? json(nullptr) : json(s.int64(col)); };
    while (s.step())
        out.push_back({{"id", s.int64(8)},
                       {"type", s.text(0)},
                       {"status", s.text(1)},
                       {"created_at", s.text(2)},
                       {"trigger", s.text(3)},
                       {"batch_code", s.text(4)},
                       {"imported_rows", count(5)},
                       {"updated_rows", count(6)},
                       {"failed_rows", count(7)}});
    return out;
}

// Who the uploader works as: the token's maker, in the branch the token was made in.
struct Uploader {
    Principal who;
    std::string token_name;
};

// Every active token's hash is compared, each in constant time, so the time taken does not
// tell how much of a guess was right.
std::optional<Uploader> find_uploader(Db& db, const std::string& token) {
    const std::string hash = crypto::sha256_hex(token);
    // The inner join on active users stops a token as soon as its maker is deactivated, without
    // revoking it; reactivating the user lets it work again.
    auto s = db.prepare("SELECT t.token_hash, t.company_id, t.branch_id, t.user_id, t.name FROM sync_tokens t "
                        "JOIN users u ON u.id = t.user_id AND u.is_active = 1 WHERE t.revoked_at IS NULL");
    std::optional<Uploader> found;
    while (s.step()) {
        const std::string stored = s.text(0);
        // The size test comes first because `sodium_memcmp` reads `hash.size()` bytes from both
        // sides. `!found` stands last and the loop has no break, so the comparison also runs for
        // the rows after a match.
        if (stored.size() == hash.size() && sodium_memcmp(stored.data(), hash.data(), hash.size()) == 0 && !found) {
            Uploader u;
            u.who.company_id = s.int64(1);
            // A token made without a branch has NULL here and is passed on as branch 0.
            u.who.branch_id = s.is_null(2) ? 0 : s.int64(2);
            u.who.user_id = s.int64(3);
            u.who.rights = {"samarth.sync"};
            u.token_name = s.text(4);
            found = u;
        }
    }
    return found;
}

}  // namespace

// The error texts in `program_param` and the upload route spell these names out by hand, so a new
// program must be added there too. The static list is built once, and the returned reference stays
// valid while the program runs.
const std::vector<std::string>& sync_programs() {
    static const std::vector<std::string> list = {"samarth", "eco_green", "marg", "medivision"};
    return list;
}

// An upload's `type` must be one of these, and it also selects the import profile. The upload
// route's error text repeats the list and has to change with it.
const std::vector<std::string>& sync_types() {
    static const std::vector<std::string> list = {"items",     "stock_snapshot", "sales_history", "purchase_history",
                                                  "suppliers", "customers",      "doctors",       "outstanding"};
    return list;
}

void register_sync(Router& router, Store& store, Clock clock, ImportDesk desk) {
    // The profiles, last syncs and tokens are gathered in one `store.read` for the caller's own
    // company. The software filter applies to the profiles and syncs; tokens belong to no program,
    // so all of the company's are listed.
    router.get("/samarth/status", Access::rights(kSyncers), [&store](Call& c) {
        const std::string program = program_param(c.req);
        return store.read([&](Db& db) {
            const int64_t company = c.user().company_id;
            return json{{"data",
                         {{"software", program},
                          {"profiles", import_profiles(db, company, "", program)},
                          {"last_syncs", last_syncs(db, company, program)},
                          {"tokens", token_list(db, company)},
                          {"inbox_path", ""}}}};
        });
    });

    router.post("/samarth/tokens", Access::rights(kSyncers), [&store, clock](Call& c) {
        const json body = c.body();
        // A missing name or one that is not a string becomes empty and gets the "required" answer
        // below, as does a name of spaces alone. The casts in the trimming are needed because
        // `isspace` is undefined for negative char values.
        std::string name = body.contains("name") && body["name"].is_string() ? body["name"].get<std::string>() : std::string();
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.erase(name.begin());
        if (name.empty()) throw invalid("name", "The token name is required.");
        if (name.size() > kSyncNameLimit) throw invalid("name", "The token name may have at most 100 characters.");
        // The token comes from random bytes, so a plain SHA-256 is enough to store it, without the
        // slow hash a chosen password needs. Base64url keeps it to characters that fit in a
        // request header.
        const std::string token = relay_crypto::base64url_encode(crypto::random_bytes(kTokenBytes));
        const std::string now = iso_time(clock());
        // The maker's company, branch and user are fixed in the row here; later uploads take them
        // from it and not from the request.
        const int64_t id = store.write([&](Db& db) {
            db.prepare("INSERT INTO sync_tokens(company_id, branch_id, user_id, name, token_hash, token_hint, created_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)")
                .bind_all({c.user().company_id, c.user().branch_id, c.user().user_id, name, crypto::sha256_hex(token),
                           token.substr(token.size() - 4), now})
                .run();
            return db.last_insert_id();
        });
        c.status = 201;
        return json{{"data", {{"id", id}, {"name", name}, {"token", token}, {"token_hint", token.substr(token.size() - 4)}}}};
    });

    router.del("/samarth/tokens/(\\d+)", Access::rights(kSyncers), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const std::string now = iso_time(clock());
        store.write([&](Db& db) {
            // The company is part of the search, so another company's token id gets the same 404
            // as one that does not exist.
            auto s = db.prepare("SELECT revoked_at FROM sync_tokens WHERE company_id = ? AND id = ?");
            s.bind(1, c.user().company_id).bind(2, id);
            if (!s.step()) throw ApiError(404, "Not found.");
            // COALESCE keeps the first time of revocation: a token revoked on Monday and again on
            // Tuesday still shows Monday, and the second call succeeds as well.
            db.prepare("UPDATE sync_tokens SET revoked_at = COALESCE(revoked_at, ?) WHERE id = ?").bind(1, now).bind(2, id).run();
        });
        return json{{"message", "Token revoked."}};
    });

    // Open to the router, so the handler does its own check. The token is settled before the form
    // is looked at, and a caller without a valid one learns nothing about the fields.
    router.post("/samarth/upload", Access::open(), [&store, clock, desk](Call& c) {
        // A session's bearer token is no key to this door, and a sync token opens no other.
        const std::string token = c.req.get_header_value("X-Sync-Token");
        if (token.empty() || c.req.has_header("Authorization")) throw ApiError(401, "A valid sync token is required.");
        const auto uploader = store.read([&](Db& db) { return find_uploader(db, token); });
        if (!uploader) throw ApiError(401, "A valid sync token is required.");

        if (!c.req.is_multipart_form_data()) throw invalid("file", "Send the file as a multipart form.");
        const std::string program = sync_form_text(c.req, "software");
        if (!listed(sync_programs(), program)) throw invalid("software", "The software must be one of samarth, eco_green, marg, medivision.");
        const std::string type = sync_form_text(c.req, "type");
        if (!listed(sync_types(), type))
            throw invalid("type", "The type must be one of items, stock_snapshot, sales_history, purchase_history, suppliers, "
                                  "customers, doctors, outstanding.");
        if (!c.req.has_file("file") || c.req.get_file_value("file").content.empty()) throw invalid("file", "Choose a file to import.");

        const Principal& who = uploader->who;
        struct Profile {
            int64_t id = 0;
            bool auto_commit = false, apply_updates = false;
        };
        // The use of the token is recorded in this transaction, before the import starts, so
        // `last_used_at` moves even when the import then fails.
        const auto profile = store.write([&](Db& db) {
            db.prepare("UPDATE sync_tokens SET last_used_at = ? WHERE token_hash = ?").bind(1, iso_time(clock())).bind(2, crypto::sha256_hex(token)).run();
            // `last_used_at IS NULL` is 0 for a used profile and 1 for an unused one, so used
            // profiles come first, the latest of them on top, and the highest id decides the rest.
            auto s = db.prepare("SELECT id, options FROM import_profiles WHERE company_id = ? AND type = ? AND source = ? "
                                "ORDER BY last_used_at IS NULL, last_used_at DESC, id DESC LIMIT 1");
            s.bind(1, who.company_id).bind(2, type).bind(3, program);
            Profile p;
            // Without a fitting profile the defaults stand: id 0 and both options off, so the file
            // is uploaded but not committed here.
            if (!s.step()) return p;
            p.id = s.int64(0);
            // With exceptions off, broken JSON gives a discarded value that is not an object, so
            // both options stay false and the upload goes on.
            const json options = json::parse(s.text(1), nullptr, false);
            if (options.is_object()) {
                // Only a real JSON `true` turns an option on; 1, "true" or a missing key leave it
                // off.
                p.auto_commit = options.value("auto_commit", json(false)) == json(true);
                p.apply_updates = options.value("apply_updates", json(false)) == json(true);
            }
            return p;
        });

        const auto& file = c.req.get_file_value("file");
        ImportUpload u;
        u.type = type;
        u.source = program;
        u.file_name = file.filename;
        u.content = file.content;
        if (profile.id) u.profile_id = profile.id;
        u.trigger = "uploader: " + uploader->token_name;
        // The upload always comes first. It is committed at once only if the profile asks for it
        // and the job reached `preview`; with any other status the upload's own answer is
        // returned. After a commit, its result replaces `data`.
        json out = desk.upload(who, u);
        if (profile.auto_commit && out["data"].value("status", "") == "preview")
            out["data"] = desk.commit(who, out["data"]["id"].get<int64_t>(), profile.apply_updates);
        c.status = 201;
        return out;
    });
}

// The UNIQUE hash means that setting `last_used_at` by hash touches one row at most. The index on
// company and id serves `token_list`, which filters by company and sorts by id.
std::vector<Migration> sync_migrations() {
    return {{4961, "daily-sync uploader tokens", R"sql(
CREATE TABLE sync_tokens (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL,
  branch_id INTEGER,
  user_id INTEGER NOT NULL,
  name TEXT NOT NULL,
  token_hash TEXT NOT NULL UNIQUE,
  token_hint TEXT NOT NULL,
  created_at TEXT NOT NULL,
  last_used_at TEXT,
  revoked_at TEXT
);
CREATE INDEX sync_tokens_company ON sync_tokens(company_id, id);
)sql"}};
}

}  // namespace devserver
