/*
 * Serves and saves a company's profile, settings, shop controls and website, which live as JSON
 * texts in one row of the companies table. A settings save runs in a fixed order: changes to held
 * keys are refused, then the values are checked against the rule table, then the given keys are
 * merged over the stored object and written. PUT /company and PUT /shop-controls share that path
 * and differ in the keys they let in and in the prefix on error keys. Both compare the company
 * before and after the save to write one audit row.
 */
#include "rules/settings.h"
#include "rules/audit.h"

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>

#include "rules/print_templates.h"

namespace devserver {

namespace {

// PUT /company picks between these two lists by the shape of the body, so a user who may edit the
// profile does not thereby get to edit the settings.
const std::vector<std::string> kProfileWriters = {"mediadmin.manage"};
const std::vector<std::string> kSettingsWriters = {"settings.manage"};
const char* kManaged = "Managed by Quillmere for your shop";

// This list does two jobs: settings_save_profile reads these fields and ignores the rest of the
// body, and PUT /company refuses a body without settings that has none of them. A new profile
// field must be added here or it is dropped silently.
const std::vector<std::string> kSettingsProfileFields = {
    "name",    "legal_name", "phone",   "email", "address",        "city",           "state",
    "pincode", "state_code", "gstin",   "pan",   "fssai_no",       "drug_licence_no", "drug_licence_no_2",
    "drug_licence_expiry"};

// This checks the shape alone; valid_day adds the month and day ranges.
const std::regex kSettingsDay("^\\d{4}-\\d{2}-\\d{2}$");
// Two digits, ten characters, one entity character, a literal Z and one check character make 15,
// as in 27ABCDE1234F1Z5. The check character is not computed, and lower case fails, so the value
// must be upper-cased first.
const std::regex kSettingsGstin("^\\d{2}[A-Z0-9]{10}[0-9A-Z]Z[0-9A-Z]$");
const std::regex kSettingsStateCode("^\\d{2}$");

// Parsing with exceptions off gives a discarded value for malformed text, which is not an object,
// so damaged or non-object JSON reads as {} and callers can index the result freely.
json settings_parse_object(const std::string& text) {
    json j = json::parse(text, nullptr, false);
    return j.is_object() ? j : json::object();
}

// Text that is not a JSON array gives an empty list, and entries that are not strings are skipped,
// so a damaged `locked` column locks nothing instead of failing the request.
std::vector<std::string> parse_keys(const std::string& text) {
    std::vector<std::string> keys;
    const json j = json::parse(text, nullptr, false);
    if (j.is_array())
        for (const auto& k : j)
            if (k.is_string()) keys.push_back(k.get<std::string>());
    return keys;
}

// One companies row with its JSON columns already parsed: profile and settings are objects
// whatever the stored text was, and deployment is either "cloud" or "local".
struct CompanyRow {
    std::string code;
    json profile, settings;
    std::vector<std::string> locked;
    std::string deployment;
};

// Both the read and the save paths start here, so an unknown company id ends in a 404 before
// anything is checked or written.
CompanyRow read_company(Db& db, int64_t id) {
    auto s = db.prepare("SELECT code, name, profile, settings, locked, deployment FROM companies WHERE id = ?");
    s.bind(1, id);
    if (!s.step()) throw ApiError(404, "Not found.");
    CompanyRow row{s.text(0), settings_parse_object(s.text(2)), settings_parse_object(s.text(3)), parse_keys(s.text(4)), s.text(5)};
    // The name lives in its own column, and this overrides a name left in the profile JSON.
    // settings_save_profile relies on it to have the current name when the body sends none.
    row.profile["name"] = s.text(1);
    if (row.deployment != "cloud") row.deployment = "local";
    return row;
}

// Builds the company as the API shows it. The id, code and settings are set after the profile is
// copied, so they win over members of the same name in the profile JSON. The audit compares two of
// these objects.
json saved_company(Db& db, int64_t id) {
    const CompanyRow row = read_company(db, id);
    json company = row.profile;
    company["id"] = id;
    company["code"] = row.code;
    company["settings"] = row.settings;
    return company;
}

// Answers exactly the keys listed under `controls`, so other stored settings do not leak into this
// view. The default is used when a key is absent; a stored null stays null, because for a nullable
// key such as data_lock_before null is a choice of its own.
json controls_of(const json& settings) {
    json out = json::object();
    for (const auto& key : company_settings_config()["controls"]) {
        const std::string k = key.get<std::string>();
        const auto it = settings.find(k);
        out[k] = it != settings.end() ? *it : settings_default(k);
    }
    return out;
}

// Goes by the value and not by the JSON number type, so 5 and 5.0 pass while 5.5 and "5" fail. The
// type test comes first because get<double>() throws on a string.
bool is_whole(const json& v) {
    if (!v.is_number()) return false;
    const double d = v.get<double>();
    return std::isfinite(d) && d == std::floor(d);
}

// The checks of the known keys, one line each.
enum class SettingsKind { Text, Choice, Flag, Whole, Number, Numbers, Buckets, Day };
// The table in rules() fills this by position, so a member added in the middle shifts the entries.
// An empty message means "fits" to the caller of check_value, so a rule needs its own message
// unless it is a Flag or Buckets rule, whose texts are in the checking code.
struct Rule {
    SettingsKind kind;
    double low = 0, high = 0;  // Text: the most characters (0: any); Whole/Number: the range
    bool nullable = false;
    std::vector<std::string> choices = {};  // Choice
    std::vector<double> numbers = {};       // Numbers
    double step = 0;                        // Number: values must be multiples of it (0: any)
    std::string message = {};
};

// Keys that have no entry here are accepted unchecked by settings_errors and stored as sent. The
// map is built once, on the first call.
const std::map<std::string, Rule>& rules() {
    // The upper end for numbers without a tighter limit. It is below 2^53, so whole numbers up to
    // it are exact in a double and is_whole can be relied on.
    constexpr double kMax = 1e15;
    static const std::map<std::string, Rule> r = {
        {"invoice_prefix", {SettingsKind::Text, 0, 20, false, {}, {}, 0, "The invoice prefix may hold at most 20 characters."}},
        {"invoice_footer", {SettingsKind::Text, 0, 0, false, {}, {}, 0, "The invoice footer must be text."}},
        {"invoice_layout",
         {SettingsKind::Choice, 0, 0, false, {"bill", "chemist", "chemist_a4", "thermal", "a5", "a4"}, {}, 0,
          "Choose an invoice layout from the list."}},
        {"bill_print_type", {SettingsKind::Choice, 0, 0, false, {"gst", "normal"}, {}, 0, "The default bill type is gst or normal."}},
        {"show_gst_summary", {SettingsKind::Flag}},
        {"printer_paper_width",
         {SettingsKind::Numbers, 0, 0, false, {}, {58, 72, 80, 112, 210}, 0, "The paper width must be 80 or 58 mm."}},
        {"copies", {SettingsKind::Whole, 1, 5, false, {}, {}, 0, "Copies must be a whole number from 1 to 5."}},
        {"auto_print_after_save", {SettingsKind::Flag}},
        {"default_gst_rate", {SettingsKind::Number, 0, 100, false, {}, {}, 0, "The GST rate must be from 0 to 100%."}},
        {"default_fefo", {SettingsKind::Flag}},
        {"stock_strategy", {SettingsKind::Choice, 0, 0, false, {"fefo", "fifo"}, {}, 0, "The stock strategy is fefo or fifo."}},
        {"expiry_buckets", {SettingsKind::Buckets}},
        {"near_expiry_days",
         {SettingsKind::Whole, 1, 730, true, {}, {}, 0, "The near-expiry warning must be a whole number of days from 1 to 730."}},
        {"default_sale_type", {SettingsKind::Choice, 0, 0, false, {"cash", "credit"}, {}, 0, "The default sale type is cash or credit."}},
        {"round_off", {SettingsKind::Flag}},
        {"max_discount_percent",
         {SettingsKind::Number, 0, 100, true, {}, {}, 0.5, "The discount limit must be from 0 to 100% in steps of 0.5."}},
        {"loyalty_enabled", {SettingsKind::Flag}},
        {"loyalty_amount_per_point", {SettingsKind::Number, 1, kMax, false, {}, {}, 0, "The amount per point must be at least 1."}},
        {"loyalty_point_value", {SettingsKind::Number, 0, kMax, false, {}, {}, 0, "The point value may not be negative."}},
        {"gst_billing", {SettingsKind::Choice, 0, 0, false, {"gst", "non_gst"}, {}, 0, "GST billing is gst or non_gst."}},
        {"flagship_enabled", {SettingsKind::Flag}},
        {"flagship_series_enabled", {SettingsKind::Flag}},
        {"flagship_bill_prefix", {SettingsKind::Text, 0, 6, false, {}, {}, 0, "The prefix may hold at most 6 characters."}},
        {"flagship_bill_start", {SettingsKind::Whole, 1, kMax, false, {}, {}, 0, "The first number must be a whole number of at least 1."}},
        {"mobile_series_enabled", {SettingsKind::Flag}},
        {"mobile_bill_prefix", {SettingsKind::Text, 0, 6, false, {}, {}, 0, "The prefix may hold at most 6 characters."}},
        {"mobile_bill_start", {SettingsKind::Whole, 1, kMax, false, {}, {}, 0, "The first number must be a whole number of at least 1."}},
        {"series_digits", {SettingsKind::Whole, 1, 12, false, {}, {}, 0, "The digits must be a whole number from 1 to 12."}},
        {"series_reset", {SettingsKind::Choice, 0, 0, false, {"never", "financial_year"}, {}, 0, "The series restart is never or financial_year."}},
        {"bridge_mandatory", {SettingsKind::Flag}},
        {"backup_before_exit", {SettingsKind::Flag}},
        {"devices_require_approval", {SettingsKind::Flag}},
        {"data_lock_before", {SettingsKind::Day, 0, 0, true, {}, {}, 0, "The lock date must be a date (yyyy-mm-dd) not after today."}},
        {"data_lock_days", {SettingsKind::Whole, 1, kMax, true, {}, {}, 0, "The rolling lock must be a whole number of days of at least 1."}},
        {"data_show_years",
         {SettingsKind::Numbers, 0, 0, true, {}, {1, 2, 3, 5, 7, 8, 10}, 0, "Show 1, 2, 3, 5, 7, 8 or 10 years, or all."}},
        {"retention_years",
         {SettingsKind::Numbers, 0, 0, false, {}, {0, 1, 2, 3, 5, 7, 8, 10}, 0, "Keep 1, 2, 3, 5, 7, 8 or 10 years, or forever (0)."}},
        {"log_retention_days",
         {SettingsKind::Whole, 90, 3650, false, {}, {}, 0, "Logs are kept for a whole number of days from 90 to 3650."}},
        {"log_user_activity", {SettingsKind::Flag}},
        {"log_billing_audit", {SettingsKind::Flag}},
        {"log_inventory_audit", {SettingsKind::Flag}},
        {"log_config", {SettingsKind::Flag}},
        {"support_access_allowed", {SettingsKind::Flag}},
        {"support_access_log", {SettingsKind::Flag}},
    };
    return r;
}

// The pattern must match first: it guarantees digits at positions 5–6 and 8–9, so substr and stoi
// cannot throw. The day is held to 1–31 for whichever month is given.
bool valid_day(const std::string& s) {
    if (!std::regex_match(s, kSettingsDay)) return false;
    const int m = std::stoi(s.substr(5, 2)), d = std::stoi(s.substr(8, 2));
    return m >= 1 && m <= 12 && d >= 1 && d <= 31;
}

// The message for one value, or "" when it fits.
std::string check_value(const Rule& r, const json& v, const std::string& today) {
    // Null is settled before the type checks, so the cases below see real values. Flag rules carry
    // no message of their own, hence the fixed text here.
    if (v.is_null()) return r.nullable ? "" : r.kind == SettingsKind::Flag ? "Choose on or off." : r.message;
    switch (r.kind) {
        case SettingsKind::Flag:
            return v.is_boolean() ? "" : "Choose on or off.";
        case SettingsKind::Text:
            if (!v.is_string()) return r.message;
            // A high of 0 means no length limit, which is how invoice_footer accepts text of any
            // length while invoice_prefix stops at 20.
            return r.high > 0 && v.get<std::string>().size() > r.high ? r.message : "";
        case SettingsKind::Choice:
            // The string test must stay in front, since get<std::string>() throws on other types
            // and && stops before reaching it.
            return v.is_string() && std::count(r.choices.begin(), r.choices.end(), v.get<std::string>()) ? "" : r.message;
        case SettingsKind::Whole:
            return is_whole(v) && v.get<double>() >= r.low && v.get<double>() <= r.high ? "" : r.message;
        case SettingsKind::Number: {
            if (!v.is_number() || !std::isfinite(v.get<double>())) return r.message;
            const double d = v.get<double>();
            if (d < r.low || d > r.high) return r.message;
            // The remainder is compared exactly, which works because 0.5 has an exact binary form:
            // 12.5 leaves 0 and passes, 12.3 leaves about 0.3 and is refused. A step such as 0.1
            // would refuse valid values through rounding.
            return r.step > 0 && std::fmod(d, r.step) != 0 ? r.message : "";
        }
        case SettingsKind::Numbers:
            return v.is_number() && std::count(r.numbers.begin(), r.numbers.end(), v.get<double>()) ? "" : r.message;
        case SettingsKind::Day:
            // Comparing the strings compares the dates, because yyyy-mm-dd has a fixed width and
            // runs from year to day. Today itself is accepted.
            return v.is_string() && valid_day(v.get<std::string>()) && v.get<std::string>() <= today ? "" : r.message;
        // settings_errors sends this kind to check_buckets, which can report several errors and
        // name the position of a bad entry.
        case SettingsKind::Buckets:
            break;
    }
    return "";
}

// Adds to `errors` directly because a bad entry is reported under its index, for example
// settings.expiry_buckets.2. An empty list passes.
void check_buckets(const json& v, const std::string& field, json& errors) {
    if (!v.is_array()) {
        errors[field].push_back("The expiry buckets must be a list of days.");
        return;
    }
    if (v.size() > 8) errors[field].push_back("At most 8 expiry buckets.");
    // Starting at 0 lets any valid first entry through, since entries are at least 1. With 30, 60,
    // 60 the third is not above the last value 60, so the list is refused; the same test catches
    // both duplicates and wrong order.
    double last = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        const json& b = v[i];
        if (!is_whole(b) || b.get<double>() < 1 || b.get<double>() > 3650) {
            errors[field + "." + std::to_string(i)].push_back("Expiry buckets must be whole numbers of days (1–3650).");
            // Stops at the first bad entry, because the order test below needs a number to compare
            // with.
            return;
        }
        if (b.get<double>() <= last) {
            errors[field].push_back("The expiry buckets must be distinct and ascending.");
            return;
        }
        last = b.get<double>();
    }
}

// The first field's first message becomes the text of the 422 and the full object goes along with
// it. Each field in `errors` must hold a non-empty array of strings, which push_back on a fresh
// member gives.
void settings_throw_if_any(const json& errors) {
    if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
}

// The settings part of a save: checks, locks, then the shallow merge. Answers the merged object.
json settings_save_settings(Db& db, int64_t company, const json& given, const std::string& prefix, const std::string& today) {
    const CompanyRow row = read_company(db, company);
    json errors = json::object();
    // Held keys are compared with the stored values, so a client may send back a whole form with
    // locked values in it as long as they are unchanged. This runs before the value checks, so a
    // lock message is not mixed with format errors.
    for (const auto& key : locked_changes(row.settings, row.locked, row.deployment, given))
        errors[prefix + key].push_back(kManaged);
    settings_throw_if_any(errors);
    errors = settings_errors(given, prefix, today);
    settings_throw_if_any(errors);
    // bill_format has no entry in rules(), so settings_errors lets it pass; its own check has to
    // run here, before the write.
    if (given.contains("bill_format")) check_bill_format(given["bill_format"]);
    json settings = row.settings;
    // The merge goes one level deep: keys not given stay as they were, but a given object replaces
    // the stored one whole, including members it leaves out.
    for (const auto& [key, value] : given.items()) settings[key] = value;
    db.prepare("UPDATE companies SET settings = ? WHERE id = ?").bind(1, to_text(settings)).bind(2, company).run();
    return settings;
}

// The profile part: known fields only, trimmed, blanks stored as null.
void settings_save_profile(Db& db, int64_t company, const json& body) {
    // Starts from the stored profile, so fields missing from the body keep their value, while a
    // null or blank one is cleared.
    json profile = read_company(db, company).profile;
    json errors = json::object();
    for (const auto& field : kSettingsProfileFields) {
        const auto it = body.find(field);
        if (it == body.end()) continue;
        if (!it->is_null() && !it->is_string()) {
            errors[field].push_back("Enter text.");
            continue;
        }
        std::string v = it->is_string() ? it->get<std::string>() : "";
        const auto first = v.find_first_not_of(" \t\r\n");
        v = first == std::string::npos ? "" : v.substr(first, v.find_last_not_of(" \t\r\n") - first + 1);
        // Must come before the pattern check, which accepts capitals only; a GSTIN typed in lower
        // case is then stored in capitals.
        if (field == "gstin" || field == "pan") std::transform(v.begin(), v.end(), v.begin(), ::toupper);
        if (field == "name" && v.empty()) errors[field].push_back("Enter the business name.");
        else if (field == "gstin" && !v.empty() && !std::regex_match(v, kSettingsGstin))
            errors[field].push_back("The GSTIN has 15 characters: state code, PAN, entity number, Z and a check character.");
        else if (field == "state_code" && !v.empty() && !std::regex_match(v, kSettingsStateCode))
            errors[field].push_back("The state code has two digits, e.g. 27.");
        else if (field == "drug_licence_expiry" && !v.empty() && !valid_day(v))
            errors[field].push_back("Enter a date (yyyy-mm-dd).");
        // Also runs for a value that was just refused, which does no harm because `profile` is a
        // local copy and the throw below comes before the UPDATE.
        profile[field] = v.empty() ? json(nullptr) : json(v);
    }
    // Has to come before the name is read: a blank name has been set to null above, and value()
    // throws a type error on a null when a string is expected.
    settings_throw_if_any(errors);
    const std::string name = profile.value("name", "");
    // These four are kept in columns of their own or added by saved_company, so they are removed
    // to avoid a second, stale copy in the profile JSON.
    profile.erase("name");
    profile.erase("id");
    profile.erase("code");
    profile.erase("settings");
    // An empty name leaves the name column as it is, through NULLIF turning '' into NULL and
    // COALESCE falling back to the old value.
    auto update = db.prepare("UPDATE companies SET profile = ?, name = COALESCE(NULLIF(?, ''), name) WHERE id = ?");
    update.bind(1, to_text(profile)).bind(2, name).bind(3, company).run();
}

const std::regex kSubdomain("^[a-z0-9-]{1,63}$");
const std::regex kHost("^(?=.{1,253}$)([a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?\\.)+[a-z]{2,63}$");

// A value that is not a string comes back as "", the same as a blank one, so checked_website tests
// the type itself before it trusts the result. Lower case is needed because both patterns accept
// nothing else.
std::string lower_trimmed(const json& v) {
    std::string s = v.is_string() ? v.get<std::string>() : "";
    const auto first = s.find_first_not_of(" \t");
    s = first == std::string::npos ? "" : s.substr(first, s.find_last_not_of(" \t") - first + 1);
    std::transform(s.begin(), s.end(), s.begin(), ::tolower);
    return s;
}

// The stored website with every member present; the shop code and uuid are the console's.
json website_of(Db& db, int64_t company) {
    auto s = db.prepare("SELECT code, website FROM companies WHERE id = ?");
    s.bind(1, company);
    if (!s.step()) throw ApiError(404, "Not found.");
    const json stored = settings_parse_object(s.text(1));
    json w = {{"type", "disabled"}, {"is_active", false}, {"subdomain", nullptr}, {"domain", nullptr},
              {"shop_code", s.text(0)}, {"website_uuid", nullptr}, {"settings", json::object()}};
    for (auto& [key, value] : w.items())
        if (const auto it = stored.find(key); it != stored.end() && !it->is_null()) value = *it;
    return w;
}

// The shop's own path: type, active flag, sub-domain, domain and the settings object (kept
// whole). `shop_code` and `website_uuid` are ignored here: only the console may repoint them.
json checked_website(const json& body, json website) {
    json errors = json::object();
    if (const auto it = body.find("type"); it != body.end()) {
        if (it->is_string() && (*it == "disabled" || *it == "hosted" || *it == "custom_domain")) website["type"] = *it;
        else errors["type"].push_back("Choose disabled, hosted or custom_domain.");
    }
    if (const auto it = body.find("is_active"); it != body.end()) {
        if (it->is_boolean()) website["is_active"] = *it;
        else errors["is_active"].push_back("Choose on or off.");
    }
    if (const auto it = body.find("subdomain"); it != body.end()) {
        const std::string v = lower_trimmed(*it);
        if (!it->is_null() && !it->is_string()) errors["subdomain"].push_back("Enter text.");
        else if (!v.empty() && !std::regex_match(v, kSubdomain))
            errors["subdomain"].push_back("Use letters, digits and - only.");
        else website["subdomain"] = v.empty() ? json(nullptr) : json(v);
    }
    if (const auto it = body.find("domain"); it != body.end()) {
        const std::string v = lower_trimmed(*it);
        if (!it->is_null() && !it->is_string()) errors["domain"].push_back("Enter text.");
        else if (!v.empty() && !std::regex_match(v, kHost)) errors["domain"].push_back("Enter a domain name, e.g. shop.example.in.");
        else website["domain"] = v.empty() ? json(nullptr) : json(v);
    }
    if (const auto it = body.find("settings"); it != body.end()) {
        if (it->is_object()) website["settings"] = *it;
        else errors["settings"].push_back("The website settings must be an object.");
    }
    settings_throw_if_any(errors);
    return website;
}

}  // namespace

// Parsed once, on first use, and shared by reference. Malformed text throws here. Callers index
// `defaults`, `controls` and `vendor_only` on a const object, which requires these members to
// exist.
const json& company_settings_config() {
    static const json config = json::parse(company_settings_json());
    return config;
}

json settings_default(const std::string& key) {
    const json& defaults = company_settings_config()["defaults"];
    const auto it = defaults.find(key);
    return it != defaults.end() ? *it : json(nullptr);
}

json settings_errors(const json& given, const std::string& prefix, const std::string& today) {
    json errors = json::object();
    // Each failing key gets its own entry, so a form can mark all its bad fields from one answer.
    for (const auto& [key, value] : given.items()) {
        const auto rule = rules().find(key);
        if (rule == rules().end()) continue;
        if (rule->second.kind == SettingsKind::Buckets) {
            check_buckets(value, prefix + key, errors);
            continue;
        }
        const std::string message = check_value(rule->second, value, today);
        if (!message.empty()) errors[prefix + key].push_back(message);
    }
    return errors;
}

std::vector<std::string> locked_changes(const json& stored, const std::vector<std::string>& locked,
                                        const std::string& deployment, const json& given) {
    std::vector<std::string> changed;
    const json& vendor = company_settings_config()["vendor_only"];
    for (const auto& [key, value] : given.items()) {
        const bool held = std::count(locked.begin(), locked.end(), key) ||
                          std::find(vendor.begin(), vendor.end(), key) != vendor.end();
        if (!held) continue;
        // The value in force is the stored one, and for a deployment not in the settings the
        // column's, else the default. With a locked key whose default is true and nothing stored,
        // sending true is no change and sending false is reported. JSON numbers compare by value,
        // so 5 and 5.0 count as equal.
        json current;
        if (const auto it = stored.find(key); it != stored.end()) current = *it;
        else if (key == "deployment") current = deployment;
        else current = settings_default(key);
        if (value != current) changed.push_back(key);
    }
    return changed;
}

// Replaces the whole lock list, so pass the complete set and not just the additions. It does not
// consult locked_changes, as it is the path that sets the locks.
void set_company_controls(Store& store, int64_t company, const std::vector<std::string>& locked,
                          const std::string& deployment) {
    store.write([&](Db& db) {
        db.prepare("UPDATE companies SET locked = ?, deployment = ? WHERE id = ?")
            .bind(1, to_text(json(locked)))
            .bind(2, deployment == "cloud" ? std::string("cloud") : std::string("local"))
            .bind(3, company)
            .run();
    });
}

namespace {

// One audit row (log_config) of the company's profile fields and settings that changed.
void audit_company_change(Db& db, const Call& c, const Clock& clock, const json& before, const json& after) {
    json old_values = json::object(), new_values = json::object();
    // Walks the keys of the later object, which is enough because saves merge and do not drop
    // keys. A missing earlier value reads as null, so a key newly stored as null is not counted as
    // a change.
    auto compare = [&](const json& a, const json& b, const std::string& prefix) {
        if (!a.is_object() || !b.is_object()) return;
        for (auto it = b.begin(); it != b.end(); ++it) {
            // The settings are compared key by key in the second call, under "settings."; without
            // this skip the whole object would be recorded as one change as well.
            if (it.key() == "settings" && prefix.empty()) continue;
            const json was = a.value(it.key(), json());
            if (was != it.value()) {
                old_values[prefix + it.key()] = was;
                new_values[prefix + it.key()] = it.value();
            }
        }
    };
    compare(before, after, "");
    compare(before.value("settings", json::object()), after.value("settings", json::object()), "settings.");
    // A save that changes nothing leaves no audit row.
    if (new_values.empty()) return;
    AuditEvent e = audit_event_for(c, AuditKind::Config, "updated", "App\\Models\\Company", c.user().company_id);
    e.description = "Company settings changed.";
    e.old_values = old_values;
    e.new_values = new_values;
    audit(db, e, clock);
}

}  // namespace

void register_settings(Router& router, Store& store, Clock clock) {
    router.get("/company", Access::rights({"mediadmin.manage", "settings.manage"}), [&store](Call& c) {
        const int64_t company = c.user().company_id;
        return store.read([&](Db& db) { return json{{"data", saved_company(db, company)}}; });
    });

    // A body with `settings` saves settings keys; one without saves the profile.
    router.put("/company", Access::rights({"mediadmin.manage", "settings.manage"}), [&store, clock](Call& c) {
        const json body = c.body();
        const auto given = body.find("settings");
        const bool settings = given != body.end();
        // The route names both rights, so the right that fits this body is tested here: a settings
        // manager sending profile fields gets a 403.
        if (!c.user().can_any(settings ? kSettingsWriters : kProfileWriters))
            throw ApiError(403, "You do not have permission for this action.");
        if (settings && !given->is_object()) throw invalid("settings", "The settings must be an object.");
        if (!settings && !std::any_of(kSettingsProfileFields.begin(), kSettingsProfileFields.end(),
                                      [&](const std::string& f) { return body.contains(f); }))
            throw invalid("settings", "Send the settings or the profile fields.");
        const int64_t company = c.user().company_id;
        const std::string today = clock.now().today;
        // The snapshots, the save and the audit row share one store.write, so the comparison is
        // made against the state this save started from.
        return store.write([&](Db& db) {
            const json before = saved_company(db, company);
            if (settings) settings_save_settings(db, company, *given, "settings.", today);
            else settings_save_profile(db, company, body);
            const json after = saved_company(db, company);
            audit_company_change(db, c, clock, before, after);
            return json{{"data", after}};
        });
    });

    router.get("/company-website", Access::rights(kSettingsWriters), [&store](Call& c) {
        const int64_t company = c.user().company_id;
        return store.read([&](Db& db) {
            // The url and queued_orders are constants here; the website alone is read from the
            // database.
            return json{{"data", {{"website", website_of(db, company)}, {"url", nullptr}, {"queued_orders", 0}}}};
        });
    });

    router.put("/company-website", Access::rights(kSettingsWriters), [&store](Call& c) {
        const json body = c.body();
        const int64_t company = c.user().company_id;
        return store.write([&](Db& db) {
            // The stored website is read inside the write, so the changes are laid over its
            // current state and members the shop may not set are carried along.
            const json website = checked_website(body, website_of(db, company));
            db.prepare("UPDATE companies SET website = ? WHERE id = ?").bind(1, to_text(website)).bind(2, company).run();
            return json{{"data", {{"website", website}, {"url", nullptr}, {"queued_orders", 0}}}};
        });
    });

    router.get("/shop-controls", Access::rights(kSettingsWriters), [&store](Call& c) {
        const int64_t company = c.user().company_id;
        return store.read([&](Db& db) {
            const CompanyRow row = read_company(db, company);
            return json{{"data",
                         {{"settings", controls_of(row.settings)},
                          {"locked", row.locked},
                          {"deployment", {{"mode", row.deployment}}},
                          {"company_code", row.code}}}};
        });
    });

    router.put("/shop-controls", Access::rights(kSettingsWriters), [&store, clock](Call& c) {
        const json body = c.body();
        json errors = json::object();
        const json& controls = company_settings_config()["controls"];
        // Keys outside `controls` are refused with an error instead of being skipped, before the
        // database is opened for writing.
        for (const auto& [key, value] : body.items())
            if (std::find(controls.begin(), controls.end(), key) == controls.end())
                errors[key].push_back("This setting is not changed here.");
        settings_throw_if_any(errors);
        const int64_t company = c.user().company_id;
        const std::string today = clock.now().today;
        return store.write([&](Db& db) {
            const json before = saved_company(db, company);
            // The body is itself the settings object, so the prefix is empty and errors appear
            // under "copies" and not "settings.copies".
            const json saved = settings_save_settings(db, company, body, "", today);
            audit_company_change(db, c, clock, before, saved_company(db, company));
            return json{{"data", {{"settings", controls_of(saved)}}}};
        });
    });
}

json company_website(Db& db, int64_t company) { return website_of(db, company); }

// Checks and merges without storing; the caller has to write the result.
json changed_website(const json& body, const json& website) { return checked_website(body, website); }

// SQLite needs a non-null default to add a NOT NULL column to a table with rows. With these,
// existing companies start with no locks, a local deployment and an empty website, which
// website_of fills with its defaults.
std::vector<Migration> settings_migrations() {
    return {{4401, "company locks and deployment", R"sql(
ALTER TABLE companies ADD COLUMN locked TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(locked));
ALTER TABLE companies ADD COLUMN deployment TEXT NOT NULL DEFAULT 'local' CHECK (deployment IN ('local', 'cloud'));
ALTER TABLE companies ADD COLUMN website TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(website));
)sql"}};
}

}  // namespace devserver
