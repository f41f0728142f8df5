#pragma once
// HTTPS downloads for the updater (libcurl). Only https: addresses are fetched, also
// across redirects; everything is read into memory up to a limit.

#include <cstddef>
#include <string>
#include <variant>

namespace update {

struct HttpAnswer {
    long status = 0;
    std::string body;
};

struct FetchOptions {
    std::string ca_file;           // empty: the system's CA store
    std::size_t max_bytes = 1 << 20;
    long connect_timeout_s = 15;
    long low_speed_time_s = 30;    // give up when under 1 byte/s for this long
};

// Call once on the main thread before any other thread starts.
void init_network();

// The answer, or an error text.
std::variant<HttpAnswer, std::string> https_get(const std::string& url, const FetchOptions& options);

}  // namespace update
