#pragma once

// The cloud service as one object: its data folder (keys, certificate, store), the checks
// every request passes and the HTTPS listener it serves through. `norvessa-cloud serve`
// opens one; the route issues mount their routes into its groups.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud/guard.h"
#include "cloud/keys.h"
#include "cloud/store.h"
#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/http/http.h"

namespace boost::asio {
class io_context;
}
namespace norvessa::httpserver {
class HttpServer;
struct BodyPolicy;
}
namespace norvessa::cloud {
class SupportLive;
}

namespace norvessa::cloud {

struct ServeOptions {
  std::filesystem::path data_dir;
  std::string host = "0.0.0.0";
  int port = 8443;
  std::string store_url;  // empty: the embedded store in the data folder
  // Both or neither; neither: a self-signed pair in the data folder.
  std::filesystem::path cert_file;
  std::filesystem::path key_file;
  std::string min_app_version;         // empty: any readable version passes the gate
  std::shared_ptr<const Clock> clock;  // null: the system clock
  // The hashes of support's staff tokens (mode 0600); empty: the staff side is closed.
  std::filesystem::path staff_token_file;
  // How often each support live channel is pinged; 0: never.
  std::chrono::milliseconds live_ping_interval{std::chrono::seconds(25)};
};

// Parses "HOST:PORT" ("[::1]:8443" for IPv6).
Result<std::pair<std::string, int>> ParseListenAddress(std::string_view text);

inline constexpr std::string_view kServiceKeyFile = "service.key";

// The data folder (0700) and, on a first start, the service's key pair.
Result<ServiceKey> PrepareDataDir(const std::filesystem::path& data_dir);

class Service {
 public:
  // Makes what a first start needs; reuses what an earlier start made.
  static Result<std::unique_ptr<Service>> Open(ServeOptions options);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Binds and starts serving; the port taken (the one asked, or the system's choice for 0).
  Result<int> Start();
  // Stops accepting, lets open requests finish for a moment, closes the rest.
  void Stop();

  const ServiceKey& key() const { return key_; }
  // Lower-case hex SHA-256 of the certificate's DER, what an operator pins or compares.
  const std::string& certificate_sha256() const { return cert_sha256_; }
  Store& store() { return *store_; }
  http::Router& router() { return *router_; }

 private:
  explicit Service(ServeOptions options);
  void InstallChecks();
  // What a request's header alone decides: malformed (400), locked out (429), too old for
  // its group (426), or the body limit of its group.
  httpserver::BodyPolicy Screen(const http::HttpRequest& head);

  ServeOptions options_;
  ServiceKey key_;
  std::string cert_sha256_;
  std::filesystem::path cert_file_, key_file_;
  std::optional<std::vector<std::uint32_t>> min_version_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<FailureLimiter> limiter_;
  std::unique_ptr<Checker> checker_;
  std::shared_ptr<http::Router> router_;
  std::shared_ptr<SupportLive> live_;

  std::unique_ptr<boost::asio::io_context> listeners_, workers_;
  std::vector<std::unique_ptr<boost::asio::io_context>> connections_;
  std::shared_ptr<httpserver::HttpServer> http_;
  std::vector<std::jthread> threads_;
  std::jthread serving_;  // returns once the listener's last accept has ended
};

}  // namespace norvessa::cloud
