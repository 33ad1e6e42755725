#pragma once

// The HTTP-level harness every domain's integration tests use: the real clinic server on
// loopback inside this test process's own network namespace, a temporary data folder and
// database, a disabled announcer, station tokens, employees of each role with their
// tokens, and an HTTPS client that trusts exactly the server's certificate.

#include <curl/curl.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/base/json_record.h"
#include "core/database/testing/fixture.h"
#include "modules/deviceauth/jwt_manager.h"
#include "modules/deviceauth/manager.h"
#include "modules/imagestore/imagestore.h"
#include "modules/server/server.h"

namespace norvessa::testing {

inline constexpr int kServerPort = 14678;

// Empty when this process runs in a private network namespace with `lo` up; else why not.
// The namespace is entered before main, while the process has one thread.
const std::string& PrivateNetworkProblem();

struct Response {
  long status = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string Header(const std::string& lower_name) const;
  Json json() const;
};

struct Staff {
  std::string uuid;
  std::string token;
};

class ServerHarness {
 public:
  struct Options {
    std::string host = "127.0.0.1";
    int port = kServerPort;
    server::RouteRegistrar register_routes;
    bool start = true;
    server::WebSocketOptions websocket;
    // The server station's device identity; absent: one in the harness's data folder with
    // no account credentials.
    std::shared_ptr<deviceauth::Manager> device;
    std::shared_ptr<const Clock> clock;  // the pairing route's; absent: the system clock
    // The protector of the image store the harness makes over its data folder (as the App
    // makes one for the server); absent: the server makes its own for the current user.
    protect::DataProtector* image_protector = nullptr;
    httpserver::Limits limits;
    std::shared_ptr<httpserver::Counters> counters;
    // The database the server runs on; absent: a fresh one on plain storage.
    std::function<Result<std::unique_ptr<database::testing::TestDatabase>>()> database;
  };
  static Result<std::unique_ptr<ServerHarness>> Create(Options options);
  static Result<std::unique_ptr<ServerHarness>> Create() { return Create(Options{}); }
  ~ServerHarness();

  database::testing::TestDatabase& db() { return *db_; }
  server::ServerAppManager& manager() { return *manager_; }
  deviceauth::JWTManager& tokens() { return *tokens_; }
  deviceauth::Manager& device() { return *device_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  // Null unless Options::image_protector was given.
  const std::shared_ptr<imagestore::ImageStore>& image_store() const { return image_store_; }

  // Starts through the manager and waits until the status is "running".
  Result<server::ServerInfo> Start(const std::string& host, int port = kServerPort);

  std::string StationToken(const std::string& account_id = "acc-1",
                           const std::string& installation_id = "inst-1");
  // An employee row of `role` and a fresh employee token for it.
  Staff Employee(const std::string& role, const std::string& username = "");

  // HTTPS to 127.0.0.1. Headers are given whole ("Authorization: Bearer ...").
  Response Call(const std::string& method, const std::string& path,
                const std::vector<std::string>& headers = {}, const std::string& body = "");
  // Both headers in their usual form; an empty token leaves its header out.
  Response As(const std::string& method, const std::string& path, const std::string& station,
              const std::string& employee, const std::string& body = "");

 private:
  ServerHarness() = default;
  std::unique_ptr<database::testing::TestDatabase> db_;
  std::shared_ptr<deviceauth::Manager> device_;
  std::shared_ptr<deviceauth::JWTManager> tokens_;
  std::unique_ptr<server::ServerAppManager> manager_;
  std::filesystem::path data_dir_;
  std::shared_ptr<imagestore::ImageStore> image_store_;
  int port_ = kServerPort;
  CURL* curl_ = nullptr;
  int employee_count_ = 0;
};

// Polls `ready` up to `limit`.
bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit);

// Listening TCP sockets of this namespace on `port` (from /proc/self/net/tcp).
int CountListeners(int port);

}  // namespace norvessa::testing
