// Of the store suite: what a second service on the same backing store and a station that
// pushes a document again rely on.

#include <atomic>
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

}  // namespace
}  // namespace norvessa::cloud
