#pragma once
// The two generated translation units of the application package.

#include <filesystem>
#include <string>
#include <vector>

#include "common.h"

namespace package_gen {

struct ConfigOptions {
    std::filesystem::path config_dir;   // holds app.json, permissions/, grants/
    std::filesystem::path source_root;  // icons are named relative to it
    std::string embedded_origin;        // "quillmere://app"
    std::filesystem::path pubkey_file;  // optional: replaces the configured public key
    std::string endpoint;               // optional: replaces the configured update endpoints
    bool dev_build = false;
};

// The configuration constants and permission tables as C++ source; throws Failure.
std::string generate_config(const ConfigOptions& options);

// The asset table of a web application folder as C++ source; throws Failure.
std::string generate_assets(const std::filesystem::path& dist, int quality);

// Parts exposed for the generator's own tests.
struct PerfectHash {
    std::vector<std::uint32_t> displacements;
    std::vector<std::uint32_t> slots;
};
PerfectHash build_perfect_hash(const std::vector<std::string>& keys);
std::vector<std::string> inline_script_bodies(std::string_view html);

}  // namespace package_gen
