#pragma once

// The sync engine: one background loop for the life of the program that runs a round 20 s
// after it starts, 20 s after every round, 2 s after a local write wakes it, and backs off
// (40, 80 ... 1200 s) after rounds whose batch call failed. A round makes one batch call
// for every registered kind and then settles the answer kind by kind.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/database/pool.h"
#include "modules/sync/client.h"
#include "modules/sync/kind_registry.h"
#include "modules/sync/wake_timer.h"

namespace norvessa::sync {

// Every wait of the loop; the defaults are the program's rhythm.
struct EngineWaits {
  std::chrono::milliseconds interval{std::chrono::seconds(20)};  // also the first round
  std::chrono::milliseconds after_wake{std::chrono::seconds(2)};
  std::chrono::milliseconds longest{std::chrono::seconds(1200)};  // the back-off's ceiling

  // The wait after a round: `interval` doubled once per failure, `longest` as soon as a
  // doubling reaches or passes it.
  std::chrono::milliseconds After(int failures) const;
  EngineWaits DividedBy(int n) const;
  bool operator==(const EngineWaits&) const = default;
};

// The waits of a run: the defaults, each divided by 20 when the test setting (the raw
// value of NORVESSA_SYNC_TEST_WAITS, absent when unset) is "1"; any other value is ignored.
// Logs once what it decided when the setting is present.
EngineWaits WaitsFromSetting(const std::optional<std::string>& setting);

// The source of the three texts every call carries; an error (or an empty text) means the
// station cannot sync yet.
using CredentialsSource = std::function<Result<CallCredentials>()>;
// Starts a named background task, which the starter owns and stops (the program's guarded
// task runner).
using TaskStarter = std::function<void(std::string name, std::function<void(std::stop_token)>)>;

struct EngineOptions {
  EngineWaits waits;
  std::shared_ptr<WakeTimer> timer;      // null: the steady clock's
  std::shared_ptr<const Clock> clock;    // the wall clock of skews and cursors; null: system
  TaskStarter start_task;                // null: the guarded task runner, owned by the engine
  KindRegistry kinds;                    // the kinds that take part, in place order
};

// The loop on its own: waits on `timer`, runs `round` when the timer fires, until `stop`.
// `round` returns false when its batch call failed.
void RunLoop(WakeTimer& timer, const EngineWaits& waits, std::stop_token stop,
             const std::function<bool()>& round);

class Engine {
 public:
  Engine(database::Pool& db, std::filesystem::path data_dir, CredentialsSource credentials,
         ClientOptions client, EngineOptions options);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Starts the loop as the background task "sync engine"; once, later calls do nothing.
  // The loop ends with its task's stop: it is not waited for between rounds, and a round in
  // flight ends after its batch call (bounded by the client's limit), before it settles.
  void Startup();
  // Never blocks: one pending signal is kept, a second is dropped.
  void TriggerSync();
  double ClockSkewSeconds() const;
  // The quarantine operations on the engine's database and clock (push_confirm.h).
  Status RetryQuarantined(std::string_view entity_type, std::string_view row_id);
  Status DismissQuarantined(std::string_view entity_type, std::string_view row_id);
  // A held pull counted as waiting again, or dropped (holds.h).
  Status RetryHeld(std::string_view entity_type, std::string_view entity_id);
  Status DismissHeld(std::string_view entity_type, std::string_view entity_id);

  // The loop, until `stop`.
  void run(std::stop_token stop);
  // One round: true when it completed or had nothing to do, false when the batch call failed.
  bool tick();
  void recordClockSkew(std::string_view server_time);

  const Client& client() const { return client_; }
  const KindRegistry& kinds() const { return kinds_; }
  const Clock& clock() const { return *clock_; }

 private:
  database::Pool& db_;
  std::filesystem::path data_dir_;
  CredentialsSource credentials_;
  Client client_;
  EngineWaits waits_;
  std::shared_ptr<WakeTimer> timer_;
  std::shared_ptr<const Clock> clock_;
  TaskStarter start_task_;
  KindRegistry kinds_;
  mutable std::shared_mutex skew_mu_;
  double clock_skew_seconds_ = 0;  // guarded by skew_mu_
  std::once_flag started_;
  std::stop_token stop_;  // the loop's, set before its first round
  std::jthread loop_;
};

// Never fails and starts nothing.
std::unique_ptr<Engine> NewEngine(database::Pool& db, std::filesystem::path data_dir,
                                  CredentialsSource credentials, ClientOptions client,
                                  EngineOptions options = {});

}  // namespace norvessa::sync
