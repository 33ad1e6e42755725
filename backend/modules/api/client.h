#pragma once

// The relay's client: sends the interface's requests to the clinic server and unpacks
// the server's envelope. Every request is refused unless its destination is allowed
// (trusted_origins.h); the URL is parsed once, and that parsed URL is both what is
// checked and what is sent. TLS: the certificate recorded for the address at pairing,
// exactly; an address with no record is refused before anything is sent. The pairing
// request alone accepts any certificate and gets back the one it was shown:
//
//   api::Reply r = client.DoRequest("POST", "https://" + address + "/api/v1/handshake",
//                                   payload, {}, api::APIClient::TlsCheck::kPairing);
//   if (r.error) ...                       // refused destination, no answer, unreadable
//   if (r.response.status >= 300) ...      // the server's refusal in r.response.error
//   verify the reply's proof against httpclient::CertificateDigest(r.peer_certificate_der),
//   then pins->Record(address, r.peer_certificate_der)

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/base/json_record.h"
#include "modules/deviceauth/cert_pins.h"
#include "modules/httpclient/client.h"

namespace norvessa::api {

// The relay's own envelope (not the server's).
struct APIResponse {
  int status = 0;
  std::string error;
  std::string message;
  Json data;  // null: absent
  // The drugs a drug check could not check, which it names beside its data.
  Json unrecognised;  // null: absent
  // The server's warning on a write that stands but did not complete every part of it.
  std::string warning;
  NV_JSON_FIELDS(APIResponse, NV_FIELD("status", status), NV_FIELD_OMITEMPTY("error", error),
                 NV_FIELD_OMITEMPTY("message", message), NV_FIELD_OMITEMPTY("data", data),
                 NV_FIELD_OMITEMPTY("unrecognised", unrecognised),
                 NV_FIELD_OMITEMPTY("warning", warning))
};

using Headers = std::map<std::string, std::string>;
using Form = std::map<std::string, Json>;

// What a request function hands back: the envelope, and the error that fails the call
// when there is one (the envelope then describes the failure but is not delivered).
struct Reply {
  APIResponse response;
  std::optional<Error> error;
  // The certificate (DER) the server showed, for the pairing request only.
  std::string peer_certificate_der;
};

struct Binary {
  std::string bytes;
  std::string content_type;
};

inline constexpr std::string_view kNotAllowedText = "destination is not an allowed origin";
inline constexpr std::chrono::seconds kRequestTimeout{30};
inline constexpr std::chrono::seconds kConnectTimeout{3};
// Answers larger than this are refused as unreadable; the server accepts bodies of up to
// 16 MiB, and lists of records or images stay well under this.
inline constexpr std::size_t kMaxResponseBytes = 64u << 20;

// "Content-Type", "X-User-Token": the first letter and each letter after a hyphen in
// upper case, the rest in lower case; a name with a character outside the token set is
// left as it is.
std::string CanonicalHeaderName(std::string_view name);

class APIClient {
 public:
  enum class TlsCheck {
    kRecorded,  // the certificate recorded at pairing, exactly
    kPairing,   // any certificate; the one shown comes back in the reply
  };

  explicit APIClient(std::shared_ptr<const deviceauth::CertPins> pins);

  Reply Get(std::string_view url, const Headers& headers);
  Reply Post(std::string_view url, const Json& body, const Headers& headers);
  Reply Put(std::string_view url, const Json& body, const Headers& headers);
  Reply Patch(std::string_view url, const Json& body, const Headers& headers);
  Reply Delete(std::string_view url, const Headers& headers);
  Reply PostFormData(std::string_view url, const Form& form, const Headers& headers);
  // GET with "Authorization: Bearer <token>" (none when the token is empty) and no other
  // header; any status but 200 is an error.
  Result<Binary> GetBinary(std::string_view url, std::string_view token);

  // The one path of every JSON request. `body` null sends none.
  Reply DoRequest(std::string_view method, std::string_view url, const Json& body,
                  const Headers& headers, TlsCheck check = TlsCheck::kRecorded);

 private:
  // The trust mode for the parsed destination, or the TLS failure when it has no record.
  Result<httpclient::Trust> TrustFor(const httpclient::Url& url, TlsCheck check) const;

  std::shared_ptr<const deviceauth::CertPins> pins_;
  httpclient::Client http_;
};

std::unique_ptr<APIClient> NewAPIClient(std::shared_ptr<const deviceauth::CertPins> pins);

// The envelope of an answer: the server's members when the body is JSON of the right
// shape, else the whole body as `message`; `status` is always the HTTP status.
APIResponse UnpackEnvelope(long status, const std::string& body, bool* was_json = nullptr);

}  // namespace norvessa::api
