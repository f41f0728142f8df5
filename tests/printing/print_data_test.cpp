// The print data table: both forms of `data`, strict base64 faults by exact text,
// Unicode trimming and the size limits.
#include <gtest/gtest.h>

#include "printing/print_data.h"

namespace printing {
namespace {

// A marker made by this test, not a text of the decoder. It stands for a value that parse_raw_data
// turned down before any decoding.
const std::string no_form = "<no form>";

// Follows the path of a request: JSON value, then one of the two raw forms, then bytes. The input
// must be well-formed JSON, since nlohmann's parse throws on a syntax error.
PrintDataResult decode_json(const std::string& json_text) {
    nlohmann::json value = nlohmann::json::parse(json_text);
    std::optional<RawData> data = parse_raw_data(value);
    if (!data) return {{}, no_form};
    return decode_print_data(std::move(*data));
}

// The RawData only borrows the text through a string_view. That holds because `text` lives until
// the decoding call has returned.
PrintDataResult decode_text(const std::string& text) { return decode_print_data(RawData{std::string_view(text)}); }

// Built from the iterator range, so zero bytes are kept and do not cut the string short.
std::string as_text(const PrintBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct TextCase {
    std::string input;
    std::string expected_bytes;  // when no error
    std::string error;
};

class Base64Table : public ::testing::TestWithParam<TextCase> {};

TEST_P(Base64Table, DecodesOrNamesTheFirstFault) {
    const TextCase& c = GetParam();
    PrintDataResult result = decode_text(c.input);
    EXPECT_EQ(result.error, c.error) << "input: " << c.input;
    if (c.error.empty()) {
        EXPECT_EQ(as_text(result.bytes), c.expected_bytes);
    } else {
        // A fault must not leave the bytes decoded before it in the result, or a caller could
        // print half a job.
        EXPECT_TRUE(result.bytes.empty());
    }
}

const std::string bad = "print data is not valid base64: ";

// Offsets count bytes, so "é" is reported as its first byte, 195. The last symbol before padding
// must have zero spare bits: in "YR==" R is 17, binary 010001, and its low four bits are not zero,
// while Q, 010000, passes. A bad symbol is reported before a wrong length, as "YWJj!" shows.
// Expected bytes that hold a NUL are given with their length, because a plain literal would end
// there.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Table,
    ::testing::Values(
        TextCase{"YWJj", "abc", ""}, TextCase{"YWJj\n", "abc", ""}, TextCase{"  YWJj", "abc", ""},
        TextCase{"YQ==", "a", ""}, TextCase{"YWI=", "ab", ""}, TextCase{"AP8=", std::string("\x00\xff", 2), ""},
        TextCase{"\xC2\xA0YWJj\xE3\x80\x80", "abc", ""},                    // U+00A0 before, U+3000 after
        TextCase{"\xE2\x80\xA8\t\r\x0B\x0CYWJj\xC2\x85 ", "abc", ""},        // U+2028, controls, U+0085
        TextCase{"YW Jj", "", bad + "Invalid symbol 32, offset 2."},
        TextCase{"YWI", "", bad + "Invalid padding"},
        TextCase{"Y", "", bad + "Invalid input length: 1"},
        TextCase{"YWJjY", "", bad + "Invalid input length: 5"},
        TextCase{"YR==", "", bad + "Invalid last symbol 82, offset 1."},
        TextCase{"YWJ=", "", bad + "Invalid last symbol 74, offset 2."},
        TextCase{"YW\xC3\xA9Jj==", "", bad + "Invalid symbol 195, offset 2."},  // "é" inside
        TextCase{"YWJj\xC3\xA9", "", bad + "Invalid symbol 195, offset 4."},
        TextCase{"YQ", "", bad + "Invalid padding"},
        TextCase{"YQ=", "", bad + "Invalid padding"},
        TextCase{"YQ===", "", bad + "Invalid symbol 61, offset 2."},
        TextCase{"YQ==YWJj", "", bad + "Invalid symbol 61, offset 2."},          // padding inside the data
        TextCase{"=QWJ", "", bad + "Invalid symbol 61, offset 0."},
        TextCase{"YWJj====", "", bad + "Invalid symbol 61, offset 4."},
        TextCase{"YW=j", "", bad + "Invalid symbol 61, offset 2."},
        TextCase{"YWJj\nYWJj", "", bad + "Invalid symbol 10, offset 4."},       // no inner line breaks
        TextCase{"YWJj!", "", bad + "Invalid symbol 33, offset 4."},            // stray last byte wins over length
        TextCase{"YW_j", "", bad + "Invalid symbol 95, offset 2."},             // no URL-safe alphabet
        TextCase{"", "", "nothing to print (empty data)"}, TextCase{"   ", "", "nothing to print (empty data)"},
        TextCase{"\xE3\x80\x80", "", "nothing to print (empty data)"}));

struct JsonCase {
    std::string json;
    std::string expected_bytes;
    std::string error;  // "<no form>" when the value fits neither form
};


class JsonFormTable : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonFormTable, ReadsOnlyTheTwoForms) {
    const JsonCase& c = GetParam();
    PrintDataResult result = decode_json(c.json);
    // The marker is compared as an error too, so a value of neither form and a decoding fault go
    // through the same check.
    EXPECT_EQ(result.error, c.error) << c.json;
    if (c.error.empty()) {
        EXPECT_EQ(as_text(result.bytes), c.expected_bytes);
    }
}

// An empty array does count as the byte form and fails later as empty data. 7.0 and 1e2 are whole
// numbers in value, but the parser stores them as floating point, and those are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonFormTable,
    ::testing::Values(JsonCase{"[27,64]", "\x1b\x40", ""}, JsonCase{"[0,255]", std::string("\x00\xff", 2), ""},
                      JsonCase{"[]", "", "nothing to print (empty data)"},
                      JsonCase{"\"YWJj\"", "abc", ""},
                      // An array never falls back to the text form, and a string of digits is no byte.
                      JsonCase{"[27,256]", "", no_form}, JsonCase{"[27,-1]", "", no_form}, JsonCase{"[27,64.5]", "", no_form},
                      JsonCase{"[\"27\"]", "", no_form}, JsonCase{"[27, 7.0]", "", no_form}, JsonCase{"[1e2]", "", no_form},
                      JsonCase{"[[27]]", "", no_form}, JsonCase{"[true]", "", no_form}, JsonCase{"[null]", "", no_form},
                      JsonCase{"null", "", no_form}, JsonCase{"42", "", no_form}, JsonCase{"{}", "", no_form},
                      JsonCase{"true", "", no_form}));

TEST(PrintDataSize, AcceptsExactlyEightMebibytes) {
    PrintBytes at_limit(max_print_bytes, 0x41);
    PrintDataResult ok = decode_print_data(RawData{std::move(at_limit)});
    EXPECT_TRUE(ok.ok()) << ok.error;
    // The literal is 8 * 1024 * 1024. Writing it out ties the test to the number itself, so a
    // changed max_print_bytes is noticed.
    EXPECT_EQ(ok.bytes.size(), 8388608u);

    PrintBytes over(max_print_bytes + 1, 0x41);
    PrintDataResult refused = decode_print_data(RawData{std::move(over)});
    EXPECT_EQ(refused.error, "print job too large (8388609 bytes)");
}

// The text has 11,184,812 characters, well above the limit, and is still accepted: what counts is
// the size after decoding.
TEST(PrintDataSize, LimitAppliesToTheDecodedTextToo) {
    // 8,388,608 = 3 * 2,796,202 + 2: full quads of "AAAA" then "AAA=".
    std::string text(2796202 * 4, 'A');
    text += "AAA=";
    PrintDataResult ok = decode_text(text);
    EXPECT_TRUE(ok.ok()) << ok.error;
    EXPECT_EQ(ok.bytes.size(), 8388608u);

    // Cuts off the padded quad. The full quad that replaces it decodes to three bytes instead of
    // two, giving 8,388,609.
    text.resize(2796202 * 4);
    text += "AAAA";  // one byte more
    EXPECT_EQ(decode_text(text).error, "print job too large (8388609 bytes)");
}

// The test encodes by itself instead of calling a library, so the decoder is checked against
// independent text.
TEST(Base64Strict, RoundTripsEveryByteValueAndTailLength) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The lengths cover each remainder by 3, both for short input and around 256, so no padding,
    // one "=" and two "=" all occur.
    for (std::size_t length : {1u, 2u, 3u, 4u, 5u, 255u, 256u, 257u}) {
        PrintBytes bytes(length);
        // 151 is odd, so i * 151 + 7 modulo 256 goes through all 256 values before repeating: 7,
        // 158, 53 and so on. From length 256 upwards every byte value is present.
        for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>((i * 151 + 7) & 0xFF);
        std::string text;
        for (std::size_t i = 0; i < length; i += 3) {
            // Three bytes form a 24-bit group that is cut into four 6-bit symbols. Missing bytes
            // stay zero, which gives the zero spare bits that the strict decoder demands. A single
            // byte 7 makes n = 0x070000, symbols 1 and 48, and so "Bw==".
            std::uint32_t n = std::uint32_t{bytes[i]} << 16;
            if (i + 1 < length) n |= std::uint32_t{bytes[i + 1]} << 8;
            if (i + 2 < length) n |= bytes[i + 2];
            text += alphabet[(n >> 18) & 63];
            text += alphabet[(n >> 12) & 63];
            text += i + 1 < length ? alphabet[(n >> 6) & 63] : '=';
            text += i + 2 < length ? alphabet[n & 63] : '=';
        }
        Base64Result decoded = decode_base64_strict(text);
        ASSERT_TRUE(decoded.ok()) << decoded.error << " for length " << length;
        EXPECT_EQ(decoded.bytes, bytes) << "length " << length;
    }
}

TEST(TrimUnicodeSpace, KeepsInnerSpaceAndNonSpaceEdges) {
    EXPECT_EQ(trim_unicode_space("\xE2\x80\x80 a b \xE2\x80\x8A"), "a b");        // U+2000 ... U+200A
    // The literal is split because "a" is also a hex digit and would otherwise be read as part of
    // the \x8B escape.
    EXPECT_EQ(trim_unicode_space("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");         // U+200B is no White_Space
    EXPECT_EQ(trim_unicode_space("a\xE1\x9A\x80"), "a");                           // U+1680
    EXPECT_EQ(trim_unicode_space("\xE2\x80\xAF" "a\xE2\x81\x9F"), "a");            // U+202F, U+205F
    // Trimming has to look at whole characters; neither byte of "é" may be taken for a space.
    EXPECT_EQ(trim_unicode_space("\xC3\xA9"), "\xC3\xA9");
    EXPECT_EQ(trim_unicode_space(""), "");
}

}  // namespace
}  // namespace printing
