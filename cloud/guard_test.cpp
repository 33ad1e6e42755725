/*
 * Tests the parts of the guard that need no store: the refusal of malformed requests, the sorting
 * of paths into route groups, version parsing and comparison, and the failure lockout. Head builds
 * requests in the shape the listener delivers, and the tables name the failing case in the
 * message. The limiter tests move a FakeClock by hand, so the borders of the window and the
 * lockout are hit to the second.
 */
#include "cloud/guard.h"

#include <gtest/gtest.h>

#include <set>

#include "modules/sync/wire/kinds.h"

namespace norvessa::cloud {
namespace {

// The target stays as sent, the path is decoded and the query keeps its escapes. MalformedRequest
// therefore has to decode names in the query itself: only then does `account%49d` show up as a
// second accountId.
http::HttpRequest Head(std::string target, http::Headers headers = {}) {
  http::HttpRequest r;
  r.method = "POST";
  r.target = target;
  auto q = target.find('?');
  r.path = target.substr(0, q);
  // What the listener does: the path arrives decoded.
  std::string decoded;
  for (std::size_t i = 0; i < r.path.size(); ++i) {
    // A percent sign with fewer than two characters after it is copied as it is. The character
    // after the sign must be a hex digit, or std::stoi throws.
    if (r.path[i] == '%' && i + 2 < r.path.size()) {
      decoded += static_cast<char>(std::stoi(r.path.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += r.path[i];
    }
  }
  r.path = decoded;
  if (q != std::string::npos) r.query = target.substr(q + 1);
  r.headers = std::move(headers);
  return r;
}

TEST(MalformedRequestTest, RefusedBeforeAnyCheck) {
  struct Case {
    std::string name;
    http::HttpRequest head;
    std::string refusal;  // empty: passes
  };
  // The NUL cases give an explicit length, because a string built from the bare literal would end
  // at the NUL and the case would test nothing. `a..b` passes since only a whole segment of two
  // dots is refused.
  const std::vector<Case> cases = {
      {"plain", Head("/v1/clinics/sync/batch?accountId=a"), ""},
      {"carriage return in a value",
       Head("/v1/clinics/sync/batch?accountId=a", {{"X-Api-Key", "k\rX-Evil: 1"}}),
       "malformed header: CR, LF or NUL in a header"},
      {"line feed in a value", Head("/v1/x", {{"X-App-Version", "1\n"}}),
       "malformed header: CR, LF or NUL in a header"},
      {"NUL in a value", Head("/v1/x", {{"X-Api-Key", std::string("k\0k", 3)}}),
       "malformed header: CR, LF or NUL in a header"},
      {"NUL in a name", Head("/v1/x", {{std::string("X-A\0", 4), "v"}}),
       "malformed header: CR, LF or NUL in a header"},
      {"two account ids", Head("/v1/clinics/sync/batch?accountId=a&accountId=b"),
       "accountId given more than once"},
      {"two account ids, one escaped", Head("/v1/x?accountId=a&account%49d=b"),
       "accountId given more than once"},
      {"an account id with a line break", Head("/v1/x?accountId=a%0Ab"), "malformed accountId"},
      {"other names twice", Head("/v1/x?accountId=a&x=1&x=2"), ""},
      {"dot-dot segment", Head("/v1/clinics/sync/../logs/submit"),
       "path must not contain .. segments"},
      {"escaped dot-dot segment", Head("/v1/clinics/sync/%2e%2E/x"),
       "path must not contain .. segments"},
      {"dot-dot through an escaped slash", Head("/v1/clinics/sync/a%2F..%2Fb"),
       "path must not contain .. segments"},
      {"dots inside a segment", Head("/v1/clinics/sync/uploads/a..b/blob"), ""},
      {"a line feed in the path", Head("/v1/clinics/sync/a%0Ab"), "malformed request path"},
      {"absolute target", Head("https://host/v1/x"), "malformed request target"},
  };
  for (const auto& c : cases) {
    auto got = MalformedRequest(c.head);
    EXPECT_EQ(got.value_or(""), c.refusal) << c.name;
  }
}

TEST(RouteGroupTest, PathsFallInTheirGroup) {
  // A prefix must end at a segment border, so `/v1/clinics/syncx` is not a sync path.
  // `/v1/clinics/sync/restore` stays with sync, while `/v1/clinics/sync/restore/status` below it
  // is a restore read.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/v1/clinics/sync/batch", "sync"},
      {"/v1/clinics/sync", "sync"},
      {"/v1/clinics/syncx", ""},
      {"/v1/clinics/sync/patients/restore", "restore"},
      {"/v1/clinics/sync/invoice-line-items/restore", "restore"},
      {"/v1/clinics/sync/restore/status", "restore"},
      {"/v1/clinics/sync/restore", "sync"},
      {"/v1/clinics/sync/uploads/0190d1e2-7a4b-7c3d-8e9f-0a1b2c3d4e5f/blob", "blobs"},
      {"/v1/clinics/updates/latest", "updates"},
      {"/v1/updates/check", ""},
      {"/v1/updates/packages/abc", "packages"},
      {"/v1/clinics/support/messages", "support"},
      {"/v1/clinics/logs/submit", "logs"},
      {"/v1/support/attachments/0190d1e2-7a4b-7c3d-8e9f-0a1b2c3d4e5f", "attachments"},
      {"/v1/staff/support/conversations", "staff"},
      {"/v1/staffing", ""},
      {"/health", ""},
  };
  for (const auto& [path, group] : cases) {
    const RouteGroup* g = GroupOf(path);
    EXPECT_EQ(g == nullptr ? "" : std::string(g->name), group) << path;
  }
  // Only the sync paths (the restore reads and blobs among them) turn an old station away.
  for (const auto& g : RouteGroups()) {
    EXPECT_EQ(g.version_gate, g.prefix == "/v1/clinics/sync") << g.name;
  }
}

// Ties the table of kinds to the route registry: a restore path that GroupOf places elsewhere
// would get another group's guard and body limit.
TEST(RouteGroupTest, EveryKindsRestoreReadIsARestorePath) {
  using sync::wire::kKinds;
  std::set<std::string_view> push_keys;
  int place = 0, restored = 0, append_only = 0;
  for (const auto& k : kKinds) {
    // Places count from 1 in table order without gaps, so a kind inserted in the middle means
    // renumbering those after it.
    EXPECT_EQ(k.place, ++place) << k.entity_type;
    EXPECT_TRUE(push_keys.insert(k.push_key).second) << k.push_key;
    EXPECT_TRUE(k.pulled && !k.answer_key.empty()) << k.entity_type;
    // A kind whose rows never change has no update time to decide by.
    if (k.append_only) {
      ++append_only;
      EXPECT_EQ(k.time_key, "createdAt") << k.entity_type;
    }
    if (k.restore_path.empty()) {
      EXPECT_TRUE(k.restore_answer_key.empty()) << k.entity_type;
      continue;
    }
    ++restored;
    const RouteGroup* g = GroupOf(k.restore_path);
    EXPECT_EQ(g == nullptr ? "" : g->name, "restore") << k.restore_path;
  }
  // Fixed totals: a change in how many kinds are restored or append-only fails here until the
  // number is updated.
  EXPECT_EQ(restored, 35);
  EXPECT_EQ(append_only, 5);
  // Push keys and entity types are separate names: the kind pushed as `invoices` has the entity
  // type `payments`, which is itself no push key.
  EXPECT_EQ(sync::wire::KindOfPushKey("invoices")->entity_type, "payments");
  EXPECT_EQ(sync::wire::KindOfPushKey("payments"), nullptr);
  EXPECT_EQ(GroupOf("/v1/clinics/sync/batch")->name, "sync");
}

TEST(AppVersionTest, ReadAndCompared) {
  struct Case {
    std::string text;
    std::optional<std::vector<std::uint32_t>> parsed;
  };
  // A suffix after a dash is dropped, but an empty part, five numbers or a number above
  // 4294967295, the largest std::uint32_t, makes the whole text no version.
  const std::vector<Case> cases = {
      {"1.0.17", std::vector<std::uint32_t>{1, 0, 17}},
      {"v2.1", std::vector<std::uint32_t>{2, 1}},
      {"1.3.0-beta.2", std::vector<std::uint32_t>{1, 3, 0}},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"1..2", std::nullopt},
      {"1.-2", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"99999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseAppVersion(c.text), c.parsed) << c.text;

  // Numbers compare by value and not as text, so 1.10 is above 1.9. Against 1.0.1, `1.0` counts as
  // 1.0.0 and is below.
  const std::vector<std::tuple<std::string, std::string, bool>> below = {
      {"1.0.16", "1.0.17", true}, {"1.0.17", "1.0.17", false}, {"1.0.17", "1.0", false},
      {"1.0", "1.0.1", true},     {"1.10", "1.9", false},      {"0.9.99", "1", true},
  };
  for (const auto& [v, min, expected] : below) {
    EXPECT_EQ(VersionBelow(*ParseAppVersion(v), *ParseAppVersion(min)), expected)
        << v << " < " << min;
  }
}

TEST(FailureLimiterTest, TenFailuresInAMinuteLockThePairForFiveMinutes) {
  // Starting 1000 hours in keeps the time well past the zero TimePoint that locked_until begins
  // with.
  auto clock = std::make_shared<FakeClock>(TimePoint{} + std::chrono::hours(1000));
  FailureLimiter limiter(clock);
  for (int i = 0; i < 9; ++i) limiter.Failed("acc-1", "10.0.0.1");
  EXPECT_FALSE(limiter.Locked("acc-1", "10.0.0.1"));
  limiter.Failed("acc-1", "10.0.0.1");
  EXPECT_TRUE(limiter.Locked("acc-1", "10.0.0.1"));
  // Another clinic behind the same address, and the same account elsewhere, go on.
  EXPECT_FALSE(limiter.Locked("acc-2", "10.0.0.1"));
  EXPECT_FALSE(limiter.Locked("acc-1", "10.0.0.2"));

  // The lockout's end is exclusive: locked at 299 seconds, free at 299 + 1 = 300.
  clock->Advance(std::chrono::seconds(299));
  EXPECT_TRUE(limiter.Locked("acc-1", "10.0.0.1"));
  clock->Advance(std::chrono::seconds(1));
  EXPECT_FALSE(limiter.Locked("acc-1", "10.0.0.1"));
  // The count starts again after a lockout.
  limiter.Failed("acc-1", "10.0.0.1");
  EXPECT_FALSE(limiter.Locked("acc-1", "10.0.0.1"));
}

TEST(FailureLimiterTest, FailuresOlderThanTheWindowDoNotCount) {
  auto clock = std::make_shared<FakeClock>(TimePoint{} + std::chrono::hours(1000));
  FailureLimiter limiter(clock);
  for (int i = 0; i < 9; ++i) limiter.Failed("acc-1", "10.0.0.1");
  // A failure exactly 60 seconds old is already outside the window, so the tenth call counts as
  // the first of a new run.
  clock->Advance(std::chrono::seconds(60));
  limiter.Failed("acc-1", "10.0.0.1");
  EXPECT_FALSE(limiter.Locked("acc-1", "10.0.0.1"));
}

TEST(FailureLimiterTest, ManyPairsArePrunedWithoutLosingALockout) {
  auto clock = std::make_shared<FakeClock>(TimePoint{} + std::chrono::hours(1000));
  FailureLimiter::Options options;
  options.max_pairs = 4;
  FailureLimiter limiter(clock, options);
  for (int i = 0; i < 10; ++i) limiter.Failed("locked", "10.0.0.1");
  // After 61 seconds the ten failures have left the window, but the lockout has 239 seconds to
  // run. The 20 new pairs exceed max_pairs = 4, so pruning has to look at locked_until too; going
  // by the failures' age alone would free the pair early.
  clock->Advance(std::chrono::seconds(61));
  for (int i = 0; i < 20; ++i) limiter.Failed("acc-" + std::to_string(i), "10.0.0.9");
  EXPECT_TRUE(limiter.Locked("locked", "10.0.0.1"));
}

}  // namespace
}  // namespace norvessa::cloud
