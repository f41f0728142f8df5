// Pure Windows text helpers, built and run on Linux and under wine: UTF-16 both ways,
// command-line quoting (split back by the system's own parser on Windows), the
// installer's command line and the choice of decoder for a tool's output.
#include "platform/windows_text.h"

#include <gtest/gtest.h>

#include "platform/utf16.h"
#include "platform/windows_command_line.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/windows_system.h"
#endif

namespace {

using platform::utf16_to_utf8_lossy;
using platform::utf16_to_utf8_strict;

struct Utf16Case {
    std::u16string in;
    std::optional<std::string> strict;  // nothing: the name is left out
    std::string lossy;
};

TEST(Utf16, StrictLeavesOutLoneSurrogatesLossyReplacesThem) {
    const std::vector<Utf16Case> cases = {
        {u"Receipt", "Receipt", "Receipt"},
        {u"", "", ""},
        {u"Caf\u00e9 \u25B8", "Caf\xC3\xA9 \xE2\x96\xB8", "Caf\xC3\xA9 \xE2\x96\xB8"},
        {u"\U0001F5A8 printer", "\xF0\x9F\x96\xA8 printer", "\xF0\x9F\x96\xA8 printer"},
        {std::u16string(u"a\xD800"
                        u"b"),
         std::nullopt,
         "a\xEF\xBF\xBD"
         "b"},  // lone high
        {std::u16string(u"\xDC00"
                        u"x"),
         std::nullopt, "\xEF\xBF\xBDx"},                                              // lone low
        {std::u16string(u"end\xD83D"), std::nullopt, "end\xEF\xBF\xBD"},              // high at the end
        {std::u16string(u"\xDE00\xD83D"), std::nullopt, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // reversed pair
        {std::u16string(u"nul\0in", 6), std::string("nul\0in", 6), std::string("nul\0in", 6)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16_to_utf8_strict(c.in), c.strict) << c.lossy;
        EXPECT_EQ(utf16_to_utf8_lossy(c.in), c.lossy);
        // Valid text goes back to the same UTF-16.
        if (c.strict) {
            EXPECT_EQ(platform::utf8_to_utf16(*c.strict), c.in) << c.lossy;
        }
    }
    // Invalid UTF-8 reaches the system as U+FFFD, never as a cut string.
    EXPECT_EQ(platform::utf8_to_utf16("a\xFF"
                                      "b"),
              u"a\uFFFDb");
}

TEST(ToolOutput, ValidUtf8IsReadAsUtf8EverythingElseWithTheOemCodePage) {
    using platform::windows::tool_output_encoding;
    using platform::windows::ToolOutputEncoding;
    const std::vector<std::pair<std::string, ToolOutputEncoding>> cases = {
        {"", ToolOutputEncoding::utf8},
        {"    InstallDir    REG_SZ    D:\\Shop Server\r\n", ToolOutputEncoding::utf8},
        {"    InstallDir    REG_SZ    D:\\Pharmacie \xC3\x89t\xC3\xA9\r\n", ToolOutputEncoding::utf8},
        {"    InstallDir    REG_SZ    D:\\Pharmacie \x90t\x82\r\n", ToolOutputEncoding::oem_code_page},  // cp850 É, é
        {"D:\\Caf\xE9", ToolOutputEncoding::oem_code_page},
        {"\xC3", ToolOutputEncoding::oem_code_page},          // cut sequence
        {"\xED\xA0\x80", ToolOutputEncoding::oem_code_page},  // encoded surrogate
        {"\xEF\xBF\xBD", ToolOutputEncoding::utf8},           // U+FFFD itself is valid
    };
    for (const auto& [bytes, encoding] : cases) EXPECT_EQ(tool_output_encoding(bytes), encoding) << bytes;
}

TEST(InstallerCommandLine, IsExact) {
    using platform::windows::msiexec_command_line;
    EXPECT_EQ(msiexec_command_line("C:\\Windows\\system32",
                                   "C:\\Users\\Asha Rao\\AppData\\Local\\Temp\\qv-update-0a1b\\Quillmere-update.msi"),
              "\"C:\\Windows\\system32\\msiexec.exe\" /i \"C:\\Users\\Asha "
              "Rao\\AppData\\Local\\Temp\\qv-update-0a1b\\Quillmere-update.msi\" /passive");
    EXPECT_EQ(msiexec_command_line("C:\\windows\\system32\\", "C:\\T\\p.msi"),
              "\"C:\\windows\\system32\\msiexec.exe\" /i \"C:\\T\\p.msi\" /passive");
}

// Each argument quoted and, on Windows, split back by CommandLineToArgvW.
TEST(WindowsQuoting, EveryArgumentComesBackUnchanged) {
    using platform::windows::tool_command_line;
    struct Case {
        std::string argument;
        std::string quoted;
    };
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"D:\\Shop Server\\server.cmd", "\"D:\\Shop Server\\server.cmd\""},  // blank
        {"tab\there", "\"tab\there\""},
        {"", "\"\""},                                      // empty argument
        {"say \"hi\"", "\"say \\\"hi\\\"\""},              // inner quotes
        {"a\\\"b", "a\\\\\\\"b"},                          // backslash before a quote
        {"D:\\Shop Server\\", "\"D:\\Shop Server\\\\\""},  // backslash before the closing quote
        {"D:\\Shop Server\\\\", "\"D:\\Shop Server\\\\\\\\\""},
        {"C:\\Shop\\", "C:\\Shop\\"},  // unquoted: kept as is
        {"\\\\server\\share\\x", "\\\\server\\share\\x"},
        {"HKLM\\Software\\Orvisk\\QuillmereServer", "HKLM\\Software\\Orvisk\\QuillmereServer"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::windows::quote_argument(c.argument), c.quoted);
        const std::string line = tool_command_line("C:\\Program Files\\tool.exe", {c.argument, "next"});
        EXPECT_EQ(line, "\"C:\\Program Files\\tool.exe\" " + c.quoted + " next");
#ifdef _WIN32
        int count = 0;
        LPWSTR* argv = CommandLineToArgvW(platform::windows::widen(line).c_str(), &count);
        ASSERT_NE(argv, nullptr);
        ASSERT_EQ(count, 3) << line;
        EXPECT_EQ(platform::windows::narrow_lossy(argv[0]), "C:\\Program Files\\tool.exe");
        EXPECT_EQ(platform::windows::narrow_lossy(argv[1]), c.argument) << line;
        EXPECT_EQ(platform::windows::narrow_lossy(argv[2]), "next");
        LocalFree(argv);
#endif
    }
}

#ifdef _WIN32
TEST(ToolOutput, OemBytesDecodeToTheSameFolder) {
    // What `reg` writes for "D:\Pharmacie Été" in the console's OEM code page.
    const std::wstring folder = L"D:\\Pharmacie \u00C9t\u00E9";
    const UINT oem = GetOEMCP();
    char bytes[64] = {};
    BOOL lossy = FALSE;
    const int length = WideCharToMultiByte(oem, 0, folder.c_str(), static_cast<int>(folder.size()), bytes, sizeof bytes,
                                           nullptr, oem == CP_UTF8 ? nullptr : &lossy);
    ASSERT_GT(length, 0);
    ASSERT_FALSE(lossy) << "the OEM code page " << oem << " has no É";
    const std::string output =
        "\r\nHKEY_LOCAL_MACHINE\\Software\\Orvisk\\QuillmereServer\r\n    InstallDir    REG_SZ    " +
        std::string(bytes, static_cast<std::size_t>(length)) + "\r\n\r\n";
    EXPECT_EQ(platform::windows::parse_reg_query_output(platform::windows::decode_tool_output(output)),
              "D:\\Pharmacie \xC3\x89t\xC3\xA9");
}
#endif

}  // namespace
