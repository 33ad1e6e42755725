#include "core/database/vfs/vfs.h"

#include <sys/stat.h>

#include <algorithm>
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
};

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
  // The last block this handle wrote, in both forms. A WAL grows by writes that start in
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

void Tweak(std::uint64_t block, std::uint8_t out[16]) {
  std::memset(out, 0, 16);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(block >> (8 * i));
}

void TailNonce(std::uint64_t block, std::uint8_t out[24]) {
  std::memset(out, 0, 24);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(block >> (8 * i));
  out[16] = 2;
}

bool EncryptBlock(Adiantum& c, std::uint64_t block, std::uint8_t* data, std::size_t len) {
  if (len >= kAdiantumMinMessage) {
    std::uint8_t tweak[16];
    Tweak(block, tweak);
    return c.Encrypt(tweak, std::span<std::uint8_t>(data, len));
  }
  std::uint8_t nonce[24];
  TailNonce(block, nonce);
  c.StreamXor(nonce, std::span<std::uint8_t>(data, len));
  return true;
}

bool DecryptBlock(Adiantum& c, std::uint64_t block, std::uint8_t* data, std::size_t len) {
  if (len >= kAdiantumMinMessage) {
    std::uint8_t tweak[16];
    Tweak(block, tweak);
    return c.Decrypt(tweak, std::span<std::uint8_t>(data, len));
  }
  std::uint8_t nonce[24];
  TailNonce(block, nonce);
  c.StreamXor(nonce, std::span<std::uint8_t>(data, len));
  return true;
}

// Decrypts the contiguous raw range that starts at block `first` and ends at file offset
// first * 4096 + data.size() (the end of the file or of a block).
bool DecryptRange(Adiantum& c, sqlite3_int64 first, std::uint8_t* data, std::size_t len) {
  for (std::size_t pos = 0; pos < len; pos += kBlockSize) {
    const std::size_t n = std::min(kBlockSize, len - pos);
    if (!DecryptBlock(c, static_cast<std::uint64_t>(first) + pos / kBlockSize, data + pos, n)) {
      return false;
    }
  }
  return true;
}

int RealSize(CryptFile* f, sqlite3_int64* size) {
  return f->real->pMethods->xFileSize(f->real, size);
}

// ---- io methods ------------------------------------------------------------------------

int xClose(sqlite3_file* file) {
  CryptFile* f = Crypt(file);
  int rc = SQLITE_OK;
  if (f->real->pMethods != nullptr) rc = f->real->pMethods->xClose(f->real);
  f->~CryptFile();
  return rc;
}

int xRead(sqlite3_file* file, void* out, int amt, sqlite3_int64 off) {
  CryptFile* f = Crypt(file);
  if (!f->cipher) return f->real->pMethods->xRead(f->real, out, amt, off);
  auto* dst = static_cast<std::uint8_t*>(out);
  std::shared_lock<std::shared_mutex> guard;
  if (f->lock != nullptr) guard = std::shared_lock<std::shared_mutex>(*f->lock);
  int rc;
  if (off % kBlock == 0 && amt == static_cast<int>(kBlockSize)) {
    // A page read: a complete read proves the block is whole, without asking the size.
    rc = f->real->pMethods->xRead(f->real, dst, amt, off);
    if (rc == SQLITE_OK) {
      if (guard.owns_lock()) guard.unlock();
      return DecryptBlock(*f->cipher, static_cast<std::uint64_t>(off / kBlock), dst, kBlockSize)
                 ? SQLITE_OK
                 : SQLITE_IOERR_READ;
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
  const sqlite3_int64 first = off / kBlock;
  const sqlite3_int64 last = (end - 1) / kBlock;
  const sqlite3_int64 raw_start = first * kBlock;
  const sqlite3_int64 raw_end = std::min((last + 1) * kBlock, size);
  const auto raw_len = static_cast<std::size_t>(raw_end - raw_start);
  // A whole aligned block (a page read) decrypts in the caller's buffer.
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
  if (!DecryptRange(*f->cipher, first, raw, raw_len)) return SQLITE_IOERR_READ;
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

int xWrite(sqlite3_file* file, const void* in, int amt, sqlite3_int64 off) {
  CryptFile* f = Crypt(file);
  if (!f->cipher) return f->real->pMethods->xWrite(f->real, in, amt, off);
  if (amt <= 0) return SQLITE_OK;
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
      rc = xWrite(file, kZeros, n, at);
      if (rc != SQLITE_OK) return rc;
      at += n;
    }
    size = off;
  }
  const sqlite3_int64 end = off + amt;
  const sqlite3_int64 new_size = std::max(size, end);
  // A write that starts in the old partial last block rewrites it at its new length, so
  // that every byte below the new end decrypts.
  const sqlite3_int64 first = off / kBlock;
  const sqlite3_int64 last = (end - 1) / kBlock;
  const sqlite3_int64 raw_start = first * kBlock;
  const sqlite3_int64 raw_end = std::min((last + 1) * kBlock, new_size);
  const auto raw_len = static_cast<std::size_t>(raw_end - raw_start);
  f->buf.resize(raw_len);
  std::uint8_t* work = f->buf.data();
  for (sqlite3_int64 b = first; b <= last; ++b) {
    const sqlite3_int64 b_start = b * kBlock;
    const sqlite3_int64 new_len = std::min(kBlock, new_size - b_start);
    const sqlite3_int64 old_len = std::clamp<sqlite3_int64>(size - b_start, 0, kBlock);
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
      } else if (!DecryptBlock(*f->cipher, static_cast<std::uint64_t>(b), block, len)) {
        return SQLITE_IOERR_WRITE;
      }
    }
    std::memset(block + old_len, 0, static_cast<std::size_t>(new_len - old_len));
  }
  std::memcpy(work + (off - raw_start), in, static_cast<std::size_t>(amt));
  const std::size_t last_pos = static_cast<std::size_t>((last - first) * kBlock);
  f->last_block = -1;
  f->last_plain.assign(work + last_pos, work + raw_len);
  for (std::size_t pos = 0; pos < raw_len; pos += kBlockSize) {
    const std::size_t n = std::min(kBlockSize, raw_len - pos);
    if (!EncryptBlock(*f->cipher, static_cast<std::uint64_t>(first) + pos / kBlockSize,
                      work + pos, n)) {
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

int xTruncate(sqlite3_file* file, sqlite3_int64 size) {
  CryptFile* f = Crypt(file);
  if (!f->cipher) return f->real->pMethods->xTruncate(f->real, size);
  f->last_block = -1;
  sqlite3_int64 old_size = 0;
  int rc = RealSize(f, &old_size);
  if (rc != SQLITE_OK) return rc;
  if (size > old_size) {
    // Growing: the new bytes must read back as zeros, so they are written as ciphertext.
    std::vector<std::uint8_t> zeros(static_cast<std::size_t>(std::min(size - old_size, kBlock)));
    for (sqlite3_int64 at = old_size; at < size;) {
      const int n = static_cast<int>(std::min<sqlite3_int64>(size - at, kBlock - at % kBlock));
      rc = xWrite(file, zeros.data(), n, at);
      if (rc != SQLITE_OK) return rc;
      at += n;
    }
    return SQLITE_OK;
  }
  std::unique_lock<std::shared_mutex> guard;
  if (size < old_size && size % kBlock != 0) {
    // The new last block is shorter than before: re-encrypt it at its new length.
    const sqlite3_int64 b = size / kBlock;
    const sqlite3_int64 b_start = b * kBlock;
    const sqlite3_int64 old_len = std::min(kBlock, old_size - b_start);
    const sqlite3_int64 new_len = size - b_start;
    f->buf.resize(static_cast<std::size_t>(old_len));
    std::uint8_t* block = f->buf.data();
    rc = f->real->pMethods->xRead(f->real, block, static_cast<int>(old_len), b_start);
    if (rc != SQLITE_OK) return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_IOERR_TRUNCATE : rc;
    if (!DecryptBlock(*f->cipher, static_cast<std::uint64_t>(b), block,
                      static_cast<std::size_t>(old_len)) ||
        !EncryptBlock(*f->cipher, static_cast<std::uint64_t>(b), block,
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
  return f->real->pMethods->xSync(f->real, flags);
}
int xFileSize(sqlite3_file* file, sqlite3_int64* size) {
  CryptFile* f = Crypt(file);
  return f->real->pMethods->xFileSize(f->real, size);
}
int xLock(sqlite3_file* file, int level) {
  CryptFile* f = Crypt(file);
  return f->real->pMethods->xLock(f->real, level);
}
int xUnlock(sqlite3_file* file, int level) {
  CryptFile* f = Crypt(file);
  return f->real->pMethods->xUnlock(f->real, level);
}
int xCheckReservedLock(sqlite3_file* file, int* out) {
  CryptFile* f = Crypt(file);
  return f->real->pMethods->xCheckReservedLock(f->real, out);
}

int xFileControl(sqlite3_file* file, int op, void* arg) {
  CryptFile* f = Crypt(file);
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
  // No atomic or power-safe overwrite, no safe append: a write rewrites whole blocks.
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

std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// Whether a decrypted first block is a valid WAL header: magic, version and the header's
// own checksum, which noise from a wrong key passes with odds of about 2^-64.
bool IsWalHeader(const std::uint8_t* p, std::size_t len) {
  if (len < 32) return false;
  const std::uint32_t magic = Be32(p);
  if ((magic & 0xfffffffe) != 0x377f0682 || Be32(p + 4) != 3007000) return false;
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

bool IsJournalHeader(const std::uint8_t* p, std::size_t len) {
  static constexpr std::uint8_t kMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  return len >= 8 && std::memcmp(p, kMagic, 8) == 0;
}

// A crash during a checkpoint (or a rollback-journal commit) can tear the main file's
// first block; SQLite repairs it from the WAL or the hot journal, whose first block then
// proves the key is right.
bool SideFileProvesKey(AdiantumVfs* outer, const char* db_name, Adiantum& cipher) {
  sqlite3_vfs* base = outer->base;
  for (const bool wal : {true, false}) {
    const std::string path = std::string(db_name) + (wal ? "-wal" : "-journal");
    int exists = 0;
    if (base->xAccess(base, path.c_str(), SQLITE_ACCESS_EXISTS, &exists) != SQLITE_OK ||
        exists == 0) {
      continue;
    }
    std::vector<char> mem(static_cast<std::size_t>(base->szOsFile));
    auto* side = reinterpret_cast<sqlite3_file*>(mem.data());
    side->pMethods = nullptr;
    int out = 0;
    const int kind = wal ? SQLITE_OPEN_WAL : SQLITE_OPEN_MAIN_JOURNAL;
    if (base->xOpen(base, path.c_str(), side, SQLITE_OPEN_READONLY | kind, &out) != SQLITE_OK) {
      if (side->pMethods != nullptr) side->pMethods->xClose(side);
      continue;
    }
    bool proven = false;
    sqlite3_int64 size = 0;
    if (side->pMethods->xFileSize(side, &size) == SQLITE_OK && size >= 32) {
      const auto len = static_cast<std::size_t>(std::min(size, kBlock));
      std::vector<std::uint8_t> block(len);
      int rc;
      {
        std::shared_lock<std::shared_mutex> guard(*StripeFor(path.c_str()));
        rc = side->pMethods->xRead(side, block.data(), static_cast<int>(len), 0);
      }
      if (rc == SQLITE_OK && DecryptBlock(cipher, 0, block.data(), len)) {
        proven = wal ? IsWalHeader(block.data(), len) : IsJournalHeader(block.data(), len);
      }
      OPENSSL_cleanse(block.data(), block.size());
    }
    side->pMethods->xClose(side);
    if (proven) return true;
  }
  return false;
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
  OPENSSL_cleanse(block.data(), block.size());
  return ok ? SQLITE_OK : SQLITE_NOTADB;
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

  const int rc = outer->base->xOpen(outer->base, name, real, flags, out_flags);
  if (rc != SQLITE_OK) {
    if (real->pMethods != nullptr) real->pMethods->xClose(real);
    return rc;
  }
  auto* f = new (file) CryptFile();
  f->real = real;
  f->cipher = std::move(cipher);
  if (!temporary) f->lock = StripeFor(name);
  if (f->cipher && (flags & SQLITE_OPEN_MAIN_DB) != 0) {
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

}  // namespace

Status RegisterAdiantumVfs(const char* name, sqlite3_vfs* base) {
  if (name == nullptr || base == nullptr) return Failf("adiantum: no VFS name or base VFS");
  std::lock_guard<std::mutex> guard(g_register_mutex);
  if (sqlite3_vfs_find(name) != nullptr) return Ok();
  // Registered VFSes live as long as the process, as SQLite requires.
  auto* outer = new AdiantumVfs();
  outer->base = base;
  outer->name = name;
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
