// The search's logic over a fake network: every browse, host list, probe and clock here is
// injected, so nothing leaves this process.

#include "modules/server/discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/base/testing/scoped_tz.h"
#include "core/database/testing/fixture.h"
#include "modules/server/server.h"

namespace norvessa::server {
namespace {

using namespace std::chrono_literals;
namespace mdns = network::mdns;

// A gate a fake waits at until the test opens it.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

std::string HealthBody(std::string_view server_id, std::string_view version = "1.0.17") {
  return fmt::format(
      R"({{"success":true,"data":{{"server_id":"{}","status":"healthy","version":"{}"}}}})",
      server_id, version);
}

// The fake network. Shared with the fakes' closures, since searches may outlive a call.
struct FakeNet {
  std::mutex mu;
  std::vector<mdns::ServiceEntry> entries;
  std::optional<Error> browse_error;
  std::function<void()> during_browse;  // runs before the browse returns (block, throw)
  Result<std::vector<std::string>> subnet = std::vector<std::string>{};
  std::map<std::string, Result<ProbeAnswer>> answers;  // by host; others are refused
  std::function<void(const std::string& host)> during_probe;
  std::vector<std::string> probed;
  int in_flight = 0;
  int most_in_flight = 0;

  static DiscoveryEnv Env(const std::shared_ptr<FakeNet>& net,
                          std::shared_ptr<const Clock> clock = nullptr) {
    DiscoveryEnv env;
    env.browse =
        [net](std::chrono::milliseconds,
              const DiscoveryEnv::EntrySink& on_entry) -> Result<std::vector<mdns::ServiceEntry>> {
      for (const auto& e : net->entries) on_entry(e);
      if (net->during_browse) net->during_browse();
      if (net->browse_error) return Fail(*net->browse_error);
      return net->entries;
    };
    env.subnet_hosts = [net] { return net->subnet; };
    env.local_ip = [] { return std::string("10.231.0.2"); };
    env.https_get = [net](const std::string& url,
                          std::chrono::milliseconds limit) -> Result<ProbeAnswer> {
      EXPECT_EQ(limit, kProbeTimeout);
      const std::string prefix = "https://";
      std::string host = url.substr(prefix.size(), url.rfind(':') - prefix.size());
      EXPECT_EQ(url, fmt::format("https://{}:14678/health", host));
      {
        std::lock_guard lock(net->mu);
        net->probed.push_back(host);
        net->most_in_flight = std::max(net->most_in_flight, ++net->in_flight);
      }
      if (net->during_probe) net->during_probe(host);
      std::lock_guard lock(net->mu);
      --net->in_flight;
      if (auto it = net->answers.find(host); it != net->answers.end()) return it->second;
      return Fail(MakeError("connection refused"));
    };
    env.clock = clock ? std::move(clock) : SystemClock::Shared();
    return env;
  }

  std::vector<std::string> Probed() {
    std::lock_guard lock(mu);
    return probed;
  }
};

mdns::ServiceEntry Entry(std::string name, std::string ipv4, uint16_t port,
                         std::vector<std::string> txt) {
  mdns::ServiceEntry e;
  e.instance = name;
  e.name = name + "._http._tcp.local";
  e.host = name + ".local";
  e.ipv4 = std::move(ipv4);
  e.port = port;
  e.txt = std::move(txt);
  return e;
}

std::vector<std::string> Hosts(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(fmt::format("10.231.0.{}", i));
  return out;
}

std::vector<std::string> Ids(const std::vector<DiscoveryInfo>& servers) {
  std::vector<std::string> out;
  for (const auto& s : servers) out.push_back(s.ServerID);
  return out;
}

TEST(DiscoveryMdns, EntriesBecomeOneServerEachInOrderOfFirstAnswer) {
  norvessa::testing::ScopedTz tz("Africa/Algiers");
  auto clock = std::make_shared<FakeClock>(std::chrono::sys_days{std::chrono::year{2026} / 3 / 5} +
                                           14h + 7min + 9s + 250ms);
  auto net = std::make_shared<FakeNet>();
  net->entries = {
      Entry("a", "10.231.0.1", 14678, {"server_id=aaaa", "version=1.0.16"}),
      Entry("no-address", "", 14678, {"server_id=nnnn"}),
      Entry("other", "10.231.0.7", 80, {"path=/"}),
      Entry("bare", "10.231.0.8", 80, {"server_id=", "version=1"}),
      Entry("b", "10.231.0.9", 14679, {"version=", "server_id=bbbb"}),
      // Server a answers again from a new address; the later text records win.
      Entry("a", "10.231.0.3", 14678, {"server_id=old", "version=1.0.17", "server_id=aaaa"}),
  };
  Discovery discovery(FakeNet::Env(net, clock));
  auto found = discovery.QueryMDNS(3s);
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_EQ(Ids(*found), (std::vector<std::string>{"aaaa", "bbbb"}));
  const DiscoveryInfo& a = (*found)[0];
  EXPECT_EQ(a.Address, "10.231.0.3:14678");
  EXPECT_EQ(a.Port, 14678);
  EXPECT_EQ(a.Host, "a.local.");
  EXPECT_EQ(a.Version, "1.0.17");
  EXPECT_TRUE(a.IsOnline);
  EXPECT_EQ(a.LastSeen, "2026-03-05T15:07:09.25+01:00");
  EXPECT_EQ((*found)[1].Version, "");  // "version=" alone announces none
  EXPECT_EQ((*found)[1].Address, "10.231.0.9:14679");
  EXPECT_EQ(jsonrec::ToJson((*found)[1]).dump(),
            R"({"server_id":"bbbb","address":"10.231.0.9:14679","port":14679,"host":"b.local.",)"
            R"("version":"","last_seen":"2026-03-05T15:07:09.25+01:00","is_online":true})");
}

TEST(DiscoveryMdns, FailedBrowseIsAnError) {
  auto net = std::make_shared<FakeNet>();
  net->browse_error =
      MakeError("failed to join the mDNS group: No such device", ErrorKind::kOther, 19);
  Discovery discovery(FakeNet::Env(net));
  auto found = discovery.QueryMDNS(3s);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message,
            "failed to browse for services: failed to join the mDNS group: No such device");
  EXPECT_EQ(found.error().code, 19);
}

TEST(DiscoveryProbe, OnlyAHealthAnswerWithAServerIdIsAServer) {
  struct Case {
    const char* what;
    Result<ProbeAnswer> answer;
    bool server;
  };
  const Case cases[] = {
      {"transport failure", Fail(MakeError("timed out")), false},
      {"other status", ProbeAnswer{404, HealthBody("s1")}, false},
      {"not JSON", ProbeAnswer{200, "<html>router login</html>"}, false},
      {"wrong shape", ProbeAnswer{200, R"({"success":"yes","data":{}})"}, false},
      {"success false", ProbeAnswer{200, R"({"success":false,"data":{"server_id":"s1"}})"}, false},
      {"no server id", ProbeAnswer{200, R"({"success":true,"data":{"status":"healthy"}})"}, false},
      {"empty server id", ProbeAnswer{200, HealthBody("")}, false},
      {"health answer", ProbeAnswer{200, HealthBody("s1", "1.0.17")}, true},
  };
  for (const auto& c : cases) {
    auto net = std::make_shared<FakeNet>();
    net->answers.emplace("192.168.1.20", c.answer);
    Discovery discovery(FakeNet::Env(net));
    auto info = discovery.ProbeHost("192.168.1.20", kScanPort, kProbeTimeout);
    ASSERT_EQ(info.has_value(), c.server) << c.what;
    if (!info) continue;
    EXPECT_EQ(info->ServerID, "s1");
    EXPECT_EQ(info->Address, "192.168.1.20:14678");
    EXPECT_EQ(info->Port, 14678);
    EXPECT_EQ(info->Host, "192.168.1.20");
    EXPECT_EQ(info->Version, "1.0.17");
    EXPECT_TRUE(info->IsOnline);
  }
}

TEST(DiscoveryScan, CandidatesPutExtraHostsFirstOnce) {
  const std::vector<std::string> subnet = {"192.168.1.1", "192.168.1.2", "192.168.1.3"};
  EXPECT_EQ(Discovery::Candidates({}, subnet), subnet);
  EXPECT_EQ(Discovery::Candidates({"10.9.9.9", "", "192.168.1.3", "10.9.9.9"}, subnet),
            (std::vector<std::string>{"10.9.9.9", "192.168.1.3", "192.168.1.1", "192.168.1.2"}));
}

TEST(DiscoveryScan, WorstCaseIsOneProbeTimePerWaveOf128) {
  EXPECT_EQ(Discovery::ScanWorstCase(0, kProbeTimeout), 0ms);
  EXPECT_EQ(Discovery::ScanWorstCase(128, kProbeTimeout), 1500ms);
  EXPECT_EQ(Discovery::ScanWorstCase(253, kProbeTimeout), 3000ms);
  EXPECT_EQ(Discovery::ScanWorstCase(257, kProbeTimeout), 4500ms);
}

TEST(DiscoveryScan, ProbesExtraHostsFirstAndReturnsTheMatch) {
  auto net = std::make_shared<FakeNet>();
  net->subnet = Hosts(1, 4);
  net->answers.emplace("10.231.0.4", ProbeAnswer{200, HealthBody("s4")});
  Discovery discovery(FakeNet::Env(net));
  auto found = discovery.ScanSubnet(kScanPort, kProbeTimeout, {"172.16.0.5", "10.231.0.2"});
  EXPECT_EQ(Ids(found), (std::vector<std::string>{"s4"}));
  // Probes run at once, so the order they reach the network in is not fixed (Candidates
  // fixes the order they start in); each candidate is probed once.
  auto sorted = net->Probed();
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"10.231.0.1", "10.231.0.2", "10.231.0.3",
                                              "10.231.0.4", "172.16.0.5"}));
}

TEST(DiscoveryScan, NoHostListMeansNoScanNotEvenOfExtraHosts) {
  auto net = std::make_shared<FakeNet>();
  net->subnet = Fail(MakeError("could not determine a real LAN IP"));
  net->answers.emplace("10.9.9.9", ProbeAnswer{200, HealthBody("s9")});
  Discovery discovery(FakeNet::Env(net));
  EXPECT_TRUE(discovery.ScanSubnet(kScanPort, kProbeTimeout, {"10.9.9.9"}).empty());
  EXPECT_TRUE(net->Probed().empty());
}

TEST(DiscoveryScan, AtMost128ProbesInFlight) {
  auto net = std::make_shared<FakeNet>();
  net->subnet = Hosts(1, 254);
  std::vector<std::string> extra;
  for (int i = 1; i <= 46; ++i) extra.push_back(fmt::format("10.232.0.{}", i));
  // Each probe waits until 128 are in flight (or the last wave has started), so the count
  // reaches its limit whatever the scheduling.
  net->during_probe = [raw = net.get()](const std::string&) {
    for (int i = 0; i < 2000; ++i) {
      {
        std::lock_guard lock(raw->mu);
        if (raw->in_flight >= 128 || raw->probed.size() > 256) return;
      }
      std::this_thread::sleep_for(1ms);
    }
  };
  Discovery discovery(FakeNet::Env(net));
  EXPECT_TRUE(discovery.ScanSubnet(kScanPort, kProbeTimeout, extra).empty());
  EXPECT_EQ(net->Probed().size(), 300u);
  EXPECT_EQ(net->most_in_flight, 128);
}

TEST(Discover, BothEmptyIsAnEmptyListWithoutError) {
  auto net = std::make_shared<FakeNet>();
  net->subnet = Hosts(1, 3);
  Discovery discovery(FakeNet::Env(net));
  auto found = discovery.Discover(50ms, {});
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_TRUE(found->empty());
}

TEST(Discover, TheSearchThatFindsAServerWins) {
  struct Case {
    const char* what;
    bool mdns_finds;
    bool browse_fails;
    bool scan_finds;
    std::vector<std::string> want;
    const char* error;  // when the result is an error
  };
  const Case cases[] = {
      {"browse alone", true, false, false, {"m1"}, nullptr},
      {"scan alone", false, false, true, {"s1"}, nullptr},
      {"browse failed, scan found", false, true, true, {"s1"}, nullptr},
      {"browse failed, scan empty", false, true, false, {}, "failed to browse for services: down"},
  };
  for (const auto& c : cases) {
    auto net = std::make_shared<FakeNet>();
    net->subnet = Hosts(1, 3);
    if (c.mdns_finds) net->entries = {Entry("m", "10.231.0.7", 14679, {"server_id=m1"})};
    if (c.browse_fails) net->browse_error = MakeError("down");
    if (c.scan_finds) net->answers.emplace("10.231.0.2", ProbeAnswer{200, HealthBody("s1")});
    Discovery discovery(FakeNet::Env(net));
    auto found = discovery.Discover(50ms, {});
    if (c.error) {
      ASSERT_FALSE(found) << c.what;
      EXPECT_EQ(found.error().message, c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(found) << c.what << ": " << found.error().message;
    EXPECT_EQ(Ids(*found), c.want) << c.what;
  }
}

TEST(Discover, ReturnsTheScanMatchWhileTheBrowseStillRuns) {
  auto net = std::make_shared<FakeNet>();
  net->subnet = Hosts(1, 3);
  net->answers.emplace("10.231.0.3", ProbeAnswer{200, HealthBody("s3")});
  net->entries = {Entry("m", "10.231.0.7", 14679, {"server_id=m1"})};
  auto browse_gate = std::make_shared<Gate>();
  net->during_browse = [browse_gate] { browse_gate->Wait(); };
  auto discovery = std::make_unique<Discovery>(FakeNet::Env(net));
  auto found = discovery->Discover(3s, {});
  browse_gate->Open();  // only now may the browse end
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(Ids(*found), (std::vector<std::string>{"s3"}));
  discovery.reset();  // waits for the browse
}

TEST(Discover, ProbesStillInFlightEndAfterTheCallWithoutHarm) {
  auto net = std::make_shared<FakeNet>();
  net->subnet = Hosts(1, 2);
  net->answers.emplace("10.231.0.1", ProbeAnswer{200, HealthBody("s1")});
  net->answers.emplace("10.231.0.2", ProbeAnswer{200, HealthBody("s2")});
  auto gate = std::make_shared<Gate>();
  net->during_probe = [gate](const std::string& host) {
    if (host == "10.231.0.2") gate->Wait();
  };
  auto discovery = std::make_unique<Discovery>(FakeNet::Env(net));
  auto found = discovery->Discover(50ms, {});
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(Ids(*found), (std::vector<std::string>{"s1"}));
  // A second call while the first one's probe still hangs on.
  auto again = discovery->Discover(50ms, {"10.231.0.1"});
  ASSERT_TRUE(again);
  EXPECT_EQ(Ids(*again), (std::vector<std::string>{"s1"}));
  gate->Open();
  discovery.reset();
}

TEST(Discover, ACrashedSearchCountsAsFindingNothing) {
  struct Case {
    const char* what;
    bool browse_crashes;
    bool scan_crashes;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"browse crashes", true, false, {"s1"}},
      {"scan crashes", false, true, {"m1"}},
      {"both crash", true, true, {}},
  };
  for (const auto& c : cases) {
    auto net = std::make_shared<FakeNet>();
    net->subnet = Hosts(1, 1);
    net->entries = {Entry("m", "10.231.0.7", 14679, {"server_id=m1"})};
    if (c.browse_crashes) net->during_browse = [] { throw std::runtime_error("browse bug"); };
    net->answers.emplace("10.231.0.1", ProbeAnswer{200, HealthBody("s1")});
    DiscoveryEnv env = FakeNet::Env(net);
    if (c.scan_crashes) {
      env.subnet_hosts = []() -> Result<std::vector<std::string>> {
        throw std::runtime_error("scan bug");
      };
    }
    Discovery discovery(std::move(env));
    auto found = discovery.Discover(50ms, {});
    ASSERT_TRUE(found) << c.what << ": " << found.error().message;
    EXPECT_EQ(Ids(*found), c.want) << c.what;
  }
}

TEST(Discover, AHungSearchDoesNotHoldTheCallPastItsBound) {
  auto net = std::make_shared<FakeNet>();
  net->entries = {Entry("m", "10.231.0.7", 14679, {"server_id=m1"})};
  auto gate = std::make_shared<Gate>();
  net->during_browse = [gate] { gate->Wait(); };
  auto discovery = std::make_unique<Discovery>(FakeNet::Env(net));
  auto found = discovery->Discover(10ms, {});
  gate->Open();
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_TRUE(found->empty());
  discovery.reset();
}

// ---- the server manager ----

class ManagerDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = database::testing::TestDatabase::Create(/*apply_schema=*/false);
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
  }

  std::unique_ptr<ServerAppManager> Manager(const std::shared_ptr<FakeNet>& net) {
    ServerOptions options;
    options.data_dir = db_->dir() / "data";
    options.discovery = FakeNet::Env(net);
    options.allow_discovered_origin = [this](const std::string& host) {
      std::lock_guard lock(mu_);
      allowed_.push_back(host);
    };
    auto device = deviceauth::NewManager(options.data_dir, "");
    return std::make_unique<ServerAppManager>(std::move(device), "1.0.17", db_->pool(),
                                              std::move(options));
  }

  std::vector<std::string> Allowed() {
    std::lock_guard lock(mu_);
    return allowed_;
  }

  std::unique_ptr<database::testing::TestDatabase> db_;
  std::mutex mu_;
  std::vector<std::string> allowed_;
};

TEST_F(ManagerDiscovery, OnlyTheFirstServerReturnedBecomesTheAllowedDestination) {
  auto net = std::make_shared<FakeNet>();
  // Two servers announce; the browse also hears the first one again last.
  net->entries = {Entry("a", "10.231.0.5", 14678, {"server_id=aaaa"}),
                  Entry("b", "10.231.0.6", 14678, {"server_id=bbbb"}),
                  Entry("a", "10.231.0.5", 14678, {"server_id=aaaa", "version=1.0.17"})};
  auto manager = Manager(net);
  auto found = manager->DiscoverServers({});
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(Ids(*found), (std::vector<std::string>{"aaaa", "bbbb"}));
  EXPECT_EQ(Allowed(), (std::vector<std::string>{"10.231.0.5"}));
}

TEST_F(ManagerDiscovery, ScanMatchesAllowOnlyTheOneReturned) {
  auto net = std::make_shared<FakeNet>();
  net->subnet = Hosts(1, 3);
  for (const auto& h : Hosts(1, 3)) net->answers.emplace(h, ProbeAnswer{200, HealthBody(h)});
  auto manager = Manager(net);
  auto found = manager->DiscoverServers({});
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_EQ(found->size(), 1u);
  manager.reset();  // every probe has ended
  EXPECT_EQ(Allowed(), (std::vector<std::string>{(*found)[0].Host}));
}

TEST_F(ManagerDiscovery, NothingFoundAllowsNothing) {
  auto net = std::make_shared<FakeNet>();
  auto manager = Manager(net);
  auto found = manager->DiscoverServers({"10.9.9.9"});
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_TRUE(found->empty());
  EXPECT_EQ(net->Probed(), (std::vector<std::string>{"10.9.9.9"}));
  EXPECT_TRUE(Allowed().empty());
}

// ---- the announcement ----

TEST(DiscoveryAnnouncement, RecordsAsAnnounced) {
  auto r = BuildAnnouncement("0123abcd4567ef890123abcd4567ef89", "1.0.17", 14678, "10.231.0.1");
  EXPECT_EQ(r.instance, "Norvessa Server (0123abcd)");
  EXPECT_EQ(r.service, "_http._tcp");
  EXPECT_EQ(r.domain, "local.");
  EXPECT_EQ(r.host, "norvessa-0123abcd.local.");
  EXPECT_EQ(r.port, 14678);
  EXPECT_EQ(r.ipv4, (std::vector<std::string>{"10.231.0.1"}));
  EXPECT_EQ(r.txt, (std::vector<std::string>{"server_id=0123abcd4567ef890123abcd4567ef89",
                                             "version=1.0.17"}));
  auto shorter = BuildAnnouncement("abc", "1.0.17", 14678, "127.0.0.1");
  EXPECT_EQ(shorter.instance, "Norvessa Server (abc)");
  EXPECT_EQ(shorter.host, "norvessa-abc.local.");
}

TEST(DiscoveryAnnouncement, AFailedStartStaysNotRunning) {
  // Both are refused before any socket is opened.
  DiscoveryBroadcaster bad_address("0123abcd", "1.0.17", [] { return std::string("no address"); });
  bad_address.Start(14678, "");
  EXPECT_FALSE(bad_address.IsRunning());
  bad_address.Stop();
  DiscoveryBroadcaster bad_port("0123abcd", "1.0.17", [] { return std::string("10.231.0.1"); });
  bad_port.Start(70000, "");
  EXPECT_FALSE(bad_port.IsRunning());
}

TEST(AddressHost, HostWithoutPort) {
  EXPECT_EQ(AddressHost("10.231.0.1:14678"), "10.231.0.1");
  EXPECT_EQ(AddressHost("10.231.0.1"), "10.231.0.1");
  EXPECT_EQ(AddressHost("[fe80::1]:14678"), "fe80::1");
  EXPECT_EQ(AddressHost("fe80::1"), "fe80::1");
}

}  // namespace
}  // namespace norvessa::server
