// libFuzzer target for the log viewer's reading of a log file (backend/modules/logviewer/
// entries.cpp). The first byte says how the rest is stored: an odd byte makes it a rotated
// ".gz" file, read through zlib as it stands (so broken streams are read too), an even one
// a plain "app.log". Every line becomes an entry or is counted as skipped; every entry's
// canonical line is one JSON object, and reading that line again gives the same entry (its
// canonical line may then spell a replaced byte as the character rather than its escape).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "modules/logviewer/logviewer.h"

namespace {

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path p =
        std::filesystem::temp_directory_path() / ("nv-log-lines-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvessa;
  if (size == 0) return 0;
  const bool gzip = (data[0] & 1) != 0;
  const std::filesystem::path file = Folder() / (gzip ? "app.log.1.gz" : "app.log");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  const TimePoint now = TimePoint(std::chrono::seconds(1'781'000'000));
  logviewer::FileEntries read = logviewer::ReadEntriesFromFile(file, std::nullopt, now);
  if (read.skipped < 0) std::abort();
  for (const auto& entry : read.entries) {
    auto raw = nlohmann::json::parse(entry.raw, nullptr, /*allow_exceptions=*/false);
    if (!raw.is_object()) std::abort();
    logviewer::LogEntry again = logviewer::ParseLine(entry.raw, now);
    if (again.time != entry.time || again.level != entry.level ||
        again.component != entry.component || again.message != entry.message ||
        nlohmann::json::parse(again.raw, nullptr, false) != raw) {
      std::abort();
    }
  }
  return 0;
}
