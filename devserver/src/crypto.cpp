/*
 * Gathers the byte-level work behind logins and stored secrets: base32 text, time-based one-time
 * codes, random values, digests, password hashes, sealed text and QR images. The functions share
 * no state, so a key or secret is passed in on each call. The key from load_or_create_key has the
 * length that seal and open_sealed read, and base32_decode turns typed text into the raw bytes
 * totp_at_step takes as its secret. libsodium expects sodium_init to have run in the process
 * before its functions are used.
 */
#include "crypto.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <qrencode.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace devserver::crypto {

namespace {
constexpr char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
}

// Bits gather in `buffer` and leave five at a time. The byte 0x66 (01100110) gives 01100 = M, then
// the remaining 110 is filled with zeros to 11000 = Y, so the result is "MY", or "MY======" with
// padding.
std::string base32_encode(const std::string& bytes, bool pad) {
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        // Older bits fall off the top of the 32-bit buffer harmlessly: at most 4 unused bits plus
        // the 8 new ones are still needed.
        buffer = (buffer << 8) | c;
        bits += 8;
        while (bits >= 5) {
            out += kBase32[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    if (bits > 0) out += kBase32[(buffer << (5 - bits)) & 31];
    if (pad)
        while (out.size() % 8) out += '=';
    return out;
}

// Takes lower case and skips padding, spaces and hyphens wherever they stand; any other character
// outside the alphabet fails the whole text. Bits left over at the end that do not fill a byte are
// dropped, so "MY" gives back the one byte 0x66.
std::optional<std::string> base32_decode(const std::string& text) {
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    for (char raw : text) {
        if (raw == '=' || raw == ' ' || raw == '-') continue;
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(raw)));
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= '2' && c <= '7')
            v = c - '2' + 26;
        else
            return std::nullopt;
        buffer = (buffer << 5) | static_cast<uint32_t>(v);
        bits += 5;
        if (bits >= 8) {
            out += static_cast<char>((buffer >> (bits - 8)) & 0xff);
            bits -= 8;
        }
    }
    return out;
}

// Whole periods since the epoch: with a period of 30, seconds 30 to 59 all give step 1. The period
// must not be zero.
int64_t totp_step(int64_t unix_seconds, int period) { return unix_seconds / period; }

std::string totp_at_step(const std::string& secret, int64_t step, int digits) {
    // The HMAC message is the step as eight bytes, most significant first, hence the loop from the
    // last byte down.
    unsigned char msg[8];
    for (int i = 7; i >= 0; --i) {
        msg[i] = static_cast<unsigned char>(step & 0xff);
        step >>= 8;
    }
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()), msg, sizeof msg, mac, &len))
        throw std::runtime_error("HMAC-SHA1 failed");
    // The low four bits of the last byte pick where to read, 0 to 15, so the four bytes end at
    // index 18 at most, inside the 20-byte SHA-1 result. The mask 0x7f clears the top bit to keep
    // the number below 2^31.
    const int offset = mac[len - 1] & 0x0f;
    const uint32_t bin = ((mac[offset] & 0x7fu) << 24) | (mac[offset + 1] << 16) | (mac[offset + 2] << 8) |
                         mac[offset + 3];
    // `mod` is 32 bits wide, so `digits` can be 9 at most.
    uint32_t mod = 1;
    for (int i = 0; i < digits; ++i) mod *= 10;
    std::string code = std::to_string(bin % mod);
    // Leading zeros belong to the code: 4217 with six digits becomes "004217".
    return std::string(static_cast<size_t>(digits) - code.size(), '0') + code;
}

std::string random_bytes(size_t n) {
    std::string out(n, '\0');
    randombytes_buf(out.data(), n);
    return out;
}

std::string random_hex(size_t n) {
    const std::string raw = random_bytes(n);
    // sodium_bin2hex also writes a closing zero byte, which needs the extra place and is then
    // removed.
    std::string hex(n * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()), n);
    hex.pop_back();
    return hex;
}

std::string sha256_hex(const std::string& data) {
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, out, sizeof out);
    return hex;
}

// The result is text that carries its own random salt and cost settings, so verify_password needs
// nothing else, and hashing one password twice gives different strings.
std::string hash_password(const std::string& password) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return out;
}

bool verify_password(const std::string& hash, const std::string& password) {
    if (hash.empty()) return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// A missing file leads to a new key, but one that exists and cannot be read as a key throws:
// replacing it would make everything sealed under the old key unreadable.
std::string load_or_create_key(const std::string& path) {
    namespace fs = std::filesystem;
    {
        std::ifstream in(path, std::ios::binary);
        std::string hex;
        if (in && std::getline(in, hex) && hex.size() == crypto_secretbox_KEYBYTES * 2) {
            std::string key(crypto_secretbox_KEYBYTES, '\0');
            size_t len = 0;
            if (sodium_hex2bin(reinterpret_cast<unsigned char*>(key.data()), key.size(), hex.data(), hex.size(),
                               nullptr, &len, nullptr) == 0 &&
                len == key.size())
                return key;
        }
        if (fs::exists(path)) throw std::runtime_error("the key file " + path + " is damaged");
    }
    const std::string key = random_bytes(crypto_secretbox_KEYBYTES);
    std::string hex(key.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(key.data()), key.size());
    // The newline takes the place of the closing zero byte; getline strips it on the next load,
    // leaving exactly the hex digits the length check expects.
    hex.back() = '\n';
    const std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + tmp);
    const bool ok = ::write(fd, hex.data(), hex.size()) == static_cast<ssize_t>(hex.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot write " + tmp);
    // Renaming after the fsync means `path` never names a half-written key.
    fs::rename(tmp, path);
    return key;
}

// The output is hex of nonce, then authentication tag and ciphertext. A fresh nonce each time
// makes equal texts seal differently; it is not secret, and open_sealed reads it back from the
// front.
std::string seal(const std::string& key, const std::string& plain) {
    std::string nonce = random_bytes(crypto_secretbox_NONCEBYTES);
    std::string box(plain.size() + crypto_secretbox_MACBYTES, '\0');
    crypto_secretbox_easy(reinterpret_cast<unsigned char*>(box.data()),
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                          reinterpret_cast<const unsigned char*>(nonce.data()),
                          reinterpret_cast<const unsigned char*>(key.data()));
    const std::string all = nonce + box;
    std::string hex(all.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(all.data()), all.size());
    hex.pop_back();
    return hex;
}

std::optional<std::string> open_sealed(const std::string& key, const std::string& sealed_hex) {
    std::string all(sealed_hex.size() / 2, '\0');
    size_t len = 0;
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(all.data()), all.size(), sealed_hex.data(), sealed_hex.size(),
                       nullptr, &len, nullptr) != 0)
        return std::nullopt;
    all.resize(len);
    // Without this check the subtractions below would wrap around on short input.
    if (all.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
    const size_t box_len = all.size() - crypto_secretbox_NONCEBYTES;
    std::string plain(box_len - crypto_secretbox_MACBYTES, '\0');
    // The tag is checked before decrypting, so a wrong key or altered data gives nothing rather
    // than garbage.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   reinterpret_cast<const unsigned char*>(all.data()) + crypto_secretbox_NONCEBYTES,
                                   box_len, reinterpret_cast<const unsigned char*>(all.data()),
                                   reinterpret_cast<const unsigned char*>(key.data())) != 0)
        return std::nullopt;
    return plain;
}

std::vector<std::string> make_recovery_codes(size_t count) {
    static constexpr char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";  // no I, O, 0, 1
    std::vector<std::string> out;
    for (size_t n = 0; n < count; ++n) {
        std::string code;
        for (int i = 0; i < 10; ++i) {
            if (i == 5) code += '-';
            // The -1 leaves out the string's closing zero byte; randombytes_uniform picks each
            // character with equal chance.
            code += alphabet[randombytes_uniform(sizeof alphabet - 1)];
        }
        out.push_back(code);
    }
    return out;
}

// Drops white space and raises case, but keeps the hyphen: " abcde-fghjk" becomes "ABCDE-FGHJK".
std::string normalise_recovery_code(const std::string& code) {
    std::string out;
    for (char c : code)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string qr_svg_data_url(const std::string& text) {
    // Version 0 lets the library choose the smallest symbol that fits. The text is read up to its
    // first zero byte.
    std::unique_ptr<QRcode, void (*)(QRcode*)> qr(QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M),
                                                  QRcode_free);
    if (!qr) throw std::runtime_error("cannot make the QR code");
    const int w = qr->width, margin = 2, size = w + 2 * margin;
    std::ostringstream svg;
    svg << "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 " << size << ' ' << size
        << "' shape-rendering='crispEdges'><rect width='100%' height='100%' fill='#fff'/><path fill='#000' d='";
    // The low bit of each module marks it dark; each dark one becomes a unit square shifted by the
    // margin. A symbol 21 modules wide gives a view box of 25.
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x)
            if (qr->data[y * w + x] & 1) svg << 'M' << (x + margin) << ' ' << (y + margin) << "h1v1h-1z";
    svg << "'/></svg>";
    // Percent-encode the few characters a data URL cannot carry as they are.
    std::string out = "data:image/svg+xml;utf8,";
    // A bare # would start the URL's fragment and cut the image off at its first colour.
    for (char c : svg.str()) {
        if (c == '#')
            out += "%23";
        else if (c == '<')
            out += "%3C";
        else if (c == '>')
            out += "%3E";
        else
            out += c;
    }
    return out;
}

}  // namespace devserver::crypto
