// The engine's round against the real cloud service: what a round pushes and pulls, that a
// page cutting a group of equal times and a row stamped ahead lose nothing, quarantine, a
// refused call that moves nothing, the round that has nothing to do, and the clock skew.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/base/log.h"
#include "core/helpers/timestamps.h"
#include "modules/sync/engine.h"
#include "modules/sync/push_confirm.h"
#include "tests/sync/fault_proxy.h"
#include "tests/sync/harness.h"

namespace norvessa::testing {
namespace {

using std::chrono::seconds;

// Each test starts its own stations on a fresh account, writes notes with chosen timestamps, runs
// rounds by hand and then reads the cursors in sync_state, the quarantine and what a second
// station received. Stations have their own clocks, which tests advance to order edits or to
// create skew. Log lines gather in log_, and Take() empties it, so tests that count lines call it
// just before the round they check. One test puts a proxy between station and service to alter
// answers, and the last drives the engine through a manual timer instead of tick().
class EngineRoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CloudNetworkProblem().empty()) GTEST_SKIP() << CloudNetworkProblem();
    auto started = CloudService::Start();
    ASSERT_TRUE(started) << started.error().message;
    service_ = std::move(*started);
    auto account = service_->CreateAccount();
    ASSERT_TRUE(account) << account.error().message;
    account_ = *account;
  }

  std::unique_ptr<EngineStation> Station(EngineStation::Options o = {}) {
    auto s = EngineStation::Start(*service_, account_, std::move(o));
    EXPECT_TRUE(s) << s.error().message;
    return s ? std::move(*s) : nullptr;
  }
  // Measured on the station's own clock, so two stations may stamp the same moment differently. A
  // negative offset lies in the past.
  static std::string Stamp(EngineStation& s, std::chrono::milliseconds from_now = {}) {
    return helpers::FormatISOTimestamp(s.clock().Now() + from_now);
  }
  // A second call with the same uuid edits the row in place: body and time change while the row
  // keeps its id, which the push cursor also records.
  static void Note(EngineStation& s, const std::string& uuid, const std::string& time,
                   const std::string& body = "note") {
    ASSERT_TRUE(s.Exec(fmt::format(
        "INSERT INTO engine_test_notes (uuid, body, updated_at) VALUES ('{}', '{}', '{}') "
        "ON CONFLICT (uuid) DO UPDATE SET body = excluded.body, updated_at = excluded.updated_at",
        uuid, body, time)));
  }
  static std::int64_t Count(EngineStation& s, const std::string& sql) {
    return std::stoll(s.Value(sql));
  }

  SyncLogLines log_;
  std::unique_ptr<CloudService> service_;
  CloudAccount account_;
};

TEST_F(EngineRoundTest, TwoHundredFiftyRowsOfOneTimeReachTheServiceInTwoRounds) {
  auto front = Station({.installation_id = "inst-front"});
  auto doctor = Station({.installation_id = "inst-doctor"});
  ASSERT_TRUE(front && doctor);
  // One time for all the rows leaves only the row number to tell them apart. A cursor holding the
  // time alone would either skip the rest of the group or send its start again.
  const std::string t = Stamp(*front, -std::chrono::minutes(1));
  std::string values;
  for (int i = 0; i < 250; ++i) {
    values += fmt::format("{}('n-{:03}', 'x', '{}')", i ? "," : "", i, t);
  }
  ASSERT_TRUE(front->Exec("INSERT INTO engine_test_notes (uuid, body, updated_at) VALUES " + values));

  ASSERT_TRUE(front->engine().tick());
  // The first round stops at 200 rows, inside the group, and the cursor keeps both the time and
  // row 200. The next round goes on from there with the remaining 50, up to row 250.
  EXPECT_EQ(front->Value("SELECT last_pushed_at || ' ' || last_pushed_row FROM sync_state "
                         "WHERE entity_type = 'engine_test_notes'"),
            t + " 200");
  ASSERT_TRUE(front->engine().tick());
  EXPECT_EQ(front->Value("SELECT last_pushed_row FROM sync_state "
                         "WHERE entity_type = 'engine_test_notes'"),
            "250");

  // Pulling is cut in the same way: 200 notes arrive in the first round and the other 50 in the
  // second, although their times are equal.
  ASSERT_TRUE(doctor->engine().tick());
  EXPECT_EQ(Count(*doctor, "SELECT COUNT(*) FROM engine_test_notes"), 200);
  ASSERT_TRUE(doctor->engine().tick());
  EXPECT_EQ(Count(*doctor, "SELECT COUNT(*) FROM engine_test_notes"), 250);
  EXPECT_TRUE(log_.Take().empty());
}

TEST_F(EngineRoundTest, APulledRowStampedAheadDoesNotHoldBackThisStationsEdits) {
  auto front = Station({.installation_id = "inst-front"});
  auto doctor = Station({.installation_id = "inst-doctor"});
  ASSERT_TRUE(front && doctor);
  // The doctor's clock runs an hour fast.
  Note(*doctor, "ahead", Stamp(*doctor, std::chrono::hours(1)));
  ASSERT_TRUE(doctor->engine().tick());
  ASSERT_TRUE(front->engine().tick());  // pulls it
  ASSERT_EQ(Count(*front, "SELECT COUNT(*) FROM engine_test_notes WHERE uuid = 'ahead'"), 1);

  // These edits are stamped almost an hour before the row just pulled. If pulling that row moved
  // the push cursor up to its time, all three would fall behind the cursor and never be sent.
  for (const char* mine : {"mine-1", "mine-2", "mine-3"}) {
    front->clock().Advance(seconds(1));
    Note(*front, mine, Stamp(*front));
    ASSERT_TRUE(front->engine().tick());
  }
  ASSERT_TRUE(doctor->engine().tick());
  EXPECT_EQ(Count(*doctor, "SELECT COUNT(*) FROM engine_test_notes WHERE uuid LIKE 'mine-%'"), 3);
  EXPECT_EQ(front->Value("SELECT COUNT(*) FROM sync_quarantine"), "0");
  EXPECT_TRUE(log_.Take().empty());
}

TEST_F(EngineRoundTest, RefusedRowsAreQuarantinedPassedAndClearedWhenLaterAccepted) {
  auto front = Station();
  ASSERT_TRUE(front);
  // 1100 * 1024 is 1,126,400 bytes, a body the service refuses while it accepts the small notes
  // around it.
  const std::string big(1100 * 1024, 'b');
  Note(*front, "a", Stamp(*front, -seconds(3)));
  // The refused note sits between two good ones in time, so the round has to get past it to reach
  // "c".
  Note(*front, "b", Stamp(*front, -seconds(2)), big);
  Note(*front, "c", Stamp(*front, -seconds(1)));
  ASSERT_TRUE(front->engine().tick());
  EXPECT_EQ(front->Value("SELECT entity_type || ' ' || entity_uuid FROM sync_quarantine"),
            "engine_test_notes b");
  EXPECT_NE(front->Value("SELECT reason FROM sync_quarantine"), "");
  // The cursor rests on "c", the last row, so a refusal neither stops the push nor leaves the
  // cursor behind at "b".
  EXPECT_EQ(front->Value("SELECT last_pushed_row FROM sync_state"),
            front->Value("SELECT id FROM engine_test_notes WHERE uuid = 'c'"));

  front->clock().Advance(seconds(1));
  // The edit gives "b" a time later than the cursor, which is what makes the next round send it
  // again. Its acceptance then removes the quarantine entry.
  Note(*front, "b", Stamp(*front), "small now");
  ASSERT_TRUE(front->engine().tick());
  EXPECT_EQ(front->Value("SELECT COUNT(*) FROM sync_quarantine"), "0");

  Note(*front, "d", Stamp(*front, seconds(0)), big);
  front->clock().Advance(seconds(1));
  ASSERT_TRUE(front->engine().tick());
  ASSERT_EQ(front->Value("SELECT COUNT(*) FROM sync_quarantine"), "1");
  ASSERT_TRUE(front->engine().DismissQuarantined("engine_test_notes", "d"));
  EXPECT_EQ(front->Value("SELECT COUNT(*) FROM sync_quarantine"), "0");
  // Dismissing drops only the quarantine entry; the note keeps its full body on the station.
  EXPECT_EQ(front->Value("SELECT length(body) FROM engine_test_notes WHERE uuid = 'd'"),
            std::to_string(big.size()));
}

TEST_F(EngineRoundTest, ARefusedCallMovesNoCursorAndNoRow) {
  struct Case {
    const char* name;
    EngineStation::Options options;
    std::string line;
  };
  // Each line is compared as a prefix, so the connection failure can end in whatever text the
  // transport gives.
  const std::vector<Case> cases = {
      {"a version the service cannot read",
       {.installation_id = "inst-old", .app_version = "not-a-version"},
       "sync: this device's app version is too old to sync -- an update is required"},
      {"no service at the address",
       {.installation_id = "inst-lost", .server_url = "https://127.0.0.1:1"},
       "sync: batch request failed: "},
      {"a server address that is not https",
       {.installation_id = "inst-plain", .server_url = "http://127.0.0.1:1"},
       "sync: batch request failed: refusing to sync over a non-HTTPS server URL"},
  };
  for (const auto& c : cases) {
    auto station = Station(c.options);
    ASSERT_TRUE(station);
    Note(*station, "n1", Stamp(*station, -seconds(1)));
    // Drops anything logged while the station started, so the single line counted below belongs to
    // this round.
    log_.Take();
    EXPECT_FALSE(station->engine().tick()) << c.name;
    auto lines = log_.Take();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
    // Not even a cursor row is created, and the note is not quarantined: a call that fails as a
    // whole says nothing about the rows in it.
    EXPECT_EQ(station->Value("SELECT COUNT(*) FROM sync_state"), "0") << c.name;
    EXPECT_EQ(station->Value("SELECT COUNT(*) FROM sync_quarantine"), "0") << c.name;
    EXPECT_EQ(station->Value("SELECT COUNT(*) FROM engine_test_notes"), "1") << c.name;
  }
}

// The order of a round's steps, shown by what each fault stops and what it leaves: a kind
// is settled only where the answer holds its result for what the round asked, a failing
// quarantine write ends the push settlement before the cursor, and an answer refused whole
// moves nothing.
TEST_F(EngineRoundTest, EachStepStopsOnlyWhatFollowsIt) {
  struct Case {
    const char* name;
    // Edits the parsed answer before the station sees it; a null function leaves the answer as the
    // service gave it.
    std::function<void(Json& answer)> fault;
    std::string setup_sql;
    bool note_too_large;
    bool round_ok;
    // Whether the notes cursor for that direction is set after the round.
    bool push_moved, pull_moved;
    std::string line;
  };
  // The first three rounds still return true: a missing result, an unasked one or a failed
  // settlement stays within its own kind and direction. In the last case the answer check refuses
  // everything, so the good push result beside the bad serverTime is not used either.
  const std::vector<Case> cases = {
      {"push result absent", [](Json& a) { a["push"].erase("notifications"); }, "", false, true,
       false, true, ""},
      {"pull result for a kind not asked",
       [](Json& a) {
         a["pull"]["patients"] = Json{{"patients", Json::array()},
                                      {"serverTime", "2026-01-01T00:00:00.000Z"}};
       },
       "", false, true, true, true, ""},
      {"quarantine write failing", nullptr,
       "CREATE TRIGGER refuse_quarantine BEFORE INSERT ON sync_quarantine "
       "BEGIN SELECT RAISE(ABORT, 'quarantine refused'); END;",
       true, true, false, true, "sync: apply test notes push failed: quarantine refused"},
      {"serverTime refused by the answer check",
       [](Json& a) { a["pull"]["notifications"]["serverTime"] = "yesterday"; }, "", false, false,
       false, false, "sync: batch request failed: batch answer refused: pull.notifications.serverTime"},
  };
  // The proxy is shared by all cases and reads this pointer on each call, so the loop switches
  // faults by changing it. While it is null, answers pass unaltered.
  const Case* current = nullptr;
  FaultProxy proxy(*service_, [&](int, const ht::Received& r, HttpAnswer& a) {
    if (r.target.find("/batch") == std::string::npos || !current || !current->fault) return;
    Json answer = a.json();
    current->fault(answer);
    a.body = answer.dump();
  });
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    current = &c;
    // A second kind whose pull cursor cannot be read: it is not asked, and whatever the
    // answer says of it is not applied.
    bool patients_applied = false;
    // A new installation for every case starts with unset cursors, so a cursor found set was moved
    // by this round. The kind's handler refers to patients_applied, which is declared first and so
    // outlives the station.
    auto station = Station({.installation_id = fmt::format("inst-step-{}", ++n),
                            .server_url = proxy.Url(),
                            .ca_pem = proxy.ca_pem(),
                            .kinds = [&](sync::KindRegistry& kinds) {
                              sync::KindOps ops;
                              ops.prepare_pull = [](sync::KindCall&) -> Result<std::string> {
                                return Fail(MakeError("cursor unreadable"));
                              };
                              ops.apply_pull = [&](sync::KindCall&,
                                                   const sync::wire::PullKindResponse&) {
                                patients_applied = true;
                                return Ok();
                              };
                              auto patients = sync::EntryFor(
                                  *sync::wire::KindOfPushKey("patients"), std::move(ops));
                              // Only pull operations are supplied above, so the kind must stay out
                              // of the push.
                              patients.pushes = false;
                              // Added ahead of the notes, so its failing preparation comes first
                              // and the notes must still be asked for and settled.
                              ASSERT_TRUE(kinds.Add(std::move(patients)));
                              ASSERT_TRUE(kinds.Add(TestNotesKind()));
                            }});
    ASSERT_TRUE(station);
    if (!c.setup_sql.empty()) {
      ASSERT_TRUE(station->Exec(c.setup_sql));
    }
    // The quarantine trigger fires only if a row is refused, so that case needs the oversized
    // body.
    Note(*station, "n1", Stamp(*station, -seconds(2)),
         c.note_too_large ? std::string(1100 * 1024, 'b') : "note");
    log_.Take();
    EXPECT_EQ(station->engine().tick(), c.round_ok);
    auto lines = log_.Take();
    // The patients kind's own line comes first whenever the round got as far as preparing.
    std::erase_if(lines, [](const std::string& l) {
      return l.rfind("sync: prepare patients pull failed: cursor unreadable", 0) == 0;
    });
    if (c.line.empty()) {
      EXPECT_TRUE(lines.empty()) << (lines.empty() ? "" : lines[0]);
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
    }
    // Only a cursor that is set yields "1"; a missing row and a NULL both count as not moved.
    EXPECT_EQ(station->Value("SELECT last_pushed_at IS NOT NULL FROM sync_state "
                             "WHERE entity_type = 'engine_test_notes'") == "1",
              c.push_moved);
    EXPECT_EQ(station->Value("SELECT last_pulled_at IS NOT NULL FROM sync_state "
                             "WHERE entity_type = 'engine_test_notes'") == "1",
              c.pull_moved);
    // This matters most in the second case, where the answer does carry a patients result.
    EXPECT_FALSE(patients_applied);
  }
}

TEST_F(EngineRoundTest, WithoutAddressCredentialsOrPrimaryStationTheRoundDoesNothing) {
  struct Case {
    const char* name;
    EngineStation::Options options;
  };
  const std::vector<Case> cases = {
      {"no credentials", {.installation_id = "inst-a", .credentials = false}},
      {"no primary station", {.installation_id = "inst-b", .primary_station = false}},
      {"an address of slashes alone", {.installation_id = "inst-c", .server_url = "///"}},
  };
  for (const auto& c : cases) {
    auto station = Station(c.options);
    ASSERT_TRUE(station);
    Note(*station, "n1", Stamp(*station, -seconds(1)));
    log_.Take();
    // Having nothing to do counts as success and logs nothing, unlike the refused calls, which
    // return false with one line.
    EXPECT_TRUE(station->engine().tick()) << c.name;
    EXPECT_TRUE(log_.Take().empty()) << c.name;
    EXPECT_EQ(station->Value("SELECT COUNT(*) FROM sync_state"), "0") << c.name;
  }
  // Nothing reached the service: a station that pulls finds no row.
  auto reader = Station({.installation_id = "inst-reader"});
  ASSERT_TRUE(reader && reader->engine().tick());
  EXPECT_EQ(reader->Value("SELECT COUNT(*) FROM engine_test_notes"), "0");
}

TEST_F(EngineRoundTest, TheClockSkewComesFromThePatientsPullAndFromAStaleTimestamp) {
  // Patients pulled, never pushed: the answer's serverTime is the service's clock.
  auto front = Station({.kinds = [](sync::KindRegistry& kinds) {
    sync::KindOps ops;
    // The zero cursor asks from the beginning every time, as the apply step below stores nothing.
    ops.prepare_pull = [](sync::KindCall&) { return Result<std::string>(std::string(sync::kZeroCursor)); };
    ops.apply_pull = [](sync::KindCall&, const sync::wire::PullKindResponse&) { return Ok(); };
    auto patients = sync::EntryFor(*sync::wire::KindOfPushKey("patients"), std::move(ops));
    patients.pushes = false;
    ASSERT_TRUE(kinds.Add(std::move(patients)));
    ASSERT_TRUE(kinds.Add(TestNotesKind()));
  }});
  ASSERT_TRUE(front);
  EXPECT_EQ(front->engine().ClockSkewSeconds(), 0);
  // Only the station's clock moves, so it now runs 90 seconds ahead of the service. The skew is
  // positive when the station is ahead, and the tolerance of 1 allows for the time the call takes.
  front->clock().Advance(seconds(90));
  ASSERT_TRUE(front->engine().tick());
  EXPECT_NEAR(front->engine().ClockSkewSeconds(), 90, 1);

  // Beyond the service's window the call is refused with its time, which still measures.
  front->clock().Advance(seconds(1000));
  EXPECT_FALSE(front->engine().tick());
  EXPECT_NEAR(front->engine().ClockSkewSeconds(), 1090, 1);
}

TEST_F(EngineRoundTest, AWakeUpBringsARealRoundTwoSecondsLater) {
  auto front = Station();
  ASSERT_TRUE(front);
  Note(*front, "n1", Stamp(*front, -seconds(1)));
  front->engine().Startup();
  auto& timer = front->timer();
  timer.RunUntil(sync::ManualWakeTimer::At(seconds(5)));
  // Triggered at 5 s, the round is due at 7 s. The check at 6.999 s shows that neither Startup nor
  // the trigger ran one earlier.
  front->engine().TriggerSync();
  timer.RunUntil(sync::ManualWakeTimer::At(std::chrono::milliseconds(6999)));
  EXPECT_EQ(front->Value("SELECT COUNT(*) FROM sync_state"), "0");
  timer.RunUntil(sync::ManualWakeTimer::At(seconds(7)));
  // A stored row number shows that the timer's round really pushed the note, not merely that a
  // callback ran.
  EXPECT_EQ(front->Value("SELECT COUNT(*) FROM sync_state WHERE last_pushed_row IS NOT NULL"),
            "1");
}

}  // namespace
}  // namespace norvessa::testing
