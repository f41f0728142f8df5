/*
 * Serves the routes for branches, licences, assets and financial years, which share the `records`
 * table and are told apart by `collection` and `company_id`, with their members in a JSON body.
 * Branches, licences and assets are described by Entry values that the generic collection code
 * works from; their POST and PUT routes are written out here because they need a check or a member
 * the generic ones do not handle. Financial years have no Entry and are listed, created and
 * switched by their own SQL. In the writing routes the database checks and the statements that
 * depend on them run inside one store.write call, and the specific routes are registered ahead of
 * the generic ones.
 */
#include "rules/registers.h"

#include <httplib.h>

#include <memory>
#include <regex>

namespace devserver {

namespace {

using T = Filter::Type;

// Licences and assets ask for this right for reading too; branches ask for it for writing only.
const std::vector<std::string> kRegisterWriters = {"mediadmin.manage"};
const std::vector<std::string> kYearWriters = {"settings.manage"};
// The fixed width is what lets two dates be compared as plain text: "2025-03-31" sorts before
// "2025-04-01".
const std::regex kRegistersDay("^\\d{4}-\\d{2}-\\d{2}$");

// The default type in licence_entry, `drug_licence`, has to stay one of these keys.
const std::vector<std::string> kLicenceTypes = {"drug_licence", "gst", "fssai", "pharmacy", "shop_act", "fire", "trade", "other"};
const std::vector<std::string> kAssetCategories = {"equipment", "fridge", "computer", "printer", "furniture", "vehicle", "other"};

// The match is exact, so "GST" is not "gst", and a value that is not text is simply not in the
// list.
bool registers_one_of(const std::vector<std::string>& keys, const json& v) {
    if (!v.is_string()) return false;
    for (const auto& k : keys)
        if (v == k) return true;
    return false;
}

// A member that is missing, null or not text comes back as an empty string, so callers have one
// test for "nothing usable was sent".
std::string registers_text_of(const json& body, const char* name) {
    auto it = body.find(name);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The branch whose id is the company's smallest is its main branch.
const char* kIsMainSql =
    "SELECT CASE WHEN r.id = (SELECT MIN(b.id) FROM records b WHERE b.collection = 'branches' AND "
    "b.company_id = r.company_id) THEN 'true' ELSE 'false' END";

// The same rule as kIsMainSql, asked for one id: with branches 3, 5 and 9 the answer is true for
// 3. Change both together, or the branch shown as main and the one protected from deletion would
// differ.
bool is_main_branch(Db& db, int64_t company, int64_t id) {
    auto s = db.prepare("SELECT MIN(id) FROM records WHERE collection = 'branches' AND company_id = ?");
    s.bind(1, company);
    return s.step() && s.int64(0) == id;
}

// `id` is the branch being saved and is left out of the search, so a branch can be saved again
// with its own code. Call it in the same store.write as the save, so that the answer still holds
// when the row is written.
void check_branch_code(Db& db, int64_t company, int64_t id, const json& body) {
    auto it = body.find("code");
    if (it == body.end() || !it->is_string()) return;  // the generic checks answer a missing code
    // Both sides are lowered, so "b01" clashes with a stored "B01".
    auto s = db.prepare("SELECT 1 FROM records WHERE collection = 'branches' AND company_id = ? AND id <> ? AND "
                        "lower(json_extract(body, '$.code')) = lower(?)");
    s.bind(1, company).bind(2, id).bind(3, it->get<std::string>());
    if (s.step()) throw invalid("code", "The code has already been taken.");
}

Entry branch_entry() {
    Entry e;
    e.path = "/branches";
    e.collection = "branches";
    e.read_rights = {};  // every signed-in user picks branches
    e.write_rights = kRegisterWriters;
    e.search = {"name", "code", "city"};
    e.sorts = {{"name", "name"}, {"code", "code"}, {"id", "id"}, {"created_at", "created_at"}};
    e.default_sort = "id";
    e.filters = {{T::Boolean, "active", "is_active"}, {T::Boolean, "is_active", "is_active"}};
    e.required = {"name", "code"};
    e.server_owned = {"is_main"};
    e.types = {{"is_active", "boolean"}};
    // Being main is worked out from the ids and not kept as a setting, which is why it is also
    // listed as server-owned.
    e.computed = {{"is_main", kIsMainSql, true}};
    e.defaults = {{"is_active", true}};
    // An empty state code passes; "27" passes, while "7" and "MH" are refused.
    e.check = [](Db&, const Principal&, const json& record, json& errors) {
        const std::string state = registers_text_of(record, "state_code");
        if (!state.empty() && !std::regex_match(state, std::regex("^\\d{2}$")))
            errors["state_code"].push_back("The state code is two digits (e.g. 27).");
    };
    // Without this, deleting branch 3 of 3, 5 and 9 would silently turn 5 into the main branch, as
    // the role follows the smallest id.
    e.before_delete = [](Db& db, const Principal& who, int64_t id) {
        if (is_main_branch(db, who.company_id, id)) throw ApiError(422, "The main branch cannot be deleted.");
    };
    return e;
}

Entry licence_entry() {
    Entry e;
    e.path = "/licences";
    e.collection = "licences";
    e.read_rights = kRegisterWriters;
    e.write_rights = kRegisterWriters;
    e.search = {"number", "issued_by", "type", "notes", "branch.name"};
    e.sorts = {{"expiry_date", "expiry_date"}, {"type", "type"}, {"number", "number"}, {"issue_date", "issue_date"},
               {"id", "id"}};
    e.default_sort = "expiry_date";
    // SQLite puts nulls first in an ascending sort, so licences without an expiry date would
    // otherwise head the default list.
    e.nulls_last = {"expiry_date"};
    e.filters = {{T::Text, "type", "type"}, {T::Integer, "branch_id", "branch_id"}};
    e.required = {"type", "number"};
    e.types = {{"issue_date", "date"}, {"expiry_date", "date"}, {"reminder_days", "integer"}, {"branch_id", "integer"}};
    e.embeds = {{"branch", "branch_id", "branches"}};
    e.defaults = {{"type", "drug_licence"}, {"reminder_days", 30}};
    // The type and reminder tests step aside for a missing or null member, and the reminder test
    // also for a value that is not a number. The limits 0 and 3650 are themselves allowed.
    e.check = [](Db&, const Principal&, const json& record, json& errors) {
        if (auto it = record.find("type"); it != record.end() && !it->is_null() && !registers_one_of(kLicenceTypes, *it))
            errors["type"].push_back("The selected type is invalid.");
        if (auto it = record.find("reminder_days"); it != record.end() && it->is_number() && (*it < 0 || *it > 3650))
            errors["reminder_days"].push_back("The reminder days must be from 0 to 3650.");
        // The two dates are compared as text and only when both are present, so a licence with
        // just one of them is not refused here.
        const std::string issued = registers_text_of(record, "issue_date"), expires = registers_text_of(record, "expiry_date");
        if (!issued.empty() && !expires.empty() && expires < issued)
            errors["expiry_date"].push_back("The expiry date must be after the issue date.");
    };
    return e;
}

Entry asset_entry() {
    Entry e;
    e.path = "/assets";
    e.collection = "assets";
    e.read_rights = kRegisterWriters;
    e.write_rights = kRegisterWriters;
    e.search = {"name", "serial_no", "category", "notes", "branch.name"};
    e.sorts = {{"name", "name"}, {"id", "id"}, {"amc_expiry", "amc_expiry"}, {"next_service_date", "next_service_date"}};
    e.default_sort = "id";
    e.filters = {{T::Text, "category", "category"}, {T::Integer, "branch_id", "branch_id"}};
    e.required = {"name"};
    e.types = {{"purchase_date", "date"}, {"amc_expiry", "date"}, {"next_service_date", "date"}, {"cost", "money"},
               {"branch_id", "integer"}};
    e.embeds = {{"branch", "branch_id", "branches"}};
    // The category is optional: missing or null passes, but a value that is sent must be one of
    // the known keys.
    e.check = [](Db&, const Principal&, const json& record, json& errors) {
        if (auto it = record.find("category"); it != record.end() && !it->is_null() && !registers_one_of(kAssetCategories, *it))
            errors["category"].push_back("The selected category is invalid.");
    };
    return e;
}

// ---- financial years ----

json year_row(int64_t id, const json& body) {
    // Shared by the list and both writes, so a year looks the same in all three answers. Missing
    // texts become "" and missing flags false.
    return {{"id", id},
            {"name", registers_text_of(body, "name")},
            {"start_date", registers_text_of(body, "start_date")},
            {"end_date", registers_text_of(body, "end_date")},
            {"is_current", stored_flag(body, "is_current", false)},
            {"is_locked", stored_flag(body, "is_locked", false)}};
}

json list_years(Db& db, int64_t company) {
    // Newest start date first; the id settles the order of years that start on the same day.
    auto s = db.prepare("SELECT id, body FROM records WHERE collection = 'financial_years' AND company_id = ? "
                        "ORDER BY json_extract(body, '$.start_date') DESC, id DESC");
    s.bind(1, company);
    json rows = json::array();
    while (s.step()) {
        // Parsing is told not to throw, and a body that is not an object is replaced by an empty
        // one, so one unreadable row shows blank fields instead of failing the whole list.
        json body = json::parse(s.text(1), nullptr, false);
        if (!body.is_object()) body = json::object();
        rows.push_back(year_row(s.int64(0), body));
    }
    return rows;
}

// The branch is stored as NULL because a year belongs to the company. A body with `is_current`
// true must be followed by make_only_current, or the earlier current year would keep its flag as
// well.
int64_t insert_year(Db& db, int64_t company, const json& body, const std::string& now) {
    db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
               "VALUES ('financial_years', ?, NULL, ?, ?, ?)")
        .bind(1, company)
        .bind(2, to_text(body))
        .bind(3, now)
        .bind(4, now)
        .run();
    return db.last_insert_id();
}

// One statement rewrites the flag on all the company's years: for id 7 among 4, 7 and 9, 7 becomes
// true and 4 and 9 false. The id must be a year of this company, since otherwise they would all
// end up false.
void make_only_current(Db& db, int64_t company, int64_t id, const std::string& now) {
    // json() turns the text into a JSON boolean; without it json_set would store the string
    // "true".
    db.prepare("UPDATE records SET body = json_set(body, '$.is_current', json(CASE WHEN id = ? THEN 'true' ELSE 'false' END)), "
               "updated_at = ? WHERE collection = 'financial_years' AND company_id = ?")
        .bind(1, id)
        .bind(2, now)
        .bind(3, company)
        .run();
}

// The members of a new year, checked: every message under its field in one 422.
json checked_new_year(Db& db, int64_t company, const json& body) {
    json errors = json::object();
    auto add = [&](const char* field, const std::string& m) { errors[field].push_back(m); };
    const auto name_it = body.find("name");
    // Spaces at both ends are cut before the length and duplicate tests, and the trimmed name is
    // what gets stored, so " 2025-26 " clashes with "2025-26".
    std::string name = name_it != body.end() && name_it->is_string() ? name_it->get<std::string>() : "";
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    if (name.empty()) add("name", "The name field is required.");
    else if (!year_name_fits(name)) add("name", "The name may not be greater than 20 characters.");
    else {
        auto s = db.prepare("SELECT 1 FROM records WHERE collection = 'financial_years' AND company_id = ? AND "
                            "json_extract(body, '$.name') = ?");
        s.bind(1, company).bind(2, name);
        if (s.step()) add("name", "The name has already been taken.");
    }
    // A date that is missing or malformed leaves its slot empty, which keeps the order test below
    // from adding a second message about it.
    std::string dates[2];
    const char* members[2] = {"start_date", "end_date"};
    for (int i = 0; i < 2; ++i) {
        auto it = body.find(members[i]);
        if (it == body.end() || it->is_null() || (it->is_string() && it->get<std::string>().empty()))
            add(members[i], std::string("The ") + (i ? "end" : "start") + " date field is required.");
        else if (!it->is_string() || !std::regex_match(it->get<std::string>(), kRegistersDay))
            add(members[i], std::string("The ") + (i ? "end" : "start") + " date is not a valid date.");
        else dates[i] = it->get<std::string>();
    }
    // Equal dates are refused too: a year must end at least one day after it starts.
    if (!dates[0].empty() && !dates[1].empty() && dates[1] <= dates[0])
        add("end_date", "The end date must be a date after the start date.");
    auto cur = body.find("is_current");
    if (cur != body.end() && !cur->is_boolean() && !cur->is_null()) add("is_current", "The is current field must be true or false.");
    // The first message becomes the error's headline, and the full set goes along under the field
    // names.
    if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
    // Only these members are stored, whatever else the body held, and a new year starts unlocked
    // even if the request says otherwise.
    return {{"name", name},
            {"start_date", dates[0]},
            {"end_date", dates[1]},
            {"is_current", cur != body.end() && cur->is_boolean() && cur->get<bool>()},
            {"is_locked", false}};
}

void register_years(Router& router, Store& store, Clock clock) {
    router.get("/financial-years", Access::signed_in(),
               [&store](Call& c) { return store.read([&](Db& db) { return json{{"data", list_years(db, c.user().company_id)}}; }); });

    router.post("/financial-years", Access::rights(kYearWriters), [&store, clock](Call& c) {
        const json body = c.body();
        const int64_t company = c.user().company_id;
        // The name test, the insert and the move of the current flag share one write. The answer
        // can be built from `year` without reading the row again, because make_only_current leaves
        // this year's own flag true.
        json row = store.write([&](Db& db) {
            const json year = checked_new_year(db, company, body);
            const std::string now = iso_time(clock());
            const int64_t id = insert_year(db, company, year, now);
            if (year["is_current"].get<bool>()) make_only_current(db, company, id, now);
            return year_row(id, year);
        });
        c.status = 201;
        return json{{"data", row}};
    });

    router.put("/financial-years/(\\d+)", Access::rights(kYearWriters), [&store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        const int64_t company = c.user().company_id;
        // Only the two switches change a stored year; anything else is refused by name.
        json errors = json::object();
        for (auto it = body.begin(); it != body.end(); ++it) {
            if (it.key() == "is_current") {
                // Only true is accepted, since switching the current year off would leave the
                // company without one.
                if (!(it->is_boolean() && it->get<bool>()))
                    errors["is_current"].push_back("A year is made current by setting another year current.");
            } else if (it.key() == "is_locked") {
                if (!it->is_boolean()) errors["is_locked"].push_back("The is locked field must be true or false.");
            } else if (it.key() != "id") {
                // An `id` in the body is tolerated but not used; the path decides which year is
                // changed.
                errors[it.key()].push_back("A financial year's " + it.key() + " cannot be changed.");
            }
        }
        // Reached by an empty body or one with just an `id`. When another member was already
        // refused, that message stands alone.
        if (!body.contains("is_current") && !body.contains("is_locked") && errors.empty())
            errors["is_current"].push_back("Send is_current true or is_locked.");
        if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
        json row = store.write([&](Db& db) {
            // This look-up ties the id to the company and the collection. The lock update and the
            // re-read below go by id alone and rely on it.
            auto s = db.prepare("SELECT body FROM records WHERE collection = 'financial_years' AND company_id = ? AND id = ?");
            s.bind(1, company).bind(2, id);
            if (!s.step()) throw ApiError(404, "Not found.");
            const std::string now = iso_time(clock());
            // The loop above has refused values that are not booleans, so the reads of both
            // switches need no further test, and the presence of `is_current` already means true.
            if (body.contains("is_locked"))
                db.prepare("UPDATE records SET body = json_set(body, '$.is_locked', json(?)), updated_at = ? WHERE id = ?")
                    .bind(1, std::string(body["is_locked"].get<bool>() ? "true" : "false"))
                    .bind(2, now)
                    .bind(3, id)
                    .run();
            if (body.contains("is_current")) make_only_current(db, company, id, now);
            // Read back because json_set changed the stored body inside the database, so the row
            // found earlier is out of date.
            auto r = db.prepare("SELECT body FROM records WHERE id = ?");
            r.bind(1, id);
            r.step();
            json stored = json::parse(r.text(0), nullptr, false);
            return year_row(id, stored.is_object() ? stored : json::object());
        });
        return json{{"data", row}};
    });
}

// The generic writers keep `branch_id` for the branch a request works in; here it is the
// branch a licence or an asset belongs to, so it is checked and stored beside them.
void store_branch_member(Db& db, const Principal& who, int64_t id, const json& body) {
    auto it = body.find("branch_id");
    if (it == body.end()) return;
    json value = *it;
    if (value.is_string() && value.get<std::string>().empty()) value = nullptr;
    if (!value.is_null()) {
        if (!value.is_number_integer()) throw invalid("branch_id", "The selected branch is invalid.");
        // The branch must belong to the user's own company; another company's id gets the same
        // answer as one that does not exist.
        auto s = db.prepare("SELECT 1 FROM records WHERE collection = 'branches' AND company_id = ? AND id = ?");
        s.bind(1, who.company_id).bind(2, value.get<int64_t>());
        if (!s.step()) throw invalid("branch_id", "The selected branch is invalid.");
    }
    // The value is passed as JSON text and parsed by json(), so 12 is stored as a number and a
    // cleared branch as a JSON null.
    db.prepare("UPDATE records SET body = json_set(body, '$.branch_id', json(?)) WHERE id = ?").bind(1, value.dump()).bind(2, id).run();
}

void register_branch_member_writes(Router& router, Store& store, const Entry& entry, Clock clock) {
    // The handlers run long after this function returns, and callers pass a temporary Entry, so
    // both routes share ownership of a copy. The store is held by reference and must outlive the
    // router.
    auto e = std::make_shared<Entry>(entry);
    router.post(e->path, Access::rights(e->write_rights), [e, &store, clock](Call& c) {
        const json body = c.body();
        json row = store.write([&](Db& db) {
            // A wrong branch is noticed only after the row has been inserted, so both steps belong
            // in the same write. The row is read last so that the answer includes the branch just
            // stored.
            const int64_t id = insert_row(db, *e, c.user(), body, iso_time(clock()));
            store_branch_member(db, c.user(), id, body);
            return *find_row(db, *e, c.user(), id);
        });
        c.status = 201;
        return json{{"data", row}};
    });
    router.put(e->path + "/(\\d+)", Access::rights(e->write_rights), [e, &store, clock](Call& c) {
        const int64_t id = c.id();
        const json body = c.body();
        json row = store.write([&](Db& db) {
            store_update(db, *e, c.user(), id, body, iso_time(clock()));
            store_branch_member(db, c.user(), id, body);
            return *find_row(db, *e, c.user(), id);
        });
        return json{{"data", row}};
    });
}

}  // namespace

bool year_name_fits(const std::string& name) {
    size_t chars = 0;
    // Counts UTF-8 characters instead of bytes by skipping continuation bytes, whose top two bits
    // are 10. "é" is C3 A9: C3 is counted and A9 is not, which makes one character.
    for (unsigned char ch : name)
        if ((ch & 0xC0) != 0x80) ++chars;
    return chars >= 1 && chars <= 20;
}

std::vector<Entry> register_entries() { return {branch_entry(), licence_entry(), asset_entry()}; }

void register_registers(Router& router, Store& store, Clock clock) {
    auto branches = std::make_shared<Entry>(branch_entry());
    // Named before the generic routes: the code is unique within the company.
    router.post("/branches", Access::rights(kRegisterWriters), [branches, &store, clock](Call& c) {
        json body = c.body();
        json row = store.write([&](Db& db) {
            // No branch exists yet to leave out, so 0 stands for "none" and the code is compared
            // with all the company's branches.
            check_branch_code(db, c.user().company_id, 0, body);
            return create_row(db, *branches, c.user(), body, iso_time(clock()));
        });
        c.status = 201;
        return json{{"data", row}};
    });
    router.put("/branches/(\\d+)", Access::rights(kRegisterWriters), [branches, &store, clock](Call& c) {
        const int64_t id = c.id();
        json body = c.body();
        json row = store.write([&](Db& db) {
            // Passing the branch's own id lets an unchanged code through.
            check_branch_code(db, c.user().company_id, id, body);
            return update_row(db, *branches, c.user(), id, body, iso_time(clock()));
        });
        return json{{"data", row}};
    });
    register_years(router, store, clock);
    register_branch_member_writes(router, store, licence_entry(), clock);
    register_branch_member_writes(router, store, asset_entry(), clock);
    // Must come last: the routes above need to be found before the generic ones for the same
    // paths, and the clock is moved away here after the others took their copies.
    register_collections(router, store, register_entries(), std::move(clock));
}

}  // namespace devserver
