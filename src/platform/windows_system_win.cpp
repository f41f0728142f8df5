/*
 * Wraps the Windows calls for messages, folders and code pages so that callers see UTF-8 strings.
 * Wide results go through narrow_lossy, so a lone surrogate in them shows as U+FFFD and does not
 * fail the call. Tool output is first tested as UTF-8, and the OEM code page is used when that
 * test fails.
 */
#include <vector>

#include "platform/utf16.h"
#include "platform/windows_command_line.h"
#include "platform/windows_system.h"

namespace platform::windows {

std::wstring widen(std::string_view utf8) {
    const std::u16string wide = utf8_to_utf16(utf8);
    return std::wstring(wide.begin(), wide.end());
}

std::string narrow_lossy(std::wstring_view text) {
    // The cast holds because wchar_t is 16 bits on Windows. The view borrows the caller's text for
    // the length of this call.
    return utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::optional<std::string> narrow_strict(std::wstring_view text) {
    return utf16_to_utf8_strict(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence
    // the cast of a pointer to the pointer. IGNORE_INSERTS leaves marks such as %1 as they are,
    // since no arguments are passed to fill them.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (length > 0 && buffer) text.assign(buffer, length);
    // The system's buffer belongs to this function and is released once its text is copied.
    if (buffer) LocalFree(buffer);
    while (!text.empty() &&
           (text.back() == L' ' || text.back() == L'\t' || text.back() == L'\r' || text.back() == L'\n'))
        text.pop_back();
    return narrow_lossy(text);
}

std::string system_error_text(DWORD code) {
    std::string message = system_message(code);
    if (message.empty()) message = "unknown error";
    return message + " (error " + std::to_string(code) + ")";
}

std::string system_folder() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const UINT length = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
        if (length == 0) return {};
        // On success the length leaves out the terminator, so it is below the buffer size. A
        // buffer that is too small gives the needed size instead, and the loop asks again with
        // more room.
        if (length < buffer.size()) return narrow_lossy(std::wstring_view(buffer.data(), length));
        buffer.resize(length + 1);
    }
}

std::string oem_to_utf8(std::string_view bytes) {
    if (bytes.empty()) return {};
    const int count = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    // The conversion failed as a whole: one question mark per byte keeps the output's length
    // visible.
    if (count <= 0) return std::string(bytes.size(), '?');
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), count);
    return narrow_lossy(wide);
}

std::string decode_tool_output(std::string_view bytes) {
    if (tool_output_encoding(bytes) == ToolOutputEncoding::utf8) return std::string(bytes);
    return oem_to_utf8(bytes);
}

}  // namespace platform::windows
