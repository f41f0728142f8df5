#pragma once
// The application package: the configuration fixed at build time, the command
// permission table and the embedded web assets. Everything here is built from
// generated constants; nothing reads files or the network.
//
// This header is the contract between the package (its implementation in this
// folder, library target `qv_package`) and the host (src/shell, src/lib).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace package {

struct WindowConfig {
    std::string label;                  // "main"
    std::string url;                    // "index.html"
    std::string title;                  // "Quillmere - by Orvisk"
    int width = 0, height = 0;          // 1366 x 800
    int min_width = 0, min_height = 0;  // 1024 x 640
    bool maximized = false, visible = false, focused = false;
};

struct UpdaterConfig {
    std::vector<std::string> endpoints;  // templates ending in {{target}}/{{arch}}/{{current_version}}
    std::string pubkey;                  // base64 of the minisign public-key file (152 characters)
    std::string windows_install_mode;    // "passive"
};

// Settings only the build reads; part of the record all the same.
struct BuildConfig {
    std::string dev_url;             // "http://localhost:5173/app/"
    std::string dev_origin;          // "http://localhost:5173"
    bool dev_build = false;          // only then is the dev-server origin trusted as local
    std::string web_dir;             // "../dist-web", relative to the configuration folder
    std::vector<std::string> icons;  // bundle icons, in configured order
};

struct Config {
    std::string product_name;  // "Quillmere"
    std::string version;       // "1.5.2"
    std::string identifier;    // reverse-domain id; names the web view's data folder
    std::vector<WindowConfig> windows;
    std::string csp;  // the configured policy, before script-src is appended
    bool with_global_bridge = true;
    UpdaterConfig updater;
    // Identity beyond name and version.
    std::vector<std::string> authors;  // "Orvisk"
    std::string description;           // "Quillmere desktop"
    std::string program_name;          // "quillmere"
    BuildConfig build;
};

struct PackageInfo {
    std::string name;
    std::string version;
};

// Where a request to invoke a command comes from.
enum class OriginKind { local, remote };

// ---- Command permissions -------------------------------------------------------------
// Everything below points into static tables generated at build time.

// One identifier of a manifest: "allow-app-exit" allows app_exit, "deny-app-exit" denies it.
struct PermissionEntry {
    std::string_view identifier;
    std::span<const std::string_view> allow;
    std::span<const std::string_view> deny;
};

// A named list of entry or set identifiers of the same manifest.
struct PermissionSet {
    std::string_view identifier;
    std::span<const std::string_view> members;
};

// Entries and sets keyed by identifier, in identifier order. The application's own
// manifest is named "app"; a grant names other manifests' identifiers as "shell:default".
struct Manifest {
    std::string_view name;
    std::span<const PermissionEntry> entries;
    std::span<const PermissionSet> sets;
};

// Which windows (label patterns, '*' and '?' wildcards) from which origin get which permissions.
struct Grant {
    std::string_view identifier;
    std::span<const std::string_view> windows;
    OriginKind origin = OriginKind::local;
    std::span<const std::string_view> permissions;
    std::span<const std::string_view> deny;
};

struct CommandRule {
    OriginKind origin = OriginKind::local;
    std::span<const std::string_view> windows;
};

// One row of a resolved table: a command name and the rules that apply to it.
struct ResolvedCommand {
    std::string_view command;
    std::span<const CommandRule> rules;
};

struct PermissionTables {
    std::span<const Manifest> manifests;       // app, shell, updater
    std::span<const ResolvedCommand> allowed;  // in command-name order
    std::span<const ResolvedCommand> denied;   // in command-name order (empty)
};

const PermissionTables& permission_tables();
const Grant& command_grant();

// Whether a window label matches a grant's window pattern.
bool window_pattern_matches(std::string_view pattern, std::string_view label);

// local for the embedded origin (and, in a dev build only, the dev-server origin), else remote.
OriginKind classify_origin(std::string_view origin);

// The names the script bridge uses for registering and removing host-event listeners.
inline constexpr std::string_view listen_command = "event_listen";
inline constexpr std::string_view unlisten_command = "event_unlisten";

// ---- Embedded assets ----------------------------------------------------------------------

struct AssetEntry {
    std::string_view path;        // "/index.html"
    std::string_view compressed;  // brotli bytes
    std::size_t size = 0;         // uncompressed size
};

// Every entry, in path order.
std::span<const AssetEntry> assets();

// The entry stored under exactly this path, or null.
const AssetEntry* find_entry(std::string_view path);

// The script hashes of every page followed by those of this page ("'sha256-...'").
std::vector<std::string_view> page_hashes(std::string_view path);

// The policy served with an HTML page: the configured one plus script-src.
std::string page_policy(std::string_view path);

// The content type served for a table path.
std::string_view content_type(std::string_view path);

struct Icon {
    std::string_view path;  // "icons/32x32.png"
    std::span<const std::uint8_t> png;
};

struct AppContext {
    Config config;
    PackageInfo package_info;
    std::span<const std::uint8_t> default_window_icon_png;  // embedded PNG bytes, never empty
    std::vector<Icon> icons;                                // the PNG bundle icons
    std::span<const AssetEntry> assets;                     // the embedded asset table
    Grant command_grant;
};

// Builds the context record. No I/O, no error result.
AppContext app_context();

// The embedded page's origin, e.g. "quillmere://app" (config/embedded-origin.txt).
std::string_view embedded_origin();

// A served answer for a request path of the embedded page.
struct Answer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Type, CSP on HTML, ACAO
    std::string body;                                          // decompressed bytes
};
Answer answer(std::string_view path);

// Decompressed bytes of an embedded file by its key ("/index.html"); nothing when absent.
std::optional<std::string> find_asset(std::string_view path);

// The bytes of a command name that a refusal text shows; a longer name is cut.
inline constexpr std::size_t shown_name_limit = 64;

// A command name as the refusal texts show it: control characters (U+0000-U+001F,
// U+007F) escaped as \n, \r, \t or \u00XX, so that a NUL cannot cut the text short. A
// name over shown_name_limit bytes shows its first bytes (a UTF-8 character is not split)
// and "... (cut, {n} bytes in all)".
std::string shown_name(std::string_view name);

// The permission check: nothing when allowed, else "Command {name} not allowed by ACL"
// with the name as shown_name gives it.
std::optional<std::string> check_command(std::string_view name, std::string_view window_label, OriginKind origin);

}  // namespace package
