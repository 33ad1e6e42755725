#pragma once

// What the cloud service keeps, behind one interface so that the embedded SQLite store and
// a server database can stand behind the same service. It is read and written in areas
// (accounts and installations here; each later area adds its own), and nothing in it is
// reached without the account it belongs to: every operation below the accounts area takes
// the account id, and what reads or writes several rows of one account does so inside
// WithAccount.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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

// The support conversation of an account: one per account, made by its first message.
struct SupportConversation {
  std::string id;      // UUID v7
  std::string status;  // "open" or "closed"
  int clinic_unread = 0;  // staff messages the clinic has not read
  int staff_unread = 0;   // clinic messages support has not read
  std::string last_message_at;
  std::optional<std::string> logs_requested_at;  // absent: no request waiting
  bool operator==(const SupportConversation&) const = default;
};

// A screenshot attached to a support message: its bytes are read only through a signed URL.
struct SupportAttachment {
  std::string id;  // UUID v7
  std::string message_id;  // empty until a message carries it
  std::string content_type;
  std::int64_t size_bytes = 0;
  std::string created_at;
  bool operator==(const SupportAttachment&) const = default;
};

struct SupportMessage {
  std::string id;  // UUID v7
  std::string conversation_id;
  std::string sender_side;  // "clinic" or "staff"
  std::string sender_name;
  std::string installation_id;  // the sending station; empty for support's replies
  std::string body;
  std::string created_at;
  // The station's own id of the message (its queued item); empty when it sent none. The
  // first message of an installation with a key is the only one kept under it.
  std::string idempotency_key;
  std::vector<SupportAttachment> attachments;
};

// One log entry a station submitted, kept once per device and hash.
struct SupportLogEntry {
  std::string device_id;
  std::string hash;
  std::string time;
  std::string level;
  std::string component;
  std::string message;
  std::string raw;
  std::string received_at;
};

// A line of support's list of conversations.
struct SupportConversationListing {
  std::string account_id;
  std::string account_name;
  SupportConversation conversation;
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
  // Removes the stored row of that kind and id; none stored is no failure.
  virtual Status DeleteRow(std::string_view kind, std::string_view id) = 0;
  // Removes the account's blob of that upload; none stored is no failure.
  virtual Status DeleteBlob(std::string_view upload_uuid) = 0;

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

  // Support conversation. Absent while the account has none.
  virtual Result<std::optional<SupportConversation>> FindSupportConversation() = 0;
  // Stores the account's conversation, replacing the stored one.
  virtual Status PutSupportConversation(const SupportConversation& conversation) = 0;
  // The message an installation sent under `key`, absent when it sent none.
  virtual Result<std::optional<SupportMessage>> FindSupportMessageByKey(
      std::string_view installation_id, std::string_view key) = 0;
  // Stores a new message and hands it the attachments it names; fails, storing nothing, when
  // one of them is not an unsent attachment of the account (or is named twice).
  virtual Status AddSupportMessage(const SupportMessage& message) = 0;
  // The newest `limit` messages, oldest first, each with its attachments.
  virtual Result<std::vector<SupportMessage>> LatestSupportMessages(int limit) = 0;
  // The account's attachment of that id; absent when it has none.
  virtual Result<std::optional<SupportAttachment>> FindSupportAttachment(
      std::string_view attachment_id) = 0;
  // Stores the entry unless one of the same device and hash is kept; whether it was new.
  virtual Result<bool> AddSupportLogEntry(const SupportLogEntry& entry) = 0;
  // Drops the entries received before `before`.
  virtual Status PruneSupportLogEntries(std::string_view before) = 0;
};

// Why a message cannot carry the attachment: it is not an unsent one of the account, or the
// message names it twice.
inline Error NoUnsentAttachment(std::string_view account_id, std::string_view attachment_id) {
  return MakeError(fmt::format("no unsent attachment {} in account {}", attachment_id, account_id),
                   ErrorKind::kNoRows);
}

// What every store checks of a new message before it writes anything of it, so that a
// refusal leaves its transaction as it was.
inline Status CheckUnsentAttachments(AccountTx& tx, const SupportMessage& message) {
  const auto& named = message.attachments;
  for (auto a = named.begin(); a != named.end(); ++a) {
    NV_ASSIGN_OR_RETURN(auto found, tx.FindSupportAttachment(a->id));
    bool twice = std::any_of(named.begin(), a, [&](const auto& b) { return b.id == a->id; });
    if (!found || !found->message_id.empty() || twice) {
      return Fail(NoUnsentAttachment(tx.account_id(), a->id));
    }
  }
  return Ok();
}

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

  // Support. A screenshot's bytes, kept until the account goes.
  virtual Status PutSupportAttachment(std::string_view account_id,
                                      const SupportAttachment& attachment,
                                      std::string_view data) = 0;
  // An attachment and its bytes by id alone: only for a URL the service signed itself.
  virtual Result<std::optional<std::pair<SupportAttachment, std::string>>>
  FindSupportAttachmentData(std::string_view attachment_id) = 0;
  // Every account's conversation, the latest message first.
  virtual Result<std::vector<SupportConversationListing>> ListSupportConversations() = 0;
  // The account's submitted log entries with a time after `since` (every one when empty),
  // newest first, at most `limit`.
  virtual Result<std::vector<SupportLogEntry>> SupportLogEntries(std::string_view account_id,
                                                                 std::string_view since,
                                                                 int limit) = 0;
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
