#pragma once

// A small HTTPS server on 127.0.0.1 for the client's tests: one thread, one request per
// connection, a fixed answer, and a record of what arrived. Certificates are made here
// too: self-signed ones, or a CA with a leaf it signed.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/error.h"

namespace norvessa::httpclient::testing {

struct CertKey {
  std::string cert_pem;
  std::string key_pem;
  std::string cert_der;
};

// A self-signed certificate for "localhost" and 127.0.0.1.
CertKey MakeSelfSigned(const std::string& common_name = "localhost");
// A CA and a leaf for "localhost" and 127.0.0.1 that it signed.
struct CaAndLeaf {
  CertKey ca;
  CertKey leaf;
};
CaAndLeaf MakeCaAndLeaf();

struct Received {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;
  std::string Header(const std::string& lower_name) const;
};

class TlsServer {
 public:
  // The whole answer after the status line's number: e.g. {200, "content-type: x", body}.
  struct Answer {
    int status = 200;
    std::vector<std::string> headers;
    std::string body;
    long content_length = -1;  // announced length; -1: the body's own
    bool announce_length = true;  // false: no Content-Length, the close ends the body
  };
  using Responder = std::function<Answer(const Received&)>;

  explicit TlsServer(const CertKey& cert, Responder responder = nullptr);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  int port() const { return port_; }
  std::string Url(const std::string& path = "/") const;
  std::vector<Received> requests();
  int connections() const { return connections_.load(); }

 private:
  void Serve();
  void* ctx_ = nullptr;  // SSL_CTX
  int listen_fd_ = -1;
  int port_ = 0;
  Responder responder_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex mu_;
  std::vector<Received> requests_;
  std::thread thread_;
};

}  // namespace norvessa::httpclient::testing
