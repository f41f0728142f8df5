#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "clock.h"
#include "router.h"
#include "store.h"

namespace devserver {

struct DevicesConfig {
    std::string file_key;          // the data folder's key: seals the device keys at rest
    std::string relay_public_url;  // the relay address put into pairing texts; empty: no remote pairing
    Clock clock;
    std::function<void()> changed;  // after a pairing or a device's change is saved
    // Whether the shop's secure remote connection is switched on now; unset: on whenever a
    // public relay address is given.
    std::function<bool()> bridge_on;
};

// The keys of paired devices (sealed) beside the device records, and the nonces of
// relayed requests already run.
std::vector<Migration> devices_migrations();

// POST /devices/pair and the device records (/devices) that the devices screen lists,
// disables and revokes (`status`), and whose pairing it resets (`reset_pairing`).
void register_devices(Router& router, Store& store, DevicesConfig config);

// Checks and records the device behind a signed-in company user's request (X-QV-Device,
// X-QV-Device-Name, X-QV-Client, X-QV-App-Version): a new device is pending while the company
// requires approval, else active; a disabled, revoked or (under approval) pending one is
// refused with 403 DEVICE_NOT_ALLOWED. A sign-in (`sign_in`) holding users.manage or
// settings.manage approves its device. The last contact is written at most once a minute.
void note_device(Store& store, const Clock& clock, const httplib::Request& req, const Principal& who, bool sign_in);

// {online, total, blocked} of a company's devices.
json devices_summary(Db& db, int64_t company, int64_t now);

// Whether a device record may still reach the shop from outside: `status` active (the
// default of records that have none), not switched off and allowed remote access.
bool device_may_connect(const json& record);

// The device ids that may reach the shop through the relay now: allowed and holding a key.
std::vector<std::string> relay_device_ids(Store& store);

// The answer of the shop's own listener to one relayed request.
struct InnerAnswer {
    int status = 0;  // 0: the listener did not answer
    std::multimap<std::string, std::string> headers;
    std::string body;
};
using InnerRunner =
    std::function<InnerAnswer(const std::string& method, const std::string& target,
                              const std::multimap<std::string, std::string>& headers, const std::string& body)>;

// The payload of a refused relayed request: {ok: false, data: null, message, code, status}.
std::string bridge_refusal(int status, const std::string& message, const std::string& code);

// Opens one sealed request envelope of a paired device, checks it, runs it through
// `runner` and seals the answer. Safe to call from several threads. A request sealed
// `max_age_ms` or longer ago is not run: the relay has told the device it failed by then.
class BridgeOpener {
public:
    BridgeOpener(Store& store, std::string file_key, Clock clock, InnerRunner runner, int64_t max_age_ms = 30000);

    // `item` is what the relay hands over: {id, shop, device_id, payload}. Answers the
    // payload text for the relay: {ok, data, message, code, status}.
    std::string handle(const json& item);

    // "/" followed by a relative path (and query) that stays below /api/v1 and is not
    // the relay's own channel.
    static bool path_allowed(const std::string& path);

private:
    // Records the nonce in the database until an envelope sealed at `ts` is too old anyway;
    // false when it was recorded before, also before a restart.
    bool nonce_is_new(const std::string& shop, const std::string& device_id, const std::string& nonce, int64_t ts,
                      int64_t now);

    Store& store_;
    std::string file_key_;
    Clock clock_;
    InnerRunner runner_;
    int64_t max_age_ms_;
};

}  // namespace devserver
