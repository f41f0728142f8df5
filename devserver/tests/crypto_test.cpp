/*
 * Checks the crypto helpers and match_totp against published test vectors and by round trips. For
 * one-time codes, totp_step turns a time into a 30-second step, totp_at_step makes the code for a
 * step, and match_totp returns the step that fitted, or nothing. The caller passes in the last
 * step used, which is how a code is kept from working twice.
 */
#include "crypto.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <regex>

#include "rules/auth.h"

namespace crypto_test {

using namespace devserver;

// Time 59 lies in step 1, as 59 / 30 is 1. Its eight-digit code is 94287082, and the six-digit
// form is the last six digits, 287082.
TEST(Totp, Rfc6238Sha1VectorsCutToSixDigits) {
    const std::string secret = "12345678901234567890";
    const std::pair<int64_t, std::string> vectors[] = {
        {59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
        {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"},
    };
    for (const auto& [t, code] : vectors) EXPECT_EQ(crypto::totp_at_step(secret, crypto::totp_step(t)), code) << t;
    EXPECT_EQ(crypto::totp_at_step(secret, 1, 8), "94287082");
}

TEST(Totp, OneStepEitherSideAndNoStepTwice) {
    const std::string secret = "12345678901234567890";
    const int64_t now = 1111111111;  // step 37037037
    const int64_t step = now / 30;
    // A last used step of 0 leaves the window itself as the only limit: steps 37037036 to 37037038
    // match, those two away don't.
    for (int64_t d : {-1, 0, 1})
        EXPECT_EQ(match_totp(secret, crypto::totp_at_step(secret, step + d), now, 0), step + d) << d;
    for (int64_t d : {-2, 2}) EXPECT_FALSE(match_totp(secret, crypto::totp_at_step(secret, step + d), now, 0)) << d;
    // A step already used (or older) is refused.
    EXPECT_FALSE(match_totp(secret, crypto::totp_at_step(secret, step), now, step));
    // Step 37037036 is inside the window, so only the last used step refuses it.
    EXPECT_FALSE(match_totp(secret, crypto::totp_at_step(secret, step - 1), now, step - 1));
    EXPECT_EQ(match_totp(secret, crypto::totp_at_step(secret, step + 1), now, step), step + 1);
    // Blanks inside are ignored; other shapes are refused.
    const std::string c = crypto::totp_at_step(secret, step);
    EXPECT_TRUE(match_totp(secret, c.substr(0, 3) + " " + c.substr(3), now, 0));
    EXPECT_FALSE(match_totp(secret, c.substr(0, 5), now, 0));
    EXPECT_FALSE(match_totp(secret, "abcdef", now, 0));
}

TEST(Base32, Rfc4648VectorsBothWays) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},           {"f", "MY======"},     {"fo", "MZXQ===="},         {"foo", "MZXW6==="},
        {"foob", "MZXW6YQ="}, {"fooba", "MZXW6YTB"}, {"foobar", "MZXW6YTBOI======"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(crypto::base32_encode(plain), encoded);
        EXPECT_EQ(crypto::base32_decode(encoded), plain);
        EXPECT_EQ(crypto::base32_decode(std::string(encoded).insert(0, " ")), plain);
    }
    // Lower case and missing padding are both accepted when decoding.
    EXPECT_EQ(crypto::base32_decode("mzxw6ytboi"), "foobar");
    EXPECT_FALSE(crypto::base32_decode("MZ1W"));  // 1 is not a base32 letter
}

TEST(Secrets, SealOpensOnlyWithItsKeyAndRecoveryCodesHaveTheirShape) {
    // sodium_init gives 0 the first time, 1 if it has already run and a negative number on
    // failure, so a repeat call is fine here.
    ASSERT_GE(sodium_init(), 0);
    const std::string key = crypto::random_bytes(32), other = crypto::random_bytes(32);
    const std::string sealed = crypto::seal(key, "top secret");
    EXPECT_EQ(sealed.find("top secret"), std::string::npos);
    EXPECT_EQ(crypto::open_sealed(key, sealed), "top secret");
    EXPECT_FALSE(crypto::open_sealed(other, sealed));
    // A sealed text that was cut short gives nothing instead of part of the plain text.
    EXPECT_FALSE(crypto::open_sealed(key, sealed.substr(0, 20)));

    const auto codes = crypto::make_recovery_codes();
    ASSERT_EQ(codes.size(), 8u);
    for (const auto& c : codes) EXPECT_TRUE(std::regex_match(c, std::regex("^[A-Z0-9]{5}-[A-Z0-9]{5}$"))) << c;
    EXPECT_EQ(crypto::normalise_recovery_code(" abcde-fghij "), "ABCDE-FGHIJ");

    const std::string hash = crypto::hash_password("correct horse");
    EXPECT_EQ(hash.find("correct horse"), std::string::npos);
    EXPECT_TRUE(crypto::verify_password(hash, "correct horse"));
    EXPECT_FALSE(crypto::verify_password(hash, "correct horsE"));
}

}  // namespace crypto_test
