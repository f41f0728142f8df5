// The Windows resources, compiled by the MinGW resource compiler into a .res file and
// read back: the icon group, the manifest and the version information.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "package/package.h"
#include "test_util.h"

namespace {

// Reads a compiled .res file byte by byte and checks the resources inside it. The fixture loads
// the file and read_res() splits it into a map by type and name; read_block() then turns the
// version resource into a tree of blocks. The small helpers decode little-endian numbers and
// UTF-16 text at a given offset. They use at(), so a number cut off by the end of the data throws
// instead of reading past it.
std::uint16_t u16(const std::string& d, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(d.at(at)) |
                                      (static_cast<unsigned char>(d.at(at + 1)) << 8));
}
// The low half comes first: bytes BD 04 EF FE give 0x04BD and 0xFEEF, together 0xFEEF04BD. The
// cast comes before the shift, so a high half of 0x8000 or more does not overflow a signed int.
std::uint32_t u32(const std::string& d, std::size_t at) {
    return u16(d, at) | (static_cast<std::uint32_t>(u16(d, at + 2)) << 16);
}
// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
std::size_t align4(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

// UTF-16 text up to its NUL; `at` moves past the NUL. ASCII is enough for these files.
std::string wide_text(const std::string& d, std::size_t& at) {
    std::string out;
    for (std::uint16_t c; (c = u16(d, at)) != 0; at += 2) out += static_cast<char>(c);
    at += 2;
    return out;
}

struct Resource {
    std::uint16_t language = 0;
    std::string data;
};

// (type id, name id) -> resource; named types or names are kept under id 0xFFFF.
std::map<std::pair<std::uint16_t, std::uint16_t>, Resource> read_res(const std::string& d) {
    std::map<std::pair<std::uint16_t, std::uint16_t>, Resource> out;
    // An entry header takes at least 32 bytes: 8 for the two sizes, 4 each for a numeric type and
    // name, and 16 for the fixed tail.
    for (std::size_t at = 0; at + 32 <= d.size();) {
        const std::uint32_t data_size = u32(d, at), header_size = u32(d, at + 4);
        std::size_t p = at + 8;
        // Reads one type or name and moves p past it. The marker 0xFFFF means that a number
        // follows; otherwise the field is text ending in NUL. Type must be read before name, since
        // both calls share p.
        auto id = [&]() -> std::uint16_t {
            if (u16(d, p) == 0xFFFF) {
                p += 4;
                return u16(d, p - 2);
            }
            wide_text(d, p);
            return 0xFFFF;
        };
        const std::uint16_t type = id();
        const std::uint16_t name = id();
        // Type 0 is the empty entry that opens a .res file and is skipped. The language is taken
        // from 10 bytes before the end of the header, a place that does not shift with the length
        // of the names. Entries with the same type and name replace each other, so the last one is
        // kept.
        if (type != 0)
            out[{type, name}] = Resource{u16(d, at + header_size - 10), d.substr(at + header_size, data_size)};
        // Entries start on 4-byte boundaries: from offset 0, a 32-byte header with 5 data bytes
        // ends at 37, and the next entry begins at 40.
        at = align4(at + header_size + data_size);
    }
    return out;
}

// One block of VS_VERSIONINFO: key, value bytes, children.
struct Block {
    std::string key;
    // 1 marks a text value and 0 a binary one, which decides the unit of the length in
    // read_block().
    std::uint16_t type = 0;
    std::string value;
    std::vector<Block> children;

    // Returns the first child with this key, or null. The pointer refers into this block's own
    // list, so the block must outlive it.
    const Block* child(const std::string& k) const {
        for (const Block& c : children)
            if (c.key == k) return &c;
        return nullptr;
    }
    std::string text() const {  // a text value without its NUL
        std::string out;
        for (std::size_t i = 0; i + 1 < value.size(); i += 2)
            if (const std::uint16_t c = u16(value, i); c != 0) out += static_cast<char>(c);
        return out;
    }
};

// Parses a block and, by recursion, its children. at must be a multiple of 4, because padding is
// worked out from offsets in d; the root starts at 0 and the children at aligned positions.
Block read_block(const std::string& d, std::size_t at) {
    Block b;
    const std::size_t length = u16(d, at), value_length = u16(d, at + 2);
    b.type = u16(d, at + 4);
    std::size_t p = at + 6;
    b.key = wide_text(d, p);
    p = align4(p);
    // The stored length counts 16-bit units for text and bytes for binary data: 1.5.2 with its NUL
    // is 6 units, so 12 bytes.
    const std::size_t value_bytes = b.type == 1 ? value_length * 2 : value_length;
    b.value = d.substr(p, value_bytes);
    p = align4(p + value_bytes);
    while (p < at + length) {
        Block c = read_block(d, p);
        // The child's length is read again because Block does not keep it. It leaves out the
        // padding behind the child, hence the alignment that follows.
        const std::size_t clen = u16(d, p);
        b.children.push_back(std::move(c));
        p = align4(p + clen);
    }
    return b;
}

class WindowsResources : public ::testing::Test {
protected:
    void SetUp() override {
        resources = read_res(package_test::read_bytes(QV_WINDOWS_RES));
        // A missing file reads as empty and gives an empty map. The fatal failure here keeps the
        // test body from running on it.
        ASSERT_FALSE(resources.empty());
    }
    std::map<std::pair<std::uint16_t, std::uint16_t>, Resource> resources;
};

constexpr std::uint16_t rt_icon = 3, rt_group_icon = 14, rt_version = 16, rt_manifest = 24;

TEST_F(WindowsResources, IconGroupHoldsEverySizeAt32Bits) {
    // Checked before at(), which would throw on an absent key.
    ASSERT_TRUE(resources.count({rt_group_icon, 32512}));
    const std::string& g = resources.at({rt_group_icon, 32512}).data;
    ASSERT_EQ(u16(g, 2), 1);  // icons, not cursors
    const std::uint16_t count = u16(g, 4);
    std::set<unsigned> sizes;
    for (std::size_t i = 0; i < count; ++i) {
        // A 6-byte header is followed by 14-byte entries, so the third one (i = 2) starts at 34.
        const std::size_t e = 6 + 14 * i;
        // Width and height are one byte each and cannot hold 256, so 0 stands for it.
        const unsigned w = static_cast<unsigned char>(g[e]), h = static_cast<unsigned char>(g[e + 1]);
        EXPECT_EQ(w, h);
        EXPECT_EQ(u16(g, e + 6), 32) << "bits per pixel of the " << (w ? w : 256) << " px image";
        const std::uint16_t image = u16(g, e + 12);
        ASSERT_TRUE(resources.count({rt_icon, image})) << image;
        // The group entry repeats the image's byte count, which must agree with the icon resource
        // it points to.
        EXPECT_EQ(resources.at({rt_icon, image}).data.size(), u32(g, e + 8));
        sizes.insert(w == 0 ? 256 : w);
    }
    EXPECT_EQ(sizes, (std::set<unsigned>{16, 24, 32, 48, 64, 256}));
}

TEST_F(WindowsResources, ManifestAsksForCommonControlsSix) {
    ASSERT_TRUE(resources.count({rt_manifest, 1}));
    const std::string& m = resources.at({rt_manifest, 1}).data;
    // The attributes are searched one by one, so their order in the manifest does not matter.
    for (const char* part : {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"", "type=\"win32\"",
                             "processorArchitecture=\"*\"", "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\""})
        EXPECT_NE(m.find(part), std::string::npos) << part;
}

TEST_F(WindowsResources, VersionInformationMatchesTheConfiguration) {
    ASSERT_TRUE(resources.count({rt_version, 1}));
    const Resource& r = resources.at({rt_version, 1});
    EXPECT_EQ(r.language, 0);  // neutral
    const Block root = read_block(r.data, 0);
    EXPECT_EQ(root.key, "VS_VERSION_INFO");
    ASSERT_EQ(root.value.size(), 52U);
    EXPECT_EQ(u32(root.value, 0), 0xFEEF04BDU);
    const std::string version = package::app_context().config.version;  // "1.5.2"
    // stoul() stops at the first character that is not a digit: 1.5.2 gives 1, the text after the
    // first dot, 5.2, gives 5, and the text after the last dot gives 2.
    const std::uint32_t major = std::stoul(version), minor = std::stoul(version.substr(version.find('.') + 1)),
                        patch = std::stoul(version.substr(version.rfind('.') + 1));
    // Two version parts share each 32-bit word: 1 and 5 give 0x00010005, and patch 2 in the upper
    // half gives 0x00020000.
    EXPECT_EQ(u32(root.value, 8), (major << 16) | minor);  // file version 1.5.2.0
    EXPECT_EQ(u32(root.value, 12), patch << 16);
    EXPECT_EQ(u32(root.value, 16), (major << 16) | minor);  // product version 1.5.2.0
    EXPECT_EQ(u32(root.value, 20), patch << 16);
    EXPECT_EQ(u32(root.value, 36), 1U);  // an application

    const Block* strings = root.child("StringFileInfo");
    ASSERT_NE(strings, nullptr);
    ASSERT_EQ(strings->children.size(), 1U);
    const Block& table = strings->children[0];
    // The key is the language and the code page in hex: 0000 is neutral, and 04B0 is 1200, UTF-16.
    // Translation below must state the same pair as numbers.
    EXPECT_TRUE(table.key == "000004B0" || table.key == "000004b0") << table.key;
    const std::map<std::string, std::string> expected{{"CompanyName", "Orvisk"},
                                                      {"FileDescription", "Quillmere"},
                                                      {"FileVersion", version},
                                                      {"ProductName", "Quillmere"},
                                                      {"ProductVersion", version}};
    for (const auto& [key, value] : expected) {
        const Block* b = table.child(key);
        ASSERT_NE(b, nullptr) << key;
        EXPECT_EQ(b->text(), value) << key;
    }

    const Block* var = root.child("VarFileInfo");
    ASSERT_NE(var, nullptr);
    const Block* translation = var->child("Translation");
    ASSERT_NE(translation, nullptr);
    ASSERT_EQ(translation->value.size(), 4U);
    EXPECT_EQ(u16(translation->value, 0), 0x0000);
    EXPECT_EQ(u16(translation->value, 2), 1200);
}

}  // namespace
