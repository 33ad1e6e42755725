#include "core/base/random.h"

#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace norvessa {
namespace {

TEST(UuidV7Test, FormatVersionAndVariant) {
  static const std::regex kShape("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  for (int i = 0; i < 200; ++i) {
    std::string u = NewUuidV7();
    ASSERT_EQ(u.size(), 36u);
    EXPECT_TRUE(std::regex_match(u, kShape)) << u;
  }
}

TEST(UuidV7Test, CarriesTheCurrentMillisecond) {
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  std::string u = NewUuidV7();
  auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch()).count();
  std::string hex = u.substr(0, 8) + u.substr(9, 4);
  long long ms = std::stoll(hex, nullptr, 16);
  EXPECT_GE(ms, before);
  EXPECT_LE(ms, after + 1);  // may run ahead by the in-millisecond counter overflow
}

TEST(UuidV7Test, OrderedAndUniqueAcrossThreads) {
  // Made one after another, even within one millisecond, they sort in creation order.
  std::string prev = NewUuidV7();
  for (int i = 0; i < 20000; ++i) {
    std::string next = NewUuidV7();
    ASSERT_LT(prev, next);
    prev = next;
  }
  std::vector<std::vector<std::string>> per_thread(4);
  std::vector<std::thread> threads;
  for (auto& v : per_thread) {
    threads.emplace_back([&v] {
      for (int i = 0; i < 5000; ++i) v.push_back(NewUuidV7());
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (auto& v : per_thread) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), 20000u);
}

TEST(RandomTest, HexHasTwoDigitsPerByte) {
  EXPECT_EQ(RandomHex(16).size(), 32u);
  EXPECT_NE(RandomHex(16), RandomHex(16));
  EXPECT_EQ(HexEncode(std::string("\x00\xff\x10", 3)), "00ff10");
}

}  // namespace
}  // namespace norvessa
