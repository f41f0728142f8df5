#pragma once

#include <optional>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace devserver {

// Maps a decoded request path onto a file below root. Returns nothing when the path
// tries to leave the root or names no regular file.
std::optional<std::string> resolve_static_path(const std::string& root, const std::string& request_path);

// Where the built web application may be: `web_root`, and when that is the default
// ("dist-web", the current folder's) also the dist-web of the source tree this program was
// built from, so that the server finds it wherever it is started.
std::vector<std::string> web_root_candidates(const std::string& web_root, const std::string& source_dir = QV_SOURCE_DIR);

// The static help page served at /docs.
std::string help_page();

// Serves the built web application at /: /docs as the help page, known files as they are, every other path
// outside /api/ as index.html (the page routes by hash). The first of `roots` that holds an
// index.html serves, looked up per request (a build made while the server runs is found).
void register_static_files(httplib::Server& http, std::vector<std::string> roots);

}  // namespace devserver
