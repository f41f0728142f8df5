#pragma once
// Windows details of the local Shop Server, kept as pure functions and constants so
// they build and test on every system: where the install folder is recorded, how
// `reg query` output is read, and how the start script's command line is written.

#include <optional>
#include <string>
#include <string_view>

namespace platform::windows {

inline constexpr std::string_view registry_key = "HKLM\\Software\\Orvisk\\QuillmereServer";
inline constexpr std::string_view registry_value = "InstallDir";
inline constexpr std::string_view default_install_dir = "C:\\Program Files\\Quillmere Server";
inline constexpr std::string_view script_name = "server.cmd";
inline constexpr std::string_view service_name = "QuillmereServer";
inline constexpr std::string_view default_system_root = "C:\\Windows";
inline constexpr std::string_view timeout_message =
    "The Shop Server did not answer in time. Open Start menu \u25B8 Quillmere Server \u25B8 Repair.";

// The install folder from the captured output of
// `reg query HKLM\Software\Orvisk\QuillmereServer /v InstallDir`: the first line naming
// InstallDir, its text after the first "REG_SZ" (up to a second one), trimmed.
// Nothing when there is no such line, no REG_SZ on it, or the value is empty.
std::optional<std::string> parse_reg_query_output(std::string_view output);

// One argument quoted for a Windows command line (the rules the C runtime uses to
// split it again): quotes when empty or holding a blank; embedded quotes and the
// backslashes before them escaped; trailing backslashes doubled inside quotes.
std::string quote_argument(std::string_view argument);

// Full path of a tool in the system folder, never found through the search order
// (which includes the program's and the current folder). An empty root gives the
// default system root.
std::string system_tool_path(std::string_view system_root, std::string_view tool);

// The command line that runs the start script: `"<root>\System32\cmd.exe" /C <script>`.
std::string script_command_line(std::string_view system_root, std::string_view script_path);

// `folder` joined with `name` by a backslash (none added after a trailing one).
std::string join_path(std::string_view folder, std::string_view name);

}  // namespace platform::windows
