#include "modules/sync/deletions.h"

#include <gtest/gtest.h>

#include <array>
#include <tuple>

#include "core/base/log.h"
#include "core/database/testing/fixture.h"

namespace norvessa::sync {
namespace {

struct Row {
  std::string type, uuid, deleted_at;
  static constexpr std::array<std::string_view, 3> kColumns{"entity_type", "entity_uuid",
                                                            "deleted_at"};
  auto Fields() { return std::tie(type, uuid, deleted_at); }
  bool operator==(const Row&) const = default;
};

TEST(RecordDeletion, OneRecordPerEntityKeepingTheFirstTime) {
  auto prev = log::SetSink([](std::string_view) {});
  auto db = database::testing::TestDatabase::Create();
  log::SetSink(prev);
  ASSERT_TRUE(db) << db.error().message;
  FakeClock clock(TimePoint{std::chrono::milliseconds(1767225600123)});  // 2026-01-01
  models::Queries q((*db)->pool());

  ASSERT_TRUE(RecordDeletion(q, "role_nav_access", "u-1", clock));
  clock.Advance(std::chrono::hours(1));
  ASSERT_TRUE(RecordDeletion(q, "role_nav_access", "u-1", clock));  // no second record
  ASSERT_TRUE(RecordDeletion(q, "uploads", "u-1", clock));          // another kind

  auto rows = models::QueryMany<Row>(
      (*db)->pool(), "SELECT entity_type, entity_uuid, deleted_at FROM sync_deletions ORDER BY id");
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0], (Row{"role_nav_access", "u-1", "2026-01-01T00:00:00.123Z"}));
  EXPECT_EQ((*rows)[1], (Row{"uploads", "u-1", "2026-01-01T01:00:00.123Z"}));
}

}  // namespace
}  // namespace norvessa::sync
