/*
 * Converts text between UTF-16 and UTF-8 with plain bit arithmetic. Both functions that read
 * UTF-16 run the same loop, convert, and differ in what a lone surrogate does: end the conversion
 * or become U+FFFD. The way back first passes its input through decode_utf8_lossy, and its own
 * loop then relies on well-formed sequences. The validity test uses that same decoder and checks
 * whether it changed anything.
 */
#include "platform/utf16.h"

#include "platform/outside_text.h"

namespace platform {

namespace {

// The ranges pick one to four bytes; the first byte carries the length mark and the top bits, each
// later byte six bits. U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool is_high(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Converts; a lone surrogate is replaced by U+FFFD, or ends the conversion with false.
bool convert(std::u16string_view text, std::string& out, bool strict) {
    // A lower bound: each unit gives at least one byte, a pair four, so text beyond ASCII may
    // still grow the string.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (is_high(u) && i + 1 < text.size() && is_low(text[i + 1])) {
            // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // U+1F600.
            append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            // Skips the low half, which would otherwise be met again as a lone surrogate.
            ++i;
        } else if (is_high(u) || is_low(u)) {
            // Text converted so far stays in out; the strict caller drops it.
            if (strict) return false;
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> utf16_to_utf8_strict(std::u16string_view text) {
    std::string out;
    if (!convert(text, out, true)) return std::nullopt;
    return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view text) {
    std::string out;
    convert(text, out, false);
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    const std::string valid = decode_utf8_lossy(text);
    std::u16string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size();) {
        const auto lead = static_cast<unsigned char>(valid[i]);
        // There is no case for a stray continuation byte or a cut-off sequence: this and the
        // unchecked valid[i + k] below hold only because the text was decoded first.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
        i += length;
        if (c >= 0x10000) {
            c -= 0x10000;
            // U+1F600 less 0x10000 is 0xF600: the top ten bits 0x3D give D83D, the low ten 0x200
            // give DE00.
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    // A replacement changes the bytes, so equality means none was needed. A U+FFFD already encoded
    // in the input compares equal and counts as valid.
    return decode_utf8_lossy(bytes) == bytes;
}

}  // namespace platform
