/*
 * Runs the server inside the test process and talks to it over HTTPS with libcurl. Create builds
 * the parts in the order they depend on each other (database, data folder, device identity,
 * tokens, server manager) and by default starts the server. Start returns success only once the
 * manager reports running, so a request can follow at once. Call gathers the reply into a Response
 * through two callbacks, and As merely adds the usual headers. A harness has one curl handle, so
 * its calls must not overlap.
 */
#include "tests/server/harness.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/jwt/jwt.h"
#include "modules/network/testing/private_network.h"

namespace norvessa::testing {
namespace {

std::size_t CollectBody(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

std::size_t CollectHeader(char* data, std::size_t size, std::size_t n, void* out) {
  std::string line(data, size * n);
  auto colon = line.find(':');
  // The status line and the blank line that ends the headers have no colon and are skipped, yet
  // their bytes still count in the return value: a smaller number would make curl abort the
  // transfer.
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    static_cast<Response*>(out)->headers.emplace_back(name, value);
  }
  return size * n;
}

}  // namespace

const std::string& PrivateNetworkProblem() { return network::testing::PrivateNetworkProblem(); }

std::string Response::Header(const std::string& lower_name) const {
  for (const auto& [k, v] : headers) {
    if (k == lower_name) return v;
  }
  // A missing header and one with an empty value both give "". With duplicates the first one
  // received wins.
  return {};
}

Json Response::json() const { return Json::parse(body, nullptr, false); }

bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last check after the deadline, so a zero limit still asks once and a late wake-up does not
  // miss success.
  return ready();
}

int CountListeners(int port) {
  std::ifstream in("/proc/self/net/tcp");
  std::string line;
  std::getline(in, line);  // header
  int count = 0;
  char want[8];
  // The table writes ports as four upper-case hex digits: 14678 becomes "3956", which matches a
  // local field such as "0100007F:3956". State 0A is LISTEN.
  std::snprintf(want, sizeof want, "%04X", port);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "0A" && local.size() > 5 && local.substr(local.size() - 4) == want) ++count;
  }
  return count;
}

Result<std::unique_ptr<ServerHarness>> ServerHarness::Create(Options options) {
  std::unique_ptr<ServerHarness> h(new ServerHarness());
  auto prev = log::SetSink([](std::string_view) {});
  auto db = options.database ? options.database() : database::testing::TestDatabase::Create();
  // Restored before the error check, so a failed database creation does not leave the process with
  // a silent log.
  log::SetSink(prev);
  if (!db) return Fail(db.error());
  h->db_ = std::move(*db);
  h->data_dir_ = h->db_->dir() / "data";
  NV_RETURN_IF_ERROR(EnsureDir(h->data_dir_, 0700));
  h->device_ = options.device ? options.device : deviceauth::NewManager(h->data_dir_, "");
  h->tokens_ = h->device_->jwt();
  server::ServerOptions so;
  if (options.clock) so.clock = options.clock;
  so.data_dir = h->data_dir_;
  so.announcer = std::make_shared<server::DisabledAnnouncer>();
  so.register_routes = options.register_routes;
  so.shutdown_limit = std::chrono::seconds(2);
  so.websocket = options.websocket;
  so.limits = options.limits;
  so.counters = options.counters;
  if (options.image_protector != nullptr) {
    h->image_store_ =
        std::make_shared<imagestore::ImageStore>(h->data_dir_, *options.image_protector);
    so.image_store = h->image_store_;
  }
  h->manager_ = std::make_unique<server::ServerAppManager>(h->device_, "1.0.17", h->db_->pool(),
                                                           std::move(so));
  h->port_ = options.port;
  h->curl_ = curl_easy_init();
  // On failure h goes out of scope here, and its destructor frees the curl handle and the manager.
  if (options.start) NV_RETURN_IF_ERROR(h->Start(options.host, options.port));
  return h;
}

ServerHarness::~ServerHarness() {
  if (curl_ != nullptr) curl_easy_cleanup(curl_);
  // Dropped by hand so that the server goes before image_store_ and data_dir_, which are declared
  // after manager_ and would otherwise be destroyed first.
  manager_.reset();
}

Result<server::ServerInfo> ServerHarness::Start(const std::string& host, int port) {
  NV_ASSIGN_OR_RETURN(server::ServerInfo info, manager_->StartServer(port, host));
  if (!WaitFor([&] { return manager_->IsServerRunning().value_or(false); },
               std::chrono::seconds(5))) {
    return Failf("server did not reach running");
  }
  return info;
}

std::string ServerHarness::StationToken(const std::string& account_id,
                                        const std::string& installation_id) {
  return *tokens_->GenerateToken(account_id, installation_id);
}

Staff ServerHarness::Employee(const std::string& role, const std::string& username) {
  // One counter serves all roles: "admin" and then "nurse" give "admin1" and "nurse2". A given
  // username leaves the counter alone.
  std::string name = username.empty() ? role + std::to_string(++employee_count_) : username;
  auto uuid = db_->InsertEmployee(name, role);
  if (!uuid) return {};
  auto token = jwt::GenerateToken(1, *uuid, name, role);
  return Staff{*uuid, token ? *token : std::string()};
}

Response ServerHarness::Call(const std::string& method, const std::string& path,
                             const std::vector<std::string>& headers, const std::string& body) {
  Response out;
  // Clears the previous call's options, so an earlier body or HEAD setting cannot leak into this
  // request.
  curl_easy_reset(curl_);
  std::string url = "https://127.0.0.1:" + std::to_string(port_) + path;
  std::string ca = (data_dir_ / "server.crt").string();
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl_, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(curl_, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, method.c_str());
  // Without this curl would wait for a body that a HEAD reply never carries.
  if (method == "HEAD") curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
  if (!body.empty()) {
    // curl keeps only the pointer, so body must outlive the transfer. The explicit size lets
    // bodies with NUL bytes through.
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  // Removes curl's own Expect header, so a large body is sent without waiting for a 100 reply.
  list = curl_slist_append(list, "Expect:");
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &out.body);
  curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &out);
  curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 20L);
  CURLcode rc = curl_easy_perform(curl_);
  curl_slist_free_all(list);
  if (rc == CURLE_OK) {
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &out.status);
  } else {
    // A transport failure shows as -1, which no HTTP status can be, with curl's message in place
    // of the body.
    out.status = -1;
    out.body = curl_easy_strerror(rc);
  }
  return out;
}

Response ServerHarness::As(const std::string& method, const std::string& path,
                           const std::string& station, const std::string& employee,
                           const std::string& body) {
  std::vector<std::string> headers{"Content-Type: application/json"};
  if (!station.empty()) headers.push_back("Authorization: Bearer " + station);
  if (!employee.empty()) headers.push_back("X-USER-TOKEN: " + employee);
  return Call(method, path, headers, body);
}

}  // namespace norvessa::testing
