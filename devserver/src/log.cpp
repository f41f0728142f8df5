/*
 * Appends JSON lines to a file or stderr under a mutex; with an empty target the stream stays null
 * and write() does nothing.
 */
#include "log.h"

#include <stdexcept>

namespace devserver {

Log::Log(const std::string& target) {
    if (target.empty()) return;
    if (target == "-") {
        out_ = stderr;
        return;
    }
    out_ = std::fopen(target.c_str(), "a");
    if (!out_) throw std::runtime_error("cannot open the log file " + target);
    owned_ = true;
}

Log::~Log() {
    if (owned_) std::fclose(out_);
}

void Log::write(const nlohmann::json& line) {
    if (!out_) return;
    // The replace handler writes U+FFFD for invalid UTF-8, where the default one throws.
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
}

}  // namespace devserver
