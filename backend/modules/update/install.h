#pragma once

// Putting a verified update in place on Linux, where no installer runs: the program
// replaces its own executable. The new file is checked by running it with --version, the
// running one is kept beside it as "<executable>.previous", and the new one is renamed
// over it, so a kill at any moment leaves a whole program, old or new, at the install
// path. The restart helper, started from the previous program, supervises the new one's
// first start and puts the previous one back when it does not confirm; a start that finds
// an unfinished or unconfirmed update settles it before the database is opened.
// update-state.json in the data folder carries the update from one process to the next.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json_record.h"

namespace norvessa::update {

inline constexpr std::string_view kStateFileName = "update-state.json";
inline constexpr std::string_view kUnreadableStateSuffix = ".unreadable";
inline constexpr std::string_view kPreviousSuffix = ".previous";
// The hard link (or copy) of the running program before it is renamed onto the previous
// name; a start removes one that a kill left behind.
inline constexpr std::string_view kPreviousTempPrefix = ".norvessa-previous-";

inline constexpr std::string_view kPhaseInstalling = "installing";
inline constexpr std::string_view kPhaseInstalled = "installed";
inline constexpr std::string_view kPhaseConfirmed = "confirmed";
inline constexpr std::string_view kPhaseRolledBack = "rolled_back";
inline constexpr std::string_view kPhaseFailed = "failed";

// The restart helper's supervising form: the restart flag, the parent's id, then these
// two options with their values.
inline constexpr std::string_view kInstallFlag = "--install";
inline constexpr std::string_view kSuperviseFlag = "--supervise-ms";

inline constexpr std::chrono::milliseconds kSelfCheckLimit{10000};
inline constexpr std::chrono::milliseconds kSuperviseLimit{90000};
// How long a new program that is told to stop may take before it is killed.
inline constexpr std::chrono::milliseconds kStopGrace{5000};
// The start that puts the previous program back when none before it confirmed.
inline constexpr std::int64_t kStartsBeforeRollback = 3;

inline constexpr std::string_view kNotWritable =
    "this installation can't update itself: {} isn't writable by this user";
inline constexpr std::string_view kOtherFilesystem =
    "this installation can't update itself: {} isn't on the filesystem of {}";
inline constexpr std::string_view kNotRegularFile =
    "this installation can't update itself: {} isn't a regular file";
inline constexpr std::string_view kSelfCheckFailed = "the new version failed its self-check: {}";
inline constexpr std::string_view kDidNotStart =
    "the update to {} didn't start, so {} was put back";
inline constexpr std::string_view kStateUnreadable = "the update's state file could not be read";
inline constexpr std::string_view kHelperFailed = "failed to start the restart helper: {}";

// The reasons recorded with "rolled_back" and "failed".
inline constexpr std::string_view kReasonExited = "the new version exited before it confirmed ({})";
inline constexpr std::string_view kReasonTimedOut =
    "the new version did not confirm within {} seconds";
inline constexpr std::string_view kReasonStarts =
    "the new version started {} times without confirming";
inline constexpr std::string_view kReasonInterrupted =
    "the update was interrupted before the new version was in place";
inline constexpr std::string_view kReasonNoHelper = "the restart helper could not be started";

// update-state.json.
struct UpdateState {
  std::string from;
  std::string to;
  std::string installPath;
  std::string previousPath;
  std::string stagedPath;  // the private folder the new program was checked in
  std::string phase;
  std::int64_t attempts = 0;
  std::string reason;
  bool reported = false;  // the outcome has been shown once
  std::string updatedAt;
  NV_JSON_FIELDS(UpdateState, NV_FIELD("from", from), NV_FIELD("to", to),
                 NV_FIELD("installPath", installPath), NV_FIELD("previousPath", previousPath),
                 NV_FIELD("stagedPath", stagedPath), NV_FIELD("phase", phase),
                 NV_FIELD("attempts", attempts), NV_FIELD_OMITEMPTY("reason", reason),
                 NV_FIELD_OMITEMPTY("reported", reported), NV_FIELD("updatedAt", updatedAt))
};

// Where this program lives and where its update state is kept.
struct Installation {
  std::filesystem::path executable;  // the install path, read once at start
  std::filesystem::path state_file;  // <data folder>/update-state.json
  std::chrono::milliseconds self_check_limit = kSelfCheckLimit;
  std::chrono::milliseconds supervise_limit = kSuperviseLimit;

  std::filesystem::path folder() const { return executable.parent_path(); }
  std::filesystem::path previous() const {
    return executable.string() + std::string(kPreviousSuffix);
  }
};

// The installation of the running program: its executable and the data folder's state.
Result<Installation> ThisInstallation();

// The state file; kNotFound when there is none, kInvalidInput when it is not one.
Result<UpdateState> ReadState(const std::filesystem::path& file);
Status WriteState(const std::filesystem::path& file, UpdateState state);

// Before anything is downloaded: the install folder must be writable by this user (a
// read-only mount refuses even root) and on the filesystem of the private folder's parent,
// and the executable a regular file.
Status CheckInstallable(const Installation& installation,
                        const std::filesystem::path& download_parent);

// "applying": extracts the package's executable into `folder` (0755, fsync) and checks
// that its digest is `sha256`; runs it with --version (it must print `to` and exit 0);
// records "installing"; keeps the running executable as the previous program; renames the
// new one over the executable and records "installed". The private folder is removed once
// the new program is in place. A failure before the rename changes nothing at the install
// path.
Status Apply(const Installation& installation, const std::filesystem::path& folder,
             const std::filesystem::path& package, std::string_view sha256, std::string_view from,
             std::string_view to);

// "restarting": starts the restart helper from the previous program, given the install
// path, to supervise the new program once `parent` has ended.
Status StartSupervisor(const Installation& installation, pid_t parent);

// Puts the previous program back over the executable and records "rolled_back" with the
// reason; `reported` when the caller shows the outcome itself.
Status RollBack(const Installation& installation, std::string_view reason, bool reported = false);

// The restart helper's supervising form: (program, restart flag, parent id, --install,
// path, --supervise-ms, limit). Waits for the parent, starts the program at the install
// path and watches the state file; when the program exits before recording "confirmed",
// or the limit passes, stops it, puts the previous program back, records "rolled_back" and
// starts the previous program. Returns false for any other command line.
bool RunSupervisorIfRequested(const std::vector<std::string>& argv);

// What a start found of an earlier update.
struct StartCheck {
  std::string status_error;  // for GetUpdateStatus, shown once; empty: nothing to say
  std::string log_line;      // empty: nothing to log
};

// The early step of a start, before the database opens: settles an update that a kill
// interrupted ("installing"), counts a start of an unconfirmed new version and at the
// third puts the previous program back and execs it (this call then does not return),
// sets an unreadable state file aside, and removes private folders that earlier attempts
// left.
StartCheck CheckStartAfterUpdate(const Installation& installation, std::string_view version);

// Records "confirmed" when this start is the new version's; once the database is migrated
// and the window's start-up done.
Status ConfirmStart(const Installation& installation, std::string_view version);

}  // namespace norvessa::update
