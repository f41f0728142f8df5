#include "shell/origin.h"

#include <glib.h>

#include <memory>

namespace shell {

namespace {

struct UriFree {
    void operator()(GUri* u) const { g_uri_unref(u); }
};

std::string lower(const char* text) {
    std::string s = text ? text : "";
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// "scheme://authority" of an address with an authority: its path, query and fragment
// take no part in the origin, so an escape GLib would refuse there ("/%zz", "/%00")
// cannot turn a request of our own origin into a foreign one. Addresses without an
// authority are kept whole (they have no host either way).
std::string_view scheme_and_authority(std::string_view uri) {
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos || uri.substr(colon + 1, 2) != "//") return uri;
    return uri.substr(0, uri.find_first_of("/?#", colon + 3));
}

}  // namespace

std::optional<Origin> parse_origin(std::string_view uri) {
    const std::string text(scheme_and_authority(uri));
    std::unique_ptr<GUri, UriFree> parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!parsed) return std::nullopt;
    const char* host = g_uri_get_host(parsed.get());
    if (!host || !*host) return std::nullopt;
    return Origin{lower(g_uri_get_scheme(parsed.get())), lower(host), g_uri_get_port(parsed.get())};
}

bool same_origin(std::string_view uri, std::string_view trusted) {
    auto page = parse_origin(uri);
    auto own = parse_origin(trusted);
    return page && own && *page == *own;
}

bool navigation_allowed(std::string_view uri, std::string_view trusted) {
    if (uri == "about:blank" || uri == "about:srcdoc") return true;
    constexpr std::string_view blob = "blob:";
    if (uri.size() > blob.size() && lower(std::string(uri.substr(0, blob.size())).c_str()) == blob)
        return same_origin(uri.substr(blob.size()), trusted);
    return same_origin(uri, trusted);
}

bool opens_externally(std::string_view uri) {
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string scheme = lower(std::string(uri.substr(0, colon)).c_str());
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

}  // namespace shell
