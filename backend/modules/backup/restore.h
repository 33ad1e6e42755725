#pragma once

// Restoring from a bundle, the half that runs while the program runs: the user's choice of
// a bundle (a catalog entry, a file, or another station's transferable backup), every
// check of it, a rollback backup of the current state, the staged copy and the request
// that the next start applies before it opens the database.
//
// Until that start, the station is exactly as it was: its database, its images and its
// key files are never touched here. A recovery from another station unwraps that
// station's keys into memory only, checks the bundle under them and stages them beside
// the request, protected for the current user; the start-up apply installs them together
// with the database. Every check runs before the rollback backup, so a refused bundle
// costs no backup.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/base/json_record.h"
#include "core/protect/protect.h"
#include "core/types/response.h"
#include "modules/backup/bundle.h"

namespace norvessa::backup {

// The working files, named by a suffix to the live database path.
inline constexpr std::string_view kRestoreCheckSuffix = ".restore-check";
inline constexpr std::string_view kRecoveryCheckSuffix = ".restore-check.recovery";
inline constexpr std::string_view kImagesRecoveryCheckSuffix = ".restore-check.images-recovery";
inline constexpr std::string_view kPendingRestoreSuffix = ".pending-restore";
inline constexpr std::string_view kPendingKeysSuffix = ".pending-restore.keys";
inline constexpr std::string_view kStagingFolderName = "restore-staging";
inline constexpr std::string_view kStagedPrefix = "pending-";
inline constexpr std::string_view kImportedPrefix = "norvessa-imported-";

inline constexpr std::string_view kScopeLocal = "local";
inline constexpr std::string_view kScopeRecovery = "recovery";

// "backup:progress" of a restore: operation "restore" through these phases.
inline constexpr std::string_view kRestoreOperation = "restore";
inline constexpr std::string_view kPhaseBackingUp = "backing_up";
inline constexpr std::string_view kPhaseStaging = "staging";
inline constexpr std::string_view kPhaseRestarting = "restarting";

// The open dialog.
inline constexpr std::string_view kPickerTitle = "Select a Norvessa backup file";
inline constexpr std::string_view kBackupFilterName = "Norvessa Backup (*.zip)";
inline constexpr std::string_view kBackupFilterPattern = "*.zip";

inline constexpr std::string_view kCancelledMessage = "Cancelled";
inline constexpr std::string_view kPickerFailedMessage = "Failed to open the file picker";
inline constexpr std::string_view kCatalogCheckFailedMessage =
    "Failed to verify the local backup catalog";
inline constexpr std::string_view kNotRecognizedMessage =
    "This isn't a backup this device recognizes";
inline constexpr std::string_view kNotInCatalogError = "backup is not in the local recovery catalog";
inline constexpr std::string_view kResolveFailedMessage = "Failed to resolve the live database path";
inline constexpr std::string_view kNotABundleMessage =
    "This doesn't look like a Norvessa backup file";
inline constexpr std::string_view kUnhealthyMessage =
    "This backup file is not a valid, healthy database";
inline constexpr std::string_view kMadeElsewhereRecoverMessage =
    "This backup was made on another computer. Use \"Recover\" to bring it onto this one.";
inline constexpr std::string_view kMadeElsewhereMessage =
    "This backup was made on another computer and can't be used here. Only a transferable "
    "backup, or the clinic's cloud copy, can be brought onto a new computer.";
inline constexpr std::string_view kNotRecoverableMessage =
    "This backup can't be recovered on a different device -- it was taken before recovery was "
    "supported";
inline constexpr std::string_view kNoCredentialsMessage =
    "This computer has no clinic account yet. Enter the clinic's account ID and API key, then "
    "recover this backup again";
inline constexpr std::string_view kRecoveryKeyFailedMessage =
    "Failed to read the recovery key from the backup";
inline constexpr std::string_view kWrongAccountMessage =
    "This backup couldn't be used here: this computer must work under the same clinic account "
    "as the backup";
inline constexpr std::string_view kRollbackFailedMessage =
    "Failed to create a rollback backup; restore was not scheduled";
inline constexpr std::string_view kRecoveryRollbackFailedMessage =
    "Failed to create a rollback backup; recovery was not scheduled";
inline constexpr std::string_view kScheduleFailedMessage = "Failed to schedule the restore";
inline constexpr std::string_view kRestartFailedMessage =
    "Restore was scheduled, but Norvessa couldn't restart automatically. Start it again "
    "manually to finish restoring";
inline constexpr std::string_view kRecoveryRestartFailedMessage =
    "Recovery was scheduled, but Norvessa couldn't restart automatically. Start it again "
    "manually to finish restoring";
inline constexpr std::string_view kRestartingMessage = "Restore scheduled -- the app will restart";
inline constexpr std::string_view kQuitOnlyMessage =
    "Restore scheduled -- restart the development app to finish restoring";
inline constexpr std::string_view kRecoveredRestartingMessage =
    "Recovered -- the app will restart to finish restoring";
inline constexpr std::string_view kRecoveryQuitOnlyMessage =
    "Recovery scheduled -- restart the development app to finish restoring";
inline constexpr std::string_view kRestoreBusyMessage = "A restore is already being prepared";
inline constexpr std::string_view kRestoreBusyError = "a restore is already being prepared";
inline constexpr std::string_view kDescribedMessage = "Backup file read";
inline constexpr std::string_view kImagesKeyFailedLog =
    "backup: failed to recover the images encryption key: {}";

// The pending-restore request, beside the live database.
struct restoreRequest {
  std::int64_t version = 1;
  std::string backupUuid;
  std::string sourceBundlePath;
  std::string stagedBundlePath;
  std::string bundleSha256;
  std::string databaseSha256;
  std::string rollbackBackupUuid;
  std::string requestedAt;
  std::string scope;

  NV_JSON_FIELDS(restoreRequest, NV_FIELD("version", version), NV_FIELD("backupUuid", backupUuid),
                 NV_FIELD("sourceBundlePath", sourceBundlePath),
                 NV_FIELD("stagedBundlePath", stagedBundlePath),
                 NV_FIELD("bundleSha256", bundleSha256),
                 NV_FIELD("databaseSha256", databaseSha256),
                 NV_FIELD_OMITEMPTY("rollbackBackupUuid", rollbackBackupUuid),
                 NV_FIELD("requestedAt", requestedAt), NV_FIELD_OMITEMPTY("scope", scope))
};

// The keys a recovery stages for the apply: the bundle's database key and, when the
// bundle carried one that unwrapped, its images key, as lower-case hex. They belong to
// the request of the same `backupUuid` and to no other.
struct stagedRestoreKeys {
  std::string backupUuid;
  std::string databaseKey;
  std::string imagesKey;

  NV_JSON_FIELDS(stagedRestoreKeys, NV_FIELD("backupUuid", backupUuid),
                 NV_FIELD("databaseKey", databaseKey), NV_FIELD_OMITEMPTY("imagesKey", imagesKey))
};

// What the interface shows before it asks "Restore this backup?".
struct BackupFileDescription {
  std::string path;
  std::string createdAt;
  std::string kind;
  std::string stationName;
  std::string clinicName;
  std::map<std::string, std::int64_t> snapshotCounts;
  bool madeHere = false;     // its database opens under this station's key
  bool recoverable = false;  // it carries recovery.key

  NV_JSON_FIELDS(BackupFileDescription, NV_FIELD("path", path), NV_FIELD("createdAt", createdAt),
                 NV_FIELD("kind", kind), NV_FIELD_OMITEMPTY("stationName", stationName),
                 NV_FIELD_OMITEMPTY("clinicName", clinicName),
                 NV_FIELD_OMITEMPTY("snapshotCounts", snapshotCounts),
                 NV_FIELD("madeHere", madeHere), NV_FIELD("recoverable", recoverable))
};

using RestoreAnswer = types::APIResponse<std::string>;
using DescribeAnswer = types::APIResponse<BackupFileDescription>;

// A bundle whose checks passed: its manifest (none for a bundle without one), the backup
// UUID the request carries, the SHA-256 of its database as extracted for checking, and
// the keys a recovery stages.
struct CheckedBundle {
  std::optional<BackupManifest> manifest;
  std::string backup_uuid;
  std::string database_sha256;
  std::optional<stagedRestoreKeys> keys;
};

// The live database path plus one of the suffixes above.
std::filesystem::path WithSuffix(const std::filesystem::path& live_db, std::string_view suffix);

// The staged keys, protected for the current user, written atomically (mode 0600).
Status writeStagedRestoreKeys(const std::filesystem::path& path, const stagedRestoreKeys& keys,
                              protect::DataProtector& protector);
// Nothing when the file does not exist.
Result<std::optional<stagedRestoreKeys>> readStagedRestoreKeys(const std::filesystem::path& path,
                                                               protect::DataProtector& protector);

// Free space for what a scheduling writes after its checks: the rollback backup (as its
// own check counts it), the imported copy when there is one, and the staged copy.
// "not enough free disk space to restore this backup (%s needed, %s free)".
Status checkRestoreSpace(const BundleSource& source, const std::filesystem::path& data_dir,
                         uint64_t bundle_size, bool imported);

}  // namespace norvessa::backup
