#pragma once

#include <optional>
#include <string>

namespace httplib {
class Server;
}

namespace devserver {

// Maps a decoded request path onto a file below root. Returns nothing when the path
// tries to leave the root or names no regular file.
std::optional<std::string> resolve_static_path(const std::string& root, const std::string& request_path);

// Serves the built web application at /: known files as they are, every other path
// outside /api/ as index.html (the page routes by hash).
void register_static_files(httplib::Server& http, const std::string& web_root);

}  // namespace devserver
