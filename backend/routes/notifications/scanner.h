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
#include <vector>

#include "core/base/clock.h"
#include "core/broadcast/broadcast.h"
#include "core/database/damage.h"
#include "modules/storage/storage.h"
#include "routes/notifications/services.h"

namespace norvessa::notifications {

inline constexpr std::string_view kTaskName = "notification scanner";
inline constexpr std::chrono::seconds kScanInterval{900};
inline constexpr std::string_view kNewNotificationAlert = "notification:new";
inline constexpr std::string_view kServerModeSecret = "server_mode";
// The administrator's banner: sent to the administrators' clients when the mark is set.
inline constexpr std::string_view kDatabaseDamagedAlert = "database:damaged";
inline constexpr std::string_view kDatabaseDamagedType = "database_damaged";

// How far past a trigger falls due.
inline constexpr std::chrono::hours kMissedAfter{2};
inline constexpr int kFollowUpGraceDays = 3;
inline constexpr std::chrono::hours kLabResultsWithin{5 * 24};

// New notifications are written this many to a transaction: a first pass over a large
// clinic raises thousands, and a commit each is what made it slow.
inline constexpr std::size_t kCreateBatchSize = 250;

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
  // order and the damage mark's notification; a scan whose query fails logs one line and
  // the next scan still runs.
  void scan();

  // Says on the server station that its database is damaged: the administrators' clients
  // get the alert at once, and the inbox one notification per mark (written when the
  // damaged page spares the inbox). Safe to call from any thread, beside a running pass.
  void RaiseDatabaseDamage(const database::DamageReport& report);

 private:
  void scanMissedAppointments(TimePoint now);
  void scanOverdueFollowUps(TimePoint now);
  void scanOverdueLabResults(TimePoint now);
  void scanPaymentStatuses(TimePoint now);
  void scanTransferableBackup(TimePoint now);
  bool isServerStation();
  // Raises the damage notification; true when it is new.
  bool raiseDamageNotification(const database::DamageReport& report);
  // Queues one notification for the next batch. A key the pass knows to be raised already
  // costs nothing; any other goes to the inbox's insert, whose unique key stays the judge.
  void create(const routes::notifications::CreateNotificationParams& params);
  // Writes the queued notifications in one transaction and then announces the new ones. A
  // batch that fails is raised again one row at a time, so one bad row loses only itself.
  void flush();
  // Raises one notification on its own; announces it when it is new.
  void createOne(const routes::notifications::CreateNotificationParams& params);
  void announce(const routes::notifications::Notification& created);

  std::shared_ptr<routes::notifications::NotificationService> service_;
  std::shared_ptr<storage::SecretReader> secrets_;
  std::filesystem::path app_data_dir_;
  BroadcasterFunc broadcaster_;
  std::shared_ptr<const Clock> clock_;
  std::chrono::milliseconds interval_;
  // The keys raised before this pass began and during it; only the task's thread uses it.
  std::unordered_set<std::string> raised_;
  std::vector<routes::notifications::CreateNotificationParams> pending_;
};

// The local calendar day `days` days before the local day of `now`, as YYYY-MM-DD: counted
// in calendar days, so a change of the clocks in between moves nothing.
std::string LocalDayBefore(TimePoint now, int days);

}  // namespace norvessa::notifications
