/*
 * Encodes a zip archive straight to a file descriptor through one output buffer. An entry runs
 * through Begin, then Feed for its pieces, then End: a local header goes out with placeholder CRC
 * and sizes, the deflated data follows, and End patches the real values into the header. Finished
 * entries collect in records, from which Close writes the central directory and the end records.
 * Positions come from Offset, which counts flushed and buffered bytes alike. The z_stream and the
 * buffers are shared, so entries are added one at a time.
 */
#include "core/archive/writer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <string>
#include <vector>

namespace norvessa::archive {
namespace fs = std::filesystem;

namespace {

constexpr size_t kBufferSize = 1 << 20;
// In a 32-bit zip field this value means that the real one is in a zip64 record, so a size or
// offset exactly equal to it needs zip64 too; hence the >= tests.
constexpr uint64_t kMax32 = 0xffffffffULL;
// Octal file type and mode: a regular file with 0600. It is shifted into the upper half of the
// external attributes, where Unix tools look for it.
constexpr uint32_t kUnixRegular0600 = 0100600;

// An entry whose source is this large or larger gets zip64 fields in its local header
// from the start: deflate may expand incompressible data slightly, and the local header
// is written before the sizes are known.
bool ReserveZip64(uint64_t expected) { return expected + expected / 1000 + (1 << 20) >= kMax32; }

// Zip integers are little-endian on any host, so the low byte goes first: 0x0800 becomes 00 08.
// Bits above 16 are dropped, so name lengths and counts are bounded before they get here.
void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}
void Put64(std::string& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v));
  Put32(out, static_cast<uint32_t>(v >> 32));
}

// A name with non-ASCII bytes gets flag 0x0800, which tells readers that it is UTF-8. The cast
// matters because char may be signed, and 0xc3 would then be negative.
bool HasHighBytes(std::string_view name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

struct CentralRecord {
  std::string name;
  uint32_t crc = 0;
  uint64_t compressed = 0;
  uint64_t uncompressed = 0;
  uint64_t offset = 0;
  bool zip64_local = false;
};

}  // namespace

struct Writer::Impl {
  int fd = -1;
  fs::path path;
  WriterOptions options;
  std::vector<char> out;  // pending output
  size_t out_len = 0;
  uint64_t flushed = 0;  // bytes already in the file
  std::vector<char> in;  // source buffer
  std::vector<CentralRecord> records;
  z_stream z{};
  bool z_ready = false;
  bool closed = false;
  uint64_t source_bytes = 0;
  uint64_t next_progress = 0;

  // Current entry.
  CentralRecord current;
  uint64_t current_in = 0;
  uint32_t current_crc = 0;

  ~Impl() {
    if (z_ready) deflateEnd(&z);
    if (fd >= 0) ::close(fd);
  }

  uint64_t Offset() const { return flushed + out_len; }

  // write may take only part of the buffer, so the loop resumes at done. Offset has the same value
  // before and after a successful flush.
  Status Flush() {
    size_t done = 0;
    while (done < out_len) {
      ssize_t n = ::write(fd, out.data() + done, out_len - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Fail(ErrnoError(fmt::format("write {}", path.string()), errno));
      }
      done += static_cast<size_t>(n);
    }
    flushed += out_len;
    out_len = 0;
    return Ok();
  }

  Status Append(std::string_view bytes) {
    while (!bytes.empty()) {
      if (out_len == out.size()) NV_RETURN_IF_ERROR(Flush());
      const size_t n = std::min(bytes.size(), out.size() - out_len);
      std::copy_n(bytes.data(), n, out.data() + out_len);
      out_len += n;
      bytes.remove_prefix(n);
    }
    return Ok();
  }

  // pwrite leaves the file position alone, so the next Flush still appends at the end. The patched
  // range must already be in the file, not in the buffer.
  Status PatchAt(uint64_t offset, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n =
          ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return Fail(ErrnoError(fmt::format("write {}", path.string()), errno));
      }
      done += static_cast<size_t>(n);
    }
    return Ok();
  }

  Status Begin(std::string_view name, uint64_t expected) {
    if (closed) return Fail(MakeError("archive is already closed"));
    if (name.empty() || name.back() == '/' || name.size() > 0xffff) {
      return Fail(MakeError(fmt::format("invalid archive entry name \"{}\"", std::string(name)),
                            ErrorKind::kInvalidInput));
    }
    current = CentralRecord{};
    current.name = std::string(name);
    current.offset = Offset();
    current.zip64_local = ReserveZip64(expected);
    current_in = 0;
    current_crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
    // Keeps the level and window but zeroes total_out, which End reads as this entry's compressed
    // size.
    if (deflateReset(&z) != Z_OK) return Fail(MakeError("deflate reset failed"));

    std::string h;
    Put32(h, 0x04034b50);
    Put16(h, current.zip64_local ? 45 : 20);
    Put16(h, HasHighBytes(name) ? 0x0800 : 0);
    Put16(h, 8);  // deflate
    Put16(h, 0);  // time
    Put16(h, 0);  // date
    Put32(h, 0);  // crc, patched
    Put32(h, current.zip64_local ? 0xffffffffU : 0);
    Put32(h, current.zip64_local ? 0xffffffffU : 0);
    Put16(h, static_cast<uint32_t>(name.size()));
    Put16(h, current.zip64_local ? 20 : 0);
    h += name;
    // The extra field is 4 bytes of id and length plus two 8-byte sizes, 20 in all; the zeros hold
    // the place.
    if (current.zip64_local) {
      Put16(h, 1);
      Put16(h, 16);
      Put64(h, 0);
      Put64(h, 0);
    }
    return Append(h);
  }

  Status Deflate(std::string_view data, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    // With Z_NO_FLUSH the loop ends once the input is used up and output room is left; a full
    // buffer may mean that zlib still holds output, so it goes round again. With Z_FINISH only
    // Z_STREAM_END ends it well. Z_BUF_ERROR means no progress was possible, as when the input ran
    // out just as the buffer filled.
    for (;;) {
      if (out_len == out.size()) NV_RETURN_IF_ERROR(Flush());
      z.next_out = reinterpret_cast<Bytef*>(out.data() + out_len);
      z.avail_out = static_cast<uInt>(out.size() - out_len);
      const int rc = deflate(&z, flush);
      out_len = out.size() - z.avail_out;
      if (rc == Z_STREAM_END) return Ok();
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        return Fail(MakeError(fmt::format("deflate failed ({})", rc)));
      }
      if (flush == Z_NO_FLUSH && z.avail_in == 0 && z.avail_out != 0) return Ok();
    }
  }

  // A piece must fit zlib's uInt; both callers pass at most kBufferSize. The CRC and current_in
  // cover the source bytes, before compression.
  Status Feed(std::string_view data) {
    if (options.stop.stop_requested()) return Fail(MakeError(std::string(kStoppedText)));
    current_crc = static_cast<uint32_t>(crc32(
        current_crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    current_in += data.size();
    NV_RETURN_IF_ERROR(Deflate(data, Z_NO_FLUSH));
    source_bytes += data.size();
    // next_progress starts at 0, so the first piece reports at once. With a 4 MiB step and 1 MiB
    // pieces, calls come at 1, 5 and 9 MiB.
    if (options.progress && source_bytes >= next_progress) {
      options.progress(source_bytes);
      next_progress = source_bytes + std::max<uint64_t>(options.progress_step, 1);
    }
    return Ok();
  }

  Status End() {
    NV_RETURN_IF_ERROR(Deflate({}, Z_FINISH));
    current.crc = current_crc;
    current.uncompressed = current_in;
    current.compressed = z.total_out;
    // The header from Begin has only 32-bit size fields in this case, and no extra field can be
    // inserted once data follows it.
    if (!current.zip64_local && (current.compressed >= kMax32 || current.uncompressed >= kMax32)) {
      return Fail(MakeError(
          fmt::format("archive entry \"{}\" grew past 4 GiB while it was read", current.name)));
    }
    // The header may still be in the buffer; if it were patched first, a later flush would write
    // the placeholders over it.
    NV_RETURN_IF_ERROR(Flush());
    std::string patch;
    Put32(patch, current.crc);
    if (current.zip64_local) {
      // The CRC sits 14 bytes in, after the signature and five 16-bit fields. The 32-bit sizes
      // keep their marker, and the real ones go past the 30 fixed bytes, the name, and the 4 bytes
      // of id and length.
      NV_RETURN_IF_ERROR(PatchAt(current.offset + 14, patch));
      std::string sizes;
      Put64(sizes, current.uncompressed);
      Put64(sizes, current.compressed);
      NV_RETURN_IF_ERROR(PatchAt(current.offset + 30 + current.name.size() + 4, sizes));
    } else {
      // The 32-bit fields hold the compressed size first, the reverse of the zip64 extra field.
      Put32(patch, static_cast<uint32_t>(current.compressed));
      Put32(patch, static_cast<uint32_t>(current.uncompressed));
      NV_RETURN_IF_ERROR(PatchAt(current.offset + 14, patch));
    }
    records.push_back(std::move(current));
    return Ok();
  }

  Status WriteCentralDirectory() {
    const uint64_t cd_start = Offset();
    for (const CentralRecord& r : records) {
      // An entry that got a zip64 local header keeps 64-bit sizes here as well, even if it ended
      // up small.
      const bool sizes64 = r.zip64_local || r.compressed >= kMax32 || r.uncompressed >= kMax32;
      const bool offset64 = r.offset >= kMax32;
      const bool any64 = sizes64 || offset64;
      std::string h;
      Put32(h, 0x02014b50);
      Put16(h, (3u << 8) | (any64 ? 45 : 20));  // made by Unix
      Put16(h, any64 ? 45 : 20);
      Put16(h, HasHighBytes(r.name) ? 0x0800 : 0);
      Put16(h, 8);
      Put16(h, 0);
      Put16(h, 0);
      Put32(h, r.crc);
      Put32(h, sizes64 ? 0xffffffffU : static_cast<uint32_t>(r.compressed));
      Put32(h, sizes64 ? 0xffffffffU : static_cast<uint32_t>(r.uncompressed));
      Put16(h, static_cast<uint32_t>(r.name.size()));
      // The sizes go in as a pair of 16 bytes, the offset as 8, plus 4 of id and length: a small
      // entry starting past 4 GiB gets 12, one that needs both gets 28.
      Put16(h, any64 ? (sizes64 ? 16 : 0) + (offset64 ? 8 : 0) + 4 : 0);
      Put16(h, 0);  // comment
      Put16(h, 0);  // disk
      Put16(h, 0);  // internal attributes
      Put32(h, kUnixRegular0600 << 16);
      Put32(h, offset64 ? 0xffffffffU : static_cast<uint32_t>(r.offset));
      h += r.name;
      if (any64) {
        Put16(h, 1);
        Put16(h, (sizes64 ? 16 : 0) + (offset64 ? 8 : 0));
        if (sizes64) {
          Put64(h, r.uncompressed);
          Put64(h, r.compressed);
        }
        if (offset64) Put64(h, r.offset);
      }
      NV_RETURN_IF_ERROR(Append(h));
    }
    const uint64_t cd_size = Offset() - cd_start;
    const uint64_t count = records.size();
    const bool end64 = count >= 0xffff || cd_start >= kMax32 || cd_size >= kMax32;
    std::string e;
    if (end64) {
      // Nothing in e is appended yet, so this is where the zip64 end record will start; the
      // locator after it stores the position.
      const uint64_t record = Offset();
      Put32(e, 0x06064b50);
      // Counts the rest of the record: 56 bytes less the 12 of the signature and this field.
      Put64(e, 44);
      Put16(e, (3u << 8) | 45);
      Put16(e, 45);
      Put32(e, 0);
      Put32(e, 0);
      Put64(e, count);
      Put64(e, count);
      Put64(e, cd_size);
      Put64(e, cd_start);
      Put32(e, 0x07064b50);
      Put32(e, 0);
      Put64(e, record);
      Put32(e, 1);
    }
    Put32(e, 0x06054b50);
    Put16(e, 0);
    Put16(e, 0);
    const uint32_t count16 = count >= 0xffff ? 0xffff : static_cast<uint32_t>(count);
    Put16(e, count16);
    Put16(e, count16);
    Put32(e, cd_size >= kMax32 ? 0xffffffffU : static_cast<uint32_t>(cd_size));
    Put32(e, cd_start >= kMax32 ? 0xffffffffU : static_cast<uint32_t>(cd_start));
    Put16(e, 0);  // no comment
    NV_RETURN_IF_ERROR(Append(e));
    return Flush();
  }
};

Writer::Writer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to destroy it.
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;
Writer::~Writer() = default;

Result<Writer> Writer::Create(const fs::path& path, WriterOptions options) {
  // Checked before open, because O_TRUNC would already have emptied an existing file.
  if (options.level < 0 || options.level > 9) {
    return Fail(MakeError(fmt::format("invalid deflate level {}", options.level),
                          ErrorKind::kInvalidInput));
  }
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->options = std::move(options);
  impl->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                    impl->options.mode);
  if (impl->fd < 0) return Fail(ErrnoError(fmt::format("create {}", path.string()), errno));
  // Negative window bits give raw deflate, without the zlib header and trailer that zip entries do
  // not carry.
  if (deflateInit2(&impl->z, impl->options.level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return Fail(MakeError("deflate init failed"));
  }
  impl->z_ready = true;
  impl->out.resize(kBufferSize);
  return Writer(std::move(impl));
}

Status Writer::AddBytes(std::string_view name, std::string_view bytes) {
  NV_RETURN_IF_ERROR(impl_->Begin(name, bytes.size()));
  while (!bytes.empty()) {
    const size_t n = std::min(bytes.size(), kBufferSize);
    NV_RETURN_IF_ERROR(impl_->Feed(bytes.substr(0, n)));
    bytes.remove_prefix(n);
  }
  return impl_->End();
}

Status Writer::AddFile(std::string_view name, const fs::path& source) {
  // Opened and checked before Begin, so a missing or irregular source adds no bytes to the
  // archive.
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(ErrnoError(fmt::format("open {}", source.string()), errno));
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return Fail(ErrnoError(fmt::format("stat {}", source.string()), errno));
  }
  if (!S_ISREG(st.st_mode)) {
    return Fail(MakeError(fmt::format("{} is not a regular file", source.string())));
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  NV_RETURN_IF_ERROR(impl_->Begin(name, static_cast<uint64_t>(st.st_size)));
  if (impl_->in.empty()) impl_->in.resize(kBufferSize);
  for (;;) {
    ssize_t n = ::read(fd, impl_->in.data(), impl_->in.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(ErrnoError(fmt::format("read {}", source.string()), errno));
    }
    if (n == 0) break;
    NV_RETURN_IF_ERROR(impl_->Feed(std::string_view(impl_->in.data(), static_cast<size_t>(n))));
  }
  return impl_->End();
}

Status Writer::Close() {
  if (impl_->closed) return Ok();
  // Set first, so a repeated call returns Ok and writes no second directory; the status of the
  // first call is the one that counts.
  impl_->closed = true;
  auto status = impl_->WriteCentralDirectory();
  if (status && ::fsync(impl_->fd) != 0) {
    status = Fail(ErrnoError(fmt::format("fsync {}", impl_->path.string()), errno));
  }
  const int fd = impl_->fd;
  // Cleared so that the destructor does not close the same number again, which may have been
  // reused by then.
  impl_->fd = -1;
  if (::close(fd) != 0 && status) {
    status = Fail(ErrnoError(fmt::format("close {}", impl_->path.string()), errno));
  }
  return status;
}

// Reads only counters, so it works after Close and includes bytes not yet flushed.
uint64_t Writer::size() const { return impl_->Offset(); }

}  // namespace norvessa::archive
