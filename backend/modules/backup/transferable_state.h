#pragma once

// The transferable backup's reminder state (transferable-backup-state.json in the data
// directory): when the backup module first started on this station, when the last
// transferable backup was made, and the reminder period an administrator chose. The file
// is replaced atomically by its writers, which may leave the displaced copy (".old")
// behind after a crash; every reader repairs that first.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/json_record.h"

namespace norvessa::backup {

inline constexpr std::string_view kTransferableBackupStateFileName =
    "transferable-backup-state.json";
// The suffix of the copy an atomic replacement moves aside while it swaps.
inline constexpr std::string_view kDisplacedSuffix = ".old";
inline constexpr std::int64_t kDefaultNagDays = 30;

struct TransferableBackupState {
  std::string firstSeenAt;  // millisecond form, empty when unknown
  std::string generatedAt;  // millisecond form, empty when none was made
  std::int64_t nagAfterDays = 0;  // 0: the default period

  NV_JSON_FIELDS(TransferableBackupState, NV_FIELD_OMITEMPTY("firstSeenAt", firstSeenAt),
                 NV_FIELD_OMITEMPTY("generatedAt", generatedAt),
                 NV_FIELD_OMITEMPTY("nagAfterDays", nagAfterDays))
};

// Finishes or undoes an interrupted swap of `target` by its displaced copy: the copy alone
// is put back under the target's name (the previous version is in force again); beside the
// target it is removed. Nothing to do without a copy. Errors: "inspecting swap file: %w",
// "recovering interrupted swap: %w", "inspecting interrupted swap: %w", "clearing completed
// swap: %w".
// What a swap removes: one file, or a whole folder tree (the images folder).
enum class Removal { kFile, kTree };
Status recoverDisplaced(const std::filesystem::path& displaced,
                        const std::filesystem::path& target, Removal removal = Removal::kFile);
// recoverDisplaced of the path plus ".old".
Status recoverSmallFile(const std::filesystem::path& path);

// A state file of the module: the interrupted swap repaired, then read and decoded; a
// missing file is the empty record. Repair, read and decode failures are returned.
template <class T>
Result<T> readStateFile(const std::filesystem::path& path) {
  NV_RETURN_IF_ERROR(recoverSmallFile(path));
  auto text = ReadFile(path);
  if (!text) {
    if (IsNotFound(text.error())) return T{};
    return Fail(text.error());
  }
  return jsonrec::ParseJson<T>(*text);
}

// The state; a missing file is the empty state. A repair, read or decode failure is
// returned.
Result<TransferableBackupState> readTransferableBackupState(const std::filesystem::path& data_dir);

// `generatedAt` when it is set and in the millisecond form, else `firstSeenAt` on the same
// terms, else nothing.
std::optional<TimePoint> transferableBackupReferenceAt(const TransferableBackupState& state);

// The reference instant of the reminder; nothing when the state cannot be read.
std::optional<TimePoint> TransferableBackupReferenceAt(const std::filesystem::path& data_dir);

// The reminder period in days: the stored one when the state reads and it is above 0,
// else 30.
std::int64_t TransferableBackupNagDays(const std::filesystem::path& data_dir);

// True when the text is a UTC instant with exactly three fraction digits and a trailing Z
// that names a real instant (2025-03-04T10:15:30.250Z).
bool IsMillisecondInstant(std::string_view text);

}  // namespace norvessa::backup
