#pragma once
// Origins of pages and navigations, compared by scheme, host and port (never by a
// text prefix). The permission check and the navigation guard are built on these.

#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct Origin {
    std::string scheme;  // lower case
    std::string host;    // lower case
    int port = -1;       // -1 when the address names none (the scheme's default)

    bool operator==(const Origin&) const = default;
};

// The origin of an absolute address, decided by its scheme and authority alone;
// nothing for addresses without a host (about:, data:, file: without host, text
// that does not parse).
std::optional<Origin> parse_origin(std::string_view uri);

// True when `uri` belongs to the origin `trusted` ("quillmere://app").
bool same_origin(std::string_view uri, std::string_view trusted);

// Navigation guard of every frame: only the trusted origin, about:blank, about:srcdoc
// and blob: addresses made by the trusted origin.
bool navigation_allowed(std::string_view uri, std::string_view trusted);

// New-window requests for these schemes go to the system browser.
bool opens_externally(std::string_view uri);

}  // namespace shell
