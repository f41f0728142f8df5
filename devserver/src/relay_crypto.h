#pragma once

#include <optional>
#include <string>

// The sealing of relayed requests and answers: AES-256-GCM with a 12-byte IV and a
// 16-byte tag, carried as standard base64 of IV + ciphertext + tag. OpenSSL's EVP does
// the cipher (it runs with or without AES-NI).
namespace devserver::relay_crypto {

constexpr size_t kKeyBytes = 32;
constexpr size_t kIvBytes = 12;
constexpr size_t kTagBytes = 16;

// Standard base64 with padding, and base64url without padding.
std::string base64_encode(const std::string& bytes);
std::string base64url_encode(const std::string& bytes);
// Reads standard or url-safe base64, padded or not; nothing on a character outside both
// alphabets or a length no encoder makes.
std::optional<std::string> base64_decode(const std::string& text);

// Seals `plain` under a 32-byte key with the given 12-byte IV (tests fix it; everyone
// else calls the overload that draws a fresh random IV).
std::string seal(const std::string& key, const std::string& iv, const std::string& plain);
std::string seal(const std::string& key, const std::string& plain);
// Opens a sealed text; nothing when it is damaged, too short or sealed under another key.
std::optional<std::string> open(const std::string& key, const std::string& sealed_base64);

}  // namespace devserver::relay_crypto
