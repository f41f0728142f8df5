#include "options.h"

#include <charconv>
#include <regex>

namespace devserver {

std::string usage() {
    return "usage: quillmere-devserver [options]\n"
           "  --bind ADDR              address to listen on (127.0.0.1)\n"
           "  --port N                 port to listen on, 0 for a free one, printed on stdout (7860)\n"
           "  --data DIR               folder for the server id, the key file and the database (devserver-data)\n"
           "  --db FILE                the SQLite database (DIR/devserver.sqlite3)\n"
           "  --web-root DIR           built web application served at / (dist-web)\n"
           "  --seed demo              fill an empty database with the demo pharmacy\n"
           "  --admin-password TEXT    password of the seeded users (or QV_DEVSERVER_ADMIN_PASSWORD)\n"
           "  --cors-origin ORIGIN     another page origin allowed to call the API (repeatable)\n"
           "  --log FILE               write one JSON line per request to FILE (- for stderr)\n"
           "  --max-body-bytes N       largest request body accepted (33554432)\n"
           "  --server-id ID           fixed server id for the LAN ping (made once and kept)\n"
           "  --name TEXT              server name announced by the LAN ping\n"
           "  --backup-dir DIR         folder that stands in for the cloud backup (off when not given)\n"
           "  --web-version V          web version announced by /app/latest (1.5.2)\n"
           "  --android-version V      Android app version announced by /app/latest (none)\n"
           "  --android-url URL        the Android package's download address\n";
}

ParseResult parse_options(const std::vector<std::string>& args) {
    ParseResult r;
    auto fail = [&](std::string msg) {
        r.ok = false;
        r.error = std::move(msg);
        return r;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            r.help = true;
            continue;
        }
        auto value = [&](std::string& out) -> bool {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--bind") {
            if (!value(r.options.bind)) return fail("--bind needs an address");
        } else if (a == "--port") {
            if (!value(v)) return fail("--port needs a number");
            int port = -1;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
            if (ec != std::errc() || p != v.data() + v.size() || port < 0 || port > 65535)
                return fail("--port must be a number from 0 to 65535, not '" + v + "'");
            r.options.port = port;
        } else if (a == "--data") {
            if (!value(r.options.data_dir)) return fail("--data needs a folder");
        } else if (a == "--db") {
            if (!value(r.options.db)) return fail("--db needs a file");
        } else if (a == "--web-root") {
            if (!value(r.options.web_root)) return fail("--web-root needs a folder");
        } else if (a == "--name") {
            if (!value(r.options.name)) return fail("--name needs a text");
        } else if (a == "--seed") {
            if (!value(v)) return fail("--seed needs a name (demo)");
            if (v != "demo") return fail("--seed knows only 'demo', not '" + v + "'");
            r.options.seed = v;
        } else if (a == "--admin-password") {
            if (!value(r.options.admin_password)) return fail("--admin-password needs a text");
        } else if (a == "--cors-origin") {
            if (!value(v)) return fail("--cors-origin needs an origin");
            static const std::regex origin("^[a-z][a-z0-9+.-]*://[A-Za-z0-9.-]+(:[0-9]+)?$");
            if (!std::regex_match(v, origin))
                return fail("--cors-origin takes scheme://host[:port], not '" + v + "'");
            r.options.cors_origins.push_back(v);
        } else if (a == "--log") {
            if (!value(r.options.log)) return fail("--log needs a file (- for stderr)");
        } else if (a == "--max-body-bytes") {
            if (!value(v)) return fail("--max-body-bytes needs a number");
            int64_t n = 0;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            if (ec != std::errc() || p != v.data() + v.size() || n < 1024)
                return fail("--max-body-bytes must be a number of at least 1024, not '" + v + "'");
            r.options.max_body_bytes = n;
        } else if (a == "--server-id") {
            if (!value(v)) return fail("--server-id needs an id");
            static const std::regex id("^[A-Za-z0-9_-]{1,64}$");
            if (!std::regex_match(v, id)) return fail("--server-id takes 1 to 64 letters, digits, - or _");
            r.options.server_id = v;
        } else if (a == "--backup-dir") {
            if (!value(r.options.backup_dir)) return fail("--backup-dir needs a folder");
        } else if (a == "--web-version") {
            if (!value(r.options.web_version)) return fail("--web-version needs a version");
        } else if (a == "--android-version") {
            if (!value(r.options.android_version)) return fail("--android-version needs a version");
        } else if (a == "--android-url") {
            if (!value(r.options.android_url)) return fail("--android-url needs an address");
        } else {
            return fail("unknown option '" + a + "'");
        }
    }
    return r;
}

std::string check_options(const Options& o) {
    if (o.seed == "demo") {
        if (o.admin_password.empty())
            return "--seed demo needs the users' password: give --admin-password or set QV_DEVSERVER_ADMIN_PASSWORD";
        if (o.admin_password.size() < 8) return "the admin password must have at least 8 characters";
    }
    return {};
}

}  // namespace devserver
