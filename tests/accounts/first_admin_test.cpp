// The first administrator through the routes service on the server station's database,
// then its login through real HTTPS.

#include <gtest/gtest.h>

#include <thread>

#include "core/middleware/middleware.h"
#include "routes/auth/routes.h"
#include "routes/routes.h"
#include "tests/accounts/fixture.h"

namespace norvessa::testing {
namespace {

class FirstAdminTest : public AccountsTest {
 protected:
  void SetUp() override {
    AccountsTest::SetUp();
    if (IsSkipped()) return;
    Start([](http::RouterGroup& api, database::Pool& pool, broadcast::Broadcaster&) {
      routes::auth::RegisterRoutes(api, pool,
                                   middleware::NewIPRateLimiter(1000, std::chrono::seconds(60)));
    });
    routes_ = routes::NewRoutes(h_->db().pool());
  }
  static routes::admin::CreateFirstAdminRequest Request() {
    return {"Nadia Amrani", "  Nadia.A ", std::nullopt, "long-secret", std::nullopt};
  }
  std::unique_ptr<routes::RoutesService> routes_;
};

TEST_F(FirstAdminTest, CreatesTheOnlyAdministratorWithAToken) {
  auto before = routes_->CheckAdminSetup();
  EXPECT_TRUE(before.success);
  EXPECT_EQ(before.message, "No admin found");
  EXPECT_FALSE(jsonrec::ToJson(before).contains("data"));

  auto made = routes_->CreateFirstAdmin(Request());
  ASSERT_TRUE(made.success) << made.message;
  EXPECT_EQ(made.message, "Admin created successfully");
  ASSERT_TRUE(made.data.admin);
  const auto& admin = *made.data.admin;
  EXPECT_EQ(admin.employee_number, 19954);
  EXPECT_EQ(admin.username, "nadia.a");
  EXPECT_EQ(admin.full_name, "Nadia Amrani");
  EXPECT_EQ(admin.role_name, "admin");
  EXPECT_TRUE(admin.is_active);
  EXPECT_TRUE(admin.last_synced_at);
  EXPECT_EQ(made.data.token_type, "Bearer");
  EXPECT_EQ(made.data.expires_in, 86400);
  Json j = jsonrec::ToJson(admin);
  EXPECT_TRUE(j["email"].is_null());  // always written
  EXPECT_FALSE(j.contains("phoneNumber"));

  auto after = routes_->CheckAdminSetup();
  EXPECT_EQ(after.message, "Admin found");
  ASSERT_TRUE(after.data);
  EXPECT_EQ(after.data->uuid, admin.uuid);

  // The token works, and the name typed with capitals logs in.
  EXPECT_EQ(Get("/auth/employee/uuid/" + admin.uuid, made.data.access_token).status, 200);
  EXPECT_EQ(
      Post("/auth/login", Json{{"username", "Nadia.A"}, {"password", "long-secret"}}, "").status,
      200);

  auto second = routes_->CreateFirstAdmin(Request());
  EXPECT_FALSE(second.success);
  EXPECT_EQ(second.message, "Admin already exists. Only one admin is allowed.");
  EXPECT_EQ(jsonrec::ToJson(second.data).dump(),
            R"({"admin":null,"accessToken":"","tokenType":"","expiresIn":0})");
}

TEST_F(FirstAdminTest, TwoOverlappingCallsMakeOneAdministrator) {
  routes::admin::CreateAdminResponse results[2];
  {
    std::jthread a([&] { results[0] = routes_->CreateFirstAdmin(Request()); });
    auto other = Request();
    other.username = "second";
    std::jthread b([&] { results[1] = routes_->CreateFirstAdmin(other); });
  }
  EXPECT_NE(results[0].success, results[1].success);
  const auto& refused = results[0].success ? results[1] : results[0];
  EXPECT_EQ(refused.message, "Admin already exists. Only one admin is allowed.");
  auto admins = models::Queries(h_->db().pool()).ListEmployeesByRole("admin");
  ASSERT_TRUE(admins);
  EXPECT_EQ(admins->size(), 1u);
}

TEST_F(FirstAdminTest, RulesAndANameAnotherAccountHas) {
  struct Case {
    const char* name;
    std::function<void(routes::admin::CreateFirstAdminRequest&)> change;
    std::string message;
  };
  const Case cases[] = {
      {"empty full name", [](auto& r) { r.full_name = ""; }, "fullName is required"},
      {"blank full name", [](auto& r) { r.full_name = "   "; }, "Full name is required"},
      {"two-letter user name", [](auto& r) { r.username = "ab"; },
       "Username must be at least 3 characters"},
      {"seven-character password", [](auto& r) { r.password = "1234567"; },
       "Password must be at least 8 characters"},
      {"bad e-mail", [](auto& r) { r.email = "not-an-address"; }, "Invalid email format"},
      {"nine-digit phone", [](auto& r) { r.phone_number = "055512345"; },
       "Phone number must be at least 10 characters"},
      {"phone with a plus", [](auto& r) { r.phone_number = "+213555123456"; },
       "Invalid phone number format"},
      {"name of another account", [](auto& r) { r.username = "Karim"; },
       "This username is already taken"},
  };
  Account("karim", "secret-1", "assistant");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = Request();
    c.change(request);
    auto r = routes_->CreateFirstAdmin(request);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message, c.message);
  }
  EXPECT_EQ(routes_->CheckAdminSetup().message, "No admin found");

  auto request = Request();
  request.email = "";  // an empty e-mail passes and is stored as an empty text
  auto ok = routes_->CreateFirstAdmin(request);
  ASSERT_TRUE(ok.success) << ok.message;
  EXPECT_EQ(ok.data.admin->email, "");
}

TEST(FormatRFC3339, DropsTrailingZerosAndKeepsTheZone) {
  using routes::admin::FormatRFC3339;
  EXPECT_EQ(FormatRFC3339("2026-03-01T09:30:00.120Z"), "2026-03-01T09:30:00.12Z");
  EXPECT_EQ(FormatRFC3339("2026-03-01T09:30:00.000Z"), "2026-03-01T09:30:00Z");
  EXPECT_EQ(FormatRFC3339("2026-03-01T09:30:00+01:00"), "2026-03-01T09:30:00+01:00");
  EXPECT_EQ(FormatRFC3339("yesterday"), "0001-01-01T00:00:00Z");
}

}  // namespace
}  // namespace norvessa::testing
