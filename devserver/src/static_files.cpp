/*
 * Answers the web application's GET requests from a built folder on disk. The handler picks its
 * branch by path: a JSON 404 under /api, the built-in help page at /docs, and otherwise a file
 * from the first root that holds an index.html. Path resolution decides both which root serves and
 * which file is sent, so the checks against leaving the root apply to each candidate. No state is
 * kept between requests; the folder is looked at again each time.
 */
#include "static_files.h"

#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "answer_compression.h"

namespace devserver {

namespace fs = std::filesystem;

namespace {

// The comparison includes the dot and is case-sensitive, so "logo.PNG" is sent as
// application/octet-stream.
std::string content_type_for(const fs::path& p) {
    const std::string ext = p.extension().string();
    if (ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
    if (ext == ".css") return "text/css; charset=utf-8";
    if (ext == ".json") return "application/json";
    if (ext == ".webmanifest") return "application/manifest+json";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".png") return "image/png";
    if (ext == ".ico") return "image/x-icon";
    if (ext == ".woff2") return "font/woff2";
    if (ext == ".txt") return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

bool read_file(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

}  // namespace

std::optional<std::string> resolve_static_path(const std::string& root, const std::string& request_path) {
    // File system calls end a path at the first NUL, so the name checked here could differ from
    // the name opened.
    if (request_path.find('\0') != std::string::npos) return std::nullopt;
    fs::path rel;
    std::stringstream ss(request_path);
    std::string segment;
    while (std::getline(ss, segment, '/')) {
        // Repeated slashes and single dots vanish: "/a//./b" becomes "a/b", and "/" leaves rel
        // empty, which selects index.html below.
        if (segment.empty() || segment == ".") continue;
        // A backslash separates folders on Windows, so "a\..\b" would pass as one harmless segment
        // there.
        if (segment == ".." || segment.find('\\') != std::string::npos) return std::nullopt;
        rel /= segment;
    }
    if (rel.empty()) rel = "index.html";
    std::error_code ec;
    // Resolves symbolic links but accepts a missing tail, so a name that does not exist gets as
    // far as the regular-file test, which turns it down.
    const fs::path base = fs::weakly_canonical(fs::path(root), ec);
    if (ec) return std::nullopt;
    const fs::path full = fs::weakly_canonical(base / rel, ec);
    if (ec) return std::nullopt;
    // Links inside the root may not point outside it either.
    auto [b, f] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
    // Compared by path component, not by character: with base /srv/web, the file /srv/web2/x
    // differs at "web2" and is refused, though its text begins with the same letters.
    if (b != base.end()) return std::nullopt;
    if (!fs::is_regular_file(full, ec)) return std::nullopt;
    return full.string();
}

std::vector<std::string> web_root_candidates(const std::string& web_root, const std::string& source_dir) {
    std::vector<std::string> roots = {web_root};
    // Normalising first lets "./dist-web" count as the default too. The source tree comes second,
    // so a build in the current folder wins.
    if (fs::path(web_root).lexically_normal() == fs::path("dist-web") && !source_dir.empty())
        roots.push_back((fs::path(source_dir) / "dist-web").string());
    return roots;
}

std::string help_page() {
    return R"html(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>Quillmere help</title>
<style>body{font:15px/1.5 system-ui,sans-serif;max-width:46rem;margin:2rem auto;padding:0 1rem;color:#1f2933}
h1{font-size:1.5rem}h2{font-size:1.1rem;margin-top:1.5rem}kbd{border:1px solid #c4cdd5;border-radius:3px;padding:0 .3em}</style>
</head><body>
<h1>Quillmere help</h1>
<p>This development Shop Server serves the application at <a href="/">/</a> and its data under <code>/api/v1</code>.</p>
<h2>Finding things</h2>
<p><kbd>Ctrl</kbd>+<kbd>K</kbd> opens the search palette: type two or more characters of a medicine, customer, supplier,
doctor or bill number and press Enter to open it.</p>
<h2>Keys</h2>
<p><kbd>F1</kbd> lists the keyboard shortcuts in force; they can be changed under Settings &rarr; Keyboard.
<kbd>F9</kbd> opens the calculator. <kbd>Alt</kbd>+<kbd>R</kbd> books a sales return without a bill.</p>
</body></html>
)html";
}

void register_static_files(httplib::Server& http, std::vector<std::string> roots) {
    http.Get(".*", [roots](const httplib::Request& req, httplib::Response& res) {
        // The slash in the prefix matters: "/api/x" stops here, while "/apiary" goes on to the
        // application. Without this branch an unknown API path would get index.html with status
        // 200.
        if (req.path == "/api" || req.path.rfind("/api/", 0) == 0) {
            res.status = 404;
            res.set_content(R"({"message":"Not found."})", "application/json");
            return;
        }
        if (req.path == "/docs" || req.path == "/docs/") {
            res.set_content(help_page(), "text/html; charset=utf-8");
            compress_answer(req, res);
            return;
        }
        std::string web_root;
        for (const auto& root : roots)
            if (resolve_static_path(root, "/index.html")) {
                web_root = root;
                break;
            }
        std::optional<std::string> file;
        if (!web_root.empty()) {
            file = resolve_static_path(web_root, req.path);
            // Paths that resolve to nothing, missing files and refused ones alike, get the
            // application's page.
            if (!file) file = resolve_static_path(web_root, "/index.html");
        }
        std::string body;
        if (!file || !read_file(*file, body)) {
            std::string looked;
            for (const auto& root : roots) looked += (looked.empty() ? "" : ", ") + root;
            res.status = 404;
            res.set_content("The web application is not built (looked in " + looked +
                                "): run scripts/run or npm run build in web/, or start the server with --web-root "
                                "naming the built folder.",
                            "text/plain; charset=utf-8");
            return;
        }
        // The browser may keep the page but must revalidate it before use, so a new build is
        // noticed. Other files get no such header.
        if (fs::path(*file).filename() == "index.html") res.set_header("Cache-Control", "no-cache");
        // The type follows the file found, not the path asked for: "/customers/5" falls back to
        // index.html and is sent as text/html.
        res.set_content(std::move(body), content_type_for(*file));
        compress_answer(req, res);
    });
}

}  // namespace devserver
