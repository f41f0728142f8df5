// Sync keys with which shop servers send their backups to the platform, and the backups
// received with them. A key is shown once and kept only as its SHA-256 and last characters.
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "collections.h"
#include "crypto.h"
#include "rules/admin_backups.h"
#include "rules/audit.h"
#include "rules/documents.h"
#include "rules/input_checks.h"

namespace devserver {

namespace fs = std::filesystem;

namespace {

const char* const kKeyType = "App\\Models\\CloudSyncKey";
const char* const kReceivedType = "App\\Models\\CloudReceivedBackup";
const char* const kKeyPrefix = "qvsk_";
const char* const kDefaultKeyName = "Shop server";
constexpr size_t kMostNameChars = 100;
constexpr size_t kMostSourceChars = 100;
// This limit counts bytes, while the two above it count characters through utf8_chars, so the
// three cannot be compared directly.
constexpr size_t kMostFilenameBytes = 200;
// The received list has no paging. Rows older than the newest 500 that match the filter stay in
// the table and can still be downloaded by id, but the list does not show them.
constexpr int kListedReceived = 500;

json admin_cloud_backups_text_or_null(const Stmt& s, int col) { return s.is_null(col) ? json(nullptr) : json(s.text(col)); }

// The columns are read by position in key_row, so a new one belongs at the end or the indexes
// there must move with it. The hash is left out, which keeps it out of the answers. Callers append
// their own WHERE, and the LEFT JOIN keeps a key whose company row is missing.
const char* const kKeyColumns =
    "SELECT k.id, k.company_id, c.name, k.name, k.key_hint, k.last_used_at, k.created_at "
    "FROM cloud_sync_keys k LEFT JOIN companies c ON c.id = k.company_id";

json key_row(const Stmt& s) {
    return {{"id", s.int64(0)},
            {"company_id", s.int64(1)},
            {"company", {{"name", admin_cloud_backups_text_or_null(s, 2)}}},
            {"name", s.text(3)},
            {"key_hint", s.text(4)},
            {"last_used_at", admin_cloud_backups_text_or_null(s, 5)},
            {"created_at", s.text(6)}};
}

// Positions follow the SELECT in the received list route. The name on disk and the checksum are
// not part of the row, so the console sees only the sender's name for the file.
json received_row(const Stmt& s) {
    return {{"id", s.int64(0)},
            {"created_at", s.text(1)},
            {"company_id", s.int64(2)},
            {"company", {{"name", admin_cloud_backups_text_or_null(s, 3)}}},
            {"filename", s.text(4)},
            {"source", admin_cloud_backups_text_or_null(s, 5)},
            {"size", s.int64(6)}};
}

// The sender's file name as a plain base name for display: no folders, no control
// characters or quotes, at most 200 bytes (whole UTF-8 characters).
std::string display_filename(const std::string& sent) {
    std::string name = sent;
    // Both separators count, because the sender may run on Windows: "C:\Backups\shop.zip" becomes
    // "shop.zip". A name that ends in a separator becomes empty here and falls through to "backup"
    // at the end.
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
    std::string out;
    // The byte must be unsigned. As a signed char, the bytes of a non-ASCII UTF-8 character would
    // be negative, fail the 0x20 test and be dropped.
    for (unsigned char ch : name)
        if (ch >= 0x20 && ch != 0x7F && ch != '"') out += static_cast<char>(ch);
    out = trim_blanks(out);
    if (out.size() > kMostFilenameBytes) {
        // Steps back while the first byte to be dropped is a UTF-8 continuation byte, so a
        // character is removed whole. With 199 ASCII bytes and then a three-byte character, the
        // size is 202: byte 200 is a continuation byte, byte 199 is the lead byte, and the name is
        // cut to 199 bytes.
        size_t cut = kMostFilenameBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    // Checked last, because the steps above can empty a name that had text, for example one made
    // only of quotes.
    if (out.empty() || out == "." || out == "..") return "backup";
    return out;
}

// Compares the text of the address, not a parsed one: IPv6 loopback, the IPv4 range starting with
// 127., and the same range in its IPv4-mapped form. A host name such as "localhost" does not
// match.
bool loopback(const std::string& address) {
    return address == "::1" || address.rfind("127.", 0) == 0 || address.rfind("::ffff:127.", 0) == 0;
}

// The text of a multipart field, if sent.
std::optional<std::string> form_text(const httplib::Request& req, const char* name) {
    // Tells a field that was not sent (nullopt) from one sent empty (an empty string). The caller
    // below folds the two together after trimming.
    if (!req.has_file(name)) return std::nullopt;
    return req.get_file_value(name).content;
}

// The request's company_id filter (0: every company).
int64_t company_filter(const Call& c) { return int_param(c.req, "company_id", 0, 1, INT64_MAX); }

// Gives an empty string for an unknown company, so an audit description can still be built.
std::string company_name(Db& db, int64_t id) {
    auto s = db.prepare("SELECT name FROM companies WHERE id = ?");
    s.bind(1, id);
    return s.step() ? s.text(0) : std::string();
}

// Writes `bytes` to a new file, whole under a temporary name first; 0600.
void write_private(const fs::path& file, const std::string& bytes) {
    // The temporary file sits in the same folder as the target, so the rename stays within one
    // file system and the final name appears only once the content has been written. A leftover
    // .part of the same name is truncated and reused.
    const fs::path part = file.string() + ".part";
    try {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + part.string());
        // Done while the file is still empty, so the backup's bytes go into a file that only the
        // owner can read.
        fs::permissions(part, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The stream buffers its output, so a full disk may show only at the flush. Without this
        // check a short file could be renamed into place as if it were whole.
        if (!out.flush()) throw std::runtime_error("cannot write " + part.string());
        out.close();
        fs::rename(part, file);
    } catch (...) {
        // The error_code overload does not throw, so the caller gets the original exception and
        // not one from the clean-up. The stream is already closed here, since leaving the try
        // block destroyed it.
        std::error_code ignored;
        fs::remove(part, ignored);
        throw;
    }
}

int64_t insert_key(Db& db, int64_t company, const std::string& name, const std::string& key, std::optional<int64_t> by,
                   const std::string& at) {
    // Takes the plain key but stores only its hash and its last four characters. The key must have
    // at least four characters, or the subtraction for the hint would wrap around; keys from
    // new_sync_key are far longer. An empty `by` stores NULL as the creator, as the seeded key
    // does.
    db.prepare("INSERT INTO cloud_sync_keys(company_id, name, key_hash, key_hint, created_by, created_at) VALUES (?, ?, ?, ?, ?, ?)")
        .bind(1, company)
        .bind(2, name)
        .bind(3, crypto::sha256_hex(key))
        .bind(4, key.substr(key.size() - 4))
        .bind(5, by ? SqlValue(*by) : SqlValue(nullptr))
        .bind(6, at)
        .run();
    return db.last_insert_id();
}

}  // namespace

std::string new_sync_key() {
    // 32 random bytes are 256 bits, which take 52 base32 characters at five bits each.
    // Lower-casing is part of the key's identity: the hash covers the exact text, so the same key
    // typed in capitals is not found.
    std::string text = crypto::base32_encode(crypto::random_bytes(32), false);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return kKeyPrefix + text;
}

std::vector<Migration> admin_backups_migrations() {
    // Two columns have similar names: file_name is the name on this server's disk, filename is the
    // sender's name for display. Keys are revoked through revoked_at and not deleted, which keeps
    // the key_id of earlier backups pointing at a row. The UNIQUE hash means that a lookup finds
    // at most one key.
    return {{3291, "cloud sync keys and the backups received with them", R"sql(
CREATE TABLE cloud_sync_keys (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  name TEXT NOT NULL,
  key_hash TEXT NOT NULL UNIQUE,
  key_hint TEXT NOT NULL,
  created_by INTEGER,
  created_at TEXT NOT NULL,
  last_used_at TEXT,
  revoked_at TEXT
);
CREATE INDEX cloud_sync_keys_by_company ON cloud_sync_keys(company_id);
CREATE TABLE cloud_received_backups (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  key_id INTEGER REFERENCES cloud_sync_keys(id),
  file_name TEXT NOT NULL,
  filename TEXT NOT NULL,
  source TEXT,
  size INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX cloud_received_backups_by_company ON cloud_received_backups(company_id);
)sql"}};
}

void register_cloud_backups(AdminRoutes& admin, Router& router, Store& store, const AdminBackupsConfig& config) {
    // The handlers run long after this function has returned, so they share a copy of the
    // configuration and do not refer to the caller's. The store is captured by reference and must
    // outlive the routes.
    auto cfg = std::make_shared<const AdminBackupsConfig>(config);
    const Clock clock = config.clock;

    admin.add("GET", "/admin/cloud-backups/keys", "cloud-backups.view", [&store](Call& c) {
        const int64_t company = company_filter(c);
        return store.read([&](Db& db) {
            // The filter is bound twice: 0 makes the first half true and lets every company
            // through, any other value leaves the comparison to decide. Revoked keys are left out.
            auto s = db.prepare(std::string(kKeyColumns) + " WHERE k.revoked_at IS NULL AND (? = 0 OR k.company_id = ?) ORDER BY k.id DESC");
            s.bind(1, company).bind(2, company);
            json rows = json::array();
            while (s.step()) rows.push_back(key_row(s));
            return json{{"data", rows}};
        });
    });

    admin.add("POST", "/admin/cloud-backups/keys", "cloud-backups.manage", [&store, clock](Call& c) {
        // Errors are gathered by field and thrown together inside the write, so the console can
        // mark all the wrong fields at once. Whether the shop exists is checked there too, in the
        // same write as the insert.
        const json body = c.body();
        json errors = json::object();
        int64_t company = 0;
        if (auto it = body.find("company_id"); it == body.end() || it->is_null())
            errors["company_id"].push_back("Choose the shop.");
        else if (!it->is_number_integer() || it->get<int64_t>() < 1)
            errors["company_id"].push_back("The shop is not known.");
        else
            company = it->get<int64_t>();
        std::string name;
        if (auto it = body.find("name"); it != body.end() && !it->is_null() && !it->is_string())
            errors["name"].push_back("The key name must be text.");
        else if (it != body.end() && it->is_string())
            name = trim_blanks(it->get<std::string>());
        // A missing, null or blank name gets the default. A name of the wrong type gets it too,
        // but its error is already noted and stops the request before the insert.
        if (name.empty()) name = kDefaultKeyName;
        if (utf8_chars(name) > kMostNameChars) errors["name"].push_back("The key name may not be greater than 100 characters.");
        const std::string key = new_sync_key();
        const int64_t now = clock();
        return store.write([&](Db& db) {
            if (company > 0) {
                // Skipped when the id was missing or malformed, so that company_id does not
                // collect a second message. A deleted shop is answered like one that does not
                // exist.
                auto co = db.prepare("SELECT deleted_at FROM companies WHERE id = ?");
                co.bind(1, company);
                if (!co.step() || !co.is_null(0)) errors["company_id"].push_back("The shop is not known.");
            }
            if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
            const int64_t id = insert_key(db, company, name, key, c.user().user_id, iso_time(now));
            AuditEvent e = platform_event_for(c, "sync_key_created", kKeyType, id);
            e.description = "Cloud sync key #" + std::to_string(id) + " for " + company_name(db, company);
            // Only the company and the key's name go into the audit entry. The key itself must
            // stay out of it, since the entry outlives this answer.
            e.new_values = {{"company_id", company}, {"name", name}};
            audit(db, e, clock);
            // Reads the new row back through the same columns as the list, so that both answers
            // have the same shape.
            auto s = db.prepare(std::string(kKeyColumns) + " WHERE k.id = ?");
            s.bind(1, id);
            s.step();
            c.status = 201;
            // The only answer that carries the plain key. It cannot be rebuilt from the stored
            // hash, so a lost key has to be replaced by a new one.
            return json{{"message", "Sync key created"}, {"key", key}, {"data", key_row(s)}};
        });
    });

    admin.add("DELETE", "/admin/cloud-backups/keys/(\\d+)", "cloud-backups.manage", [&store, clock](Call& c) {
        const int64_t id = c.id();
        const int64_t now = clock();
        return store.write([&](Db& db) {
            // A key that is already revoked counts as not found. A repeated request therefore gets
            // 404, keeps the first revocation time and writes no second audit entry.
            auto s = db.prepare("SELECT company_id, name FROM cloud_sync_keys WHERE id = ? AND revoked_at IS NULL");
            s.bind(1, id);
            if (!s.step()) throw ApiError(404, "Sync key not found.");
            const int64_t company = s.int64(0);
            db.prepare("UPDATE cloud_sync_keys SET revoked_at = ? WHERE id = ?").bind(1, iso_time(now)).bind(2, id).run();
            AuditEvent e = platform_event_for(c, "sync_key_revoked", kKeyType, id);
            e.description = "Cloud sync key #" + std::to_string(id) + " of " + company_name(db, company) + " revoked";
            // The key's name is read from the SELECT's current row after the UPDATE, so `s` must
            // not be stepped again before this point.
            e.new_values = {{"company_id", company}, {"name", s.text(1)}};
            audit(db, e, clock);
            return json{{"message", "Sync key revoked."}, {"data", {{"id", id}, {"revoked_at", iso_time(now)}}}};
        });
    });

    admin.add("GET", "/admin/cloud-backups/received", "cloud-backups.view", [&store](Call& c) {
        const int64_t company = company_filter(c);
        return store.read([&](Db& db) {
            auto s = db.prepare(
                "SELECT r.id, r.created_at, r.company_id, c.name, r.filename, r.source, r.size FROM cloud_received_backups r "
                "LEFT JOIN companies c ON c.id = r.company_id WHERE (? = 0 OR r.company_id = ?) ORDER BY r.id DESC LIMIT ?");
            s.bind(1, company).bind(2, company).bind(3, int64_t{kListedReceived});
            json rows = json::array();
            while (s.step()) rows.push_back(received_row(s));
            return json{{"data", rows}};
        });
    });

    // A whole shop's data: only with the manage ability, and every download is audited.
    admin.add("GET", "/admin/cloud-backups/received/(\\d+)/download", "cloud-backups.manage", [&store, cfg](Call& c) {
        const int64_t id = c.id();
        struct Found {
            std::string file_name, filename, sha256;
            int64_t size, company;
        };
        // Copies what is needed out of the statement, which lives only inside the read. The
        // members are not in column order: the three strings come first, so sha256 is column 4
        // while size and company are columns 2 and 3.
        const Found f = store.read([&](Db& db) {
            auto s = db.prepare("SELECT file_name, filename, size, company_id, sha256 FROM cloud_received_backups WHERE id = ?");
            s.bind(1, id);
            if (!s.step()) throw ApiError(404, "Backup not found.");
            return Found{s.text(0), s.text(1), s.text(4), s.int64(2), s.int64(3)};
        });
        // Stored names are the server's own; anything else is not a file of this folder.
        if (f.file_name.empty() || f.file_name.find_first_of("/\\") != std::string::npos || f.file_name[0] == '.')
            throw ApiError(404, "This backup file is no longer kept.");
        const fs::path file = fs::path(cfg->received_dir) / f.file_name;
        // The file is opened and measured before the audit entry is written, so a file that is
        // gone gives 404 without recording a download. The shared pointer keeps the stream open
        // for the content provider, which runs after this handler has returned.
        auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
        std::error_code ec;
        // The length announced to the client is the one on disk, while the audit entry holds the
        // size stored on receipt.
        const auto size = fs::file_size(file, ec);
        if (!*in || ec) throw ApiError(404, "This backup file is no longer kept.");
        // Recorded before the first byte is sent, so a download that the client breaks off is
        // audited as well.
        store.write([&](Db& db) {
            AuditEvent e = platform_event_for(c, "received_backup_downloaded", kReceivedType, id);
            e.description = "Received backup #" + std::to_string(id) + " of " + company_name(db, f.company) + " downloaded";
            e.new_values = {{"company_id", f.company}, {"size", f.size}, {"sha256", f.sha256}};
            audit(db, e, cfg->clock);
        });
        c.res.set_header("Content-Disposition", content_disposition(f.filename, false));
        c.res.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
                                   [in](size_t offset, size_t length, httplib::DataSink& sink) {
                                       // Sends at most 64 KiB per call, and the library calls
                                       // again with the next offset. A file of 150000 bytes goes
                                       // out as 65536, 65536 and 18928 bytes, without being held
                                       // in memory whole.
                                       std::vector<char> buffer(std::min<size_t>(length, 1 << 16));
                                       in->seekg(static_cast<std::streamoff>(offset));
                                       in->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                                       const auto got = static_cast<size_t>(in->gcount());
                                       // Nothing could be read although bytes are still owed, for
                                       // example because the file was shortened meanwhile.
                                       // Returning false ends the transfer instead of asking for
                                       // the same offset again.
                                       if (got == 0) return false;
                                       return sink.write(buffer.data(), got);
                                   });
        c.raw = true;
        return json();
    });

    // The shop servers' side: no sign-in, the sync key instead.
    router.post("/cloud-backups/receive", Access::open(), [&store, cfg](Call& c) {
        // Without a configured peer function the socket's own address counts, so a direct
        // connection from another machine ends in 403. This comes before the key is looked at.
        const std::string peer = cfg->peer ? cfg->peer(c.req) : c.req.remote_addr;
        if (!loopback(peer)) throw ApiError(403, "HTTPS required");
        const std::string key = trim_blanks(c.header("X-Sync-Key"));
        struct Key {
            int64_t id = 0, company = 0;
        };
        std::optional<Key> found;
        if (!key.empty())
            found = store.read([&](Db& db) -> std::optional<Key> {
                // The key is found by its hash, as the plain text is not stored. Unknown key,
                // revoked key and deleted shop all give the same 401, so the answer does not tell
                // them apart.
                auto s = db.prepare("SELECT k.id, k.company_id FROM cloud_sync_keys k JOIN companies c ON c.id = k.company_id "
                                    "WHERE k.key_hash = ? AND k.revoked_at IS NULL AND c.deleted_at IS NULL");
                s.bind(1, crypto::sha256_hex(key));
                if (!s.step()) return std::nullopt;
                return Key{s.int64(0), s.int64(1)};
            });
        if (!found) throw ApiError(401, "A valid sync key is required.");
        if (!c.req.is_multipart_form_data() || !c.req.has_file("file") || c.req.get_file_value("file").content.empty())
            throw invalid("file", "Send the backup as the file field.");
        // `bytes` refers into `part`, and the const reference keeps that part alive to the end of
        // the handler even if the call returns it by value.
        const auto& part = c.req.get_file_value("file");
        const std::string& bytes = part.content;
        // The limit is in bytes and a backup of exactly that size is accepted. The message shows
        // whole megabytes, rounded down.
        if (static_cast<int64_t>(bytes.size()) > cfg->receive_limit)
            throw ApiError(413, "The backup is larger than " + std::to_string(cfg->receive_limit / (1024 * 1024)) + " MB.");
        std::optional<std::string> source = form_text(c.req, "source");
        if (source) {
            source = trim_blanks(*source);
            // A source of blanks only is treated as not sent and stored as NULL.
            if (source->empty()) source.reset();
            else if (utf8_chars(*source) > kMostSourceChars) throw invalid("source", "The source may not be greater than 100 characters.");
        }
        const Clock& clock = cfg->clock;
        const int64_t now = clock();
        const fs::path folder = cfg->received_dir;
        fs::create_directories(folder);
        // Nothing the sender supplies enters the name on disk; the sender's own name is only kept
        // for display. The random part keeps two backups of one shop apart, and the form passes
        // the check in the download route.
        const std::string file_name = "received-" + std::to_string(found->company) + "-" + crypto::random_hex(16) + ".bin";
        // The file comes before its row. If the process stops in between, a file without a row is
        // left over, not a listed backup without a file.
        write_private(folder / file_name, bytes);
        const std::string sha = crypto::sha256_hex(bytes);
        // Starts only after write_private, which clears up its own temporary file when it fails.
        // From here on the finished file exists, and the handler below must remove it if the row
        // cannot be stored.
        try {
            const int64_t id = store.write([&](Db& db) {
                db.prepare("INSERT INTO cloud_received_backups(company_id, key_id, file_name, filename, source, size, sha256, created_at) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
                    .bind(1, found->company)
                    .bind(2, found->id)
                    .bind(3, file_name)
                    .bind(4, display_filename(part.filename))
                    .bind(5, source ? SqlValue(*source) : SqlValue(nullptr))
                    .bind(6, static_cast<int64_t>(bytes.size()))
                    .bind(7, sha)
                    .bind(8, iso_time(now))
                    .run();
                const int64_t row = db.last_insert_id();
                // The key counts as used only when a backup is stored; refused requests leave the
                // time unchanged. It gets the same moment as the backup's created_at.
                db.prepare("UPDATE cloud_sync_keys SET last_used_at = ? WHERE id = ?").bind(1, iso_time(now)).bind(2, found->id).run();
                return row;
            });
            c.status = 201;
            return json{{"message", "Backup received."},
                        {"data", {{"id", id}, {"size", static_cast<int64_t>(bytes.size())}, {"sha256", sha}}}};
        } catch (...) {
            std::error_code ignored;
            fs::remove(folder / file_name, ignored);
            throw;
        }
    });
}

std::vector<std::string> received_backup_files(Db& db, const std::string& received_dir, int64_t company) {
    // Only builds paths and does not look at the disk, so a path may name a file that is already
    // gone. The names come from the table, so call this before the company's rows are deleted.
    std::vector<std::string> paths;
    auto s = db.prepare("SELECT file_name FROM cloud_received_backups WHERE company_id = ?");
    s.bind(1, company);
    while (s.step())
        // Names are made by this server; one that is not a plain name is never followed.
        if (const std::string name = s.text(0); !name.empty() && fs::path(name).filename() == name && name != ".." && name != ".")
            paths.push_back((fs::path(received_dir) / name).string());
    return paths;
}

void seed_cloud_backups(Store& store, const std::string& received_dir, const Clock& clock) {
    const int64_t now = clock();
    const std::string bytes = "Quillmere demo shop backup (seeded sample, not a real backup)\n";
    // A fixed name: the 1 in it does not follow the demo company's id, which is looked up below.
    const std::string file_name = "received-1-seed.bin";
    const bool added = store.write([&](Db& db) {
        // Any key at all, even a revoked one, stops the seeding, so it adds its rows at most once
        // to a database and leaves one in real use alone. A database without a demo company is
        // left unchanged as well.
        auto any = db.prepare("SELECT 1 FROM cloud_sync_keys");
        if (any.step()) return false;
        auto demo = db.prepare("SELECT id FROM companies WHERE lower(code) = 'demo'");
        if (!demo.step()) return false;
        const int64_t company = demo.int64(0);
        // A key nobody knows: only its hash and hint are kept, as for every key.
        const int64_t key = insert_key(db, company, "Counter PC", new_sync_key(), std::nullopt, iso_time(now - 7 * 86400));
        // 86400 seconds are a day: the key is a week old and was last used yesterday, at the same
        // moment as the sample backup below.
        db.prepare("UPDATE cloud_sync_keys SET last_used_at = ? WHERE id = ?").bind(1, iso_time(now - 86400)).bind(2, key).run();
        db.prepare("INSERT INTO cloud_received_backups(company_id, key_id, file_name, filename, source, size, sha256, created_at) "
                   "VALUES (?, ?, ?, 'demo-shop-sample-backup.txt', 'Counter PC', ?, ?, ?)")
            .bind(1, company)
            .bind(2, key)
            .bind(3, file_name)
            .bind(4, static_cast<int64_t>(bytes.size()))
            .bind(5, crypto::sha256_hex(bytes))
            .bind(6, iso_time(now - 86400))
            .run();
        return true;
    });
    if (!added) return;
    fs::create_directories(received_dir);
    write_private(fs::path(received_dir) / file_name, bytes);
}

}  // namespace devserver
