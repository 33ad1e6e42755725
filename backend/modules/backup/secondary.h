#pragma once

// The secondary backup folder: a second copy of every bundle on another disk, usually a
// USB disk that is not always plugged in and often formatted FAT32 or exFAT.
//
// A folder counts as the secondary folder only while it holds this station's marker file,
// written when the folder was chosen. An unmounted disk leaves an empty mount point behind;
// without the marker check, the "second copy" would land on the internal disk in its place.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/base/json_record.h"

namespace norvessa::backup {

inline constexpr std::string_view kSecondaryConfigFileName = "backup-secondary.json";
inline constexpr std::string_view kSecondaryMarkerName = ".norvessa-secondary";
inline constexpr std::string_view kMirrorTaskName = "backup mirror";
inline constexpr std::string_view kBundlePrefix = "norvessa-backup-";
inline constexpr std::string_view kPreRestorePrefix = "norvessa-before-restore-";
inline constexpr std::string_view kTooLargeForDiskText =
    "the disk's file system can't hold files over 4 GiB";
// A mirror's temporary file untouched for this long belongs to a copy that died.
inline constexpr std::chrono::minutes kStaleMirrorTemp{10};

struct secondaryConfig {
  std::string folder;
  NV_JSON_FIELDS(secondaryConfig, NV_FIELD("folder", folder))
};

struct SecondaryMarker {
  std::string installationId;
  std::string chosenAt;
  NV_JSON_FIELDS(SecondaryMarker, NV_FIELD("installationId", installationId),
                 NV_FIELD("chosenAt", chosenAt))
};

// The chosen folder; empty when none is set or the file is missing, unreadable or damaged.
std::string readSecondaryConfig(const std::filesystem::path& data_dir);
// Written atomically (two-space JSON, mode 0600): a crash keeps the earlier choice.
Status writeSecondaryConfig(const std::filesystem::path& data_dir, std::string_view folder);

// Marks `folder` as this station's secondary folder (atomically, mode 0600).
Status writeSecondaryMarker(const std::filesystem::path& folder, std::string_view installation_id,
                            TimePoint chosen_at);
// Whether `folder` exists as a folder and holds the marker of `installation_id`.
bool holdsSecondaryMarker(const std::filesystem::path& folder, std::string_view installation_id);

// "the secondary backup folder %s is not available (is its disk connected?)"
std::string SecondaryUnavailableText(const std::filesystem::path& folder);

// Of the names in a secondary folder, those pruning deletes so that the `keep` newest
// bundles stay: bundle names only (exact case, ".zip"), ordered by the time stamp behind
// their prefix and then by name, whatever the prefix. A plain comparison of whole names
// would rank every "norvessa-before-restore-" bundle above every daily one.
std::vector<std::string> SecondaryNamesToPrune(std::vector<std::string> names, std::size_t keep);

// Whether a file name is a bundle name of this program.
bool IsBundleName(std::string_view name);

// Removes the mirror's temporary files in `folder` that nobody has written for
// kStaleMirrorTemp: a copy cut short by a crash or an unplugged disk.
void RemoveStaleMirrorTemps(const std::filesystem::path& folder, TimePoint now);

// A failure as the last-mirror answer says it: a file too large for FAT32 is named so.
std::string MirrorFailureText(const Error& failure);

// Writes `data` atomically into a folder that may be on a FAT or exFAT disk, which can
// sync no folder: that refusal (EINVAL) is tolerated and logged once.
Status WriteFileOnRemovable(const std::filesystem::path& path, std::string_view data);

}  // namespace norvessa::backup
