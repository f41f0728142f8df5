/*
 * Takes uploaded files through an import job: create_import parses and stores the file and
 * validates its rows, the mapping and row routes correct them, and a commit hands the job to a
 * background worker. The job's status column in the database is the shared state that decides
 * which step is allowed; mapping and row changes stop once a commit has begun or the job is
 * cancelled. Files are parsed before the write that stores their result, so steps that read first
 * and write later check the status again. Routes and the returned ImportDesk use the same
 * functions, so an import started from code follows the same rules as one from a request. Saved
 * column profiles let a later upload reuse a mapping.
 */
#include "rules/imports.h"

#include <httplib.h>

#include <memory>

#include "crypto.h"
#include "imports/engine.h"
#include "imports/jobs.h"
#include "rules/import_bills.h"

namespace devserver {


namespace {

const std::vector<std::string> kImportsImporters = {"imports.manage", "samarth.sync"};
const std::vector<std::string> kImportsStatuses = {"mapping", "preview", "committing", "completed", "failed", "cancelled"};
const std::vector<std::string> kSourceKinds = {"generic", "samarth", "eco_green", "marg", "medivision", "bill"};

// The status in the text comes from the JobHead the caller loaded, so it names the state as it was
// at that load.
ApiError bad_state(const imports::JobHead& job, const std::string& what) {
    return ApiError(422, "This import is " + job.status + ": " + what, "import_state");
}

// Also used for the type stored with an existing job, so a job whose type is absent from the table
// answers 422 instead of leading to a null pointer.
std::shared_ptr<const imports::ImportType> type_or_422(const imports::ImportTypeTable& types, const std::string& key) {
    auto t = types.find(key);
    if (!t) throw invalid("type", "The import type \"" + key + "\" is not available.");
    return t;
}

// Too small or malformed values are refused, but too large ones are lowered to max: per_page=900
// with a max of 100 gives 100, while 0 is an error. The limit of nine digits is tested before
// std::stoll runs, so the conversion cannot overflow.
int64_t page_param(const httplib::Request& req, const char* name, int64_t fallback, int64_t max) {
    const std::string v = req.get_param_value(name);
    if (v.empty()) return fallback;
    if (v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos || std::stoll(v) < 1)
        throw invalid(name, std::string("The ") + name + " must be a whole number from 1.");
    return std::min<int64_t>(std::stoll(v), max);
}

// Both statements must take exactly args in the same order, because the limit and offset are
// appended after them. rows_sql therefore has to end where a LIMIT clause may follow, usually
// after its ORDER BY.
json paged(Db& db, const std::string& count_sql, const std::string& rows_sql, const std::vector<SqlValue>& args, int64_t page,
           int64_t per_page, const std::function<json(Stmt&)>& row) {
    auto c = db.prepare(count_sql);
    c.bind_all(args);
    c.step();
    const int64_t total = c.int64(0);
    auto s = db.prepare(rows_sql + " LIMIT ? OFFSET ?");
    std::vector<SqlValue> all = args;
    all.push_back(per_page);
    all.push_back((page - 1) * per_page);
    s.bind_all(all);
    json data = json::array();
    while (s.step()) data.push_back(row(s));
    // 51 rows at 25 per page give (51 + 24) / 25 = 3 pages. With no rows the division gives 0,
    // which is raised to 1.
    return {{"data", data},
            {"total", total},
            {"current_page", page},
            {"per_page", per_page},
            {"last_page", std::max<int64_t>(1, (total + per_page - 1) / per_page)}};
}

// Options of a request: an object (a JSON text in a form), `header_row` 1-50 or left out.
json checked_options(const json& options) {
    // Null counts as no options and becomes an empty object, so callers can store and search the
    // result without a further test. Members other than header_row and sheet pass through
    // unchecked.
    if (options.is_null()) return json::object();
    if (!options.is_object()) throw invalid("options", "The options must be an object.");
    json out = options;
    if (auto it = out.find("header_row"); it != out.end() && !it->is_null()) {
        if (!it->is_number_integer() || it->get<int64_t>() < 1 || it->get<int64_t>() > 50)
            throw invalid("options.header_row", "The header row must be a whole number from 1 to 50.");
    }
    if (auto it = out.find("sheet"); it != out.end() && !it->is_null() && !it->is_string() && !it->is_number_integer())
        throw invalid("options.sheet", "The sheet must be a name or a number.");
    return out;
}

// A field that was not sent and one sent empty look the same to the caller, which is why
// create_import treats empty text as "not given".
std::string imports_form_text(const httplib::Request& req, const char* name) {
    return req.has_file(name) ? req.get_file_value(name).content : std::string();
}

// For example, "2025-03-07T10:00:00" gives "07/03/2025". Text shorter than ten characters is
// returned unchanged.
std::string imports_day_text(const std::string& iso) {
    // yyyy-mm-dd... -> dd/mm/yyyy
    return iso.size() >= 10 ? iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4) : iso;
}

// Saves under company, type, source and name. A second save under the same name replaces the
// mapping but keeps the known supplier if this job has none: a profile with supplier 7 still has 7
// afterwards. The stored options and creation time are left alone in that case.
void save_profile(Db& db, int64_t company, const imports::JobHead& job, const std::string& name, const json& mapping, const std::string& now) {
    SqlValue supplier = nullptr;
    if (auto it = job.options.find("supplier_id"); it != job.options.end() && it->is_number_integer()) supplier = it->get<int64_t>();
    db.prepare("INSERT INTO import_profiles(company_id, type, source, name, supplier_id, mapping, options, created_at) "
               "VALUES (?, ?, ?, ?, ?, ?, '{}', ?) ON CONFLICT(company_id, type, source, name) DO UPDATE SET "
               "mapping = excluded.mapping, supplier_id = COALESCE(excluded.supplier_id, import_profiles.supplier_id)")
        .bind(1, company)
        .bind(2, job.type)
        .bind(3, job.source)
        .bind(4, name)
        .bind(5, supplier)
        .bind(6, to_text(mapping))
        .bind(7, now)
        .run();
}

// Expects a statement on a row of kProfileColumns and reads it by position; company_id is used for
// the supplier lookup and is not answered. If the supplier record is not found, supplier is null
// although supplier_id still shows the stored number.
json profile_json(Db& db, Stmt& s) {
    json supplier = nullptr;
    if (!s.is_null(5)) {
        auto q = db.prepare("SELECT json_extract(body, '$.name'), json_extract(body, '$.gstin') FROM records "
                            "WHERE collection = 'suppliers' AND company_id = ? AND id = ?");
        q.bind(1, s.int64(1)).bind(2, s.int64(5));
        if (q.step()) supplier = {{"name", q.is_null(0) ? "" : q.text(0)}, {"gstin", q.is_null(1) ? json(nullptr) : json(q.text(1))}};
    }
    // Stored text that does not parse, or is not an object, is answered as an empty object, so one
    // bad profile does not make the whole list fail.
    auto obj = [](const std::string& t) {
        json j = json::parse(t, nullptr, false);
        return j.is_object() ? j : json::object();
    };
    return {{"id", s.int64(0)},
            {"type", s.text(2)},
            {"source", s.text(3)},
            {"name", s.text(4)},
            {"supplier_id", s.is_null(5) ? json(nullptr) : json(s.int64(5))},
            {"supplier", supplier},
            {"mapping", obj(s.text(6))},
            {"options", obj(s.text(7))},
            {"last_used_at", s.is_null(8) ? json(nullptr) : json(s.text(8))}};
}

const char* kProfileColumns = "id, company_id, type, source, name, supplier_id, mapping, options, last_used_at";

}  // namespace

// Checks type, source, options and profile id, then parses the file, all before the write begins.
// Inside the write the order matters: the mapping is settled first, then the job row is inserted
// for its id, then the file is stored, and then validate_job fills the job. The same content
// uploaded twice is allowed and only adds a warning to the answer.
json create_import(Store& store, Clock clock, const imports::ImportTypeTable& types, const Principal& who, const std::string& content,
                   std::string name, const std::string& type_key, std::string source, const json& sent_options,
                   const std::string& profile_text, const std::string& trigger) {
    const auto type = type_or_422(types, type_key);
    // With no source given, the type's first one is taken, so a type must list at least one
    // source.
    if (source.empty()) source = type->sources.front();
    if (std::find(type->sources.begin(), type->sources.end(), source) == type->sources.end())
        throw invalid("source", "The " + type->label + " import does not take the source \"" + source + "\".");
    json options = checked_options(sent_options);
    // Fifteen digits fit in an int64, so the std::stoll calls below cannot overflow. The profile
    // arrives as text because a form sends it that way.
    if (!profile_text.empty() && (profile_text.size() > 15 || profile_text.find_first_not_of("0123456789") != std::string::npos))
        throw invalid("profile_id", "The profile is invalid.");
    // Only the last part of the name is kept, and only as a label: nothing is stored on disk.
    if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
    // The end of the name is kept rather than the start, so the file extension survives the cut.
    if (name.size() > 255) name = name.substr(name.size() - 255);
    const imports::Table table = imports::read_job_file(content, name, options);
    const std::string sha = crypto::sha256_hex(content);
    const ShopTime now = clock.now();
    const std::string now_iso = iso_time(now.t);

    json warning = nullptr;
    const int64_t id = store.write([&](Db& db) {
        // Null means that no mapping has been chosen yet, which differs from an empty object. The
        // test after read_head depends on this difference.
        json mapping = nullptr;
        if (!profile_text.empty()) {
            // The type must match as well as the company, since a mapping for one import type has
            // no meaning for the fields of another.
            auto p = db.prepare("SELECT mapping FROM import_profiles WHERE company_id = ? AND id = ? AND type = ?");
            p.bind(1, who.company_id).bind(2, std::stoll(profile_text)).bind(3, type->key);
            if (!p.step()) throw invalid("profile_id", "The column profile was not found for this import type.");
            mapping = json::parse(p.text(0), nullptr, false);
            if (!mapping.is_object()) mapping = json::object();
            db.prepare("UPDATE import_profiles SET last_used_at = ? WHERE id = ?").bind(1, now_iso).bind(2, std::stoll(profile_text)).run();
        }
        // read_head runs even when a profile was chosen, but what it finds is used only if no
        // profile supplied a mapping. The options are written to the job after this call, so this
        // step must stay ahead of the insert.
        if (type->read_head) {
            json found = type->read_head(db, who, *type, table, options, now_iso);
            if (mapping.is_null() && found.is_object()) mapping = std::move(found);
        }
        // Looks for the oldest job of the company with the same content hash. Cancelled jobs are
        // passed over, so uploading a file again after a cancel gives no warning.
        auto d = db.prepare("SELECT batch_code, created_at FROM import_jobs WHERE company_id = ? AND file_sha256 = ? "
                            "AND status <> 'cancelled' ORDER BY id LIMIT 1");
        d.bind(1, who.company_id).bind(2, sha);
        if (d.step()) warning = "This file was already uploaded on " + imports_day_text(d.text(1)) + " as " + d.text(0) + ".";
        const std::string day = now.today.substr(0, 4) + now.today.substr(5, 2) + now.today.substr(8, 2);
        // The number continues from the day's count: with two jobs on 2025-03-07 the next code is
        // IMP-20250307-3. Cancelled jobs are counted too, as cancelling keeps their row, so their
        // numbers are not given out again. Counting and inserting belong in the same write, or two
        // uploads could take one number.
        auto n = db.prepare("SELECT COUNT(*) FROM import_jobs WHERE company_id = ? AND batch_code LIKE ?");
        n.bind(1, who.company_id).bind(2, "IMP-" + day + "-%");
        n.step();
        const std::string batch = "IMP-" + day + "-" + std::to_string(n.int64(0) + 1);
        db.prepare("INSERT INTO import_jobs(company_id, branch_id, user_id, batch_code, type, source, status, original_name, "
                   "file_sha256, options, created_at, trigger) VALUES (?, ?, ?, ?, ?, ?, 'mapping', ?, ?, ?, ?, ?)")
            .bind(1, who.company_id)
            .bind(2, who.branch_id)
            .bind(3, who.user_id)
            .bind(4, batch)
            .bind(5, type->key)
            .bind(6, source)
            .bind(7, name)
            .bind(8, sha)
            .bind(9, to_text(options))
            .bind(10, now_iso)
            .bind(11, trigger.empty() ? std::string("Upload") : trigger)
            .run();
        const int64_t job = db.last_insert_id();
        // The bytes are kept so that the mapping route can parse the file again with other
        // options, such as a different header row.
        db.prepare("INSERT INTO import_files(job_id, content) VALUES (?, ?)").bind(1, job).bind(2, content).run();
        imports::validate_job(db, *type, who, job, table, mapping);
        return job;
    });
    json out = store.read([&](Db& db) { return json{{"data", imports::job_json(db, id)}}; });
    if (!warning.is_null()) out["warning"] = warning;
    return out;
}

// Moves a job from preview to committing but does not queue it; the caller does that once this
// write is done. The update itself names no company, so load_job must come first to tie the id to
// the caller's company. Its status is also what the error text reports.
void start_commit(Db& db, int64_t company, int64_t id, bool apply_updates) {
    const imports::JobHead head = imports::load_job(db, company, id);
    // One conditional update: of two commits only one finds the job in preview.
    db.prepare("UPDATE import_jobs SET status = 'committing', apply_updates = ? WHERE id = ? AND status = 'preview'")
        .bind(1, int64_t{apply_updates})
        .bind(2, id)
        .run();
    if (db.changes() == 0) throw bad_state(head, "only an import in preview can be committed.");
}

// An empty type or source means no filter on it. The column names come from the fixed pair list,
// and the values are bound in the order their clauses were added.
json import_profiles(Db& db, int64_t company, const std::string& type, const std::string& source) {
    std::string where = " WHERE company_id = ?";
    std::vector<SqlValue> args = {company};
    for (const auto& [f, v] : {std::pair{"type", &type}, std::pair{"source", &source}}) {
        if (v->empty()) continue;
        where += std::string(" AND ") + f + " = ?";
        args.push_back(*v);
    }
    auto s = db.prepare(std::string("SELECT ") + kProfileColumns + " FROM import_profiles" + where + " ORDER BY name, id");
    s.bind_all(args);
    json list = json::array();
    while (s.step()) list.push_back(profile_json(db, s));
    return list;
}

// Sets up the worker, the desk and the routes, and is meant to run once per store at start. The
// type table is moved into a shared constant object that the handlers, the worker and the bulk
// imports all hold. The store is held by reference and must outlive the router and the returned
// desk.
ImportDesk register_imports(Router& router, Store& store, Clock clock, imports::ImportTypeTable types) {
    const auto tp = std::make_shared<const imports::ImportTypeTable>(std::move(types));
    auto worker = std::make_shared<imports::CommitWorker>(store, tp, clock);
    const auto resumed = store.read([](Db& db) {
        std::vector<int64_t> ids;
        auto s = db.prepare("SELECT id FROM import_jobs WHERE status = 'committing' ORDER BY id");
        while (s.step()) ids.push_back(s.int64(0));
        return ids;
    });
    // Jobs still marked committing were not finished before the last stop, so they are queued
    // again, oldest first. This also covers a stop between setting the status and queueing in
    // desk.commit.
    for (int64_t id : resumed) worker->enqueue(id);
    const Access access = Access::rights(kImportsImporters);

    ImportDesk desk;
    // Goes through create_import like the upload route. The optional profile id is turned into
    // text because that function checks and parses it, and an absent one becomes empty text.
    desk.upload = [&store, clock, tp](const Principal& who, const ImportUpload& u) {
        if (u.content.empty()) throw invalid("file", "Choose a file to import.");
        return create_import(store, clock, *tp, who, u.content, u.file_name, u.type, u.source, u.options,
                             u.profile_id ? std::to_string(*u.profile_id) : std::string(), u.trigger);
    };
    // The status is written before the job is queued, so the worker does not meet a job still in
    // preview. If start_commit throws, nothing is queued. The answer is read straight after
    // queueing, so it may show the job before its rows are done.
    desk.commit = [&store, worker](const Principal& who, int64_t id, bool apply) {
        store.write([&](Db& db) { start_commit(db, who.company_id, id, apply); });
        worker->enqueue(id);
        return store.read([&](Db& db) { return imports::job_json(db, id); });
    };

    router.get("/imports/types", access, [tp](Call&) {
        json list = json::array();
        for (const auto& t : tp->all()) list.push_back(imports::type_json(*t));
        return json{{"data", list}};
    });

    // Answers a CSV with the field labels as its only line. The path pattern admits just lowercase
    // letters and underscores, so the key can go into the file name header as it is.
    router.get("/imports/template/([a-z_]+)", access, [tp](Call& c) {
        const std::string key = c.req.matches[1];
        auto type = tp->find(key);
        if (!type) throw ApiError(404, "Not found.");
        std::string line;
        for (const auto& f : type->fields) line += (line.empty() ? "" : ",") + imports::csv_cell(f.label);
        c.res.set_header("Content-Disposition", "attachment; filename=\"" + key + "_template.csv\"");
        c.res.set_content(line + "\r\n", "text/csv; charset=utf-8");
        // The body is already set on the response, so the handler marks it raw and returns an
        // empty json. The report route does the same.
        c.raw = true;
        return json();
    });

    router.post("/imports", access, [&store, clock, tp](Call& c) {
        if (!c.req.is_multipart_form_data()) throw invalid("file", "Send the file as a multipart form.");
        if (!c.req.has_file("file") || c.req.get_file_value("file").content.empty())
            throw invalid("file", "Choose a file to import.");
        const auto& file = c.req.get_file_value("file");
        json options = json::object();
        if (const std::string text = imports_form_text(c.req, "options"); !text.empty()) {
            // The nesting depth is measured on the raw text, before json::parse builds a tree from
            // it.
            if (nested_deeper_than(text)) throw too_deep();
            const json parsed = json::parse(text, nullptr, false);
            // With exceptions turned off, a parse error shows up as a discarded value. A valid
            // text that is not an object gets past this test and is judged by checked_options,
            // which accepts null.
            if (parsed.is_discarded()) throw invalid("options", "The options must be JSON.");
            options = parsed;
        }
        json out = create_import(store, clock, *tp, c.user(), file.content, file.filename, imports_form_text(c.req, "type"),
                                 imports_form_text(c.req, "source"), options, imports_form_text(c.req, "profile_id"));
        c.status = 201;
        return out;
    });

    router.get("/imports", access, [&store](Call& c) {
        const int64_t page = page_param(c.req, "page", 1, 1000000);
        const int64_t per_page = page_param(c.req, "per_page", 25, 100);
        std::string where = " WHERE company_id = ?";
        std::vector<SqlValue> args = {c.user().company_id};
        // The names joined into the SQL come from this fixed list, while the request's values are
        // bound. An unknown status is not an error and simply matches no job.
        for (const char* f : {"type", "source", "status"}) {
            const std::string v = c.req.get_param_value(f);
            if (v.empty()) continue;
            where += std::string(" AND ") + f + " = ?";
            args.push_back(v);
        }
        return store.read([&](Db& db) {
            // The page query fetches ids alone, and job_json then loads each job in the same read,
            // so the list and the single-job route answer the same form.
            return paged(db, "SELECT COUNT(*) FROM import_jobs" + where, "SELECT id FROM import_jobs" + where + " ORDER BY id DESC",
                         args, page, per_page, [&](Stmt& s) { return imports::job_json(db, s.int64(0)); });
        });
    });

    router.get("/imports/(\\d+)", access, [&store](Call& c) {
        const int64_t id = c.id();
        return store.read([&](Db& db) {
            // Called for its check alone: job_json takes no company, so this is what ties the id
            // to the caller. The rows route does the same.
            imports::load_job(db, c.user().company_id, id);
            return json{{"data", imports::job_json(db, id)}};
        });
    });

    // Parses the stored file again and validates all rows with the new mapping and options. Both
    // are replaced, not merged: a request without options stores an empty object, and one without
    // a mapping validates with an empty one.
    router.put("/imports/(\\d+)/mapping", access, [&store, clock, tp](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        const json mapping = body.contains("mapping") ? body["mapping"] : json::object();
        if (!mapping.is_object()) throw invalid("mapping", "The mapping must be an object.");
        const json options = checked_options(body.contains("options") ? body["options"] : json(nullptr));
        std::string profile;
        if (auto it = body.find("save_profile"); it != body.end() && !it->is_null()) {
            if (!it->is_string()) throw invalid("save_profile", "The profile name must be text.");
            profile = it->get<std::string>();
            while (!profile.empty() && profile.back() == ' ') profile.pop_back();
            if (profile.size() > 100) throw invalid("save_profile", "The profile name may have at most 100 characters.");
        }
        // The file is read outside the write.
        const auto [head, bytes] = store.read([&](Db& db) {
            imports::JobHead h = imports::load_job(db, c.user().company_id, id);
            if (h.status != "mapping" && h.status != "preview") throw bad_state(h, "its columns can no longer be mapped.");
            auto f = db.prepare("SELECT content FROM import_files WHERE job_id = ?");
            f.bind(1, id);
            // Cancelling deletes the file row, so its absence has to be handled apart from the
            // status.
            if (!f.step()) throw ApiError(422, "The file of this import is no longer kept.");
            return std::pair{h, f.text(0)};
        });
        const auto type = type_or_422(*tp, head.type);
        const imports::Table table = imports::read_job_file(bytes, head.original_name, options);
        store.write([&](Db& db) {
            const imports::JobHead now = imports::load_job(db, c.user().company_id, id);
            // Checked again because a commit or cancel may have come in while the file was being
            // parsed. Without this, rows of a job that is already being committed could be
            // rebuilt.
            if (now.status != "mapping" && now.status != "preview") throw bad_state(now, "its columns can no longer be mapped.");
            db.prepare("UPDATE import_jobs SET options = ? WHERE id = ?").bind(1, to_text(options)).bind(2, id).run();
            imports::validate_job(db, *type, c.user(), id, table, mapping);
            if (!profile.empty()) {
                // The job is loaded again so that the profile receives the mapping validate_job
                // left on the job and the supplier from the options just stored, not the values
                // from before this request.
                imports::JobHead saved = imports::load_job(db, c.user().company_id, id);
                save_profile(db, c.user().company_id, saved, profile, saved.mapping, iso_time(clock()));
            }
        });
        return store.read([&](Db& db) { return json{{"data", imports::job_json(db, id)}}; });
    });

    router.get("/imports/(\\d+)/rows", access, [&store](Call& c) {
        const int64_t id = c.id();
        const int64_t page = page_param(c.req, "page", 1, 1000000);
        const int64_t per_page = page_param(c.req, "per_page", 50, 500);
        std::string where = " WHERE job_id = ?";
        std::vector<SqlValue> args = {id};
        if (const std::string v = c.req.get_param_value("status"); !v.empty()) {
            where += " AND status = ?";
            args.push_back(v);
        }
        if (const std::string v = c.req.get_param_value("action"); !v.empty()) {
            where += " AND action = ? AND status <> 'error'";
            args.push_back(v);
        }
        return store.read([&](Db& db) {
            imports::load_job(db, c.user().company_id, id);
            return paged(db, "SELECT COUNT(*) FROM import_rows" + where,
                         std::string("SELECT ") + imports::kRowColumns + " FROM import_rows" + where + " ORDER BY row_number", args, page,
                         per_page, [](Stmt& s) { return imports::row_json(s); });
        });
    });

    // Three cases: skip true only marks the row, skip false checks the stored values again and so
    // lifts an earlier skip, and data without skip replaces the values and checks them. If both
    // are sent, skip decides and the data is ignored.
    router.patch("/imports/(\\d+)/rows/(\\d+)", access, [&store, tp](Call& c) {
        const int64_t id = c.id();
        const int64_t row = c.id(2);
        const json body = c.body();
        const bool has_skip = body.contains("skip");
        if (has_skip && !body["skip"].is_boolean()) throw invalid("skip", "Skip must be true or false.");
        if (!has_skip && !(body.contains("data") && body["data"].is_object())) throw invalid("data", "Send the row's data or skip.");
        return store.write([&](Db& db) {
            const imports::JobHead head = imports::load_job(db, c.user().company_id, id);
            if (head.status != "preview") throw bad_state(head, "only an import in preview can be changed.");
            const auto type = type_or_422(*tp, head.type);
            // The row must belong to the job whose company was just checked. The later statements
            // can then use the row id alone.
            auto s = db.prepare("SELECT data FROM import_rows WHERE job_id = ? AND id = ?");
            s.bind(1, id).bind(2, row);
            if (!s.step()) throw ApiError(404, "Not found.");
            json values = json::parse(s.text(0), nullptr, false);
            if (!values.is_object()) values = json::object();
            if (has_skip && body["skip"].get<bool>()) {
                db.prepare("UPDATE import_rows SET action = 'skip' WHERE id = ?").bind(1, row).run();
            } else {
                if (!has_skip) {
                    // Starts from an empty object, so the sent data replaces the whole row: a
                    // field left out is gone, not kept. Null values are let through, while objects
                    // and arrays are refused.
                    values = json::object();
                    for (auto it = body["data"].begin(); it != body["data"].end(); ++it) {
                        if (it->is_object() || it->is_array()) throw invalid("data." + it.key(), "A value must be text or a number.");
                        values[it.key()] = *it;
                    }
                }
                // Hands the new values to the job's type for checking, after which the row is read
                // back so that the answer shows the result.
                imports::recheck_row(db, *type, c.user(), id, row, values);
            }
            auto r = db.prepare(std::string("SELECT ") + imports::kRowColumns + " FROM import_rows WHERE id = ?");
            r.bind(1, row);
            r.step();
            return json{{"data", imports::row_json(r)}};
        });
    });

    // Holds a copy of the desk, and with it a share of the worker, so both live as long as the
    // route. Without apply_updates in the body it counts as false.
    router.post("/imports/(\\d+)/commit", access, [desk](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        if (body.contains("apply_updates") && !body["apply_updates"].is_boolean())
            throw invalid("apply_updates", "Apply updates must be true or false.");
        return json{{"data", desk.commit(c.user(), id, body.value("apply_updates", false))}};
    });

    router.post("/imports/(\\d+)/cancel", access, [&store](Call& c) {
        const int64_t id = c.id();
        store.write([&](Db& db) {
            const imports::JobHead head = imports::load_job(db, c.user().company_id, id);
            // The status is tested in the update itself, so a job that has begun committing is
            // left alone and the changes count of 0 leads to the error.
            db.prepare("UPDATE import_jobs SET status = 'cancelled' WHERE id = ? AND status IN ('mapping', 'preview')").bind(1, id).run();
            if (db.changes() == 0) throw bad_state(head, "only an import in mapping or preview can be cancelled.");
            // Deleted in the same write as the status change, so a cancelled job keeps its row and
            // batch code but no longer the file's bytes.
            db.prepare("DELETE FROM import_files WHERE job_id = ?").bind(1, id).run();
        });
        return store.read([&](Db& db) { return json{{"data", imports::job_json(db, id)}}; });
    });

    // Builds the whole CSV in memory within one read, in row order. Several messages share one
    // cell, joined by "; ", and the row's data goes into the last cell as JSON text. A row without
    // a result text gets an empty cell.
    router.get("/imports/(\\d+)/report", access, [&store](Call& c) {
        const int64_t id = c.id();
        const auto [batch, text] = store.read([&](Db& db) {
            const imports::JobHead head = imports::load_job(db, c.user().company_id, id);
            std::string out = "Row,Status,Action,Messages,Result,Data\r\n";
            auto s = db.prepare(std::string("SELECT ") + imports::kRowColumns + " FROM import_rows WHERE job_id = ? ORDER BY row_number");
            s.bind(1, id);
            while (s.step()) {
                const json r = imports::row_json(s);
                std::string messages;
                for (const auto& m : r["messages"]) messages += (messages.empty() ? "" : "; ") + m.get<std::string>();
                out += std::to_string(r["row_number"].get<int64_t>()) + "," + imports::csv_cell(r["status"]) + "," + imports::csv_cell(r["action"]) +
                       "," + imports::csv_cell(messages) + "," + imports::csv_cell(r["result_message"].is_string() ? r["result_message"].get<std::string>() : "") +
                       "," + imports::csv_cell(to_text(r["data"])) + "\r\n";
            }
            return std::pair{head.batch_code, out};
        });
        c.res.set_header("Content-Disposition", "attachment; filename=\"" + batch + "_report.csv\"");
        c.res.set_content(text, "text/csv; charset=utf-8");
        c.raw = true;
        return json();
    });

    router.get("/import-profiles", access, [&store](Call& c) {
        return store.read([&](Db& db) {
            return json{{"data", import_profiles(db, c.user().company_id, c.req.get_param_value("type"), c.req.get_param_value("source"))}};
        });
    });

    router.put("/import-profiles/(\\d+)", access, [&store](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        store.write([&](Db& db) {
            // Ties the id to the company, which lets the updates below go by id alone. The name
            // read here stays in force if the request sends none.
            auto s = db.prepare("SELECT name FROM import_profiles WHERE company_id = ? AND id = ?");
            s.bind(1, c.user().company_id).bind(2, id);
            if (!s.step()) throw ApiError(404, "Not found.");
            std::string name = s.text(0);
            if (auto it = body.find("name"); it != body.end() && it->is_string()) {
                std::string n = it->get<std::string>();
                while (!n.empty() && n.back() == ' ') n.pop_back();
                while (!n.empty() && n.front() == ' ') n.erase(n.begin());
                if (n.size() > 100) throw invalid("name", "The name may have at most 100 characters.");
                // A name of only blanks is treated as not sent, so a profile cannot lose its name
                // this way.
                if (!n.empty()) name = n;
            }
            // p is this profile and q any other of the same company, type and source. Leaving out
            // its own id lets a profile be saved under the name it already has.
            auto clash = db.prepare("SELECT 1 FROM import_profiles p JOIN import_profiles q ON q.company_id = p.company_id "
                                    "AND q.type = p.type AND q.source = p.source AND q.id <> p.id WHERE p.id = ? AND q.name = ?");
            clash.bind(1, id).bind(2, name);
            if (clash.step()) throw invalid("name", "A profile of this type and source is already named \"" + name + "\".");
            db.prepare("UPDATE import_profiles SET name = ? WHERE id = ?").bind(1, name).bind(2, id).run();
            // An absent supplier_id leaves the supplier as it is, while an explicit null clears
            // it.
            if (body.contains("supplier_id")) {
                const json& v = body["supplier_id"];
                if (!v.is_null() && !v.is_number_integer()) throw invalid("supplier_id", "The supplier is invalid.");
                db.prepare("UPDATE import_profiles SET supplier_id = ? WHERE id = ?")
                    .bind(1, v.is_null() ? SqlValue(nullptr) : SqlValue(v.get<int64_t>()))
                    .bind(2, id)
                    .run();
            }
            // Only members that were sent are written, and each one replaces the stored object
            // completely. The column name in the SQL comes from this fixed pair.
            for (const char* m : {"mapping", "options"})
                if (body.contains(m)) {
                    if (!body[m].is_object()) throw invalid(m, std::string("The ") + m + " must be an object.");
                    db.prepare(std::string("UPDATE import_profiles SET ") + m + " = ? WHERE id = ?").bind(1, to_text(body[m])).bind(2, id).run();
                }
        });
        return json{{"message", "Saved."}};
    });

    router.del("/import-profiles/(\\d+)", access, [&store](Call& c) {
        const int64_t id = c.id();
        store.write([&](Db& db) {
            db.prepare("DELETE FROM import_profiles WHERE company_id = ? AND id = ?").bind(1, c.user().company_id).bind(2, id).run();
            // No row deleted means the id is unknown or belongs to another company, and both
            // answer the same 404.
            if (db.changes() == 0) throw ApiError(404, "Not found.");
        });
        return json{{"message", "Deleted."}};
    });
    // The bulk routes get the same type table and access rule as the routes above, so both accept
    // the same types and users.
    register_bulk_imports(router, store, clock, tp, access);
    return desk;
}

}  // namespace devserver
