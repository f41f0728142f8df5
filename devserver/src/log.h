#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace devserver {

// One JSON object per line. Callers pass only what may be read by anyone: never a
// body, a token, a password or a code.
class Log {
public:
    Log() = default;
    explicit Log(const std::string& target);  // a file, or "-" for stderr
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;
    bool enabled() const { return out_ != nullptr; }
    void write(const nlohmann::json& line);

private:
    std::mutex mutex_;
    FILE* out_ = nullptr;
    bool owned_ = false;
};

}  // namespace devserver
