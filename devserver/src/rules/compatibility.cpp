/*
 * Keeps which software profile a company, a branch or a user works with, and a list of menu
 * overrides for each profile. Reading goes through level_of, and compatibility_json takes the most
 * specific stored level and works out the profile of each component from it. Menu lists are
 * checked as a whole and replaced as a whole. The first-run choice writes the company level and
 * notes that the user has answered; experience_prompt looks at both to decide whether to ask. The
 * tables come from the migration here, which must have run first.
 */
#include "rules/compatibility.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace devserver {

namespace {

const std::vector<std::string> kWriters = {"settings.manage"};
const std::array<const char*, 5> kProfiles = {"quillmere", "samarth", "eco_green", "marg", "medivision"};
const std::array<const char*, 11> kComponents = {"navigation", "terminology", "keyboard",   "billing",
                                                 "purchase",   "inventory",   "accounting", "reports",
                                                 "printing",   "dashboard",   "theme"};
constexpr size_t kMostItems = 2000;
constexpr size_t kLongestKey = 200;
constexpr size_t kLongestLabel = 100;

bool is_profile(const std::string& s) {
    return std::any_of(kProfiles.begin(), kProfiles.end(), [&](const char* p) { return s == p; });
}

// UTF-8 characters, not bytes, as a text field counts them.
size_t length_of(const std::string& s) {
    // Bytes after the first of a UTF-8 character have 10 as their top two bits, which the mask
    // turns into 0x80. Those are not counted, so the two bytes of "é" count as one.
    return static_cast<size_t>(
        std::count_if(s.begin(), s.end(), [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; }));
}

// Broken text and JSON of another kind both become an empty object, so callers can look up members
// without checking.
json compatibility_parse_object(const std::string& text) {
    json j = json::parse(text, nullptr, false);
    return j.is_object() ? j : json::object();
}

struct Level {
    int64_t id = 0;
    std::string scope;
    std::string base_software;
    std::string coverage;
    json components;
};

// An empty result means that nothing is stored at this level and the caller should try the next
// one. The company level has no target of its own and uses 0.
std::optional<Level> level_of(Db& db, int64_t company, const char* scope, int64_t target) {
    auto s = db.prepare(
        "SELECT id, base_software, coverage, components FROM compat_profiles WHERE company_id = ? AND scope = ? AND "
        "target_id = ?");
    s.bind(1, company).bind(2, std::string(scope)).bind(3, target);
    if (!s.step()) return std::nullopt;
    Level l;
    l.id = s.int64(0);
    l.scope = scope;
    // A stored record is read with its defaults: an unknown profile counts as the native one.
    l.base_software = is_profile(s.text(1)) ? s.text(1) : "quillmere";
    // Needs base_software to be settled first: a coverage that is neither word becomes "native"
    // for the native profile and "full" for the others.
    l.coverage =
        s.text(2) == "full" || s.text(2) == "native" ? s.text(2) : (l.base_software == "quillmere" ? "native" : "full");
    l.components = compatibility_parse_object(s.text(3));
    return l;
}

// No row, or a list that cannot be read, means no overrides.
json items_of(Db& db, int64_t company, const std::string& profile) {
    auto s = db.prepare("SELECT items FROM compat_menu WHERE company_id = ? AND profile = ?");
    s.bind(1, company).bind(2, profile);
    if (!s.step()) return json::array();
    json items = json::parse(s.text(0), nullptr, false);
    return items.is_array() ? items : json::array();
}

// The menu entries as sent, each checked; every problem is collected into one 422.
json checked_items(const json& body) {
    // A missing list or too many entries is refused at once, since there is nothing sensible to
    // check entry by entry.
    auto it = body.find("items");
    if (it == body.end() || !it->is_array())
        throw ApiError(422, "The items must be a list.", {}, {{"items", {"The items must be a list."}}});
    if (it->size() > kMostItems)
        throw ApiError(422, "At most 2000 menu entries.", {}, {{"items", {"At most 2000 menu entries."}}});
    json errors = json::object();
    // Fields are named by position, so a bad label in the fourth entry is reported under
    // items.3.label.
    auto add = [&](size_t i, const char* field, const std::string& message) {
        errors["items." + std::to_string(i) + "." + field].push_back(message);
    };
    json out = json::array();
    std::vector<std::string> keys;
    for (size_t i = 0; i < it->size(); ++i) {
        const json& entry = (*it)[i];
        if (!entry.is_object()) {
            add(i, "menu_key", "Each entry must be an object.");
            continue;
        }
        const json key = entry.value("menu_key", json());
        if (!key.is_string() || key.get<std::string>().empty() || length_of(key.get<std::string>()) > kLongestKey)
            add(i, "menu_key", "The menu key must be a text of 1 to 200 characters.");
        // Absent and null are the same here and are stored as false. An absent label or sort is
        // kept as null.
        const json hidden = entry.value("hidden", json());
        if (!hidden.is_null() && !hidden.is_boolean()) add(i, "hidden", "Hidden must be true or false.");
        const json label = entry.value("label", json());
        if (!label.is_null() && !(label.is_string() && length_of(label.get<std::string>()) <= kLongestLabel))
            add(i, "label", "The label must be a text of at most 100 characters, or empty.");
        const json sort = entry.value("sort", json());
        if (!sort.is_null() &&
            !(sort.is_number() && std::isfinite(sort.get<double>()) && std::fabs(sort.get<double>()) <= 1e9))
            add(i, "sort", "The order must be a number, or empty.");
        // After the first problem the request will be refused anyway, so no more rows are built,
        // though later entries are still checked. This also protects the reading of the key below,
        // which would throw on a key that is not text.
        if (!errors.empty()) continue;
        json row = {
            {"menu_key", key}, {"hidden", hidden.is_boolean() && hidden.get<bool>()}, {"label", label}, {"sort", sort}};
        // A key sent twice keeps its last entry.
        const std::string k = key.get<std::string>();
        // keys and out grow together, so a position in one is valid in the other. Sending a, b, a
        // gives two rows: the second a in first place, then b.
        auto found = std::find(keys.begin(), keys.end(), k);
        if (found != keys.end()) {
            out[static_cast<size_t>(found - keys.begin())] = row;
        } else {
            keys.push_back(k);
            out.push_back(row);
        }
    }
    // The headline repeats one message, while the full set goes along by field.
    if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
    return out;
}

// Saving to an unknown profile is a 404, whereas reading one gives an empty list.
std::string profile_of(Call& c) {
    const std::string profile = c.req.matches[1];
    if (!is_profile(profile)) throw ApiError(404, "Not found.");
    return profile;
}

}  // namespace

bool is_compat_profile(const std::string& key) { return is_profile(key); }

json checked_menu_items(const json& body) { return checked_items(body); }

// The unique key on company, scope and target is what the upsert in the experience route relies
// on. target_id is 0 rather than null for the company level because SQLite treats nulls in a
// unique key as different from each other, which would let several company rows in.
std::vector<Migration> compatibility_migrations() {
    return {{2901, "compatibility profiles, menu overrides and first-run answers", R"sql(
CREATE TABLE compat_profiles (
  id INTEGER PRIMARY KEY,
  company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
  scope TEXT NOT NULL CHECK (scope IN ('company', 'branch', 'user')),
  target_id INTEGER NOT NULL DEFAULT 0,
  base_software TEXT NOT NULL,
  coverage TEXT NOT NULL,
  components TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(components)),
  updated_at TEXT NOT NULL,
  UNIQUE (company_id, scope, target_id)
);
CREATE TABLE compat_menu (
  company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
  profile TEXT NOT NULL,
  items TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(items)),
  PRIMARY KEY (company_id, profile)
);
CREATE TABLE compat_answers (
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  choice TEXT NOT NULL,
  answered_at TEXT NOT NULL
);
)sql"}};
}

json compatibility_json(Db& db, int64_t company_id, int64_t branch_id, int64_t user_id) {
    std::optional<Level> user = level_of(db, company_id, "user", user_id);
    // A user with no branch has id 0, and that level is passed over.
    std::optional<Level> branch = branch_id ? level_of(db, company_id, "branch", branch_id) : std::nullopt;
    std::optional<Level> company = level_of(db, company_id, "company", 0);
    // User beats branch, and branch beats company. The winning level is taken whole: a user's row
    // without component choices does not pick up those of the company.
    const std::optional<Level>& winner = user ? user : branch ? branch : company;
    Level l = winner ? *winner : Level{0, "default", "quillmere", "native", json::object()};
    json effective = json::object();
    for (const char* component : kComponents) {
        // A component's own choice counts when it names a known profile; anything else falls back
        // to the level's base.
        const json chosen = l.components.value(component, json());
        effective[component] =
            chosen.is_string() && is_profile(chosen.get<std::string>()) ? chosen.get<std::string>() : l.base_software;
    }
    // A null id tells the caller that the answer is the built-in default and not a stored level.
    return {{"id", winner ? json(l.id) : json(nullptr)}, {"scope", l.scope},       {"level", l.scope},
            {"base_software", l.base_software},          {"coverage", l.coverage}, {"components", l.components},
            {"configured", user || branch || company},   {"effective", effective}};
}

// Asks someone who can change the settings, until they have answered or the company has a profile.
// "later" is also an answer, so it ends the asking for that user.
bool experience_prompt(Db& db, const Principal& p) {
    if (!p.company_id || !p.can("settings.manage")) return false;
    auto answered = db.prepare("SELECT 1 FROM compat_answers WHERE user_id = ?");
    answered.bind(1, p.user_id);
    if (answered.step()) return false;
    return !level_of(db, p.company_id, "company", 0);
}

// Marks existing company users as having put the question off, so they are not asked. Answers
// already given are left alone, so it can run again without harm.
void seed_experience_answers(Db& db, const std::string& now) {
    db.prepare(
          "INSERT OR IGNORE INTO compat_answers(user_id, choice, answered_at) SELECT id, 'later', ? FROM users WHERE "
          "company_id IS NOT NULL")
        .bind(1, now)
        .run();
}

void register_compatibility(Router& router, Store& store, Clock clock) {
    router.get("/compatibility/menu/([A-Za-z0-9_.-]{1,40})", Access::signed_in(), [&store](Call& c) {
        const std::string profile = c.req.matches[1];
        return store.read([&](Db& db) {
            return json{{"data", is_profile(profile) ? items_of(db, c.user().company_id, profile) : json::array()}};
        });
    });

    router.put("/compatibility/menu/([A-Za-z0-9_.-]{1,40})", Access::rights(kWriters), [&store](Call& c) {
        const std::string profile = profile_of(c);
        // Checked before the write begins. The list replaces the stored one entirely, so an empty
        // list clears the overrides.
        const json items = checked_items(c.body());
        return store.write([&](Db& db) {
            db.prepare(
                  "INSERT INTO compat_menu(company_id, profile, items) VALUES (?, ?, ?) "
                  "ON CONFLICT(company_id, profile) DO UPDATE SET items = excluded.items")
                .bind(1, c.user().company_id)
                .bind(2, profile)
                .bind(3, to_text(items))
                .run();
            return json{{"data", items}};
        });
    });

    router.post("/compatibility/experience", Access::rights(kWriters), [&store, clock](Call& c) {
        const json body = c.body();
        const json choice = body.value("choice", json());
        // Comparing JSON of another type with a text is simply false, so this is fine before the
        // type check. The test below must ask is_string first, because get would throw on anything
        // else.
        const bool later = choice == "later";
        if (!choice.is_string() || !(later || is_profile(choice.get<std::string>())))
            throw ApiError(422, "Choose one of the offered workflows or decide later.", {},
                           {{"choice", {"Choose one of the offered workflows or decide later."}}});
        const std::string chosen = choice.get<std::string>();
        const std::string now = iso_time(clock());
        return store.write([&](Db& db) {
            const Principal& p = c.user();
            // Deciding later leaves the company's profile as it is and stores just the user's
            // answer.
            if (!later) {
                // Choosing again also empties the component choices, so the new profile applies to
                // every component at the company level.
                db.prepare(
                      "INSERT INTO compat_profiles(company_id, scope, target_id, base_software, coverage, components, "
                      "updated_at) "
                      "VALUES (?, 'company', 0, ?, ?, '{}', ?) ON CONFLICT(company_id, scope, target_id) DO UPDATE SET "
                      "base_software = excluded.base_software, coverage = excluded.coverage, components = '{}', "
                      "updated_at = excluded.updated_at")
                    .bind(1, p.company_id)
                    .bind(2, chosen)
                    .bind(3, std::string(chosen == "quillmere" ? "native" : "full"))
                    .bind(4, now)
                    .run();
            }
            // The answer belongs to the user and the profile to the company, so a colleague's own
            // answer is not touched.
            db.prepare(
                  "INSERT INTO compat_answers(user_id, choice, answered_at) VALUES (?, ?, ?) "
                  "ON CONFLICT(user_id) DO UPDATE SET choice = excluded.choice, answered_at = excluded.answered_at")
                .bind(1, p.user_id)
                .bind(2, chosen)
                .bind(3, now)
                .run();
            // Worked out again after the writes. It may still show another profile than the one
            // just chosen, because a stored user or branch level outranks the company's.
            return json{{"data",
                         {{"choice", chosen},
                          {"compatibility", compatibility_json(db, p.company_id, p.branch_id, p.user_id)}}}};
        });
    });
}

}  // namespace devserver
