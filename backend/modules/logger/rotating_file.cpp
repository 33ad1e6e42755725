/*
 * Appends records to app.log, moves the file aside when the next record would pass the size limit,
 * and tidies the moved files on a background thread. Write does the file work under mu_. Opening
 * the log, at the first write or after a rotation, raises a request counter under mill_mu_, and
 * the mill thread answers with a pass that deletes surplus files and compresses the rest. Sync
 * waits for that counter, so after it returns the requests made so far are done unless the object
 * is stopping. Rotated files carry their time in their name, and that name alone decides order and
 * age.
 */
#include "modules/logger/rotating_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

#include "core/base/files.h"
#include "core/base/random.h"

namespace norvessa::logger {
namespace fs = std::filesystem;

namespace {

// RotatedName writes these parts and RotatedNameTime looks for them. Files named under other
// values would no longer be recognised, and so neither compressed nor removed.
constexpr std::string_view kRotatedPrefix = "app-";
constexpr std::string_view kRotatedExt = ".log";
constexpr std::string_view kGzExt = ".gz";
constexpr mode_t kLogFileMode = 0600;

// Repeats short writes until all the data is out, which suits a temporary file that is discarded
// on failure. Log records do not go through here, since RotatingFile::Write needs a single call
// per record. On false, errno is that of the failed write.
bool WriteAllFd(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Accepts digits alone, with no sign or space. The callers pass at most four characters, so the
// sum cannot overflow.
bool ParseDigits(std::string_view s, int& out) {
  if (s.empty()) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

}  // namespace

std::string RotatedName(TimePoint when) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(when.time_since_epoch());
  auto secs = duration_cast<seconds>(ms);
  // The cast rounds towards zero. For -1 ms it gives 0 s, which becomes -1 s here and leaves 999
  // ms instead of a negative part.
  if (ms < secs) secs -= seconds(1);  // floor for moments before the epoch
  int millis = static_cast<int>((ms - secs).count());
  std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  return fmt::format("{}{:04}-{:02}-{:02}T{:02}-{:02}-{:02}.{:03}{}", kRotatedPrefix,
                     tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                     millis, kRotatedExt);
}

// Decides which files the mill may touch: whatever gives none here, such as app.log or
// app-notes.log, is neither compressed nor deleted.
std::optional<TimePoint> RotatedNameTime(std::string_view name) {
  if (name.ends_with(kGzExt)) name.remove_suffix(kGzExt.size());
  if (!name.starts_with(kRotatedPrefix) || !name.ends_with(kRotatedExt)) return std::nullopt;
  name.remove_prefix(kRotatedPrefix.size());
  name.remove_suffix(kRotatedExt.size());
  // YYYY-MM-DDTHH-MM-SS.mmm
  if (name.size() != 23 || name[4] != '-' || name[7] != '-' || name[10] != 'T' || name[13] != '-' ||
      name[16] != '-' || name[19] != '.') {
    return std::nullopt;
  }
  int year, mon, day, hour, min, sec, millis;
  if (!ParseDigits(name.substr(0, 4), year) || !ParseDigits(name.substr(5, 2), mon) ||
      !ParseDigits(name.substr(8, 2), day) || !ParseDigits(name.substr(11, 2), hour) ||
      !ParseDigits(name.substr(14, 2), min) || !ParseDigits(name.substr(17, 2), sec) ||
      !ParseDigits(name.substr(20, 3), millis)) {
    return std::nullopt;
  }
  if (mon < 1 || mon > 12 || day < 1 || day > 31 || hour > 23 || min > 59 || sec > 59) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  // timegm reads the fields as UTC, matching gmtime_r in RotatedName. A local conversion would
  // shift the ages by the zone offset.
  std::time_t t = ::timegm(&tm);
  return TimePoint(std::chrono::seconds(t)) + std::chrono::milliseconds(millis);
}

// The target name appears only through the final rename, so a failure part way leaves no
// half-written archive under it. The source is left alone, and removing it is up to the caller.
Status GzipFile(const fs::path& src, const fs::path& dst) {
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return Fail(ErrnoError(fmt::format("open {}", src.string()), errno));
  // The leading dot keeps a leftover temporary file from being taken for a rotated log, as
  // RotatedNameTime wants the name to start with "app-".
  fs::path tmp =
      dst.parent_path() / fmt::format(".{}.tmp-{}", dst.filename().string(), RandomHex(6));
  int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kLogFileMode);
  if (out < 0) {
    // errno is saved first because close may overwrite it.
    int err = errno;
    ::close(in);
    return Fail(ErrnoError(fmt::format("create {}", tmp.string()), err));
  }
  // Valid while both descriptors are open. The later error paths clean up by themselves, since
  // closing a descriptor twice could hit one reused by another thread.
  auto fail = [&](Error e) -> Status {
    ::close(in);
    ::close(out);
    ::unlink(tmp.c_str());
    return Fail(std::move(e));
  };

  z_stream zs{};
  // 15 window bits plus 16: the gzip wrapper rather than the zlib one.
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return fail(MakeError("gzip: failed to start the compressor"));
  }
  std::vector<unsigned char> inbuf(64 * 1024), outbuf(64 * 1024);
  bool ok = true;
  Error error;
  for (bool done = false; ok && !done;) {
    ssize_t n = ::read(in, inbuf.data(), inbuf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = ErrnoError(fmt::format("read {}", src.string()), errno);
      ok = false;
      break;
    }
    // A read of 0 bytes is the end of the source and leads to one last round with no input, which
    // writes out what the compressor still holds and the trailer. An empty source thus still gives
    // a complete gzip file.
    int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    done = n == 0;
    zs.next_in = inbuf.data();
    zs.avail_in = static_cast<uInt>(n);
    do {
      zs.next_out = outbuf.data();
      zs.avail_out = static_cast<uInt>(outbuf.size());
      int rc = deflate(&zs, flush);
      // Z_BUF_ERROR is not a failure: it comes when the previous call filled the buffer exactly
      // and nothing is left. Then have is 0 and the loop ends. A full output buffer means there
      // may be more to collect.
      if (rc == Z_STREAM_ERROR) {
        error = MakeError("gzip: compression failed");
        ok = false;
        break;
      }
      size_t have = outbuf.size() - zs.avail_out;
      if (!WriteAllFd(out, std::string_view(reinterpret_cast<char*>(outbuf.data()), have))) {
        error = ErrnoError(fmt::format("write {}", tmp.string()), errno);
        ok = false;
        break;
      }
    } while (zs.avail_out == 0);
  }
  deflateEnd(&zs);
  if (!ok) return fail(error);
  // The data is forced to disk before the rename, because the caller deletes the source once this
  // succeeds.
  if (::fsync(out) != 0) return fail(ErrnoError(fmt::format("fsync {}", tmp.string()), errno));
  ::close(in);
  if (::close(out) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return Fail(ErrnoError(fmt::format("close {}", tmp.string()), err));
  }
  if (::rename(tmp.c_str(), dst.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return Fail(ErrnoError(fmt::format("rename {}", dst.string()), err));
  }
  return Ok();
}

RotatingFile::RotatingFile(fs::path dir, std::shared_ptr<const Clock> clock,
                           RotationOptions options)
    : dir_(std::move(dir)), clock_(std::move(clock)), options_(options) {
  // Started last, when the members it uses are ready. The log itself is opened by the first Write,
  // not here.
  mill_ = std::jthread([this](std::stop_token stop) { MillLoop(stop); });
}

// A request not yet taken up may be dropped. The next run asks for a pass again when it opens the
// log.
RotatingFile::~RotatingFile() {
  mill_.request_stop();
  mill_cv_.notify_all();
  if (mill_.joinable()) mill_.join();
  if (fd_ >= 0) ::close(fd_);
}

// The caller holds mu_ and fd_ is -1. On failure it stays -1, so the next Write tries again.
// O_APPEND matters beyond the first open: after Write truncates a partial record, the next one
// lands at the new end and leaves no gap.
bool RotatingFile::OpenLocked() {
  fs::path path = dir_ / kLogFileName;
  int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kLogFileMode);
  if (fd < 0 && errno == ENOENT) {
    // The folder went away under a running process; make it again.
    if (EnsureDir(dir_, 0700)) {
      fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                  kLogFileMode);
    }
  }
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  // Counting starts from what the file already holds, so the limit covers earlier runs too.
  size_ = static_cast<uint64_t>(st.st_size);
  // Rotated files left from an earlier run may still need compressing or clean-up.
  RequestMill();
  return true;
}

void RotatingFile::RotateLocked() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  TimePoint when = clock_->Now();
  std::string name = RotatedName(when);
  // Two rotations within one millisecond must not overwrite each other's file.
  for (int i = 0; i < 1000; ++i) {
    std::error_code ec;
    // Both forms are checked because the mill may already have compressed the earlier file. With
    // .123.log.gz present, the new file becomes .124.log.
    if (!fs::exists(dir_ / name, ec) && !fs::exists(dir_ / (name + std::string(kGzExt)), ec)) {
      break;
    }
    when += std::chrono::milliseconds(1);
    name = RotatedName(when);
  }
  fs::path current = dir_ / kLogFileName;
  ::rename(current.c_str(), (dir_ / name).c_str());
  OpenLocked();  // requests the mill
}

std::string WithDroppedCount(std::string_view line, uint64_t dropped) {
  // The closing "}\n" is replaced, so {"msg":"x"} with 3 lost becomes
  // {"msg":"x","dropped_records":3}. A line with another ending stays as it is.
  if (dropped == 0 || !line.ends_with("}\n")) return std::string(line);
  return fmt::format("{},\"{}\":{}}}\n", line.substr(0, line.size() - 2), kDroppedRecordsKey,
                     dropped);
}

void RotatingFile::Write(std::string_view line) {
  std::lock_guard lock(mu_);
  if (line.size() > options_.max_bytes || (fd_ < 0 && !OpenLocked())) {
    ++dropped_;
    return;
  }
  std::string record = WithDroppedCount(line, dropped_);
  // Reaching the limit exactly is allowed: with a limit of 100, 60 + 40 bytes stay together and 2
  // more rotate first.
  if (size_ + record.size() > options_.max_bytes) {
    RotateLocked();
    if (fd_ < 0) {
      ++dropped_;
      return;
    }
    record = WithDroppedCount(line, dropped_);
  }
  // One call per record: a record is in the file whole or not at all. A short write (the
  // disk filled up mid-record) is taken back to the end of the last whole record, so the
  // next record never follows half a line.
  ssize_t n;
  do {
    n = ::write(fd_, record.data(), record.size());
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(record.size())) {
    size_ += record.size();
    // Cleared only once the record carrying the count is in the file, so a failed write does not
    // lose the tally.
    dropped_ = 0;
    return;
  }
  ++dropped_;
  if (n > 0 && ::ftruncate(fd_, static_cast<off_t>(size_)) != 0) {
    // The part cannot be taken back: end it, so the next record starts on a line of its own.
    if (::write(fd_, "\n", 1) == 1) size_ += static_cast<uint64_t>(n) + 1;
  }
  struct stat st {};
  // The real length is read back, so the limit is measured against what is on disk whichever way
  // the clean-up went.
  if (::fstat(fd_, &st) == 0) size_ = static_cast<uint64_t>(st.st_size);
}

void RotatingFile::Sync() {
  {
    std::lock_guard lock(mu_);
    if (fd_ >= 0) ::fsync(fd_);
  }
  std::unique_lock lock(mill_mu_);
  // The target is fixed on entry, so requests made later by other threads do not prolong the wait.
  // mu_ is already released, and writers can go on.
  uint64_t target = mill_requested_;
  mill_cv_.wait(lock,
                [&] { return mill_done_ >= target || mill_.get_stop_token().stop_requested(); });
}

void RotatingFile::RequestMill() {
  {
    std::lock_guard lock(mill_mu_);
    // A counter rather than a flag, so a request that arrives during a pass is not lost.
    ++mill_requested_;
  }
  mill_cv_.notify_all();
}

void RotatingFile::MillLoop(std::stop_token stop) {
  std::unique_lock lock(mill_mu_);
  while (!stop.stop_requested()) {
    if (!mill_cv_.wait(lock, stop, [&] { return mill_requested_ > mill_done_; })) break;
    // Taken before the pass: with 3 requested and 1 done, one pass settles both, while a fourth
    // arriving meanwhile leaves 4 > 3 and causes another. The lock is released for the slow file
    // work so that RequestMill, called under mu_, does not hold up writers.
    uint64_t target = mill_requested_;
    lock.unlock();
    MillOnce();
    lock.lock();
    mill_done_ = target;
    mill_cv_.notify_all();
  }
}

void RotatingFile::MillOnce() {
  struct Rotated {
    std::string base;  // the name without ".gz"
    TimePoint time;
    bool plain = false;
    bool gz = false;
  };
  std::map<std::string, Rotated> by_base;
  std::error_code ec;
  for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    auto t = RotatedNameTime(name);
    if (!t || !it->is_regular_file(ec)) continue;
    bool gz = name.ends_with(kGzExt);
    std::string base = gz ? name.substr(0, name.size() - kGzExt.size()) : name;
    // The plain and the compressed file of one moment share an entry and count as one backup. Both
    // exist when an earlier run stopped between compressing and deleting.
    Rotated& r = by_base[base];
    r.base = base;
    r.time = *t;
    (gz ? r.gz : r.plain) = true;
  }
  std::vector<Rotated> files;
  for (auto& [_, r] : by_base) files.push_back(r);
  std::sort(files.begin(), files.end(),
            [](const Rotated& a, const Rotated& b) { return a.time > b.time; });

  auto remove = [&](const Rotated& r) {
    std::error_code rm;
    fs::remove(dir_ / r.base, rm);
    fs::remove(dir_ / (r.base + std::string(kGzExt)), rm);
  };
  std::vector<Rotated> kept;
  TimePoint cutoff = clock_->Now() - options_.max_age;
  for (size_t i = 0; i < files.size(); ++i) {
    // The list is newest first, so the index is the number of newer files. A max_backups of 0 or
    // less turns the count limit off, and a file exactly max_age old is still kept.
    bool too_many = options_.max_backups > 0 && i >= static_cast<size_t>(options_.max_backups);
    if (too_many || files[i].time < cutoff) {
      remove(files[i]);
    } else {
      kept.push_back(files[i]);
    }
  }
  if (!options_.compress) return;
  for (const Rotated& r : kept) {
    if (!r.plain) continue;
    fs::path src = dir_ / r.base;
    // The plain file goes only after its archive is complete. If compression fails it stays, and a
    // later pass tries again.
    if (GzipFile(src, dir_ / (r.base + std::string(kGzExt)))) {
      std::error_code rm;
      fs::remove(src, rm);
    }
  }
}

}  // namespace norvessa::logger
