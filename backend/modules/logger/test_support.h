/*
 * Captures log output in memory so that a test can read it back, as raw lines or as parsed JSON,
 * with one mutex guarding the stored lines.
 */
#pragma once

#include "core/base/testing/scoped_tz.h"

// Test helpers shared by the logger's tests.

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "modules/logger/logger.h"

namespace norvessa::logger::testing {

using norvessa::testing::ScopedTz;

// Keeps every encoded entry in memory.
class MemoryWriter final : public EntryWriter {
 public:
  void Write(std::string_view line) override {
    std::lock_guard lock(mu_);
    lines_.emplace_back(line);
  }
  void Sync() override {}
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  std::vector<Json> Entries() const {
    std::vector<Json> out;
    // Lines() hands back a copy made under the lock, so parsing runs unlocked.
    for (const auto& l : Lines()) out.push_back(Json::parse(l));
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};


}  // namespace norvessa::logger::testing
