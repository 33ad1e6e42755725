#pragma once

// Pairing's network side: the relay's one JSON request path in its pairing mode (the
// destination check, then any certificate accepted and the one shown handed back, since
// the reply's proof decides), and the station's certificate record that every later
// connection is held to.

#include <memory>

#include "modules/api/client.h"
#include "modules/deviceauth/cert_pins.h"
#include "modules/deviceauth/manager.h"

namespace norvessa::deviceauth {

class HttpPairingTransport : public PairingTransport {
 public:
  // `client` is the relay's client of this process, made over the same `pins`.
  HttpPairingTransport(std::shared_ptr<api::APIClient> client, std::shared_ptr<CertPins> pins);

  // A refused destination fails with "destination is not an allowed origin: <url>"
  // before anything is sent.
  Result<PairingAnswer> PostJSON(const std::string& url, const Json& body) override;
  Status RecordCertificate(const std::string& address, std::string_view der) override;

 private:
  std::shared_ptr<api::APIClient> client_;
  std::shared_ptr<CertPins> pins_;
};

}  // namespace norvessa::deviceauth
