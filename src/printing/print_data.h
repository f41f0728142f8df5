#pragma once
// The bytes of a print job, as the page sends them in `data`: an array of byte
// values, or standard base64 text. Decoded once, checked for size, then moved into
// the printing job.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace printing {

using PrintBytes = std::vector<std::uint8_t>;

// The largest job either printing command sends: 8 MiB.
inline constexpr std::size_t max_print_bytes = 8 * 1024 * 1024;

// The value of `data` in one of its two forms. The text form refers to the
// argument's string (no copy); it must outlive the decode.
struct RawData {
    std::variant<PrintBytes, std::string_view> form;
};

// Reads `data`: an array whose every element is an integer 0-255 (judged on the JSON
// text, so 7.0 and 1e2 are not integers), else a string. Nothing for any other value;
// an array never falls back to the text form.
std::optional<RawData> parse_raw_data(const nlohmann::json& value);

// The reason given with the invalid-args text when `data` fits neither form.
inline constexpr std::string_view raw_data_mismatch_reason =
    "data matches no form of RawData (an array of integers 0-255 or a base64 string)";

// The buffer, or the error text the command answers with.
struct PrintDataResult {
    PrintBytes bytes;
    std::string error;  // empty on success
    bool ok() const { return error.empty(); }
};

// Decodes the text form (trimmed of Unicode white space, strict base64) or takes the
// array's bytes, then checks the size (1 to max_print_bytes).
PrintDataResult decode_print_data(RawData data);

// Strict standard base64: padding required, no white space, zero trailing bits.
// On a fault, the description of the first one found (e.g. "Invalid padding");
// offsets count bytes of the given text.
struct Base64Result {
    PrintBytes bytes;
    std::string error;
    bool ok() const { return error.empty(); }
};
Base64Result decode_base64_strict(std::string_view text);

// Removes leading and trailing characters with the Unicode White_Space property
// from UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace printing
