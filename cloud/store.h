#pragma once

// What the cloud service keeps, behind one interface so that the embedded SQLite store and
// a server database can stand behind the same service. It is read and written in areas
// (accounts and installations here; each later area adds its own), and nothing in it is
// reached without the account it belongs to: every operation below the accounts area takes
// the account id, and what reads or writes several rows of one account does so inside
// WithAccount.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace norvessa::cloud {

struct Account {
  std::string id;  // UUID v7
  std::string name;
  std::string api_key_sha256;  // lower-case hex; the key itself is never kept
  bool active = true;
  std::string created_at;  // canonical instant text
};

struct Installation {
  std::string account_id;
  std::string id;
  std::string device_public_key;  // standard padded base64 of the 32-byte X25519 key
  std::string enrolled_at;
  std::optional<std::string> revoked_at;
};

// One stored copy of a synchronised record: the document as the station sent it, keyed by
// its kind's batch key and its id.
struct StoredRow {
  std::string kind;  // the kind's batch key ("patients", "invoices", ...)
  std::string id;
  std::string time;        // the document's time key, in the canonical instant form
  std::int64_t stamp = 0;  // the service's stamp (Unix ms), unique within the kind
  std::string origin;      // the installation that stored this version
  std::string document;    // the JSON text as received
};

// A published update release: the signed fields of its package, what the service announces
// with it, and the signature, checked at publishing under the key the stations are built
// with. The package file itself lies in the data folder under its digest.
struct Release {
  std::string version;
  std::string platform;
  std::string arch;
  std::string sha256;  // of the package file, lower-case hex
  std::int64_t size = 0;
  std::string signature;  // standard padded base64
  std::string notes;
  std::string release_date;
  bool mandatory = false;
  std::string published_at;
};

// The account's areas inside its write transaction.
class AccountTx {
 public:
  virtual ~AccountTx() = default;
  virtual const std::string& account_id() const = 0;

  // Installations.
  virtual Result<std::optional<Installation>> FindInstallation(
      std::string_view installation_id) = 0;
  // Binds the installation id to `device_public_key`; fails when the id is already taken.
  virtual Status EnrolInstallation(std::string_view installation_id,
                                   std::string_view device_public_key, std::string_view at) = 0;

  // Synchronised rows and the account's stamp clock (the largest stamp handed out).
  virtual Result<std::optional<StoredRow>> FindRow(std::string_view kind, std::string_view id) = 0;
  // Stores the row, replacing the stored version of the same kind and id.
  virtual Status PutRow(const StoredRow& row) = 0;
  // Rows of `kind` stamped after `since`, in stamp order, at most `limit`; rows whose
  // version was stored from `skip_origin` are left out (none when it is empty).
  virtual Result<std::vector<StoredRow>> RowsAfter(std::string_view kind, std::int64_t since,
                                                   int limit, std::string_view skip_origin) = 0;
  virtual Result<std::int64_t> StampClock() = 0;
  virtual Status SetStampClock(std::int64_t stamp) = 0;

  // What the batch reads and writes of one kind at a time: the stored rows of `kind` among
  // `ids` (in no particular order; ids not stored are left out), and rows stored together,
  // each replacing the stored version of its kind and id (no kind and id twice). A store
  // may do each in one statement; these go row by row.
  virtual Result<std::vector<StoredRow>> FindRows(std::string_view kind,
                                                  std::span<const std::string> ids) {
    std::vector<StoredRow> found;
    for (const auto& id : ids) {
      NV_ASSIGN_OR_RETURN(auto row, FindRow(kind, id));
      if (row) found.push_back(std::move(*row));
    }
    return found;
  }
  virtual Status PutRows(std::span<const StoredRow> rows) {
    for (const auto& row : rows) NV_RETURN_IF_ERROR(PutRow(row));
    return Ok();
  }
};

class Store {
 public:
  virtual ~Store() = default;

  // Accounts.
  virtual Status CreateAccount(const Account& account) = 0;
  // Absent when no account has this id.
  virtual Result<std::optional<Account>> FindAccount(std::string_view account_id) = 0;
  virtual Status SetApiKeyHash(std::string_view account_id, std::string_view api_key_sha256) = 0;
  virtual Status DisableAccount(std::string_view account_id) = 0;

  // Installations.
  virtual Result<std::optional<Installation>> FindInstallation(
      std::string_view account_id, std::string_view installation_id) = 0;
  virtual Result<std::vector<Installation>> ListInstallations(std::string_view account_id) = 0;
  virtual Status RevokeInstallation(std::string_view account_id, std::string_view installation_id,
                                    std::string_view at) = 0;

  // Image blobs: what a station sent for an upload (sealed by the station, standard base64),
  // kept as it came; a later copy of the same upload replaces it.
  virtual Status PutBlob(std::string_view account_id, std::string_view upload_uuid,
                         std::string_view data, std::string_view at) = 0;
  // Absent when the account has no blob of that upload.
  virtual Result<std::optional<std::string>> GetBlob(std::string_view account_id,
                                                     std::string_view upload_uuid) = 0;
  virtual Result<bool> HasBlobs(std::string_view account_id) = 0;

  // Update releases, which belong to no account. A digest is published once; a second
  // publish of it fails.
  virtual Status PutRelease(const Release& release) = 0;
  // Every release of the platform and arch, in no particular order.
  virtual Result<std::vector<Release>> ListReleases(std::string_view platform,
                                                    std::string_view arch) = 0;
  // Absent when no release has this package digest.
  virtual Result<std::optional<Release>> FindRelease(std::string_view sha256) = 0;

  // Runs `fn` in one transaction that holds the account's write lock: its reads see the
  // account as no other writer can change it until it ends. The transaction commits when
  // `fn` succeeds and rolls back when it fails (its error is returned).
  virtual Status WithAccount(std::string_view account_id,
                             const std::function<Status(AccountTx&)>& fn) = 0;
};

// "sqlite:PATH" (a relative path is taken below `data_dir`), empty for the default store,
// `data_dir`/cloud.db, or a PostgreSQL connection URI ("postgres://..."), on which the
// store keeps at most `connections` connections. The store's tables are made or brought up
// to date here.
Result<std::unique_ptr<Store>> OpenStore(std::string_view url,
                                         const std::filesystem::path& data_dir,
                                         int connections = 4);

// Texts of the accounts and installations areas.
inline constexpr std::string_view kNoSuchAccount = "no account {}";
inline constexpr std::string_view kNoSuchInstallation = "no installation {} in account {}";

}  // namespace norvessa::cloud
