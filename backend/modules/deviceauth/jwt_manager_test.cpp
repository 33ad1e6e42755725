#include "modules/deviceauth/jwt_manager.h"

#include <gtest/gtest.h>

#include "core/base/testing/scoped_tz.h"
#include "core/jwt/codec.h"

namespace norvessa::deviceauth {
namespace {

using std::chrono::seconds;

// 2026-03-05 in UTC; TZ is fixed to UTC so local noon is 12:00Z.
TimePoint At(int hour, int minute) {
  return TimePoint{seconds(1'772'668'800 + hour * 3600 + minute * 60)};
}

TEST(StationTokenTest, ExpiryEndsTheDayOrTheNext) {
  testing::ScopedTz tz("UTC");
  const std::int64_t end_of_day = 1'772'668'800 + 86399;
  EXPECT_EQ(StationTokenExpiry(At(0, 0)), end_of_day);
  EXPECT_EQ(StationTokenExpiry(At(11, 59)), end_of_day);
  EXPECT_EQ(StationTokenExpiry(At(12, 0)), end_of_day + 86400);
  EXPECT_EQ(StationTokenExpiry(At(23, 59)), end_of_day + 86400);
}

TEST(StationTokenTest, ValidInThisManagerOnly) {
  testing::ScopedTz tz("UTC");
  auto clock = std::make_shared<FakeClock>(At(9, 0));
  JWTManager manager(clock);
  auto token = manager.GenerateToken("acc-1", "inst-1");
  ASSERT_TRUE(token);
  auto claims = manager.ValidateToken(*token);
  ASSERT_TRUE(claims) << claims.error().message;
  EXPECT_EQ(claims->AccountID, "acc-1");
  EXPECT_EQ(claims->InstallationID, "inst-1");
  EXPECT_EQ(claims->Iat, 1'772'668'800 + 9 * 3600);

  JWTManager other(clock);  // a restarted program draws a new secret
  auto refused = other.ValidateToken(*token);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("invalid token: ")) << refused.error().message;

  clock->Set(At(23, 59) + seconds(59));
  EXPECT_FALSE(manager.ValidateToken(*token));

  clock->Set(At(9, 0));
  manager.RotateSecret();
  EXPECT_FALSE(manager.ValidateToken(*token));
}

TEST(StationTokenTest, NamesAnUnexpectedSigningMethod) {
  Json header = {{"alg", "none"}};
  std::string token = jwt::Base64UrlEncode(header.dump()) + "." +
                      jwt::Base64UrlEncode(R"({"account_id":"a"})") + ".";
  JWTManager manager;
  auto r = manager.ValidateToken(token);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "invalid token: unexpected signing method: none");
}

}  // namespace
}  // namespace norvessa::deviceauth
