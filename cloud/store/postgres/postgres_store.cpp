// The store on a PostgreSQL server. An account's write lock is its row in `accounts`, taken
// FOR UPDATE at the start of WithAccount: it lives in the database, so it holds between the
// threads of one service and between several services on one database alike.

#include "cloud/store/postgres/postgres_store.h"

#include <algorithm>
#include <map>

#include "cloud/store/postgres/pg.h"
#include "cloud_postgres_schema.h"
#include "core/base/log.h"
#include "core/database/sync/runner.h"

namespace norvessa::cloud {
namespace {

using pg::Bytes;
using pg::Conn;
using pg::Rows;
using pg::Statement;

// `stamp_clock` is not among the columns, so a new account starts with the table's default for it.
constexpr Statement kInsertAccount{
    "insert_account",
    "INSERT INTO accounts (id, name, api_key_sha256, active, created_at) "
    "VALUES ($1, $2, $3, $4, $5)"};
constexpr Statement kSelectAccount{
    "select_account",
    "SELECT id, name, api_key_sha256, active, created_at FROM accounts WHERE id = $1"};
constexpr Statement kSetApiKeyHash{"set_api_key_hash",
                                   "UPDATE accounts SET api_key_sha256 = $1 WHERE id = $2"};
constexpr Statement kDisableAccount{"disable_account",
                                    "UPDATE accounts SET active = false WHERE id = $1"};
// FOR UPDATE makes other lockers and updaters of this row wait until the transaction ends, while
// plain reads go on. WithAccount uses only whether a row came back, not the clock value.
constexpr Statement kLockAccount{"lock_account",
                                 "SELECT stamp_clock FROM accounts WHERE id = $1 FOR UPDATE"};
constexpr Statement kStampClock{"stamp_clock", "SELECT stamp_clock FROM accounts WHERE id = $1"};
constexpr Statement kSetStampClock{"set_stamp_clock",
                                   "UPDATE accounts SET stamp_clock = $1 WHERE id = $2"};

constexpr Statement kSelectInstallation{
    "select_installation",
    "SELECT account_id, id, device_public_key, enrolled_at, revoked_at FROM installations "
    "WHERE account_id = $1 AND id = $2"};
// The id breaks ties between equal enrolment times, so the order is the same on each call.
constexpr Statement kListInstallations{
    "list_installations",
    "SELECT account_id, id, device_public_key, enrolled_at, revoked_at FROM installations "
    "WHERE account_id = $1 ORDER BY enrolled_at, id"};
constexpr Statement kInsertInstallation{
    "insert_installation",
    "INSERT INTO installations (account_id, id, device_public_key, enrolled_at) "
    "VALUES ($1, $2, $3, $4)"};
// COALESCE keeps the first revocation time. Revoking at 10:00 and again at 11:00 leaves 10:00, and
// the second call still matches the row, so it counts as a success.
constexpr Statement kRevokeInstallation{
    "revoke_installation",
    "UPDATE installations SET revoked_at = COALESCE(revoked_at, $1) "
    "WHERE account_id = $2 AND id = $3"};

constexpr Statement kPutBlob{
    "put_blob",
    "INSERT INTO blobs (account_id, upload_uuid, data, stored_at) VALUES ($1, $2, $3, $4) "
    "ON CONFLICT (account_id, upload_uuid) "
    "DO UPDATE SET data = excluded.data, stored_at = excluded.stored_at"};
constexpr Statement kGetBlob{"get_blob",
                             "SELECT data FROM blobs WHERE account_id = $1 AND upload_uuid = $2"};
// EXISTS yields exactly one row whether or not there are blobs, which is why HasBlobs reads row 0
// without looking at the size.
constexpr Statement kHasBlobs{"has_blobs",
                              "SELECT EXISTS (SELECT 1 FROM blobs WHERE account_id = $1)"};
constexpr Statement kDeleteBlob{"delete_blob",
                                "DELETE FROM blobs WHERE account_id = $1 AND upload_uuid = $2"};

constexpr Statement kSelectRow{
    "select_row",
    "SELECT kind, id, time, stamp, origin, document FROM sync_rows "
    "WHERE account_id = $1 AND kind = $2 AND id = $3"};
constexpr Statement kPutRow{
    "put_row",
    "INSERT INTO sync_rows (account_id, kind, id, time, stamp, origin, document) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT (account_id, kind, id) DO UPDATE "
    "SET time = excluded.time, stamp = excluded.stamp, origin = excluded.origin, "
    "document = excluded.document"};
constexpr Statement kDeleteRow{
    "delete_row", "DELETE FROM sync_rows WHERE account_id = $1 AND kind = $2 AND id = $3"};
// The bound is exclusive, so a caller goes on by passing the last stamp it has seen. The origin
// filter applies before the limit: with stamps 5, 7 and 9, `since` 5 and limit 1 the result is 7,
// or 9 when 7 was stored by the skipped origin.
constexpr Statement kRowsAfter{
    "rows_after",
    "SELECT kind, id, time, stamp, origin, document FROM sync_rows "
    "WHERE account_id = $1 AND kind = $2 AND stamp > $3 AND ($4 = '' OR origin <> $4) "
    "ORDER BY stamp LIMIT $5"};

// The rows of a kind a batch pushed, read in one statement and written in one: the ids and
// the columns travel as arrays.
constexpr Statement kFindRows{
    "find_rows",
    "SELECT kind, id, time, stamp, origin, document FROM sync_rows "
    "WHERE account_id = $1 AND kind = $2 AND id = ANY($3::text[])"};
// unnest walks the six arrays in step, so element n of each makes up row n and the arrays must be
// equally long; a shorter one would be filled up with NULL. One statement may not update the same
// row twice, so a repeated kind and id among the input makes the whole statement fail.
constexpr Statement kPutRows{
    "put_rows",
    "INSERT INTO sync_rows (account_id, kind, id, time, stamp, origin, document) "
    "SELECT $1, r.kind, r.id, r.time, r.stamp, r.origin, r.document FROM "
    "unnest($2::text[], $3::text[], $4::text[], $5::bigint[], $6::text[], $7::text[]) "
    "AS r(kind, id, time, stamp, origin, document) "
    "ON CONFLICT (account_id, kind, id) DO UPDATE "
    "SET time = excluded.time, stamp = excluded.stamp, origin = excluded.origin, "
    "document = excluded.document"};

// A PostgreSQL array literal of texts: every element quoted, its quotes and backslashes
// escaped, so no text can end an element or the array.
template <class Range, class Get>
std::string ArrayLiteral(const Range& items, Get get) {
  // The texts a"b and c become {"a\"b","c"}, and an empty range becomes {}. Since each element is
  // quoted, an empty text stays an empty text and the word NULL stays a word instead of turning
  // into a null.
  std::string out = "{";
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ',';
    first = false;
    out += '"';
    for (char c : std::string_view(get(item))) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += '}';
  return out;
}

// One list serves the insert and both selects. Its order is also the parameter order in PutRelease
// and the column numbering in ReleaseAt, so a change here has to be made in all three.
#define NV_RELEASE_COLUMNS \
  "sha256, version, platform, arch, size, signature, notes, release_date, mandatory, published_at"
constexpr Statement kPutRelease{"put_release",
                                "INSERT INTO releases (" NV_RELEASE_COLUMNS
                                ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)"};
constexpr Statement kListReleases{
    "list_releases",
    "SELECT " NV_RELEASE_COLUMNS " FROM releases WHERE platform = $1 AND arch = $2"};
constexpr Statement kFindRelease{"find_release",
                                 "SELECT " NV_RELEASE_COLUMNS " FROM releases WHERE sha256 = $1"};
#undef NV_RELEASE_COLUMNS

// The digest is the first column but the fourth field of Release, so column 0 appears in fourth
// place and the three before it are shifted by one.
Release ReleaseAt(const Rows& r, int i) {
  return {r.Text(i, 1), r.Text(i, 2), r.Text(i, 3), r.Text(i, 0), r.Int(i, 4),
          r.Text(i, 5), r.Text(i, 6), r.Text(i, 7), r.Bool(i, 8), r.Text(i, 9)};
}

constexpr Statement kSelectConversation{
    "select_conversation",
    "SELECT id, status, clinic_unread, staff_unread, last_message_at, logs_requested_at "
    "FROM support_conversations WHERE account_id = $1"};
// The id is left out of the update, so the conversation keeps the id it was first inserted with,
// whatever a later write passes.
constexpr Statement kPutConversation{
    "put_conversation",
    "INSERT INTO support_conversations (account_id, id, status, clinic_unread, staff_unread, "
    "last_message_at, logs_requested_at) VALUES ($1, $2, $3, $4, $5, $6, $7) "
    "ON CONFLICT (account_id) DO UPDATE SET status = excluded.status, "
    "clinic_unread = excluded.clinic_unread, staff_unread = excluded.staff_unread, "
    "last_message_at = excluded.last_message_at, logs_requested_at = excluded.logs_requested_at"};
// The account id orders conversations whose last messages share a time.
constexpr Statement kListConversations{
    "list_conversations",
    "SELECT c.account_id, a.name, c.id, c.status, c.clinic_unread, c.staff_unread, "
    "c.last_message_at, c.logs_requested_at FROM support_conversations c "
    "JOIN accounts a ON a.id = c.account_id ORDER BY c.last_message_at DESC, c.account_id"};

#define NV_MESSAGE_COLUMNS \
  "id, conversation_id, sender_side, sender_name, installation_id, body, created_at, " \
  "idempotency_key"
#define NV_ATTACHMENT_COLUMNS "id, message_id, content_type, size_bytes, created_at"
constexpr Statement kMessageByKey{
    "support_message_by_key",
    "SELECT " NV_MESSAGE_COLUMNS " FROM support_messages "
    "WHERE account_id = $1 AND installation_id = $2 AND idempotency_key = $3"};
// A message that repeats a kept id, or an installation's kept key, is not written: the
// statement reports no row instead of failing, so the transaction goes on as on SQLite.
constexpr Statement kInsertMessage{
    "insert_support_message",
    "INSERT INTO support_messages (account_id, " NV_MESSAGE_COLUMNS
    ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) ON CONFLICT DO NOTHING"};
// The inner query picks the newest messages and the outer one turns them round. With seq 1 to 5
// and a limit of 2, the inner query yields 5 and 4, and the result is 4 then 5. `seq` is carried
// along only for that second sort.
constexpr Statement kLatestMessages{
    "latest_support_messages",
    "SELECT " NV_MESSAGE_COLUMNS " FROM (SELECT seq, " NV_MESSAGE_COLUMNS
    " FROM support_messages WHERE account_id = $1 ORDER BY seq DESC LIMIT $2) m ORDER BY seq"};
constexpr Statement kSelectAttachment{
    "select_support_attachment",
    "SELECT " NV_ATTACHMENT_COLUMNS " FROM support_attachments WHERE account_id = $1 AND id = $2"};
// Reads the attachments of many messages at once; the id settles the order of those created at the
// same time.
constexpr Statement kAttachmentsOf{
    "support_attachments_of",
    "SELECT " NV_ATTACHMENT_COLUMNS " FROM support_attachments "
    "WHERE account_id = $1 AND message_id = ANY($2::text[]) ORDER BY created_at, id"};
// The condition on an empty `message_id` means that an attachment another message already carries
// is not moved. The statement then affects no row, which AddSupportMessage reports as a failure.
constexpr Statement kSendAttachment{
    "send_support_attachment",
    "UPDATE support_attachments SET message_id = $1 "
    "WHERE account_id = $2 AND id = $3 AND message_id = ''"};
// A new attachment starts with an empty `message_id`, the mark of an unsent one that
// kSendAttachment and CheckUnsentAttachments look for.
constexpr Statement kPutAttachment{
    "put_support_attachment",
    "INSERT INTO support_attachments (account_id, id, message_id, content_type, size_bytes, "
    "data, created_at) VALUES ($1, $2, '', $3, $4, $5, $6)"};
// Read with a binary result for the bytes: every other column comes as text.
constexpr Statement kAttachmentData{
    "support_attachment_data",
    "SELECT id, message_id, content_type, size_bytes::text, created_at, data "
    "FROM support_attachments WHERE id = $1"};
#undef NV_ATTACHMENT_COLUMNS
#undef NV_MESSAGE_COLUMNS

// A repeated entry is skipped without an error and counts no row, which is how AddSupportLogEntry
// knows whether it was new.
constexpr Statement kAddLogEntry{
    "add_support_log_entry",
    "INSERT INTO support_log_entries (account_id, device_id, hash, time, level, component, "
    "message, raw, received_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) "
    "ON CONFLICT (account_id, device_id, hash) DO NOTHING"};
constexpr Statement kPruneLogEntries{
    "prune_support_log_entries",
    "DELETE FROM support_log_entries WHERE account_id = $1 AND received_at < $2"};
// Device and hash order the entries of one time, so the limit cuts at the same place on each call.
constexpr Statement kLogEntries{
    "support_log_entries",
    "SELECT device_id, hash, time, level, component, message, raw, received_at "
    "FROM support_log_entries WHERE account_id = $1 AND time > $2 "
    "ORDER BY time DESC, device_id, hash LIMIT $3"};

// Columns from `first` on: id, status, clinic_unread, staff_unread, last_message_at,
// logs_requested_at.
SupportConversation ConversationAt(const Rows& r, int i, int first = 0) {
  // `first` is 0 for a plain conversation read and 2 for the listing, where the account's id and
  // name come before these columns.
  return {r.Text(i, first),
          r.Text(i, first + 1),
          static_cast<int>(r.Int(i, first + 2)),
          static_cast<int>(r.Int(i, first + 3)),
          r.Text(i, first + 4),
          r.OptionalText(i, first + 5)};
}

// The attachments stay empty here; AddAttachments fills them in with a read of its own.
SupportMessage MessageAt(const Rows& r, int i) {
  return {r.Text(i, 0), r.Text(i, 1), r.Text(i, 2), r.Text(i, 3), r.Text(i, 4),
          r.Text(i, 5), r.Text(i, 6), r.Text(i, 7), {}};
}

// Serves both the plain attachment reads and kAttachmentData, whose first five columns have the
// same order and whose size is cast to text so that Int can parse it.
SupportAttachment AttachmentAt(const Rows& r, int i) {
  return {r.Text(i, 0), r.Text(i, 1), r.Text(i, 2), r.Int(i, 3), r.Text(i, 4)};
}

Error NoAccount(std::string_view account_id) {
  return MakeError(fmt::format(fmt::runtime(kNoSuchAccount), account_id), ErrorKind::kNoRows);
}

// Turns an update that matched nothing into `missing`, while a failed statement keeps its own
// error and kind. PostgreSQL counts matched rows even when the new value equals the old, so
// writing the same value again is not taken for a missing row.
Status ExpectOneRow(const Result<Rows>& done, Error missing) {
  if (!done) return Fail(done.error());
  if (done->affected() == 0) return Fail(std::move(missing));
  return Ok();
}

Installation InstallationAt(const Rows& r, int i) {
  return {r.Text(i, 0), r.Text(i, 1), r.Text(i, 2), r.Text(i, 3), r.OptionalText(i, 4)};
}

StoredRow StoredRowAt(const Rows& r, int i) {
  return {r.Text(i, 0), r.Text(i, 1), r.Text(i, 2), r.Int(i, 3), r.Text(i, 4), r.Text(i, 5)};
}

// Shared by the store and the account transaction. On the transaction's connection it also sees
// what that transaction has written but not yet committed.
Result<std::optional<Installation>> FindInstallationOn(Conn& conn, std::string_view account_id,
                                                       std::string_view installation_id) {
  NV_ASSIGN_OR_RETURN(Rows rows, conn.Query(kSelectInstallation, account_id, installation_id));
  if (rows.size() == 0) return std::optional<Installation>();
  return std::optional<Installation>(InstallationAt(rows, 0));
}

// The account's operations on the connection of a transaction that WithAccount has begun and will
// end; nothing here commits or rolls back. Each statement carries `account_id_`, so the object
// cannot reach another account's rows. In PostgreSQL a failed statement aborts the whole
// transaction: the ones after it fail too, and the commit becomes a rollback, so a caller has to
// return an error and not work around it.
class PostgresAccountTx final : public AccountTx {
 public:
  PostgresAccountTx(Conn& conn, std::string account_id)
      : conn_(conn), account_id_(std::move(account_id)) {}

  const std::string& account_id() const override { return account_id_; }

  Result<std::optional<Installation>> FindInstallation(std::string_view installation_id) override {
    return FindInstallationOn(conn_, account_id_, installation_id);
  }

  // There is no conflict clause, so a taken id comes back as an error and aborts the transaction.
  // A caller that wants to handle an existing installation has to ask FindInstallation first.
  Status EnrolInstallation(std::string_view installation_id, std::string_view device_public_key,
                           std::string_view at) override {
    NV_ASSIGN_OR_RETURN(Rows done, conn_.Query(kInsertInstallation, account_id_, installation_id,
                                               device_public_key, at));
    (void)done;
    return Ok();
  }

  Result<std::optional<StoredRow>> FindRow(std::string_view kind, std::string_view id) override {
    NV_ASSIGN_OR_RETURN(Rows rows, conn_.Query(kSelectRow, account_id_, kind, id));
    if (rows.size() == 0) return std::optional<StoredRow>();
    return std::optional<StoredRow>(StoredRowAt(rows, 0));
  }

  Status PutRow(const StoredRow& r) override {
    NV_ASSIGN_OR_RETURN(Rows done, conn_.Query(kPutRow, account_id_, r.kind, r.id, r.time,
                                               r.stamp, r.origin, r.document));
    (void)done;
    return Ok();
  }

  Result<std::vector<StoredRow>> RowsAfter(std::string_view kind, std::int64_t since, int limit,
                                           std::string_view skip_origin) override {
    // The arguments follow the statement's numbering, with the origin before the limit, and not
    // the order of this method's parameters.
    NV_ASSIGN_OR_RETURN(Rows rows,
                        conn_.Query(kRowsAfter, account_id_, kind, since, skip_origin, limit));
    std::vector<StoredRow> out;
    out.reserve(static_cast<std::size_t>(rows.size()));
    for (int i = 0; i < rows.size(); ++i) out.push_back(StoredRowAt(rows, i));
    return out;
  }

  // Replaces the row by row default with one statement. An id given twice yields its row once
  // here, since ANY only tests whether the row's id is in the list.
  Result<std::vector<StoredRow>> FindRows(std::string_view kind,
                                          std::span<const std::string> ids) override {
    std::vector<StoredRow> out;
    // Nothing to look for, so no round trip is made.
    if (ids.empty()) return out;
    std::string list = ArrayLiteral(ids, [](const std::string& id) -> std::string_view {
      return id;
    });
    NV_ASSIGN_OR_RETURN(Rows rows, conn_.Query(kFindRows, account_id_, kind, list));
    out.reserve(static_cast<std::size_t>(rows.size()));
    for (int i = 0; i < rows.size(); ++i) out.push_back(StoredRowAt(rows, i));
    return out;
  }

  // Splits the rows into one array per column for kPutRows. All arrays are built from the same
  // span in the same order, which keeps their elements lined up. A failure stores none of the
  // rows.
  Status PutRows(std::span<const StoredRow> rows) override {
    if (rows.empty()) return Ok();
    auto column = [&](auto get) { return ArrayLiteral(rows, get); };
    std::string kinds = column([](const StoredRow& r) -> std::string_view { return r.kind; });
    std::string ids = column([](const StoredRow& r) -> std::string_view { return r.id; });
    std::string times = column([](const StoredRow& r) -> std::string_view { return r.time; });
    // ArrayLiteral takes views, so the number texts need a place to live while the literal is
    // built. They are cast back to bigint in the statement.
    std::vector<std::string> stamp_texts;
    stamp_texts.reserve(rows.size());
    for (const auto& r : rows) stamp_texts.push_back(std::to_string(r.stamp));
    std::string stamps = ArrayLiteral(stamp_texts, [](const std::string& t) -> std::string_view {
      return t;
    });
    std::string origins = column([](const StoredRow& r) -> std::string_view { return r.origin; });
    std::string documents =
        column([](const StoredRow& r) -> std::string_view { return r.document; });
    NV_ASSIGN_OR_RETURN(Rows done, conn_.Query(kPutRows, account_id_, kinds, ids, times, stamps,
                                               origins, documents));
    (void)done;
    return Ok();
  }

  // The count of deleted rows is not looked at, so deleting a row that is not stored succeeds.
  Status DeleteRow(std::string_view kind, std::string_view id) override {
    NV_ASSIGN_OR_RETURN(Rows done, conn_.Query(kDeleteRow, account_id_, kind, id));
    (void)done;
    return Ok();
  }

  Status DeleteBlob(std::string_view upload_uuid) override {
    NV_ASSIGN_OR_RETURN(Rows done, conn_.Query(kDeleteBlob, account_id_, upload_uuid));
    (void)done;
    return Ok();
  }

  // Read anew instead of kept from the locking select, so a value set earlier in the same
  // transaction is seen. The account's row is locked, so no other writer can move the clock
  // between this read and SetStampClock.
  Result<std::int64_t> StampClock() override {
    NV_ASSIGN_OR_RETURN(Rows rows, conn_.Query(kStampClock, account_id_));
    if (rows.size() == 0) return Fail(NoAccount(account_id_));
    return rows.Int(0, 0);
  }

  // Writes the value as given, without comparing it with the stored one; keeping the clock from
  // going backwards is up to the caller.
  Status SetStampClock(std::int64_t stamp) override {
    return ExpectOneRow(conn_.Query(kSetStampClock, stamp, account_id_), NoAccount(account_id_));
  }

  Result<std::optional<SupportConversation>> FindSupportConversation() override {
    NV_ASSIGN_OR_RETURN(Rows rows, conn_.Query(kSelectConversation, account_id_));
    if (rows.size() == 0) return std::optional<SupportConversation>();
    return std::optional<SupportConversation>(ConversationAt(rows, 0));
  }

  // The unread counts are stored as absolute numbers, not added to. A caller that raises one has
  // to read the conversation in the same transaction, where the account lock keeps two such
  // changes from overwriting each other.
  Status PutSupportConversation(const SupportConversation& c) override {
    NV_ASSIGN_OR_RETURN(Rows done,
                        conn_.Query(kPutConversation, account_id_, c.id, c.status,
                                    c.clinic_unread, c.staff_unread, c.last_message_at,
                                    c.logs_requested_at));
    (void)done;
    return Ok();
  }

  Result<std::optional<SupportMessage>> FindSupportMessageByKey(std::string_view installation_id,
                                                                std::string_view key) override {
    NV_ASSIGN_OR_RETURN(Rows rows, conn_.Query(kMessageByKey, account_id_, installation_id, key));
    if (rows.size() == 0) return std::optional<SupportMessage>();
    // A vector of one, so that the same attachment read serves a single message and a list.
    std::vector<SupportMessage> found{MessageAt(rows, 0)};
    NV_RETURN_IF_ERROR(AddAttachments(found));
    return std::optional<SupportMessage>(std::move(found.front()));
  }

  Status AddSupportMessage(const SupportMessage& m) override {
    // Comes before the insert so that a refused attachment leaves no message behind in a
    // transaction the caller may still commit.
    NV_RETURN_IF_ERROR(CheckUnsentAttachments(*this, m));
    NV_ASSIGN_OR_RETURN(Rows added, conn_.Query(kInsertMessage, account_id_, m.id,
                                                m.conversation_id, m.sender_side, m.sender_name,
                                                m.installation_id, m.body, m.created_at,
                                                m.idempotency_key));
    // The insert skips a repeated id or key instead of failing, so the refusal is made here and
    // the transaction stays usable. It comes before the attachments are touched, which therefore
    // stay unsent.
    if (added.affected() == 0) {
      return Fail(MakeError(
          fmt::format("support message {} (or its key) is kept already in account {}", m.id,
                      account_id_),
          ErrorKind::kConstraint));
    }
    // Each update repeats the unsent condition. If one matches no row, the error goes back to the
    // caller with the message already inserted, and the rollback that follows a failed `fn` takes
    // it out again.
    for (const auto& a : m.attachments) {
      NV_RETURN_IF_ERROR(ExpectOneRow(conn_.Query(kSendAttachment, m.id, account_id_, a.id),
                                      NoUnsentAttachment(account_id_, a.id)));
    }
    return Ok();
  }

  Result<std::vector<SupportMessage>> LatestSupportMessages(int limit) override {
    NV_ASSIGN_OR_RETURN(Rows rows, conn_.Query(kLatestMessages, account_id_, limit));
    std::vector<SupportMessage> out;
    out.reserve(static_cast<std::size_t>(rows.size()));
    for (int i = 0; i < rows.size(); ++i) out.push_back(MessageAt(rows, i));
    // Runs once the list is complete, because AddAttachments keeps pointers to its elements.
    NV_RETURN_IF_ERROR(AddAttachments(out));
    return out;
  }

  Result<std::optional<SupportAttachment>> FindSupportAttachment(
      std::string_view attachment_id) override {
    NV_ASSIGN_OR_RETURN(Rows rows, conn_.Query(kSelectAttachment, account_id_, attachment_id));
    if (rows.size() == 0) return std::optional<SupportAttachment>();
    return std::optional<SupportAttachment>(AttachmentAt(rows, 0));
  }

  Result<bool> AddSupportLogEntry(const SupportLogEntry& e) override {
    NV_ASSIGN_OR_RETURN(Rows done, conn_.Query(kAddLogEntry, account_id_, e.device_id, e.hash,
                                               e.time, e.level, e.component, e.message, e.raw,
                                               e.received_at));
    // True for a new entry; 0 affected rows means that the device had already submitted this hash.
    return done.affected() > 0;
  }

  // The bound is exclusive: an entry received exactly at `before` is kept.
  Status PruneSupportLogEntries(std::string_view before) override {
    NV_ASSIGN_OR_RETURN(Rows done, conn_.Query(kPruneLogEntries, account_id_, before));
    (void)done;
    return Ok();
  }

 private:
  // The attachments of all `messages` in one read, each message's in (created_at, id) order.
  Status AddAttachments(std::vector<SupportMessage>& messages) {
    if (messages.empty()) return Ok();
    std::string ids = ArrayLiteral(messages, [](const SupportMessage& m) -> std::string_view {
      return m.id;
    });
    NV_ASSIGN_OR_RETURN(Rows rows, conn_.Query(kAttachmentsOf, account_id_, ids));
    // Maps a message id to its place in `messages`. The pointers hold because the vector itself is
    // not resized below; only the attachment lists inside its elements grow.
    std::map<std::string, SupportMessage*, std::less<>> by_id;
    for (auto& m : messages) by_id[m.id] = &m;
    // The rows arrive sorted across all messages, so appending them one by one leaves each
    // message's own list sorted as well. Column 1 is the id of the message that carries the
    // attachment.
    for (int i = 0; i < rows.size(); ++i) {
      auto it = by_id.find(rows.Text(i, 1));
      if (it != by_id.end()) it->second->attachments.push_back(AttachmentAt(rows, i));
    }
    return Ok();
  }

  // Borrowed from the running transaction, so this object must not be kept after `fn` returns.
  Conn& conn_;
  std::string account_id_;
};

// The schema's files, numbered; each runs once in its own transaction and is recorded in
// `store_migrations`. The advisory lock keeps two services starting together from running
// one file twice.
constexpr std::string_view kMigrationLock = "SELECT pg_advisory_xact_lock(7234298162531)";
constexpr std::string_view kMigrationsTable =
    "CREATE TABLE IF NOT EXISTS store_migrations (number integer PRIMARY KEY, name text NOT "
    "NULL, applied_at timestamptz NOT NULL DEFAULT now())";
// Sorted so that the last element is the highest number applied, which Migrate compares with its
// newest file.
constexpr Statement kAppliedMigrations{"applied_migrations",
                                       "SELECT number FROM store_migrations ORDER BY number"};
constexpr Statement kRecordMigration{"record_migration",
                                     "INSERT INTO store_migrations (number, name) VALUES ($1, $2)"};
// to_regclass gives NULL for an unknown table. Selecting from the missing table would raise an
// error and abort the transaction that the check runs in.
constexpr Statement kMigrationsTableExists{
    "migrations_table_exists", "SELECT to_regclass('store_migrations') IS NOT NULL"};

// Gives an empty list on a database that has no migrations table yet, which Migrate treats as
// nothing applied.
Result<std::vector<std::int64_t>> AppliedMigrations(Conn& conn) {
  std::vector<std::int64_t> numbers;
  NV_ASSIGN_OR_RETURN(Rows exists, conn.Query(kMigrationsTableExists));
  if (!exists.Bool(0, 0)) return numbers;
  NV_ASSIGN_OR_RETURN(Rows rows, conn.Query(kAppliedMigrations));
  for (int i = 0; i < rows.size(); ++i) numbers.push_back(rows.Int(i, 0));
  return numbers;
}

// Works in two stages: one transaction refuses a database that is too new and otherwise makes the
// migrations table, then each file gets a transaction of its own. A file that fails leaves the
// earlier ones applied and recorded, and the next start goes on from there.
Status Migrate(pg::Pool& pool) {
  // The map is ordered by number, so the files run in ascending order whatever order they are
  // listed in.
  std::map<std::int64_t, std::pair<std::string, std::string_view>> files;  // number -> name, sql
  for (const auto& r : postgres_schema::All()) {
    auto [number, rest] = database::sync::ExtractNumberPrefix(r.name);
    // Entries without a number of at least 1 in front, or without the .sql ending, are passed
    // over.
    if (number < 1 || !r.name.ends_with(".sql")) continue;
    files[number] = {std::string(r.name), r.data};
  }
  const std::int64_t newest = files.empty() ? 0 : files.rbegin()->first;
  // Read first, with nothing made: a newer database is left exactly as it is.
  NV_RETURN_IF_ERROR(pool.InTransaction([&](Conn& conn) -> Status {
    NV_RETURN_IF_ERROR(conn.Script(kMigrationLock));
    NV_ASSIGN_OR_RETURN(auto applied, AppliedMigrations(conn));
    // With files up to 5, a database that has recorded 7 is refused, while one at 3 goes on to get
    // 4 and 5.
    if (!applied.empty() && applied.back() > newest) {
      return Failf("store schema {} is newer than this program", applied.back());
    }
    return conn.Script(kMigrationsTable);
  }));
  for (const auto& [number, file] : files) {
    NV_RETURN_IF_ERROR(pool.InTransaction([&](Conn& conn) -> Status {
      // The lock ends with the transaction it was taken in, so each file has to take it again.
      NV_RETURN_IF_ERROR(conn.Script(kMigrationLock));
      // Read again under the lock, since another service may have applied this file after the
      // first check. If so, the file is passed over and counts as done.
      NV_ASSIGN_OR_RETURN(auto applied, AppliedMigrations(conn));
      if (std::find(applied.begin(), applied.end(), number) != applied.end()) return Ok();
      // The file's statements run inside the open transaction, so they take effect together or not
      // at all. A file must not contain a COMMIT of its own, which would end the transaction and
      // release the lock early.
      if (auto st = conn.Script(file.second); !st) {
        return Fail(Wrap(fmt::format("failed to apply {}", file.first), st.error()));
      }
      // Recorded in the same transaction as the schema change, so neither can be kept without the
      // other.
      NV_ASSIGN_OR_RETURN(Rows done, conn.Query(kRecordMigration, number, file.first));
      (void)done;
      LOG("cloud: store schema {} applied ({})", number, file.first);
      return Ok();
    }));
  }
  return Ok();
}

// The store over a pool of connections. Most methods borrow a connection for a single statement,
// which PostgreSQL commits by itself, and give it back on return; WithAccount is the one that
// holds several statements together. The pool is the only state kept here, and its mutex lets
// threads use one store at the same time.
class PostgresStore final : public Store {
 public:
  // Opens nothing yet: connections are made on demand, so a wrong URI first shows when Migrate
  // runs.
  PostgresStore(std::string uri, int connections) : pool_(std::move(uri), connections) {}

  // For Migrate, which needs transactions that belong to no account.
  pg::Pool& pool() { return pool_; }

  Status CreateAccount(const Account& a) override {
    return Exec(kInsertAccount, a.id, a.name, a.api_key_sha256, a.active, a.created_at);
  }

  // Rows holds its own copy of the result, and the lease returns the connection when the method
  // ends, on the error paths too.
  Result<std::optional<Account>> FindAccount(std::string_view account_id) override {
    NV_ASSIGN_OR_RETURN(pg::Lease conn, pool_.Acquire());
    NV_ASSIGN_OR_RETURN(Rows rows, conn->Query(kSelectAccount, account_id));
    if (rows.size() == 0) return std::optional<Account>();
    return std::optional<Account>(
        Account{rows.Text(0, 0), rows.Text(0, 1), rows.Text(0, 2), rows.Bool(0, 3),
                rows.Text(0, 4)});
  }

  Status SetApiKeyHash(std::string_view account_id, std::string_view hash) override {
    NV_ASSIGN_OR_RETURN(pg::Lease conn, pool_.Acquire());
    // The hash is the statement's first parameter and the id its second, the reverse of this
    // method's order.
    return ExpectOneRow(conn->Query(kSetApiKeyHash, hash, account_id), NoAccount(account_id));
  }

  // The update needs the account's row, so it waits for a WithAccount that is running on the same
  // account.
  Status DisableAccount(std::string_view account_id) override {
    NV_ASSIGN_OR_RETURN(pg::Lease conn, pool_.Acquire());
    return ExpectOneRow(conn->Query(kDisableAccount, account_id), NoAccount(account_id));
  }

  Result<std::optional<Installation>> FindInstallation(std::string_view account_id,
                                                       std::string_view installation_id) override {
    NV_ASSIGN_OR_RETURN(pg::Lease conn, pool_.Acquire());
    return FindInstallationOn(*conn, account_id, installation_id);
  }

  Result<std::vector<Installation>> ListInstallations(std::string_view account_id) override {
    NV_ASSIGN_OR_RETURN(pg::Lease conn, pool_.Acquire());
    NV_ASSIGN_OR_RETURN(Rows rows, conn->Query(kListInstallations, account_id));
    std::vector<Installation> out;
    out.reserve(static_cast<std::size_t>(rows.size()));
    for (int i = 0; i < rows.size(); ++i) out.push_back(InstallationAt(rows, i));
    return out;
  }

  // Fails only when the account has no such installation; one already revoked succeeds and keeps
  // its first time.
  Status RevokeInstallation(std::string_view account_id, std::string_view installation_id,
                            std::string_view at) override {
    NV_ASSIGN_OR_RETURN(pg::Lease conn, pool_.Acquire());
    return ExpectOneRow(
        conn->Query(kRevokeInstallation, at, account_id, installation_id),
        MakeError(fmt::format(fmt::runtime(kNoSuchInstallation), installation_id, account_id),
                  ErrorKind::kNoRows));
  }

  Status PutBlob(std::string_view account_id, std::string_view upload_uuid, std::string_view data,
                 std::string_view at) override {
    // Bytes sends the data in binary form, so zero bytes and backslashes pass unchanged. As a text
    // parameter it would be read in bytea's escape notation.
    return Exec(kPutBlob, account_id, upload_uuid, Bytes{data}, at);
  }

  Result<std::optional<std::string>> GetBlob(std::string_view account_id,
                                             std::string_view upload_uuid) override {
    NV_ASSIGN_OR_RETURN(pg::Lease conn, pool_.Acquire());
    const pg::Param params[] = {account_id, upload_uuid};
    // As text the server would send the bytes in an escaped form; the binary result gives them
    // just as they were stored.
    NV_ASSIGN_OR_RETURN(Rows rows, conn->Run(kGetBlob, params, /*binary_result=*/true));
    if (rows.size() == 0) return std::optional<std::string>();
    return std::optional<std::string>(rows.Text(0, 0));
  }

  Result<bool> HasBlobs(std::string_view account_id) override {
    NV_ASSIGN_OR_RETURN(pg::Lease conn, pool_.Acquire());
    NV_ASSIGN_OR_RETURN(Rows rows, conn->Query(kHasBlobs, account_id));
    return rows.Bool(0, 0);
  }

  // A plain insert, so a digest that is already published comes back as an error and the stored
  // release stays as it is.
  Status PutRelease(const Release& r) override {
    return Exec(kPutRelease, r.sha256, r.version, r.platform, r.arch, r.size, r.signature,
                r.notes, r.release_date, r.mandatory, r.published_at);
  }

  Result<std::vector<Release>> ListReleases(std::string_view platform,
                                            std::string_view arch) override {
    NV_ASSIGN_OR_RETURN(pg::Lease conn, pool_.Acquire());
    NV_ASSIGN_OR_RETURN(Rows rows, conn->Query(kListReleases, platform, arch));
    std::vector<Release> out;
    out.reserve(static_cast<std::size_t>(rows.size()));
    for (int i = 0; i < rows.size(); ++i) out.push_back(ReleaseAt(rows, i));
    return out;
  }

  Result<std::optional<Release>> FindRelease(std::string_view sha256) override {
    NV_ASSIGN_OR_RETURN(pg::Lease conn, pool_.Acquire());
    NV_ASSIGN_OR_RETURN(Rows rows, conn->Query(kFindRelease, sha256));
    if (rows.size() == 0) return std::optional<Release>();
    return std::optional<Release>(ReleaseAt(rows, 0));
  }

  // `a.message_id` is not passed on: an attachment is stored as unsent whatever that field holds.
  Status PutSupportAttachment(std::string_view account_id, const SupportAttachment& a,
                              std::string_view data) override {
    return Exec(kPutAttachment, account_id, a.id, a.content_type, a.size_bytes, Bytes{data},
                a.created_at);
  }

  Result<std::optional<std::pair<SupportAttachment, std::string>>> FindSupportAttachmentData(
      std::string_view attachment_id) override {
    using Found = std::pair<SupportAttachment, std::string>;
    NV_ASSIGN_OR_RETURN(pg::Lease conn, pool_.Acquire());
    const pg::Param params[] = {attachment_id};
    // The binary form applies to all columns of the result. Text columns have the same bytes
    // either way, and the size is cast to text in the statement because a binary integer could not
    // be parsed by Int.
    NV_ASSIGN_OR_RETURN(Rows rows, conn->Run(kAttachmentData, params, /*binary_result=*/true));
    if (rows.size() == 0) return std::optional<Found>();
    return std::optional<Found>(Found{AttachmentAt(rows, 0), rows.Text(0, 5)});
  }

  Result<std::vector<SupportConversationListing>> ListSupportConversations() override {
    NV_ASSIGN_OR_RETURN(pg::Lease conn, pool_.Acquire());
    NV_ASSIGN_OR_RETURN(Rows rows, conn->Query(kListConversations));
    std::vector<SupportConversationListing> out;
    out.reserve(static_cast<std::size_t>(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
      // The conversation starts at column 2, after the account's id and name.
      out.push_back({rows.Text(i, 0), rows.Text(i, 1), ConversationAt(rows, i, 2)});
    }
    return out;
  }

  Result<std::vector<SupportLogEntry>> SupportLogEntries(std::string_view account_id,
                                                         std::string_view since,
                                                         int limit) override {
    NV_ASSIGN_OR_RETURN(pg::Lease conn, pool_.Acquire());
    NV_ASSIGN_OR_RETURN(Rows rows, conn->Query(kLogEntries, account_id, since, limit));
    std::vector<SupportLogEntry> out;
    out.reserve(static_cast<std::size_t>(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
      out.push_back({rows.Text(i, 0), rows.Text(i, 1), rows.Text(i, 2), rows.Text(i, 3),
                     rows.Text(i, 4), rows.Text(i, 5), rows.Text(i, 6), rows.Text(i, 7)});
    }
    return out;
  }

  // Takes the lock before `fn` runs, so whatever `fn` reads through its AccountTx stays current
  // until the commit. `fn` should do its work through that object: a store method called from
  // inside runs on another connection, does not see the uncommitted writes, and would wait without
  // end if it updated the locked account row.
  Status WithAccount(std::string_view account_id,
                     const std::function<Status(AccountTx&)>& fn) override {
    return pool_.InTransaction([&](Conn& conn) -> Status {
      // The account's row stays locked until this transaction ends, and every writer of the
      // account's rows and clock takes it first: batches of one account run one after
      // another, in this service or in any other on the same database, while other
      // accounts go on in parallel. Under that lock each statement sees everything the
      // previous holder committed, so READ COMMITTED is enough.
      NV_ASSIGN_OR_RETURN(Rows locked, conn.Query(kLockAccount, account_id));
      // Without a row nothing is locked, so an unknown account is refused before `fn` gets to run.
      if (locked.size() == 0) return Fail(NoAccount(account_id));
      PostgresAccountTx area(conn, std::string(account_id));
      return fn(area);
    });
  }

 private:
  // For writes whose row count does not matter: one borrowed connection, one statement, and only a
  // failure of the statement itself is reported.
  template <class... Args>
  Status Exec(const Statement& statement, Args&&... args) {
    NV_ASSIGN_OR_RETURN(pg::Lease conn, pool_.Acquire());
    NV_ASSIGN_OR_RETURN(Rows done, conn->Query(statement, std::forward<Args>(args)...));
    (void)done;
    return Ok();
  }

  pg::Pool pool_;
};

}  // namespace

// Returns a store only once its schema is up to date, so no caller works on missing tables. At
// least one connection is allowed, because with a size of 0 the first Acquire would wait forever.
Result<std::unique_ptr<Store>> OpenPostgresStore(std::string_view uri, int connections) {
  auto store = std::make_unique<PostgresStore>(std::string(uri), std::max(connections, 1));
  if (auto st = Migrate(store->pool()); !st) {
    return Fail(Wrap("failed to prepare the store", st.error()));
  }
  return std::unique_ptr<Store>(std::move(store));
}

}  // namespace norvessa::cloud
