// The context record and the command permission check.

#include "package/package.h"

#include <algorithm>

#include "package/generated.h"

namespace package {

// The configuration is filled first because the package info is copied out of it. The icon list
// must be non-empty and the default index within it, as the lookup is not range-checked.
AppContext app_context() {
    AppContext ctx;
    ctx.config = gen::config();
    ctx.package_info = PackageInfo{ctx.config.product_name, ctx.config.version};
    const auto icons = gen::icons();
    ctx.icons.assign(icons.begin(), icons.end());
    ctx.default_window_icon_png = icons[gen::default_icon_index()].png;
    ctx.assets = assets();
    ctx.command_grant = gen::command_grant();
    return ctx;
}

std::string_view embedded_origin() {
    return gen::embedded_origin();
}

const PermissionTables& permission_tables() {
    return gen::permission_tables();
}

const Grant& command_grant() {
    return gen::command_grant();
}

bool window_pattern_matches(std::string_view pattern, std::string_view label) {
    // Iterative glob match: '*' any run, '?' any one character, everything else literal.
    std::size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
    while (l < label.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
            ++p;
            ++l;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = l;
        } else if (star != std::string_view::npos) {
            // On a mismatch, the latest star takes one more character and matching resumes just
            // after it. For "a*c" against "abcc", the star first takes nothing, then "b", then
            // "bc", and the last "c" matches. Earlier stars need no retry, so one saved position
            // is enough.
            p = star + 1;
            l = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The label is used up here, so the match holds only if nothing but stars was left in the
    // pattern.
    return p == pattern.size();
}

OriginKind classify_origin(std::string_view origin) {
    if (origin == embedded_origin()) return OriginKind::local;
    static const Config config = gen::config();
    // Origins are compared as exact text, so another port or a trailing slash makes the origin
    // remote. Without dev_build, the configured dev origin has no effect.
    if (config.build.dev_build && origin == config.build.dev_origin) return OriginKind::local;
    return OriginKind::remote;
}

namespace {

const ResolvedCommand* find_row(std::span<const ResolvedCommand> table, std::string_view name) {
    // The binary search needs rows in command-name order; a row out of place could be missed,
    // which for the denied table would mean a denial that is not applied.
    const auto it = std::lower_bound(table.begin(), table.end(), name,
                                     [](const ResolvedCommand& row, std::string_view n) { return row.command < n; });
    return it != table.end() && it->command == name ? &*it : nullptr;
}

bool any_rule_matches(const ResolvedCommand* row, std::string_view window_label, OriginKind origin) {
    if (!row) return false;
    return std::any_of(row->rules.begin(), row->rules.end(), [&](const CommandRule& rule) {
        // One rule must match on both counts, origin and window; an origin from one rule does not
        // combine with a window from another. A rule with no window patterns matches nothing.
        return rule.origin == origin && std::any_of(rule.windows.begin(), rule.windows.end(), [&](std::string_view w) {
                   return window_pattern_matches(w, window_label);
               });
    });
}

}  // namespace

std::string shown_name(std::string_view name) {
    // A name longer than any command is cut (never inside a UTF-8 sequence) and marked so.
    std::string_view head = name;
    if (head.size() > shown_name_limit) {
        head = head.substr(0, shown_name_limit);
        // Looks at the first byte cut off: while it is a UTF-8 continuation byte, the cut lies
        // inside a character and moves back. If a three-byte character starts at byte 63, the cut
        // moves from 64 to 63 and the whole character is left out.
        while (!head.empty() && (static_cast<unsigned char>(name[head.size()]) & 0xc0) == 0x80)
            head.remove_suffix(1);
    }
    std::string out;
    out.reserve(head.size() + 40);
    for (const char c : head) {
        // Plain char may be signed, which would make UTF-8 bytes from 0x80 up negative and send
        // them to the escape branch.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            constexpr std::string_view hex = "0123456789abcdef";
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        }
    }
    // Gives the length of the raw name, before escaping, so it can differ from the length of the
    // text shown.
    if (head.size() < name.size()) out += "... (cut, " + std::to_string(name.size()) + " bytes in all)";
    return out;
}

std::optional<std::string> check_command(std::string_view name, std::string_view window_label, OriginKind origin) {
    const PermissionTables& tables = permission_tables();
    // A matching denial wins over any allowance. A command without a row in the allowed table is
    // refused too, with the same text, so the caller cannot tell the cases apart.
    const bool denied = any_rule_matches(find_row(tables.denied, name), window_label, origin);
    if (!denied && any_rule_matches(find_row(tables.allowed, name), window_label, origin)) return std::nullopt;
    std::string text = "Command ";
    text += shown_name(name);
    text += " not allowed by ACL";
    return text;
}

}  // namespace package
