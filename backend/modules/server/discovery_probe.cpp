// The scan's HTTPS GET. A station that has not paired knows no certificate to expect, so
// the probe accepts any; it sends nothing but the request line and learns only whether a
// server answers. Trust in a server is established by pairing, not here.

#include <curl/curl.h>

#include <mutex>

#include "modules/server/discovery.h"

namespace norvessa::server {
namespace {

// The health answer is a few hundred bytes; a host that sends more is no server of ours.
constexpr size_t kMaxBody = 64 * 1024;

size_t Collect(char* data, size_t size, size_t n, void* out) {
  auto* body = static_cast<std::string*>(out);
  if (body->size() + size * n > kMaxBody) return 0;  // ends the transfer
  body->append(data, size * n);
  return size * n;
}

}  // namespace

Result<ProbeAnswer> HttpsGetAnyCertificate(const std::string& url,
                                           std::chrono::milliseconds limit) {
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return Failf("failed to make an HTTP client");
  ProbeAnswer answer;
  char error[CURL_ERROR_SIZE] = {};
  const long ms = static_cast<long>(limit.count());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, ms);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, ms);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  const CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) {
    return Fail(MakeError(fmt::format("GET {}: {}", url, error[0] ? error : curl_easy_strerror(rc)),
                          ErrorKind::kOther, static_cast<int>(rc)));
  }
  return answer;
}

}  // namespace norvessa::server
