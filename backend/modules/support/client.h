#pragma once

// The REST client of the cloud service's support conversation. Every request carries the
// account credentials and the device signature of the account manager; credentials are
// read anew for every request. The client keeps no state between calls and may be used
// from several threads at once.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json_record.h"
#include "modules/deviceauth/manager.h"
#include "modules/httpclient/client.h"
#include "modules/sync/client.h"

namespace norvessa::support {

class LiveConnection;
struct LiveOptions;

inline constexpr std::string_view kOfflineText = "offline";
inline constexpr std::string_view kUnexpectedResponseText =
    "Norvessa's server sent an unexpected response";
inline constexpr std::string_view kRefusedText = "Norvessa's server refused the request";
inline constexpr std::string_view kMessagesPath = "/v1/clinics/support/messages";
inline constexpr std::string_view kConversationPath = "/v1/clinics/support/conversation";
inline constexpr std::string_view kAttachmentsPath = "/v1/clinics/support/attachments";
inline constexpr std::string_view kLogsSentPath = "/v1/clinics/support/logs-sent";
inline constexpr std::string_view kReadPath = "/v1/clinics/support/read";

// Every exchange (connection, request and the whole answer) ends within this limit,
// whatever the caller's own deadline.
inline constexpr std::chrono::seconds kClientTimeout{15};
// A screenshot's upload may take longer than the other calls, within the client's limit.
inline constexpr std::chrono::seconds kUploadTimeout{30};

// The cloud service could not be reached. Recognised with IsOffline, never by its text
// alone: a refusal whose text happens to read "offline" is still a refusal.
Error OfflineError();
bool IsOffline(const Error& e);
// A refusal, by the cloud service or of the user's input; its text is the message.
Error RejectedError(std::string message);
bool IsRejected(const Error& e);

struct Attachment {
  std::string id;
  std::string content_type;
  std::int64_t size_bytes = 0;
  std::string expires_at;
  std::string url;
  NV_JSON_FIELDS(Attachment, NV_FIELD("id", id), NV_FIELD("contentType", content_type),
                 NV_FIELD("sizeBytes", size_bytes), NV_FIELD("expiresAt", expires_at),
                 NV_FIELD_OMITEMPTY("url", url))
};

struct Message {
  std::string id;
  std::string conversation_id;
  std::string sender_side;
  std::string sender_name;
  std::string device_id;
  std::string body;
  std::string created_at;
  std::vector<Attachment> attachments;
  NV_JSON_FIELDS(Message, NV_FIELD("id", id), NV_FIELD("conversationId", conversation_id),
                 NV_FIELD("senderSide", sender_side), NV_FIELD("senderName", sender_name),
                 NV_FIELD("deviceId", device_id), NV_FIELD("body", body),
                 NV_FIELD("createdAt", created_at), NV_FIELD("attachments", attachments))
};

struct Conversation {
  std::string id;
  std::string status;
  std::int32_t clinic_unread = 0;
  std::int32_t staff_unread = 0;
  std::string last_message_at;
  std::string logs_requested_at;
  NV_JSON_FIELDS(Conversation, NV_FIELD("id", id), NV_FIELD("status", status),
                 NV_FIELD("clinicUnread", clinic_unread), NV_FIELD("staffUnread", staff_unread),
                 NV_FIELD("lastMessageAt", last_message_at),
                 NV_FIELD_OMITEMPTY("logsRequestedAt", logs_requested_at))
};

// The conversation (null while the clinic has none) and its messages, oldest first; both
// null when the service was out of reach.
struct History {
  std::optional<Conversation> conversation;
  std::optional<std::vector<Message>> messages;
  NV_JSON_FIELDS(History, NV_FIELD("conversation", conversation), NV_FIELD("messages", messages))
};

// The body of a new message; `attachmentIds` is null when the caller passes no list.
struct SendRequest {
  std::string body;
  std::optional<std::vector<std::string>> attachment_ids;
  NV_JSON_FIELDS(SendRequest, NV_FIELD("body", body), NV_FIELD("attachmentIds", attachment_ids))
};

using Deadline = std::chrono::steady_clock::time_point;

struct ClientOptions {
  // Production: the system's trust store, or the CA of the run-time cloud settings. Tests
  // inject their own CA. Only these two modes reach the cloud service.
  httpclient::Trust trust = httpclient::Trust::System();
  std::string app_version;  // the X-App-Version every request carries
};

class Client {
 public:
  Client(std::string base_url, std::shared_ptr<const deviceauth::Manager> manager,
         ClientOptions options);
  ~Client();

  // Posts a new message of the clinic's support conversation. Never queues and never
  // retries: an error of any kind means the message was not accepted.
  // `idempotency_key`, when given, names the message for the service: one sent again under
  // the same key (its acceptance was never learnt) is kept once and answered again.
  Result<Message> SendMessage(Deadline deadline, std::string_view body,
                              std::optional<std::vector<std::string>> attachment_ids,
                              std::string_view idempotency_key = {});
  Result<History> GetHistory(Deadline deadline);
  // One multipart file part named "file"; within kUploadTimeout whatever the deadline.
  Result<Attachment> UploadScreenshot(Deadline deadline, std::string_view bytes,
                                      std::string_view file_name);
  Status MarkLogsSent(Deadline deadline);
  Status MarkRead(Deadline deadline);
  // Opens the live channel, signed as every request: "offline" (IsOffline) when no answer
  // came, the RejectedError "Norvessa's server didn't accept the live connection" when the
  // service answered without upgrading, any other error as it is. The stop cancels it.
  Result<std::unique_ptr<LiveConnection>> Connect(std::stop_token stop,
                                                  const LiveOptions& options);

  const std::string& base_url() const { return base_url_; }

 private:
  // One request: credentials, URL, signature, exchange, envelope. `data_out` receives the
  // answer's `data` when it is present.
  Status Do(Deadline deadline, std::string_view method, std::string_view path,
            std::string_view content_type, std::string_view body, std::optional<Json>* data_out,
            const std::vector<std::pair<std::string, std::string>>& extra_headers = {});
  // `Do` with the answer's `data` decoded into `T` (its zero value when there is none).
  template <class T>
  Result<T> DoInto(Deadline deadline, std::string_view method, std::string_view path,
                   std::string_view content_type, std::string_view body,
                   const std::vector<std::pair<std::string, std::string>>& extra_headers = {});

  // The signed call itself goes through the cloud client every caller shares: one signing,
  // one transport.
  Result<sync::CallCredentials> Credentials() const;

  std::string base_url_;
  std::shared_ptr<const deviceauth::Manager> manager_;
  ClientOptions options_;
  std::unique_ptr<sync::Client> cloud_;
};

// The endpoint with every trailing "/" removed.
std::string TrimTrailingSlashes(std::string_view endpoint);

std::shared_ptr<Client> NewClient(std::string_view endpoint,
                                  std::shared_ptr<const deviceauth::Manager> manager,
                                  ClientOptions options = {});

}  // namespace norvessa::support
