#include "routes/notifications/scanner.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "core/base/log.h"
#include "core/helpers/timestamps.h"
#include "modules/backup/transferable_state.h"

namespace norvessa::notifications {

namespace rn = routes::notifications;

std::string LocalDayBefore(TimePoint now, int days) {
  auto today = helpers::LocalDateOf(helpers::FormatISOTimestamp(now));
  int y = 0;
  unsigned m = 0;
  unsigned d = 0;
  if (!today || std::sscanf(today->c_str(), "%d-%u-%u", &y, &m, &d) != 3) return {};
  const std::chrono::sys_days day =
      std::chrono::year_month_day{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
  const std::chrono::year_month_day earlier{day - std::chrono::days{days}};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(earlier.year()),
                     static_cast<unsigned>(earlier.month()), static_cast<unsigned>(earlier.day()));
}

Scanner::Scanner(std::shared_ptr<rn::NotificationService> service,
                 std::shared_ptr<storage::SecretReader> secrets, std::filesystem::path app_data_dir,
                 BroadcasterFunc broadcaster, std::shared_ptr<const Clock> clock,
                 std::chrono::milliseconds interval)
    : service_(std::move(service)),
      secrets_(std::move(secrets)),
      app_data_dir_(std::move(app_data_dir)),
      broadcaster_(std::move(broadcaster)),
      clock_(clock ? std::move(clock) : SystemClock::Shared()),
      interval_(interval) {}

void Scanner::Startup(const TaskStarter& start) {
  start(std::string(kTaskName), [this](std::stop_token stop) { run(std::move(stop)); });
}

void Scanner::run(std::stop_token stop) {
  if (stop.stop_requested()) return;
  scan();
  std::mutex mu;
  std::condition_variable_any wake;
  auto next = std::chrono::steady_clock::now() + interval_;
  while (!stop.stop_requested()) {
    {
      std::unique_lock lock(mu);
      // Only a stop request wakes the wait early; the predicate keeps it from returning
      // before the tick otherwise.
      wake.wait_until(lock, stop, next, [] { return false; });
    }
    if (stop.stop_requested()) return;
    scan();
    // Ticks that fell due while the pass ran are let go, not run back to back.
    const auto now = std::chrono::steady_clock::now();
    next += interval_;
    while (next <= now) next += interval_;
  }
}

void Scanner::scan() {
  // Only the server station holds the clinic's records. An unreadable store counts as any
  // other station: silently nothing.
  if (!isServerStation()) return;

  // Read once, so the triggers raised long ago cost no insert each at every pass. Without
  // the list every trigger goes to the insert.
  raised_.clear();
  if (auto keys = service_->ListRaisedKeys()) raised_.insert(keys->begin(), keys->end());

  // One "now" for the whole pass, so its cut-offs agree with each other.
  const TimePoint now = clock_->Now();
  scanMissedAppointments(now);
  flush();
  scanOverdueFollowUps(now);
  flush();
  scanOverdueLabResults(now);
  flush();
  scanPaymentStatuses(now);
  flush();
  scanTransferableBackup(now);
  flush();
  // A mark set before the pass could announce it (or whose insert failed then) is raised
  // here; its key keeps it to one notification.
  if (auto damage = database::DatabaseDamage()) raiseDamageNotification(*damage);
  raised_.clear();
}

bool Scanner::isServerStation() {
  if (!secrets_) return false;
  auto mode = secrets_->GetSecret(kServerModeSecret);
  return mode && *mode == "server";
}

void Scanner::RaiseDatabaseDamage(const database::DamageReport& report) {
  if (!isServerStation()) return;
  if (auto broadcaster = broadcaster_ ? broadcaster_() : nullptr) {
    broadcaster->BroadcastAlert({.Type = std::string(kDatabaseDamagedAlert),
                                 .Data = Json{{"reason", report.reason},
                                              {"markedAt", report.marked_at}},
                                 .Role = "admin"});
  }
  raiseDamageNotification(report);
}

bool Scanner::raiseDamageNotification(const database::DamageReport& report) {
  auto created = service_->CreateIfNotExists(
      {.Type = std::string(kDatabaseDamagedType),
       .Severity = "critical",
       .OccurredAt = report.marked_at,
       .Detail = std::string(database::kDatabaseDamagedText),
       .DedupeKey = std::string(kDatabaseDamagedType) + ":" + report.marked_at});
  if (!created) {
    LOG("notifications: failed to raise {} notification: {}", kDatabaseDamagedType,
        created.error().message);
    return false;
  }
  if (!created->second || !created->first) return false;
  std::shared_ptr<broadcast::Broadcaster> broadcaster = broadcaster_ ? broadcaster_() : nullptr;
  if (!broadcaster) return true;
  broadcaster->BroadcastAlert({.Type = std::string(kNewNotificationAlert),
                               .Data = jsonrec::ToJson(*created->first),
                               .Role = "admin"});
  return true;
}

void Scanner::scanMissedAppointments(TimePoint now) {
  const std::string cutoff = helpers::FormatISOTimestamp(now - kMissedAfter);
  auto rows = service_->FindOverdueAppointments(cutoff);
  if (!rows) {
    LOG("notifications: failed to scan missed appointments: {}", rows.error().message);
    return;
  }
  for (const auto& row : *rows) {
    const std::string scheduled_at = row.ScheduledAt.value_or("");
    // The booked instant is part of the trigger: a visit moved to another time and missed
    // again is a new situation, while the same miss is reported once.
    create({.Type = "missed_appointment",
            .Severity = "warning",
            .PatientUUID = row.PatientUuid,
            .PatientName = row.PatientName,
            .OccurredAt = row.ScheduledAt,
            .EntityType = "appointment",
            .EntityUUID = row.AppointmentUuid,
            .DedupeKey = "missed_appointment:" + row.AppointmentUuid + ":" + scheduled_at});
  }
}

void Scanner::scanOverdueFollowUps(TimePoint now) {
  const std::string cutoff = LocalDayBefore(now, kFollowUpGraceDays);
  auto rows = service_->FindOverdueFollowUps(cutoff);
  if (!rows) {
    LOG("notifications: failed to scan overdue follow-ups: {}", rows.error().message);
    return;
  }
  for (const auto& row : *rows) {
    const std::string day = row.FollowUpDate.value_or("");
    create({.Type = "lost_to_follow_up",
            .Severity = "info",
            .PatientUUID = row.PatientUuid,
            .PatientName = row.PatientName,
            .OccurredAt = row.FollowUpDate,
            .EntityType = "consultation",
            .EntityUUID = row.ConsultationUuid,
            .DedupeKey = "lost_to_follow_up:" + row.ConsultationUuid + ":" + day});
  }
}

void Scanner::scanOverdueLabResults(TimePoint now) {
  const std::string cutoff = helpers::FormatISOTimestamp(now - kLabResultsWithin);
  auto rows = service_->FindOverdueLabResults(cutoff);
  if (!rows) {
    LOG("notifications: failed to scan overdue lab results: {}", rows.error().message);
    return;
  }
  for (const auto& row : *rows) {
    create({.Type = "lab_result_overdue",
            .Severity = "warning",
            .PatientUUID = row.PatientUuid,
            .PatientName = row.PatientName,
            .OccurredAt = row.OrderedAt,
            .Detail = row.TestName,
            .EntityType = "lab_request",
            .EntityUUID = row.LabRequestUuid,
            .DedupeKey = "lab_result_overdue:" + row.LabRequestItemUuid});
  }
}

void Scanner::scanPaymentStatuses(TimePoint now) {
  auto rows = service_->FindPaymentsWithStaleStatus();
  if (!rows) {
    LOG("notifications: failed to scan payment statuses: {}", rows.error().message);
    return;
  }
  const std::string corrected_at = helpers::FormatISOTimestamp(now);
  for (const auto& row : *rows) {
    auto status = service_->RecomputeStalePaymentStatus(row.Uuid);
    if (!status) {
      LOG("notifications: failed to recompute payment {}: {}", row.Uuid, status.error().message);
      continue;
    }
    // A payment changed between the query and the recompute (cancelled, refunded, or paid
    // in full meanwhile) was not corrected to what the query saw: nothing to report, and
    // the change that moved it announced it.
    if (*status != row.ExpectedStatus) continue;
    if (broadcaster_) {
      if (std::shared_ptr<broadcast::Broadcaster> broadcaster = broadcaster_()) {
        service_->AnnouncePayment(*broadcaster, row.Uuid);
      }
    }
    create({.Type = "payment_status_corrected",
            .Severity = "warning",
            .PatientUUID = row.PatientUuid,
            .PatientName = row.PatientName,
            .OccurredAt = corrected_at,
            .Detail = row.PaymentNumber + ":" + row.CurrentStatus + ":" + row.ExpectedStatus,
            .EntityType = "payment",
            .EntityUUID = row.Uuid,
            .DedupeKey = "payment_status_corrected:" + row.Uuid + ":" + row.ExpectedStatus});
  }
}

void Scanner::scanTransferableBackup(TimePoint now) {
  auto reference = backup::TransferableBackupReferenceAt(app_data_dir_);
  if (!reference) return;
  const std::int64_t days = backup::TransferableBackupNagDays(app_data_dir_);
  if (now - *reference < std::chrono::hours(24) * days) return;
  const std::string scanned_at = helpers::FormatISOTimestamp(now);
  // At most one reminder per calendar month (UTC) while the backup stays overdue.
  create({.Type = "transferable_backup_stale",
          .Severity = "warning",
          .OccurredAt = scanned_at,
          .DedupeKey = "transferable_backup_stale:" + scanned_at.substr(0, 7)});
}

void Scanner::create(const rn::CreateNotificationParams& params) {
  // Queued keys count as raised: a trigger that a scan finds twice is written once.
  if (!raised_.insert(params.DedupeKey).second) return;
  pending_.push_back(params);
  if (pending_.size() >= kCreateBatchSize) flush();
}

void Scanner::flush() {
  if (pending_.empty()) return;
  std::vector<rn::CreateNotificationParams> batch;
  batch.swap(pending_);
  auto created = service_->CreateManyIfNotExists(batch);
  if (!created) {
    for (const auto& params : batch) createOne(params);
    return;
  }
  // Announced only now that the batch is committed: a client that reads the inbox on the
  // alert finds the row there.
  for (const auto& row : *created) {
    if (row) announce(*row);
  }
}

void Scanner::createOne(const rn::CreateNotificationParams& params) {
  auto created = service_->CreateIfNotExists(params);
  if (!created) {
    LOG("notifications: failed to raise {} notification: {}", params.Type,
        created.error().message);
    return;
  }
  if (!created->second || !created->first) return;
  announce(*created->first);
}

void Scanner::announce(const rn::Notification& created) {
  if (!broadcaster_) return;
  std::shared_ptr<broadcast::Broadcaster> broadcaster = broadcaster_();
  if (!broadcaster) return;
  // No role: every authenticated client of the clinic server.
  broadcaster->BroadcastAlert({.Type = std::string(kNewNotificationAlert),
                               .Data = jsonrec::ToJson(created),
                               .Role = std::string()});
}

}  // namespace norvessa::notifications
