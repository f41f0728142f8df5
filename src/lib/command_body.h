#pragma once
// What a native command body sees: its JSON arguments, read through ArgReader, and
// the one answer it gives, a JSON result or an error text. Bodies of the native
// services are plain blocking functions; the host runs each call as a task and the
// blocking work on its blocking pool.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The one answer of a command.
struct CommandResult {
    bool ok = true;
    nlohmann::ordered_json value;  // the result when ok; members keep the order they were built in
    std::string error;     // the error text when not ok

    static CommandResult success(nlohmann::ordered_json v = nullptr) { return {true, std::move(v), {}}; }
    static CommandResult failure(std::string text) { return {false, nullptr, std::move(text)}; }
};

// Thrown by ArgReader (and by bodies through ArgReader::invalid) with the complete
// error text for the page, e.g. "invalid args `host` for command `print_tcp`: ...".
struct ArgError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads a command's arguments by key. Bodies read their keys in the command's order,
// so the first failing key is the one answered. Unknown keys are ignored.
// "Integer" is judged on the JSON text: 7.0 and 1e2 are not integers.
class ArgReader {
public:
    ArgReader(std::string_view command, const nlohmann::json& args);

    const std::string& command() const { return command_; }

    // Absent -> "command {name} missing required key {key}" (as the reason of the
    // invalid-args text); null or another type -> the invalid-args text.
    std::string required_string(std::string_view key) const;
    std::int64_t required_integer(std::string_view key) const;
    const nlohmann::json& required_value(std::string_view key) const;  // any JSON but absent

    // Absent or null -> nothing; another type -> the invalid-args text.
    std::optional<std::string> optional_string(std::string_view key) const;
    std::optional<std::int64_t> optional_integer(std::string_view key) const;
    const nlohmann::json* optional_value(std::string_view key) const;  // nullptr when absent or null

    // Integers checked against a range, as an unsigned 8/16-bit reader would
    // (e.g. a byte 0-255, a port 0-65535); the reason names what was found.
    std::int64_t required_integer_in(std::string_view key, std::int64_t min, std::int64_t max) const;
    std::optional<std::int64_t> optional_integer_in(std::string_view key, std::int64_t min, std::int64_t max) const;

    // A value found inside an argument (an element of a list), judged as an integer
    // argument `key` would be, with the same texts. The value is read in place.
    std::int64_t integer_in(std::string_view key, const nlohmann::json& value, std::int64_t min,
                            std::int64_t max) const;

    // Throws ArgError "invalid args `{key}` for command `{name}`: {reason}".
    [[noreturn]] void invalid(std::string_view key, std::string_view reason) const;

    // The reason text describing a JSON value's type, for bodies that check their own
    // composite values (e.g. "invalid type: string \"27\", expected u8").
    static std::string found_text(const nlohmann::json& value);

private:
    std::string command_;
    const nlohmann::json& args_;
};

// A command body that runs on the blocking pool. Throwing ArgError answers its text.
using BlockingBody = std::function<CommandResult(const ArgReader& args)>;

// The table the host dispatches from. The native service areas register their
// bodies here (printing::register_commands, lan::register_commands,
// localserver::register_commands); a name without a body answers
// "Command {name} not found".
class CommandTable {
public:
    virtual ~CommandTable() = default;
    virtual void add_blocking(std::string name, BlockingBody body) = 0;
};

}  // namespace host
