// Turns config/ (app.json and the permission files) into the configuration unit:
// constants for the context record, the embedded icons and the resolved permission
// tables. Every value is checked here, so a configuration that does not parse or
// does not resolve stops the build.

#include <algorithm>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "generators.h"

namespace package_gen {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Reads and checks one JSON file; every error names the file.
class Source {
public:
    Source(const fs::path& path, std::string name) : name_(std::move(name)) {
        try {
            json_ = Json::parse(read_file(path));
        } catch (const Json::exception& e) {
            fail("invalid JSON: " + std::string(e.what()));
        }
        if (!json_.is_object()) fail("the top level must be an object");
    }

    const Json& root() const { return json_; }

    [[noreturn]] void fail(const std::string& message) const { throw Failure(name_ + ": " + message); }

    const Json& member(const Json& obj, const std::string& key, const std::string& where) const {
        if (!obj.is_object() || !obj.contains(key)) fail(where + key + ": missing");
        return obj.at(key);
    }
    std::string text(const Json& obj, const std::string& key, const std::string& where = "") const {
        const Json& v = member(obj, key, where);
        if (!v.is_string() || v.get<std::string>().empty())
            fail(where + key + ": " + v.dump() + " is not a non-empty text");
        return v.get<std::string>();
    }
    int number(const Json& obj, const std::string& key, const std::string& where) const {
        const Json& v = member(obj, key, where);
        if (!v.is_number_integer() || v.get<long long>() <= 0 || v.get<long long>() > 100000)
            fail(where + key + ": " + v.dump() + " is not a positive whole number");
        return v.get<int>();
    }
    bool flag(const Json& obj, const std::string& key, const std::string& where = "") const {
        const Json& v = member(obj, key, where);
        if (!v.is_boolean()) fail(where + key + ": " + v.dump() + " is not true or false");
        return v.get<bool>();
    }
    std::vector<std::string> texts(const Json& obj, const std::string& key, const std::string& where = "",
                                   bool allow_empty = false) const {
        const Json& v = member(obj, key, where);
        if (!v.is_array() || (!allow_empty && v.empty()))
            fail(where + key + ": " + v.dump() + " is not a list of texts");
        std::vector<std::string> out;
        for (const Json& item : v) {
            if (!item.is_string() || item.get<std::string>().empty())
                fail(where + key + ": " + item.dump() + " is not a non-empty text");
            out.push_back(item.get<std::string>());
        }
        return out;
    }

private:
    std::string name_;
    Json json_;
};

bool matches(const std::string& s, const char* pattern) {
    return std::regex_match(s, std::regex(pattern));
}

// ---- values of app.json ----

struct Window {
    std::string label, url, title;
    int width, height, min_width, min_height;
    bool maximized, visible, focused;
};

struct IconFile {
    std::string path;
    std::string bytes;
};

struct AppConfig {
    std::string product_name, version, identifier, description, program_name;
    std::vector<std::string> authors;
    std::vector<Window> windows;
    std::string dev_url, dev_origin, web_dir;
    std::vector<std::string> icons;
    std::vector<IconFile> pngs;
    std::size_t window_icon = 0;
    std::string csp;
    bool global_bridge = true;
    std::vector<std::string> endpoints;
    std::string pubkey, install_mode;
};

void check_version(const Source& src, const std::string& version) {
    if (!matches(version, R"((0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*))"))
        src.fail("version '" + version + "' is not major.minor.patch (no pre-release or build part)");
}

// "http://localhost:5173/app/" -> "http://localhost:5173"
std::string dev_origin_of(const Source& src, const std::string& url) {
    static const std::regex re(
        R"(http://(localhost|127\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}|\[::1\]):([0-9]{1,5})(/[^\s?#]*)?)");
    std::smatch m;
    if (!std::regex_match(url, m, re) || std::stoi(m[2].str()) < 1 || std::stoi(m[2].str()) > 65535)
        src.fail("build.dev_url '" + url + "' is not an address http://<this machine>:<port>/<path>");
    return "http://" + m[1].str() + ":" + m[2].str();
}

// Directives joined by "; ", sources by single blanks; no script-src (added per page).
void check_csp(const Source& src, const std::string& csp) {
    std::vector<std::string> names;
    std::string canonical;
    std::size_t start = 0;
    while (start <= csp.size()) {
        std::size_t end = csp.find(';', start);
        if (end == std::string::npos) end = csp.size();
        std::string directive = csp.substr(start, end - start);
        std::vector<std::string> words;
        for (std::size_t p = 0; p < directive.size();) {
            const std::size_t q = directive.find_first_of(" \t\r\n", p);
            const std::size_t stop = q == std::string::npos ? directive.size() : q;
            if (stop > p) words.push_back(directive.substr(p, stop - p));
            p = stop + 1;
        }
        if (words.size() < 2 || !matches(words[0], "[a-z][a-z-]*"))
            src.fail("security.csp: directive '" + directive + "' is not a name followed by sources");
        if (std::find(names.begin(), names.end(), words[0]) != names.end())
            src.fail("security.csp: directive '" + words[0] + "' appears twice");
        if (words[0] == "script-src" || words[0] == "script-src-elem" || words[0] == "script-src-attr")
            src.fail("security.csp: '" + words[0] + "' must not be configured; it is added with the script hashes");
        names.push_back(words[0]);
        if (!canonical.empty()) canonical += "; ";
        for (std::size_t i = 0; i < words.size(); ++i) canonical += (i ? " " : "") + words[i];
        start = end + 1;
    }
    if (canonical != csp)
        src.fail("security.csp: '" + csp + "' must join directives with \"; \" and sources with single blanks");
}

void check_endpoint(const Source& src, const std::string& url) {
    static const char* suffix = "/{{target}}/{{arch}}/{{current_version}}";
    const bool https = matches(url, R"(https://[A-Za-z0-9.-]+(:[0-9]{1,5})?/\S*)");
    // Plain HTTP only to this machine (test builds with a loopback update server).
    const bool loopback = matches(url, R"(http://(localhost|127\.0\.0\.1|\[::1\])(:[0-9]{1,5})?/\S*)");
    const std::string_view u(url);
    if ((!https && !loopback) || u.size() < std::string_view(suffix).size() ||
        u.substr(u.size() - std::string_view(suffix).size()) != suffix)
        src.fail("updater.endpoints: '" + url + "' is not an https address ending in " + suffix);
}

// The base64 text of a two-line minisign public-key file.
void check_pubkey(const Source& src, const std::string& pubkey) {
    std::string file;
    try {
        const auto bytes = base64_decode(pubkey);
        file.assign(bytes.begin(), bytes.end());
    } catch (const Failure&) {
        src.fail("updater.pubkey '" + pubkey + "' is not standard base64");
    }
    const std::size_t nl = file.find('\n');
    std::string key_line = nl == std::string::npos ? "" : file.substr(nl + 1);
    while (!key_line.empty() && (key_line.back() == '\n' || key_line.back() == '\r')) key_line.pop_back();
    bool ok = file.rfind("untrusted comment:", 0) == 0 && !key_line.empty();
    if (ok) {
        try {
            const auto key = base64_decode(key_line);
            ok = key.size() == 42 && key[0] == 'E' && key[1] == 'd';
        } catch (const Failure&) {
            ok = false;
        }
    }
    if (!ok) src.fail("updater.pubkey '" + pubkey + "' is not the base64 text of a minisign public-key file");
}

// The ico must carry every size Windows asks for, at 32 bits per pixel.
void check_ico(const Source& src, const std::string& path, const std::string& bytes) {
    auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) |
                                     (static_cast<unsigned char>(bytes[at + 1]) << 8));
    };
    if (bytes.size() < 6 || u16(0) != 0 || u16(2) != 1) src.fail("build.icons: '" + path + "' is not an icon file");
    const unsigned count = u16(4);
    if (bytes.size() < 6 + 16 * static_cast<std::size_t>(count)) src.fail("build.icons: '" + path + "' is cut short");
    std::set<unsigned> sizes;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t at = 6 + 16 * i;
        const unsigned w = static_cast<unsigned char>(bytes[at]);
        if (u16(at + 6) == 32) sizes.insert(w == 0 ? 256 : w);
    }
    for (unsigned want : {16u, 24u, 32u, 48u, 64u, 256u})
        if (!sizes.count(want))
            src.fail("build.icons: '" + path + "' has no " + std::to_string(want) + " px image at 32 bits per pixel");
}

AppConfig read_app(const ConfigOptions& options) {
    const Source src(options.config_dir / "app.json", "app.json");
    const Json& j = src.root();
    AppConfig c;
    c.product_name = src.text(j, "product_name");
    c.version = src.text(j, "version");
    check_version(src, c.version);
    c.identifier = src.text(j, "identifier");
    if (!matches(c.identifier, R"([a-z][a-z0-9-]*(\.[a-z][a-z0-9-]*)+)"))
        src.fail("identifier '" + c.identifier + "' is not a reverse-domain identifier");
    c.authors = src.texts(j, "authors");
    c.description = src.text(j, "description");
    c.program_name = src.text(j, "program_name");
    if (!matches(c.program_name, "[a-z0-9_-]+"))
        src.fail("program_name '" + c.program_name + "' is not a program name");

    const Json& windows = src.member(j, "windows", "");
    if (!windows.is_array() || windows.empty()) src.fail("windows: at least one window is needed");
    for (const Json& w : windows) {
        Window win;
        win.label = src.text(w, "label", "windows.");
        if (!matches(win.label, "[A-Za-z0-9_-]+")) src.fail("windows.label '" + win.label + "' is not a window label");
        for (const Window& other : c.windows)
            if (other.label == win.label) src.fail("windows.label '" + win.label + "' appears twice");
        const std::string at = "windows[" + win.label + "].";
        win.url = src.text(w, "url", at);
        win.title = src.text(w, "title", at);
        win.width = src.number(w, "width", at);
        win.height = src.number(w, "height", at);
        win.min_width = src.number(w, "min_width", at);
        win.min_height = src.number(w, "min_height", at);
        if (win.min_width > win.width || win.min_height > win.height)
            src.fail(at + "min_width/min_height: larger than the window's size");
        win.maximized = src.flag(w, "maximized", at);
        win.visible = src.flag(w, "visible", at);
        win.focused = src.flag(w, "focused", at);
        c.windows.push_back(win);
    }

    const Json& build = src.member(j, "build", "");
    c.dev_url = src.text(build, "dev_url", "build.");
    c.dev_origin = dev_origin_of(src, c.dev_url);
    c.web_dir = src.text(build, "web_dir", "build.");
    c.icons = src.texts(build, "icons", "build.");
    const std::string window_icon = src.text(build, "window_icon", "build.");
    bool window_icon_found = false;
    for (const std::string& icon : c.icons) {
        if (icon.find("..") != std::string::npos || icon.front() == '/')
            src.fail("build.icons: '" + icon + "' must be a path inside the source tree");
        std::string bytes;
        try {
            bytes = read_file(options.source_root / icon);
        } catch (const Failure&) {
            src.fail("build.icons: '" + icon + "' cannot be read");
        }
        const bool png = icon.size() > 4 && icon.substr(icon.size() - 4) == ".png";
        if (png) {
            if (bytes.rfind("\x89PNG\r\n\x1a\n", 0) != 0) src.fail("build.icons: '" + icon + "' is not a PNG image");
            if (icon == window_icon) {
                c.window_icon = c.pngs.size();
                window_icon_found = true;
            }
            c.pngs.push_back(IconFile{icon, std::move(bytes)});
        } else if (icon.size() > 4 && icon.substr(icon.size() - 4) == ".ico") {
            check_ico(src, icon, bytes);
        }
    }
    if (!window_icon_found) src.fail("build.window_icon: '" + window_icon + "' is not one of the PNG bundle icons");

    const Json& security = src.member(j, "security", "");
    c.csp = src.text(security, "csp", "security.");
    check_csp(src, c.csp);
    if (!src.flag(security, "extend_page_policy", "security."))
        src.fail("security.extend_page_policy: must be true; script hashes are how the page's scripts run");
    c.global_bridge = src.flag(j, "global_bridge");

    const Json& updater = src.member(j, "updater", "");
    std::vector<std::string> keys;
    if (updater.is_object())
        for (auto it = updater.begin(); it != updater.end(); ++it) keys.push_back(it.key());
    if (keys != std::vector<std::string>{"endpoints", "pubkey", "windows"})
        src.fail("updater: members must be exactly endpoints, pubkey, windows in this order");
    c.endpoints = src.texts(updater, "endpoints", "updater.", true);
    if (!options.endpoint.empty()) c.endpoints = {options.endpoint};
    for (const std::string& e : c.endpoints) check_endpoint(src, e);
    c.pubkey = src.text(updater, "pubkey", "updater.");
    if (!options.pubkey_file.empty()) {
        std::string file;
        try {
            file = read_file(options.pubkey_file);
        } catch (const Failure&) {
            throw Failure(options.pubkey_file.string() + ": cannot read the public-key file");
        }
        // A minisign .pub file as written, or its base64 text as app.json holds it.
        if (file.rfind("untrusted comment:", 0) == 0) {
            c.pubkey = base64(file);
        } else {
            while (!file.empty() && std::isspace(static_cast<unsigned char>(file.back()))) file.pop_back();
            c.pubkey = file;
        }
    }
    check_pubkey(src, c.pubkey);
    c.install_mode = src.text(src.member(updater, "windows", "updater."), "installMode", "updater.windows.");
    if (c.install_mode != "passive" && c.install_mode != "basicUi" && c.install_mode != "quiet")
        src.fail("updater.windows.installMode '" + c.install_mode + "' is not passive, basicUi or quiet");
    return c;
}

// ---- permissions ----

struct Entry {
    std::vector<std::string> allow, deny;
};

struct ManifestData {
    std::string name;
    std::map<std::string, Entry> entries;                  // in identifier order
    std::map<std::string, std::vector<std::string>> sets;  // in identifier order
};

const char* command_pattern = "[a-z][a-z0-9_]*";

// The application's own manifest: one allow and one deny entry per native command.
ManifestData read_commands(const ConfigOptions& options) {
    const Source src(options.config_dir / "permissions" / "commands.json", "permissions/commands.json");
    ManifestData m{"app", {}, {}};
    for (const std::string& name : src.texts(src.root(), "commands")) {
        if (!matches(name, command_pattern)) src.fail("commands: '" + name + "' is not a command name");
        std::string id = name;
        std::replace(id.begin(), id.end(), '_', '-');
        if (m.entries.count("allow-" + id)) src.fail("commands: '" + name + "' appears twice");
        m.entries["allow-" + id] = Entry{{name}, {}};
        m.entries["deny-" + id] = Entry{{}, {name}};
    }
    return m;
}

ManifestData read_manifest(const ConfigOptions& options, const std::string& file) {
    const std::string name = "permissions/" + file;
    const Source src(options.config_dir / "permissions" / file, name);
    ManifestData m{src.text(src.root(), "name"), {}, {}};
    if (!matches(m.name, "[a-z][a-z0-9-]*") || m.name == "app")
        src.fail("name '" + m.name + "' is not a manifest name");
    const Json& entries = src.member(src.root(), "entries", "");
    if (!entries.is_array()) src.fail("entries: not a list");
    for (const Json& e : entries) {
        const std::string id = src.text(e, "identifier", "entries.");
        Entry entry{src.texts(e, "allow", "entries[" + id + "].", true),
                    src.texts(e, "deny", "entries[" + id + "].", true)};
        for (const auto* list : {&entry.allow, &entry.deny})
            for (const std::string& c : *list)
                if (!matches(c, command_pattern)) src.fail("entries[" + id + "]: '" + c + "' is not a command name");
        if (!m.entries.emplace(id, entry).second) src.fail("entries: '" + id + "' appears twice");
    }
    const Json& sets = src.member(src.root(), "sets", "");
    if (!sets.is_array()) src.fail("sets: not a list");
    for (const Json& s : sets) {
        const std::string id = src.text(s, "identifier", "sets.");
        if (m.entries.count(id) || m.sets.count(id)) src.fail("sets: '" + id + "' appears twice");
        m.sets[id] = src.texts(s, "members", "sets[" + id + "].");
    }
    for (const auto& [id, members] : m.sets)
        for (const std::string& member : members)
            if (!m.entries.count(member) && !m.sets.count(member))
                src.fail("sets[" + id + "]: member '" + member + "' is not in this manifest");
    // No set may contain itself, however deep.
    std::function<void(const std::string&, std::vector<std::string>&)> visit = [&](const std::string& id,
                                                                                   std::vector<std::string>& path) {
        if (std::find(path.begin(), path.end(), id) != path.end())
            src.fail("sets[" + id + "]: the set contains itself");
        path.push_back(id);
        for (const std::string& member : m.sets.at(id))
            if (m.sets.count(member)) visit(member, path);
        path.pop_back();
    };
    for (const auto& [id, members] : m.sets) {
        std::vector<std::string> path;
        visit(id, path);
    }
    return m;
}

struct GrantData {
    std::string identifier;
    std::vector<std::string> windows;
    std::string origin;
    std::vector<std::string> permissions, deny;
};

GrantData read_grant(const ConfigOptions& options, const AppConfig& app) {
    const Source src(options.config_dir / "permissions" / "grant.json", "permissions/grant.json");
    const Json& j = src.root();
    GrantData g{src.text(j, "identifier"), src.texts(j, "windows"), src.text(j, "origin"), src.texts(j, "permissions"),
                src.texts(j, "deny", "", true)};
    if (g.origin != "local" && g.origin != "remote") src.fail("origin '" + g.origin + "' is not local or remote");
    for (const std::string& pattern : g.windows) {
        const bool known = std::any_of(app.windows.begin(), app.windows.end(), [&](const Window& w) {
            // Same rule as the runtime's window_pattern_matches: '*' and '?' wildcards.
            std::string re;
            for (char ch : pattern) {
                if (ch == '*')
                    re += ".*";
                else if (ch == '?')
                    re += '.';
                else if (std::isalnum(static_cast<unsigned char>(ch)))
                    re += ch;
                else
                    re += std::string("\\") + ch;
            }
            return std::regex_match(w.label, std::regex(re));
        });
        if (!known) src.fail("windows: '" + pattern + "' names no configured window");
    }
    return g;
}

// Expands a permission identifier ("allow-app-exit", "shell:default") into its entries.
void expand(const std::vector<ManifestData>& manifests, const std::string& id, const Source& src,
            std::vector<const Entry*>& out) {
    const std::size_t colon = id.find(':');
    const std::string manifest = colon == std::string::npos ? "app" : id.substr(0, colon);
    const std::string local = colon == std::string::npos ? id : id.substr(colon + 1);
    const auto m =
        std::find_if(manifests.begin(), manifests.end(), [&](const ManifestData& d) { return d.name == manifest; });
    if (m == manifests.end()) src.fail("permission '" + id + "' names no known manifest");
    std::vector<std::string> stack;
    std::function<void(const std::string&)> walk = [&](const std::string& name) {
        if (const auto e = m->entries.find(name); e != m->entries.end()) {
            out.push_back(&e->second);
            return;
        }
        const auto s = m->sets.find(name);
        if (s == m->sets.end()) src.fail("permission '" + id + "' is not in any manifest");
        if (std::find(stack.begin(), stack.end(), name) != stack.end())
            src.fail("permission '" + id + "': set '" + name + "' contains itself");
        stack.push_back(name);
        for (const std::string& member : s->second) walk(member);
        stack.pop_back();
    };
    walk(local);
}

// ---- output ----

class Emitter {
public:
    std::string out;

    // A constexpr array of string_views, or an empty span; returns the expression to use.
    std::string views(const std::vector<std::string>& values) {
        if (values.empty()) return "std::span<const std::string_view>{}";
        const std::string name = "v_" + std::to_string(counter_++);
        out += "constexpr std::string_view " + name + "[] = {";
        for (const std::string& v : values) out += cpp_literal(v) + "sv, ";
        out += "};\n";
        return name;
    }
    std::string fresh(const std::string& stem) { return stem + "_" + std::to_string(counter_++); }

private:
    int counter_ = 0;
};

std::string lit(const std::string& s) {
    return cpp_literal(s);
}

std::string string_list(const std::vector<std::string>& values) {
    std::string out = "{";
    for (const std::string& v : values) out += lit(v) + ", ";
    return out + "}";
}

}  // namespace

std::string generate_config(const ConfigOptions& options) {
    if (!matches(options.embedded_origin, R"([a-z][a-z0-9+.-]*://[A-Za-z0-9.-]+(:[0-9]+)?)"))
        throw Failure("embedded origin '" + options.embedded_origin + "' is not scheme://host[:port]");
    const AppConfig app = read_app(options);
    std::vector<ManifestData> manifests{read_commands(options), read_manifest(options, "shell.json"),
                                        read_manifest(options, "updater.json")};
    for (std::size_t i = 0; i < manifests.size(); ++i)
        for (std::size_t k = 0; k < i; ++k)
            if (manifests[i].name == manifests[k].name)
                throw Failure("permissions: manifest '" + manifests[i].name + "' twice");
    const GrantData grant = read_grant(options, app);
    const Source grant_src(options.config_dir / "permissions" / "grant.json", "permissions/grant.json");

    std::set<std::string> allowed, denied;
    for (const std::string& id : grant.permissions) {
        std::vector<const Entry*> entries;
        expand(manifests, id, grant_src, entries);
        for (const Entry* e : entries) {
            allowed.insert(e->allow.begin(), e->allow.end());
            denied.insert(e->deny.begin(), e->deny.end());
        }
    }
    for (const std::string& id : grant.deny) {
        std::vector<const Entry*> entries;
        expand(manifests, id, grant_src, entries);
        for (const Entry* e : entries) denied.insert(e->allow.begin(), e->allow.end());
    }

    Emitter e;
    e.out += "// Generated from config/ by qv_package_gen. Do not edit.\n";
    e.out += "#include \"package/generated.h\"\n\nnamespace package::gen {\nnamespace {\n\n";
    e.out += "using namespace std::string_view_literals;\n\n";

    // Manifests.
    std::vector<std::string> manifest_rows;
    for (const ManifestData& m : manifests) {
        std::vector<std::string> entry_rows, set_rows;
        for (const auto& [id, entry] : m.entries)
            entry_rows.push_back("{" + lit(id) + "sv, " + e.views(entry.allow) + ", " + e.views(entry.deny) + "}");
        for (const auto& [id, members] : m.sets) set_rows.push_back("{" + lit(id) + "sv, " + e.views(members) + "}");
        auto table = [&](const std::string& type, const std::vector<std::string>& rows) -> std::string {
            if (rows.empty()) return "std::span<const " + type + ">{}";
            const std::string name = e.fresh("t");
            e.out += "constexpr " + type + " " + name + "[] = {\n";
            for (const std::string& r : rows) e.out += "    " + r + ",\n";
            e.out += "};\n";
            return name;
        };
        const std::string entries = table("PermissionEntry", entry_rows);
        const std::string sets = table("PermissionSet", set_rows);
        manifest_rows.push_back("{" + lit(m.name) + "sv, " + entries + ", " + sets + "}");
    }
    e.out += "\nconstexpr Manifest manifests[] = {\n";
    for (const std::string& r : manifest_rows) e.out += "    " + r + ",\n";
    e.out += "};\n\n";

    // The grant and its resolved tables: one rule per command.
    const std::string origin = grant.origin == "local" ? "OriginKind::local" : "OriginKind::remote";
    const std::string windows = e.views(grant.windows);
    e.out += "constexpr CommandRule grant_rules[] = {{" + origin + ", " + windows + "}};\n\n";
    auto resolved = [&](const std::set<std::string>& commands) -> std::string {
        if (commands.empty()) return "std::span<const ResolvedCommand>{}";
        const std::string name = e.fresh("resolved");
        e.out += "constexpr ResolvedCommand " + name + "[] = {\n";
        for (const std::string& c : commands) e.out += "    {" + lit(c) + "sv, grant_rules},\n";
        e.out += "};\n\n";
        return name;
    };
    const std::string allowed_table = resolved(allowed);
    const std::string denied_table = resolved(denied);
    const std::string grant_permissions = e.views(grant.permissions);
    const std::string grant_deny = e.views(grant.deny);
    e.out += "constexpr PermissionTables tables{manifests, " + allowed_table + ", " + denied_table + "};\n";
    e.out += "constexpr Grant grant{" + lit(grant.identifier) + "sv, " + windows + ", " + origin + ", " +
             grant_permissions + ", " + grant_deny + "};\n\n";

    // Icons.
    std::vector<std::string> icon_rows;
    for (const IconFile& icon : app.pngs) {
        const std::string name = e.fresh("icon");
        e.out += "// " + icon.path + "\nconstexpr std::uint8_t " + name + "[] = {";
        for (std::size_t i = 0; i < icon.bytes.size(); ++i)
            e.out += (i % 24 == 0 ? "\n    " : "") + std::to_string(static_cast<unsigned char>(icon.bytes[i])) + ",";
        e.out += "\n};\n\n";
        icon_rows.push_back("{" + lit(icon.path) + "sv, " + name + "}");
    }
    e.out += "constexpr Icon icon_list[] = {\n";
    for (const std::string& r : icon_rows) e.out += "    " + r + ",\n";
    e.out += "};\n\n}  // namespace\n\n";

    // The record.
    std::string& o = e.out;
    o += "Config config() {\n    Config c;\n";
    o += "    c.product_name = " + lit(app.product_name) + ";\n";
    o += "    c.version = " + lit(app.version) + ";\n";
    o += "    c.identifier = " + lit(app.identifier) + ";\n";
    for (const Window& w : app.windows) {
        o += "    c.windows.push_back(WindowConfig{" + lit(w.label) + ", " + lit(w.url) + ", " + lit(w.title) + ", " +
             std::to_string(w.width) + ", " + std::to_string(w.height) + ", " + std::to_string(w.min_width) + ", " +
             std::to_string(w.min_height) + ", " + (w.maximized ? "true" : "false") + ", " +
             (w.visible ? "true" : "false") + ", " + (w.focused ? "true" : "false") + "});\n";
    }
    o += "    c.csp = " + lit(app.csp) + ";\n";
    o += std::string("    c.with_global_bridge = ") + (app.global_bridge ? "true" : "false") + ";\n";
    o += "    c.updater.endpoints = " + string_list(app.endpoints) + ";\n";
    o += "    c.updater.pubkey = " + lit(app.pubkey) + ";\n";
    o += "    c.updater.windows_install_mode = " + lit(app.install_mode) + ";\n";
    o += "    c.authors = " + string_list(app.authors) + ";\n";
    o += "    c.description = " + lit(app.description) + ";\n";
    o += "    c.program_name = " + lit(app.program_name) + ";\n";
    o += "    c.build.dev_url = " + lit(app.dev_url) + ";\n";
    o += "    c.build.dev_origin = " + lit(app.dev_origin) + ";\n";
    o += std::string("    c.build.dev_build = ") + (options.dev_build ? "true" : "false") + ";\n";
    o += "    c.build.web_dir = " + lit(app.web_dir) + ";\n";
    o += "    c.build.icons = " + string_list(app.icons) + ";\n";
    o += "    return c;\n}\n\n";
    o += "std::string_view embedded_origin() { return " + lit(options.embedded_origin) + "sv; }\n";
    o += "std::span<const Icon> icons() { return icon_list; }\n";
    o += "std::size_t default_icon_index() { return " + std::to_string(app.window_icon) + "; }\n";
    o += "const PermissionTables& permission_tables() { return tables; }\n";
    o += "const Grant& command_grant() { return grant; }\n\n}  // namespace package::gen\n";
    return o;
}

}  // namespace package_gen
