// Reading a command's JSON arguments by key, with the error texts the page sees.
#include "lib/command_body.h"

#include <limits>

namespace host {

namespace {

// What a value of the expected kind is called in the reason texts.
std::string integer_expected(std::int64_t min, std::int64_t max) {
    // Only an exact pair of limits gets a short name: 0 to 65535 is "u16", while 1 to 65535 reads
    // "an integer from 1 to 65535".
    if (min == 0 && max == 255) return "u8";
    if (min == 0 && max == 65535) return "u16";
    if (min == 0 && max == 4294967295LL) return "u32";
    if (min == 0 && max == std::numeric_limits<std::int64_t>::max()) return "u64";
    if (min == -128 && max == 127) return "i8";
    if (min == -32768 && max == 32767) return "i16";
    if (min == std::numeric_limits<std::int64_t>::min() && max == std::numeric_limits<std::int64_t>::max()) return "i64";
    return "an integer from " + std::to_string(min) + " to " + std::to_string(max);
}

// The limits for integers without a range of their own; integer_expected calls this pair "i64".
constexpr std::int64_t any_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t any_max = std::numeric_limits<std::int64_t>::max();

}  // namespace

// The name is copied but the arguments are only referred to, so the JSON must outlive the reader
// and every reference or pointer it hands out.
ArgReader::ArgReader(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

// dump() keeps the JSON spelling, so a string holding 27 gives string "27" with its quotes, while
// the number gives integer `27`. Arrays and objects are named by kind only, without their
// contents.
std::string ArgReader::found_text(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case nlohmann::json::value_t::string: return "string " + value.dump();
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        default: return "bytes";
    }
}

// For a missing `host` of print_tcp the whole text is: invalid args `host` for command
// `print_tcp`: command print_tcp missing required key host.
void ArgReader::invalid(std::string_view key, std::string_view reason) const {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command_).append("`: ").append(reason);
    throw ArgError(text);
}

namespace {

// Returns a pointer into args, null only when the key is absent. A key holding JSON null is still
// found, which lets the callers treat the two cases differently.
const nlohmann::json* lookup(const nlohmann::json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;  // arguments that are no object hold no keys
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

}  // namespace

const nlohmann::json& ArgReader::required_value(std::string_view key) const {
    const nlohmann::json* value = lookup(args_, key);
    // invalid() throws, so the dereference below is reached only with a value. JSON null passes
    // here and is refused later by the typed readers, as "invalid type: null, expected a string"
    // for example.
    if (!value) {
        std::string reason = "command ";
        reason.append(command_).append(" missing required key ").append(key);
        invalid(key, reason);
    }
    return *value;
}

const nlohmann::json* ArgReader::optional_value(std::string_view key) const {
    const nlohmann::json* value = lookup(args_, key);
    return value && !value->is_null() ? value : nullptr;
}

namespace {

std::string read_string(const ArgReader& reader, std::string_view key, const nlohmann::json& value) {
    // Nothing is converted: a number or boolean given for a string is an error.
    if (!value.is_string()) reader.invalid(key, "invalid type: " + ArgReader::found_text(value) + ", expected a string");
    return value.get<std::string>();
}

std::int64_t read_integer(const ArgReader& reader, std::string_view key, const nlohmann::json& value,
                          std::int64_t min, std::int64_t max) {
    const std::string expected = integer_expected(min, max);
    // Judged on the JSON text: 7.0 and 1e2 were read as floating point, not as integers.
    if (!value.is_number_integer())
        reader.invalid(key, "invalid type: " + ArgReader::found_text(value) + ", expected " + expected);
    bool in_range;
    std::int64_t n = 0;
    // The parser stores non-negative integers as unsigned, so the upper limit is compared before
    // the cast to signed. Cast first, 18446744073709551615 would become -1 and pass as an i64.
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        in_range = u <= static_cast<std::uint64_t>(max);
        n = in_range ? static_cast<std::int64_t>(u) : 0;
        // The lower limit still matters for unsigned values: 0 must fail a range that starts at 1.
        in_range = in_range && n >= min;
    } else {
        // Negative numbers from the parser arrive here and already fit the signed type.
        n = value.get<std::int64_t>();
        in_range = n >= min && n <= max;
    }
    if (!in_range) reader.invalid(key, "invalid value: " + ArgReader::found_text(value) + ", expected " + expected);
    return n;
}

}  // namespace

std::string ArgReader::required_string(std::string_view key) const {
    return read_string(*this, key, required_value(key));
}

std::int64_t ArgReader::required_integer(std::string_view key) const {
    return read_integer(*this, key, required_value(key), any_min, any_max);
}

std::int64_t ArgReader::required_integer_in(std::string_view key, std::int64_t min, std::int64_t max) const {
    return read_integer(*this, key, required_value(key), min, max);
}

std::int64_t ArgReader::integer_in(std::string_view key, const nlohmann::json& value, std::int64_t min,
                                   std::int64_t max) const {
    return read_integer(*this, key, value, min, max);
}

std::optional<std::string> ArgReader::optional_string(std::string_view key) const {
    const nlohmann::json* value = optional_value(key);
    // Only absence and null give nothing; a value that is present but of the wrong type still
    // throws, here and in the optional integer readers.
    if (!value) return std::nullopt;
    return read_string(*this, key, *value);
}

std::optional<std::int64_t> ArgReader::optional_integer(std::string_view key) const {
    const nlohmann::json* value = optional_value(key);
    if (!value) return std::nullopt;
    return read_integer(*this, key, *value, any_min, any_max);
}

std::optional<std::int64_t> ArgReader::optional_integer_in(std::string_view key, std::int64_t min,
                                                           std::int64_t max) const {
    const nlohmann::json* value = optional_value(key);
    if (!value) return std::nullopt;
    return read_integer(*this, key, *value, min, max);
}

}  // namespace host
