// The staff and catalogue kinds' conversions and row application on real databases: a row
// sent from one station and written on another comes out as it went in, the times coming
// in are brought to the stored form, the role travels by name, and an employee whose user
// name is taken here is refused with its own reason until the name is free.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/base/log.h"
#include "core/database/testing/fixture.h"
#include "modules/sync/kinds/conventions.h"
#include "modules/sync/kinds/employees.h"
#include "modules/sync/kinds/practitioners.h"
#include "modules/sync/kinds/services.h"

namespace norvessa::sync {
namespace {

using database::testing::TestDatabase;

// Gives each test two separate databases that play two stations: rows start in here_ and are
// applied to there_. The tests about a single station use here_ alone.
class StaffKindsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Logging is silenced before the databases are made. TearDown runs even when SetUp fails an
    // assertion, so the saved sink is put back in that case too.
    prev_ = log::SetSink([](std::string_view) {});
    auto a = TestDatabase::Create();
    auto b = TestDatabase::Create();
    ASSERT_TRUE(a && b);
    here_ = std::move(*a);
    there_ = std::move(*b);
  }
  // The databases are closed while the silent sink is still in place, and only then does the
  // earlier sink return.
  void TearDown() override {
    here_.reset();
    there_.reset();
    log::SetSink(prev_);
  }
  // Folds the outcomes of a one-value query into a string: the text itself, "NULL" for a null, or
  // "error: " with the message. A test can then compare any of them with EXPECT_EQ and see the
  // cause when it fails.
  static std::string Value(TestDatabase& db, const std::string& sql) {
    auto v = models::QueryOne<std::optional<std::string>>(db.pool(), sql);
    if (!v) return "error: " + v.error().message;
    return v->value_or("NULL");
  }
  // Builds a live, active employee as it would arrive from another station. Both times are equal
  // and deletedAt is unset; tests change just the fields they are about. The username is used
  // twice, so it is copied and not moved.
  static wire::EmployeeRow Employee(std::string id, std::string username, std::string role) {
    wire::EmployeeRow r;
    r.id = std::move(id);
    r.employeeNumber = 20100;
    r.roleName = std::move(role);
    r.username = username;
    r.fullName = "Full " + username;
    r.passwordHash = "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$a2V5";
    r.isActive = true;
    r.createdAt = "2026-03-01T10:00:00.000Z";
    r.updatedAt = "2026-03-01T10:00:00.000Z";
    return r;
  }

  log::Sink prev_;
  std::unique_ptr<TestDatabase> here_, there_;
};

// A row of each kind sent here and written there: every travelling column arrives as stored.
TEST_F(StaffKindsTest, ARowWrittenOnAnotherStationComesOutAsItWentIn) {
  // Raw SQL sets each column directly, times included, so the later comparison has known values to
  // find. The rows mix the awkward cases: a null email beside an empty phone number, a fractional
  // price, a deleted service, an inactive convention and an empty JSON column. The employee's role
  // is selected by name because role ids belong to each database.
  ASSERT_TRUE(here_->Exec(
      "INSERT INTO employees (uuid, employee_number, role_id, username, full_name, "
      "phone_number, email, password_hash, is_active, last_synced_at, last_login_at, "
      "created_at, updated_at, deleted_at) SELECT 'e-1', 20001, id, 'amina', 'Amina B.', '', "
      "NULL, '$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$a2V5', 1, '2026-02-01', "
      "'2026-02-02T08:00:00.000Z', '2026-01-01T00:00:00.000Z', '2026-03-01T10:00:00.000Z', "
      "NULL FROM roles WHERE name = 'doctor';"
      "INSERT INTO services (uuid, slug, name, category, price, specialty_ids, is_active, "
      "metadata, is_manual, created_at, updated_at, deleted_at) VALUES ('s-1', 'ecg', 'ECG', "
      "'exam', 2500.5, '[\"cardio\", \"gp\"]', 1, '', 1, '2026-01-01T00:00:00.000Z', "
      "'2026-03-01T10:00:00.000Z', '2026-03-01T10:00:00.000Z');"
      "INSERT INTO conventions (uuid, name, payer_type, payer_reference, coverage_mode, "
      "coverage_value, is_active, notes, created_at, updated_at) VALUES ('c-1', 'CNAS', 'cnas', "
      "NULL, 'fixed', 1200, 0, '', '2026-01-01T00:00:00.000Z', '2026-03-01T10:00:00.000Z');"
      "INSERT INTO practitioners (uuid, full_name, full_name_arabic, specialty, title, "
      "years_of_experience, is_active, created_at, updated_at) VALUES ('p-1', 'Dr Benali', "
      "'بن علي', 'cardiology', NULL, 0, 1, '2026-01-01T00:00:00.000Z', "
      "'2026-03-01T10:00:00.000Z')"));
  models::Queries here(here_->pool()), there(there_->pool());
  // A cursor at the epoch with row 0 lies before all the inserted rows, and the limit of 200 is
  // far above the one row expected of each kind.
  const models::ChangedSinceParams all{"1970-01-01T00:00:00.000Z", 0, 200};

  auto employees = models::ListEmployeesChangedSince(here.db(), all);
  ASSERT_TRUE(employees && employees->size() == 1);
  // The employee row holds only a local role id, so its name has to be read before the conversion
  // can be called.
  auto role = here.GetRoleByID(employees->front().RoleID);
  ASSERT_TRUE(role);
  Json sent = jsonrec::ToJson(employeeToRow(employees->front(), role->Name));
  EXPECT_EQ(sent["roleName"], "doctor");
  // The record is dumped to text and parsed again, so the test covers the JSON that would really
  // travel and not just a copy between structs.
  auto employee = jsonrec::FromJson<wire::EmployeeRow>(Json::parse(sent.dump()));
  ASSERT_TRUE(employee);
  EXPECT_EQ(applySyncedEmployeeRow(there, *employee, false), Applied::kWritten);

  auto services = models::ListServicesChangedSince(here.db(), all);
  ASSERT_TRUE(services && services->size() == 1);
  sent = jsonrec::ToJson(serviceToRow(services->front()));
  EXPECT_FALSE(sent.contains("metadata"));  // an empty JSON column has no value to carry
  // Comparing parsed values ignores the space that the stored text has after its comma.
  EXPECT_EQ(sent["specialtyIds"], Json::parse(R"(["cardio","gp"])"));
  auto service = jsonrec::FromJson<wire::ServiceRow>(Json::parse(sent.dump()));
  ASSERT_TRUE(service);
  EXPECT_EQ(applySyncedServiceRow(there, *service, false), Applied::kWritten);

  auto conventions = models::ListConventionsChangedSince(here.db(), all);
  ASSERT_TRUE(conventions && conventions->size() == 1);
  auto convention = jsonrec::FromJson<wire::ConventionRow>(
      Json::parse(jsonrec::ToJson(conventionToRow(conventions->front())).dump()));
  ASSERT_TRUE(convention);
  EXPECT_EQ(applySyncedConventionRow(there, *convention, false), Applied::kWritten);

  auto practitioners = models::ListPractitionersChangedSince(here.db(), all);
  ASSERT_TRUE(practitioners && practitioners->size() == 1);
  sent = jsonrec::ToJson(practitionerToRow(practitioners->front()));
  // The source row does have an Arabic name, so its absence shows that the conversion leaves the
  // column out.
  EXPECT_FALSE(sent.contains("fullNameArabic"));
  auto practitioner = jsonrec::FromJson<wire::PractitionerRow>(Json::parse(sent.dump()));
  ASSERT_TRUE(practitioner);
  EXPECT_EQ(applySyncedPractitionerRow(there, *practitioner, false), Applied::kWritten);

  // Each query joins a row's travelling columns into one string, so a single comparison covers
  // them all. In SQL, joining with a NULL gives NULL, which would hide every other column;
  // nullable ones are therefore replaced by '~'. The service's deleted_at needs no such guard
  // because that row is deleted. Roles are compared by name, and the JSON columns are left out
  // because their text changes on the way.
  const std::vector<std::string> same = {
      "SELECT uuid || employee_number || username || full_name || phone_number || "
      "COALESCE(email, '~') || password_hash || is_active || last_synced_at || last_login_at || "
      "created_at || updated_at || COALESCE(deleted_at, '~') || r.name FROM employees e "
      "JOIN roles r ON r.id = e.role_id",
      "SELECT uuid || slug || name || category || price || is_active || is_manual || "
      "created_at || updated_at || deleted_at FROM services",
      "SELECT uuid || name || payer_type || COALESCE(payer_reference, '~') || coverage_mode || "
      "coverage_value || is_active || notes || created_at || updated_at || "
      "COALESCE(deleted_at, '~') FROM conventions",
      "SELECT uuid || full_name || specialty || COALESCE(title, '~') || years_of_experience || "
      "is_active || created_at || updated_at FROM practitioners",
  };
  for (const auto& sql : same) EXPECT_EQ(Value(*there_, sql), Value(*here_, sql)) << sql;
  // A JSON column arrives as its value written compactly; an empty one has none to carry.
  EXPECT_EQ(Value(*there_, "SELECT specialty_ids FROM services"), R"(["cardio","gp"])");
  // The source keeps its empty text while the copy gets NULL, since the record carried no value
  // for it.
  EXPECT_EQ(Value(*here_, "SELECT metadata FROM services"), "");
  EXPECT_EQ(Value(*there_, "SELECT metadata FROM services"), "NULL");
  // The practitioner's local-only columns never leave a station.
  EXPECT_EQ(Value(*there_, "SELECT COALESCE(full_name_arabic, 'NULL') FROM practitioners"), "NULL");
}

// The values 2 and -1 show that the test is equality with 1, not the usual C++ rule that a nonzero
// number is true.
TEST_F(StaffKindsTest, AYesNoColumnIsTrueOnlyForOne) {
  models::Convention c;
  for (auto [stored, sent] : {std::pair{0, false}, {1, true}, {2, false}, {-1, false}}) {
    c.IsActive = stored;
    EXPECT_EQ(conventionToRow(c).isActive, sent) << stored;
  }
}

// Exercises the conversion alone; no record is written.
TEST_F(StaffKindsTest, TimesComingInAreBroughtToTheStoredFormOrRefused) {
  models::Queries q(here_->pool());
  struct Case {
    std::string created_at, updated_at;
    std::optional<std::string> deleted_at;
    std::string stored;  // created_at, updated_at, deleted_at; or the error
  };
  // In the first case 12:00 at +02:00 becomes 10:00 UTC, nine fractional digits are cut to three,
  // and an empty deletedAt counts as none. The second fills in a missing time of day with midnight
  // and missing seconds with zero. An empty updatedAt is refused, though, because that time is
  // required. The fourth has two bad times and expects the error for createdAt, which fixes the
  // order of the checks.
  const std::vector<Case> cases = {
      {"2026-03-01T12:00:00+02:00", "2026-03-01T10:00:00.123456789Z", "",
       "2026-03-01T10:00:00.000Z 2026-03-01T10:00:00.123Z NULL"},
      {"2026-03-01", "2026-03-01T10:00", "2026-03-02T00:00:00Z",
       "2026-03-01T00:00:00.000Z 2026-03-01T10:00:00.000Z 2026-03-02T00:00:00.000Z"},
      {"2026-03-01", "", std::nullopt, "invalid timestamp \"\""},
      {"yesterday", "2026-03-01", "later", "invalid timestamp \"yesterday\""},
      {"2026-03-01", "2026-03-01", "later", "invalid timestamp \"later\""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    wire::ConventionRow r;
    r.id = fmt::format("c-{}", i);
    r.createdAt = c.created_at;
    r.updatedAt = c.updated_at;
    r.deletedAt = c.deleted_at;
    auto params = rowToApplySyncedConventionParams(r);
    // Success and failure are both reduced to one string, so a single expected text serves either
    // outcome.
    std::string got = params ? fmt::format("{} {} {}", params->CreatedAt, params->UpdatedAt,
                                           params->DeletedAt.value_or("NULL"))
                             : params.error().message;
    EXPECT_EQ(got, c.stored) << i;
  }
}

TEST_F(StaffKindsTest, AnEmployeesRoleTravelsByNameAndAnUnknownOneIsRefusedFirst) {
  models::Queries q(here_->pool());
  auto known = rowToApplySyncedEmployeeParams(q, Employee("e-1", "amina", "doctor"));
  ASSERT_TRUE(known) << known.error().message;
  // The expected id is read from the same database, so the test does not depend on the order in
  // which roles were seeded.
  EXPECT_EQ(std::to_string(known->RoleID),
            Value(*here_, "SELECT id FROM roles WHERE name = 'doctor'"));
  // This employee is not deleted, so its name is carried as the live one too.
  EXPECT_EQ(known->LiveUsername, "amina");

  auto unknown = Employee("e-2", "karim", "Doctor");  // names match exactly
  // The record now has two faults. The error expected below names the role, which proves that the
  // role is resolved before the times are looked at.
  unknown.createdAt = "not a time";
  auto refused = applySyncedEmployeeRow(q, unknown, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "resolving role \"Doctor\": unknown role \"Doctor\"");
  // A no-rows error would be taken for "the local copy is newer" and the record dropped quietly;
  // an unknown role has to stay a real refusal.
  EXPECT_FALSE(IsNoRows(refused.error()));
  EXPECT_EQ(Value(*here_, "SELECT COUNT(*) FROM employees"), "0");
}

// The steps build on each other: the same pulled record is refused, then written once the name is
// free, then kept, then adopted. Reordering them changes the results.
TEST_F(StaffKindsTest, AnEmployeeWhoseNameIsTakenHereIsRefusedUntilTheNameIsFree) {
  // The returned uuid is needed later to rename this employee.
  auto local = here_->InsertEmployee("amina", "assistant");
  ASSERT_TRUE(local);
  models::Queries q(here_->pool());
  auto pulled = Employee("e-far", "  Amina ", "doctor");  // folded, it is the same name
  auto held = applySyncedEmployeeRow(q, pulled, false);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().message, kUsernameInUseText);
  // As with an unknown role, the refusal must not look like an older copy that was simply not
  // written.
  EXPECT_FALSE(IsNoRows(held.error()));

  // Deleted where it comes from, it takes no name.
  auto deleted = pulled;
  // It gets its own uuid and employee number so that it is a separate person and does not clash
  // with `pulled`, which is written further down with number 20100.
  deleted.id = "e-gone";
  deleted.employeeNumber = 20200;
  deleted.deletedAt = "2026-03-01T10:00:00.000Z";
  EXPECT_EQ(applySyncedEmployeeRow(q, deleted, false), Applied::kWritten);

  // Renaming the local employee frees "amina"; the pulled record itself is not changed, so the
  // next call shows that a refused record can be applied later as it was.
  ASSERT_TRUE(
      here_->Exec("UPDATE employees SET username = 'amina.b' WHERE uuid = '" + *local + "'"));
  EXPECT_EQ(applySyncedEmployeeRow(q, pulled, false), Applied::kWritten);
  EXPECT_EQ(applySyncedEmployeeRow(q, pulled, false),
            Applied::kNotWritten);  // the same copy again: kept
  EXPECT_EQ(applySyncedEmployeeRow(q, pulled, true), Applied::kWritten);  // adopted on the tie
}

}  // namespace
}  // namespace norvessa::sync
