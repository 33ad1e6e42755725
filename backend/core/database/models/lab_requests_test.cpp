// Statements of laboratory requests whose behaviour the laboratory service does not show
// by itself: the filters of both lists, the newest open request, and what voiding keeps.

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"

namespace norvessa::models {
namespace {

// Each test gets its own database, seeded with patients Amina Benali (pa) and Karim Saadi (pb), a
// finished visit a1 for pa and an arrived visit a2 for pb that has no scheduled time. The helpers
// add requests and items on top, and the two list helpers also hold each list to its count
// statement.
class LabRequestStatementsTest : public ::testing::Test {
 protected:
  // The sink is swapped before the first assertion, so TearDown has one to restore even when
  // creating the database fails.
  void SetUp() override {
    prev_ = log::SetSink([](std::string_view) {});
    auto made = database::testing::TestDatabase::Create();
    ASSERT_TRUE(made) << made.error().message;
    db_ = std::move(*made);
    Sql("INSERT INTO patients (uuid, first_name, last_name, phone_number) "
        "VALUES ('pa', 'Amina', 'Benali', '0550111222'), ('pb', 'Karim', 'Saadi', '0661000000')");
    Sql("INSERT INTO practitioners (uuid, full_name) VALUES ('dr', 'Dr Haddad')");
    Sql("INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, status, scheduled_at) "
        "VALUES ('a1', 'pa', 'dr', 'done', '2026-03-05T08:00:00.000Z'), "
        "('a2', 'pb', 'dr', 'arrived', NULL)");
  }
  // The database goes first, so whatever it logs while closing still meets the silent sink.
  void TearDown() override {
    db_.reset();
    log::SetSink(prev_);
  }
  // A failed assertion returns from this helper only; the calling test runs on with the failure
  // recorded.
  void Sql(const std::string& sql) { ASSERT_TRUE(db_->Exec(sql)) << sql; }
  Queries Q() { return Queries(db_->pool()); }
  void Request(std::string uuid, std::string number, std::string patient,
               std::optional<std::string> appointment, std::string created_at) {
    CreateLabRequestParams p;
    p.Uuid = std::move(uuid);
    p.RequestNumber = std::move(number);
    p.PatientUuid = std::move(patient);
    p.AppointmentUuid = std::move(appointment);
    p.PractitionerUuid = "dr";
    // The day is the first ten characters of the timestamp, "2026-03-05" from
    // "2026-03-05T09:00:00.000Z", and has to be copied before the next line moves the string away.
    p.RequestedAt = created_at.substr(0, 10);
    p.CreatedAt = std::move(created_at);
    auto q = Q();
    auto got = q.CreateLabRequest(p);
    ASSERT_TRUE(got) << got.error().message;
    // No update time is passed in, so this holds the insert to starting both times equal.
    EXPECT_EQ(got->UpdatedAt, got->CreatedAt);
  }
  // The values are spliced into the SQL unescaped, so they must not contain a single quote. No
  // result is set, which leaves the item pending.
  void Item(std::string uuid, std::string request, std::string name, std::string category,
            std::string created_at) {
    Sql("INSERT INTO lab_request_items (uuid, lab_request_uuid, name, category, created_at) "
        "VALUES ('" +
        uuid + "', '" + request + "', '" + name + "', '" + category + "', '" + created_at + "')");
  }
  std::vector<std::string> Numbers(const ListLabRequestsParams& p) {
    std::vector<std::string> out;
    auto rows = Q().ListLabRequests(p);
    EXPECT_TRUE(rows) << rows.error().message;
    for (const auto& r : *rows) out.push_back(r.RequestNumber);
    auto count =
        Q().CountLabRequests({p.PatientUuid, p.ConsultationUuid, p.Search, p.IncludeVoided});
    // The count ignores paging, so it equals the page size only when nothing is skipped and the
    // limit exceeds the matches. With offset 1 and limit 1, one row comes back out of three.
    if (p.Offset == 0) {
      EXPECT_EQ(*count, static_cast<std::int64_t>(out.size()));
    }
    return out;
  }
  // The count is compared without an offset guard here, so callers must pass offset 0 and a limit
  // no smaller than the number of matches.
  std::vector<std::string> Results(const ListLabResultsParams& p) {
    std::vector<std::string> out;
    auto rows = Q().ListLabResults(p);
    EXPECT_TRUE(rows) << rows.error().message;
    for (const auto& r : *rows) out.push_back(r.Uuid);
    auto count = Q().CountLabResults({p.Search, p.PendingOnly, p.From, p.To});
    EXPECT_EQ(*count, static_cast<std::int64_t>(out.size()));
    return out;
  }

  log::Sink prev_;
  std::unique_ptr<database::testing::TestDatabase> db_;
};

TEST_F(LabRequestStatementsTest, TheRequestListFiltersAndSearches) {
  Request("r1", "3820260000001", "pa", "a1", "2026-03-05T09:00:00.000Z");
  Request("r2", "3820260000002", "pb", "a2", "2026-03-06T09:00:00.000Z");
  Request("r3", "3820260000003", "pa", std::nullopt, "2026-03-07T09:00:00.000Z");
  ASSERT_TRUE(Q().VoidLabRequest({"typo", "r3"}));
  struct Case {
    ListLabRequestsParams p;
    std::vector<std::string> numbers;
  };
  // Empty strings switch a filter off, and rows come newest first. Only the value 1 brings in the
  // voided r3: 2 gives the same as 0. "benali" matches r1 alone because r3, of the same patient,
  // is voided, and "0661" is found through the phone of pb.
  const std::vector<Case> cases = {
      {{"", "", "", 0, 0, 10}, {"3820260000002", "3820260000001"}},
      {{"", "", "", 1, 0, 10}, {"3820260000003", "3820260000002", "3820260000001"}},
      {{"", "", "", 2, 0, 10}, {"3820260000002", "3820260000001"}},
      {{"pa", "", "", 1, 0, 10}, {"3820260000003", "3820260000001"}},
      {{"", "", "0000002", 0, 0, 10}, {"3820260000002"}},
      {{"", "", "benali", 0, 0, 10}, {"3820260000001"}},
      {{"", "", "0661", 0, 0, 10}, {"3820260000002"}},
      {{"", "", "", 1, 1, 1}, {"3820260000002"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Numbers(c.p), c.numbers);
  // The first void stays; a second one finds nothing.
  auto again = Q().VoidLabRequest({"other", "r3"});
  ASSERT_FALSE(again);
  EXPECT_TRUE(IsNoRows(again.error()));
  EXPECT_EQ(Q().GetLabRequestByUUID("r3")->request.VoidReason, "typo");
  // Voided and soft-deleted requests stay counted in their year.
  Sql("UPDATE lab_requests SET deleted_at = created_at WHERE uuid = 'r2'");
  // r1 is untouched, r2 soft-deleted and r3 voided, which makes 3.
  EXPECT_EQ(*Q().CountLabRequestsInYear({"2026-01-01T00:00:00.000Z", "2027-01-01T00:00:00.000Z"}),
            3);
}

TEST_F(LabRequestStatementsTest, TheResultListTakesLiveItemsOfRequestsInForce) {
  Request("r1", "n1", "pa", "a1", "2026-03-05T09:00:00.000Z");
  Request("r2", "n2", "pb", "a2", "2026-03-06T09:00:00.000Z");
  Request("r3", "n3", "pb", std::nullopt, "2026-03-06T09:00:00.000Z");
  Item("i1", "r1", "NFS", "hematologie", "2026-03-05T09:00:00.000Z");
  // The last millisecond of 5 March tests the upper date bound, which is exclusive: from
  // 2026-03-05 to 2026-03-06 takes i2 but not i3, created at 09:00 on the 6th.
  Item("i2", "r1", "TP", "hemostase", "2026-03-05T23:59:59.999Z");
  Item("i3", "r2", "CRP", "biochimie", "2026-03-06T09:00:00.000Z");
  Item("i4", "r3", "TSH", "hormonologie", "2026-03-06T10:00:00.000Z");
  // A void without a reason counts as a void all the same, so i4 appears in none of the cases
  // below.
  ASSERT_TRUE(Q().VoidLabRequest({std::nullopt, "r3"}));
  ASSERT_TRUE(
      Q().UpdateLabRequestItemResult({"12", std::nullopt, "2026-03-06T11:00:00.000Z", "i1"}));
  // A result on an item of a voided request is still written.
  ASSERT_TRUE(
      Q().UpdateLabRequestItemResult({"x", std::nullopt, "2026-03-06T11:00:00.000Z", "i4"}));
  struct Case {
    ListLabResultsParams p;
    std::vector<std::string> items;
  };
  // The result "12" takes i1 off the pending lists, so "0550" with pending only leaves i2 of the
  // two items of pa. The search also reads item names, as "tp" shows.
  const std::vector<Case> cases = {
      {{"", 0, "", "", 0, 10}, {"i3", "i2", "i1"}},
      {{"", 1, "", "", 0, 10}, {"i3", "i2"}},
      {{"", 0, "2026-03-05", "2026-03-06", 0, 10}, {"i2", "i1"}},
      {{"saadi", 0, "", "", 0, 10}, {"i3"}},
      {{"tp", 0, "", "", 0, 10}, {"i2"}},
      {{"0550", 1, "", "", 0, 10}, {"i2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Results(c.p), c.items);

  auto rows = Q().ListLabResults({"", 0, "", "", 0, 10});
  ASSERT_TRUE(rows);
  // Index 2 is i1, the oldest item; the name is put together with the last name first.
  EXPECT_EQ((*rows)[2].PatientName, "Benali Amina");
  EXPECT_EQ((*rows)[2].AppointmentStatus, "done");
  // A soft-deleted visit is still listed, without its appointment's fields.
  Sql("UPDATE appointments SET deleted_at = created_at WHERE uuid = 'a1'");
  rows = Q().ListLabResults({"", 0, "", "", 0, 10});
  EXPECT_EQ((*rows)[2].AppointmentStatus, std::nullopt);
  EXPECT_EQ((*rows)[2].ScheduledAt, std::nullopt);
  EXPECT_EQ((*rows)[2].AppointmentUuid, "a1");
}

TEST_F(LabRequestStatementsTest, TheOpenRequestOfAVisitIsTheNewestInForce) {
  Request("r1", "n1", "pa", "a1", "2026-03-05T09:00:00.000Z");
  Request("r2", "n2", "pa", "a1", "2026-03-05T10:00:00.000Z");
  Item("i1", "r1", "NFS", "hemostase", "2026-03-05T09:00:00.000Z");
  Item("i2", "r2", "TP", "hematologie", "2026-03-05T09:00:00.000Z");
  Item("i3", "r2", "Hb", "hematologie", "2026-03-05T09:00:00.000Z");
  EXPECT_EQ(Q().FindActiveLabRequestForAppointment("a1")->Uuid, "r2");
  std::vector<std::string> names;
  for (const auto& i : *Q().ListLabRequestItemsForAppointment("a1")) names.push_back(i.Name);
  // Items of both open requests are listed, not just those of the newest. Their creation times are
  // equal, so time cannot order them; the result agrees with category, then name: "hematologie"
  // sorts before "hemostase", and Hb before TP although it was inserted later.
  EXPECT_EQ(names, (std::vector<std::string>{"Hb", "TP", "NFS"}));
  ASSERT_TRUE(Q().VoidLabRequest({std::nullopt, "r2"}));
  // With r2 voided, the older r1 becomes the open request again.
  EXPECT_EQ(Q().FindActiveLabRequestForAppointment("a1")->Uuid, "r1");
  ASSERT_TRUE(Q().VoidLabRequest({std::nullopt, "r1"}));
  EXPECT_TRUE(IsNoRows(Q().FindActiveLabRequestForAppointment("a1").error()));
  EXPECT_TRUE(IsNoRows(Q().FindActiveLabRequestForAppointment(std::nullopt).error()));
  // With nothing left in force, the list succeeds and is empty, whereas the single-row lookup
  // above reports no rows as an error.
  EXPECT_TRUE(Q().ListLabRequestItemsForAppointment("a1")->empty());
}

}  // namespace
}  // namespace norvessa::models
