/*
 * Starts real servers on temporary folders and checks what they send: the ping answer, the page
 * and its scripts, 404s and the choice of compression. Raw HTTP/1.0 exchanges are used where the
 * closing of the connection or the plain bytes matter, an httplib client where headers do. Each
 * test declares its TempDir before the server, so the folder outlives the server using it. The
 * last test needs no server and calls the compression step directly.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "answer_compression.h"
#include "test_support.h"

namespace ping_test {

using namespace devserver;
using namespace devserver::testing;

// Data and web folders lie side by side under the temporary one. The shop name and the page title
// set here are what the tests look for in the answers.
Options options_in(const TempDir& dir) {
    Options o;
    o.data_dir = (dir.path / "data").string();
    o.web_root = (dir.path / "web").string();
    o.name = "Test Pharmacy";
    // An ofstream does not create folders, so this has to come before the page is written.
    std::filesystem::create_directories(o.web_root);
    std::ofstream(dir.path / "web" / "index.html") << "<!doctype html><title>Quillmere</title>";
    return o;
}

// The bytes of a gzip stream (empty when it is not one).
std::string gunzip(const std::string& data) {
    z_stream z{};
    // 15 is the largest window; adding 16 makes zlib expect a gzip header and trailer, so a bare
    // zlib stream is rejected.
    if (inflateInit2(&z, 15 + 16) != Z_OK) return {};
    std::string out;
    char buf[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    // Each round empties the output buffer, so the text may be far longer than 64 KB. Cut-off
    // input ends the loop too: inflate reports an error once it can make no progress.
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
    }
    inflateEnd(&z);
    // Only a stream read to its end counts, which includes zlib's check of the gzip trailer.
    // Partial output is thrown away.
    return rc == Z_STREAM_END ? out : std::string();
}

// The headers end at the first empty line; the 4 skips its two line breaks. Without one the result
// is empty.
std::string body_of(const std::string& response) {
    auto at = response.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : response.substr(at + 4);
}

TEST(LanPing, Http10RequestIsAnsweredAndClosedByTheServer) {
    TempDir dir;
    RunningServer s(options_in(dir));
    bool closed = false;
    const std::string response = raw_exchange(s.server.port(), "GET /api/v1/lan/ping HTTP/1.0\r\n\r\n", closed);
    EXPECT_TRUE(closed) << "the server must close an HTTP/1.0 connection itself";
    // rfind from position 0 is a test for the beginning of the text; either HTTP/1.x version is
    // accepted in the status line.
    ASSERT_EQ(response.rfind("HTTP/1.", 0), 0u) << response;
    EXPECT_NE(response.find(" 200 "), std::string::npos);
    const auto body = nlohmann::json::parse(body_of(response));
    ASSERT_TRUE(body.is_object());
    EXPECT_EQ(body["app"], "quillmere");
    EXPECT_EQ(body["name"], "Test Pharmacy");
    EXPECT_EQ(body["version"], "1.5.2");
    EXPECT_EQ(body["server_id"].get<std::string>().size(), 32u);
}

TEST(LanPing, ServerIdSurvivesARestart) {
    TempDir dir;
    const auto opts = options_in(dir);
    std::string first, second;
    {
        // The block ends the first server before the second opens the same data folder.
        RunningServer s(opts);
        first = s.server.info().server_id;
    }
    {
        RunningServer s(opts);
        second = s.server.info().server_id;
    }
    EXPECT_EQ(first, second);
    TempDir other;
    RunningServer s3(options_in(other));
    EXPECT_NE(s3.server.info().server_id, first) << "each data folder gets its own id";
}

TEST(StaticServing, UnknownPathsGetThePageAndApiPathsGet404) {
    TempDir dir;
    RunningServer s(options_in(dir));
    bool closed = false;
    // No such file exists in the web folder, yet the page is served, so an address inside the app
    // can be opened directly.
    const auto page = raw_exchange(s.server.port(), "GET /sales/entry HTTP/1.0\r\n\r\n", closed);
    EXPECT_NE(page.find(" 200 "), std::string::npos);
    EXPECT_NE(page.find("<title>Quillmere</title>"), std::string::npos);
    const auto api = raw_exchange(s.server.port(), "GET /api/v1/nothing HTTP/1.0\r\n\r\n", closed);
    EXPECT_NE(api.find(" 404 "), std::string::npos);
}

// The page's scripts (as the API's answers) go out gzipped to a client that takes gzip, whatever
// else it offers (never brotli at the library's slowest setting), and as they are to one that
// takes nothing.
TEST(StaticServing, AnswersAreGzippedForClientsThatTakeIt) {
    TempDir dir;
    const Options o = options_in(dir);
    std::string script;
    // The lines differ in their numbers but repeat their wording, so the script is large and still
    // compresses well.
    for (int i = 0; script.size() < 200000; ++i)
        script += "export const line" + std::to_string(i) + " = " + std::to_string(i * 7919) + ";\n";
    std::filesystem::create_directories(dir.path / "web" / "assets");
    std::ofstream(dir.path / "web" / "assets" / "app.js") << script;
    RunningServer s(o);
    httplib::Client client("127.0.0.1", s.server.port());
    // Otherwise httplib would unpack the body itself, and neither its size nor its encoding could
    // be checked as sent.
    client.set_decompress(false);
    struct Case {
        std::string accept, encoding;
    };
    const Case cases[] = {
        {"gzip, deflate, br", "gzip"},
        {"br;q=1.0, gzip;q=0.8", "gzip"},
        {"", ""},
    };
    for (const auto& c : cases) {
        httplib::Headers h;
        // An empty entry sends no Accept-Encoding header at all, which is not the same as sending
        // an empty one.
        if (!c.accept.empty()) h.emplace("Accept-Encoding", c.accept);
        auto r = client.Get("/assets/app.js", h);
        ASSERT_TRUE(r) << c.accept;
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->get_header_value("Content-Encoding"), c.encoding) << c.accept;
        EXPECT_EQ(r->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
        const std::string body = c.encoding == "gzip" ? gunzip(r->body) : r->body;
        // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes instead of 200 KB of
        // script.
        EXPECT_TRUE(body == script) << c.accept << ": " << body.size() << " bytes of " << script.size();
        if (c.encoding == "gzip") {
            EXPECT_LT(r->body.size(), script.size() / 3);
        }
    }
}

// No answer goes out brotli-compressed at the library's slowest setting, whatever the client
// offers: small answers and refusals as they are, large ones gzipped for a client that takes it.
TEST(StaticServing, NoAnswerIsCompressedWithBrotli) {
    TempDir dir;
    RunningServer s(options_in(dir));
    httplib::Client client("127.0.0.1", s.server.port());
    client.set_decompress(false);
    struct Case {
        std::string path, accept;
        int status;
    };
    const Case cases[] = {
        {"/api/v1/lan/ping", "br", 200},
        {"/api/v1/lan/ping", "gzip, deflate, br, zstd", 200},
        {"/api/v1/nothing", "gzip, deflate, br, zstd", 404},
        {"/api/v1/nothing", "br", 404},
        {"/api/v1/auth/me", "gzip, deflate, br, zstd", 401},
        {"/docs", "br", 200},
    };
    for (const auto& c : cases) {
        auto r = client.Get(c.path, {{"Accept-Encoding", c.accept}});
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.status) << c.path;
        // httplib gives an empty string for a missing header, so this means that no encoding was
        // declared.
        EXPECT_EQ(r->get_header_value("Content-Encoding"), "") << c.path << " " << c.accept;
        if (c.path == "/docs") continue;  // a page, not JSON
        // Parsing without exceptions turns a bad body into a value that is no object, so the next
        // check fails and prints it.
        const auto body = nlohmann::json::parse(r->body, nullptr, false);
        EXPECT_TRUE(body.is_object()) << c.path << ": " << r->body;
        if (c.status >= 400) {
            EXPECT_TRUE(body.contains("message")) << c.path << ": " << r->body;
        }
    }
}

// A refusal keeps its body as it is, however large: the server's error handler tells a refusal
// with a body from a bare status by that body.
TEST(StaticServing, RefusalsAreNotCompressedByTheServer) {
    httplib::Request req;
    req.method = "GET";
    req.headers.emplace("Accept-Encoding", "gzip, deflate, br");
    const std::string body = "{\"message\":\"" + std::string(4000, 'x') + "\"}";
    // Body and request are the same for all three, so the status alone decides. At 200 the
    // compressed answer leaves res.body empty; a refusal treated that way would look like a bare
    // status.
    for (const int status : {200, 422, 500}) {
        httplib::Response res;
        res.status = status;
        res.set_content(body, "application/json");
        compress_answer(req, res);
        EXPECT_EQ(res.has_header("Content-Encoding"), status < 400) << status;
        EXPECT_EQ(res.body.empty(), status < 400) << status;
    }
}

}  // namespace ping_test
