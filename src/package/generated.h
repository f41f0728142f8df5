#pragma once
// What the two generated translation units provide: the configuration constants
// (from config/) and the asset table (from the built web application). A build links
// exactly one of each; a test build may link a test configuration or fixture assets.

#include <cstdint>
#include <span>
#include <string_view>

#include "package/package.h"

namespace package::gen {

// ---- configuration unit ----
Config config();
std::string_view embedded_origin();
std::span<const Icon> icons();  // PNG bundle icons
std::size_t default_icon_index();
const PermissionTables& permission_tables();
const Grant& command_grant();

// ---- asset unit ----
struct PageHashes {
    std::string_view page;
    std::span<const std::string_view> hashes;
};

struct AssetTable {
    std::span<const AssetEntry> entries;              // in path order
    std::span<const std::uint32_t> displacements;     // one per bucket
    std::span<const std::uint32_t> slots;             // entry index or empty_slot
    std::span<const std::string_view> script_hashes;  // every page, sorted
    std::span<const PageHashes> pages;                // per page, in path order
};

const AssetTable& asset_table();

}  // namespace package::gen
