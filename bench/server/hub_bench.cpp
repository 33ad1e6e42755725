// The cost the session checks add to a broadcast: announced writes fanned out to 50
// registered sockets, through the hub (which judges each socket's expiry and whether its
// session ended) and through the same fan-out without those checks. An iteration is 16
// broadcasts (a full queue) and the writers' taking of them, the same in both.

#include <benchmark/benchmark.h>

#include <limits>
#include <map>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "core/base/log.h"
#include "modules/server/websocket_hub.h"

namespace norvessa::server {
namespace {

constexpr int kSockets = 50;

std::vector<std::shared_ptr<WsClient>> Clients() {
  std::vector<std::shared_ptr<WsClient>> out;
  for (int i = 0; i < kSockets; ++i) {
    WsSession session{"station", "employee", std::numeric_limits<std::int64_t>::max()};
    out.push_back(std::make_shared<WsClient>(
        middleware::Employee{i, "u-" + std::to_string(i), "user" + std::to_string(i), "doctor"},
        session));
  }
  return out;
}

// Takes what the writers would send, so no queue fills.
void Drain(const std::vector<std::shared_ptr<WsClient>>& clients) {
  for (const auto& c : clients) {
    while (c->send.WaitUntil(std::chrono::steady_clock::time_point{}).frame) {
    }
  }
}

const broadcast::Event kEvent{"patient", "upsert", "p-1",
                              Json{{"uuid", "p-1"}, {"firstName", "Amina"}, {"lastName", "B."}}};

void BM_HubBroadcastTo50Sockets(benchmark::State& state) {
  log::SetSink([](std::string_view) {});
  auto hub = Hub::NewHub();
  auto clients = Clients();
  for (const auto& c : clients) hub->Register(c);
  Drain(clients);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kClientQueueSize; ++i) hub->Broadcast(kEvent);
    Drain(clients);
  }
}
BENCHMARK(BM_HubBroadcastTo50Sockets);

// The fan-out as it was before sockets carried their sessions: serialise once, offer to
// every queue under the read lock.
void BM_FanoutWithoutSessionChecksTo50Sockets(benchmark::State& state) {
  auto clients = Clients();
  std::map<std::shared_ptr<WsClient>, bool> set;
  for (const auto& c : clients) set[c] = true;
  std::shared_mutex mu;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kClientQueueSize; ++i) {
      auto frame =
          std::make_shared<const std::string>(broadcast::Serialise(broadcast::ToMessage(kEvent)));
      std::shared_lock lock(mu);
      for (const auto& [client, _] : set) benchmark::DoNotOptimize(client->send.Offer(frame));
    }
    Drain(clients);
  }
}
BENCHMARK(BM_FanoutWithoutSessionChecksTo50Sockets);

}  // namespace
}  // namespace norvessa::server
