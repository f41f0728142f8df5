/*
 * Parks unfinished counter bills in one table and hands them back with the payload's original text
 * intact. The POST route parses the body for validation, but cuts the payload out of the raw
 * request with raw_member, since writing a parsed object out again could change its spacing,
 * member order or number form. That text is stored as it is, and bill_text later splices it into a
 * hand-built answer, which is why the list and POST routes send raw content instead of returning
 * JSON. Rows are looked up by company and branch together, so any counter user of the branch can
 * list or delete a bill that a colleague parked.
 */
#include "rules/held_bills.h"

#include <httplib.h>

#include <cmath>

namespace devserver {

namespace {

const std::vector<std::string> kCounter = {"sales.create"};
constexpr size_t kLabelLimit = 255;

// Accepts the four whitespace characters JSON allows between tokens and stops at s.size(), so
// callers must test the index before reading s[i].
size_t skip_ws(std::string_view s, size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    return i;
}

// Past the string that starts at s[i] (a quote).
size_t skip_string(std::string_view s, size_t i) {
    // Starts after the opening quote. The text \" inside a string does not end it, because the
    // backslash branch steps over the character that follows.
    for (++i; i < s.size(); ++i) {
        if (s[i] == '\\')
            ++i;
        else if (s[i] == '"')
            return i + 1;
    }
    // An unterminated string yields the end of the text, which lets callers stop on their usual
    // bounds check.
    return s.size();
}

// Past the value that starts at s[i].
size_t skip_value(std::string_view s, size_t i) {
    if (i >= s.size()) return i;
    if (s[i] == '"') return skip_string(s, i);
    // Objects and arrays share one depth counter. For {"a":[1,2]} it runs 1, 2, 1, 0 and the
    // function returns just past the last brace.
    if (s[i] == '{' || s[i] == '[') {
        int depth = 0;
        while (i < s.size()) {
            const char ch = s[i];
            // Strings are jumped over whole, so a bracket inside text such as "a}b" does not
            // disturb the depth.
            if (ch == '"') {
                i = skip_string(s, i);
                continue;
            }
            if (ch == '{' || ch == '[') ++depth;
            if (ch == '}' || ch == ']') {
                --depth;
                if (depth == 0) return i + 1;
            }
            ++i;
        }
        return i;
    }
    // Numbers, true, false and null have no closing mark, so they run until a comma, a closing
    // bracket or whitespace.
    while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && s[i] != ' ' && s[i] != '\t' && s[i] != '\r' &&
           s[i] != '\n')
        ++i;
    return i;
}

// Each row answered as JSON text, the payload spliced in as stored.
std::string bill_text(int64_t id, const std::string& label, const std::string& amount, const std::string& created_at,
                      const std::string& user_name, const std::string& payload) {
    // The head goes through the JSON writer so that label and user name are escaped. Amount and
    // payload are left out because they already are JSON text.
    json head = {{"id", id}, {"label", label}, {"created_at", created_at}, {"user", {{"name", user_name}}}};
    std::string text = to_text(head);
    // Removing the brace leaves the object open for the two spliced members; the return line
    // closes it again.
    text.pop_back();  // the closing brace
    return text + ",\"amount\":" + amount + ",\"payload\":" + payload + "}";
}

// The column order is the argument order of bill_text in the list route, so the two must change
// together.
const char* kSelect = "SELECT id, label, amount, created_at, user_name, payload FROM held_bills";

}  // namespace

// Walks the top-level members by index without building a document. The view returned points into
// the caller's text and is valid only as long as that text lives.
std::optional<std::string_view> raw_member(std::string_view s, const std::string& name) {
    std::optional<std::string_view> found;
    size_t i = skip_ws(s, 0);
    if (i >= s.size() || s[i] != '{') return found;
    ++i;
    while (true) {
        i = skip_ws(s, i);
        if (i >= s.size() || s[i] != '"') return found;
        const size_t key_end = skip_string(s, i);
        const json key = json::parse(s.substr(i, key_end - i), nullptr, false);
        i = skip_ws(s, key_end);
        if (i >= s.size() || s[i] != ':') return found;
        i = skip_ws(s, i + 1);
        const size_t value_end = skip_value(s, i);
        // A later match overwrites an earlier one, so the loop has to run to the end of the object
        // instead of returning at the first hit.
        if (key.is_string() && key.get<std::string>() == name) found = s.substr(i, value_end - i);
        i = skip_ws(s, value_end);
        if (i >= s.size() || s[i] != ',') return found;
        ++i;
    }
}

std::vector<Migration> held_bill_migrations() {
    return {{1601, "held bills", R"sql(
CREATE TABLE held_bills (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER NOT NULL REFERENCES companies(id),
  branch_id INTEGER NOT NULL,
  user_id INTEGER NOT NULL,
  user_name TEXT NOT NULL,
  label TEXT NOT NULL,
  amount TEXT NOT NULL,
  payload TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX held_bills_by_branch ON held_bills(company_id, branch_id, created_at, id);
)sql"}};
}

void register_held_bills(Router& router, Store& store, Clock clock) {
    router.get("/held-bills", Access::rights(kCounter), [&store](Call& c) {
        const std::string text = store.read([&](Db& db) {
            // Oldest bills come first; the id settles the order of bills parked at the same
            // timestamp.
            auto s = db.prepare(std::string(kSelect) +
                                " WHERE company_id = ? AND branch_id = ? ORDER BY created_at, id");
            s.bind(1, c.user().company_id).bind(2, c.user().branch_id);
            std::string rows;
            while (s.step())
                rows += (rows.empty() ? "" : ",") + bill_text(s.int64(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5));
            return "{\"data\":[" + rows + "]}";
        });
        // The text is already complete JSON, so the handler fills the response itself and the
        // json() it returns is just a placeholder.
        c.raw = true;
        c.res.set_content(text, "application/json");
        return json();
    });

    router.post("/held-bills", Access::rights(kCounter), [&store, clock](Call& c) {
        const json body = c.body();  // 400 or 422 unless the body is a JSON object
        json errors = json::object();
        // The view refers to c.req.body, which outlives both uses below: the size check and the
        // copy into the database.
        const auto payload = raw_member(c.req.body, "payload");
        // The parsed body decides whether the payload is an object; the raw view supplies the text
        // to measure and store.
        if (!payload || !body.contains("payload") || !body["payload"].is_object())
            errors["payload"].push_back("The payload must be a JSON object.");
        else if (payload->size() > kHeldBillPayloadLimit)
            errors["payload"].push_back("The held bill is too large (at most 1 MiB).");
        const json label = body.value("label", json());
        if (!label.is_string())
            errors["label"].push_back("The label field is required.");
        else if (json(label).get<std::string>().size() > kLabelLimit)
            errors["label"].push_back("The label may not be longer than 255 characters.");
        const json amount = body.value("amount", json());
        if (!amount.is_number() || !std::isfinite(amount.get<double>()))
            errors["amount"].push_back("The amount must be a number.");
        // The first collected message becomes the headline of the 422, while the errors object
        // carries them all by field.
        if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);

        const std::string now = iso_time(clock());
        const std::string text = store.write([&](Db& db) {
            auto u = db.prepare("SELECT name FROM users WHERE id = ?");
            u.bind(1, c.user().user_id);
            // The name is copied into the row, so the list needs no join and keeps showing the
            // name as it was when the bill was parked.
            const std::string user_name = u.step() ? u.text(0) : std::string();
            db.prepare("INSERT INTO held_bills(company_id, branch_id, user_id, user_name, label, amount, payload, created_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
                .bind(1, c.user().company_id)
                .bind(2, c.user().branch_id)
                .bind(3, c.user().user_id)
                .bind(4, user_name)
                .bind(5, label.get<std::string>())
                .bind(6, to_text(amount))
                .bind(7, std::string(*payload))
                .bind(8, now)
                .run();
            const int64_t id = db.last_insert_id();
            // The answer is built from the same values that were bound above, so it has the form a
            // later GET gives for this row.
            return "{\"data\":" + bill_text(id, label.get<std::string>(), to_text(amount), now, user_name, std::string(*payload)) + "}";
        });
        c.status = 201;
        c.raw = true;
        c.res.set_content(text, "application/json");
        return json();
    });

    router.del("/held-bills/(\\d+)", Access::rights(kCounter), [&store](Call& c) {
        const int64_t id = c.id();
        store.write([&](Db& db) {
            // Company and branch are part of the condition, so an id from another branch deletes
            // nothing and gets the same 404 as an id that is gone.
            db.prepare("DELETE FROM held_bills WHERE id = ? AND company_id = ? AND branch_id = ?")
                .bind(1, id)
                .bind(2, c.user().company_id)
                .bind(3, c.user().branch_id)
                .run();
            // When two counters restore one bill, the second delete changes no row, and this tells
            // that counter the bill was already taken.
            if (db.changes() == 0) throw ApiError(404, "This held bill was already restored or discarded.");
        });
        return json{{"message", "Deleted."}};
    });
}

}  // namespace devserver
