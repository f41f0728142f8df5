#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "test_support.h"

namespace ping_test {

using namespace devserver;
using namespace devserver::testing;

Options options_in(const TempDir& dir) {
    Options o;
    o.data_dir = (dir.path / "data").string();
    o.web_root = (dir.path / "web").string();
    o.name = "Test Pharmacy";
    std::filesystem::create_directories(o.web_root);
    std::ofstream(dir.path / "web" / "index.html") << "<!doctype html><title>Quillmere</title>";
    return o;
}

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
    const auto page = raw_exchange(s.server.port(), "GET /sales/entry HTTP/1.0\r\n\r\n", closed);
    EXPECT_NE(page.find(" 200 "), std::string::npos);
    EXPECT_NE(page.find("<title>Quillmere</title>"), std::string::npos);
    const auto api = raw_exchange(s.server.port(), "GET /api/v1/nothing HTTP/1.0\r\n\r\n", closed);
    EXPECT_NE(api.find(" 404 "), std::string::npos);
}

}  // namespace ping_test
