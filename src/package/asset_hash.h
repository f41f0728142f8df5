#pragma once
// The hash behind the embedded asset table's perfect-hash lookup. The generator and the
// runtime both include this file, so the slots computed at build time are the slots
// the program looks in.

#include <cstdint>
#include <span>
#include <string_view>

namespace package {

inline std::uint64_t asset_hash(std::string_view key, std::uint64_t seed) {
    std::uint64_t h = 0xcbf29ce484222325ULL ^ (seed * 0x9e3779b97f4a7c15ULL);
    for (unsigned char c : key) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    // Final avalanche so that nearby seeds give unrelated slots.
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    h ^= h >> 31;
    return h;
}

// Marks a slot that holds no entry.
inline constexpr std::uint32_t empty_slot = 0xffffffffU;

// The one slot a key can live in: the key's bucket picks a displacement, the
// displacement picks the slot. Both spans must be non-empty.
inline std::size_t asset_slot(std::string_view key, std::span<const std::uint32_t> displacements,
                              std::size_t slot_count) {
    const std::uint32_t d = displacements[asset_hash(key, 0) % displacements.size()];
    return static_cast<std::size_t>(asset_hash(key, d) % slot_count);
}

}  // namespace package
