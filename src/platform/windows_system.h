#pragma once
// Small helpers of the Windows layers (Windows builds only): wide text, the system's
// message for an error code, the system folder, and the output of the system's tools.
#ifndef _WIN32
#error "windows_system.h is part of the Windows build only"
#endif

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform::windows {

std::wstring widen(std::string_view utf8);
std::string narrow_lossy(std::wstring_view text);
std::optional<std::string> narrow_strict(std::wstring_view text);

// The system's message for an error code, trailing white space and line breaks
// removed, no code appended; empty when the system has none.
std::string system_message(DWORD code);

// "{system message} (error {code})"; "unknown error (error {code})" without a message.
std::string system_error_text(DWORD code);

// The system folder (GetSystemDirectoryW, never %SystemRoot%, which whoever starts
// this process controls).
std::string system_folder();

// A tool's captured output as UTF-8: UTF-8 when it is valid UTF-8, else decoded
// with the OEM code page.
std::string decode_tool_output(std::string_view bytes);

// Bytes in the OEM code page as UTF-8 (each undecodable byte as U+FFFD).
std::string oem_to_utf8(std::string_view bytes);

}  // namespace platform::windows
