#pragma once

// The station's one road to the cloud service. A call is one HTTPS request carrying the
// clinic's account credentials and a device signature, sent once; its answer becomes a
// decoded record or an error. The client holds no credentials: every call is given them.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "modules/httpclient/client.h"
#include "modules/sync/wire/batch.h"

namespace norvessa::deviceauth {
class Manager;
}

namespace norvessa::sync {

inline constexpr std::string_view kUpdateRequiredText =
    "app update required before sync can continue";
// The code the update-required error carries, kept through every wrap.
inline constexpr int kUpdateRequiredCode = 426;
Error UpdateRequiredError();
bool IsUpdateRequired(const Error& e);

inline constexpr std::string_view kNonHttpsText = "refusing to sync over a non-HTTPS server URL";
// How the service's 401 for a device clock off begins ("device clock is off by N seconds").
inline constexpr std::string_view kClockRefusalStart = "device clock";
inline constexpr std::chrono::seconds kCloudCallLimit{60};
inline constexpr std::size_t kMaxAnswerBytes = 64u << 20;

// What the client needs of the device: the key it signs with and the public key the service
// enrols. Both come from the device identity; tests may give their own.
struct DeviceKeys {
  std::function<Result<std::string>()> signing_key;  // 32 bytes
  std::function<Result<std::string>()> public_key;   // standard padded base64
};
DeviceKeys KeysOf(std::shared_ptr<const deviceauth::Manager> identity);

struct ClientOptions {
  std::string server_url;  // trailing "/" removed
  std::string app_version;
  DeviceKeys keys;
  std::optional<std::string> ca_pem;  // a CA to trust beside the system store, when given
  std::chrono::milliseconds limit = kCloudCallLimit;
  std::shared_ptr<const Clock> clock;  // the device clock of the timestamps; null: the system's
};

// A station's client options from the current cloud settings (the environment's, else the
// build's): the endpoint, the CA file's certificate when one is named, and `identity`'s keys.
Result<ClientOptions> CloudClientOptions(std::string app_version,
                                         std::shared_ptr<const deviceauth::Manager> identity);

using QueryParams = std::map<std::string, std::string>;

struct CallCredentials {
  std::string account_id;
  std::string api_key;
  std::string installation_id;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// What a caller beyond the batch gives a call of its own: the body's type, headers of its
// own (after the signed ones) and a time limit in place of the client's.
struct CallExtras {
  std::string content_type = "application/json";
  HeaderList headers;
  std::optional<std::chrono::milliseconds> limit;
};

class Client {
 public:
  explicit Client(ClientOptions options);

  bool Configured() const { return !server_url_.empty(); }
  const std::string& server_url() const { return server_url_; }

  // One signed call: `path` is appended to the server URL and signed as it stands (escapes
  // kept); `query` gets `accountId` (replacing any given) and is sent sorted and escaped.
  // Below 300 the answer's body comes back; 426 is the update-required error; any other
  // status "<method> <path> returned HTTP <status>", except a 401 that names the service's
  // time (a device clock off), whose text says so and whose `serverTime` lands in
  // `refused_server_time` when given.
  Result<std::string> Do(std::string_view method, std::string_view path, const QueryParams& query,
                         const CallCredentials& creds, const std::optional<std::string>& body,
                         std::string* refused_server_time = nullptr);

  // The exchange of one signed call, its answer whatever its status. The result's error is
  // a failure before anything was sent (address, keys); the outcome's own error, that no
  // whole answer came.
  Result<httpclient::Outcome> Exchange(std::string_view method, std::string_view path,
                                       const QueryParams& query, const CallCredentials& creds,
                                       const std::optional<std::string>& body,
                                       const CallExtras& extras = {});
  // The headers every signed request carries, a WebSocket opening's included: the API key,
  // the app version, the device key, the installation id, the timestamp and the signature
  // over method, path (no query) and body.
  Result<HeaderList> SignedHeaders(std::string_view method, std::string_view path,
                                   const CallCredentials& creds, std::string_view body);
  // The https server URL with `path` and the query (`accountId` among it), or the refusal
  // of any other scheme.
  Result<std::string> CallUrl(std::string_view path, const QueryParams& query,
                              const CallCredentials& creds) const;
  const std::optional<std::string>& ca_pem() const { return options_.ca_pem; }

  // The batch; the answer is decoded and checked whole before it is handed out.
  Result<wire::BatchSyncResponse> SyncBatch(const CallCredentials& creds,
                                            const wire::BatchSyncRequest& request,
                                            std::string* refused_server_time = nullptr);
  Status PutUploadBlob(const CallCredentials& creds, std::string_view upload_uuid,
                       std::string_view bytes);
  Result<std::string> GetUploadBlob(const CallCredentials& creds, std::string_view upload_uuid);

  // The device signing key, derived on the first call only; its error is kept as well.
  Result<std::string> DeviceSharedKey();
  static std::string SignRequest(std::string_view key, std::string_view method,
                                 std::string_view path, std::string_view account_id,
                                 std::string_view installation_id, std::string_view timestamp,
                                 std::string_view body);

 private:
  std::string server_url_;
  ClientOptions options_;
  httpclient::Client http_;
  std::once_flag key_once_;
  Result<std::string> shared_key_ = std::string();
};

// "/v1/clinics/sync/uploads/" + the uuid escaped as a path segment + "/blob".
std::string UploadBlobPath(std::string_view upload_uuid);

}  // namespace norvessa::sync
