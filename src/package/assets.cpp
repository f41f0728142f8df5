// The embedded asset table: exact lookup, decompression per call, and the answers the
// shell serves for its own origin.

#include <brotli/decode.h>

#include <algorithm>
#include <array>

#include "package/asset_hash.h"
#include "package/generated.h"
#include "package/package.h"

namespace package {

std::span<const AssetEntry> assets() {
    return gen::asset_table().entries;
}

// Every string hashes to some slot, including paths that are not in the table, so the final
// comparison decides whether the entry is really the one asked for. The emptiness checks come
// first because asset_slot() takes remainders by both span sizes.
const AssetEntry* find_entry(std::string_view path) {
    const gen::AssetTable& t = gen::asset_table();
    if (t.entries.empty() || t.displacements.empty() || t.slots.empty()) return nullptr;
    const std::uint32_t index = t.slots[asset_slot(path, t.displacements, t.slots.size())];
    if (index == empty_slot || index >= t.entries.size()) return nullptr;
    const AssetEntry& entry = t.entries[index];
    return entry.path == path ? &entry : nullptr;
}

std::optional<std::string> find_asset(std::string_view path) {
    const AssetEntry* entry = find_entry(path);
    if (!entry) return std::nullopt;
    std::string out(entry->size, '\0');
    // Goes in as the buffer's capacity and comes back as the number of bytes written, which is why
    // it is compared with the recorded size afterwards.
    std::size_t out_size = out.size();
    const auto result = BrotliDecoderDecompress(entry->compressed.size(),
                                                reinterpret_cast<const std::uint8_t*>(entry->compressed.data()),
                                                &out_size, reinterpret_cast<std::uint8_t*>(out.data()));
    // The generator wrote these bytes; a mismatch means a damaged build, never a file to serve.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != entry->size) return std::nullopt;
    return out;
}

std::vector<std::string_view> page_hashes(std::string_view path) {
    const gen::AssetTable& t = gen::asset_table();
    std::vector<std::string_view> out(t.script_hashes.begin(), t.script_hashes.end());
    // The binary search relies on pages being in path order. A path without a row of its own gets
    // just the hashes shared by all pages.
    const auto it = std::lower_bound(t.pages.begin(), t.pages.end(), path,
                                     [](const gen::PageHashes& p, std::string_view k) { return p.page < k; });
    if (it != t.pages.end() && it->page == path) out.insert(out.end(), it->hashes.begin(), it->hashes.end());
    return out;
}

std::string page_policy(std::string_view path) {
    // Copied from the configuration on the first call and reused. The page's hashes are appended
    // to a fresh copy each time, so one page's hashes do not leak into another's policy.
    static const std::string configured = gen::config().csp;
    std::string policy = configured;
    if (!policy.empty()) policy += "; ";
    policy += "script-src 'self'";
    for (std::string_view h : page_hashes(path)) {
        policy += ' ';
        policy += h;
    }
    return policy;
}

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Returns -1 for a character that is not a hex digit, which percent_decode() turns into a failure.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Nothing for a malformed escape; the caller then answers with the page.
std::optional<std::string> percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Two characters must follow the percent sign. "%4" has size 2, so 0 + 2 >= 2 fails, while
        // "%41" has size 3 and decodes to 4 * 16 + 1 = 65, the letter A.
        if (i + 2 >= s.size()) return std::nullopt;
        const int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

}  // namespace

std::string_view content_type(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> types{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".css", "text/css"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/vnd.microsoft.icon"},
        {".webmanifest", "application/manifest+json"},
        {".json", "application/json"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    // The first matching suffix wins, but no listed extension is a suffix of another, so the order
    // of the rows does not affect the result.
    for (const auto& [ext, type] : types)
        if (ends_with(path, ext)) return type;
    return "application/octet-stream";
}

Answer answer(std::string_view path) {
    std::string_view trimmed = path;
    // One trailing slash is removed before decoding and one leading slash after it, so an escaped
    // "%2F" at the end stays part of the name while one at the front is dropped.
    if (ends_with(trimmed, "/")) trimmed.remove_suffix(1);
    std::string p = percent_decode(trimmed).value_or(std::string{});
    if (!p.empty() && p.front() == '/') p.erase(0, 1);
    // A malformed escape leaves p empty, which asks for the page like the root does.
    if (p.empty()) p = "index.html";

    // Tried from most to least exact. "/about/" becomes "about" and looks for "/about",
    // "/about.html", "/about/index.html" and finally "/index.html", so an unknown path gets the
    // main page with status 200 rather than a 404.
    const std::array<std::string, 4> candidates{"/" + p, "/" + p + ".html", "/" + p + "/index.html", "/index.html"};
    Answer a;
    for (const std::string& key : candidates) {
        const AssetEntry* entry = find_entry(key);
        if (!entry) continue;
        std::optional<std::string> body = find_asset(key);
        // An entry that exists but does not decompress ends the search with the 500 below; falling
        // through would serve a different page in its place.
        if (!body) break;
        a.status = 200;
        // Type and policy follow the entry found, not the path requested. A request that fell back
        // to "/index.html" therefore gets that page's type and script hashes.
        a.headers.emplace_back("Content-Type", std::string(content_type(entry->path)));
        if (ends_with(entry->path, ".html"))
            a.headers.emplace_back("Content-Security-Policy", page_policy(entry->path));
        a.headers.emplace_back("Access-Control-Allow-Origin", std::string(embedded_origin()));
        a.body = std::move(*body);
        return a;
    }
    // Only a build without /index.html (which the generator refuses) or a damaged entry gets here.
    a.status = 500;
    a.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    a.headers.emplace_back("Access-Control-Allow-Origin", std::string(embedded_origin()));
    a.body = "embedded asset missing";
    return a;
}

}  // namespace package
