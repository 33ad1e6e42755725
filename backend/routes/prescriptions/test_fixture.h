/*
 * Builds the seeded database and the valid input that prescription tests vary. SetUp silences the
 * log, creates a database and passes it to Seed, which fills the uuids and the clock the tests
 * then use; TearDown undoes this in turn. Seed can also be given a database owned elsewhere.
 * Request and Line return input that saves as it stands, so a test changes only the field it is
 * about.
 */
#pragma once

// The world prescription tests start from: a fresh database with the schema, a fake clock,
// a practitioner, two patients with one consultation each, and catalogue drugs; the log kept
// quiet. Route tests seed the database of their server harness instead.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "core/helpers/ids.h"
#include "core/helpers/timestamps.h"
#include "routes/prescriptions/types.h"

namespace norvessa::routes::prescriptions::testing {

// Tests spell out numbers beginning 182026, so the year here must stay 2026.
inline constexpr const char* kRxFixtureStart = "2026-03-05T09:00:00.000Z";

inline TimePoint RxAt(const char* instant) {
  auto t = helpers::ParseISOTimestamp(instant);
  EXPECT_TRUE(t) << instant;
  return std::chrono::time_point_cast<TimePoint::duration>(*t);
}

// The members are public because the line cases reach the seeded drugs through a plain reference
// to this class.
class RxFixture : public ::testing::Test {
 public:
  void SetUp() override {
    prev_sink_ = log::SetSink([](std::string_view) {});
    auto db = database::testing::TestDatabase::Create();
    // On failure this leaves db_ null, so a derived SetUp has to check for it before going on.
    ASSERT_TRUE(db) << db.error().message;
    own_db_ = std::move(*db);
    Seed(*own_db_);
  }
  void TearDown() override {
    db_ = nullptr;
    own_db_.reset();
    log::SetSink(prev_sink_);
  }

  // The order matters: consultations name the practitioner and a patient, so those exist first.
  void Seed(database::testing::TestDatabase& db) {
    db_ = &db;
    clock_ = std::make_shared<FakeClock>(RxAt(kRxFixtureStart));
    practitioner_ = Must(db_->InsertPractitioner("Dr Haddad"));
    patient_ = Must(db_->InsertPatient("Amina", "Benali"));
    other_patient_ = Must(db_->InsertPatient("Karim", "Ziani"));
    consultation_ = Consultation(patient_);
    other_consultation_ = Consultation(other_patient_);
    drug_ = Drug("Doliprane", "I");
    narcotic_drug_ = Drug("Skenan", "narcotic");
  }

  std::string Consultation(const std::string& patient) {
    const std::string uuid = helpers::GenerateUUID();
    auto st = models::Exec(db_->pool(),
                           "INSERT INTO consultations (uuid, patient_uuid, practitioner_uuid, "
                           "consultation_date) VALUES (?, ?, ?, '2026-03-05')",
                           uuid, patient, practitioner_);
    EXPECT_TRUE(st) << st.error().message;
    return uuid;
  }
  std::string Drug(const std::string& brand, const std::string& list) {
    const std::string uuid = helpers::GenerateUUID();
    auto st = models::Exec(db_->pool(),
                           "INSERT INTO drugs (uuid, brand, dci, list) VALUES (?, ?, ?, ?)", uuid,
                           brand, brand + " dci", list);
    EXPECT_TRUE(st) << st.error().message;
    return uuid;
  }

  // A request of one plain line for the fixture's patient and consultation.
  CreatePrescriptionRequest Request() const {
    CreatePrescriptionRequest r;
    r.consultation_uuid = consultation_;
    r.patient_uuid = patient_;
    r.practitioner_uuid = practitioner_;
    r.items.push_back(Line());
    return r;
  }
  // Names no catalogue drug, so saving it touches no usage counter.
  static CreatePrescriptionItemRequest Line() {
    CreatePrescriptionItemRequest l;
    l.dci = "Paracetamol";
    l.dose = "1 comprime";
    l.duration = "7 jours";
    l.quantity = 1;
    return l;
  }

  std::int64_t Count(const std::string& sql) {
    return Must(models::QueryOne<std::int64_t>(db_->pool(), sql));
  }

  // Records a failure and returns an empty value, so the test carries on.
  template <class T>
  static T Must(Result<T> r) {
    EXPECT_TRUE(r) << r.error().message;
    return r ? std::move(*r) : T{};
  }
  models::Queries Q() { return models::Queries(db_->pool()); }

  log::Sink prev_sink_;
  // Not owned: it points at own_db_ or at the database given to Seed.
  database::testing::TestDatabase* db_ = nullptr;
  std::shared_ptr<FakeClock> clock_;
  std::string practitioner_, patient_, other_patient_, consultation_, other_consultation_;
  std::string drug_, narcotic_drug_;

 private:
  std::unique_ptr<database::testing::TestDatabase> own_db_;
};

}  // namespace norvessa::routes::prescriptions::testing
