#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace devserver::crypto {

// RFC 4648 base32 (upper case, with '=' padding when `pad`).
std::string base32_encode(const std::string& bytes, bool pad = true);
// Accepts upper or lower case, ignores blanks and padding; nothing on a bad letter.
std::optional<std::string> base32_decode(const std::string& text);

// RFC 6238 with HMAC-SHA1: the code of one time step, cut to `digits`.
std::string totp_at_step(const std::string& secret, int64_t step, int digits = 6);
int64_t totp_step(int64_t unix_seconds, int period = 30);

// Random bytes as lower-case hex.
std::string random_hex(size_t bytes);
std::string random_bytes(size_t bytes);
// SHA-256 as lower-case hex (tokens and one-time codes are stored this way).
std::string sha256_hex(const std::string& data);

// Argon2id password hash in libsodium's string form, and its check.
std::string hash_password(const std::string& password);
bool verify_password(const std::string& hash, const std::string& password);

// A 32-byte secret key kept in a file of mode 0600, made the first time.
std::string load_or_create_key(const std::string& path);
// crypto_secretbox: nonce followed by the sealed text, in hex.
std::string seal(const std::string& key, const std::string& plain);
std::optional<std::string> open_sealed(const std::string& key, const std::string& sealed_hex);

// Eight single-use recovery codes "XXXXX-XXXXX" (letters and digits without look-alikes).
std::vector<std::string> make_recovery_codes(size_t count = 8);
// Upper case, blanks removed: the form in which a typed code is compared.
std::string normalise_recovery_code(const std::string& code);

// The QR picture of a text as an SVG data URL.
std::string qr_svg_data_url(const std::string& text);

}  // namespace devserver::crypto
