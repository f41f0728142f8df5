#pragma once

#include <httplib.h>

#include <string>

namespace devserver {

// Compresses an answer's body with gzip at its fastest level when the client takes it, and hands
// every other answer to the library as one of known length; called by a handler once its answer
// is complete. The HTTP library would otherwise compress every body, small answers and those of
// clients that do not take gzip included, with brotli at its slowest setting, which costs more
// than the request itself (about a second of CPU for the page's scripts on every page load, four
// for a register of a few megabytes); an answer of known length from a provider it leaves as it
// is. Refusals are left as they are, for the server's error handler.
void compress_answer(const httplib::Request& req, httplib::Response& res);

// The same for a refusal, once the server's error handler has given it its body.
void finish_refusal(const httplib::Request& req, httplib::Response& res);

// The gzip stream of `data` (empty when zlib fails).
std::string gzip(const std::string& data);

}  // namespace devserver
