#include "routes/notifications/scanner.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/base/log.h"
#include "core/base/testing/scoped_tz.h"
#include "core/broadcast/testing/recording_broadcaster.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/ids.h"
#include "core/helpers/timestamps.h"
#include "modules/backup/transferable_state.h"
#include "modules/crashreport/task_runner.h"

namespace norvessa::notifications {
namespace {

namespace rn = routes::notifications;
using broadcast::testing::RecordingBroadcaster;
using database::testing::TestDatabase;

TimePoint At(std::string_view text) {
  auto t = helpers::ParseISOTimestamp(text);
  EXPECT_TRUE(t) << text;
  return std::chrono::time_point_cast<TimePoint::duration>(t.value_or(helpers::Instant{}));
}

// The station's role as the secrets store would answer it.
class FakeSecrets final : public storage::SecretReader {
 public:
  Result<std::string> GetSecret(std::string_view name) override {
    ++reads;
    std::lock_guard lock(mu_);
    if (broken_) return Failf("failed to unprotect data for this user: bad tag");
    if (name != kServerModeSecret) return std::string();
    return mode_;
  }
  void SetMode(std::string mode) {
    std::lock_guard lock(mu_);
    mode_ = std::move(mode);
  }
  void Break() {
    std::lock_guard lock(mu_);
    broken_ = true;
  }
  std::atomic<int> reads{0};

 private:
  std::mutex mu_;
  std::string mode_ = "server";
  bool broken_ = false;
};

// The real inbox, with a seam between each finder and what follows it.
class SteppingService final : public rn::NotificationService {
 public:
  using rn::NotificationService::NotificationService;

  Result<std::vector<std::string>> ListRaisedKeys() override {
    if (fail_keys) return Failf("database is locked");
    return NotificationService::ListRaisedKeys();
  }
  Result<std::vector<models::ListOverdueScheduledAppointmentsRow>> FindOverdueAppointments(
      std::string_view cutoff) override {
    if (fail_appointments) return Failf("database is locked");
    return NotificationService::FindOverdueAppointments(cutoff);
  }
  Result<std::vector<models::ListOverdueFollowUpsRow>> FindOverdueFollowUps(
      std::string_view cutoff) override {
    if (fail_follow_ups) return Failf("database is locked");
    return NotificationService::FindOverdueFollowUps(cutoff);
  }
  Result<std::vector<models::ListOverdueLabResultsRow>> FindOverdueLabResults(
      std::string_view cutoff) override {
    if (fail_lab_results) return Failf("database is locked");
    return NotificationService::FindOverdueLabResults(cutoff);
  }
  Result<std::vector<models::ListPaymentsWithStaleStatusRow>> FindPaymentsWithStaleStatus()
      override {
    if (fail_payments) return Failf("database is locked");
    auto rows = NotificationService::FindPaymentsWithStaleStatus();
    if (after_find_payments) after_find_payments();
    return rows;
  }
  Result<std::string> RecomputeStalePaymentStatus(std::string_view uuid) override {
    if (fail_recompute) return Failf("disk I/O error");
    return NotificationService::RecomputeStalePaymentStatus(uuid);
  }
  Result<std::pair<std::optional<rn::Notification>, bool>> CreateIfNotExists(
      const rn::CreateNotificationParams& params) override {
    if (fail_create) return Failf("disk I/O error");
    return NotificationService::CreateIfNotExists(params);
  }
  Result<std::vector<std::optional<rn::Notification>>> CreateManyIfNotExists(
      std::span<const rn::CreateNotificationParams> batch) override {
    batch_sizes.push_back(batch.size());
    if (fail_create) return Failf("disk I/O error");
    return NotificationService::CreateManyIfNotExists(batch);
  }

  bool fail_keys = false;
  bool fail_appointments = false;
  bool fail_follow_ups = false;
  bool fail_lab_results = false;
  bool fail_payments = false;
  bool fail_recompute = false;
  bool fail_create = false;
  std::function<void()> after_find_payments;
  std::vector<std::size_t> batch_sizes;
};

// Every row of the inbox, dismissed ones included, oldest first.
struct Row {
  std::string uuid;
  std::string type;
  std::string severity;
  std::optional<std::string> patient_uuid;
  std::optional<std::string> patient_name;
  std::optional<std::string> occurred_at;
  std::optional<std::string> detail;
  std::optional<std::string> entity_type;
  std::optional<std::string> entity_uuid;
  std::string dedupe_key;
  std::optional<std::string> deleted_at;

  static constexpr std::array<std::string_view, 11> kColumns{
      "uuid",        "type",   "severity",    "patient_uuid", "patient_name", "occurred_at",
      "detail",      "entity_type", "entity_uuid",  "dedupe_key",   "deleted_at"};
  auto Fields() {
    return models::Tie(uuid, type, severity, patient_uuid, patient_name, occurred_at, detail,
                       entity_type, entity_uuid, dedupe_key, deleted_at);
  }
};

class ScannerTest : public ::testing::Test {
 public:
  void SetUp() override {
    auto db = TestDatabase::Create();
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
    auto practitioner = db_->InsertPractitioner();
    ASSERT_TRUE(practitioner);
    practitioner_ = *practitioner;
    data_dir_ = db_->dir() / "data";
    std::filesystem::create_directories(data_dir_);
    service_ = std::make_shared<SteppingService>(db_->pool());
    previous_sink_ = log::SetSink([this](std::string_view line) {
      std::lock_guard lock(log_mu_);
      lines_.emplace_back(line);
    });
  }
  void TearDown() override { log::SetSink(previous_sink_); }

  Scanner MakeScanner(std::chrono::milliseconds interval = kScanInterval) {
    return Scanner(service_, secrets_, data_dir_, [b = broadcaster_] { return b; }, clock_,
                   interval);
  }
  void Pass(std::string_view now) {
    clock_->Set(At(now));
    MakeScanner().scan();
  }

  std::string Patient(std::string first = "Amina", std::string last = "Test") {
    auto uuid = db_->InsertPatient(first, last);
    EXPECT_TRUE(uuid);
    return uuid.value_or("");
  }
  template <class... Args>
  void Exec(std::string_view sql, const Args&... args) {
    auto st = models::Exec(db_->pool(), sql, args...);
    ASSERT_TRUE(st) << st.error().message << "\n" << sql;
  }
  std::string Appointment(const std::string& patient, std::optional<std::string> scheduled_at,
                          std::string status = "scheduled") {
    auto uuid = db_->InsertAppointment(patient, practitioner_, std::move(scheduled_at));
    EXPECT_TRUE(uuid);
    Exec("UPDATE appointments SET status = ? WHERE uuid = ?", status, uuid.value_or(""));
    return uuid.value_or("");
  }
  std::string Consultation(const std::string& patient, std::string date,
                           std::optional<std::string> follow_up,
                           std::string created_at = "2025-01-01T00:00:00.000Z") {
    std::string uuid = helpers::GenerateUUID();
    Exec("INSERT INTO consultations (uuid, patient_uuid, practitioner_uuid, consultation_date, "
        "follow_up_date, created_at) VALUES (?, ?, ?, ?, ?, ?)",
        uuid, patient, practitioner_, date, follow_up, created_at);
    return uuid;
  }
  std::string LabRequest(const std::string& patient, std::string requested_at,
                         std::optional<std::string> appointment = {}) {
    std::string uuid = helpers::GenerateUUID();
    Exec("INSERT INTO lab_requests (uuid, request_number, patient_uuid, practitioner_uuid, "
        "requested_at, appointment_uuid) VALUES (?, ?, ?, ?, ?, ?)",
        uuid, uuid, patient, practitioner_, requested_at, appointment);
    return uuid;
  }
  std::string LabItem(const std::string& request, std::string name = "NFS") {
    std::string uuid = helpers::GenerateUUID();
    Exec("INSERT INTO lab_request_items (uuid, lab_request_uuid, name, category) "
        "VALUES (?, ?, ?, 'biology')",
        uuid, request, name);
    return uuid;
  }
  // A bill of `share` DA for the patient, with its status as stored and its transactions.
  std::string Payment(const std::string& patient, double share, std::string status,
                      std::vector<double> amounts = {}) {
    const std::string appointment = Appointment(patient, "2025-06-01T09:00:00.000Z", "done");
    std::string uuid = helpers::GenerateUUID();
    Exec("INSERT INTO payments (uuid, payment_number, appointment_uuid, patient_uuid, "
        "practitioner_uuid, patient_share_amount, total_amount, status) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        uuid, "P-" + uuid.substr(0, 8), appointment, patient, practitioner_, share, share, status);
    for (double amount : amounts) {
      Exec("INSERT INTO payment_transactions (uuid, payment_uuid, amount, payment_date) "
          "VALUES (?, ?, ?, '2025-06-01')",
          helpers::GenerateUUID(), uuid, amount);
    }
    return uuid;
  }
  std::string PaymentStatus(const std::string& uuid) {
    auto status = models::QueryOne<std::string>(db_->pool(),
                                                "SELECT status FROM payments WHERE uuid = ?", uuid);
    EXPECT_TRUE(status);
    return status.value_or("");
  }
  void WriteBackupState(const std::string& json) {
    std::ofstream(data_dir_ / backup::kTransferableBackupStateFileName) << json;
  }

  std::vector<Row> Rows(database::Dbtx* db = nullptr) {
    auto rows = models::QueryMany<Row>(db != nullptr ? *db : db_->pool(),
                                       "SELECT uuid, type, severity, patient_uuid, patient_name, "
                                       "occurred_at, detail, entity_type, entity_uuid, "
                                       "dedupe_key, deleted_at FROM notifications ORDER BY id");
    EXPECT_TRUE(rows) << rows.error().message;
    return rows.value_or(std::vector<Row>{});
  }
  std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    for (const auto& row : Rows()) keys.push_back(row.dedupe_key);
    return keys;
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(log_mu_);
    return lines_;
  }

  std::unique_ptr<TestDatabase> db_;
  std::string practitioner_;
  std::filesystem::path data_dir_;
  std::shared_ptr<SteppingService> service_;
  std::shared_ptr<FakeSecrets> secrets_ = std::make_shared<FakeSecrets>();
  std::shared_ptr<RecordingBroadcaster> broadcaster_ = std::make_shared<RecordingBroadcaster>();
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(At("2025-06-10T12:00:00.000Z"));
  log::Sink previous_sink_;
  std::mutex log_mu_;
  std::vector<std::string> lines_;
};

// ---- missed appointments ----

struct MissedCase {
  const char* name;
  std::optional<std::string> scheduled_at;
  const char* status;
  const char* pass_at;
  bool raised;
};

class MissedAppointments : public ScannerTest, public ::testing::WithParamInterface<MissedCase> {};

TEST_P(MissedAppointments, TwoHoursPastItsTime) {
  const auto& c = GetParam();
  const std::string patient = Patient();
  const std::string appointment = Appointment(patient, c.scheduled_at, c.status);
  Pass(c.pass_at);
  auto rows = Rows();
  if (!c.raised) {
    EXPECT_TRUE(rows.empty());
    return;
  }
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].type, "missed_appointment");
  EXPECT_EQ(rows[0].severity, "warning");
  EXPECT_EQ(rows[0].patient_uuid, patient);
  EXPECT_EQ(rows[0].patient_name, "Test Amina");
  EXPECT_EQ(rows[0].occurred_at, c.scheduled_at);
  EXPECT_EQ(rows[0].detail, std::nullopt);
  EXPECT_EQ(rows[0].entity_type, "appointment");
  EXPECT_EQ(rows[0].entity_uuid, appointment);
  EXPECT_EQ(rows[0].dedupe_key, "missed_appointment:" + appointment + ":" + *c.scheduled_at);
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, MissedAppointments,
    ::testing::Values(
        MissedCase{"At1059NotYet", "2025-06-10T09:00:00.000Z", "scheduled",
                   "2025-06-10T10:59:59.999Z", false},
        MissedCase{"At1100Raised", "2025-06-10T09:00:00.000Z", "scheduled",
                   "2025-06-10T11:00:00.000Z", true},
        // Kept as the clinic asked: a patient who arrived but was never seen counts as missed.
        MissedCase{"ArrivedTwoHoursPastIsMissed", "2025-06-10T09:00:00.000Z", "arrived",
                   "2025-06-10T11:00:00.000Z", true},
        MissedCase{"InConsultationIsNot", "2025-06-10T09:00:00.000Z", "in_consultation",
                   "2025-06-10T18:00:00.000Z", false},
        MissedCase{"NoShowIsNot", "2025-06-10T09:00:00.000Z", "no_show",
                   "2025-06-10T18:00:00.000Z", false},
        MissedCase{"WalkInNever", std::nullopt, "scheduled", "2025-06-10T18:00:00.000Z", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScannerTest, AMissIsReportedOnceAndStaysDismissed) {
  const std::string appointment = Appointment(Patient(), "2025-06-10T09:00:00.000Z");
  Pass("2025-06-10T11:00:00.000Z");
  Pass("2025-06-10T11:15:00.000Z");
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(broadcaster_->alerts().size(), 1u);

  // Marked afterwards: the notification stays, nothing new is raised.
  Exec("UPDATE appointments SET status = 'arrived' WHERE uuid = ?", appointment);
  Pass("2025-06-10T11:30:00.000Z");
  ASSERT_TRUE(service_->Dismiss(Rows()[0].uuid).success);
  Pass("2025-06-10T11:45:00.000Z");
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].deleted_at.has_value());
  EXPECT_EQ(broadcaster_->alerts().size(), 1u);
}

TEST_F(ScannerTest, WithoutTheListOfRaisedKeysTheInsertStillRaisesOnce) {
  Appointment(Patient(), "2025-06-10T09:00:00.000Z");
  Pass("2025-06-10T11:00:00.000Z");
  service_->fail_keys = true;
  Appointment(Patient("Karim", "Bey"), "2025-06-10T09:30:00.000Z");
  Pass("2025-06-10T11:30:00.000Z");
  EXPECT_EQ(Rows().size(), 2u);
  EXPECT_EQ(broadcaster_->alerts().size(), 2u);
}

TEST_F(ScannerTest, ARescheduledVisitMissedAgainIsReportedAgain) {
  const std::string appointment = Appointment(Patient(), "2025-06-10T09:00:00.000Z");
  Pass("2025-06-10T11:00:00.000Z");
  Exec("UPDATE appointments SET scheduled_at = '2025-06-11T09:00:00.000Z' WHERE uuid = ?",
      appointment);
  Pass("2025-06-11T10:59:00.000Z");
  EXPECT_EQ(Rows().size(), 1u);
  Pass("2025-06-11T11:00:00.000Z");
  EXPECT_EQ(Keys(), (std::vector<std::string>{
                        "missed_appointment:" + appointment + ":2025-06-10T09:00:00.000Z",
                        "missed_appointment:" + appointment + ":2025-06-11T09:00:00.000Z"}));
  EXPECT_EQ(broadcaster_->alerts().size(), 2u);
}

// ---- follow-ups ----

struct FollowUpDayCase {
  const char* name;
  const char* tz;
  const char* pass_at;
  const char* follow_up;
  bool raised;
};

class FollowUpDays : public ScannerTest, public ::testing::WithParamInterface<FollowUpDayCase> {};

// Three local calendar days, whatever the clocks did in between: 72 hours before the first
// Paris pass below falls on 29 March (the night the clocks moved), three days on the 30th.
TEST_P(FollowUpDays, ThreeLocalCalendarDays) {
  const auto& c = GetParam();
  norvessa::testing::ScopedTz tz(c.tz);
  const std::string consultation = Consultation(Patient(), "2025-03-01", c.follow_up);
  Pass(c.pass_at);
  auto rows = Rows();
  if (!c.raised) {
    EXPECT_TRUE(rows.empty());
    return;
  }
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].type, "lost_to_follow_up");
  EXPECT_EQ(rows[0].severity, "info");
  EXPECT_EQ(rows[0].occurred_at, c.follow_up);
  EXPECT_EQ(rows[0].entity_type, "consultation");
  EXPECT_EQ(rows[0].entity_uuid, consultation);
  EXPECT_EQ(rows[0].dedupe_key, "lost_to_follow_up:" + consultation + ":" + c.follow_up);
}

INSTANTIATE_TEST_SUITE_P(
    EndOfMarch, FollowUpDays,
    ::testing::Values(
        // 2025-04-01T22:30Z is 2 April 00:30 in Paris (summer time), 1 April 23:30 in Algiers.
        FollowUpDayCase{"ParisThreeDaysAcrossTheChange", "Europe/Paris",
                        "2025-04-01T22:30:00.000Z", "2025-03-30", true},
        FollowUpDayCase{"ParisTwoDays", "Europe/Paris", "2025-04-01T22:30:00.000Z", "2025-03-31",
                        false},
        FollowUpDayCase{"AlgiersThreeDays", "Africa/Algiers", "2025-04-01T22:30:00.000Z",
                        "2025-03-29", true},
        FollowUpDayCase{"AlgiersTwoDays", "Africa/Algiers", "2025-04-01T22:30:00.000Z",
                        "2025-03-30", false},
        // Just after local midnight on the night the clocks moved forward.
        FollowUpDayCase{"ParisOnTheChangeNight", "Europe/Paris", "2025-03-29T23:30:00.000Z",
                        "2025-03-27", true},
        FollowUpDayCase{"ParisOnTheChangeNightTwoDays", "Europe/Paris",
                        "2025-03-29T23:30:00.000Z", "2025-03-28", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct FollowUpCase {
  const char* name;
  // Set-up for one patient: consultations and appointments.
  std::function<void(ScannerTest&, const std::string& patient)> setup;
  bool raised;
};

class FollowUps : public ScannerTest, public ::testing::WithParamInterface<FollowUpCase> {};

// Pass at 2025-06-10 (UTC): the cut-off day is 2025-06-07.
TEST_P(FollowUps, WhatHonoursAFollowUp) {
  norvessa::testing::ScopedTz tz("UTC");
  const std::string patient = Patient();
  GetParam().setup(*this, patient);
  Pass("2025-06-10T12:00:00.000Z");
  EXPECT_EQ(Rows().size(), GetParam().raised ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, FollowUps,
    ::testing::Values(
        FollowUpCase{"Due", [](auto& t, auto& p) { t.Consultation(p, "2025-05-01", "2025-06-01"); },
                     true},
        FollowUpCase{"NoDate",
                     [](auto& t, auto& p) { t.Consultation(p, "2025-05-01", std::nullopt); },
                     false},
        FollowUpCase{"ClearedDate", [](auto& t, auto& p) { t.Consultation(p, "2025-05-01", ""); },
                     false},
        FollowUpCase{"OnlyTheLatestConsultationCounts",
                     [](auto& t, auto& p) {
                       t.Consultation(p, "2025-05-01", "2025-05-15");
                       t.Consultation(p, "2025-05-20", std::nullopt);
                     },
                     false},
        FollowUpCase{"ASameDayConsultationCreatedLaterWins",
                     [](auto& t, auto& p) {
                       t.Consultation(p, "2025-05-01", std::nullopt, "2025-05-01T08:00:00.000Z");
                       t.Consultation(p, "2025-05-01", "2025-06-01", "2025-05-01T09:00:00.000Z");
                     },
                     true},
        FollowUpCase{"ADeletedLaterConsultationDoesNotCount",
                     [](auto& t, auto& p) {
                       t.Consultation(p, "2025-05-01", "2025-06-01");
                       auto later = t.Consultation(p, "2025-06-03", std::nullopt);
                       t.Exec("UPDATE consultations SET deleted_at = '2025-06-04' WHERE uuid = ?",
                             later);
                     },
                     true},
        FollowUpCase{"BookedOnTheDayHonoursIt",
                     [](auto& t, auto& p) {
                       t.Consultation(p, "2025-05-01", "2025-06-01");
                       t.Appointment(p, "2025-06-01T09:00:00.000Z", "done");
                     },
                     false},
        FollowUpCase{"BookedTheEveningBeforeDoesNot",
                     [](auto& t, auto& p) {
                       t.Consultation(p, "2025-05-01", "2025-06-01");
                       t.Appointment(p, "2025-05-31T23:30:00.000Z", "done");
                     },
                     true},
        FollowUpCase{"ACancelledBookingDoesNot",
                     [](auto& t, auto& p) {
                       t.Consultation(p, "2025-05-01", "2025-06-01");
                       t.Appointment(p, "2025-06-02T09:00:00.000Z", "cancelled");
                     },
                     true},
        FollowUpCase{"AWalkInDoesNot",
                     [](auto& t, auto& p) {
                       t.Consultation(p, "2025-05-01", "2025-06-01");
                       t.Appointment(p, std::nullopt, "done");
                     },
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScannerTest, ANewFollowUpDateIsANewTrigger) {
  norvessa::testing::ScopedTz tz("UTC");
  const std::string consultation = Consultation(Patient(), "2025-05-01", "2025-06-01");
  Pass("2025-06-10T12:00:00.000Z");
  Exec("UPDATE consultations SET follow_up_date = '2025-06-08' WHERE uuid = ?", consultation);
  Pass("2025-06-10T12:15:00.000Z");
  EXPECT_EQ(Rows().size(), 1u);  // 8 June is not three days old yet
  Pass("2025-06-11T00:00:00.000Z");
  EXPECT_EQ(Keys(), (std::vector<std::string>{"lost_to_follow_up:" + consultation + ":2025-06-01",
                                              "lost_to_follow_up:" + consultation + ":2025-06-08"}));
}

// ---- laboratory results ----

struct LabCase {
  const char* name;
  const char* requested_at;
  // Changes the request or its item after they were made.
  std::function<void(ScannerTest&, const std::string& patient, const std::string& request,
                     const std::string& item)>
      change;
  bool raised;
};

class LabResults : public ScannerTest, public ::testing::WithParamInterface<LabCase> {};

// Pass at 2025-06-10T12:00Z: requests made at or before 2025-06-05T12:00Z are overdue.
TEST_P(LabResults, FiveDaysWithoutAResult) {
  const auto& c = GetParam();
  const std::string patient = Patient();
  const std::string request = LabRequest(patient, c.requested_at);
  const std::string item = LabItem(request, "Glycémie");
  if (c.change) c.change(*this, patient, request, item);
  Pass("2025-06-10T12:00:00.000Z");
  auto rows = Rows();
  if (!c.raised) {
    EXPECT_TRUE(rows.empty());
    return;
  }
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].type, "lab_result_overdue");
  EXPECT_EQ(rows[0].severity, "warning");
  EXPECT_EQ(rows[0].patient_uuid, patient);
  EXPECT_EQ(rows[0].occurred_at, c.requested_at);
  EXPECT_EQ(rows[0].detail, "Glycémie");
  EXPECT_EQ(rows[0].entity_type, "lab_request");
  EXPECT_EQ(rows[0].entity_uuid, request);
  EXPECT_EQ(rows[0].dedupe_key, "lab_result_overdue:" + item);
}

// Ties the request to a visit of the patient in that status.
void LinkVisit(ScannerTest& t, const std::string& patient, const std::string& request,
               const std::string& status) {
  const std::string visit = t.Appointment(patient, "2025-06-01T07:30:00.000Z", status);
  t.Exec("UPDATE lab_requests SET appointment_uuid = ? WHERE uuid = ?", visit, request);
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, LabResults,
    ::testing::Values(
        LabCase{"FiveDaysOld", "2025-06-05T12:00:00.000Z", nullptr, true},
        LabCase{"JustUnderFiveDays", "2025-06-05T12:00:00.001Z", nullptr, false},
        LabCase{"WithAResultText", "2025-06-01T08:00:00.000Z",
                [](auto& t, auto&, auto&, auto& item) {
                  t.Exec("UPDATE lab_request_items SET result_text = '5.4' WHERE uuid = ?", item);
                },
                false},
        LabCase{"WithAResultFileOnly", "2025-06-01T08:00:00.000Z",
                [](auto& t, auto&, auto&, auto& item) {
                  t.Exec("INSERT INTO uploads (uuid, filename) VALUES ('u1', 'result.pdf')");
                  t.Exec("UPDATE lab_request_items SET result_upload_uuid = 'u1' WHERE uuid = ?",
                        item);
                },
                false},
        LabCase{"VoidedRequest", "2025-06-01T08:00:00.000Z",
                [](auto& t, auto&, auto& request, auto&) {
                  t.Exec("UPDATE lab_requests SET voided_at = '2025-06-02' WHERE uuid = ?",
                        request);
                },
                false},
        LabCase{"DeletedItem", "2025-06-01T08:00:00.000Z",
                [](auto& t, auto&, auto&, auto& item) {
                  t.Exec("UPDATE lab_request_items SET deleted_at = '2025-06-02' WHERE uuid = ?",
                        item);
                },
                false},
        LabCase{"CancelledVisit", "2025-06-01T08:00:00.000Z",
                [](auto& t, auto& p, auto& request, auto&) { LinkVisit(t, p, request, "cancelled"); }, false},
        LabCase{"MissedVisit", "2025-06-01T08:00:00.000Z",
                [](auto& t, auto& p, auto& request, auto&) { LinkVisit(t, p, request, "no_show"); }, false},
        LabCase{"VisitDone", "2025-06-01T08:00:00.000Z",
                [](auto& t, auto& p, auto& request, auto&) { LinkVisit(t, p, request, "done"); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScannerTest, EachPendingItemIsItsOwnNotification) {
  const std::string request = LabRequest(Patient(), "2025-06-01T08:00:00.000Z");
  LabItem(request, "NFS");
  LabItem(request, "CRP");
  LabItem(request, "TSH");
  Pass("2025-06-10T12:00:00.000Z");
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].detail, "NFS");
  EXPECT_EQ(rows[2].detail, "TSH");
}

// ---- payment statuses ----

struct PaymentCase {
  const char* name;
  double share;
  std::vector<double> amounts;
  const char* status;
  std::optional<std::string> corrected_to;  // nothing: left as it is, nothing raised
};

class PaymentStatuses : public ScannerTest, public ::testing::WithParamInterface<PaymentCase> {};

TEST_P(PaymentStatuses, CorrectedInCentimes) {
  const auto& c = GetParam();
  const std::string patient = Patient();
  const std::string payment = Payment(patient, c.share, c.status, c.amounts);
  Pass("2025-06-10T12:00:00.000Z");
  auto rows = Rows();
  const auto events = broadcaster_->events();
  if (!c.corrected_to) {
    EXPECT_EQ(PaymentStatus(payment), c.status);
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(events.empty()) << "nothing changed, nothing announced";
    return;
  }
  EXPECT_EQ(PaymentStatus(payment), *c.corrected_to);
  // The stations hear of the correction as of any change of the bill: the whole payment.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Entity, "payment");
  EXPECT_EQ(events[0].Operation, "upsert");
  EXPECT_EQ(events[0].UUID, payment);
  EXPECT_EQ(events[0].Data.at("status"), *c.corrected_to);
  EXPECT_EQ(events[0].Data.at("uuid"), payment);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].type, "payment_status_corrected");
  EXPECT_EQ(rows[0].severity, "warning");
  EXPECT_EQ(rows[0].patient_uuid, patient);
  EXPECT_EQ(rows[0].occurred_at, "2025-06-10T12:00:00.000Z");
  EXPECT_EQ(rows[0].detail, "P-" + payment.substr(0, 8) + ":" + c.status + ":" + *c.corrected_to);
  EXPECT_EQ(rows[0].entity_type, "payment");
  EXPECT_EQ(rows[0].entity_uuid, payment);
  EXPECT_EQ(rows[0].dedupe_key, "payment_status_corrected:" + payment + ":" + *c.corrected_to);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PaymentStatuses,
    ::testing::Values(
        PaymentCase{"TenAndTwentyCentimesPayThirty", 0.30, {0.10, 0.20}, "partial", "paid"},
        PaymentCase{"NothingOwedIsNeverPaid", 0, {}, "paid", "pending"},
        PaymentCase{"SomethingCollected", 100, {40}, "pending", "partial"},
        PaymentCase{"AlreadyRight", 0.30, {0.10, 0.20}, "paid", std::nullopt},
        PaymentCase{"CancelledIsLeftAlone", 100, {100}, "cancelled", std::nullopt},
        PaymentCase{"RefundedIsLeftAlone", 100, {}, "refunded", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScannerTest, ACorrectionToTheSameStatusIsReportedOnce) {
  const std::string payment = Payment(Patient(), 100, "partial", {100});
  Pass("2025-06-10T12:00:00.000Z");
  Exec("UPDATE payments SET status = 'partial' WHERE uuid = ?", payment);
  Pass("2025-06-10T12:15:00.000Z");
  EXPECT_EQ(PaymentStatus(payment), "paid");
  EXPECT_EQ(Rows().size(), 1u);

  // A correction to another status is a new trigger.
  Exec("UPDATE payment_transactions SET deleted_at = '2025-06-10' WHERE payment_uuid = ?",
      payment);
  Pass("2025-06-10T12:30:00.000Z");
  EXPECT_EQ(PaymentStatus(payment), "pending");
  EXPECT_EQ(Keys(), (std::vector<std::string>{"payment_status_corrected:" + payment + ":paid",
                                              "payment_status_corrected:" + payment + ":pending"}));
}

TEST_F(ScannerTest, APaymentCancelledBeforeItsRecomputeRaisesNothing) {
  const std::string payment = Payment(Patient(), 100, "partial", {100});
  service_->after_find_payments = [&] {
    Exec("UPDATE payments SET status = 'cancelled' WHERE uuid = ?", payment);
  };
  Pass("2025-06-10T12:00:00.000Z");
  EXPECT_EQ(PaymentStatus(payment), "cancelled");
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(broadcaster_->alerts().empty());
  EXPECT_TRUE(broadcaster_->events().empty());
}

TEST_F(ScannerTest, AFailedRecomputeSkipsOnlyItsPayment) {
  const std::string payment = Payment(Patient(), 100, "partial", {100});
  Appointment(Patient("Karim", "Bey"), "2025-06-10T09:00:00.000Z");
  service_->fail_recompute = true;
  Pass("2025-06-10T12:00:00.000Z");
  EXPECT_EQ(PaymentStatus(payment), "partial");
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].type, "missed_appointment");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"notifications: failed to recompute payment " +
                                               payment + ": disk I/O error"}));
}

// ---- transferable backup ----

struct BackupCase {
  const char* name;
  std::optional<std::string> state;  // nothing: no state file
  const char* pass_at;
  bool raised;
};

class TransferableBackup : public ScannerTest, public ::testing::WithParamInterface<BackupCase> {};

TEST_P(TransferableBackup, OverdueAfterItsPeriod) {
  const auto& c = GetParam();
  if (c.state) WriteBackupState(*c.state);
  Pass(c.pass_at);
  auto rows = Rows();
  if (!c.raised) {
    EXPECT_TRUE(rows.empty());
    return;
  }
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].type, "transferable_backup_stale");
  EXPECT_EQ(rows[0].severity, "warning");
  EXPECT_EQ(rows[0].patient_uuid, std::nullopt);
  EXPECT_EQ(rows[0].patient_name, std::nullopt);
  EXPECT_EQ(rows[0].occurred_at, c.pass_at);
  EXPECT_EQ(rows[0].entity_type, std::nullopt);
  EXPECT_EQ(rows[0].entity_uuid, std::nullopt);
  EXPECT_EQ(rows[0].dedupe_key, "transferable_backup_stale:" + std::string(c.pass_at, 7));
}

INSTANTIATE_TEST_SUITE_P(
    Periods, TransferableBackup,
    ::testing::Values(
        BackupCase{"NoState", std::nullopt, "2025-06-10T12:00:00.000Z", false},
        BackupCase{"ThirtyOneDaysOnThirty", R"({"firstSeenAt":"2025-05-10T12:00:00.000Z"})",
                   "2025-06-10T12:00:00.000Z", true},
        BackupCase{"JustUnderThePeriod", R"({"firstSeenAt":"2025-05-11T12:00:00.001Z"})",
                   "2025-06-10T12:00:00.000Z", false},
        BackupCase{"ExactlyThePeriod", R"({"firstSeenAt":"2025-05-11T12:00:00.000Z"})",
                   "2025-06-10T12:00:00.000Z", true},
        BackupCase{"ALaterBackupCounts",
                   R"({"firstSeenAt":"2025-01-01T00:00:00.000Z","generatedAt":"2025-06-01T00:00:00.000Z"})",
                   "2025-06-10T12:00:00.000Z", false},
        BackupCase{"AShortPeriod", R"({"generatedAt":"2025-06-01T00:00:00.000Z","nagAfterDays":7})",
                   "2025-06-10T12:00:00.000Z", true},
        BackupCase{"UnreadableState", R"({"firstSeenAt":)", "2025-06-10T12:00:00.000Z", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScannerTest, AnOverdueBackupIsRemindedOncePerMonth) {
  WriteBackupState(R"({"firstSeenAt":"2025-05-01T12:00:00.000Z"})");
  Pass("2025-06-01T12:00:00.000Z");
  Pass("2025-06-30T23:59:59.999Z");
  Pass("2025-07-01T00:00:00.000Z");
  Pass("2025-07-20T00:00:00.000Z");
  EXPECT_EQ(Keys(), (std::vector<std::string>{"transferable_backup_stale:2025-06",
                                              "transferable_backup_stale:2025-07"}));
}

// ---- the station's role ----

struct ModeCase {
  const char* name;
  std::optional<std::string> mode;  // nothing: the store cannot be read
  bool raises;
};

class StationRole : public ScannerTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(StationRole, OnlyTheServerStationRaises) {
  if (GetParam().mode) {
    secrets_->SetMode(*GetParam().mode);
  } else {
    secrets_->Break();
  }
  Appointment(Patient(), "2025-06-10T09:00:00.000Z");
  Consultation(Patient("Karim", "Bey"), "2025-05-01", "2025-06-01");
  Payment(Patient("Sara", "Haddad"), 100, "pending", {100});
  WriteBackupState(R"({"firstSeenAt":"2025-01-01T00:00:00.000Z"})");
  Pass("2025-06-10T12:00:00.000Z");
  EXPECT_EQ(Rows().size(), GetParam().raises ? 4u : 0u);
  EXPECT_EQ(broadcaster_->alerts().size(), GetParam().raises ? 4u : 0u);
  EXPECT_TRUE(Lines().empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, StationRole,
                         ::testing::Values(ModeCase{"Server", "server", true},
                                           ModeCase{"Client", "client", false},
                                           ModeCase{"Unset", "", false},
                                           ModeCase{"OtherCase", "Server", false},
                                           ModeCase{"Unreadable", std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScannerTest, AStationThatBecomesTheServerRaisesAtItsNextPass) {
  Appointment(Patient(), "2025-06-10T09:00:00.000Z");
  secrets_->SetMode("client");
  Scanner scanner = MakeScanner();
  scanner.scan();
  EXPECT_TRUE(Rows().empty());
  secrets_->SetMode("server");
  scanner.scan();
  EXPECT_EQ(Rows().size(), 1u);
}

// ---- alerts and failures ----

TEST_F(ScannerTest, EachNewRowIsAnnouncedToEveryClientOnce) {
  const std::string patient = Patient();
  Appointment(patient, "2025-06-10T09:00:00.000Z");
  Pass("2025-06-10T12:00:00.000Z");
  Appointment(patient, "2025-06-10T09:30:00.000Z");
  Pass("2025-06-10T12:15:00.000Z");

  auto alerts = broadcaster_->alerts();
  ASSERT_EQ(alerts.size(), 2u);
  auto listed = service_->ListNotifications();
  ASSERT_TRUE(listed.success);
  ASSERT_EQ(listed.data.size(), 2u);
  for (const auto& alert : alerts) {
    EXPECT_EQ(alert.Type, "notification:new");
    EXPECT_EQ(alert.Role, "");
  }
  // The alert carries the notification as the inbox lists it, newest first there.
  EXPECT_EQ(alerts[0].Data.dump(), jsonrec::ToJson(listed.data[1]).dump());
  EXPECT_EQ(alerts[1].Data.dump(), jsonrec::ToJson(listed.data[0]).dump());
  EXPECT_TRUE(broadcaster_->events().empty());
}

TEST_F(ScannerTest, WithoutABroadcasterTheRowIsStillRaised) {
  Appointment(Patient(), "2025-06-10T09:00:00.000Z");
  Scanner none(service_, secrets_, data_dir_, [] { return std::shared_ptr<broadcast::Broadcaster>(); },
               clock_);
  none.scan();
  Scanner unset(service_, secrets_, data_dir_, BroadcasterFunc(), clock_);
  Appointment(Patient("Karim", "Bey"), "2025-06-10T09:00:00.000Z");
  unset.scan();
  EXPECT_EQ(Rows().size(), 2u);
}

// Tells, at each alert, whether the announced row can already be read from another
// connection of the pool: only a committed row can.
class CommittedRowBroadcaster final : public broadcast::Broadcaster {
 public:
  explicit CommittedRowBroadcaster(database::Pool& pool) : pool_(pool) {}
  void Broadcast(const broadcast::Event&) override {}
  void BroadcastAlert(const broadcast::Alert& alert) override {
    auto n = models::QueryOne<std::int64_t>(
        pool_, "SELECT COUNT(*) FROM notifications WHERE uuid = ?",
        alert.Data.at("uuid").get<std::string>());
    std::lock_guard lock(mu_);
    announced.push_back(alert.Data.at("entityUuid").get<std::string>());
    if (!n || *n != 1) ++unreadable;
  }
  std::mutex mu_;
  std::vector<std::string> announced;
  int unreadable = 0;

 private:
  database::Pool& pool_;
};

// A first pass over many triggers writes them a batch at a time, each row announced once
// and only after its batch is committed; the next pass raises nothing again.
TEST_F(ScannerTest, ManyTriggersAreWrittenInBatchesAndAnnouncedAfterTheirCommit) {
  const std::size_t count = kCreateBatchSize * 2 + 17;
  const std::string patient = Patient();
  std::set<std::string> want;
  for (std::size_t i = 0; i < count; ++i) {
    want.insert(Appointment(patient, fmt::format("2025-06-0{}T0{}:{:02}:00.000Z", 1 + i % 9,
                                                 i % 10, i % 60)));
  }
  auto hub = std::make_shared<CommittedRowBroadcaster>(db_->pool());
  clock_->Set(At("2025-06-10T12:00:00.000Z"));
  Scanner scanner(service_, secrets_, data_dir_, [hub] { return hub; }, clock_);
  scanner.scan();
  EXPECT_EQ(service_->batch_sizes,
            (std::vector<std::size_t>{kCreateBatchSize, kCreateBatchSize, 17}));
  EXPECT_EQ(Rows().size(), count);
  EXPECT_EQ(std::set<std::string>(hub->announced.begin(), hub->announced.end()), want);
  EXPECT_EQ(hub->announced.size(), count);
  EXPECT_EQ(hub->unreadable, 0);

  service_->batch_sizes.clear();
  scanner.scan();
  EXPECT_TRUE(service_->batch_sizes.empty());  // every key known: nothing to write
  EXPECT_EQ(hub->announced.size(), count);
}

// A batch that fails as a whole is raised again row by row: the row that cannot be written
// is logged and lost alone, the others are raised and announced.
TEST_F(ScannerTest, ABadRowLosesOnlyItselfNotItsBatch) {
  const std::string patient = Patient();
  const std::string bad = Appointment(patient, "2025-06-10T08:00:00.000Z");
  Appointment(patient, "2025-06-10T08:30:00.000Z");
  Appointment(patient, "2025-06-10T09:00:00.000Z");
  Exec("CREATE TRIGGER refuse_one BEFORE INSERT ON notifications WHEN NEW.entity_uuid = '" + bad +
       "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  Pass("2025-06-10T12:00:00.000Z");
  EXPECT_EQ(service_->batch_sizes, std::vector<std::size_t>{3});
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) EXPECT_NE(row.entity_uuid, bad);
  EXPECT_EQ(broadcaster_->alerts().size(), 2u);
  EXPECT_EQ(Lines(), std::vector<std::string>{
                         "notifications: failed to raise missed_appointment notification: "
                         "refused"});
}

// Another writer that raises the same trigger between the scan's read and its batch: the
// unique key decides, the batch writes the rest and announces only what it wrote.
TEST_F(ScannerTest, ATriggerRaisedMeanwhileIsNeitherWrittenNorAnnouncedAgain) {
  const std::string patient = Patient();
  Appointment(patient, "2025-06-10T08:00:00.000Z");
  const std::string payment = Payment(patient, 100, "pending", {100});
  service_->after_find_payments = [&] {
    ASSERT_TRUE(service_
                    ->NotificationService::CreateIfNotExists(
                        {.Type = "payment_status_corrected",
                         .Severity = "warning",
                         .DedupeKey = "payment_status_corrected:" + payment + ":paid"}));
  };
  Pass("2025-06-10T12:00:00.000Z");
  EXPECT_EQ(Rows().size(), 2u);
  auto alerts = broadcaster_->alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].Data.at("type"), "missed_appointment");
}

struct FailureCase {
  const char* name;
  bool SteppingService::*flag;
  const char* line;
  std::size_t rows_left;  // of the five kinds set up, one each
};

class ScanFailures : public ScannerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ScanFailures, AFailedQueryEndsOnlyItsScan) {
  norvessa::testing::ScopedTz tz("UTC");
  Appointment(Patient(), "2025-06-10T09:00:00.000Z");
  Consultation(Patient("Karim", "Bey"), "2025-05-01", "2025-06-01");
  LabItem(LabRequest(Patient("Nadia", "Saad"), "2025-06-01T08:00:00.000Z"));
  Payment(Patient("Sara", "Haddad"), 100, "pending", {100});
  WriteBackupState(R"({"firstSeenAt":"2025-01-01T00:00:00.000Z"})");
  (*service_).*(GetParam().flag) = true;
  Pass("2025-06-10T12:00:00.000Z");
  EXPECT_EQ(Rows().size(), GetParam().rows_left);
  EXPECT_EQ(broadcaster_->alerts().size(), GetParam().rows_left);
  auto lines = Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, ScanFailures,
    ::testing::Values(
        FailureCase{"Appointments", &SteppingService::fail_appointments,
                    "notifications: failed to scan missed appointments: database is locked", 4},
        FailureCase{"FollowUps", &SteppingService::fail_follow_ups,
                    "notifications: failed to scan overdue follow-ups: database is locked", 4},
        FailureCase{"LabResults", &SteppingService::fail_lab_results,
                    "notifications: failed to scan overdue lab results: database is locked", 4},
        FailureCase{"Payments", &SteppingService::fail_payments,
                    "notifications: failed to scan payment statuses: database is locked", 4},
        FailureCase{"Inserts", &SteppingService::fail_create,
                    "notifications: failed to raise missed_appointment notification: disk I/O "
                    "error",
                    0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the loop and restarts ----

TEST_F(ScannerTest, ARestartRaisesWhatFellDueAndNothingTwice) {
  const std::string patient = Patient();
  Appointment(patient, "2025-06-10T09:00:00.000Z");
  Appointment(patient, "2025-06-10T09:30:00.000Z");
  Pass("2025-06-10T12:00:00.000Z");
  ASSERT_EQ(Rows().size(), 2u);
  ASSERT_TRUE(service_->Dismiss(Rows()[0].uuid).success);
  // Falls due while the program is not running.
  const std::string later = Appointment(patient, "2025-06-10T13:00:00.000Z");

  // The next start: a new pool over the same file, a new inbox, scanner and hub.
  database::PoolOptions options;
  options.open_string = database::testing::PlainOpenString(
      db_->db_path(), database::testing::MainPoolParameters());
  auto pool = database::Pool::Open(std::move(options));
  ASSERT_TRUE(pool) << pool.error().message;
  auto service = std::make_shared<rn::NotificationService>(**pool);
  auto hub = std::make_shared<RecordingBroadcaster>();
  clock_->Set(At("2025-06-10T15:00:00.000Z"));
  Scanner scanner(service, secrets_, data_dir_, [hub] { return hub; }, clock_);
  {
    std::jthread task = crashreport::RunGuarded(
        std::string(kTaskName), [&](std::stop_token stop) { scanner.run(std::move(stop)); });
    // The first pass runs at once, not a tick later.
    for (int i = 0; i < 500 && hub->alerts().empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }  // stopping the task returns
  auto rows = Rows(pool->get());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].deleted_at.has_value());  // dismissed stays dismissed
  EXPECT_FALSE(rows[1].deleted_at.has_value());
  EXPECT_EQ(rows[2].entity_uuid, later);
  auto alerts = hub->alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].Data["entityUuid"], later);
}

TEST_F(ScannerTest, ADamagedDatabaseIsToldToTheAdministratorsOncePerMark) {
  database::ResetDamageForTesting();
  auto previous = log::SetEntrySink([](log::Level, std::string_view, std::vector<log::Field>) {});
  auto scanner = MakeScanner();
  clock_->Set(At("2026-01-10T09:00:00.000Z"));
  scanner.scan();
  EXPECT_TRUE(Rows().empty()) << "nothing to say while the database is sound";

  ASSERT_TRUE(database::MarkDatabaseDamaged("database disk image is malformed", "ListPatients"));
  const auto report = *database::DatabaseDamage();
  scanner.RaiseDatabaseDamage(report);
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].type, "database_damaged");
  EXPECT_EQ(rows[0].severity, "critical");
  EXPECT_EQ(rows[0].detail, "The clinic database is damaged");
  EXPECT_EQ(rows[0].occurred_at, report.marked_at);
  auto alerts = broadcaster_->alerts();
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].Type, "database:damaged");
  EXPECT_EQ(alerts[0].Role, "admin");
  EXPECT_EQ(alerts[0].Data["reason"], "database disk image is malformed");
  EXPECT_EQ(alerts[1].Type, "notification:new");
  EXPECT_EQ(alerts[1].Role, "admin");

  // Later passes find it raised: no second notification, no second announcement.
  broadcaster_->Clear();
  scanner.scan();
  scanner.scan();
  EXPECT_EQ(Rows().size(), 1u);
  EXPECT_TRUE(broadcaster_->alerts().empty());

  // On another station nothing is said: the clinic's records are not there.
  database::ResetDamageForTesting();
  secrets_->SetMode("client");
  ASSERT_TRUE(database::MarkDatabaseDamaged("file is not a database"));
  scanner.RaiseDatabaseDamage(*database::DatabaseDamage());
  EXPECT_EQ(Rows().size(), 1u);
  EXPECT_TRUE(broadcaster_->alerts().empty());
  database::ResetDamageForTesting();
  log::SetEntrySink(previous);
}

TEST_F(ScannerTest, TheLoopPassesAtEachTickAndEndsOnItsStopToken) {
  Scanner scanner = MakeScanner(std::chrono::milliseconds(20));
  auto task = crashreport::RunGuarded(std::string(kTaskName),
                                      [&](std::stop_token stop) { scanner.run(std::move(stop)); });
  for (int i = 0; i < 500 && secrets_->reads < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(secrets_->reads.load(), 3);
  const auto asked = std::chrono::steady_clock::now();
  task.request_stop();
  task.join();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
}

TEST_F(ScannerTest, StoppingDuringTheLongWaitReturnsAtOnce) {
  Scanner scanner = MakeScanner();  // 900 s between passes
  std::vector<std::string> names;
  scanner.Startup([&](std::string name, std::function<void(std::stop_token)> body) {
    names.push_back(name);
    std::jthread task = crashreport::RunGuarded(std::move(name), std::move(body));
    for (int i = 0; i < 500 && secrets_->reads < 1; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto asked = std::chrono::steady_clock::now();
    task.request_stop();
    task.join();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
  });
  EXPECT_EQ(names, (std::vector<std::string>{"notification scanner"}));
  EXPECT_EQ(secrets_->reads.load(), 1);
}

TEST(LocalDayBefore, CountsCalendarDaysAcrossAClockChange) {
  norvessa::testing::ScopedTz tz("Europe/Paris");
  // 31 March 00:30 in Paris, the first night of summer time.
  EXPECT_EQ(LocalDayBefore(At("2025-03-30T22:30:00.000Z"), 3), "2025-03-28");
  EXPECT_EQ(LocalDayBefore(At("2025-03-01T12:00:00.000Z"), 3), "2025-02-26");
  EXPECT_EQ(LocalDayBefore(At("2024-03-01T12:00:00.000Z"), 3), "2024-02-27");
}

}  // namespace
}  // namespace norvessa::notifications
