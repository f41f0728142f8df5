/*
 * Pins down the pure text functions of the platform layer, which take strings and give strings, so
 * the Windows rules can be checked without the registry or a process. Each test walks a table of
 * inputs and expected results, with nullopt where no install folder can be read. The inputs
 * include damaged bytes and odd spacing, since this text comes from tools and files outside the
 * program.
 */
#include <gtest/gtest.h>

#include "platform/local_server.h"
#include "platform/outside_text.h"
#include "platform/windows_text.h"

namespace {

TEST(Utf8Lossy, ReplacesEachMaximalInvalidPart) {
    // Some literals are split because a following b or A would be read as part of the hex escape.
    // Each replacement is the three bytes EF BF BD, U+FFFD.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain ascii", "plain ascii"},
        {"caf\xC3\xA9 \xE2\x96\xB8 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x96\xB8 \xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xE2\x96", "\xEF\xBF\xBD"},  // cut sequence: one replacement
        {"\xE2\x96"
         "A",
         "\xEF\xBF\xBD"
         "A"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong lead, lone continuation
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {std::string("nul\0in", 6), std::string("nul\0in", 6)},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(platform::decode_utf8_lossy(in), out) << in;
}

TEST(RegQueryOutput, ReadsTheInstallFolder) {
    using platform::windows::parse_reg_query_output;
    const std::string key = "\r\nHKEY_LOCAL_MACHINE\\Software\\Orvisk\\QuillmereServer\r\n";
    // Only a REG_SZ value with text after it counts; an expandable path is refused, not expanded.
    // The lone byte E9 is not valid UTF-8 and comes out as U+FFFD.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"    InstallDir    REG_SZ    D:\\Shop Server", "D:\\Shop Server"},
        {key + "    InstallDir    REG_SZ    D:\\Shop Server\r\n\r\n", "D:\\Shop Server"},
        {key + "    InstallDir    REG_EXPAND_SZ    %ProgramFiles%\\Shop\r\n", std::nullopt},
        {key + "    Version    REG_SZ    1.0\r\n", std::nullopt},
        {key + "    InstallDir    REG_SZ    \r\n", std::nullopt},
        {"InstallDir REG_SZ C:\\A REG_SZ C:\\B\n", "C:\\A"},
        // Only the first line naming InstallDir counts.
        {"    InstallDir    REG_DWORD    0x1\n    InstallDir    REG_SZ    C:\\B\n", std::nullopt},
        {"    InstallDir    REG_SZ    C:\\Caf\xE9\r\n", "C:\\Caf\xEF\xBF\xBD"},
        {"ERROR: The system was unable to find the specified registry key or value.\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [output, folder] : cases) EXPECT_EQ(parse_reg_query_output(output), folder) << output;
}

TEST(WindowsCommandLine, QuotesByTheRuntimeRules) {
    using platform::windows::quote_argument;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\Shop\\server.cmd", "C:\\Shop\\server.cmd"},
        {"D:\\Shop Server\\server.cmd", "\"D:\\Shop Server\\server.cmd\""},
        {"", "\"\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b", "a\\\\\\\"b"},
        {"D:\\Shop Server\\", "\"D:\\Shop Server\\\\\""},
        {"D:\\Shop\\", "D:\\Shop\\"},
    };
    for (const auto& [arg, quoted] : cases) EXPECT_EQ(quote_argument(arg), quoted) << arg;

    EXPECT_EQ(platform::windows::script_command_line("C:\\Windows", "D:\\Shop Server\\server.cmd"),
              "\"C:\\Windows\\System32\\cmd.exe\" /C \"D:\\Shop Server\\server.cmd\"");
    // An empty Windows folder falls back to C:\Windows, and a trailing backslash is not doubled.
    EXPECT_EQ(platform::windows::system_tool_path("", "sc.exe"), "C:\\Windows\\System32\\sc.exe");
    EXPECT_EQ(platform::windows::system_tool_path("D:\\WINNT\\", "reg.exe"), "D:\\WINNT\\System32\\reg.exe");
}

TEST(InstallDirConf, ReadsTheFirstInstallDirLine) {
    // In the second case the line with spaces around the name is passed over, so /srv/b wins.
    // Blanks and a carriage return around the value are trimmed.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"InstallDir=/srv/shop server\n", "/srv/shop server"},
        {"# where the server lives\nPort=786\n  InstallDir = /srv/a  \r\nInstallDir=/srv/b\n", "/srv/b"},
        {"Port=786\nInstallDir=  /srv/a  \r\nInstallDir=/srv/b\n", "/srv/a"},
        {"InstallDir=\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, folder] : cases) EXPECT_EQ(platform::parse_install_dir_conf(text), folder) << text;
}

}  // namespace
