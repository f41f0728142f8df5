/*
 * Lets a company choose its compatibility profile, override it per branch or user, set shortcut
 * keys per profile and carry all of this in and out as one JSON file; it also saves each user's
 * own preferences. A request body first passes a checker that throws at the first fault, and only
 * the checked value goes on to store.write. The single requests and the import share the same
 * profile and shortcut checkers and put_ helpers, but the import turns a refusal into a name in
 * its skipped list. Stored profiles are read back through profile_row, which falls back to
 * defaults instead of failing. The handlers hold the store by reference, so it has to outlive the
 * router.
 */
#include "rules/compatibility_admin.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>

#include "rules/compatibility.h"

namespace devserver {

namespace {

const std::vector<std::string> kSettings = {"settings.manage"};
const std::vector<std::string> kUsers = {"users.manage"};
const std::vector<std::string> kEither = {"settings.manage", "users.manage"};

// The choices GET /compatibility offers, as key and label in this order. Each key also has to pass
// is_compat_profile, or a client could pick an entry that the PUT routes then refuse.
const std::array<std::pair<const char*, const char*>, 5> kSoftwares = {{{"quillmere", "Quillmere"},
                                                                        {"samarth", "SM"},
                                                                        {"eco_green", "Ecog"},
                                                                        {"marg", "Mrgerp"},
                                                                        {"medivision", "Medivs"}}};
// Component names a profile may set one by one; any other name is refused, while names left out
// are simply not stored.
const std::set<std::string> kCompatibilityAdminComponents = {"navigation", "terminology", "keyboard", "billing",   "purchase", "inventory",
                                           "accounting", "reports",     "printing", "dashboard", "theme"};
// The contexts an effective key may name in checked_shortcuts.
const std::set<std::string> kScopes = {"global", "screen", "grid", "billing", "navigation", "menu"};
// The refusal messages spell these three limits out as 32, 200 and 1 MB, so a changed value needs
// its message changed too.
constexpr size_t kLongestShortcut = 32;
constexpr size_t kMostBindings = 200;
constexpr size_t kMostImportBytes = 1024 * 1024;

// Answers 422 with the message both as the summary and under the field's name. Because it never
// returns, the checkers can use a value right after testing it without an else branch.
[[noreturn]] void refuse(const std::string& field, const std::string& message) {
    throw ApiError(422, message, {}, {{field, {message}}});
}

// A CompatProfile as sent: a known profile, "native" coverage exactly for the native profile
// (derived when left out), components naming known components and profiles.
json compatibility_admin_checked_profile(const json& body, const std::string& at = "") {
    // This test has to come first: value() throws a JSON type error on anything but an object,
    // which would not be an ApiError.
    if (!body.is_object()) refuse(at.empty() ? "base_software" : at, "The experience must be an object.");
    const json base = body.value("base_software", json());
    if (!base.is_string() || !is_compat_profile(base.get<std::string>()))
        refuse(at + "base_software", "Choose one of the offered profiles.");
    const std::string software = base.get<std::string>();
    // Coverage follows from the profile and is not a free choice. "marg" without coverage gives
    // "full", and "marg" sent with "native" is refused; an explicit null is refused as well, since
    // the default only stands in for a missing member.
    const std::string expected = software == "quillmere" ? "native" : "full";
    const json coverage = body.value("coverage", json(expected));
    if (coverage != expected) refuse(at + "coverage", "The coverage must be \"" + expected + "\" for this profile.");
    const json components = body.value("components", json::object());
    if (!components.is_object()) refuse(at + "components", "The components must be an object.");
    // A component may follow another profile than the base: base "marg" with billing set to
    // "quillmere" passes, and the coverage stays "full".
    for (const auto& [name, profile] : components.items()) {
        if (!kCompatibilityAdminComponents.count(name)) refuse(at + "components", "Unknown component: " + name + ".");
        if (!profile.is_string() || !is_compat_profile(profile.get<std::string>()))
            refuse(at + "components." + name, "Choose one of the offered profiles.");
    }
    // Built from the checked members only, so extra members of the body, such as the code or email
    // of an import row, are not carried along.
    return {{"base_software", software}, {"coverage", expected}, {"components", components}};
}

// An empty list that lives as long as the program, so that profile_menu_action_ids can return a
// reference even when it finds nothing.
const std::vector<std::string>& no_ids() {
    static const std::vector<std::string> none;
    return none;
}

// An action counts as known if it is in the common list or in this profile's own menu list.
// "open:claims" is therefore accepted for "samarth" but refused for "marg", while "save" is
// accepted for both.
bool known_action(const std::string& profile, const std::string& id) {
    const auto& base = shortcut_action_ids();
    const auto& menu = profile_menu_action_ids(profile);
    return std::find(base.begin(), base.end(), id) != base.end() || std::find(menu.begin(), menu.end(), id) != menu.end();
}

// Both null and an empty text pass; a text may take up to 32 bytes.
bool key_text(const json& key) { return key.is_null() || (key.is_string() && key.get<std::string>().size() <= kLongestShortcut); }

// {overrides, effective, allow_conflicts} of one profile, checked; answers what to store.
json checked_shortcuts(const std::string& profile, const json& body) {
    if (!body.is_object()) refuse("overrides", "The shortcuts must be an object.");
    // A member left out becomes its empty default here, and put_shortcuts replaces the whole row.
    // A body with only overrides thus resets the stored effective keys to {} and allow_conflicts
    // to false.
    const json overrides = body.value("overrides", json::object());
    if (!overrides.is_object()) refuse("overrides", "The overrides must be an object.");
    for (const auto& [id, key] : overrides.items()) {
        if (!known_action(profile, id)) refuse("overrides." + id, "Unknown action: " + id + ".");
        if (!key_text(key)) refuse("overrides." + id, "A key is a text of at most 32 characters, or empty.");
    }
    // The effective keys are stored as the client sends them. Only their ids and form are checked;
    // they are not worked out from, or compared with, the overrides.
    const json effective = body.value("effective", json::object());
    if (!effective.is_object()) refuse("effective", "The effective keys must be an object.");
    for (const auto& [id, entry] : effective.items()) {
        if (!known_action(profile, id)) refuse("effective." + id, "Unknown action: " + id + ".");
        // A missing "keys" reads as null and passes, but a missing context does not. is_string()
        // has to be tested before the text is fetched, because value() with a string default
        // throws when the member has another type.
        if (!entry.is_object() || !key_text(entry.value("keys", json())) ||
            !(entry.value("context", json()).is_string() && kScopes.count(entry.value("context", std::string()))))
            refuse("effective." + id, "Each effective key needs keys (a text or null) and a known context.");
    }
    const json allow = body.value("allow_conflicts", json(false));
    if (!allow.is_boolean()) refuse("allow_conflicts", "Allow conflicts must be true or false.");
    return {{"overrides", overrides}, {"effective", effective}, {"allow_conflicts", allow}};
}

// Expects base_software in column 0 and components in column 2; a query that needs more columns
// puts them from index 3 on. The stored coverage is not read but derived again from the profile,
// so the two cannot disagree in an answer. An unknown profile becomes the native one.
json profile_row(Stmt& s) {
    // With exceptions switched off, text that is not JSON parses to a discarded value. That is not
    // an object, so the components become {}.
    json components = json::parse(s.text(2), nullptr, false);
    const std::string software = is_compat_profile(s.text(0)) ? s.text(0) : "quillmere";
    return {{"base_software", software},
            {"coverage", software == "quillmere" ? "native" : "full"},
            {"components", components.is_object() ? components : json::object()}};
}

// Inserts or replaces the one row for this company, scope and target. The company level has no
// target and is stored with target 0. The profile must come from
// compatibility_admin_checked_profile, since the members are read here without further tests.
void put_level(Db& db, int64_t company, const char* scope, int64_t target, const json& p, const std::string& now) {
    db.prepare(
          "INSERT INTO compat_profiles(company_id, scope, target_id, base_software, coverage, components, updated_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(company_id, scope, target_id) DO UPDATE SET "
          "base_software = excluded.base_software, coverage = excluded.coverage, components = excluded.components, "
          "updated_at = excluded.updated_at")
        .bind(1, company)
        .bind(2, std::string(scope))
        .bind(3, target)
        .bind(4, p["base_software"].get<std::string>())
        .bind(5, p["coverage"].get<std::string>())
        .bind(6, to_text(p["components"]))
        .bind(7, now)
        .run();
}

// Keeps one row per company and profile and replaces all three values together. It expects the
// result of checked_shortcuts, which fills in every member.
void put_shortcuts(Db& db, int64_t company, const std::string& profile, const json& s) {
    db.prepare(
          "INSERT INTO company_shortcuts(company_id, profile, overrides, effective, allow_conflicts) VALUES (?, ?, ?, ?, ?) "
          "ON CONFLICT(company_id, profile) DO UPDATE SET overrides = excluded.overrides, effective = excluded.effective, "
          "allow_conflicts = excluded.allow_conflicts")
        .bind(1, company)
        .bind(2, profile)
        .bind(3, to_text(s["overrides"]))
        .bind(4, to_text(s["effective"]))
        .bind(5, int64_t{s["allow_conflicts"].get<bool>() ? 1 : 0})
        .run();
}

// Replaces the company's whole menu list for the profile; nothing is merged with the entries
// stored before.
void put_menu(Db& db, int64_t company, const std::string& profile, const json& items) {
    db.prepare(
          "INSERT INTO compat_menu(company_id, profile, items) VALUES (?, ?, ?) "
          "ON CONFLICT(company_id, profile) DO UPDATE SET items = excluded.items")
        .bind(1, company)
        .bind(2, profile)
        .bind(3, to_text(items))
        .run();
}

// Has the same parameters as user_in, so that either can be the `belongs` test of a Level. The
// company is part of the query, so another company's branch looks the same as one that does not
// exist.
bool branch_in(Db& db, int64_t company, int64_t id) {
    auto s = db.prepare("SELECT 1 FROM records WHERE collection = 'branches' AND company_id = ? AND id = ?");
    s.bind(1, company).bind(2, id);
    return s.step();
}

bool user_in(Db& db, int64_t company, int64_t id) {
    auto s = db.prepare("SELECT 1 FROM users WHERE company_id = ? AND id = ?");
    s.bind(1, company).bind(2, id);
    return s.step();
}

// Takes the profile from the first group of the route's pattern. An unknown one is answered with
// 404 instead of 422, because it is part of the path and not of the body.
std::string compatibility_admin_profile_of(Call& c) {
    const std::string profile = c.req.matches[1];
    if (!is_compat_profile(profile)) throw ApiError(404, "Not found.");
    return profile;
}

// Builds the file that import_file takes back. Branches are named by their code and users by their
// e-mail instead of by id, so the file can also be matched where the ids differ. Parts with
// nothing stored stay null, [] or {}.
json export_json(Db& db, int64_t company) {
    json out = {{"format", "quillmere-compatibility"}, {"version", 1}, {"company", nullptr},
                {"branches", json::array()},           {"users", json::array()}, {"shortcuts", json::object()},
                {"menus", json::object()}};
    auto own = db.prepare(
        "SELECT base_software, coverage, components FROM compat_profiles WHERE company_id = ? AND scope = 'company'");
    own.bind(1, company);
    if (own.step()) out["company"] = profile_row(own);
    // The join leaves out overrides whose branch is no longer in this company; the query for users
    // below does the same.
    auto branches = db.prepare(
        "SELECT p.base_software, p.coverage, p.components, json_extract(r.body, '$.code') FROM compat_profiles p "
        "JOIN records r ON r.id = p.target_id AND r.collection = 'branches' AND r.company_id = p.company_id "
        "WHERE p.company_id = ? AND p.scope = 'branch' ORDER BY r.id");
    branches.bind(1, company);
    while (branches.step()) {
        json row = profile_row(branches);
        row["code"] = branches.text(3);
        out["branches"].push_back(row);
    }
    auto users = db.prepare(
        "SELECT p.base_software, p.coverage, p.components, u.email FROM compat_profiles p "
        "JOIN users u ON u.id = p.target_id AND u.company_id = p.company_id "
        "WHERE p.company_id = ? AND p.scope = 'user' ORDER BY u.id");
    users.bind(1, company);
    while (users.step()) {
        json row = profile_row(users);
        row["email"] = users.text(3);
        out["users"].push_back(row);
    }
    auto keys = db.prepare(
        "SELECT profile, overrides, effective, allow_conflicts FROM company_shortcuts WHERE company_id = ? "
        "ORDER BY profile");
    keys.bind(1, company);
    while (keys.step()) {
        // Keys stored under a profile that is not known are left out, as the import would only
        // skip them. Unreadable JSON in the other columns becomes an empty object.
        if (!is_compat_profile(keys.text(0))) continue;
        json overrides = json::parse(keys.text(1), nullptr, false), effective = json::parse(keys.text(2), nullptr, false);
        out["shortcuts"][keys.text(0)] = {{"overrides", overrides.is_object() ? overrides : json::object()},
                                          {"effective", effective.is_object() ? effective : json::object()},
                                          {"allow_conflicts", keys.int64(3) != 0}};
    }
    auto menus = db.prepare("SELECT profile, items FROM compat_menu WHERE company_id = ? ORDER BY profile");
    menus.bind(1, company);
    while (menus.step()) {
        if (!is_compat_profile(menus.text(0))) continue;
        json items = json::parse(menus.text(1), nullptr, false);
        out["menus"][menus.text(0)] = items.is_array() ? items : json::array();
    }
    return out;
}

// Takes over what the file holds: every part is checked as its own request would be; what
// fails or names a branch or user outside the company is named in `skipped`.
json import_file(Db& db, int64_t company, const json& file, const std::string& now) {
    // Counts the company, branch and user levels that were stored, but not shortcuts or menus. A
    // file with a company profile and two branches, one of them with an unknown code "B9", gives
    // profiles 2 and skipped ["B9"].
    int64_t profiles = 0;
    json skipped = json::array();
    // Runs one part by itself, so that a refusal costs only that part. Each part does its checks
    // before its put_ call, which means a skipped part has written nothing. Only ApiError is
    // caught; any other exception ends the import.
    auto attempt = [&](const std::string& name, const std::function<void()>& apply) {
        try {
            apply();
        } catch (const ApiError&) {
            skipped.push_back(name);
        }
    };
    const json company_profile = file.value("company", json());
    // The export writes null when the company has no profile of its own. Such a file leaves an
    // existing company profile in place: the import adds and replaces but removes nothing.
    if (!company_profile.is_null()) attempt("company", [&] {
        put_level(db, company, "company", 0, compatibility_admin_checked_profile(company_profile), now);
        ++profiles;
    });
    for (const json& row : file.value("branches", json::array())) {
        // A row that is not an object gets an empty code here and is then refused by the profile
        // check, so it shows up as "a branch without code".
        const std::string code = row.is_object() ? row.value("code", std::string()) : std::string();
        attempt(code.empty() ? "a branch without code" : code, [&] {
            const json p = compatibility_admin_checked_profile(row);
            // If several branches share a code, the one with the lowest id gets the profile.
            auto s = db.prepare(
                "SELECT id FROM records WHERE collection = 'branches' AND company_id = ? AND "
                "json_extract(body, '$.code') = ? ORDER BY id LIMIT 1");
            s.bind(1, company).bind(2, code);
            // Inside an import this 404 does not reach the client; attempt catches it and lists
            // the code as skipped.
            if (code.empty() || !s.step()) throw ApiError(404, "Not found.");
            put_level(db, company, "branch", s.int64(0), p, now);
            ++profiles;
        });
    }
    for (const json& row : file.value("users", json::array())) {
        const std::string email = row.is_object() ? row.value("email", std::string()) : std::string();
        attempt(email.empty() ? "a user without e-mail" : email, [&] {
            const json p = compatibility_admin_checked_profile(row);
            auto s = db.prepare("SELECT id FROM users WHERE company_id = ? AND lower(email) = lower(?) LIMIT 1");
            s.bind(1, company).bind(2, email);
            if (email.empty() || !s.step()) throw ApiError(404, "Not found.");
            put_level(db, company, "user", s.int64(0), p, now);
            ++profiles;
        });
    }
    // Kept in a variable because items() only refers to its object; called directly on the value()
    // result, it would outlive the temporary in the loop. The same goes for the menus below.
    const json shortcuts = file.value("shortcuts", json::object());
    for (const auto& [profile, body] : shortcuts.items())
        attempt("shortcuts " + profile, [&] {
            if (!is_compat_profile(profile)) throw ApiError(404, "Not found.");
            put_shortcuts(db, company, profile, checked_shortcuts(profile, body));
        });
    const json menus = file.value("menus", json::object());
    for (const auto& [profile, items] : menus.items())
        attempt("menu " + profile, [&] {
            if (!is_compat_profile(profile)) throw ApiError(404, "Not found.");
            // The file holds the bare list, so it is wrapped as {items} to match the body that
            // checked_menu_items expects.
            put_menu(db, company, profile, checked_menu_items(json{{"items", items}}));
        });
    return {{"profiles", profiles}, {"skipped", skipped}};
}

// Faults in the outer form refuse the whole file before anything is stored, whereas faults inside
// a part only skip that part. import_file relies on this when it loops over the lists and maps. A
// missing member is fine, but one sent as null is refused.
void check_file_shape(const json& file) {
    if (!file.is_object()) refuse("file", "The file is not a compatibility settings file.");
    for (const char* list : {"branches", "users"})
        if (file.contains(list) && !file[list].is_array()) refuse("file", std::string("The ") + list + " must be a list.");
    for (const char* map : {"shortcuts", "menus"})
        if (file.contains(map) && !file[map].is_object()) refuse("file", std::string("The ") + map + " must be an object.");
}

// One member of the preferences: a map of action id to key text, at most 200 entries.
void check_bindings(const json& map, const std::string& field) {
    // Unlike the company's overrides, a user's binding cannot be null, and its action id is
    // checked only for a length of 1 to 100, not against the known actions.
    if (!map.is_object()) refuse(field, "The key bindings must be an object.");
    if (map.size() > kMostBindings) refuse(field, "At most 200 key bindings.");
    for (const auto& [id, key] : map.items())
        if (id.empty() || id.size() > 100 || !key.is_string() || key.get<std::string>().size() > kLongestShortcut)
            refuse(field, "A key binding is an action with a key text of at most 32 characters.");
}

}  // namespace

std::vector<Migration> compatibility_admin_migrations() {
    // Alters company_shortcuts, so the table must exist by the time this is applied. Rows already
    // there get {} and 0, which read back as no effective keys and conflicts not allowed.
    return {{2911, "effective company keys and the conflict choice", R"sql(
ALTER TABLE company_shortcuts ADD COLUMN effective TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(effective));
ALTER TABLE company_shortcuts ADD COLUMN allow_conflicts INTEGER NOT NULL DEFAULT 0;
)sql"}};
}

// Actions that every profile accepts in its shortcuts. Taking an id out makes checked_shortcuts
// refuse any body that still names it, including files exported earlier.
const std::vector<std::string>& shortcut_action_ids() {
    static const std::vector<std::string> ids = {
        "help",       "date",         "newMaster", "edit",          "ledger",       "stock",       "purchaseHistory",
        "purchaseOrder", "calculator", "salesHistory", "supplierRates", "hold",       "itemQuery",   "genericQuery",
        "confirm",    "print",        "delete",    "reports",       "new",          "save",        "editAlt",
        "holdAlt",    "resume",       "search",    "menu",          "barcode",      "close",       "removeLine",
        "duplicateLine", "printerSettings", "itemDiscount", "returnMode", "toggleMargin", "returnNoBill", "shortBook",
        "kitBill"};
    return ids;
}

// Further actions that exist only through a profile's menu. A profile without an entry, such as
// "quillmere", has just the common actions.
const std::vector<std::string>& profile_menu_action_ids(const std::string& profile) {
    static const std::map<std::string, std::vector<std::string>> by_profile = {
        {"samarth",
         {"open:items", "open:patients", "open:purchase-entry", "open:sales-entry", "open:voucher-entry:cheque",
          "open:cash-scroll", "open:patient-orders", "open:voucher-entry:cheque-collection", "open:claims",
          "open:purchase-history:return", "open:tds-purchase", "open:item-query"}},
        {"eco_green",
         {"open:sales-entry", "open:sales-entry:new", "open:sales-history:modify", "open:purchase-entry:dc",
          "open:claims:dc-return", "open:purchase-orders:list", "open:adjustment", "open:utilities:batch",
          "open:samarth-reports:reconcile", "open:opening-stock", "open:purchase-entry",
          "open:sales-history:credit-note", "open:voucher-entry:receipt", "open:voucher-entry:payment",
          "open:voucher-entry:customer-receipt", "open:voucher-entry:supplier-payment", "open:voucher-entry:journal",
          "open:purchase-orders", "open:stock-transfers:out", "open:stock-transfers:in", "open:items", "open:batches",
          "open:utilities:location", "open:short-book", "open:cloud-backup"}},
        {"marg",
         {"open:item-query", "open:customers", "open:sales-history", "open:sales-history:data-entry",
          "open:voucher-entry:bill-adjustment", "open:utilities:lock", "open:lookup-masters:narration", "open:users",
          "open:sales-entry:counter"}},
        {"medivision",
         {"open:voucher-entry:contra", "open:voucher-entry:payment", "open:voucher-entry:receipt",
          "open:voucher-entry:journal", "open:sales-entry", "open:purchase-entry", "open:sales-history:misc"}},
    };
    auto it = by_profile.find(profile);
    // Both sides are lasting lists, so the result is a reference and nothing is copied.
    return it == by_profile.end() ? no_ids() : it->second;
}

void register_compatibility_admin(Router& router, Store& store, Clock clock) {
    router.get("/compatibility", Access::rights(kEither), [&store](Call& c) {
        return store.read([&](Db& db) {
            const int64_t company = c.user().company_id;
            json softwares = json::array();
            for (const auto& [key, label] : kSoftwares) softwares.push_back({{"key", key}, {"label", label}});
            json out = {{"softwares", softwares}, {"company", nullptr}, {"branches", json::array()}, {"users", json::array()}};
            // One query fetches all levels, and the scope then decides where each row goes. Scope
            // and target come after the three columns that profile_row reads.
            auto s = db.prepare(
                "SELECT base_software, coverage, components, scope, target_id FROM compat_profiles WHERE company_id = ? "
                "ORDER BY id");
            s.bind(1, company);
            while (s.step()) {
                json row = profile_row(s);
                const std::string scope = s.text(3);
                if (scope == "company") {
                    // A branch or user override is shown only while its target still belongs to
                    // the company; leftover rows are passed over and not deleted.
                    out["company"] = row;
                } else if (scope == "branch" && branch_in(db, company, s.int64(4))) {
                    row["branch_id"] = s.int64(4);
                    out["branches"].push_back(row);
                } else if (scope == "user" && user_in(db, company, s.int64(4))) {
                    row["user_id"] = s.int64(4);
                    out["users"].push_back(row);
                }
            }
            return json{{"data", out}};
        });
    });

    router.put("/compatibility/company", Access::rights(kSettings), [&store, clock](Call& c) {
        // The check runs before store.write, so a refused body does not start a write.
        const json p = compatibility_admin_checked_profile(c.body());
        return store.write([&](Db& db) {
            put_level(db, c.user().company_id, "company", 0, p, iso_time(clock()));
            return json{{"data", p}};
        });
    });

    // What differs between the branch and user overrides: path, stored scope, required rights and
    // the test that the target belongs to the company. The loop below registers the same PUT and
    // DELETE handlers for each.
    struct Level {
        const char* path;
        const char* scope;
        const std::vector<std::string>* rights;
        bool (*belongs)(Db&, int64_t, int64_t);
    };
    for (const Level& level : {Level{"/compatibility/branches/(\\d+)", "branch", &kSettings, &branch_in},
                               Level{"/compatibility/users/(\\d+)", "user", &kUsers, &user_in}}) {
        // The level is captured by value because the list it comes from is gone when the loop
        // ends, while the handler runs later. Its pointers stay valid, as they lead to literals,
        // functions and constants of this namespace.
        router.put(level.path, Access::rights(*level.rights), [&store, clock, level](Call& c) {
            const int64_t id = c.id();
            const json p = compatibility_admin_checked_profile(c.body());
            return store.write([&](Db& db) {
                // Tested inside the same write that stores the row, and with the signed-in user's
                // company, so an id from another company gets a 404.
                if (!level.belongs(db, c.user().company_id, id)) throw ApiError(404, "Not found.");
                put_level(db, c.user().company_id, level.scope, id, p, iso_time(clock()));
                return json{{"data", p}};
            });
        });
        router.del(level.path, Access::rights(*level.rights), [&store, level](Call& c) {
            const int64_t id = c.id();
            return store.write([&](Db& db) {
                if (!level.belongs(db, c.user().company_id, id)) throw ApiError(404, "Not found.");
                // Removing an override that was never set gives the same answer. Afterwards the
                // next level in force applies: a user falls back to the branch, then the company,
                // then the default.
                db.prepare("DELETE FROM compat_profiles WHERE company_id = ? AND scope = ? AND target_id = ?")
                    .bind(1, c.user().company_id)
                    .bind(2, std::string(level.scope))
                    .bind(3, id)
                    .run();
                return json{{"message", "Override removed."}};
            });
        });
    }

    // The pattern only limits the form of the name; whether it is a profile is decided by
    // compatibility_admin_profile_of. The answer returns just the overrides, although the
    // effective keys and the conflict choice are stored too.
    router.put("/compatibility/shortcuts/([A-Za-z0-9_.-]{1,40})", Access::rights(kSettings), [&store](Call& c) {
        const std::string profile = compatibility_admin_profile_of(c);
        const json s = checked_shortcuts(profile, c.body());
        return store.write([&](Db& db) {
            put_shortcuts(db, c.user().company_id, profile, s);
            return json{{"data", {{"overrides", s["overrides"]}}}};
        });
    });

    router.get("/compatibility/export", Access::rights(kSettings), [&store](Call& c) {
        const json file = store.read([&](Db& db) { return export_json(db, c.user().company_id); });
        c.res.set_header("Content-Disposition", "attachment; filename=\"compatibility-settings.json\"");
        // Indents by one space, and replaces invalid UTF-8 in stored texts, where dump() would
        // otherwise throw and lose the whole export.
        c.res.set_content(file.dump(1, ' ', false, json::error_handler_t::replace), "application/json");
        // The handler has already filled c.res itself, so the value it returns is empty.
        c.raw = true;
        return json();
    });

    router.post("/compatibility/import", Access::rights(kSettings), [&store, clock](Call& c) {
        if (!c.req.has_file("file")) refuse("file", "Choose a settings file.");
        const std::string& text = c.req.get_file_value("file").content;
        // The size is tested before parsing, so a text over 1,048,576 bytes is turned away without
        // the cost of reading it as JSON.
        if (text.size() > kMostImportBytes) throw ApiError(413, "The settings file is larger than 1 MB.");
        const json file = json::parse(text, nullptr, false);
        if (file.is_discarded()) refuse("file", "The file is not valid JSON.");
        check_file_shape(file);
        // Taken once, so that all levels stored by one import carry the same time.
        const std::string now = iso_time(clock());
        return store.write([&](Db& db) { return json{{"data", import_file(db, c.user().company_id, file, now)}}; });
    });
}

void register_preferences(Router& router, Store& store) {
    router.put("/auth/preferences", Access::signed_in(), [&store](Call& c) {
        const json body = c.body();
        const json sent = body.value("preferences", json());
        if (!sent.is_object()) refuse("preferences", "The preferences must be an object.");
        // Collects only the members that were sent and passed their check. Other members of the
        // request are dropped without an error, and one fault refuses the request before anything
        // is stored.
        json changes = json::object();
        if (sent.contains("theme")) {
            // Comparing JSON with a text is simply unequal for a number or null, so no separate
            // type test is needed.
            if (sent["theme"] != "light" && sent["theme"] != "dark") refuse("preferences.theme", "The theme must be light or dark.");
            changes["theme"] = sent["theme"];
        }
        if (sent.contains("shortcuts")) {
            check_bindings(sent["shortcuts"], "preferences.shortcuts");
            changes["shortcuts"] = sent["shortcuts"];
        }
        if (sent.contains("shortcut_profiles")) {
            const json& profiles = sent["shortcut_profiles"];
            if (!profiles.is_object()) refuse("preferences.shortcut_profiles", "The profiles' keys must be an object.");
            for (const auto& [profile, map] : profiles.items()) {
                // The native profile is refused here by name, before the general test. The limit
                // of 200 bindings holds for each profile's map and not for all of them together.
                if (profile == "quillmere" || !is_compat_profile(profile))
                    refuse("preferences.shortcut_profiles", "Unknown profile: " + profile + ".");
                check_bindings(map, "preferences.shortcut_profiles." + profile);
            }
            changes["shortcut_profiles"] = profiles;
        }
        return store.write([&](Db& db) {
            auto s = db.prepare("SELECT preferences FROM users WHERE id = ?");
            s.bind(1, c.user().user_id);
            if (!s.step()) throw ApiError(401, "Unauthenticated.");
            // Preferences that cannot be read count as empty, so the user can still save; the
            // update then overwrites the unreadable text.
            json stored = json::parse(s.text(0), nullptr, false);
            if (!stored.is_object()) stored = json::object();
            // Merges at the top level only. With {theme: light, shortcuts: {...}} stored, sending
            // {theme: dark} keeps the shortcuts, but sending shortcuts replaces that whole map, so
            // a client must send all the bindings it wants to keep.
            for (const auto& [member, value] : changes.items()) stored[member] = value;
            db.prepare("UPDATE users SET preferences = ? WHERE id = ?").bind(1, to_text(stored)).bind(2, c.user().user_id).run();
            return json{{"data", {{"preferences", stored}}}};
        });
    });
}

}  // namespace devserver
