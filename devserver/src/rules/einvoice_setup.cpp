/*
 * Keeps one company's e-invoice provider connection as a JSON record and serves it through three
 * routes: read, save and test. A save runs read_stored, saved_body and write_stored inside one
 * store.write; saved_body merges what was sent over what was kept and throws before anything is
 * written when a field is refused. The record's `gsp` holds the connection, `sealed` the encrypted
 * credentials and `bound` the hosts those credentials were saved for. Replies pass through
 * answer_of, which tells only whether a credential is set. The test route works from the saved
 * record and hands the opened credentials to the provider.
 */
#include "rules/einvoice_setup.h"

#include <httplib.h>

#include "crypto.h"

namespace devserver {

namespace {

const std::vector<std::string> kEinvoiceSetupManagers = {"integrations.manage"};
// These names are the keys accepted in a sent `secrets` object, the keys of `sealed` and
// `secrets_set`, and the names under which the test route passes the values on.
const std::vector<std::string> kCredentials = {"client_id", "client_secret", "username", "password"};
const std::vector<std::string> kUrls = {"base_url", "sandbox_base_url"};
const std::vector<std::string> kPaths = {"auth_path", "irn_path", "cancel_path", "eway_path", "eway_cancel_path"};
// Counts bytes, and applies to the paths as well as the addresses.
constexpr size_t kUrlLimit = 500;
constexpr size_t kEinvoiceSetupTextLimit = 5000;
constexpr size_t kSecretLimit = 500;
constexpr size_t kMapEntries = 50;
// 7 days of 1440 minutes. The message below and check_gsp_in_use spell the number out themselves,
// so a new limit has to be changed in all three places.
constexpr int64_t kTokenMinutesLimit = 10080;
const char* const kTokenMinutesText = "The token validity must be a whole number of minutes from 1 to 10080.";

// Where the server finds what it needs in a provider's answers, until the shop says otherwise.
const json kDefaultMap = {{"token", "data.AuthToken"},     {"irn", "data.Irn"},
                          {"ack_no", "data.AckNo"},        {"ack_date", "data.AckDt"},
                          {"signed_qr", "data.SignedQRCode"}, {"eway_bill_no", "data.EwbNo"},
                          {"error", "message"}};

bool has(const std::vector<std::string>& list, const std::string& v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

// A missing member and one of another type both give "", so callers need no type check but cannot
// tell the two from an empty text.
std::string einvoice_setup_text_of(const json& object, const std::string& name) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// `id` makes write_stored choose between update and insert. `body` is an object whenever it comes
// from read_stored, which the body.value() calls further down rely on: value() throws on anything
// but an object.
struct EinvoiceSetupStored {
    int64_t id = 0;  // 0: no record yet
    json body = json::object();
};

EinvoiceSetupStored read_stored(Db& db, int64_t company) {
    // Should a company have several records, the one with the lowest id is used for reading and
    // saving alike.
    auto s = db.prepare("SELECT id, body FROM records WHERE collection = 'einvoice_settings' AND company_id = ? ORDER BY id LIMIT 1");
    s.bind(1, company);
    EinvoiceSetupStored out;
    if (!s.step()) return out;
    out.id = s.int64(0);
    // With exceptions turned off, unreadable text parses to a discarded value, which is not an
    // object and so becomes {}. The id is kept, so the next save overwrites that record instead of
    // adding a second one.
    out.body = json::parse(s.text(1), nullptr, false);
    if (!out.body.is_object()) out.body = json::object();
    return out;
}

// The `gsp` object with every member present and of its type (a stored record may lack any).
json gsp_of(const json& body) {
    const auto stored = body.find("gsp");
    const json given = stored != body.end() && stored->is_object() ? *stored : json::object();
    json out = json::object();
    for (const auto& m : kUrls) out[m] = einvoice_setup_text_of(given, m);
    for (const auto& m : kPaths) out[m] = einvoice_setup_text_of(given, m);
    for (const char* m : {"auth_body", "headers"}) out[m] = einvoice_setup_text_of(given, m);
    // Unlike the text members, this one is left out when the record has no whole number for it,
    // because no number stands for "not set".
    if (auto t = given.find("token_minutes"); t != given.end() && t->is_number_integer()) out["token_minutes"] = *t;
    // The defaults apply only while no map object is stored. A stored map replaces them as a
    // whole: {"irn": "x"} leaves `irn` as the only entry, and {} leaves none. Since saved_body
    // writes this result back, the first save also fixes the defaults in the record.
    json map = kDefaultMap;
    if (auto m = given.find("map"); m != given.end() && m->is_object()) {
        map = json::object();
        for (auto e = m->begin(); e != m->end(); ++e)
            if (e->is_string()) map[e.key()] = *e;
    }
    out["map"] = map;
    return out;
}

json sealed_of(const json& body) {
    json s = body.value("sealed", json::object());
    return s.is_object() ? s : json::object();
}

std::string bound_of(const json& body, const std::string& which) {
    const json b = body.value("bound", json::object());
    return b.is_object() ? einvoice_setup_text_of(b, which) : std::string();
}

// An address without a usable https origin gives "", the same value bound_of gives when nothing
// was bound.
std::string origin_text(const std::string& url) { return gst::https_origin(url).value_or(""); }

// A provider other than "gsp_http", or none at all, reads as "manual", so an empty record gives a
// complete answer with both flags false.
json answer_of(const json& body) {
    const std::string provider = einvoice_setup_text_of(body, "provider") == "gsp_http" ? "gsp_http" : "manual";
    const json sealed = sealed_of(body);
    json set = json::object();
    for (const auto& c : kCredentials) set[c] = !einvoice_setup_text_of(sealed, c).empty();
    // The json defaults make value() return the member whatever its type; a plain bool default
    // would throw on a stored text or null.
    const json sandbox = body.value("sandbox", json(false)), automatic = body.value("auto_generate", json(false));
    return {{"provider", provider},
            {"sandbox", sandbox.is_boolean() && sandbox.get<bool>()},
            {"auto_generate", automatic.is_boolean() && automatic.get<bool>()},
            {"gsp", gsp_of(body)},
            {"secrets_set", set}};
}

bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// A path of the provider's API: "" or one leading "/", no "@", "\", scheme, blanks or control characters.
bool safe_path(const std::string& p) {
    if (p.empty()) return true;
    // A second slash is refused because "//name/x" reads as a host followed by a path, not as a
    // path. "/v1/auth" passes, and so does "/" alone.
    if (p.size() > kUrlLimit || p[0] != '/' || (p.size() > 1 && p[1] == '/')) return false;
    if (p.find_first_of("@\\") != std::string::npos || p.find("://") != std::string::npos) return false;
    // The cast matters where char is signed: without it, bytes from 0x80 up would be negative and
    // be refused as control characters.
    for (char ch : p)
        if (static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7f) return false;
    return true;
}

// A member that is absent keeps its value in `out`, null clears it to "", and text replaces it. A
// refused value leaves `out` as it was and adds a message under `key`, the full field name such as
// "gsp.base_url".
void einvoice_setup_text_member(const json& given, const std::string& name, size_t most, json& out, json& errors, const std::string& key) {
    auto it = given.find(name);
    if (it == given.end()) return;
    if (it->is_null()) {
        out[name] = "";
        return;
    }
    if (!it->is_string()) errors[key].push_back("The " + name + " must be text.");
    else if (it->get<std::string>().size() > most)
        errors[key].push_back("The " + name + " may not be greater than " + std::to_string(most) + " characters.");
    else out[name] = *it;
}

// The sent `gsp` merged over the stored one, every member checked for what it can hold.
json merged_gsp(const json& stored, const json& given, json& errors) {
    json out = stored;
    if (!given.is_object()) {
        errors["gsp"].push_back("The provider connection must be an object.");
        return out;
    }
    // Unknown names are refused rather than ignored, and the loop goes on so that one reply lists
    // them all.
    for (auto it = given.begin(); it != given.end(); ++it) {
        const std::string& m = it.key();
        if (!has(kUrls, m) && !has(kPaths, m) && m != "auth_body" && m != "headers" && m != "token_minutes" && m != "map")
            errors["gsp"].push_back("Unknown provider setting " + m.substr(0, 40) + ".");
    }
    for (const auto& m : kUrls) einvoice_setup_text_member(given, m, kUrlLimit, out, errors, "gsp." + m);
    for (const auto& m : kPaths) einvoice_setup_text_member(given, m, kUrlLimit, out, errors, "gsp." + m);
    einvoice_setup_text_member(given, "auth_body", kEinvoiceSetupTextLimit, out, errors, "gsp.auth_body");
    einvoice_setup_text_member(given, "headers", kEinvoiceSetupTextLimit, out, errors, "gsp.headers");
    // Looks at the merged text, so kept headers are checked too when none were sent. A newline is
    // let through; only the carriage return is refused.
    if (!errors.contains("gsp.headers") && einvoice_setup_text_of(out, "headers").find('\r') != std::string::npos)
        errors["gsp.headers"].push_back("A header line may not hold a carriage return.");
    // The range here reaches below zero, so -5 is kept while the mode is manual; check_gsp_in_use
    // refuses it once the provider is "gsp_http". Null removes the setting.
    if (auto t = given.find("token_minutes"); t != given.end()) {
        if (t->is_null()) out.erase("token_minutes");
        else if (!t->is_number_integer() || *t < -kTokenMinutesLimit || *t > kTokenMinutesLimit)
            errors["gsp.token_minutes"].push_back(kTokenMinutesText);
        else out["token_minutes"] = *t;
    }
    // A sent map replaces the kept one instead of being merged into it, so entries left out are
    // dropped. Null is refused here, unlike for the other members.
    if (auto m = given.find("map"); m != given.end()) {
        if (!m->is_object() || m->size() > kMapEntries) {
            errors["gsp.map"].push_back("The response field mapping must be an object of at most 50 entries.");
        } else {
            json map = json::object();
            for (auto e = m->begin(); e != m->end(); ++e) {
                if (e.key().empty() || e.key().size() > 60) errors["gsp.map"].push_back("A mapping key must have 1 to 60 characters.");
                else if (!e->is_string() || e->get<std::string>().size() > 200 || has_line_break(e->get<std::string>()))
                    errors["gsp.map." + e.key()].push_back("The mapping must be one line of at most 200 characters.");
                else map[e.key()] = *e;
            }
            out["map"] = map;
        }
    }
    return out;
}

// What the provider is called with: checked whenever the automatic mode is saved, over the
// whole connection (what was sent and what was kept), so that nothing kept while the mode was
// manual reaches the provider unchecked. Manual mode keeps these as sent: it calls no one.
void check_gsp_in_use(const json& gsp, json& errors) {
    // Empty addresses and paths pass. Fields that already have a message are skipped, so that a
    // refused value does not also draw a complaint about the kept one.
    for (const auto& m : kUrls) {
        const std::string v = einvoice_setup_text_of(gsp, m);
        if (!errors.contains("gsp." + m) && !v.empty() && !gst::https_origin(v))
            errors["gsp." + m].push_back("The address must start with https:// and name a host, without a user name.");
    }
    for (const auto& m : kPaths)
        if (!errors.contains("gsp." + m) && !safe_path(einvoice_setup_text_of(gsp, m)))
            errors["gsp." + m].push_back("The path must start with one / and hold no @, \\, address or blanks.");
    if (auto t = gsp.find("token_minutes"); t != gsp.end() && !errors.contains("gsp.token_minutes") &&
                                            (!t->is_number_integer() || *t < 1 || *t > 10080))
        errors["gsp.token_minutes"].push_back(kTokenMinutesText);
}

// The stored record after a save, or a 422 with every field's messages.
json saved_body(const std::string& key, const json& stored, const json& body) {
    // Messages are gathered over the whole body and thrown together further down, so `out` may be
    // half merged until then and must not be used before that point.
    json errors = json::object();
    json out = stored;
    if (auto p = body.find("provider"); p != body.end()) {
        if (*p != "manual" && *p != "gsp_http") errors["provider"].push_back("The provider must be manual or gsp_http.");
        else out["provider"] = *p;
    }
    for (const char* flag : {"sandbox", "auto_generate"})
        if (auto f = body.find(flag); f != body.end()) {
            if (!f->is_boolean()) errors[flag].push_back(std::string("The ") + flag + " field must be true or false.");
            else out[flag] = *f;
        }
    // Merging starts from the completed form, so a save that sends no `gsp` still stores one with
    // its text members and map filled in.
    const json before_gsp = gsp_of(stored);
    json gsp = before_gsp;
    if (auto g = body.find("gsp"); g != body.end()) gsp = merged_gsp(before_gsp, *g, errors);
    // Tests the merged provider, not the sent one: a save that only switches to "gsp_http" has the
    // kept connection checked, and so does one that leaves the provider out.
    if (out.value("provider", json()) == "gsp_http") check_gsp_in_use(gsp, errors);

    std::map<std::string, std::string> typed;  // the credentials typed in this save
    if (auto s = body.find("secrets"); s != body.end() && !s->is_null()) {
        if (!s->is_object()) {
            errors["secrets"].push_back("The credentials must be an object.");
        } else {
            // Null and "" both leave the kept credential alone, so a form can send back blank
            // fields without wiping anything. A credential is therefore dropped only by the host
            // check below, not by sending it empty.
            for (auto it = s->begin(); it != s->end(); ++it) {
                const std::string field = "secrets." + it.key().substr(0, 40);
                if (!has(kCredentials, it.key())) errors["secrets"].push_back("Unknown credential " + it.key().substr(0, 40) + ".");
                else if (it->is_null()) continue;
                else if (!it->is_string()) errors[field].push_back("The credential must be text.");
                else if (it->get<std::string>().size() > kSecretLimit) errors[field].push_back("The credential may not be greater than 500 characters.");
                else if (has_line_break(it->get<std::string>())) errors[field].push_back("The credential may not hold a line break.");
                else if (!it->get<std::string>().empty()) typed[it.key()] = it->get<std::string>();
            }
        }
    }
    // The first field in `errors` supplies the headline message. front() has something to return
    // because entries are created only by push_back. Nothing has been sealed yet at this point.
    if (!errors.empty()) throw ApiError(422, errors.begin()->front().get<std::string>(), {}, errors);

    json sealed = sealed_of(stored);
    // Credentials belong to the hosts they were saved for: when either host moves, only what
    // was typed now is kept.
    const std::string live = origin_text(gsp["base_url"]), sandbox = origin_text(gsp["sandbox_base_url"]);
    // One set of credentials serves both hosts, so a change to either clears it. If the live host
    // moves and only `password` is typed, the record ends up with `password` alone and the other
    // three read as not set. Emptying an address that had a host counts as a move too.
    if (live != bound_of(stored, "live") || sandbox != bound_of(stored, "sandbox")) sealed = json::object();
    // Has to come after the reset above, or the credentials typed for the new host would be lost
    // with the old ones.
    for (const auto& [name, value] : typed) sealed[name] = crypto::seal(key, value);
    out["gsp"] = gsp;
    out["sealed"] = sealed;
    // Written together with `sealed` on each save, because the next save compares against it and
    // the test route passes it on with the credentials.
    out["bound"] = {{"live", live}, {"sandbox", sandbox}};
    return out;
}

// `was` must come from the same write transaction, since its id decides between update and insert.
// The insert leaves branch_id NULL, so the record is tied to the company and to no branch.
void write_stored(Db& db, int64_t company, const EinvoiceSetupStored& was, const json& body, const std::string& now) {
    if (was.id) {
        db.prepare("UPDATE records SET body = ?, updated_at = ? WHERE id = ?").bind(1, to_text(body)).bind(2, now).bind(3, was.id).run();
        return;
    }
    db.prepare(
          "INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
          "VALUES ('einvoice_settings', ?, NULL, ?, ?, ?)")
        .bind(1, company)
        .bind(2, to_text(body))
        .bind(3, now)
        .bind(4, now)
        .run();
}

}  // namespace

// The handlers hold `store` by reference, so it must outlive the router; the clock, key and
// provider pointer are captured as copies.
void register_einvoice_setup(Router& router, Store& store, Clock clock, std::string secret_key,
                             std::shared_ptr<gst::GstProvider> provider) {
    router.get("/integrations/einvoice", Access::rights(kEinvoiceSetupManagers), [&store](Call& c) {
        const EinvoiceSetupStored s = store.read([&](Db& db) { return read_stored(db, c.user().company_id); });
        return json{{"data", answer_of(s.body)}};
    });
    router.put("/integrations/einvoice", Access::rights(kEinvoiceSetupManagers), [&store, clock, secret_key](Call& c) {
        const json body = c.body();
        // Reading and writing share one store.write, so the record merged over is the one
        // replaced. An ApiError from saved_body leaves before write_stored is reached.
        const json saved = store.write([&](Db& db) {
            const EinvoiceSetupStored was = read_stored(db, c.user().company_id);
            json next = saved_body(secret_key, was.body, body);
            write_stored(db, c.user().company_id, was, next, iso_time(clock()));
            return next;
        });
        return json{{"data", answer_of(saved)}};
    });
    // The request body is not read: a connection has to be saved before it can be tested.
    router.post("/integrations/einvoice/test", Access::rights(kEinvoiceSetupManagers), [&store, secret_key, provider](Call& c) {
        const EinvoiceSetupStored s = store.read([&](Db& db) { return read_stored(db, c.user().company_id); });
        const json config = answer_of(s.body);
        if (config["provider"] != "gsp_http")
            return json{{"data", {{"ok", false}, {"message", "E-invoices are made by hand in manual mode; no provider is contacted."}}}};
        const bool sandbox = config["sandbox"].get<bool>();
        // `sandbox` picks the address and, below, the matching bound origin; the two must be
        // chosen alike. The auth path is shared by both hosts.
        gst::Endpoint endpoint{config["gsp"][sandbox ? "sandbox_base_url" : "base_url"], config["gsp"]["auth_path"]};
        gst::Credentials credentials;
        credentials.bound_origin = bound_of(s.body, sandbox ? "sandbox" : "live");
        const json sealed = sealed_of(s.body);
        // A credential that is not set or does not open with this key is left out of `values`
        // instead of failing the request.
        for (const auto& name : kCredentials)
            if (auto plain = crypto::open_sealed(secret_key, einvoice_setup_text_of(sealed, name))) credentials.values[name] = *plain;
        // Runs after store.read has returned, so the store is not held inside its callback while
        // the provider is asked.
        const gst::TestAnswer a = provider->test_connection(endpoint, credentials);
        return json{{"data", {{"ok", a.ok}, {"message", a.message}}}};
    });
}

}  // namespace devserver
