/*
 * Keeps a company's messaging settings and its message log as JSON rows in the shared records
 * table, and serves them to the page. Each settings request loads through stored_settings, which
 * fills in every member, so the later steps index into the result without checking. A PUT then
 * runs checked_settings and save_settings within one write, and messaging_answer_of turns sealed
 * secrets into the mask on the way out. The test and retry routes pick the driver from the current
 * settings and record "sent" or "failed" in the log without contacting a provider.
 * message_template and fill_message supply texts to callers outside these routes.
 */
#include "rules/messaging.h"

#include <httplib.h>

#include "crypto.h"
#include "collections.h"

namespace devserver {

// The extern declaration in messaging.h gives this const pointer external linkage, so that include
// has to stay. merged_config recognises an untouched secret by comparing against this exact text,
// so what is answered and what is compared must remain the same constant.
const char* const kSecretMask = "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";

namespace {

// These are the values a channel's driver may take, and they are also sent to the page as its
// choices. Only "log" counts as delivered; with either of the others a message is recorded as
// failed.
const std::vector<std::string> kDrivers = {"log", "generic_http", "twilio"};
// Plain names as the page uses them. In the stored config each lives under its name plus
// "_sealed", for example api_key as api_key_sealed.
const std::vector<std::string> kSecretMembers = {"api_key", "auth_token"};
const char* const kNoProvider = "The development server does not send to providers";

// The keys here double as the list of templates a PUT may change, so adding a pair also makes its
// key acceptable. The vector is built on the first call and shared afterwards, which makes
// returning a reference valid.
const std::vector<std::pair<std::string, std::string>>& default_templates() {
    static const std::vector<std::pair<std::string, std::string>> t = {
        {"bill", "Dear {{customer}}, your bill {{invoice_no}} of Rs {{amount}} from {{shop}}: {{link}}"},
        {"bill_email", "Dear {{customer}},\n\nPlease find your bill {{invoice_no}} of Rs {{amount}} attached.\n\n{{shop}}"},
        {"bill_subject", "Bill {{invoice_no}} from {{shop}}"},
        {"payment_reminder", "Dear {{customer}}, Rs {{amount}} is due to {{shop}}. Statement: {{link}}"},
        {"statement_email", "Dear {{customer}},\n\nPlease find your statement of account attached.\n\n{{shop}}"},
        {"statement_subject", "Statement of account - {{shop}}"},
        {"refill_reminder", "Dear {{customer}}, your medicines from {{shop}} are due for a refill."},
    };
    return t;
}

// Sent to the page for display only. fill_message does not consult this list; it replaces whatever
// names its caller passes in.
const std::vector<std::string> kPlaceholders = {"{{customer}}", "{{invoice_no}}", "{{amount}}", "{{shop}}", "{{link}}"};

bool known_template(const std::string& key) {
    for (const auto& [k, _] : default_templates())
        if (k == key) return true;
    return false;
}

// A value that is not a string, including the null used for a missing member, matches nothing, so
// callers can pass unchecked JSON.
bool messaging_one_of(const std::vector<std::string>& keys, const json& v) {
    if (!v.is_string()) return false;
    for (const auto& k : keys)
        if (v == k) return true;
    return false;
}

// Reads a text member without throwing: a missing member, one of another type, or a body that is
// not an object all give the fallback. An empty string that is present is returned as it is, not
// replaced by the fallback.
std::string messaging_text_of(const json& body, const char* name, const std::string& fallback = "") {
    auto it = body.find(name);
    return it != body.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// The stored settings with every member present (a stored record may miss any of them).
json stored_settings(Db& db, int64_t company) {
    // The lowest id wins if a company has several rows. save_settings selects with the same order,
    // so reading and writing meet at the same row.
    auto s = db.prepare("SELECT body FROM records WHERE collection = 'messaging_settings' AND company_id = ? ORDER BY id LIMIT 1");
    s.bind(1, company);
    // With exceptions switched off, unreadable text parses to a discarded value, which is not an
    // object. The next line then turns it into an empty object, so a damaged record reads as all
    // defaults instead of failing the request.
    json body = s.step() ? json::parse(s.text(0), nullptr, false) : json::object();
    if (!body.is_object()) body = json::object();
    json out = {{"email_from_name", messaging_text_of(body, "email_from_name")},
                {"email_reply_to", body.contains("email_reply_to") && body["email_reply_to"].is_string() ? body["email_reply_to"] : json(nullptr)},
                {"link_days", 7},
                {"whatsapp_driver", messaging_one_of(kDrivers, body.value("whatsapp_driver", json())) ? body["whatsapp_driver"] : json("log")},
                {"sms_driver", messaging_one_of(kDrivers, body.value("sms_driver", json())) ? body["sms_driver"] : json("log")},
                {"whatsapp_config", body.value("whatsapp_config", json::object())},
                {"sms_config", body.value("sms_config", json::object())},
                {"templates", body.value("templates", json::object())}};
    // The default of 7 stays unless the stored value is a whole number from 1 to 90. A stored 120
    // or "30" therefore reads as 7.
    if (auto it = body.find("link_days"); it != body.end() && it->is_number_integer() && *it >= 1 && *it <= 90) out["link_days"] = *it;
    // value() falls back only when the member is missing, so a stored null or text would still
    // come through. Replacing it here lets later code index and erase in these three members as
    // objects.
    for (const char* m : {"whatsapp_config", "sms_config", "templates"})
        if (!out[m].is_object()) out[m] = json::object();
    return out;
}

// Replaces the whole body, so the caller passes the complete settings and not just the changed
// members. It runs in the same write as the read it is based on. A new row gets a NULL branch
// because the settings belong to the company as a whole.
void save_settings(Db& db, int64_t company, const json& body, const std::string& now) {
    auto s = db.prepare("SELECT id FROM records WHERE collection = 'messaging_settings' AND company_id = ? ORDER BY id LIMIT 1");
    s.bind(1, company);
    if (s.step()) {
        db.prepare("UPDATE records SET body = ?, updated_at = ? WHERE id = ?").bind(1, to_text(body)).bind(2, now).bind(3, s.int64(0)).run();
        return;
    }
    db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
               "VALUES ('messaging_settings', ?, NULL, ?, ?, ?)")
        .bind(1, company)
        .bind(2, to_text(body))
        .bind(3, now)
        .bind(4, now)
        .run();
}

// The settings as the page reads them: secrets as the mask ("" when none), never sealed text.
json messaging_answer_of(const json& stored) {
    // Works on a copy, because the sealed members are erased below and the caller's settings must
    // keep them.
    json out = stored;
    for (const char* channel : {"whatsapp_config", "sms_config"}) {
        json& config = out[channel];
        for (const auto& m : kSecretMembers) {
            const std::string sealed_member = m + "_sealed";
            // Has to be worked out before the erase that follows. Both secret members then appear
            // in the answer even when nothing is stored, so the page can tell "set" from "not set"
            // without seeing the sealed text.
            const bool has = config.contains(sealed_member) && config[sealed_member].is_string() && !config[sealed_member].get<std::string>().empty();
            config.erase(sealed_member);
            config[m] = has ? kSecretMask : "";
        }
    }
    json defaults = json::object();
    for (const auto& [k, v] : default_templates()) defaults[k] = v;
    out["drivers"] = kDrivers;
    out["mail_mailer"] = "log";
    out["mail_from_address"] = nullptr;
    out["placeholders"] = kPlaceholders;
    out["default_templates"] = defaults;
    return {{"data", out}};
}

// A channel's config from the page merged into the stored one: plain members replaced,
// secrets sealed (the mask or a missing member keeps the stored one, "" clears it).
json merged_config(const std::string& key, const json& stored, const json& incoming, const char* field, json& errors) {
    // Starting from the stored config keeps every setting the page did not send. Errors are
    // collected rather than thrown, and the partly merged result is then dropped because
    // checked_settings throws before anything is saved.
    json out = stored.is_object() ? stored : json::object();
    if (!incoming.is_object()) {
        errors[field].push_back("The provider settings must be an object.");
        return out;
    }
    for (auto it = incoming.begin(); it != incoming.end(); ++it) {
        const std::string& m = it.key();
        // Names containing "_sealed" are refused so that a request cannot write the sealed member
        // directly and bypass crypto::seal. The name is cut to 40 bytes in the message to keep the
        // answer short.
        if (m.size() > 40 || m.find("_sealed") != std::string::npos) {
            errors[field].push_back("Unknown provider setting " + m.substr(0, 40) + ".");
            continue;
        }
        if (!it->is_string() && !it->is_null()) {
            errors[std::string(field) + "." + m].push_back("The " + m + " must be text.");
            continue;
        }
        // Null counts as "", so it empties a plain setting and clears a secret, just as an empty
        // string does.
        const std::string value = it->is_string() ? it->get<std::string>() : "";
        if (value.size() > kTextLimit) {
            errors[std::string(field) + "." + m].push_back("The " + m + " may not be greater than 5000 characters.");
            continue;
        }
        bool secret = false;
        for (const auto& s : kSecretMembers) secret = secret || s == m;
        if (!secret) {
            // With a stored api_key_sealed, sending the mask leaves it alone, "" removes it, and
            // "abc" replaces it with the sealed form of "abc". The mask test must come before the
            // sealing branch, or saving an unchanged form would seal the mask itself as the new
            // secret.
            out[m] = value;
        } else if (value == kSecretMask) {
            // kept as stored
        } else if (value.empty()) {
            out.erase(m + "_sealed");
        } else {
            out[m + "_sealed"] = crypto::seal(key, value);
        }
    }
    // The loop above does not put secrets under their plain names, but the stored config it
    // started from might hold them, so they are dropped on every merge.
    for (const auto& s : kSecretMembers) out.erase(s);  // never stored in clear
    return out;
}

// Applies a partial update: members missing from the body keep their stored values, and those
// present are checked one by one. All problems are gathered by field before anything is thrown, so
// the page can mark every wrong field at once. `stored` must come from stored_settings, since the
// configs and templates are indexed without checks.
json checked_settings(const std::string& key, const json& stored, const json& body) {
    json errors = json::object();
    json out = stored;
    if (auto it = body.find("email_from_name"); it != body.end()) {
        if (!it->is_string() && !it->is_null()) errors["email_from_name"].push_back("The sender name must be text.");
        else if (it->is_string() && it->get<std::string>().size() > kNameLimit) errors["email_from_name"].push_back("The sender name may not be greater than 200 characters.");
        else out["email_from_name"] = it->is_string() ? *it : json("");
    }
    if (auto it = body.find("email_reply_to"); it != body.end()) {
        // Null and "" both end as a stored null, meaning no reply-to address. For other text the
        // check asks only for an "@" and a length within kNameLimit.
        const std::string v = it->is_string() ? it->get<std::string>() : "";
        if (!it->is_string() && !it->is_null()) errors["email_reply_to"].push_back("The reply-to email must be text.");
        else if (!v.empty() && (v.find('@') == std::string::npos || v.size() > kNameLimit)) errors["email_reply_to"].push_back("The reply-to email must be a valid email address.");
        else out["email_reply_to"] = v.empty() ? json(nullptr) : json(v);
    }
    if (auto it = body.find("link_days"); it != body.end()) {
        // The type test comes first, so 7.5 and "7" are refused before the comparisons with 1 and
        // 90. stored_settings applies the same range, and a wider one here would save values that
        // later read back as 7.
        if (!it->is_number_integer() || *it < 1 || *it > 90) errors["link_days"].push_back("The link days must be from 1 to 90.");
        else out["link_days"] = *it;
    }
    for (const char* d : {"whatsapp_driver", "sms_driver"})
        if (auto it = body.find(d); it != body.end()) {
            if (!messaging_one_of(kDrivers, *it)) errors[d].push_back("The selected provider is invalid.");
            else out[d] = *it;
        }
    for (const char* c : {"whatsapp_config", "sms_config"})
        if (auto it = body.find(c); it != body.end()) out[c] = merged_config(key, stored[c], *it, c, errors);
    if (auto it = body.find("templates"); it != body.end()) {
        if (!it->is_object()) {
            errors["templates"].push_back("The templates must be an object.");
        } else {
            // Only the templates named in the body change. Null is stored as "", which
            // message_template treats as not set, so clearing a template brings the default text
            // back.
            for (auto t = it->begin(); t != it->end(); ++t) {
                if (!known_template(t.key())) errors["templates"].push_back("Unknown template " + t.key().substr(0, 40) + ".");
                else if (!t->is_string() && !t->is_null()) errors["templates." + t.key()].push_back("The template must be text.");
                else if (t->is_string() && t->get<std::string>().size() > kTextLimit) errors["templates." + t.key()].push_back("The template may not be greater than 5000 characters.");
                else out["templates"][t.key()] = t->is_string() ? *t : json("");
            }
        }
    }
    // The exception's main message is the first text of the first field in `errors`; the complete
    // object goes along with it. Throwing here, inside the write callback, means save_settings is
    // not reached.
    if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);
    return out;
}

// Expects settings from stored_settings, where both drivers are present as strings. An empty or
// unknown channel, as an incomplete log row may have, also falls through to "log".
std::string driver_of(const json& settings, const std::string& channel) {
    if (channel == "whatsapp") return settings["whatsapp_driver"];
    if (channel == "sms") return settings["sms_driver"];
    return "log";  // e-mail goes through the server's own mail transport, which logs
}

// A branch id of 0 means no branch and is stored as NULL. Both times are set to `now`; a retry
// later moves only updated_at, so created_at still tells when the message was first logged.
int64_t write_log(Db& db, const Principal& who, const json& entry, const std::string& now) {
    db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
               "VALUES ('message_logs', ?, ?, ?, ?, ?)")
        .bind(1, who.company_id)
        .bind(2, who.branch_id ? SqlValue(who.branch_id) : SqlValue(nullptr))
        .bind(3, to_text(entry))
        .bind(4, now)
        .bind(5, now)
        .run();
    return db.last_insert_id();
}

// One row of the log as the page reads it, from a row that the send routes or the test wrote.
json log_row(Db& db, int64_t id, const json& body, const std::string& created_at) {
    // Stays null when the row has no user id or when no user with that id is found, so an old log
    // row can still be listed.
    json user = nullptr;
    if (auto it = body.find("user_id"); it != body.end() && it->is_number_integer()) {
        auto s = db.prepare("SELECT name FROM users WHERE id = ?");
        s.bind(1, it->get<int64_t>());
        if (s.step()) user = {{"id", it->get<int64_t>()}, {"name", s.text(0)}};
    }
    // Rows differ in the members they carry, so each one falls back to a fixed value or to a
    // related member. A row with only document "Test" shows "Test" both as template and as label,
    // while the test route's rows show their own template "test".
    const std::string status = messaging_text_of(body, "status", "queued");
    return {{"id", id},
            {"created_at", created_at},
            {"channel", messaging_text_of(body, "channel", "whatsapp")},
            {"to", messaging_text_of(body, "to")},
            {"template", messaging_text_of(body, "template", messaging_text_of(body, "document"))},
            {"related_label", messaging_text_of(body, "related_label", messaging_text_of(body, "document"))},
            {"subject", messaging_text_of(body, "subject")},
            {"body", messaging_text_of(body, "message")},
            {"status", status},
            {"provider", messaging_text_of(body, "driver", "log")},
            {"error", messaging_text_of(body, "error")},
            {"user", user}};
}

json list_logs(Db& db, const Principal& who, const httplib::Request& req) {
    const int64_t page = int_param(req, "page", 1, 1, 1000000);
    const int64_t per_page = int_param(req, "per_page", 50, 1, 200);
    // The WHERE text and `binds` grow together: each filter adds its placeholders and its values
    // in the same order. User input goes only into binds; the pieces joined into the SQL are
    // literals and checked integers.
    std::string where = "collection = 'message_logs' AND company_id = ?";
    std::vector<std::string> binds;
    auto param = [&](const char* n) { return req.has_param(n) ? req.get_param_value(n) : std::string(); };
    const std::string channel = param("channel"), status = param("status"), from = param("from"), to = param("to"),
                      search = param("search");
    if (!channel.empty()) {
        if (channel != "whatsapp" && channel != "sms" && channel != "email") throw invalid("channel", "The selected channel is invalid.");
        where += " AND json_extract(body, '$.channel') = ?";
        binds.push_back(channel);
    }
    if (!status.empty()) {
        if (status.size() > 20) throw invalid("status", "The selected status is invalid.");
        where += " AND json_extract(body, '$.status') = ?";
        binds.push_back(status);
    }
    // Both ends are inclusive, because the comparison uses only the first ten characters of
    // created_at, the date. With from and to on the same day, all of that day's rows match.
    for (const auto& [name, value, op] : {std::tuple{"from", from, ">="}, std::tuple{"to", to, "<="}}) {
        if (value.empty()) continue;
        // Shifting by zero days serves as a validity check: an empty result marks a value that is
        // not a date.
        if (add_days(value, 0).empty()) throw invalid(name, std::string("The ") + name + " date is not a valid date.");
        where += std::string(" AND substr(created_at, 1, 10) ") + op + " ?";
        binds.push_back(value);
    }
    if (!search.empty()) {
        where += " AND (json_extract(body, '$.to') LIKE ? ESCAPE '\\' OR json_extract(body, '$.message') LIKE ? ESCAPE '\\' OR "
                 "json_extract(body, '$.document') LIKE ? ESCAPE '\\')";
        // The search clause has three placeholders, so the pattern is pushed three times.
        // like_pattern has to agree with the ESCAPE character named in that clause.
        for (int i = 0; i < 3; ++i) binds.push_back(like_pattern(search));
    }
    // Placeholder 1 is the company, so binds[i] goes to i + 2. With channel "sms" and a search,
    // the channel is bound at 2 and the pattern at 3, 4 and 5. The count and the page query share
    // this, which keeps the total in line with the rows.
    auto bind_all = [&](Stmt& s) {
        s.bind(1, who.company_id);
        for (size_t i = 0; i < binds.size(); ++i) s.bind(static_cast<int>(i + 2), binds[i]);
    };
    auto count = db.prepare("SELECT COUNT(*) FROM records WHERE " + where);
    bind_all(count);
    count.step();
    const int64_t total = count.int64(0);
    // Newest first. Page 3 with 50 per page gives OFFSET 100; a page past the end returns no rows
    // but still the true total.
    auto s = db.prepare("SELECT id, body, created_at FROM records WHERE " + where + " ORDER BY id DESC LIMIT " +
                        std::to_string(per_page) + " OFFSET " + std::to_string((page - 1) * per_page));
    bind_all(s);
    json rows = json::array();
    while (s.step()) {
        // A row whose body cannot be read is listed with fallback values rather than failing the
        // whole page.
        json body = json::parse(s.text(1), nullptr, false);
        rows.push_back(log_row(db, s.int64(0), body.is_object() ? body : json::object(), s.text(2)));
    }
    return page_answer(rows, total, page, per_page);
}

}  // namespace

// An empty own text counts as not set. A key that is neither stored nor among the defaults gives
// "", so callers must be ready for an empty message.
std::string message_template(Db& db, int64_t company, const std::string& key) {
    const json settings = stored_settings(db, company);
    const std::string own = messaging_text_of(settings["templates"], key.c_str());
    if (!own.empty()) return own;
    for (const auto& [k, v] : default_templates())
        if (k == key) return v;
    return "";
}

// Makes one pass over the template, so text inserted from `values` is not searched again: a
// customer name containing "{{shop}}" comes out literally. For example "Rs {{amount}}: {{link}}"
// with only amount = 50 becomes "Rs 50: {{link}}".
std::string fill_message(const std::string& text, const std::map<std::string, std::string>& values) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find("{{", at);
        const size_t close = open == std::string::npos ? std::string::npos : text.find("}}", open + 2);
        // No further complete placeholder: the loop ends and the append after it copies the
        // remainder, including an unclosed "{{", unchanged.
        if (close == std::string::npos) break;
        // The name must match exactly, spaces included, so "{{ shop }}" does not find "shop" and
        // is left in the text.
        auto it = values.find(text.substr(open + 2, close - open - 2));
        out.append(text, at, open - at);
        if (it != values.end()) out += it->second;
        else out.append(text, open, close + 2 - open);
        at = close + 2;
    }
    out.append(text, at, std::string::npos);
    return out;
}

// The handlers hold a reference to `store`, so it must outlive the router. The clock and the
// secret key are copied into the handlers that need them.
void register_messaging(Router& router, Store& store, Clock clock, std::string secret_key) {
    const Access manage = Access::rights({"integrations.manage"});
    router.get("/messaging/settings", manage,
               [&store](Call& c) { return store.read([&](Db& db) { return messaging_answer_of(stored_settings(db, c.user().company_id)); }); });
    router.put("/messaging/settings", manage, [&store, clock, secret_key](Call& c) {
        const json body = c.body();
        // Loading, checking and saving share one write callback, so the settings that are merged
        // are the ones then replaced. The answer is built from `next` and passes through the
        // masking like a GET.
        return store.write([&](Db& db) {
            const json next = checked_settings(secret_key, stored_settings(db, c.user().company_id), body);
            save_settings(db, c.user().company_id, next, iso_time(clock()));
            return messaging_answer_of(next);
        });
    });
    router.post("/messaging/test", manage, [&store, clock](Call& c) {
        const json body = c.body();
        const std::string channel = messaging_text_of(body, "channel");
        if (channel != "whatsapp" && channel != "sms" && channel != "email") throw invalid("channel", "The selected channel is invalid.");
        std::string to = messaging_text_of(body, "to");
        if (to.empty()) throw invalid("to", "The to field is required.");
        if (to.size() > 200) throw invalid("to", "The to field may not be greater than 200 characters.");
        // The driver is handed out of the write so that the failure can be reported afterwards.
        // Throwing inside the callback would come before the write had finished, and the failed
        // attempt is meant to stay in the log.
        const std::string driver = store.write([&](Db& db) {
            const std::string d = driver_of(stored_settings(db, c.user().company_id), channel);
            json entry = {{"channel", channel}, {"to", to},         {"message", "Test message from Quillmere"}, {"document", "Test"},
                          {"template", "test"},  {"driver", d},     {"status", d == "log" ? "sent" : "failed"},
                          {"user_id", c.user().user_id}};
            if (d != "log") entry["error"] = kNoProvider;
            write_log(db, c.user(), entry, iso_time(clock()));
            return d;
        });
        if (driver != "log") throw ApiError(422, kNoProvider);
        return json{{"message", "Test message sent."}};
    });

    router.get("/message-logs", Access::rights({"documents.send", "audit.view"}),
               [&store](Call& c) { return store.read([&](Db& db) { return list_logs(db, c.user(), c.req); }); });
    router.post("/message-logs/(\\d+)/retry", Access::rights({"documents.send"}), [&store, clock](Call& c) {
        const int64_t id = c.id();
        bool sent = false;
        store.write([&](Db& db) {
            // The company is part of the condition, so an id belonging to another company is
            // answered 404, just like one that does not exist.
            auto s = db.prepare("SELECT body FROM records WHERE collection = 'message_logs' AND company_id = ? AND id = ?");
            s.bind(1, c.user().company_id).bind(2, id);
            if (!s.step()) throw ApiError(404, "Not found.");
            json body = json::parse(s.text(0), nullptr, false);
            if (!body.is_object()) body = json::object();
            // A row without a status reads as "" here and is refused too, although the list shows
            // it as "queued".
            if (messaging_text_of(body, "status") != "failed") throw ApiError(422, "Only failed messages can be sent again.");
            // The driver comes from today's settings, not from the row. A message that failed
            // under "twilio" is therefore marked sent on retry once the channel has been switched
            // to "log".
            const std::string driver = driver_of(stored_settings(db, c.user().company_id), messaging_text_of(body, "channel"));
            body["driver"] = driver;
            sent = driver == "log";
            body["status"] = sent ? "sent" : "failed";
            // The old error must go on success, or the list would show a sent message together
            // with its former failure.
            if (sent) body.erase("error");
            else body["error"] = kNoProvider;
            // Updates the same row instead of adding one, so a retry leaves the number of log
            // entries unchanged.
            db.prepare("UPDATE records SET body = ?, updated_at = ? WHERE id = ?").bind(1, to_text(body)).bind(2, iso_time(clock())).bind(3, id).run();
        });
        // Raised only after the write has returned, so the row already holds the new driver and
        // error when the page gets the 422.
        if (!sent) throw ApiError(422, kNoProvider);
        return json{{"message", "Queued again."}};
    });
}

}  // namespace devserver
