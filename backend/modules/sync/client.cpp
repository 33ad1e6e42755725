#include "modules/sync/client.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "core/base/files.h"
#include "core/security/base64.h"
#include "modules/deviceauth/build_settings.h"
#include "modules/deviceauth/crypto.h"
#include "modules/deviceauth/manager.h"
#include "modules/httpclient/url.h"

namespace norvessa::sync {
namespace {

constexpr std::string_view kBatchCallPath = "/v1/clinics/sync/batch";

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Letters, digits and "-._~" stay; every other byte "%XX".
std::string PathSegmentEscape(std::string_view segment) {
  std::string out;
  for (unsigned char c : segment) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string EncodeQuery(const QueryParams& query) {
  std::string out;
  for (const auto& [name, value] : query) {
    if (!out.empty()) out += '&';
    out += httpclient::QueryEscape(name) + "=" + httpclient::QueryEscape(value);
  }
  return out;
}

}  // namespace

Error UpdateRequiredError() {
  return MakeError(std::string(kUpdateRequiredText), ErrorKind::kOther, kUpdateRequiredCode);
}

bool IsUpdateRequired(const Error& e) { return e.code == kUpdateRequiredCode; }

DeviceKeys KeysOf(std::shared_ptr<const deviceauth::Manager> identity) {
  if (!identity) return {};  // every call then fails "no device identity"
  return DeviceKeys{[identity] { return identity->SyncServerSharedKey(); },
                    [identity] { return identity->DevicePublicKey(); }};
}

Result<ClientOptions> CloudClientOptions(std::string app_version,
                                         std::shared_ptr<const deviceauth::Manager> identity) {
  deviceauth::CloudSettings settings = deviceauth::CurrentCloudSettings();
  ClientOptions o;
  o.server_url = settings.endpoint;
  o.app_version = std::move(app_version);
  o.keys = KeysOf(std::move(identity));
  NV_ASSIGN_OR_RETURN(o.ca_pem, deviceauth::ReadCloudCa(settings));
  return o;
}

std::string UploadBlobPath(std::string_view upload_uuid) {
  return "/v1/clinics/sync/uploads/" + PathSegmentEscape(upload_uuid) + "/blob";
}

Client::Client(ClientOptions options) : options_(std::move(options)) {
  server_url_ = options_.server_url;
  while (server_url_.ends_with('/')) server_url_.pop_back();
  if (!options_.clock) options_.clock = SystemClock::Shared();
}

std::string Client::SignRequest(std::string_view key, std::string_view method,
                                std::string_view path, std::string_view account_id,
                                std::string_view installation_id, std::string_view timestamp,
                                std::string_view body) {
  return deviceauth::CloudRequestSignature(key, method, path, account_id, installation_id,
                                           timestamp, body);
}

Result<std::string> Client::DeviceSharedKey() {
  std::call_once(key_once_, [this] {
    shared_key_ = options_.keys.signing_key ? options_.keys.signing_key()
                                            : Result<std::string>(std::unexpected(
                                                  MakeError("no device identity")));
  });
  return shared_key_;
}

Result<std::string> Client::CallUrl(std::string_view path, const QueryParams& query,
                                    const CallCredentials& creds) const {
  if (!Lower(server_url_).starts_with("https://")) return Failf("{}", kNonHttpsText);
  QueryParams params = query;
  params["accountId"] = creds.account_id;
  return server_url_ + std::string(path) + "?" + EncodeQuery(params);
}

Result<HeaderList> Client::SignedHeaders(std::string_view method, std::string_view path,
                                         const CallCredentials& creds, std::string_view body) {
  HeaderList headers;
  headers.emplace_back("X-Api-Key", creds.api_key);
  headers.emplace_back("X-App-Version", options_.app_version);
  auto key = DeviceSharedKey();
  if (!key) return Fail(Wrap("failed to derive device signature key", key.error()));
  if (options_.keys.public_key) {
    NV_ASSIGN_OR_RETURN(std::string public_key, options_.keys.public_key());
    headers.emplace_back("X-Device-Public-Key", public_key);
  }
  std::string timestamp = std::to_string(
      std::chrono::duration_cast<std::chrono::seconds>(options_.clock->Now().time_since_epoch())
          .count());
  headers.emplace_back("X-Installation-Id", creds.installation_id);
  headers.emplace_back("X-Device-Timestamp", timestamp);
  headers.emplace_back("X-Device-Signature", SignRequest(*key, method, path, creds.account_id,
                                                         creds.installation_id, timestamp, body));
  return headers;
}

Result<httpclient::Outcome> Client::Exchange(std::string_view method, std::string_view path,
                                             const QueryParams& query,
                                             const CallCredentials& creds,
                                             const std::optional<std::string>& body,
                                             const CallExtras& extras) {
  NV_ASSIGN_OR_RETURN(std::string url_text, CallUrl(path, query, creds));
  NV_ASSIGN_OR_RETURN(auto url, httpclient::Url::Parse(url_text));
  httpclient::Request req;
  req.method = std::string(method);
  req.url = std::move(url);
  req.timeout = extras.limit.value_or(options_.limit);
  req.max_response_bytes = kMaxAnswerBytes;
  req.trust = options_.ca_pem ? httpclient::Trust::SystemPlusCa(*options_.ca_pem)
                              : httpclient::Trust::System();
  if (body) {
    req.body = *body;
    req.headers.emplace_back("Content-Type", extras.content_type);
  }
  NV_ASSIGN_OR_RETURN(HeaderList signed_headers,
                      SignedHeaders(method, path, creds, body.value_or("")));
  req.headers.insert(req.headers.end(), signed_headers.begin(), signed_headers.end());
  req.headers.insert(req.headers.end(), extras.headers.begin(), extras.headers.end());
  return http_.Exchange(req);
}

Result<std::string> Client::Do(std::string_view method, std::string_view path,
                               const QueryParams& query, const CallCredentials& creds,
                               const std::optional<std::string>& body,
                               std::string* refused_server_time) {
  NV_ASSIGN_OR_RETURN(httpclient::Outcome outcome, Exchange(method, path, query, creds, body));
  if (outcome.error) return Fail(std::move(*outcome.error));
  httpclient::Response& res = outcome.response;
  if (res.status == 426) return Fail(UpdateRequiredError());
  if (res.status >= 300) {
    std::string text = fmt::format("{} {} returned HTTP {}", method, path, res.status);
    if (res.status == 401) {
      // The service's refusal of a stale timestamp carries its own time.
      Json refusal = Json::parse(res.body, nullptr, false);
      if (refusal.is_object() && refusal.contains("serverTime") &&
          refusal["serverTime"].is_string() && refusal.value("error", "").starts_with(kClockRefusalStart)) {
        if (refused_server_time) *refused_server_time = refusal["serverTime"].get<std::string>();
        text += ": " + refusal["error"].get<std::string>();
      }
    }
    return Fail(MakeError(std::move(text)));
  }
  return std::move(res.body);
}

Result<wire::BatchSyncResponse> Client::SyncBatch(const CallCredentials& creds,
                                                  const wire::BatchSyncRequest& request,
                                                  std::string* refused_server_time) {
  std::string body;
  try {
    body = wire::EncodeBatchRequest(request);
  } catch (const Json::exception& e) {
    return Failf("failed to encode request: {}", e.what());
  }
  NV_ASSIGN_OR_RETURN(std::string answer_body,
                      Do("POST", kBatchCallPath, {}, creds, body, refused_server_time));
  NV_ASSIGN_OR_RETURN(wire::BatchSyncResponse answer, wire::DecodeBatchResponse(answer_body));
  NV_RETURN_IF_ERROR(wire::CheckBatchAnswer(request, answer));
  return answer;
}

Status Client::PutUploadBlob(const CallCredentials& creds, std::string_view upload_uuid,
                             std::string_view bytes) {
  std::string body =
      Json{{"data", security::Base64Encode(bytes, security::Padding::kPadded)}}.dump();
  NV_ASSIGN_OR_RETURN(auto ignored, Do("POST", UploadBlobPath(upload_uuid), {}, creds, body));
  (void)ignored;
  return Ok();
}

Result<std::string> Client::GetUploadBlob(const CallCredentials& creds,
                                          std::string_view upload_uuid) {
  NV_ASSIGN_OR_RETURN(std::string answer,
                      Do("GET", UploadBlobPath(upload_uuid), {}, creds, std::nullopt));
  Json body = Json::parse(answer, nullptr, false);
  if (!body.is_object()) return Failf("invalid blob answer: not a JSON object");
  auto data = body.find("data");
  if (data == body.end() || !data->is_string()) return Failf("invalid blob answer: data: missing");
  auto bytes = security::Base64Decode(data->get_ref<const std::string&>(),
                                      security::Padding::kPadded);
  if (!bytes) return Failf("invalid blob answer: data: not standard base64");
  return std::move(*bytes);
}

}  // namespace norvessa::sync
