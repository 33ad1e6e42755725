#pragma once

// app.log with size-based rotation. A write that would take the file past the limit moves
// it to "app-<UTC time>.log" (2025-03-01T10-20-30.123) and starts a new one; rotated files
// are gzip-compressed in the background, and only the newest three, none older than seven
// days by its name's time, are kept.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "modules/logger/logger.h"

namespace norvessa::logger {

struct RotationOptions {
  uint64_t max_bytes = kMaxLogFileBytes;
  int max_backups = 3;
  std::chrono::hours max_age{24 * 7};
  bool compress = true;
};

// The member the first record written after lost ones carries: how many were lost.
inline constexpr std::string_view kDroppedRecordsKey = "dropped_records";

// `line` (one JSON record ending in "}\n") with the member counting `dropped` records
// added at its end; unchanged when `dropped` is 0.
std::string WithDroppedCount(std::string_view line, uint64_t dropped);

// "app-2025-03-01T10-20-30.123.log" for that UTC moment.
std::string RotatedName(TimePoint when);
// The UTC moment in a rotated file's name (with or without ".gz"); none when it is not one.
std::optional<TimePoint> RotatedNameTime(std::string_view name);

// Compresses `src` into `dst` in the gzip format (through a temporary file beside `dst`).
Status GzipFile(const std::filesystem::path& src, const std::filesystem::path& dst);

class RotatingFile final : public EntryWriter {
 public:
  RotatingFile(std::filesystem::path dir, std::shared_ptr<const Clock> clock,
               RotationOptions options = {});
  ~RotatingFile() override;

  // Failures are not reported: an entry that cannot be written whole is lost (a part of it
  // is taken back out of the file), and the next write tries again; the first entry
  // written after lost ones says how many were lost (kDroppedRecordsKey). An entry longer
  // than the limit is refused and counted the same way.
  void Write(std::string_view line) override;
  void Sync() override;

 private:
  bool OpenLocked();
  void RotateLocked();
  void RequestMill();
  void MillLoop(std::stop_token stop);
  void MillOnce();

  const std::filesystem::path dir_;
  const std::shared_ptr<const Clock> clock_;
  const RotationOptions options_;

  std::mutex mu_;  // guards the file
  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t dropped_ = 0;  // entries lost since the last one written

  std::mutex mill_mu_;
  std::condition_variable_any mill_cv_;
  uint64_t mill_requested_ = 0;
  uint64_t mill_done_ = 0;
  std::jthread mill_;
};

}  // namespace norvessa::logger
