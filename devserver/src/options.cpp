#include "options.h"

#include <charconv>

namespace devserver {

std::string usage() {
    return "usage: quillmere-devserver [--bind ADDR] [--port N] [--data DIR] [--web-root DIR] [--name TEXT]\n"
           "  --bind ADDR      address to listen on (127.0.0.1)\n"
           "  --port N         port to listen on, 0 for a free one (7860)\n"
           "  --data DIR       folder for the database and server id (devserver-data)\n"
           "  --web-root DIR   built web application served at / (dist-web)\n"
           "  --name TEXT      server name announced by the LAN ping\n";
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
        } else if (a == "--web-root") {
            if (!value(r.options.web_root)) return fail("--web-root needs a folder");
        } else if (a == "--name") {
            if (!value(r.options.name)) return fail("--name needs a text");
        } else {
            return fail("unknown option '" + a + "'");
        }
    }
    return r;
}

}  // namespace devserver
