#pragma once
// The application package: the configuration fixed at build time, the command
// permission table and the embedded web assets. Everything here is built from
// generated constants; nothing reads files or the network.
//
// This header is the contract between the package (its implementation in this
// folder, library target `qv_package`) and the host (src/shell, src/lib).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace package {

struct WindowConfig {
    std::string label;  // "main"
    std::string url;    // "index.html"
    std::string title;  // "Quillmere - by Orvisk"
    int width = 0, height = 0;          // 1366 x 800
    int min_width = 0, min_height = 0;  // 1024 x 640
    bool maximized = false, visible = false, focused = false;
};

struct UpdaterConfig {
    std::vector<std::string> endpoints;  // templates ending in {{target}}/{{arch}}/{{current_version}}
    std::string pubkey;                  // base64 of the minisign public-key file (152 characters)
    std::string windows_install_mode;    // "passive"
};

struct Config {
    std::string product_name;  // "Quillmere"
    std::string version;       // "1.5.2"
    std::string identifier;    // reverse-domain id; names the web view's data folder
    std::vector<WindowConfig> windows;
    std::string csp;  // the configured policy, before script-src is appended
    bool with_global_bridge = true;
    UpdaterConfig updater;
};

struct PackageInfo {
    std::string name;
    std::string version;
};

// Where a request to invoke a command comes from.
enum class OriginKind { local, remote };

struct AppContext {
    Config config;
    PackageInfo package_info;
    std::span<const std::uint8_t> default_window_icon_png;  // embedded PNG bytes, never empty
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

// The permission check: nothing when allowed, else "Command {name} not allowed by ACL".
std::optional<std::string> check_command(std::string_view name, std::string_view window_label, OriginKind origin);

}  // namespace package
