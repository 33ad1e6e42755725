/*
 * Tests that a store backend, given as the test parameter, keeps accounts apart, undoes failed
 * transactions and answers sync batches by the expected rules. SetUp opens a store in a private
 * folder with the accounts acc-a and acc-b. The first tests call the store directly; the later
 * ones fill a Batch, send it through RunBatch and read the answer with small helpers. Time is
 * passed in as an argument, so stamps and cursors can be checked to the millisecond. Stored and
 * ClockOf read the rows and the clock behind those answers. The last test sets two writers and a
 * reader on one store at once.
 */
#include "cloud/store_suite.h"

#include <atomic>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "cloud/batch.h"
#include "cloud/deletions.h"
#include "core/base/files.h"
#include "core/helpers/timestamps.h"

namespace norvessa::cloud {

namespace wire = sync::wire;

std::string StoreBackendName(const ::testing::TestParamInfo<StoreBackend>& info) {
  return info.param.name;
}

// Accounts made here differ in their id alone, so a test that tells two of them apart proves that
// the id was used.
Account MakeAccount(std::string id) {
  return Account{std::move(id), "Clinic", std::string(64, 'a'), true, "2026-01-01T00:00:00.000Z"};
}

// A failed ASSERT leaves SetUp at once and the test body is not run, but TearDown still is; that
// is why TearDown allows for an empty folder_.
void StoreSuite::SetUp() {
  auto dir = MakePrivateTempDir("nv-cloud-store");
  ASSERT_TRUE(dir) << dir.error().message;
  folder_ = *dir;
  auto opened = GetParam().open(folder_);
  ASSERT_TRUE(opened) << opened.error().message;
  store_ = std::move(*opened);
  ASSERT_TRUE(store_->CreateAccount(MakeAccount("acc-a")));
  ASSERT_TRUE(store_->CreateAccount(MakeAccount("acc-b")));
}

void StoreSuite::TearDown() {
  store_.reset();
  if (!folder_.empty()) std::filesystem::remove_all(folder_);
}

// The old store is closed first, so what the new one returns must come from the folder and not
// from memory. On failure store_ stays empty; callers wrap the call in ASSERT_NO_FATAL_FAILURE,
// since an ASSERT here ends this function and not the test.
void StoreSuite::Reopen() {
  store_.reset();
  auto opened = GetParam().open(folder_);
  ASSERT_TRUE(opened) << opened.error().message;
  store_ = std::move(*opened);
}

namespace {

// One enrolment in a transaction of its own, with a fixed time. The status comes back unchecked
// because some tests expect it to fail.
Status Enrol(Store& store, const std::string& account, const std::string& installation,
             const std::string& key) {
  return store.WithAccount(account, [&](AccountTx& tx) {
    return tx.EnrolInstallation(installation, key, "2026-01-02T00:00:00.000Z");
  });
}

TEST_P(StoreSuite, AnInstallationBelongsToItsAccountOnly) {
  ASSERT_TRUE(Enrol(store(), "acc-a", "inst-1", "key-a"));
  // Two layers: the outer result tells whether the lookup worked, the inner optional whether there
  // is such a row. An absent installation is an empty optional, not an error.
  EXPECT_TRUE(store().FindInstallation("acc-a", "inst-1")->has_value());
  EXPECT_FALSE(store().FindInstallation("acc-b", "inst-1")->has_value());
  EXPECT_TRUE(store().ListInstallations("acc-b")->empty());
  // The other account may bind the same id to its own key.
  ASSERT_TRUE(Enrol(store(), "acc-b", "inst-1", "key-b"));
  EXPECT_EQ(store().FindInstallation("acc-a", "inst-1")->value().device_public_key, "key-a");
  EXPECT_EQ(store().FindInstallation("acc-b", "inst-1")->value().device_public_key, "key-b");
  // A revocation in one account leaves the other alone.
  ASSERT_TRUE(store().RevokeInstallation("acc-b", "inst-1", "2026-01-03T00:00:00.000Z"));
  EXPECT_FALSE(store().FindInstallation("acc-a", "inst-1")->value().revoked_at.has_value());
  // Unlike a lookup, revoking an id that was never enrolled is an error.
  EXPECT_FALSE(store().RevokeInstallation("acc-a", "inst-9", "2026-01-03T00:00:00.000Z"));
}

TEST_P(StoreSuite, AFailedTransactionLeavesNothing) {
  // The enrolment itself succeeds; it is the error returned afterwards that must undo it. The
  // caller gets that error back with its message unchanged.
  Status st = store().WithAccount("acc-a", [&](AccountTx& tx) -> Status {
    NV_RETURN_IF_ERROR(tx.EnrolInstallation("inst-1", "key", "2026-01-02T00:00:00.000Z"));
    return Failf("later step failed");
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "later step failed");
  EXPECT_FALSE(store().FindInstallation("acc-a", "inst-1")->has_value());
  // A second enrolment of one id fails; the first stays.
  ASSERT_TRUE(Enrol(store(), "acc-a", "inst-1", "key-1"));
  // The second call brings another key, so a store that overwrote the row would show key-2 in the
  // next check.
  EXPECT_FALSE(Enrol(store(), "acc-a", "inst-1", "key-2"));
  EXPECT_EQ(store().FindInstallation("acc-a", "inst-1")->value().device_public_key, "key-1");
}

TEST_P(StoreSuite, AReopenedStoreKeepsItsRowsAndUnknownAccountsAreNamed) {
  // Disabling changes a value that SetUp stored as true, so finding it false after Reopen shows
  // that the update reached the disk, not just the first insert.
  ASSERT_TRUE(store().DisableAccount("acc-a"));
  ASSERT_NO_FATAL_FAILURE(Reopen());
  auto account = store().FindAccount("acc-a");
  ASSERT_TRUE(account && account->has_value());
  EXPECT_FALSE((*account)->active);
  EXPECT_TRUE(store().FindAccount("acc-b")->value().active);
  EXPECT_FALSE(store().FindAccount("acc-x")->has_value());
  // A change to an unknown account must fail and name it, while the lookup above reports the same
  // account as merely absent.
  auto missing = store().SetApiKeyHash("acc-x", "h");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "no account acc-x");
  EXPECT_FALSE(store().DisableAccount("acc-x"));
}

TEST_P(StoreSuite, BlobsBelongToTheirAccountAndALaterCopyReplaces) {
  EXPECT_FALSE(*store().HasBlobs("acc-a"));
  ASSERT_TRUE(store().PutBlob("acc-a", "u-1", "first", "2026-01-02T00:00:00.000Z"));
  // The same account and id again: the later copy takes the place of the first and is no error,
  // unlike a second enrolment.
  ASSERT_TRUE(store().PutBlob("acc-a", "u-1", "second", "2026-01-03T00:00:00.000Z"));
  EXPECT_EQ(store().GetBlob("acc-a", "u-1")->value_or(""), "second");
  EXPECT_FALSE(store().GetBlob("acc-b", "u-1")->has_value());
  EXPECT_TRUE(*store().HasBlobs("acc-a"));
  EXPECT_FALSE(*store().HasBlobs("acc-b"));
  // No blob without its account.
  EXPECT_FALSE(store().PutBlob("acc-x", "u-1", "x", "2026-01-02T00:00:00.000Z"));
}

// The time and the body are the same for each row, because the paging test looks only at kind, id,
// stamp and origin.
StoredRow Row(std::string kind, std::string id, std::int64_t stamp, std::string origin) {
  return StoredRow{std::move(kind), std::move(id),     "2026-01-02T00:00:00.000Z",
                   stamp,           std::move(origin), "{\"id\":\"x\"}"};
}

// Keeps the order of the rows, so comparing the result checks their order as well as their
// presence.
std::vector<std::string> Ids(const std::vector<StoredRow>& rows) {
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.id);
  return ids;
}

TEST_P(StoreSuite, RowsPageOnTheirStampsPerAccountAndKind) {
  // The rows go in out of stamp order, 1002 before 1001, so a store that returned them as inserted
  // would fail. The invoice shares id and stamp with a patient to show that the kind is part of a
  // row's identity.
  ASSERT_TRUE(store().WithAccount("acc-a", [](AccountTx& tx) -> Status {
    NV_RETURN_IF_ERROR(tx.PutRow(Row("patients", "p-2", 1002, "inst-1")));
    NV_RETURN_IF_ERROR(tx.PutRow(Row("patients", "p-1", 1001, "inst-2")));
    NV_RETURN_IF_ERROR(tx.PutRow(Row("patients", "p-3", 1003, "inst-2")));
    NV_RETURN_IF_ERROR(tx.PutRow(Row("invoices", "p-1", 1001, "inst-2")));
    return tx.SetStampClock(1003);
  }));
  ASSERT_TRUE(store().WithAccount(
      "acc-b", [](AccountTx& tx) { return tx.PutRow(Row("patients", "p-9", 1000, "inst-1")); }));
  ASSERT_TRUE(store().WithAccount("acc-a", [](AccountTx& tx) -> Status {
    NV_ASSIGN_OR_RETURN(auto all, tx.RowsAfter("patients", 0, 200, ""));
    EXPECT_EQ(Ids(all), (std::vector<std::string>{"p-1", "p-2", "p-3"}));
    // The stamp given is excluded: after 1001 with a limit of 1 comes p-2 at 1002, not p-1 again.
    NV_ASSIGN_OR_RETURN(auto page, tx.RowsAfter("patients", 1001, 1, ""));
    EXPECT_EQ(Ids(page), std::vector<std::string>{"p-2"});
    // The last argument leaves out rows of that origin; an empty text leaves out none. p-1 and p-3
    // came from inst-2, so p-2 remains.
    NV_ASSIGN_OR_RETURN(auto not_own, tx.RowsAfter("patients", 0, 200, "inst-2"));
    EXPECT_EQ(Ids(not_own), std::vector<std::string>{"p-2"});
    // A new version replaces the stored one and moves to its new stamp.
    NV_RETURN_IF_ERROR(tx.PutRow(Row("patients", "p-1", 1004, "inst-1")));
    NV_ASSIGN_OR_RETURN(auto after, tx.RowsAfter("patients", 1003, 200, ""));
    EXPECT_EQ(Ids(after), std::vector<std::string>{"p-1"});
    // PutRow does not move the clock: the row just written has stamp 1004, yet the clock still
    // reads the 1003 set by SetStampClock. Whoever stamps rows has to set it.
    NV_ASSIGN_OR_RETURN(auto clock, tx.StampClock());
    EXPECT_EQ(clock, 1003);
    NV_ASSIGN_OR_RETURN(auto found, tx.FindRow("invoices", "p-1"));
    EXPECT_TRUE(found.has_value() && found->stamp == 1001);
    return Ok();
  }));
  ASSERT_TRUE(store().WithAccount("acc-b", [](AccountTx& tx) -> Status {
    NV_ASSIGN_OR_RETURN(auto all, tx.RowsAfter("patients", 0, 200, ""));
    EXPECT_EQ(Ids(all), std::vector<std::string>{"p-9"});
    NV_ASSIGN_OR_RETURN(auto other, tx.FindRow("patients", "p-1"));
    EXPECT_FALSE(other.has_value());
    // An account whose clock was never set reads 0, even though it holds a row stamped 1000.
    NV_ASSIGN_OR_RETURN(auto clock, tx.StampClock());
    EXPECT_EQ(clock, 0);
    return Ok();
  }));
}

// The batch through the store.

const TimePoint kNoon = TimePoint(std::chrono::milliseconds(1'772'366'400'000));  // 2026-03-01

// Tests write times as seconds from noon: At(10) is 12:00:10 UTC on that day, in the timestamp
// format the records use.
std::string At(int seconds) {
  return helpers::FormatISOTimestamp(kNoon + std::chrono::seconds(seconds));
}

// updatedAt decides which copy of a patient wins; notes is there to make two copies with the same
// time differ.
Json Patient(std::string id, std::string updated_at, std::string notes = "") {
  return Json{{"id", std::move(id)},
              {"firstName", "Amina"},
              {"notes", std::move(notes)},
              {"createdAt", At(0)},
              {"updatedAt", std::move(updated_at)}};
}

// The key must be the push key of a known kind, since the lookup's result is used without a test.
const wire::Kind& KindOf(std::string_view key) { return *wire::KindOfPushKey(key); }

// Builds a request by chaining calls. A chain that starts from a temporary Batch() is valid only
// until the end of that expression, so tests pass it straight on.
struct Batch {
  wire::BatchSyncRequest request;
  Batch& Push(std::string_view key, std::vector<Json> records) {
    // Each kind has one slot: a second Push of the same key replaces the first list instead of
    // adding to it.
    request.push[wire::IndexOf(KindOf(key))] = std::move(records);
    return *this;
  }
  Batch& Pull(std::string_view key, std::string since = "1970-01-01T00:00:00.000Z",
              std::int64_t limit = 0) {
    // A limit of 0 asks for no particular page size; the paging test expects pages of 200 rows
    // from it.
    request.pull[wire::IndexOf(KindOf(key))] = wire::PullCursorRequest{std::move(since), limit};
    return *this;
  }
};

// For batches that should succeed. A failure is recorded and an empty answer returned, so the test
// goes on and PushAnswer or PullAnswer reports the missing kind. Tests that expect an error call
// RunBatch themselves, and so do those that pass hooks.
wire::BatchSyncResponse Sync(Store& store, const std::string& account,
                            const std::string& installation, const Batch& batch,
                            TimePoint now = kNoon) {
  auto answer = RunBatch(store, account, installation, batch.request, now);
  EXPECT_TRUE(answer) << answer.error().message;
  return answer.value_or(wire::BatchSyncResponse{});
}

// The reference points into the answer passed in. When that is a temporary, as in
// PushAnswer(Sync(...), key), the caller must copy the result with auto; a const auto& would
// outlive it. With a named answer a reference is fine.
const wire::PushKindResponse& PushAnswer(const wire::BatchSyncResponse& r, std::string_view key) {
  static const wire::PushKindResponse kNone;
  const auto& a = r.push[wire::IndexOf(KindOf(key))];
  EXPECT_TRUE(a.has_value()) << "no push answer for " << key;
  return a ? *a : kNone;
}

const wire::PullKindResponse& PullAnswer(const wire::BatchSyncResponse& r, std::string_view key) {
  // A static, so that the reference returned for a missing answer stays valid.
  static const wire::PullKindResponse kNone;
  const auto& a = r.pull[wire::IndexOf(KindOf(key))];
  EXPECT_TRUE(a.has_value()) << "no pull answer for " << key;
  return a ? *a : kNone;
}

std::vector<std::string> RowIds(const wire::PullKindResponse& page) {
  std::vector<std::string> ids;
  // A row without an id shows up as an empty text instead of throwing, so the comparison in the
  // test fails and prints it.
  for (const auto& r : page.rows) ids.push_back(r.value("id", ""));
  return ids;
}

// What another installation of the account pulls of one kind from the start.
std::vector<Json> Everything(Store& store, const std::string& account, std::string_view key) {
  std::vector<Json> rows;
  std::string since = "1970-01-01T00:00:00.000Z";
  // Each page's server_time is the cursor for the next, and a page under the row limit is the
  // last. The bound of 100 rounds ends the loop if a cursor fails to advance. The reader pushes
  // nothing, so no row is held back from it as its own.
  for (int round = 0; round < 100; ++round) {
    auto page = PullAnswer(Sync(store, account, "inst-reader", Batch().Pull(key, since)), key);
    rows.insert(rows.end(), page.rows.begin(), page.rows.end());
    if (page.rows.size() < wire::kBatchRowLimit) break;
    since = page.server_time;
  }
  return rows;
}

// Reads the row in a transaction, bypassing the batch: this shows the stamp and origin, and unlike
// a pull it does not raise the account's clock.
std::optional<StoredRow> Stored(Store& store, const std::string& account, std::string_view kind,
                                std::string_view id) {
  std::optional<StoredRow> found;
  EXPECT_TRUE(store.WithAccount(account, [&](AccountTx& tx) -> Status {
    NV_ASSIGN_OR_RETURN(found, tx.FindRow(kind, id));
    return Ok();
  }));
  return found;
}

std::int64_t ClockOf(Store& store, const std::string& account) {
  // Starts at -1 so that a failed read cannot pass for 0, the clock of an account nothing has been
  // synced for.
  std::int64_t clock = -1;
  EXPECT_TRUE(store.WithAccount(account, [&](AccountTx& tx) -> Status {
    NV_ASSIGN_OR_RETURN(clock, tx.StampClock());
    return Ok();
  }));
  return clock;
}

// Stamps are expected to be milliseconds since the epoch, so this turns a test's time into the
// stamp it should produce.
std::int64_t Millis(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

TEST_P(StoreSuite, EachPushedRecordIsDecidedByTheConflictRule) {
  // Accepted means the sender is done with the record, whether or not its copy was stored.
  // Rejected returns the stored copy, which wins. Failed means the record itself is invalid.
  enum Outcome { kAccepted, kRejected, kFailed };
  struct Case {
    std::string name;
    std::string kind;
    std::optional<Json> stored;  // pushed before by another installation
    Json pushed;
    Outcome outcome;
    std::string reason;  // of a failure, or empty
  };
  // The id is the same in both copies while the service differs, so the copy that was kept can be
  // recognised.
  auto convention_service = [](std::string created_at, std::string service) {
    return Json{{"id", "cs-1"},
                {"conventionId", "c-1"},
                {"serviceId", std::move(service)},
                {"createdAt", std::move(created_at)}};
  };
  // Outcomes turn on the two times: stored at 10 and pushed at 20 is accepted, stored at 20 and
  // pushed at 10 is rejected, and at equal times the contents decide. Ids are tried on both sides
  // of the limit, 200 and 201 characters. In the last case the notes alone fill the permitted
  // size, so the other fields take the record over it.
  const std::vector<Case> cases = {
      {"new", "patients", std::nullopt, Patient("p-1", At(10)), kAccepted, ""},
      {"later", "patients", Patient("p-1", At(10), "a"), Patient("p-1", At(20), "b"), kAccepted,
       ""},
      {"equal and identical", "patients", Patient("p-1", At(10), "a"), Patient("p-1", At(10), "a"),
       kAccepted, ""},
      {"equal and different", "patients", Patient("p-1", At(10), "a"),
       Patient("p-1", At(10), "b"), kRejected, ""},
      // The same instant in another zone is the same time: the stored copy still wins.
      {"equal written otherwise", "patients", Patient("p-1", At(10), "a"),
       Patient("p-1", "2026-03-01T13:00:10+01:00", "b"), kRejected, ""},
      {"earlier", "patients", Patient("p-1", At(20), "a"), Patient("p-1", At(10), "b"),
       kRejected, ""},
      {"append-only present", "conventionServices", convention_service(At(10), "s-1"),
       convention_service(At(20), "s-2"), kAccepted, ""},
      {"deletion record later", "syncDeletions",
       Json{{"id", "uploads:u-1"}, {"entityType", "uploads"}, {"entityId", "u-1"},
            {"deletedAt", At(5)}, {"createdAt", At(10)}},
       Json{{"id", "uploads:u-1"}, {"entityType", "uploads"}, {"entityId", "u-1"},
            {"deletedAt", At(15)}, {"createdAt", At(20)}},
       kAccepted, ""},
      {"no time key", "patients", std::nullopt, Json{{"id", "p-1"}, {"firstName", "A"}}, kFailed,
       "updatedAt: missing or not a text"},
      {"time key not a time", "patients", std::nullopt,
       Json{{"id", "p-1"}, {"updatedAt", "yesterday"}}, kFailed,
       "updatedAt: invalid timestamp \"yesterday\""},
      {"empty id", "patients", std::nullopt, Patient("", At(10)), kFailed,
       "id: must be 1 to 200 characters"},
      {"id of 201 characters", "patients", std::nullopt, Patient(std::string(201, 'x'), At(10)),
       kFailed, "id: must be 1 to 200 characters"},
      {"id of 200 characters", "patients", std::nullopt, Patient(std::string(200, 'x'), At(10)),
       kAccepted, ""},
      {"id not a text", "patients", std::nullopt, Json{{"id", 7}, {"updatedAt", At(10)}}, kFailed,
       "id: missing or not a text"},
      {"over 1 MiB", "patients", std::nullopt,
       Patient("p-1", At(10), std::string(wire::kMaxRecordBytes, 'n')), kFailed,
       "record is larger than 1048576 bytes"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case in its own account.
    std::string account = "acc-case-" + std::to_string(++n);
    ASSERT_TRUE(store().CreateAccount(MakeAccount(account)));
    if (c.stored) {
      // The stored copy comes from inst-1 and the tested one from inst-2, so each conflict is
      // between two installations.
      auto first = PushAnswer(Sync(store(), account, "inst-1", Batch().Push(c.kind, {*c.stored})),
                              c.kind);
      // If the first copy was not stored there is no conflict to test, so the case stops here.
      ASSERT_EQ(first.accepted.size(), 1u);
    }
    auto answer =
        PushAnswer(Sync(store(), account, "inst-2", Batch().Push(c.kind, {c.pushed})), c.kind);
    // An id that is not a text, such as 7, is expected back as an empty one in the failure.
    std::string id = c.pushed.contains("id") && c.pushed["id"].is_string()
                         ? c.pushed["id"].get<std::string>()
                         : "";
    switch (c.outcome) {
      case kAccepted:
        EXPECT_EQ(answer.accepted, std::vector<std::string>{id});
        EXPECT_TRUE(answer.rejected.empty() && answer.failed.empty());
        break;
      case kRejected:
        EXPECT_TRUE(answer.accepted.empty() && answer.failed.empty());
        ASSERT_EQ(answer.rejected.size(), 1u);
        EXPECT_EQ(answer.rejected[0], *c.stored) << "the stored copy comes back whole";
        break;
      case kFailed:
        EXPECT_TRUE(answer.accepted.empty() && answer.rejected.empty());
        EXPECT_EQ(answer.failed, (std::vector<wire::SyncRowFailure>{{id, c.reason}}));
        break;
    }
    // What the account keeps: the pushed copy when it was stored, else the earlier one.
    bool replaced = c.outcome == kAccepted && (!c.stored || c.name == "later" ||
                                               c.name == "deletion record later");
    // Read back through a third installation, because a pull leaves out the rows that the asking
    // installation pushed itself.
    std::vector<Json> kept = Everything(store(), account, c.kind);
    if (replaced) {
      EXPECT_EQ(kept, std::vector<Json>{c.pushed});
    } else if (c.stored) {
      EXPECT_EQ(kept, std::vector<Json>{*c.stored});
    } else {
      EXPECT_TRUE(kept.empty());
    }
  }
}

TEST_P(StoreSuite, AFailedRecordLeavesTheRestOfTheBatchStored) {
  // The bad record, with an empty updatedAt, stands between two good ones, so the test sees that
  // records before and after it are stored, and those of another kind too.
  auto answer = Sync(store(), "acc-a", "inst-1",
                    Batch()
                        .Push("patients", {Patient("p-1", At(1)),
                                           Json{{"id", "p-2"}, {"updatedAt", ""}},
                                           Patient("p-3", At(3))})
                        .Push("appointments", {Json{{"id", "a-1"}, {"updatedAt", At(1)}}}));
  const auto& patients = PushAnswer(answer, "patients");
  EXPECT_EQ(patients.accepted, (std::vector<std::string>{"p-1", "p-3"}));
  ASSERT_EQ(patients.failed.size(), 1u);
  EXPECT_EQ(patients.failed[0].id, "p-2");
  EXPECT_EQ(PushAnswer(answer, "appointments").accepted, std::vector<std::string>{"a-1"});
  EXPECT_EQ(Everything(store(), "acc-a", "patients").size(), 2u);
}

TEST_P(StoreSuite, StampsAreUniquePerKindAndAlwaysAboveTheAccountClock) {
  auto ids = [](std::string prefix, int n) {
    std::vector<Json> rows;
    for (int i = 0; i < n; ++i) rows.push_back(Patient(prefix + std::to_string(i), At(1)));
    return rows;
  };
  Sync(store(), "acc-a", "inst-1", Batch().Push("patients", ids("p-", 3)).Push("invoices", ids("i-", 2)));
  const std::int64_t noon = Millis(kNoon);
  // Each kind counts from the same base by the record's place in its list: patients take noon,
  // noon+1 and noon+2, invoices noon and noon+1. Stamps may repeat across kinds but not within
  // one, and the clock ends at the highest of them.
  EXPECT_EQ(Stored(store(), "acc-a", "patients", "p-0")->stamp, noon);
  EXPECT_EQ(Stored(store(), "acc-a", "patients", "p-2")->stamp, noon + 2);
  EXPECT_EQ(Stored(store(), "acc-a", "invoices", "i-1")->stamp, noon + 1);
  EXPECT_EQ(Stored(store(), "acc-a", "patients", "p-1")->origin, "inst-1");
  EXPECT_EQ(ClockOf(store(), "acc-a"), noon + 2);
  EXPECT_EQ(ClockOf(store(), "acc-b"), 0) << "another account's clock";
  // A second batch in the same millisecond starts above the clock; an identical copy keeps
  // its stamp, and a stored row's place in its list gives its stamp.
  Sync(store(), "acc-a", "inst-2",
      Batch().Push("patients", {Patient("p-0", At(1)), Patient("p-1", At(2))}));
  EXPECT_EQ(Stored(store(), "acc-a", "patients", "p-0")->stamp, noon);
  // The clock stood at noon+2, so this batch starts at noon+3. That belongs to p-0 at place 0,
  // which is identical and keeps its old stamp; p-1 at place 1 takes noon+4, and noon+3 stays
  // unused.
  EXPECT_EQ(Stored(store(), "acc-a", "patients", "p-1")->stamp, noon + 4);
  // The origin follows the last installation whose copy was stored, which decides who no longer
  // gets the row in a pull.
  EXPECT_EQ(Stored(store(), "acc-a", "patients", "p-1")->origin, "inst-2");
  EXPECT_EQ(ClockOf(store(), "acc-a"), noon + 4);
  // A quiet pull ends at the service's time and raises the clock to it.
  auto quiet = PullAnswer(Sync(store(), "acc-a", "inst-1", Batch().Pull("patients", At(0)),
                              kNoon + std::chrono::seconds(5)),
                          "patients");
  EXPECT_EQ(quiet.server_time, At(5));
  // The clock must rise even though no row was stored: the cursor just handed out is noon+5000,
  // and a later row stamped at or below it would be missed.
  EXPECT_EQ(ClockOf(store(), "acc-a"), noon + 5000);
}

TEST_P(StoreSuite, AServiceClockSteppedBackNeverStampsBelowACursorHandedOut) {
  const TimePoint later = kNoon + std::chrono::minutes(10);
  // The reader gets a cursor of 12:10 from an empty page. The push that follows runs at 11:10 by
  // the service's clock; stamped with that time, the row would lie below the cursor and the reader
  // would never get it. The account's clock, raised by this pull, keeps the stamp above it.
  auto page = PullAnswer(Sync(store(), "acc-a", "inst-2", Batch().Pull("patients"), later),
                         "patients");
  ASSERT_TRUE(page.rows.empty());
  ASSERT_EQ(page.server_time, At(600));
  // The service's clock steps back an hour; the next row still lands after that cursor.
  Sync(store(), "acc-a", "inst-1", Batch().Push("patients", {Patient("p-1", At(1))}),
      later - std::chrono::hours(1));
  auto next = PullAnswer(Sync(store(), "acc-a", "inst-2", Batch().Pull("patients", page.server_time),
                             later - std::chrono::hours(1)),
                         "patients");
  EXPECT_EQ(RowIds(next), std::vector<std::string>{"p-1"});
  // The new cursor has to pass the old one too, although the service's time is now an hour behind
  // it.
  EXPECT_GT(next.server_time, page.server_time);
}

TEST_P(StoreSuite, PullsPageWithoutEchoAndEachCursorContinuesExactly) {
  // Batches of 200, 200 and 50 rows make 450, numbered p-000 to p-449, with the batches one second
  // apart. The installation that pushes also pulls in the same batch and must get none of its rows
  // back.
  for (int batch = 0; batch < 3; ++batch) {
    std::vector<Json> rows;
    for (int i = 0; i < (batch < 2 ? 200 : 50); ++i) {
      rows.push_back(Patient(fmt::format("p-{:03}", batch * 200 + i), At(batch)));
    }
    auto answer = Sync(store(), "acc-a", "inst-1", Batch().Push("patients", rows).Pull("patients"),
                      kNoon + std::chrono::seconds(batch));
    EXPECT_EQ(PushAnswer(answer, "patients").accepted.size(), rows.size());
    EXPECT_TRUE(PullAnswer(answer, "patients").rows.empty()) << "no echo of its own rows";
  }
  std::string since = "1970-01-01T00:00:00.000Z";
  std::vector<std::string> seen;
  std::vector<std::size_t> sizes;
  // One round more than there are full or partial pages: the fourth must be empty, which shows
  // that the last cursor covers the last row.
  for (int round = 0; round < 4; ++round) {
    auto page = PullAnswer(Sync(store(), "acc-a", "inst-2", Batch().Pull("patients", since),
                               kNoon + std::chrono::seconds(10)),
                           "patients");
    sizes.push_back(page.rows.size());
    for (auto& id : RowIds(page)) seen.push_back(id);
    // Cursors are texts in one fixed format, so comparing them as texts orders them by time.
    EXPECT_GE(page.server_time, since);
    since = page.server_time;
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{200, 200, 50, 0}));
  ASSERT_EQ(seen.size(), 450u);
  // Checks for gaps, repeats and order at once: with 450 ids seen, position i must hold the id
  // numbered i.
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], fmt::format("p-{:03}", i));
  // A smaller limit pages the same way; a limit above 200 is held to 200.
  auto small = PullAnswer(
      Sync(store(), "acc-a", "inst-2", Batch().Pull("patients", "1970-01-01T00:00:00.000Z", 7)),
      "patients");
  EXPECT_EQ(small.rows.size(), 7u);
  auto big = PullAnswer(
      Sync(store(), "acc-a", "inst-2", Batch().Pull("patients", "1970-01-01T00:00:00.000Z", 1000)),
      "patients");
  EXPECT_EQ(big.rows.size(), 200u);
}

TEST_P(StoreSuite, EveryKindIsAnsweredAndAccountsKeepTheirRowsApart) {
  Batch all;
  for (const auto& kind : wire::kKinds) all.Pull(kind.push_key);
  auto answer = Sync(store(), "acc-a", "inst-1", all);
  for (const auto& kind : wire::kKinds) {
    // A kind that was asked for gets an answer even with no rows, whereas a kind with nothing
    // pushed has no push answer at all. The two must not be confused.
    EXPECT_TRUE(answer.pull[wire::IndexOf(kind)].has_value()) << kind.push_key;
    EXPECT_FALSE(answer.push[wire::IndexOf(kind)].has_value()) << kind.push_key;
  }
  // Both accounts push the same installation id, record id and time; only the notes differ, so a
  // mix-up would show in the text.
  Sync(store(), "acc-a", "inst-1", Batch().Push("patients", {Patient("p-1", At(1), "of A")}));
  Sync(store(), "acc-b", "inst-1", Batch().Push("patients", {Patient("p-1", At(1), "of B")}));
  EXPECT_EQ(Everything(store(), "acc-a", "patients"),
            std::vector<Json>{Patient("p-1", At(1), "of A")});
  EXPECT_EQ(Everything(store(), "acc-b", "patients"),
            std::vector<Json>{Patient("p-1", At(1), "of B")});
}

TEST_P(StoreSuite, AFailureInsideTheBatchStoresNothingOfIt) {
  auto deletion = [](std::string uuid) {
    return Json{{"id", "uploads:" + uuid}, {"entityType", "uploads"}, {"entityId", uuid},
                {"deletedAt", At(1)}, {"createdAt", At(1)}};
  };
  Batch batch;
  batch.Push("syncDeletions", {deletion("u-1"), deletion("u-2")})
      .Push("patients", {Patient("p-1", At(1))})
      .Pull("patients");
  std::vector<std::string> called;
  // The hook is called for each pushed kind and can fail the whole batch. It lets syncDeletions
  // through and fails on patients, so there is already work from the same batch to undo.
  BatchHooks failing{[&](AccountTx&, const wire::Kind& kind, std::vector<StoredRow>&) -> Status {
    called.emplace_back(kind.push_key);
    if (kind.push_key == "patients") return Failf("disk full");
    return Ok();
  }};
  auto failed = RunBatch(store(), "acc-a", "inst-1", batch.request, kNoon, failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "disk full");
  // The order matters: had patients come first, the test would not show that a kind already
  // handled is undone.
  EXPECT_EQ(called, (std::vector<std::string>{"syncDeletions", "patients"}));
  EXPECT_FALSE(Stored(store(), "acc-a", "syncDeletions", "uploads:u-1").has_value());
  EXPECT_FALSE(Stored(store(), "acc-a", "patients", "p-1").has_value());
  // The clock belongs to the same transaction, so it returns to 0 with the rows.
  EXPECT_EQ(ClockOf(store(), "acc-a"), 0);
  // The station sends it all again: stored; and again: accepted, nothing restamped.
  for (int resend = 0; resend < 2; ++resend) {
    auto answer = Sync(store(), "acc-a", "inst-1", batch, kNoon + std::chrono::seconds(resend));
    EXPECT_EQ(PushAnswer(answer, "syncDeletions").accepted,
              (std::vector<std::string>{"uploads:u-1", "uploads:u-2"}));
    EXPECT_EQ(PushAnswer(answer, "patients").accepted, std::vector<std::string>{"p-1"});
    // The second round runs one second later but still finds the stamp of the first: an identical
    // copy is not stamped again, so other installations need not pull it once more.
    EXPECT_EQ(Stored(store(), "acc-a", "patients", "p-1")->stamp, Millis(kNoon));
  }
}

// The record's id joins entity type and id, as in uploads:u-1. The type is the entity type, such
// as practitioner_drug_favorites, not the push key practitionerDrugFavorites. deletedAt is when
// the row was removed and createdAt when the record was made; they can differ.
Json Deletion(std::string_view type, std::string_view id, std::string deleted_at,
              std::string created_at) {
  return Json{{"id", fmt::format("{}:{}", type, id)},
              {"entityType", type},
              {"entityId", id},
              {"deletedAt", std::move(deleted_at)},
              {"createdAt", std::move(created_at)}};
}
Json Upload(std::string id, std::string updated_at) {
  return Json{{"id", id},
              {"filename", id + ".png"},
              {"createdAt", At(0)},
              {"updatedAt", std::move(updated_at)}};
}
// A favourite has no updatedAt, so createdAt is what tells whether it was made before or after a
// removal.
Json Favorite(std::string id, std::string created_at) {
  return Json{{"id", std::move(id)},
              {"practitionerId", "dr-1"},
              {"drugId", "drug-1"},
              {"createdAt", std::move(created_at)}};
}

// A removal and a row of the same id meet by one rule, whichever comes first and whether
// they come in one batch or two: a random id never comes back, a row whose id is made from
// its content and was made after the removal is a new row, and an older removal takes
// nothing with it. What is dropped is still accepted.
TEST_P(StoreSuite, ARemovalAndARowOfItsIdMeetByOneRule) {
  // Sync passes no hooks, so this test calls RunBatch itself to have deletions settled inside the
  // batch's transaction.
  const BatchHooks hooks{SettleDeletions};
  struct Step {
    std::string key;
    Json record;
  };
  struct Case {
    std::string name;
    std::vector<Step> batches;  // one batch each, from alternating installations
    bool one_batch;             // all steps in one batch instead
    std::string kind, id;       // the row's kind and id
    bool row_stored, record_stored;
  };
  // An upload made at 3 after a removal at 2 is still dropped, while a favourite with those same
  // times stays and its deletion record goes. For f-4 the record is made at 4 but the removal
  // happened at 2, before the favourite at 3: deletedAt is what counts, so the row stays. A
  // patient keeps both row and record. The cases share one account and so need ids of their own.
  const std::vector<Case> cases = {
      {"an upload, then its removal",
       {{"uploads", Upload("u-1", At(1))},
        {"syncDeletions", Deletion("uploads", "u-1", At(2), At(2))}},
       false,
       "uploads",
       "u-1",
       false,
       true},
      {"an upload marked synced after its removal elsewhere",
       {{"syncDeletions", Deletion("uploads", "u-2", At(2), At(2))},
        {"uploads", Upload("u-2", At(3))}},
       false,
       "uploads",
       "u-2",
       false,
       true},
      {"an upload and its removal in one batch",
       {{"uploads", Upload("u-3", At(1))},
        {"syncDeletions", Deletion("uploads", "u-3", At(2), At(2))}},
       true,
       "uploads",
       "u-3",
       false,
       true},
      {"a favourite set again after its removal",
       {{"syncDeletions", Deletion("practitioner_drug_favorites", "f-1", At(2), At(2))},
        {"practitionerDrugFavorites", Favorite("f-1", At(3))}},
       false,
       "practitionerDrugFavorites",
       "f-1",
       true,
       false},
      {"a favourite set again, in the batch of its removal",
       {{"syncDeletions", Deletion("practitioner_drug_favorites", "f-2", At(2), At(2))},
        {"practitionerDrugFavorites", Favorite("f-2", At(3))}},
       true,
       "practitionerDrugFavorites",
       "f-2",
       true,
       false},
      {"a favourite from before its removal, pushed late",
       {{"syncDeletions", Deletion("practitioner_drug_favorites", "f-3", At(2), At(2))},
        {"practitionerDrugFavorites", Favorite("f-3", At(1))}},
       false,
       "practitionerDrugFavorites",
       "f-3",
       false,
       true},
      {"a removal older than the favourite it names",
       {{"practitionerDrugFavorites", Favorite("f-4", At(3))},
        {"syncDeletions", Deletion("practitioner_drug_favorites", "f-4", At(2), At(4))}},
       false,
       "practitionerDrugFavorites",
       "f-4",
       true,
       false},
      {"a removal of a row of a kind that deletes softly",
       {{"patients", Patient("p-1", At(1))},
        {"syncDeletions", Deletion("patients", "p-1", At(2), At(2))}},
       false,
       "patients",
       "p-1",
       true,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.kind == "uploads") {
      // An upload needs a blob beforehand, so that its removal has something to take with it.
      ASSERT_TRUE(store().PutBlob("acc-a", c.id, "c2VhbGVk", At(0)));
    }
    if (c.one_batch) {
      Batch batch;
      // This works because the steps of a case have different keys; two steps of one kind would
      // overwrite each other in the batch.
      for (const auto& step : c.batches) batch.Push(step.key, {step.record});
      auto answer = RunBatch(store(), "acc-a", "inst-1", batch.request, kNoon, hooks);
      ASSERT_TRUE(answer) << answer.error().message;
      for (const auto& step : c.batches) {
        EXPECT_EQ(PushAnswer(*answer, step.key).accepted.size(), 1u) << step.key;
      }
    } else {
      int n = 0;
      for (const auto& step : c.batches) {
        // The first step comes from inst-1 at noon and the second from inst-2 one second later, so
        // the rule is tried across installations.
        auto answer = RunBatch(store(), "acc-a", n % 2 ? "inst-2" : "inst-1",
                               Batch().Push(step.key, {step.record}).request,
                               kNoon + std::chrono::seconds(n), hooks);
        ++n;
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_EQ(PushAnswer(*answer, step.key).accepted.size(), 1u) << step.key;
      }
    }
    const std::string type(KindOf(c.kind).entity_type);
    EXPECT_EQ(Stored(store(), "acc-a", c.kind, c.id).has_value(), c.row_stored);
    // Rebuilds the deletion record's id from the kind's entity type, for example
    // practitioner_drug_favorites:f-1.
    EXPECT_EQ(Stored(store(), "acc-a", "syncDeletions", type + ":" + c.id).has_value(),
              c.record_stored);
    if (c.kind == "uploads") {
      // The blob shares the fate of its row; no separate step removes it.
      EXPECT_EQ(store().GetBlob("acc-a", c.id)->has_value(), c.row_stored) << "the blob";
    }
  }
  // A blob sent after its upload's removal is not kept; another account's is its own.
  for (const std::string account : {"acc-a", "acc-b"}) {
    ASSERT_TRUE(store().PutBlob(account, "u-1", "c2VhbGVk", At(5)));
    // acc-a still holds the deletion record of u-1 from the first case, so its blob goes. acc-b
    // never had one, so the same call leaves its blob alone.
    ASSERT_TRUE(store().WithAccount(
        account, [](AccountTx& tx) { return DropBlobOfRemovedUpload(tx, "u-1"); }));
  }
  EXPECT_FALSE(store().GetBlob("acc-a", "u-1")->has_value());
  EXPECT_TRUE(store().GetBlob("acc-b", "u-1")->has_value());
}

// Deletion records come back to the installation that stored them; its other rows do not.
TEST_P(StoreSuite, DeletionRecordsEchoToTheirOwnInstallation) {
  auto answer = Sync(store(), "acc-a", "inst-1",
                     Batch()
                         .Push("syncDeletions", {Deletion("uploads", "u-1", At(1), At(1))})
                         .Push("patients", {Patient("p-1", At(1))})
                         .Pull("syncDeletions")
                         .Pull("patients"));
  // Both kinds were pushed and pulled by inst-1 in one batch, so the difference comes from the
  // kind alone.
  EXPECT_EQ(RowIds(PullAnswer(answer, "syncDeletions")), std::vector<std::string>{"uploads:u-1"});
  EXPECT_TRUE(PullAnswer(answer, "patients").rows.empty());
}

// Two stations write while a third pulls on: every row committed after a cursor handed out
// comes in a later pull, with the service's clock jittering back and forth.
TEST_P(StoreSuite, ARowCommittedAfterACursorAlwaysComesInALaterPull) {
  // Two writers with 60 batches of 4 rows each make 480 rows, each pushed once, so a row seen
  // twice was delivered twice.
  constexpr int kBatches = 60, kRows = 4;
  std::atomic<bool> writing{true};
  std::mt19937 seed(42);
  // All three threads draw from one generator, which is not safe to use without a lock.
  std::mutex rng_mu;
  auto jittered = [&] {
    std::lock_guard lock(rng_mu);
    // Up to 30 ms either way, so a later batch often carries an earlier time than one already
    // committed.
    return kNoon + std::chrono::milliseconds(std::uniform_int_distribution<int>(-30, 30)(seed));
  };
  auto writer = [&](std::string installation) {
    for (int b = 0; b < kBatches; ++b) {
      std::vector<Json> rows;
      for (int r = 0; r < kRows; ++r) {
        rows.push_back(Patient(fmt::format("{}-{}-{}", installation, b, r), At(1)));
      }
      auto answer = RunBatch(store(), "acc-a", installation,
                             Batch().Push("patients", rows).request, jittered());
      EXPECT_TRUE(answer) << answer.error().message;
    }
  };
  std::set<std::string> seen;
  int duplicates = 0;
  std::string since = "1970-01-01T00:00:00.000Z";
  auto pull_once = [&] {
    // A page of 3 is smaller than a batch of 4, so cursors also fall inside a batch and the rest
    // of it has to come in the next pull.
    auto answer = RunBatch(store(), "acc-a", "inst-reader", Batch().Pull("patients", since, 3).request,
                           jittered());
    ASSERT_TRUE(answer) << answer.error().message;
    const auto& page = *answer->pull[wire::IndexOf(KindOf("patients"))];
    // insert reports false for an id already in the set, which adds one to duplicates.
    for (const auto& row : page.rows) duplicates += !seen.insert(row.value("id", "")).second;
    since = page.server_time;
  };
  std::thread reader([&] {
    while (writing.load()) pull_once();
  });
  std::thread a(writer, "inst-a"), b(writer, "inst-b");
  a.join();
  b.join();
  // Cleared only after both writers have finished, so the reader keeps pulling for as long as rows
  // are being committed.
  writing = false;
  // seen, since and duplicates have no lock. Only the reader thread uses them until this join, and
  // only this thread afterwards.
  reader.join();
  // Drains what is left after the last cursor.
  for (int i = 0; i < 2 * kBatches * kRows && seen.size() < 2u * kBatches * kRows; ++i) {
    // If each pull brings at least one row, 480 pulls are enough; the bound ends the loop when a
    // row was lost, and the count below then fails.
    pull_once();
  }
  EXPECT_EQ(seen.size(), 2u * kBatches * kRows);
  EXPECT_EQ(duplicates, 0);
}

}  // namespace
}  // namespace norvessa::cloud
