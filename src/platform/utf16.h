#pragma once
// UTF-16 text of the Windows API as this program's UTF-8, and back. Pure functions, so
// they build and test on every system; the Windows layers convert with them.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// UTF-16 to UTF-8 where the text must be exact (a printer's name in the list): a lone
// surrogate gives nothing, so the caller leaves the name out.
std::optional<std::string> utf16_to_utf8_strict(std::u16string_view text);

// UTF-16 to UTF-8 where text is shown (a system message, the default printer's name):
// each lone surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view text);

// UTF-8 to UTF-16; each maximal invalid part becomes U+FFFD, as decode_utf8_lossy does.
std::u16string utf8_to_utf16(std::string_view text);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace platform
