/*
 * Takes backups when they are due or asked for, catalogues them, deletes surplus scheduled ones
 * and copies finished bundles to a second folder if one is set. Startup cleans up, reconciles the
 * catalog and starts the scheduler, whose checks lead into the same runBackup that a manual
 * request uses. A run builds its bundle without a lock, then catalogues it, rotates and hands the
 * copying to a task of its own. catalogMu_ covers each change of the catalog from reading to
 * writing, while the other mutexes guard small values that are copied out before slow work or
 * calls to the outside. Shutdown asks for a stop and waits until the counted runs have ended.
 */
#include "modules/backup/module.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/base/log.h"
#include "core/base/random.h"
#include "core/database/damage.h"
#include "core/middleware/middleware.h"
#include "core/helpers/ids.h"
#include "core/helpers/timestamps.h"
#include "modules/backup/bundle.h"
#include "modules/backup/catalog.h"
#include "modules/backup/secondary.h"

namespace norvessa::backup {

namespace fs = std::filesystem;

namespace {

// Nobody notifies this local condition variable and its predicate is false, so a spurious wakeup
// does not end the wait: only the timeout or the stop token does. The result comes from the token
// and not from the wait, so a stop that arrives together with the timeout still counts as a stop.
bool WaitUnlessStopped(std::stop_token stop, std::chrono::seconds interval) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  cv.wait_for(lock, stop, interval, [] { return false; });
  return !stop.stop_requested();
}

// Leftovers of a run that died: nothing else works in the backups folder while the module
// starts, so every ".tmp-" file there belongs to a run that is gone.
void RemoveTemporaryLeftovers(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(".tmp-")) {
      // A separate error code, because `ec` is the loop's condition: one file that cannot be
      // removed must not end the walk.
      std::error_code remove_ec;
      fs::remove(it->path(), remove_ec);
    }
  }
}

// The first eight digits of a version-7 UUID are its time, the same for every run of about
// a minute: a second run within the same second would find its bundle name taken and
// fail. It then takes the UUID's random end in place of its prefix.
fs::path FreeBundlePath(const fs::path& dir, std::string_view kind, TimePoint instant,
                        const std::string& uuid) {
  fs::path path = dir / BundleFileName(kind, instant, uuid);
  std::error_code ec;
  // When the check itself fails, exists() answers false and the first name is used. A uuid shorter
  // than 12 characters also keeps it, since size() - 12 would wrap around and substr would throw.
  if (!fs::exists(path, ec) || uuid.size() < 12) return path;
  // In a UUID of 36 characters this is the last group, starting at index 24.
  return dir / BundleFileName(kind, instant, uuid.substr(uuid.size() - 12));
}

std::string MillisecondInstant(TimePoint t) { return helpers::FormatISOTimestamp(t); }

}  // namespace

// The folders and the image store are built from members, because the parameters have been moved
// from by then. appDataDir_ and protector_ must therefore be declared before them in the class, as
// members are initialised in the order of declaration. A missing clock, waiter, station name or
// image store is replaced by the real one, so tests can pass in just the parts they control.
Module::Module(database::Pool& db, fs::path app_data_dir, std::string app_version,
               std::function<Result<bool>()> restart_application, std::function<bool()> is_server,
               ModuleOptions options)
    : db_(&db),
      appDataDir_(std::move(app_data_dir)),
      backupDir_(appDataDir_ / "backups"),
      imagesDir_(appDataDir_ / "images"),
      appVersion_(std::move(app_version)),
      restartApplication_(std::move(restart_application)),
      isServer_(std::move(is_server)),
      clock_(options.clock ? std::move(options.clock) : SystemClock::Shared()),
      wait_(options.wait ? std::move(options.wait) : Waiter(WaitUnlessStopped)),
      protector_(options.protector),
      stationName_(options.station_name.empty() ? StationHostName()
                                                : std::move(options.station_name)),
      installationId_(std::move(options.installation_id)),
      credentials_(std::move(options.credentials)),
      images_(options.images ? std::move(options.images)
                             : std::make_shared<imagestore::ImageStore>(
                                   appDataDir_, protector_ != nullptr ? *protector_
                                                                      : protect::CurrentUser())),
      restoreFault_(std::move(options.restore_fault)) {
  std::error_code ec;
  fs::create_directories(backupDir_, ec);  // a failure shows in the steps that need it
  // Replacing the permissions also narrows a folder that already existed with wider ones.
  fs::permissions(backupDir_, fs::perms::owner_all, fs::perm_options::replace, ec);
}

std::unique_ptr<Module> NewModule(database::Pool& db, fs::path app_data_dir,
                                  std::string app_version,
                                  std::function<Result<bool>()> restart_application,
                                  std::function<bool()> is_server, ModuleOptions options) {
  return std::make_unique<Module>(db, std::move(app_data_dir), std::move(app_version),
                                  std::move(restart_application), std::move(is_server),
                                  std::move(options));
}

// The context is stored first, because progress events and mirroring read it. Temporary files are
// cleared before the scheduler starts, since a running backup's own file would match the prefix. A
// failed step is only logged, so a damaged state file does not keep the application from starting.
void Module::Startup(ModuleContext ctx) {
  {
    std::lock_guard lock(ctxMu_);
    ctx_ = ctx;
  }
  {
    std::lock_guard lock(catalogMu_);
    RemoveTemporaryLeftovers(backupDir_);
    if (auto reconciled = reconcileCatalog(appDataDir_, backupDir_); !reconciled) {
      LOG("backup: backup catalog reconciliation failed: {}", reconciled.error().message);
    }
  }
  if (auto marked = markTransferableBackupFirstSeen(); !marked) {
    LOG("backup: failed to record transferable-backup first-seen marker: {}",
        marked.error().message);
  }
  // Without a task starter there are no scheduled backups, but manual ones still work. The task
  // holds `this`, so the module must outlive it.
  if (ctx.start_task) {
    ctx.start_task(std::string(kSchedulerTaskName),
                   [this](std::stop_token stop) { runScheduler(stop); });
  }
}

Status Module::markTransferableBackupFirstSeen() {
  NV_ASSIGN_OR_RETURN(TransferableBackupState state, readTransferableBackupState(appDataDir_));
  // This look avoids a write on each later start. The same test inside the change is the one that
  // counts: it runs under the state's lock and keeps a mark that another writer set in between.
  if (!state.firstSeenAt.empty()) return Ok();
  const std::string instant = MillisecondInstant(now());
  return updateTransferableBackupState(appDataDir_, [&](TransferableBackupState& s) {
    if (s.firstSeenAt.empty()) s.firstSeenAt = instant;
  });
}

void Module::runScheduler(std::stop_token stop) {
  // The first check comes before the first wait, so a backup that fell due while the application
  // was closed does not wait another kCheckInterval.
  backupIfDue(stop);
  while (wait_(stop, kCheckInterval)) backupIfDue(stop);
}

void Module::backupIfDue(std::stop_token stop) {
  // With no isServer_ function the station counts as the server. The question is put again at each
  // check, so a change of role takes effect without a restart.
  if (isServer_ && !isServer_()) return;
  // The catalog is moved out of the locked block because runBackup takes catalogMu_ itself, and
  // the lock should not be held for a whole backup.
  backupCatalog catalog;
  {
    std::lock_guard lock(catalogMu_);
    auto reconciled = reconcileCatalog(appDataDir_, backupDir_);
    if (!reconciled) {
      LOG("backup: scheduled backup failed to check backup history: {}",
          reconciled.error().message);
      return;
    }
    catalog = std::move(*reconciled);
  }
  const TimePoint current = now();
  // The entries come newest first, so the first completed one decides and the loop ends there.
  // Failed runs are passed over, which means a failure is tried again at the next check. The kind
  // is not looked at, so a manual backup puts off the scheduled one as well.
  for (const BackupCatalogEntry& entry : catalog.entries) {
    if (entry.status != "completed") continue;
    auto parsed = helpers::ParseISOTimestamp(entry.createdAt);
    // A time that does not parse becomes the clock's zero point, which makes the entry very old
    // and the backup due.
    const TimePoint taken = parsed ? std::chrono::time_point_cast<TimePoint::duration>(*parsed)
                                   : TimePoint{};
    // A date slightly ahead, within kFutureTolerance, gives a negative age. That is below
    // kBackupDueAfter, so such a backup counts as recent.
    if (taken - current > kFutureTolerance) {
      // A clock that was wrong once must not postpone every backup until that date.
      LOG("backup: newest backup is dated in the future ({}); taking a backup", entry.createdAt);
    } else if (current - taken < kBackupDueAfter) {
      return;
    }
    break;
  }
  // Reached when there is no completed backup at all, when the newest one is old enough, or when
  // it is dated too far ahead.
  RunAnswer answer = runBackup("scheduled", stop);
  if (!answer.success) LOG("backup: scheduled backup failed: {}", answer.error);
}

RunAnswer Module::RunBackupNow() {
  if (isServer_ && !isServer_()) {
    return RunAnswer(false, std::string(kClientMessage), {}, std::string(kClientError));
  }
  return runBackup("manual");
}

// The emitter is fetched under the lock but called after it is released, so a listener that calls
// back into the module does not meet a held ctxMu_. Before Startup has stored a context there is
// no emitter and the event is dropped.
void Module::emitProgress(std::string_view uuid, std::string_view phase, int64_t done,
                          int64_t total, std::string_view operation) {
  bridge::EventEmitter* events = nullptr;
  {
    std::lock_guard lock(ctxMu_);
    events = ctx_.events;
  }
  if (!events) return;
  events->Emit(kProgressEvent, Json{{"operation", std::string(operation)},
                                    {"backupUuid", std::string(uuid)},
                                    {"phase", std::string(phase)},
                                    {"bytesDone", done},
                                    {"bytesTotal", total}});
}

// Leaves a trace of the failed run in the history and builds the answer for the caller. `message`
// is the text to show, while the underlying error goes into the entry and the answer's error
// field. If the catalog cannot be read the entry is skipped, and the caller still gets the
// original failure, not one about the catalog.
RunAnswer Module::recordFailure(std::string_view kind, const std::string& uuid,
                                const fs::path& bundle, TimePoint instant, std::string message,
                                const Error& failure) {
  {
    std::lock_guard lock(catalogMu_);
    if (auto catalog = readCatalog(appDataDir_)) {
      BackupCatalogEntry entry;
      entry.uuid = uuid;
      entry.kind = std::string(kind);
      entry.origin = "local";
      entry.filePath = bundle.string();
      entry.sizeBytes = 0;
      entry.status = "failed";
      entry.error = failure.message;
      // The run's starting instant with its nanoseconds, so that runs within one second keep their
      // order in the history.
      entry.createdAt = FormatNanoInstant(instant);
      entry.managed = true;
      upsertCatalogEntry(*catalog, std::move(entry));
      (void)writeCatalog(appDataDir_, *catalog);
    }
  }
  // Sent after catalogMu_ is released. The total of -1 stands in for a size, as a failed run has
  // none to report.
  emitProgress(uuid, kPhaseError, 0, -1);
  return RunAnswer(false, std::move(message), {}, failure.message);
}

// Counts a run for as long as the object lives, so each way out of runBackup, an exception
// included, takes it off again.
Module::Running::Running(Module* module) : m(module) {
  std::lock_guard lock(m->runsMu_);
  ++m->running_;
}

Module::Running::~Running() {
  std::lock_guard lock(m->runsMu_);
  // Notified while runsMu_ is still held, so Shutdown cannot return, and the module cannot be
  // destroyed, between the count reaching zero and the notification.
  if (--m->running_ == 0) m->runsDone_.notify_all();
}

void Module::Shutdown() {
  // The stop comes before the wait, which would otherwise last as long as a whole backup. A stop
  // source cannot be reset, so a run that begins later finds the request already made and fails as
  // interrupted. Mirror tasks see the same stop but are not counted, and so are not waited for.
  shutdown_.request_stop();
  std::unique_lock lock(runsMu_);
  runsDone_.wait(lock, [this] { return running_ == 0; });
}

RunAnswer Module::runBackup(std::string_view kind, std::stop_token stop,
                             const std::optional<WrappedKeys>& wrapped_keys) {
  // Counted before anything is touched, so Shutdown waits for the whole run.
  Running running(this);
  // Joins the two reasons to stop, the module's shutdown and the caller's token, into one token
  // for the bundle code. A stop callback runs at once if the stop was requested earlier, so the
  // check below sees that too. The callbacks refer to `interrupted` and must be declared after it,
  // so that they are destroyed first.
  std::stop_source interrupted;
  std::stop_callback on_quit(shutdown_.get_token(), [&] { interrupted.request_stop(); });
  std::stop_callback on_stop(stop, [&] { interrupted.request_stop(); });

  // One instant serves the file name, the bundle and a possible failure entry, so the three agree
  // on when the run took place.
  const TimePoint instant = now();
  const std::string uuid = helpers::GenerateUUID();
  const fs::path bundle = FreeBundlePath(backupDir_, kind, instant, uuid);
  BundleSource source{db_, appDataDir_, appVersion_, stationName_, protector_,
                      interrupted.get_token()};
  Progress progress = [&](std::string_view phase, int64_t done, int64_t total) {
    emitProgress(uuid, phase, done, total);
  };
  // makeBackupBundle gets the address of this variable to record how far it came, and the error
  // message below is chosen by it.
  BundleStep step = BundleStep::kSpace;
  auto made = interrupted.stop_requested()
                  ? Result<MadeBundle>(Fail(MakeError(std::string(kInterruptedText))))
                  : makeBackupBundle(source, bundle, uuid, kind, instant, wrapped_keys, progress,
                                     std::nullopt, &step);
  if (!made) {
    // Tested before the error is looked at: a stopped step may report any kind of error, and the
    // user should read that the backup was interrupted, not that a file could not be written.
    if (interrupted.stop_requested()) {
      const Error failure = MakeError(std::string(kInterruptedText));
      return recordFailure(kind, uuid, bundle, instant, failure.message, failure);
    }
    const Error& failure = made.error();
    // Failures of the manifest and of the bundle get fixed texts, the others show their own. The
    // detailed error is passed on in each case.
    std::string message = step == BundleStep::kManifest ? std::string(kManifestFailedMessage)
                          : step == BundleStep::kBundle ? std::string(kBundleFailedMessage)
                                                        : failure.message;
    return recordFailure(kind, uuid, bundle, instant, std::move(message), failure);
  }
  const BackupManifest* manifest = &made->manifest;
  const int64_t* size = &made->size;

  {
    std::lock_guard lock(catalogMu_);
    // The finished bundle already lies in the folder, so this may catalogue it from its manifest.
    // The upsert then replaces that entry by uuid or path, which leaves one entry, marked as local
    // and managed.
    auto catalog = reconcileCatalog(appDataDir_, backupDir_);
    Status written = Ok();
    if (catalog) {
      std::error_code ec;
      const auto on_disk = fs::file_size(bundle, ec);
      if (!ec) {
        upsertCatalogEntry(*catalog, entryFromManifest(bundle, static_cast<int64_t>(on_disk),
                                                       "local", true, *manifest));
        written = writeCatalog(appDataDir_, *catalog);
      }
    }
    // At most one of the two errors is set, as nothing is written when the reconciliation failed.
    // The bundle stays on disk, where a later reconciliation can find it, but it is neither
    // rotated nor mirrored in this run.
    const Error* failure = !catalog ? &catalog.error() : !written ? &written.error() : nullptr;
    if (failure) {
      emitProgress(uuid, kPhaseError, 0, -1);
      return RunAnswer(false, std::string(kCatalogFailedMessage), {}, failure->message);
    }
  }
  // Rotation comes after the new bundle is catalogued, so the new one is counted among those kept.
  // It locks catalogMu_ itself and therefore has to stand outside the block above.
  rotate();
  startMirror(bundle);
  emitProgress(uuid, kPhaseDone, *size, *size);

  BackupRun run;
  run.uuid = uuid;
  run.kind = std::string(kind);
  run.origin = "local";
  run.filePath = bundle.string();
  run.sizeBytes = *size;
  run.status = "completed";
  run.createdAt = manifest->createdAt;
  run.stationName = manifest->stationName;
  run.databaseSha256 = manifest->databaseSha256;
  run.snapshotCounts = manifest->snapshotCounts;
  return RunAnswer(true, std::string(kCompletedMessage), std::move(run), "");
}

void Module::rotate() {
  std::lock_guard lock(catalogMu_);
  // A damaged database makes damaged backups: while the mark stands, the bundles taken
  // before the damage are the ones a restore needs, and none of them is deleted.
  if (database::IsDatabaseDamaged()) return;
  // Reconciled anew, because the lock was free since the run wrote its entry and the folder may
  // have changed.
  auto catalog = reconcileCatalog(appDataDir_, backupDir_);
  if (!catalog) return;
  std::vector<BackupCatalogEntry> candidates;
  for (const BackupCatalogEntry& entry : catalog->entries) {
    // Manual, imported, legacy and failed entries neither use up a place nor get deleted; only
    // scheduled backups compete for the places.
    if (entry.managed && entry.status == "completed" && entry.kind == "scheduled") {
      candidates.push_back(entry);
    }
  }
  // By instant, not by text: "…07Z" and "…07.5Z" compare the wrong way round as texts.
  sortCatalogEntries(candidates);
  std::set<std::string> removed;
  // The list is newest first, so the places from keepCount_ onward hold the surplus. With a
  // keepCount_ of 3 and five candidates, indexes 3 and 4 go, which are the two oldest.
  for (std::size_t i = static_cast<std::size_t>(keepCount_); i < candidates.size(); ++i) {
    const fs::path path = candidates[i].filePath;
    // The catalog is a file anyone can edit: rotation deletes only inside the backups folder.
    if (!pathWithin(backupDir_, path) || samePath(backupDir_, path)) continue;
    std::error_code ec;
    fs::remove(path, ec);
    // Removing a file that is already gone is no error, so its entry goes too. After a real error
    // the entry stays, and the next rotation tries again.
    if (!ec) removed.insert(candidates[i].uuid);
  }
  if (removed.empty()) return;
  std::erase_if(catalog->entries,
                [&](const BackupCatalogEntry& e) { return removed.contains(e.uuid); });
  (void)writeCatalog(appDataDir_, *catalog);
}

// The marker in the second folder is written and checked with this same value, so a change to the
// fallback would make folders marked earlier look like the wrong disk.
std::string Module::installationId() const {
  std::string id = installationId_ ? installationId_() : std::string();
  return id.empty() ? stationName_ : id;
}

// Copying to a slow or hanging disk must not hold up the backup that has just finished. The path
// is captured by value, because the caller's variable is gone by the time the task runs.
void Module::startMirror(const fs::path& bundle) {
  TaskStarter start;
  {
    std::lock_guard lock(ctxMu_);
    start = ctx_.start_task;
  }
  if (!start || shutdown_.stop_requested()) return;
  start(std::string(kMirrorTaskName),
        [this, bundle](std::stop_token stop) { mirrorToSecondary(bundle, stop); });
}

// Keeps only the latest outcome, which GetSecondaryBackupFolder reports. It comes from a
// background task whose caller has long had its answer, so this is how a user learns of a failed
// copy.
void Module::noteMirror(bool ok, std::string error) {
  std::lock_guard lock(mirrorMu_);
  lastMirror_ = MirrorOutcome{now(), ok, std::move(error)};
}

std::optional<MirrorOutcome> Module::lastMirror() const {
  std::lock_guard lock(mirrorMu_);
  return lastMirror_;
}

void Module::mirrorToSecondary(const fs::path& bundle, std::stop_token stop) {
  std::string configured;
  {
    std::lock_guard lock(secondaryMu_);
    // The lock covers just the reading. If another folder is chosen during the copy, this task
    // still finishes with the one it read.
    configured = readSecondaryConfig(appDataDir_);
  }
  if (configured.empty()) return;
  const fs::path folder = configured;
  // An unplugged disk leaves its empty mount point: without the marker the folder is not
  // the chosen disk, and nothing is written onto the disk underneath.
  if (!holdsSecondaryMarker(folder, installationId())) {
    const std::string text = SecondaryUnavailableText(folder);
    LOG("backup: {}", text);
    noteMirror(false, text);
    return;
  }
  // Runs only after the marker was found, so nothing is deleted in a folder that is not the chosen
  // one.
  RemoveStaleMirrorTemps(folder, now());
  std::stop_source stopped;
  std::stop_callback on_quit(shutdown_.get_token(), [&] { stopped.request_stop(); });
  std::stop_callback on_stop(stop, [&] { stopped.request_stop(); });
  auto copied = copyFile(bundle, folder / bundle.filename(), {}, stopped.get_token());
  if (!copied) {
    const std::string text = MirrorFailureText(copied.error());
    LOG("backup: failed to mirror {} to secondary folder {}: {}", bundle.string(),
        folder.string(), text);
    noteMirror(false, text);
    return;
  }
  noteMirror(true, "");
  // Pruning follows a successful copy only. A disk that refuses new bundles therefore keeps the
  // old ones it has.
  rotateSecondary(folder);
}

void Module::rotateSecondary(const fs::path& folder) {
  // The names are collected first and deleted afterwards, since it is unspecified whether a
  // running directory iterator notices files removed under it.
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec)) continue;
    names.push_back(it->path().filename().string());
  }
  // A listing that broke off could lack the newest bundles, and older ones would then be judged by
  // a wrong order, so nothing is pruned.
  if (ec) return;
  for (const std::string& name : SecondaryNamesToPrune(std::move(names), keepCount_)) {
    std::error_code remove_ec;
    fs::remove(folder / name, remove_ec);
    if (remove_ec) {
      LOG("backup: failed to prune secondary backup {}: {}", name, remove_ec.message());
    }
  }
}

namespace {

// Whether this station can write into `folder`: a file of a new name, made with O_EXCL so
// that no file of the user's is ever truncated, written, synced and removed.
Status WriteTest(const fs::path& folder) {
  // A relative path would mean another folder whenever the process starts in a different working
  // directory.
  if (!folder.is_absolute()) return Failf("{} is not an absolute path", folder.string());
  const fs::path probe = folder / fmt::format(".norvessa-write-test-{}", RandomHex(8));
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(ErrnoError(fmt::format("create {}", probe.string()), errno));
  Status status = Ok();
  // Creating a file can succeed on a full disk, so two bytes are written as well. The errno is
  // read at once, before close and unlink can change it.
  if (::write(fd, "ok", 2) != 2) {
    status = Fail(ErrnoError(fmt::format("write {}", probe.string()), errno));
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return status;
}

// The folder with symbolic links and ".." resolved as far as it exists.
fs::path Resolved(const fs::path& p) {
  // The part of the path that does not exist is only tidied as text. If the resolution fails
  // altogether, the whole path is treated that way.
  std::error_code ec;
  fs::path out = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : out;
}

}  // namespace

SecondaryFolderAnswer Module::GetSecondaryBackupFolder() {
  SecondaryFolderAnswer answer;
  {
    std::lock_guard lock(secondaryMu_);
    answer.data = readSecondaryConfig(appDataDir_);
  }
  answer.success = true;
  answer.message = std::string(kFolderRetrievedMessage);
  // Both fields stay empty until a mirror has run. A time without an error means that the last
  // copy succeeded.
  if (auto last = lastMirror()) {
    answer.lastMirrorAt = MillisecondInstant(last->at);
    answer.lastMirrorError = last->ok ? std::string() : last->error;
  }
  return answer;
}

TextAnswer Module::PickSecondaryBackupFolder(std::string folder) {
  // An empty argument asks the user through the dialog. A given path skips the dialog but passes
  // the same checks below.
  if (folder.empty()) {
    std::shared_ptr<platform::Dialogs> dialogs;
    {
      std::lock_guard lock(ctxMu_);
      // The shared pointer keeps the dialogs alive while the window is open, and ctxMu_ is free
      // meanwhile, so the progress events of a running backup are not held up.
      dialogs = ctx_.dialogs;
    }
    if (!dialogs) {
      return TextAnswer(false, std::string(kFolderPickerFailedMessage), "",
                        std::string(platform::kNoFolderDialogText));
    }
    platform::FolderDialogOptions options;
    options.title = std::string(kFolderPickerTitle);
    auto picked = dialogs->PickFolder(options);
    if (!picked) {
      return TextAnswer(false, std::string(kFolderPickerFailedMessage), "", picked.error().message);
    }
    // Cancelling is a success with empty data, and the folder set earlier stays in use.
    if (picked->empty()) return TextAnswer(true, std::string(kCancelledMessage), "", "");
    folder = std::move(*picked);
  }
  // Pruning the chosen folder would delete bundles behind the catalog's back.
  const fs::path resolved = Resolved(folder);
  // Both sides are resolved before they are compared, so a symbolic link elsewhere that leads into
  // the data folder is refused as well.
  if (pathWithin(Resolved(appDataDir_), resolved) || samePath(Resolved(appDataDir_), resolved)) {
    return TextAnswer(false, std::string(kFolderInsideDataMessage), "",
                      "the folder is inside the data folder");
  }
  if (auto tested = WriteTest(folder); !tested) {
    return TextAnswer(false, std::string(kFolderNotWritableMessage), "", tested.error().message);
  }
  // The marker is written before the setting is saved. In the other order a failure here would
  // leave a configured folder that each mirror run rejects for its missing marker.
  if (auto marked = writeSecondaryMarker(folder, installationId(), now()); !marked) {
    return TextAnswer(false, std::string(kFolderNotWritableMessage), "", marked.error().message);
  }
  {
    std::lock_guard lock(secondaryMu_);
    if (auto saved = writeSecondaryConfig(appDataDir_, folder); !saved) {
      return TextAnswer(false, std::string(kFolderSaveFailedMessage), "", saved.error().message);
    }
  }
  return TextAnswer(true, std::string(kFolderSetMessage), folder, "");
}

TextAnswer Module::ClearSecondaryBackupFolder() {
  std::lock_guard lock(secondaryMu_);
  // An empty setting is what makes mirrorToSecondary return at once. The marker and the copies in
  // the old folder are left where they are.
  if (auto saved = writeSecondaryConfig(appDataDir_, ""); !saved) {
    return TextAnswer(false, std::string(kFolderClearFailedMessage), "", saved.error().message);
  }
  return TextAnswer(true, std::string(kFolderClearedMessage), "", "");
}

DaysAnswer Module::GetTransferableBackupNagDays() {
  return DaysAnswer(true, std::string(kNagDaysRetrievedMessage),
                    TransferableBackupNagDays(appDataDir_), "");
}

DaysAnswer Module::SetTransferableBackupNagDays(std::string employee_token, std::int64_t days) {
  // The token is checked first, then the role, then the value, so a caller without the right
  // learns nothing about the permitted range. Both limits of the range are allowed values.
  auto employee = middleware::ValidateEmployeeToken(*db_, employee_token);
  if (!employee) {
    return DaysAnswer(false, std::string(kEmployeeRequiredMessage), 0, employee.error().message);
  }
  if (employee->Role != "admin") {
    return DaysAnswer(false, std::string(kAdminRequiredMessage), 0, "forbidden");
  }
  if (days < kMinNagDays || days > kMaxNagDays) {
    return DaysAnswer(false, std::string(kNagDaysRangeMessage), 0,
                      fmt::format("invalid nag period: {}", days));
  }
  // The state read here is not used. It only tells a file that cannot be loaded from one that
  // cannot be saved, as the update below reads the file again under its own lock.
  if (auto state = readTransferableBackupState(appDataDir_); !state) {
    return DaysAnswer(false, std::string(kNagDaysLoadFailedMessage), 0, state.error().message);
  }
  if (auto saved = updateTransferableBackupState(
          appDataDir_, [&](TransferableBackupState& s) { s.nagAfterDays = days; });
      !saved) {
    return DaysAnswer(false, std::string(kNagDaysSaveFailedMessage), 0, saved.error().message);
  }
  return DaysAnswer(true, std::string(kNagDaysUpdatedMessage), days, "");
}

// The result is that of the restart function where there is one. Otherwise the application is at
// most asked to quit, and false says that no restart was arranged. `quit` is called without
// ctxMu_, because closing the application may come back into this module.
Result<bool> Module::restart() {
  if (restartApplication_) return restartApplication_();
  std::function<void()> quit;
  {
    std::lock_guard lock(ctxMu_);
    quit = ctx_.quit;
  }
  if (quit) quit();
  return false;
}

BackupRun RunFromEntry(const BackupCatalogEntry& entry, const RestoreReceipt& receipt) {
  BackupRun run;
  run.uuid = entry.uuid;
  run.kind = entry.kind;
  run.origin = entry.origin;
  run.filePath = entry.filePath;
  run.sizeBytes = entry.sizeBytes;
  run.status = entry.status;
  run.error = entry.error;
  run.createdAt = entry.createdAt;
  run.stationName = entry.stationName;
  run.databaseSha256 = entry.databaseSha256;
  run.snapshotCounts = entry.snapshotCounts;
  // Either the uuid or the path is enough to mark the entry as restored. Empty receipt fields are
  // left out of the comparison, because an empty uuid would match any entry that has none.
  if (receipt.present &&
      ((!receipt.backupUuid.empty() && receipt.backupUuid == entry.uuid) ||
       (!receipt.bundlePath.empty() && samePath(receipt.bundlePath, entry.filePath)))) {
    run.restoredAt = receipt.appliedAt;
  }
  return run;
}

HistoryAnswer Module::ListBackupRuns() {
  backupCatalog catalog;
  {
    std::lock_guard lock(catalogMu_);
    auto reconciled = reconcileCatalog(appDataDir_, backupDir_);
    if (!reconciled) {
      return HistoryAnswer(false, std::string(kHistoryFailedMessage), {},
                           reconciled.error().message);
    }
    catalog = std::move(*reconciled);
  }
  // A receipt that cannot be read costs only the restored mark; the history is still shown.
  auto receipt = readRestoreReceipt(appDataDir_);
  const RestoreReceipt none;
  std::vector<BackupRun> runs;
  // The catalog is sorted newest first, so the limit cuts off the oldest runs.
  for (std::size_t i = 0; i < catalog.entries.size() && i < kHistoryLimit; ++i) {
    runs.push_back(RunFromEntry(catalog.entries[i], receipt ? *receipt : none));
  }
  return HistoryAnswer(true, std::string(kHistoryMessage), std::move(runs), "");
}

}  // namespace norvessa::backup
