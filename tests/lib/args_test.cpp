/*
 * Pins down how ArgReader takes typed values out of a command's JSON arguments, and the exact text
 * of the ArgError it throws when it cannot. Each test parses a JSON text into a local value that
 * outlives the reader built on it, along with a command name that reappears in the error texts.
 * error_of turns a throw into a string, so that failing reads can be compared like ordinary
 * values.
 */
#include <gtest/gtest.h>

#include "lib/command_body.h"

using host::ArgError;
using host::ArgReader;
using nlohmann::json;

namespace {

// The text a read throws, or "" when it succeeds.
template <typename F>
std::string error_of(F&& read) {
    // Only ArgError is caught; another type of exception leaves the helper and makes the test
    // fail.
    try {
        read();
    } catch (const ArgError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(ArgReader, ReadsValuesAndIgnoresUnknownKeys) {
    json args = json::parse(R"({"host":"10.0.0.5","port":9100,"extra":[1,2],"timeoutMs":null})");
    ArgReader r("print_tcp", args);
    EXPECT_EQ(r.required_string("host"), "10.0.0.5");
    EXPECT_EQ(r.required_integer_in("port", 0, 65535), 9100);
    EXPECT_EQ(r.optional_integer("timeoutMs"), std::nullopt);  // null reads as absent
    EXPECT_EQ(r.optional_string("jobName"), std::nullopt);     // absent
    EXPECT_EQ(r.optional_value("timeoutMs"), nullptr);
    EXPECT_EQ(r.required_value("extra"), json::array({1, 2}));
}

TEST(ArgReader, ErrorTextsNameKeyCommandFoundAndExpected) {
    // One failing read: the arguments, the read to try and the full text expected. The arguments
    // stay JSON text so that number forms such as 7.0 and 1e2 reach the parser as written.
    struct Case {
        const char* args;
        std::function<void(const ArgReader&)> read;
        const char* text;
    };
    // A wrong JSON type gives "invalid type", while an integer outside the range gives "invalid
    // value". The bounds choose the name of the expected type: 0 to 255 is u8, 0 to 65535 is u16,
    // and no bounds is i64. So 18446744073709551615, which is 2^64 - 1, is a bad value and not a
    // bad type. 7.0 is refused although it is whole, and 1e2 is reported as 100.0. For a required
    // key, null and absent give different texts; arguments that are null altogether count as
    // lacking the key.
    const std::vector<Case> cases = {
        {R"({"port":9100})", [](const ArgReader& r) { r.required_string("host"); },
         "invalid args `host` for command `print_tcp`: command print_tcp missing required key host"},
        {R"({"host":null})", [](const ArgReader& r) { r.required_string("host"); },
         "invalid args `host` for command `print_tcp`: invalid type: null, expected a string"},
        {R"({"host":5})", [](const ArgReader& r) { r.required_string("host"); },
         "invalid args `host` for command `print_tcp`: invalid type: integer `5`, expected a string"},
        {R"({"host":true})", [](const ArgReader& r) { r.optional_string("host"); },
         "invalid args `host` for command `print_tcp`: invalid type: boolean `true`, expected a string"},
        {R"({"host":{}})", [](const ArgReader& r) { r.required_string("host"); },
         "invalid args `host` for command `print_tcp`: invalid type: map, expected a string"},
        {R"({"port":"27"})", [](const ArgReader& r) { r.required_integer_in("port", 0, 255); },
         "invalid args `port` for command `print_tcp`: invalid type: string \"27\", expected u8"},
        {R"({"port":7.0})", [](const ArgReader& r) { r.required_integer_in("port", 0, 65535); },
         "invalid args `port` for command `print_tcp`: invalid type: floating point `7.0`, expected u16"},
        {R"({"port":1e2})", [](const ArgReader& r) { r.required_integer_in("port", 0, 65535); },
         "invalid args `port` for command `print_tcp`: invalid type: floating point `100.0`, expected u16"},
        {R"({"port":70000})", [](const ArgReader& r) { r.required_integer_in("port", 0, 65535); },
         "invalid args `port` for command `print_tcp`: invalid value: integer `70000`, expected u16"},
        {R"({"port":-1})", [](const ArgReader& r) { r.optional_integer_in("port", 0, 65535); },
         "invalid args `port` for command `print_tcp`: invalid value: integer `-1`, expected u16"},
        {R"({"port":18446744073709551615})", [](const ArgReader& r) { r.required_integer("port"); },
         "invalid args `port` for command `print_tcp`: invalid value: integer `18446744073709551615`, expected i64"},
        {R"({"port":[1]})", [](const ArgReader& r) { r.required_integer("port"); },
         "invalid args `port` for command `print_tcp`: invalid type: sequence, expected i64"},
        {R"(null)", [](const ArgReader& r) { r.required_value("data"); },
         "invalid args `data` for command `print_tcp`: command print_tcp missing required key data"},
    };
    for (const auto& c : cases) {
        json args = json::parse(c.args);
        ArgReader r("print_tcp", args);
        EXPECT_EQ(error_of([&] { c.read(r); }), c.text) << c.args;
    }
}

TEST(ArgReader, FirstFailingKeyInReadingOrderAnswers) {
    json args = json::parse(R"({"port":"x"})");
    ArgReader r("print_tcp", args);
    // Both keys are wrong; the body reads host first, so host is the one reported.
    EXPECT_EQ(error_of([&] {
                  // This read throws and ends the lambda, so the bad port is never looked at.
                  r.required_string("host");
                  r.required_integer_in("port", 0, 65535);
              }),
              "invalid args `host` for command `print_tcp`: command print_tcp missing required key host");
}

TEST(ArgReader, IntegerBoundsAreInclusive) {
    json args = json::parse(R"({"a":0,"b":255,"c":256})");
    ArgReader r("x", args);
    EXPECT_EQ(r.required_integer_in("a", 0, 255), 0);
    EXPECT_EQ(r.required_integer_in("b", 0, 255), 255);
    // 256 is one past the upper bound; here it matters only that the read throws.
    EXPECT_NE(error_of([&] { r.required_integer_in("c", 0, 255); }), "");
    // The range 1 to 200 matches no integer type named above, so the text spells out the bounds.
    EXPECT_EQ(error_of([&] { r.required_integer_in("c", 1, 200); }),
              "invalid args `c` for command `x`: invalid value: integer `256`, expected an integer from 1 to 200");
}
