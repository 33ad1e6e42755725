#pragma once

// Restoring from a bundle, the half that runs at start-up before the database opens: the
// staged bundle checked once more, then the restored database and the keys staged with it
// installed as one set under an apply journal, so that a start cut short at any moment
// ends with the old database under the old keys or the restored one under its keys, never
// a mixture and never nothing. The live database moves aside together with its WAL, which
// holds its latest committed transactions, and comes back with it.
//
// A restore that does not happen says so: every stop leaves a restore incident, which the
// interface shows ("not_applied" when the database was not restored, "uploads" when only
// the images were not).

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/base/json_record.h"
#include "core/protect/protect.h"

namespace norvessa::backup {

inline constexpr std::string_view kApplyJournalSuffix = ".restore-applying";
inline constexpr std::string_view kRestoringSuffix = ".restoring";
inline constexpr std::string_view kBeforeSwapSuffix = ".before-restore-swap";
inline constexpr std::string_view kMarkerSuffix = ".post-restore-reconcile";
inline constexpr std::string_view kIncidentSuffix = ".restore-incomplete";

inline constexpr std::string_view kJournalChecked = "checked";
inline constexpr std::string_view kJournalSwapping = "swapping";
inline constexpr std::string_view kJournalSwapped = "swapped";

inline constexpr std::string_view kIncidentNotApplied = "not_applied";
inline constexpr std::string_view kIncidentUploads = "uploads";

// The apply journal: which phase the install of the set reached, and what the set holds.
struct restoreApplyJournal {
  std::string phase;
  std::string backupUuid;
  bool databaseKey = false;  // a staged database key is part of the set
  bool imagesKey = false;    // a staged images key is part of the set
  // The names of the set's files that existed before the install began.
  std::vector<std::string> existing;

  NV_JSON_FIELDS(restoreApplyJournal, NV_FIELD("phase", phase),
                 NV_FIELD("backupUuid", backupUuid), NV_FIELD("databaseKey", databaseKey),
                 NV_FIELD("imagesKey", imagesKey), NV_FIELD("existing", existing))
};

struct RestoreIncident {
  bool present = false;
  std::string kind;  // absent in an older file: "uploads"
  std::string bundlePath;
  std::string error;
  std::string occurredAt;

  NV_JSON_FIELDS(RestoreIncident, NV_FIELD("present", present), NV_FIELD_OMITEMPTY("kind", kind),
                 NV_FIELD_OMITEMPTY("bundlePath", bundlePath), NV_FIELD_OMITEMPTY("error", error),
                 NV_FIELD_OMITEMPTY("occurredAt", occurredAt))
};

struct postRestoreReconcileMarker {
  bool crossDeviceRecovery = true;
  std::string at;

  NV_JSON_FIELDS(postRestoreReconcileMarker, NV_FIELD("crossDeviceRecovery", crossDeviceRecovery),
                 NV_FIELD("at", at))
};

// What tests replace.
struct ApplyOptions {
  protect::DataProtector* protector = nullptr;  // null: the current user's
  std::string version;
  // Called before each filesystem call of the start without a request (a counting hook).
  std::function<void(std::string_view call)> on_fs_call;
  // Called at each named step of the install; an error fails the step there.
  std::function<Status(std::string_view step)> fault;
};

// A failure of the apply; `fatal` when the journal cannot be read, so nothing may be
// moved and the start must stop.
struct ApplyFailure {
  Error error;
  bool fatal = false;
};
using ApplyResult = std::expected<void, ApplyFailure>;

// Applies the pending request beside `data_dir`/app.db, when there is one.
ApplyResult ApplyPendingRestore(const std::filesystem::path& data_dir, std::string_view version,
                                const ApplyOptions& options = {});

// The bundle's uploads become the images folder, through a folder swap that a later
// caller repairs first. `before_swap` may add to the new folder before it goes in.
Status restoreBundleUploadsSafely(
    const std::filesystem::path& bundle, const std::filesystem::path& images_dir,
    const std::function<Status(const std::filesystem::path& restoring)>& before_swap = {});

// The incident beside the live database: written atomically (0600), failures logged.
void writeRestoreIncident(const std::filesystem::path& live_db, std::string_view kind,
                          const std::string& bundle_path, const std::string& cause);
Result<RestoreIncident> readRestoreIncident(const std::filesystem::path& live_db);
Status clearRestoreIncident(const std::filesystem::path& live_db);

// (marker present, crossDeviceRecovery) for the database in `data_dir`.
std::pair<bool, bool> NeedsPostRestoreReconcile(const std::filesystem::path& data_dir);
Status ClearPostRestoreReconcileMarker(const std::filesystem::path& data_dir);

}  // namespace norvessa::backup
