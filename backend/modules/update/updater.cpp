/*
 * Finds a signed release on the server and installs it over the running program. CheckForUpdate
 * keeps a verified answer in pending_, and DownloadAndInstall copies it and works in a private
 * folder: download, checksum, signature, package check, backup, install, supervisor, quit. Nothing
 * from the download is installed before the three checks pass. mu_ guards pending_, status_ and
 * events_; it is released during the slow steps, which report through setState, setProgress and
 * emit. An attempt that fails after its start has its folder removed and its error stored in
 * status_ by fail.
 */
#include "modules/update/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <thread>

#include "core/base/log.h"
#include "modules/update/digest.h"
#include "modules/update/package.h"
#include "platform/process/process.h"

#ifndef NORVESSA_UPDATE_PUBLIC_KEY
// The build can define this name itself; the value here is used only when it does not.
#define NORVESSA_UPDATE_PUBLIC_KEY ""
#endif

namespace norvessa::update {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxDescriptorBytes = 1u << 20;

std::string Lower(std::string_view text) {
  std::string out(text);
  // The unsigned char matters: tolower is undefined for the negative values that a plain char can
  // hold.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool IsHttps(std::string_view url) { return Lower(url).starts_with("https://"); }

// Upper-case digits are accepted here, so callers lower the text before they compare or verify it:
// signed digests are in lower case.
bool IsHexDigest(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](unsigned char c) {
           return std::isxdigit(c) != 0;
         });
}

bool InProgress(std::string_view state) {
  return state == kStateDownloading || state == kStateBackingUp || state == kStateApplying ||
         state == kStateRestarting;
}

Error ErrnoError(std::string_view context, int err) {
  return MakeError(fmt::format("{}: {}", context, std::strerror(err)), ErrorKind::kOther, err);
}

Error Wrapf(std::string_view context, const Error& cause) { return Wrap(context, cause); }

// Gives -1 when the header is missing, negative or not purely a number, such as "12a". setProgress
// then leaves the percentage alone.
std::int64_t AnnouncedLength(const httpclient::Response& head) {
  std::string text = head.Header("content-length");
  std::int64_t n = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n < 0) return -1;
  return n;
}

// write may take only part of the bytes, so the rest is offered again until none is left; a call
// interrupted by a signal is repeated.
Status WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(ErrnoError("write error", errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Ok();
}

}  // namespace

std::string_view BuiltInUpdatePublicKey() { return NORVESSA_UPDATE_PUBLIC_KEY; }

UpdaterApp::UpdaterApp(std::string current_version, std::string server_url,
                       std::function<void()> confirmed_quit,
                       std::function<Status()> backup_before_update, UpdaterOptions options)
    : currentVersion_(std::move(current_version)),
      serverURL_(std::move(server_url)),
      confirmedQuit_(std::move(confirmed_quit)),
      backupBeforeUpdate_(std::move(backup_before_update)),
      options_(std::move(options)) {
  while (!serverURL_.empty() && serverURL_.back() == '/') serverURL_.pop_back();
  // An option left empty falls back to what this program was built with; a value given by the
  // caller wins.
  if (options_.public_key.empty()) options_.public_key = std::string(BuiltInUpdatePublicKey());
  if (options_.platform.empty()) options_.platform = std::string(ThisPlatform());
  if (options_.arch.empty()) options_.arch = std::string(ThisArch());
  // The start error is what GetUpdateStatus reports until a kept release or a new attempt resets
  // the status.
  if (!options_.start_error.empty()) {
    status_.state = std::string(kStateError);
    status_.error = options_.start_error;
  }
}

std::unique_ptr<UpdaterApp> NewUpdaterApp(std::string current_version, std::string server_url,
                                          std::function<void()> confirmed_quit,
                                          std::function<Status()> backup_before_update,
                                          UpdaterOptions options) {
  return std::make_unique<UpdaterApp>(std::move(current_version), std::move(server_url),
                                      std::move(confirmed_quit), std::move(backup_before_update),
                                      std::move(options));
}

// The emitter is not owned and must outlive its use here. Until it is set events are dropped, but
// the status can still be read with GetUpdateStatus.
void UpdaterApp::Startup(bridge::EventEmitter* events) {
  std::lock_guard lock(mu_);
  events_ = events;
}

// Any failure gives an absent result, so the caller cannot tell a refused answer from no update,
// and a release kept earlier stays pending. Whether the release is newer than this program is
// decided later, in DownloadAndInstall.
std::optional<UpdateInfo> UpdaterApp::CheckForUpdate(const std::string& account_id,
                                                     const std::string& api_key) {
  if (serverURL_.empty() || account_id.empty() || api_key.empty()) return std::nullopt;
  auto url = httpclient::Url::Parse(
      serverURL_ + std::string(kLatestPath) + "?accountId=" + httpclient::QueryEscape(account_id) +
      "&platform=" + httpclient::QueryEscape(options_.platform) +
      "&arch=" + httpclient::QueryEscape(options_.arch));
  if (!url) return std::nullopt;
  httpclient::Request req;
  req.url = std::move(*url);
  req.headers = {{"X-Api-Key", api_key}};
  req.timeout = options_.check_timeout;
  req.max_response_bytes = kMaxDescriptorBytes;
  req.trust = options_.trust;
  auto answer = http_.Send(req);
  if (!answer || answer->status != 200) return std::nullopt;
  auto info = jsonrec::ParseJson<UpdateInfo>(answer->body);
  if (!info) return std::nullopt;
  // Only a release signed for this program's platform and arch is kept: whatever else the
  // answer says could come from anyone who can change it.
  if (!IsHttps(info->downloadUrl) || !IsHexDigest(info->checksum) || info->size <= 0 ||
      info->platform != options_.platform || info->arch != options_.arch) {
    return std::nullopt;
  }
  // The digest is lowered for the signed text only; info keeps it as received, so runAttempt
  // lowers it again.
  ReleaseFields fields{info->version, info->platform, info->arch, Lower(info->checksum),
                       info->size};
  if (!VerifyRelease(options_.public_key, fields, info->signature)) return std::nullopt;
  setPending(*info);
  return std::move(*info);
}

std::optional<UpdateInfo> UpdaterApp::GetPendingUpdate() {
  std::lock_guard lock(mu_);
  return pending_;
}

UpdateStatus UpdaterApp::GetUpdateStatus() {
  std::lock_guard lock(mu_);
  return status_;
}

std::string UpdaterApp::GetCurrentAppVersion() { return currentVersion_; }

void UpdaterApp::setPending(const UpdateInfo& info) {
  std::lock_guard lock(mu_);
  pending_ = info;
  status_ = UpdateStatus{};
}

// Only the state changes, so the byte counts and a backup warning stay in the status through the
// later steps.
void UpdaterApp::setState(std::string_view state) {
  std::lock_guard lock(mu_);
  status_.state = std::string(state);
}

void UpdaterApp::setProgress(std::string_view state, std::int64_t done, std::int64_t total) {
  std::lock_guard lock(mu_);
  status_.state = std::string(state);
  status_.bytesDone = done;
  status_.bytesTotal = total;
  // 50 of 200 bytes give 25. With a total of 0 or -1 the last percentage stays, which also avoids
  // a division by zero.
  if (total > 0) status_.progress = static_cast<double>(done) / static_cast<double>(total) * 100;
}

// Stores and announces the error, then hands it back so that callers can write Fail(fail(...)). It
// takes mu_ itself, so it must not be called with the lock held.
Error UpdaterApp::fail(Error error) {
  std::lock_guard lock(mu_);
  // The warning of a failed pre-update backup stays on every later event of the attempt.
  UpdateStatus failed;
  failed.state = std::string(kStateError);
  failed.error = error.message;
  failed.warning = status_.warning;
  status_ = std::move(failed);
  emitLocked();
  return error;
}

void UpdaterApp::emit() {
  std::lock_guard lock(mu_);
  emitLocked();
}

// The caller must hold mu_, so that the event shows one consistent status. The emitter therefore
// runs under the lock.
void UpdaterApp::emitLocked() {
  if (events_ != nullptr) events_->Emit(kProgressEvent, jsonrec::ToJson(status_));
}

Status UpdaterApp::DownloadAndInstall() {
  UpdateInfo release;
  {
    // The refusals in this block return without fail, so they leave the status as it was and send
    // no event. The release is copied under the same lock, so a later check that replaces pending_
    // does not change this attempt.
    std::lock_guard lock(mu_);
    if (!pending_) return Failf("{}", kNoPendingUpdate);
    if (InProgress(status_.state)) return Failf("{}", kAlreadyInProgress);
    if (!IsHttps(pending_->downloadUrl)) return Failf("{}", kNotHttps);
    if (options_.restore_busy && options_.restore_busy()) return Failf("{}", kRestoreBusy);
    // A signed but older release, replayed, would put an old program over a database that
    // this one has already migrated.
    if (CompareVersions(pending_->version, currentVersion_) <= 0) {
      // Equal versions are refused too: 1.0.17 over 1.0.17 compares as 0. So is a version that
      // does not parse, since it never compares as newer.
      return Failf(fmt::runtime(kNotNewer), pending_->version, currentVersion_);
    }
    release = *pending_;
  }

  // The private folder lies beside the program it will replace, so the new program is
  // renamed into place, never copied across filesystems.
  fs::path parent = options_.download_parent;
  if (parent.empty() && !options_.installation.executable.empty()) {
    parent = options_.installation.folder();
  }
  if (parent.empty()) {
    auto exe = platform::ExecutablePath();
    if (!exe) return Fail(fail(Wrapf("cannot create temp file", exe.error())));
    parent = exe->parent_path();
  }
  // A copy the user cannot replace (one the system's package manager installed, or one on
  // a read-only mount) is refused before anything is downloaded.
  if (!options_.installation.executable.empty()) {
    // This refusal goes back to the caller alone; the status does not turn to an error.
    NV_RETURN_IF_ERROR(CheckInstallable(options_.installation, parent));
  }
  {
    // The lock was free while the folder was chosen and checked, so another call may have started
    // an attempt; the state is tested again and set under one lock.
    std::lock_guard lock(mu_);
    if (InProgress(status_.state)) return Failf("{}", kAlreadyInProgress);
    status_ = UpdateStatus{};
    status_.state = std::string(kStateDownloading);
    emitLocked();
  }
  // mkdtemp replaces the six X in place, so it needs a writable string that ends in them. The
  // folder it makes is open to this user only.
  std::string pattern = (parent / (std::string(kDownloadFolderPrefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return Fail(fail(ErrnoError("cannot create temp file", errno)));
  }
  const fs::path folder = pattern;
  Status attempt = runAttempt(release, folder);
  if (!attempt) {
    std::error_code ec;
    // The error code form does not throw, so a failed cleanup cannot hide the error of the
    // attempt.
    fs::remove_all(folder, ec);
    return Fail(fail(std::move(attempt.error())));
  }
  return Ok();
}

// received must start at 0, and digest is set only on success.
Status UpdaterApp::download(const UpdateInfo& release, const fs::path& file, std::string& digest,
                            std::int64_t& received) {
  // O_EXCL and O_NOFOLLOW make sure that the file is a new one and not an existing file or a link.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(ErrnoError("cannot create temp file", errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  auto url = httpclient::Url::Parse(release.downloadUrl);
  if (!url) return Fail(Wrapf("download failed", url.error()));
  httpclient::Request req;
  req.url = std::move(*url);
  req.timeout = std::chrono::milliseconds(0);
  req.stall_limit = options_.stall_limit;
  req.max_redirects = options_.max_redirects;
  req.trust = options_.trust;
  Sha256Stream hash;
  std::int64_t total = -1;
  bool head_seen = false;
  req.sink = [&](std::string_view piece, const httpclient::Response& head) -> Status {
    // The status is checked before the write, so the body of an error page never reaches the file.
    if (head.status != 200) return Failf("download returned HTTP {}", head.status);
    if (!head_seen) {
      head_seen = true;
      total = AnnouncedLength(head);
    }
    // The check comes before the write, so the file never grows past the announced size: with 900
    // of 1000 bytes received, a piece of 200 is refused whole. A body that ends too early is
    // caught later by its digest.
    if (received + static_cast<std::int64_t>(piece.size()) > release.size) {
      return Failf("{}", kLargerThanAnnounced);
    }
    NV_RETURN_IF_ERROR(WriteAll(fd, piece));
    hash.Update(piece);
    received += static_cast<std::int64_t>(piece.size());
    setProgress(kStateDownloading, received, total);
    emit();
    return Ok();
  };
  httpclient::Outcome out = http_.Exchange(req);
  if (out.error) {
    // An error from the sink is already worded for the user and goes out as it is; the other
    // errors are told apart by whether a response had begun.
    if (out.sink_stopped) return Fail(std::move(*out.error));
    if (out.stalled) return Failf("{}", kStalled);
    if (head_seen || out.response.status != 0) return Fail(Wrapf("read error", *out.error));
    return Fail(Wrapf("download failed", *out.error));
  }
  // The sink sees the status only together with a piece of the body, so an answer without a body
  // is judged here.
  if (out.response.status != 200) return Failf("download returned HTTP {}", out.response.status);
  if (::fsync(fd) != 0) return Fail(ErrnoError("write error", errno));
  digest = hash.Finish();
  return Ok();
}

// The first failure returns at once; DownloadAndInstall then removes the folder and reports the
// error.
Status UpdaterApp::runAttempt(const UpdateInfo& release, const fs::path& folder) {
  const fs::path file = folder / kPackageFileName;
  std::string digest;
  std::int64_t received = 0;
  NV_RETURN_IF_ERROR(download(release, file, digest, received));
  // An empty checksum never matches: nothing unannounced is used.
  if (Lower(release.checksum) != digest) {
    return Failf("checksum mismatch: expected {}, got {}", release.checksum, digest);
  }
  // The fields carry the digest and size counted during the download, not the announced ones, so
  // the signature is checked against the bytes that arrived. CheckPackage relies on this, as it
  // does not compare the digest of the zip.
  ReleaseFields fields{release.version, release.platform, release.arch, digest, received};
  if (!VerifyRelease(options_.public_key, fields, release.signature)) {
    return Failf("{}", kSignatureFails);
  }
  NV_ASSIGN_OR_RETURN(PackageManifest manifest, CheckPackage(file, fields));

  setState(kStateBackingUp);
  emit();
  if (backupBeforeUpdate_) {
    // A failed backup does not stop the update; it is logged and kept as a warning that later
    // events carry.
    if (Status backed = backupBeforeUpdate_(); !backed) {
      log::Write(fmt::format(fmt::runtime(kBackupFailedLog), backed.error().message));
      // The lock ends with this block, before setState below takes mu_ again.
      std::lock_guard lock(mu_);
      status_.warning = fmt::format(fmt::runtime(kBackupFailedWarning), backed.error().message);
    }
  }
  setState(kStateApplying);
  emit();
  // An install hook takes the place of both Apply and the supervisor. With neither a hook nor an
  // installation the attempt fails here, after the download and the backup.
  if (options_.install) {
    NV_RETURN_IF_ERROR(options_.install(folder, release));
  } else if (options_.installation.executable.empty()) {
    return Failf("{}", kNoInstaller);
  } else {
    // front is valid because CheckPackage accepts only a manifest that lists exactly one file.
    NV_RETURN_IF_ERROR(Apply(options_.installation, folder, file, manifest.files.front().sha256,
                             currentVersion_, release.version));
  }

  setState(kStateRestarting);
  emit();
  if (!options_.install) {
    pid_t parent = options_.supervisor_parent.value_or(::getpid());
    if (Status helper = StartSupervisor(options_.installation, parent); !helper) {
      // Without the helper nobody would start or watch the new program: the previous one
      // goes back and keeps running.
      if (Status back = RollBack(options_.installation, kReasonNoHelper, true); !back) {
        log::Write(fmt::format("update: failed to put the previous version back: {}",
                               back.error().message));
      }
      return Failf(fmt::runtime(kHelperFailed), helper.error().message);
    }
  }
  // The task holds its own copy: this object may be gone by the time it runs.
  auto quit = [quit_fn = confirmedQuit_] {
    if (quit_fn) quit_fn();
  };
  // The quit runs as a separate task or thread, so this call can return its result without waiting
  // for the program to end.
  if (options_.start_task) {
    options_.start_task("update installer", quit);
  } else {
    std::thread(quit).detach();
  }
  return Ok();
}

// Without an installed executable there is no installation to confirm, and that counts as success.
Status UpdaterApp::ConfirmStarted() {
  if (options_.installation.executable.empty()) return Ok();
  return ConfirmStart(options_.installation, currentVersion_);
}

}  // namespace norvessa::update
