#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace devserver {

// The server's settings file (<data>/server.env): NAME=value lines, comments and blank lines.
// Only what the health screen shows is read back by the server itself.

// One setting as the file holds it, in file order.
struct EnvEntry {
    std::string name, value;
};

// The settings of a file's text; lines that are no NAME=value are skipped. Quoted values
// ("…") undo the \\ and \" escapes; unquoted values are trimmed.
std::vector<EnvEntry> parse_env(const std::string& text);

// A value as written to the file: in double quotes, \ and " escaped.
std::string quote_env_value(const std::string& value);

// Names holding KEY, SECRET, PASSWORD or TOKEN: their values never leave the server.
bool env_secret(const std::string& name);
// APP_KEY and DB_*: not changed from the console.
bool env_locked(const std::string& name);

// The field errors of a change set {NAME: value}, keyed "changes.NAME"; empty when all pass.
nlohmann::json check_env_changes(const nlohmann::json& changes);

// The file's text with the changes applied: a changed setting's line is replaced in place,
// a new one appended; every other line stays as it was.
std::string apply_env_changes(const std::string& text, const std::map<std::string, std::string>& changes);

// The settings a fresh server starts with.
std::string default_env_text(const std::string& app_key);

// Reads the file (empty text when it does not exist).
std::string read_env_file(const std::string& path);

// Writes the new text via a temporary file (0600) renamed in place; the old file, when
// there was one, is kept beside it as <path>.bak (0600). Throws std::runtime_error.
void replace_env_file(const std::string& path, const std::string& text);

// The value of one setting in the file, if set.
std::optional<std::string> env_value(const std::string& path, const std::string& name);

}  // namespace devserver
