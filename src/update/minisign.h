#pragma once
// Verification of minisign signatures with libsodium (Ed25519; "Ed" signs the file
// itself, "ED" its BLAKE2b-512 hash). The trusted comment is covered by a second,
// global signature and checked too.

#include <optional>
#include <string>
#include <string_view>

namespace update {

// `pubkey_file_b64`: base64 of the two-line public-key file, as the configuration
// carries it. `signature_file`: the text of the package's .minisig file.
// Returns nothing when both signatures verify, else the error text. `trusted_comment`,
// when given, receives the verified trusted comment (only when both verify).
std::optional<std::string> verify_minisign(std::string_view pubkey_file_b64, std::string_view signature_file,
                                           std::string_view data, std::string* trusted_comment = nullptr);

// Checks that a configured public key parses; nothing when it does, else the error text.
std::optional<std::string> check_public_key(std::string_view pubkey_file_b64);

}  // namespace update
