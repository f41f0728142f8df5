/*
 * Turns items, batches and purchases into printable labels, and keeps the company's label
 * templates. A client first asks for lines, which fetch_lines finds by source with a suggested
 * number of labels each; it then posts the chosen lines as a job. build_job settles the template,
 * checks the lines, gives out barcodes within one store.write and lays out each label once with
 * its number of copies. The job leaves as JSON, or as a PDF, TSPL or ZPL file. Templates are
 * stored per company, and the writes here leave at most one of them the default.
 */
#include "rules/labels.h"

#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "labels/barcode.h"
#include "labels/layout.h"
#include "labels/writers.h"

namespace devserver {

namespace {

namespace lb = labels;

const std::vector<std::string> kPrinters = {"labels.print"};
const std::vector<std::string> kDesigners = {"settings.manage", "masters.manage"};
// The cap for one line, applied both to the numbers suggested from stock and to those posted in a
// job. The error messages spell these limits out as plain digits, so a changed limit needs its
// message changed too.
constexpr int kMostLabelsPerLine = 5000;
constexpr int64_t kMostLabelsPerJob = 50000;
constexpr size_t kLabelsMostLines = 5000;

// Lets a caller gather errors by member and raise them in one go: an empty object passes straight
// through, anything else becomes a 422 whose main text is the first message. Each member's value
// must be a non-empty list, since front() is read from it.
json errors_422(const json& errors) {
    if (errors.empty()) return errors;
    throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
}

// Reads the columns by position, so it depends on their order in kTemplateColumns. The stored
// config passes through read_config and back, so the answer has the shape of to_json and not of
// the raw text.
json template_row(Stmt& s) {
    json config = json::parse(s.text(3), nullptr, false);
    return {{"id", s.int64(0)},
            {"name", s.text(1)},
            {"is_default", s.int64(2) != 0},
            {"config", lb::read_config(config).to_json()}};
}

const char* kTemplateColumns = "SELECT id, name, is_default, config FROM label_templates ";

json list_templates(Db& db, int64_t company) {
    auto s = db.prepare(std::string(kTemplateColumns) + "WHERE company_id = ? ORDER BY id");
    s.bind(1, company);
    json out = json::array();
    while (s.step()) out.push_back(template_row(s));
    return out;
}

// The company is part of the condition, so a template id of another company is not found; the
// write handlers rely on this before they update or delete by id alone.
std::optional<json> find_template(Db& db, int64_t company, int64_t id) {
    auto s = db.prepare(std::string(kTemplateColumns) + "WHERE company_id = ? AND id = ?");
    s.bind(1, company).bind(2, id);
    if (!s.step()) return std::nullopt;
    return template_row(s);
}

int64_t insert_template(Db& db, int64_t company, const std::string& name, bool is_default, const json& config,
                        const std::string& now) {
    // Clears the company's earlier default first; after the insert it would clear the new row's
    // flag too. The two statements belong in one write of the caller.
    if (is_default) db.prepare("UPDATE label_templates SET is_default = 0 WHERE company_id = ?").bind(1, company).run();
    db.prepare(
          "INSERT INTO label_templates(company_id, name, is_default, config, created_at, updated_at) VALUES (?, ?, ?, "
          "?, ?, ?)")
        .bind(1, company)
        .bind(2, name)
        .bind(3, int64_t{is_default ? 1 : 0})
        .bind(4, to_text(config))
        .bind(5, now)
        .bind(6, now)
        .run();
    return db.last_insert_id();
}

size_t labels_code_points(const std::string& s) {
    // Counts the bytes that start a UTF-8 character by leaving out continuation bytes, whose top
    // bits are 10. The × in "50 × 25" is two bytes but counts as one, so a limit in characters
    // does not depend on the script.
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char ch) { return (ch & 0xC0) != 0x80; }));
}

std::string labels_trimmed(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// The name of a create or save: text of at most 80 characters; blank gives `fallback`.
std::string checked_name(const json& body, const std::string& fallback) {
    const auto it = body.find("name");
    if (it == body.end() || it->is_null()) return fallback;
    if (!it->is_string()) throw invalid("name", "The name must be text.");
    const std::string name = labels_trimmed(it->get<std::string>());
    if (labels_code_points(name) > 80) throw invalid("name", "The name may have at most 80 characters.");
    return name.empty() ? fallback : name;
}

// ---- records read for lines and jobs ----

json record_body(Db& db, const char* collection, int64_t company, int64_t id) {
    auto s = db.prepare("SELECT body FROM records WHERE collection = ? AND company_id = ? AND id = ?");
    s.bind(1, std::string(collection)).bind(2, company).bind(3, id);
    // Null means no such record, while a record whose body is no JSON object comes back as an
    // empty object. Callers use is_null() for "not found", so the two must stay apart.
    if (!s.step()) return nullptr;
    json body = json::parse(s.text(0), nullptr, false);
    return body.is_object() ? body : json::object();
}

std::string labels_text_of(const json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();
    return {};
}

double labels_number_of(const json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end()) return 0;
    if (it->is_number()) return it->get<double>();
    if (it->is_string()) {
        // stod reads a leading number and throws when there is none, so "12.5 mg" gives 12.5 and
        // "abc" gives 0.
        try {
            return std::stod(it->get<std::string>());
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

int labels_for(double quantity) {
    const double n = std::ceil(quantity - 0.0001);
    return static_cast<int>(std::clamp(std::isfinite(n) ? n : 0.0, 0.0, double{kMostLabelsPerLine}));
}

// A label line (LabelLine) of an item and maybe one of its batches.
json line_of(Db& db, int64_t company, const std::string& key, int64_t item_id, const json& item, int64_t batch_id,
             const json& batch, int qty) {
    const bool has_batch = batch_id > 0 && batch.is_object();
    // At least 1, so a missing or zero factor cannot bring the label count of a purchase in units
    // down to 0.
    const double cf = std::max(1.0, labels_number_of(item, "conversion_factor"));
    (void)db;
    (void)company;
    return {
        {"key", key},
        {"item_id", item_id},
        {"batch_id", has_batch ? json(batch_id) : json()},
        {"item_name", labels_text_of(item, "name")},
        {"pack", labels_text_of(item, "pack_size")},
        {"batch_no", has_batch ? json(labels_text_of(batch, "batch_no")) : json()},
        {"expiry_date", has_batch && batch.contains("expiry_date") ? batch["expiry_date"] : json()},
        {"mrp", has_batch ? labels_number_of(batch, "mrp") : labels_number_of(item, "mrp")},
        {"sale_rate", has_batch ? labels_number_of(batch, "sale_rate") : labels_number_of(item, "sale_rate")},
        {"item_barcode", labels_text_of(item, "barcode").empty() ? json() : json(labels_text_of(item, "barcode"))},
        {"batch_barcode", has_batch && !labels_text_of(batch, "barcode").empty() ? json(labels_text_of(batch, "barcode")) : json()},
        {"received", nullptr},
        {"conversion_factor", cf},
        {"qty", qty}};
}

// Batches of the branch in stock matching an extra condition on the batch row `b` and its item `i`.
json stock_lines(Db& db, const Principal& who, const std::string& where, const std::vector<SqlValue>& args) {
    // `where` is put into the SQL as it stands, so it must be text from this code, with outside
    // values passed in `args`. These bind after the company and branch, so args[0] is parameter 3.
    auto s = db.prepare(
        "SELECT b.id, b.body, i.id, i.body FROM records b JOIN records i ON i.collection = 'items' AND i.company_id = "
        "b.company_id "
        "AND i.id = json_extract(b.body, '$.item_id') WHERE b.collection = 'batches' AND b.company_id = ? AND "
        "b.branch_id = ? " +
        where + " ORDER BY json_extract(i.body, '$.name') COLLATE NOCASE, i.id, b.id");
    s.bind(1, who.company_id).bind(2, who.branch_id);
    for (size_t k = 0; k < args.size(); ++k) s.bind(static_cast<int>(k + 3), args[k]);
    json lines = json::array();
    std::vector<std::tuple<int64_t, json, int64_t, json>> rows;
    while (s.step())
        rows.emplace_back(s.int64(0), json::parse(s.text(1), nullptr, false), s.int64(2),
                          json::parse(s.text(3), nullptr, false));
    for (auto& [bid, batch, iid, item] : rows) {
        if (!batch.is_object() || !item.is_object()) continue;
        // A batch yields one label per unit of its quantity, and at least one: 0.5 and 0 both give
        // 1, and 12 gives 12. The key is "b:" and the batch id, the same as for the `batches`
        // source.
        lines.push_back(line_of(db, who.company_id, "b:" + std::to_string(bid), iid, item, bid, batch,
                                std::max(1, labels_for(labels_number_of(batch, "quantity")))));
    }
    return lines;
}

const char* kInStock = "AND COALESCE(json_extract(b.body, '$.quantity'), 0) > 0 ";

// Absent or null ids give an empty list, not an error. Order and repeats are kept, so an item or
// batch id sent twice gives two lines.
std::vector<int64_t> ids_of(const json& body) {
    const auto it = body.find("ids");
    if (it == body.end() || it->is_null()) return {};
    if (!it->is_array()) throw invalid("ids", "The ids must be a list of numbers.");
    if (it->size() > kLabelsMostLines) throw invalid("ids", "At most 5000 ids at a time.");
    std::vector<int64_t> out;
    for (const auto& v : *it) {
        if (!v.is_number_integer()) throw invalid("ids", "The ids must be a list of numbers.");
        out.push_back(v.get<int64_t>());
    }
    return out;
}

json purchase_lines(Db& db, const Principal& who, const json& body) {
    const auto pid = body.find("purchase_id");
    if (pid == body.end() || !pid->is_number_integer()) throw invalid("purchase_id", "Choose a purchase.");
    const std::string mode =
        body.value("mode", json("pack")).is_string() ? body.value("mode", std::string("pack")) : "pack";
    if (mode != "pack" && mode != "unit") throw invalid("mode", "The mode must be pack or unit.");
    const json purchase = record_body(db, "purchases", who.company_id, pid->get<int64_t>());
    if (purchase.is_null()) throw ApiError(404, "Not found.");
    json lines = json::array();
    for (const json& pl : purchase.value("items", json::array())) {
        if (!pl.is_object()) continue;
        const int64_t item_id = pl.value("item_id", json()).is_number_integer() ? pl["item_id"].get<int64_t>() : 0;
        const int64_t batch_id = pl.value("batch_id", json()).is_number_integer() ? pl["batch_id"].get<int64_t>() : 0;
        const json item = record_body(db, "items", who.company_id, item_id);
        // A row whose item no longer exists is left out, while a lost batch only turns the line
        // into one of the item alone.
        if (item.is_null()) continue;
        const json batch = batch_id ? record_body(db, "batches", who.company_id, batch_id) : json();
        // What came in: the quantity bought plus the free goods.
        const double received = labels_number_of(pl, "quantity") + labels_number_of(pl, "free_qty");
        const std::string key = "p:" + labels_text_of(pl, "id");
        json line = line_of(db, who.company_id, key, item_id, item, batch.is_null() ? 0 : batch_id, batch, 0);
        const double cf = line["conversion_factor"].get<double>();
        line["received"] = received;
        line["purchase_item_id"] = pl.value("id", json());
        // By unit, the received number is multiplied by the conversion factor: 10 bought and 2
        // free with a factor of 10 give 12 labels by pack and 120 by unit. This replaces the 0
        // given to line_of, and it may stay 0, unlike a stock line.
        line["qty"] = labels_for(received * (mode == "unit" ? cf : 1));
        lines.push_back(line);
    }
    return {{"lines", lines},
            {"purchase",
             {{"id", pid->get<int64_t>()},
              {"entry_no", purchase.value("entry_no", json())},
              {"invoice_no", purchase.value("invoice_no", json())}}}};
}

json fetch_lines(Db& db, const Principal& who, const json& body) {
    const std::string source = body.value("source", json()).is_string() ? body["source"].get<std::string>() : "";
    if (source == "purchase") return purchase_lines(db, who, body);
    json lines = json::array();
    if (source == "items") {
        for (int64_t id : ids_of(body)) {
            const json item = record_body(db, "items", who.company_id, id);
            if (!item.is_null())
                lines.push_back(line_of(db, who.company_id, "i:" + std::to_string(id), id, item, 0, json(), 1));
        }
    } else if (source == "batches") {
        for (int64_t id : ids_of(body)) {
            const json batch = record_body(db, "batches", who.company_id, id);
            if (batch.is_null()) continue;
            const int64_t item_id =
                batch.value("item_id", json()).is_number_integer() ? batch["item_id"].get<int64_t>() : 0;
            const json item = record_body(db, "items", who.company_id, item_id);
            if (item.is_null()) continue;
            lines.push_back(line_of(db, who.company_id, "b:" + std::to_string(id), item_id, item, id, batch,
                                    std::max(1, labels_for(labels_number_of(batch, "quantity")))));
        }
    } else if (source == "category" || source == "manufacturer") {
        const auto ids = ids_of(body);
        // No id means no lines, not the whole stock. With several ids only the first is used.
        if (ids.empty()) return {{"lines", lines}};
        const std::string member = source == "category" ? "category_id" : "manufacturer_id";
        lines = stock_lines(db, who, std::string(kInStock) + "AND json_extract(i.body, '$." + member + "') = ? ",
                            {SqlValue(ids.front())});
    } else if (source == "rack") {
        const std::string rack = labels_trimmed(body.value("rack", json()).is_string() ? body["rack"].get<std::string>() : "");
        if (rack.empty()) throw invalid("rack", "Enter a rack.");
        // Both sides are lowered and trimmed, so " a-12" finds a rack stored as "A-12 ".
        lines =
            stock_lines(db, who, std::string(kInStock) + "AND lower(trim(json_extract(i.body, '$.rack'))) = lower(?) ",
                        {SqlValue(rack)});
    } else if (source == "price_change") {
        const std::string since = body.value("since", json()).is_string() ? body["since"].get<std::string>() : "";
        if (since.size() != 10) throw invalid("since", "Enter the day (yyyy-mm-dd).");
        // Made or repriced since the day: a purchase that changes a batch's rates stamps it.
        lines = stock_lines(db, who, "AND (json_extract(b.body, '$.price_changed_at') >= ? OR b.created_at >= ?) ",
                            {SqlValue(since), SqlValue(since)});
    } else if (source == "stock") {
        lines = stock_lines(db, who, kInStock, {});
    } else {
        throw invalid(
            "source",
            "The source must be purchase, items, batches, category, manufacturer, rack, price_change or stock.");
    }
    return {{"lines", lines}};
}

// ---- codes ----

bool code_taken(Db& db, int64_t company, const std::string& code) {
    // Items and batches are searched together, so a new code is free in both. `?1` and `?2` are
    // each bound once and used in both halves; lower() makes the match ignore ASCII case.
    auto s = db.prepare(
        "SELECT 1 FROM records WHERE collection = 'items' AND company_id = ?1 AND lower(json_extract(body, "
        "'$.barcode')) = lower(?2) "
        "UNION ALL SELECT 1 FROM records WHERE collection = 'batches' AND company_id = ?1 AND "
        "lower(json_extract(body, '$.barcode')) = lower(?2) LIMIT 1");
    s.bind(1, company).bind(2, code);
    return s.step();
}

// json_set replaces the one member and leaves the rest of the body's values as they were. The row
// is found by id alone, so the caller must have checked its company.
void store_code(Db& db, int64_t id, const std::string& code, const std::string& now) {
    db.prepare("UPDATE records SET body = json_set(body, '$.barcode', ?), updated_at = ? WHERE id = ?")
        .bind(1, code)
        .bind(2, now)
        .bind(3, id)
        .run();
}

// The stored barcode of a batch or item, or a new one stored with it: "B" and six hex
// digits for a batch, an internal EAN-13 ("2" and 11 digits) for an item, unique in the
// company. Runs inside the caller's write, so two jobs never give out one code.
std::string code_for(Db& db, int64_t company, const char* collection, int64_t id, const std::string& now) {
    const json body = record_body(db, collection, company, id);
    const std::string stored = labels_text_of(body, "barcode");
    // A blank barcode counts as none; any other is returned exactly as stored, blanks around it
    // included, so that a record's code stays the same from job to job.
    if (!labels_trimmed(stored).empty()) return stored;
    const bool batch = std::string(collection) == "batches";
    for (int64_t attempt = 0;; ++attempt) {
        char buf[24];
        std::string code;
        if (batch) {
            // Batch 255 first tries B0000FF and, if that is taken, B1000FF, as each attempt adds
            // 0x100000. Six digits is the least width; a larger number prints longer rather than
            // being cut.
            std::snprintf(buf, sizeof buf, "B%06llX", static_cast<unsigned long long>(id + attempt * 0x100000));
            code = buf;
        } else {
            // Item 42 gives the 12 digits 200000000042 and, with the check digit 8, 2000000000428.
            // The remainder keeps the number within 11 digits, which the length of an EAN-13
            // needs, and a clash moves it on by 1000000007.
            std::snprintf(buf, sizeof buf, "2%011lld",
                          static_cast<long long>((id + attempt * 1000000007LL) % 100000000000LL));
            code = buf;
            code += lb::ean13_check_digit(code);
        }
        if (!code_taken(db, company, code)) {
            // Stored before it is returned, so later lines of the same job that name this record
            // read the same code back, and code_taken sees it for the others.
            store_code(db, id, code, now);
            return code;
        }
    }
}

// ---- jobs ----

struct JobLine {
    int64_t item_id = 0, batch_id = 0;
    int qty = 0;
    // The client's own mark for the line, handed back unchanged with its label.
    json key;
};

std::vector<JobLine> job_lines(const json& body) {
    const auto it = body.find("lines");
    if (it == body.end() || it->is_null()) return {};
    if (!it->is_array()) throw invalid("lines", "The lines must be a list.");
    if (it->size() > kLabelsMostLines) throw invalid("lines", "At most 5000 lines at a time.");
    json errors = json::object();
    std::vector<JobLine> out;
    int64_t total = 0;
    for (size_t i = 0; i < it->size(); ++i) {
        const json& l = (*it)[i];
        const std::string at = "lines." + std::to_string(i) + ".";
        JobLine line;
        if (!l.is_object() || !l.value("item_id", json()).is_number_integer()) {
            errors[at + "item_id"].push_back("Choose an item.");
            continue;
        }
        line.item_id = l["item_id"].get<int64_t>();
        if (l.value("batch_id", json()).is_number_integer()) line.batch_id = l["batch_id"].get<int64_t>();
        const json q = l.value("qty", json(0));
        // All of this is tested before the cast to int. 3.0 passes as a whole number; 2.5, -1 and
        // 5001 are refused.
        if (!q.is_number() || !std::isfinite(q.get<double>()) || q.get<double>() != std::floor(q.get<double>()) ||
            q.get<double>() < 0 || q.get<double>() > kMostLabelsPerLine) {
            errors[at + "qty"].push_back("The labels must be a whole number from 0 to 5000.");
            continue;
        }
        line.qty = static_cast<int>(q.get<double>());
        line.key = l.value("key", json());
        total += line.qty;
        out.push_back(line);
    }
    // Only accepted lines are in the total, and it is tested after the loop, so this error can
    // come together with errors of single lines.
    if (total > kMostLabelsPerJob) errors["lines"].push_back("At most 50000 labels in one job.");
    errors_422(errors);
    return out;
}

std::string labels_money(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// Cuts the text by position: a date beginning 2027-11 gives 11/27. Text shorter than seven
// characters or without a dash in fifth place gives no expiry.
std::string expiry_mm_yy(const std::string& date) {
    if (date.size() < 7 || date[4] != '-') return {};
    return date.substr(5, 2) + "/" + date.substr(2, 2);
}

std::string labels_company_name(Db& db, int64_t company) {
    auto s = db.prepare("SELECT name FROM companies WHERE id = ?");
    s.bind(1, company);
    return s.step() ? s.text(0) : std::string();
}

// The layout is made once per line, whatever the number of copies. The plain values go alongside,
// the template's shop name winning over the company's when it is set, and members of `extra`
// replace those of the same name.
json label_entry(const lb::LabelConfig& config, const lb::LabelValues& v, int qty, const json& extra) {
    json entry = {{"qty", qty},
                  {"elements", lb::layout_label(config, v)},
                  {"item_name", v.item_name},
                  {"mfg", v.mfg},
                  {"pack", v.pack},
                  {"batch_no", v.batch_no},
                  {"expiry", v.expiry},
                  {"mrp", v.mrp},
                  {"sale_rate", v.sale_rate},
                  {"barcode", v.barcode},
                  {"rack", v.rack},
                  {"shop_name", config.shop_name.empty() ? v.shop_name : config.shop_name}};
    for (auto it = extra.begin(); it != extra.end(); ++it) entry[it.key()] = it.value();
    return entry;
}

json sample_labels(const lb::LabelConfig& config, const std::string& shop) {
    lb::LabelValues v;
    v.shop_name = shop;
    v.item_name = "Paracetamol 500 mg Tablet";
    v.pack = "10 Tab";
    v.batch_no = "PCM2411";
    v.expiry = "11/27";
    v.mrp = "32.50";
    v.sale_rate = "29.25";
    v.rack = "A-12";
    v.mfg = "Sample Pharma";
    v.barcode = std::string("890123456789") + lb::ean13_check_digit("890123456789");
    // Fills one sheet at most: a template with 8 places gets 8 copies, one with 40 gets 24.
    return json::array({label_entry(config, v, std::min(config.per_page(), 24), json::object())});
}

struct BuiltJob {
    lb::LabelConfig config;
    std::string name;
    json labels = json::array();
    int64_t total = 0;
    int skip = 0;
};

// Settles the template, skip, barcode kind and form of the lines before any barcode is given out,
// as code_for writes to the records. A sample job returns before that write and stores nothing.
BuiltJob build_job(Store& store, const Principal& who, const json& body, const std::string& now) {
    BuiltJob job;
    const bool sample = body.value("sample", json(false)) == true;
    const auto tid = body.find("template_id");
    std::optional<json> stored;
    if (tid != body.end() && tid->is_number_integer())
        stored = store.read([&](Db& db) { return find_template(db, who.company_id, tid->get<int64_t>()); });
    // A sample may do without a template and start from an empty config; a real job may not. A
    // template id that is not an integer counts as none.
    if (!stored && !sample) throw invalid("template_id", "No label template - create one in Label Templates.");
    json config = stored ? (*stored)["config"] : json::object();
    job.name = stored ? (*stored)["name"].get<std::string>() : "Sample";
    if (sample) {
        const json posted = body.value("template", json::object());
        // The posted members are checked by themselves before they are laid over the stored
        // config; a null member is passed over, so the stored value stays.
        errors_422(lb::config_errors(posted));
        for (auto it = posted.begin(); it != posted.end(); ++it)
            if (!it.value().is_null()) config[it.key()] = it.value();
    }
    job.config = lb::read_config(config);
    const auto skip = body.find("skip");
    if (skip != body.end() && !skip->is_null()) {
        if (!skip->is_number_integer() || skip->get<int64_t>() < 0)
            throw invalid("skip", "Skip must be a whole number of labels.");
        // Places already used on the first sheet. At least one place stays free: with 24 a sheet,
        // a skip of 30 becomes 23. A roll has no used places, so it gives 0.
        job.skip = job.config.roll()
                       ? 0
                       : static_cast<int>(std::min<int64_t>(skip->get<int64_t>(), job.config.per_page() - 1));
    }
    const std::string barcode =
        body.value("barcode", json("batch")).is_string() ? body.value("barcode", std::string("batch")) : "";
    if (barcode != "batch" && barcode != "item") throw invalid("barcode", "The barcode must be batch or item.");

    if (sample) {
        job.labels = sample_labels(job.config, store.read([&](Db& db) { return labels_company_name(db, who.company_id); }));
        job.total = job.labels[0]["qty"].get<int64_t>();
        return job;
    }
    const std::vector<JobLine> lines = job_lines(body);
    // Codes are given out inside one write: stable for the batch or item, unique in the company.
    store.write([&](Db& db) {
        const std::string shop = labels_company_name(db, who.company_id);
        json errors = json::object();
        for (size_t i = 0; i < lines.size(); ++i) {
            const JobLine& l = lines[i];
            const json item = record_body(db, "items", who.company_id, l.item_id);
            if (item.is_null()) {
                errors["lines." + std::to_string(i) + ".item_id"].push_back("The item is not found.");
                continue;
            }
            json batch;
            if (l.batch_id) {
                batch = record_body(db, "batches", who.company_id, l.batch_id);
                // Keeps out a batch of another item, whose prices and expiry would otherwise be
                // printed under this item's name.
                if (batch.is_null() || batch.value("item_id", json()) != json(l.item_id)) {
                    errors["lines." + std::to_string(i) + ".batch_id"].push_back(
                        "The batch is not one of this item's.");
                    continue;
                }
            }
            // Skipped after the checks but before code_for, so a line with no labels still reports
            // its errors and gets no barcode stored.
            if (l.qty == 0) continue;
            lb::LabelValues v;
            v.shop_name = shop;
            v.item_name = labels_text_of(item, "name");
            v.pack = labels_text_of(item, "pack_size");
            v.rack = labels_text_of(item, "rack");
            if (item.value("manufacturer_id", json()).is_number_integer()) {
                const json m = record_body(db, "manufacturers", who.company_id, item["manufacturer_id"].get<int64_t>());
                if (m.is_object()) v.mfg = labels_text_of(m, "name");
            }
            // Prices come from the batch when there is one and are not mixed with the item's: a
            // batch without an mrp prints 0.00.
            const json& rates = batch.is_object() ? batch : item;
            v.mrp = labels_money(labels_number_of(rates, "mrp"));
            v.sale_rate = labels_money(labels_number_of(rates, "sale_rate"));
            if (batch.is_object()) {
                v.batch_no = labels_text_of(batch, "batch_no");
                v.expiry = expiry_mm_yy(labels_text_of(batch, "expiry_date"));
            }
            // A line without a batch takes the item's code even when batch codes are asked for.
            if (barcode == "batch" && l.batch_id) {
                v.barcode = code_for(db, who.company_id, "batches", l.batch_id, now);
                v.barcode_is_batch = true;
            } else {
                v.barcode = code_for(db, who.company_id, "items", l.item_id, now);
            }
            job.labels.push_back(label_entry(
                job.config, v, l.qty,
                {{"key", l.key}, {"item_id", l.item_id}, {"batch_id", l.batch_id ? json(l.batch_id) : json()}}));
            job.total += l.qty;
        }
        // Raised once every line has been looked at, and inside the write, so the error passes
        // through store.write and not after it has finished.
        errors_422(errors);
    });
    return job;
}

std::vector<lb::LabelCopies> copies_of(const BuiltJob& job) {
    std::vector<lb::LabelCopies> out;
    for (const json& l : job.labels) out.push_back({l["elements"], l["qty"].get<int>()});
    return out;
}

}  // namespace

std::vector<Migration> label_migrations() {
    // The index serves the listing, which filters by company and sorts by id. The json_valid check
    // keeps unreadable config text out of the table.
    return {{4801, "label templates", R"sql(
CREATE TABLE label_templates (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  name TEXT NOT NULL,
  is_default INTEGER NOT NULL DEFAULT 0,
  config TEXT NOT NULL CHECK (json_valid(config)),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX label_templates_by_company ON label_templates(company_id, id);
)sql"}};
}

// The two keys must stay in the preset list, as the presets found are used directly. The roll is
// made the default.
void seed_label_templates(Db& db, int64_t company, const std::string& now) {
    insert_template(db, company, "Roll 50 × 25 mm", true, lb::find_preset("roll-50x25")->config.to_json(), now);
    insert_template(db, company, "A4 sheet 3 × 8", false, lb::find_preset("a4-3x8")->config.to_json(), now);
}

void register_labels(Router& router, Store& store, Clock clock) {
    router.get("/labels/templates", Access::rights(kPrinters), [&store](Call& c) {
        return json{{"data", store.read([&](Db& db) { return list_templates(db, c.user().company_id); })}};
    });
    router.get("/labels/presets", Access::rights(kPrinters), [](Call&) {
        json out = json::array();
        for (const auto& p : lb::presets()) out.push_back({{"key", p.key}, {"name", p.name}});
        return json{{"data", out}};
    });
    router.post("/labels/templates", Access::rights(kDesigners), [&store, clock](Call& c) {
        const json body = c.body();
        const std::string key = body.value("preset", json()).is_string() ? body["preset"].get<std::string>() : "";
        const lb::Preset* preset = lb::find_preset(key);
        if (!preset) throw invalid("preset", "Choose a preset first.");
        const std::string name = checked_name(body, preset->name);
        const int64_t company = c.user().company_id;
        json row = store.write([&](Db& db) {
            // The company's first template becomes the default by itself, later ones do not. The
            // test and the insert share one write.
            auto any = db.prepare("SELECT 1 FROM label_templates WHERE company_id = ? LIMIT 1");
            any.bind(1, company);
            const bool first = !any.step();
            const int64_t id = insert_template(db, company, name, first, preset->config.to_json(), iso_time(clock()));
            return *find_template(db, company, id);
        });
        c.status = 201;
        return json{{"data", row}};
    });
    router.put("/labels/templates/(\\d+)", Access::rights(kDesigners), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        const int64_t company = c.user().company_id;
        const auto config = body.find("config");
        json errors = config != body.end() && !config->is_null() ? lb::config_errors(*config) : json::object();
        if (const auto d = body.find("is_default"); d != body.end() && !d->is_null() && !d->is_boolean())
            errors["is_default"].push_back("Default must be on or off.");
        errors_422(errors);
        json row = store.write([&](Db& db) {
            auto found = find_template(db, company, id);
            if (!found) throw ApiError(404, "Not found.");
            // Checked here and not earlier because the stored name is the fallback: a missing or
            // blank name keeps it.
            const std::string name = checked_name(body, (*found)["name"]);
            // A partial config is enough: sent members replace stored ones, null members are
            // passed over, and the result goes through read_config and to_json before it is
            // stored.
            json merged = (*found)["config"];
            if (config != body.end() && config->is_object())
                for (auto it = config->begin(); it != config->end(); ++it)
                    if (!it.value().is_null()) merged[it.key()] = it.value();
            const bool is_default = body.value("is_default", json()).is_boolean() ? body["is_default"].get<bool>()
                                                                                  : (*found)["is_default"].get<bool>();
            if (is_default)
                db.prepare("UPDATE label_templates SET is_default = 0 WHERE company_id = ? AND id <> ?")
                    .bind(1, company)
                    .bind(2, id)
                    .run();
            db.prepare("UPDATE label_templates SET name = ?, is_default = ?, config = ?, updated_at = ? WHERE id = ?")
                .bind(1, name)
                .bind(2, int64_t{is_default ? 1 : 0})
                .bind(3, to_text(lb::read_config(merged).to_json()))
                .bind(4, iso_time(clock()))
                .bind(5, id)
                .run();
            return *find_template(db, company, id);
        });
        return json{{"data", row}};
    });
    router.del("/labels/templates/(\\d+)", Access::rights(kDesigners), [&store](Call& c) {
        const int64_t id = c.id();
        const int64_t company = c.user().company_id;
        store.write([&](Db& db) {
            auto found = find_template(db, company, id);
            if (!found) throw ApiError(404, "Not found.");
            // Keeps at least one template per company, as a job that is no sample needs one.
            auto count = db.prepare("SELECT COUNT(*) FROM label_templates WHERE company_id = ?");
            count.bind(1, company);
            count.step();
            if (count.int64(0) <= 1) throw invalid("id", "The last label template cannot be deleted.");
            db.prepare("DELETE FROM label_templates WHERE id = ?").bind(1, id).run();
            // `found` was read before the delete and still knows the old flag. With the row gone,
            // MIN(id) picks the oldest of those left as the new default.
            if ((*found)["is_default"] == true)
                db.prepare(
                      "UPDATE label_templates SET is_default = 1 WHERE id = (SELECT MIN(id) FROM label_templates WHERE "
                      "company_id = ?)")
                    .bind(1, company)
                    .run();
        });
        return json{{"data", nullptr}};
    });

    router.post("/labels/lines", Access::rights(kPrinters), [&store](Call& c) {
        const json body = c.body();
        return json{{"data", store.read([&](Db& db) { return fetch_lines(db, c.user(), body); })}};
    });

    router.post("/labels/jobs", Access::rights(kPrinters), [&store, clock](Call& c) {
        const json body = c.body();
        const std::string format =
            body.value("format", json("json")).is_string() ? body.value("format", std::string("json")) : "";
        if (format != "json" && format != "pdf" && format != "tspl" && format != "zpl")
            throw invalid("format", "The format must be json, pdf, tspl or zpl.");
        // Each format builds the job in the same way, so asking for JSON also stores new barcodes
        // unless the job is a sample.
        BuiltJob job = build_job(store, c.user(), body, iso_time(clock()));
        if (format == "json")
            return json{{"data",
                         {{"labels", job.labels},
                          {"template", {{"name", job.name}, {"config", job.config.to_json()}}},
                          {"skip", job.skip},
                          {"total", job.total}}}};
        // TSPL and ZPL are accepted for rolls only; tested now because the template's kind is
        // known only from job.config.
        if (format != "pdf" && !job.config.roll()) throw invalid("format", "Needs a roll template");
        const auto copies = copies_of(job);
        std::string file, type, ext;
        if (format == "pdf") {
            file = lb::write_pdf(job.config, copies, job.skip);
            type = "application/pdf";
            ext = "pdf";
        } else if (format == "tspl") {
            file = lb::write_tspl(job.config, copies);
            type = "text/plain; charset=utf-8";
            ext = "prn";
        } else {
            file = lb::write_zpl(job.config, copies);
            type = "text/plain; charset=utf-8";
            ext = "zpl";
        }
        c.res.set_header("Content-Disposition",
                         "attachment; filename=\"labels-" + std::to_string(job.total) + "." + ext + "\"");
        c.res.set_header("X-Label-Count", std::to_string(job.total));
        c.res.set_content(file, type);
        // The file is already in the response, so the call is marked raw and the returned JSON is
        // empty.
        c.raw = true;
        return json();
    });
}

}  // namespace devserver
