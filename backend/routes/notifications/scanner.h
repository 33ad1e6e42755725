#pragma once

// The notification scanner: a background loop that looks through the clinic's records for
// situations someone should act on and raises one notification per situation in the inbox:
// missed visits, follow-ups not honoured, overdue laboratory results, payment statuses it
// had to correct and an overdue transferable backup. It works only on the server station
// and keeps no state of its own: the inbox's unique dedupe key decides what was reported,
// so restarts and repeated passes never report one trigger twice.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <unordered_set>

#include "core/base/clock.h"
#include "core/broadcast/broadcast.h"
#include "modules/storage/storage.h"
#include "routes/notifications/services.h"

namespace norvessa::notifications {

inline constexpr std::string_view kTaskName = "notification scanner";
inline constexpr std::chrono::seconds kScanInterval{900};
inline constexpr std::string_view kNewNotificationAlert = "notification:new";
inline constexpr std::string_view kServerModeSecret = "server_mode";

// How far past a trigger falls due.
inline constexpr std::chrono::hours kMissedAfter{2};
inline constexpr int kFollowUpGraceDays = 3;
inline constexpr std::chrono::hours kLabResultsWithin{5 * 24};

// What announces a new notification; nothing when no broadcaster can be had.
using BroadcasterFunc = std::function<std::shared_ptr<broadcast::Broadcaster>()>;

// Starts a named background task (the App's guarded task runner).
using TaskStarter = std::function<void(std::string name, std::function<void(std::stop_token)>)>;

class Scanner {
 public:
  Scanner(std::shared_ptr<routes::notifications::NotificationService> service,
          std::shared_ptr<storage::SecretReader> secrets, std::filesystem::path app_data_dir,
          BroadcasterFunc broadcaster, std::shared_ptr<const Clock> clock = SystemClock::Shared(),
          std::chrono::milliseconds interval = kScanInterval);

  // Starts run as the task "notification scanner" and returns at once.
  void Startup(const TaskStarter& start);

  // A pass at once, then one at each tick of the interval until the stop token is set. A
  // pass that outlasts a tick lets it go: ticks never queue up behind a slow pass.
  void run(std::stop_token stop);

  // One pass: nothing unless this station is the server station, then the five scans in
  // order; a scan whose query fails logs one line and the next scan still runs.
  void scan();

 private:
  void scanMissedAppointments(TimePoint now);
  void scanOverdueFollowUps(TimePoint now);
  void scanOverdueLabResults(TimePoint now);
  void scanPaymentStatuses(TimePoint now);
  void scanTransferableBackup(TimePoint now);
  // Raises one notification; announces it to every client when it is new. A key the pass
  // knows to be raised already costs nothing; any other goes to the inbox's insert, whose
  // unique key stays the judge.
  void create(const routes::notifications::CreateNotificationParams& params);

  std::shared_ptr<routes::notifications::NotificationService> service_;
  std::shared_ptr<storage::SecretReader> secrets_;
  std::filesystem::path app_data_dir_;
  BroadcasterFunc broadcaster_;
  std::shared_ptr<const Clock> clock_;
  std::chrono::milliseconds interval_;
  // The keys raised before this pass began and during it; only the task's thread uses it.
  std::unordered_set<std::string> raised_;
};

// The local calendar day `days` days before the local day of `now`, as YYYY-MM-DD: counted
// in calendar days, so a change of the clocks in between moves nothing.
std::string LocalDayBefore(TimePoint now, int days);

}  // namespace norvessa::notifications
