// The embedded store: one SQLite file in WAL mode beside the service's keys. SQLite has one
// writer at a time, so an account's write lock is the database's (BEGIN IMMEDIATE).

#include <algorithm>
#include <array>
#include <unordered_map>

#include "cloud/sqlite_store.h"
#include "cloud/store.h"
#include "cloud/store/postgres/postgres_store.h"
#include "core/base/files.h"
#include "core/database/models/query.h"
#include "core/database/pool.h"
#include "core/security/base64.h"
#include "core/database/sqlite.h"

namespace norvessa::cloud {
namespace {

using models::Exec;
using models::QueryMany;
using models::QueryOne;

// Each entry brings the store from the version before it to its own (PRAGMA user_version);
// entries are only ever added, so an older program's file opens in a newer one.
constexpr std::array<std::string_view, 5> kSchema{
    R"sql(
CREATE TABLE accounts (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  api_key_sha256 TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL
);
CREATE TABLE installations (
  account_id TEXT NOT NULL REFERENCES accounts(id),
  id TEXT NOT NULL,
  device_public_key TEXT NOT NULL,
  enrolled_at TEXT NOT NULL,
  revoked_at TEXT,
  PRIMARY KEY (account_id, id)
);
)sql",
    R"sql(
CREATE TABLE blobs (
  account_id TEXT NOT NULL REFERENCES accounts(id),
  upload_uuid TEXT NOT NULL,
  data TEXT NOT NULL,
  stored_at TEXT NOT NULL,
  PRIMARY KEY (account_id, upload_uuid)
);
)sql",
    R"sql(
ALTER TABLE accounts ADD COLUMN stamp_clock INTEGER NOT NULL DEFAULT 0;
CREATE TABLE sync_rows (
  account_id TEXT NOT NULL REFERENCES accounts(id),
  kind TEXT NOT NULL,
  id TEXT NOT NULL,
  time TEXT NOT NULL,
  stamp INTEGER NOT NULL,
  origin TEXT NOT NULL,
  document TEXT NOT NULL,
  PRIMARY KEY (account_id, kind, id)
);
CREATE INDEX sync_rows_by_stamp ON sync_rows (account_id, kind, stamp);
)sql",
    R"sql(
CREATE TABLE support_conversations (
  account_id TEXT PRIMARY KEY REFERENCES accounts(id),
  id TEXT NOT NULL UNIQUE,
  status TEXT NOT NULL,
  clinic_unread INTEGER NOT NULL DEFAULT 0,
  staff_unread INTEGER NOT NULL DEFAULT 0,
  last_message_at TEXT NOT NULL,
  logs_requested_at TEXT
);
CREATE TABLE support_messages (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  id TEXT NOT NULL UNIQUE,
  conversation_id TEXT NOT NULL,
  sender_side TEXT NOT NULL,
  sender_name TEXT NOT NULL,
  installation_id TEXT NOT NULL,
  body TEXT NOT NULL,
  created_at TEXT NOT NULL,
  idempotency_key TEXT NOT NULL
);
CREATE INDEX support_messages_by_account ON support_messages (account_id, seq);
CREATE UNIQUE INDEX support_messages_by_key ON support_messages
  (account_id, installation_id, idempotency_key) WHERE idempotency_key <> '';
CREATE TABLE support_attachments (
  account_id TEXT NOT NULL REFERENCES accounts(id),
  id TEXT PRIMARY KEY,
  message_id TEXT NOT NULL DEFAULT '',
  content_type TEXT NOT NULL,
  size_bytes INTEGER NOT NULL,
  data TEXT NOT NULL,  -- standard base64
  created_at TEXT NOT NULL
);
CREATE INDEX support_attachments_by_message ON support_attachments (account_id, message_id);
CREATE TABLE support_log_entries (
  account_id TEXT NOT NULL REFERENCES accounts(id),
  device_id TEXT NOT NULL,
  hash TEXT NOT NULL,
  time TEXT NOT NULL,
  level TEXT NOT NULL,
  component TEXT NOT NULL,
  message TEXT NOT NULL,
  raw TEXT NOT NULL,
  received_at TEXT NOT NULL,
  PRIMARY KEY (account_id, device_id, hash)
);
CREATE INDEX support_log_entries_by_time ON support_log_entries (account_id, time);
CREATE INDEX support_log_entries_by_receipt ON support_log_entries (account_id, received_at);
)sql",
    R"sql(
CREATE TABLE releases (
  sha256 TEXT PRIMARY KEY,
  version TEXT NOT NULL,
  platform TEXT NOT NULL,
  arch TEXT NOT NULL,
  size INTEGER NOT NULL,
  signature TEXT NOT NULL,
  notes TEXT NOT NULL,
  release_date TEXT NOT NULL,
  mandatory INTEGER NOT NULL,
  published_at TEXT NOT NULL
);
CREATE INDEX releases_by_target ON releases (platform, arch);
)sql",
};

// The column names, Fields() and the SELECT text name the same columns in the same order, here and
// in the row types below; a new column has to go into all of them. ToAccount moves the strings
// out, so a row can be converted once.
struct AccountRow {
  std::string ID, Name, KeyHash;
  bool Active = false;
  std::string CreatedAt;
  static constexpr std::array<std::string_view, 5> kColumns{"id", "name", "api_key_sha256",
                                                            "active", "created_at"};
  auto Fields() { return models::Tie(ID, Name, KeyHash, Active, CreatedAt); }
  Account ToAccount() && {
    return {std::move(ID), std::move(Name), std::move(KeyHash), Active, std::move(CreatedAt)};
  }
};

// RevokedAt is optional because the column is NULL until the installation is revoked.
struct InstallationRow {
  std::string AccountID, ID, PublicKey, EnrolledAt;
  std::optional<std::string> RevokedAt;
  static constexpr std::array<std::string_view, 5> kColumns{"account_id", "id", "device_public_key",
                                                            "enrolled_at", "revoked_at"};
  auto Fields() { return models::Tie(AccountID, ID, PublicKey, EnrolledAt, RevokedAt); }
  Installation ToInstallation() && {
    return {std::move(AccountID), std::move(ID), std::move(PublicKey), std::move(EnrolledAt),
            std::move(RevokedAt)};
  }
};

struct ReleaseRow {
  std::string Sha256, Version, Platform, Arch;
  std::int64_t Size = 0;
  std::string Signature, Notes, ReleaseDate;
  bool Mandatory = false;
  std::string PublishedAt;
  static constexpr std::array<std::string_view, 10> kColumns{
      "sha256", "version", "platform", "arch", "size", "signature", "notes", "release_date",
      "mandatory", "published_at"};
  auto Fields() {
    return models::Tie(Sha256, Version, Platform, Arch, Size, Signature, Notes, ReleaseDate,
                       Mandatory, PublishedAt);
  }
  // Release has another field order than the table: sha256 is the first column but the fourth
  // field. The braces fill by position and the first four are all strings, so a swap would compile
  // without complaint.
  Release ToRelease() && {
    return {std::move(Version), std::move(Platform), std::move(Arch),        std::move(Sha256),
            Size,               std::move(Signature), std::move(Notes),      std::move(ReleaseDate),
            Mandatory,          std::move(PublishedAt)};
  }
};

// Shared by the insert and both selects on releases, so its order must follow ReleaseRow::Fields()
// and the values bound in PutRelease.
constexpr std::string_view kReleaseColumns =
    "sha256, version, platform, arch, size, signature, notes, release_date, mandatory, "
    "published_at";

constexpr std::string_view kSelectAccount =
    "SELECT id, name, api_key_sha256, active, created_at FROM accounts WHERE id = ?";
constexpr std::string_view kSelectInstallation =
    "SELECT account_id, id, device_public_key, enrolled_at, revoked_at FROM installations "
    "WHERE account_id = ? AND id = ?";
// Installations enrolled at the same time are ordered by id, which keeps the listing the same from
// call to call.
constexpr std::string_view kListInstallations =
    "SELECT account_id, id, device_public_key, enrolled_at, revoked_at FROM installations "
    "WHERE account_id = ? ORDER BY enrolled_at, id";

// Takes a pool or an open transaction, so the same lookup serves the store and SqliteAccountTx;
// through the transaction it also sees what that transaction has already written. A missing row is
// an empty optional, and only a failed read is an error.
Result<std::optional<Installation>> FindInstallationIn(database::Dbtx& db,
                                                       std::string_view account_id,
                                                       std::string_view installation_id) {
  auto row = QueryOne<InstallationRow>(db, kSelectInstallation, account_id, installation_id);
  if (!row) {
    if (IsNoRows(row.error())) return std::optional<Installation>();
    return Fail(row.error());
  }
  return std::optional<Installation>(std::move(*row).ToInstallation());
}

// A write of one row that names its account: changing nothing means the row is not there.
Status ExpectOneRow(const Result<models::ExecResult>& done, Error missing) {
  // A failed statement is reported as itself before the row count is looked at. SQLite counts a
  // matched row even if the update leaves its values as they were, so writing the same value twice
  // still passes.
  if (!done) return Fail(done.error());
  if (done->rows_affected == 0) return Fail(std::move(missing));
  return Ok();
}

// Carries no account id: the statements that read it already filter by account, and StoredRow is
// filled without one.
struct SyncRow {
  std::string Kind, ID, Time;
  std::int64_t Stamp = 0;
  std::string Origin, Document;
  static constexpr std::array<std::string_view, 6> kColumns{"kind",  "id",     "time",
                                                            "stamp", "origin", "document"};
  auto Fields() { return models::Tie(Kind, ID, Time, Stamp, Origin, Document); }
  StoredRow ToRow() && {
    return {std::move(Kind), std::move(ID),     std::move(Time),
            Stamp,           std::move(Origin), std::move(Document)};
  }
};

constexpr std::string_view kSelectRow =
    "SELECT kind, id, time, stamp, origin, document FROM sync_rows "
    "WHERE account_id = ? AND kind = ? AND id = ?";
// One row per account, kind and id. On a second write every other column is replaced, the origin
// and stamp included. The statement compares no times, so whether the new version should win must
// be decided before PutRow is called.
constexpr std::string_view kPutRow =
    "INSERT INTO sync_rows (account_id, kind, id, time, stamp, origin, document) "
    "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (account_id, kind, id) DO UPDATE "
    "SET time = excluded.time, stamp = excluded.stamp, "
    "origin = excluded.origin, document = excluded.document";
// The skipped origin is bound twice: an empty text makes the first test true and lets every row
// through, any other text leaves out the rows of that origin. The cursor is exclusive, so since 10
// starts at stamp 11. Rows that share a stamp have no set order among themselves, and LIMIT may
// cut between them; a caller that pages by stamp has to allow for that.
constexpr std::string_view kRowsAfter =
    "SELECT kind, id, time, stamp, origin, document FROM sync_rows "
    "WHERE account_id = ? AND kind = ? AND stamp > ? AND (? = '' OR origin <> ?) "
    "ORDER BY stamp LIMIT ?";

// Within this struct Status is the column's text and hides the result type of the same name. The
// counters are read as 64-bit integers and narrowed to int in ToConversation.
struct ConversationRow {
  std::string ID, Status;
  std::int64_t ClinicUnread = 0, StaffUnread = 0;
  std::string LastMessageAt;
  std::optional<std::string> LogsRequestedAt;
  static constexpr std::array<std::string_view, 6> kColumns{
      "id", "status", "clinic_unread", "staff_unread", "last_message_at", "logs_requested_at"};
  auto Fields() {
    return models::Tie(ID, Status, ClinicUnread, StaffUnread, LastMessageAt, LogsRequestedAt);
  }
  SupportConversation ToConversation() && {
    return {std::move(ID),           std::move(Status),
            static_cast<int>(ClinicUnread), static_cast<int>(StaffUnread),
            std::move(LastMessageAt), std::move(LogsRequestedAt)};
  }
};

// Joins the account's id and name with a whole conversation, so ListSupportConversations can reuse
// ToConversation. Fields() lists the nested members one by one to stay level with the flat column
// list.
struct ListingRow {
  std::string AccountID, AccountName;
  ConversationRow C;
  static constexpr std::array<std::string_view, 8> kColumns{
      "account_id", "name",         "id",          "status", "clinic_unread",
      "staff_unread", "last_message_at", "logs_requested_at"};
  auto Fields() {
    return models::Tie(AccountID, AccountName, C.ID, C.Status, C.ClinicUnread, C.StaffUnread,
                       C.LastMessageAt, C.LogsRequestedAt);
  }
};

struct MessageRow {
  std::string ID, ConversationID, SenderSide, SenderName, InstallationID, Body, CreatedAt, Key;
  static constexpr std::array<std::string_view, 8> kColumns{
      "id",   "conversation_id", "sender_side",    "sender_name", "installation_id",
      "body", "created_at",      "idempotency_key"};
  auto Fields() {
    return models::Tie(ID, ConversationID, SenderSide, SenderName, InstallationID, Body, CreatedAt,
                       Key);
  }
  // The last, empty value is the attachment list: a message row does not hold its attachments, and
  // the methods that return messages fill them in with a second query.
  SupportMessage ToMessage() && {
    return {std::move(ID),   std::move(ConversationID), std::move(SenderSide),
            std::move(SenderName), std::move(InstallationID), std::move(Body),
            std::move(CreatedAt),  std::move(Key),           {}};
  }
};

struct AttachmentRow {
  std::string ID, MessageID, ContentType;
  std::int64_t SizeBytes = 0;
  std::string CreatedAt;
  static constexpr std::array<std::string_view, 5> kColumns{"id", "message_id", "content_type",
                                                            "size_bytes", "created_at"};
  auto Fields() { return models::Tie(ID, MessageID, ContentType, SizeBytes, CreatedAt); }
  SupportAttachment ToAttachment() && {
    return {std::move(ID), std::move(MessageID), std::move(ContentType), SizeBytes,
            std::move(CreatedAt)};
  }
};

// The data column comes last because the query appends it to kAttachmentColumns; the other
// attachment reads do without it and so do not load the file contents.
struct AttachmentDataRow {
  AttachmentRow A;
  std::string Data;
  static constexpr std::array<std::string_view, 6> kColumns{
      "id", "message_id", "content_type", "size_bytes", "created_at", "data"};
  auto Fields() {
    return models::Tie(A.ID, A.MessageID, A.ContentType, A.SizeBytes, A.CreatedAt, Data);
  }
};

struct LogEntryRow {
  std::string DeviceID, Hash, Time, Level, Component, Message, Raw, ReceivedAt;
  static constexpr std::array<std::string_view, 8> kColumns{
      "device_id", "hash", "time", "level", "component", "message", "raw", "received_at"};
  auto Fields() {
    return models::Tie(DeviceID, Hash, Time, Level, Component, Message, Raw, ReceivedAt);
  }
};

constexpr std::string_view kSelectConversation =
    "SELECT id, status, clinic_unread, staff_unread, last_message_at, logs_requested_at "
    "FROM support_conversations WHERE account_id = ?";
// Used with MessageRow and kept in its order. LatestSupportMessages needs the list twice in one
// statement, which is why the columns are spelled without a table prefix.
constexpr std::string_view kMessageColumns =
    "id, conversation_id, sender_side, sender_name, installation_id, body, created_at, "
    "idempotency_key";
constexpr std::string_view kAttachmentColumns =
    "id, message_id, content_type, size_bytes, created_at";

// Turns the "no rows" error of a single-row query into an empty optional and passes other errors
// on, so callers can tell "not there" from "could not be read".
template <class Row>
Result<std::optional<Row>> MaybeOne(Result<Row> row) {
  if (!row) {
    if (IsNoRows(row.error())) return std::optional<Row>();
    return Fail(row.error());
  }
  return std::optional<Row>(std::move(*row));
}

// The view of one account inside one transaction. The account id is fixed at construction and
// bound by the methods themselves, so their callers cannot name another account. It holds the
// transaction by reference and must not outlive it; WithAccount creates it after the transaction
// and lets it go first.
class SqliteAccountTx final : public AccountTx {
 public:
  SqliteAccountTx(database::Tx& tx, std::string account_id)
      : tx_(tx), account_id_(std::move(account_id)) {}

  const std::string& account_id() const override { return account_id_; }

  Result<std::optional<Installation>> FindInstallation(std::string_view installation_id) override {
    return FindInstallationIn(tx_, account_id_, installation_id);
  }

  // A plain insert: enrolling an id the account already has breaks the primary key and returns an
  // error, also when that installation was revoked. revoked_at is not named, so it starts as NULL.
  Status EnrolInstallation(std::string_view installation_id, std::string_view device_public_key,
                           std::string_view at) override {
    auto done = Exec(tx_,
                     "INSERT INTO installations (account_id, id, device_public_key, enrolled_at) "
                     "VALUES (?, ?, ?, ?)",
                     account_id_, installation_id, device_public_key, at);
    if (!done) return Fail(done.error());
    return Ok();
  }

  Result<std::optional<StoredRow>> FindRow(std::string_view kind, std::string_view id) override {
    auto found = QueryOne<SyncRow>(tx_, kSelectRow, account_id_, kind, id);
    if (!found) {
      if (IsNoRows(found.error())) return std::optional<StoredRow>();
      return Fail(found.error());
    }
    return std::optional<StoredRow>(std::move(*found).ToRow());
  }

  // Stores the stamp it is given and does not touch the account's stamp clock; the two are kept in
  // step by the caller within the same transaction.
  Status PutRow(const StoredRow& r) override {
    auto done = Exec(tx_, kPutRow, account_id_, r.kind, r.id, r.time, r.stamp, r.origin,
                     r.document);
    if (!done) return Fail(done.error());
    return Ok();
  }

  Result<std::vector<StoredRow>> RowsAfter(std::string_view kind, std::int64_t since, int limit,
                                           std::string_view skip_origin) override {
    // skip_origin appears twice because the statement has two placeholders for it, one for the
    // empty test and one for the comparison.
    NV_ASSIGN_OR_RETURN(auto rows,
                        QueryMany<SyncRow>(tx_, kRowsAfter, account_id_, kind, since, skip_origin,
                                           skip_origin, static_cast<std::int64_t>(limit)));
    std::vector<StoredRow> out;
    out.reserve(rows.size());
    for (auto& r : rows) out.push_back(std::move(r).ToRow());
    return out;
  }

  // Deleting a row that does not exist is a success, so a repeated deletion does no harm. The same
  // holds for DeleteBlob.
  Status DeleteRow(std::string_view kind, std::string_view id) override {
    auto done = Exec(tx_, "DELETE FROM sync_rows WHERE account_id = ? AND kind = ? AND id = ?",
                     account_id_, kind, id);
    if (!done) return Fail(done.error());
    return Ok();
  }

  // Runs in the account's transaction, so a blob and the row that refers to it can be deleted
  // together or not at all.
  Status DeleteBlob(std::string_view upload_uuid) override {
    auto done = Exec(tx_, "DELETE FROM blobs WHERE account_id = ? AND upload_uuid = ?", account_id_,
                     upload_uuid);
    if (!done) return Fail(done.error());
    return Ok();
  }

  // An account that does not exist comes back as the "no rows" error and not as 0. A new account
  // reads 0 from the column's default.
  Result<std::int64_t> StampClock() override {
    return QueryOne<std::int64_t>(tx_, "SELECT stamp_clock FROM accounts WHERE id = ?",
                                  account_id_);
  }

  // Writes the value as given, even a lower one; that the clock only moves forward is up to the
  // caller. A missing account is an error here, where a plain update would pass in silence.
  Status SetStampClock(std::int64_t stamp) override {
    return ExpectOneRow(
        Exec(tx_, "UPDATE accounts SET stamp_clock = ? WHERE id = ?", stamp, account_id_),
        MakeError(fmt::format(fmt::runtime(kNoSuchAccount), account_id_), ErrorKind::kNoRows));
  }

  // The table's primary key is the account id, so an account has at most one conversation and no
  // further filter is needed.
  Result<std::optional<SupportConversation>> FindSupportConversation() override {
    NV_ASSIGN_OR_RETURN(auto row,
                        MaybeOne(QueryOne<ConversationRow>(tx_, kSelectConversation, account_id_)));
    if (!row) return std::optional<SupportConversation>();
    return std::optional<SupportConversation>(std::move(*row).ToConversation());
  }

  // The first write creates the conversation and later ones update it, except for its id: a second
  // write with another id keeps the id first stored. All other columns are overwritten, so the
  // caller passes the full state, counters and log request time included, and not just what
  // changed.
  Status PutSupportConversation(const SupportConversation& c) override {
    auto done = Exec(tx_,
                     "INSERT INTO support_conversations (account_id, id, status, clinic_unread, "
                     "staff_unread, last_message_at, logs_requested_at) VALUES (?, ?, ?, ?, ?, ?, ?) "
                     "ON CONFLICT (account_id) DO UPDATE SET status = excluded.status, "
                     "clinic_unread = excluded.clinic_unread, staff_unread = excluded.staff_unread, "
                     "last_message_at = excluded.last_message_at, "
                     "logs_requested_at = excluded.logs_requested_at",
                     account_id_, c.id, c.status, static_cast<std::int64_t>(c.clinic_unread),
                     static_cast<std::int64_t>(c.staff_unread), c.last_message_at,
                     c.logs_requested_at);
    if (!done) return Fail(done.error());
    return Ok();
  }

  // Finds a message sent before under the same key, which lets a repeated send be recognised. Keys
  // belong to one installation: two installations may use the same text. The unique index covers
  // only keys that are not empty, so just for those is there at most one match.
  Result<std::optional<SupportMessage>> FindSupportMessageByKey(std::string_view installation_id,
                                                                std::string_view key) override {
    NV_ASSIGN_OR_RETURN(
        auto row, MaybeOne(QueryOne<MessageRow>(
                      tx_,
                      fmt::format("SELECT {} FROM support_messages WHERE account_id = ? AND "
                                  "installation_id = ? AND idempotency_key = ?",
                                  kMessageColumns),
                      account_id_, installation_id, key)));
    if (!row) return std::optional<SupportMessage>();
    SupportMessage m = std::move(*row).ToMessage();
    NV_ASSIGN_OR_RETURN(m.attachments, AttachmentsOf(m.id));
    return std::optional<SupportMessage>(std::move(m));
  }

  // The attachments were stored earlier with an empty message id and are claimed here for the
  // message. An error on the way makes WithAccount return without committing if the callback
  // passes it on, so a message does not stay behind with only some of its attachments.
  Status AddSupportMessage(const SupportMessage& m) override {
    NV_RETURN_IF_ERROR(CheckUnsentAttachments(*this, m));
    auto done = Exec(tx_,
                     "INSERT INTO support_messages (account_id, id, conversation_id, sender_side, "
                     "sender_name, installation_id, body, created_at, idempotency_key) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     account_id_, m.id, m.conversation_id, m.sender_side, m.sender_name,
                     m.installation_id, m.body, m.created_at, m.idempotency_key);
    if (!done) return Fail(done.error());
    for (const auto& a : m.attachments) {
      // The condition message_id = '' lets an attachment be claimed once. One that belongs to
      // another message, or that is listed twice in this one, changes no row and ends in the
      // NoUnsentAttachment error.
      NV_RETURN_IF_ERROR(ExpectOneRow(
          Exec(tx_,
               "UPDATE support_attachments SET message_id = ? "
               "WHERE account_id = ? AND id = ? AND message_id = ''",
               m.id, account_id_, a.id),
          NoUnsentAttachment(account_id_, a.id)));
    }
    return Ok();
  }

  // The inner query takes the newest messages by descending seq and the outer one turns them back
  // to oldest first: of seq 1 to 5 with limit 2 it picks 5 and 4 and returns 4, 5. seq grows with
  // each insert, so the order does not depend on created_at, where two messages may be equal.
  Result<std::vector<SupportMessage>> LatestSupportMessages(int limit) override {
    NV_ASSIGN_OR_RETURN(
        auto rows,
        QueryMany<MessageRow>(
            tx_,
            fmt::format("SELECT {} FROM (SELECT seq, {} FROM support_messages WHERE account_id = ? "
                        "ORDER BY seq DESC LIMIT ?) ORDER BY seq",
                        kMessageColumns, kMessageColumns),
            account_id_, static_cast<std::int64_t>(limit)));
    std::vector<SupportMessage> out;
    out.reserve(rows.size());
    for (auto& r : rows) out.push_back(std::move(r).ToMessage());
    // The next query starts from out.front(), which an empty list does not have.
    if (out.empty()) return out;
    // The attachments of the whole page in one read.
    NV_ASSIGN_OR_RETURN(
        auto attachments,
        QueryMany<AttachmentRow>(
            tx_,
            fmt::format("SELECT {} FROM support_attachments WHERE account_id = ? AND message_id IN "
                        "(SELECT id FROM support_messages WHERE account_id = ? AND seq >= "
                        "(SELECT seq FROM support_messages WHERE id = ?)) ORDER BY created_at, id",
                        kAttachmentColumns),
            account_id_, account_id_, out.front().id));
    // The map points into out, so out must not grow or shrink from here on. Attachments arrive
    // ordered by created_at and id, and appending them one after the other keeps that order within
    // each message.
    std::unordered_map<std::string, SupportMessage*> by_id;
    for (auto& m : out) by_id[m.id] = &m;
    for (auto& a : attachments) {
      auto it = by_id.find(a.MessageID);
      if (it != by_id.end()) it->second->attachments.push_back(std::move(a).ToAttachment());
    }
    return out;
  }

  // Reads the description without the contents and only within this account, so another account's
  // attachment id looks the same as an unknown one.
  Result<std::optional<SupportAttachment>> FindSupportAttachment(
      std::string_view attachment_id) override {
    NV_ASSIGN_OR_RETURN(
        auto row,
        MaybeOne(QueryOne<AttachmentRow>(
            tx_,
            fmt::format("SELECT {} FROM support_attachments WHERE account_id = ? AND id = ?",
                        kAttachmentColumns),
            account_id_, attachment_id)));
    if (!row) return std::optional<SupportAttachment>();
    return std::optional<SupportAttachment>(std::move(*row).ToAttachment());
  }

  // Returns true for a new entry and false for one the device has already sent: a known hash hits
  // the primary key, the insert does nothing and zero rows are affected. The first copy stays as
  // it was, with its original received_at.
  Result<bool> AddSupportLogEntry(const SupportLogEntry& e) override {
    NV_ASSIGN_OR_RETURN(
        auto done,
        Exec(tx_,
             "INSERT INTO support_log_entries (account_id, device_id, hash, time, level, "
             "component, message, raw, received_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
             "ON CONFLICT (account_id, device_id, hash) DO NOTHING",
             account_id_, e.device_id, e.hash, e.time, e.level, e.component, e.message, e.raw,
             e.received_at));
    return done.rows_affected > 0;
  }

  // Goes by the time of receipt and not the time in the entry, so an old entry uploaded late is
  // kept as long as a fresh one. The comparison is on text, so the limit must be written in the
  // same format as received_at; an entry received exactly at the limit stays.
  Status PruneSupportLogEntries(std::string_view before) override {
    auto done = Exec(tx_, "DELETE FROM support_log_entries WHERE account_id = ? AND received_at < ?",
                     account_id_, before);
    if (!done) return Fail(done.error());
    return Ok();
  }

 private:
  // The attachments of a single message in the order LatestSupportMessages uses, so a message
  // looks the same whichever way it was read.
  Result<std::vector<SupportAttachment>> AttachmentsOf(const std::string& message_id) {
    NV_ASSIGN_OR_RETURN(
        auto rows,
        QueryMany<AttachmentRow>(
            tx_,
            fmt::format("SELECT {} FROM support_attachments WHERE account_id = ? AND "
                        "message_id = ? ORDER BY created_at, id",
                        kAttachmentColumns),
            account_id_, message_id));
    std::vector<SupportAttachment> out;
    for (auto& r : rows) out.push_back(std::move(r).ToAttachment());
    return out;
  }

  // Owned by WithAccount, which also commits it; nothing in this class ends the transaction.
  database::Tx& tx_;
  std::string account_id_;
};

// The methods that use the pool directly run a single statement each. Work that takes several
// steps on an account, such as reading and then raising its clock, goes through WithAccount
// instead.
class SqliteStore final : public Store {
 public:
  explicit SqliteStore(std::unique_ptr<database::Pool> pool) : pool_(std::move(pool)) {}

  // The version is read after the write lock is taken, so two programs opening the same file
  // cannot both apply an entry. A file at version 3 runs kSchema[3] and kSchema[4] and ends at
  // version 5; one at version 5 runs nothing.
  Status Migrate() {
    NV_ASSIGN_OR_RETURN(database::Tx tx, pool_->BeginImmediate());
    NV_ASSIGN_OR_RETURN(std::int64_t version, QueryOne<std::int64_t>(tx, "PRAGMA user_version"));
    for (auto v = static_cast<std::size_t>(version); v < kSchema.size(); ++v) {
      NV_ASSIGN_OR_RETURN(database::Lease conn, tx.Acquire());
      NV_RETURN_IF_ERROR(database::ExecScript(conn.get(), kSchema[v]));
      NV_RETURN_IF_ERROR(
          database::ExecScript(conn.get(), fmt::format("PRAGMA user_version = {}", v + 1)));
    }
    return tx.Commit();
  }

  // An id already in use breaks the primary key and returns an error; an existing account is not
  // overwritten.
  Status CreateAccount(const Account& a) override {
    auto done = Exec(*pool_,
                     "INSERT INTO accounts (id, name, api_key_sha256, active, created_at) "
                     "VALUES (?, ?, ?, ?, ?)",
                     a.id, a.name, a.api_key_sha256, a.active, a.created_at);
    if (!done) return Fail(done.error());
    return Ok();
  }

  // Disabled accounts are returned as well, with their active flag false, so the caller has to
  // look at the flag.
  Result<std::optional<Account>> FindAccount(std::string_view account_id) override {
    auto row = QueryOne<AccountRow>(*pool_, kSelectAccount, account_id);
    if (!row) {
      if (IsNoRows(row.error())) return std::optional<Account>();
      return Fail(row.error());
    }
    return std::optional<Account>(std::move(*row).ToAccount());
  }

  // The new hash takes the place of the old one in a single update, so there is no time at which
  // both keys match.
  Status SetApiKeyHash(std::string_view account_id, std::string_view hash) override {
    return ExpectOneRow(
        Exec(*pool_, "UPDATE accounts SET api_key_sha256 = ? WHERE id = ?", hash, account_id),
        NoAccount(account_id));
  }

  // Only the flag changes: the account's installations, rows and blobs stay in the store.
  // Disabling twice is a success, as the row is still matched.
  Status DisableAccount(std::string_view account_id) override {
    return ExpectOneRow(Exec(*pool_, "UPDATE accounts SET active = 0 WHERE id = ?", account_id),
                        NoAccount(account_id));
  }

  Result<std::optional<Installation>> FindInstallation(std::string_view account_id,
                                                       std::string_view installation_id) override {
    return FindInstallationIn(*pool_, account_id, installation_id);
  }

  Result<std::vector<Installation>> ListInstallations(std::string_view account_id) override {
    NV_ASSIGN_OR_RETURN(auto rows,
                        QueryMany<InstallationRow>(*pool_, kListInstallations, account_id));
    std::vector<Installation> out;
    out.reserve(rows.size());
    for (auto& r : rows) out.push_back(std::move(r).ToInstallation());
    return out;
  }

  // COALESCE keeps the first time of revocation. Revoking at 10:00 and again at 11:00 leaves 10:00
  // and both calls succeed; an error means that the account has no such installation.
  Status RevokeInstallation(std::string_view account_id, std::string_view installation_id,
                            std::string_view at) override {
    return ExpectOneRow(
        Exec(*pool_,
             "UPDATE installations SET revoked_at = COALESCE(revoked_at, ?) "
             "WHERE account_id = ? AND id = ?",
             at, account_id, installation_id),
        MakeError(fmt::format(fmt::runtime(kNoSuchInstallation), installation_id, account_id),
                  ErrorKind::kNoRows));
  }

  // A second upload under the same uuid replaces the data and the time, so an upload can be
  // repeated. An account that does not exist is refused by the foreign key, which is enforced
  // because OpenStore turns foreign_keys on.
  Status PutBlob(std::string_view account_id, std::string_view upload_uuid, std::string_view data,
                 std::string_view at) override {
    auto done = Exec(*pool_,
                     "INSERT INTO blobs (account_id, upload_uuid, data, stored_at) "
                     "VALUES (?, ?, ?, ?) ON CONFLICT (account_id, upload_uuid) "
                     "DO UPDATE SET data = excluded.data, stored_at = excluded.stored_at",
                     account_id, upload_uuid, data, at);
    if (!done) return Fail(done.error());
    return Ok();
  }

  Result<std::optional<std::string>> GetBlob(std::string_view account_id,
                                             std::string_view upload_uuid) override {
    auto data = QueryOne<std::string>(
        *pool_, "SELECT data FROM blobs WHERE account_id = ? AND upload_uuid = ?", account_id,
        upload_uuid);
    if (!data) {
      if (IsNoRows(data.error())) return std::optional<std::string>();
      return Fail(data.error());
    }
    return std::optional<std::string>(std::move(*data));
  }

  // EXISTS gives one row in any case, so unlike the lookups above there is no "no rows" case to
  // handle: an unknown account simply reads as false.
  Result<bool> HasBlobs(std::string_view account_id) override {
    return QueryOne<bool>(*pool_, "SELECT EXISTS (SELECT 1 FROM blobs WHERE account_id = ?)",
                          account_id);
  }

  // message_id is stored empty whatever the attachment carries, which marks it as unsent until
  // AddSupportMessage claims it. The contents are encoded as base64 for the text column, while
  // size_bytes is taken from the caller as it is.
  Status PutSupportAttachment(std::string_view account_id, const SupportAttachment& a,
                              std::string_view data) override {
    auto done = Exec(*pool_,
                     "INSERT INTO support_attachments (account_id, id, message_id, content_type, "
                     "size_bytes, data, created_at) VALUES (?, ?, '', ?, ?, ?, ?)",
                     account_id, a.id, a.content_type, a.size_bytes,
                     security::Base64Encode(data, security::Padding::kPadded),
                     a.created_at);
    if (!done) return Fail(done.error());
    return Ok();
  }

  // Looks up by attachment id alone, which is the table's primary key, and has no account to
  // compare with; deciding who may read the contents is left to the caller. FindSupportAttachment
  // is the lookup bound to an account.
  Result<std::optional<std::pair<SupportAttachment, std::string>>> FindSupportAttachmentData(
      std::string_view attachment_id) override {
    using Found = std::pair<SupportAttachment, std::string>;
    NV_ASSIGN_OR_RETURN(
        auto row, MaybeOne(QueryOne<AttachmentDataRow>(
                      *pool_,
                      fmt::format("SELECT {}, data FROM support_attachments WHERE id = ?",
                                  kAttachmentColumns),
                      attachment_id)));
    if (!row) return std::optional<Found>();
    auto data = security::Base64Decode(row->Data, security::Padding::kPadded);
    // Contents that do not decode are an error and not an empty optional, so damage is not
    // mistaken for an unknown id.
    if (!data) return Failf("attachment {} is damaged in the store", attachment_id);
    return std::optional<Found>(Found{std::move(row->A).ToAttachment(), std::move(*data)});
  }

  // Covers all accounts, most recent message first, with the account id to settle equal times.
  // Disabled accounts are listed too, since the join does not look at the active flag.
  Result<std::vector<SupportConversationListing>> ListSupportConversations() override {
    NV_ASSIGN_OR_RETURN(
        auto rows,
        QueryMany<ListingRow>(
            *pool_,
            "SELECT c.account_id, a.name, c.id, c.status, c.clinic_unread, c.staff_unread, "
            "c.last_message_at, c.logs_requested_at FROM support_conversations c "
            "JOIN accounts a ON a.id = c.account_id ORDER BY c.last_message_at DESC, c.account_id"));
    std::vector<SupportConversationListing> out;
    out.reserve(rows.size());
    for (auto& r : rows) {
      out.push_back({std::move(r.AccountID), std::move(r.AccountName),
                     std::move(r.C).ToConversation()});
    }
    return out;
  }

  // Goes by the time in the entry, unlike the pruning, and since is exclusive. The order is newest
  // first, so when there are more entries than the limit the oldest are the ones left out. Device
  // id and hash settle equal times, which makes the cut the same on each call.
  Result<std::vector<SupportLogEntry>> SupportLogEntries(std::string_view account_id,
                                                         std::string_view since,
                                                         int limit) override {
    NV_ASSIGN_OR_RETURN(
        auto rows,
        QueryMany<LogEntryRow>(
            *pool_,
            "SELECT device_id, hash, time, level, component, message, raw, received_at "
            "FROM support_log_entries WHERE account_id = ? AND time > ? "
            "ORDER BY time DESC, device_id, hash LIMIT ?",
            account_id, since, static_cast<std::int64_t>(limit)));
    std::vector<SupportLogEntry> out;
    out.reserve(rows.size());
    for (auto& r : rows) {
      out.push_back({std::move(r.DeviceID), std::move(r.Hash), std::move(r.Time),
                     std::move(r.Level), std::move(r.Component), std::move(r.Message),
                     std::move(r.Raw), std::move(r.ReceivedAt)});
    }
    return out;
  }

  // The values follow kReleaseColumns and not the field order of Release, and the ten placeholders
  // must match its ten columns. A digest already present breaks the primary key, so a published
  // release is not replaced.
  Status PutRelease(const Release& r) override {
    auto done = Exec(*pool_,
                     fmt::format("INSERT INTO releases ({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                 kReleaseColumns),
                     r.sha256, r.version, r.platform, r.arch, r.size, r.signature, r.notes,
                     r.release_date, r.mandatory, r.published_at);
    if (!done) return Fail(done.error());
    return Ok();
  }

  // The rows come in no set order: versions are stored as text, which SQL would sort wrongly, so
  // the caller picks the newest by comparing them itself.
  Result<std::vector<Release>> ListReleases(std::string_view platform,
                                            std::string_view arch) override {
    NV_ASSIGN_OR_RETURN(
        auto rows,
        QueryMany<ReleaseRow>(
            *pool_,
            fmt::format("SELECT {} FROM releases WHERE platform = ? AND arch = ?", kReleaseColumns),
            platform, arch));
    std::vector<Release> out;
    out.reserve(rows.size());
    for (auto& row : rows) out.push_back(std::move(row).ToRelease());
    return out;
  }

  // The digest is the primary key, so there is at most one match. An unknown digest is an empty
  // optional, which lets callers tell it from a failed read.
  Result<std::optional<Release>> FindRelease(std::string_view sha256) override {
    auto row = QueryOne<ReleaseRow>(
        *pool_, fmt::format("SELECT {} FROM releases WHERE sha256 = ?", kReleaseColumns), sha256);
    if (!row) {
      if (IsNoRows(row.error())) return std::optional<Release>();
      return Fail(row.error());
    }
    return std::optional<Release>(std::move(*row).ToRelease());
  }

  // Taking the write lock at the start means that what fn reads cannot be changed by another
  // writer before fn writes. An error from fn returns before the commit. fn should write through
  // the AccountTx it is given: a write through the pool on another connection would wait for the
  // lock this transaction holds. That the account exists is not checked here; its reads would just
  // find nothing.
  Status WithAccount(std::string_view account_id,
                     const std::function<Status(AccountTx&)>& fn) override {
    NV_ASSIGN_OR_RETURN(database::Tx tx, pool_->BeginImmediate());
    SqliteAccountTx area(tx, std::string(account_id));
    NV_RETURN_IF_ERROR(fn(area));
    return tx.Commit();
  }

 private:
  static Error NoAccount(std::string_view account_id) {
    return MakeError(fmt::format(fmt::runtime(kNoSuchAccount), account_id), ErrorKind::kNoRows);
  }

  std::unique_ptr<database::Pool> pool_;
};

}  // namespace

// Gives code outside this file the exact text RowsAfter runs, so that no second copy of it has to
// be kept in step.
std::string_view SqliteRowsAfterStatement() { return kRowsAfter; }

// Picks the store from the URL: a PostgreSQL URI goes to the other backend, an empty one means
// cloud.db in the data folder, and "sqlite:PATH" names a file. The schema is brought up to date
// before the store is handed out, so callers do not meet an older layout.
Result<std::unique_ptr<Store>> OpenStore(std::string_view url,
                                         const std::filesystem::path& data_dir, int connections) {
  if (IsPostgresUri(url)) return OpenPostgresStore(url, connections);
  std::filesystem::path file = data_dir / "cloud.db";
  if (!url.empty()) {
    constexpr std::string_view kScheme = "sqlite:";
    // The size test refuses a bare "sqlite:", which would otherwise name the data folder itself as
    // the database file.
    if (!url.starts_with(kScheme) || url.size() == kScheme.size()) {
      // The text is not repeated: a connection string may carry a password.
      return Failf("unsupported store: give sqlite:PATH or a PostgreSQL URI (postgres://...)");
    }
    std::filesystem::path given(url.substr(kScheme.size()));
    // A relative path counts from the data folder and not from the working directory:
    // "sqlite:clinic.db" is clinic.db inside it, while "sqlite:/srv/clinic.db" is used as given.
    file = given.is_absolute() ? given : data_dir / given;
  }
  // SQLite creates a missing file but not a missing folder, and a given path may lie outside the
  // data folder that was prepared earlier.
  if (auto st = EnsureDir(file.parent_path(), 0700); !st) {
    return Fail(Wrap("failed to create the store's folder", st.error()));
  }
  database::PoolOptions options;
  // The name is passed as a "file:" URI, in which characters such as ? and % have a meaning of
  // their own, so the path has to be escaped.
  options.open_string = "file:" + database::EscapeOpenStringPath(file.string());
  // FULL: a push the service has answered must survive a power cut, since the station
  // moves its cursor past it.
  options.extra_pragmas = {"journal_mode = WAL", "synchronous = FULL", "foreign_keys = ON",
                           "busy_timeout = 5000"};
  options.max_connections = 8;
  auto pool = database::Pool::Open(std::move(options));
  if (!pool) return Fail(Wrap("failed to open the store", pool.error()));
  auto store = std::make_unique<SqliteStore>(std::move(*pool));
  if (auto st = store->Migrate(); !st) {
    return Fail(Wrap("failed to prepare the store", st.error()));
  }
  return std::unique_ptr<Store>(std::move(store));
}

}  // namespace norvessa::cloud
