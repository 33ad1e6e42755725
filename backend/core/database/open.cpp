#include "core/database/open.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/base/random.h"
#include "core/database/damage.h"
#include "core/database/vfs/vfs.h"
#include "core/security/security.h"

namespace norvessa::database {
namespace fs = std::filesystem;

namespace {

Result<std::string> ResolveEncryptionKey(const fs::path& folder, protect::DataProtector& protector) {
  auto key = security::LoadOrCreateKey(folder / kKeyFileName, kDatabaseKeySize, protector);
  if (!key) return Fail(Wrap("failed to resolve database encryption key", key.error()));
  return HexEncode(*key);
}


std::string OpenStringWithHexKey(const fs::path& path, std::string_view hexkey,
                                 const std::vector<std::string>& extra_parameters) {
  std::string uri = fmt::format("file:{}?vfs={}&hexkey={}", EscapeOpenStringPath(path.string()),
                                vfs::kVfsName, hexkey);
  for (const auto& p : extra_parameters) {
    uri += '&';
    uri += p;
  }
  return uri;
}

}  // namespace

std::vector<std::string> MainPoolPragmas() {
  std::vector<std::string> out;
  for (auto p : vfs::kRequiredPragmas) out.emplace_back(p);
  out.push_back(fmt::format("cache_size=-{}", kMainPoolCacheKiB));
  // Statement journals, sorts that spill and temporary tables stay in memory. On files they
  // go through the encrypting layer, whose whole-block rewrites made a write transaction of
  // ten thousand inserts four times as slow as on plain storage.
  out.emplace_back("temp_store=MEMORY");
  return out;
}

Result<fs::path> GetDBPath() {
  NV_ASSIGN_OR_RETURN(fs::path dir, DataDirectory());
  return dir / kDatabaseFileName;
}

Result<std::string> EncryptedFileURI(const fs::path& path,
                                     const std::vector<std::string>& extra_parameters,
                                     protect::DataProtector& protector) {
  NV_ASSIGN_OR_RETURN(fs::path db_path, GetDBPath());
  // The key is always the station's, whatever file the string names: snapshots and backup
  // files are encrypted under the same key.
  NV_ASSIGN_OR_RETURN(std::string hexkey, ResolveEncryptionKey(db_path.parent_path(), protector));
  return OpenStringWithHexKey(path, hexkey, extra_parameters);
}

Result<std::string> EncryptedFileURIUnderKey(const fs::path& path, std::string_view key,
                                             const std::vector<std::string>& extra_parameters) {
  if (key.size() != kDatabaseKeySize) {
    return Failf("database key must be {} bytes", kDatabaseKeySize);
  }
  return OpenStringWithHexKey(path, HexEncode(key), extra_parameters);
}

Result<std::unique_ptr<Pool>> InitDB(protect::DataProtector& protector) {
  auto path = GetDBPath();
  if (!path) return Fail(Wrap("failed to resolve DB path", path.error()));
  if (auto made = EnsureDir(path->parent_path(), 0700); !made) {
    return Fail(Wrap("failed to create DB directory", made.error()));
  }
  auto uri = EncryptedFileURI(*path, kMainPoolParameters, protector);
  if (!uri) return Fail(Wrap("failed to resolve database encryption key", uri.error()));
  if (auto reg = vfs::RegisterAdiantumVfs(); !reg) {
    return Fail(Wrap("failed to open SQLite database", reg.error()));
  }
  // From the first connection on, damage met in this file is said aloud.
  WatchForDamage(*path);
  PoolOptions options;
  options.open_string = std::move(*uri);
  options.extra_pragmas = MainPoolPragmas();
  options.max_connections = kMainPoolConnections;
  // Opening makes the first connection, so a wrong key or a failing pragma shows here,
  // where the ping of a lazily opening pool would.
  auto pool = Pool::Open(std::move(options));
  if (!pool) return Fail(Wrap("failed to ping SQLite database", pool.error()));
  return pool;
}

Result<QuickCheckResult> QuickCheckStationDatabase(protect::DataProtector& protector) {
  NV_ASSIGN_OR_RETURN(fs::path path, GetDBPath());
  NV_ASSIGN_OR_RETURN(std::string uri, EncryptedFileURI(path, {}, protector));
  // Only the layer's own pragmas: the check reads each page once, so the main pool's large
  // page cache would hold memory for nothing.
  std::vector<std::string> pragmas;
  for (auto p : vfs::kRequiredPragmas) pragmas.emplace_back(p);
  return RunQuickCheck(uri, pragmas);
}

void RunDailyQuickCheck(std::stop_token stop, const std::function<bool()>& due_here,
                        protect::DataProtector& protector, std::chrono::milliseconds first_delay,
                        std::chrono::milliseconds interval) {
  // Linux gives each thread its own nice value: only this thread yields to the station's
  // real work.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
  std::mutex mu;
  std::condition_variable_any cv;
  auto wait = [&](std::chrono::milliseconds d) {
    std::unique_lock lock(mu);
    return !cv.wait_for(lock, stop, d, [] { return false; }) && !stop.stop_requested();
  };
  if (!wait(first_delay)) return;
  do {
    if (IsDatabaseDamaged() || !due_here || !due_here()) continue;
    auto checked = QuickCheckStationDatabase(protector);
    if (!checked) {
      LOG("db: the daily database check did not run: {}", checked.error().message);
    } else if (checked->ok()) {
      LOG("db: the daily database check found no damage");
    }
  } while (wait(interval));
}

Result<std::string> BuildRecoveryKeyBytes(std::string_view account_id, std::string_view api_key,
                                          protect::DataProtector& protector) {
  if (account_id.empty() || api_key.empty()) {
    return Failf("account_id and api_key are required to wrap the recovery key");
  }
  NV_ASSIGN_OR_RETURN(fs::path db_path, GetDBPath());
  NV_ASSIGN_OR_RETURN(std::string hexkey, ResolveEncryptionKey(db_path.parent_path(), protector));
  auto raw = HexDecode(hexkey);
  if (!raw) return Fail(Wrap("failed to decode the database encryption key", raw.error()));
  std::string wrap =
      security::DeriveRecoveryWrapKey(account_id, api_key, security::kDatabaseKeyWrapLabel);
  return security::EncryptBytes(wrap, *raw);
}

Result<std::string> UnwrapRecoveryKeyFile(const fs::path& path, std::string_view account_id,
                                          std::string_view api_key) {
  constexpr std::string_view kUnwrapText =
      "failed to unwrap the recovery key -- wrong account credentials, or this file doesn't "
      "match";
  auto sealed = ReadFile(path);
  if (!sealed) return Fail(Wrap("failed to read the recovery key file", sealed.error()));
  std::string wrap =
      security::DeriveRecoveryWrapKey(account_id, api_key, security::kDatabaseKeyWrapLabel);
  auto raw = security::DecryptBytes(wrap, *sealed);
  if (!raw) return Fail(Wrap(kUnwrapText, raw.error()));
  // A key of another length would open nothing, or select another cipher.
  if (raw->size() != kDatabaseKeySize) {
    return Fail(Wrap(kUnwrapText, MakeError(fmt::format("the wrapped key is {} bytes, not {}",
                                                        raw->size(), kDatabaseKeySize))));
  }
  return raw;
}

Status RecoverEncryptionKeyFromWrapped(const fs::path& path, std::string_view account_id,
                                       std::string_view api_key,
                                       protect::DataProtector& protector) {
  auto raw = UnwrapRecoveryKeyFile(path, account_id, api_key);
  if (!raw) return Fail(raw.error());
  NV_ASSIGN_OR_RETURN(fs::path db_path, GetDBPath());
  NV_RETURN_IF_ERROR(EnsureDir(db_path.parent_path(), 0700));
  auto blob = security::Protect(*raw, protector);
  if (!blob) return Fail(Wrap("failed to protect the recovered key for this device", blob.error()));
  // Replaces the only copy of the key: atomically, so a crash leaves the old or the new.
  return WriteFileAtomic(db_path.parent_path() / kKeyFileName, *blob, 0600);
}

}  // namespace norvessa::database
