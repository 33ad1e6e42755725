/*
 * Exercises employee tokens from issue to validation, and the codec beneath them. The tests pass a
 * fixed `kNow` as the clock, so the results don't depend on when they run. Tokens from
 * GenerateToken carry the process's secret, while Forge builds ones signed otherwise.
 */
#include "core/jwt/jwt.h"

#include <gtest/gtest.h>
#include <openssl/hmac.h>

#include "core/jwt/codec.h"

namespace norvessa::jwt {
namespace {

using std::chrono::seconds;
const TimePoint kNow = TimePoint{seconds(1'760'000'000)};

TEST(EmployeeTokenTest, RoundTripCarriesClaimsAndTimes) {
  auto token = GenerateToken(19954, "u-1", "amina", "doctor", 3, kNow);
  ASSERT_TRUE(token);
  auto claims = ValidateToken(*token, kNow + seconds(10));
  ASSERT_TRUE(claims) << claims.error().message;
  EXPECT_EQ(claims->UserID, 19954);
  EXPECT_EQ(claims->UUID, "u-1");
  EXPECT_EQ(claims->Username, "amina");
  EXPECT_EQ(claims->Role, "doctor");
  EXPECT_EQ(claims->Generation, 3);
  EXPECT_EQ(claims->IssuedAt, 1'760'000'000);
  EXPECT_EQ(claims->NotBefore, 1'760'000'000);
  EXPECT_EQ(claims->ExpiresAt, 1'760'000'000 + 86400);

  // The part before the first dot is decoded directly, since ValidateToken returns only claims and
  // not the header.
  auto header = Json::parse(*Base64UrlDecode(token->substr(0, token->find('.'))));
  EXPECT_EQ(header.dump(), R"({"alg":"HS256","typ":"JWT"})");
}

// One token is judged at several moments around its limits. The lifetime is 86400 seconds, so it
// still passes at 86399 and is expired at exactly 86400.
TEST(EmployeeTokenTest, TimeChecks) {
  auto token = GenerateToken(1, "u", "n", "admin", 0, kNow);
  ASSERT_TRUE(token);
  struct Case {
    TimePoint at;
    const char* want;  // nullptr: valid
  } cases[] = {
      {kNow, nullptr},
      {kNow + seconds(86399), nullptr},
      {kNow + seconds(86400), "token has expired"},
      {kNow - seconds(1), "invalid token"},  // before nbf
  };
  for (const auto& c : cases) {
    auto r = ValidateToken(*token, c.at);
    if (c.want == nullptr) {
      EXPECT_TRUE(r) << r.error().message;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.want);
    }
  }
}

// Tokens signed with a key other than this process's secret, or not signed at all.
std::string Forge(std::string_view alg, const Json& claims, std::string_view key) {
  Json header = {{"alg", alg}, {"typ", "JWT"}};
  std::string input = Base64UrlEncode(header.dump()) + "." + Base64UrlEncode(claims.dump());
  // The trailing dot keeps the three-part shape with an empty signature, so the token gets as far
  // as the method check.
  if (alg == "none") return input + ".";
  unsigned char out[64];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(input.data()), input.size(), out, &len);
  return input + "." + Base64UrlEncode(std::string(reinterpret_cast<char*>(out), len));
}

TEST(EmployeeTokenTest, RefusesForgedAndMalformedTokens) {
  // `exp` lies 100 seconds after `kNow`, so expiry can't be the reason these tokens are refused.
  Json claims = {{"userId", 1}, {"uuid", "u"}, {"exp", 1'760'000'000 + 100}};
  auto good = GenerateToken(1, "u", "n", "admin", 0, kNow);
  ASSERT_TRUE(good);
  std::string tampered = *good;
  // The second-to-last character is changed because all six of its bits belong to the signature. A
  // 32-byte signature takes 43 characters, and the last one carries only four significant bits.
  // The choice between A and B guarantees a real change.
  tampered[tampered.size() - 2] = tampered[tampered.size() - 2] == 'A' ? 'B' : 'A';
  for (const std::string& token :
       {Forge("HS256", claims, "another key"), Forge("none", claims, ""), tampered,
        std::string("abc"), std::string("a.b.c"), std::string(*good + ".x")}) {
    auto r = ValidateToken(token, kNow);
    ASSERT_FALSE(r) << token;
    EXPECT_EQ(r.error().message, "invalid token");
  }
}

TEST(CodecTest, AcceptsEveryHmacMethodAndNamesOthers) {
  Json claims = {{"a", 1}};
  // These claims hold neither `exp` nor `nbf`, so this also shows that a token without time claims
  // passes.
  auto hs256 = ParseHMAC(SignHS256(claims, "k"), "k", kNow);
  EXPECT_TRUE(hs256);
  auto none = ParseHMAC(Forge("none", claims, ""), "k", kNow);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().failure, ParseFailure::kUnexpectedMethod);
  EXPECT_EQ(none.error().alg, "none");
}

}  // namespace
}  // namespace norvessa::jwt
