#pragma once

// The cloud service as the sync tests meet it: the real norvessa-cloud program, started
// on loopback inside this test process's own network namespace with a temporary data
// folder, a certificate of a test CA and a clock the test moves; accounts made through its
// own commands; and stations that sign their requests with the station's own code.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/base/json_record.h"
#include "core/base/log.h"
#include "modules/deviceauth/manager.h"
#include "modules/sync/client.h"
#include "modules/sync/engine.h"
#include "core/protect/protect.h"

namespace norvessa::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Empty when this process runs in a private network namespace with `lo` up; else why not.
const std::string& CloudNetworkProblem();

struct HttpAnswer {
  int status = 0;
  HeaderList headers;  // names lower-cased
  std::string body;
  std::string Header(const std::string& lower_name) const;
  Json json() const;  // discarded (null) when the body is not JSON
};

struct CloudAccount {
  std::string id;
  std::string api_key;
};

class CloudService {
 public:
  struct Options {
    std::vector<std::string> serve_args;  // beyond --data, --listen, --cert and --key
    std::string store_url;                // given as --store to serve and to every command
    std::filesystem::path data_dir;       // empty: a temporary folder, removed at the end
    // The program makes its own self-signed pair in the data folder (no requests are then
    // possible through Send, which trusts the test CA only).
    bool self_signed = false;
  };
  static Result<std::unique_ptr<CloudService>> Start(Options options);
  static Result<std::unique_ptr<CloudService>> Start() { return Start(Options{}); }
  ~CloudService();
  CloudService(const CloudService&) = delete;
  CloudService& operator=(const CloudService&) = delete;

  int port() const { return port_; }
  const std::string& public_key() const { return public_key_; }  // as the program printed it
  const std::string& certificate_sha256() const { return cert_sha256_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  // The CA that signed the service's certificate: what a station trusts.
  const std::filesystem::path& ca_file() const { return ca_file_; }
  // What the program wrote to standard error (its log).
  std::string Log() const;

  // A norvessa-cloud command on the service's data folder (`--data` is added); its
  // standard output, or an error with its standard error.
  Result<std::string> Command(std::vector<std::string> args) const;
  Result<CloudAccount> CreateAccount(const std::string& name = "Clinic") const;

  // The service's clock: it stands still (at the time of the first start) until the test
  // moves it; the running program reads it on every request.
  TimePoint Now() const { return now_; }
  Status MoveClock(std::chrono::seconds by);

  // SIGTERM and wait; or SIGKILL, as a crash would end it.
  Status Stop();
  Status Kill();
  // Starts the program again on the same folder with the same arguments, on the same port.
  Status Restart();

  // HTTPS to the service with exactly these bytes; the answer as read (the connection is
  // read until the answer is whole, so a body the service refused need never be sent).
  // `from` is the loopback address the connection comes from (127.0.0.1 when empty), so
  // tests of per-address counts keep apart.
  Result<HttpAnswer> Send(const std::string& raw, const std::string& from = "") const;
  Result<HttpAnswer> Request(const std::string& method, const std::string& target,
                             const HeaderList& headers, const std::string& body = "",
                             const std::string& from = "") const;

 private:
  CloudService() = default;
  Status Launch();

  Options options_;
  std::filesystem::path root_;  // the harness's own temporary folder
  std::filesystem::path data_dir_, ca_file_, cert_file_, key_file_, clock_file_, log_file_;
  TimePoint now_;
  int pid_ = -1;
  int port_ = 0;
  std::string public_key_, cert_sha256_;
};

inline constexpr std::string_view kStationAppVersion = "1.0.17";

// One station of an account: its own device identity in its own folder and its own device
// clock (at the service's time until the test moves it).
class CloudStation {
 public:
  CloudStation(const CloudService& service, CloudAccount account, std::string installation_id);
  ~CloudStation();

  FakeClock& clock() { return *clock_; }
  const std::shared_ptr<FakeClock>& clock_ptr() const { return clock_; }
  const CloudAccount& account() const { return account_; }
  const std::string& installation_id() const { return installation_id_; }
  // The same device under another installation id (a reinstalled or copied station).
  void set_installation_id(std::string id) { installation_id_ = std::move(id); }
  std::string public_key() const;
  // The station's device identity, for a cloud client of its own.
  const std::shared_ptr<deviceauth::Manager>& device() const { return device_; }

  // The headers of a request signed as stations sign it (SignServerRequest), with the
  // device key header and the app version header.
  HeaderList SignedHeaders(const std::string& method, const std::string& path,
                           const std::string& body = "") const;
  // `path` with the account id as its query.
  std::string Target(const std::string& path) const;
  Result<HttpAnswer> Call(const std::string& method, const std::string& path,
                          const std::string& body = "", const std::string& from = "") const;

 private:
  const CloudService& service_;
  CloudAccount account_;
  std::string installation_id_;
  std::filesystem::path dir_;
  protect::FakeProtector protector_;
  std::shared_ptr<FakeClock> clock_;
  std::shared_ptr<deviceauth::Manager> device_;
};

// Sets or replaces a header (names compared without case); an empty value removes it.
void SetHeader(HeaderList& headers, const std::string& name, const std::string& value);
std::string HeaderValue(const HeaderList& headers, const std::string& name);

}  // namespace norvessa::testing

// ---- stations that run the sync engine ----

namespace norvessa::database::testing {
class TestDatabase;
}
namespace norvessa::sync {
class Engine;
class ManualWakeTimer;
class KindRegistry;
struct KindEntry;
}  // namespace norvessa::sync
namespace norvessa::database {
class Pool;
}
namespace norvessa::imagestore {
class ImageStore;
}

namespace norvessa::testing {

// The table the test kind travels over: its rows go to the service as records of one of
// the real kinds (any kind whose records the service checks only on id, time and size).
inline constexpr std::string_view kTestNotesTable = "engine_test_notes";

// The test kind: `engine_test_notes` rows (id, uuid, body, updated_at) as {"id": uuid,
// "body", "updatedAt"} under the batch key `push_key`, with its cursors under the table's
// name. Its push settles through push confirmation; its pull writes a row when it is newer.
sync::KindEntry TestNotesKind(std::string_view push_key = "notifications");

// The engine's log lines while it lives.
class SyncLogLines {
 public:
  SyncLogLines() {
    prev_ = log::SetSink([this](std::string_view line) {
      if (line.find("sync: ") == std::string_view::npos) return;
      std::lock_guard lock(mu_);
      lines_.emplace_back(line.substr(line.find("sync: ")));
    });
  }
  ~SyncLogLines() { log::SetSink(prev_); }
  std::vector<std::string> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(lines_, {});
  }

 private:
  log::Sink prev_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// One clinic station of an account: a file database built from the real schema with the
// test table, the account's credentials, a primary station record, and an engine on a
// manual wake timer whose device clock is the station's (at the service's time).
class EngineStation {
 public:
  struct Options {
    std::string installation_id = "inst-front";
    std::string app_version{kStationAppVersion};
    bool credentials = true;
    bool primary_station = true;
    std::string server_url = {};  // empty: the service's own address
    std::string ca_pem = {};      // the CA the station trusts; empty: the service's
    // Empty: the test kind alone.
    std::function<void(sync::KindRegistry&)> kinds = {};
    // A database the station runs on instead of its own (a clinic server's), which must
    // outlive the station.
    database::testing::TestDatabase* database = nullptr;
    // The image store its engine reads blobs from and fetches into: this one, else with
    // `with_images` one of its own in its data folder, else none (no blob travels).
    std::shared_ptr<imagestore::ImageStore> image_store = {};
    bool with_images = false;
  };
  static Result<std::unique_ptr<EngineStation>> Start(const CloudService& service,
                                                      CloudAccount account, Options options);
  static Result<std::unique_ptr<EngineStation>> Start(const CloudService& service,
                                                      CloudAccount account) {
    return Start(service, std::move(account), Options{});
  }
  ~EngineStation();

  database::Pool& pool();
  database::testing::TestDatabase& db() { return *db_; }
  // The station's image store (one was given or asked for).
  imagestore::ImageStore& images() { return *images_; }
  sync::Engine& engine() { return *engine_; }
  sync::ManualWakeTimer& timer() { return *timer_; }
  FakeClock& clock() { return cloud_->clock(); }
  CloudStation& cloud() { return *cloud_; }
  Status Exec(std::string_view sql);
  // A query's one text (or integer) value; the error's text when it fails.
  std::string Value(std::string_view sql);
  // What the engine's client was built with and the credentials its calls carry, for
  // another client of the station's (the cloud restore's).
  const sync::ClientOptions& client_options() const { return client_options_; }
  sync::CredentialsSource credentials() const { return credentials_; }
  const std::filesystem::path& dir() const;

 private:
  EngineStation() = default;
  sync::ClientOptions client_options_;
  sync::CredentialsSource credentials_;
  std::unique_ptr<database::testing::TestDatabase> own_db_;
  database::testing::TestDatabase* db_ = nullptr;
  std::unique_ptr<protect::FakeProtector> protector_;
  std::shared_ptr<imagestore::ImageStore> images_;
  std::unique_ptr<CloudStation> cloud_;
  std::shared_ptr<sync::ManualWakeTimer> timer_;
  std::unique_ptr<sync::Engine> engine_;
};

}  // namespace norvessa::testing
