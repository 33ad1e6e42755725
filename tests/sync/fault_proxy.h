#pragma once

// An HTTPS proxy between a station and the real cloud service: it passes every request on
// as it came and hands back the service's answer, which a test's fault may change first.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "modules/httpclient/testing/tls_server.h"
#include "tests/sync/harness.h"

namespace norvessa::testing {

namespace ht = httpclient::testing;

// Hands each request to the service over its own connection; `fault` may change the
// answer of the n-th request (from 0) before the station sees it.
class FaultProxy {
 public:
  using Fault = std::function<void(int n, const ht::Received&, HttpAnswer&)>;
  FaultProxy(const CloudService& service, Fault fault)
      : service_(service), fault_(std::move(fault)) {}

  std::string Url() const { return "https://localhost:" + std::to_string(server_.port()); }
  const std::string& ca_pem() const { return pki_.ca.cert_pem; }
  std::vector<std::string> Targets() {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(r.target);
    return out;
  }

 private:
  ht::TlsServer::Answer Forward(const ht::Received& r) {
    std::string raw = r.method + " " + r.target + " HTTP/1.1\r\nHost: localhost\r\n";
    for (const auto& [name, value] : r.headers) {
      if (name == "host" || name == "connection" || name == "content-length") continue;
      raw += name + ": " + value + "\r\n";
    }
    if (!r.body.empty()) raw += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    raw += "Connection: close\r\n\r\n" + r.body;
    int n = 0;
    {
      std::lock_guard lock(mu_);
      n = count_++;
    }
    auto answer = service_.Send(raw);
    if (!answer) return {502, {"content-type: application/json"}, "{\"error\":\"bad gateway\"}"};
    if (fault_) fault_(n, r, *answer);
    ht::TlsServer::Answer out{answer->status, {}, answer->body};
    for (const auto& [name, value] : answer->headers) {
      if (name == "content-length" || name == "connection") continue;
      out.headers.push_back(name + ": " + value);
    }
    return out;
  }

  const CloudService& service_;
  Fault fault_;
  std::mutex mu_;
  int count_ = 0;
  ht::CaAndLeaf pki_ = ht::MakeCaAndLeaf();
  ht::TlsServer server_{pki_.leaf, [this](const ht::Received& r) { return Forward(r); }};
};

}  // namespace norvessa::testing
