#pragma once

// The relay's bound methods: the interface reaches the clinic server only through these.
// A call whose relay step fails with an error is a failed call carrying the error's text;
// otherwise the interface gets the envelope, whatever the HTTP status.

#include <memory>
#include <string>

#include "bridge/dispatcher.h"
#include "core/base/error.h"
#include "core/base/json_record.h"
#include "modules/api/client.h"

namespace norvessa::api {

struct ImageFetchResult {
  bool success = false;
  std::string data;  // the bytes as a JSON array text, "[137,80,78,71]"
  std::string mime_type;
  std::string error;
  NV_JSON_FIELDS(ImageFetchResult, NV_FIELD("success", success), NV_FIELD_OMITEMPTY("data", data),
                 NV_FIELD_OMITEMPTY("mime_type", mime_type), NV_FIELD_OMITEMPTY("error", error))
};

class ApiApp {
 public:
  explicit ApiApp(std::unique_ptr<APIClient> client) : client_(std::move(client)) {}

  Result<APIResponse> MakeGetRequest(const std::string& url, const Headers& headers);
  Result<APIResponse> MakePostRequest(const std::string& url, const Json& body,
                                      const Headers& headers);
  Result<APIResponse> MakePutRequest(const std::string& url, const Json& body,
                                     const Headers& headers);
  Result<APIResponse> MakePatchRequest(const std::string& url, const Json& body,
                                       const Headers& headers);
  Result<APIResponse> MakeDeleteRequest(const std::string& url, const Headers& headers);
  Result<APIResponse> MakePostFormDataRequest(const std::string& url, const Form& form,
                                              const Headers& headers);
  // Never fails as a call: every failure is inside the result.
  ImageFetchResult FetchRemoteImage(const std::string& url, const std::string& token);

  APIClient& client() { return *client_; }

 private:
  std::unique_ptr<APIClient> client_;
};

std::unique_ptr<ApiApp> NewApiApp(std::shared_ptr<const deviceauth::CertPins> pins);

// Registers the seven bound methods on `app`, which must outlive the dispatcher.
Status RegisterMethods(bridge::Dispatcher& dispatcher, ApiApp& app);

}  // namespace norvessa::api
