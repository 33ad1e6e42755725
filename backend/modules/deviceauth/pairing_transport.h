#pragma once

// Pairing's network side over the program's HTTPS layer: the one POST that accepts any
// certificate (the reply's proof decides, not the TLS check) and hands back the one shown,
// and the station's certificate record that every later connection is held to.

#include <functional>
#include <memory>

#include "modules/deviceauth/cert_pins.h"
#include "modules/deviceauth/manager.h"
#include "modules/httpclient/client.h"
#include "modules/httpclient/url.h"

namespace norvessa::deviceauth {

class HttpPairingTransport : public PairingTransport {
 public:
  // Whether a parsed URL may be reached: the relay's destination check.
  using OriginCheck = std::function<bool(const httpclient::Url&)>;

  HttpPairingTransport(std::shared_ptr<httpclient::Client> client, std::shared_ptr<CertPins> pins,
                       OriginCheck allowed);

  // "destination is not an allowed origin: <url>" before anything is sent.
  Result<PairingAnswer> PostJSON(const std::string& url, const std::string& body) override;
  Status RecordCertificate(const std::string& address, std::string_view der) override;

 private:
  std::shared_ptr<httpclient::Client> client_;
  std::shared_ptr<CertPins> pins_;
  OriginCheck allowed_;
};

}  // namespace norvessa::deviceauth
