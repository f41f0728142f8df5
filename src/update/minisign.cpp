/*
 * Decides whether a package was signed by the holder of the configured key. The key text is
 * unwrapped from two layers of base64, the signature file is split into lines, and its key id is
 * compared before any signature is computed. The data signature is verified first, then the global
 * signature that ties the trusted comment to it. The first failed step returns its error text, and
 * the comment is handed out only after the last one.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <vector>

namespace update {

namespace {

constexpr size_t key_id_bytes = 8;

struct PublicKey {
    std::array<unsigned char, key_id_bytes> key_id{};
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

std::optional<std::vector<unsigned char>> from_base64(std::string_view text) {
    // Three bytes for each four characters, plus room for a partial group: 56 characters give a
    // buffer of 45, of which a 42-byte key record uses 42.
    std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
    size_t len = 0;
    const char* end = nullptr;
    // With an end pointer given, the decoder stops at the first foreign character and can still
    // report success. Comparing that pointer with the end of the text refuses trailing characters,
    // a newline included.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(len);
    return out;
}

// The returned views point into the caller's text, which must outlive them. One '\r' before the
// newline is dropped, and a final newline adds no empty line: "a\r\nb\n" gives "a" and "b". Empty
// lines in the middle are kept, so line positions hold.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t at = text.find('\n');
        std::string_view line = text.substr(0, at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return lines;
}

std::string key_id_text(const unsigned char* id) {
    // minisign prints key ids as the little-endian 64-bit number in hex.
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    // Walks from the last byte to the first: the bytes 01 02 03 04 05 06 07 08 print as
    // 0807060504030201.
    for (int i = static_cast<int>(key_id_bytes) - 1; i >= 0; --i) {
        s += digits[id[i] >> 4];
        s += digits[id[i] & 15];
    }
    return s;
}

// The outer base64 yields a text file whose second line is base64 again. That line must decode to
// 42 bytes: the letters "Ed", 8 bytes of key id and 32 bytes of key. The output is written only
// after these checks.
std::optional<std::string> parse_public_key(std::string_view file_b64, PublicKey& out) {
    auto file = from_base64(file_b64);
    if (!file) return "update public key is not valid base64";
    std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
    auto lines = lines_of(text);
    if (lines.size() < 2) return "update public key is malformed";
    auto raw = from_base64(lines[1]);
    if (!raw || raw->size() != 2 + key_id_bytes + crypto_sign_PUBLICKEYBYTES || (*raw)[0] != 'E' ||
        (*raw)[1] != 'd')
        return "update public key is malformed";
    std::memcpy(out.key_id.data(), raw->data() + 2, key_id_bytes);
    std::memcpy(out.key.data(), raw->data() + 2 + key_id_bytes, crypto_sign_PUBLICKEYBYTES);
    return std::nullopt;
}

}  // namespace

// Runs the same parser as verification and discards the key, so a key accepted here also parses
// there.
std::optional<std::string> check_public_key(std::string_view pubkey_file_b64) {
    if (sodium_init() < 0) return "cryptography library failed to start";
    PublicKey key;
    return parse_public_key(pubkey_file_b64, key);
}

std::optional<std::string> verify_minisign(std::string_view pubkey_file_b64, std::string_view signature_file,
                                           std::string_view data, std::string* trusted_comment) {
    if (sodium_init() < 0) return "cryptography library failed to start";
    PublicKey key;
    if (auto err = parse_public_key(pubkey_file_b64, key)) return err;

    auto lines = lines_of(signature_file);
    if (lines.size() < 4) return "signature is malformed";
    auto sig = from_base64(lines[1]);
    // The record is 74 bytes: 2 for the algorithm, 8 for the key id, 64 for the signature. The
    // fixed offsets below rely on this check.
    if (!sig || sig->size() != 2 + key_id_bytes + crypto_sign_BYTES) return "signature is malformed";
    const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
    const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
    if (!prehashed && !legacy) return "signature uses an unsupported algorithm";
    // The key id only picks out a wrong key early, with a message that names both ids; the proof
    // is the signature check below.
    if (std::memcmp(sig->data() + 2, key.key_id.data(), key_id_bytes) != 0)
        return "signature key id " + key_id_text(sig->data() + 2) + " does not match the update key id " +
               key_id_text(key.key_id.data());
    const unsigned char* signature = sig->data() + 2 + key_id_bytes;

    int verified;
    if (prehashed) {
        unsigned char hash[crypto_generichash_BYTES_MAX];
        // An unkeyed 64-byte hash, which is the message that was signed in the "ED" form.
        crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                           nullptr, 0);
        verified = crypto_sign_verify_detached(signature, hash, sizeof hash, key.key.data());
    } else {
        verified = crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(data.data()),
                                               data.size(), key.key.data());
    }
    if (verified != 0) return "signature verification failed: the package does not match its signature";

    constexpr std::string_view trusted_prefix = "trusted comment: ";
    // The prefix lies outside the signed bytes, so it is compared as text and cut off before the
    // check.
    if (lines[2].substr(0, trusted_prefix.size()) != trusted_prefix) return "signature is malformed";
    const std::string_view trusted = lines[2].substr(trusted_prefix.size());
    auto global = from_base64(lines[3]);
    if (!global || global->size() != crypto_sign_BYTES) return "signature is malformed";
    // The global signature covers the 64 signature bytes followed by the comment text without its
    // line ending. A comment taken from another package's signature therefore fails here.
    std::vector<unsigned char> signed_part(signature, signature + crypto_sign_BYTES);
    signed_part.insert(signed_part.end(), trusted.begin(), trusted.end());
    if (crypto_sign_verify_detached(global->data(), signed_part.data(), signed_part.size(), key.key.data()) != 0)
        return "signature verification failed: the trusted comment was altered";
    if (trusted_comment) trusted_comment->assign(trusted);
    return std::nullopt;
}

}  // namespace update
