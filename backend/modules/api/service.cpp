#include "modules/api/service.h"

#include <utility>

namespace norvessa::api {
namespace {

Result<APIResponse> Deliver(Reply reply) {
  if (reply.error) return Fail(std::move(*reply.error));
  return std::move(reply.response);
}

}  // namespace

std::unique_ptr<ApiApp> NewApiApp(std::shared_ptr<const deviceauth::CertPins> pins) {
  return std::make_unique<ApiApp>(NewAPIClient(std::move(pins)));
}

Result<APIResponse> ApiApp::MakeGetRequest(const std::string& url, const Headers& headers) {
  return Deliver(client_->Get(url, headers));
}
Result<APIResponse> ApiApp::MakePostRequest(const std::string& url, const Json& body,
                                            const Headers& headers) {
  return Deliver(client_->Post(url, body, headers));
}
Result<APIResponse> ApiApp::MakePutRequest(const std::string& url, const Json& body,
                                           const Headers& headers) {
  return Deliver(client_->Put(url, body, headers));
}
Result<APIResponse> ApiApp::MakePatchRequest(const std::string& url, const Json& body,
                                             const Headers& headers) {
  return Deliver(client_->Patch(url, body, headers));
}
Result<APIResponse> ApiApp::MakeDeleteRequest(const std::string& url, const Headers& headers) {
  return Deliver(client_->Delete(url, headers));
}
Result<APIResponse> ApiApp::MakePostFormDataRequest(const std::string& url, const Form& form,
                                                    const Headers& headers) {
  return Deliver(client_->PostFormData(url, form, headers));
}

ImageFetchResult ApiApp::FetchRemoteImage(const std::string& url, const std::string& token) {
  ImageFetchResult result;
  auto binary = client_->GetBinary(url, token);
  if (!binary) {
    result.error = binary.error().message;
    return result;
  }
  std::string text = "[";
  text.reserve(binary->bytes.size() * 4 + 2);
  for (std::size_t i = 0; i < binary->bytes.size(); ++i) {
    if (i > 0) text += ',';
    text += std::to_string(static_cast<unsigned char>(binary->bytes[i]));
  }
  text += ']';
  result.success = true;
  result.data = std::move(text);
  result.mime_type = std::move(binary->content_type);
  return result;
}

Status RegisterMethods(bridge::Dispatcher& dispatcher, ApiApp& app) {
  NV_RETURN_IF_ERROR(dispatcher.Bind("MakeGetRequest", &app, &ApiApp::MakeGetRequest));
  NV_RETURN_IF_ERROR(dispatcher.Bind("MakePostRequest", &app, &ApiApp::MakePostRequest));
  NV_RETURN_IF_ERROR(dispatcher.Bind("MakePutRequest", &app, &ApiApp::MakePutRequest));
  NV_RETURN_IF_ERROR(dispatcher.Bind("MakePatchRequest", &app, &ApiApp::MakePatchRequest));
  NV_RETURN_IF_ERROR(dispatcher.Bind("MakeDeleteRequest", &app, &ApiApp::MakeDeleteRequest));
  NV_RETURN_IF_ERROR(
      dispatcher.Bind("MakePostFormDataRequest", &app, &ApiApp::MakePostFormDataRequest));
  NV_RETURN_IF_ERROR(dispatcher.Bind("FetchRemoteImage", &app, &ApiApp::FetchRemoteImage));
  return Ok();
}

}  // namespace norvessa::api
