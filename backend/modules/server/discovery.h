#pragma once

// Finding the clinic server on the local network: the server station's announcement by
// multicast DNS, and a workstation's search, which races a multicast DNS browse against a
// scan of its /24 (and the hosts it knew before) for the server's health answer.

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/base/json_record.h"
#include "modules/network/mdns/mdns.h"
#include "modules/server/announcer.h"

namespace norvessa::server {

inline constexpr int kScanPort = 14678;
inline constexpr std::chrono::milliseconds kProbeTimeout{1500};
inline constexpr size_t kMaxProbesInFlight = 128;
inline constexpr std::chrono::milliseconds kDiscoverWindow{3000};

// One server found.
struct DiscoveryInfo {
  std::string ServerID;
  std::string Address;  // "<ipv4>:<port>"
  int Port = 0;
  std::string Host;      // the announced host name, or the probed address
  std::string Version;   // empty when not announced
  std::string LastSeen;  // RFC 3339 with fraction and the local offset
  bool IsOnline = true;

  NV_JSON_FIELDS(DiscoveryInfo, NV_FIELD("server_id", ServerID), NV_FIELD("address", Address),
                 NV_FIELD("port", Port), NV_FIELD("host", Host), NV_FIELD("version", Version),
                 NV_FIELD("last_seen", LastSeen), NV_FIELD("is_online", IsOnline))
};

// The host part of an address "<host>:<port>" (the whole text when it has no port).
std::string AddressHost(std::string_view address);

// What an HTTPS GET of a probe brought back.
struct ProbeAnswer {
  long status = 0;
  std::string body;
};

// GET `url` over TLS accepting any certificate, without proxy or credentials, with
// `limit` for connection, TLS and answer together.
Result<ProbeAnswer> HttpsGetAnyCertificate(const std::string& url, std::chrono::milliseconds limit);

// Everything a search touches outside itself. An empty member means the real network
// (multicast on the interface the routes choose, the station's /24, libcurl), so tests
// set every member.
struct DiscoveryEnv {
  using EntrySink = std::function<void(const network::mdns::ServiceEntry&)>;
  // Browses "_http._tcp" in "local" for the window, handing each entry over as it completes.
  std::function<Result<std::vector<network::mdns::ServiceEntry>>(std::chrono::milliseconds window,
                                                                 const EntrySink& on_entry)>
      browse;
  std::function<Result<std::vector<std::string>>()> subnet_hosts;
  std::function<std::string()> local_ip;
  std::function<Result<ProbeAnswer>(const std::string& url, std::chrono::milliseconds limit)>
      https_get;
  std::shared_ptr<const Clock> clock;
};

// The search of a workstation. Searches outlive the Discover call that started them
// (a slow browse, probes in flight); the object waits for them when it goes.
class Discovery {
 public:
  explicit Discovery(DiscoveryEnv env = {});
  ~Discovery();
  Discovery(const Discovery&) = delete;
  Discovery& operator=(const Discovery&) = delete;

  // Runs both searches and returns the first that finds a server, else the other's result.
  // Always returns: a search that crashes counts as finding nothing, and the wait ends
  // after the window plus the scan's own worst case even if a search hangs.
  Result<std::vector<DiscoveryInfo>> Discover(std::chrono::milliseconds window,
                                              const std::vector<std::string>& extra_hosts);

  // The multicast DNS side: one entry per server identifier, in order of first answer.
  Result<std::vector<DiscoveryInfo>> QueryMDNS(std::chrono::milliseconds window);
  // The scan: the first host that answers as a server, or nothing. Returns once the probes
  // still in flight have ended.
  std::vector<DiscoveryInfo> ScanSubnet(int port, std::chrono::milliseconds per_probe,
                                        const std::vector<std::string>& extra_hosts);
  std::optional<DiscoveryInfo> ProbeHost(const std::string& address, int port,
                                         std::chrono::milliseconds per_probe);

  // The candidates of a scan: extra hosts first (empty ones and repeats left out), then the
  // subnet hosts not among them.
  static std::vector<std::string> Candidates(const std::vector<std::string>& extra_hosts,
                                             const std::vector<std::string>& subnet_hosts);
  // The longest a scan of `candidates` hosts runs when every probe uses its whole time.
  static std::chrono::milliseconds ScanWorstCase(size_t candidates,
                                                 std::chrono::milliseconds per_probe);

 private:
  struct Task {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void Spawn(std::string name, std::function<void(std::stop_token)> body);
  void Reap();
  // The scan; `report` gets the result as soon as it is known, before the wait for the
  // probes still in flight.
  void RunScan(int port, std::chrono::milliseconds per_probe,
               const std::vector<std::string>& extra_hosts,
               const std::function<void(std::vector<DiscoveryInfo>)>& report, std::stop_token stop);
  std::string Now() const;

  DiscoveryEnv env_;
  std::mutex tasks_mu_;
  std::list<Task> tasks_;
};

// The server's real announcer: a multicast DNS responder for "_http._tcp" while the
// clinic server runs. Failures are logged only; the server then runs unannounced.
class DiscoveryBroadcaster final : public Announcer {
 public:
  DiscoveryBroadcaster(std::string server_id, std::string version,
                       std::function<std::string()> local_ip = {},
                       network::mdns::SocketOptions options = {});
  ~DiscoveryBroadcaster() override;

  void Start(int port, const std::string& host) override;
  void Stop() override;
  bool IsRunning() const;

 private:
  mutable std::shared_mutex mu_;
  std::string server_id_;
  std::string version_;
  std::function<std::string()> local_ip_;
  network::mdns::SocketOptions options_;
  std::unique_ptr<network::mdns::Responder> server_;
  bool is_running_ = false;
  int port_ = 0;
  std::string host_;  // kept, not announced
};

std::shared_ptr<DiscoveryBroadcaster> NewDiscoveryBroadcaster(std::string server_id,
                                                              std::string version);

// The announced service: instance "Norvessa Server (<first 8 of id>)", host
// "norvessa-<first 8>.local.", one IPv4 address, TXT "server_id=<id>" then "version=<v>".
network::mdns::ServiceRecord BuildAnnouncement(std::string_view server_id, std::string_view version,
                                               uint16_t port, const std::string& lan_ip);

}  // namespace norvessa::server
