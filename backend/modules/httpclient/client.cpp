#include "modules/httpclient/client.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "core/base/random.h"
#include "core/helpers/quote.h"

namespace norvessa::httpclient {
namespace {

void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) std::abort();
  });
}

// What the TLS and transfer callbacks of one exchange share with it.
struct ExchangeState {
  const Request* request = nullptr;
  Response* response = nullptr;
  CURL* curl = nullptr;
  bool pin_mismatch = false;
  bool too_large = false;
  std::optional<Error> sink_error;
};

int VerifyCertificate(X509_STORE_CTX* store, void* arg) {
  auto* state = static_cast<ExchangeState*>(arg);
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  if (leaf == nullptr) {
    X509_STORE_CTX_set_error(store, X509_V_ERR_UNSPECIFIED);
    return 0;
  }
  unsigned char* der = nullptr;
  int len = i2d_X509(leaf, &der);
  if (len <= 0) {
    X509_STORE_CTX_set_error(store, X509_V_ERR_UNSPECIFIED);
    return 0;
  }
  std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(len));
  OPENSSL_free(der);
  state->response->peer_certificate_der = bytes;
  if (state->request->trust.mode == Trust::Mode::kAnyCertificate) return 1;
  const std::string digest = CertificateDigest(bytes);
  const std::string& want = state->request->trust.pinned_sha256;
  if (want.size() == digest.size() &&
      CRYPTO_memcmp(want.data(), digest.data(), digest.size()) == 0) {
    return 1;
  }
  state->pin_mismatch = true;
  X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
  return 0;
}

CURLcode InstallVerifier(CURL*, void* ssl_ctx, void* arg) {
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(ctx, VerifyCertificate, arg);
  return CURLE_OK;
}

// Runs once curl has loaded the system's trust store into the context, so the injected
// certificates are added beside it rather than in its place.
CURLcode AddInjectedCas(CURL*, void* ssl_ctx, void* arg) {
  auto* state = static_cast<ExchangeState*>(arg);
  const std::string& pem = state->request->trust.ca_pem;
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr || store == nullptr) {
    BIO_free(bio);
    return CURLE_SSL_CACERT_BADFILE;
  }
  int added = 0;
  bool failed = false;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    // OpenSSL 3 also answers 1 for a certificate the system store already holds.
    if (X509_STORE_add_cert(store, cert) == 1) {
      ++added;
    } else {
      failed = true;
    }
    X509_free(cert);
  }
  BIO_free(bio);
  ERR_clear_error();  // the read that ends the loop leaves "no start line" queued
  return added > 0 && !failed ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t n, void* arg) {
  auto* state = static_cast<ExchangeState*>(arg);
  const std::size_t len = size * n;
  if (state->request->sink) {
    long status = 0;
    curl_easy_getinfo(state->curl, CURLINFO_RESPONSE_CODE, &status);
    state->response->status = status;
    Status taken = state->request->sink(std::string_view(data, len), *state->response);
    if (!taken) {
      state->sink_error = std::move(taken.error());
      return 0;  // aborts the transfer
    }
    return len;
  }
  std::string& body = state->response->body;
  if (body.size() + len > state->request->max_response_bytes) {
    state->too_large = true;
    return 0;  // aborts the transfer
  }
  body.append(data, len);
  return len;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t n, void* arg) {
  auto* state = static_cast<ExchangeState*>(arg);
  const std::size_t len = size * n;
  std::string_view line(data, len);
  auto& headers = state->response->headers;
  if (line.starts_with("HTTP/")) {
    headers.clear();  // an interim answer (100 Continue) came first
    return len;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  std::string name(line.substr(0, colon));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
    value.remove_suffix(1);
  }
  headers.emplace_back(std::move(name), std::string(value));
  return len;
}

std::string TrustKey(const Trust& t) {
  switch (t.mode) {
    case Trust::Mode::kSystem:
      return "system";
    case Trust::Mode::kCustomCa:
      return "ca:" + CertificateDigest(t.ca_pem);
    case Trust::Mode::kSystemPlusCa:
      return "system+ca:" + CertificateDigest(t.ca_pem);
    case Trust::Mode::kPinned:
      return "pin:" + t.pinned_sha256;
    case Trust::Mode::kAnyCertificate:
      return "any";
  }
  return "any";
}

bool HasHeader(const Request& r, std::string_view lower_name) {
  for (const auto& [k, v] : r.headers) {
    if (k.size() != lower_name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < k.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(k[i])) == lower_name[i];
    }
    if (same) return true;
  }
  return false;
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};

}  // namespace

std::string CertificateDigest(std::string_view der) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(der.data(), der.size(), md, &len, EVP_sha256(), nullptr);
  return HexEncode(std::string_view(reinterpret_cast<const char*>(md), len));
}

std::string Response::Header(std::string_view lower_name) const {
  for (const auto& [k, v] : headers) {
    if (k == lower_name) return v;
  }
  return {};
}

struct Client::Handle {
  CURL* curl = nullptr;
  std::string trust_key;
  ~Handle() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

Client::Client() { GlobalInitOnce(); }
Client::~Client() = default;

std::unique_ptr<Client::Handle> Client::Take(const std::string& trust_key, bool& fresh) {
  {
    std::lock_guard lock(mu_);
    // Only a handle whose kept connections were all verified under this same trust
    // setting is reused; another handle's connections must never serve this request.
    for (auto it = idle_.begin(); it != idle_.end(); ++it) {
      if (!trust_key.empty() && (*it)->trust_key == trust_key) {
        auto h = std::move(*it);
        idle_.erase(it);
        fresh = false;
        return h;
      }
    }
  }
  fresh = true;
  auto h = std::make_unique<Handle>();
  h->curl = curl_easy_init();
  return h;
}

void Client::Give(std::unique_ptr<Handle> handle) {
  constexpr std::size_t kMaxIdle = 8;
  if (handle->trust_key.empty()) return;  // closes its connections
  std::lock_guard lock(mu_);
  if (idle_.size() >= kMaxIdle) idle_.erase(idle_.begin());
  idle_.push_back(std::move(handle));
}

Result<Response> Client::Send(const Request& request) {
  Outcome out = Exchange(request);
  if (out.error) return Fail(std::move(*out.error));
  return std::move(out.response);
}

Outcome Client::Exchange(const Request& request) {
  Outcome out;
  if (request.url.empty()) {
    out.error = MakeError("request has no URL", ErrorKind::kInvalidInput);
    return out;
  }
  if (request.trust.mode == Trust::Mode::kPinned && request.trust.pinned_sha256.empty()) {
    out.error = MakeError("TLS check failed: no certificate to compare with");
    return out;
  }
  for (const auto& [name, value] : request.headers) {
    auto bad = [](std::string_view t) {
      return t.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
    };
    if (name.empty() || bad(name) || bad(value) || name.find(':') != std::string::npos ||
        name.find(' ') != std::string::npos) {
      out.error =
          MakeError("invalid header field " + helpers::Quote(name), ErrorKind::kInvalidInput);
      return out;
    }
  }
  const bool any_certificate = request.trust.mode == Trust::Mode::kAnyCertificate;
  const std::string trust_key = TrustKey(request.trust);
  bool fresh = true;
  auto handle = Take(trust_key, fresh);
  if (handle->curl == nullptr) {
    out.error = MakeError("failed to create HTTP client handle");
    return out;
  }
  CURL* c = handle->curl;
  curl_easy_reset(c);

  ExchangeState state;
  state.request = &request;
  state.response = &out.response;
  state.curl = c;
  const Url target = request.url.WithoutUserInfo();
  char error_text[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(c, CURLOPT_CURLU, target.handle());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.max_redirects > 0 ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(request.connect_timeout.count()));
  if (request.sink) {
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 32L * 1024L);
  } else {
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(request.max_response_bytes));
  }
  if (request.stall_limit.count() > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_limit.count()));
  } else {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 0L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 0L);
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &state);
  if (fresh) curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);

  switch (request.trust.mode) {
    case Trust::Mode::kSystem:
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
      break;
    case Trust::Mode::kCustomCa: {
      curl_blob blob{const_cast<char*>(request.trust.ca_pem.data()), request.trust.ca_pem.size(),
                     CURL_BLOB_COPY};
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
      curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
      curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
      curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
      break;
    }
    case Trust::Mode::kSystemPlusCa:
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
      // A cached store would be shared with this handle's later exchanges; each builds its own.
      curl_easy_setopt(c, CURLOPT_CA_CACHE_TIMEOUT, 0L);
      curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, AddInjectedCas);
      curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &state);
      break;
    case Trust::Mode::kPinned:
    case Trust::Mode::kAnyCertificate:
      // The verify step below replaces chain building; peer verification stays on so a
      // verifier that failed to install still refuses the self-signed server.
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
      curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
      curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
      // A resumed TLS session skips the certificate, and so would skip the check.
      curl_easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, 0L);
      curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, InstallVerifier);
      curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &state);
      break;
  }
  if (any_certificate) {
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  }

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  auto add_header = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next != nullptr) {
      (void)headers.release();
      headers.reset(next);
    }
  };
  for (const auto& [name, value] : request.headers) {
    // An empty value would make libcurl drop the header; "name;" sends it empty.
    add_header(value.empty() ? name + ";" : name + ": " + value);
  }
  add_header("Expect:");
  if (!HasHeader(request, "content-type") && !request.form) add_header("Content-Type:");

  std::unique_ptr<curl_mime, MimeDeleter> mime;
  const std::string& method = request.method;
  if (request.form) {
    mime.reset(curl_mime_init(c));
    for (const FormPart& p : *request.form) {
      curl_mimepart* part = curl_mime_addpart(mime.get());
      curl_mime_name(part, p.name.c_str());
      curl_mime_data(part, p.data.data(), p.data.size());
      if (p.filename) curl_mime_filename(part, p.filename->c_str());
      if (!p.content_type.empty()) curl_mime_type(part, p.content_type.c_str());
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
    if (method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (request.body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
    if (method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  out.response.status = status;
  // Nothing of this exchange may outlive it inside the handle.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_MIMEPOST, nullptr);
  curl_easy_setopt(c, CURLOPT_CURLU, nullptr);

  if (rc != CURLE_OK && state.sink_error) {
    out.error = std::move(state.sink_error);
    out.sink_stopped = true;
    return out;
  }
  if (rc != CURLE_OK) {
    std::string cause;
    out.stalled = rc == CURLE_OPERATION_TIMEDOUT && request.stall_limit.count() > 0;
    if (state.pin_mismatch) {
      cause = "TLS handshake failed: the server's certificate is not the one recorded at pairing";
    } else if (state.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
      cause = fmt::format("response body exceeds {} bytes", request.max_response_bytes);
    } else if (error_text[0] != '\0') {
      cause = error_text;
    } else {
      cause = curl_easy_strerror(rc);
    }
    out.error = MakeError(std::move(cause), ErrorKind::kOther, static_cast<int>(rc));
    out.response.body.clear();
    return out;  // the handle and whatever connection it holds are closed
  }
  handle->trust_key = any_certificate ? std::string() : trust_key;
  Give(std::move(handle));
  return out;
}

}  // namespace norvessa::httpclient
