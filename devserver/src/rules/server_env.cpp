/*
 * Parses, checks and rewrites a text of NAME=value settings. parse_env and apply_env_changes both
 * recognise a setting through name_of_line, so what is read as a setting is also what gets
 * replaced. A change goes through check_env_changes, then apply_env_changes, which builds the new
 * text in memory, then replace_env_file, which puts it on disk. The later steps do not repeat the
 * checks, so the caller must stop when errors are reported. Nothing is cached between calls.
 */
#include "rules/server_env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

#include "rules/input_checks.h"

namespace devserver {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr size_t kMaxValueChars = 4096;
// One capital and up to 63 further characters make the 64 named in the error message.
const std::regex kName("^[A-Z][A-Z0-9_]{0,63}$");

std::string server_env_trim(const std::string& s) {
    // Trimming \r lets files with CRLF line ends parse, since getline leaves it on the line.
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// The setting named by a line, or empty for a comment, a blank or anything else.
std::string name_of_line(const std::string& line) {
    std::string t = server_env_trim(line);
    // Both PORT=80 and export PORT=80 name PORT.
    if (t.rfind("export ", 0) == 0) t = server_env_trim(t.substr(7));
    const auto eq = t.find('=');
    if (t.empty() || t[0] == '#' || eq == std::string::npos) return {};
    return server_env_trim(t.substr(0, eq));
}

// The line must contain a '='; parse_env makes sure of it by calling this only after name_of_line
// found a name.
std::string value_of_line(const std::string& line) {
    std::string v = server_env_trim(line.substr(line.find('=') + 1));
    if (v.size() >= 1 && v[0] == '"') {
        std::string out;
        for (size_t i = 1; i < v.size(); ++i) {
            if (v[i] == '\\' && i + 1 < v.size() && (v[i + 1] == '\\' || v[i + 1] == '"')) {
                out += v[++i];
            } else if (v[i] == '"') {
                break;
            } else {
                out += v[i];
            }
        }
        return out;
    }
    // Single quotes keep their content literally, backslashes included. In an unquoted value a
    // later # is part of the value.
    if (v.size() >= 2 && v[0] == '\'' && v.find('\'', 1) != std::string::npos) return v.substr(1, v.find('\'', 1) - 1);
    return v;
}

bool server_env_has_control(const std::string& s) {
    // With a signed char, the bytes of non-ASCII UTF-8 text would be negative and count as control
    // characters.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

void server_env_write_private(const fs::path& path, const std::string& text) {
    // The mode passed to open matters only when the file is created; the fchmod below also narrows
    // a file that already existed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
    ::fchmod(fd, 0600);
    size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so the loop goes on from `done`, and a call
        // interrupted by a signal is repeated.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
        }
        done += static_cast<size_t>(n);
    }
    // The data has to be on disk before replace_env_file renames the file, or a crash could leave
    // the final name on incomplete content. The result is kept so that the descriptor is closed
    // before the throw.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

std::vector<EnvEntry> parse_env(const std::string& text) {
    std::vector<EnvEntry> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::string name = name_of_line(line);
        if (name.empty()) continue;
        const std::string value = value_of_line(line);
        bool replaced = false;
        // A repeated name keeps its first position: A=1, B=2, A=3 gives A=3, then B=2.
        for (auto& e : out)
            if (e.name == name) {
                e.value = value;  // the last line of a name wins, as for any reader of such files
                replaced = true;
            }
        if (!replaced) out.push_back({name, value});
    }
    return out;
}

// Reverses what value_of_line undoes. Line breaks are not escaped, which is why check_env_changes
// refuses them.
std::string quote_env_value(const std::string& value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

bool env_secret(const std::string& name) {
    std::string upper;
    // toupper is undefined for negative values, hence the cast. The match is on any part of the
    // name, so MONKEY counts as secret too.
    for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return contains(upper, "KEY") || contains(upper, "SECRET") || contains(upper, "PASSWORD") || contains(upper, "TOKEN");
}

// The comparison is case-sensitive; check_env_changes refuses a name like db_host through kName
// instead.
bool env_locked(const std::string& name) { return name == "APP_KEY" || name.rfind("DB_", 0) == 0; }

json check_env_changes(const json& changes) {
    json errors = json::object();
    if (!changes.is_object()) {
        errors["changes"].push_back("The changes must be a map of setting names to values.");
        return errors;
    }
    if (changes.empty()) errors["changes"].push_back("There is nothing to save.");
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        const std::string field = "changes." + it.key();
        auto add = [&](const std::string& message) {
            // Only the first message of a field is kept, so the order of the checks decides which
            // one is shown.
            if (!errors.contains(field)) errors[field].push_back(message);
        };
        if (!std::regex_match(it.key(), kName))
            add("A setting name is a capital letter followed by capitals, digits or _ (at most 64).");
        else if (env_locked(it.key()))
            add("This setting cannot be changed here.");
        // Reading a non-string as std::string would throw, so the remaining checks are skipped.
        if (!it.value().is_string()) {
            add("The value must be text.");
            continue;
        }
        const std::string v = it.value().get<std::string>();
        if (utf8_chars(v) > kMaxValueChars) add("The value may hold at most 4,096 characters.");
        if (server_env_has_control(v)) add("The value may not hold line breaks or other control characters.");
    }
    return errors;
}

std::string apply_env_changes(const std::string& text, const std::map<std::string, std::string>& changes) {
    std::set<std::string> done;
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline runs to the end of the text; `start` then passes the size
        // and the loop ends.
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        const std::string line = text.substr(start, end - start);
        const std::string name = name_of_line(line);
        auto it = changes.find(name);
        // The line is rebuilt whole, so an export prefix or a remark after the value is not
        // carried over.
        if (!name.empty() && it != changes.end()) {
            // A name written twice keeps one line: the first, with the new value.
            if (!done.count(name)) out += name + "=" + quote_env_value(it->second) + (last ? "" : "\n");
            done.insert(name);
        } else {
            out += line + (last ? "" : "\n");
        }
        start = end + 1;
    }
    // Without this newline the first appended setting would run on from the last line.
    if (!out.empty() && out.back() != '\n') out += '\n';
    for (const auto& [name, value] : changes)
        if (!done.count(name)) out += name + "=" + quote_env_value(value) + "\n";
    return out;
}

std::string default_env_text(const std::string& app_key) {
    return "# Settings of this server. Edited from the console's Server Environment screen.\n"
           "APP_NAME=\"Quillmere\"\n"
           "APP_ENV=\"local\"\n"
           "APP_DEBUG=\"true\"\n"
           "APP_TIMEZONE=\"Asia/Kolkata\"\n"
           "APP_KEY=" +
           quote_env_value(app_key) +
           "\n"
           "DB_CONNECTION=\"sqlite\"\n"
           "MAIL_MAILER=\"log\"\n"
           "MAIL_PASSWORD=\"\"\n"
           "CACHE_STORE=\"file\"\n"
           "QUEUE_CONNECTION=\"sync\"\n";
}

std::string read_env_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void replace_env_file(const std::string& path, const std::string& text) {
    const fs::path file(path);
    const fs::path tmp = file.string() + ".tmp";
    // The new text is complete on disk first, the backup follows and the rename comes last, so a
    // failure before the rename leaves the current file untouched.
    server_env_write_private(tmp, text);
    std::error_code ec;
    if (fs::exists(file, ec)) {
        try {
            server_env_write_private(file.string() + ".bak", read_env_file(path));
        } catch (...) {
            // The error_code form does not throw a file system error, so the original exception is
            // the one passed on.
            fs::remove(tmp, ec);
            throw;
        }
    }
    // On POSIX the rename replaces the target in one step, so a reader opens either the old file
    // or the new one.
    fs::rename(tmp, file, ec);
    if (ec) {
        fs::remove(tmp, ec);
        throw std::runtime_error("cannot replace " + path);
    }
}

// The file is read anew on each call. A setting with an empty value yields empty text; nullopt
// means the name is absent.
std::optional<std::string> env_value(const std::string& path, const std::string& name) {
    for (const auto& e : parse_env(read_env_file(path)))
        if (e.name == name) return e.value;
    return std::nullopt;
}

}  // namespace devserver
