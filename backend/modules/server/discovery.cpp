#include "modules/server/discovery.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <unordered_set>

#include "core/base/log.h"
#include "core/base/time_text.h"
#include "modules/crashreport/task_runner.h"
#include "modules/network/network.h"

namespace norvessa::server {

namespace mdns = network::mdns;
using log::Level;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

// Time for what the searches do besides waiting on the network (the host list, starting
// threads), on top of their own bounds.
constexpr milliseconds kGrace{1000};

// "3s", "1.5s", "250ms": the form durations take in log fields.
std::string DurationText(steady_clock::duration d) {
  const auto ms = std::chrono::duration_cast<milliseconds>(d).count();
  if (ms < 1000) return fmt::format("{}ms", ms);
  std::string s = fmt::format("{:.3f}", static_cast<double>(ms) / 1000.0);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s + "s";
}

Json TextList(const std::vector<std::string>& texts) {
  Json out = Json::array();
  for (const auto& t : texts) out.push_back(t);
  return out;
}

struct HealthData {
  std::string ServerID;
  std::string Status;
  std::string Version;
  NV_JSON_FIELDS(HealthData, NV_FIELD("server_id", ServerID), NV_FIELD("status", Status),
                 NV_FIELD("version", Version))
};

struct HealthAnswer {
  bool Success = false;
  HealthData Data;
  NV_JSON_FIELDS(HealthAnswer, NV_FIELD("success", Success), NV_FIELD("data", Data))
};

struct RaceResult {
  std::string source;
  std::vector<DiscoveryInfo> servers;
  std::optional<Error> err;
};

// Results of the two searches. Unbounded, so a search that ends after Discover has
// returned never waits.
class RaceQueue {
 public:
  void Push(RaceResult r) {
    {
      std::lock_guard lock(mu_);
      items_.push_back(std::move(r));
    }
    cv_.notify_all();
  }
  std::optional<RaceResult> Pop(steady_clock::time_point deadline) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_until(lock, deadline, [&] { return !items_.empty(); })) return std::nullopt;
    RaceResult r = std::move(items_.front());
    items_.pop_front();
    return r;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<RaceResult> items_;
};

// Puts exactly one result of a search on the queue: the one given, or an empty one when
// the search ends without giving any (it crashed).
class Delivery {
 public:
  Delivery(std::shared_ptr<RaceQueue> queue, std::string source)
      : queue_(std::move(queue)), source_(std::move(source)) {}
  ~Delivery() {
    if (!delivered_) queue_->Push({source_, {}, std::nullopt});
  }
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;

  void Deliver(std::vector<DiscoveryInfo> servers, std::optional<Error> err = std::nullopt) {
    if (delivered_) return;
    delivered_ = true;
    queue_->Push({source_, std::move(servers), std::move(err)});
  }

 private:
  std::shared_ptr<RaceQueue> queue_;
  std::string source_;
  bool delivered_ = false;
};

// Matches of one scan, with room for every candidate.
class MatchQueue {
 public:
  void Push(DiscoveryInfo info) {
    {
      std::lock_guard lock(mu_);
      matches_.push_back(std::move(info));
    }
    cv_.notify_all();
  }
  void Close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  // The first match, or none once the queue is closed or the deadline has passed.
  std::optional<DiscoveryInfo> First(steady_clock::time_point deadline) {
    std::unique_lock lock(mu_);
    cv_.wait_until(lock, deadline, [&] { return !matches_.empty() || closed_; });
    if (matches_.empty()) return std::nullopt;
    return matches_.front();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<DiscoveryInfo> matches_;
  bool closed_ = false;
};

}  // namespace

std::string AddressHost(std::string_view address) {
  if (address.starts_with('[')) {
    if (auto end = address.find(']'); end != std::string_view::npos) {
      return std::string(address.substr(1, end - 1));
    }
  }
  auto colon = address.rfind(':');
  // More than one colon without brackets is a bare IPv6 address.
  if (colon == std::string_view::npos || address.find(':') != colon) return std::string(address);
  return std::string(address.substr(0, colon));
}

Discovery::Discovery(DiscoveryEnv env) : env_(std::move(env)) {
  if (!env_.browse) {
    env_.browse = [](milliseconds window, const DiscoveryEnv::EntrySink& on_entry) {
      return mdns::Browse("_http._tcp", "local", window, {}, on_entry);
    };
  }
  if (!env_.subnet_hosts) env_.subnet_hosts = network::GetLocalSubnetHosts;
  if (!env_.local_ip) env_.local_ip = network::GetLocalIP;
  if (!env_.https_get) env_.https_get = HttpsGetAnyCertificate;
  if (!env_.clock) env_.clock = SystemClock::Shared();
}

Discovery::~Discovery() {
  std::list<Task> tasks;
  {
    std::lock_guard lock(tasks_mu_);
    tasks = std::move(tasks_);
  }
  tasks.clear();  // joins
}

void Discovery::Spawn(std::string name, std::function<void(std::stop_token)> body) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread =
      crashreport::RunGuarded(std::move(name), [done, body = std::move(body)](std::stop_token st) {
        struct MarkDone {
          std::atomic<bool>& flag;
          ~MarkDone() { flag = true; }
        } mark{*done};
        body(st);
      });
  std::lock_guard lock(tasks_mu_);
  tasks_.push_back({std::move(thread), std::move(done)});
}

void Discovery::Reap() {
  std::list<Task> finished;
  {
    std::lock_guard lock(tasks_mu_);
    for (auto it = tasks_.begin(); it != tasks_.end();) {
      auto next = std::next(it);
      if (*it->done) finished.splice(finished.end(), tasks_, it);
      it = next;
    }
  }
  finished.clear();  // their threads have ended, so these joins return at once
}

std::string Discovery::Now() const { return FormatRfc3339Nano(env_.clock->Now(), /*local=*/true); }

std::vector<std::string> Discovery::Candidates(const std::vector<std::string>& extra_hosts,
                                               const std::vector<std::string>& subnet_hosts) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& h : extra_hosts) {
    if (!h.empty() && seen.insert(h).second) out.push_back(h);
  }
  for (const auto& h : subnet_hosts) {
    if (seen.insert(h).second) out.push_back(h);
  }
  return out;
}

milliseconds Discovery::ScanWorstCase(size_t candidates, milliseconds per_probe) {
  const size_t waves = (candidates + kMaxProbesInFlight - 1) / kMaxProbesInFlight;
  return per_probe * static_cast<long>(waves);
}

Result<std::vector<DiscoveryInfo>> Discovery::Discover(
    milliseconds window, const std::vector<std::string>& extra_hosts) {
  Reap();
  const auto begin = steady_clock::now();
  // The scan's candidates are at most the extra hosts and a whole /24.
  const auto deadline =
      begin + window + ScanWorstCase(extra_hosts.size() + 254, kProbeTimeout) + kGrace;
  auto race = std::make_shared<RaceQueue>();
  Spawn("mdns discovery", [this, race, window](std::stop_token) {
    Delivery delivery(race, "mdns");
    auto found = QueryMDNS(window);
    if (found) {
      delivery.Deliver(std::move(*found));
    } else {
      delivery.Deliver({}, found.error());
    }
  });
  Spawn("subnet scan", [this, race, extra_hosts](std::stop_token stop) {
    Delivery delivery(race, "subnet_scan");
    RunScan(
        kScanPort, kProbeTimeout, extra_hosts,
        [&](std::vector<DiscoveryInfo> servers) { delivery.Deliver(std::move(servers)); }, stop);
  });

  auto found = [](const RaceResult& r) {
    log::Entry(Level::kInfo, "discovery: found servers",
               {{"source", r.source}, {"count", r.servers.size()}});
    return r.servers;
  };
  auto late = [&](int missing) {
    log::Entry(Level::kError, "discovery: search did not end in time",
               {{"missing", missing}, {"waited", DurationText(deadline - begin)}});
  };
  auto first = race->Pop(deadline);
  if (!first) {
    late(2);
    return std::vector<DiscoveryInfo>{};
  }
  if (!first->servers.empty()) return found(*first);
  auto second = race->Pop(deadline);
  if (!second) {
    late(1);
    if (first->err) return Fail(*first->err);
    return std::vector<DiscoveryInfo>{};
  }
  if (!second->servers.empty()) return found(*second);
  if (first->err) return Fail(*first->err);
  if (second->err) return Fail(*second->err);
  return std::vector<DiscoveryInfo>{};
}

Result<std::vector<DiscoveryInfo>> Discovery::QueryMDNS(milliseconds window) {
  log::Entry(Level::kInfo, "discovery: starting mdns query",
             {{"localIP", env_.local_ip()}, {"timeout", DurationText(window)}});
  std::vector<DiscoveryInfo> servers;
  // Entries arrive on this thread as the browse completes them, so no queue is needed
  // between the browse and this reader.
  auto on_entry = [&](const mdns::ServiceEntry& e) {
    if (e.ipv4.empty()) {
      log::Entry(Level::kDebug, "discovery: mdns entry skipped (no ipv4 address)",
                 {{"name", e.name}, {"host", e.host}});
      return;
    }
    std::string server_id;
    std::string version;
    for (const auto& t : e.txt) {
      if (t.size() > 10 && t.starts_with("server_id=")) server_id = t.substr(10);
      if (t.size() > 8 && t.starts_with("version=")) version = t.substr(8);
    }
    log::Entry(Level::kInfo, "discovery: mdns entry received",
               {{"name", e.name},
                {"host", e.host},
                {"address", e.ipv4},
                {"txtRecords", TextList(e.txt)},
                {"resolvedServerID", server_id}});
    if (server_id.empty()) {
      log::Entry(Level::kDebug, "discovery: mdns entry skipped (no server_id -- not one of ours)",
                 {{"name", e.name}});
      return;
    }
    DiscoveryInfo info;
    info.ServerID = server_id;
    info.Address = fmt::format("{}:{}", e.ipv4, e.port);
    info.Port = e.port;
    info.Host = e.host + ".";  // the name as announced, fully qualified
    info.Version = version;
    info.LastSeen = Now();
    info.IsOnline = true;
    auto known = std::find_if(servers.begin(), servers.end(),
                              [&](const DiscoveryInfo& s) { return s.ServerID == server_id; });
    if (known != servers.end()) {
      *known = std::move(info);
    } else {
      servers.push_back(std::move(info));
    }
  };
  auto browsed = env_.browse(window, on_entry);
  if (!browsed) {
    log::Entry(Level::kError, "discovery: mdns query failed", {{"error", browsed.error().message}});
    return Fail(Wrap("failed to browse for services", browsed.error()));
  }
  log::Entry(Level::kInfo, "discovery: mdns query finished", {{"serversFound", servers.size()}});
  return servers;
}

std::vector<DiscoveryInfo> Discovery::ScanSubnet(int port, milliseconds per_probe,
                                                 const std::vector<std::string>& extra_hosts) {
  std::vector<DiscoveryInfo> out;
  RunScan(port, per_probe, extra_hosts,
          [&](std::vector<DiscoveryInfo> servers) { out = std::move(servers); }, {});
  return out;
}

void Discovery::RunScan(int port, milliseconds per_probe,
                        const std::vector<std::string>& extra_hosts,
                        const std::function<void(std::vector<DiscoveryInfo>)>& report,
                        std::stop_token stop) {
  auto hosts = env_.subnet_hosts();
  if (!hosts) {
    log::Entry(Level::kError, "discovery: subnet scan skipped", {{"error", hosts.error().message}});
    report({});
    return;
  }
  auto candidates =
      std::make_shared<const std::vector<std::string>>(Candidates(extra_hosts, *hosts));
  log::Entry(Level::kInfo, "discovery: starting subnet scan",
             {{"hostCount", candidates->size()},
              {"knownIPCount", extra_hosts.size()},
              {"firstHost", candidates->empty() ? "" : candidates->front()},
              {"lastHost", candidates->empty() ? "" : candidates->back()},
              {"port", port}});
  const auto begin = steady_clock::now();
  auto matches = std::make_shared<MatchQueue>();
  auto next = std::make_shared<std::atomic<size_t>>(0);

  // Workers take the candidates in order, so at most kMaxProbesInFlight probes run at
  // once. A stop (requested once the scan has its answer, or when the object goes) lets
  // the probes in flight end but starts no more.
  std::jthread dispatcher = crashreport::RunGuarded(
      "subnet scan dispatcher",
      [this, candidates, matches, next, port, per_probe](std::stop_token stop) {
        struct CloseAtEnd {
          MatchQueue& queue;
          ~CloseAtEnd() { queue.Close(); }
        } close{*matches};
        std::vector<std::jthread> workers;
        const size_t count = std::min(kMaxProbesInFlight, candidates->size());
        for (size_t i = 0; i < count && !stop.stop_requested(); ++i) {
          workers.push_back(crashreport::RunGuarded(
              "subnet scan probe",
              [this, candidates, matches, next, port, per_probe, stop](std::stop_token) {
                while (!stop.stop_requested()) {
                  const size_t index = (*next)++;
                  if (index >= candidates->size()) return;
                  if (auto match = ProbeHost((*candidates)[index], port, per_probe)) {
                    matches->Push(std::move(*match));
                  }
                }
              }));
        }
        for (auto& w : workers) w.join();
      });
  std::stop_callback forward(stop, [&dispatcher] { dispatcher.request_stop(); });

  const auto deadline = begin + ScanWorstCase(candidates->size(), per_probe) + kGrace;
  auto first = matches->First(deadline);
  log::Entry(Level::kInfo, "discovery: subnet scan finished",
             {{"found", first ? 1 : 0}, {"elapsed", DurationText(steady_clock::now() - begin)}});
  std::vector<DiscoveryInfo> result;
  if (first) result.push_back(std::move(*first));
  report(std::move(result));
  dispatcher.request_stop();
  // `dispatcher` joins here: the probes still in flight end first.
}

std::optional<DiscoveryInfo> Discovery::ProbeHost(const std::string& address, int port,
                                                  milliseconds per_probe) {
  const std::string url = fmt::format("https://{}:{}/health", address, port);
  auto answer = env_.https_get(url, per_probe);
  if (!answer) {
    log::Entry(Level::kDebug, "discovery: probe failed",
               {{"ip", address}, {"error", answer.error().message}});
    return std::nullopt;
  }
  if (answer->status != 200) {
    log::Entry(Level::kDebug, "discovery: probe responded with unexpected status",
               {{"ip", address}, {"status", answer->status}});
    return std::nullopt;
  }
  auto health = jsonrec::ParseJson<HealthAnswer>(answer->body);
  if (!health) {
    log::Entry(Level::kDebug, "discovery: probe response did not parse",
               {{"ip", address}, {"error", health.error().message}});
    return std::nullopt;
  }
  if (!health->Success || health->Data.ServerID.empty()) {
    log::Entry(
        Level::kDebug, "discovery: probe responded but not a recognized Norvessa payload",
        {{"ip", address}, {"success", health->Success}, {"serverID", health->Data.ServerID}});
    return std::nullopt;
  }
  log::Entry(
      Level::kInfo, "discovery: subnet scan match",
      {{"ip", address}, {"serverID", health->Data.ServerID}, {"version", health->Data.Version}});
  DiscoveryInfo info;
  info.ServerID = health->Data.ServerID;
  info.Address = fmt::format("{}:{}", address, port);
  info.Port = port;
  info.Host = address;
  info.Version = health->Data.Version;
  info.LastSeen = Now();
  info.IsOnline = true;
  return info;
}

// ---- the announcement ----

mdns::ServiceRecord BuildAnnouncement(std::string_view server_id, std::string_view version,
                                      uint16_t port, const std::string& lan_ip) {
  const std::string_view short_id = server_id.substr(0, std::min<size_t>(8, server_id.size()));
  mdns::ServiceRecord r;
  r.instance = fmt::format("Norvessa Server ({})", short_id);
  r.service = "_http._tcp";
  r.domain = "local.";
  r.host = fmt::format("norvessa-{}.local.", short_id);
  r.port = port;
  r.ipv4 = {lan_ip};
  r.txt = {fmt::format("server_id={}", server_id), fmt::format("version={}", version)};
  return r;
}

DiscoveryBroadcaster::DiscoveryBroadcaster(std::string server_id, std::string version,
                                           std::function<std::string()> local_ip,
                                           mdns::SocketOptions options)
    : server_id_(std::move(server_id)),
      version_(std::move(version)),
      local_ip_(local_ip ? std::move(local_ip) : network::GetLocalIP),
      options_(std::move(options)) {}

DiscoveryBroadcaster::~DiscoveryBroadcaster() { Stop(); }

bool DiscoveryBroadcaster::IsRunning() const {
  std::shared_lock lock(mu_);
  return is_running_;
}

void DiscoveryBroadcaster::Start(int port, const std::string& host) {
  std::unique_lock lock(mu_);
  if (is_running_) return;
  port_ = port;
  host_ = host;
  const std::string lan_ip = local_ip_();
  auto record = BuildAnnouncement(server_id_, version_, static_cast<uint16_t>(port), lan_ip);
  log::Entry(Level::kDebug, "discovery: starting broadcast",
             {{"lanIP", lan_ip},
              {"hostName", record.host},
              {"instanceName", record.instance},
              {"serverID", server_id_},
              {"port", port},
              {"txtRecords", TextList(record.txt)}});
  if (port <= 0 || port > 65535) {
    log::Entry(Level::kError, "discovery: failed to create mDNS service",
               {{"error", fmt::format("port out of range: {}", port)}});
    return;
  }
  auto responder = std::make_unique<mdns::Responder>(record, options_);
  if (Status st = responder->Start(); !st) {
    // The responder checks the records before it touches the network, and refuses them
    // as invalid input.
    const bool record_refused = st.error().kind == ErrorKind::kInvalidInput;
    log::Entry(Level::kError,
               record_refused ? "discovery: failed to create mDNS service"
                              : "discovery: failed to start mDNS server",
               {{"error", st.error().message}});
    return;
  }
  server_ = std::move(responder);
  is_running_ = true;
  log::Entry(Level::kDebug, "discovery: broadcast started",
             {{"hostName", record.host}, {"port", port}});
}

void DiscoveryBroadcaster::Stop() {
  std::unique_lock lock(mu_);
  if (!is_running_) return;
  server_->Stop();
  server_.reset();
  is_running_ = false;
  log::Entry(Level::kInfo, "discovery: broadcast stopped");
}

std::shared_ptr<DiscoveryBroadcaster> NewDiscoveryBroadcaster(std::string server_id,
                                                              std::string version) {
  return std::make_shared<DiscoveryBroadcaster>(std::move(server_id), std::move(version));
}

}  // namespace norvessa::server
