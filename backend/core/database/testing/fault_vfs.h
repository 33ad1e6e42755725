#pragma once

// A VFS for tests that passes everything to SQLite's default VFS on the real disk, except
// that it can be told to fail writes, fsyncs and truncations of the database, its WAL and
// its journal the way a failing or full disk does (EIO, ENOSPC). The encrypting layer is
// registered over it as kFaultyEncryptedVfs, so a test's database has the program's own
// storage with the faults beneath the cipher.
//
// One fault plan holds for the whole process (the VFS is process-wide); tests that use it
// arm it, run, and disarm it.

#include <cstdint>

#include "core/base/error.h"

namespace norvessa::database::testing {

inline constexpr const char* kFaultyVfs = "nv_disk_faults";
inline constexpr const char* kFaultyEncryptedVfs = "adiantum_disk_faults";

// Registers both VFSes (neither as the default). Safe to call more than once.
Status RegisterFaultyVfs();

enum FaultOp : unsigned { kFaultWrite = 1, kFaultSync = 2, kFaultTruncate = 4 };

enum class FaultErrno { kEio, kEnospc };

struct FaultPlan {
  unsigned ops = kFaultWrite | kFaultSync | kFaultTruncate;
  FaultErrno error = FaultErrno::kEio;
  // The n-th operation named in `ops` from arming on fails (1: the next one); 0: none.
  std::uint64_t nth = 0;
  // Besides: each such operation fails with this chance, drawn from `seed`.
  double chance = 0;
  std::uint64_t seed = 1;
  // The broken disk this suite must catch: a failed write is not done but answered as done.
  bool lie = false;
};

// Counts operations from zero under `plan`.
void ArmFaults(const FaultPlan& plan);
// No more faults from here on.
void DisarmFaults();
// Faults injected since the last ArmFaults.
std::uint64_t FaultsInjected();

}  // namespace norvessa::database::testing
