#pragma once

// The world every billing test starts from: a fresh database with the schema, a fake clock
// at 2026-03-05T09:00Z, a cashier (role admin), a practitioner, a patient and one visit of
// theirs, with the log kept quiet. The tests of the payments and visit-services domains
// share it; `PaymentServiceFixture` adds a PaymentService on that database and clock.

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
#include "core/helpers/timestamps.h"
#include "routes/payments/services.h"

namespace norvessa::routes::payments::testing {

inline constexpr const char* kFixtureStart = "2026-03-05T09:00:00.000Z";

class BillingFixture : public ::testing::Test {
 public:
  void SetUp() override {
    prev_sink_ = log::SetSink([](std::string_view) {});
    auto db = database::testing::TestDatabase::Create();
    ASSERT_TRUE(db) << db.error().message;
    own_db_ = std::move(*db);
    Seed(*own_db_);
  }
  void TearDown() override {
    db_ = nullptr;
    own_db_.reset();
    log::SetSink(prev_sink_);
  }

  // The clock and the people of the fixture on `db`: the fixture's own database, or the
  // database of a server harness that a route test starts instead.
  void Seed(database::testing::TestDatabase& db) {
    db_ = &db;
    auto start = helpers::ParseISOTimestamp(kFixtureStart);
    ASSERT_TRUE(start);
    clock_ = std::make_shared<FakeClock>(std::chrono::time_point_cast<TimePoint::duration>(*start));
    actor_ = Must(db_->InsertEmployee("cashier", "admin"));
    practitioner_ = Must(db_->InsertPractitioner("Dr Haddad"));
    patient_ = Must(db_->InsertPatient("Amina", "Benali"));
    appointment_ = Must(db_->InsertAppointment(patient_, practitioner_));
  }

  template <class T>
  static T Must(Result<T> r) {
    EXPECT_TRUE(r) << r.error().message;
    return r ? std::move(*r) : T{};
  }
  models::Queries Q() { return models::Queries(db_->pool()); }

  log::Sink prev_sink_;
  database::testing::TestDatabase* db_ = nullptr;
  std::shared_ptr<FakeClock> clock_;
  std::string actor_, practitioner_, patient_, appointment_;

 private:
  std::unique_ptr<database::testing::TestDatabase> own_db_;
};

class PaymentServiceFixture : public BillingFixture {
 public:
  void SetUp() override {
    BillingFixture::SetUp();
    if (HasFatalFailure()) return;
    service_ = std::make_unique<PaymentService>(db_->pool(), clock_);
  }
  // The service goes before the database it reads.
  void TearDown() override {
    service_.reset();
    BillingFixture::TearDown();
  }

  std::unique_ptr<PaymentService> service_;
};

}  // namespace norvessa::routes::payments::testing
