/*
 * Runs the background sync loop and the round it repeats. Startup starts run once, RunLoop waits
 * on the timer, and each firing calls tick, which gathers every kind's push and pull into one
 * batch call and then hands the answers back kind by kind. The result of tick feeds the back-off,
 * so it reports the batch call and not the settling. The loop and its callers share the timer,
 * through which TriggerSync wakes the loop, and the clock skew, which has its own lock.
 */
#include "modules/sync/engine.h"

#include <mutex>
#include <optional>
#include <utility>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/helpers/timestamps.h"
#include "modules/crashreport/task_runner.h"
#include "modules/sync/holds.h"
#include "modules/sync/push_confirm.h"

namespace norvessa::sync {

// The ceiling is checked after each doubling, so the loop stops early and a large failure count
// cannot overflow the value. From 20 s, five failures give 640 s; the sixth would give 1280 s and
// returns 1200 s. With no failures the interval comes back as it is, without a check against the
// ceiling.
std::chrono::milliseconds EngineWaits::After(int failures) const {
  auto wait = interval;
  for (int i = 0; i < failures; ++i) {
    wait *= 2;
    if (wait >= longest) return longest;
  }
  return wait;
}

// Whole-number division in milliseconds, so a remainder is cut off, and n must not be 0. Divided
// by 20 the defaults become 1000 ms, 100 ms and 60000 ms.
EngineWaits EngineWaits::DividedBy(int n) const {
  return EngineWaits{interval / n, after_wake / n, longest / n};
}

EngineWaits WaitsFromSetting(const std::optional<std::string>& setting) {
  if (!setting) return EngineWaits{};
  if (*setting == "1") {
    LOG("sync: NORVESSA_SYNC_TEST_WAITS=1: every wait of the sync engine divided by 20");
    return EngineWaits{}.DividedBy(20);
  }
  LOG("sync: NORVESSA_SYNC_TEST_WAITS ignored: only \"1\" divides the waits");
  return EngineWaits{};
}

void RunLoop(WakeTimer& timer, const EngineWaits& waits, std::stop_token stop,
             const std::function<bool()>& round) {
  int failures = 0;
  auto deadline = timer.Now() + waits.interval;
  for (;;) {
    switch (timer.Wait(stop, deadline)) {
      case WakeTimer::Event::kStopped:
        return;
      case WakeTimer::Event::kSignal:
        // The deadline is replaced, not just brought forward: each further signal pushes the round
        // back to 2 s after itself, so a burst of writes ends in one round. The failure count
        // stays as it was, and a failure after an early round goes on backing off from there.
        deadline = timer.Now() + waits.after_wake;
        break;
      case WakeTimer::Event::kFired:
        // Updated before the next deadline is worked out, so the first failure already waits 40 s
        // and a success returns to 20 s at once.
        failures = round() ? 0 : failures + 1;
        // Counted from the end of the round.
        deadline = timer.Now() + waits.After(failures);
        break;
    }
  }
}

Engine::Engine(database::Pool& db, std::filesystem::path data_dir, CredentialsSource credentials,
               ClientOptions client, EngineOptions options)
    : db_(db),
      data_dir_(std::move(data_dir)),
      credentials_(std::move(credentials)),
      client_(std::move(client)),
      waits_(options.waits),
      timer_(options.timer ? std::move(options.timer) : std::make_shared<SteadyWakeTimer>()),
      clock_(options.clock ? std::move(options.clock) : SystemClock::Shared()),
      start_task_(std::move(options.start_task)),
      kinds_(std::move(options.kinds)) {}

Engine::~Engine() {
  // The loop ends before the members it uses go.
  if (loop_.joinable()) {
    // Only a loop that Startup launched itself is joinable here. One given to start_task_ belongs
    // to the starter, which must have ended it before the engine goes, because its body holds this
    // pointer.
    loop_.request_stop();
    loop_.join();
  }
}

void Engine::Startup() {
  std::call_once(started_, [&] {
    auto body = [this](std::stop_token stop) { run(stop); };
    if (start_task_) {
      start_task_("sync engine", std::move(body));
    } else {
      loop_ = crashreport::RunGuarded("sync engine", std::move(body));
    }
  });
}

void Engine::TriggerSync() { timer_->Signal(); }

double Engine::ClockSkewSeconds() const {
  std::shared_lock lock(skew_mu_);
  return clock_skew_seconds_;
}

Status Engine::RetryQuarantined(std::string_view entity_type, std::string_view row_id) {
  models::Queries q(db_);
  return sync::RetryQuarantined(q, *clock_, entity_type, row_id);
}

Status Engine::DismissQuarantined(std::string_view entity_type, std::string_view row_id) {
  models::Queries q(db_);
  return sync::DismissQuarantined(q, entity_type, row_id);
}

Status Engine::RetryHeld(std::string_view entity_type, std::string_view entity_id) {
  models::Queries q(db_);
  return RetryHold(q, entity_type, entity_id);
}

Status Engine::DismissHeld(std::string_view entity_type, std::string_view entity_id) {
  models::Queries q(db_);
  return ReleaseHold(q, entity_type, entity_id);
}

void Engine::recordClockSkew(std::string_view server_time) {
  auto parsed = helpers::ParseISOTimestamp(server_time);
  if (!parsed) return;
  // Positive when the local clock is ahead: 12:00:30 here against 12:00:00 from the server gives
  // 30. A text that does not parse has returned above and leaves the last skew in place.
  const double skew = std::chrono::duration<double>(clock_->Now() - *parsed).count();
  std::unique_lock lock(skew_mu_);
  clock_skew_seconds_ = skew;
}

void Engine::run(std::stop_token stop) {
  // Kept for tick, which takes no argument and looks at it between kinds.
  stop_ = stop;
  RunLoop(*timer_, waits_, stop, [this] { return tick(); });
}

// The early exits return true because a station that is not set up has not failed: it looks again
// after the normal interval instead of backing off. They all come before any kind is asked to
// prepare anything.
bool Engine::tick() {
  if (!client_.Configured()) return true;
  // An unset source is turned into an error, since calling an empty std::function would throw.
  auto creds = credentials_ ? credentials_() : Result<CallCredentials>(Fail(MakeError("none")));
  if (!creds || creds->account_id.empty() || creds->api_key.empty() ||
      creds->installation_id.empty()) {
    return true;
  }
  models::Queries q(db_);
  if (!q.GetPrimaryStation()) return true;
  KindCall call{q, *clock_};

  wire::BatchSyncRequest request;
  const auto& entries = kinds_.entries();
  // Runs parallel to entries, by i, while the request and the answer are indexed by the kind's
  // wire position, at. Mixing the two would settle one kind with another's rows.
  std::vector<std::optional<PreparedPush>> prepared(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const KindEntry& e = entries[i];
    const std::size_t at = wire::IndexOf(*e.kind);
    if (e.pushes) {
      auto push = e.ops.prepare_push(call);
      if (!push) {
        // A kind that cannot prepare is left out of this round, and the others still go.
        LOG("sync: prepare {} push failed: {}", e.message_name, push.error().message);
      } else if (!push->rows.empty()) {
        // Copied, not moved: the next line keeps the whole prepared push, rows included, for
        // apply_push to match against the answer.
        request.push[at] = push->rows;
        prepared[i] = std::move(*push);
      }
    }
    if (e.pulls) {
      auto since = e.ops.prepare_pull(call);
      if (!since) {
        LOG("sync: prepare {} pull failed: {}", e.message_name, since.error().message);
      } else {
        request.pull[at] = wire::PullCursorRequest{*since, std::int64_t(wire::kBatchRowLimit)};
      }
    }
  }

  std::string refused_server_time;
  auto answer = client_.SyncBatch(*creds, request, &refused_server_time);
  if (!answer) {
    // A stale-timestamp refusal names the service's time: the skew it shows is real.
    if (!refused_server_time.empty()) recordClockSkew(refused_server_time);
    if (IsUpdateRequired(answer.error())) {
      LOG("sync: this device's app version is too old to sync -- an update is required");
    } else {
      LOG("sync: batch request failed: {}", answer.error().message);
    }
    // Nothing was settled, whatever the cause. A required update backs off like any other failure.
    return false;
  }

  // A full page's serverTime marks the page's end, not the service's clock.
  static const wire::Kind& patients = *wire::KindOfPushKey("patients");
  if (const auto& pulled = answer->pull[wire::IndexOf(patients)];
      pulled && pulled->rows.size() < wire::kBatchRowLimit) {
    recordClockSkew(pulled->server_time);
  }

  for (const auto& pulled : answer->pull) {
    // One full page of any kind clears the flag. This pass ends before the first apply, so every
    // kind settles with the same value whatever its place in the order.
    if (pulled && pulled->rows.size() >= wire::kBatchRowLimit) call.caught_up = false;
  }

  for (std::size_t i = 0; i < entries.size(); ++i) {
    // At quit the rest is left: what was not settled goes again in a later round.
    if (stop_.stop_requested()) break;
    const KindEntry& e = entries[i];
    const std::size_t at = wire::IndexOf(*e.kind);
    if (prepared[i] && answer->push[at]) {
      // A failed apply is logged and the loop goes on, so one kind does not hold up those after
      // it. The push of a kind is settled before its pull.
      if (auto st = e.ops.apply_push(call, *prepared[i], *answer->push[at]); !st) {
        LOG("sync: apply {} push failed: {}", e.message_name, st.error().message);
      }
    }
    // Only what was asked is settled: a pull result the round did not ask for would move a
    // cursor the kind could not read.
    if (e.pulls && request.pull[at] && answer->pull[at]) {
      if (auto st = e.ops.apply_pull(call, *answer->pull[at]); !st) {
        LOG("sync: apply {} pull failed: {}", e.message_name, st.error().message);
      }
    }
  }
  // True even when an apply failed: the service answered, so there is no reason to back off.
  return true;
}

std::unique_ptr<Engine> NewEngine(database::Pool& db, std::filesystem::path data_dir,
                                  CredentialsSource credentials, ClientOptions client,
                                  EngineOptions options) {
  // The client removes every trailing "/" of the server URL.
  return std::make_unique<Engine>(db, std::move(data_dir), std::move(credentials),
                                  std::move(client), std::move(options));
}

}  // namespace norvessa::sync
