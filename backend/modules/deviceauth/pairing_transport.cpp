#include "modules/deviceauth/pairing_transport.h"

#include <chrono>

namespace norvessa::deviceauth {

HttpPairingTransport::HttpPairingTransport(std::shared_ptr<httpclient::Client> client,
                                           std::shared_ptr<CertPins> pins, OriginCheck allowed)
    : client_(std::move(client)), pins_(std::move(pins)), allowed_(std::move(allowed)) {}

Result<PairingAnswer> HttpPairingTransport::PostJSON(const std::string& url,
                                                     const std::string& body) {
  // Parsed once: the URL checked is the URL sent.
  auto parsed = httpclient::Url::Parse(url);
  if (!parsed || !allowed_ || !allowed_(*parsed)) {
    return Failf("destination is not an allowed origin: {}", url);
  }
  httpclient::Request request;
  request.method = "POST";
  request.url = parsed->WithoutUserInfo();
  request.headers = {{"Content-Type", "application/json"}};
  request.body = body;
  request.timeout = std::chrono::seconds(30);
  request.connect_timeout = std::chrono::seconds(3);
  request.trust = httpclient::Trust::AnyCertificate();
  NV_ASSIGN_OR_RETURN(httpclient::Response response, client_->Send(request));

  PairingAnswer answer;
  answer.Status = response.status;
  answer.CertificateDER = std::move(response.peer_certificate_der);
  // Read as the relay reads an answer: an object whose `error` and `message` are texts
  // gives its `error` and `data`; any other body gives neither.
  Json j = Json::parse(response.body, nullptr, /*allow_exceptions=*/false);
  auto text_or_absent = [&](const char* key) {
    auto it = j.find(key);
    return it == j.end() || it->is_null() || it->is_string();
  };
  if (j.is_object() && text_or_absent("error") && text_or_absent("message")) {
    if (auto it = j.find("error"); it != j.end() && it->is_string()) answer.Error = *it;
    if (auto it = j.find("data"); it != j.end() && !it->is_null()) answer.Data = *it;
  }
  return answer;
}

Status HttpPairingTransport::RecordCertificate(const std::string& address, std::string_view der) {
  return pins_->Record(address, der);
}

}  // namespace norvessa::deviceauth
