/*
 * Puts together command lines for the system's tools and picks the encoding their output is read
 * in, using the quoting, path and UTF-8 helpers of the neighbouring files.
 */
#include "platform/windows_command_line.h"

#include "platform/utf16.h"
#include "platform/windows_text.h"

namespace platform::windows {

std::string tool_command_line(std::string_view program, const std::vector<std::string>& arguments) {
    std::string line = "\"";
    line.append(program).append("\"");
    // Through quote_argument an empty argument still arrives, as a pair of quotes, instead of
    // vanishing between two blanks.
    for (const std::string& argument : arguments) line.append(" ").append(quote_argument(argument));
    return line;
}

std::string msiexec_command_line(std::string_view system_folder, std::string_view package) {
    // The package path is quoted whatever it holds, as the installer expects it.
    return "\"" + join_path(system_folder, "msiexec.exe") + "\" /i \"" + std::string(package) + "\" /passive";
}

ToolOutputEncoding tool_output_encoding(std::string_view bytes) {
    return is_valid_utf8(bytes) ? ToolOutputEncoding::utf8 : ToolOutputEncoding::oem_code_page;
}

}  // namespace platform::windows
