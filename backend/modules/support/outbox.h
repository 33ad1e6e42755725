#pragma once

// The messages written but not yet accepted by the cloud service, kept in
// `support_outbox.json` in the data directory so that nothing the user wrote is lost while
// the station is offline or the program is closed. Each operation reads and rewrites the
// whole file under one mutex.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json_record.h"

namespace norvessa::support {

inline constexpr std::string_view kOutboxFileName = "support_outbox.json";

struct OutboxItem {
  std::string id;  // Unix time of queueing in nanoseconds, as decimal digits
  std::string body;
  std::vector<std::string> attachment_ids;
  std::string created_at;  // UTC, RFC 3339 to the second with "Z"
  std::string last_error;  // the service's refusal at the last attempt
  NV_JSON_FIELDS(OutboxItem, NV_FIELD("id", id), NV_FIELD("body", body),
                 NV_FIELD("attachmentIds", attachment_ids), NV_FIELD("createdAt", created_at),
                 NV_FIELD_OMITEMPTY("lastError", last_error))
};

class Outbox {
 public:
  explicit Outbox(std::filesystem::path path) : path_(std::move(path)) {}

  // The items, oldest first; none when the file does not exist.
  Result<std::vector<OutboxItem>> List();
  // Appends the item; the id it is queued under. An id already queued (two items in one
  // nanosecond) becomes the next free number, so no two items share one.
  Result<std::string> Add(OutboxItem item);
  // Drops every item with that id; the file is rewritten even when none matched.
  Status Remove(std::string_view id);
  Status SetError(std::string_view id, std::string_view text);

  const std::filesystem::path& path() const { return path_; }

 private:
  // A file that does not decode would block support for good: it is set aside (its name
  // with ".corrupt-" and the local time appended), logged, and an empty outbox follows.
  Result<std::vector<OutboxItem>> ReadLocked();
  // Through the atomic write (temporary file, fsync, rename), mode 0600.
  Status WriteLocked(const std::vector<OutboxItem>& items);

  std::filesystem::path path_;
  std::mutex mu_;
};

std::unique_ptr<Outbox> NewOutbox(std::filesystem::path path);

}  // namespace norvessa::support
