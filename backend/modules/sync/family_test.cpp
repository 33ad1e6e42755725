// The family's pieces on a real database: the uploads member's row application, the
// snapshot form and the rule that decides whether a clash is news, how a hold takes a
// newer, the same or an older version of its record, a pushed row that does not convert,
// and a refused push whose conflict is already open on an unflagged record.

#include <gtest/gtest.h>

#include "core/database/models/sync_pull_holds.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/timestamps.h"
#include "modules/sync/conflicts.h"
#include "modules/sync/kinds/employees.h"
#include "modules/sync/kinds/patients.h"
#include "modules/sync/kinds/uploads.h"
#include "modules/sync/push_confirm.h"

namespace norvessa::sync {
namespace {

using database::testing::TestDatabase;

wire::UploadRow Upload(std::string time, std::int64_t size = 10,
                       std::string filename = "scan.png") {
  return wire::UploadRow{"u-1", std::move(filename), std::nullopt, "image/png", size, time, time};
}

class FamilyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = TestDatabase::Create();
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
  }
  std::string Value(std::string_view sql) {
    auto v = models::QueryOne<std::optional<std::string>>(db_->pool(), sql);
    return v ? v->value_or("NULL") : "error: " + v.error().message;
  }
  std::unique_ptr<TestDatabase> db_;
};

TEST_F(FamilyTest, UploadRowApplicationWritesOnlyALaterCopyOrATieWhenAdopting) {
  models::Queries q(db_->pool());
  const std::string t = "2026-03-01T10:00:00.000Z";
  ASSERT_EQ(*applySyncedUploadRow(q, Upload(t), false), Applied::kWritten);
  struct Case {
    const char* name;
    wire::UploadRow row;
    bool adopt;
    Applied want;
    std::string size_after;
  };
  const Case cases[] = {
      {"the same copy again", Upload(t), false, Applied::kNotWritten, "10"},
      {"an equal stamp, other content", Upload(t, 20), false, Applied::kNotWritten, "10"},
      {"an equal stamp, adopted", Upload(t, 20), true, Applied::kWritten, "20"},
      {"an older copy, adopted", Upload("2026-03-01T09:59:59.999Z", 30), true, Applied::kNotWritten,
       "20"},
      {"one millisecond later", Upload("2026-03-01T10:00:00.001Z", 40), false, Applied::kWritten,
       "40"},
      {"a later stamp in another spelling", Upload("2026-03-01T11:00:00Z", 50), false,
       Applied::kWritten, "50"},
  };
  for (const auto& c : cases) {
    auto applied = applySyncedUploadRow(q, c.row, c.adopt);
    ASSERT_TRUE(applied) << c.name << ": " << applied.error().message;
    EXPECT_EQ(*applied, c.want) << c.name;
    EXPECT_EQ(Value("SELECT size FROM uploads WHERE uuid = 'u-1'"), c.size_after) << c.name;
  }
  EXPECT_EQ(Value("SELECT updated_at FROM uploads WHERE uuid = 'u-1'"), "2026-03-01T11:00:00.000Z");
}

TEST_F(FamilyTest, UploadRowApplicationFailuresAreErrorsNotNotWritten) {
  models::Queries q(db_->pool());
  ASSERT_TRUE(db_->Exec("INSERT INTO uploads (uuid, filename) VALUES ('other', 'scan.png')"));
  struct Case {
    const char* name;
    wire::UploadRow row;
    std::string error_has;
  };
  wire::UploadRow bad_time = Upload("2026-03-01T10:00:00.000Z");
  bad_time.createdAt = "last tuesday";
  const Case cases[] = {
      {"a file name held by another upload", Upload("2026-03-01T10:00:00.000Z"), "UNIQUE"},
      {"a time that does not read", bad_time, "last tuesday"},
  };
  for (const auto& c : cases) {
    auto applied = applySyncedUploadRow(q, c.row, false);
    ASSERT_FALSE(applied) << c.name;
    EXPECT_FALSE(IsNoRows(applied.error())) << c.name;
    EXPECT_NE(applied.error().message.find(c.error_has), std::string::npos)
        << c.name << ": " << applied.error().message;
  }
  EXPECT_EQ(Value("SELECT COUNT(*) FROM uploads"), "1");
}

TEST(FamilySnapshotTest, TheLocalRecordFormNamesFieldsAndMarksNullableColumns) {
  EXPECT_EQ(FieldNameOf("national_id"), "NationalID");
  EXPECT_EQ(FieldNameOf("photo_uuid"), "PhotoUuid");
  EXPECT_EQ(FieldNameOf("id"), "ID");
  models::Upload u{7, "u-1", "scan.png", std::nullopt, "image/png", 12, "t2", "t1"};
  EXPECT_EQ(LocalRecordJson(u).dump(),
            R"({"ID":7,"Uuid":"u-1","Filename":"scan.png","Url":{"String":"","Valid":false},)"
            R"("MimeType":{"String":"image/png","Valid":true},"Size":{"Int64":12,"Valid":true},)"
            R"("UpdatedAt":"t2","CreatedAt":"t1"})");
}

TEST_F(FamilyTest, AClashIsNewsUnlessTheCopiesAreOneOrAnEqualConflictIsOpen) {
  models::Queries q(db_->pool());
  const wire::Kind& uploads = *wire::KindOfPushKey("uploads");
  const Json local = jsonrec::ToJson(Upload("2026-03-01T10:00:00.000Z"));
  Json respelled = local;
  respelled["updatedAt"] = "2026-03-01T10:00:00Z";
  Json other = local;
  other["size"] = 11;

  EXPECT_TRUE(SameCopy(uploads, local, respelled));
  EXPECT_FALSE(SameCopy(uploads, local, other));
  EXPECT_FALSE(*ConflictIsNew(q, uploads, "u-1", local, respelled, kKeptLocal, respelled));
  EXPECT_TRUE(*ConflictIsNew(q, uploads, "u-1", std::nullopt, other, kKeptLocal, other));
  EXPECT_TRUE(*ConflictIsNew(q, uploads, "u-1", local, other, kKeptLocal, other));

  ASSERT_TRUE(logConflict(q, "uploads", "u-1", kKeptLocal, other));
  EXPECT_FALSE(*ConflictIsNew(q, uploads, "u-1", local, other, kKeptLocal, other));
  EXPECT_TRUE(*ConflictIsNew(q, uploads, "u-1", local, other, kKeptCloud, other));
  ASSERT_TRUE(db_->Exec("UPDATE sync_conflicts SET resolved_at = '2026-03-02T00:00:00.000Z'"));
  EXPECT_TRUE(*ConflictIsNew(q, uploads, "u-1", local, other, kKeptLocal, other));
  EXPECT_EQ(Value("SELECT kept_data IS NULL FROM sync_conflicts"), "1");
}

TEST_F(FamilyTest, AHoldTakesANewerVersionCountsTheSameAndIgnoresAnOlder) {
  auto hold = [&](const std::string& time, const std::string& reason, std::int64_t caught_up) {
    ASSERT_TRUE(models::UpsertSyncPullHold(
        db_->pool(), {"uploads", "u-1", "{\"t\":\"" + time + "\"}", time, reason,
                      "2026-03-05T00:00:0" + std::to_string(caught_up) + ".000Z", caught_up}));
  };
  auto row = [&] {
    return Value(
        "SELECT record_time || ' ' || reason || ' ' || tries || ' ' || caught_up_tries "
        "|| ' ' || first_tried_at FROM sync_pull_holds");
  };
  hold("2026-03-01T10:00:00.000Z", "first", 1);
  EXPECT_EQ(row(), "2026-03-01T10:00:00.000Z first 1 1 2026-03-05T00:00:01.000Z");
  hold("2026-03-01T10:00:00.000Z", "again", 0);
  EXPECT_EQ(row(), "2026-03-01T10:00:00.000Z again 2 1 2026-03-05T00:00:01.000Z");
  hold("2026-03-01T09:00:00.000Z", "older", 1);
  EXPECT_EQ(row(), "2026-03-01T10:00:00.000Z again 2 1 2026-03-05T00:00:01.000Z");
  hold("2026-03-01T11:00:00.000Z", "newer", 0);
  EXPECT_EQ(row(), "2026-03-01T11:00:00.000Z newer 1 0 2026-03-05T00:00:00.000Z");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM sync_pull_holds"), "1");
}

// The page is written in one transaction, yet a record the store refuses fails alone, and
// a serverTime that does not read leaves the cursor and keeps what was applied.
TEST_F(FamilyTest, APageAppliesAroundARefusedRecordAndKeepsItsRowsWhenItsTimeDoesNotRead) {
  models::Queries q(db_->pool());
  FakeClock clock(*helpers::ParseISOTimestamp("2026-03-02T00:00:00.000Z"));
  KindCall call{q, clock};
  ASSERT_TRUE(db_->Exec("INSERT INTO uploads (uuid, filename) VALUES ('other', 'taken.png')"));
  wire::PullKindResponse page;
  for (auto [id, name] : {std::pair{"a", "a.png"}, {"b", "taken.png"}, {"c", "c.png"}}) {
    wire::UploadRow row = Upload("2026-03-01T10:00:00.000Z", 1, name);
    row.id = id;
    page.rows.push_back(jsonrec::ToJson(row));
  }
  page.server_time = "not a time";
  Status st = Family<kinds::Uploads>::ApplyPull(call, page);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message.find("not a time"), std::string::npos) << st.error().message;
  EXPECT_EQ(Value("SELECT group_concat(uuid) FROM (SELECT uuid FROM uploads ORDER BY uuid)"),
            "a,c,other");
  EXPECT_EQ(Value("SELECT entity_id FROM sync_pull_holds"), "b");
  // No pull cursor; the push cursor passed the two copies written, not the station's own row.
  EXPECT_EQ(Value("SELECT IFNULL(last_pulled_at, '-') || ' ' || last_pushed_at || ' ' || "
                  "(last_pushed_row = (SELECT id FROM uploads WHERE uuid = 'c')) FROM sync_state"),
            "- 2026-03-01T10:00:00.000Z 1");
}

// A row whose conversion fails (an employee whose role row is gone) is quarantined alone
// with the conversion's error and counts as settled, so the rest of the page goes out and
// the cursor passes it; it goes again when it changes and on a retry.
TEST_F(FamilyTest, ARowThatDoesNotConvertIsQuarantinedAloneAndTheRestOfThePageGoesOut) {
  using Employees = Family<kinds::Employees>;
  models::Queries q(db_->pool());
  FakeClock clock(*helpers::ParseISOTimestamp("2026-03-02T00:00:00.000Z"));
  KindCall call{q, clock};
  ASSERT_TRUE(db_->Exec(
      "INSERT INTO roles (id, name) VALUES (40, 'locum');"
      "INSERT INTO employees (uuid, employee_number, role_id, username, full_name, "
      "password_hash, updated_at) VALUES "
      "('e-1', 1, 4, 'one', 'One', 'x', '2026-03-01T10:00:00.000Z'),"
      "('e-2', 2, 40, 'two', 'Two', 'x', '2026-03-01T10:00:01.000Z'),"
      "('e-3', 3, 4, 'three', 'Three', 'x', '2026-03-01T10:00:02.000Z');"
      "PRAGMA foreign_keys = OFF; DELETE FROM roles WHERE id = 40; PRAGMA foreign_keys = ON;"));
  auto ids = [](const PreparedPush& p) {
    std::string out;
    for (const Json& row : p.rows) out += row.value("id", "") + " ";
    return out;
  };
  auto quarantine = [&] {
    return Value(
        "SELECT group_concat(entity_uuid || ': ' || reason) FROM sync_quarantine "
        "WHERE entity_type = 'employees'");
  };
  auto push = [&](const std::vector<std::string>& accepted) {
    auto prepared = Employees::PreparePush(call);
    EXPECT_TRUE(prepared) << prepared.error().message;
    if (!prepared) return std::string("error");
    std::string sent = ids(*prepared);
    if (!prepared->rows.empty()) {
      wire::PushKindResponse answer;
      answer.accepted = accepted;
      auto st = Employees::ApplyPush(call, *prepared, answer);
      EXPECT_TRUE(st) << st.error().message;
    }
    return sent;
  };
  auto cursor = [&] {
    auto c = PushCursorValue(q, "employees");
    return c ? c->time : c.error().message;
  };

  EXPECT_EQ(push({"e-1", "e-3"}), "e-1 e-3 ");
  const std::string reason = quarantine();
  EXPECT_TRUE(reason.starts_with("e-2: resolving role for employee e-2: ")) << reason;
  EXPECT_EQ(cursor(), "2026-03-01T10:00:02.000Z");
  EXPECT_EQ(push({}), "");

  // Changed and still without its role: the page holds it alone, so it settles at once.
  ASSERT_TRUE(
      db_->Exec("UPDATE employees SET updated_at = '2026-03-01T11:00:00.000Z' WHERE uuid = 'e-2'"));
  EXPECT_EQ(push({}), "");
  EXPECT_EQ(cursor(), "2026-03-01T11:00:00.000Z");
  EXPECT_EQ(quarantine(), reason);

  // The role back, a retry sends it, and its acceptance clears nothing left to clear.
  ASSERT_TRUE(db_->Exec("INSERT INTO roles (id, name) VALUES (40, 'locum')"));
  ASSERT_TRUE(RetryQuarantined(q, clock, "employees", "e-2"));
  EXPECT_EQ(quarantine(), "NULL");
  EXPECT_EQ(push({"e-2"}), "e-2 ");
  EXPECT_EQ(quarantine(), "NULL");
  EXPECT_EQ(cursor(), "2026-03-02T00:00:00.000Z");
}

// A station stopped between a conflict row and its record's flag (before the two committed
// together) keeps the open conflict on an unflagged patient; the row sent again is refused
// the same way: no second conflict row, and the flag goes up.
TEST_F(FamilyTest, ARefusedPushMeetingItsOpenConflictRaisesTheFlagAgainAndLogsNothingNew) {
  ASSERT_TRUE(
      db_->Exec("INSERT INTO patients (uuid, first_name, created_at, updated_at) VALUES "
                "('p-1', 'Amina', '2026-03-01T10:00:00.000Z', '2026-03-01T10:00:00.000Z')"));
  models::Queries q(db_->pool());
  KindCall call{q, helpers::SystemClockRef()};
  auto prepared = Family<kinds::Patients>::PreparePush(call);
  ASSERT_TRUE(prepared) << prepared.error().message;
  ASSERT_EQ(prepared->rows.size(), 1u);
  Json cloud = prepared->rows.front();
  cloud["firstName"] = "Amina B.";
  cloud["updatedAt"] = "2026-03-01T11:00:00.000Z";
  wire::PushKindResponse answer;
  answer.rejected.push_back(cloud);

  ASSERT_TRUE(Family<kinds::Patients>::ApplyPush(call, *prepared, answer));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM sync_conflicts"), "1");
  ASSERT_TRUE(
      db_->Exec("UPDATE patients SET has_unresolved_conflict = 0, first_name = 'Amina', "
                "updated_at = '2026-03-01T10:00:00.000Z'"));

  ASSERT_TRUE(Family<kinds::Patients>::ApplyPush(call, *prepared, answer));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM sync_conflicts"), "1");
  EXPECT_EQ(Value("SELECT has_unresolved_conflict FROM patients WHERE uuid = 'p-1'"), "1");
  EXPECT_EQ(Value("SELECT first_name FROM patients WHERE uuid = 'p-1'"), "Amina B.");
}

}  // namespace
}  // namespace norvessa::sync
