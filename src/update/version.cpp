/*
 * Parses version text strictly and orders the results. Parsing peels off the build part, then the
 * pre-release, and requires exactly three numbers in what is left. Comparison relies on the
 * refusal of leading zeros made there, because it ranks numeric identifiers by length before
 * content.
 */
#include "update/version.h"

#include <charconv>

namespace update {

namespace {

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Accepts "0" but not "01" or an empty string. A number too large for unsigned long long is
// refused, not wrapped.
bool parse_number(std::string_view s, unsigned long long& out) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

bool valid_identifier(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Keeps empty parts, so "1..2" gives three parts, the middle one empty, and the callers' checks
// can refuse it.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return parts;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    // The build part goes first because it may contain '-': in "1.2.3+a-b" that dash must not
    // start a pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto id : split(text.substr(plus + 1), '.'))
            if (!valid_identifier(id)) return std::nullopt;
        text = text.substr(0, plus);
    }
    std::string_view pre;
    // Only the first dash separates, so "1.0.0-rc-1" has the single identifier "rc-1".
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        pre = text.substr(dash + 1);
        text = text.substr(0, dash);
        if (pre.empty()) return std::nullopt;
    }
    auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    Version v;
    if (!parse_number(core[0], v.major) || !parse_number(core[1], v.minor) || !parse_number(core[2], v.patch))
        return std::nullopt;
    if (!pre.empty()) {
        for (auto id : split(pre, '.')) {
            if (!valid_identifier(id)) return std::nullopt;
            if (all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
            v.pre.emplace_back(id);
        }
    }
    return v;
}

int compare_versions(const Version& a, const Version& b) {
    auto cmp = [](unsigned long long x, unsigned long long y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (int c = cmp(a.major, b.major)) return c;
    if (int c = cmp(a.minor, b.minor)) return c;
    if (int c = cmp(a.patch, b.patch)) return c;
    // With equal numbers, a version without a pre-release ranks higher: 1.0.0 comes after
    // 1.0.0-rc.1.
    if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
    for (size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
        const std::string& x = a.pre[i];
        const std::string& y = b.pre[i];
        const bool xn = all_digits(x), yn = all_digits(y);
        if (xn && yn) {
            // Without leading zeros the longer number is the larger: "9" sorts before "10", which
            // plain text order would reverse. No conversion takes place, so long identifiers
            // cannot overflow.
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (int c = x.compare(y)) return c < 0 ? -1 : 1;
        } else if (xn != yn) {
            return xn ? -1 : 1;  // numeric identifiers sort below alphanumeric ones
        } else if (int c = x.compare(y)) {
            return c < 0 ? -1 : 1;
        }
    }
    // When the shared identifiers are equal, the longer list ranks higher: alpha comes before
    // alpha.1.
    return cmp(a.pre.size(), b.pre.size());
}

}  // namespace update
