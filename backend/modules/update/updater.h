#pragma once

// The station's self-update: asks the cloud service for the newest release of this
// platform and arch, keeps an announcement only when its signature verifies under the key
// built into the program, and downloads a package into a private folder beside the
// executable, where its digest, its signature and its contents are checked before the
// clinic's data is backed up. Progress reaches the interface as "update:progress".

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/events.h"
#include "core/base/error.h"
#include "core/base/json_record.h"
#include "modules/httpclient/client.h"
#include "modules/update/install.h"

namespace norvessa::update {

// The update descriptor, as the cloud service announces it.
struct UpdateInfo {
  std::string version;
  std::string releaseDate;
  std::string releaseNotes;
  std::string downloadUrl;
  std::string checksum;
  std::int64_t size = 0;
  bool isMandatory = false;
  std::string platform;
  std::string arch;
  std::string signature;
  NV_JSON_FIELDS(UpdateInfo, NV_FIELD("version", version), NV_FIELD("releaseDate", releaseDate),
                 NV_FIELD_OMITEMPTY("releaseNotes", releaseNotes),
                 NV_FIELD("downloadUrl", downloadUrl), NV_FIELD_OMITEMPTY("checksum", checksum),
                 NV_FIELD_OMITEMPTY("size", size), NV_FIELD_OMITEMPTY("isMandatory", isMandatory),
                 NV_FIELD_OMITEMPTY("platform", platform), NV_FIELD_OMITEMPTY("arch", arch),
                 NV_FIELD_OMITEMPTY("signature", signature))
};

// The payload of every "update:progress" event and the answer of GetUpdateStatus.
struct UpdateStatus {
  std::string state = "idle";
  double progress = 0;
  std::int64_t bytesDone = 0;
  std::int64_t bytesTotal = 0;
  std::string error;
  std::string warning;
  NV_JSON_FIELDS(UpdateStatus, NV_FIELD("state", state), NV_FIELD("progress", progress),
                 NV_FIELD_OMITEMPTY("bytesDone", bytesDone),
                 NV_FIELD_OMITEMPTY("bytesTotal", bytesTotal), NV_FIELD_OMITEMPTY("error", error),
                 NV_FIELD_OMITEMPTY("warning", warning))
};

inline constexpr std::string_view kProgressEvent = "update:progress";
inline constexpr std::string_view kStateIdle = "idle";
inline constexpr std::string_view kStateDownloading = "downloading";
inline constexpr std::string_view kStateBackingUp = "backing_up";
inline constexpr std::string_view kStateApplying = "applying";
inline constexpr std::string_view kStateRestarting = "restarting";
inline constexpr std::string_view kStateError = "error";

inline constexpr std::string_view kLatestPath = "/v1/clinics/updates/latest";
inline constexpr std::string_view kPackagesPath = "/v1/updates/packages/";
inline constexpr std::string_view kDownloadFolderPrefix = ".norvessa-update-";
inline constexpr std::string_view kPackageFileName = "package.zip";

inline constexpr std::string_view kNoPendingUpdate = "no pending update";
inline constexpr std::string_view kAlreadyInProgress = "update already in progress";
inline constexpr std::string_view kNotHttps = "refusing to download from a non-HTTPS URL";
inline constexpr std::string_view kRestoreBusy =
    "An update can't start while a restore is being prepared";
inline constexpr std::string_view kNotNewer = "update {} is not newer than this version ({})";
inline constexpr std::string_view kSignatureFails = "update signature does not verify";
inline constexpr std::string_view kLargerThanAnnounced = "download is larger than announced";
inline constexpr std::string_view kStalled = "download stalled";
inline constexpr std::string_view kBackupFailedLog =
    "update: pre-update backup failed, continuing with the update anyway: {}";
inline constexpr std::string_view kBackupFailedWarning =
    "The backup before the update failed: {}. The update goes on; the earlier backups are "
    "kept.";
inline constexpr std::string_view kNoInstaller =
    "this program cannot install updates yet; the verified download was removed";

// What the program wires in; tests replace the rest.
struct UpdaterOptions {
  // The release signing key (standard padded base64 of the 32-byte Ed25519 key). Empty:
  // the one this program was built with, NORVESSA_UPDATE_PUBLIC_KEY.
  std::string public_key;
  // How the cloud service's and the download's certificates are checked.
  httpclient::Trust trust;
  // Where the private download folder is made; empty: the folder of the executable, so the
  // verified program lies on the filesystem it will replace.
  std::filesystem::path download_parent;
  std::chrono::seconds stall_limit{60};
  std::chrono::milliseconds check_timeout{8000};
  int max_redirects = 5;
  // True while a restore is being prepared or a cloud restore runs.
  std::function<bool()> restore_busy;
  // Empty: this program's platform and arch.
  std::string platform;
  std::string arch;
  // Where the program is installed (its executable read once at start) and where the
  // update's state is kept. An empty executable: this program cannot install updates, and
  // an attempt ends with an error once the download is verified.
  Installation installation;
  // The restart helper waits for this process to end; empty: this process.
  std::optional<pid_t> supervisor_parent;
  // What the start found of an earlier update (CheckStartAfterUpdate): GetUpdateStatus
  // reports it as an error until the next check stores a descriptor.
  std::string start_error;
  // Starts the named background task that quits the program; empty: a thread of its own.
  std::function<void(std::string name, std::function<void()> body)> start_task;
  // Stands in for "applying" and the restart helper: installs the verified package in
  // `folder` (the private download folder) for the version.
  std::function<Status(const std::filesystem::path& folder, const UpdateInfo& release)> install;
};

// The release signing key this program was built with (empty when none was given).
std::string_view BuiltInUpdatePublicKey();

class UpdaterApp {
 public:
  UpdaterApp(std::string current_version, std::string server_url,
             std::function<void()> confirmed_quit, std::function<Status()> backup_before_update,
             UpdaterOptions options = {});

  // Keeps the interface's events; nothing is emitted before.
  void Startup(bridge::EventEmitter* events);

  std::optional<UpdateInfo> CheckForUpdate(const std::string& account_id,
                                           const std::string& api_key);
  std::optional<UpdateInfo> GetPendingUpdate();
  UpdateStatus GetUpdateStatus();
  std::string GetCurrentAppVersion();
  Status DownloadAndInstall();

  // Records that this start of a new version is confirmed: its migrations have run and the
  // window's start-up is done.
  Status ConfirmStarted();

  // The internal steps, each under the mutex.
  void setPending(const UpdateInfo& info);
  void setState(std::string_view state);
  void setProgress(std::string_view state, std::int64_t done, std::int64_t total);
  Error fail(Error error);
  void emit();

 private:
  void emitLocked();
  // The whole attempt once it is accepted; a failure leaves the folder for the caller to
  // remove.
  Status runAttempt(const UpdateInfo& release, const std::filesystem::path& folder);
  Status download(const UpdateInfo& release, const std::filesystem::path& file,
                  std::string& digest, std::int64_t& received);

  std::mutex mu_;
  bridge::EventEmitter* events_ = nullptr;
  std::optional<UpdateInfo> pending_;
  UpdateStatus status_;
  std::string currentVersion_;
  std::string serverURL_;
  std::function<void()> confirmedQuit_;
  std::function<Status()> backupBeforeUpdate_;
  UpdaterOptions options_;
  httpclient::Client http_;
};

std::unique_ptr<UpdaterApp> NewUpdaterApp(std::string current_version, std::string server_url,
                                          std::function<void()> confirmed_quit,
                                          std::function<Status()> backup_before_update,
                                          UpdaterOptions options = {});

}  // namespace norvessa::update
