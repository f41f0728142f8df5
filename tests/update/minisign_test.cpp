/*
 * Verifies real signatures from the minisign tool, then damages one part at a time and checks that
 * update::verify_minisign returns an error. Each test gets its own folder, two key pairs and a
 * package file. The file is what the tool signs, while the same content in `bytes` is what the
 * verifier is given. The last test checks the configured release key instead of a generated one.
 */
#include "update/minisign.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tools.h"

using namespace update_testing;
using update::verify_minisign;

namespace {

// Lines count from zero: in a signature file 0 is the untrusted comment, 1 the signature, 2 the
// trusted comment and 3 the global signature. An index past the end leaves the text unchanged.
std::string replace_line(const std::string& text, int index, const std::string& line) {
    std::istringstream in(text);
    std::string out, l;
    for (int i = 0; std::getline(in, l); ++i) out += (i == index ? line : l) + "\n";
    return out;
}

// Gives an empty string when there is no such line.
std::string line_of(const std::string& text, int index) {
    std::istringstream in(text);
    std::string l;
    for (int i = 0; std::getline(in, l); ++i)
        if (i == index) return l;
    return {};
}

}  // namespace

class Minisign : public ::testing::Test {
protected:
    TempDir dir;
    // Pointers, because a KeyPair runs the tool in its constructor and needs the folder to exist
    // first; SetUp fills them.
    std::unique_ptr<KeyPair> key, other;
    fs::path package;
    std::string bytes = std::string("\x7f" "ELF package bytes \0\x01\xff", 24);

    void SetUp() override {
        key = std::make_unique<KeyPair>(dir.path, "release");
        other = std::make_unique<KeyPair>(dir.path, "other");
        package = dir.path / "quillmere";
        write_file(package, bytes);
    }
};

// Both signature forms are accepted. The optional last argument receives the trusted comment
// without its "trusted comment: " prefix.
TEST_F(Minisign, PrehashedAndLegacySignaturesVerify) {
    EXPECT_EQ(verify_minisign(key->pubkey_b64, key->sign(package, false), bytes), std::nullopt);
    std::string comment;
    EXPECT_EQ(
        verify_minisign(key->pubkey_b64, key->sign(package, true, "quillmere 1.6.0 linux-x86_64"), bytes, &comment),
        std::nullopt);
    EXPECT_EQ(comment, "quillmere 1.6.0 linux-x86_64");
}

// Each step breaks one check and looks for a piece of that check's own message, so a refusal for
// another reason fails the test.
TEST_F(Minisign, RefusesWhatDoesNotVerify) {
    const std::string sig = key->sign(package);
    std::string flipped = bytes;
    // Flips a single bit and keeps the length, so only the signature can tell the difference.
    flipped[5] ^= 1;
    auto err = verify_minisign(key->pubkey_b64, sig, flipped);
    ASSERT_TRUE(err);
    EXPECT_NE(err->find("does not match its signature"), std::string::npos) << *err;

    // A valid signature, but from a key whose id is not that of the given public key.
    err = verify_minisign(key->pubkey_b64, other->sign(package), bytes);
    ASSERT_TRUE(err);
    EXPECT_NE(err->find("key id"), std::string::npos) << *err;

    err = verify_minisign(key->pubkey_b64, replace_line(sig, 2, "trusted comment: release 9.9.9"), bytes);
    ASSERT_TRUE(err);
    EXPECT_NE(err->find("trusted comment"), std::string::npos) << *err;
}

TEST_F(Minisign, MalformedKeysAndSignaturesAreErrors) {
    const std::string sig = key->sign(package);
    const std::string sig_line = line_of(sig, 1);
    std::string unknown_alg = sig_line;
    unknown_alg[2] = 'X';  // changes the second byte of the algorithm ("Ed"/"ED")
    // Most rows damage one line of a valid signature file. Cutting the signature line to 40
    // characters leaves 30 bytes, fewer than the 64 that the signature alone needs.
    const std::pair<std::string, std::string> cases[] = {
        {"garbled key", "not*base64"},
        {"short key", base64("untrusted comment: x\nRWQ=\n")},
        {"garbled signature", replace_line(sig, 1, "!!!!")},
        {"short signature", replace_line(sig, 1, sig_line.substr(0, 40))},
        {"unknown algorithm", replace_line(sig, 1, unknown_alg)},
        {"missing lines", line_of(sig, 0) + "\n" + sig_line + "\n"},
        {"garbled global signature", replace_line(sig, 3, "????")},
    };
    for (const auto& [name, value] : cases) {
        // The row's name chooses which argument is replaced, so a new signature case must not have
        // "key" in its name.
        const bool key_case = name.find("key") != std::string::npos;
        auto err = key_case ? verify_minisign(value, sig, bytes) : verify_minisign(key->pubkey_b64, value, bytes);
        EXPECT_TRUE(err.has_value()) << name;
    }
}

TEST(MinisignConfig, TheBuiltInReleaseKeyParses) {
    // The release key in config/ is the base64 of a two-line public-key file.
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/config/app.json");
    ASSERT_TRUE(in);
    const auto config = nlohmann::json::parse(in);
    const std::string key = config.at("updater").at("pubkey").get<std::string>();
    // 152 characters of base64 stand for 112 to 114 bytes, so a key that was cut or wrapped on its
    // way into the configuration shows up here.
    EXPECT_EQ(key.size(), 152u);
    EXPECT_EQ(update::check_public_key(key), std::nullopt);
}
