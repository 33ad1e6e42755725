/*
 * Checks the employee token check, password check, role guard and failure limiter by the results
 * and HTTP answers they give. The database cases use a fresh test database for each test: a token
 * is issued, the employee row is changed with SQL or the model queries, and the same token is
 * presented again. The HTTP cases put the middleware in front of a small handler in a chain and
 * read the status after the run, so a handler that was held back shows in the answer. Limiter
 * tests move a fake clock by hand and never sleep.
 */
#include "core/middleware/middleware.h"

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/models/query.h"
#include "core/database/testing/fixture.h"
#include "core/jwt/jwt.h"
#include "core/security/security.h"

namespace norvessa::middleware {
namespace {

using database::testing::TestDatabase;

class EmployeeCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Log output is muted only while the database is built. The earlier sink goes back before the
    // assertion, so a failed creation does not leave logging muted for later tests.
    auto prev = log::SetSink([](std::string_view) {});
    auto created = TestDatabase::Create();
    log::SetSink(prev);
    ASSERT_TRUE(created) << created.error().message;
    db_ = std::move(*created);
  }
  // Issues a token for employee number 7 without naming a generation, so the default of
  // GenerateToken applies. The role claim can be set apart from the row's role, which lets a test
  // tell which of the two is used.
  std::string Token(const std::string& uuid, std::string_view role_claim = "admin") {
    auto t = jwt::GenerateToken(7, uuid, "amina", role_claim);
    EXPECT_TRUE(t);
    return *t;
  }
  std::unique_ptr<TestDatabase> db_;
};

TEST_F(EmployeeCheckTest, ReadsTheRowEveryTime) {
  auto uuid = db_->InsertEmployee("amina", "doctor");
  ASSERT_TRUE(uuid);
  std::string token = Token(*uuid, "admin");

  // The claim says admin while the row says doctor, so the role expected below can come only from
  // the database.
  auto e = ValidateEmployeeToken(db_->pool(), token);
  ASSERT_TRUE(e) << e.error().message;
  EXPECT_EQ(e->ID, 7);
  EXPECT_EQ(e->Username, "amina");
  EXPECT_EQ(e->Role, "doctor");  // the row's role, never the claim

  // The "Bearer " prefix is optional but matched by case: with a lower-case b it is not stripped,
  // and the whole text is refused as a token.
  EXPECT_TRUE(ValidateEmployeeToken(db_->pool(), "Bearer " + token));
  auto lower = ValidateEmployeeToken(db_->pool(), "bearer " + token);
  ASSERT_FALSE(lower);
  EXPECT_EQ(lower.error().message, "invalid token");

  ASSERT_TRUE(
      db_->Exec("UPDATE employees SET role_id = (SELECT id FROM roles WHERE name = "
                "'manager')"));
  // Same token as before the update, so the new role shows that nothing from the first check was
  // kept.
  EXPECT_EQ(ValidateEmployeeToken(db_->pool(), token)->Role, "manager");

  ASSERT_TRUE(db_->Exec("UPDATE employees SET is_active = 0"));
  auto inactive = ValidateEmployeeToken(db_->pool(), token);
  ASSERT_FALSE(inactive);
  EXPECT_EQ(inactive.error().message, "employee account is deactivated");

  // The account is made active again in the same statement. Otherwise the deactivation answer
  // could hide the one for a deleted row.
  ASSERT_TRUE(db_->Exec("UPDATE employees SET is_active = 1, deleted_at = 'now'"));
  auto deleted = ValidateEmployeeToken(db_->pool(), token);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message, "employee no longer exists");
}

// Which account changes end the tokens issued before them: the statements that write the
// account raise its token generation, and the check refuses a token of an older one.
TEST_F(EmployeeCheckTest, AccountChangesThatEndEarlierTokens) {
  // Saves an account the way an edit would: the present row is copied into the parameters,
  // `change` alters what the case is about, and the result goes through UpsertEmployee. The role
  // id is fetched by its own query. Returns whether the statement succeeded.
  auto upsert = [&](const std::string& uuid, auto change) {
    models::Queries q(db_->pool());
    auto row = q.GetEmployeeByUUID(uuid);
    EXPECT_TRUE(row);
    models::UpsertEmployeeParams p;
    p.Uuid = row->Uuid;
    p.EmployeeNumber = row->EmployeeNumber;
    p.RoleID = *models::QueryOne<std::int64_t>(
        db_->pool(), "SELECT role_id FROM employees WHERE uuid = ?", uuid);
    p.Username = row->Username;
    p.FullName = row->FullName;
    p.PasswordHash = row->PasswordHash;
    p.IsActive = row->IsActive;
    change(p);
    return q.UpsertEmployee(p).has_value();
  };
  auto set_active = [&](const std::string& uuid, bool active) {
    models::Queries q(db_->pool());
    return q.SetEmployeeActive({active ? 1 : 0, uuid}).has_value();
  };
  // `change` reports whether its statements ran, not whether tokens ended; that outcome is
  // compared with `ends_earlier_tokens` in the loop.
  struct Case {
    std::string name;
    std::function<bool(const std::string& uuid)> change;
    bool ends_earlier_tokens;
  };
  std::vector<Case> cases{
      {"a new password",
       [&](const std::string& u) {
         return upsert(u, [](models::UpsertEmployeeParams& p) { p.PasswordHash = "new-hash"; });
       },
       true},
      {"deactivated through the save",
       [&](const std::string& u) {
         // Activated again after the save, so the refusal checked later comes from the raised
         // generation and not from an inactive account.
         return upsert(u, [](models::UpsertEmployeeParams& p) { p.IsActive = 0; }) &&
                set_active(u, true);
       },
       true},
      {"deactivated, then active again",
       [&](const std::string& u) { return set_active(u, false) && set_active(u, true); }, true},
      {"a new name and phone number",
       [&](const std::string& u) {
         return upsert(u, [](models::UpsertEmployeeParams& p) {
           p.FullName = "Amina B.";
           p.PhoneNumber = "0550";
         });
       },
       false},
      {"the same password saved again",
       [&](const std::string& u) { return upsert(u, [](models::UpsertEmployeeParams&) {}); },
       false},
      {"activated while active", [&](const std::string& u) { return set_active(u, true); }, false},
      {"a new role",
       [&](const std::string& u) {
         // Written with plain SQL instead of the upsert. Earlier tokens can live on after a role
         // change because the role is read from the row at each check.
         return db_
             ->Exec(
                 "UPDATE employees SET role_id = (SELECT id FROM roles WHERE name = "
                 "'manager') WHERE uuid = '" +
                 u + "'")
             .has_value();
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The distance from the start of the vector is the case's index, giving user0, user1 and so
    // on. Each case thus has its own account, and one case's generation cannot affect the next.
    auto uuid = db_->InsertEmployee("user" + std::to_string(&c - cases.data()), "doctor");
    ASSERT_TRUE(uuid);
    std::string token = Token(*uuid);
    // The token has to work before the change, or a refusal afterwards would prove nothing.
    ASSERT_TRUE(ValidateEmployeeToken(db_->pool(), token));
    ASSERT_TRUE(c.change(*uuid));
    auto after = ValidateEmployeeToken(db_->pool(), token);
    if (!c.ends_earlier_tokens) {
      EXPECT_TRUE(after) << after.error().message;
      continue;
    }
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().message, kTokenSuperseded);
    // A token issued under the account's present generation works.
    auto gen = models::QueryOne<std::int64_t>(
        db_->pool(), "SELECT token_generation FROM employees WHERE uuid = ?", *uuid);
    ASSERT_TRUE(gen);
    // Ending the old tokens must not lock the account out: a token carrying the generation now in
    // the row is accepted, with the same employee number and uuid.
    auto fresh = jwt::GenerateToken(7, *uuid, "amina", "doctor", *gen);
    EXPECT_TRUE(ValidateEmployeeToken(db_->pool(), *fresh));
  }
}

// Raises the stored generation directly, which outdates the token just issued. The handler would
// answer 200, so the 401 shows that RequireEmployee ended the chain before it, and the body pins
// the exact text the client receives.
TEST_F(EmployeeCheckTest, RequireEmployeeAnswersAnOutdatedTokenWithItsOwnText) {
  auto uuid = db_->InsertEmployee("amina", "doctor");
  ASSERT_TRUE(uuid);
  std::string token = Token(*uuid);
  ASSERT_TRUE(db_->Exec("UPDATE employees SET token_generation = 1"));
  http::HttpRequest r;
  r.method = "GET";
  r.path = "/api/v1/patients";
  r.headers.emplace_back("X-USER-TOKEN", token);
  http::Context c(std::move(r));
  c.SetChain({RequireEmployee(db_->pool(), {}), [](http::Context& ctx) { ctx.Status(200); }});
  c.Run();
  EXPECT_EQ(c.response().status, 401);
  EXPECT_EQ(c.response().body,
            R"({"success":false,"error":"Session expired, please log in again"})");
}

// Covers a match, a wrong password, an unknown uuid and a stored value that is no hash. The last
// gives the same answer as a wrong password, so the caller does not see that the stored value is
// unreadable.
TEST_F(EmployeeCheckTest, VerifyEmployeePassword) {
  auto uuid = db_->InsertEmployee("amina", "admin");
  ASSERT_TRUE(uuid);
  auto hash = security::HashPassword("correct horse");
  ASSERT_TRUE(hash);
  ASSERT_TRUE(models::Exec(db_->pool(), "UPDATE employees SET password_hash = ?", *hash));
  EXPECT_TRUE(VerifyEmployeePassword(db_->pool(), *uuid, "correct horse"));
  EXPECT_EQ(VerifyEmployeePassword(db_->pool(), *uuid, "wrong").error().message,
            "incorrect password");
  EXPECT_EQ(VerifyEmployeePassword(db_->pool(), "nobody", "x").error().message,
            "employee not found");
  ASSERT_TRUE(db_->Exec("UPDATE employees SET password_hash = 'not-a-hash'"));
  EXPECT_EQ(VerifyEmployeePassword(db_->pool(), *uuid, "x").error().message, "incorrect password");
}

// Builds a login request that has not been run yet. The address matters to the limiter tests,
// where failures are counted per address.
http::Context Request(std::string address = "10.0.0.1") {
  http::HttpRequest r;
  r.method = "POST";
  r.path = "/api/v1/auth/login";
  r.remote_address = std::move(address);
  return http::Context(std::move(r));
}

// A request without an employee and one with a role outside the set get the same 403 and body.
// Roles are compared by exact case: "Doctor" is refused though "doctor" is allowed.
TEST(RequireRoleTest, RefusesWithoutEmployeeOrOutsideTheSet) {
  auto guard = RequireRole({"admin", "doctor"});
  struct Case {
    std::optional<std::string> role;
    bool pass;
  } cases[] = {{std::nullopt, false},
               {"admin", true},
               {"doctor", true},
               {"Doctor", false},
               {"assistant", false}};
  for (const auto& tc : cases) {
    auto c = Request();
    if (tc.role) c.Set("employee", Employee{1, "u", "n", *tc.role});
    c.SetChain({guard, [](http::Context& ctx) { ctx.Status(200); }});
    c.Run();
    EXPECT_EQ(c.response().status, tc.pass ? 200 : 403) << tc.role.value_or("(none)");
    if (!tc.pass) {
      EXPECT_EQ(c.response().body, R"({"success":false,"error":"You don't have access to this"})");
    }
  }
  // A value of another type under the same key must count as no employee, even when its text is an
  // allowed role.
  auto wrong_type = Request();
  wrong_type.Set("employee", std::string("admin"));
  EXPECT_FALSE(GetEmployee(wrong_type).second);
}

// Allows five failures in 60 seconds, on a clock that starts at 1,000,000 seconds. `clock_` has to
// be declared before `limiter_`, because members are initialized in declaration order and the
// limiter is built from the clock.
class RateLimiterTest : public ::testing::Test {
 protected:
  // Runs one request through the limiter to a handler answering `handler_status`, and returns the
  // final status. Each call has its own context, so `limiter_` and its clock are all that attempts
  // share. On a 429 the handler must not have run.
  int Attempt(const std::string& address, int handler_status) {
    auto c = Request(address);
    bool ran = false;
    c.SetChain({RateLimitFailures(limiter_), [&](http::Context& ctx) {
                  ran = true;
                  ctx.Status(handler_status);
                }});
    c.Run();
    if (c.response().status == 429) {
      EXPECT_FALSE(ran);
    }
    return c.response().status;
  }
  std::shared_ptr<FakeClock> clock_ =
      std::make_shared<FakeClock>(TimePoint{std::chrono::seconds(1'000'000)});
  std::shared_ptr<IPRateLimiter> limiter_ = NewIPRateLimiter(5, std::chrono::seconds(60), clock_);
};

TEST_F(RateLimiterTest, FiveFailuresCloseTheDoorUntilTheOldestLeavesTheWindow) {
  // Failures fall at t0 to t0+4, one per second. The third is a 500, so server errors count as
  // well as refused logins.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Attempt("10.0.0.1", i == 2 ? 500 : 401), i == 2 ? 500 : 401);
    clock_->Advance(std::chrono::seconds(1));
  }
  EXPECT_EQ(Attempt("10.0.0.1", 200), 429);  // even what would succeed
  EXPECT_EQ(Attempt("10.0.0.2", 200), 200);  // another address is unaffected
  // The first failure was at t0; now is t0+5. At t0+60 it still counts, after it does not.
  clock_->Set(TimePoint{std::chrono::seconds(1'000'060)});
  EXPECT_EQ(Attempt("10.0.0.1", 200), 429);
  clock_->Advance(std::chrono::milliseconds(1));
  // At t0+60.001 the first failure has left and four remain, so the request passes. The two 429
  // answers above were not counted, or the limit would still be reached. The 400 that follows is
  // the fifth failure again and closes the address.
  EXPECT_EQ(Attempt("10.0.0.1", 200), 200);  // a success clears nothing
  EXPECT_EQ(Attempt("10.0.0.1", 400), 400);
  EXPECT_EQ(Attempt("10.0.0.1", 200), 429);
}

// The exception must be counted by the limiter and still reach the caller of Run. The clock stands
// still, so five failures at the same instant must count as five.
TEST_F(RateLimiterTest, AThrowingHandlerCountsAsAFailure) {
  for (int i = 0; i < 5; ++i) {
    auto c = Request();
    c.SetChain(
        {RateLimitFailures(limiter_), [](http::Context&) { throw std::runtime_error("x"); }});
    EXPECT_THROW(c.Run(), std::runtime_error);
  }
  EXPECT_EQ(Attempt("10.0.0.1", 200), 429);
}

}  // namespace
}  // namespace norvessa::middleware
