#pragma once
// Command lines of the Windows tools the host starts, and how their output is read.
// Pure functions, so they build and test on every system.

#include <string>
#include <string_view>
#include <vector>

namespace platform::windows {

// `"<program>" arg1 arg2 ...`: the program path always in quotes (a Windows path holds
// none), each argument quoted by quote_argument. The application name is passed to
// CreateProcessW as well; the line only carries the arguments to the program.
std::string tool_command_line(std::string_view program, const std::vector<std::string>& arguments);

// The installer start of a verified update package, in passive mode:
// `"<system folder>\msiexec.exe" /i "<package>" /passive`.
std::string msiexec_command_line(std::string_view system_folder, std::string_view package);

// How a tool's captured output is read. Redirected, `reg` writes in the console's
// code page, not UTF-8: valid UTF-8 is read as UTF-8 (every ASCII answer included),
// anything else with the OEM code page.
enum class ToolOutputEncoding { utf8, oem_code_page };
ToolOutputEncoding tool_output_encoding(std::string_view bytes);

}  // namespace platform::windows
