#pragma once
// Text that comes from outside (a peer's answer, a tool's output, a settings file):
// bytes read as UTF-8 with every invalid sequence replaced by U+FFFD (one replacement
// per maximal invalid part), and blanks trimmed.

#include <string>
#include <string_view>

namespace platform {

std::string decode_utf8_lossy(std::string_view bytes);

// Without the ASCII white space (space, tab, CR, LF, VT, FF) at both ends.
std::string_view trim_blanks(std::string_view text);

}  // namespace platform
