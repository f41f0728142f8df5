/*
 * Turns the command line into an Options record and decides whether the server can start with it.
 * parse_options walks the arguments once, checks values on their own and stops at the first bad
 * one. check_options then judges combinations, such as a seed without a password, and returns the
 * first problem as text. The caller fills empty fields from the environment between the two, so
 * whatever a variable may supply has to be checked in the second step. usage() holds the help that
 * the caller prints for --help and after a parse error.
 */
#include "options.h"

#include <algorithm>
#include <charconv>
#include <regex>

#include "clock.h"
#include "rules/relay.h"

namespace devserver {

// The defaults in parentheses are plain text and are not read from Options, and the limits are not
// taken from the parser. A changed default or range has to be edited here as well.
std::string usage() {
    return "usage: quillmere-devserver [options]\n"
           "  --bind ADDR              address to listen on (127.0.0.1)\n"
           "  --port N                 port to listen on, 0 for a free one, printed on stdout (7860)\n"
           "  --data DIR               folder for the server id, the key file and the database (.devserver-data)\n"
           "  --db FILE                the SQLite database (DIR/devserver.sqlite3)\n"
           "  --web-root DIR           built web application served at / (dist-web)\n"
           "  --seed demo              fill an empty database with the demo pharmacy\n"
           "  --seed demo-two-companies  the same and a second company with its own admin and one item\n"
           "  --seed console           the demo pharmacy with platform staff (one per role) and four companies more\n"
           "  --admin-password TEXT    password of the seeded users (or QV_DEVSERVER_ADMIN_PASSWORD)\n"
           "  --platform-domain NAME   the hosted platform's base domain (shop web addresses)\n"
           "  --seed-locked KEYS       with --seed demo: settings keys (KEY,KEY) locked by the vendor\n"
           "  --deployment MODE        with --seed demo: local (default) or cloud\n"
           "  --seed-items N           with --seed demo: add N made-up items with batches (benchmarks)\n"
           "  --seed-messages N        with --seed demo: write N rows of the message log this month\n"
           "  --seed-parties N         with --seed demo: add N made-up customers with a receipt each (benchmarks)\n"
           "  --seed-sales N           with --seed demo: book N sales (at most 1000000) over the last 90 days (history, reports)\n"
           "  --einvoice-mode MODE     with --seed demo: manual or api (IRNs through the GST provider stand-in), with\n"
           "                           the demo bills of the e-invoice panel and of returns\n"
           "  --tz ZONE                the shop's time zone, an IANA name such as Asia/Kolkata\n"
           "                           (or QV_DEVSERVER_TZ; the machine's zone when not given)\n"
           "  --empty-shop             with --seed demo: a new shop without product masters, items or documents\n"
           "  --items-mode own|shared  with --seed demo: where the shop's medicines come from (default own)\n"
           "  --cors-origin ORIGIN     another page origin allowed to call the API (repeatable)\n"
           "  --log FILE               write one JSON line per request to FILE (- for stderr)\n"
           "  --max-body-bytes N       largest request body accepted (33554432)\n"
           "  --server-id ID           fixed server id for the LAN ping (made once and kept)\n"
           "  --name TEXT              server name announced by the LAN ping\n"
           "  --backup-dir DIR         folder that stands in for the cloud backup (off when not given)\n"
           "  --drive-dir DIR          folder that stands in for the shop's Google Drive (not offered when not given)\n"
           "  --fake-drive-polls N     the Google Drive link is granted at the N-th poll (1 to 100, default 1)\n"
           "  --web-version V          web version announced by /app/latest (1.5.2)\n"
           "  --android-version V      Android app version announced by /app/latest (none)\n"
           "  --android-url URL        the Android package's download address\n"
           "  --relay-public-url URL   relay address written into pairing texts (remote pairing off when not given)\n"
           "  --relay-url URL          relay whose shop channel this server polls (or QV_DEVSERVER_RELAY_URL)\n"
           "  --relay-token TOKEN      this shop's channel token at the relay (or QV_DEVSERVER_RELAY_TOKEN)\n"
           "  --advertise-ip IP        the LAN address shown on the Local Server screen (IPv4)\n"
           "  --relay                  run as the relay only (a development stand-in)\n"
           "  --relay-shop CODE=TOKEN  a shop the relay serves and its channel token (repeatable;\n"
           "                           or QV_DEVSERVER_RELAY_SHOPS=CODE=TOKEN,CODE=TOKEN)\n"
           "  --relay-timeout-ms N     relay: a request unanswered this long fails with 504 (30000)\n"
           "  --relay-max-age-ms N     shop: run no relayed request sealed this long ago; the relay's\n"
           "                           time-out (30000)\n"
           "  --platform-backup-dir DIR  the platform's own backups and company archives (DATA/platform-backups)\n";
}

// A single-valued option given twice keeps the last value, while --seed-locked and --cors-origin
// add to their lists. On failure the result still carries what was read before the bad argument,
// so the caller has to test ok before using the options.
ParseResult parse_options(const std::vector<std::string>& args) {
    ParseResult r;
    // Records the message and hands back a copy of r, so one `return fail(...)` both reports the
    // problem and ends the parse.
    auto fail = [&](std::string msg) {
        r.ok = false;
        r.error = std::move(msg);
        return r;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            // Parsing goes on, so a later bad argument can still clear ok. main looks at help
            // first: `--help --nope` prints the usage and exits with 0.
            r.help = true;
            continue;
        }
        // Takes the argument after the option and moves i onto it, so the loop's own ++i then
        // passes over it. That argument is taken whatever it looks like: with `--name --relay` the
        // name becomes "--relay" and the relay role stays off. For an option at the very end it
        // returns false and leaves out untouched. The reference `a` still names the option after
        // the step.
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
            // The whole text has to be the number. "80a" yields 80 but leaves p short of the end;
            // an empty text, a leading blank or a plus sign gives invalid_argument; a value too
            // large for int gives result_out_of_range. "70000" fits an int and is stopped by the
            // range test. The other numeric options repeat this pattern with their own bounds.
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
            if (v != "demo" && v != "demo-two-companies" && v != "console")
                return fail("--seed knows only 'demo', 'demo-two-companies' and 'console', not '" + v + "'");
            r.options.seed = v;
        } else if (a == "--platform-domain") {
            if (!value(r.options.platform_domain)) return fail("--platform-domain needs a domain");
        } else if (a == "--seed-locked") {
            if (!value(v)) return fail("--seed-locked needs settings keys (KEY,KEY)");
            // The pattern allows no empty key, so a leading, doubled or trailing comma is refused
            // here and the split below need not look for one.
            static const std::regex keys("^[a-z0-9_]+(,[a-z0-9_]+)*$");
            if (!std::regex_match(v, keys)) return fail("--seed-locked takes settings keys separated by commas, not '" + v + "'");
            // Cuts the text at its commas; min() turns "no further comma" into the end of the
            // text. For "a,bc": at 0 the comma is at 1, which gives "a"; at 2 none is found, so
            // the cut is at 4 and gives "bc"; at then becomes 5, past the size of 4, and the loop
            // ends.
            for (size_t at = 0; at <= v.size();) {
                const size_t comma = std::min(v.find(',', at), v.size());
                r.options.seed_locked.push_back(v.substr(at, comma - at));
                at = comma + 1;
            }
        } else if (a == "--deployment") {
            // v is compared only if there was a value, so a missing and an unknown mode share one
            // message.
            if (!value(v) || (v != "local" && v != "cloud")) return fail("--deployment takes local or cloud");
            r.options.deployment = v;
        } else if (a == "--seed-items") {
            if (!value(v)) return fail("--seed-items needs a number");
            int64_t n = -1;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            if (ec != std::errc() || p != v.data() + v.size() || n < 0 || n > 1000000)
                return fail("--seed-items must be a number from 0 to 1000000, not '" + v + "'");
            r.options.seed_items = n;
        } else if (a == "--seed-messages") {
            if (!value(v)) return fail("--seed-messages needs a number");
            int64_t n = -1;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            if (ec != std::errc() || p != v.data() + v.size() || n < 0 || n > 1000000)
                return fail("--seed-messages must be a number from 0 to 1000000, not '" + v + "'");
            r.options.seed_messages = n;
        } else if (a == "--seed-parties") {
            if (!value(v)) return fail("--seed-parties needs a number");
            int64_t n = -1;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            if (ec != std::errc() || p != v.data() + v.size() || n < 0 || n > 1000000)
                return fail("--seed-parties must be a number from 0 to 1000000, not '" + v + "'");
            r.options.seed_parties = n;
        } else if (a == "--seed-sales") {
            if (!value(v)) return fail("--seed-sales needs a number");
            int64_t n = -1;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            // The upper bound also stands in the help text and in the message below, so the three
            // change together.
            if (ec != std::errc() || p != v.data() + v.size() || n < 0 || n > 1000000)
                return fail("--seed-sales must be a number from 0 to 1000000, not '" + v + "'");
            r.options.seed_sales = n;
        } else if (a == "--tz") {
            // An empty name is refused because main takes an empty tz as not given and would turn
            // to QV_DEVSERVER_TZ. Whether the zone exists is left to check_options, which also
            // sees a name that came from the variable.
            if (!value(r.options.tz) || r.options.tz.empty()) return fail("--tz needs a time zone name (Asia/Kolkata)");
        } else if (a == "--einvoice-mode") {
            if (!value(v) || (v != "manual" && v != "api")) return fail("--einvoice-mode takes manual or api");
            r.options.einvoice_mode = v;
        } else if (a == "--empty-shop") {
            r.options.empty_shop = true;
        } else if (a == "--items-mode") {
            if (!value(v)) return fail("--items-mode needs own or shared");
            if (v != "own" && v != "shared") return fail("--items-mode takes own or shared, not '" + v + "'");
            r.options.items_mode = v;
        } else if (a == "--admin-password") {
            if (!value(r.options.admin_password)) return fail("--admin-password needs a text");
        } else if (a == "--cors-origin") {
            if (!value(v)) return fail("--cors-origin needs an origin");
            // Scheme in small letters, host and optional port, with nothing after them. A
            // browser's Origin header carries no path, so even a closing slash is refused here.
            // `*` and `null` fail too, as they have no "://".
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
            // There is a floor but no ceiling of its own: the largest value is what int64_t holds,
            // and beyond that from_chars reports an error.
            if (ec != std::errc() || p != v.data() + v.size() || n < 1024)
                return fail("--max-body-bytes must be a number of at least 1024, not '" + v + "'");
            r.options.max_body_bytes = n;
        } else if (a == "--server-id") {
            if (!value(v)) return fail("--server-id needs an id");
            // These characters need no escaping in JSON or in a URL. The length limit is part of
            // the pattern, so an empty id is refused as well.
            static const std::regex id("^[A-Za-z0-9_-]{1,64}$");
            if (!std::regex_match(v, id)) return fail("--server-id takes 1 to 64 letters, digits, - or _");
            r.options.server_id = v;
        } else if (a == "--backup-dir") {
            if (!value(r.options.backup_dir)) return fail("--backup-dir needs a folder");
        } else if (a == "--drive-dir") {
            if (!value(r.options.drive_dir)) return fail("--drive-dir needs a folder");
        } else if (a == "--fake-drive-polls") {
            if (!value(v)) return fail("--fake-drive-polls needs a number");
            int64_t n = 0;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            if (ec != std::errc() || p != v.data() + v.size() || n < 1 || n > 100)
                return fail("--fake-drive-polls must be a number from 1 to 100, not '" + v + "'");
            r.options.fake_drive_polls = n;
        } else if (a == "--web-version") {
            if (!value(r.options.web_version)) return fail("--web-version needs a version");
        } else if (a == "--android-version") {
            if (!value(r.options.android_version)) return fail("--android-version needs a version");
        } else if (a == "--android-url") {
            if (!value(r.options.android_url)) return fail("--android-url needs an address");
        } else if (a == "--relay-public-url") {
            if (!value(r.options.relay_public_url)) return fail("--relay-public-url needs an address");
        } else if (a == "--relay-url") {
            if (!value(r.options.relay_url)) return fail("--relay-url needs an address");
        } else if (a == "--advertise-ip") {
            if (!value(v)) return fail("--advertise-ip needs an address");
            // The alternatives for a number cover 250 to 255, 200 to 249, 100 to 199, and 0 to 99
            // without a leading zero, so 256 and 01 both fail. The group with its dot repeats
            // three times; the last number is written out again because no dot follows it.
            static const std::regex ipv4(R"(^((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)$)");
            if (!std::regex_match(v, ipv4)) return fail("--advertise-ip takes an IPv4 address, not '" + v + "'");
            r.options.advertise_ip = v;
        } else if (a == "--platform-backup-dir") {
            // An empty text is treated like a missing value here, while --backup-dir and
            // --drive-dir take one as it comes.
            if (!value(r.options.platform_backup_dir) || r.options.platform_backup_dir.empty())
                return fail("--platform-backup-dir needs a folder");
        } else if (a == "--relay-token") {
            if (!value(r.options.relay_token)) return fail("--relay-token needs a token");
        } else if (a == "--relay") {
            r.options.relay = true;
        } else if (a == "--relay-shop") {
            if (!value(v)) return fail("--relay-shop needs CODE=TOKEN");
            // Each repetition hands over the same relay_shops. main calls the same function for
            // QV_DEVSERVER_RELAY_SHOPS, so the option and the variable follow one syntax.
            if (auto problem = parse_relay_shops(v, r.options.relay_shops); !problem.empty())
                return fail("--relay-shop: " + problem);
        } else if (a == "--relay-timeout-ms") {
            if (!value(v)) return fail("--relay-timeout-ms needs a number");
            int64_t n = 0;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            if (ec != std::errc() || p != v.data() + v.size() || n < 1 || n > 600000)
                return fail("--relay-timeout-ms must be a number from 1 to 600000, not '" + v + "'");
            r.options.relay_timeout_ms = n;
        } else if (a == "--relay-max-age-ms") {
            if (!value(v)) return fail("--relay-max-age-ms needs a number");
            int64_t n = 0;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            // The floor is one second here but 1 ms for --relay-timeout-ms. The ceilings are
            // equal, so a relay time-out of a second or more can be matched by this value.
            if (ec != std::errc() || p != v.data() + v.size() || n < 1000 || n > 600000)
                return fail("--relay-max-age-ms must be a number from 1000 to 600000, not '" + v + "'");
            r.options.relay_max_age_ms = n;
        } else {
            // Arguments without dashes end up here too, since the program takes no positional
            // ones.
            return fail("unknown option '" + a + "'");
        }
    }
    return r;
}

// Expects options already merged with the environment and returns an empty string when they can be
// used together. With several problems only the first is told, so the order of the tests decides
// which message the user sees.
std::string check_options(const Options& o) {
    // The count is tested, not whether the option was given, so `--seed-items 0` passes without a
    // seed. With a higher count, a seed of any name satisfies the test, not just demo.
    if (o.seed_items > 0 && o.seed.empty()) return "--seed-items works only together with --seed demo";
    if (o.seed_parties > 0 && o.seed.empty()) return "--seed-parties works only together with --seed demo";
    if (o.seed_sales > 0 && o.seed.empty()) return "--seed-sales works only together with --seed demo";
    if (o.seed_messages > 0 && o.seed.empty()) return "--seed-messages works only together with --seed demo";
    // The parser stores only own or shared in items_mode, so a non-empty text means that the
    // option was given.
    if ((o.empty_shop || !o.items_mode.empty()) && o.seed.empty())
        return "--empty-shop and --items-mode work only together with --seed demo";
    // An empty zone stands for the machine's own and is not looked up. A wrong name is caught
    // here, before the server is built, and main exits with 2.
    if (!o.tz.empty() && !TimeZone::named(o.tz))
        return "unknown time zone '" + o.tz + "': give an IANA name such as Asia/Kolkata";
    // The password is judged only when there are users to seed; without --seed an empty or short
    // one passes.
    if (!o.seed.empty()) {
        if (o.admin_password.empty())
            return "--seed demo needs the users' password: give --admin-password or set QV_DEVSERVER_ADMIN_PASSWORD";
        if (o.admin_password.size() < 8) return "the admin password must have at least 8 characters";
    }
    // The host may not be empty, and only a path may follow it: a query, a fragment or a blank
    // makes the match fail. With icase the scheme may also be in capitals. Both relay addresses
    // below use this pattern.
    static const std::regex relay_address("^https?://[^/?#\\s]+(/[^?#\\s]*)?$", std::regex::icase);
    // A process is either the relay or a shop that polls one. main has already copied
    // QV_DEVSERVER_RELAY_URL, so a relay started with that variable set is refused here, even
    // without --relay-url on the command line.
    if (o.relay) {
        if (o.relay_shops.empty())
            return "--relay needs at least one --relay-shop CODE=TOKEN (or QV_DEVSERVER_RELAY_SHOPS)";
        if (!o.relay_url.empty()) return "--relay serves the relay itself; it cannot also poll one with --relay-url";
    } else if (!o.relay_shops.empty()) {
        return "--relay-shop is for the relay role; add --relay";
    }
    // Address and token go together: this test catches an address without a token, the next one a
    // token without an address.
    if (!o.relay_url.empty() && o.relay_token.empty())
        return "--relay-url needs this shop's token: give --relay-token or set QV_DEVSERVER_RELAY_TOKEN";
    // In the relay role relay_url is empty by this point, so a token from the option or its
    // variable is refused here.
    if (o.relay_url.empty() && !o.relay_token.empty()) return "--relay-token needs --relay-url";
    if (!o.relay_url.empty() && !std::regex_match(o.relay_url, relay_address))
        return "--relay-url takes http(s)://host[:port][/path], not '" + o.relay_url + "'";
    // Checked in both roles, and no token is asked for with it.
    if (!o.relay_public_url.empty() && !std::regex_match(o.relay_public_url, relay_address))
        return "--relay-public-url takes http(s)://host[:port][/path], not '" + o.relay_public_url + "'";
    return {};
}

}  // namespace devserver
