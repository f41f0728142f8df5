#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace devserver {

// Seconds since the epoch; tests put a clock of their own in its place.
using Clock = std::function<int64_t()>;

inline Clock system_clock() {
    return [] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
}

// "2026-12-17T01:02:03Z"
inline std::string iso_time(int64_t t) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// "2026-12-17" (UTC)
inline std::string iso_date(int64_t t) { return iso_time(t).substr(0, 10); }

}  // namespace devserver
