/*
 * Keeps the unsent messages as one JSON array on disk, with no copy in memory between calls. The
 * public operations take the mutex and then use the two Locked helpers, which expect it to be
 * held. The mutex is not recursive, so a public operation must not call another one.
 */
#include "modules/support/outbox.h"

#include <algorithm>
#include <charconv>
#include <ctime>

#include "core/base/files.h"
#include "core/base/log.h"

namespace norvessa::support {
namespace {

std::string LocalTimeSuffix() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
  return buf;
}

// The next number after `id` when it is decimal digits; else `id` with a digit added.
std::string NextId(const std::string& id) {
  unsigned long long n = 0;
  auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), n);
  // The parse stops at the first character that is not a digit, so the end is checked too: "1700"
  // gives "1701", but "12a" gives "12a1".
  if (ec == std::errc() && end == id.data() + id.size()) return std::to_string(n + 1);
  return id + "1";
}

}  // namespace

std::unique_ptr<Outbox> NewOutbox(std::filesystem::path path) {
  return std::make_unique<Outbox>(std::move(path));
}

Result<std::vector<OutboxItem>> Outbox::ReadLocked() {
  std::error_code ec;
  // Only a file known to be absent counts as an empty outbox. When the check itself fails, the
  // read below is still tried.
  if (!std::filesystem::exists(path_, ec) && !ec) return std::vector<OutboxItem>{};
  NV_ASSIGN_OR_RETURN(std::string text, ReadFile(path_));
  auto items = jsonrec::ParseJson<std::vector<OutboxItem>>(text);
  if (items) return std::move(*items);
  std::filesystem::path aside = path_;
  aside += ".corrupt-" + LocalTimeSuffix();
  // If the rename fails the caller gets an error instead of an empty list, since the next write
  // would replace the unreadable file.
  if (std::filesystem::rename(path_, aside, ec); ec) {
    return Fail(Wrap("failed to set aside the unreadable support outbox",
                     ErrnoError(path_.string(), ec.value())));
  }
  LOG("support: the outbox could not be read and was set aside: {}", items.error().message);
  return std::vector<OutboxItem>{};
}

Status Outbox::WriteLocked(const std::vector<OutboxItem>& items) {
  return WriteFileAtomic(path_, jsonrec::ToJson(items).dump(), 0600);
}

Result<std::vector<OutboxItem>> Outbox::List() {
  std::lock_guard lock(mu_);
  return ReadLocked();
}

Result<std::string> Outbox::Add(OutboxItem item) {
  std::lock_guard lock(mu_);
  NV_ASSIGN_OR_RETURN(auto items, ReadLocked());
  // With "5" and "6" queued, another "5" tries "6" and is queued as "7".
  auto taken = [&](const std::string& id) {
    return std::any_of(items.begin(), items.end(), [&](const auto& i) { return i.id == id; });
  };
  while (taken(item.id)) item.id = NextId(item.id);
  // Copied first, because the item is moved into the list on the next line.
  std::string id = item.id;
  items.push_back(std::move(item));
  NV_RETURN_IF_ERROR(WriteLocked(items));
  return id;
}

Status Outbox::Remove(std::string_view id) {
  std::lock_guard lock(mu_);
  NV_ASSIGN_OR_RETURN(auto items, ReadLocked());
  std::erase_if(items, [&](const auto& i) { return i.id == id; });
  return WriteLocked(items);
}

Status Outbox::SetError(std::string_view id, std::string_view text) {
  std::lock_guard lock(mu_);
  NV_ASSIGN_OR_RETURN(auto items, ReadLocked());
  // An ID that is no longer queued changes nothing and is not an error.
  for (auto& i : items) {
    if (i.id == id) i.last_error = std::string(text);
  }
  return WriteLocked(items);
}

}  // namespace norvessa::support
