#include "core/database/vfs/vfs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <vector>

#include <openssl/crypto.h>

#include "core/base/random.h"
#include "core/database/vfs/adiantum.h"

namespace norvessa::database::vfs {
namespace {

constexpr sqlite3_int64 kBlock = static_cast<sqlite3_int64>(kBlockSize);
// The largest write handed to the base VFS at once. SQLite's unix VFS keeps only the low 17
// bits of a write's length (its own writes are never larger), so a write of 128 KiB or more
// would be cut short and answered with SQLITE_FULL.
constexpr sqlite3_int64 kMaxBaseWrite = 16 * kBlock;
constexpr char kSqliteHeader[16] = "SQLite format 3";  // with its terminating zero byte

struct AdiantumVfs {
  sqlite3_vfs vfs{};
  sqlite3_vfs* base = nullptr;
  std::string name;
  SideFileLayout layout = SideFileLayout::kUnits;
  // The VFS over the same base in the earlier layout, to replay a WAL or a hot journal
  // left by an earlier version (empty on such a VFS itself).
  std::string blocks_companion;
};

// The WAL header, and the frame length assumed while a WAL has no readable header: the
// program's pages are 4096 bytes, and a WAL without a valid header has no frame SQLite reads.
constexpr sqlite3_int64 kWalHeaderSize = 32;
constexpr sqlite3_int64 kWalFrameHeaderSize = 24;
constexpr sqlite3_int64 kDefaultWalFrame = kWalFrameHeaderSize + kBlock;
// The journal's unit: the smallest sector SQLite aligns the journal's segments to.
constexpr sqlite3_int64 kJournalUnit = 512;

// Bytes 8 to 15 of a tweak or tail nonce name the layout, so units of different layouts
// never share a tweak.
constexpr std::uint8_t kBlockDomain = 0;
constexpr std::uint8_t kWalDomain = 1;
constexpr std::uint8_t kJournalDomain = 2;

// Reads and writes of one file (all connections of this process) are ordered so that a
// reader never sees a block while it is being rewritten with new ciphertext.
constexpr std::size_t kStripes = 64;
std::shared_mutex g_stripes[kStripes];

struct CryptFile {
  sqlite3_file base;  // must stay first: SQLite sees this struct as a sqlite3_file
  sqlite3_file* real = nullptr;
  std::unique_ptr<Adiantum> cipher;  // null: passed through unencrypted (super-journal)
  std::shared_mutex* lock = nullptr;  // null: private temporary file
  std::vector<std::uint8_t> buf;
  // kWalDomain: a WAL in frame units (unit 0 is the header, unit k the k-th frame);
  // kJournalDomain: a journal in 512-byte units; kBlockDomain: 4096-byte blocks.
  std::uint8_t domain = kBlockDomain;
  // A main file that may claim power-safe overwrite: its pages (seen in its header or in
  // a write at offset 0) are whole blocks, and no write of part of a block was seen.
  bool may_claim_psow = false;
  bool whole_block_pages = false;
  bool partial_block_write = false;
  sqlite3_int64 wal_frame = 0;  // 24 + page size; 0 while no valid header has been seen
  // A frame's 24-byte header, held until its page follows (the next write, as SQLite
  // writes frames) so the frame is enciphered and written once; -1: none held.
  sqlite3_int64 held_at = -1;
  std::uint8_t held[kWalFrameHeaderSize] = {};
  // The last unit this handle wrote, in both forms. A WAL grows by writes that start in
  // the block the previous write ended in; when that block's ciphertext on disk is still
  // what we wrote, its plaintext is known and need not be decrypted again. (Equal
  // ciphertext under the same key, tweak and length means equal plaintext.)
  sqlite3_int64 last_block = -1;
  std::vector<std::uint8_t> last_cipher;
  std::vector<std::uint8_t> last_plain;

  ~CryptFile() {
    if (!last_plain.empty()) OPENSSL_cleanse(last_plain.data(), last_plain.size());
    if (!buf.empty()) OPENSSL_cleanse(buf.data(), buf.size());
  }
};

std::shared_mutex* StripeFor(const char* name) {
  struct stat st {};
  if (::stat(name, &st) == 0) {
    const std::uint64_t id =
        static_cast<std::uint64_t>(st.st_ino) * 1000003u + static_cast<std::uint64_t>(st.st_dev);
    return &g_stripes[std::hash<std::uint64_t>{}(id) % kStripes];
  }
  return &g_stripes[std::hash<std::string_view>{}(name) % kStripes];
}

constexpr std::size_t RoundUp(std::size_t n) { return (n + 15) & ~std::size_t{15}; }

CryptFile* Crypt(sqlite3_file* f) { return reinterpret_cast<CryptFile*>(f); }

// Where the units of a file lie: unit 0 is `first` bytes long, every later one `rest`.
struct Units {
  sqlite3_int64 first;
  sqlite3_int64 rest;
  std::uint8_t domain;
  sqlite3_int64 Index(sqlite3_int64 off) const {
    return off < first ? 0 : 1 + (off - first) / rest;
  }
  sqlite3_int64 Start(sqlite3_int64 k) const { return k == 0 ? 0 : first + (k - 1) * rest; }
  sqlite3_int64 Length(sqlite3_int64 k) const { return k == 0 ? first : rest; }
  sqlite3_int64 End(sqlite3_int64 k) const { return Start(k) + Length(k); }
};

void Tweak(std::uint8_t domain, std::uint64_t unit, std::uint8_t out[16]) {
  std::memset(out, 0, 16);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(unit >> (8 * i));
  out[8] = domain;
}

void TailNonce(std::uint8_t domain, std::uint64_t unit, std::uint8_t out[24]) {
  std::memset(out, 0, 24);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(unit >> (8 * i));
  out[8] = domain;
  out[16] = 2;
}

bool EncryptUnit(Adiantum& c, std::uint8_t domain, std::uint64_t unit, std::uint8_t* data,
                 std::size_t len) {
  if (len >= kAdiantumMinMessage) {
    std::uint8_t tweak[16];
    Tweak(domain, unit, tweak);
    return c.Encrypt(tweak, std::span<std::uint8_t>(data, len));
  }
  std::uint8_t nonce[24];
  TailNonce(domain, unit, nonce);
  c.StreamXor(nonce, std::span<std::uint8_t>(data, len));
  return true;
}

bool DecryptUnit(Adiantum& c, std::uint8_t domain, std::uint64_t unit, std::uint8_t* data,
                 std::size_t len) {
  if (len >= kAdiantumMinMessage) {
    std::uint8_t tweak[16];
    Tweak(domain, unit, tweak);
    return c.Decrypt(tweak, std::span<std::uint8_t>(data, len));
  }
  std::uint8_t nonce[24];
  TailNonce(domain, unit, nonce);
  c.StreamXor(nonce, std::span<std::uint8_t>(data, len));
  return true;
}

bool DecryptBlock(Adiantum& c, std::uint64_t block, std::uint8_t* data, std::size_t len) {
  return DecryptUnit(c, kBlockDomain, block, data, len);
}

// Decrypts the contiguous raw range that starts at unit `first` and is `len` bytes long
// (it ends at the end of the file or of a unit).
bool DecryptRange(Adiantum& c, const Units& u, sqlite3_int64 first, std::uint8_t* data,
                  std::size_t len) {
  const sqlite3_int64 start = u.Start(first);
  for (sqlite3_int64 k = first;; ++k) {
    const auto pos = static_cast<std::size_t>(u.Start(k) - start);
    if (pos >= len) return true;
    const std::size_t n = std::min(static_cast<std::size_t>(u.Length(k)), len - pos);
    if (!DecryptUnit(c, u.domain, static_cast<std::uint64_t>(k), data + pos, n)) return false;
  }
}

std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// Whether 32 plaintext bytes are a valid WAL header: magic, version, page size and the
// header's own checksum, which noise from a wrong key passes with odds of about 2^-64.
bool IsWalHeader(const std::uint8_t* p, std::size_t len) {
  if (len < 32) return false;
  const std::uint32_t magic = Be32(p);
  if ((magic & 0xfffffffe) != 0x377f0682 || Be32(p + 4) != 3007000) return false;
  const std::uint32_t page = Be32(p + 8);
  if (page < 512 || page > 65536 || (page & (page - 1)) != 0) return false;
  const bool big_endian = (magic & 1) != 0;
  std::uint32_t s0 = 0, s1 = 0;
  for (int i = 0; i < 24; i += 8) {
    std::uint32_t a, b;
    if (big_endian) {
      a = Be32(p + i);
      b = Be32(p + i + 4);
    } else {
      a = std::uint32_t{p[i]} | (std::uint32_t{p[i + 1]} << 8) | (std::uint32_t{p[i + 2]} << 16) |
          (std::uint32_t{p[i + 3]} << 24);
      b = std::uint32_t{p[i + 4]} | (std::uint32_t{p[i + 5]} << 8) |
          (std::uint32_t{p[i + 6]} << 16) | (std::uint32_t{p[i + 7]} << 24);
    }
    s0 += a + s1;
    s1 += b + s0;
  }
  return s0 == Be32(p + 24) && s1 == Be32(p + 28);
}

enum class WalKind { kEmpty, kFrameUnits, kBlocks, kUnreadable };

// What the first bytes of a WAL (up to 4096, as stored) hold under this key: a header in
// frame units (then *frame is set), a header in the earlier 4 KiB blocks, or neither (a
// torn or never-written header, or another key).
WalKind ClassifyWal(Adiantum& c, const std::uint8_t* raw, std::size_t len,
                    sqlite3_int64* frame) {
  if (len == 0) return WalKind::kEmpty;
  if (len < static_cast<std::size_t>(kWalHeaderSize)) return WalKind::kUnreadable;
  std::vector<std::uint8_t> plain(raw, raw + len);
  WalKind kind = WalKind::kUnreadable;
  if (DecryptUnit(c, kWalDomain, 0, plain.data(), kWalHeaderSize) && IsWalHeader(plain.data(), 32)) {
    kind = WalKind::kFrameUnits;
    if (frame != nullptr) *frame = kWalFrameHeaderSize + Be32(plain.data() + 8);
  } else {
    plain.assign(raw, raw + len);
    if (DecryptBlock(c, 0, plain.data(), len) && IsWalHeader(plain.data(), len)) {
      kind = WalKind::kBlocks;
    }
  }
  OPENSSL_cleanse(plain.data(), plain.size());
  return kind;
}

int RealSize(CryptFile* f, sqlite3_int64* size) {
  return f->real->pMethods->xFileSize(f->real, size);
}

// The frame length of a WAL in frame units, from the header on disk when this handle has
// not seen one yet (another connection may have written it). Called before taking the
// file's lock.
sqlite3_int64 WalFrame(CryptFile* f) {
  if (f->wal_frame != 0) return f->wal_frame;
  std::uint8_t header[kWalHeaderSize];
  int rc;
  {
    std::shared_lock<std::shared_mutex> guard;
    if (f->lock != nullptr) guard = std::shared_lock<std::shared_mutex>(*f->lock);
    rc = f->real->pMethods->xRead(f->real, header, sizeof header, 0);
  }
  sqlite3_int64 frame = 0;
  if (rc == SQLITE_OK && DecryptUnit(*f->cipher, kWalDomain, 0, header, sizeof header) &&
      IsWalHeader(header, sizeof header)) {
    frame = kWalFrameHeaderSize + Be32(header + 8);
  }
  OPENSSL_cleanse(header, sizeof header);
  if (frame == 0) return kDefaultWalFrame;  // not kept: the header may come later
  f->wal_frame = frame;
  return frame;
}

Units UnitsOf(CryptFile* f) {
  switch (f->domain) {
    case kWalDomain:
      return Units{kWalHeaderSize, WalFrame(f), kWalDomain};
    case kJournalDomain:
      return Units{kJournalUnit, kJournalUnit, kJournalDomain};
    default:
      return Units{kBlock, kBlock, kBlockDomain};
  }
}

// ---- io methods ------------------------------------------------------------------------

int Flush(CryptFile* f);

int xClose(sqlite3_file* file) {
  CryptFile* f = Crypt(file);
  int rc = SQLITE_OK;
  if (f->real->pMethods != nullptr) {
    rc = Flush(f);
    const int closed = f->real->pMethods->xClose(f->real);
    if (rc == SQLITE_OK) rc = closed;
  }
  f->~CryptFile();
  return rc;
}

int xRead(sqlite3_file* file, void* out, int amt, sqlite3_int64 off) {
  CryptFile* f = Crypt(file);
  if (!f->cipher) return f->real->pMethods->xRead(f->real, out, amt, off);
  if (const int rc = Flush(f); rc != SQLITE_OK) return rc;
  auto* dst = static_cast<std::uint8_t*>(out);
  const Units u = UnitsOf(f);
  std::shared_lock<std::shared_mutex> guard;
  if (f->lock != nullptr) guard = std::shared_lock<std::shared_mutex>(*f->lock);
  int rc;
  if (amt > 0 && u.Index(off) == u.Index(off + amt - 1)) {
    // Within one unit (a page, a WAL frame, its header or its page): a complete read of
    // the whole unit proves it is whole, without asking the size.
    const sqlite3_int64 k = u.Index(off);
    const sqlite3_int64 start = u.Start(k);
    const auto len = static_cast<std::size_t>(u.Length(k));
    const bool direct = off == start && static_cast<std::size_t>(amt) == len;
    std::uint8_t* raw = dst;
    if (!direct) {
      f->buf.resize(len);
      raw = f->buf.data();
    }
    rc = f->real->pMethods->xRead(f->real, raw, static_cast<int>(len), start);
    if (rc == SQLITE_OK) {
      if (guard.owns_lock()) guard.unlock();
      if (!DecryptUnit(*f->cipher, u.domain, static_cast<std::uint64_t>(k), raw, len)) {
        return SQLITE_IOERR_READ;
      }
      if (!direct) std::memcpy(dst, raw + (off - start), static_cast<std::size_t>(amt));
      return SQLITE_OK;
    }
    if (rc != SQLITE_IOERR_SHORT_READ) return rc;
  }
  sqlite3_int64 size = 0;
  rc = RealSize(f, &size);
  if (rc != SQLITE_OK) return rc;
  if (off >= size) {
    std::memset(dst, 0, static_cast<std::size_t>(amt));
    return SQLITE_IOERR_SHORT_READ;
  }
  const sqlite3_int64 end = std::min(off + amt, size);
  const sqlite3_int64 first = u.Index(off);
  const sqlite3_int64 last = u.Index(end - 1);
  const sqlite3_int64 raw_start = u.Start(first);
  const sqlite3_int64 raw_end = std::min(u.End(last), size);
  const auto raw_len = static_cast<std::size_t>(raw_end - raw_start);
  // Whole units read into the caller's buffer decrypt there.
  const bool direct = off == raw_start && end == raw_end && end == off + amt;
  std::uint8_t* raw = dst;
  if (!direct) {
    f->buf.resize(raw_len);
    raw = f->buf.data();
  }
  rc = f->real->pMethods->xRead(f->real, raw, static_cast<int>(raw_len), raw_start);
  if (guard.owns_lock()) guard.unlock();
  if (rc == SQLITE_IOERR_SHORT_READ) return SQLITE_IOERR_READ;  // shrank under us
  if (rc != SQLITE_OK) return rc;
  if (!DecryptRange(*f->cipher, u, first, raw, raw_len)) return SQLITE_IOERR_READ;
  if (!direct) std::memcpy(dst, raw + (off - raw_start), static_cast<std::size_t>(end - off));
  if (end < off + amt) {
    std::memset(dst + (end - off), 0, static_cast<std::size_t>(off + amt - end));
    return SQLITE_IOERR_SHORT_READ;
  }
  return SQLITE_OK;
}

int WriteBase(CryptFile* f, const std::uint8_t* data, std::size_t len, sqlite3_int64 off) {
  for (std::size_t pos = 0; pos < len;) {
    const auto n = static_cast<int>(std::min<std::size_t>(len - pos, kMaxBaseWrite));
    const int rc = f->real->pMethods->xWrite(f->real, data + pos, n, off + pos);
    if (rc != SQLITE_OK) return rc;
    pos += static_cast<std::size_t>(n);
  }
  return SQLITE_OK;
}

int WriteUnits(sqlite3_file* file, const void* in, int amt, sqlite3_int64 off) {
  CryptFile* f = Crypt(file);
  if (amt <= 0) return SQLITE_OK;
  if (f->may_claim_psow) {
    if (off % kBlock != 0 || amt % kBlock != 0) {
      f->partial_block_write = true;
    } else if (off == 0) {
      f->whole_block_pages = true;  // page 1, as long as a page
    }
  }
  if (f->domain == kWalDomain && off == 0 && amt >= kWalHeaderSize &&
      IsWalHeader(static_cast<const std::uint8_t*>(in), kWalHeaderSize)) {
    // A new WAL header: the frames after it follow its page size.
    f->wal_frame = kWalFrameHeaderSize + Be32(static_cast<const std::uint8_t*>(in) + 8);
  }
  const Units u = UnitsOf(f);
  sqlite3_int64 size = 0;
  int rc = RealSize(f, &size);
  if (rc != SQLITE_OK) return rc;
  if (size < off) {
    // A gap below the write (a temporary b-tree or sorter page, a checkpoint that skips
    // pages still read by others) is filled with encrypted zeros first, a bounded piece at
    // a time, so the buffer below stays the size of the write itself.
    static constexpr std::uint8_t kZeros[kMaxBaseWrite] = {};
    for (sqlite3_int64 at = size; at < off;) {
      const auto n = static_cast<int>(std::min(off - at, kMaxBaseWrite - at % kMaxBaseWrite));
      rc = WriteUnits(file, kZeros, n, at);
      if (rc != SQLITE_OK) return rc;
      at += n;
    }
    size = off;
  }
  const sqlite3_int64 end = off + amt;
  const sqlite3_int64 new_size = std::max(size, end);
  // A write that starts in the old partial last unit rewrites it at its new length, so
  // that every byte below the new end decrypts.
  const sqlite3_int64 first = u.Index(off);
  const sqlite3_int64 last = u.Index(end - 1);
  const sqlite3_int64 raw_start = u.Start(first);
  const sqlite3_int64 raw_end = std::min(u.End(last), new_size);
  const auto raw_len = static_cast<std::size_t>(raw_end - raw_start);
  f->buf.resize(raw_len);
  std::uint8_t* work = f->buf.data();
  for (sqlite3_int64 b = first; b <= last; ++b) {
    const sqlite3_int64 b_start = u.Start(b);
    const sqlite3_int64 new_len = std::min(u.Length(b), new_size - b_start);
    const sqlite3_int64 old_len = std::clamp<sqlite3_int64>(size - b_start, 0, u.Length(b));
    std::uint8_t* block = work + (b_start - raw_start);
    const bool covered = off <= b_start && end >= b_start + new_len;
    if (covered) continue;
    if (old_len > 0) {
      rc = f->real->pMethods->xRead(f->real, block, static_cast<int>(old_len), b_start);
      if (rc == SQLITE_IOERR_SHORT_READ) return SQLITE_IOERR_WRITE;
      if (rc != SQLITE_OK) return rc;
      const auto len = static_cast<std::size_t>(old_len);
      if (b == f->last_block && f->last_cipher.size() == len &&
          std::memcmp(block, f->last_cipher.data(), len) == 0) {
        std::memcpy(block, f->last_plain.data(), len);
      } else if (!DecryptUnit(*f->cipher, u.domain, static_cast<std::uint64_t>(b), block, len)) {
        return SQLITE_IOERR_WRITE;
      }
    }
    std::memset(block + old_len, 0, static_cast<std::size_t>(new_len - old_len));
  }
  std::memcpy(work + (off - raw_start), in, static_cast<std::size_t>(amt));
  const auto last_pos = static_cast<std::size_t>(u.Start(last) - raw_start);
  f->last_block = -1;
  f->last_plain.assign(work + last_pos, work + raw_len);
  for (sqlite3_int64 b = first; b <= last; ++b) {
    const auto pos = static_cast<std::size_t>(u.Start(b) - raw_start);
    const std::size_t n = std::min(static_cast<std::size_t>(u.Length(b)), raw_len - pos);
    if (!EncryptUnit(*f->cipher, u.domain, static_cast<std::uint64_t>(b), work + pos, n)) {
      return SQLITE_IOERR_WRITE;
    }
  }
  std::unique_lock<std::shared_mutex> guard;
  if (f->lock != nullptr) guard = std::unique_lock<std::shared_mutex>(*f->lock);
  rc = WriteBase(f, work, raw_len, raw_start);
  if (rc == SQLITE_OK) {
    f->last_cipher.assign(work + last_pos, work + raw_len);
    f->last_block = last;
  }
  return rc;
}

// Writes a held frame header out on its own, before anything else touches the file.
int Flush(CryptFile* f) {
  if (f->held_at < 0) return SQLITE_OK;
  const sqlite3_int64 at = f->held_at;
  f->held_at = -1;
  return WriteUnits(&f->base, f->held, kWalFrameHeaderSize, at);
}

int xWrite(sqlite3_file* file, const void* in, int amt, sqlite3_int64 off) {
  CryptFile* f = Crypt(file);
  if (!f->cipher) return f->real->pMethods->xWrite(f->real, in, amt, off);
  if (f->domain != kWalDomain || amt <= 0) return WriteUnits(file, in, amt, off);
  const Units u = UnitsOf(f);
  if (f->held_at >= 0 && off == f->held_at + kWalFrameHeaderSize &&
      amt == u.rest - kWalFrameHeaderSize) {
    // The page of the held header: the frame goes out whole, with nothing to read back.
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(u.rest));
    std::memcpy(frame.data(), f->held, kWalFrameHeaderSize);
    std::memcpy(frame.data() + kWalFrameHeaderSize, in, static_cast<std::size_t>(amt));
    const sqlite3_int64 at = f->held_at;
    f->held_at = -1;
    const int rc = WriteUnits(file, frame.data(), static_cast<int>(frame.size()), at);
    OPENSSL_cleanse(frame.data(), frame.size());
    return rc;
  }
  int rc = Flush(f);
  if (rc != SQLITE_OK) return rc;
  if (amt == kWalFrameHeaderSize && off >= kWalHeaderSize && u.Start(u.Index(off)) == off) {
    std::memcpy(f->held, in, kWalFrameHeaderSize);
    f->held_at = off;
    return SQLITE_OK;
  }
  return WriteUnits(file, in, amt, off);
}

int xTruncate(sqlite3_file* file, sqlite3_int64 size) {
  CryptFile* f = Crypt(file);
  if (!f->cipher) return f->real->pMethods->xTruncate(f->real, size);
  if (const int rc = Flush(f); rc != SQLITE_OK) return rc;
  f->last_block = -1;
  const Units u = UnitsOf(f);
  sqlite3_int64 old_size = 0;
  int rc = RealSize(f, &old_size);
  if (rc != SQLITE_OK) return rc;
  if (size > old_size) {
    // Growing: the new bytes must read back as zeros, so they are written as ciphertext.
    std::vector<std::uint8_t> zeros(static_cast<std::size_t>(std::min(size - old_size, kBlock)));
    for (sqlite3_int64 at = old_size; at < size;) {
      const int n = static_cast<int>(std::min<sqlite3_int64>(size - at, kBlock - at % kBlock));
      rc = WriteUnits(file, zeros.data(), n, at);
      if (rc != SQLITE_OK) return rc;
      at += n;
    }
    return SQLITE_OK;
  }
  std::unique_lock<std::shared_mutex> guard;
  const sqlite3_int64 b = u.Index(size);
  const sqlite3_int64 b_start = u.Start(b);
  if (size < old_size && size != b_start) {
    // The new last unit is shorter than before: re-encrypt it at its new length.
    const sqlite3_int64 old_len = std::min(u.Length(b), old_size - b_start);
    const sqlite3_int64 new_len = size - b_start;
    f->buf.resize(static_cast<std::size_t>(old_len));
    std::uint8_t* block = f->buf.data();
    rc = f->real->pMethods->xRead(f->real, block, static_cast<int>(old_len), b_start);
    if (rc != SQLITE_OK) return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_IOERR_TRUNCATE : rc;
    if (!DecryptUnit(*f->cipher, u.domain, static_cast<std::uint64_t>(b), block,
                     static_cast<std::size_t>(old_len)) ||
        !EncryptUnit(*f->cipher, u.domain, static_cast<std::uint64_t>(b), block,
                     static_cast<std::size_t>(new_len))) {
      return SQLITE_IOERR_TRUNCATE;
    }
    if (f->lock != nullptr) guard = std::unique_lock<std::shared_mutex>(*f->lock);
    rc = f->real->pMethods->xWrite(f->real, block, static_cast<int>(new_len), b_start);
    if (rc != SQLITE_OK) return rc;
  } else if (f->lock != nullptr) {
    guard = std::unique_lock<std::shared_mutex>(*f->lock);
  }
  return f->real->pMethods->xTruncate(f->real, size);
}

int xSync(sqlite3_file* file, int flags) {
  CryptFile* f = Crypt(file);
  if (const int rc = Flush(f); rc != SQLITE_OK) return rc;
  return f->real->pMethods->xSync(f->real, flags);
}
int xFileSize(sqlite3_file* file, sqlite3_int64* size) {
  CryptFile* f = Crypt(file);
  if (const int rc = Flush(f); rc != SQLITE_OK) return rc;
  return f->real->pMethods->xFileSize(f->real, size);
}
int xLock(sqlite3_file* file, int level) {
  CryptFile* f = Crypt(file);
  if (const int rc = Flush(f); rc != SQLITE_OK) return rc;
  return f->real->pMethods->xLock(f->real, level);
}
int xUnlock(sqlite3_file* file, int level) {
  CryptFile* f = Crypt(file);
  if (const int rc = Flush(f); rc != SQLITE_OK) return rc;
  return f->real->pMethods->xUnlock(f->real, level);
}
int xCheckReservedLock(sqlite3_file* file, int* out) {
  CryptFile* f = Crypt(file);
  return f->real->pMethods->xCheckReservedLock(f->real, out);
}

int xFileControl(sqlite3_file* file, int op, void* arg) {
  CryptFile* f = Crypt(file);
  if (const int rc = Flush(f); rc != SQLITE_OK) return rc;
  if (f->cipher) {
    switch (op) {
      case SQLITE_FCNTL_MMAP_SIZE:
        // Never map: the mapped bytes would be ciphertext.
        *static_cast<sqlite3_int64*>(arg) = 0;
        return SQLITE_OK;
      case SQLITE_FCNTL_CHUNK_SIZE:
      case SQLITE_FCNTL_SIZE_HINT:
        // Pre-extending the file would put zero bytes that are not ciphertext below what
        // SQLite takes for the end of the file.
        return SQLITE_OK;
      default:
        break;
    }
  }
  return f->real->pMethods->xFileControl(f->real, op, arg);
}

int xSectorSize(sqlite3_file*) { return static_cast<int>(kBlockSize); }

int xDeviceCharacteristics(sqlite3_file* file) {
  CryptFile* f = Crypt(file);
  const int base = f->real->pMethods->xDeviceCharacteristics(f->real);
  if (!f->cipher) return base;
  // No atomic overwrite, no safe append: a write rewrites whole units. A main file whose
  // pages are whole blocks is written only in whole blocks, so the base's power-safe
  // overwrite holds for it (SQLite then aligns the journal to 512 bytes, its unit, and
  // no longer pads WAL commits, whose frames are units of their own).
  if (f->may_claim_psow && f->whole_block_pages && !f->partial_block_write) {
    return base & (SQLITE_IOCAP_IMMUTABLE | SQLITE_IOCAP_POWERSAFE_OVERWRITE);
  }
  return base & SQLITE_IOCAP_IMMUTABLE;
}

int xShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** pp) {
  CryptFile* f = Crypt(file);
  return f->real->pMethods->xShmMap(f->real, region, size, extend, pp);
}
int xShmLock(sqlite3_file* file, int offset, int n, int flags) {
  CryptFile* f = Crypt(file);
  return f->real->pMethods->xShmLock(f->real, offset, n, flags);
}
void xShmBarrier(sqlite3_file* file) {
  CryptFile* f = Crypt(file);
  f->real->pMethods->xShmBarrier(f->real);
}
int xShmUnmap(sqlite3_file* file, int delete_flag) {
  CryptFile* f = Crypt(file);
  return f->real->pMethods->xShmUnmap(f->real, delete_flag);
}
int xFetch(sqlite3_file*, sqlite3_int64, int, void** pp) {
  *pp = nullptr;  // no mapping: SQLite falls back to xRead
  return SQLITE_OK;
}
int xUnfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

constexpr sqlite3_io_methods MakeMethods(int version) {
  sqlite3_io_methods m{};
  m.iVersion = version;
  m.xClose = xClose;
  m.xRead = xRead;
  m.xWrite = xWrite;
  m.xTruncate = xTruncate;
  m.xSync = xSync;
  m.xFileSize = xFileSize;
  m.xLock = xLock;
  m.xUnlock = xUnlock;
  m.xCheckReservedLock = xCheckReservedLock;
  m.xFileControl = xFileControl;
  m.xSectorSize = xSectorSize;
  m.xDeviceCharacteristics = xDeviceCharacteristics;
  if (version >= 2) {
    m.xShmMap = xShmMap;
    m.xShmLock = xShmLock;
    m.xShmBarrier = xShmBarrier;
    m.xShmUnmap = xShmUnmap;
  }
  if (version >= 3) {
    m.xFetch = xFetch;
    m.xUnfetch = xUnfetch;
  }
  return m;
}

const sqlite3_io_methods kMethodsV1 = MakeMethods(1);
const sqlite3_io_methods kMethodsV3 = MakeMethods(3);

// ---- vfs methods -----------------------------------------------------------------------

AdiantumVfs* Outer(sqlite3_vfs* vfs) { return static_cast<AdiantumVfs*>(vfs->pAppData); }

bool ParseHexKey(const char* hex, std::uint8_t out[32]) {
  if (hex == nullptr || std::strlen(hex) != 64) return false;
  for (int i = 0; i < 64; ++i) {
    const char c = hex[i];
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else {
      return false;
    }
    if (i % 2 == 0) {
      out[i / 2] = static_cast<std::uint8_t>(v << 4);
    } else {
      out[i / 2] = static_cast<std::uint8_t>(out[i / 2] | v);
    }
  }
  return true;
}


// The first bytes (up to 4096) of a file beside the main one, as stored; empty when it
// does not exist or cannot be read.
std::vector<std::uint8_t> ReadSideHead(sqlite3_vfs* base, const std::string& path, int kind) {
  std::vector<std::uint8_t> head;
  int exists = 0;
  if (base->xAccess(base, path.c_str(), SQLITE_ACCESS_EXISTS, &exists) != SQLITE_OK ||
      exists == 0) {
    return head;
  }
  std::vector<char> mem(static_cast<std::size_t>(base->szOsFile));
  auto* side = reinterpret_cast<sqlite3_file*>(mem.data());
  side->pMethods = nullptr;
  int out = 0;
  if (base->xOpen(base, path.c_str(), side, SQLITE_OPEN_READONLY | kind, &out) != SQLITE_OK) {
    if (side->pMethods != nullptr) side->pMethods->xClose(side);
    return head;
  }
  sqlite3_int64 size = 0;
  if (side->pMethods->xFileSize(side, &size) == SQLITE_OK && size > 0) {
    head.resize(static_cast<std::size_t>(std::min(size, kBlock)));
    int rc;
    {
      std::shared_lock<std::shared_mutex> guard(*StripeFor(path.c_str()));
      rc = side->pMethods->xRead(side, head.data(), static_cast<int>(head.size()), 0);
    }
    if (rc != SQLITE_OK) head.clear();
  }
  side->pMethods->xClose(side);
  return head;
}

WalKind WalBeside(AdiantumVfs* outer, const char* db_name, Adiantum& cipher) {
  const auto head = ReadSideHead(outer->base, std::string(db_name) + "-wal", SQLITE_OPEN_WAL);
  return ClassifyWal(cipher, head.data(), head.size(), nullptr);
}

bool IsJournalHeader(const std::uint8_t* p, std::size_t len) {
  static constexpr std::uint8_t kMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  return len >= 8 && std::memcmp(p, kMagic, 8) == 0;
}

// Which layout's first unit of a journal (first bytes as stored, up to 4096) decrypts to
// the journal magic: a journal that is hot, or was until its header was zeroed.
WalKind ClassifyJournal(Adiantum& c, const std::uint8_t* raw, std::size_t len) {
  if (len == 0) return WalKind::kEmpty;
  std::vector<std::uint8_t> plain(raw, raw + len);
  const std::size_t first = std::min(len, static_cast<std::size_t>(kJournalUnit));
  WalKind kind = WalKind::kUnreadable;
  if (DecryptUnit(c, kJournalDomain, 0, plain.data(), first) &&
      IsJournalHeader(plain.data(), first)) {
    kind = WalKind::kFrameUnits;
  } else {
    plain.assign(raw, raw + len);
    if (DecryptBlock(c, 0, plain.data(), len) && IsJournalHeader(plain.data(), len)) {
      kind = WalKind::kBlocks;
    }
  }
  OPENSSL_cleanse(plain.data(), plain.size());
  return kind;
}

WalKind JournalBeside(AdiantumVfs* outer, const char* db_name, Adiantum& cipher) {
  const auto head =
      ReadSideHead(outer->base, std::string(db_name) + "-journal", SQLITE_OPEN_MAIN_JOURNAL);
  return ClassifyJournal(cipher, head.data(), head.size());
}

// A crash during a checkpoint (or a rollback-journal commit) can tear the main file's
// first block; SQLite repairs it from the WAL or the hot journal, whose header then
// proves the key is right (in either layout).
bool SideFileProvesKey(AdiantumVfs* outer, const char* db_name, Adiantum& cipher) {
  const WalKind wal = WalBeside(outer, db_name, cipher);
  if (wal == WalKind::kFrameUnits || wal == WalKind::kBlocks) return true;
  const WalKind journal = JournalBeside(outer, db_name, cipher);
  return journal == WalKind::kFrameUnits || journal == WalKind::kBlocks;
}

std::mutex g_replay_mutex;

std::string UriEscape(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0 || c == '/' || c == '.' || c == '-' || c == '_') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

bool LeftInBlocks(AdiantumVfs* outer, const char* name, Adiantum& cipher) {
  return WalBeside(outer, name, cipher) == WalKind::kBlocks ||
         JournalBeside(outer, name, cipher) == WalKind::kBlocks;
}

// A WAL or a hot journal left in 4 KiB blocks by an earlier version is replayed by SQLite
// itself through the VFS of that layout: its first read rolls a hot journal back, and the
// checkpoint copies a WAL's frames into the main file (whose layout never changed) and
// empties it, so this VFS writes the next ones in its own units.
int ReplayEarlierLayout(AdiantumVfs* outer, const char* name, Adiantum& cipher) {
  std::lock_guard<std::mutex> serial(g_replay_mutex);
  if (!LeftInBlocks(outer, name, cipher)) return SQLITE_OK;
  std::string uri = "file:" + UriEscape(name) + "?vfs=" + UriEscape(outer->blocks_companion) +
                    "&hexkey=" + sqlite3_uri_parameter(name, "hexkey");
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr);
  OPENSSL_cleanse(uri.data(), uri.size());
  std::string why;
  if (rc == SQLITE_OK) {
    rc = sqlite3_exec(db,
                      "PRAGMA busy_timeout=5000; PRAGMA synchronous=FULL;"
                      " SELECT count(*) FROM sqlite_schema; PRAGMA wal_checkpoint(TRUNCATE)",
                      nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) why = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  const int closed = sqlite3_close(db);
  if (rc == SQLITE_OK && closed != SQLITE_OK) {
    rc = closed;
    why = sqlite3_errstr(closed);
  }
  if (rc == SQLITE_OK && LeftInBlocks(outer, name, cipher)) {
    rc = SQLITE_BUSY;
    why = "it is still in use";
  }
  if (rc != SQLITE_OK) {
    sqlite3_log(SQLITE_CANTOPEN,
                "adiantum: the WAL or journal left in the earlier 4 KiB block layout could "
                "not be replayed: %s",
                why.c_str());
    return SQLITE_CANTOPEN;
  }
  sqlite3_log(SQLITE_NOTICE_RECOVER_WAL,
              "adiantum: replayed a WAL or journal left in the earlier 4 KiB block layout");
  return SQLITE_OK;
}

// Whether the first block of a main file decrypts to the SQLite header.
int CheckHeader(CryptFile* f) {
  sqlite3_int64 size = 0;
  int rc = RealSize(f, &size);
  if (rc != SQLITE_OK) return rc;
  if (size == 0) return SQLITE_OK;  // a new database
  if (size < static_cast<sqlite3_int64>(sizeof kSqliteHeader)) return SQLITE_NOTADB;
  const auto len = static_cast<std::size_t>(std::min(size, kBlock));
  std::vector<std::uint8_t> block(len);
  {
    std::shared_lock<std::shared_mutex> guard;
    if (f->lock != nullptr) guard = std::shared_lock<std::shared_mutex>(*f->lock);
    rc = f->real->pMethods->xRead(f->real, block.data(), static_cast<int>(len), 0);
  }
  if (rc != SQLITE_OK) return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_NOTADB : rc;
  if (!DecryptBlock(*f->cipher, 0, block.data(), len)) return SQLITE_IOERR_READ;
  const bool ok = std::memcmp(block.data(), kSqliteHeader, sizeof kSqliteHeader) == 0;
  if (ok && len >= 18) {
    const unsigned page = (unsigned{block[16]} << 8) | block[17];
    f->whole_block_pages = page == 1 || (page != 0 && page % kBlockSize == 0);  // 1: 65536
  }
  OPENSSL_cleanse(block.data(), block.size());
  return ok ? SQLITE_OK : SQLITE_NOTADB;
}

// A WAL or journal opened in units: a WAL's page size comes from its header. One still in
// the earlier block layout (it appeared after the main file was opened, or the open was
// read-only) is refused, never read in units.
int CheckSideFile(CryptFile* f) {
  sqlite3_int64 size = 0;
  int rc = RealSize(f, &size);
  if (rc != SQLITE_OK) return rc;
  std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min(size, kBlock)));
  if (!head.empty()) {
    std::shared_lock<std::shared_mutex> guard(*f->lock);
    rc = f->real->pMethods->xRead(f->real, head.data(), static_cast<int>(head.size()), 0);
    if (rc != SQLITE_OK) return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_IOERR_READ : rc;
  }
  sqlite3_int64 frame = 0;
  const bool wal = f->domain == kWalDomain;
  const WalKind kind = wal ? ClassifyWal(*f->cipher, head.data(), head.size(), &frame)
                           : ClassifyJournal(*f->cipher, head.data(), head.size());
  if (kind == WalKind::kBlocks) {
    sqlite3_log(SQLITE_CANTOPEN,
                "adiantum: the %s is in the earlier 4 KiB block layout; open the database "
                "read-write to replay it",
                wal ? "WAL" : "journal");
    return SQLITE_CANTOPEN;
  }
  if (wal && kind == WalKind::kFrameUnits) f->wal_frame = frame;
  return SQLITE_OK;
}

int xOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
          int* out_flags) {
  AdiantumVfs* outer = Outer(vfs);
  file->pMethods = nullptr;
  auto* real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) +
                                               RoundUp(sizeof(CryptFile)));
  const bool keyed_kind =
      (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)) != 0;
  const bool temporary = name == nullptr || (flags & SQLITE_OPEN_DELETEONCLOSE) != 0;
  std::unique_ptr<Adiantum> cipher;
  std::uint8_t key[32];
  if (keyed_kind && !temporary) {
    if (!ParseHexKey(sqlite3_uri_parameter(name, "hexkey"), key)) {
      sqlite3_log(SQLITE_CANTOPEN,
                  "adiantum: the hexkey parameter must be exactly 64 hexadecimal digits");
      return SQLITE_CANTOPEN;
    }
    cipher = std::make_unique<Adiantum>(key);
  } else if ((flags & SQLITE_OPEN_SUPER_JOURNAL) == 0) {
    RandomBytes(std::span<std::uint8_t>(key, 32));
    cipher = std::make_unique<Adiantum>(key);
  }
  OPENSSL_cleanse(key, sizeof key);

  const bool main_db = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  const bool units = outer->layout == SideFileLayout::kUnits;
  if (cipher && main_db && !temporary && units && (flags & SQLITE_OPEN_READWRITE) != 0) {
    const int replayed = ReplayEarlierLayout(outer, name, *cipher);
    if (replayed != SQLITE_OK) return replayed;
  }
  const int rc = outer->base->xOpen(outer->base, name, real, flags, out_flags);
  if (rc != SQLITE_OK) {
    if (real->pMethods != nullptr) real->pMethods->xClose(real);
    return rc;
  }
  auto* f = new (file) CryptFile();
  f->real = real;
  f->cipher = std::move(cipher);
  if (!temporary) f->lock = StripeFor(name);
  if (f->cipher && !temporary && units &&
      (flags & (SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL)) != 0) {
    f->domain = (flags & SQLITE_OPEN_WAL) != 0 ? kWalDomain : kJournalDomain;
    const int check = CheckSideFile(f);
    if (check != SQLITE_OK) {
      real->pMethods->xClose(real);
      f->~CryptFile();
      file->pMethods = nullptr;
      return check;
    }
  }
  if (f->cipher && main_db) {
    f->may_claim_psow = units && !temporary;
    int check = CheckHeader(f);
    if (check == SQLITE_NOTADB && SideFileProvesKey(outer, name, *f->cipher)) {
      sqlite3_log(SQLITE_NOTICE_RECOVER_WAL,
                  "adiantum: first block unreadable, recovering from the WAL or journal");
      check = SQLITE_OK;
    }
    if (check != SQLITE_OK) {
      real->pMethods->xClose(real);
      f->~CryptFile();
      file->pMethods = nullptr;
      if (check == SQLITE_NOTADB) {
        sqlite3_log(SQLITE_NOTADB, "adiantum: the key does not open this database");
      }
      return check;
    }
  }
  file->pMethods = real->pMethods->iVersion >= 2 ? &kMethodsV3 : &kMethodsV1;
  return SQLITE_OK;
}

int xDelete(sqlite3_vfs* vfs, const char* name, int sync_dir) {
  auto* b = Outer(vfs)->base;
  return b->xDelete(b, name, sync_dir);
}
int xAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  auto* b = Outer(vfs)->base;
  return b->xAccess(b, name, flags, out);
}
int xFullPathname(sqlite3_vfs* vfs, const char* name, int n, char* out) {
  auto* b = Outer(vfs)->base;
  return b->xFullPathname(b, name, n, out);
}
void* xDlOpen(sqlite3_vfs* vfs, const char* name) {
  auto* b = Outer(vfs)->base;
  return b->xDlOpen != nullptr ? b->xDlOpen(b, name) : nullptr;
}
void xDlError(sqlite3_vfs* vfs, int n, char* out) {
  auto* b = Outer(vfs)->base;
  if (b->xDlError != nullptr) {
    b->xDlError(b, n, out);
  } else if (n > 0) {
    out[0] = 0;
  }
}
void (*xDlSym(sqlite3_vfs* vfs, void* handle, const char* sym))(void) {
  auto* b = Outer(vfs)->base;
  return b->xDlSym != nullptr ? b->xDlSym(b, handle, sym) : nullptr;
}
void xDlClose(sqlite3_vfs* vfs, void* handle) {
  auto* b = Outer(vfs)->base;
  if (b->xDlClose != nullptr) b->xDlClose(b, handle);
}
int xRandomness(sqlite3_vfs* vfs, int n, char* out) {
  auto* b = Outer(vfs)->base;
  return b->xRandomness(b, n, out);
}
int xSleep(sqlite3_vfs* vfs, int micros) {
  auto* b = Outer(vfs)->base;
  return b->xSleep(b, micros);
}
int xCurrentTime(sqlite3_vfs* vfs, double* out) {
  auto* b = Outer(vfs)->base;
  return b->xCurrentTime(b, out);
}
int xGetLastError(sqlite3_vfs* vfs, int n, char* out) {
  auto* b = Outer(vfs)->base;
  return b->xGetLastError != nullptr ? b->xGetLastError(b, n, out) : 0;
}
int xCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  auto* b = Outer(vfs)->base;
  if (b->iVersion >= 2 && b->xCurrentTimeInt64 != nullptr) return b->xCurrentTimeInt64(b, out);
  double now = 0;
  const int rc = b->xCurrentTime(b, &now);
  *out = static_cast<sqlite3_int64>(now * 86400000.0);
  return rc;
}

std::mutex g_register_mutex;

Status RegisterLocked(const char* name, sqlite3_vfs* base, SideFileLayout layout) {
  if (sqlite3_vfs_find(name) != nullptr) return Ok();
  std::string companion;
  if (layout == SideFileLayout::kUnits) {
    companion = std::string(name) + "-blocks";
    auto made = RegisterLocked(companion.c_str(), base, SideFileLayout::kBlocks);
    if (!made) return made;
  }
  // Registered VFSes live as long as the process, as SQLite requires.
  auto* outer = new AdiantumVfs();
  outer->base = base;
  outer->name = name;
  outer->layout = layout;
  outer->blocks_companion = std::move(companion);
  sqlite3_vfs& v = outer->vfs;
  v.iVersion = 2;
  v.szOsFile = static_cast<int>(RoundUp(sizeof(CryptFile))) + base->szOsFile;
  v.mxPathname = base->mxPathname;
  v.zName = outer->name.c_str();
  v.pAppData = outer;
  v.xOpen = xOpen;
  v.xDelete = xDelete;
  v.xAccess = xAccess;
  v.xFullPathname = xFullPathname;
  v.xDlOpen = xDlOpen;
  v.xDlError = xDlError;
  v.xDlSym = xDlSym;
  v.xDlClose = xDlClose;
  v.xRandomness = xRandomness;
  v.xSleep = xSleep;
  v.xCurrentTime = xCurrentTime;
  v.xGetLastError = xGetLastError;
  v.xCurrentTimeInt64 = xCurrentTimeInt64;
  const int rc = sqlite3_vfs_register(&v, 0);
  if (rc != SQLITE_OK) {
    delete outer;
    return Fail(MakeError(fmt::format("adiantum: failed to register VFS: {}", sqlite3_errstr(rc)),
                          ErrorKind::kOther, rc));
  }
  return Ok();
}

}  // namespace

Status RegisterAdiantumVfs(const char* name, sqlite3_vfs* base, SideFileLayout layout) {
  if (name == nullptr || base == nullptr) return Failf("adiantum: no VFS name or base VFS");
  std::lock_guard<std::mutex> guard(g_register_mutex);
  return RegisterLocked(name, base, layout);
}

Status RegisterAdiantumVfs() {
  if (sqlite3_initialize() != SQLITE_OK) return Failf("adiantum: failed to initialise SQLite");
  sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
  if (base == nullptr) return Failf("adiantum: SQLite has no default VFS");
  if (std::strcmp(base->zName, kVfsName) == 0) return Ok();
  return RegisterAdiantumVfs(kVfsName, base);
}

Status CheckHexKey(std::string_view hexkey) {
  std::string copy(hexkey);
  std::uint8_t key[32];
  const bool ok = ParseHexKey(copy.c_str(), key);
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(copy.data(), copy.size());
  if (!ok) {
    return Fail(MakeError("hexkey must be exactly 64 hexadecimal digits",
                          ErrorKind::kInvalidInput));
  }
  return Ok();
}

}  // namespace norvessa::database::vfs
