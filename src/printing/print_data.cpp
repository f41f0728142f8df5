// Print data: the two forms of `data`, our strict base64 decoder and the size check.
#include "printing/print_data.h"

#include <array>

namespace printing {

namespace {

// Alphabet values run 0 to 63, so the marker is the only table entry with either of its top two
// bits set. The decoder relies on that to test four symbols with one OR.
constexpr std::uint8_t invalid_symbol = 0xFF;
constexpr char pad_symbol = '=';

// Runs at compile time. The pad symbol is not in the alphabet and so maps to invalid_symbol too,
// which means callers must look for '=' before they consult the table.
constexpr std::array<std::uint8_t, 256> make_decode_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) entry = invalid_symbol;
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}

constexpr std::array<std::uint8_t, 256> decode_table = make_decode_table();

std::string invalid_symbol_text(std::size_t offset, unsigned char byte) {
    return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

// Code point of the UTF-8 sequence starting at `text[at]` and its length; a byte that
// starts no sequence counts as itself, one byte long.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    // The high bits of the lead byte give the length: 0xC2 >> 5 is 6, so two bytes; 0xE3 >> 4 is
    // 0xE, so three.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    if (at + length > text.size()) return {lead, 1};
    if (length == 1) return {lead, 1};
    // The shift leaves just the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For C2 A0 the lead gives 2, and (2 << 6) | 0x20 is U+00A0.
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {lead, 1};
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    return {value, length};
}

// The 25 code points with the Unicode White_Space property.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

// The result is a view into the caller's text, empty when the text is all white space. The front
// is trimmed first, and the backward pass never steps past `begin`.
std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto [c, length] = code_point_at(text, begin);
        if (!is_unicode_space(c)) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the first byte of the last sequence (at most four bytes).
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        auto [c, length] = code_point_at(text, start);
        // The decoded sequence has to end exactly at `end`, otherwise the step back landed on
        // something that is not the last character. For "A" followed by E3 80 80, start goes from
        // 3 to 1, the code point is U+3000 with length 3, and end becomes 1.
        if (start + length != end || !is_unicode_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

// Works in two stages: a loop over full quads that cannot hold padding, then a slower pass over
// the last one to four symbols that handles padding and leftover bits. Each failure clears the
// bytes, so a result holds either data or an error. Empty text decodes to no bytes without an
// error.
Base64Result decode_base64_strict(std::string_view text) {
    Base64Result result;
    const std::size_t size = text.size();
    const std::size_t remainder = size % 4;
    auto symbol = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };

    // A lone trailing symbol is a length fault, but a stray last byte (a line
    // break, say) is the more useful report.
    if (remainder == 1 && symbol(size - 1) != pad_symbol && decode_table[symbol(size - 1)] == invalid_symbol) {
        result.error = invalid_symbol_text(size - 1, symbol(size - 1));
        return result;
    }

    // Every quad but the last is plain data: no padding may stand there.
    std::size_t body = size - remainder;
    // When the length is a multiple of four, the last quad is held back because it may be padded:
    // 8 symbols give a body of 4, and 4 give 0. With a remainder, the incomplete tail already is
    // the last quad.
    body = remainder == 0 ? (body >= 4 ? body - 4 : 0) : body;
    // Three bytes per body quad plus at most three from the tail. `out` points into this buffer,
    // so it must not be resized again until the final trim to the length actually written.
    result.bytes.resize(body / 4 * 3 + 3);
    std::uint8_t* out = result.bytes.data();
    for (std::size_t i = 0; i < body; i += 4) {
        std::uint8_t a = decode_table[symbol(i)], b = decode_table[symbol(i + 1)];
        std::uint8_t c = decode_table[symbol(i + 2)], d = decode_table[symbol(i + 3)];
        if ((a | b | c | d) & 0xC0) {  // some symbol is outside the alphabet
            for (std::size_t j = i; j < i + 4; ++j) {
                if (decode_table[symbol(j)] == invalid_symbol) {
                    result.bytes.clear();
                    result.error = invalid_symbol_text(j, symbol(j));
                    return result;
                }
            }
        }
        // Four values of six bits make 24 bits. "TWFu" gives 19, 22, 5, 46, which join to 0x4D616E
        // and leave as 4D 61 6E.
        std::uint32_t bits = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
        *out++ = static_cast<std::uint8_t>(bits >> 16);
        *out++ = static_cast<std::uint8_t>(bits >> 8);
        *out++ = static_cast<std::uint8_t>(bits);
    }

    // The last quad: symbols, then padding only after two or three of them.
    std::uint8_t morsels[4] = {};
    std::size_t symbols = 0, padding = 0, first_pad = 0;
    unsigned char last_symbol = 0;
    for (std::size_t i = body; i < size; ++i) {
        unsigned char b = symbol(i);
        if (b == pad_symbol) {
            // One symbol carries six bits, less than a byte, so padding in either of the first two
            // places cannot be right.
            if (i - body < 2) {
                result.bytes.clear();
                result.error = invalid_symbol_text(i, b);
                return result;
            }
            if (padding == 0) first_pad = i;
            ++padding;
            continue;
        }
        // A symbol after padding puts the blame on the padding: "QQ=Q" reports byte 61 at offset
        // 2, not the later Q.
        if (padding > 0) {
            result.bytes.clear();
            result.error = invalid_symbol_text(first_pad, pad_symbol);
            return result;
        }
        if (decode_table[b] == invalid_symbol) {
            result.bytes.clear();
            result.error = invalid_symbol_text(i, b);
            return result;
        }
        last_symbol = b;
        morsels[symbols++] = decode_table[b];
    }
    auto fail = [&](std::string text) {
        result.bytes.clear();
        result.error = std::move(text);
        return result;
    };
    // Five valid symbols such as "ABCDE" leave one in the tail and report length 5. The size test
    // lets empty text through.
    if (size > 0 && symbols < 2) return fail("Invalid input length: " + std::to_string(body + symbols));
    if ((padding + symbols) % 4 != 0) return fail("Invalid padding");

    // Two, three or four symbols yield one, two or three bytes; the bits left over must be zero.
    // "QUI=" packs to 0x41420000 and gives 41 42, while "QUJ=" packs to 0x41424000, and the stray
    // 0x4000 makes its J (74, offset 2) an invalid last symbol.
    const std::size_t tail_bytes = symbols * 6 / 8;
    std::uint32_t bits = (std::uint32_t{morsels[0]} << 26) | (std::uint32_t{morsels[1]} << 20) | (std::uint32_t{morsels[2]} << 14) |
                         (std::uint32_t{morsels[3]} << 8);
    const std::uint32_t unused = tail_bytes == 0 ? ~0u : ~0u >> (tail_bytes * 8);
    if (bits & unused) return fail("Invalid last symbol " + std::to_string(last_symbol) + ", offset " + std::to_string(body + symbols - 1) + ".");
    for (std::size_t k = 0; k < tail_bytes; ++k) *out++ = static_cast<std::uint8_t>(bits >> (24 - 8 * k));
    result.bytes.resize(static_cast<std::size_t>(out - result.bytes.data()));
    return result;
}

// An empty array is accepted here and turned down later by decode_print_data. In the text form the
// result points into `value`, so a temporary must not be passed.
std::optional<RawData> parse_raw_data(const nlohmann::json& value) {
    if (value.is_array()) {
        PrintBytes bytes;
        bytes.reserve(value.size());
        for (const auto& element : value) {
            // Integers only as the JSON text wrote them: 7.0 and 1e2 parse as floats.
            if (element.is_number_unsigned()) {
                auto v = element.get<std::uint64_t>();
                if (v > 255) return std::nullopt;
                bytes.push_back(static_cast<std::uint8_t>(v));
            } else if (element.is_number_integer()) {
                auto v = element.get<std::int64_t>();
                if (v < 0 || v > 255) return std::nullopt;
                bytes.push_back(static_cast<std::uint8_t>(v));
            } else {
                return std::nullopt;
            }
        }
        return RawData{std::move(bytes)};
    }
    if (value.is_string()) return RawData{std::string_view(value.get_ref<const std::string&>())};
    return std::nullopt;
}

PrintDataResult decode_print_data(RawData data) {
    PrintDataResult result;
    if (auto* bytes = std::get_if<PrintBytes>(&data.form)) {
        result.bytes = std::move(*bytes);
    } else {
        // Trimming touches the ends only, so a line break inside the text is still an invalid
        // symbol. Offsets in the error count from the trimmed start.
        Base64Result decoded = decode_base64_strict(trim_unicode_space(std::get<std::string_view>(data.form)));
        if (!decoded.ok()) {
            result.error = "print data is not valid base64: " + decoded.error;
            return result;
        }
        result.bytes = std::move(decoded.bytes);
    }
    if (result.bytes.empty()) {
        result.error = "nothing to print (empty data)";
    } else if (result.bytes.size() > max_print_bytes) {
        result.error = "print job too large (" + std::to_string(result.bytes.size()) + " bytes)";
        // Assigning a new vector gives the large buffer back at once, where clear() would keep its
        // capacity.
        result.bytes = PrintBytes();
    }
    return result;
}

}  // namespace printing
