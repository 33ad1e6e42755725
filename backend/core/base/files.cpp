/*
 * Writes, reads and syncs files with POSIX calls and turns failures into Status or Result errors.
 * WriteFileAtomic and CreateFileOnce both begin with WriteTemp, which puts the complete, fsynced
 * content under a temporary name in the target's own folder. They differ in how the content gets
 * its final name: rename replaces a file that is there, link refuses a taken name. The folder is
 * synced last, because the new name is an entry of the folder and not part of the file's content.
 */
#include "core/base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/base/random.h"

namespace norvessa {
namespace fs = std::filesystem;

namespace {

// write may take fewer bytes than asked, so p and left advance by what was accepted until nothing
// remains; empty data makes no call. A failure can leave a partial file, which WriteTemp then
// removes.
Status WriteAll(int fd, std::string_view data, const fs::path& path) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(ErrnoError(fmt::format("write {}", path.string()), errno));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return Ok();
}


// Writes a fresh temporary file beside `path` and returns its name.
Result<fs::path> WriteTemp(const fs::path& path, std::string_view data, mode_t mode) {
  fs::path dir = path.parent_path();
  for (int attempt = 0; attempt < 16; ++attempt) {
    // The same folder normally means the same filesystem, which both rename and link require.
    fs::path tmp = dir / fmt::format(".{}.tmp-{}", path.filename().string(), RandomHex(6));
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      // O_EXCL makes open fail on a taken name, so two writers cannot share a temporary file;
      // another random name is tried, up to 16 in all.
      if (errno == EEXIST) continue;
      return Fail(ErrnoError(fmt::format("create {}", tmp.string()), errno));
    }
    // The umask may have narrowed the mode; the final file must have exactly `mode`.
    if (::fchmod(fd, mode) != 0) {
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return Fail(ErrnoError(fmt::format("chmod {}", tmp.string()), err));
    }
    auto w = WriteAll(fd, data, tmp);
    if (w && ::fsync(fd) != 0) w = Fail(ErrnoError(fmt::format("fsync {}", tmp.string()), errno));
    // close runs even after a failed write or fsync, so the descriptor is not leaked; testing w
    // second keeps the first error.
    if (::close(fd) != 0 && w) w = Fail(ErrnoError(fmt::format("close {}", tmp.string()), errno));
    if (!w) {
      ::unlink(tmp.c_str());
      return Fail(w.error());
    }
    return tmp;
  }
  return Fail(MakeError(fmt::format("create temporary file for {}: too many collisions",
                                    path.string())));
}

}  // namespace

namespace {

Status FsyncOpened(const fs::path& path, int flags) {
  // The parent path of a bare file name such as "x" is empty and stands for the current folder.
  int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return Fail(ErrnoError(fmt::format("open {}", path.string()), errno));
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return Fail(ErrnoError(fmt::format("fsync {}", path.string()), err));
  return Ok();
}

}  // namespace

Status FsyncDir(const fs::path& dir) { return FsyncOpened(dir, O_DIRECTORY); }

Status FsyncFile(const fs::path& file) { return FsyncOpened(file, O_NOFOLLOW); }

Status WriteFileAtomic(const fs::path& path, std::string_view data, mode_t mode) {
  NV_ASSIGN_OR_RETURN(fs::path tmp, WriteTemp(path, data, mode));
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return Fail(ErrnoError(fmt::format("rename {}", path.string()), err));
  }
  return FsyncDir(path.parent_path());
}

Result<bool> CreateFileOnce(const fs::path& path, std::string_view data, mode_t mode) {
  NV_ASSIGN_OR_RETURN(fs::path tmp, WriteTemp(path, data, mode));
  // link fails with EEXIST when the name is taken, so of several callers one wins. The temporary
  // name goes either way; after a successful link the content lives on under path.
  int rc = ::link(tmp.c_str(), path.c_str());
  int err = errno;
  ::unlink(tmp.c_str());
  if (rc != 0) {
    if (err == EEXIST) return false;
    return Fail(ErrnoError(fmt::format("create {}", path.string()), err));
  }
  NV_RETURN_IF_ERROR(FsyncDir(path.parent_path()));
  return true;
}

Result<std::string> ReadFile(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(ErrnoError(fmt::format("open {}", path.string()), errno));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Fail(ErrnoError(fmt::format("read {}", path.string()), err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// A folder that already exists is accepted with its mode unchanged.
Status EnsureDir(const fs::path& dir, mode_t mode) {
  if (dir.empty()) return Ok();
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      return Fail(MakeError(fmt::format("{} exists and is not a folder", dir.string())));
    }
    return Ok();
  }
  // The recursion ends at the nearest existing ancestor; the parent of "/" is "/" itself, which
  // the second test catches.
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    NV_RETURN_IF_ERROR(EnsureDir(dir.parent_path(), 0700));
  }
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) {
    return Fail(ErrnoError(fmt::format("mkdir {}", dir.string()), errno));
  }
  // mkdir applies the umask; the folder must have exactly `mode`.
  if (::chmod(dir.c_str(), mode) != 0) {
    return Fail(ErrnoError(fmt::format("chmod {}", dir.string()), errno));
  }
  return Ok();
}

fs::path SystemTempDir() {
  const char* t = std::getenv("TMPDIR");
  if (t != nullptr && *t != '\0') return fs::path(t);
  return fs::path("/tmp");
}

Result<fs::path> MakePrivateTempDir(std::string_view prefix) {
  std::string templ = (SystemTempDir() / fmt::format("{}-XXXXXX", prefix)).string();
  // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    return Fail(ErrnoError("create private temporary folder", errno));
  }
  return fs::path(buf.data());
}

}  // namespace norvessa
