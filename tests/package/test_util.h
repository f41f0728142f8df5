#pragma once
// Helpers of the package tests: reading a folder the way the generator should have,
// and computing policy hash sources independently of the generator.

#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace package_test {

inline std::string read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// "/" + relative path -> bytes, for every regular file under dir.
inline std::map<std::string, std::string> read_tree(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files["/" + std::filesystem::relative(e.path(), dir).generic_string()] = read_bytes(e.path());
    return files;
}

inline std::string sha256_source(const std::string& bytes) {
    if (sodium_init() < 0) return {};
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

// The sorted, distinct hash sources of every .js file of a tree.
inline std::vector<std::string> script_sources(const std::map<std::string, std::string>& files) {
    std::vector<std::string> out;
    for (const auto& [key, bytes] : files)
        if (key.size() > 3 && key.substr(key.size() - 3) == ".js") out.push_back(sha256_source(bytes));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

inline const std::string* header(const std::vector<std::pair<std::string, std::string>>& headers,
                                 const std::string& name) {
    for (const auto& [k, v] : headers)
        if (k == name) return &v;
    return nullptr;
}

// The configured policy of config/app.json, written out here so a change to it is a
// deliberate change to this test too.
inline const std::string configured_policy =
    "default-src 'self'; img-src 'self' data: blob: https: http:; style-src 'self' 'unsafe-inline'; "
    "font-src 'self'; connect-src 'self' https: http:";

}  // namespace package_test
