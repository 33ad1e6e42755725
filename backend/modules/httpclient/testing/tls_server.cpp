#include "modules/httpclient/testing/tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace norvessa::httpclient::testing {
namespace {

EVP_PKEY* NewKey() { return EVP_EC_gen("P-256"); }

std::string PemOfCert(X509* x) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, x);
  char* p = nullptr;
  long n = BIO_get_mem_data(b, &p);
  std::string out(p, static_cast<std::size_t>(n));
  BIO_free(b);
  return out;
}

std::string PemOfKey(EVP_PKEY* k) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr);
  char* p = nullptr;
  long n = BIO_get_mem_data(b, &p);
  std::string out(p, static_cast<std::size_t>(n));
  BIO_free(b);
  return out;
}

std::string DerOf(X509* x) {
  unsigned char* der = nullptr;
  int n = i2d_X509(x, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  return out;
}

void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* NewCert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuer_key,
              bool is_ca) {
  static std::atomic<long> serial{1};
  X509* x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 30);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
  X509* ext_issuer = issuer ? issuer : x;
  if (is_ca) {
    AddExt(x, ext_issuer, NID_basic_constraints, "critical,CA:TRUE");
    AddExt(x, ext_issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExt(x, ext_issuer, NID_basic_constraints, "CA:FALSE");
    AddExt(x, ext_issuer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    AddExt(x, ext_issuer, NID_ext_key_usage, "serverAuth");
  }
  X509_sign(x, issuer_key ? issuer_key : key, EVP_sha256());
  return x;
}

CertKey Pack(X509* x, EVP_PKEY* k) { return CertKey{PemOfCert(x), PemOfKey(k), DerOf(x)}; }

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

CertKey MakeSelfSigned(const std::string& common_name) {
  EVP_PKEY* k = NewKey();
  X509* x = NewCert(k, common_name, nullptr, nullptr, false);
  CertKey out = Pack(x, k);
  X509_free(x);
  EVP_PKEY_free(k);
  return out;
}

CaAndLeaf MakeCaAndLeaf() {
  EVP_PKEY* ck = NewKey();
  X509* ca = NewCert(ck, "Test CA", nullptr, nullptr, true);
  EVP_PKEY* lk = NewKey();
  X509* leaf = NewCert(lk, "localhost", ca, ck, false);
  CaAndLeaf out{Pack(ca, ck), Pack(leaf, lk)};
  X509_free(leaf);
  X509_free(ca);
  EVP_PKEY_free(lk);
  EVP_PKEY_free(ck);
  return out;
}

std::string Received::Header(const std::string& lower_name) const {
  for (const auto& [k, v] : headers) {
    if (k == lower_name) return v;
  }
  return {};
}

TlsServer::TlsServer(const CertKey& cert, Responder responder) : responder_(std::move(responder)) {
  std::signal(SIGPIPE, SIG_IGN);  // a client that gave up must not end the test
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  BIO* cb = BIO_new_mem_buf(cert.cert_pem.data(), static_cast<int>(cert.cert_pem.size()));
  X509* x = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
  BIO_free(cb);
  BIO* kb = BIO_new_mem_buf(cert.key_pem.data(), static_cast<int>(cert.key_pem.size()));
  EVP_PKEY* k = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
  BIO_free(kb);
  if (SSL_CTX_use_certificate(ctx, x) != 1 || SSL_CTX_use_PrivateKey(ctx, k) != 1) {
    throw std::runtime_error("test server: bad certificate");
  }
  X509_free(x);
  EVP_PKEY_free(k);
  ctx_ = ctx;

  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0) {
    throw std::runtime_error("test server: cannot listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

TlsServer::~TlsServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(listen_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string TlsServer::Url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<Received> TlsServer::requests() {
  std::lock_guard lock(mu_);
  return requests_;
}

void TlsServer::Serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    connections_++;
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string data;
      char buf[16384];
      std::size_t head_end = std::string::npos;
      std::size_t need = 0;
      bool complete = false;
      while (!complete) {
        int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        data.append(buf, static_cast<std::size_t>(n));
        if (head_end == std::string::npos) {
          head_end = data.find("\r\n\r\n");
          if (head_end == std::string::npos) continue;
          std::string head = Lower(data.substr(0, head_end));
          auto cl = head.find("\r\ncontent-length:");
          if (cl != std::string::npos) need = std::strtoul(head.c_str() + cl + 17, nullptr, 10);
        }
        complete = data.size() >= head_end + 4 + need;
      }
      if (complete) {
        Received r;
        std::string head = data.substr(0, head_end);
        std::size_t line_end = head.find("\r\n");
        std::string request_line = head.substr(0, line_end);
        auto sp1 = request_line.find(' ');
        auto sp2 = request_line.rfind(' ');
        r.method = request_line.substr(0, sp1);
        r.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
        std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
        while (pos < head.size()) {
          std::size_t e = head.find("\r\n", pos);
          if (e == std::string::npos) e = head.size();
          std::string line = head.substr(pos, e - pos);
          auto colon = line.find(':');
          if (colon != std::string::npos) {
            std::string v = line.substr(colon + 1);
            while (!v.empty() && v.front() == ' ') v.erase(0, 1);
            r.headers.emplace_back(Lower(line.substr(0, colon)), v);
          }
          pos = e + 2;
        }
        r.body = data.substr(head_end + 4, need);
        Answer a = responder_ ? responder_(r)
                              : Answer{200,
                                       {"Content-Type: application/json"},
                                       R"({"success":true,"message":"ok"})"};
        {
          std::lock_guard lock(mu_);
          requests_.push_back(std::move(r));
        }
        std::string out = "HTTP/1.1 " + std::to_string(a.status) + " X\r\n";
        for (const auto& h : a.headers) out += h + "\r\n";
        if (a.announce_length) {
          out += "Content-Length: " +
                 std::to_string(a.content_length >= 0 ? static_cast<std::size_t>(a.content_length)
                                                      : a.body.size()) +
                 "\r\n";
        }
        out += "Connection: close\r\n\r\n";
        out += a.body;
        SSL_write(ssl, out.data(), static_cast<int>(out.size()));
      }
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(fd);
    ERR_clear_error();
  }
}

}  // namespace norvessa::httpclient::testing
