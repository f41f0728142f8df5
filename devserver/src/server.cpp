/*
 * Builds the HTTP server and runs it. The constructor opens and migrates the store, seeds it if
 * asked, then registers either the relay's routes alone or the full set of shop and console
 * routes, with the shared limits and handlers from configure_http() set first. After that, bind()
 * must succeed before listen(), which blocks its thread until stop() is called from another one.
 * The flags `listening_` and `stopped_` coordinate those two threads, and members that the relay
 * role leaves null are tested before use.
 */
#include "server.h"

#include "answer_compression.h"

#include <httplib.h>
#include <sodium.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "collections.h"
#include "crypto.h"
#include "http_pool.h"
#include "log.h"
#include "router.h"
#include "rules/parties.h"
#include "rules/party_query.h"
#include "rules/settlement.h"
#include "rules/accounts.h"
#include "rules/ledger.h"
#include "rules/final_invoices.h"
#include "rules/auth.h"
#include "rules/lan.h"
#include "rules/masters.h"
#include "rules/signin_extras.h"
#include "rules/compatibility.h"
#include "rules/compatibility_admin.h"
#include "rules/settings.h"
#include "rules/item_rates.h"
#include "rules/app_info.h"
#include "rules/backup.h"
#include "rules/data_retention.h"
#include "rules/support_access.h"
#include "rules/documents.h"
#include "rules/devices.h"
#include "rules/relay.h"
#include "rules/relay_shop.h"
#include "rules/bill_number.h"
#include "rules/print_jobs.h"
#include "rules/print_templates.h"
#include "rules/admin.h"
#include "rules/admin_deletion.h"
#include "rules/admin_ops.h"
#include "rules/admin_platform.h"
#include "rules/admin_backups.h"
#include "rules/printer_settings.h"
#include "rules/labels.h"
#include "rules/purchases.h"
#include "rules/purchase_orders.h"
#include "rules/purchase_returns.h"
#include "rules/claims.h"
#include "rules/general_purchases.h"
#include "rules/doc_numbers.h"
#include "rules/sales_read.h"
#include "rules/lookup.h"
#include "rules/catalog.h"
#include "rules/default_masters.h"
#include "rules/held_bills.h"
#include "rules/cash_posting.h"
#include "rules/day_close.h"
#include "rules/kept_totals.h"
#include "rules/shifts.h"
#include "rules/hr.h"
#include "rules/users.h"
#include "rules/roles.h"
#include "rules/audit.h"
#include "rules/admin_companies.h"
#include "rules/sales.h"
#include "rules/sales_returns.h"
#include "rules/sales_history.h"
#include "rules/einvoice.h"
#include "rules/einvoice_setup.h"
#include "rules/account_registers.h"
#include "rules/tally_export.h"
#include "rules/short_book.h"
#include "rules/dashboard.h"
#include "rules/reports.h"
#include "rules/report_printing.h"
#include "rules/search.h"
#include "rules/notifications.h"
#include "rules/schemes.h"
#include "rules/registers.h"
#include "rules/messaging.h"
#include "rules/local_server.h"
#include "rules/locks.h"
#include "rules/utilities.h"
#include "rules/imports.h"
#include "rules/import_bills.h"
#include "imports/jobs.h"
#include "rules/import_sync_types.h"
#include "rules/imported_history.h"
#include "rules/sync.h"
#include "rules/kits.h"
#include "rules/prescriptions.h"
#include "rules/orders.h"
#include "rules/deliveries.h"
#include "rules/stock.h"
#include "rules/stock_checks.h"
#include "rules/transfers.h"
#include "rules/query.h"
#include "rules/inventory.h"
#include "rules/support.h"
#include "rules/admin_catalog.h"
#include "rules/admin_users.h"
#include "bulk_items.h"
#include "seed.h"
#include "seed_messages.h"
#include "seed_parties.h"
#include "static_files.h"
#include "store.h"

#ifndef QV_EMBEDDED_ORIGIN
#error "QV_EMBEDDED_ORIGIN must name the desktop host's page origin"
#endif

namespace devserver {

namespace fs = std::filesystem;

namespace {

// A browser sends a cross-origin request with a custom header only if the preflight answer names
// it, so a new request header of the app has to be added here.
const char* kAllowHeaders =
    "Authorization, Content-Type, X-Branch-Id, X-QV-Client, X-QV-Device, X-QV-Device-Name, X-QV-App-Version";
const char* kAllowMethods = "GET, POST, PUT, PATCH, DELETE, OPTIONS";
// Page scripts on another origin can read these answer headers only because they are named here.
const char* kExposeHeaders = "Content-Disposition, X-Label-Count";
// Workers at most: one per open connection, idle, slow or busy.
constexpr size_t kMostWorkers = 512;
// A connection that sends nothing for this long while a request is read or an answer
// written is closed; an idle kept-alive one after the keep-alive time-out (2 s).
constexpr time_t kReadTimeoutSeconds = 5;

// Texts for refusals that carry no message of their own. A status not listed falls back by range:
// 409 gives "The request was refused." and 503 gives "Internal server error."
std::string status_message(int status) {
    switch (status) {
        case 400: return "Bad request.";
        case 401: return "Unauthenticated.";
        case 403: return "You do not have permission for this action.";
        case 404: return "Not found.";
        case 405: return "Method not allowed.";
        case 411: return "Send the request body with a Content-Length.";
        case 413: return "The request body is too large.";
        case 414: return "The request address is too long.";
        case 415: return "Compressed request bodies are not accepted.";
        default: return status >= 500 ? "Internal server error." : "The request was refused.";
    }
}

}  // namespace

// Keeps the id stable across restarts by storing it in the data directory. libsodium must be
// initialised before the call, as the constructor does.
std::string load_or_create_server_id(const std::string& data_dir) {
    fs::create_directories(data_dir);
    const fs::path file = fs::path(data_dir) / "server_id";
    {
        std::ifstream in(file);
        std::string id;
        // Only the length is checked: a missing, empty or cut-short file falls through and is
        // replaced by a new id.
        if (in && std::getline(in, id) && id.size() == 32) return id;
    }
    unsigned char raw[16];
    randombytes_buf(raw, sizeof raw);
    // 16 bytes make 32 hex digits, the length the read above expects, plus the closing zero that
    // sodium_bin2hex writes.
    char hex[33];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    // The id is written to a temporary file and renamed into place, so an interrupted write cannot
    // leave half an id under the real name.
    const fs::path tmp = file.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << hex << '\n';
        // Throws before the rename, so a full disk leaves the existing file as it was. The
        // enclosing block closes the stream before the file is renamed.
        if (!out.flush()) throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, file);
    return hex;
}

// The order matters: options are checked before anything is written to disk, the log exists before
// the handlers that capture it, tables exist before seeding, and configure_http() runs before
// routes are registered. A failure in the checks throws, so no half-built server is left to the
// caller.
Server::Server(Options options, Clock clock)
    : options_(std::move(options)), clock_(std::move(clock)), http_(std::make_unique<httplib::Server>()) {
    // Returns 1 when the library was already initialised, so only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
    if (auto problem = check_options(options_); !problem.empty()) throw std::runtime_error(problem);
    // The shop's zone is read once: every rule's "today" follows it from here on.
    clock_ = clock_.in_zone(options_.tz.empty() ? TimeZone::local() : TimeZone::named(options_.tz));
    fs::create_directories(options_.data_dir);
    info_.name = options_.name;
    info_.version = QV_VERSION;
    // An id given in the options wins, and then no server_id file is read or created.
    info_.server_id = options_.server_id.empty() ? load_or_create_server_id(options_.data_dir) : options_.server_id;
    log_ = std::make_unique<Log>(options_.log);

    const std::string db_path =
        options_.db.empty() ? (fs::path(options_.data_dir) / "devserver.sqlite3").string() : options_.db;
    store_ = std::make_unique<Store>(db_path);
    // Each module brings the migrations for its own tables. They are all collected before the
    // single migrate() call, so a new module's have to be added above that call.
    store_->add_migrations(core_migrations());
    store_->add_migrations(auth_migrations());
    store_->add_migrations(signin_extras_migrations());
    store_->add_migrations(compatibility_admin_migrations());
    store_->add_migrations(lookup_migrations());
    store_->add_migrations(catalog_migrations());
    store_->add_migrations(held_bill_migrations());
    store_->add_migrations(notification_migrations());
    store_->add_migrations(sales_return_migrations());
    store_->add_migrations(sales_migrations());
    store_->add_migrations(sale_facts_migrations());
    store_->add_migrations(report_migrations());
    store_->add_migrations(kept_totals_migrations());
    store_->add_migrations(stock_migrations());
    store_->add_migrations(inventory_migrations());
    store_->add_migrations(purchase_migrations());
    store_->add_migrations(doc_number_migrations());
    store_->add_migrations(devices_migrations());
    store_->add_migrations(bill_number_migrations());
    store_->add_migrations(print_job_migrations());
    store_->add_migrations(print_template_migrations());
    store_->add_migrations(default_masters_migrations());
    store_->add_migrations(admin_migrations());
    store_->add_migrations(settings_migrations());
    store_->add_migrations(backup_migrations());
    store_->add_migrations(imports::import_migrations());
    store_->add_migrations(label_migrations());
    store_->add_migrations(shift_migrations());
    store_->add_migrations(cash_posting_migrations());
    store_->add_migrations(day_close_migrations());
    store_->add_migrations(accounts_migrations());
    store_->add_migrations(ledger_migrations());
    store_->add_migrations(account_register_migrations());
    store_->add_migrations(hr_migrations());
    store_->add_migrations(imported_history_migrations());
    store_->add_migrations(sync_migrations());
    store_->add_migrations(dashboard_migrations());
    store_->add_migrations(lock_migrations());
    store_->add_migrations(bridge_migrations());
    store_->add_migrations(settlement_migrations());
    store_->add_migrations(party_migrations());
    store_->add_migrations(support_migrations());
    store_->add_migrations(admin_deletion_migrations());
    store_->add_migrations(admin_ops_migrations());
    store_->add_migrations(admin_platform_migrations());
    store_->add_migrations(admin_backups_migrations());
    store_->migrate();
    // Runs at each start, seeded or not, and needs the migrated tables.
    keep_account_days(*store_);
    // `seeded_` takes seed_demo's answer and gates the demo steps that follow, so a start that
    // seeds nothing leaves the extra items, bills and messages out too.
    if (!options_.seed.empty())
        seeded_ = seed_demo(*store_, options_.admin_password, clock_, options_.seed == "demo-two-companies",
                            SeedShape{options_.empty_shop, options_.items_mode});
    if (seeded_) seed_platform(*store_, options_.admin_password, clock_, options_.seed == "console");
    // Applies to company 1, and only when some locks were asked for or the deployment is something
    // other than "local".
    if (seeded_ && (!options_.seed_locked.empty() || options_.deployment != "local"))
        set_company_controls(*store_, 1, options_.seed_locked, options_.deployment);
    if (seeded_ && !options_.einvoice_mode.empty())
        store_->write([&](Db& db) {
            seed_einvoice_settings(db, 1, options_.einvoice_mode, iso_time(clock_()));
            seed_einvoice_demo(db, 1, clock_.now());
        });
    if (seeded_) seed_demo_prescriptions(*store_, options_.data_dir, clock_);
    if (seeded_ && options_.seed_items > 0) seed_bulk_items(*store_, options_.seed_items, clock_);
    if (seeded_ && options_.seed_parties > 0) seed_bulk_parties(*store_, options_.seed_parties, clock_);
    // Comes after the bulk items and parties because the bills draw their lines from the branch's
    // batches and some belong to customers. The result is kept so the caller can report how many
    // were booked or refused.
    if (seeded_ && options_.seed_sales > 0) seeded_sales_ = seed_sales(*store_, options_.seed_sales, clock_);
    if (seeded_ && options_.seed_messages > 0) seed_messages(*store_, options_.seed_messages, clock_);
    // Not tied to `seeded_`: the catalog is offered at each start, and a seed text without a
    // "catalog" entry counts as an empty list.
    seed_catalog(*store_, json::parse(demo_seed_json()).value("catalog", json::array()));
#ifdef __GLIBC__
    // Filling kept tables and seeding a busy year free many megabytes of small blocks: they go
    // back to the system before the first request instead of staying with the process.
    malloc_trim(0);
#endif

    // This branch returns early, so the sign-in activity, poller and deletion sweep are never
    // created in the relay role.
    if (options_.relay) {
        // The relay role answers only the relay's routes and never holds a key.
        configure_http();
        Router relay_router(*http_);
        RelayConfig relay;
        relay.shops = options_.relay_shops;
        relay.timeout_ms = options_.relay_timeout_ms;
        // Raises the limits when needed so that one shop can have two requests of the largest size
        // held, and the relay four such shops. If relay_send_limit gives 10 MB, a shop gets at
        // least 20 MB and the relay at least 80 MB; larger defaults are kept.
        relay.max_bytes_per_shop = std::max(relay.max_bytes_per_shop, 2 * relay_send_limit(options_.max_body_bytes));
        relay.max_bytes = std::max(relay.max_bytes, 4 * relay.max_bytes_per_shop);
        // --max-body-bytes is the shops' body limit: a relayed request of that size must pass.
        http_->set_payload_max_length(relay_send_limit(options_.max_body_bytes));
        // Kept so that stop() can wake polls that are still waiting.
        relay_ = register_relay(relay_router, relay);
        return;
    }
    // The same key is handed on to devices, the relay poller, e-invoice setup, messaging, backups
    // and HR, so replacing secret.key affects all of them, not just sign-in.
    AuthConfig auth{crypto::load_or_create_key((fs::path(options_.data_dir) / "secret.key").string()), clock_};
    configure_http();
    Router router(*http_);
    register_lan(*http_, info_);
    // The returned activity is shared with the sign-in extras and user routes, and checkpoint()
    // writes it to the store. The callback records the device behind a request together with its
    // principal.
    activity_ = register_auth(router, *store_, auth, options_.platform_domain,
                              [this](const httplib::Request& req, const Principal& who, bool sign_in) {
                                  note_device(*store_, clock_, req, who, sign_in);
                              });
    DevicesConfig devices;
    devices.file_key = auth.key;
    devices.relay_public_url = options_.relay_public_url;
    devices.clock = clock_;
    // Looks at `poller_` when called, not now: the poller is created further down, and without a
    // relay address it stays null and the change needs no follow-up.
    devices.changed = [this] {
        if (poller_) poller_->devices_changed();
    };
    // A pairing carries a key only while the remote connection is switched on.
    devices.bridge_on = [this] { return !poller_ || poller_->state().enabled; };
    register_devices(router, *store_, devices);
    // The poller is built here but started in listen(), once the port it has to call is known.
    if (!options_.relay_url.empty()) {
        RelayPollerConfig poll;
        poll.relay_url = options_.relay_url;
        poll.token = options_.relay_token;
        poll.max_age_ms = options_.relay_max_age_ms;
        // The poller passes relayed requests to this same server. A wildcard bind is not an
        // address to connect to, so loopback is used; a server bound to one particular address
        // must be called on that address.
        poll.local_host = options_.bind == "0.0.0.0" || options_.bind.empty() ? "127.0.0.1" : options_.bind;
        poller_ = std::make_unique<BridgeSwitch>(poll, *store_, auth.key, clock_);
    }
    register_signin_extras(router, *store_, clock_, activity_);
    register_users(router, *store_, clock_, activity_);
    register_roles(router, *store_, clock_);
    register_audit(router, *store_);
    register_compatibility(router, *store_, clock_);
    register_compatibility_admin(router, *store_, clock_);
    register_preferences(router, *store_);
    register_settings(router, *store_, clock_);
    register_item_rates(router, *store_);
    register_lookup(router, *store_, clock_);
    register_catalog(router, *store_, clock_);
    register_default_masters(router, *store_, clock_);
    register_held_bills(router, *store_, clock_);
    register_sales(router, *store_, clock_);
    register_sales_returns(router, *store_, clock_);
    register_accounts(router, *store_, clock_);
    register_account_registers(router, *store_, clock_);
    register_tally_export(router, *store_);
    register_sales_history(router, *store_, clock_);
    // One provider object is shared by the e-invoice routes and their setup routes, so both work
    // against the same state.
    auto gst_provider = std::make_shared<gst::StandinGstProvider>(clock_);
    register_einvoice(router, *store_, clock_, gst_provider);
    register_einvoice_list(router, *store_, clock_);
    register_einvoice_setup(router, *store_, clock_, auth.key, gst_provider);
    register_short_book(router, *store_, clock_);
    register_shifts(router, *store_, clock_);
    register_day_close(router, *store_, clock_);
    register_dashboard(router, *store_, clock_);
    register_reports(router, *store_, clock_);
    register_report_printing(router, *store_, clock_);
    register_search(router, *store_);
    register_notifications(router, *store_, clock_);
    register_schemes(router, *store_, clock_);
    register_kits(router, *store_, clock_);
    register_prescriptions(router, *store_, clock_, options_.data_dir);
    register_inventory(router, *store_, clock_);
    register_masters(router, *store_, clock_);
    register_registers(router, *store_, clock_);
    register_utilities(router, *store_, clock_);
    register_messaging(router, *store_, clock_, auth.key);
    LocalServerConfig local;
    local.version = info_.version;
    local.bind = options_.bind;
    local.data_dir = options_.data_dir;
    local.relay_url = options_.relay_url;
    local.relay_public_url = options_.relay_public_url;
    // Passed as a function because `port_` is not known until bind() has run, after this
    // constructor.
    local.port = [this] { return port_; };
    local.clock = clock_;
    local.advertise_ip = options_.advertise_ip;
    // Without a poller both functions stay empty, which tells the local server routes that there
    // is no remote connection to show or switch.
    if (poller_) {
        local.bridge_state = [this] { return poller_->state(); };
        // The code matters only for switching on; switching off ignores it.
        local.switch_bridge = [this](bool on, const std::string& code) { on ? poller_->switch_on(code) : poller_->switch_off(); };
    }
    register_local_server(router, *store_, local);
    {
        CloudBackupConfig backup;
        backup.folder = options_.backup_dir;
        backup.drive_folder = options_.drive_dir;
        backup.drive_polls = options_.fake_drive_polls;
        backup.key = auth.key;
        // The schedule is looked at every 30 seconds.
        backup.schedule_tick_ms = 30000;
        backup_schedule_ = register_backup(router, *store_, std::move(backup), clock_);
    }
    register_data_retention(router, *store_, clock_);
    register_support_access(router, *store_, clock_);
    register_app_info(router, AppReleaseConfig{options_.android_version, options_.android_url, options_.web_version});
    register_documents(router, *store_, clock_);
    register_bill_number(router, *store_);
    register_print_jobs(router, *store_, clock_);
    register_print_templates(router, *store_, clock_);
    register_admin(router, *store_, AdminConfig{clock_, options_.platform_domain});
    register_admin_companies(router, *store_, AdminConfig{clock_, options_.platform_domain});
    register_printer_settings(router, *store_);
    register_sales_read(router, *store_);
    register_stock_checks(router, *store_, clock_);
    register_transfers(router, *store_, clock_);
    register_query(router, *store_, clock_);
    register_party_query(router, *store_, clock_);
    register_purchase_orders(router, *store_, clock_);
    register_purchase_returns(router, *store_, clock_);
    register_claims(router, *store_, clock_);
    register_general_purchases(router, *store_, clock_);
    register_purchases(router, *store_, clock_);
    {
        // The table must be complete before it is moved into register_imports; a type added later
        // would not be known to the import routes.
        imports::ImportTypeTable import_types;
        imports::add_master_import_types(import_types);
        add_bill_import_types(import_types);
        add_sync_import_types(import_types, clock_);
        // The inner call runs first: the import routes are registered, and what that returns is
        // passed on to sync.
        register_sync(router, *store_, clock_, register_imports(router, *store_, clock_, std::move(import_types)));
        register_imported_history(router, *store_);
    }
    register_labels(router, *store_, clock_);
    register_hr(router, *store_, auth.key, clock_);
    register_orders(router, *store_, clock_);
    register_deliveries(router, *store_, clock_);
    register_support(router, *store_, SupportConfig{clock_, options_.data_dir});
    // Backups of deleted companies go to the configured folder, or to "platform-backups" under the
    // data directory when none is set.
    register_admin_deletion(router, *store_,
                            AdminDeletionConfig{clock_, options_.platform_backup_dir.empty()
                                                            ? (fs::path(options_.data_dir) / "platform-backups").string()
                                                            : options_.platform_backup_dir});
    // The backup folder is worked out once, here, and captured by value. The sweep does no work
    // until listen() starts it.
    deletion_sweep_ = std::make_unique<DeletionSweep>(*store_, clock_, [received = received_backup_dir(options_)](Db& db, int64_t company) {
        return received_backup_files(db, received, company);
    });
    register_admin_users(router, *store_, clock_);
    register_admin_catalog(router, *store_, clock_);
    ensure_server_env(options_.data_dir);
    // The last run is asked for on each call, so the console sees the current value; nullopt
    // stands for no sweep.
    register_admin_ops(router, *store_, AdminOpsConfig{clock_, options_.data_dir, db_path, QV_VERSION, [this]() -> std::optional<int64_t> {
                                         return deletion_sweep_ ? deletion_sweep_->last_run_at() : std::nullopt;
                                     }});
    register_admin_platform(router, *store_, AdminPlatformConfig{clock_, options_.data_dir});
    // The last argument is true only when this very start seeded the "console" demo, not when an
    // earlier one did.
    register_console_backups(router, *store_, options_, db_path, clock_, seeded_ && options_.seed == "console");
    register_static_files(*http_, web_root_candidates(options_.web_root));
}

// Sets what both roles share: workers, time-outs, limits and the handlers around each request. It
// must run after `log_` is created, because two handlers keep the plain pointer, and before
// listening starts.
void Server::configure_http() {
#ifdef __GLIBC__
    // Texts of many megabytes (sealed relay sends, a register of a busy quarter) come and go on
    // many threads. Each in a mapping of its own, it goes back to the system once freed; without
    // this the allocator raises its threshold to the size it last freed and keeps such texts in
    // per-thread arenas, where the memory stays with the process.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    // Every open connection holds a worker (keep-alive and a slow sender included), so the
    // pool grows with the connections; the relay, whose polls wait for seconds, and a shop
    // that runs relayed requests start with more.
    const size_t threads = options_.relay ? 96 : options_.relay_url.empty() ? 16 : 32;
    // httplib calls this when listening begins and owns the pool it gets, hence the plain new and
    // the captured copy of `threads`. The pool starts with 96, 32 or 16 workers and can grow to
    // 512.
    http_->new_task_queue = [threads] { return new GrowingPool(threads, kMostWorkers); };
    http_->set_read_timeout(kReadTimeoutSeconds, 0);
    http_->set_write_timeout(kReadTimeoutSeconds, 0);
    http_->set_tcp_nodelay(true);  // headers and body go out as separate writes
    // A connection is closed after 1000 requests or 2 idle seconds, which gives its worker back to
    // the pool.
    http_->set_keep_alive_max_count(1000);
    http_->set_keep_alive_timeout(2);
    // httplib refuses larger bodies with 413. The relay replaces this limit with a higher one
    // right after this method returns, so that order has to stay.
    http_->set_payload_max_length(static_cast<size_t>(options_.max_body_bytes));

    // Shared because two handlers hold the list long after this method has returned.
    auto origins = std::make_shared<std::vector<std::string>>(options_.cors_origins);
    // The desktop host's own page is accepted whatever the options list.
    origins->push_back(QV_EMBEDDED_ORIGIN);
    // Origins are compared as exact text, so the same host on another port is a different origin.
    // A request without an Origin header is not "allowed" here, which only means that it gets no
    // CORS headers.
    auto allowed = [origins](const std::string& origin) {
        return !origin.empty() && std::find(origins->begin(), origins->end(), origin) != origins->end();
    };

    // Runs before the body is read: answer preflights and refuse bodies whose size
    // the payload limit cannot see. Tokens are checked in the route wrappers.
    http_->set_pre_routing_handler([allowed](const httplib::Request& req, httplib::Response& res) {
        // Preflights are answered here for every path, so routes never see an OPTIONS request.
        if (req.method == "OPTIONS") {
            const std::string origin = req.get_header_value("Origin");
            if (!origin.empty() && !allowed(origin)) {
                write_error(res, ApiError(403, "This origin may not call the server."));
                return httplib::Server::HandlerResponse::Handled;
            }
            // The header naming the allowed origin is missing here because the post-routing
            // handler adds it to this answer as well.
            res.status = 204;
            res.set_header("Access-Control-Allow-Methods", kAllowMethods);
            res.set_header("Access-Control-Allow-Headers", kAllowHeaders);
            // Browsers may reuse the answer for ten minutes, so a page can go on using an old
            // header or method list that long after a change.
            res.set_header("Access-Control-Max-Age", "600");
            return httplib::Server::HandlerResponse::Handled;
        }
        // A chunked body does not announce its size, so it is refused before any of it is read.
        if (req.has_header("Transfer-Encoding")) {
            write_error(res, ApiError(411, status_message(411)));
            return httplib::Server::HandlerResponse::Handled;
        }
        // Prescription files have a limit of their own, checked here so that an oversized upload
        // is turned away before it is received.
        if (prescription_upload_too_large(req)) {
            write_error(res, ApiError(413, "File is larger than 10 MB."));
            return httplib::Server::HandlerResponse::Handled;
        }
        const std::string encoding = req.get_header_value("Content-Encoding");
        // "identity" means not compressed and is let through. A compressed body is refused because
        // its Content-Length says nothing about its unpacked size.
        if (!encoding.empty() && encoding != "identity") {
            write_error(res, ApiError(415, status_message(415)));
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // Every status from 400 comes here; only answers without a body get one. Then it goes out
    // as the other answers do (never brotli at the library's slowest setting).
    http_->set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request& req, httplib::Response& res) {
            // A body or content provider means the route has already written its own answer, so
            // its more exact message is kept.
            if (res.body.empty() && !res.content_provider_)
                write_error(res, ApiError(res.status, status_message(res.status)));
            finish_refusal(req, res);
            return httplib::Server::HandlerResponse::Handled;
        }));

    // Catches what escapes a route. The log gets the exception's text, while the client gets only
    // the general 500 message, so internal details stay on the server.
    http_->set_exception_handler([log = log_.get()](const httplib::Request& req, httplib::Response& res,
                                                    std::exception_ptr ep) {
        std::string what = "unknown error";
        try {
            // An exception_ptr can only be inspected by throwing it again; something not derived
            // from std::exception stays "unknown error".
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        log->write({{"level", "error"}, {"method", req.method}, {"path", req.path}, {"error", what}});
        // With logging off the error still reaches stderr instead of vanishing.
        if (!log->enabled()) std::cerr << "quillmere-devserver: " << req.method << ' ' << req.path << ": " << what << '\n';
        write_error(res, ApiError(500, status_message(500)));
    });

    // CORS on every answer, refusals included: without it a browser reads a refusal as
    // "no answer", and a bill would go to the outbox instead of showing the error.
    http_->set_post_routing_handler([allowed, log = log_.get(), clock = clock_](const httplib::Request& req,
                                                                               httplib::Response& res) {
        const std::string origin = req.get_header_value("Origin");
        if (allowed(origin)) {
            // The caller's own origin is echoed, not a wildcard, so the answer differs from one
            // origin to the next.
            res.set_header("Access-Control-Allow-Origin", origin);
            res.set_header("Access-Control-Expose-Headers", kExposeHeaders);
        }
        // Sent even when the origin is not allowed: a cache must not give one origin's answer to
        // another, nor a compressed one to a client that cannot read it.
        res.set_header("Vary", "Origin, Accept-Encoding");
        // Written here because the status is settled by now. A request that threw therefore leaves
        // two entries, the error and this one with status 500.
        if (log->enabled())
            log->write({{"time", iso_time(clock())},
                        {"method", req.method},
                        {"path", req.path},
                        {"status", res.status},
                        {"remote", req.remote_addr}});
    });
}

// stop() asks the loop to end but does not wait for listen() to return, so a thread running
// listen() has to be joined before the server is destroyed.
Server::~Server() { stop(); }

// Must succeed before listen(). On failure it returns false with the reason in `error_`; on
// success `port_` holds the real port.
bool Server::bind() {
    // Port 0 lets the system pick a free port, which only `port_` then tells.
    if (options_.port == 0) {
        port_ = http_->bind_to_any_port(options_.bind);
        if (port_ <= 0) {
            error_ = "cannot listen on " + options_.bind;
            return false;
        }
        return true;
    }
    if (!http_->bind_to_port(options_.bind, options_.port)) {
        error_ = "cannot listen on " + options_.bind + ":" + std::to_string(options_.port) +
                 " (is another server using that port?)";
        return false;
    }
    port_ = options_.port;
    return true;
}

// Blocks until the server is stopped. The background workers run only while it does: they start
// before the loop and are shut down after it, also when the loop was skipped.
void Server::listen() {
    // Set before `stopped_` is read, just as stop() sets `stopped_` before reading this flag.
    // Whichever thread comes second sees the other's flag, so a stop during start-up is not lost.
    listening_ = true;
    if (poller_) {
        poller_->set_local_port(port_);
        poller_->start();
    }
    if (deletion_sweep_) deletion_sweep_->start();
    if (!stopped_) http_->listen_after_bind();
    // Cleared as soon as the loop ends, so a stop() waiting for the loop to run gives up waiting
    // even if it never started.
    listening_ = false;
    if (deletion_sweep_) deletion_sweep_->stop();
    if (poller_) {
        // join() waits for the poller's thread, so it must follow the request to stop.
        poller_->stop();
        poller_->join();
    }
}

// Meant for a thread other than the one in listen(), and harmless before listening begins or when
// repeated.
void Server::stop() {
    // Has to come first: a listen() that starts from here on skips its loop.
    stopped_ = true;
    if (relay_) stop_relay(*relay_);  // wakes the relay's waiting polls
    if (poller_) poller_->stop();
    if (!listening_) return;  // listen() will see stopped_ and return at once
    // listen() has begun: wait until the loop runs, so that stopping it takes effect.
    while (!http_->is_running() && listening_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Ends listen_after_bind(), and listen() then winds down its workers on its own thread.
    http_->stop();
}

// Session activity is written first so that the store's checkpoint includes it. In the relay role
// there is none, and only the store is checkpointed.
void Server::checkpoint() {
    if (activity_) save_session_activity(*store_, *activity_);
    store_->checkpoint();
}

}  // namespace devserver
