#include "modules/backup/transferable_state.h"

#include <cctype>
#include <system_error>

#include "core/base/files.h"
#include "core/helpers/timestamps.h"

namespace norvessa::backup {

namespace {

namespace fs = std::filesystem;

// Present, missing, or an error other than "missing".
Result<bool> Exists(const fs::path& path) {
  std::error_code ec;
  fs::file_status st = fs::symlink_status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return Fail(MakeError(ec.message(), ErrorKind::kOther, ec.value()));
  }
  return fs::exists(st);
}

Error FsError(std::string_view what, const std::error_code& ec) {
  return Wrap(std::string(what), MakeError(ec.message(), ErrorKind::kOther, ec.value()));
}

}  // namespace

Status recoverDisplaced(const fs::path& displaced, const fs::path& target, Removal removal) {
  auto copy = Exists(displaced);
  if (!copy) return Fail(Wrap("inspecting swap file", copy.error()));
  if (!*copy) return Ok();
  auto current = Exists(target);
  if (!current) return Fail(Wrap("inspecting interrupted swap", current.error()));
  std::error_code ec;
  if (!*current) {
    // The swap stopped between its two renames: the previous version comes back.
    fs::rename(displaced, target, ec);
    if (ec) return Fail(FsError("recovering interrupted swap", ec));
    return Ok();
  }
  // The swap finished but its clean-up did not.
  if (removal == Removal::kTree) {
    fs::remove_all(displaced, ec);
  } else {
    fs::remove(displaced, ec);
  }
  if (ec) return Fail(FsError("clearing completed swap", ec));
  return Ok();
}

Status recoverSmallFile(const fs::path& path) {
  fs::path displaced = path;
  displaced += std::string(kDisplacedSuffix);
  return recoverDisplaced(displaced, path);
}

Result<TransferableBackupState> readTransferableBackupState(const fs::path& data_dir) {
  return readStateFile<TransferableBackupState>(data_dir / kTransferableBackupStateFileName);
}

bool IsMillisecondInstant(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS.mmmZ
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd.dddZ";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char want = kShape[i];
    const char got = text[i];
    if (want == 'd' ? std::isdigit(static_cast<unsigned char>(got)) == 0 : got != want) {
      return false;
    }
  }
  // The shape alone lets 2025-02-30 or 25:00 through; the canonical text of what it names
  // must be the text itself.
  auto parsed = helpers::ParseISOTimestamp(text);
  return parsed && helpers::FormatISOTimestamp(*parsed) == text;
}

std::optional<TimePoint> transferableBackupReferenceAt(const TransferableBackupState& state) {
  for (const std::string* candidate : {&state.generatedAt, &state.firstSeenAt}) {
    if (candidate->empty() || !IsMillisecondInstant(*candidate)) continue;
    auto parsed = helpers::ParseISOTimestamp(*candidate);
    // A clock's time point holds nanoseconds, years 1677 to 2262: a stored year beyond
    // would overflow, so it is as unusable as a malformed time.
    constexpr auto kEarliest = std::chrono::ceil<helpers::Instant::duration>(TimePoint::min());
    constexpr auto kLatest = std::chrono::floor<helpers::Instant::duration>(TimePoint::max());
    if (parsed && *parsed >= kEarliest && *parsed <= kLatest) {
      return std::chrono::time_point_cast<TimePoint::duration>(*parsed);
    }
  }
  return std::nullopt;
}

std::optional<TimePoint> TransferableBackupReferenceAt(const fs::path& data_dir) {
  auto state = readTransferableBackupState(data_dir);
  if (!state) return std::nullopt;
  return transferableBackupReferenceAt(*state);
}

std::int64_t TransferableBackupNagDays(const fs::path& data_dir) {
  auto state = readTransferableBackupState(data_dir);
  if (!state || state->nagAfterDays <= 0) return kDefaultNagDays;
  return state->nagAfterDays;
}

}  // namespace norvessa::backup
