/*
 * Wraps SQLite's default VFS so that chosen file operations can be made to fail. Open puts a
 * FaultyFile in front of the base's own file object, and the method table forwards each call to
 * that inner file. Writes, truncations and syncs pass through Faulted first, which asks Decide for
 * a verdict under the current plan. Plan, counters and random generator are one process-wide state
 * behind a mutex. RegisterFaultyVfs has to succeed before a database is opened by either VFS name.
 */
#include "core/database/testing/fault_vfs.h"

#include <sqlite3.h>

#include <mutex>
#include <random>

#include "core/database/vfs/vfs.h"

namespace norvessa::database::testing {
namespace {

// The generator is seeded again at each arming, so the same sequence of operations meets the same
// faults.
struct Faults {
  std::mutex mu;
  bool armed = false;
  FaultPlan plan;
  std::uint64_t counted = 0;
  std::uint64_t injected = 0;
  std::mt19937_64 rng;
};

Faults& State() {
  static Faults f;
  return f;
}

enum class Verdict { kPass, kFail, kLie };

// Operations count only while armed and named in the plan. With ops = kFaultSync and nth = 2, the
// sequence write, sync, write, sync fails at the last call, where counted reaches 2. A hit by nth
// skips the random draw; a chance of 1 fails every counted operation, as draws stay below 1.
Verdict Decide(FaultOp op) {
  Faults& f = State();
  std::lock_guard lock(f.mu);
  if (!f.armed || (f.plan.ops & op) == 0) return Verdict::kPass;
  ++f.counted;
  bool fail = f.plan.nth != 0 && f.counted == f.plan.nth;
  if (!fail && f.plan.chance > 0) {
    fail = std::uniform_real_distribution<double>(0, 1)(f.rng) < f.plan.chance;
  }
  if (!fail) return Verdict::kPass;
  ++f.injected;
  return f.plan.lie ? Verdict::kLie : Verdict::kFail;
}

// Takes the lock anew, which works because Decide has released it; std::mutex can't be locked
// twice by one thread.
int ErrorCode(int eio_code) {
  Faults& f = State();
  std::lock_guard lock(f.mu);
  return f.plan.error == FaultErrno::kEnospc ? SQLITE_FULL : eio_code;
}

// base must stay the first member: SQLite hands back a sqlite3_file pointer, which F casts to this
// type. The base's file object begins directly behind the struct.
struct FaultyFile {
  sqlite3_file base;
  bool faulty;  // the database, its WAL or its journal
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

FaultyFile* F(sqlite3_file* f) { return reinterpret_cast<FaultyFile*>(f); }
sqlite3_file* R(sqlite3_file* f) { return F(f)->real(); }
const sqlite3_io_methods* M(sqlite3_file* f) { return R(f)->pMethods; }

int Close(sqlite3_file* f) { return M(f)->xClose(R(f)); }
int Read(sqlite3_file* f, void* out, int n, sqlite3_int64 off) {
  return M(f)->xRead(R(f), out, n, off);
}
// A write, truncation or fsync of a faulty file under the plan: failed, answered as done
// without being done, or passed to the base.
template <class Pass>
int Faulted(sqlite3_file* f, FaultOp op, int eio_code, Pass pass) {
  // Other files, such as temporary ones, skip Decide and so don't advance the count.
  if (F(f)->faulty) {
    switch (Decide(op)) {
      case Verdict::kFail: return ErrorCode(eio_code);
      case Verdict::kLie: return SQLITE_OK;
      case Verdict::kPass: break;
    }
  }
  return pass();
}

int Write(sqlite3_file* f, const void* in, int n, sqlite3_int64 off) {
  return Faulted(f, kFaultWrite, SQLITE_IOERR_WRITE,
                 [&] { return M(f)->xWrite(R(f), in, n, off); });
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  return Faulted(f, kFaultTruncate, SQLITE_IOERR_TRUNCATE,
                 [&] { return M(f)->xTruncate(R(f), size); });
}
int Sync(sqlite3_file* f, int flags) {
  return Faulted(f, kFaultSync, SQLITE_IOERR_FSYNC, [&] { return M(f)->xSync(R(f), flags); });
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return M(f)->xFileSize(R(f), size); }
int Lock(sqlite3_file* f, int level) { return M(f)->xLock(R(f), level); }
int Unlock(sqlite3_file* f, int level) { return M(f)->xUnlock(R(f), level); }
int CheckReserved(sqlite3_file* f, int* out) { return M(f)->xCheckReservedLock(R(f), out); }
int FileControl(sqlite3_file* f, int op, void* arg) {
  return M(f)->xFileControl(R(f), op, arg);
}
int SectorSize(sqlite3_file* f) { return M(f)->xSectorSize(R(f)); }
int Device(sqlite3_file* f) { return M(f)->xDeviceCharacteristics(R(f)); }
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return M(f)->xShmMap(R(f), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return M(f)->xShmLock(R(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { M(f)->xShmBarrier(R(f)); }
int ShmUnmap(sqlite3_file* f, int del) { return M(f)->xShmUnmap(R(f), del); }
int Fetch(sqlite3_file* f, sqlite3_int64 off, int n, void** out) {
  return M(f)->xFetch(R(f), off, n, out);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 off, void* p) { return M(f)->xUnfetch(R(f), off, p); }

// The entries are positional and must follow SQLite's struct. Version 3 promises the shared-memory
// and fetch methods, and they forward unchecked, so the base's files must have them too.
const sqlite3_io_methods kMethods = {
    3,        Close,     Read,       Write,     Truncate,  Sync,    FileSize,
    Lock,     Unlock,    CheckReserved,         FileControl,        SectorSize,
    Device,   ShmMap,    ShmLock,    ShmBarrier, ShmUnmap, Fetch,   Unfetch};

sqlite3_vfs* Base() { return static_cast<sqlite3_vfs*>(sqlite3_vfs_find(nullptr)); }

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
  auto* ff = F(f);
  // With null methods SQLite does not call xClose, which is right as long as the base has set none
  // of its own.
  ff->base.pMethods = nullptr;
  ff->faulty =
      (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL)) != 0;
  int rc = Base()->xOpen(Base(), name, ff->real(), flags, out);
  // The base file's methods hold even when its open failed: SQLite then still closes it.
  if (ff->real()->pMethods != nullptr) ff->base.pMethods = &kMethods;
  return rc;
}

int Delete(sqlite3_vfs*, const char* name, int sync_dir) {
  return Base()->xDelete(Base(), name, sync_dir);
}
int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return Base()->xAccess(Base(), name, flags, out);
}
int FullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return Base()->xFullPathname(Base(), name, n, out);
}

sqlite3_vfs* FaultyVfs() {
  static sqlite3_vfs vfs = [] {
    // Methods not replaced below stay the base's and get this copy as their VFS, with the same
    // pAppData.
    sqlite3_vfs v = *Base();
    v.iVersion = 2;  // no xSetSystemCall family: the base's stays the base's
    v.zName = kFaultyVfs;
    // SQLite allocates this much per file, so it must hold both objects: a 16-byte wrapper over a
    // 120-byte base file needs 136.
    v.szOsFile = static_cast<int>(sizeof(FaultyFile)) + Base()->szOsFile;
    v.pNext = nullptr;
    v.xOpen = Open;
    v.xDelete = Delete;
    v.xAccess = Access;
    v.xFullPathname = FullPathname;
    return v;
  }();
  return &vfs;
}

}  // namespace

Status RegisterFaultyVfs() {
  // Runs once and keeps its result, so a failed registration is returned again, not retried. The 0
  // keeps this VFS from becoming the default, which Base() looks up and would then find itself.
  static const Status registered = []() -> Status {
    if (int rc = sqlite3_vfs_register(FaultyVfs(), 0); rc != SQLITE_OK) {
      return Failf("register {}: {}", kFaultyVfs, sqlite3_errstr(rc));
    }
    return vfs::RegisterAdiantumVfs(kFaultyEncryptedVfs, FaultyVfs());
  }();
  return registered;
}

void ArmFaults(const FaultPlan& plan) {
  Faults& f = State();
  std::lock_guard lock(f.mu);
  f.plan = plan;
  f.armed = true;
  f.counted = 0;
  f.injected = 0;
  f.rng.seed(plan.seed);
}

// The plan and the counters stay, so FaultsInjected can still be read after disarming.
void DisarmFaults() {
  Faults& f = State();
  std::lock_guard lock(f.mu);
  f.armed = false;
}

std::uint64_t FaultsInjected() {
  Faults& f = State();
  std::lock_guard lock(f.mu);
  return f.injected;
}

}  // namespace norvessa::database::testing
