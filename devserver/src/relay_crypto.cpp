/*
 * Seals and opens text with AES-256-GCM and converts bytes to and from base64. Sealing builds one
 * buffer of IV, ciphertext and tag and encodes it; opening decodes the text, splits it at the same
 * offsets and returns the plaintext only after the tag has been verified. The two directions share
 * the size constants and must agree on that layout.
 */
#include "relay_crypto.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <memory>
#include <stdexcept>

namespace devserver::relay_crypto {

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Throws when no context can be allocated, so even open can throw here instead of returning
// nothing.
CipherCtx new_ctx() {
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) throw std::runtime_error("cannot start AES-GCM");
    return ctx;
}

const unsigned char* bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* bytes(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}

// Accepts both alphabets at once, so '+' and '-' both give 62. Padding is not a digit and gives
// -1, which is why the decoder strips it first.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

}  // namespace

std::string base64_encode(const std::string& raw) {
    // The reported length includes a terminating zero that sodium writes; it is removed
    // afterwards.
    std::string out(sodium_base64_encoded_len(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes(raw), raw.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating zero
    return out;
}

std::string base64url_encode(const std::string& raw) {
    std::string out(sodium_base64_encoded_len(raw.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes(raw), raw.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.pop_back();
    return out;
}

std::optional<std::string> base64_decode(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && text[end - 1] == '=') --end;
    if (text.size() - end > 2) return std::nullopt;
    // One leftover character carries only 6 bits, too few for a byte.
    if (end % 4 == 1) return std::nullopt;
    if (text.size() != end && text.size() % 4 != 0) return std::nullopt;  // padding only up to a whole group
    std::string out;
    // Two or three leftover characters add one or two bytes beyond the whole groups.
    out.reserve(end / 4 * 3 + 2);
    uint32_t buffer = 0;
    int bits = 0;
    for (size_t i = 0; i < end; ++i) {
        const int v = base64_value(text[i]);
        if (v < 0) return std::nullopt;
        // Old bits shift out at the top harmlessly, as only the low bits are read. For "QQ==" two
        // values of 16 give 1040 with 12 bits held; shifting right by 4 yields 65, the letter A.
        buffer = (buffer << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xff);
        }
    }
    return out;
}

// Throws std::invalid_argument on a wrong key or IV size. The same IV must not be used twice under
// one key, or GCM loses its protection.
std::string seal(const std::string& key, const std::string& iv, const std::string& plain) {
    if (key.size() != kKeyBytes) throw std::invalid_argument("the key must have 32 bytes");
    if (iv.size() != kIvBytes) throw std::invalid_argument("the IV must have 12 bytes");
    auto ctx = new_ctx();
    std::string out = iv;
    // GCM ciphertext is as long as the plaintext, so 5 bytes become 12 + 5 + 16 = 33 before
    // base64.
    out.resize(kIvBytes + plain.size() + kTagBytes);
    int len = 0;
    // The cipher is chosen first, then the IV length, and only then are key and IV loaded, because
    // the length must be set before the IV is read.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kIvBytes), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(iv)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), bytes(out) + kIvBytes, &len, bytes(plain), static_cast<int>(plain.size())) != 1)
        throw std::runtime_error("AES-GCM sealing failed");
    int tail = 0;
    // The tag exists only after the final step, so it is fetched last and written behind the
    // ciphertext.
    if (EVP_EncryptFinal_ex(ctx.get(), bytes(out) + kIvBytes + len, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                            bytes(out) + kIvBytes + plain.size()) != 1)
        throw std::runtime_error("AES-GCM sealing failed");
    return base64_encode(out);
}

std::string seal(const std::string& key, const std::string& plain) {
    std::string iv(kIvBytes, '\0');
    // A fresh IV for each call; it needs no secrecy and travels at the front of the sealed text.
    randombytes_buf(iv.data(), iv.size());
    return seal(key, iv, plain);
}

std::optional<std::string> open(const std::string& key, const std::string& sealed_base64) {
    if (key.size() != kKeyBytes) return std::nullopt;
    const auto all = base64_decode(sealed_base64);
    // This check also keeps the subtraction below from wrapping around; exactly 28 bytes means an
    // empty plaintext.
    if (!all || all->size() < kIvBytes + kTagBytes) return std::nullopt;
    const size_t n = all->size() - kIvBytes - kTagBytes;
    // A mutable copy, because the OpenSSL control call takes a non-const pointer.
    std::string tag = all->substr(kIvBytes + n);
    std::string plain(n, '\0');
    auto ctx = new_ctx();
    int len = 0, tail = 0;
    // The expected tag must be set before the final step, which compares it. Decrypted bytes are
    // already in plain by then, but a mismatch returns nothing and discards them.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kIvBytes), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(*all)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), bytes(plain), &len, bytes(*all) + kIvBytes, static_cast<int>(n)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + len, &tail) != 1)
        return std::nullopt;
    return plain;
}

}  // namespace devserver::relay_crypto
