// Station pairing on the server: the clock window, the replay memory, the account and the
// proof that the station knows the clinic's API key, then the sealed station token.

#include "modules/server/handshake_request.h"
#include "modules/server/server.h"

namespace norvessa::server {

bool Server::recordHandshakeNonce(const std::string& nonce) {
  std::lock_guard lock(handshake_mu_);
  TimePoint now = options_.clock->Now();
  std::erase_if(seen_handshakes_,
                [&](const auto& entry) { return now - entry.second > kHandshakeWindow; });
  return seen_handshakes_.emplace(nonce, now).second;
}

void Server::handleHandshake(http::Context& c) {
  HandshakeRequest request = ReadHandshakeRequest(c.request().body, options_.clock->Now());
  if (!request.error.empty()) {
    c.AbortWithError(request.status, request.error);
    return;
  }
  const deviceauth::HandshakePayload& payload = request.payload;

  if (!recordHandshakeNonce(payload.Nonce)) {
    c.AbortWithError(401, "Handshake already used");
    return;
  }

  auto own = device_->Credentials();
  if (!own || own->AccountID != payload.Account.AccountID) {
    c.AbortWithError(401, "Account ID mismatch");
    return;
  }

  // The account id is no secret (it travels in query strings, /whoami answers it): only
  // knowledge of the clinic's API key earns a station token.
  if (auto proof = device_->CheckPairingProof(payload); !proof) {
    c.AbortWithError(401, "Failed to complete handshake: " + proof.error().message);
    return;
  }

  std::string certificate;
  {
    std::shared_lock lock(mu_);
    certificate = cert_der_;
  }
  auto reply = device_->HandleIncomingHandshake(payload, certificate);
  if (!reply) {
    c.AbortWithError(401, "Failed to complete handshake: " + reply.error().message);
    return;
  }
  ServerResponse answer;
  answer.Success = true;
  answer.Data = jsonrec::ToJson(*reply);
  c.JSON(200, answer.ToJson());
}

}  // namespace norvessa::server
