/*
 * Remembers which folder on another disk holds the second copy of the bundles, recognises that
 * folder again, and picks out what may be deleted from it. The chosen path is stored in the data
 * directory and the marker in the folder itself, so holdsSecondaryMarker judges the folder by its
 * own contents. Pruning and the removal of stale temporaries both rest on IsBundleName, which
 * leaves files of other names alone. SecondaryNamesToPrune only returns names; deleting them is
 * the caller's part.
 */
#include "modules/backup/secondary.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/helpers/timestamps.h"

namespace norvessa::backup {
namespace fs = std::filesystem;

namespace {

// The local time stamp behind a bundle's prefix ("2025-03-04_09-05-07"): the same width
// in every name, so comparing the texts compares the instants.
std::string_view StampOf(std::string_view name) {
  // The name must have passed IsBundleName: without the restore prefix it is taken to start with
  // kBundlePrefix, and substr throws on a name shorter than that.
  const std::string_view rest = name.starts_with(kPreRestorePrefix)
                                    ? name.substr(kPreRestorePrefix.size())
                                    : name.substr(kBundlePrefix.size());
  return rest.substr(0, std::min<std::size_t>(rest.size(), 19));
}

}  // namespace

Status WriteFileOnRemovable(const fs::path& path, std::string_view data) {
  auto written = WriteFileAtomic(path, data, 0600);
  if (written || written.error().code != EINVAL) return written;
  // The rename has happened; only the folder's sync was refused (FAT, exFAT).
  static std::atomic<bool> said{false};
  // exchange returns the earlier value, so of several threads arriving together just one logs.
  if (!said.exchange(true)) {
    log::Entry(log::Level::kDebug,
               "backup: the secondary folder's file system cannot sync a folder; going on");
  }
  return Ok();
}

std::string readSecondaryConfig(const fs::path& data_dir) {
  auto bytes = ReadFile(data_dir / kSecondaryConfigFileName);
  if (!bytes) return {};
  auto config = jsonrec::ParseJson<secondaryConfig>(*bytes);
  return config ? config->folder : std::string();
}

Status writeSecondaryConfig(const fs::path& data_dir, std::string_view folder) {
  secondaryConfig config{std::string(folder)};
  // Not WriteFileOnRemovable: in the data directory a refused folder sync is returned as a
  // failure.
  return WriteFileAtomic(data_dir / kSecondaryConfigFileName, jsonrec::ToJson(config).dump(2),
                         0600);
}

Status writeSecondaryMarker(const fs::path& folder, std::string_view installation_id,
                            TimePoint chosen_at) {
  SecondaryMarker marker{std::string(installation_id), helpers::FormatISOTimestamp(chosen_at)};
  return WriteFileOnRemovable(folder / kSecondaryMarkerName, jsonrec::ToJson(marker).dump(2));
}

bool holdsSecondaryMarker(const fs::path& folder, std::string_view installation_id) {
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return false;
  auto bytes = ReadFile(folder / kSecondaryMarkerName);
  if (!bytes) return false;
  auto marker = jsonrec::ParseJson<SecondaryMarker>(*bytes);
  // An empty stored id is refused first; otherwise it would match an empty installation_id.
  return marker && !marker->installationId.empty() && marker->installationId == installation_id;
}

std::string SecondaryUnavailableText(const fs::path& folder) {
  return fmt::format("the secondary backup folder {} is not available (is its disk connected?)",
                     folder.string());
}

bool IsBundleName(std::string_view name) {
  return name.ends_with(".zip") &&
         (name.starts_with(kBundlePrefix) || name.starts_with(kPreRestorePrefix));
}

std::vector<std::string> SecondaryNamesToPrune(std::vector<std::string> names, std::size_t keep) {
  // Must come before the sort, since StampOf accepts bundle names only.
  std::erase_if(names, [](const std::string& n) { return !IsBundleName(n); });
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const auto sa = StampOf(a), sb = StampOf(b);
    if (sa != sb) return sa > sb;
    // Equal stamps fall back to the name, so the result does not depend on the order of the input.
    return a > b;
  });
  if (names.size() <= keep) return {};
  // Newest first, so with five bundles and keep 2 the third to fifth are returned.
  return std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(keep), names.end());
}

void RemoveStaleMirrorTemps(const fs::path& folder, TimePoint now) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // The prefix fills positions 0 to 4 and the digits 5 to 16, so the dash is at 17 and the
    // bundle name starts at 18. The size test has to precede both accesses.
    const std::string name = it->path().filename().string();
    // Only the mirror's own: ".tmp-" + 12 random hex digits + "-" + a bundle name.
    if (!name.starts_with(".tmp-") || name.size() < 18 || name[17] != '-' ||
        !IsBundleName(std::string_view(name).substr(18))) {
      continue;
    }
    struct stat st {};
    // lstat does not follow links, so a symbolic link is left in place.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const auto modified = std::chrono::system_clock::from_time_t(st.st_mtime);
    // A file 9 minutes old stays and one of exactly 10 goes; a modification time in the future
    // gives a negative age and stays.
    if (now - std::chrono::time_point_cast<TimePoint::duration>(modified) < kStaleMirrorTemp) {
      continue;  // another mirror may be writing it right now
    }
    std::error_code remove_ec;
    // With its own error code, a failed removal does not end the loop, which stops on ec.
    fs::remove(it->path(), remove_ec);
  }
}

std::string MirrorFailureText(const Error& failure) {
  if (failure.code == EFBIG) return std::string(kTooLargeForDiskText);
  return failure.message;
}

}  // namespace norvessa::backup
