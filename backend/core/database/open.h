#pragma once

// Where the station database lives and how it is opened: app.db in the data folder,
// encrypted by the "adiantum" layer under a 32-byte key kept beside it in
// .db_encryption_key, protected for the current user. The recovery wrap lets a
// transferable backup carry that key to another station of the same clinic account.

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/database/damage.h"
#include "core/database/pool.h"
#include "core/protect/protect.h"

namespace norvessa::database {

inline constexpr char kDatabaseFileName[] = "app.db";
inline constexpr char kKeyFileName[] = ".db_encryption_key";
inline constexpr std::size_t kDatabaseKeySize = 32;

// The main pool's parameters, in this order.
inline const std::vector<std::string> kMainPoolParameters = {
    "_pragma=journal_mode(WAL)", "_pragma=foreign_keys(ON)", "_pragma=busy_timeout(5000)"};

// The pragmas every connection of the main pool runs after the open string's: the
// encrypting layer's own, then the page cache (SQLite's "cache_size", in KiB when negative)
// and temporary storage in memory.
std::vector<std::string> MainPoolPragmas();

// Connections of the main pool.
inline constexpr std::size_t kMainPoolConnections = 8;

// Page cache of each main-pool connection, in KiB (SQLite's default is 2,000). On the
// encrypted storage every page missing from the cache costs a read and a 4 KiB decryption,
// so the cache is sized to hold a clinic's hot pages: the patients list's indexes and the
// recent rows of a database of about 100,000 patients (bench/adiantum: 100,000 random
// point reads take about two thirds of the time they take with the default). SQLite
// takes cache memory only as pages are read, so the cost is at most 16 MiB per connection,
// 128 MiB for the 8 connections, reached only when every connection has read that much of
// the file; a station serving one to four requests at a time stays far below.
inline constexpr std::int64_t kMainPoolCacheKiB = 16384;

// Data folder joined with app.db; the folder is not created here.
Result<std::filesystem::path> GetDBPath();

// The open string for `path` under the station key (created on first use), followed by
// "&" and each extra parameter: "file:<path>?vfs=adiantum&hexkey=<64 hex digits>&...".
// The path's `%`, `?` and `#` are percent-encoded so they cannot end the path part. The
// string holds the key: it must never be logged or put into an error text.
Result<std::string> EncryptedFileURI(const std::filesystem::path& path,
                                     const std::vector<std::string>& extra_parameters,
                                     protect::DataProtector& protector = protect::CurrentUser());

// The same open string under an explicit 32-byte key (raw bytes) rather than the station's:
// a file that must open under a key the station does not hold yet, such as the pre-restore
// backup taken under a recovered key. Like the station's, it must never be logged.
Result<std::string> EncryptedFileURIUnderKey(const std::filesystem::path& path,
                                             std::string_view key,
                                             const std::vector<std::string>& extra_parameters);

// Opens the process's pool on app.db (creating the folder, the key and the file on a
// fresh profile) and makes its first connection.
Result<std::unique_ptr<Pool>> InitDB(protect::DataProtector& protector = protect::CurrentUser());

// The quick check of app.db on a read-only connection of its own (see RunQuickCheck); a
// failed check marks the database damaged.
Result<QuickCheckResult> QuickCheckStationDatabase(
    protect::DataProtector& protector = protect::CurrentUser());

// The daily check: first `first_delay` after the start, then every `interval`, until the
// stop token is set. Each round runs on the calling thread at the lowest scheduling
// priority, and only when `due_here` says this station holds the clinic's records; a check
// that cannot run is logged ("db: ...") and tried again at the next round.
inline constexpr std::chrono::minutes kQuickCheckFirstDelay{10};
inline constexpr std::chrono::hours kQuickCheckInterval{24};
void RunDailyQuickCheck(std::stop_token stop, const std::function<bool()>& due_here,
                        protect::DataProtector& protector = protect::CurrentUser(),
                        std::chrono::milliseconds first_delay = kQuickCheckFirstDelay,
                        std::chrono::milliseconds interval = kQuickCheckInterval);

// The station key sealed under the account's wrap key: nonce, ciphertext, tag (60 bytes).
Result<std::string> BuildRecoveryKeyBytes(std::string_view account_id, std::string_view api_key,
                                          protect::DataProtector& protector =
                                              protect::CurrentUser());

// The 32-byte key wrapped in the file at `path`, in memory only: nothing is installed.
// "failed to read the recovery key file: %w", "failed to unwrap the recovery key -- wrong
// account credentials, or this file doesn't match: %w".
Result<std::string> UnwrapRecoveryKeyFile(const std::filesystem::path& path,
                                          std::string_view account_id, std::string_view api_key);

// Unwraps the key in the file at `path` and installs it as this station's key file.
Status RecoverEncryptionKeyFromWrapped(const std::filesystem::path& path,
                                       std::string_view account_id, std::string_view api_key,
                                       protect::DataProtector& protector = protect::CurrentUser());

}  // namespace norvessa::database
