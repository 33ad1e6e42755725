/*
 * Sends the support conversation's requests and reads their answers. A public call prepares its
 * path, headers and body, Do sends them with fresh credentials through the sync client, and the
 * JSON envelope of the answer decides the outcome. DoInto sits on top of Do and decodes the
 * envelope's data, while calls that need no data use Do directly. Failures fall into offline,
 * rejected and unexpected response, and errors from credentials or from preparing the exchange
 * pass through unchanged. The helpers at the top mark the first two kinds with their own codes, so
 * a matching text alone proves nothing.
 */
#include "modules/support/client.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/base/random.h"
#include "core/http/multipart.h"

namespace norvessa::support {
namespace {

// Codes below zero are never an errno or an SQLite result code: they tell these two
// errors apart from any other error with the same text.
constexpr int kOfflineCode = -10'001;
constexpr int kRejectedCode = -10'002;

// Turns the absolute deadline into the time limit of one exchange, between 1 ms and
// kClientTimeout. With 8 s left the result is about 8000 ms, with a minute left it is 15000 ms,
// and a deadline already passed gives 1 ms rather than zero or a negative limit.
std::chrono::milliseconds Remaining(Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return std::clamp(left, std::chrono::milliseconds(1),
                    std::chrono::milliseconds(kClientTimeout));
}

}  // namespace

Error OfflineError() { return MakeError(std::string(kOfflineText), ErrorKind::kOther, kOfflineCode); }
// Both parts must match: a rejection with the text "offline" fails on the code.
bool IsOffline(const Error& e) { return e.code == kOfflineCode && e.message == kOfflineText; }

Error RejectedError(std::string message) {
  return MakeError(std::move(message), ErrorKind::kOther, kRejectedCode);
}
// The code alone decides, because the text of a rejection comes from the service or the caller and
// can be anything.
bool IsRejected(const Error& e) { return e.code == kRejectedCode; }

// The path constants begin with "/", so a slash left here would be doubled when they are joined.
// "host//" becomes "host", and an endpoint of slashes alone becomes empty.
std::string TrimTrailingSlashes(std::string_view endpoint) {
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.remove_suffix(1);
  return std::string(endpoint);
}

Client::Client(std::string base_url, std::shared_ptr<const deviceauth::Manager> manager,
               ClientOptions options)
    : base_url_(std::move(base_url)), manager_(std::move(manager)), options_(std::move(options)) {
  sync::ClientOptions cloud;
  cloud.server_url = base_url_;
  cloud.app_version = options_.app_version;
  cloud.keys = sync::KeysOf(manager_);
  // Only the two modes that carry a CA pass it on; in the others cloud.ca_pem keeps its default.
  // Connect later takes the CA from the cloud client, so this choice also governs the live
  // channel.
  if (options_.trust.mode == httpclient::Trust::Mode::kCustomCa ||
      options_.trust.mode == httpclient::Trust::Mode::kSystemPlusCa) {
    cloud.ca_pem = options_.trust.ca_pem;
  }
  cloud.limit = kClientTimeout;
  // The device's timestamps come from the clock its identity keeps.
  if (manager_) cloud.clock = manager_->clock();
  cloud_ = std::make_unique<sync::Client>(std::move(cloud));
}

Client::~Client() = default;

std::shared_ptr<Client> NewClient(std::string_view endpoint,
                                  std::shared_ptr<const deviceauth::Manager> manager,
                                  ClientOptions options) {
  return std::make_shared<Client>(TrimTrailingSlashes(endpoint), std::move(manager),
                                  std::move(options));
}

Result<sync::CallCredentials> Client::Credentials() const {
  // A client may be built without a manager; its calls then fail here, before anything is sent.
  if (!manager_) return Fail(MakeError(std::string(storage::kCredentialsMissingText)));
  NV_ASSIGN_OR_RETURN(storage::AccountCredentials creds, manager_->Credentials());
  return sync::CallCredentials{creds.AccountID, creds.APIKey, creds.InstallationID};
}

Status Client::Do(Deadline deadline, std::string_view method, std::string_view path,
                  std::string_view content_type, std::string_view body,
                  std::optional<Json>* data_out,
                  const std::vector<std::pair<std::string, std::string>>& extra_headers) {
  // Comes first, so that missing credentials end the call with their own error and no traffic.
  NV_ASSIGN_OR_RETURN(sync::CallCredentials creds, Credentials());
  sync::CallExtras extras;
  if (!content_type.empty()) extras.content_type = std::string(content_type);
  extras.headers = extra_headers;
  // Measured after the credentials were read, so the time that took counts against the caller's
  // deadline.
  extras.limit = Remaining(deadline);
  std::optional<std::string> payload;
  // An empty body is passed as no payload at all, which is how the GET and the bare POST calls go
  // out.
  if (!body.empty()) payload = std::string(body);
  // An error returned by Exchange itself goes to the caller as it is; only a failure reported
  // inside the outcome becomes "offline" below.
  NV_ASSIGN_OR_RETURN(httpclient::Outcome outcome,
                      cloud_->Exchange(method, path, {}, creds, payload, extras));
  // Whatever went wrong on the way (no network, name, TLS, time limit, a cut answer), the
  // service was out of reach; the cause's text may name the address, so it is dropped.
  if (outcome.error) return Fail(OfflineError());
  const httpclient::Response* response = &outcome.response;

  // The status is not consulted: the envelope decides.
  Json envelope = Json::parse(response->body, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, invalid JSON comes back as a discarded value. An HTML page ends here, and
  // so does valid JSON that is not an object, such as a list.
  if (envelope.is_discarded() || !envelope.is_object()) {
    return Fail(MakeError(std::string(kUnexpectedResponseText)));
  }
  auto success = envelope.find("success");
  auto error = envelope.find("error");
  // Null counts as absent for both fields, but any other wrong type makes the envelope unreadable:
  // {"success":"yes"} is an unexpected response, not a refusal.
  if ((success != envelope.end() && !success->is_boolean() && !success->is_null()) ||
      (error != envelope.end() && !error->is_string() && !error->is_null())) {
    return Fail(MakeError(std::string(kUnexpectedResponseText)));
  }
  // Only an explicit true is success. {"data":{}} has no success field, so it is a rejection, and
  // with no error text it gets kRefusedText.
  if (success == envelope.end() || !success->is_boolean() || !success->get<bool>()) {
    std::string text = error != envelope.end() && error->is_string() ? error->get<std::string>()
                                                                     : std::string();
    return Fail(RejectedError(text.empty() ? std::string(kRefusedText) : std::move(text)));
  }
  if (data_out != nullptr) {
    // When data is absent or null, *data_out is left untouched; DoInto relies on this to tell that
    // there was none.
    auto data = envelope.find("data");
    if (data != envelope.end() && !data->is_null()) *data_out = *data;
  }
  return Ok();
}

// The uses of this template are all in this file, so its definition need not be in the header.
template <class T>
Result<T> Client::DoInto(Deadline deadline, std::string_view method, std::string_view path,
                         std::string_view content_type, std::string_view body,
                         const std::vector<std::pair<std::string, std::string>>& extra_headers) {
  std::optional<Json> data;
  NV_RETURN_IF_ERROR(Do(deadline, method, path, content_type, body, &data, extra_headers));
  if (!data) return T{};
  return jsonrec::FromJson<T>(*data);
}

Result<Message> Client::SendMessage(Deadline deadline, std::string_view body,
                                    std::optional<std::vector<std::string>> attachment_ids,
                                    std::string_view idempotency_key) {
  SendRequest request{std::string(body), std::move(attachment_ids)};
  std::vector<std::pair<std::string, std::string>> headers;
  // Without a key the header is left out altogether, not sent empty.
  if (!idempotency_key.empty()) headers.emplace_back("Idempotency-Key", idempotency_key);
  return DoInto<Message>(deadline, "POST", kMessagesPath, "application/json",
                         jsonrec::ToJson(request).dump(), headers);
}

Result<History> Client::GetHistory(Deadline deadline) {
  return DoInto<History>(deadline, "GET", kConversationPath, "", "");
}

Result<Attachment> Client::UploadScreenshot(Deadline deadline, std::string_view bytes,
                                            std::string_view file_name) {
  deadline = std::min(deadline, std::chrono::steady_clock::now() + kUploadTimeout);
  // The body is signed whole, so it is written here rather than by the HTTP client.
  std::string boundary;
  // A boundary that also occurred in the screenshot would cut the part short at that spot, so a
  // new one is drawn until the bytes do not contain it.
  do {
    boundary = "norvessa-" + RandomHex(16);
  } while (bytes.find(boundary) != std::string_view::npos);
  http::MultipartPart file{"file", std::string(file_name), "application/octet-stream", bytes};
  std::string body = http::WriteMultipart({file}, boundary);
  // The header must name the very boundary the body was written with, or the parts cannot be
  // found.
  return DoInto<Attachment>(deadline, "POST", kAttachmentsPath,
                            "multipart/form-data; boundary=" + boundary, body);
}

Status Client::MarkLogsSent(Deadline deadline) {
  // The null pointer drops the answer's data, but the envelope is still checked, so a refusal is
  // reported.
  return Do(deadline, "POST", kLogsSentPath, "", "", nullptr);
}

Status Client::MarkRead(Deadline deadline) { return Do(deadline, "POST", kReadPath, "", "", nullptr); }

}  // namespace norvessa::support
