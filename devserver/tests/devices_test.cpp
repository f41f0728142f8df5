// Pairing devices and opening the envelopes they send through the relay.
#include "rules/devices.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

#include "relay_support.h"

namespace devices_test {

using namespace devserver;
using namespace devserver::testing;

// These tests cover both ends of remote access: pairing a device through the devices routes, and
// opening the sealed requests it sends. The pairing tests post to a demo shop, then look at the
// pairing text, the stored key, the log and the device's status. The envelope tests use
// OpenerFixture, which pairs a device, seals requests with its key and passes them to a
// BridgeOpener whose runner only records what it receives. An empty list of recorded requests
// therefore proves that a refusal came before anything ran. Both ends share the shop's store and
// clock, so a change made through a route counts for the next envelope.
const char* kRelay = "http://relay.test:9000";

// Opens in binary so that key bytes are compared unchanged. A file that cannot be opened gives an
// empty string, which matters for the database's -wal file, as it need not exist.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DevicePairing, NeedsUsersOrSettingsRightsAndAName) {
    DemoShop shop;
    shop.add_user("users@example.com", {"users.manage"});
    shop.add_user("settings@example.com", {"settings.manage"});
    // A complete, valid body. The cases below change one field at a time, so the error can only
    // come from that field.
    const json ok_body = {
        {"name", "Counter phone"}, {"user_id", nullptr}, {"remote_allowed", false}, {"lan_urls", json::array()}};
    struct Case {
        std::string who;
        int status;
    };
    for (const Case& c : std::vector<Case>{{"admin", 201},
                                           {"users@example.com", 201},
                                           {"settings@example.com", 201},
                                           {"cashier", 403},
                                           {"store", 403},
                                           {"", 401}}) {
        // An empty name means a client that never signed in; it must get 401, while a signed-in
        // user without the right gets 403.
        Api api = c.who.empty() ? Api(shop.port()) : shop.signed_in(c.who);
        EXPECT_EQ(api.post("/devices/pair", ok_body).status, c.status) << c.who;
    }

    Api admin = shop.signed_in("admin");
    // A name of blanks counts as no name, and a null or a number is refused in the same way.
    for (const json& name : {json(""), json("   "), json(nullptr), json(5)}) {
        json body = ok_body;
        body["name"] = name;
        Reply r = admin.post("/devices/pair", body);
        EXPECT_EQ(r.status, 422) << name;
        EXPECT_TRUE(r.body["errors"].contains("name")) << r.body.dump();
    }
    json no_name = ok_body;
    no_name.erase("name");
    EXPECT_EQ(admin.post("/devices/pair", no_name).status, 422);
    struct Bad {
        const char* field;
        json value;
    };
    // The values are a user id that does not exist, an id as text, a flag as text, a list given as
    // a single string, and a list with a number in it.
    for (const Bad& b : std::vector<Bad>{{"user_id", 999999},
                                         {"user_id", "1"},
                                         {"remote_allowed", "yes"},
                                         {"lan_urls", "http://x"},
                                         {"lan_urls", json::array({1})}}) {
        json body = ok_body;
        body[b.field] = b.value;
        Reply r = admin.post("/devices/pair", body);
        EXPECT_EQ(r.status, 422) << b.field << " " << b.value;
        EXPECT_TRUE(r.body["errors"].contains(b.field)) << r.body.dump();
    }
    // Only the three good pairings above made records.
    EXPECT_EQ(admin.get("/devices").body["total"], 3);
}

TEST(DevicePairing, PairingTextIsAsciiBase64urlWithKeyAndRelayOnlyWhenRemote) {
    DemoShop shop;
    // Without a relay address in the options no pairing is remote, so the server is restarted with
    // one first.
    restart_with(shop, [](Options& o) { o.relay_public_url = kRelay; });
    Api admin = shop.signed_in("admin");

    // The name holds a curly apostrophe and Devanagari letters, so it can only come back intact if
    // the text escapes them properly.
    Reply remote = admin.post("/devices/pair", {{"name", "Ravi\u2019s \u092b\u093c\u094b\u0928"},
                                                {"user_id", 1},
                                                {"remote_allowed", true},
                                                {"lan_urls", {"http://192.168.1.10:786"}}});
    ASSERT_EQ(remote.status, 201) << remote.body.dump();
    const json& d = remote.body["data"];
    EXPECT_EQ(d["remote"], true);
    EXPECT_EQ(d["is_active"], true);
    const std::string text = d["pairing_text"];
    // The prefix is 7 characters long, which is why the checks below start at position 7.
    ASSERT_EQ(text.rfind("QVPAIR:", 0), 0u);
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 7),
              std::string::npos)
        << "unpadded base64url only: " << text;
    const std::string raw = *relay_crypto::base64_decode(text.substr(7));
    // Read as unsigned, because a plain char may be negative for bytes from 0x80 up and would then
    // pass the comparison.
    for (unsigned char c : raw) ASSERT_LT(c, 0x80) << "the JSON is ASCII, other characters as \\u escapes";
    EXPECT_NE(raw.find("\\u2019"), std::string::npos) << raw;
    const json p = read_pairing(text);
    EXPECT_EQ(p["device_id"], d["device_id"]);
    EXPECT_EQ(p["shop"], "demo");
    EXPECT_EQ(p["company"], "Demo Pharmacy");
    EXPECT_EQ(p["name"], "Ravi\u2019s \u092b\u093c\u094b\u0928");
    EXPECT_EQ(p["relay"], kRelay);
    EXPECT_EQ(p["lan"], json({"http://192.168.1.10:786"}));
    const std::string key_text = p["key"];
    // None of these characters appear, so the key inside the JSON uses the unpadded base64url
    // alphabet too.
    EXPECT_EQ(key_text.find_first_of("+/="), std::string::npos);
    const std::string key = *relay_crypto::base64_decode(key_text);
    EXPECT_EQ(key.size(), 32u);

    // At rest the key is sealed under the data folder's key file, never in clear.
    const std::string sealed = shop.store().read([&](Db& db) {
        auto q = db.prepare("SELECT sealed_key FROM device_keys WHERE device_id = ?");
        q.bind(1, d["device_id"].get<std::string>());
        EXPECT_TRUE(q.step());
        return q.text(0);
    });
    // SQLite in WAL mode may keep recent writes in the -wal file for a while, so both files are
    // searched, for the raw key and for its text form.
    const std::string db_bytes =
        slurp(shop.dir.path / "data" / "devserver.sqlite3") + slurp(shop.dir.path / "data" / "devserver.sqlite3-wal");
    EXPECT_EQ(db_bytes.find(key), std::string::npos);
    EXPECT_EQ(db_bytes.find(key_text), std::string::npos);
    // Loads the key file the server already uses and opens the stored value with it, which proves
    // that the column holds this device's key and not some other bytes.
    const std::string file_key = crypto::load_or_create_key((shop.dir.path / "data" / "secret.key").string());
    EXPECT_EQ(crypto::open_sealed(file_key, sealed), key);

    // The record lists without any key; devices come only from pairing.
    Reply list = admin.get("/devices");
    ASSERT_EQ(list.status, 200);
    ASSERT_EQ(list.body["total"], 1);
    EXPECT_EQ(list.body["data"][0]["device_id"], d["device_id"]);
    EXPECT_EQ(list.body["data"][0].dump().find(key_text), std::string::npos);
    // A record created by hand would have no key, so posting to the collection is not allowed at
    // all.
    EXPECT_EQ(admin.post("/devices", {{"name", "x"}, {"device_id", "mine"}}).status, 405);

    struct Case {
        bool asked;
        std::string relay;
    };
    // A remote pairing needs both the request for it and a relay address. Each case leaves out one
    // of them, and the text must then carry no key, relay or lan list.
    for (const Case& c : std::vector<Case>{{false, kRelay}, {true, ""}}) {
        // The relay address is an option read at start, so each case restarts the server and signs
        // in again.
        restart_with(shop, [&](Options& o) { o.relay_public_url = c.relay; });
        Api a = shop.signed_in("admin");
        Reply r = a.post("/devices/pair", {{"name", "Till"}, {"remote_allowed", c.asked}, {"lan_urls", json::array()}});
        ASSERT_EQ(r.status, 201);
        EXPECT_EQ(r.body["data"]["remote"], false);
        const json local = read_pairing(r.body["data"]["pairing_text"]);
        EXPECT_FALSE(local.contains("key")) << local.dump();
        EXPECT_FALSE(local.contains("relay"));
        EXPECT_FALSE(local.contains("lan"));
        EXPECT_EQ(local["shop"], "demo");
    }
}

TEST(DevicePairing, TheLogNeverHoldsThePairingTextOrKey) {
    DemoShop shop;
    const auto log = shop.dir.path / "requests.log";
    restart_with(shop, [&](Options& o) {
        o.relay_public_url = kRelay;
        o.log = log.string();
    });
    Api admin = shop.signed_in("admin");
    Reply r = admin.post("/devices/pair", {{"name", "Phone"}, {"remote_allowed", true}});
    ASSERT_EQ(r.status, 201);
    const std::string text = r.body["data"]["pairing_text"];
    const std::string key = read_pairing(text)["key"];
    shop.server.reset();  // flushes and closes the log
    const std::string written = slurp(log);
    // First makes sure that the request was logged at all; without this the two searches below
    // would also pass on an empty log.
    EXPECT_NE(written.find("/devices/pair"), std::string::npos);
    // A piece of 20 characters from behind the prefix is enough, so the text would be found even
    // if the log had cut it short.
    EXPECT_EQ(written.find(text.substr(7, 20)), std::string::npos);
    EXPECT_EQ(written.find(key), std::string::npos);
}

TEST(DevicePairing, StatusSwitchAndResetPairing) {
    DemoShop shop;
    restart_with(shop, [](Options& o) { o.relay_public_url = kRelay; });
    Api admin = shop.signed_in("admin");
    Reply paired = admin.post("/devices/pair", {{"name", "Phone"}, {"remote_allowed", true}});
    ASSERT_EQ(paired.status, 201);
    EXPECT_EQ(paired.body["data"]["status"], "active");
    const std::string device = paired.body["data"]["device_id"];
    const std::string path = "/devices/" + std::to_string(paired.body["data"]["id"].get<int64_t>());
    // Returns nothing when the device has no key row, so the test can tell a destroyed key from a
    // changed one.
    auto sealed_key = [&] {
        return shop.store().read([&](Db& db) -> std::optional<std::string> {
            auto q = db.prepare("SELECT sealed_key FROM device_keys WHERE device_id = ?");
            q.bind(1, device);
            if (!q.step()) return std::nullopt;
            return q.text(0);
        });
    };

    for (const json& bad : {json{{"status", "gone"}}, json{{"status", 1}}, json{{"reset_pairing", "yes"}}}) {
        Reply r = admin.put(path, bad);
        EXPECT_EQ(r.status, 422) << bad;
        // Each bad body has a single member, so its first key is the field the error must name.
        EXPECT_TRUE(r.body["errors"].contains(bad.begin().key())) << r.body.dump();
    }
    struct Step {
        json change;
        std::string status;
        bool is_active;
    };
    // The steps run in order on one device, each starting from the status the last one left.
    // Setting is_active lifts "disabled" but not "revoked", which only an explicit status can
    // change. Renaming leaves the status alone, and is_active is true for "active" only.
    for (const Step& s : std::vector<Step>{{{{"status", "disabled"}}, "disabled", false},
                                           {{{"is_active", true}}, "active", true},
                                           {{{"is_active", false}}, "disabled", false},
                                           {{{"status", "revoked"}}, "revoked", false},
                                           {{{"is_active", true}}, "revoked", false},
                                           {{{"name", "Renamed"}}, "revoked", false},
                                           {{{"status", "pending"}}, "pending", false},
                                           {{{"status", "active"}}, "active", true}}) {
        Reply r = admin.put(path, s.change);
        ASSERT_EQ(r.status, 200) << s.change << r.body.dump();
        EXPECT_EQ(r.body["data"]["status"], s.status) << s.change;
        EXPECT_EQ(r.body["data"]["is_active"], s.is_active) << s.change;
    }

    const auto before = sealed_key();
    ASSERT_TRUE(before);
    // The body also asks for the status "active", yet the reset wins and the device ends up
    // revoked.
    Reply reset =
        admin.put(path, {{"name", "Phone"}, {"status", "active"}, {"remote_allowed", true}, {"reset_pairing", true}});
    ASSERT_EQ(reset.status, 200);
    EXPECT_FALSE(reset.body["data"].contains("reset_pairing")) << "an action, not a member of the record";
    // A reset revokes the device and destroys its key: a new pairing is needed.
    EXPECT_EQ(reset.body["data"]["status"], "revoked");
    EXPECT_FALSE(sealed_key());
    // False is a valid value for the flag, unlike the text "yes" above, so it is accepted.
    EXPECT_EQ(admin.put(path, {{"reset_pairing", false}}).status, 200);

    EXPECT_EQ(admin.del(path).status, 200);
    EXPECT_EQ(admin.put(path, {{"status", "active"}}).status, 404);
}

// ---- opening envelopes ----

struct OpenerFixture {
    // Comes before opener in the struct, so the opener, which works on this shop's store, is
    // destroyed first.
    DemoShop shop;
    std::string file_key;
    std::vector<std::string> ran;  // "METHOD target" of every request run
    // A multimap because a header name may be sent more than once, and a repeated one must stay
    // visible to the test.
    std::multimap<std::string, std::string> last_headers;
    std::string last_body;
    std::unique_ptr<BridgeOpener> opener;
    std::string device_id, key;

    OpenerFixture() {
        // The restart comes first, since the opener must be made on the store of the restarted
        // server. Pairing comes after it and needs the relay address set here, or the device would
        // get no key.
        restart_with(shop, [](Options& o) { o.relay_public_url = kRelay; });
        file_key = crypto::load_or_create_key((shop.dir.path / "data" / "secret.key").string());
        open_store();
        std::tie(device_id, key) = pair(true);
    }

    // An opener on the shop's current store (again after a restart).
    void open_store() {
        // The clock callback keeps shop.now itself rather than its current value, so the opener
        // sees the time move when a test advances the shop.
        opener = std::make_unique<BridgeOpener>(
            shop.store(), file_key, [n = shop.now] { return n->load(); },
            [this](const std::string& method, const std::string& target,
                   const std::multimap<std::string, std::string>& headers, const std::string& body) {
                // Takes the place of the shop's API: it notes the request and gives the same 201
                // answer to each one.
                ran.push_back(method + " " + target);
                last_headers = headers;
                last_body = body;
                InnerAnswer a;
                a.status = 201;
                // Chosen to exercise the way back: Connection must be dropped, and the two
                // Set-Thing values must be joined into one.
                a.headers = {{"Content-Type", "application/json"},
                             {"X-Label-Count", "3"},
                             {"Connection", "close"},
                             {"Set-Thing", "a"},
                             {"Set-Thing", "b"}};
                a.body = "{\"data\":{\"id\":7}}";
                return a;
            });
    }

    // Changes a device through the devices routes as the devices screen does.
    void change(const std::string& device, const json& body) {
        // Finds the record by searching for the device id, because the route needs the numeric
        // record id. Exactly one match is required, so the wrong device is never changed.
        Api admin = shop.signed_in("admin");
        const json list = admin.get("/devices?search=" + device).body;
        ASSERT_EQ(list["total"], 1);
        ASSERT_EQ(admin.put("/devices/" + std::to_string(list["data"][0]["id"].get<int64_t>()), body).status, 200);
    }

    // A new device: its id and key (empty key when not remote).
    std::pair<std::string, std::string> pair(bool remote) {
        // The key is taken from the pairing text, as a real device would get it, and not from the
        // store.
        Api admin = shop.signed_in("admin");
        Reply r = admin.post("/devices/pair", {{"name", "Phone"}, {"remote_allowed", remote}});
        EXPECT_EQ(r.status, 201);
        const json p = read_pairing(r.body["data"]["pairing_text"]);
        return {p["device_id"], p.contains("key") ? *relay_crypto::base64_decode(p["key"]) : std::string()};
    }

    // Wraps a payload as the relay delivers it; an empty device means the fixture's own. The id is
    // the same in all items and several of them pass, so a replay is recognised by the nonce and
    // not by this id.
    json item(const std::string& payload, const std::string& device = {}, const std::string& shop_code = "demo") {
        return {{"id", "0123456789abcdef0123456789abcdef"},
                {"shop", shop_code},
                {"device_id", device.empty() ? device_id : device},
                {"payload", payload}};
    }

    // Without a key argument the fixture's device key is used; a test passes another key to seal
    // as a different device or to get it wrong.
    std::string sealed(const std::string& plain, const std::string& with_key = {}) {
        return relay_crypto::seal(with_key.empty() ? key : with_key, plain);
    }

    // The time is the shop's clock plus an offset in seconds, so a negative one makes an old
    // envelope. The default nonce is made anew on each call, so two requests clash only when a
    // test passes the same nonce twice.
    std::string request(const std::string& path, int64_t ts_offset = 0, const std::string& nonce = fresh_nonce(),
                        const std::string& method = "GET") {
        return sealed(envelope_text(*shop.now + ts_offset, nonce, method, path, {{"Accept", "application/json"}}));
    }

    json handle(const json& it) { return json::parse(opener->handle(it)); }

    // The opener goes first because it works on the store that the restart replaces. The device
    // and its key stay valid, as the data folder is kept.
    void restart_shop() {
        opener.reset();
        restart_with(shop, [](Options& o) { o.relay_public_url = kRelay; });
        open_store();
    }
};

TEST(BridgeOpener, RunsAnAllowedRequestAndSealsTheAnswerWithTheNonce) {
    OpenerFixture f;
    const std::string nonce = fresh_nonce();
    // Accept, Content-Type and Authorization are ordinary headers. The others try to name another
    // device, set the host, and slip in an extra header through a line break.
    nlohmann::ordered_json headers = {{"Accept", "application/json"},  {"Content-Type", "application/json"},
                                      {"Authorization", "Bearer abc"}, {"X-QV-Device", "someone-else"},
                                      {"Host", "evil.example"},        {"X-Bad", "a\r\nInjected: 1"}};
    const std::string body = "{\"name\":\"Ravi\"}";
    const json out = f.handle(
        f.item(f.sealed(envelope_text(*f.shop.now, nonce, "POST", "/customers?branch=1&q=%2Fx", headers, body))));
    ASSERT_EQ(out["ok"], true) << out.dump();
    EXPECT_EQ(out["status"], 201);
    // The API prefix is put in front, and the query arrives character for character: %2F is not
    // decoded on the way.
    ASSERT_EQ(f.ran, std::vector<std::string>{"POST /api/v1/customers?branch=1&q=%2Fx"});
    EXPECT_EQ(f.last_body, body);
    // Collects all values under the name, so a second X-QV-Device beside the right one would also
    // fail the comparison.
    auto header = [&](const std::string& name) {
        std::vector<std::string> v;
        for (const auto& [k, val] : f.last_headers)
            if (k == name) v.push_back(val);
        return v;
    };
    EXPECT_EQ(header("Authorization"), std::vector<std::string>{"Bearer abc"});
    EXPECT_EQ(header("X-QV-Device"), std::vector<std::string>{f.device_id}) << "the key's device speaks";
    EXPECT_TRUE(header("Host").empty());
    EXPECT_TRUE(header("X-Bad").empty());

    // The answer is sealed with the same device key. The nonce inside ties it to this request, so
    // the device can tell it from the answer to another.
    const auto plain = relay_crypto::open(f.key, out["data"]);
    ASSERT_TRUE(plain);
    const json inner = json::parse(*plain);
    EXPECT_EQ(inner["status"], 201);
    EXPECT_EQ(inner["nonce"], nonce);
    // Header names come back in lower case, so the device can look them up in one spelling.
    EXPECT_EQ(inner["headers"]["content-type"], "application/json");
    EXPECT_EQ(inner["headers"]["x-label-count"], "3");
    EXPECT_EQ(inner["headers"]["set-thing"], "a, b");
    EXPECT_FALSE(inner["headers"].contains("connection"));
    EXPECT_EQ(relay_crypto::base64_decode(inner["body"]), "{\"data\":{\"id\":7}}");

    // A GET without a body, and ts at the edges: as old as still runs, as far ahead as allowed.
    for (int64_t offset : {-29, 300}) {
        // Together with the refusals in the next test this fixes the limits exactly: 29 seconds
        // old runs and 30 does not, 300 seconds ahead runs and 301 does not.
        const json again = f.handle(f.item(f.request("/items?q=a+b", offset)));
        EXPECT_EQ(again["ok"], true) << offset << again.dump();
    }
    EXPECT_EQ(f.last_body, "");
}

TEST(BridgeOpener, EveryRefusalRunsNothing) {
    OpenerFixture f;
    // Paired without remote access, so it has no key. Its case below has to seal with a made-up
    // one and must be refused as a device, before the key matters.
    const auto [local_device, no_key] = f.pair(false);
    // Devices changed on the devices screen, each refused from the next request on.
    std::map<std::string, std::pair<std::string, std::string>> changed;
    for (const auto& [what, body] : std::vector<std::pair<std::string, json>>{
             {"switched off", {{"is_active", false}}},
             {"disabled", {{"status", "disabled"}}},
             {"revoked", {{"status", "revoked"}}},
             {"pending", {{"status", "pending"}}},
             {"reset", {{"status", "active"}, {"remote_allowed", true}, {"reset_pairing", true}}}}) {
        // Each change gets a device of its own, so the fixture's device stays active for the other
        // cases.
        changed[what] = f.pair(true);
        f.change(changed[what].first, body);
    }
    // Seals with the key the changed device was given at pairing, so the envelope itself is sound
    // and only the state of the device can cause the refusal.
    auto from = [&](const std::string& what) {
        const auto& [id, k] = changed[what];
        return f.item(f.sealed(envelope_text(*f.shop.now, fresh_nonce(), "GET", "/auth/me", {}), k), id);
    };

    // Uses up one nonce with a request that runs, for the "nonce seen" case. That run is then
    // cleared from the record, so the list must still be empty at the end.
    const std::string replayed = fresh_nonce();
    EXPECT_EQ(f.handle(f.item(f.request("/auth/me", 0, replayed)))["ok"], true);
    f.ran.clear();

    // Changes a single bit in the middle of a good envelope; the seal must notice it and answer
    // BRIDGE_CRYPTO.
    std::string flipped = *relay_crypto::base64_decode(f.request("/auth/me"));
    flipped[flipped.size() / 2] ^= 0x01;

    struct Case {
        std::string what;
        json item;
        int status;
        std::string code;
    };
    // Has the right length of 32 bytes, so it fails as a wrong key and not as a malformed one.
    const std::string other_key = crypto::random_bytes(32);
    // Apart from its one fault each case is meant to be in order, so the code shows which check
    // refused it. A refused device gets 403, the others 400. For the earliest time, the shop's
    // time minus ts does not fit in 64 bits, and the answer must still be "expired". The path
    // cases include encoded forms: %62 is the letter b and %2e a dot, so a path is judged after
    // decoding.
    const std::vector<Case> cases = {
        {"unknown device", f.item(f.request("/auth/me"), "dev-unknown"), 403, "DEVICE_NOT_ALLOWED"},
        {"other shop", f.item(f.request("/auth/me"), {}, "other"), 403, "DEVICE_NOT_ALLOWED"},
        {"shop-network-only device",
         f.item(f.sealed(envelope_text(*f.shop.now, fresh_nonce(), "GET", "/auth/me", {}), other_key), local_device),
         403, "DEVICE_NOT_ALLOWED"},
        {"switched-off device", from("switched off"), 403, "DEVICE_NOT_ALLOWED"},
        {"disabled device", from("disabled"), 403, "DEVICE_NOT_ALLOWED"},
        {"revoked device", from("revoked"), 403, "DEVICE_NOT_ALLOWED"},
        {"pending device", from("pending"), 403, "DEVICE_NOT_ALLOWED"},
        {"pairing reset: revoked, its key gone", from("reset"), 403, "DEVICE_NOT_ALLOWED"},
        {"another key", f.item(f.sealed(envelope_text(*f.shop.now, fresh_nonce(), "GET", "/auth/me", {}), other_key)),
         400, "BRIDGE_CRYPTO"},
        {"flipped byte", f.item(relay_crypto::base64_encode(flipped)), 400, "BRIDGE_CRYPTO"},
        {"not base64", f.item("%%%"), 400, "BRIDGE_CRYPTO"},
        {"sealed non-JSON", f.item(f.sealed("hello")), 400, "BRIDGE_BAD_REQUEST"},
        {"no payload", json{{"shop", "demo"}, {"device_id", f.device_id}}, 400, "BRIDGE_BAD_REQUEST"},
        {"30 s old", f.item(f.request("/auth/me", -30)), 400, "BRIDGE_EXPIRED"},
        {"an hour old", f.item(f.request("/auth/me", -3600)), 400, "BRIDGE_EXPIRED"},
        {"the earliest time",
         f.item(f.sealed(envelope_text(std::numeric_limits<int64_t>::min(), fresh_nonce(), "GET", "/auth/me", {}))),
         400, "BRIDGE_EXPIRED"},
        {"nonce too long", f.item(f.sealed(envelope_text(*f.shop.now, std::string(65, 'n'), "GET", "/auth/me", {}))),
         400, "BRIDGE_BAD_REQUEST"},
        {"301 s ahead", f.item(f.request("/auth/me", 301)), 400, "BRIDGE_EXPIRED"},
        {"nonce seen", f.item(f.request("/auth/me", 0, replayed)), 400, "BRIDGE_REPLAY"},
        {"no leading slash", f.item(f.request("auth/me")), 400, "BRIDGE_BAD_PATH"},
        {"another host", f.item(f.request("//evil.example/api/v1/auth/me")), 400, "BRIDGE_BAD_PATH"},
        {"full address", f.item(f.request("http://evil.example/x")), 400, "BRIDGE_BAD_PATH"},
        {"relay channel", f.item(f.request("/bridge/shop/next")), 400, "BRIDGE_BAD_PATH"},
        {"relay channel inside", f.item(f.request("/x/bridge/send")), 400, "BRIDGE_BAD_PATH"},
        {"relay channel encoded", f.item(f.request("/%62ridge/status")), 400, "BRIDGE_BAD_PATH"},
        {"step out", f.item(f.request("/../index.html")), 400, "BRIDGE_BAD_PATH"},
        {"step out encoded", f.item(f.request("/items/%2e%2e/%2E%2E/index.html")), 400, "BRIDGE_BAD_PATH"},
        {"backslash", f.item(f.request("/items\\..\\x")), 400, "BRIDGE_BAD_PATH"},
        {"line break", f.item(f.request("/items HTTP/1.1\r\nX: y")), 400, "BRIDGE_BAD_PATH"},
        {"odd method", f.item(f.request("/items", 0, fresh_nonce(), "TRACE")), 400, "BRIDGE_BAD_REQUEST"},
    };
    for (const Case& c : cases) {
        const json out = f.handle(c.item);
        EXPECT_EQ(out["ok"], false) << c.what;
        EXPECT_EQ(out["status"], c.status) << c.what << out.dump();
        EXPECT_EQ(out["code"], c.code) << c.what;
        // The message is meant for a person, so each refusal must bring one that is not empty.
        EXPECT_TRUE(out["message"].is_string() && !out["message"].get<std::string>().empty()) << c.what;
    }
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(f.ran.empty()) << f.ran.front();
}

TEST(BridgeOpener, UsedNoncesOutliveARestartAsLongAsTheEnvelopeCouldPass) {
    OpenerFixture f;
    // Kept as one item so that exactly the same bytes are sent before and after the restart.
    const json once = f.item(f.request("/customers", 0, fresh_nonce(), "POST"));
    EXPECT_EQ(f.handle(once)["ok"], true);
    f.restart_shop();
    // The new opener has no memory of the old one, so the refusal must come from the stored nonce.
    EXPECT_EQ(f.handle(once)["code"], "BRIDGE_REPLAY");
    // The record belongs to the fixture and outlives the opener, so 1 means the replay did not
    // run.
    EXPECT_EQ(f.ran.size(), 1u);

    auto nonces = [&] {
        return f.shop.store().read([](Db& db) {
            auto q = db.prepare("SELECT COUNT(*) FROM bridge_nonces");
            q.step();
            return q.int64(0);
        });
    };
    // The refused replay added no row of its own.
    EXPECT_EQ(nonces(), 1);
    // Once the envelope is too old to pass anyway, its nonce is let go.
    f.shop.advance(31);
    // At 31 seconds the code changes from replay to expired, so the age is checked before the
    // nonce.
    EXPECT_EQ(f.handle(once)["code"], "BRIDGE_EXPIRED");
    EXPECT_EQ(f.handle(f.item(f.request("/auth/me")))["ok"], true);
    // Still 1, but a different row: the new request stored its nonce, and the first one, now too
    // old to be needed, was removed.
    EXPECT_EQ(nonces(), 1);
    EXPECT_EQ(f.ran.size(), 2u);
}

TEST(BridgeOpener, MaxAgeFollowsTheRelaysTimeLimit) {
    OpenerFixture f;
    // Replaces the fixture's opener with one that has a last argument of 4000, which the message
    // below reports as 4 s. Its runner records nothing, as only the verdict matters here.
    f.opener = std::make_unique<BridgeOpener>(
        f.shop.store(), f.file_key, [n = f.shop.now] { return n->load(); },
        [](const std::string&, const std::string&, const std::multimap<std::string, std::string>&, const std::string&) {
            return InnerAnswer{200, {}, "{}"};
        },
        4000);
    // Three seconds old still runs and four does not: the limit itself already counts as too old.
    EXPECT_EQ(f.handle(f.item(f.request("/auth/me", -3)))["ok"], true);
    const json expired = f.handle(f.item(f.request("/auth/me", -4)));
    EXPECT_EQ(expired["code"], "BRIDGE_EXPIRED");
    // The text is compared in full because the limit shown in it has to follow the configured
    // value.
    EXPECT_EQ(expired["message"],
              "The request is older than the shop server accepts (4 s): it was not run. Check this device's clock if "
              "this happens every time.");
}

TEST(BridgeOpener, PathRule) {
    struct Case {
        const char* path;
        bool allowed;
    };
    // Only the part before the question mark is judged, so a bridge path inside the query passes.
    // The name must match a whole segment, so /bridges is allowed, while letter case makes no
    // difference. An empty path, empty or dot segments, a fragment mark and characters outside
    // ASCII are refused.
    for (const Case& c : std::vector<Case>{{"/", true},
                                           {"/items", true},
                                           {"/items?q=/bridge/x", true},
                                           {"/sales/1/pdf?kind=a4", true},
                                           {"/bridges", true},
                                           {"/bridge", false},
                                           {"/BRIDGE/status", false},
                                           {"", false},
                                           {"//x", false},
                                           {"/a//b", false},
                                           {"/a/./b", false},
                                           {"/a#b", false},
                                           {"/caf\xc3\xa9", false}})
        EXPECT_EQ(BridgeOpener::path_allowed(c.path), c.allowed) << c.path;
}

}  // namespace devices_test
