#include "core/archive/reader.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <unordered_map>

#include "core/helpers/quote.h"

namespace norvessa::archive {
namespace fs = std::filesystem;

namespace {

constexpr size_t kReadBuffer = 1 << 20;

uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const unsigned char* p) {
  return static_cast<uint32_t>(Get16(p)) | (static_cast<uint32_t>(Get16(p + 2)) << 16);
}
uint64_t Get64(const unsigned char* p) {
  return static_cast<uint64_t>(Get32(p)) | (static_cast<uint64_t>(Get32(p + 4)) << 32);
}

ArchiveError Refuse(Refusal kind, std::string entry, std::string message, int code = 0) {
  ArchiveError e;
  e.kind = kind;
  e.entry = std::move(entry);
  e.message = std::move(message);
  e.code = code;
  return e;
}

std::unexpected<ArchiveError> Invalid(std::string_view reason) {
  return std::unexpected(
      Refuse(Refusal::kInvalidArchive, {}, fmt::format("not a valid archive: {}", reason)));
}

std::unexpected<ArchiveError> IoFailure(std::string entry, std::string_view context, int err) {
  return std::unexpected(Refuse(Refusal::kIo, std::move(entry),
                                fmt::format("{}: {}", context, std::strerror(err)), err));
}

bool PreadAll(int fd, unsigned char* out, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// What the end record says, read by hand: libzip loads the whole central directory when it
// opens an archive, so the entry limit must hold before it does. The same pass reads the
// names as stored, since libzip turns a NUL in a name into a space.
struct Directory {
  uint64_t count = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
};

std::optional<Directory> ReadEndRecord(int fd, uint64_t file_size) {
  const uint64_t tail = std::min<uint64_t>(file_size, 0xffff + 22);
  if (tail < 22) return std::nullopt;
  std::vector<unsigned char> buf(tail);
  if (!PreadAll(fd, buf.data(), buf.size(), file_size - tail)) return std::nullopt;
  for (size_t i = buf.size() - 22 + 1; i-- > 0;) {
    const unsigned char* p = buf.data() + i;
    if (Get32(p) != 0x06054b50) continue;
    Directory d;
    d.count = Get16(p + 10);
    d.size = Get32(p + 12);
    d.offset = Get32(p + 16);
    const uint64_t at = file_size - tail + i;
    if (at >= 20) {
      unsigned char loc[20];
      if (PreadAll(fd, loc, sizeof loc, at - 20) && Get32(loc) == 0x07064b50) {
        const uint64_t rec_at = Get64(loc + 8);
        unsigned char rec[56];
        if (rec_at + sizeof rec <= file_size && PreadAll(fd, rec, sizeof rec, rec_at) &&
            Get32(rec) == 0x06064b50) {
          d.count = Get64(rec + 32);
          d.size = Get64(rec + 40);
          d.offset = Get64(rec + 48);
        }
      }
    }
    return d;
  }
  return std::nullopt;
}

// The names as stored, in central-directory order, streamed through a bounded buffer.
std::optional<std::vector<std::string>> ReadRawNames(int fd, const Directory& d,
                                                     uint64_t file_size) {
  if (d.offset > file_size || d.size > file_size - d.offset) return std::nullopt;
  std::vector<std::string> names;
  std::vector<unsigned char> buf;
  uint64_t pos = d.offset;
  const uint64_t end = d.offset + d.size;
  for (uint64_t i = 0; i < d.count; ++i) {
    unsigned char h[46];
    if (pos + sizeof h > end || !PreadAll(fd, h, sizeof h, pos)) return std::nullopt;
    if (Get32(h) != 0x02014b50) return std::nullopt;
    const uint16_t name_len = Get16(h + 28);
    const uint64_t total = sizeof h + name_len + Get16(h + 30) + Get16(h + 32);
    if (pos + total > end) return std::nullopt;
    std::string name(name_len, '\0');
    if (name_len > 0 &&
        !PreadAll(fd, reinterpret_cast<unsigned char*>(name.data()), name_len, pos + sizeof h)) {
      return std::nullopt;
    }
    names.push_back(std::move(name));
    pos += total;
  }
  return names;
}

std::string ZipReason(int code) {
  zip_error_t ze;
  zip_error_init_with_code(&ze, code);
  std::string text = zip_error_strerror(&ze);
  zip_error_fini(&ze);
  return text;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Free bytes for an unprivileged writer on the filesystem holding `dir`.
Result<uint64_t> FreeBytes(const fs::path& dir) {
  struct statvfs vfs {};
  if (::statvfs(dir.c_str(), &vfs) != 0) {
    return Fail(ErrnoError(fmt::format("statvfs {}", dir.string()), errno));
  }
  return static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
}

ArchiveStatus CheckSpace(const fs::path& dir, uint64_t bytes, const Limits& limits) {
  auto free = FreeBytes(dir);
  if (!free) return IoFailure({}, free.error().message, free.error().code);
  const uint64_t needed = bytes + limits.free_space_reserve;
  if (needed > *free) {
    ArchiveError e = Refuse(Refusal::kNoSpace, {},
                            fmt::format("not enough free disk space ({} needed, {} free)",
                                        FormatSize(needed), FormatSize(*free)));
    e.needed = needed;
    e.free = *free;
    return std::unexpected(std::move(e));
  }
  return {};
}

Status WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(ErrnoError("write", errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

// What one extraction created, removed again when the call is refused.
class Undo {
 public:
  ~Undo() {
    if (keep_) return;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      if (it->second) {
        ::rmdir(it->first.c_str());
      } else {
        ::unlink(it->first.c_str());
      }
    }
  }
  void File(fs::path p) { made_.emplace_back(std::move(p), false); }
  void Folder(fs::path p) { made_.emplace_back(std::move(p), true); }
  void Keep() { keep_ = true; }

 private:
  std::vector<std::pair<fs::path, bool>> made_;
  bool keep_ = false;
};

}  // namespace

Error ArchiveError::ToError() const {
  ErrorKind k = ErrorKind::kOther;
  if (kind == Refusal::kEntryNotFound) k = ErrorKind::kNotFound;
  if (kind == Refusal::kIo && code == ENOENT) k = ErrorKind::kNotFound;
  return MakeError(message, k, code);
}

bool Entry::IsFolder() const {
  if (!name.empty() && name.back() == '/') return true;
  if ((external_attributes & 0x10) != 0 && opsys == 0) return true;
  const uint32_t mode = external_attributes >> 16;
  return opsys == 3 && (mode & S_IFMT) == S_IFDIR;
}

bool Entry::IsRegularFile() const {
  if (IsFolder()) return false;
  if (opsys == 3) {
    const uint32_t type = (external_attributes >> 16) & S_IFMT;
    return type == 0 || type == S_IFREG;
  }
  return true;
}

bool IsSafeEntryName(std::string_view name, bool folder) {
  if (folder && !name.empty() && name.back() == '/') name.remove_suffix(1);
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\\') != std::string_view::npos) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    return false;
  }
  size_t start = 0;
  for (;;) {
    const size_t slash = name.find('/', start);
    const std::string_view part = name.substr(start, slash - start);
    if (part.empty() || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::string EscapesText(std::string_view name) {
  return fmt::format("refusing to extract {}: escapes the destination directory",
                     helpers::Quote(name));
}
std::string NotRegularText(std::string_view name) {
  return fmt::format("refusing to extract {}: not a regular file", helpers::Quote(name));
}
std::string DamagedText(std::string_view name) {
  return fmt::format("archive entry {} is damaged", helpers::Quote(name));
}

std::string FormatSize(uint64_t bytes) {
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB"};
  if (bytes < 1000) return fmt::format("{} bytes", bytes);
  double v = static_cast<double>(bytes);
  int unit = -1;
  while (v >= 1000 && unit < 4) {
    v /= 1000;
    ++unit;
  }
  return fmt::format("{:.1f} {}", v, kUnits[unit]);
}

struct Reader::Impl {
  zip_t* zip = nullptr;
  Limits limits;
  std::vector<Entry> entries;
  std::unordered_map<std::string, size_t> first_of_name;
  std::vector<char> buf;

  ~Impl() {
    if (zip != nullptr) zip_discard(zip);
  }

  // The checks that need no inflating: type, entry size, ratio.
  ArchiveStatus CheckDeclared(const Entry& e) const {
    if (!e.IsRegularFile()) {
      return std::unexpected(Refuse(Refusal::kNotRegularFile, e.name, NotRegularText(e.name)));
    }
    if (limits.max_entry_size != 0 && e.declared_size > limits.max_entry_size) {
      return std::unexpected(
          Refuse(Refusal::kTooLarge, e.name,
                 fmt::format("archive entry {} is too large", helpers::Quote(e.name))));
    }
    if (limits.max_ratio != 0) {
      constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
      const uint64_t allowed =
          e.compressed_size > (kMax - limits.small_entry_allowance) / limits.max_ratio
              ? kMax
              : e.compressed_size * limits.max_ratio + limits.small_entry_allowance;
      if (e.declared_size > allowed) {
        return std::unexpected(
            Refuse(Refusal::kCompressedTooFar, e.name,
                   fmt::format("archive entry {} is compressed too far to be accepted",
                               helpers::Quote(e.name))));
      }
    }
    return {};
  }

  ArchiveStatus Stream(const Entry& e, const Sink& sink) {
    if (auto ok = CheckDeclared(e); !ok) return ok;
    // libzip's own failure: the disk's is an I/O error, anything else a damaged entry.
    auto failure = [&e](zip_error_t* err) {
      const int code = zip_error_code_zip(err);
      if (code == ZIP_ER_READ || code == ZIP_ER_SEEK) {
        return std::unexpected(
            Refuse(Refusal::kIo, e.name,
                   fmt::format("reading {}: {}", helpers::Quote(e.name), zip_error_strerror(err)),
                   zip_error_code_system(err)));
      }
      return std::unexpected(Refuse(Refusal::kDamaged, e.name, DamagedText(e.name)));
    };
    zip_file_t* f = zip_fopen_index(zip, e.index, 0);
    if (f == nullptr) return failure(zip_get_error(zip));
    struct Closer {
      zip_file_t* f;
      ~Closer() { zip_fclose(f); }
    } closer{f};
    if (buf.empty()) buf.resize(kReadBuffer);
    uint64_t done = 0;
    for (;;) {
      // Never ask for more than one byte past the declared size: a bomb stops there.
      const uint64_t want = std::min<uint64_t>(buf.size(), e.declared_size - done + 1);
      const zip_int64_t n = zip_fread(f, buf.data(), want);
      if (n < 0) return failure(zip_file_get_error(f));
      if (n == 0) break;
      done += static_cast<uint64_t>(n);
      if (done > e.declared_size) {
        return std::unexpected(Refuse(Refusal::kDamaged, e.name, DamagedText(e.name)));
      }
      if (auto w = sink(std::string_view(buf.data(), static_cast<size_t>(n))); !w) {
        return std::unexpected(Refuse(Refusal::kIo, e.name, w.error().message, w.error().code));
      }
    }
    if (done != e.declared_size) {
      return std::unexpected(Refuse(Refusal::kDamaged, e.name, DamagedText(e.name)));
    }
    return {};
  }
};

Reader::Reader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

ArchiveResult<Reader> Reader::Open(const fs::path& path, const Limits& limits) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return IoFailure({}, fmt::format("open {}", path.string()), errno);
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return IoFailure({}, fmt::format("stat {}", path.string()), errno);
  if (!S_ISREG(st.st_mode)) return Invalid("not a regular file");
  const uint64_t file_size = static_cast<uint64_t>(st.st_size);

  const std::optional<Directory> dir = ReadEndRecord(fd, file_size);
  if (dir && limits.max_entries != 0 && dir->count > limits.max_entries) {
    return std::unexpected(Refuse(Refusal::kTooManyEntries, {}, "archive has too many entries"));
  }

  auto impl = std::make_unique<Impl>();
  impl->limits = limits;
  int err = 0;
  impl->zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (impl->zip == nullptr && err == ZIP_ER_EXISTS) {
    // libzip's consistency checks refuse two entries of one name, which bundles may hold
    // (the first counts). Such an archive is opened without them; what they guard is
    // still held here: entries are read by the central directory alone, every entry's
    // inflated length and CRC are checked, and the total is bounded by the limits.
    impl->zip = zip_open(path.c_str(), ZIP_RDONLY, &err);
  }
  if (impl->zip == nullptr) return Invalid(ZipReason(err));

  const zip_int64_t count = zip_get_num_entries(impl->zip, 0);
  if (count < 0 || !dir) return Invalid("no end of central directory record");
  if (limits.max_entries != 0 && static_cast<uint64_t>(count) > limits.max_entries) {
    return std::unexpected(Refuse(Refusal::kTooManyEntries, {}, "archive has too many entries"));
  }
  std::optional<std::vector<std::string>> names = ReadRawNames(fd, *dir, file_size);
  if (!names || names->size() != static_cast<uint64_t>(count)) {
    return Invalid("central directory does not match its end record");
  }

  impl->entries.reserve(static_cast<size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t zs;
    zip_stat_init(&zs);
    if (zip_stat_index(impl->zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &zs) != 0) {
      return Invalid(zip_strerror(impl->zip));
    }
    Entry e;
    e.index = static_cast<uint64_t>(i);
    e.name = std::move((*names)[static_cast<size_t>(i)]);
    e.declared_size = zs.size;
    e.compressed_size = zs.comp_size;
    e.method = zs.comp_method;
    e.crc = zs.crc;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(impl->zip, static_cast<zip_uint64_t>(i), 0, &opsys,
                                         &attributes) == 0) {
      e.opsys = opsys;
      e.external_attributes = attributes;
    }
    impl->first_of_name.emplace(e.name, impl->entries.size());
    impl->entries.push_back(std::move(e));
  }
  return Reader(std::move(impl));
}

const std::vector<Entry>& Reader::entries() const { return impl_->entries; }

const Entry* Reader::Find(std::string_view name) const {
  auto it = impl_->first_of_name.find(std::string(name));
  return it == impl_->first_of_name.end() ? nullptr : &impl_->entries[it->second];
}

ArchiveStatus Reader::Stream(const Entry& entry, const Sink& sink) {
  return impl_->Stream(entry, sink);
}

ArchiveResult<std::string> Reader::ReadToBuffer(std::string_view name, uint64_t max_size) {
  const Entry* e = Find(name);
  if (e == nullptr) {
    return std::unexpected(Refuse(Refusal::kEntryNotFound, std::string(name),
                                  fmt::format("{} not found in archive", helpers::Quote(name))));
  }
  if (e->declared_size > max_size) {
    return std::unexpected(
        Refuse(Refusal::kTooLarge, e->name,
               fmt::format("archive entry {} is too large", helpers::Quote(e->name))));
  }
  std::string out;
  out.reserve(static_cast<size_t>(e->declared_size));
  auto ok = impl_->Stream(*e, [&](std::string_view piece) -> Status {
    out.append(piece);
    return Ok();
  });
  if (!ok) return std::unexpected(ok.error());
  return out;
}

ArchiveStatus Reader::ExtractTo(std::string_view name, const fs::path& target) {
  const Entry* e = Find(name);
  if (e == nullptr) {
    return std::unexpected(Refuse(Refusal::kEntryNotFound, std::string(name),
                                  fmt::format("{} not found in archive", helpers::Quote(name))));
  }
  if (auto ok = impl_->CheckDeclared(*e); !ok) return ok;
  const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  if (auto ok = CheckSpace(parent, e->declared_size, impl_->limits); !ok) return ok;
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return IoFailure(e->name, fmt::format("create {}", target.string()), errno);
  Undo undo;
  undo.File(target);
  auto ok = impl_->Stream(*e, [fd](std::string_view piece) { return WriteAll(fd, piece); });
  if (ok && ::fsync(fd) != 0) ok = IoFailure(e->name, "fsync " + target.string(), errno);
  if (::close(fd) != 0 && ok) ok = IoFailure(e->name, "close " + target.string(), errno);
  if (ok) undo.Keep();
  return ok;
}

// The entries of a subtree that an extraction writes, each checked as it would be.
struct Reader::Subtree {
  std::vector<const Entry*> files;
  std::vector<const Entry*> folders;
  uint64_t total = 0;
};

ArchiveResult<Reader::Subtree> Reader::PlanSubtree(std::string_view prefix) const {
  Subtree plan;
  std::set<std::string_view> seen;
  for (const Entry& e : impl_->entries) {
    if (!StartsWith(e.name, prefix) || e.name.size() == prefix.size()) continue;
    if (!seen.insert(e.name).second) continue;  // the first entry of a name counts
    const bool folder = e.IsFolder();
    if (!IsSafeEntryName(e.name, folder)) {
      return std::unexpected(Refuse(Refusal::kEscapes, e.name, EscapesText(e.name)));
    }
    if (folder) {
      plan.folders.push_back(&e);
      continue;
    }
    if (auto ok = impl_->CheckDeclared(e); !ok) return std::unexpected(ok.error());
    plan.total = e.declared_size > std::numeric_limits<uint64_t>::max() - plan.total
                     ? std::numeric_limits<uint64_t>::max()
                     : plan.total + e.declared_size;
    plan.files.push_back(&e);
  }
  if (impl_->limits.max_total_size != 0 && plan.total > impl_->limits.max_total_size) {
    return std::unexpected(Refuse(Refusal::kTotalTooLarge, {}, "archive contents are too large"));
  }
  return plan;
}

ArchiveResult<uint64_t> Reader::CheckSubtree(std::string_view prefix) const {
  auto plan = PlanSubtree(prefix);
  if (!plan) return std::unexpected(plan.error());
  return plan->total;
}

ArchiveResult<ExtractedTree> Reader::ExtractSubtree(std::string_view prefix, const fs::path& dest) {
  // Every entry of the subtree is checked before anything is written.
  auto plan = PlanSubtree(prefix);
  if (!plan) return std::unexpected(plan.error());
  const std::vector<const Entry*>& files = plan->files;
  const std::vector<const Entry*>& folders = plan->folders;
  const uint64_t total = plan->total;

  Undo undo;
  std::error_code ec;
  if (!fs::exists(dest, ec)) {
    if (::mkdir(dest.c_str(), 0700) != 0) {
      return IoFailure({}, fmt::format("mkdir {}", dest.string()), errno);
    }
    undo.Folder(dest);
  }
  const int root = ::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (root < 0) return IoFailure({}, fmt::format("open {}", dest.string()), errno);
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } root_closer{root};

  if (auto ok = CheckSpace(dest, total, impl_->limits); !ok) {
    return std::unexpected(ok.error());
  }

  // Opens (making it when missing) each folder of `rel` below the destination, one
  // element at a time and never through a symlink. Returns an fd the caller closes.
  auto open_folders = [&](std::string_view rel, const Entry& e) -> ArchiveResult<int> {
    int at = ::dup(root);
    fs::path path = dest;
    size_t start = 0;
    for (;;) {
      const size_t slash = rel.find('/', start);
      if (slash == std::string_view::npos) return at;
      const std::string part(rel.substr(start, slash - start));
      path /= part;
      if (::mkdirat(at, part.c_str(), 0700) == 0) {
        undo.Folder(path);
      } else if (errno != EEXIST) {
        const int err = errno;
        ::close(at);
        return IoFailure(e.name, fmt::format("mkdir {}", path.string()), err);
      }
      const int next = ::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      const int err = errno;
      ::close(at);
      if (next < 0) return IoFailure(e.name, fmt::format("open {}", path.string()), err);
      at = next;
      start = slash + 1;
    }
  };

  for (const Entry* e : folders) {
    std::string rel = e->name.substr(prefix.size());
    auto at = open_folders(rel, *e);  // the trailing "/" makes every element a folder
    if (!at) return std::unexpected(at.error());
    ::close(*at);
  }
  ExtractedTree tree;
  for (const Entry* e : files) {
    const std::string rel = e->name.substr(prefix.size());
    auto at = open_folders(rel, *e);
    if (!at) return std::unexpected(at.error());
    const std::string leaf =
        rel.substr(rel.rfind('/') == std::string::npos ? 0 : rel.rfind('/') + 1);
    const int fd =
        ::openat(*at, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int err = errno;
    ::close(*at);
    const fs::path target = dest / rel;
    if (fd < 0) return IoFailure(e->name, fmt::format("create {}", target.string()), err);
    undo.File(target);
    auto ok = impl_->Stream(*e, [fd](std::string_view piece) { return WriteAll(fd, piece); });
    if (::close(fd) != 0 && ok) ok = IoFailure(e->name, "close " + target.string(), errno);
    if (!ok) return std::unexpected(ok.error());
    ++tree.files;
    tree.bytes += e->declared_size;
  }
  undo.Keep();
  return tree;
}

}  // namespace norvessa::archive
