#include "core/helpers/accounts.h"

#include <gtest/gtest.h>

#include "core/database/testing/fixture.h"

namespace norvessa::helpers {
namespace {

TEST(FoldUsername, TrimsAndLowerCasesByCodePoint) {
  EXPECT_EQ(FoldUsername("  Dr.Ali\t"), "dr.ali");
  EXPECT_EQ(FoldUsername("ÉLODIE"), "élodie");
  EXPECT_EQ(FoldUsername("   "), "");
}

TEST(UsernameTaken, LiveAccountsOtherThanTheExcludedOne) {
  auto db = database::testing::TestDatabase::Create();
  ASSERT_TRUE(db) << db.error().message;
  auto own = (*db)->InsertEmployee("amina", "assistant");
  auto gone = (*db)->InsertEmployee("karim", "assistant");
  ASSERT_TRUE(own && gone);
  ASSERT_TRUE(
      (*db)->Exec("UPDATE employees SET deleted_at = '2026-01-01T00:00:00.000Z' "
                  "WHERE username = 'karim'"));
  models::Queries q((*db)->pool());

  struct Case {
    const char* name;
    std::string exclude;
    bool taken;
  };
  const Case cases[] = {
      {"amina", "", true},     // another live account has it
      {"amina", *own, false},  // the account itself
      {"karim", "", false},    // only a soft-deleted account has it
      {"nadia", "", false},
  };
  for (const auto& c : cases) {
    auto taken = UsernameTaken(q, c.name, c.exclude);
    ASSERT_TRUE(taken) << taken.error().message;
    EXPECT_EQ(*taken, c.taken) << c.name << " excluding '" << c.exclude << "'";
  }
}

TEST(ParseRoleObject, ReadsTheObjectAndZeroesEverythingElse) {
  auto role = ParseRoleObject(R"({"id":3,"name":"admin","created_at":"2026-01-01T00:00:00.000Z"})");
  EXPECT_EQ(role.id, 3);
  EXPECT_EQ(role.name, "admin");
  EXPECT_EQ(role.created_at, "2026-01-01T00:00:00.000Z");
  for (const std::optional<std::string>& bad :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("null"), std::optional<std::string>("not json"),
        std::optional<std::string>("[1]")}) {
    auto empty = ParseRoleObject(bad);
    EXPECT_EQ(empty.id, 0);
    EXPECT_EQ(empty.name, "");
  }
}

}  // namespace
}  // namespace norvessa::helpers
