// The login and account routes through real HTTPS on loopback.

#include <gtest/gtest.h>

#include "core/jwt/jwt.h"
#include "core/middleware/middleware.h"
#include "routes/auth/routes.h"
#include "routes/registry.h"
#include "tests/accounts/fixture.h"

namespace norvessa::testing {
namespace {

class AuthRoutesTest : public AccountsTest {
 protected:
  // A limiter of its own on a fake clock, so tests neither share counts nor wait.
  void StartAuth() {
    Start([this](http::RouterGroup& api, database::Pool& pool, broadcast::Broadcaster&) {
      routes::auth::RegisterRoutes(api, pool, limiter_);
    });
  }
  Response Login(const std::string& username, const std::string& password) {
    return Post("/auth/login", Json{{"username", username}, {"password", password}}, "");
  }
  std::string TokenFor(const std::string& uuid, const std::string& username,
                       const std::string& role = "assistant") {
    return *jwt::GenerateToken(1, uuid, username, role);
  }

  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(TimePoint{std::chrono::hours(1)});
  std::shared_ptr<middleware::IPRateLimiter> limiter_ =
      middleware::NewIPRateLimiter(5, std::chrono::seconds(60), clock_);
};

TEST_F(AuthRoutesTest, LoginAnswersTokenAndTheAccountAsBeforeThisLogin) {
  StartAuth();
  std::string uuid = Account("amina", "secret-1", "doctor");

  auto first = Login("amina", "secret-1");
  ASSERT_EQ(first.status, 200) << first.body;
  Json j = first.json();
  EXPECT_EQ(j["success"], true);
  EXPECT_EQ(j["message"], "Login successful");
  EXPECT_FALSE(j.contains("error"));
  auto claims = jwt::ValidateToken(j["data"]["token"].get<std::string>());
  ASSERT_TRUE(claims) << claims.error().message;
  EXPECT_EQ(claims->UUID, uuid);
  EXPECT_EQ(claims->Role, "doctor");
  const Json& e = j["data"]["employee"];
  EXPECT_EQ(e["uuid"], uuid);
  EXPECT_EQ(e["username"], "amina");
  EXPECT_EQ(e["role"]["name"], "doctor");
  EXPECT_EQ(e["isActive"], true);
  EXPECT_FALSE(e.contains("lastLoginAt"));  // the first login
  EXPECT_FALSE(e.contains("phoneNumber"));

  auto after_first = models::Queries(h_->db().pool()).GetEmployeeByUUID(uuid);
  ASSERT_TRUE(after_first);
  ASSERT_TRUE(after_first->LastLoginAt) << "not stamped";
  auto second = Login("amina", "secret-1");
  ASSERT_EQ(second.status, 200);
  auto stored = models::Queries(h_->db().pool()).GetEmployeeByUUID(uuid);
  ASSERT_TRUE(stored);
  Json e2 = second.json()["data"]["employee"];
  ASSERT_TRUE(e2.contains("lastLoginAt")) << second.body;
  EXPECT_LE(e2["lastLoginAt"].get<std::string>(), *stored->LastLoginAt);
}

TEST_F(AuthRoutesTest, EveryRefusalLooksTheSameAndCarriesZeroData) {
  StartAuth();
  Account("amina", "secret-1");
  Account("karim", "secret-1", "assistant", /*active=*/false);

  struct Case {
    const char* name;
    std::string username;
    std::string password;
    std::string message;
    std::string error;
  };
  const Case cases[] = {
      {"unknown name", "nobody", "secret-1", "Invalid username or password", "invalid credentials"},
      {"wrong password", "amina", "secret-2", "Invalid username or password",
       "invalid credentials"},
      {"deactivated", "karim", "secret-1", "Invalid username or password", "invalid credentials"},
      {"empty name", "", "secret-1", "username is required", ""},
      {"short password", "amina", "abc", "Password must be at least 4 characters", ""},
      {"long password", "amina", std::string(101, 'x'), "Password must be at most 100 characters",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock_->Advance(std::chrono::minutes(2));
    auto r = Login(c.username, c.password);
    EXPECT_EQ(r.status, 401) << r.body;
    Json j = r.json();
    EXPECT_EQ(j["success"], false);
    EXPECT_EQ(j["message"], c.message);
    EXPECT_EQ(j.value("error", ""), c.error);
    EXPECT_EQ(j["data"]["token"], "");
    EXPECT_EQ(j["data"]["employee"]["uuid"], "");
    EXPECT_EQ(j["data"]["employee"]["isActive"], false);
  }

  auto bad = h_->As("POST", "/api/v1/auth/login", station_, "", "{not json");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.json()["success"], false);
  EXPECT_EQ(bad.json().size(), 2u);
}

TEST_F(AuthRoutesTest, FiveFailuresCloseTheDoorUntilTheWindowPasses) {
  StartAuth();
  Account("amina", "secret-1");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Login("amina", "wrong-pw").status, 401);
  auto closed = Login("amina", "secret-1");
  EXPECT_EQ(closed.status, 429);
  EXPECT_EQ(closed.json()["error"], "Too many attempts. Please wait a moment and try again.");
  clock_->Advance(std::chrono::seconds(61));
  EXPECT_EQ(Login("amina", "secret-1").status, 200);
}

// The registry's login limiter belongs to the process: a restart of the server keeps the
// count. (The only test here on the process's limiter, so the others do not feed it.)
TEST_F(AuthRoutesTest, TheRegistryLimiterSurvivesARestart) {
  Start([](http::RouterGroup& api, database::Pool& pool, broadcast::Broadcaster& b) {
    routes::RegisterAllRoutes(api, pool, b);
  });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Login("nobody", "wrong-pw").status, 401);
  ASSERT_TRUE(h_->manager().RestartServer("", kServerPort, "127.0.0.1"));
  ASSERT_TRUE(WaitFor([&] { return h_->manager().IsServerRunning().value_or(false); },
                      std::chrono::seconds(5)));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Login("nobody", "wrong-pw").status, 401);
  EXPECT_EQ(Login("nobody", "wrong-pw").status, 429);
}

TEST_F(AuthRoutesTest, EmployeeLookups) {
  StartAuth();
  std::string uuid = Account("amina", "secret-1");
  ASSERT_TRUE(h_->db().Exec(
      "UPDATE employees SET photo_uuid = NULL, phone_number = '' WHERE uuid = '" + uuid + "'"));
  std::string token = TokenFor(uuid, "amina");

  auto by_uuid = Get("/auth/employee/uuid/" + uuid, token);
  ASSERT_EQ(by_uuid.status, 200) << by_uuid.body;
  EXPECT_EQ(by_uuid.json()["message"], "Employee retrieved successfully");
  EXPECT_EQ(by_uuid.json()["data"]["phoneNumber"], "");  // an empty text is not NULL
  EXPECT_FALSE(by_uuid.json()["data"].contains("photo"));

  auto by_name = Get("/auth/employee/username/amina", token);
  ASSERT_EQ(by_name.status, 200);
  EXPECT_EQ(by_name.json()["data"]["uuid"], uuid);

  auto missing = Get("/auth/employee/uuid/" + NewUuidV7(), token);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json()["message"], "Employee not found");
  EXPECT_EQ(missing.json()["error"], "not found");

  EXPECT_EQ(Get("/auth/employee/uuid/" + uuid, "").status, 401);  // the employee check
}

TEST_F(AuthRoutesTest, UpdateDetailsActsOnTheCallerAndFoldsTheName) {
  StartAuth();
  std::string own = Account("amina", "secret-1");
  std::string other = Account("karim", "secret-1");
  std::string token = TokenFor(own, "amina");

  // Another account's uuid in the body changes the caller's own account.
  auto r = Post("/auth/update-details",
                Json{{"uuid", other}, {"username", "  Dr.Amina "}, {"phoneNumber", ""}}, token);
  ASSERT_EQ(r.status, 200) << r.body;
  Json d = r.json()["data"];
  EXPECT_EQ(r.json()["message"], "Details updated successfully");
  EXPECT_EQ(d["uuid"], own);
  EXPECT_EQ(d["username"], "dr.amina");
  EXPECT_EQ(d["fullName"], "amina");  // absent: kept
  EXPECT_EQ(d["phoneNumber"], "");
  EXPECT_EQ(models::Queries(h_->db().pool()).GetEmployeeByUUID(other)->Username, "karim");

  // A name saved with capitals logs in, sent either way.
  EXPECT_EQ(Login("dr.amina", "secret-1").status, 200);
  EXPECT_EQ(Login("Dr.Amina", "secret-1").status, 200);

  auto blank = Post("/auth/update-details", Json{{"username", "   "}}, token);
  ASSERT_EQ(blank.status, 200);
  EXPECT_EQ(blank.json()["data"]["username"], "dr.amina");

  // Another live account's name, in any case, is refused; the account's own is not.
  auto taken = Post("/auth/update-details", Json{{"username", "KARIM"}}, token);
  EXPECT_EQ(taken.status, 400);
  EXPECT_EQ(taken.json()["message"], "This username is already taken");
  EXPECT_EQ(taken.json()["error"], "username already exists");
  EXPECT_EQ(Post("/auth/update-details", Json{{"username", "Dr.Amina"}}, token).status, 200);
}

TEST_F(AuthRoutesTest, ChangePassword) {
  StartAuth();
  std::string uuid = Account("amina", "secret-1");
  std::string token = TokenFor(uuid, "amina");

  struct Case {
    const char* name;
    Json body;
    std::string message;
  };
  const Case cases[] = {
      {"missing current", Json{{"newPassword", "long-enough"}},
       "UUID, current password, and new password are required"},
      {"seven characters", Json{{"currentPassword", "secret-1"}, {"newPassword", "abcdefg"}},
       "New password must be at least 8 characters"},
      {"seven characters, some of two bytes",
       Json{{"currentPassword", "secret-1"}, {"newPassword", "éééabcd"}},
       "New password must be at least 8 characters"},
      {"wrong current password",
       Json{{"currentPassword", "secret-2"}, {"newPassword", "long-enough"}},
       "Current password is incorrect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Post("/auth/change-password", c.body, token);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.json()["message"], c.message);
  }
  EXPECT_EQ(Login("amina", "secret-1").status, 200);

  auto ok = Post("/auth/change-password",
                 Json{{"currentPassword", "secret-1"}, {"newPassword", "new-secret"}}, token);
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.json()["message"], "Password changed successfully");
  EXPECT_EQ(Login("amina", "secret-1").status, 401);
  EXPECT_EQ(Login("amina", "new-secret").status, 200);
  // The change ended the sessions issued before it; the caller's goes on with the new token.
  auto old_session = Get("/auth/employee/uuid/" + uuid, token);
  EXPECT_EQ(old_session.status, 401);
  EXPECT_EQ(old_session.json()["error"], "Session expired, please log in again");
  std::string next = ok.json()["data"].value("token", "");
  EXPECT_EQ(Get("/auth/employee/uuid/" + uuid, next).status, 200);
}

}  // namespace
}  // namespace norvessa::testing
