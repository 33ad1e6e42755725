#pragma once
// The backup module: the station's daily and manual backups, the record of every run in
// the catalog, the rotation of scheduled bundles and the history the interface lists. On
// the server station the clinic server's backup routes reach the same methods, so other
// stations run and list the backups of the station that holds the records.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/events.h"
#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/base/json_record.h"
#include "core/database/pool.h"
#include "core/types/response.h"
#include "core/protect/protect.h"
#include "modules/backup/bundle.h"
#include "modules/backup/restore.h"
#include "modules/backup/restore_apply.h"
#include "modules/imagestore/imagestore.h"
#include "modules/storage/credentials.h"
#include "platform/dialogs/dialogs.h"

namespace norvessa::backup {

struct BackupCatalogEntry;
struct RestoreReceipt;

inline constexpr std::string_view kSchedulerTaskName = "backup scheduler";
inline constexpr std::string_view kProgressEvent = "backup:progress";
inline constexpr std::string_view kPhaseDone = "done";
inline constexpr std::string_view kPhaseError = "error";
inline constexpr std::chrono::seconds kCheckInterval{3600};
inline constexpr std::chrono::seconds kBackupDueAfter{86'400};
// A newest backup dated further ahead than this is a wrong clock, not a recent backup.
inline constexpr std::chrono::seconds kFutureTolerance{3600};
inline constexpr int kKeepCount = 10;
inline constexpr std::size_t kHistoryLimit = 50;

inline constexpr std::string_view kClientMessage =
    "This device is a client -- the clinic's server holds the real data to back up";
inline constexpr std::string_view kClientError = "not running as the clinic's server";
inline constexpr std::string_view kCompletedMessage = "Backup completed successfully";
inline constexpr std::string_view kManifestFailedMessage = "Failed to prepare the backup manifest";
inline constexpr std::string_view kBundleFailedMessage = "Failed to bundle the backup";
inline constexpr std::string_view kCatalogFailedMessage =
    "Backup file saved, but failed to update the recovery catalog";
inline constexpr std::string_view kHistoryFailedMessage = "Failed to load backup history";
inline constexpr std::string_view kHistoryMessage = "Backup history retrieved successfully";
inline constexpr std::string_view kInterruptedText = "backup interrupted by shutdown";

// The secondary folder's answers.
inline constexpr std::string_view kFolderPickerTitle = "Choose a folder to also keep backups in";
inline constexpr std::string_view kFolderRetrievedMessage = "Secondary backup folder retrieved";
inline constexpr std::string_view kFolderPickerFailedMessage = "Failed to open the folder picker";
inline constexpr std::string_view kFolderNotWritableMessage = "This folder isn't writable from here";
inline constexpr std::string_view kFolderSaveFailedMessage = "Failed to save the folder";
inline constexpr std::string_view kFolderSetMessage = "Secondary backup folder set";
inline constexpr std::string_view kFolderClearFailedMessage = "Failed to clear the folder";
inline constexpr std::string_view kFolderClearedMessage = "Secondary backup folder cleared";
inline constexpr std::string_view kFolderInsideDataMessage =
    "Choose a folder outside Norvessa's own data folder";

// The reminder period's answers.
inline constexpr std::string_view kNagDaysRetrievedMessage = "Reminder period retrieved";
inline constexpr std::string_view kNagDaysUpdatedMessage = "Reminder period updated";
inline constexpr std::string_view kNagDaysRangeMessage = "Choose a period between 1 and 365 days";
inline constexpr std::string_view kNagDaysLoadFailedMessage =
    "Failed to load the current reminder settings";
inline constexpr std::string_view kNagDaysSaveFailedMessage = "Failed to save the reminder period";
inline constexpr std::string_view kEmployeeRequiredMessage = "Employee authentication required";
inline constexpr std::string_view kAdminRequiredMessage = "Admin role required";
// The transferable backup's answers.
inline constexpr std::string_view kTransferableOperation = "transferable";
inline constexpr std::string_view kIncorrectPasswordMessage = "Incorrect password";
inline constexpr std::string_view kSnapshotFailedMessage = "Failed to snapshot the database";
inline constexpr std::string_view kRecoveryKeyWrapFailedMessage = "Failed to prepare the recovery key";
inline constexpr std::string_view kImagesKeyWrapFailedMessage =
    "Failed to prepare the images recovery key";
inline constexpr std::string_view kSaveDialogFailedMessage = "Failed to open the save dialog";
inline constexpr std::string_view kWriteBackupFileFailedMessage = "Failed to write the backup file";
inline constexpr std::string_view kTransferableSavedMessage = "Transferable backup saved";
inline constexpr std::string_view kTransferableBusyMessage =
    "A transferable backup is already waiting to be saved on the server station";
inline constexpr std::string_view kTransferableBusyError =
    "another transferable backup is waiting for its save dialog";
inline constexpr std::string_view kNobodyChoseMessage =
    "Nobody chose where to save the backup on the server station";
inline constexpr std::string_view kNobodyChoseError = "the save dialog was not answered in time";
// How long a transferable backup waits for someone to answer its save dialog.
inline constexpr std::chrono::seconds kSaveDialogLimit{600};
// "backup:progress" phases of a transferable backup beyond the bundle's own.
inline constexpr std::string_view kPhaseChoosing = "choosing";
inline constexpr std::string_view kPhaseCancelled = "cancelled";
inline constexpr std::int64_t kMinNagDays = 1;
inline constexpr std::int64_t kMaxNagDays = 365;

struct BackupRun {
  std::string uuid;
  std::string kind;
  std::string origin;
  std::string filePath;
  std::int64_t sizeBytes = 0;
  std::string status;
  std::string error;
  std::string createdAt;
  std::string stationName;
  std::string databaseSha256;
  std::map<std::string, std::int64_t> snapshotCounts;
  std::string restoredAt;
  NV_JSON_FIELDS(BackupRun, NV_FIELD("uuid", uuid), NV_FIELD("kind", kind),
                 NV_FIELD("origin", origin), NV_FIELD("filePath", filePath),
                 NV_FIELD("sizeBytes", sizeBytes), NV_FIELD("status", status),
                 NV_FIELD_OMITEMPTY("error", error), NV_FIELD("createdAt", createdAt),
                 NV_FIELD_OMITEMPTY("stationName", stationName),
                 NV_FIELD_OMITEMPTY("databaseSha256", databaseSha256),
                 NV_FIELD_OMITEMPTY("snapshotCounts", snapshotCounts),
                 NV_FIELD_OMITEMPTY("restoredAt", restoredAt))
};

// The secondary folder, with the outcome of the last copy into it beside it, so the Backup
// section can say that the second copy could not be written.
struct SecondaryFolderAnswer {
  bool success = false;
  std::string message;
  std::string data;
  std::string error;
  std::string lastMirrorAt;     // the millisecond form; empty: no mirror since the start
  std::string lastMirrorError;  // empty: the last mirror succeeded
  NV_JSON_FIELDS(SecondaryFolderAnswer, NV_FIELD("success", success),
                 NV_FIELD("message", message), NV_FIELD("data", data),
                 NV_FIELD_OMITEMPTY("error", error),
                 NV_FIELD_OMITEMPTY("lastMirrorAt", lastMirrorAt),
                 NV_FIELD_OMITEMPTY("lastMirrorError", lastMirrorError))
};

using RunAnswer = types::APIResponse<BackupRun>;
using TextAnswer = types::APIResponse<std::string>;
using DaysAnswer = types::APIResponse<std::int64_t>;
using HistoryAnswer = types::APIResponse<std::vector<BackupRun>>;

// Starts a named guarded background task.
using TaskStarter = std::function<void(std::string name, std::function<void(std::stop_token)>)>;
// Waits `interval` unless stopped first; false once stopped.
using Waiter = std::function<bool(std::stop_token, std::chrono::seconds interval)>;

// What the window gives the module at start: the events to the interface, the quit, and
// the App's guarded tasks.
struct ModuleContext {
  bridge::EventEmitter* events = nullptr;
  std::function<void()> quit;
  TaskStarter start_task;
  std::shared_ptr<platform::Dialogs> dialogs;
};

// What tests replace; empty members are the real ones.
struct ModuleOptions {
  std::shared_ptr<const Clock> clock;
  Waiter wait;
  protect::DataProtector* protector = nullptr;
  std::string station_name;  // empty: the host name
  // Who this station is in a secondary folder's marker; empty: the station's name.
  std::function<std::string()> installation_id;
  // The clinic account's credentials, which wrap and unwrap the keys a bundle carries.
  std::function<Result<storage::AccountCredentials>()> credentials;
  // The process's image store; null: one of the module's own over the data directory.
  std::shared_ptr<imagestore::ImageStore> images;
  // Tests only: called at each named step of a restore's preparation; an error fails the
  // step as a real failure there would.
  std::function<Status(std::string_view step)> restore_fault;
};

// The outcome of the last copy to the secondary folder, kept in memory for the Backup
// section; the mirror itself only logs.
struct MirrorOutcome {
  TimePoint at;
  bool ok = false;
  std::string error;
};

class Module {
 public:
  Module(database::Pool& db, std::filesystem::path app_data_dir, std::string app_version,
         std::function<Result<bool>()> restart_application, std::function<bool()> is_server,
         ModuleOptions options = {});

  void Startup(ModuleContext ctx);
  RunAnswer RunBackupNow();
  HistoryAnswer ListBackupRuns();

  // The scheduler's body: a check at once, then one every hour until stopped.
  void runScheduler(std::stop_token stop);
  void backupIfDue(std::stop_token stop = {});
  // A stop asked for through `stop` or by Shutdown ends the run: it fails with
  // kInterruptedText and leaves no bundle behind.
  RunAnswer runBackup(std::string_view kind, std::stop_token stop = {},
                      const std::optional<WrappedKeys>& wrapped_keys = std::nullopt);
  void rotate();
  // The quit: every running backup is interrupted, and this returns once each has
  // returned, so the database pool can be closed after it. Later runs fail at once.
  void Shutdown();
  bool shuttingDown() const { return shutdown_.stop_requested(); }

  // The copy of a finished bundle to the secondary folder, then its pruning. Copies only
  // into a folder that holds this station's marker; never creates the folder.
  void mirrorToSecondary(const std::filesystem::path& bundle, std::stop_token stop = {});
  void rotateSecondary(const std::filesystem::path& folder);
  std::optional<MirrorOutcome> lastMirror() const;

  SecondaryFolderAnswer GetSecondaryBackupFolder();
  // `folder` empty: the folder picker asks. In browser mode there is no picker, and the
  // page sends the folder; it passes the same checks.
  TextAnswer PickSecondaryBackupFolder(std::string folder);
  TextAnswer ClearSecondaryBackupFolder();

  // The transferable backup (transferable.cpp): an administrator's token and password,
  // then the save dialog on this station's screen. One at a time waits for its dialog.
  TextAnswer GenerateTransferableBackup(std::string employee_token, std::string password);
  Status markTransferableBackupGenerated();
  DaysAnswer GetTransferableBackupNagDays();
  DaysAnswer SetTransferableBackupNagDays(std::string employee_token, std::int64_t days);
  Result<bool> restart();
  Status markTransferableBackupFirstSeen();

  // ---- restore from a bundle (restore.cpp) ----
  // A completed catalog entry's bundle inside the backups folder.
  RestoreAnswer RestoreFromBackup(const std::string& path);
  // A bundle chosen in the open dialog, or the given path, which skips the dialog (the
  // interface's question comes first; browser mode has no open dialog). Null or empty: ask.
  RestoreAnswer PickAndRestoreBackupFile(const std::optional<std::string>& path);
  RestoreAnswer PickAndRecoverBackupFile(const std::optional<std::string>& path);
  // What a bundle holds, before the user is asked whether to restore it.
  DescribeAnswer DescribeBackupFile(const std::optional<std::string>& path);
  // Whether a restore is being prepared right now (the update waits for it).
  bool RestorePreparing() const { return restoring_.load(); }
  RestoreAnswer restoreBundle(const std::filesystem::path& bundle, bool picked);
  RestoreAnswer prepareBackupRecovery(const std::filesystem::path& bundle);
  Status scheduleValidatedRestore(const std::filesystem::path& live_db,
                                  const std::filesystem::path& bundle,
                                  const CheckedBundle& checked, bool picked,
                                  const std::string& rollback_uuid, std::string_view scope);

  // ---- restore incidents (restore_apply.cpp) ----
  types::APIResponse<RestoreIncident> GetPendingRestoreIncident();
  RestoreAnswer RetryRestoreUploads();
  RestoreAnswer DismissRestoreIncident();

  const std::filesystem::path& backupDir() const { return backupDir_; }
  const std::filesystem::path& appDataDir() const { return appDataDir_; }

 private:
  RunAnswer recordFailure(std::string_view kind, const std::string& uuid,
                          const std::filesystem::path& bundle, TimePoint instant,
                          std::string message, const Error& failure);
  void emitProgress(std::string_view uuid, std::string_view phase, int64_t done, int64_t total,
                    std::string_view operation = "backup");
  // restore.cpp
  RestoreAnswer prepareRestore(const std::filesystem::path& bundle, bool picked, bool recover);
  Result<std::string> pickBundle(const std::optional<std::string>& path);
  Status restoreFault(std::string_view step);
  TimePoint now() const { return clock_->Now(); }
  std::string installationId() const;
  void startMirror(const std::filesystem::path& bundle);
  void noteMirror(bool ok, std::string error);

  database::Pool* db_;
  ModuleContext ctx_;
  std::filesystem::path appDataDir_;
  std::filesystem::path backupDir_;
  std::filesystem::path imagesDir_;
  int keepCount_ = kKeepCount;
  std::string appVersion_;
  std::mutex catalogMu_;
  std::mutex secondaryMu_;
  std::function<Result<bool>()> restartApplication_;
  std::function<bool()> isServer_;
  std::shared_ptr<const Clock> clock_;
  Waiter wait_;
  protect::DataProtector* protector_;
  std::string stationName_;
  std::function<std::string()> installationId_;
  std::mutex ctxMu_;
  // A run in progress while it lives, for Shutdown to wait on.
  struct Running {
    Module* m;
    explicit Running(Module* module);
    ~Running();
  };
  // Runs in progress, for Shutdown to wait on.
  std::stop_source shutdown_;
  std::mutex runsMu_;
  std::condition_variable runsDone_;
  int running_ = 0;
  mutable std::mutex mirrorMu_;
  std::optional<MirrorOutcome> lastMirror_;
  std::function<Result<storage::AccountCredentials>()> credentials_;
  std::shared_ptr<imagestore::ImageStore> images_;
  std::function<Status(std::string_view)> restoreFault_;
  std::atomic<bool> restoring_{false};
  std::atomic<bool> transferableWaiting_{false};
};

std::unique_ptr<Module> NewModule(database::Pool& db, std::filesystem::path app_data_dir,
                                  std::string app_version,
                                  std::function<Result<bool>()> restart_application,
                                  std::function<bool()> is_server, ModuleOptions options = {});

// The history's record of one catalog entry, with `restoredAt` from the receipt.
BackupRun RunFromEntry(const BackupCatalogEntry& entry, const RestoreReceipt& receipt);

}  // namespace norvessa::backup
