#pragma once

// What the reviewable kinds (patients, appointments, consultations, payments, payment
// transactions) keep of a conflict beyond the family's case table: both copies, each in its
// form, and the flags the conflict raises. A kind's case record (family_fixture.h) adds:
//
//   static constexpr std::string_view kTable = "payments";  // its local table
//   // The flags a conflict of `id` raises, as "table:flag ..." ("payments:0").
//   static std::string Flags(EngineStation& s, const std::string& id);
//
// Include this header after family_fixture.h in the one source file of a test program that
// instantiates the family's suite, and instantiate ReviewableConflicts there too.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/sync/family_fixture.h"

namespace norvessa::testing {

template <class Case>
class ReviewableConflicts : public FamilyCases<Case> {
 protected:
  static std::string Raised(const std::string& flags) {
    std::string out = flags;
    for (std::size_t at; (at = out.find(":0")) != std::string::npos;) out[at + 1] = '1';
    return out;
  }
  // The only conflict of the station, with its kept and discarded copies read back.
  ConflictSeen Only(EngineStation& s) {
    auto conflicts = this->Conflicts(s);
    EXPECT_EQ(conflicts.size(), 1u);
    return conflicts.empty() ? ConflictSeen{} : conflicts.front();
  }
};
TYPED_TEST_SUITE_P(ReviewableConflicts);

// Rejected: the cloud's copy kept in wire form, the local one discarded in local-record
// form, the flags raised.
TYPED_TEST_P(ReviewableConflicts, ARejectionKeepsTheCloudsCopyAndRaisesTheFlags) {
  auto& front = *this->front_;
  auto& doctor = *this->doctor_;
  const std::string mine = this->Stamp(doctor, -std::chrono::seconds(10));
  this->Ready("rec");
  this->Put(front, "rec", this->Stamp(front, -std::chrono::seconds(5)), 1);
  this->Tick(front);
  this->Put(doctor, "rec", mine, 2);
  const std::string before = TypeParam::Flags(doctor, "rec");
  this->Tick(doctor);
  ConflictSeen c = this->Only(doctor);
  EXPECT_EQ(c.kept_source, "cloud");
  ASSERT_TRUE(c.kept_data);
  const Json kept = Json::parse(*c.kept_data);
  const Json discarded = Json::parse(c.discarded_data);
  EXPECT_EQ(kept["id"], "rec");
  EXPECT_FALSE(kept.contains("Uuid"));
  EXPECT_EQ(discarded["Uuid"], "rec");
  EXPECT_EQ(discarded["UpdatedAt"], mine);
  EXPECT_EQ(TypeParam::Flags(doctor, "rec"), this->Raised(before));
  EXPECT_EQ(TypeParam::VariantOf(doctor, "rec"), 1);
  EXPECT_TRUE(this->log_.Take().empty());
}

// Pulled and not written: the local row kept in local-record form, the pulled copy
// discarded in wire form, the flags raised; a local row soft-deleted and newer keeps no
// snapshot and still raises them.
TYPED_TEST_P(ReviewableConflicts, APulledCopyThatLosesKeepsTheLocalRowUnlessItIsDeleted) {
  auto& front = *this->front_;
  auto& doctor = *this->doctor_;
  const std::string theirs = this->Stamp(front, -std::chrono::seconds(10));
  const std::string mine = this->Stamp(doctor, -std::chrono::seconds(5));
  const std::string table(TypeParam::kTable);
  this->Ready("live");
  this->Put(front, "live", theirs, 1);
  this->Put(front, "gone", theirs, 1);
  this->Tick(front);
  this->Put(doctor, "live", mine, 2);
  this->Put(doctor, "gone", mine, 2);
  ASSERT_TRUE(
      doctor.Exec(fmt::format("UPDATE {} SET deleted_at = '{}' WHERE uuid = 'gone'", table, mine)));
  this->Settle(doctor);
  const std::string before = TypeParam::Flags(doctor, "live");
  this->Tick(doctor);

  auto conflicts = this->Conflicts(doctor);
  ASSERT_EQ(conflicts.size(), 2u);
  for (const auto& c : conflicts) {
    SCOPED_TRACE(c.entity_uuid);
    EXPECT_EQ(c.kept_source, "local");
    const Json discarded = Json::parse(c.discarded_data);
    EXPECT_EQ(discarded["id"], c.entity_uuid);
    EXPECT_EQ(discarded["updatedAt"], theirs);
    if (c.entity_uuid == "gone") {
      EXPECT_FALSE(c.kept_data);
    } else {
      ASSERT_TRUE(c.kept_data);
      const Json kept = Json::parse(*c.kept_data);
      EXPECT_EQ(kept["Uuid"], "live");
      EXPECT_EQ(kept["UpdatedAt"], mine);
    }
    EXPECT_EQ(TypeParam::Flags(doctor, c.entity_uuid), this->Raised(before));
  }
  // The flags leave the rows' times alone: nothing goes out again.
  EXPECT_EQ(doctor.Value(fmt::format(
                "SELECT group_concat(updated_at) FROM {} WHERE uuid IN ('live', 'gone')", table)),
            mine + "," + mine);
  EXPECT_TRUE(this->log_.Take().empty());
}

// A time other than the time key that does not read holds the record with the
// converter's error, and nothing of it is written.
TYPED_TEST_P(ReviewableConflicts, ABadCreationTimeHoldsTheRecord) {
  auto& front = *this->front_;
  auto& doctor = *this->doctor_;
  this->Ready("bad");
  this->Put(front, "bad", this->Stamp(front, -std::chrono::seconds(5)), 1);
  ASSERT_TRUE(front.Exec(
      fmt::format("UPDATE {} SET created_at = 'soon' WHERE uuid = 'bad'", TypeParam::kTable)));
  this->Tick(front);
  this->Tick(doctor);
  EXPECT_EQ(TypeParam::VariantOf(doctor, "bad"), 0);
  auto hold = this->HoldOf(doctor, "bad");
  ASSERT_TRUE(hold);
  EXPECT_EQ(hold->Reason, "invalid timestamp \"soon\"");
  EXPECT_TRUE(this->Conflicts(doctor).empty());
  this->log_.Take();
}

REGISTER_TYPED_TEST_SUITE_P(ReviewableConflicts, ARejectionKeepsTheCloudsCopyAndRaisesTheFlags,
                            APulledCopyThatLosesKeepsTheLocalRowUnlessItIsDeleted,
                            ABadCreationTimeHoldsTheRecord);
}  // namespace norvessa::testing
