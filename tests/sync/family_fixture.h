#pragma once

// The per-kind case table: what every kind of the sync family must do against the real
// cloud service, as one typed test suite over a kind's case record. A kind's test supplies
// the record and instantiates the suite:
//
//   struct UploadsCase {
//     using Kind = sync::kinds::Uploads;
//     // The local row `id` at `time` whose content is told by `variant` (1, 2, ...),
//     // with whatever parents it needs on that station.
//     static Status Put(EngineStation& s, const std::string& id, const std::string& time,
//                       int variant);
//     // The variant of the local row `id`; 0 when the station has none.
//     static int VariantOf(EngineStation& s, const std::string& id);
//     // Makes the record `id` fail to apply on `s` (a parent missing, a unique value held
//     // by another row) until Unblock.
//     static Status Block(EngineStation& s, const std::string& id);
//     static Status Unblock(EngineStation& s, const std::string& id);
//     // Optional: the rows the record `id` refers to (a patient, a practitioner), which
//     // the fixture puts on both stations before the record, as if synced already; a
//     // kind with parents may then block a record by removing its parent on one station.
//     static Status Parents(EngineStation& s, const std::string& id);
//     // Optional: the record's id on the wire, for a kind whose rows are named by what they
//     // link (a favourite's link id); the record `id` itself when absent.
//     static std::string WireId(const std::string& id);
//   };
//
// An append-only kind (payment revisions, the link rows) keeps the first copy of a record
// everywhere: the service accepts a later copy without storing it, and a station that has
// the record writes no other copy and logs nothing. The cases say so where the outcome
// differs.
//   INSTANTIATE_TYPED_TEST_SUITE_P(Uploads, FamilyCases, ::testing::Types<UploadsCase>);
//
// The suite is defined here: include this header in one source file of a test program and
// instantiate there every kind that program runs.
//
// Each case runs two stations of one account ("front" and "doctor") whose engines know the
// kind alone; rounds are driven by tick(), clocks by the stations' fake clocks.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/log.h"
#include "core/database/models/query.h"
#include "core/database/models/sync_pull_holds.h"
#include "core/helpers/timestamps.h"
#include "modules/sync/engine.h"
#include "modules/sync/family.h"
#include "modules/sync/push_confirm.h"
#include "tests/sync/harness.h"

namespace norvessa::testing {

struct ConflictSeen {
  std::string entity_uuid, kept_source;
  std::optional<std::string> kept_data;
  std::string discarded_data;
  static constexpr std::array<std::string_view, 4> kColumns{"entity_uuid", "kept_source",
                                                            "kept_data", "discarded_data"};
  template <class = void>
  auto Fields() {
    return models::Tie(entity_uuid, kept_source, kept_data, discarded_data);
  }
};

struct LastFeedRow {
  std::string Time;
  std::int64_t ID = 0;
  static constexpr std::array<std::string_view, 2> kColumns{"time", "id"};
  template <class = void>
  auto Fields() {
    return models::Tie(Time, ID);
  }
};

template <class Case>
class FamilyCases : public ::testing::Test {
 protected:
  using Kind = typename Case::Kind;
  using Traits = sync::KindTraits<Kind>;
  static constexpr std::string_view kType = Traits::kKind->entity_type;
  static constexpr bool kAppendOnly = Traits::kKind->append_only;

  static std::string IdOf(const std::string& id) {
    if constexpr (requires { Case::WireId(id); }) {
      return Case::WireId(id);
    } else {
      return id;
    }
  }

  void SetUp() override {
    if (!CloudNetworkProblem().empty()) GTEST_SKIP() << CloudNetworkProblem();
    auto started = CloudService::Start();
    ASSERT_TRUE(started) << started.error().message;
    service_ = std::move(*started);
    auto account = service_->CreateAccount();
    ASSERT_TRUE(account) << account.error().message;
    account_ = *account;
    front_ = Station("inst-front");
    doctor_ = Station("inst-doctor");
    ASSERT_TRUE(front_ && doctor_);
  }

  std::unique_ptr<EngineStation> Station(const std::string& installation_id) {
    EngineStation::Options o;
    o.installation_id = installation_id;
    o.kinds = [](sync::KindRegistry& kinds) {
      auto st = sync::RegisterKind<Kind>(kinds);
      EXPECT_TRUE(st) << st.error().message;
    };
    auto s = EngineStation::Start(*service_, account_, std::move(o));
    EXPECT_TRUE(s) << s.error().message;
    return s ? std::move(*s) : nullptr;
  }

  static std::string Stamp(EngineStation& s, std::chrono::milliseconds from_now = {}) {
    return helpers::FormatISOTimestamp(s.clock().Now() + from_now);
  }
  static void Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    auto st = Case::Put(s, id, time, variant);
    ASSERT_TRUE(st) << st.error().message;
  }
  // The record's parents on both stations, for a case that has them.
  void Ready(const std::string& id) {
    if constexpr (requires(EngineStation & s) { Case::Parents(s, id); }) {
      for (EngineStation* s : {front_.get(), doctor_.get()}) {
        auto st = Case::Parents(*s, id);
        ASSERT_TRUE(st) << st.error().message;
      }
    }
  }
  static void Tick(EngineStation& s) { ASSERT_TRUE(s.engine().tick()); }

  // The kind's push cursor moved past every local row, as if they had all been pushed:
  // what a station holds that it will not send in the next round.
  static void Settle(EngineStation& s) {
    const sync::FeedTarget* t = sync::FeedTargetOf(kType);
    ASSERT_NE(t, nullptr);
    auto last = models::QueryOne<LastFeedRow>(
        s.pool(), fmt::format("SELECT {0} AS time, id FROM {1} ORDER BY {0} DESC, id DESC LIMIT 1",
                              t->time_column, t->table));
    ASSERT_TRUE(last) << last.error().message;
    models::Queries q(s.pool());
    ASSERT_TRUE(sync::setPushCursor(q, kType, {last->Time, last->ID}));
  }
  // The pull cursor set back, as a round killed before it stored the cursor leaves it.
  static void ForgetPullCursor(EngineStation& s) {
    ASSERT_TRUE(s.Exec(fmt::format(
        "UPDATE sync_state SET last_pulled_at = NULL WHERE entity_type = '{}'", kType)));
  }

  static std::vector<ConflictSeen> Conflicts(EngineStation& s) {
    auto rows = models::QueryMany<ConflictSeen>(
        s.pool(),
        "SELECT entity_uuid, kept_source, kept_data, discarded_data FROM sync_conflicts "
        "WHERE entity_type = ? ORDER BY id",
        std::string(kType));
    EXPECT_TRUE(rows) << rows.error().message;
    return rows ? *rows : std::vector<ConflictSeen>{};
  }
  static std::optional<models::SyncPullHold> HoldOf(EngineStation& s, const std::string& id) {
    auto holds = models::ListSyncPullHolds(s.pool());
    EXPECT_TRUE(holds) << holds.error().message;
    if (holds) {
      for (auto& h : *holds) {
        if (h.EntityType == kType && h.EntityID == id) return h;
      }
    }
    return std::nullopt;
  }
  static std::string PushCursor(EngineStation& s) {
    return s.Value(
        fmt::format("SELECT last_pushed_at FROM sync_state WHERE entity_type = '{}'", kType));
  }

  SyncLogLines log_;
  std::unique_ptr<CloudService> service_;
  CloudAccount account_;
  std::unique_ptr<EngineStation> front_, doctor_;
};

TYPED_TEST_SUITE_P(FamilyCases);

// Pushed and accepted, the push cursor moved; pulled and written on the other station.
TYPED_TEST_P(FamilyCases, PushedAcceptedAndPulledWritten) {
  auto& front = *this->front_;
  auto& doctor = *this->doctor_;
  const std::string t = this->Stamp(front, -std::chrono::seconds(5));
  this->Ready("rec-1");
  this->Put(front, "rec-1", t, 1);
  this->Tick(front);
  EXPECT_EQ(this->PushCursor(front), t);
  this->Tick(doctor);
  EXPECT_EQ(TypeParam::VariantOf(doctor, "rec-1"), 1);
  EXPECT_TRUE(this->Conflicts(front).empty());
  EXPECT_TRUE(this->Conflicts(doctor).empty());
  EXPECT_TRUE(this->log_.Take().empty());
}

// A pushed copy the service refuses (its own copy as new or newer): one conflict kept
// "cloud" with the local row as the losing copy, the cloud's copy adopted on an equal
// stamp as on a later one, the row settled; the same copy pulled in that round is silent.
TYPED_TEST_P(FamilyCases, RejectedIsLoggedCloudAndAdoptedOnEqualAndLaterStamps) {
  struct Row {
    const char* name;
    std::chrono::milliseconds cloud_ahead;
  };
  const Row rows[] = {{"equal stamp", std::chrono::milliseconds(0)},
                      {"later stamp", std::chrono::milliseconds(1500)}};
  auto& front = *this->front_;
  auto& doctor = *this->doctor_;
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string id = fmt::format("rej-{}", ++n);
    const std::string mine = this->Stamp(doctor, -std::chrono::seconds(10));
    const std::string theirs =
        helpers::FormatISOTimestamp(*helpers::ParseISOTimestamp(mine) + row.cloud_ahead);
    this->Ready(id);
    this->Put(front, id, theirs, 1);
    this->Tick(front);
    this->Put(doctor, id, mine, 2);
    this->Tick(doctor);
    if constexpr (TestFixture::kAppendOnly) {
      // The service keeps the copy it holds and accepts the second: neither changes.
      EXPECT_EQ(TypeParam::VariantOf(doctor, id), 2);
      EXPECT_TRUE(this->Conflicts(doctor).empty());
      EXPECT_EQ(this->PushCursor(doctor) >= mine, true);
      this->Tick(front);
      EXPECT_EQ(TypeParam::VariantOf(front, id), 1);
      EXPECT_TRUE(this->Conflicts(front).empty());
      continue;
    }
    EXPECT_EQ(TypeParam::VariantOf(doctor, id), 1);
    auto conflicts = this->Conflicts(doctor);
    ASSERT_EQ(conflicts.size(), std::size_t(n));
    EXPECT_EQ(conflicts.back().entity_uuid, this->IdOf(id));
    EXPECT_EQ(conflicts.back().kept_source, "cloud");
    // The losing copy is the local row as it was sent, in local-record form.
    EXPECT_NE(conflicts.back().discarded_data.find("\"CreatedAt\""), std::string::npos);
    EXPECT_EQ(this->PushCursor(doctor) >= mine, true);
    // Settled: the next round sends nothing of it and logs nothing more.
    this->Tick(doctor);
    EXPECT_EQ(this->Conflicts(doctor).size(), std::size_t(n));
  }
  EXPECT_TRUE(this->log_.Take().empty());
}

// A pulled copy the local row outlives (same time and other content, or a later time):
// not written, one conflict kept "local" with the pulled copy as the losing one; the same
// round repeated from a cursor it never stored logs nothing more.
TYPED_TEST_P(FamilyCases, PulledNotWrittenIsLoggedLocalOnce) {
  struct Row {
    const char* name;
    std::chrono::milliseconds local_ahead;
  };
  const Row rows[] = {{"equal stamp", std::chrono::milliseconds(0)},
                      {"local newer", std::chrono::milliseconds(2000)}};
  auto& front = *this->front_;
  auto& doctor = *this->doctor_;
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string id = fmt::format("keep-{}", ++n);
    const std::string theirs = this->Stamp(front, -std::chrono::seconds(10));
    const std::string mine =
        helpers::FormatISOTimestamp(*helpers::ParseISOTimestamp(theirs) + row.local_ahead);
    this->Ready(id);
    this->Put(front, id, theirs, 1);
    this->Tick(front);
    this->Put(doctor, id, mine, 2);
    this->Settle(doctor);
    this->Tick(doctor);
    EXPECT_EQ(TypeParam::VariantOf(doctor, id), 2);
    if constexpr (TestFixture::kAppendOnly) {
      // Already present: passed over, nothing logged or held, also when pulled again.
      EXPECT_TRUE(this->Conflicts(doctor).empty());
      this->ForgetPullCursor(doctor);
      this->Tick(doctor);
      EXPECT_TRUE(this->Conflicts(doctor).empty());
      EXPECT_FALSE(this->HoldOf(doctor, this->IdOf(id)));
      continue;
    }
    auto conflicts = this->Conflicts(doctor);
    ASSERT_EQ(conflicts.size(), std::size_t(n));
    EXPECT_EQ(conflicts.back().entity_uuid, this->IdOf(id));
    EXPECT_EQ(conflicts.back().kept_source, "local");
    EXPECT_EQ(conflicts.back().discarded_data.find("\"CreatedAt\""), std::string::npos);

    this->ForgetPullCursor(doctor);
    this->Tick(doctor);
    EXPECT_EQ(this->Conflicts(doctor).size(), std::size_t(n));
  }
  EXPECT_TRUE(this->log_.Take().empty());
}

// A pulled copy is the cloud's own: the push cursor passes it, so an edit made elsewhere
// before this station's next round arrives as an update, with no conflict over a copy that
// was never this station's.
TYPED_TEST_P(FamilyCases, APulledCopyIsNotSentBack) {
  auto& front = *this->front_;
  auto& doctor = *this->doctor_;
  const std::string t = this->Stamp(front, -std::chrono::seconds(10));
  this->Ready("back-1");
  this->Put(front, "back-1", t, 1);
  this->Tick(front);
  this->Tick(doctor);
  ASSERT_EQ(TypeParam::VariantOf(doctor, "back-1"), 1);
  EXPECT_EQ(this->PushCursor(doctor), t);

  this->Put(front, "back-1", this->Stamp(front, -std::chrono::seconds(5)), 2);
  this->Tick(front);
  this->Tick(doctor);
  EXPECT_EQ(TypeParam::VariantOf(doctor, "back-1"), TestFixture::kAppendOnly ? 1 : 2);
  EXPECT_TRUE(this->Conflicts(doctor).empty());
  EXPECT_TRUE(this->log_.Take().empty());
}

// The same copy pulled again (a round killed after applying, before its pull cursor):
// nothing logged, nothing held.
TYPED_TEST_P(FamilyCases, AnIdenticalRePullIsSilent) {
  auto& front = *this->front_;
  auto& doctor = *this->doctor_;
  this->Ready("same-1");
  this->Put(front, "same-1", this->Stamp(front, -std::chrono::seconds(3)), 1);
  this->Tick(front);
  this->Tick(doctor);
  ASSERT_EQ(TypeParam::VariantOf(doctor, "same-1"), 1);
  this->ForgetPullCursor(doctor);
  this->Tick(doctor);
  EXPECT_TRUE(this->Conflicts(doctor).empty());
  EXPECT_FALSE(this->HoldOf(doctor, this->IdOf("same-1")));
  EXPECT_TRUE(this->log_.Take().empty());
}

// A pulled record the store refuses is held with the store's error, tried once a round
// while it fails, and written once the cause is gone; the pull cursor moved meanwhile.
TYPED_TEST_P(FamilyCases, HeldWhileRefusedAndWrittenWhenItClears) {
  auto& front = *this->front_;
  auto& doctor = *this->doctor_;
  this->Ready("held-1");
  {
    auto st = TypeParam::Block(doctor, "held-1");
    ASSERT_TRUE(st) << st.error().message;
  }
  this->Put(front, "held-1", this->Stamp(front, -std::chrono::seconds(3)), 1);
  this->Tick(front);
  this->Tick(doctor);
  EXPECT_EQ(TypeParam::VariantOf(doctor, "held-1"), 0);
  auto hold = this->HoldOf(doctor, this->IdOf("held-1"));
  ASSERT_TRUE(hold);
  EXPECT_FALSE(hold->Reason.empty());
  EXPECT_EQ(hold->Tries, 1);
  auto lines = this->log_.Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(this->IdOf("held-1")), std::string::npos);

  this->Tick(doctor);
  hold = this->HoldOf(doctor, this->IdOf("held-1"));
  ASSERT_TRUE(hold);
  EXPECT_EQ(hold->Tries, 2);

  {
    auto st = TypeParam::Unblock(doctor, "held-1");
    ASSERT_TRUE(st) << st.error().message;
  }
  this->Tick(doctor);
  EXPECT_EQ(TypeParam::VariantOf(doctor, "held-1"), 1);
  EXPECT_FALSE(this->HoldOf(doctor, this->IdOf("held-1")));
  EXPECT_TRUE(this->Conflicts(doctor).empty());
  EXPECT_TRUE(this->log_.Take().empty());
}

// A newer version of a held record replaces the hold (its count starts again), and that
// version is the one written.
TYPED_TEST_P(FamilyCases, ANewerVersionReplacesTheHold) {
  auto& front = *this->front_;
  auto& doctor = *this->doctor_;
  this->Ready("held-2");
  ASSERT_TRUE(TypeParam::Block(doctor, "held-2"));
  this->Put(front, "held-2", this->Stamp(front, -std::chrono::seconds(5)), 1);
  this->Tick(front);
  this->Tick(doctor);
  this->Tick(doctor);
  ASSERT_TRUE(this->HoldOf(doctor, this->IdOf("held-2")));
  EXPECT_EQ(this->HoldOf(doctor, this->IdOf("held-2"))->Tries, 2);

  const std::string newer = this->Stamp(front, -std::chrono::seconds(2));
  this->Put(front, "held-2", newer, 2);
  this->Tick(front);
  this->Tick(doctor);
  auto hold = this->HoldOf(doctor, this->IdOf("held-2"));
  ASSERT_TRUE(hold);
  // An append-only record has no newer version: the service kept the first copy.
  EXPECT_EQ(hold->RecordTime == newer, !TestFixture::kAppendOnly);
  EXPECT_EQ(hold->Tries, TestFixture::kAppendOnly ? 3 : 1);

  ASSERT_TRUE(TypeParam::Unblock(doctor, "held-2"));
  this->Tick(doctor);
  EXPECT_EQ(TypeParam::VariantOf(doctor, "held-2"), TestFixture::kAppendOnly ? 1 : 2);
  EXPECT_FALSE(this->HoldOf(doctor, this->IdOf("held-2")));
  this->log_.Take();
}

REGISTER_TYPED_TEST_SUITE_P(FamilyCases, PushedAcceptedAndPulledWritten,
                            RejectedIsLoggedCloudAndAdoptedOnEqualAndLaterStamps,
                            PulledNotWrittenIsLoggedLocalOnce, APulledCopyIsNotSentBack,
                            AnIdenticalRePullIsSilent, HeldWhileRefusedAndWrittenWhenItClears,
                            ANewerVersionReplacesTheHold);

}  // namespace norvessa::testing
