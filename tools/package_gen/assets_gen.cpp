// Turns the built web application folder into the asset table source: brotli entries
// keyed by "/" + relative path, a perfect-hash lookup, and the policy's script hashes.

#include <brotli/encode.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "generators.h"
#include "package/asset_hash.h"

namespace package_gen {

namespace fs = std::filesystem;

namespace {

struct File {
    std::string key;  // "/assets/x.js"
    std::string bytes;
};

std::vector<File> read_tree(const fs::path& dist) {
    std::error_code ec;
    if (!fs::is_directory(dist, ec)) throw Failure(dist.string() + ": web application folder not found");
    std::vector<File> files;
    for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        const std::string rel = fs::relative(it->path(), dist).generic_string();
        files.push_back(File{"/" + rel, read_file(it->path())});
    }
    if (ec) throw Failure(dist.string() + ": " + ec.message());
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
    if (std::none_of(files.begin(), files.end(), [](const File& f) { return f.key == "/index.html"; }))
        throw Failure(dist.string() + ": no index.html at the top of the web application folder");
    return files;
}

std::string compress(const std::string& bytes, int quality, const std::string& key) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
    std::size_t out_size = out.size();
    if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &out_size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        throw Failure(key + ": brotli compression failed");
    out.resize(out_size);
    return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::vector<std::string> inline_script_bodies(std::string_view html) {
    const std::string low = lower(html);
    std::vector<std::string> bodies;
    std::size_t pos = 0;
    while ((pos = low.find("<script", pos)) != std::string::npos) {
        const std::size_t tag_end = low.find('>', pos);
        if (tag_end == std::string::npos) break;
        const std::string_view tag = std::string_view(low).substr(pos, tag_end - pos);
        const std::size_t close = low.find("</script", tag_end + 1);
        if (close == std::string::npos) break;
        // An attribute named src (not a value or a longer name that ends in src).
        bool has_src = false;
        for (std::size_t s = tag.find("src"); s != std::string::npos; s = tag.find("src", s + 1)) {
            const char before = tag[s - 1];
            std::size_t after = s + 3;
            while (after < tag.size() && std::isspace(static_cast<unsigned char>(tag[after]))) ++after;
            if (std::isspace(static_cast<unsigned char>(before)) && after < tag.size() && tag[after] == '=')
                has_src = true;
        }
        if (!has_src) bodies.emplace_back(html.substr(tag_end + 1, close - tag_end - 1));
        pos = close + 1;
    }
    return bodies;
}

PerfectHash build_perfect_hash(const std::vector<std::string>& keys) {
    const std::size_t n = keys.size();
    std::size_t slot_count = std::max<std::size_t>(n, 1);
    const std::size_t buckets = std::max<std::size_t>(n / 2, 1);
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::vector<std::vector<std::uint32_t>> by_bucket(buckets);
        for (std::uint32_t i = 0; i < n; ++i) by_bucket[package::asset_hash(keys[i], 0) % buckets].push_back(i);
        std::vector<std::size_t> order(buckets);
        for (std::size_t b = 0; b < buckets; ++b) order[b] = b;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return by_bucket[a].size() > by_bucket[b].size(); });
        PerfectHash ph{std::vector<std::uint32_t>(buckets, 0),
                       std::vector<std::uint32_t>(slot_count, package::empty_slot)};
        bool ok = true;
        for (std::size_t b : order) {
            const auto& members = by_bucket[b];
            if (members.empty()) continue;
            bool placed = false;
            for (std::uint32_t d = 1; d < 1'000'000 && !placed; ++d) {
                std::vector<std::size_t> taken;
                bool fits = true;
                for (std::uint32_t i : members) {
                    const std::size_t s = package::asset_hash(keys[i], d) % slot_count;
                    if (ph.slots[s] != package::empty_slot || std::find(taken.begin(), taken.end(), s) != taken.end()) {
                        fits = false;
                        break;
                    }
                    taken.push_back(s);
                }
                if (!fits) continue;
                for (std::size_t k = 0; k < members.size(); ++k) ph.slots[taken[k]] = members[k];
                ph.displacements[b] = d;
                placed = true;
            }
            if (!placed) {
                ok = false;
                break;
            }
        }
        if (ok) return ph;
        slot_count += slot_count / 8 + 1;  // a little more room, then try again
    }
    throw Failure("no perfect hash found for the asset table");
}

std::string generate_assets(const fs::path& dist, int quality) {
    const std::vector<File> files = read_tree(dist);

    std::set<std::string> script_hashes;
    std::map<std::string, std::set<std::string>> page_hashes;
    std::vector<std::string> keys;
    for (const File& f : files) {
        keys.push_back(f.key);
        if (ends_with(f.key, ".js")) script_hashes.insert(csp_hash_source(f.bytes));
        if (ends_with(f.key, ".html")) {
            auto& hashes = page_hashes[f.key];
            for (const std::string& body : inline_script_bodies(f.bytes)) hashes.insert(csp_hash_source(body));
        }
    }
    const PerfectHash ph = build_perfect_hash(keys);

    std::string out;
    out += "// Generated from the built web application by qv_package_gen. Do not edit.\n";
    out += "#include \"package/generated.h\"\n\nnamespace package::gen {\nnamespace {\n\n";
    out += "using namespace std::string_view_literals;\n\n";
    std::size_t total = 0, total_compressed = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string packed = compress(files[i].bytes, quality, files[i].key);
        total += files[i].bytes.size();
        total_compressed += packed.size();
        out += "// " + files[i].key + "\n";
        out += "constexpr char data_" + std::to_string(i) + "[] = " + cpp_literal(packed) + ";\n";
        out += "constexpr std::size_t data_" + std::to_string(i) + "_size = " + std::to_string(packed.size()) + ";\n\n";
    }
    out += "constexpr AssetEntry entries[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out += "    {" + cpp_view(files[i].key) + ", {data_" + std::to_string(i) + ", data_" + std::to_string(i) +
               "_size}, " + std::to_string(files[i].bytes.size()) + "},\n";
    }
    out += "};\n\n";
    auto u32_array = [&](const std::string& name, const std::vector<std::uint32_t>& values) {
        out += "constexpr std::uint32_t " + name + "[] = {";
        for (std::size_t i = 0; i < values.size(); ++i)
            out += (i % 12 == 0 ? "\n    " : " ") + std::to_string(values[i]) + "U,";
        out += "\n};\n\n";
    };
    u32_array("displacements", ph.displacements);
    u32_array("slots", ph.slots);
    auto view_array = [&](const std::string& name, const std::set<std::string>& values) -> std::string {
        if (values.empty()) return "std::span<const std::string_view>{}";
        out += "constexpr std::string_view " + name + "[] = {\n";
        for (const std::string& v : values) out += "    " + cpp_literal(v) + "sv,\n";
        out += "};\n\n";
        return name;
    };
    const std::string scripts = view_array("script_hashes", script_hashes);
    std::vector<std::string> page_rows;
    std::size_t page_index = 0;
    for (const auto& [page, hashes] : page_hashes)
        page_rows.push_back("{" + cpp_view(page) + ", " + view_array("page_" + std::to_string(page_index++), hashes) +
                            "}");
    out += "constexpr PageHashes pages[] = {\n";
    for (const std::string& row : page_rows) out += "    " + row + ",\n";
    out += "};\n\n";
    out += "}  // namespace\n\n";
    out += "// " + std::to_string(files.size()) + " files, " + std::to_string(total) + " bytes, " +
           std::to_string(total_compressed) + " compressed.\n";
    out += "const AssetTable& asset_table() {\n";
    out += "    static constexpr AssetTable table{entries, displacements, slots, " + scripts + ", pages};\n";
    out += "    return table;\n}\n\n}  // namespace package::gen\n";
    return out;
}

}  // namespace package_gen
