#pragma once

// The cloud restore: the clinic's records brought back from the cloud copy into this
// station's database, for a station set up for an existing clinic (on demand) and after a
// restore from a backup bundle (at start-up, to catch up with what the cloud received
// since). A run fetches every restored kind page by page into a staging file, imports the
// embedded drug catalogue, applies every staged row in one write transaction through each
// kind's own row application, commits, then rebuilds the drug reference data, and reports
// each step as "sync:restore-progress". It deletes no local row, fetches no deletion
// records or image files, and leaves the sync cursors alone.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "bridge/events.h"
#include "core/base/error.h"
#include "core/base/json_record.h"
#include "core/database/pool.h"
#include "modules/sync/client.h"
#include "modules/sync/engine.h"
#include "modules/sync/kind_registry.h"

namespace norvessa::sync {

inline constexpr std::string_view kRestoreProgressEvent = "sync:restore-progress";
inline constexpr std::string_view kRestoreRunningText = "a cloud restore is already running";

inline constexpr std::string_view kStageFetching = "fetching";
inline constexpr std::string_view kStageApplying = "applying";
inline constexpr std::string_view kStageReseeding = "reseeding";
inline constexpr std::string_view kStageDone = "done";
inline constexpr std::string_view kStageError = "error";

// 35 fetch steps, 35 apply steps, 4 reseed steps.
inline constexpr int kRestoredKindCount = 35;
inline constexpr int kRestoreTotalSteps = 2 * kRestoredKindCount + 4;

// The payload of every "sync:restore-progress" event.
struct RestoreProgress {
  std::string stage;
  std::string entityName;  // with "fetching" and "applying"
  std::int64_t step = 0;
  std::int64_t totalSteps = 0;
  double progress = 0;
  std::string error;  // with "error"

  NV_JSON_FIELDS(RestoreProgress, NV_FIELD("stage", stage),
                 NV_FIELD_OMITEMPTY("entityName", entityName), NV_FIELD("step", step),
                 NV_FIELD("totalSteps", totalSteps), NV_FIELD("progress", progress),
                 NV_FIELD_OMITEMPTY("error", error))
};

// A restored kind in the run's order, with the words of its two errors: "failed to fetch
// <fetch noun>: ..." and "failed to restore <apply noun> <id>: ...".
struct RestoredKindTexts {
  std::string_view push_key;  // its entity name in the events
  std::string_view fetch_noun;
  std::string_view apply_noun;
};
// The run's order: lab request items right after lab requests, payments after the drug
// links (payment revisions and deletion records are never restored).
const std::array<RestoredKindTexts, kRestoredKindCount>& RestoreOrder();

// The drug reference data the run imports and rebuilds. The drug catalogue and its
// interaction data belong to the drugs domain, above this module: the App hands them in.
// `drug_catalogue`'s error text is the import answer's `error`.
struct ReferenceReseed {
  std::function<Status()> interaction_classes;
  std::function<Status()> drug_catalogue;
  std::function<Status()> class_members;
  std::function<Status()> interaction_pairs;
};

struct RestoreServiceOptions {
  std::filesystem::path data_dir;  // the staging file's folder
  ReferenceReseed reseed;
  // The kinds whose rows the run applies, in place order; a restored kind without its
  // entry is fetched and staged, and its rows are left unapplied.
  const KindRegistry* kinds = nullptr;
};

class RestoreService {
 public:
  // Builds the service and its own cloud client; nothing is sent. The pool and the
  // registry outlive the service.
  RestoreService(database::Pool& db, CredentialsSource credentials, ClientOptions client,
                 RestoreServiceOptions options);

  // The window's events; until then runs report nothing.
  void Startup(bridge::EventEmitter* events);
  // Whether the cloud holds a copy of the clinic; without account credentials false with
  // their error, nothing sent.
  Result<bool> CheckCloudRestoreAvailable();
  Status RestoreFromCloud() { return restoreFromCloud(false); }
  Status ReconcileAfterLocalRestore() { return restoreFromCloud(true); }

  // One run. A run while another runs is refused with "a cloud restore is already running"
  // and changes nothing, the last progress included.
  Status restoreFromCloud(bool reconcile);
  // True while a run is under way (the update waits for it).
  bool Running() const { return running_.load(); }

  // The last state reported.
  RestoreProgress status() const;

 private:
  Result<CallCredentials> credentials();
  Status run(const CallCredentials& creds, bool reconcile);
  void setProgress(std::string_view stage, std::string_view entity_name, int step, int total);
  void emit();
  Error fail(const Error& error);
  Status reseedReferenceCatalogue(int base_step, int total_steps);
  // The drug catalogue imported before the apply: a prescription naming a catalogue drug
  // must find it inside the transaction.
  Status importReferenceCatalogue();

  database::Pool& db_;
  CredentialsSource credentials_;
  Client client_;
  RestoreServiceOptions options_;
  std::atomic<bool> running_{false};
  mutable std::mutex mu_;
  bridge::EventEmitter* events_ = nullptr;  // guarded by mu_
  RestoreProgress status_;                   // guarded by mu_
};

// Never fails and sends nothing; sweeps the staging files a crashed run left behind.
std::unique_ptr<RestoreService> NewRestoreService(database::Pool& db,
                                                  CredentialsSource credentials,
                                                  ClientOptions client,
                                                  RestoreServiceOptions options);

}  // namespace norvessa::sync
