// The staff and catalogue tables' sync statements against the real schema: newer wins (a
// tie keeps the local row unless adopting), the practitioner's local-only columns, the
// employee's user-name guard and sessions, and the change feeds' (time, id) order.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/models/sync_kinds/conventions.h"
#include "core/database/models/sync_kinds/employees.h"
#include "core/database/models/sync_kinds/practitioners.h"
#include "core/database/models/sync_kinds/services.h"
#include "core/database/testing/fixture.h"

namespace norvessa::models {
namespace {

// Stamps one millisecond apart. They have the same width and zone, so comparing them as text gives
// their order in time.
constexpr std::string_view kT0 = "2026-03-01T10:00:00.000Z";
constexpr std::string_view kT1 = "2026-03-01T10:00:00.001Z";
constexpr std::string_view kT2 = "2026-03-01T10:00:00.002Z";

class SyncStaffStatementsTest : public ::testing::Test {
 protected:
  // A fatal assertion here makes the test framework skip the test body, so tests can use db_
  // without checking it.
  void SetUp() override {
    // The sink is silenced before the database is made, which keeps setup logging out of the test
    // output as well.
    prev_ = log::SetSink([](std::string_view) {});
    auto made = database::testing::TestDatabase::Create();
    ASSERT_TRUE(made) << made.error().message;
    db_ = std::move(*made);
  }
  void TearDown() override {
    // The database goes first, while the silent sink is still in place, and only then is the
    // earlier sink restored.
    db_.reset();
    log::SetSink(prev_);
  }
  // Reads a single value as text, so counters compare as "0" or "1". SQL NULL becomes "NULL" and a
  // failed query becomes an "error: " string, which makes a broken query show up as a readable
  // mismatch.
  std::string Value(const std::string& sql) {
    auto v = QueryOne<std::optional<std::string>>(db_->pool(), sql);
    if (!v) return "error: " + v.error().message;
    return v->value_or("NULL");
  }
  // Written, not written (no rows), or the store's error text.
  template <class R>
  static std::string Outcome(const Result<R>& r) {
    if (r) return "written";
    if (IsNoRows(r.error())) return "not written";
    return r.error().message;
  }

  // Builds a live, active account that should be accepted unless its name is taken. Tests then
  // alter the one field they are about.
  ApplySyncedEmployeeParams Employee(std::string uuid, std::string username,
                                     std::string_view updated_at) {
    ApplySyncedEmployeeParams p;
    p.Uuid = std::move(uuid);
    // A fresh number for each call, starting at 30001, so that two accounts in one test do not
    // share an employee number.
    p.EmployeeNumber = ++next_number_;
    p.RoleID = 2;
    p.Username = username;
    p.FullName = "Full " + username;
    p.PasswordHash = "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$a2V5";
    p.IsActive = 1;
    p.CreatedAt = std::string(kT0);
    p.UpdatedAt = std::string(updated_at);
    // The name to be checked against other live accounts. A test for a deleted account resets it
    // along with setting DeletedAt.
    p.LiveUsername = username;
    return p;
  }

  log::Sink prev_;
  std::unique_ptr<database::testing::TestDatabase> db_;
  std::int64_t next_number_ = 30000;
};

// One kind's apply statement, driven by its marker column.
struct KindCase {
  std::string table;
  // Applies one copy with the given stamp and adopt flag, and returns the same words as Outcome.
  // The marker is written to marker_column, so reading that column back tells which copy is
  // stored.
  std::function<std::string(Queries&, const std::string& uuid, std::string_view updated_at,
                            bool adopt, const std::string& marker)>
      apply;
  std::string marker_column;
};

// Each entry fills in its own required fields and keeps them constant between calls; just the
// uuid, stamp, adopt flag and marker vary. A new kind with the same newer-wins rule can join the
// shared test by adding an entry here.
std::vector<KindCase> Kinds() {
  return {
      {"employees",
       [](Queries& q, const std::string& uuid, std::string_view at, bool adopt,
          const std::string& marker) {
         ApplySyncedEmployeeParams p;
         p.Uuid = uuid;
         p.EmployeeNumber = 31000;
         p.RoleID = 2;
         p.Username = "amina";
         p.FullName = marker;
         p.PasswordHash = "hash";
         p.IsActive = 1;
         p.CreatedAt = std::string(kT0);
         p.UpdatedAt = std::string(at);
         p.Adopt = adopt;
         // Later steps apply this same name to the same uuid and still expect a write, so the name
         // guard must not count the account's own stored row.
         p.LiveUsername = "amina";
         // Outcome is a protected member of the fixture, which a free function cannot reach, so
         // the three results are spelled out in each entry.
         auto r = ApplySyncedEmployee(q.db(), p);
         return r ? "written" : IsNoRows(r.error()) ? "not written" : r.error().message;
       },
       "full_name"},
      {"services",
       [](Queries& q, const std::string& uuid, std::string_view at, bool adopt,
          const std::string& marker) {
         ApplySyncedServiceParams p;
         p.Uuid = uuid;
         p.Slug = "consult";
         p.Name = marker;
         p.Category = "consultation";
         p.Price = 1500.0;
         p.SpecialtyIds = "[\"gp\"]";
         p.IsActive = 1;
         p.Metadata = "{}";
         p.IsManual = 1;
         p.CreatedAt = std::string(kT0);
         p.UpdatedAt = std::string(at);
         p.Adopt = adopt;
         auto r = ApplySyncedService(q.db(), p);
         return r ? "written" : IsNoRows(r.error()) ? "not written" : r.error().message;
       },
       "name"},
      {"conventions",
       [](Queries& q, const std::string& uuid, std::string_view at, bool adopt,
          const std::string& marker) {
         ApplySyncedConventionParams p;
         p.Uuid = uuid;
         p.Name = marker;
         p.PayerType = "insurer";
         p.CoverageMode = "percentage";
         p.CoverageValue = 80.0;
         p.IsActive = 1;
         p.CreatedAt = std::string(kT0);
         p.UpdatedAt = std::string(at);
         p.Adopt = adopt;
         auto r = ApplySyncedConvention(q.db(), p);
         return r ? "written" : IsNoRows(r.error()) ? "not written" : r.error().message;
       },
       "name"},
      {"practitioners",
       [](Queries& q, const std::string& uuid, std::string_view at, bool adopt,
          const std::string& marker) {
         ApplySyncedPractitionerParams p;
         p.Uuid = uuid;
         p.FullName = marker;
         p.IsActive = 1;
         p.CreatedAt = std::string(kT0);
         p.UpdatedAt = std::string(at);
         p.Adopt = adopt;
         auto r = ApplySyncedPractitioner(q.db(), p);
         return r ? "written" : IsNoRows(r.error()) ? "not written" : r.error().message;
       },
       "full_name"},
  };
}

// Runs one sequence of copies against every kind. The steps depend on each other: step 3 is
// adopted at kT1, which is what makes the kT0 copy of step 4 older and the kT2 copy of step 5
// later.
TEST_F(SyncStaffStatementsTest, ACopyReplacesTheLocalRowOnlyWhenLaterOrAdoptedOnATie) {
  struct Step {
    std::string_view updated_at;
    bool adopt;
    std::string outcome;
    std::string marker_after;
  };
  // Each step applies a copy marked with its own number over the row the steps before left.
  const std::vector<Step> steps = {
      {kT1, false, "written", "1"},      // new uuid: inserted
      {kT1, false, "not written", "1"},  // the same stamp: the local row stays
      {kT1, true, "written", "3"},       // the same stamp, adopting the cloud's verdict
      {kT0, true, "not written", "3"},   // older, even when adopting
      {kT2, false, "written", "5"},      // later
  };
  for (const auto& kind : Kinds()) {
    SCOPED_TRACE(kind.table);
    Queries q(db_->pool());
    for (std::size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE(i);
      // The marker is the index plus one, so the step at index 2 writes "3". After the refused
      // step at index 3 the column must still read "3", not "4".
      EXPECT_EQ(kind.apply(q, "u-" + kind.table, steps[i].updated_at, steps[i].adopt,
                           std::to_string(i + 1)),
                steps[i].outcome);
      EXPECT_EQ(Value(fmt::format("SELECT {} FROM {} WHERE uuid = 'u-{}'", kind.marker_column,
                                  kind.table, kind.table)),
                steps[i].marker_after);
    }
    // The row carries the stamp of the copy rather than the time of the write. Otherwise later
    // comparisons between stores would use the wrong time.
    EXPECT_EQ(
        Value(fmt::format("SELECT updated_at FROM {} WHERE uuid = 'u-{}'", kind.table, kind.table)),
        kT2);
  }
}

// Deletion and restoration are ordinary newer copies: the row stays in the table and only
// deleted_at changes. Each copy needs a later stamp than the one before, or it would count as a
// tie and be refused.
TEST_F(SyncStaffStatementsTest, ANewerRowSoftDeletesAndBringsBack) {
  Queries q(db_->pool());
  ApplySyncedConventionParams p;
  p.Uuid = "c-1";
  p.Name = "CNAS";
  p.PayerType = "cnas";
  p.CoverageMode = "percentage";
  p.IsActive = 1;
  p.CreatedAt = std::string(kT0);
  p.UpdatedAt = std::string(kT0);
  ASSERT_TRUE(ApplySyncedConvention(q.db(), p));
  p.UpdatedAt = kT1;
  p.DeletedAt = std::string(kT1);
  ASSERT_TRUE(ApplySyncedConvention(q.db(), p));
  EXPECT_EQ(Value("SELECT deleted_at FROM conventions WHERE uuid = 'c-1'"), kT1);
  p.UpdatedAt = kT2;
  // An empty value has to overwrite the stored stamp with NULL; keeping the old value when the
  // copy has none would leave the row deleted.
  p.DeletedAt.reset();
  ASSERT_TRUE(ApplySyncedConvention(q.db(), p));
  EXPECT_EQ(Value("SELECT deleted_at FROM conventions WHERE uuid = 'c-1'"), "NULL");
}

// Covers columns that a pulled copy does not carry. They start as NULL on insert, are filled in
// locally, and must survive when a newer copy replaces the other fields.
TEST_F(SyncStaffStatementsTest, APractitionersLocalOnlyColumnsAreNullWhenNewAndKeptWhenReplaced) {
  Queries q(db_->pool());
  ApplySyncedPractitionerParams p;
  p.Uuid = "p-1";
  p.FullName = "Dr Benali";
  p.Specialty = "cardiology";
  p.YearsOfExperience = 12;
  p.IsActive = 1;
  p.CreatedAt = kT0;
  p.UpdatedAt = kT0;
  ASSERT_TRUE(ApplySyncedPractitioner(q.db(), p));
  // Each column is wrapped in COALESCE because joining text with NULL in SQL gives NULL, so one
  // empty column would hide the values of the rest.
  const std::string local_only =
      "SELECT COALESCE(full_name_arabic, 'NULL') || ',' || COALESCE(specialty_arabic, 'NULL') "
      "|| ',' || COALESCE(image_uuid, 'NULL') || ',' || COALESCE(signature_uuid, 'NULL') || ',' "
      "|| COALESCE(employee_uuid, 'NULL') FROM practitioners WHERE uuid = 'p-1'";
  EXPECT_EQ(Value(local_only), "NULL,NULL,NULL,NULL,NULL");

  auto employee = db_->InsertEmployee("benali", "doctor");
  ASSERT_TRUE(employee);
  // The upload rows that the image and signature columns will name are added before the update
  // uses them.
  ASSERT_TRUE(
      db_->Exec("INSERT INTO uploads (uuid, filename) VALUES ('img', 'a.png'), "
                "('sig', 'b.png')"));
  // No updated_at is set here. The row was applied at kT0, and the copy that follows carries kT1
  // and so wins.
  ASSERT_TRUE(db_->Exec(fmt::format(
      "UPDATE practitioners SET full_name_arabic = 'بن علي', specialty_arabic = 'قلب', "
      "image_uuid = 'img', signature_uuid = 'sig', employee_uuid = '{}' WHERE uuid = 'p-1'",
      *employee)));
  p.FullName = "Dr K. Benali";
  p.UpdatedAt = kT1;
  auto replaced = ApplySyncedPractitioner(q.db(), p);
  ASSERT_TRUE(replaced) << replaced.error().message;
  EXPECT_EQ(replaced->FullName, "Dr K. Benali");
  // The returned row includes the locally set employee, which shows that the result is read from
  // the stored row and not echoed from the parameters.
  EXPECT_EQ(replaced->EmployeeUuid, *employee);
  EXPECT_EQ(Value(local_only), "بن علي,قلب,img,sig," + *employee);
}

// A taken name is reported as "not written", the same result as an older copy, and not as a store
// error. The caller can therefore treat it as a copy that was held back.
TEST_F(SyncStaffStatementsTest, ALiveEmployeeIsNotWrittenWhileAnotherLiveOneUsesItsName) {
  auto local = db_->InsertEmployee("amina", "assistant");
  ASSERT_TRUE(local);
  Queries q(db_->pool());
  struct Case {
    std::string name;
    ApplySyncedEmployeeParams params;
    std::string outcome;
  };
  auto deleted = Employee("e-deleted", "amina", kT1);
  deleted.DeletedAt = std::string(kT1);
  // With no live name the guard has nothing to compare, so a deleted account can be stored under a
  // name that a live one is using.
  deleted.LiveUsername.reset();
  std::vector<Case> cases = {
      {"a new account under the name", Employee("e-new", "amina", kT1), "not written"},
      {"a deleted account under the name", deleted, "written"},
      {"another name", Employee("e-other", "karim", kT1), "written"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome(ApplySyncedEmployee(q.db(), c.params)), c.outcome) << c.name;
  }
  // The existing account renamed onto the taken name is held back too.
  auto renamed = Employee("e-other", "amina", kT2);
  // The helper gave this copy number 30004, while e-other was stored with 30003. Restoring the
  // number leaves the name as the only reason for a refusal.
  renamed.EmployeeNumber = cases[2].params.EmployeeNumber;
  EXPECT_EQ(Outcome(ApplySyncedEmployee(q.db(), renamed)), "not written");
  EXPECT_EQ(Value("SELECT username FROM employees WHERE uuid = 'e-other'"), "karim");

  // The local account renamed or deleted: the name is free.
  ASSERT_TRUE(
      db_->Exec("UPDATE employees SET deleted_at = '2026-03-02T00:00:00.000Z' "
                "WHERE uuid = '" +
                *local + "'"));
  // The same parameters that were refused in the first case now succeed, so a held-back copy can
  // simply be applied again once the name is free.
  EXPECT_EQ(Outcome(ApplySyncedEmployee(q.db(), cases[0].params)), "written");
}

// Follows the token_generation counter through four copies: 0 after the insert, 0 after a change
// of full name, 1 after a new password hash and 2 after the deactivation.
TEST_F(SyncStaffStatementsTest, ANewPasswordOrADeactivationEndsTheAccountsSessions) {
  Queries q(db_->pool());
  auto p = Employee("e-1", "amina", kT0);
  ASSERT_TRUE(ApplySyncedEmployee(q.db(), p));
  const std::string generation = "SELECT token_generation FROM employees WHERE uuid = 'e-1'";
  EXPECT_EQ(Value(generation), "0");
  p.FullName = "Amina B.";
  p.UpdatedAt = kT1;
  ASSERT_TRUE(ApplySyncedEmployee(q.db(), p));
  EXPECT_EQ(Value(generation), "0");
  p.PasswordHash = "$argon2id$v=19$m=19456,t=2,p=1$c2FsdDI$a2V5Mg";
  p.UpdatedAt = kT2;
  ASSERT_TRUE(ApplySyncedEmployee(q.db(), p));
  EXPECT_EQ(Value(generation), "1");
  // The password hash is the one already stored by now, so this step of the counter comes from the
  // deactivation alone.
  p.IsActive = 0;
  // One millisecond after kT2. Reusing kT2 would be a tie without Adopt, and the copy would not be
  // written at all.
  p.UpdatedAt = "2026-03-01T10:00:00.003Z";
  ASSERT_TRUE(ApplySyncedEmployee(q.db(), p));
  EXPECT_EQ(Value(generation), "2");
}

// A clash on a unique column other than uuid must come back as a real error. If it looked like the
// no-rows result, a caller would take it for an older copy that lost.
TEST_F(SyncStaffStatementsTest, AnotherUniqueColumnIsTheStoresRefusal) {
  Queries q(db_->pool());
  ApplySyncedServiceParams p;
  p.Uuid = "s-1";
  p.Slug = "consult";
  p.Name = "Consultation";
  p.Category = "consultation";
  p.IsActive = 1;
  p.CreatedAt = std::string(kT0);
  p.UpdatedAt = std::string(kT0);
  ASSERT_TRUE(ApplySyncedService(q.db(), p));
  // Only the uuid changes, so this is a new service whose slug "consult" already belongs to s-1.
  p.Uuid = "s-2";
  auto clash = ApplySyncedService(q.db(), p);
  ASSERT_FALSE(clash);
  EXPECT_FALSE(IsNoRows(clash.error()));
  EXPECT_NE(clash.error().message.find("services.slug"), std::string::npos)
      << clash.error().message;
}

// Checks paging when several rows share a time: b, c and d are all at kT1, with a before them and
// e after.
TEST_F(SyncStaffStatementsTest, AFeedReadsAfterTheCursorByTimeThenRowOldestFirst) {
  // Three rows share a time; the cursor sits on the first of them.
  ASSERT_TRUE(db_->Exec(fmt::format(
      "INSERT INTO conventions (uuid, name, payer_type, updated_at, deleted_at) VALUES "
      "('a', 'A', 'x', '{0}', NULL), ('b', 'B', 'x', '{1}', NULL), ('c', 'C', 'x', '{1}', '{1}'),"
      " ('d', 'D', 'x', '{1}', NULL), ('e', 'E', 'x', '{2}', NULL)",
      kT0, kT1, kT2)));
  Queries q(db_->pool());
  // The id is read back from the table, so the cursor does not rely on a particular starting
  // number.
  const std::string b_row = Value("SELECT id FROM conventions WHERE uuid = 'b'");
  // Past (kT1, id of b) come c, d and e. The limit of 2 leaves c and d for this page, and e for
  // the next.
  auto page = ListConventionsChangedSince(q.db(), {std::string(kT1), std::stoll(b_row), 2});
  ASSERT_TRUE(page) << page.error().message;
  std::vector<std::string> uuids;
  for (const auto& c : *page) uuids.push_back(c.Uuid);
  EXPECT_EQ(uuids, (std::vector<std::string>{"c", "d"}));  // the soft-deleted row included
  EXPECT_EQ((*page)[0].DeletedAt, std::string(kT1));

  // A cursor at the epoch with id 0 lies before all the rows, and a limit of 200 is well above the
  // five stored, so the whole table is returned.
  auto all = ListConventionsChangedSince(q.db(), {"1970-01-01T00:00:00.000Z", 0, 200});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 5u);
  EXPECT_EQ(all->front().Uuid, "a");
}

}  // namespace
}  // namespace norvessa::models
