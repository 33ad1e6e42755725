#pragma once

// The program's one outbound HTTP layer, over libcurl. Every client here ignores proxy
// settings (environment included), speaks only HTTPS, follows no redirect unless asked
// (and then only to HTTPS) and caps the answer it reads, unless the answer streams to a
// sink. Its TLS check is one of four trust modes:
//   - Pinned: the peer's certificate (DER) must hash to exactly the recorded SHA-256;
//     host names are not checked, since stations reach the clinic server by address.
//   - AnyCertificate: accepts whatever is shown and hands back its DER, for pairing
//     (which proves the peer another way) and discovery probes.
//   - System: ordinary verification against the system's trust store, host name included.
//   - CustomCa: ordinary verification against one injected CA certificate (PEM) only.
//   - SystemPlusCa: ordinary verification against the system's trust store and, beside it,
//     the CA certificates of one injected PEM (a private CA for a service of the clinic's own).
// Nothing here logs: headers, tokens and bodies pass through untouched.
//
//   httpclient::Client client;
//   httpclient::Request req;
//   req.method = "POST";
//   req.url = *httpclient::Url::Parse("https://127.0.0.1:14678/api/v1/handshake");
//   req.body = payload.dump();
//   req.headers = {{"Content-Type", "application/json"}};
//   req.trust = httpclient::Trust::AnyCertificate();
//   auto response = client.Send(req);  // response->peer_certificate_der: what was shown

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "modules/httpclient/url.h"

namespace norvessa::httpclient {

struct Trust {
  enum class Mode { kSystem, kCustomCa, kPinned, kAnyCertificate, kSystemPlusCa };
  Mode mode = Mode::kSystem;
  std::string ca_pem;         // kCustomCa, kSystemPlusCa
  std::string pinned_sha256;  // kPinned: lower-case hex SHA-256 of the certificate's DER

  static Trust System() { return Trust{}; }
  static Trust CustomCa(std::string pem) { return Trust{Mode::kCustomCa, std::move(pem), {}}; }
  static Trust SystemPlusCa(std::string pem) {
    return Trust{Mode::kSystemPlusCa, std::move(pem), {}};
  }
  static Trust Pinned(std::string sha256_hex) {
    return Trust{Mode::kPinned, {}, std::move(sha256_hex)};
  }
  static Trust AnyCertificate() { return Trust{Mode::kAnyCertificate, {}, {}}; }
};

// One part of a multipart form: a plain field, or a file when `filename` is set.
struct FormPart {
  std::string name;
  std::string data;
  std::optional<std::string> filename;
  std::string content_type;  // file parts; empty leaves it to libcurl
};

inline constexpr std::size_t kDefaultMaxResponseBytes = 16u << 20;

struct Response;

// Receives a streamed answer's body piece by piece (each at most 32 KiB), with the final
// answer's status and headers in `head`. An error stops the transfer and becomes the
// exchange's error, as it is.
using BodySink = std::function<Status(std::string_view piece, const Response& head)>;

struct Request {
  std::string method = "GET";
  Url url;
  // Sent as given, in order. The layer adds none of its own (libcurl's default
  // Content-Type for bodies and "Expect: 100-continue" are suppressed).
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;            // raw bytes, e.g. JSON
  std::optional<std::vector<FormPart>> form;  // a multipart body instead of `body`
  std::chrono::milliseconds timeout{30'000};  // the whole exchange
  std::chrono::milliseconds connect_timeout{3'000};
  std::size_t max_response_bytes = kDefaultMaxResponseBytes;
  Trust trust;
  // Streaming mode: the body goes to `sink` instead of `Response::body`, and
  // max_response_bytes does not apply (the sink keeps its own count).
  BodySink sink;
  // Redirects followed, HTTPS only; 0 follows none.
  int max_redirects = 0;
  // No byte received for this long ends the exchange as stalled; 0: no such limit. Whole
  // seconds. A streamed download sets `timeout` to 0 and relies on this instead.
  std::chrono::seconds stall_limit{0};
};

struct Response {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;
  // The leaf certificate the server showed (DER): always in the AnyCertificate mode, which
  // never reuses a connection; in the Pinned mode only when this exchange opened one.
  std::string peer_certificate_der;

  // The first value of a header, by its lower-case name; empty when absent.
  std::string Header(std::string_view lower_name) const;
};

// `error` is set when no complete answer arrived. `response.status` is then the answer's
// status when its head had arrived (the body could not be read whole), else 0.
struct Outcome {
  Response response;
  std::optional<Error> error;
  bool stalled = false;   // the stall limit ended it
  bool sink_stopped = false;  // `error` is the sink's own
};

// Lower-case hex SHA-256 of a certificate's DER: the form the pinned mode compares.
std::string CertificateDigest(std::string_view der);

// Safe for use from many threads at once. Connections are kept and reused between
// requests of the same trust setting; pairing and probes never reuse one, so the
// certificate they report is always the one just shown.
class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  Outcome Exchange(const Request& request);
  Result<Response> Send(const Request& request);

 private:
  struct Handle;
  std::unique_ptr<Handle> Take(const std::string& trust_key, bool& fresh);
  void Give(std::unique_ptr<Handle> handle);

  std::mutex mu_;
  std::vector<std::unique_ptr<Handle>> idle_;
};

}  // namespace norvessa::httpclient
