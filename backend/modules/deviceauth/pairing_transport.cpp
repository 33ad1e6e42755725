#include "modules/deviceauth/pairing_transport.h"

namespace norvessa::deviceauth {

HttpPairingTransport::HttpPairingTransport(std::shared_ptr<api::APIClient> client,
                                           std::shared_ptr<CertPins> pins)
    : client_(std::move(client)), pins_(std::move(pins)) {}

Result<PairingAnswer> HttpPairingTransport::PostJSON(const std::string& url, const Json& body) {
  api::Reply reply = client_->DoRequest("POST", url, body, {{"Content-Type", "application/json"}},
                                        api::APIClient::TlsCheck::kPairing);
  if (reply.error) return Fail(*reply.error);
  PairingAnswer answer;
  answer.Status = reply.response.status;
  answer.Error = std::move(reply.response.error);
  if (!reply.response.data.is_null()) answer.Data = std::move(reply.response.data);
  answer.CertificateDER = std::move(reply.peer_certificate_der);
  return answer;
}

Status HttpPairingTransport::RecordCertificate(const std::string& address, std::string_view der) {
  return pins_->Record(address, der);
}

}  // namespace norvessa::deviceauth
