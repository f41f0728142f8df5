#pragma once

#include <httplib.h>

#include <string>

namespace devserver {

// Compresses an answer's body with gzip when the client takes it; called by a handler once its
// answer is complete. The HTTP library would otherwise compress every answer with brotli at its
// slowest setting, which costs more than the request itself (about a second of CPU for the
// page's scripts on every page load); an answer of known length from a provider it leaves as
// it is.
void compress_answer(const httplib::Request& req, httplib::Response& res);

// The gzip stream of `data` (empty when zlib fails).
std::string gzip(const std::string& data);

}  // namespace devserver
