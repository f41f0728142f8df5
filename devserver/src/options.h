#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace devserver {

struct Options {
    std::string bind = "127.0.0.1";
    int port = 7860;  // 0 asks the system for a free port
    std::string data_dir = "devserver-data";
    std::string web_root = "dist-web";
    std::string name = "Quillmere development server";
};

struct ParseResult {
    Options options;
    bool ok = true;
    bool help = false;
    std::string error;
};

ParseResult parse_options(const std::vector<std::string>& args);
std::string usage();

}  // namespace devserver
