#pragma once

#include <functional>
#include <string>

#include "clock.h"
#include "rules/relay_shop.h"
#include "router.h"
#include "store.h"

namespace devserver {

struct LocalServerConfig {
    std::string version;
    std::string bind;               // the address the server listens on
    std::string data_dir;           // for the disk space
    std::string relay_url;          // empty: no remote connection on this installation
    std::string relay_public_url;   // the relay address shown
    std::function<int()> port;      // the bound port
    Clock clock;
    std::string advertise_ip;       // the LAN address to show in place of the machine's own
    // The remote connection's state and switch (unset: no relay on this installation).
    std::function<BridgeState()> bridge_state;
    std::function<void(bool enabled, const std::string& code)> switch_bridge;
};

// GET /local-server (`settings.manage`): the server's own facts (version, host, OS, the
// database's quick_check, disk space, LAN addresses); GET /local-server/diagnostics the same as
// text, without keys, tokens, passwords or the environment; POST /local-server/bridge switches the
// remote connection on under a shop code (`[a-z0-9.-]{3,40}`, unique at the relay) or off, and
// refuses while no relay is configured.
void register_local_server(Router& router, Store& store, LocalServerConfig config);

// The addresses devices reach the server at: the bound address unless a wildcard, else the
// machine's non-loopback IPv4 addresses.
std::vector<std::string> lan_addresses(const std::string& bind);

}  // namespace devserver
