/*
 * Moves bytes between files, C++ source text, base64 and SHA-256 for the generators. File content
 * travels as raw bytes in strings, so embedded NULs and line endings survive. The functions share
 * no state and need no call order; `cpp_view` builds on `cpp_literal`, and `csp_hash_source` feeds
 * the digest through `base64`. File and decoding errors surface as exceptions.
 */
#include "common.h"

#include <sodium.h>

#include <fstream>
#include <sstream>

namespace package_gen {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure(path.string() + ": cannot read");
    std::ostringstream s;
    // An empty file sets the fail bit on `s`, yet `str()` still returns an empty string.
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::filesystem::path& path, std::string_view content) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    const auto tmp = std::filesystem::path(path.string() + ".tmp");
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out) throw Failure(tmp.string() + ": cannot write");
    }
    // The block above has closed the stream, so buffered bytes reach the temporary file before it
    // takes the target's name.
    std::filesystem::rename(tmp, path);
}

std::string cpp_literal(std::string_view bytes) {
    // Counts input bytes, not output characters: 160 escaped bytes fill 640 columns.
    static constexpr std::size_t per_line = 160;
    std::string out = "\"";
    out.reserve(bytes.size() * 3 + 16);
    std::size_t on_line = 0;
    for (unsigned char c : bytes) {
        if (on_line == per_line) {
            out += "\"\n\"";
            on_line = 0;
        }
        // Question marks are escaped too, so no trigraph can form. A newline (10) becomes \012.
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            out += static_cast<char>(c);
        } else {
            // Always three octal digits, so a following digit never joins the escape.
            out += '\\';
            out += static_cast<char>('0' + ((c >> 6) & 7));
            out += static_cast<char>('0' + ((c >> 3) & 7));
            out += static_cast<char>('0' + (c & 7));
        }
        ++on_line;
    }
    out += '"';
    return out;
}

std::string cpp_view(std::string_view bytes) {
    return "std::string_view{" + cpp_literal(bytes) + ", " + std::to_string(bytes.size()) + "}";
}

std::string base64(std::string_view bytes) {
    // The length includes the terminating NUL: 3 bytes give 5, trimmed to 4 below.
    const std::size_t len = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string out(len, '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(len - 1);  // the terminating NUL
    return out;
}

std::vector<std::uint8_t> base64_decode(std::string_view text) {
    std::vector<std::uint8_t> out(text.size());
    std::size_t len = 0;
    const char* end = nullptr;
    // With `end` supplied, decoding can stop at a foreign character and still return 0, so the
    // comparison with the text's end is what rejects trailing characters.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        throw Failure("not standard base64");
    out.resize(len);
    return out;
}

std::string sha256(std::string_view bytes) {
    std::string out(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(out.data()),
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return out;
}

std::string csp_hash_source(std::string_view bytes) {
    return "'sha256-" + base64(sha256(bytes)) + "'";
}

}  // namespace package_gen
