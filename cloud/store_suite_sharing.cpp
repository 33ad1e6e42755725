// Of the store suite: what a second service on the same backing store and a station that
// pushes a document again rely on, and the rows of a kind read and written together.

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "cloud/batch.h"
#include "cloud/store_suite.h"

namespace norvessa::cloud {
namespace {

namespace wire = sync::wire;

// Writers of one account, half of them through a second store opened on the same backing
// store (as a second service would open it), each read the clock and write it back one
// higher: with the account's lock held for the whole transaction no increment is lost.
TEST_P(StoreSuite, WritersOfOneAccountThroughTwoStoresRunOneAfterAnother) {
  auto second = GetParam().open(folder_);
  ASSERT_TRUE(second) << second.error().message;
  constexpr int kThreads = 4, kRounds = 15;
  std::atomic<int> failures{0};
  {
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      Store* through = t % 2 == 0 ? &store() : second->get();
      writers.emplace_back([through, &failures] {
        for (int i = 0; i < kRounds; ++i) {
          Status st = through->WithAccount("acc-a", [](AccountTx& tx) -> Status {
            NV_ASSIGN_OR_RETURN(std::int64_t clock, tx.StampClock());
            std::this_thread::yield();
            return tx.SetStampClock(clock + 1);
          });
          if (!st) ++failures;
        }
      });
    }
  }
  EXPECT_EQ(failures.load(), 0);
  ASSERT_TRUE(store().WithAccount("acc-a", [](AccountTx& tx) -> Status {
    NV_ASSIGN_OR_RETURN(std::int64_t clock, tx.StampClock());
    EXPECT_EQ(clock, kThreads * kRounds);
    return Ok();
  }));
}

// The identical-document rule compares texts: the store gives back exactly what it was
// given, keys in the order the station wrote them, escapes and numbers as written.
TEST_P(StoreSuite, ADocumentPushedAgainByteForByteIsIdentical) {
  const std::string text =
      R"({"updatedAt":"2026-03-01T12:00:10.000Z","zeta":1,"id":"p-1",)"
      R"("notes":"\u00e9t\u00e9 \u0628","weight":70.50,"alpha":{"b":2,"a":1},)"
      R"("createdAt":"2026-03-01T12:00:00.000Z","firstName":"Amina"})";
  const wire::Kind& patients = *wire::KindOfPushKey("patients");
  wire::BatchSyncRequest push;
  push.push[wire::IndexOf(patients)] = std::vector<Json>{Json::parse(text)};
  const TimePoint now{std::chrono::milliseconds(1'772'366'500'000)};
  for (std::string installation : {"inst-1", "inst-2"}) {
    auto answer = RunBatch(store(), "acc-a", installation, push, now);
    ASSERT_TRUE(answer) << answer.error().message;
    const auto& kind = answer->push[wire::IndexOf(patients)];
    ASSERT_TRUE(kind.has_value());
    EXPECT_EQ(kind->accepted, std::vector<std::string>{"p-1"}) << installation;
    EXPECT_TRUE(kind->rejected.empty()) << installation;
  }
  std::string stored;
  ASSERT_TRUE(store().WithAccount("acc-a", [&](AccountTx& tx) -> Status {
    NV_ASSIGN_OR_RETURN(auto row, tx.FindRow("patients", "p-1"));
    if (row) stored = row->document;
    // The first copy stays: the second was identical, not newer.
    EXPECT_TRUE(row && row->origin == "inst-1");
    return Ok();
  }));
  EXPECT_EQ(stored, Json::parse(text).dump());
}

// Ids and documents are the stations' texts: whatever they hold reads back as it was
// written, and only the asked ids of the asked kind and account come back.
TEST_P(StoreSuite, RowsOfAKindAreReadAndWrittenTogether) {
  const std::vector<std::string> ids = {"plain", "with \"quote\"", "back\\slash", "a,b",
                                        "{braces}", "NULL", "  spaced ", "\u00e9t\u00e9"};
  std::vector<StoredRow> rows;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    rows.push_back(StoredRow{"patients", ids[i], "2026-03-01T12:00:00.000Z",
                             1000 + static_cast<std::int64_t>(i), "inst-1",
                             "{\"id\":" + Json(ids[i]).dump() + ",\"n\":\"\\\\ \\\" {}\"}"});
  }
  ASSERT_TRUE(store().WithAccount("acc-a", [&](AccountTx& tx) -> Status {
    NV_RETURN_IF_ERROR(tx.PutRows(rows));
    // A second write replaces what it names and leaves the rest.
    StoredRow later = rows[1];
    later.stamp = 2000;
    later.document = "{}";
    NV_RETURN_IF_ERROR(tx.PutRows(std::span<const StoredRow>(&later, 1)));
    return tx.PutRows({});
  }));
  ASSERT_TRUE(store().WithAccount("acc-b", [&](AccountTx& tx) {
    return tx.PutRow(StoredRow{"patients", "plain", "2026-03-01T12:00:00.000Z", 1, "inst-9", "{}"});
  }));
  ASSERT_TRUE(store().WithAccount("acc-a", [&](AccountTx& tx) -> Status {
    std::vector<std::string> asked = ids;
    asked.push_back("absent");
    NV_ASSIGN_OR_RETURN(auto found, tx.FindRows("patients", asked));
    std::map<std::string, StoredRow> by_id;
    for (auto& r : found) by_id[r.id] = r;
    EXPECT_EQ(by_id.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      EXPECT_TRUE(by_id.contains(ids[i])) << ids[i];
      const StoredRow& r = by_id[ids[i]];
      EXPECT_EQ(r.document, i == 1 ? "{}" : rows[i].document) << ids[i];
      EXPECT_EQ(r.stamp, i == 1 ? 2000 : rows[i].stamp) << ids[i];
      EXPECT_EQ(r.origin, "inst-1") << ids[i];
    }
    NV_ASSIGN_OR_RETURN(auto other_kind, tx.FindRows("invoices", ids));
    EXPECT_TRUE(other_kind.empty());
    NV_ASSIGN_OR_RETURN(auto none, tx.FindRows("patients", {}));
    EXPECT_TRUE(none.empty());
    return Ok();
  }));
}

// Releases belong to no account: a digest is published once, and a platform's list holds
// only its own.
TEST_P(StoreSuite, AReleaseIsKeptOncePerDigestAndListedByItsTarget) {
  auto release = [](std::string sha256, std::string version, std::string arch) {
    return Release{std::move(version), "linux",      std::move(arch),
                   std::move(sha256),  5'000'000'000, "c2lnbmF0dXJl",
                   "Notes \u00e9",       "2026-03-01", true,
                   "2026-03-01T12:00:00.000Z"};
  };
  ASSERT_TRUE(store().PutRelease(release(std::string(64, 'a'), "1.0.18", "x86_64")));
  ASSERT_TRUE(store().PutRelease(release(std::string(64, 'b'), "1.0.19", "x86_64")));
  ASSERT_TRUE(store().PutRelease(release(std::string(64, 'c'), "1.0.19", "arm64")));
  EXPECT_FALSE(store().PutRelease(release(std::string(64, 'a'), "1.0.20", "x86_64")));

  auto listed = store().ListReleases("linux", "x86_64");
  ASSERT_TRUE(listed) << listed.error().message;
  std::vector<std::string> versions;
  for (const auto& r : *listed) versions.push_back(r.version);
  std::sort(versions.begin(), versions.end());
  EXPECT_EQ(versions, (std::vector<std::string>{"1.0.18", "1.0.19"}));
  EXPECT_TRUE(store().ListReleases("windows", "x86_64")->empty());

  auto found = store().FindRelease(std::string(64, 'c'));
  ASSERT_TRUE(found && found->has_value());
  const Release& r = **found;
  EXPECT_EQ(r.version, "1.0.19");
  EXPECT_EQ(r.arch, "arm64");
  EXPECT_EQ(r.size, 5'000'000'000);
  EXPECT_EQ(r.signature, "c2lnbmF0dXJl");
  EXPECT_EQ(r.notes, "Notes \u00e9");
  EXPECT_TRUE(r.mandatory);
  EXPECT_EQ(r.published_at, "2026-03-01T12:00:00.000Z");
  EXPECT_FALSE(store().FindRelease(std::string(64, 'd'))->has_value());
}

}  // namespace
}  // namespace norvessa::cloud
