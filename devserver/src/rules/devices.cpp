/*
 * Pairs devices with a shop, notes when each was last in touch, turns away those not admitted, and
 * runs requests that reach the shop through a relay. A device is a JSON record, and one allowed
 * outside also has a row in device_keys holding its key sealed with the file key. Pairing writes
 * both, note_device keeps the record's contact fields, and the changing routes keep status and
 * is_active in step. BridgeOpener::handle takes a relayed request through device, key, time, nonce
 * and path checks in that order, runs it as an ordinary API request marked with the device's id,
 * and seals the answer with the same key.
 */
#include "rules/devices.h"

#include <algorithm>
#include <cctype>

#include "collections.h"
#include "crypto.h"
#include "relay_crypto.h"
#include "rules/audit.h"
#include "rules/users.h"

#include <httplib.h>
#include <regex>

namespace devserver {

namespace {

constexpr int64_t kClockSkewSeconds = 300;  // how far ahead of the shop's clock an envelope's ts may be
constexpr int64_t kMaxAgeSeconds = 600;     // no shop allows relayed requests older than this
// Counted in bytes. It bounds what one request can add to bridge_nonces.
constexpr size_t kMaxNonce = 64;
// Shared by note_device and the relay's refusal, so a client can recognise a device that is not
// admitted by one code on either way in.
constexpr const char* kNotAllowedCode = "DEVICE_NOT_ALLOWED";
// The values a manager may set by hand. note_device and pairing choose between pending and active
// on their own.
const std::vector<std::string> kDevicesStatuses = {"pending", "active", "disabled", "revoked"};

std::string devices_lower(std::string s) {
    // The characters go through unsigned char because tolower is undefined for negative values,
    // which a plain char can hold for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Takes JSON true or the integer 1, and nothing else: null, the text "1" and a missing value
// passed as null are all false.
bool is_true(const json& v) {
    return (v.is_boolean() && v.get<bool>()) || (v.is_number_integer() && v.get<int64_t>() == 1);
}

// Describes the device collection for the row helpers used by the change and delete routes and for
// the generic routes. Keep device_id out of a client's hands: it ties the record to its
// device_keys row by text alone, with no foreign key, so a changed id would leave the key behind.
Entry device_entry() {
    using T = Filter::Type;
    Entry e;
    e.path = "/devices";
    e.collection = "devices";
    e.read_rights = {"users.manage", "settings.manage"};
    e.write_rights = {"users.manage", "settings.manage"};
    e.search = {"name", "device_id"};
    e.sorts = {{"name", "name"}, {"created_at", "created_at"}};
    e.filters = {{T::Boolean, "is_active", "is_active"}, {T::Boolean, "remote_allowed", "remote_allowed"}};
    e.required = {"name"};
    e.server_owned = {"device_id", "paired_by"};
    e.types = {{"is_active", "boolean"}, {"remote_allowed", "boolean"}, {"user_id", "integer"}};
    return e;
}

// A device that belongs to a user is that user's: only someone holding every right of the
// user pairs, changes or removes it (a device of any user is open to every device manager).
void check_device_user(Db& db, const Principal& who, const json& device) {
    // A device without a user passes. The change route calls this for the stored record and again
    // for the new user_id, so moving a device needs rights over both its old and its new user.
    const json user = device.value("user_id", json());
    if (user.is_number_integer()) check_may_change_user(db, who, user.get<int64_t>());
}

// The pairing text: "QVPAIR:" and the unpadded base64url of the JSON in ASCII.
std::string pairing_text(const json& pairing) {
    // The fourth argument escapes everything outside ASCII, and the replace handler turns broken
    // UTF-8 in a name into a substitute character where dump would otherwise throw.
    const std::string ascii = pairing.dump(-1, ' ', true, json::error_handler_t::replace);
    return "QVPAIR:" + relay_crypto::base64url_encode(ascii);
}

// An empty name fails, as does one with a colon, a blank or a line break, which would change how
// the header line is read.
bool is_header_token(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (!(std::isalnum(c) ||
              std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos))
            return false;
    return true;
}

// Control characters are refused except the tab; a line break here would start a header of its
// own. Bytes above 127 pass, and so does an empty value.
bool is_header_value(const std::string& value) {
    for (unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    return true;
}

// Headers that describe one hop, not the request or answer itself.
bool hop_header(const std::string& lower_name) {
    // The names are in lower case and compared exactly, so lower the name with devices_lower
    // first. The list is applied to the request's headers and to the answer's.
    static const char* names[] = {
        "host", "content-length", "connection", "transfer-encoding",   "keep-alive",      "upgrade",
        "te",   "trailer",        "expect",     "proxy-authorization", "proxy-connection"};
    for (const char* n : names)
        if (lower_name == n) return true;
    return false;
}

// Decodes one level only: %2e becomes a dot, while %252e becomes %2e and stays so. A plus sign is
// left as it is.
std::string percent_decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Both digits must exist and be hexadecimal, which also keeps stoi from throwing. A broken
        // escape such as %zz, or %4 at the end, is copied unchanged.
        if (s[i] == '%' && i + 2 < s.size() + 0 && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A change of the status sets the switch `is_active` with it; the switch alone enables or
// disables a device that is not revoked.
void settle_status(json& change, const json& before) {
    // Expects a status already checked as text. A change of is_active to true on a disabled device
    // gives active; on a revoked one the status stays revoked and is_active goes back to false. A
    // change with neither member is left alone, so renaming a device does not touch its status.
    std::string status;
    if (change.contains("status")) {
        status = change["status"];
    } else if (change.contains("is_active") && change["is_active"].is_boolean()) {
        const bool revoked = before.value("status", json()) == "revoked";
        status = revoked ? "revoked" : change["is_active"].get<bool>() ? "active" : "disabled";
    } else {
        return;
    }
    change["status"] = status;
    change["is_active"] = status == "active";
}

const char* kDeviceType = "App\\Models\\Device";
constexpr int64_t kSeenEverySeconds = 60;  // how often a device's last contact is written

// The secure remote connection of this shop is on: only then does a pairing carry a key.
bool remote_bridge_on(const DevicesConfig& cfg) {
    if (cfg.relay_public_url.empty()) return false;
    // Without a bridge_on callback the relay's address alone decides. With no address the callback
    // is not even asked.
    return cfg.bridge_on ? cfg.bridge_on() : true;
}

bool approval_needed(Db& db, int64_t company) { return company_flag_on(db, company, "devices_require_approval"); }

// An address a phone on the shop's network can open: http(s), a host and maybe a port and path.
bool lan_url(const std::string& u) {
    // The pattern is built once and must match the whole text, so a query part, a fragment or a
    // blank fails. The length is tested first, which keeps long input away from the regex.
    static const std::regex form("^https?://[A-Za-z0-9.\\-\\[\\]:]+(/[A-Za-z0-9._~/%-]*)?$", std::regex::icase);
    return u.size() <= 200 && std::regex_match(u, form);
}

// A header text a device record can hold: printable, at most `most` characters.
std::string header_text(const httplib::Request& req, const char* name, size_t most) {
    // The text is cut to `most` bytes before it is checked. One control character in what remains
    // empties the whole value; for the device id, that makes note_device treat the request as one
    // without a device.
    std::string v = req.get_header_value(name);
    if (v.size() > most) v.resize(most);
    for (unsigned char c : v)
        if (c < 0x20 || c == 0x7f) return {};
    return v;
}

// The SQL must take the id as its one parameter and give the name in its first column. No id, no
// such row and a null name all give null, so the list shows null in place of an error.
json name_of(Db& db, const char* sql, const json& id) {
    if (!id.is_number_integer()) return nullptr;
    auto s = db.prepare(sql);
    s.bind(1, id.get<int64_t>());
    return s.step() && !s.is_null(0) ? json{{"name", s.text(0)}} : json(nullptr);
}

// Takes the open database so that the audit entry is written in the same store.write as the change
// it describes. A null `before` marks a creation and a null `after` a removal.
void audit_device(Db& db, const Call& c, const Clock& clock, const std::string& event, int64_t id,
                  const std::string& description, json before, json after) {
    AuditEvent e = audit_event_for(c, AuditKind::Config, event, kDeviceType, id);
    e.description = description;
    e.old_values = std::move(before);
    e.new_values = std::move(after);
    audit(db, e, clock);
}

}  // namespace

// Notes the device behind a signed-in request and throws 403 when it is not admitted. It first
// reads, then writes only if something is due, and judges last. A request without a usable device
// header or without a company passes unnoted.
void note_device(Store& store, const Clock& clock, const httplib::Request& req, const Principal& who, bool sign_in) {
    const std::string device_id = header_text(req, "X-QV-Device", 100);
    if (device_id.empty() || !who.company_id) return;
    const int64_t t = clock();
    // Counts at sign-in alone: the same manager's later requests are treated like anyone else's.
    const bool admin = sign_in && who.can_any({"users.manage", "settings.manage"});
    // BridgeOpener::handle puts this header on the requests it runs. Here it only fills the
    // record's connection field and does not affect admission.
    const bool relayed = req.get_header_value("X-QV-Via") == "relay";
    struct Seen {
        int64_t id = 0;
        json body;
        bool approval = false;
    };
    const Seen seen = store.read([&](Db& db) {
        Seen out;
        // Should an id occur twice, the oldest record speaks for the device; handle picks the same
        // one.
        auto q = db.prepare("SELECT id, body FROM records WHERE collection = 'devices' AND company_id = ? AND "
                            "json_extract(body, '$.device_id') = ? ORDER BY id LIMIT 1");
        q.bind(1, who.company_id).bind(2, device_id);
        if (q.step()) {
            out.id = q.int64(0);
            out.body = json::parse(q.text(1), nullptr, false);
            if (!out.body.is_object()) out.body = json::object();
        }
        out.approval = approval_needed(db, who.company_id);
        return out;
    });
    // A record without a status counts as active, here as in device_may_connect and
    // devices_summary.
    const std::string status = seen.id ? seen.body.value("status", std::string("active")) : "";
    const std::string last = seen.id ? seen.body.value("last_seen_at", std::string()) : "";
    // Times are compared as text, which works as both come from iso_time. At 10:05:00 a contact
    // noted at 10:04:30 is recent enough and nothing is written; one from 10:03:59 is due.
    const bool due = !seen.id || admin || last.empty() || last < iso_time(t - kSeenEverySeconds);
    // A device that will be refused leaves no new contact, so last_seen_at stays at its last
    // admitted request. A pending device is held only while the company asks for approval.
    const bool held = !admin && seen.id && (status == "disabled" || status == "revoked" || (status == "pending" && seen.approval));
    if (due && !held) {
        const std::string now = iso_time(t);
        const std::string version = header_text(req, "X-QV-App-Version", 20);
        // The order of these values is the order of the placeholders in both UPDATE statements
        // below; change all three together.
        const std::vector<SqlValue> seen_values = {header_text(req, "X-QV-Client", 20),
                                                   version.empty() ? SqlValue(nullptr) : SqlValue(version),
                                                   who.branch_id ? SqlValue(who.branch_id) : SqlValue(nullptr),
                                                   now,
                                                   req.remote_addr,
                                                   std::string(relayed ? "relay" : "lan")};
        store.write([&](Db& db) {
            if (!seen.id) {
                // Two first requests of one device may race: the later finds the record.
                auto again = db.prepare("SELECT 1 FROM records WHERE collection = 'devices' AND company_id = ? AND "
                                        "json_extract(body, '$.device_id') = ?");
                again.bind(1, who.company_id).bind(2, device_id);
                if (again.step()) return;
                // A device first seen at a manager's sign-in is active at once, even where
                // approval is needed.
                const std::string status = seen.approval && !admin ? "pending" : "active";
                // A device noted this way has no key. Even if remote_allowed is switched on later,
                // handle refuses it until a pairing has given it one.
                const json body = {{"device_id", device_id},
                                   {"name", header_text(req, "X-QV-Device-Name", 100)},
                                   {"user_id", who.user_id},
                                   {"remote_allowed", false},
                                   {"status", status},
                                   {"is_active", status == "active"},
                                   {"paired_at", nullptr}};
                db.prepare("INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
                           "VALUES ('devices', ?, NULL, ?, ?, ?)")
                    .bind(1, who.company_id)
                    .bind(2, to_text(body))
                    .bind(3, now)
                    .bind(4, now)
                    .run();
                const int64_t id = db.last_insert_id();
                // json_set writes the contact fields into the row just made. A missing version or
                // branch is stored as null.
                db.prepare("UPDATE records SET body = json_set(body, '$.platform', ?, '$.app_version', ?, "
                           "'$.branch_id', ?, '$.last_seen_at', ?, '$.last_ip', ?, '$.connection', ?) WHERE id = ?")
                    .bind_all({seen_values[0], seen_values[1], seen_values[2], seen_values[3], seen_values[4],
                               seen_values[5], id})
                    .run();
                return;
            }
            // Only the contact fields change: an administrator's edit in between is kept.
            db.prepare("UPDATE records SET body = json_set(body, '$.platform', ?, '$.app_version', ?, "
                       "'$.branch_id', ?, '$.last_seen_at', ?, '$.last_ip', ?, '$.connection', ?) WHERE id = ?")
                .bind_all({seen_values[0], seen_values[1], seen_values[2], seen_values[3], seen_values[4],
                           seen_values[5], seen.id})
                .run();
            // A manager's sign-in makes the device active whatever its status was. json('true') is
            // needed for a JSON boolean; a plain 'true' would be stored as text, which is_true
            // does not accept.
            if (admin)
                db.prepare("UPDATE records SET body = json_set(body, '$.status', 'active', '$.is_active', json('true')) "
                           "WHERE id = ?")
                    .bind(1, seen.id)
                    .run();
        });
    }
    // Worked out from the state read at the start, with the same choice as the insert makes for a
    // new device.
    const std::string now_status = seen.id ? status : (seen.approval && !admin ? "pending" : "active");
    if (admin || now_status == "active") return;
    if (now_status == "pending" && !seen.approval) return;
    // Thrown after the write on purpose of order: a new device that needs approval has already
    // been stored as pending, so an administrator can find it in the list and admit it.
    throw ApiError(403,
                   now_status == "pending" ? "This device is waiting for an administrator's approval (System > Devices & Pairing)."
                                           : "This device has been disabled. Ask your administrator to enable it.",
                   kNotAllowedCode);
}

// Online means a contact within the last 300 seconds, which leaves room for note_device writing at
// most about once a minute. The counts overlap: a device disabled two minutes after its last
// contact can be both online and blocked. A pending one counts in the total but not as blocked.
json devices_summary(Db& db, int64_t company, int64_t now) {
    auto q = db.prepare("SELECT json_extract(body, '$.status'), json_extract(body, '$.last_seen_at') FROM records "
                        "WHERE collection = 'devices' AND company_id = ?");
    q.bind(1, company);
    int64_t online = 0, total = 0, blocked = 0;
    const std::string recent = iso_time(now - 300);
    while (q.step()) {
        ++total;
        const std::string status = q.is_null(0) ? "active" : q.text(0);
        if (status == "disabled" || status == "revoked") ++blocked;
        if (!q.is_null(1) && q.text(1) > recent) ++online;
    }
    return {{"online", online}, {"total", total}, {"blocked", blocked}};
}

// A refusal goes out unsealed, because it may arise before any key is known. It has the same five
// members as a successful answer, so the receiver can read both alike.
std::string bridge_refusal(int status, const std::string& message, const std::string& code) {
    return to_text(json{{"ok", false}, {"data", nullptr}, {"message", message}, {"code", code}, {"status", status}});
}

// The defaults differ by member: a missing status or is_active lets the device through, but a
// missing remote_allowed does not. Text that could not be parsed is no object and gives false.
bool device_may_connect(const json& rec) {
    if (!rec.is_object()) return false;
    const json status = rec.value("status", json("active"));
    return status == "active" && (!rec.contains("is_active") || is_true(rec["is_active"])) &&
           is_true(rec.value("remote_allowed", json()));
}

// Covers every company in the database. The join on device_keys leaves out devices without a key,
// so the list follows what handle would look for.
std::vector<std::string> relay_device_ids(Store& store) {
    return store.read([](Db& db) {
        auto q = db.prepare(
            "SELECT r.body, k.device_id FROM device_keys k JOIN records r ON r.company_id = k.company_id "
            "AND r.collection = 'devices' AND json_extract(r.body, '$.device_id') = k.device_id ORDER BY r.id");
        std::vector<std::string> ids;
        while (q.step())
            if (device_may_connect(json::parse(q.text(0), nullptr, false))) ids.push_back(q.text(1));
        return ids;
    });
}

// device_keys has no link to the device's record, so the routes that remove a device or reset its
// pairing must delete its key themselves. The primary key of bridge_nonces is what makes a
// repeated nonce detectable, and the index serves the clearing of expired rows.
std::vector<Migration> devices_migrations() {
    return {{2301, "paired devices' keys", R"sql(
CREATE TABLE device_keys (
  company_id INTEGER NOT NULL REFERENCES companies(id),
  device_id TEXT NOT NULL,
  sealed_key TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (company_id, device_id)
);
)sql"},
            {2302, "nonces of relayed requests", R"sql(
CREATE TABLE bridge_nonces (
  shop TEXT NOT NULL,
  device_id TEXT NOT NULL,
  nonce TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  PRIMARY KEY (shop, device_id, nonce)
);
CREATE INDEX bridge_nonces_by_expiry ON bridge_nonces(expires_at);
)sql"}};
}

// The handlers share one copy of the configuration and refer to the store, which must outlive the
// router. `changed`, where set, is called after the write has returned, so whoever listens reads
// the new state.
void register_devices(Router& router, Store& store, DevicesConfig config) {
    auto cfg = std::make_shared<DevicesConfig>(std::move(config));
    const std::vector<std::string> managers = {"users.manage", "settings.manage"};

    router.post("/devices/pair", Access::rights(managers), [cfg, &store](Call& c) {
        json body = c.body();
        const json name = body.value("name", json());
        // Tests only that something other than blanks is there; the name is then stored as it was
        // sent.
        if (!name.is_string() || name.get<std::string>().find_first_not_of(" \t\r\n") == std::string::npos)
            throw invalid("name", "The name field is required.");
        const std::string device_name = name.get<std::string>();
        if (device_name.size() > 100) throw invalid("name", "The name may not be longer than 100 characters.");
        const json user_id = body.value("user_id", json());
        if (!user_id.is_null() && !user_id.is_number_integer())
            throw invalid("user_id", "The selected user is invalid.");
        const json remote_asked = body.value("remote_allowed", json(false));
        if (!remote_asked.is_boolean())
            throw invalid("remote_allowed", "The remote allowed field must be true or false.");
        // Null counts as no addresses. Each entry must be known to be text before lan_url is
        // asked, since get<std::string> throws on another type.
        json lan = body.value("lan_urls", json::array());
        if (lan.is_null()) lan = json::array();
        if (!lan.is_array()) throw invalid("lan_urls", "The lan urls must be a list of addresses.");
        for (const auto& u : lan)
            if (!u.is_string()) throw invalid("lan_urls", "The lan urls must be a list of addresses.");
        if (lan.size() > 5) throw invalid("lan_urls", "At most 5 shop network addresses.");
        for (const auto& u : lan)
            if (!lan_url(u.get<std::string>()))
                throw invalid("lan_urls", "Each shop network address must be an http:// or https:// address.");
        // Remote access needs the shop's secure remote connection switched on and a relay
        // that devices can reach; without them the pairing is for the shop network only.
        const auto [bridge_on, approval] = store.read([&](Db& db) {
            return std::pair{remote_bridge_on(*cfg), approval_needed(db, c.user().company_id)};
        });
        // Asking for remote access while the bridge is off is not an error: the pairing goes on
        // without a key, and `remote` in the answer tells the caller.
        const bool remote = remote_asked.get<bool>() && bridge_on;
        const std::string status = approval ? "pending" : "active";
        const std::string device_id = "dev-" + crypto::random_hex(10);
        // The plain key leaves in this answer's pairing text. The record and the audit entry do
        // not contain it, and the table gets the sealed form.
        const std::string key = remote ? crypto::random_bytes(relay_crypto::kKeyBytes) : std::string();
        const std::string now = iso_time(cfg->clock());
        const auto& who = c.user();

        auto [record, company_code, company_name] = store.write([&](Db& db) {
            // The user must belong to the same company, and the one who pairs must hold that
            // user's rights, as for a later change of the device.
            if (!user_id.is_null()) {
                auto q = db.prepare("SELECT 1 FROM users WHERE id = ? AND company_id = ?");
                q.bind(1, user_id.get<int64_t>()).bind(2, who.company_id);
                if (!q.step()) throw invalid("user_id", "The selected user is invalid.");
                check_may_change_user(db, who, user_id.get<int64_t>());
            }
            // The code becomes `shop` in the pairing text. handle finds the company by it, so a
            // changed code would cut off devices paired before.
            auto co = db.prepare("SELECT code, name FROM companies WHERE id = ?");
            co.bind(1, who.company_id);
            if (!co.step()) throw ApiError(404, "Not found.");
            const std::string code = co.text(0), cname = co.text(1);
            json rec = {{"device_id", device_id},   {"name", device_name},     {"user_id", user_id},
                        {"remote_allowed", remote}, {"is_active", status == "active"}, {"status", status},
                        {"lan_urls", lan},          {"paired_by", who.user_id},     {"paired_at", now}};
            db.prepare(
                  "INSERT INTO records(collection, company_id, branch_id, body, created_at, updated_at) "
                  "VALUES ('devices', ?, NULL, ?, ?, ?)")
                .bind(1, who.company_id)
                .bind(2, rec.dump())
                .bind(3, now)
                .bind(4, now)
                .run();
            // The id and the times are added after the insert: the table keeps them in columns,
            // and the body must not hold a second copy.
            rec["id"] = db.last_insert_id();
            rec["created_at"] = now;
            rec["updated_at"] = now;
            audit_device(db, c, cfg->clock, "created", rec["id"].get<int64_t>(), "Device " + device_name + " paired.", nullptr,
                         {{"name", device_name}, {"status", status}, {"remote_allowed", remote}, {"lan_urls", lan}});
            // Written in the same store.write as the record, so a remote device does not appear
            // without its key.
            if (remote)
                db.prepare("INSERT INTO device_keys(company_id, device_id, sealed_key, created_at) VALUES (?, ?, ?, ?)")
                    .bind(1, who.company_id)
                    .bind(2, device_id)
                    .bind(3, crypto::seal(cfg->file_key, key))
                    .bind(4, now)
                    .run();
            return std::tuple{rec, code, cname};
        });

        json pairing = {
            {"device_id", device_id}, {"shop", company_code}, {"name", device_name}, {"company", company_name}};
        if (remote) {
            pairing["key"] = relay_crypto::base64url_encode(key);
            pairing["relay"] = cfg->relay_public_url;
        }
        if (!lan.empty()) pairing["lan"] = lan;
        record["remote"] = remote;
        record["pairing_text"] = pairing_text(pairing);
        // A pairing for the shop network alone adds no key and leaves relay_device_ids as it was,
        // so nobody needs to be told.
        if (remote && cfg->changed) cfg->changed();
        c.status = 201;
        return json{{"data", record}};
    });
    const auto entry = std::make_shared<Entry>(device_entry());
    // A change of status or remote access counts from the next relayed request on; a reset
    // pairing gives the device a new key, so the pairing text shown before opens nothing.
    router.put("/devices/(\\d+)", Access::rights(managers), [cfg, entry, &store](Call& c) {
        const int64_t id = c.id();
        json body = c.body();
        const json reset = body.value("reset_pairing", json(false));
        if (!reset.is_boolean() && !reset.is_null())
            throw invalid("reset_pairing", "The reset pairing field must be true or false.");
        // It is an instruction and not a field of the device, so it is taken out before update_row
        // gets the body.
        body.erase("reset_pairing");
        // Also makes sure the status is text, which settle_status relies on.
        if (body.contains("status") && (!body["status"].is_string() || std::find(kDevicesStatuses.begin(), kDevicesStatuses.end(),
                                                                                 body["status"]) == kDevicesStatuses.end()))
            throw invalid("status", "The selected status is invalid.");
        const std::string now = iso_time(cfg->clock());
        json row = store.write([&](Db& db) {
            // The old row is needed three times: for the rights check, for telling whether the
            // device is revoked, and for the audit's old values.
            auto before = find_row(db, *entry, c.user(), id);
            if (!before) throw ApiError(404, "Not found.");
            check_device_user(db, c.user(), *before);
            if (body.contains("user_id")) check_device_user(db, c.user(), body);
            // A reset pairing revokes the device and destroys its key: the pairing text shown
            // before opens nothing, and a new pairing is needed.
            if (reset == true) body["status"] = "revoked";
            // Must follow the reset above and precede update_row, so that a reset also stores
            // is_active as false and any status sent along with it is overruled.
            settle_status(body, *before);
            json updated = update_row(db, *entry, c.user(), id, body, now);
            // Deleting the key cuts the device off even if its status is later set to active
            // again, because handle finds nothing to open its requests with.
            if (reset == true && updated.value("device_id", json()).is_string())
                db.prepare("DELETE FROM device_keys WHERE company_id = ? AND device_id = ?")
                    .bind(1, c.user().company_id)
                    .bind(2, updated["device_id"].get<std::string>())
                    .run();
            json old_values = json::object(), new_values = json::object();
            for (const char* k : {"name", "status", "remote_allowed"}) {
                old_values[k] = before->value(k, json());
                new_values[k] = updated.value(k, json());
            }
            audit_device(db, c, cfg->clock, "updated", id,
                         reset == true ? "Device pairing reset (revoked)." : "Device changed.", old_values, new_values);
            return updated;
        });
        if (cfg->changed) cfg->changed();
        return json{{"data", row}};
    });
    router.del("/devices/(\\d+)", Access::rights(managers), [cfg, entry, &store](Call& c) {
        const int64_t id = c.id();
        store.write([&](Db& db) {
            // Read before the deletion: the rights check, the audit's name and the device_id for
            // the key all come from this row.
            auto before = find_row(db, *entry, c.user(), id);
            if (!before) throw ApiError(404, "Not found.");
            check_device_user(db, c.user(), *before);
            delete_row(db, *entry, c.user(), id);
            audit_device(db, c, cfg->clock, "deleted", id, "Device removed.", {{"name", before->value("name", json())}},
                         nullptr);
            if (before->value("device_id", json()).is_string())
                db.prepare("DELETE FROM device_keys WHERE company_id = ? AND device_id = ?")
                    .bind(1, c.user().company_id)
                    .bind(2, (*before)["device_id"].get<std::string>())
                    .run();
        });
        if (cfg->changed) cfg->changed();
        return json{{"message", "Deleted."}};
    });
    // Every device of the shop at once, with its user's and branch's names.
    router.get("/devices", Access::rights(managers), [&store](Call& c) {
        return store.read([&](Db& db) {
            const std::string search = c.req.get_param_value("search");
            // The plain ? in (? = '') is the second one and so the same parameter as ?2; one bound
            // search serves all three places. instr is used, so % and _ in the search stand for
            // themselves.
            auto q = db.prepare(
                "SELECT id, body, created_at, updated_at FROM records WHERE collection = 'devices' AND company_id = ? AND "
                "(? = '' OR instr(lower(COALESCE(json_extract(body, '$.name'), '')), lower(?2)) > 0 OR "
                "instr(lower(COALESCE(json_extract(body, '$.device_id'), '')), lower(?2)) > 0) ORDER BY id");
            q.bind(1, c.user().company_id).bind(2, search);
            json rows = json::array();
            while (q.step()) {
                json d = json::parse(q.text(1), nullptr, false);
                if (!d.is_object()) d = json::object();
                d["id"] = q.int64(0);
                d["created_at"] = q.text(2);
                d["updated_at"] = q.text(3);
                // A record without a status gets one from its switch; where that is missing too,
                // it is active.
                if (!d.contains("status")) d["status"] = d.value("is_active", json(true)) == false ? "disabled" : "active";
                // Members not yet known are sent as null, so every row has the same shape.
                for (const char* k : {"device_id", "name", "platform", "app_version", "last_seen_at", "last_ip",
                                      "connection", "paired_at"})
                    if (!d.contains(k)) d[k] = nullptr;
                d["remote_allowed"] = d.value("remote_allowed", json(false)) == true;
                d["user"] = name_of(db, "SELECT name FROM users WHERE id = ?", d.value("user_id", json()));
                d["branch"] = name_of(db, "SELECT json_extract(body, '$.name') FROM records WHERE id = ? AND collection = 'branches'",
                                      d.value("branch_id", json()));
                rows.push_back(std::move(d));
            }
            const int64_t n = static_cast<int64_t>(rows.size());
            // The whole list is one page. per_page is at least 1, so an empty list does not report
            // a page size of 0.
            return json{{"data", rows}, {"total", n}, {"current_page", 1}, {"per_page", std::max<int64_t>(n, 1)}, {"last_page", 1}};
        });
    });
    // Devices come only from pairing; the generic create would leave a record without an id.
    router.post("/devices", Access::rights(managers),
                [](Call&) -> json { throw ApiError(405, "Add a device with POST /devices/pair."); });
    // Comes after the handlers above, which add pairing, key and audit steps that the shared Entry
    // knows nothing of.
    register_collections(router, store, {device_entry()}, cfg->clock);
}

// The file key must be the one the pairing route seals with, or the stored keys cannot be opened
// and devices are refused. max_age_ms is in milliseconds, while the times in a request are whole
// seconds.
BridgeOpener::BridgeOpener(Store& store, std::string file_key, Clock clock, InnerRunner runner, int64_t max_age_ms)
    : store_(store),
      file_key_(std::move(file_key)),
      clock_(std::move(clock)),
      runner_(std::move(runner)),
      max_age_ms_(max_age_ms) {}

// Judges a path relative to /api/v1, first as sent and then decoded, since an escape can hide a
// slash or a dot.
bool BridgeOpener::path_allowed(const std::string& path) {
    // A second slash at the start is refused, as it could be read as the beginning of a host name.
    if (path.size() < 1 || path[0] != '/' || (path.size() > 1 && path[1] == '/')) return false;
    for (unsigned char c : path)
        if (c <= 0x20 || c >= 0x7f || c == '\\' || c == '#') return false;
    // The query is cut off first, so dots or slashes inside it do not matter. Decoding and
    // lowering make /%42ridge the same as /bridge.
    const std::string route = devices_lower(percent_decode(path.substr(0, path.find('?'))));
    if (route.find('\\') != std::string::npos || route.find("//") != std::string::npos) return false;
    for (unsigned char c : route)
        if (c < 0x20 || c == 0x7f) return false;
    // No step out of /api/v1 and not the relay's own channel.
    size_t start = 1;
    while (start <= route.size()) {
        const size_t slash = route.find('/', start);
        // Whole segments are compared: /bridge-log passes, while /a%2Fbridge has become two
        // segments and fails, and /items/%2e%2e/x fails at the second one.
        const std::string segment = route.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (segment == ".." || segment == ".") return false;
        if (segment == "bridge") return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return true;
}

bool BridgeOpener::nonce_is_new(const std::string& shop, const std::string& device_id, const std::string& nonce,
                                int64_t ts, int64_t now) {
    // Past ts + the allowed age the envelope is refused as too old, nonce or not.
    const int64_t expires = ts + (max_age_ms_ + 999) / 1000;
    // Inserting and testing are one step: a repeated nonce is ignored by the primary key and
    // changes no row. db.changes() must directly follow the INSERT, because it reports on the
    // latest statement. With ts 1000 and 30000 ms the row expires at 1030 and is cleared from 1031
    // on, when such a request is already too old.
    return store_.write([&](Db& db) {
        db.prepare("DELETE FROM bridge_nonces WHERE expires_at < ?").bind(1, now).run();
        db.prepare("INSERT OR IGNORE INTO bridge_nonces(shop, device_id, nonce, expires_at) VALUES (?, ?, ?, ?)")
            .bind(1, shop)
            .bind(2, device_id)
            .bind(3, nonce)
            .bind(4, expires)
            .run();
        return db.changes() == 1;
    });
}

// Answers each expected failure with a refusal text. The order of the checks matters: nothing from
// the sealed text is used before the key has opened it, and nothing runs before the nonce is
// stored.
std::string BridgeOpener::handle(const json& item) {
    if (!item.is_object()) return bridge_refusal(400, "The relayed request is malformed.", "BRIDGE_BAD_REQUEST");
    const json shop = item.value("shop", json()), device = item.value("device_id", json()),
               payload = item.value("payload", json());
    if (!shop.is_string() || !device.is_string() || !payload.is_string())
        return bridge_refusal(400, "The relayed request is malformed.", "BRIDGE_BAD_REQUEST");
    const std::string device_id = device.get<std::string>();

    // The device: known in this shop, active, allowed outside and holding a key.
    std::optional<std::string> key = store_.read([&](Db& db) -> std::optional<std::string> {
        // The LEFT JOIN lets a device without a key be found, with a null in its place. An unknown
        // shop, an unknown device, a blocked one and a missing key all end in the same 403.
        auto q = db.prepare(
            "SELECT r.body, k.sealed_key FROM companies c "
            "JOIN records r ON r.company_id = c.id AND r.collection = 'devices' "
            "AND json_extract(r.body, '$.device_id') = ?2 "
            "LEFT JOIN device_keys k ON k.company_id = c.id AND k.device_id = ?2 "
            "WHERE c.code = ?1 ORDER BY r.id LIMIT 1");
        q.bind(1, shop.get<std::string>()).bind(2, device_id);
        if (!q.step() || q.is_null(1)) return std::nullopt;
        if (!device_may_connect(json::parse(q.text(0), nullptr, false))) return std::nullopt;
        auto raw = crypto::open_sealed(file_key_, q.text(1));
        if (!raw || raw->size() != relay_crypto::kKeyBytes) return std::nullopt;
        return raw;
    });
    if (!key)
        return bridge_refusal(403, "This device is not allowed to reach the shop server from outside. Pair it again.",
                              kNotAllowedCode);

    // Only a holder of the device's key can have sealed this text, so a successful opening also
    // tells who sent it.
    const auto plain = relay_crypto::open(*key, payload.get<std::string>());
    if (!plain) return bridge_refusal(400, "The request could not be opened with this device's key.", "BRIDGE_CRYPTO");
    // The sealed text is parsed like any request body, so it gets the same depth limit.
    if (nested_deeper_than(*plain)) return bridge_refusal(400, too_deep().what(), "BRIDGE_BAD_REQUEST");
    const json env = json::parse(*plain, nullptr, false);
    if (!env.is_object()) return bridge_refusal(400, "The relayed request is malformed.", "BRIDGE_BAD_REQUEST");
    const json ts = env.value("ts", json()), nonce = env.value("nonce", json()), method = env.value("method", json()),
               path = env.value("path", json()), headers = env.value("headers", json()),
               body = env.value("body", json());
    // Types are tested together here so that the get calls below cannot throw. Headers and body
    // may be missing; the other four may not.
    if (!ts.is_number_integer() || !nonce.is_string() || nonce.get<std::string>().empty() ||
        nonce.get<std::string>().size() > kMaxNonce || !method.is_string() || !path.is_string() ||
        !(headers.is_object() || headers.is_null()) || !(body.is_string() || body.is_null()))
        return bridge_refusal(400, "The relayed request is malformed.", "BRIDGE_BAD_REQUEST");

    const int64_t now = clock_();
    const int64_t sent = ts.get<int64_t>();
    if (sent > now + kClockSkewSeconds)
        return bridge_refusal(400, "The request's time is more than 5 minutes ahead of the shop server's clock.",
                              "BRIDGE_EXPIRED");
    // ts and the clock count whole seconds: the age is taken as long as it may be, so no
    // request runs after the relay has told the device it failed.
    if (sent < now - kMaxAgeSeconds || (now - sent + 1) * 1000 > max_age_ms_)
        return bridge_refusal(400,
                              "The request is older than the shop server accepts (" +
                                  std::to_string(max_age_ms_ / 1000) +
                                  " s): it was not run. Check this device's clock if this happens every time.",
                              "BRIDGE_EXPIRED");
    // The nonce is used up here, before the path, method and body are looked at and before the
    // run. A request that fails later must therefore be sent again with a new nonce.
    if (!nonce_is_new(shop.get<std::string>(), device_id, nonce.get<std::string>(), sent, now))
        return bridge_refusal(400, "This request was already received once.", "BRIDGE_REPLAY");
    if (!path_allowed(path.get<std::string>()))
        return bridge_refusal(400, "The request's path is not allowed.", "BRIDGE_BAD_PATH");
    const std::string verb = method.get<std::string>();
    // Compared exactly as sent, so a method in small letters is refused.
    static const std::vector<std::string> verbs = {"GET", "POST", "PUT", "PATCH", "DELETE"};
    if (std::find(verbs.begin(), verbs.end(), verb) == verbs.end())
        return bridge_refusal(400, "The request's method is not allowed.", "BRIDGE_BAD_REQUEST");
    std::string request_body;
    if (body.is_string()) {
        auto decoded = relay_crypto::base64_decode(body.get<std::string>());
        if (!decoded) return bridge_refusal(400, "The relayed request is malformed.", "BRIDGE_BAD_REQUEST");
        request_body = std::move(*decoded);
    }
    std::multimap<std::string, std::string> forward;
    if (headers.is_object())
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            if (!it.value().is_string()) continue;
            const std::string name = devices_lower(it.key());
            const std::string value = it.value().get<std::string>();
            // Unfit headers are dropped silently and the request still runs. The device's own
            // x-qv-device and x-qv-via are left out so that the two added below are the only ones;
            // the lowered name catches every spelling.
            if (!is_header_token(it.key()) || !is_header_value(value) || hop_header(name) || name == "x-qv-device" ||
                name == "x-qv-via")
                continue;
            forward.emplace(it.key(), value);
        }
    // The key proved who sent it: the request speaks for that device.
    forward.emplace("X-QV-Device", device_id);
    forward.emplace("X-QV-Via", "relay");

    InnerAnswer answer;
    try {
        answer = runner_(verb, "/api/v1" + path.get<std::string>(), forward, request_body);
    } catch (const std::exception&) {
        // An exception is treated like a runner that reports status 0: no answer came. Both lead
        // to the 503 below.
        answer.status = 0;
    }
    if (answer.status == 0)
        return bridge_refusal(503, "The shop server could not run the request.", "LOCAL_SERVER_UNAVAILABLE");

    json out_headers = json::object();
    for (const auto& [name, value] : answer.headers) {
        const std::string n = devices_lower(name);
        if (hop_header(n)) continue;
        // A JSON object holds one value per name, so repeated headers are joined: values a and b
        // become "a, b". Names are lowered first, so spellings in different case meet here.
        if (out_headers.contains(n))
            out_headers[n] = out_headers[n].get<std::string>() + ", " + value;
        else
            out_headers[n] = value;
    }
    // The body is base64 because JSON text cannot carry arbitrary bytes. The nonce goes back
    // inside the sealed part, where the device can match the answer to its request.
    json inner = {{"status", answer.status},
                  {"headers", out_headers},
                  {"body", relay_crypto::base64_encode(answer.body)},
                  {"nonce", nonce}};
    const std::string sealed = relay_crypto::seal(*key, to_text(inner));
    // `ok` says that the request was run, not that it succeeded: an inner 404 still gives true,
    // with 404 as the status outside and inside.
    return to_text(
        json{{"ok", true}, {"data", sealed}, {"message", nullptr}, {"code", nullptr}, {"status", answer.status}});
}

}  // namespace devserver
