// The console's side of the data copies that shop-server installations send for a ticket:
// list, download, return a repaired copy, close, delete with a proof. Copies expire.
#include <httplib.h>

#include <filesystem>
#include <fstream>

#include "collections.h"
#include "crypto.h"
#include "rules/audit.h"
#include "rules/default_masters.h"
#include "rules/support.h"

namespace devserver {

namespace fs = std::filesystem;

namespace {

// Stored with each audit event as the kind of thing it concerns, next to the upload's id. Changing
// the text would split the audit trail of existing uploads in two.
const char* kUploadType = "App\\Models\\SupportUpload";
// The 422 answer of repair, close and delete once the copy's status is `deleted`. An id that never
// existed gets a 404 instead, and so does a download of a deleted copy.
const char* kGone = "This copy was deleted.";

// One upload joined with its company and its stored copy, read fresh in each transaction.
// `has_copy` is false both when no support_copies row exists and when the archive was set to NULL,
// while `copy_sha` outlives the archive, so a proof can still name it.
struct Upload {
    int64_t id = 0;
    std::string uuid, status, company_name, copy_sha;
    int64_t expires_at = 0;
    std::optional<std::string> repaired_path;
    bool has_copy = false;
};

// Both joins are LEFT joins, so an upload whose company or copy row is missing is still found. The
// column order of the SELECT must match the field order of `Upload`, because the result is built
// by position.
std::optional<Upload> find_upload(Db& db, int64_t id) {
    auto s = db.prepare(
        "SELECT u.id, u.uuid, u.status, COALESCE(c.name, ''), k.sha256, u.expires_at, u.repaired_path, "
        "k.archive IS NOT NULL FROM support_uploads u LEFT JOIN companies c ON c.id = u.company_id "
        "LEFT JOIN support_copies k ON k.upload_id = u.id WHERE u.id = ?");
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return Upload{s.int64(0), s.text(1), s.text(2), s.text(3), s.text(4), s.int64(5), s.opt_text(6), s.int64(7) != 0};
}

// Throwing inside a `store.write` callback leaves it before any later statement runs, so callers
// look the upload up first and change rows afterwards.
Upload upload_or_404(Db& db, int64_t id) {
    auto u = find_upload(db, id);
    if (!u) throw ApiError(404, "Not found.");
    return *u;
}

// Only files this area wrote are ever removed.
void remove_repaired(const fs::path& folder, const std::optional<std::string>& path) {
    // The path comes from the database, so it is removed only when its parent is exactly `folder`.
    // The comparison is on the text of the path, which works because the repair route stores
    // `folder / name` with the same absolute folder. An error while removing, such as a file
    // already gone, is ignored.
    if (!path) return;
    const fs::path file(*path);
    if (file.parent_path() != folder) return;
    std::error_code ignored;
    fs::remove(file, ignored);
}

// Forgets a copy's data and its repaired copy; the row stays with its proof. Answers the
// repaired file to remove once the transaction is done.
std::optional<std::string> forget(Db& db, const Upload& u, const std::string& proof) {
    // Only the archive is cleared: the sha256 and size of the copy stay, so the list can still
    // show the size. The path returned below comes from `u`, read before the update, because the
    // column is NULL by then.
    db.prepare("UPDATE support_copies SET archive = NULL WHERE upload_id = ?").bind(1, u.id).run();
    db.prepare("UPDATE support_uploads SET status = 'deleted', deletion_proof = ?, repaired = 0, repaired_path = NULL "
               "WHERE id = ?")
        .bind_all({proof, u.id})
        .run();
    return u.repaired_path;
}

// For example "SHA-256 ab12…", or "SHA-256 -" when no digest is known.
std::string sha_text(const Upload& u) { return "SHA-256 " + (u.copy_sha.empty() ? std::string("-") : u.copy_sha); }

// Copies past their time are deleted; each keeps a proof of it.
void purge_expired(Store& store, const fs::path& folder, int64_t now) {
    // The transaction returns the file paths and the files go only after it, so a rollback never
    // leaves a row pointing at a file already removed. The list and download routes call this
    // first, so an expired copy is neither shown as current nor handed out.
    const auto files = store.write([&](Db& db) {
        std::vector<int64_t> ids;
        // A copy expires at the very moment of `expires_at`: with 1000 stored it is kept at 999
        // and deleted at 1000. Closed and repaired copies expire too, since only `deleted` is left
        // out.
        auto s = db.prepare("SELECT id FROM support_uploads WHERE status <> 'deleted' AND expires_at <= ?");
        // The ids are collected before anything is changed, because `forget` updates the same
        // table this SELECT is stepping through.
        s.bind(1, now);
        while (s.step()) ids.push_back(s.int64(0));
        std::vector<std::optional<std::string>> out;
        for (int64_t id : ids) {
            const Upload u = upload_or_404(db, id);
            out.push_back(forget(db, u, "Deleted on expiry " + iso_time(now) + " · " + sha_text(u)));
        }
        return out;
    });
    for (const auto& f : files) remove_repaired(folder, f);
}

// Reads columns by position, so it must stay in step with the SELECT of the list route. Column 4,
// the company name, decides whether `company` is null, since the LEFT JOIN leaves it NULL when the
// company is missing.
json upload_row(const Stmt& s) {
    auto text_or_null = [&](int col) { return s.is_null(col) ? json(nullptr) : json(s.text(col)); };
    return {{"id", s.int64(0)},
            {"uuid", s.text(1)},
            {"created_at", iso_time(s.int64(2))},
            {"company", s.is_null(4) ? json(nullptr) : json{{"id", s.int64(3)}, {"name", s.text(4)}}},
            {"shop_name", text_or_null(4)},
            {"uploaded_by", text_or_null(5)},
            {"ticket_ref", text_or_null(6)},
            {"reason", s.text(7)},
            {"size", s.int64(8)},
            {"status", s.text(9)},
            {"expires_at", iso_time(s.int64(10))},
            {"deletion_proof", text_or_null(11)},
            {"repaired", s.int64(12) != 0}};
}

std::string staff_text(Db& db, int64_t user_id) {
    auto s = db.prepare("SELECT name, COALESCE(email, '') FROM users WHERE id = ?");
    s.bind(1, user_id);
    if (!s.step()) return "#" + std::to_string(user_id);
    return s.text(1).empty() ? s.text(0) : s.text(0) + " <" + s.text(1) + ">";
}

// Takes the caller's `db`, so the audit row is written in the same transaction as the change it
// describes and neither is kept without the other.
void audit_upload(Db& db, const Call& c, const Upload& u, const std::string& event, json values, const Clock& clock) {
    AuditEvent e = platform_event_for(c, event, kUploadType, u.id);
    e.description = "Support data " + u.uuid + " of " + u.company_name;
    e.new_values = std::move(values);
    audit(db, e, clock);
}

// The bytes of a new file in `folder`, written whole under a temporary name first; 0600.
void support_uploads_write_private(const fs::path& file, const std::string& bytes) {
    const fs::path part = file.string() + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // This one check also covers a failed open or a short write, since the stream keeps its
        // error state. It comes before the rename, so an incomplete file never gets the final
        // name.
        if (!out.flush()) throw std::runtime_error("cannot write " + part.string());
    }
    fs::permissions(part, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    // The temporary file lies in the same folder, so the rename stays on one filesystem and the
    // final name appears with the whole content.
    fs::rename(part, file);
}

}  // namespace

// Builds the archive from the company's records and stores it through the caller's `db`. It does
// nothing when the upload row is missing. The digest and size are taken from the very bytes
// stored, and later proofs and audit rows quote them.
void keep_support_copy(Db& db, int64_t company_id, int64_t upload_id, int64_t user_id, int64_t now) {
    auto s = db.prepare("SELECT uuid FROM support_uploads WHERE id = ?");
    s.bind(1, upload_id);
    if (!s.step()) return;
    const std::string archive = company_records_archive(db, company_id, s.text(0), iso_time(now));
    db.prepare("INSERT INTO support_copies(upload_id, user_id, sha256, size, archive) VALUES (?, ?, ?, ?, ?)")
        .bind_all({upload_id, user_id, crypto::sha256_hex(archive), static_cast<int64_t>(archive.size()), archive})
        .run();
}

void register_support_uploads(AdminRoutes& admin, Store& store, const SupportConfig& config) {
    const Clock clock = config.clock;
    // Made absolute once, so stored paths do not depend on the working directory and
    // `remove_repaired` can compare parents. The handlers copy the folder and clock but hold
    // `store` by reference, so the store must outlive the routes.
    const fs::path folder = fs::absolute(fs::path(config.data_dir) / "support-data");

    admin.add("GET", "/admin/support-uploads", "support-uploads.view", [&store, clock, folder](Call& c) {
        const int64_t page = int_param(c.req, "page", 1, 1, 1000000);
        const int64_t per_page = int_param(c.req, "per_page", 25, 1, 100);
        purge_expired(store, folder, clock());
        return store.read([&](Db& db) {
            auto count = db.prepare("SELECT COUNT(*) FROM support_uploads");
            count.step();
            // The id breaks ties between equal creation times, which keeps rows from moving
            // between pages. Page 3 with 25 rows per page skips 50.
            auto s = db.prepare(
                "SELECT u.id, u.uuid, u.created_at, u.company_id, c.name, w.name, u.ticket_ref, u.reason, "
                "COALESCE(k.size, 0), u.status, u.expires_at, u.deletion_proof, u.repaired FROM support_uploads u "
                "LEFT JOIN companies c ON c.id = u.company_id LEFT JOIN support_copies k ON k.upload_id = u.id "
                "LEFT JOIN users w ON w.id = k.user_id ORDER BY u.created_at DESC, u.id DESC LIMIT ? OFFSET ?");
            s.bind(1, per_page).bind(2, (page - 1) * per_page);
            json rows = json::array();
            while (s.step()) rows.push_back(upload_row(s));
            return page_answer(std::move(rows), count.int64(0), page, per_page);
        });
    });

    // A whole shop's data: only with the manage ability, and every download is audited.
    admin.add("GET", "/admin/support-uploads/(\\d+)/download", "support-uploads.manage", [&store, clock, folder](Call& c) {
        purge_expired(store, folder, clock());
        // A write transaction, although this is a GET: the status change and the audit row are
        // saved together with reading the bytes.
        const auto [uuid, archive] = store.write([&](Db& db) {
            const Upload u = upload_or_404(db, c.id());
            if (u.status == "deleted" || !u.has_copy) throw ApiError(404, "This copy is no longer kept.");
            auto s = db.prepare("SELECT archive, size FROM support_copies WHERE upload_id = ?");
            s.bind(1, u.id);
            s.step();
            std::string bytes = s.text(0);
            // Only `sent` moves on to `downloaded`; a repaired or closed copy keeps its status
            // when it is fetched again.
            db.prepare("UPDATE support_uploads SET status = 'downloaded' WHERE id = ? AND status = 'sent'").bind(1, u.id).run();
            audit_upload(db, c, u, "downloaded", {{"sha256", u.copy_sha}, {"size", s.int64(1)}}, clock);
            return std::make_pair(u.uuid, std::move(bytes));
        });
        // The zip is put on the response directly, so the handler returns an empty json.
        c.res.set_header("Content-Disposition", "attachment; filename=\"support-" + uuid + ".zip\"");
        c.res.set_content(archive, "application/zip");
        c.raw = true;
        return json();
    });

    // The repaired copy is kept as sent, under a name of the server's, and never opened.
    admin.add("POST", "/admin/support-uploads/(\\d+)/repaired", "support-uploads.manage", [&store, clock, folder](Call& c) {
        // An early look, so a missing or deleted copy is refused before a file is written. It does
        // not decide the matter; the check is repeated inside the write transaction.
        const Upload u = store.read([&](Db& db) { return upload_or_404(db, c.id()); });
        if (u.status == "deleted") throw ApiError(422, kGone);
        if (!c.req.is_multipart_form_data() || !c.req.has_file("file") || c.req.get_file_value("file").content.empty())
            throw invalid("file", "Choose the repaired .zip file.");
        const std::string& bytes = c.req.get_file_value("file").content;
        if (static_cast<int64_t>(bytes.size()) > kRepairedCopyLimit)
            throw invalid("file", "The repaired copy may not be larger than 24 MB.");
        // A zip with at least one entry starts with these four bytes. Content shorter than four
        // bytes compares unequal, so it is refused as well.
        if (bytes.compare(0, 4, std::string("PK\x03\x04", 4)) != 0)
            throw invalid("file", "The repaired copy must be a .zip file.");
        fs::create_directories(folder);
        const fs::path file = folder / ("repaired-" + crypto::random_hex(16) + ".zip");
        // The file is written before the row points at it, so a committed `repaired_path` names a
        // file that is already complete.
        support_uploads_write_private(file, bytes);
        const std::string sha = crypto::sha256_hex(bytes);
        std::optional<std::string> previous;
        try {
            previous = store.write([&](Db& db) {
                // Read again, because the copy may have been deleted or repaired anew since the
                // first look. `repaired_path` from this read is the file being replaced.
                const Upload now_u = upload_or_404(db, c.id());
                if (now_u.status == "deleted") throw ApiError(422, kGone);
                db.prepare("UPDATE support_uploads SET repaired = 1, repaired_path = ?, repaired_sha256 = ?, repaired_size = ?, "
                           "status = 'repaired' WHERE id = ?")
                    .bind_all({file.string(), sha, static_cast<int64_t>(bytes.size()), u.id})
                    .run();
                audit_upload(db, c, now_u, "repaired", {{"sha256", sha}, {"size", static_cast<int64_t>(bytes.size())}}, clock);
                return now_u.repaired_path;
            });
        } catch (...) {
            // The row was not changed, so nothing refers to the new file and it is removed before
            // the error goes on.
            remove_repaired(folder, file.string());
            throw;
        }
        // The earlier repaired file goes only after the commit; until then the row may still need
        // it.
        remove_repaired(folder, previous);
        return json{{"message", "Repaired backup available to the shop"},
                    {"data", {{"id", u.id}, {"status", "repaired"}, {"sha256", sha}, {"size", bytes.size()}}}};
    });

    // Closing changes the status alone: the archive and any repaired file stay until deletion or
    // expiry. Closing a closed copy succeeds and is audited again.
    admin.add("POST", "/admin/support-uploads/(\\d+)/close", "support-uploads.manage", [&store, clock](Call& c) {
        return store.write([&](Db& db) {
            const Upload u = upload_or_404(db, c.id());
            if (u.status == "deleted") throw ApiError(422, kGone);
            db.prepare("UPDATE support_uploads SET status = 'closed' WHERE id = ?").bind(1, u.id).run();
            audit_upload(db, c, u, "closed", {{"status", "closed"}}, clock);
            return json{{"message", "Support data closed."}, {"data", {{"id", u.id}, {"status", "closed"}}}};
        });
    });

    admin.add("DELETE", "/admin/support-uploads/(\\d+)", "support-uploads.manage", [&store, clock, folder](Call& c) {
        const int64_t now = clock();
        // Declared outside the transaction so that the answer carries the same text as the row and
        // the audit event.
        std::string proof;
        const auto file = store.write([&](Db& db) {
            const Upload u = upload_or_404(db, c.id());
            if (u.status == "deleted") throw ApiError(422, kGone);
            proof = "Deleted " + iso_time(now) + " by " + staff_text(db, c.user().user_id) + " · " + sha_text(u);
            auto removed = forget(db, u, proof);
            audit_upload(db, c, u, "deleted", {{"deletion_proof", proof}}, clock);
            return removed;
        });
        remove_repaired(folder, file);
        return json{{"message", "Support data deleted."},
                    {"data", {{"id", c.id()}, {"status", "deleted"}, {"deletion_proof", proof}}}};
    });
}

}  // namespace devserver
