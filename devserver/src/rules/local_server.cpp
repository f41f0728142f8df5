/*
 * Gathers the running server's own state into one JSON object and switches its remote connection.
 * A single helper collects the host, database, disk, network, device and bridge facts inside a
 * store read; one route returns the object under `data` and the other prints it member by member
 * as a text attachment, so the two show the same facts. The bridge route reads no database: it
 * checks the request and hands the switch and shop code to a callback of the configuration. The
 * state that results comes back through a second callback the next time the facts are asked for.
 */
#include "rules/local_server.h"
#include "rules/devices.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>

namespace devserver {

namespace {

std::string host_name() {
    // The zeroed buffer and the length less one leave a terminating null even when the name is cut
    // short.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

std::string os_name() {
    utsname u{};
    if (uname(&u) != 0) return "unknown";
    return std::string(u.sysname) + " " + u.release;
}

json facts(Db& db, const LocalServerConfig& c, int64_t company) {
    // A healthy database answers quick_check with the single row "ok"; otherwise the first row
    // describes a problem. An exception leaves "error", so the report still goes out, with `ok`
    // false.
    std::string check = "error";
    try {
        auto s = db.prepare("PRAGMA quick_check");
        if (s.step()) check = s.text(0);
    } catch (const std::exception&) {
    }
    std::string sqlite_version;
    {
        auto s = db.prepare("SELECT sqlite_version()");
        if (s.step()) sqlite_version = s.text(0);
    }
    // The error_code overload does not throw: an unreadable data directory is reported as 0 bytes
    // free and 0 in total instead of failing the request.
    std::error_code ec;
    const auto space = std::filesystem::space(c.data_dir, ec);
    // Both the relay address and the state callback are needed. The callback is called only when
    // it is set; otherwise a default state fills the bridge members.
    const bool remote = !c.relay_url.empty() && c.bridge_state;
    const BridgeState bridge = remote ? c.bridge_state() : BridgeState{};
    // Texts that are empty and a poll time of 0 go out as null, so a client tests for null and not
    // for an empty string. The relay's shown address wins over the one used to connect.
    return {{"deployment", {{"mode", "local"}, {"data_policy", "local_only"}, {"remote_access", remote ? "relay" : "lan"}, {"backup_mode", "local"}}},
            {"server", {{"version", c.version}, {"hostname", host_name()}, {"os", os_name()}, {"scheduler_last_run", nullptr}}},
            {"database", {{"ok", check == "ok"}, {"driver", "sqlite"}, {"version", sqlite_version}, {"migrations", {{"pending", 0}}}}},
            {"backup", {{"last_backup", nullptr}, {"last_sync", nullptr}, {"pending", false}}},
            {"php", {{"version", "devserver " + c.version}, {"extensions", {{"sqlite", true}, {"openssl", true}, {"zlib", true}}}, {"memory_limit", "-"}}},
            {"storage", {{"free_bytes", ec ? 0 : static_cast<int64_t>(space.available)}, {"total_bytes", ec ? 0 : static_cast<int64_t>(space.capacity)}}},
            {"network", {{"port", c.port ? c.port() : 0},
                         {"lan_ips", c.advertise_ip.empty() ? lan_addresses(c.bind) : std::vector<std::string>{c.advertise_ip}}}},
            {"devices", devices_summary(db, company, c.clock())},
            {"bridge", {{"available", remote},
                        {"enabled", bridge.enabled},
                        {"code", bridge.code.empty() ? json() : json(bridge.code)},
                        {"relay", remote ? json(c.relay_public_url.empty() ? c.relay_url : c.relay_public_url) : json()},
                        {"last_poll_at", bridge.last_poll_at > 0 ? json(iso_time(bridge.last_poll_at)) : json()},
                        {"last_error", bridge.last_error.empty() ? json() : json(bridge.last_error)},
                        {"remote_access", remote ? "relay" : "lan"}}}};
}

}  // namespace

std::vector<std::string> lan_addresses(const std::string& bind) {
    // A specific bind address is the one place devices can connect to, so the interfaces are not
    // listed. An empty bind counts as a wildcard.
    if (bind != "0.0.0.0" && bind != "::" && !bind.empty()) return {bind};
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface may have no address at all, so the null test has to come before the family
        // is read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
        if (std::string(text).rfind("127.", 0) == 0) continue;
        out.push_back(text);
    }
    // getifaddrs allocates the list and the caller frees it; the texts were copied out before
    // this.
    freeifaddrs(list);
    return out;
}

void register_local_server(Router& router, Store& store, LocalServerConfig config) {
    const Access manage = Access::rights({"settings.manage"});
    // The handlers outlive this function, so they take a copy of the configuration; the store is
    // held by reference and must live as long as the router.
    router.get("/local-server", manage, [&store, config](Call& c) {
        return store.read([&](Db& db) { return json{{"data", facts(db, config, c.user().company_id)}}; });
    });
    router.get("/local-server/diagnostics", manage, [&store, config](Call& c) {
        // Only the facts above: no environment, keys, tokens or passwords.
        const json f = store.read([&](Db& db) { return facts(db, config, c.user().company_id); });
        std::ostringstream text;
        text << "Quillmere development server diagnostics\n"
             << "Generated: " << iso_time(config.clock()) << "\n\n";
        for (auto it = f.begin(); it != f.end(); ++it) text << it.key() << ": " << it->dump(2) << "\n";
        c.res.set_content(text.str(), "text/plain; charset=utf-8");
        c.res.set_header("Content-Disposition", "attachment; filename=\"diagnostics.txt\"");
        c.raw = true;
        return json();
    });
    router.post("/local-server/bridge", manage, [config](Call& c) -> json {
        const json body = c.body();
        auto enabled = body.find("enabled");
        // Only a JSON boolean passes, not the text "true" or the number 1, so get<bool> below
        // cannot throw.
        if (enabled == body.end() || !enabled->is_boolean()) throw invalid("enabled", "The enabled field must be true or false.");
        std::string code;
        // The code is needed only for switching on; switching off ignores it and passes an empty
        // one. "shop-1" passes, while "Shop-1" fails on its capital and "ab" on its length.
        if (enabled->get<bool>()) {
            const auto it = body.find("code");
            if (it == body.end() || !it->is_string() || !std::regex_match(it->get<std::string>(), std::regex("^[a-z0-9.-]{3,40}$")))
                throw invalid("code", "The shop code is 3 to 40 letters, numbers, dots or dashes.");
            code = it->get<std::string>();
        }
        // Comes after the field checks, so a malformed request gets its field error even where no
        // relay is configured.
        if (config.relay_url.empty() || !config.switch_bridge)
            throw ApiError(422, "Secure remote access is not available on this installation.");
        config.switch_bridge(enabled->get<bool>(), code);
        return json{{"message", enabled->get<bool>() ? "Secure remote connection is on" : "Remote connection switched off"}};
    });
}

}  // namespace devserver
