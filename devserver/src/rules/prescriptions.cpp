/*
 * Takes in prescriptions with an optional scan, lists and shows them, and sends the scans back as
 * downloads. A prescription and its file are two rows of the records table, tied by the
 * prescription_id in the attachment's body, while the bytes lie in a folder on disk. An upload
 * gathers its form errors first, then in one store write resolves the patient and doctor, puts the
 * file in place, inserts both rows and reads the answer back; a failure on the way removes the
 * file again. The list and the single view share one answer builder, so their rows have the same
 * shape. File types come from the leading bytes, both on arrival and on download.
 */
#include "rules/prescriptions.h"

#include <httplib.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <regex>

#include "collections.h"
#include "crypto.h"
#include "rules/documents.h"

namespace devserver {

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kPrescriptionsWriters = {"sales.create", "patients.view", "masters.manage"};
const std::vector<std::string> kPrescriptionsReaders = {"sales.create", "sales.view", "patients.view", "masters.manage"};
// Narrower than the record readers: sales.create or masters.manage opens the prescriptions but not
// their files.
const std::vector<std::string> kFileReaders = {"sales.view", "patients.view"};
// Fixed width with leading zeros, so two matching dates compare in calendar order as plain
// strings. The follow-up check in the upload and the due filter of the list both rely on that.
const std::regex kPrescriptionsDay("^\\d{4}-\\d{2}-\\d{2}$");
// Must accept what the upload and the demo seed build: random_hex(16) plus one of extension_of's
// four endings. A new file type needs its ending here too, or its downloads answer 404. No path
// separator can match, so a name that passes stays inside the folder it is joined to.
const std::regex kStoredName("^[0-9a-f]{32}\\.(jpg|png|webp|pdf)$");
// Counted in code points, not bytes, so notes in any script get the same length.
constexpr size_t kNotesLimit = 2000;
constexpr const char* kTypeRefused = "Only JPG, PNG, WEBP images or PDF files are allowed.";
constexpr const char* kTooLarge = "File is larger than 10 MB.";

// Falls through to .pdf for whatever is not one of the three images, so call it only with a type
// that sniff_prescription_type can return, never with its empty answer.
std::string extension_of(const std::string& type) {
    if (type == "image/jpeg") return ".jpg";
    if (type == "image/png") return ".png";
    if (type == "image/webp") return ".webp";
    return ".pdf";
}

// Counts the bytes that start a UTF-8 character by skipping continuation bytes (10xxxxxx). The
// rupee sign, E2 82 B9, counts as 1: E2 is counted, 82 and B9 are not.
size_t prescriptions_code_points(const std::string& s) {
    size_t n = 0;
    for (unsigned char ch : s)
        if ((ch & 0xC0) != 0x80) ++n;
    return n;
}

// The pointer leads into the request's own storage, so it must not outlive the request. Null means
// the part was not sent, which the medicines and file checks need to tell apart from an empty
// part.
const httplib::MultipartFormData* part(const httplib::Request& req, const char* name) {
    auto it = req.files.find(name);
    return it == req.files.end() ? nullptr : &it->second;
}

// An absent part and an empty one both come back as "", so callers treat them alike.
std::string field(const httplib::Request& req, const char* name) {
    const auto* p = part(req, name);
    return p ? p->content : std::string();
}

// Text of blanks alone returns early, because the length below needs a first character to count
// from. For "  ab " first is 2 and the last is 3, giving a length of 2.
std::string prescriptions_trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// A record id of the collection given as a form field, or null when the field is absent or
// empty; anything else is refused under the field.
json record_ref(Db& db, const Principal& who, const httplib::Request& req, const char* name, const char* collection,
                json& errors) {
    const std::string text = prescriptions_trimmed(field(req, name));
    if (text.empty()) return nullptr;
    int64_t id = 0;
    // The number must use up the whole text: "12abc" stops at the "a", so p is not at the end and
    // the id is refused. An id too large for int64_t sets ec and is refused as well.
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    bool ok = ec == std::errc() && p == text.data() + text.size() && id > 0;
    if (ok) {
        // Looked up within the user's company, so another company's id gets the same refusal as
        // one that does not exist.
        auto s = db.prepare("SELECT 1 FROM records WHERE collection = ? AND company_id = ? AND id = ?");
        s.bind(1, std::string(collection)).bind(2, who.company_id).bind(3, id);
        ok = s.step();
    }
    if (!ok) {
        std::string label = name;
        // Cuts the last three characters, so the field name has to end in "_id": "patient_id"
        // becomes "patient" in the message.
        label.resize(label.size() - 3);  // "_id"
        errors[name].push_back("The selected " + label + " is invalid.");
        return nullptr;
    }
    return id;
}

// {name} (and the phone of a patient) of a related record, or null.
json related(Db& db, const Principal& who, const json& id, const char* collection, bool phone) {
    // A prescription without a patient or doctor holds null here and is answered with null,
    // without a query.
    if (!id.is_number_integer()) return nullptr;
    // The name is read at answer time and not kept in the prescription, so a renamed patient shows
    // the new name on old prescriptions. If the record is gone the result is null, while the
    // answer still carries the bare id.
    auto s = db.prepare("SELECT json_extract(body, '$.name'), json_extract(body, '$.phone') FROM records "
                        "WHERE collection = ? AND company_id = ? AND id = ?");
    s.bind(1, std::string(collection)).bind(2, who.company_id).bind(3, id.get<int64_t>());
    if (!s.step()) return nullptr;
    json out = {{"id", id}, {"name", s.opt_text(0) ? json(s.text(0)) : json(nullptr)}};
    if (phone) out["phone"] = s.opt_text(1) ? json(s.text(1)) : json(nullptr);
    return out;
}

// One stored prescription as the page reads it, or nothing outside the user's company.
std::optional<json> prescription_answer(Db& db, const Principal& who, int64_t id) {
    auto s = db.prepare("SELECT body, created_at, updated_at FROM records WHERE collection = 'prescriptions' "
                        "AND company_id = ? AND id = ?");
    s.bind(1, who.company_id).bind(2, id);
    if (!s.step()) return std::nullopt;
    // Parsing without exceptions gives a discarded value for broken text. Turning anything but an
    // object into {} lets the value() calls below fall back to their defaults, as value() throws
    // on other types.
    json body = json::parse(s.text(0), nullptr, false);
    if (!body.is_object()) body = json::object();
    json out = {{"id", id},
                {"prescription_date", body.value("prescription_date", json())},
                {"patient_id", body.value("patient_id", json())},
                {"doctor_id", body.value("doctor_id", json())},
                {"sale_id", body.value("sale_id", json())},
                {"medicines", body.value("medicines", json::array())},
                {"notes", body.value("notes", json())},
                {"follow_up_date", body.value("follow_up_date", json())},
                {"created_at", s.text(1)},
                {"updated_at", s.text(2)}};
    out["patient"] = related(db, who, out["patient_id"], "patients", true);
    out["doctor"] = related(db, who, out["doctor_id"], "doctors", false);
    // Stays null unless the body holds a whole-number sale_id and that sale is found in the same
    // company; the upload and the demo seed both store null.
    out["sale"] = nullptr;
    if (out["sale_id"].is_number_integer()) {
        auto q = db.prepare("SELECT json_extract(body, '$.invoice_no') FROM records WHERE collection = 'sales' AND company_id = ? AND id = ?");
        q.bind(1, who.company_id).bind(2, out["sale_id"].get<int64_t>());
        if (q.step()) out["sale"] = {{"id", out["sale_id"]}, {"invoice_no", q.opt_text(0) ? json(q.text(0)) : json(nullptr)}};
    }
    // The link is held only in the attachment's body, so the files are found by its
    // prescription_id. The stored_name is left out of the answer; the page needs just the id for
    // the download route.
    json attachments = json::array();
    auto a = db.prepare("SELECT id, body FROM records WHERE collection = 'attachments' AND company_id = ? "
                        "AND json_extract(body, '$.prescription_id') = ? ORDER BY id");
    a.bind(1, who.company_id).bind(2, id);
    while (a.step()) {
        const json file = json::parse(a.text(1), nullptr, false);
        // An attachment whose body cannot be read is left out, so that it does not spoil the whole
        // prescription.
        if (!file.is_object()) continue;
        attachments.push_back({{"id", a.int64(0)},
                               {"original_name", file.value("original_name", json())},
                               {"mime", file.value("mime", json())},
                               {"size", file.value("size", json())}});
    }
    out["attachments"] = attachments;
    return out;
}

json list_prescriptions(Db& db, const Principal& who, const httplib::Request& req, const std::string& today) {
    const int64_t page = int_param(req, "page", 1, 1, 1000000);
    const int64_t per_page = int_param(req, "per_page", 25, 1, 100);
    // The same text serves the count and the page query, so its placeholders are numbered. Each
    // filter pushes its value first and then uses the new size of binds as its number: with both
    // filters on, patient is ?3, due is ?4, limit ?5 and offset ?6; with none, limit is ?3 and
    // offset ?4.
    std::string where = " FROM records r WHERE r.collection = 'prescriptions' AND r.company_id = ?1 AND r.branch_id = ?2";
    std::vector<SqlValue> binds = {who.company_id, who.branch_id};
    // The default of 0 lies below the smallest accepted id and so stands for "no filter".
    const int64_t patient = int_param(req, "patient_id", 0, 1, INT64_MAX);
    if (patient) {
        binds.push_back(patient);
        where += " AND json_extract(r.body, '$.patient_id') = ?" + std::to_string(binds.size());
    }
    const std::string due = req.get_param_value("follow_up_due");
    // An absent parameter reads as "" and passes; like "0" and "false" it leaves the list
    // unfiltered.
    if (due != "" && due != "0" && due != "1" && due != "true" && due != "false") throw invalid("follow_up_due", "Send 1 or 0.");
    if (due == "1" || due == "true") {
        // On 2025-03-10 the bound is 2025-03-13: a follow-up on the 13th is listed, one on the
        // 14th is not, and overdue ones are. Dates compare as text, which works because they are
        // stored as yyyy-mm-dd.
        binds.push_back(add_days(today, 3));
        where += " AND json_extract(r.body, '$.follow_up_date') IS NOT NULL AND json_extract(r.body, '$.follow_up_date') <= ?" +
                 std::to_string(binds.size());
    }
    int64_t total = 0;
    {
        // Has to run before the limit and offset are pushed, since this statement has no
        // placeholders for them.
        auto s = db.prepare("SELECT COUNT(*)" + where);
        s.bind_all(binds);
        if (s.step()) total = s.int64(0);
    }
    binds.push_back(per_page);
    // Page 3 at 25 a page skips 50 rows.
    binds.push_back((page - 1) * per_page);
    // Many prescriptions can share a date; the id as second key gives them a fixed order, so rows
    // do not move between pages.
    auto s = db.prepare("SELECT r.id" + where + " ORDER BY json_extract(r.body, '$.prescription_date') DESC, r.id DESC LIMIT ?" +
                        std::to_string(binds.size() - 1) + " OFFSET ?" + std::to_string(binds.size()));
    s.bind_all(binds);
    // The ids are gathered first and each row is then built by prescription_answer, which runs
    // several queries of its own. The cost grows with per_page, which is why that is kept to 100.
    std::vector<int64_t> ids;
    while (s.step()) ids.push_back(s.int64(0));
    json rows = json::array();
    for (int64_t id : ids)
        if (auto row = prescription_answer(db, who, id)) rows.push_back(*row);
    return page_answer(rows, total, page, per_page);
}

}  // namespace

// A head is compared only when enough bytes are there, so short or empty content simply matches
// nothing. WEBP needs two checks: "RIFF" also opens other formats, and bytes 4 to 7 between the
// two marks hold a size that varies.
std::string sniff_prescription_type(std::string_view c) {
    auto starts = [&](std::string_view head, size_t at = 0) { return c.size() >= at + head.size() && c.substr(at, head.size()) == head; };
    if (starts("\xFF\xD8\xFF")) return "image/jpeg";
    if (starts("\x89PNG")) return "image/png";
    if (starts("RIFF") && starts("WEBP", 8)) return "image/webp";
    if (starts("%PDF-")) return "application/pdf";
    return {};
}

// Works byte by byte; bytes of multi-byte UTF-8 characters are 0x80 or above and pass, apart from
// the C1 pairs. Separators are dropped, not cut at, so "a/b\c.pdf" becomes "abc.pdf".
std::string display_file_name(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(name[i]);
        if (ch < 0x20 || ch == 0x7F || ch == '/' || ch == '\\') continue;
        // C1 controls (U+0080-U+009F) arrive as C2 80-9F.
        if (ch == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(ch));
    }
    if (out.size() > 255) {
        // out[255] is the first byte to go. If it continues a character, the cut moves back to
        // that character's lead byte: one lying on bytes 254 to 256 gives a cut at 254 and is
        // dropped whole.
        size_t cut = 255;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // whole characters only
        out.resize(cut);
    }
    // Trimmed after the cut, because shortening can leave a blank at the end.
    out = prescriptions_trimmed(out);
    return out.empty() ? "prescription" : out;
}

// Judges the declared length alone. With no Content-Length it answers false, and the size check on
// the file in the upload handler still applies. A length that is not a plain number, such as
// "12x", counts as too large. The limit comes to 10,551,296 bytes, and a body of exactly that size
// passes.
bool prescription_upload_too_large(const httplib::Request& req) {
    // Compares the full request path, whereas the routes below are registered without the /api/v1
    // prefix; a change of prefix or route has to be made here as well.
    if (req.method != "POST" || req.path != "/api/v1/prescriptions") return false;
    const std::string length = req.get_header_value("Content-Length");
    if (length.empty()) return false;
    uint64_t n = 0;
    auto [p, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
    return ec != std::errc() || p != length.data() + length.size() || n > kPrescriptionBodyLimit;
}

// The handlers keep a reference to the store, so it must outlive the router; the clock and the
// folder path are copied into them.
void register_prescriptions(Router& router, Store& store, Clock clock, const std::string& data_dir) {
    const fs::path folder = fs::path(data_dir) / "prescriptions";

    router.post("/prescriptions", Access::rights(kPrescriptionsWriters), [&store, clock, folder](Call& c) {
        const httplib::Request& req = c.req;
        if (!req.is_multipart_form_data())
            throw ApiError(422, "Send the prescription as a multipart form.", {}, json{{"file", {"Send the prescription as a multipart form."}}});
        // Collects messages by field so that the sender sees all form errors in one answer. It is
        // not thrown until the patient and doctor have been looked up too, inside the write.
        json errors = json::object();
        auto add = [&](const std::string& f, const std::string& m) { errors[f].push_back(m); };

        const std::string date = prescriptions_trimmed(field(req, "prescription_date"));
        if (date.empty())
            add("prescription_date", "The prescription date field is required.");
        else if (!std::regex_match(date, kPrescriptionsDay))
            add("prescription_date", "The prescription date must be a date (yyyy-mm-dd).");
        const std::string follow = prescriptions_trimmed(field(req, "follow_up_date"));
        // The order of the two dates is checked only when both have the right form, so a bad
        // prescription date does not bring a second, misleading message. The same day is allowed.
        if (!follow.empty() && !std::regex_match(follow, kPrescriptionsDay))
            add("follow_up_date", "The follow-up date must be a date (yyyy-mm-dd).");
        else if (!follow.empty() && std::regex_match(date, kPrescriptionsDay) && follow < date)
            add("follow_up_date", "The follow-up date must be on or after the prescription date.");
        const std::string notes = prescriptions_trimmed(field(req, "notes"));
        if (prescriptions_code_points(notes) > kNotesLimit) add("notes", "The notes may not be longer than 2000 characters.");
        json medicines = json::array();
        if (const auto* m = part(req, "medicines")) {
            // Depth is checked on the raw text before parsing, and this refusal is thrown at once
            // instead of joining the other errors.
            if (nested_deeper_than(m->content)) throw too_deep();
            medicines = json::parse(m->content, nullptr, false);
            // Broken JSON parses to a discarded value, which is not an array and so gets the same
            // message. Each row must be an object with a text name; its other members are stored
            // as sent. When the part is missing, the list stays empty.
            bool ok = medicines.is_array();
            if (ok)
                for (const auto& row : medicines)
                    if (!row.is_object() || !row.value("name", json()).is_string()) ok = false;
            if (!ok) {
                add("medicines", "The medicines must be a list of {name, quantity}.");
                medicines = json::array();
            }
        }
        const auto* file = part(req, "file");
        std::string type;
        if (file) {
            // Size comes first, so an oversized file is not sniffed. In both refusals type stays
            // empty, but the errors stop the upload before extension_of would use it.
            if (file->content.size() > kPrescriptionFileLimit)
                add("file", kTooLarge);
            else if ((type = sniff_prescription_type(file->content)).empty())
                add("file", kTypeRefused);
        }

        const std::string now = iso_time(clock());
        // Declared outside the try so that the catch block can tell whether a file was given a
        // place on disk.
        fs::path stored;
        std::string stored_name;
        try {
            json answer = store.write([&](Db& db) {
                const json patient = record_ref(db, c.user(), req, "patient_id", "patients", errors);
                const json doctor = record_ref(db, c.user(), req, "doctor_id", "doctors", errors);
                // The message of the first field heads the answer and the full set goes along with
                // it. Thrown here, nothing has yet been written to the disk or the table.
                if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
                if (file) {
                    // The sender's name never reaches a path: the stored name is the server's own.
                    fs::create_directories(folder);
                    stored_name = crypto::random_hex(16) + extension_of(type);
                    stored = folder / stored_name;
                    // Written under a second name and renamed once complete, so the final name
                    // never shows a half-written file. Both lie in the same folder, which keeps
                    // the rename a plain change of name.
                    const fs::path part_file = stored.string() + ".part";
                    {
                        // The inner block closes the stream before the rename; Windows refuses to
                        // rename a file that is still open this way.
                        std::ofstream out(part_file, std::ios::binary | std::ios::trunc);
                        out.write(file->content.data(), static_cast<std::streamsize>(file->content.size()));
                        // A full disk may show only when buffered bytes are pushed out, so the
                        // flush is tested, and the exception undoes the upload.
                        if (!out.flush()) throw std::runtime_error("cannot write the prescription file");
                    }
                    fs::rename(part_file, stored);
                }
                json body = {{"patient_id", patient},      {"doctor_id", doctor},         {"sale_id", nullptr},
                             {"prescription_date", date}, {"medicines", medicines},
                             {"notes", notes.empty() ? json(nullptr) : json(notes)},
                             {"follow_up_date", follow.empty() ? json(nullptr) : json(follow)}};
                db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
                           "VALUES ('prescriptions', ?, ?, ?, ?, ?)")
                    .bind(1, c.user().company_id)
                    .bind(2, c.user().branch_id)
                    .bind(3, to_text(body))
                    .bind(4, now)
                    .bind(5, now)
                    .run();
                // Must be read before the attachment is inserted, as that insert changes the last
                // id.
                const int64_t id = db.last_insert_id();
                if (file) {
                    json attachment = {{"prescription_id", id},
                                       {"original_name", display_file_name(file->filename)},
                                       {"mime", type},
                                       {"size", file->content.size()},
                                       {"stored_name", stored_name}};
                    db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
                               "VALUES ('attachments', ?, ?, ?, ?, ?)")
                        .bind(1, c.user().company_id)
                        .bind(2, c.user().branch_id)
                        .bind(3, to_text(attachment))
                        .bind(4, now)
                        .bind(5, now)
                        .run();
                }
                // The row was inserted just above for this same company, so the lookup finds it
                // and the optional can be dereferenced.
                return *prescription_answer(db, c.user(), id);
            });
            c.status = 201;
            return json{{"data", answer}};
        } catch (...) {
            // The error_code form of remove does not throw, so a failed delete cannot replace the
            // error that is being passed on.
            std::error_code ec;
            if (!stored.empty()) fs::remove(stored, ec);  // the record was not kept: neither is its file
            throw;
        }
    });

    router.get("/prescriptions", Access::rights(kPrescriptionsReaders), [&store, clock](Call& c) {
        const std::string today = clock.now().today;
        return store.read([&](Db& db) { return list_prescriptions(db, c.user(), c.req, today); });
    });

    // A stored file goes out as a download of the type its bytes showed on arrival, never
    // to be sniffed or shown in place by the browser.
    router.get("/attachments/(\\d+)/download", Access::rights(kFileReaders), [&store, folder](Call& c) {
        const int64_t id = c.id();
        const json file = store.read([&](Db& db) {
            auto s = db.prepare("SELECT body FROM records WHERE collection = 'attachments' AND id = ? AND company_id = ?");
            s.bind(1, id).bind(2, c.user().company_id);
            // A file of another company answers exactly like one that does not exist.
            if (!s.step()) throw ApiError(404, "Not found.");
            const json body = json::parse(s.text(0), nullptr, false);
            return body.is_object() ? body : json::object();
        });
        const std::string stored_name = file.value("stored_name", json("")).is_string() ? file["stored_name"].get<std::string>() : "";
        if (!std::regex_match(stored_name, kStoredName)) throw ApiError(404, "Not found.");
        std::ifstream in(folder / stored_name, std::ios::binary);
        if (!in) throw ApiError(404, "Not found.");
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Worked out afresh from the bytes just read; the mime in the record is for display only.
        std::string type = sniff_prescription_type(content);
        if (type.empty()) type = "application/octet-stream";
        const std::string name = display_file_name(file.value("original_name", json("")).is_string() ? file["original_name"].get<std::string>() : "");
        c.res.set_header("Content-Disposition", content_disposition(name, false));
        c.res.set_header("X-Content-Type-Options", "nosniff");
        c.res.set_content(std::move(content), type);
        // The body and headers are already set on the response, so the answer is marked raw and
        // the returned json is empty.
        c.raw = true;
        return json();
    });

    router.get("/prescriptions/(\\d+)", Access::rights(kPrescriptionsReaders), [&store](Call& c) {
        const int64_t id = c.id();
        auto row = store.read([&](Db& db) { return prescription_answer(db, c.user(), id); });
        if (!row) throw ApiError(404, "Not found.");
        return json{{"data", *row}};
    });
}

// Every call adds two more prescriptions with new files, as nothing looks for earlier ones.
// Patients, doctors and branches of company 1 should be stored first: the links are null without
// them, and the branch is the lowest id found.
void seed_demo_prescriptions(Store& store, const std::string& data_dir, const Clock& clock) {
    // A 24 by 24 blue square.
    static const char kPng[] = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x18\x00\x00\x00\x18\x08\x02\x00\x00\x00\x6f\x15\xaa\xaf\x00\x00\x00\x1f\x49\x44\x41\x54\x78\xda\x63\x90\xab\x38\x41\x15\xc4\x30\x6a\xd0\xa8\x41\xa3\x06\x8d\x1a\x34\x6a\xd0\xa8\x41\x03\x6f\x10\x00\xe0\x23\x13\xae\x80\xea\x60\x8d\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
    const fs::path folder = fs::path(data_dir) / "prescriptions";
    fs::create_directories(folder);
    const ShopTime at = clock.now();
    const std::string now = iso_time(at.t);
    struct File {
        std::string content, name, type;
    };
    // The length is given explicitly because the image contains zero bytes, at which a plain C
    // string would end; the 1 taken off is the literal's own terminator.
    const File files[] = {{std::string(kPng, sizeof kPng - 1), "rx-scan.png", "image/png"},
                          {text_pdf({"Prescription", "Tab. Amlopin 5 - 1 OD x 30 days", "Dr. demo"}), "rx-letter.pdf", "application/pdf"}};
    store.write([&](Db& db) {
        auto first = [&](const char* collection) -> json {
            auto s = db.prepare("SELECT id FROM records WHERE collection = ? AND company_id = 1 ORDER BY id LIMIT 1");
            s.bind(1, std::string(collection));
            return s.step() ? json(s.int64(0)) : json();
        };
        int n = 0;
        for (const File& f : files) {
            const std::string stored_name = crypto::random_hex(16) + extension_of(f.type);
            // The temporary stream is closed at the end of this statement, so the file is complete
            // before its rows are inserted.
            std::ofstream(folder / stored_name, std::ios::binary).write(f.content.data(), static_cast<std::streamsize>(f.content.size()));
            // The first prescription is 10 days old with a follow-up in 2 days, so it appears
            // under follow_up_due. The second is 20 days old with a follow-up in 20 days, so it
            // does not.
            const json body = {{"patient_id", first("patients")},
                               {"doctor_id", first("doctors")},
                               {"sale_id", nullptr},
                               {"prescription_date", add_days(at.today, -10 * (n + 1))},
                               {"medicines", json::array({{{"name", "Amlopin 5 Tablet"}, {"quantity", 30}, {"dosage", "1 tablet"},
                                                           {"frequency", "Once a day"}, {"duration", "30 days"}}})},
                               {"notes", n == 0 ? json("Review blood pressure\nBring old reports") : json(nullptr)},
                               {"follow_up_date", add_days(at.today, n == 0 ? 2 : 20)}};
            db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) VALUES ('prescriptions', 1, "
                       "(SELECT MIN(id) FROM records WHERE collection = 'branches' AND company_id = 1), ?, ?, ?)")
                .bind_all({to_text(body), now, now})
                .run();
            const int64_t id = db.last_insert_id();
            const json attachment = {{"prescription_id", id}, {"original_name", f.name}, {"mime", f.type}, {"size", f.content.size()},
                                     {"stored_name", stored_name}};
            db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) VALUES ('attachments', 1, "
                       "(SELECT MIN(id) FROM records WHERE collection = 'branches' AND company_id = 1), ?, ?, ?)")
                .bind_all({to_text(attachment), now, now})
                .run();
            ++n;
        }
    });
}

}  // namespace devserver
