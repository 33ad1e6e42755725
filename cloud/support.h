#pragma once

// The support conversation: the clinic's side (its stations, behind the device signature),
// the log entries the stations submit (behind the API key), the screenshots' signed URLs
// and support's own side (behind a staff token).

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "cloud/store.h"
#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/http/http.h"

namespace norvessa::cloud {

inline constexpr std::size_t kMaxSupportBodyChars = 20'000;
inline constexpr std::size_t kMaxScreenshotBytes = 5'242'880;
inline constexpr int kHistoryMessages = 500;
inline constexpr int kMaxLogEntriesListed = 500;
inline constexpr std::chrono::seconds kAttachmentUrlLifetime{3600};
inline constexpr std::chrono::hours kLogRetention{24 * 30};
inline constexpr std::string_view kSupportUrlKeyFile = "support-url.key";

inline constexpr std::string_view kMessageTooLongText = "The message is too long";
inline constexpr std::string_view kNotAScreenshotText =
    "Only PNG and JPEG screenshots can be attached";
inline constexpr std::string_view kEmptyMessageText = "Write a message or attach a screenshot";

// The secret the screenshots' URLs are signed with, made on the first start.
Result<std::string> LoadOrCreateSupportUrlKey(const std::filesystem::path& file);

// "/v1/support/attachments/<id>?expires=<unix seconds>&sig=<hex>"; valid until `expires`.
std::string AttachmentUrl(std::string_view url_key, std::string_view attachment_id,
                          std::int64_t expires);

class SupportLive;

// With `live`, the stations' live channel is served and support's actions are pushed on it.
void MountSupportRoutes(http::Router& router, Store& store, std::shared_ptr<const Clock> clock,
                        std::string url_key, std::shared_ptr<SupportLive> live = nullptr);

}  // namespace norvessa::cloud
