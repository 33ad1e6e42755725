/*
 * Restores a station's data from the cloud in two passes over one fixed order of kinds. The first
 * pass downloads every kind into a staging file; the second applies the staged rows in one write
 * transaction, so a failed download or row leaves no restored row behind. Reference catalogue
 * steps run before that transaction and again after its commit, so a failure in the later ones
 * leaves the restored rows in place. running_ admits one restore at a time, while status_ and
 * events_ are shared under mu_ with callers asking for progress.
 */
#include "modules/sync/restore.h"

#include <fmt/format.h>

#include <array>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "modules/sync/restore_client.h"
#include "modules/sync/restore_conflicts.h"
#include "modules/sync/restore_staging.h"

namespace norvessa::sync {
namespace {

// Both the fetch and the apply order. patients stands before appointments and drugs before
// prescriptionItems, so rows that refer to them are applied later; keep that in mind when adding
// or moving a kind. The texts are the push key, the noun for "failed to fetch patient allergies"
// and the noun for "failed to restore patient allergy" with its id.
constexpr std::array<RestoredKindTexts, kRestoredKindCount> kOrder{{
    {"uploads", "uploads", "upload"},
    {"employees", "employees", "employee"},
    {"services", "services", "service"},
    {"conventions", "conventions", "convention"},
    {"practitioners", "practitioners", "practitioner"},
    {"patients", "patients", "patient"},
    {"appointments", "appointments", "appointment"},
    {"consultations", "consultations", "consultation"},
    {"patientAllergies", "patient allergies", "patient allergy"},
    {"patientConditions", "patient conditions", "patient condition"},
    {"patientEmergencyContacts", "emergency contacts", "emergency contact"},
    {"patientMedicalHistory", "medical history entries", "medical history entry"},
    {"patientVaccinations", "vaccinations", "vaccination"},
    {"waitlist", "waitlist entries", "waitlist entry"},
    {"staffSchedules", "staff schedules", "staff schedule"},
    {"documentTemplates", "document templates", "document template"},
    {"conventionServices", "convention service links", "convention service link"},
    {"serviceComponents", "service component links", "service component link"},
    {"roleNavAccess", "role nav access links", "role nav access link"},
    {"visitServices", "visit services", "visit service"},
    {"prescriptions", "prescriptions", "prescription"},
    {"labRequests", "lab requests", "lab request"},
    {"labRequestItems", "lab request items", "lab request item"},
    {"documents", "documents", "document"},
    {"patientConventionEnrollments", "convention enrollments", "convention enrollment"},
    {"consultationAttachments", "consultation attachments", "consultation attachment"},
    {"patientMedications", "patient medications", "patient medication"},
    {"drugs", "manual drugs", "manual drug"},
    {"prescriptionItems", "prescription items", "prescription item"},
    {"practitionerDrugFavorites", "practitioner drug favorites", "practitioner drug favorite"},
    {"practitionerDrugUsage", "practitioner drug usage rows", "practitioner drug usage row"},
    {"invoices", "invoices", "payment"},
    {"paymentTransactions", "paymentTransactions rows", "paymentTransactions row"},
    {"paymentLineItems", "invoice line items", "invoice line item"},
    {"notifications", "notifications", "notification"},
}};

// Every kind of the order is a restored kind of the kinds table, once, and every restored
// kind of the table is in the order.
constexpr bool OrderCoversTheRestoredKinds() {
  // Equal counts, no duplicates and every entry being restorable together prove a one-to-one
  // match, so no kind can be missing from the order.
  std::size_t restored = 0;
  for (const auto& k : wire::kKinds) restored += k.restore_path.empty() ? 0 : 1;
  if (restored != kOrder.size()) return false;
  for (std::size_t i = 0; i < kOrder.size(); ++i) {
    // Looked up by hand: under the sanitizers GCC cannot compare a pointer into the table
    // with null in a constant expression.
    bool restored_kind = false;
    for (const auto& k : wire::kKinds) {
      if (k.push_key == kOrder[i].push_key) restored_kind = !k.restore_path.empty();
    }
    if (!restored_kind) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kOrder[j].push_key == kOrder[i].push_key) return false;
    }
  }
  return true;
}
// Giving a kind a restore path without adding it to the order, or the reverse, stops the build.
static_assert(OrderCoversTheRestoredKinds());

// Dereferenced without a check because the assertion above has found every key of the order in the
// kinds table.
const wire::Kind& KindOf(const RestoredKindTexts& texts) {
  return *wire::KindOfPushKey(texts.push_key);
}

// A step that was not supplied counts as done, so a service set up without reseeding can still
// restore.
Status Run(const std::function<Status()>& step) { return step ? step() : Ok(); }

}  // namespace

const std::array<RestoredKindTexts, kRestoredKindCount>& RestoreOrder() { return kOrder; }

RestoreService::RestoreService(database::Pool& db, CredentialsSource credentials,
                               ClientOptions client, RestoreServiceOptions options)
    : db_(db),
      credentials_(std::move(credentials)),
      client_(std::move(client)),
      options_(std::move(options)) {}

std::unique_ptr<RestoreService> NewRestoreService(database::Pool& db,
                                                  CredentialsSource credentials,
                                                  ClientOptions client,
                                                  RestoreServiceOptions options) {
  // Clears staging files left by a process that ended during a restore. This has to come before
  // `options` is moved from.
  if (!options.data_dir.empty()) SweepRestoreStaging(options.data_dir);
  return std::make_unique<RestoreService>(db, std::move(credentials), std::move(client),
                                          std::move(options));
}

// Until this is called events_ may be null; progress is then still recorded for status() but not
// emitted.
void RestoreService::Startup(bridge::EventEmitter* events) {
  std::lock_guard lock(mu_);
  events_ = events;
}

RestoreProgress RestoreService::status() const {
  std::lock_guard lock(mu_);
  return status_;
}

// The source is asked on each call, so changed credentials take effect without a new service. All
// three parts must be present.
Result<CallCredentials> RestoreService::credentials() {
  if (!credentials_) return Fail(MakeError("account credentials are missing"));
  NV_ASSIGN_OR_RETURN(CallCredentials creds, credentials_());
  if (creds.account_id.empty() || creds.api_key.empty() || creds.installation_id.empty()) {
    return Fail(MakeError("account credentials are missing"));
  }
  return creds;
}

Result<bool> RestoreService::CheckCloudRestoreAvailable() {
  NV_ASSIGN_OR_RETURN(CallCredentials creds, credentials());
  return RestoreStatus(client_, creds);
}

Status RestoreService::restoreFromCloud(bool reconcile) {
  // The exchange tests and sets in one step, so of two simultaneous calls one is refused, and it
  // leaves the running restore's progress untouched.
  if (running_.exchange(true)) return Fail(MakeError(std::string(kRestoreRunningText)));
  // Declared after the check so that a refused call does not clear the flag of the run in
  // progress. The destructor resets it on every later way out.
  struct Finished {
    std::atomic<bool>& running;
    ~Finished() { running.store(false); }
  } finished{running_};
  NV_ASSIGN_OR_RETURN(CallCredentials creds, credentials());
  return run(creds, reconcile);
}

Status RestoreService::run(const CallCredentials& creds, bool reconcile) {
  constexpr int total = kRestoreTotalSteps;
  // Only one run at a time: a staging file found now is a crashed run's.
  SweepRestoreStaging(options_.data_dir);
  auto staging = RestoreStaging::Open(options_.data_dir);
  if (!staging) return Fail(fail(Wrap("failed to prepare the restore", staging.error())));

  // Fetch: nothing touches the clinic's database until every kind is in the staging file.
  int step = 0;
  for (const RestoredKindTexts& texts : kOrder) {
    const wire::Kind& kind = KindOf(texts);
    // Begin, the pages and End form a chain in which the first failure skips the rest and is
    // reported under the kind's name. Rows go to staging page by page as they arrive.
    Status fetched = (*staging)->Begin(kind);
    if (fetched) {
      fetched = FetchPages(client_, creds, kind,
                           [&](std::vector<Json>& rows) { return (*staging)->Put(rows); });
    }
    if (fetched) fetched = (*staging)->End();
    if (!fetched) {
      return Fail(fail(Wrap(fmt::format("failed to fetch {}", texts.fetch_noun), fetched.error())));
    }
    // The step count runs on across the phases: 35 kinds bring fetching to 35 and applying to 70,
    // and the four reseeding steps end at 74.
    setProgress(kStageFetching, texts.push_key, ++step, total);
    emit();
  }

  NV_RETURN_IF_ERROR(importReferenceCatalogue());

  // The write lock from the start: a deferred transaction would read first and could fail
  // with a busy snapshot once every row was applied.
  auto tx = db_.BeginImmediate();
  if (!tx) return Fail(fail(Wrap("failed to start the restore", tx.error())));
  models::Queries q(*tx);
  for (const RestoredKindTexts& texts : kOrder) {
    const wire::Kind& kind = KindOf(texts);
    // The kinds registry may be absent or lack an entry, and an entry's row application may be
    // empty. All three lead to the logged branch below, not to an error.
    const KindEntry* entry = options_.kinds != nullptr ? options_.kinds->Find(kind) : nullptr;
    const RowApplication* apply = entry != nullptr ? &RowApplicationOf(*entry, reconcile) : nullptr;
    if (apply != nullptr && *apply) {
      // The first row that fails ends the loop and the run. The transaction is then never
      // committed, so rows applied before it are dropped as well.
      Status applied = (*staging)->Each(kind, [&](std::string_view id, const Json& row) -> Status {
        if (auto st = (*apply)(q, row); !st) {
          return Fail(Wrap(fmt::format("failed to restore {} {}", texts.apply_noun, id), st.error()));
        }
        return Ok();
      });
      if (!applied) return Fail(fail(applied.error()));
    } else if (auto waiting = (*staging)->Count(kind); waiting && *waiting > 0) {
      LOG("sync: cloud restore: {} {} rows not applied: the kind has no row application yet",
          *waiting, texts.push_key);
    }
    setProgress(kStageApplying, texts.push_key, ++step, total);
    emit();
  }
  if (auto committed = tx->Commit(); !committed) return Fail(fail(committed.error()));
  // The staged rows are needed until the commit has succeeded, so the staging object is released
  // only here.
  staging->reset();

  NV_RETURN_IF_ERROR(reseedReferenceCatalogue(step, total));
  setProgress(kStageDone, "", total, total);
  emit();
  return Ok();
}

// Reports no progress of its own: the display stays at the last fetched kind while these two steps
// run.
Status RestoreService::importReferenceCatalogue() {
  if (auto st = Run(options_.reseed.interaction_classes); !st) {
    return Fail(fail(Wrap("failed to reseed interaction classes", st.error())));
  }
  if (auto st = Run(options_.reseed.drug_catalogue); !st) {
    return Fail(fail(MakeError("failed to reseed the drug catalogue: " + st.error().message)));
  }
  return Ok();
}

// Each step is counted once it has finished: with base_step 70 the interaction classes report 71
// and the interaction pairs 74. A failure here reaches the caller as an error although the
// restored rows are already committed.
Status RestoreService::reseedReferenceCatalogue(int base_step, int total_steps) {
  const ReferenceReseed& r = options_.reseed;
  if (auto st = Run(r.interaction_classes); !st) {
    return Fail(fail(Wrap("failed to reseed interaction classes", st.error())));
  }
  setProgress(kStageReseeding, "", base_step + 1, total_steps);
  emit();
  if (auto st = Run(r.drug_catalogue); !st) {
    return Fail(fail(MakeError("failed to reseed the drug catalogue: " + st.error().message)));
  }
  setProgress(kStageReseeding, "", base_step + 2, total_steps);
  emit();
  if (auto st = Run(r.class_members); !st) {
    return Fail(fail(Wrap("failed to reseed interaction class members", st.error())));
  }
  setProgress(kStageReseeding, "", base_step + 3, total_steps);
  emit();
  if (auto st = Run(r.interaction_pairs); !st) {
    return Fail(fail(Wrap("failed to reseed interaction pairs", st.error())));
  }
  setProgress(kStageReseeding, "", base_step + 4, total_steps);
  emit();
  return Ok();
}

void RestoreService::setProgress(std::string_view stage, std::string_view entity_name, int step,
                                 int total) {
  std::lock_guard lock(mu_);
  // Starting from a fresh value drops the error text an earlier failed run may have left.
  status_ = RestoreProgress{};
  status_.stage = stage;
  status_.entityName = entity_name;
  status_.step = step;
  status_.totalSteps = total;
  // The cast keeps the division from truncating to 0: step 35 of 74 gives about 47.3. A total of
  // zero leaves the default progress.
  if (total > 0) status_.progress = static_cast<double>(step) / total * 100;
}

void RestoreService::emit() {
  // The lock is held while the event goes out, so a handler running inside Emit must not call
  // status(), which takes the same lock.
  std::lock_guard lock(mu_);
  if (events_ != nullptr) events_->Emit(kRestoreProgressEvent, jsonrec::ToJson(status_));
}

// Sets the error state and emits it under one lock, so no other update slips between them. emit()
// is not used here because it would lock mu_ again. The error is returned unchanged so that
// callers can pass it straight to Fail.
Error RestoreService::fail(const Error& error) {
  std::lock_guard lock(mu_);
  status_ = RestoreProgress{};
  status_.stage = kStageError;
  status_.error = error.message;
  if (events_ != nullptr) events_->Emit(kRestoreProgressEvent, jsonrec::ToJson(status_));
  return error;
}

}  // namespace norvessa::sync
