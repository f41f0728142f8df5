/*
 * Writes a tar archive front to back, never seeking, so the output can be a stream. An entry is a
 * 512-byte header, its bytes, then zeros up to the next block; names or sizes that the ustar
 * fields cannot hold get a pax header in front. All output goes through one function, which also
 * feeds the optional sink and the byte count. Add the entries first and call finish() once at the
 * end.
 */
#include "tar_writer.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace devserver {

namespace {

constexpr size_t kBlock = 512;
// 8589934591 bytes, one short of 8 GiB; a larger size goes into a pax record.
constexpr int64_t kMostOctalSize = 077777777777;  // eleven octal digits

// `value` as zero-padded octal in a field of `width` bytes ending in NUL.
void octal(char* field, size_t width, int64_t value) {
    // For 0644 and width 8 the digits are "644", stored as "0000644" and a NUL. Zero yields no
    // digits and becomes all zeros. A value too long for the field keeps its lowest digits.
    std::string digits;
    for (int64_t v = value; v > 0; v /= 8) digits.insert(digits.begin(), static_cast<char>('0' + v % 8));
    if (digits.size() > width - 1) digits = digits.substr(digits.size() - (width - 1));
    std::string text(width - 1 - digits.size(), '0');
    text += digits;
    std::memcpy(field, text.data(), width - 1);
    field[width - 1] = '\0';
}

// A pax record "LEN key=value\n", LEN counting the whole record with its own digits.
std::string pax_record(const std::string& key, const std::string& value) {
    const size_t body = key.size() + value.size() + 3;  // ' ', '=', '\n'
    // The length counts its own digits, so it is searched for upwards. For "path" and a 120-byte
    // name the body is 127; 128 and 129 fail, and 130 fits because 127 + 3 = 130.
    size_t len = body + 1;
    while (std::to_string(len).size() + body != len) ++len;
    return std::to_string(len) + " " + key + "=" + value + "\n";
}

// The ustar name and prefix fields of `name`, if it fits them.
bool split_name(const std::string& name, std::string& prefix, std::string& rest) {
    if (name.size() <= 100) {
        prefix.clear();
        rest = name;
        return true;
    }
    // Looks for the first slash that leaves at most 100 bytes after it and at most 155 before. A
    // 180-byte name with slashes at 60 and 90 leaves 119, then 89, so it splits at 90. The slash
    // itself is not stored.
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        if (slash > 155) break;
        if (name.size() - slash - 1 <= 100 && name.size() - slash - 1 > 0) {
            prefix = name.substr(0, slash);
            rest = name.substr(slash + 1);
            return true;
        }
    }
    return false;
}

}  // namespace

void TarWriter::put(const char* data, size_t size) {
    out_.write(data, static_cast<std::streamsize>(size));
    if (!out_) throw std::runtime_error("The archive could not be written.");
    // The sink gets the same bytes in the same order, but only after the stream has accepted them.
    if (sink_) sink_(data, size);
    written_ += static_cast<int64_t>(size);
}

void TarWriter::pad(int64_t size) {
    // For 1300 bytes the rest is 276, so 236 zeros follow; an exact multiple of 512 gets none.
    const size_t rest = static_cast<size_t>(size % static_cast<int64_t>(kBlock));
    if (rest == 0) return;
    const std::array<char, kBlock> zeros{};
    put(zeros.data(), kBlock - rest);
}

void TarWriter::header(const std::string& name, int64_t size, int64_t mtime, char type) {
    std::string prefix, rest;
    const bool fits = split_name(name, prefix, rest);
    // Excluding type 'x' ends the recursion. The pax header's own name is at most 91 bytes, so it
    // fits anyway.
    if (type != 'x' && (!fits || size > kMostOctalSize)) {
        std::string pax;
        if (!fits) pax += pax_record("path", name);
        if (size > kMostOctalSize) pax += pax_record("size", std::to_string(size));
        header("PaxHeaders/" + name.substr(0, 80), static_cast<int64_t>(pax.size()), mtime, 'x');
        put(pax.data(), pax.size());
        pad(static_cast<int64_t>(pax.size()));
        if (!fits) {
            prefix.clear();
            // The plain header still needs a name, so it carries the last 100 bytes; readers that
            // know pax use the path record instead.
            rest = name.substr(name.size() > 100 ? name.size() - 100 : 0);
        }
    }
    std::array<char, kBlock> h{};
    std::memcpy(h.data(), rest.data(), std::min<size_t>(rest.size(), 100));
    octal(h.data() + 100, 8, type == 'x' ? 0644 : 0600);
    octal(h.data() + 108, 8, 0);
    octal(h.data() + 116, 8, 0);
    // Capped to what the field holds; the true size is then in the pax record.
    octal(h.data() + 124, 12, std::min(size, kMostOctalSize));
    octal(h.data() + 136, 12, mtime < 0 ? 0 : mtime);
    h[156] = type;
    // Six bytes, so the terminating NUL is copied as part of the magic.
    std::memcpy(h.data() + 257, "ustar", 6);
    std::memcpy(h.data() + 263, "00", 2);
    std::memcpy(h.data() + 345, prefix.data(), std::min<size_t>(prefix.size(), 155));
    // The checksum is taken with its own field as eight blanks.
    std::memset(h.data() + 148, ' ', 8);
    int64_t sum = 0;
    // Summed as unsigned: where char is signed, the bytes of a non-ASCII name would otherwise be
    // subtracted.
    for (char ch : h) sum += static_cast<unsigned char>(ch);
    // Six digits and a NUL, then a blank in the eighth byte. The largest possible sum, 512 * 255 =
    // 130560, is 377000 in octal and fits.
    octal(h.data() + 148, 7, sum);
    h[155] = ' ';
    put(h.data(), h.size());
}

void TarWriter::add_bytes(const std::string& name, const std::string& bytes, int64_t mtime) {
    header(name, static_cast<int64_t>(bytes.size()), mtime, '0');
    put(bytes.data(), bytes.size());
    pad(static_cast<int64_t>(bytes.size()));
}

void TarWriter::add_file(const std::string& name, const std::string& source, int64_t mtime) {
    std::ifstream in(source, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("cannot read " + source);
    // The size goes into the header before the contents are read, so exactly this many bytes must
    // follow even if the file changes meanwhile. Bytes appended later are left out.
    const int64_t size = static_cast<int64_t>(in.tellg());
    in.seekg(0);
    header(name, size, mtime, '0');
    std::vector<char> buffer(1 << 16);
    int64_t left = size;
    while (left > 0 && in) {
        in.read(buffer.data(), static_cast<std::streamsize>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size()))));
        const auto got = static_cast<size_t>(in.gcount());
        if (got == 0) break;
        put(buffer.data(), got);
        left -= static_cast<int64_t>(got);
    }
    // A file that shrank is filled up with zeros, and the buffer still holds old data. With 1000
    // bytes announced and 700 read, 300 zeros follow, then 24 of padding.
    std::fill(buffer.begin(), buffer.end(), '\0');
    while (left > 0) {
        const auto n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
        put(buffer.data(), n);
        left -= static_cast<int64_t>(n);
    }
    pad(size);
}

void TarWriter::finish() {
    // Two zero blocks mark the end of a tar archive; readers may stop there, so no entry can come
    // after them.
    const std::array<char, kBlock * 2> zeros{};
    put(zeros.data(), zeros.size());
}

}  // namespace devserver
