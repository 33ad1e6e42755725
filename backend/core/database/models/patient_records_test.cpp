// Statements of the patient's child records whose behaviour the patient service does not
// show by itself.

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"

namespace norvessa::models {
namespace {

class PatientRecordStatementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prev_ = log::SetSink([](std::string_view) {});
    auto made = database::testing::TestDatabase::Create();
    ASSERT_TRUE(made) << made.error().message;
    db_ = std::move(*made);
    auto p = db_->InsertPatient();
    ASSERT_TRUE(p);
    patient_ = *p;
  }
  void TearDown() override {
    db_.reset();
    log::SetSink(prev_);
  }
  void Sql(const std::string& sql) { ASSERT_TRUE(db_->Exec(sql)) << sql; }

  log::Sink prev_;
  std::unique_ptr<database::testing::TestDatabase> db_;
  std::string patient_;
};

TEST_F(PatientRecordStatementsTest, AllergiesMatchADrugThroughTheirInteractionClass) {
  Sql("INSERT INTO drugs (uuid, brand) VALUES ('d1', 'Amoxil'), ('d2', 'Doliprane')");
  Sql("INSERT INTO drug_interaction_classes (uuid, name) VALUES ('k1', 'Penicillins')");
  Sql("INSERT INTO drug_interaction_class_members (drug_uuid, interaction_class_uuid) "
      "VALUES ('d1', 'k1')");
  Sql("INSERT INTO patient_allergies (uuid, patient_uuid, allergen, interaction_class_uuid) "
      "VALUES ('a1', '" +
      patient_ + "', 'Penicillin', 'k1'), ('a2', '" + patient_ + "', 'Dust', NULL)");
  Sql("INSERT INTO patient_allergies (uuid, patient_uuid, allergen, interaction_class_uuid, "
      "deleted_at) VALUES ('a3', '" +
      patient_ + "', 'Old', 'k1', '2025-01-01T00:00:00.000Z')");
  Queries q(db_->pool());
  auto rows = q.ListMatchingAllergiesForDrug({patient_, "d1"});
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].allergy.Uuid, "a1");
  EXPECT_EQ((*rows)[0].InteractionClassName, "Penicillins");
  EXPECT_TRUE(q.ListMatchingAllergiesForDrug({patient_, "d2"})->empty());
}

TEST_F(PatientRecordStatementsTest, UpsertNeverMovesARowNorRevivesIt) {
  auto other = db_->InsertPatient("Karim");
  ASSERT_TRUE(other);
  Queries q(db_->pool());
  auto made = q.UpsertPatientCondition({"c1", patient_, "Asthma", "active", {}, {}});
  ASSERT_TRUE(made) << made.error().message;
  auto moved = q.UpsertPatientCondition({"c1", *other, "Asthma", "chronic", {}, {}});
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->PatientUuid, patient_);
  EXPECT_EQ(moved->Status, "chronic");
  ASSERT_TRUE(q.SoftDeletePatientCondition("c1"));
  auto again = q.UpsertPatientCondition({"c1", patient_, "Asthma", "resolved", {}, {}});
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->DeletedAt);
  EXPECT_TRUE(IsNoRows(q.GetPatientConditionByUUID("c1").error()));
}

}  // namespace
}  // namespace norvessa::models
