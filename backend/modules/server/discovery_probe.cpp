// The scan's HTTPS GET. A station that has not paired knows no certificate to expect, so
// the probe accepts any; it sends nothing but the request line and learns only whether a
// server answers. Trust in a server is established by pairing, not here.

#include <fmt/format.h>

#include "modules/httpclient/client.h"
#include "modules/server/discovery.h"

namespace norvessa::server {
namespace {

// The health answer is a few hundred bytes; a host that sends more is no server of ours.
constexpr std::size_t kMaxBody = 64 * 1024;

}  // namespace

Result<ProbeAnswer> HttpsGetAnyCertificate(const std::string& url,
                                           std::chrono::milliseconds limit) {
  static httpclient::Client client;
  auto parsed = httpclient::Url::Parse(url);
  if (!parsed) return Fail(Wrap(fmt::format("GET {}", url), parsed.error()));
  httpclient::Request request;
  request.url = std::move(*parsed);
  request.timeout = limit;
  request.connect_timeout = limit;
  request.max_response_bytes = kMaxBody;
  request.trust = httpclient::Trust::AnyCertificate();
  auto answer = client.Send(request);
  if (!answer) return Fail(Wrap(fmt::format("GET {}", url), answer.error()));
  return ProbeAnswer{answer->status, std::move(answer->body)};
}

}  // namespace norvessa::server
