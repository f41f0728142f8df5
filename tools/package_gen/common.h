#pragma once
// Shared helpers of the package generator: file I/O, C++ literal output, base64 and SHA-256.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace package_gen {

// A build-stopping problem; the text names the file and the bad value.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string read_file(const std::filesystem::path& path);

// Replaces the file in one step, so a failed run never leaves half a source behind.
void write_file(const std::filesystem::path& path, std::string_view content);

// A C++ string literal (possibly several adjacent ones over lines) holding exactly these bytes.
std::string cpp_literal(std::string_view bytes);

// `std::string_view{"...", N}`: exact even with NUL bytes.
std::string cpp_view(std::string_view bytes);

std::string base64(std::string_view bytes);
std::vector<std::uint8_t> base64_decode(std::string_view text);  // throws Failure
std::string sha256(std::string_view bytes);                      // 32 raw bytes

// "'sha256-<base64>'" for a content security policy.
std::string csp_hash_source(std::string_view bytes);

}  // namespace package_gen
