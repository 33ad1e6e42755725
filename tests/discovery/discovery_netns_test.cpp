// A server station and a workstation on a network of their own: two namespaces made here
// and joined by a veth pair. The server station announces and serves in namespace A, the
// workstation searches from namespace B. Before main this whole process moves into an
// empty namespace of its own, so nothing here can reach this machine's real interfaces
// even by mistake; only threads that enter A or B see a network.

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/database/testing/fixture.h"
#include "modules/network/testing/netns.h"
#include "modules/server/discovery.h"
#include "modules/server/server.h"

namespace norvessa::server {
namespace {

using namespace std::chrono_literals;
using network::testing::InNamespace;
using network::testing::Namespaces;
using network::testing::VethPair;

std::string EnterEmptyNetwork() {
  if (::unshare(CLONE_NEWNET) != 0) {
    return std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno) +
           " (needs root or CAP_SYS_ADMIN)";
  }
  return {};
}

// Before main, while the process has one thread: a namespace applies to the calling thread.
const std::string kNetworkProblem = EnterEmptyNetwork();

bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return ready();
}

// Structured entries of the search, to see which hosts the scan probed.
class EntryLog {
 public:
  EntryLog() {
    previous_ =
        log::SetEntrySink([this](log::Level, std::string_view msg, std::vector<log::Field> fields) {
          std::lock_guard lock(mu_);
          Json e = Json::object();
          e["msg"] = msg;
          for (auto& f : fields) e[f.key] = std::move(f.value);
          entries_.push_back(std::move(e));
        });
  }
  ~EntryLog() { log::SetEntrySink(previous_); }

  std::vector<Json> With(std::string_view msg) {
    std::lock_guard lock(mu_);
    std::vector<Json> out;
    for (const auto& e : entries_) {
      if (e["msg"] == msg) out.push_back(e);
    }
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<Json> entries_;
  log::EntrySink previous_;
};

class DiscoveryNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kNetworkProblem.empty()) GTEST_SKIP() << kNetworkProblem;
    if (auto why = Namespaces::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    if (!VethPair(nss_, a_, b_)) GTEST_SKIP() << "could not make two namespaces joined by veth";
    auto db = database::testing::TestDatabase::Create(/*apply_schema=*/false);
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
  }

  // The server station: the real announcer, started from inside namespace A.
  void StartServerStation(int port) {
    ServerOptions options;
    options.data_dir = db_->dir() / "server";
    ASSERT_TRUE(EnsureDir(options.data_dir, 0700));
    options.make_announcer = [this](const std::string& id, const std::string& version) {
      broadcaster_ = NewDiscoveryBroadcaster(id, version);
      return broadcaster_;
    };
    options.shutdown_limit = 2s;
    auto device = deviceauth::NewManager(options.data_dir, "");
    server_station_ = std::make_unique<ServerAppManager>(std::move(device), "1.0.17", db_->pool(),
                                                         std::move(options));
    ASSERT_TRUE(InNamespace(a_, [&] {
      auto started = server_station_->StartServer(port, "");
      ASSERT_TRUE(started) << started.error().message;
      EXPECT_EQ(started->Host, "10.231.0.1");
    }));
    ASSERT_TRUE(WaitFor([&] { return server_station_->IsServerRunning().value_or(false); }, 5s));
    ASSERT_TRUE(WaitFor([&] { return broadcaster_->IsRunning(); }, 5s)) << "not announced";
    server_id_ = *server_station_->GetServerID();
  }

  // The workstation's search, run from inside namespace B over the real network there.
  Result<std::vector<DiscoveryInfo>> DiscoverFromWorkstation(
      const std::vector<std::string>& extra_hosts) {
    if (!workstation_) {
      ServerOptions options;
      options.data_dir = db_->dir() / "workstation";
      options.allow_discovered_origin = [this](const std::string& host) {
        std::lock_guard lock(mu_);
        allowed_.push_back(host);
      };
      auto device = deviceauth::NewManager(options.data_dir, "");
      workstation_ = std::make_unique<ServerAppManager>(std::move(device), "1.0.17", db_->pool(),
                                                        std::move(options));
    }
    Result<std::vector<DiscoveryInfo>> found = Fail(MakeError("search did not run"));
    EXPECT_TRUE(InNamespace(b_, [&] { found = workstation_->DiscoverServers(extra_hosts); }));
    return found;
  }

  std::vector<std::string> Allowed() {
    std::lock_guard lock(mu_);
    return allowed_;
  }

  void TearDown() override {
    // Searches and the server end before their namespaces go.
    workstation_.reset();
    server_station_.reset();
  }

  Namespaces nss_{"nv-disc"};
  std::string a_, b_;
  std::unique_ptr<database::testing::TestDatabase> db_;
  std::shared_ptr<DiscoveryBroadcaster> broadcaster_;
  std::unique_ptr<ServerAppManager> server_station_;
  std::unique_ptr<ServerAppManager> workstation_;
  std::string server_id_;
  std::mutex mu_;
  std::vector<std::string> allowed_;
};

TEST_F(DiscoveryNetns, WorkstationFindsTheAnnouncedServerByMdns) {
  // Served on another port than the scan's, so only the announcement can find it.
  StartServerStation(14679);
  if (HasFatalFailure()) return;
  auto found = DiscoverFromWorkstation({});
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_EQ(found->size(), 1u);
  const DiscoveryInfo& s = (*found)[0];
  EXPECT_EQ(s.ServerID, server_id_);
  EXPECT_EQ(s.Version, "1.0.17");
  EXPECT_EQ(s.Address, "10.231.0.1:14679");
  EXPECT_EQ(s.Port, 14679);
  EXPECT_EQ(s.Host, fmt::format("norvessa-{}.local.", server_id_.substr(0, 8)));
  EXPECT_TRUE(s.IsOnline);
  EXPECT_EQ(Allowed(), (std::vector<std::string>{"10.231.0.1"}));
}

TEST_F(DiscoveryNetns, WithMdnsBlockedTheScanFindsTheServerProbingExtraHostsFirstOnce) {
  StartServerStation(kScanPort);
  if (HasFatalFailure()) return;
  // Multicast from the workstation goes nowhere: its browse cannot even join the group.
  ASSERT_TRUE(Namespaces::Ip(b_, "route add blackhole 224.0.0.0/4"));
  EntryLog entries;
  // A known server outside the subnet (nobody there) and the server's address twice.
  auto found = DiscoverFromWorkstation({"10.231.0.1", "", "10.231.9.9", "10.231.0.1"});
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_EQ(found->size(), 1u);
  const DiscoveryInfo& s = (*found)[0];
  EXPECT_EQ(s.ServerID, server_id_);
  EXPECT_EQ(s.Version, "1.0.17");
  EXPECT_EQ(s.Address, "10.231.0.1:14678");
  EXPECT_EQ(s.Port, kScanPort);
  EXPECT_EQ(s.Host, "10.231.0.1");
  EXPECT_EQ(Allowed(), (std::vector<std::string>{"10.231.0.1"}));

  auto started = entries.With("discovery: starting subnet scan");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0]["hostCount"], 254);  // the two extra hosts, then the 252 others
  EXPECT_EQ(started[0]["knownIPCount"], 4);
  EXPECT_EQ(started[0]["firstHost"], "10.231.0.1");
  EXPECT_EQ(started[0]["lastHost"], "10.231.0.254");
  // The scan can answer before the browse has failed, so both searches end before their log
  // is read.
  workstation_.reset();
  EXPECT_EQ(entries.With("discovery: mdns query failed").size(), 1u);
  int probes_of_server = 0;
  for (const char* msg : {"discovery: subnet scan match", "discovery: probe failed",
                          "discovery: probe responded with unexpected status"}) {
    for (const auto& e : entries.With(msg)) probes_of_server += e["ip"] == "10.231.0.1";
  }
  EXPECT_EQ(probes_of_server, 1);
}

TEST_F(DiscoveryNetns, NoServerIsAnEmptyListWithoutError) {
  auto found = DiscoverFromWorkstation({});
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_TRUE(found->empty());
  EXPECT_TRUE(Allowed().empty());
}

}  // namespace
}  // namespace norvessa::server
