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
    // 15 window bits plus 16: a gzip header and trailer rather than zlib's own.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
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

void compress_answer(const httplib::Request& req, httplib::Response& res) {
    // Refusals keep their body: the server's error handler reads it to tell a refusal that
    // has one from a bare status, and they are small.
    if (res.status >= 400 || req.method == "HEAD" || !req.ranges.empty() || res.body.size() < kSmallest) return;
    if (res.has_header("Content-Encoding") || !compressible(res.get_header_value("Content-Type"))) return;
    if (req.get_header_value("Accept-Encoding").find("gzip") == std::string::npos) return;
    auto body = std::make_shared<std::string>(gzip(res.body));
    if (body->empty()) return;
    const std::string type = res.get_header_value("Content-Type");
    res.body.clear();
    res.headers.erase("Content-Type");
    res.set_header("Content-Encoding", "gzip");
    // An answer of known length from a provider goes out as it is: the library compresses
    // only bodies and streamed answers.
    res.set_content_provider(body->size(), type, [body](size_t offset, size_t length, httplib::DataSink& sink) {
        return sink.write(body->data() + offset, length);
    });
}

}  // namespace devserver
