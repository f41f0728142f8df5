#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace devserver {

struct Options {
    std::string bind = "127.0.0.1";
    int port = 7860;  // 0 asks the system for a free port
    std::string data_dir = ".devserver-data";  // server id, key file and (by default) the database
    std::string db;                            // the database file; empty: devserver.sqlite3 in data_dir
    std::string web_root = "dist-web";
    std::string name = "Quillmere development server";
    std::string seed;            // "demo" fills an empty database with the demo shop; "demo-two-companies" adds a second
                                 // company; "console" adds platform staff and companies
    std::string platform_domain;  // the hosted platform's base domain, sent to platform staff
    std::string admin_password;  // the seeded users' password (also from QV_DEVSERVER_ADMIN_PASSWORD)
    std::vector<std::string> cors_origins;  // besides the desktop host's page origin
    std::string log;                        // JSON lines of requests: a file, or "-" for stderr
    int64_t max_body_bytes = 32 * 1024 * 1024;
    std::string server_id;  // fixed id for the LAN ping; empty: made once and kept in data_dir
    std::string backup_dir;       // the folder standing in for the cloud backup; empty: no cloud backup
    std::string drive_dir;        // the folder standing in for the shop's Google Drive; empty: Drive not offered
    int64_t fake_drive_polls = 1;  // the Drive link is granted at this poll
    std::string android_version;  // announced by GET /app/latest; empty: none
    std::string android_url;
    std::string web_version = "1.5.2";
    std::vector<std::string> seed_locked;  // with --seed demo: settings keys the vendor locked
    std::string deployment = "local";      // with --seed demo: local or cloud
    int64_t seed_items = 0;  // with --seed demo: this many made-up items more (benchmarks)
    int64_t seed_messages = 0;  // with --seed demo: this many rows of the message log this month
    int64_t seed_parties = 0;  // with --seed demo: this many made-up customers, each with a receipt (benchmarks)
    int64_t seed_sales = 0;  // with --seed demo: this many sales over the last 90 days, booked as the counter does
    std::string tz;          // the shop's time zone (IANA name, also QV_DEVSERVER_TZ); empty: the machine's zone
    // with --seed demo: "manual" or "api" (the GST provider stand-in makes IRNs) adds the company's
    // e-invoice configuration and the demo bills of the e-invoice panel and of returns
    std::string einvoice_mode;
    bool empty_shop = false;  // with --seed demo: a new shop without product masters, items or documents
    std::string items_mode;   // with --seed demo: "shared" serves the shop's medicines from the catalogue
    // Paired devices from outside: the shop polls a relay, or this server is the relay.
    std::string relay_public_url;  // the relay address written into pairing texts
    std::string relay_url;         // the relay this shop polls (also QV_DEVSERVER_RELAY_URL)
    std::string relay_token;       // this shop's channel token (also QV_DEVSERVER_RELAY_TOKEN)
    bool relay = false;            // serve only the relay role
    std::vector<std::pair<std::string, std::string>> relay_shops;  // shop code -> token (also QV_DEVSERVER_RELAY_SHOPS)
    int64_t relay_timeout_ms = 30000;
    int64_t relay_max_age_ms = 30000;  // the shop runs no relayed request sealed longer ago
    std::string advertise_ip;  // the LAN address the Local Server screen shows (IPv4)
    std::string platform_backup_dir;  // the platform's own backups (company archives); empty: DATA/platform-backups
};

struct ParseResult {
    Options options;
    bool ok = true;
    bool help = false;
    std::string error;
};

ParseResult parse_options(const std::vector<std::string>& args);
std::string usage();

// What must hold before the server starts (seed password, ids); empty when all is well.
std::string check_options(const Options& o);

}  // namespace devserver
