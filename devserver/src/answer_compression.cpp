#include "answer_compression.h"

#include <zlib.h>

#include <memory>

namespace devserver {
namespace {

// The answers worth compressing, as the HTTP library chooses them.
bool compressible(const std::string& type) {
    return (type.rfind("text/", 0) == 0 && type != "text/event-stream") || type == "image/svg+xml" ||
           type == "application/javascript" || type.rfind("application/json", 0) == 0 ||
           type == "application/xml" || type == "application/xhtml+xml";
}

// Below this a compressed answer saves less than it costs.
constexpr size_t kSmallest = 1024;

}  // namespace

std::string gzip(const std::string& data) {
    z_stream z{};
    // 15 window bits plus 16: a gzip header and trailer rather than zlib's own. The fastest
    // level: a register of many megabytes compresses in a few tens of milliseconds, where the
    // default level took longer than the query behind it, for answers a third larger at most.
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int done = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return done == Z_STREAM_END ? out : std::string();
}

namespace {

// Sends `body` as an answer of known length from a provider: the library compresses only bodies
// and streamed answers, so it goes out as it is.
void send_as_is(httplib::Response& res, std::string body, const std::string& type) {
    auto kept = std::make_shared<std::string>(std::move(body));
    res.body.clear();
    res.headers.erase("Content-Type");
    res.set_content_provider(kept->size(), type, [kept](size_t offset, size_t length, httplib::DataSink& sink) {
        return sink.write(kept->data() + offset, length);
    });
}

void finish_answer(const httplib::Request& req, httplib::Response& res) {
    if (req.method == "HEAD" || !req.ranges.empty() || res.body.empty()) return;
    const std::string type = res.get_header_value("Content-Type");
    if (res.has_header("Content-Encoding") || !compressible(type)) return;
    const std::string accept = req.get_header_value("Accept-Encoding");
    const bool takes_gzip = accept.find("gzip") != std::string::npos;
    // The library picks brotli for "br" (at its slowest quality) and gzip for "gzip"; a client
    // that takes neither gets the body from it as it is.
    if (!takes_gzip && accept.find("br") == std::string::npos) return;
    if (takes_gzip && res.body.size() >= kSmallest) {
        std::string packed = gzip(res.body);
        if (!packed.empty()) {
            res.set_header("Content-Encoding", "gzip");
            send_as_is(res, std::move(packed), type);
            return;
        }
    }
    send_as_is(res, std::move(res.body), type);
}

}  // namespace

void compress_answer(const httplib::Request& req, httplib::Response& res) {
    // Refusals keep their body here: the server's error handler reads it to tell a refusal that
    // has one from a bare status, and finishes it with finish_refusal.
    if (res.status >= 400) return;
    finish_answer(req, res);
}

void finish_refusal(const httplib::Request& req, httplib::Response& res) { finish_answer(req, res); }

}  // namespace devserver
