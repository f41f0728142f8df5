/*
 * Validates, stores and serves the page layouts a company prints its bills and labels with. A POST
 * or PUT body passes through checked_template, which builds a fresh record from the members it
 * knows, and the record is saved as JSON text beside a kind column used for filtering. Answers are
 * read back from the table and joined with the id and timestamps held in columns. When a saved
 * record is the default, the flag is cleared on its siblings within the same store.write call. The
 * value checks near the end also serve the company's bill_format settings.
 */
#include "rules/print_templates.h"

#include <httplib.h>

#include <cctype>
#include <cmath>
#include <regex>

namespace devserver {

namespace {

// The orientation follows the name after one space, in either case: "a5 Landscape" matches,
// "landscape A5" does not. The value goes into a style sheet, so the pattern leaves no room for
// characters such as ";" or "}" that would end the declaration.
const std::regex kNamedPage(R"(^(A3|A4|A5|letter|legal)( (portrait|landscape))?$)", std::regex::icase);
// Takes up to four digits and two decimals per side, as in "80mm 200mm" or "101.6mm 152.4mm". The
// unit must follow the number directly.
const std::regex kMillimetrePage(R"(^\d{1,4}(\.\d{1,2})?mm \d{1,4}(\.\d{1,2})?mm$)");
const std::regex kHexColour(R"(^#[0-9a-fA-F]{6}$)");

// Checks the form of the text from position from onwards without decoding it. The caller must pass
// a from no greater than s.size(), or the unsigned subtraction wraps around. "QUI=" passes with
// one pad and "QQ==" with two, while "QUI" fails on its length and "Q===" on its three pads.
bool base64_text(const std::string& s, size_t from) {
    const size_t n = s.size() - from;
    if (n == 0 || n % 4 != 0) return false;
    size_t pad = 0;
    for (size_t i = from; i < s.size(); ++i) {
        // std::isalnum is undefined for negative values, which a plain char can hold for bytes
        // above 127, hence the cast.
        const unsigned char ch = static_cast<unsigned char>(s[i]);
        if (ch == '=') {
            ++pad;
            continue;
        }
        if (pad > 0) return false;  // padding only at the end
        if (!std::isalnum(ch) && ch != '+' && ch != '/') return false;
    }
    return pad <= 2;
}

// A missing member and null both read as empty text, so the caller decides whether empty is
// allowed: kind and name refuse it, page_css and background take it.
std::string print_templates_text_or_empty(const json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return {};
    if (!it->is_string()) throw invalid(key, std::string("The ") + key + " must be text.");
    return it->get<std::string>();
}

// A missing or null member gives the fallback, which is not itself compared with low and high.
// Both bounds are inclusive, so an opacity of 0 or 1 is accepted.
double print_templates_number_in(const json& body, const char* key, double low, double high, double fallback, const std::string& message) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return fallback;
    if (!it->is_number()) throw invalid(key, message);
    const double v = it->get<double>();
    // NaN compares false with both bounds and would slip through the range test alone, so
    // finiteness is tested first.
    if (!std::isfinite(v) || v < low || v > high) throw invalid(key, message);
    return v;
}

// Numbers such as 1 are refused, so a flag is stored as a JSON boolean. clear_other_defaults
// relies on this, because SQLite extracts true as 1. Leaving the flag out means false, also on a
// PUT.
bool print_templates_flag(const json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return false;
    if (!it->is_boolean()) throw invalid(key, std::string("The ") + key + " must be true or false.");
    return it->get<bool>();
}

// The checked record as it is stored (without id).
json checked_template(const json& body) {
    // Starting from an empty object drops members that are not named below. The checks throw at
    // the first failure, so an answer reports one problem at a time.
    json out = json::object();
    const std::string kind = print_templates_text_or_empty(body, "kind");
    if (kind != "bill" && kind != "label") throw invalid("kind", "The kind must be bill or label.");
    out["kind"] = kind;
    std::string name = print_templates_text_or_empty(body, "name");
    // A name of blanks alone counts as missing. Other names are stored as sent, with any
    // surrounding blanks kept.
    if (name.find_first_not_of(" \t\r\n") == std::string::npos) throw invalid("name", "The name is required.");
    if (name.size() > 150) throw invalid("name", "The name must not be longer than 150 characters.");
    out["name"] = name;
    out["page_width_mm"] = print_templates_number_in(body, "page_width_mm", 1, 2000, 0, "The page width must be 1 to 2000 mm.");
    out["page_height_mm"] = print_templates_number_in(body, "page_height_mm", 1, 2000, 0, "The page height must be 1 to 2000 mm.");
    if (!body.contains("page_width_mm") || !body.contains("page_height_mm"))
        throw invalid(body.contains("page_width_mm") ? "page_height_mm" : "page_width_mm", "The page size is required.");
    const std::string css = print_templates_text_or_empty(body, "page_css");
    if (!safe_page_css(css))
        throw invalid("page_css", "The page size must be a named size (A4, A5 landscape …) or \"{width}mm {height}mm\".");
    out["page_css"] = css;
    const std::string background = print_templates_text_or_empty(body, "background");
    if (!background.empty() && !safe_image_data_url(background))
        throw invalid("background", "The background must be a PNG, JPEG or WebP image.");
    // An empty background is stored as null, so readers see one form for "no image".
    out["background"] = background.empty() ? json(nullptr) : json(background);
    out["print_background"] = print_templates_flag(body, "print_background");
    out["background_opacity"] =
        print_templates_number_in(body, "background_opacity", 0, 1, 0.5, "The background opacity must be between 0 and 1.");
    out["is_default"] = print_templates_flag(body, "is_default");

    const auto options = body.find("options");
    if (options != body.end() && !options->is_null() && !options->is_object())
        throw invalid("options", "The options must be an object.");
    out["options"] = (options == body.end() || options->is_null()) ? json::object() : *options;

    const auto elements = body.find("elements");
    if (elements != body.end() && !elements->is_null() && !elements->is_array())
        throw invalid("elements", "The elements must be a list.");
    out["elements"] = (elements == body.end() || elements->is_null()) ? json::array() : *elements;
    // Walks the copy in out and reports a bad image by its position, for example
    // "elements.2.props.src" for the third element. Elements of other types, and images without a
    // props object or src, pass through untouched.
    for (size_t i = 0; i < out["elements"].size(); ++i) {
        const json& el = out["elements"][i];
        // The json() default lets type be missing or of any JSON type; a string default would make
        // value() throw when type is a number.
        if (!el.is_object() || el.value("type", json()) != "image") continue;
        const auto props = el.find("props");
        if (props == el.end() || !props->is_object()) continue;
        const auto src = props->find("src");
        if (src == props->end() || src->is_null()) continue;
        const std::string field = "elements." + std::to_string(i) + ".props.src";
        if (!src->is_string()) throw invalid(field, "The image must be the logo or a PNG, JPEG or WebP image.");
        const std::string value = src->get<std::string>();
        if (!value.empty() && value != "logo" && !safe_image_data_url(value))
            throw invalid(field, "The image must be the logo or a PNG, JPEG or WebP image.");
    }
    return out;
}

// Parsing runs without exceptions, and text that is not a JSON object becomes an empty one, so a
// single bad row does not break a whole list. The column values are set last and win over members
// of the same name in the body.
json print_templates_row_json(int64_t id, const std::string& body_text, const std::string& created, const std::string& updated) {
    json out = json::parse(body_text, nullptr, false);
    if (!out.is_object()) out = json::object();
    out["id"] = id;
    out["created_at"] = created;
    out["updated_at"] = updated;
    return out;
}

// The company is part of the lookup, so a template of another company gives nullopt just like an
// id that does not exist, and callers answer 404 for both.
std::optional<json> print_templates_find_template(Db& db, int64_t company, int64_t id) {
    auto s = db.prepare("SELECT body, created_at, updated_at FROM print_templates WHERE company_id = ? AND id = ?");
    s.bind(1, company).bind(2, id);
    if (!s.step()) return std::nullopt;
    return print_templates_row_json(id, s.text(0), s.text(1), s.text(2));
}

// keep is the id of the template just saved, so this runs after the insert or update.
// json('false') writes a JSON boolean; a bare 0 would turn the member into a number. The siblings
// keep their updated_at.
void clear_other_defaults(Db& db, int64_t company, const std::string& kind, int64_t keep) {
    db.prepare(
          "UPDATE print_templates SET body = json_set(body, '$.is_default', json('false')) "
          "WHERE company_id = ? AND kind = ? AND id <> ? AND json_extract(body, '$.is_default') = 1")
        .bind(1, company)
        .bind(2, kind)
        .bind(3, keep)
        .run();
}

}  // namespace

bool safe_page_css(const std::string& css) {
    return css.empty() || std::regex_match(css, kNamedPage) || std::regex_match(css, kMillimetrePage);
}

// The header must match exactly, including case, and the rest must be non-empty base64. Other
// image types such as SVG, which can carry script, match no header and are refused.
bool safe_image_data_url(const std::string& url) {
    for (const char* head : {"data:image/png;base64,", "data:image/jpeg;base64,", "data:image/webp;base64,"}) {
        const std::string h = head;
        if (url.compare(0, h.size(), h) == 0) return base64_text(url, h.size());
    }
    return false;
}

bool safe_hex_colour(const std::string& colour) { return std::regex_match(colour, kHexColour); }

// A bill_format that is not an object is passed over without an error. Null and empty text are
// accepted for both members and mean that none is set.
void check_bill_format(const json& bill_format) {
    if (!bill_format.is_object()) return;
    const auto logo = bill_format.find("logo");
    if (logo != bill_format.end() && !logo->is_null() &&
        !(logo->is_string() && (logo->get<std::string>().empty() || safe_image_data_url(logo->get<std::string>()))))
        throw invalid("settings.bill_format.logo", "The logo must be a PNG, JPEG or WebP image.");
    const auto accent = bill_format.find("accent");
    if (accent != bill_format.end() && !accent->is_null() &&
        !(accent->is_string() && (accent->get<std::string>().empty() || safe_hex_colour(accent->get<std::string>()))))
        throw invalid("settings.bill_format.accent", "The accent colour must be written as #rrggbb.");
}

// kind repeats the member inside body so that the index can serve lookups by company and kind;
// both must be written together. AUTOINCREMENT keeps the id of a deleted template from being given
// to a new one.
std::vector<Migration> print_template_migrations() {
    return {{3103, "print templates", R"sql(
CREATE TABLE print_templates (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  kind TEXT NOT NULL,
  body TEXT NOT NULL CHECK (json_valid(body)),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX print_templates_by_kind ON print_templates(company_id, kind);
)sql"}};
}

void register_print_templates(Router& router, Store& store, Clock clock) {
    const Access writer = Access::rights({"settings.manage"});

    router.get("/print-templates", Access::signed_in(), [&store](Call& c) {
        const std::string kind = c.req.get_param_value("kind");
        if (!kind.empty() && kind != "bill" && kind != "label") throw invalid("kind", "The kind must be bill or label.");
        const int64_t company = c.user().company_id;
        return store.read([&](Db& db) {
            auto s = db.prepare(
                "SELECT id, body, created_at, updated_at FROM print_templates WHERE company_id = ? AND (? = '' OR kind = ?) "
                "ORDER BY json_extract(body, '$.name') COLLATE NOCASE, id");
            // The kind is bound twice because the query tests it twice: empty text switches the
            // filter off, anything else must equal the column.
            s.bind(1, company).bind(2, kind).bind(3, kind);
            json data = json::array();
            while (s.step()) data.push_back(print_templates_row_json(s.int64(0), s.text(1), s.text(2), s.text(3)));
            return json{{"data", data}};
        });
    });

    router.get("/print-templates/(\\d+)", Access::signed_in(), [&store](Call& c) {
        const int64_t id = c.id();
        const int64_t company = c.user().company_id;
        auto found = store.read([&](Db& db) { return print_templates_find_template(db, company, id); });
        if (!found) throw ApiError(404, "Not found.");
        return json{{"data", *found}};
    });

    router.post("/print-templates", writer, [&store, clock](Call& c) {
        // The body is checked before store.write is called, so a refused template never reaches
        // the database.
        const json record = checked_template(c.body());
        const int64_t company = c.user().company_id;
        const std::string now = iso_time(clock());
        c.status = 201;
        return json{{"data", store.write([&](Db& db) {
                         db.prepare("INSERT INTO print_templates(company_id, kind, body, created_at, updated_at) VALUES (?, ?, ?, ?, ?)")
                             .bind(1, company)
                             .bind(2, record["kind"].get<std::string>())
                             .bind(3, to_text(record))
                             .bind(4, now)
                             .bind(5, now)
                             .run();
                         const int64_t id = db.last_insert_id();
                         if (record["is_default"].get<bool>()) clear_other_defaults(db, company, record["kind"], id);
                         // The row was written in this same call, so the lookup finds it and the
                         // optional can be dereferenced. The answer shows the template as stored.
                         return *print_templates_find_template(db, company, id);
                     })}};
    });

    router.put("/print-templates/(\\d+)", writer, [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json record = checked_template(c.body());
        const int64_t company = c.user().company_id;
        const std::string now = iso_time(clock());
        return json{{"data", store.write([&](Db& db) {
                         // Replaces kind and body as a whole, so optional members left out of the
                         // request fall back to their defaults. created_at is not touched.
                         db.prepare("UPDATE print_templates SET kind = ?, body = ?, updated_at = ? WHERE company_id = ? AND id = ?")
                             .bind(1, record["kind"].get<std::string>())
                             .bind(2, to_text(record))
                             .bind(3, now)
                             .bind(4, company)
                             .bind(5, id)
                             .run();
                         // The count belongs to the latest statement, so it must be read before
                         // clear_other_defaults runs its own UPDATE. SQLite counts matched rows
                         // even when the values stay the same, so zero means no such template in
                         // this company.
                         if (db.changes() == 0) throw ApiError(404, "Not found.");
                         if (record["is_default"].get<bool>()) clear_other_defaults(db, company, record["kind"], id);
                         return *print_templates_find_template(db, company, id);
                     })}};
    });

    router.del("/print-templates/(\\d+)", writer, [&store](Call& c) {
        const int64_t id = c.id();
        const int64_t company = c.user().company_id;
        store.write([&](Db& db) {
            // Deleting the default template does not make another one the default.
            db.prepare("DELETE FROM print_templates WHERE company_id = ? AND id = ?").bind(1, company).bind(2, id).run();
            if (db.changes() == 0) throw ApiError(404, "Not found.");
        });
        return json{{"message", "Deleted."}};
    });
}

}  // namespace devserver
