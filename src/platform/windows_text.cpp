/*
 * Reads the install folder out of registry tool output and builds quoted command lines and tool
 * paths, all on strings without a system call. The path functions build on join_path, and the
 * script's command line combines a tool path with quote_argument.
 */
#include "platform/windows_text.h"

#include "platform/outside_text.h"

namespace platform::windows {

std::optional<std::string> parse_reg_query_output(std::string_view output) {
    const std::string text = decode_utf8_lossy(output);
    // The line and value views below point into text, so the result is copied into a string before
    // returning.
    std::string_view rest = text;
    while (true) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find(registry_value) != std::string_view::npos) {
            constexpr std::string_view type = "REG_SZ";
            const std::size_t start = line.find(type);
            // The first line naming the value decides; later lines are not looked at.
            if (start == std::string_view::npos) return std::nullopt;
            std::string_view value = line.substr(start + type.size());
            // Without a second REG_SZ, find gives npos and substr keeps the whole rest.
            // "InstallDir    REG_SZ    C:\Shop" yields C:\Shop.
            value = trim_blanks(value.substr(0, value.find(type)));
            if (value.empty()) return std::nullopt;
            return std::string(value);
        }
        // Tested after the line is examined, so a last line without a line break still counts.
        if (end == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(end + 1);
    }
}

std::string quote_argument(std::string_view argument) {
    const bool quote = argument.empty() || argument.find_first_of(" \t") != std::string_view::npos;
    std::string out;
    if (quote) out.push_back('"');
    // Backslashes are held back until the next character shows whether they need doubling.
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // One backslash before a quote becomes 1 * 2 + 1 = 3, then the quote: two stand for the
        // backslash, the third escapes the quote. Before other characters the count stays as it
        // was.
        if (c == '"') backslashes = backslashes * 2 + 1;  // escape them and the quote
        out.append(backslashes, '\\');
        backslashes = 0;
        out.push_back(c);
    }
    // Backslashes before the closing quote would escape it: double them.
    out.append(quote ? backslashes * 2 : backslashes, '\\');
    if (quote) out.push_back('"');
    return out;
}

std::string join_path(std::string_view folder, std::string_view name) {
    std::string out(folder);
    // An empty folder gives the bare name, not a path starting at the root of the drive.
    if (!out.empty() && out.back() != '\\' && out.back() != '/') out.push_back('\\');
    out.append(name);
    return out;
}

std::string system_tool_path(std::string_view system_root, std::string_view tool) {
    std::string_view root = system_root.empty() ? default_system_root : system_root;
    // C:\Windows and cmd.exe give C:\Windows\System32\cmd.exe.
    return join_path(join_path(root, "System32"), tool);
}

std::string script_command_line(std::string_view system_root, std::string_view script_path) {
    // A program path holds no quotes on Windows: it is always quoted, never escaped.
    return "\"" + system_tool_path(system_root, "cmd.exe") + "\" /C " + quote_argument(script_path);
}

}  // namespace platform::windows
