#pragma once

// The per-kind family: every synchronised kind runs the same fifteen steps, built once here
// as Family<Kind>, and a kind is its traits record KindTraits<Kind> and nothing else.
//
//   Push preparation: 1 the push cursor, 2 the feed after it, 3 nothing changed: not pushed,
//   4 the local copies kept and each row converted (a row that does not convert is left
//   out and quarantined with the error's text when the push settles: it counts as
//   settled, and goes again when it changes or on a retry), 5 the sent list.
//   Pull preparation: 6 the pull cursor.
//   Push settlement, in one transaction: 7 each rejected copy: a conflict kept "cloud" when
//   the row went out in this push (7a, snapshot kinds also 7b the flag, raised again when
//   an equal conflict is already open), then the copy adopted, a tie included (7c); 8-12
//   confirmation, quarantine, clearing, the push cursor (SettlePush).
//   Pull application: 13 each pulled record applied; not written: a conflict kept "local"
//   unless the two copies are the same or an equal conflict is open (ConflictIsNew); an
//   error other than not written holds the record (holds.h); then the kind's holds are
//   tried, oldest first; the push cursor moved over the feed's leading rows that the page
//   wrote as they came (PassPulledRows); 14 serverTime normalised, 15 the pull cursor.
//
// A kind's traits (a specialisation of KindTraits for the kind's tag type) hold:
//
//   using Row = models::Upload;                   // the local row record its feed returns
//   using Wire = wire::UploadRow;                 // its wire record (wire/<entity type>.h)
//   using Params = models::ApplySyncedUploadParams;  // its apply statement's parameters
//   static constexpr const wire::Kind* kKind = wire::KindOfPushKey("uploads");
//   static constexpr ConflictPolicy kConflicts = ConflictPolicy::kLogOnly;
//   static constexpr KindTexts kTexts{...};
//   // Step 2: the rows after the cursor, (time, id) order (sync_kinds/<entity type>.h).
//   static Result<std::vector<Row>> Feed(models::Queries&, const PushCursor&, std::int64_t limit);
//   // Step 5: the sent row of a local row (its wire id, its time column, its row id).
//   static SentRow Sent(const Row&);
//   // To-row conversion (step 4; may read, as employees read their role's name). A
//   // failure quarantines that row alone.
//   static Result<Wire> ToWire(models::Queries&, const Row&);
//   // From-row conversion: the apply statement's parameters (may look up, as roles by
//   // name); a failure is the converter's error. Params::Adopt, when it has one, is set by
//   // the family.
//   static Result<Params> FromWire(models::Queries&, const Wire&);
//   // The apply statement: its no-rows error means its rule kept the stored row.
//   static Status Write(models::Queries&, const Params&);
//   // The local row the pulled record would replace, soft-deleted or not, by uuid or by
//   // pair: the no-rows error when there is none.
//   static Result<Row> ReadLocal(models::Queries&, const Wire&);
//   // kSnapshotsAndFlags kinds only: the conflict flag of the record (steps 7b and 13).
//   static Status Flag(models::Queries&, const Wire&);
//   // Optional, for conversions that read other rows (an allergy's interaction class):
//   // what they have read, kept for one page so that each value is read once. With it,
//   // ToWire and FromWire take a `Lookups&` as their third argument; the family makes one
//   // for each push page, each answer's rejected copies and each pulled page with its
//   // holds, and a fresh one for a lone ApplyRow.
//   using Lookups = ...;
//   // Optional: true when a local row under another id is this same record by its natural
//   // key (a notification's dedupe key); the pulled copy is then not written, and nothing
//   // is logged or held (step 13).
//   static Result<bool> SameRecordHeld(models::Queries&, const Wire&);
//
// A kind whose records stand for something to be done (deletion records) may also have:
//
//   static constexpr bool kAdoptsRejected = false;  // a rejected copy is logged, never written
//   // Step 13 after the record is stored, and after a record already stored too: what
//   // the record asks of the station. Its failure is logged (kTexts.carry_out) and the
//   // record stays stored, not held; a record not written is no conflict.
//   static Status CarryOut(models::Queries&, const Wire&);
//
// Append-only kinds (wire::Kind::append_only) log nothing on not written: a stored row
// simply stays. Every wire record has its id in the member `id`.
//
// Where a kind's pieces live (e = its entity type, X = its stem):
//   modules/sync/wire/e.h            its wire record (no database: the service links it),
//                                    and one line in wire/decoders.cpp for its decoder;
//   core/database/models/sync_kinds/e.h, .cpp
//                                    its feed List<X>ChangedSince and its statement
//                                    ApplySynced<X> (the adopt flag its last parameter), as
//                                    functions over Dbtx, never in queries.h; one line in
//                                    models/CMakeLists.txt and one in registry.cpp;
//   modules/sync/kinds/e.h, .cpp     its tag type kinds::X, KindTraits<kinds::X>, its two
//                                    conversions and applySynced<X>Row; one line in
//                                    modules/sync/CMakeLists.txt and one in kinds/kinds.cpp
//                                    (RegisterKind<kinds::X>), which the App calls;
//   tests/sync/family_<e>_test.cpp   its case record for the case table of
//                                    tests/sync/family_fixture.h.
//
// A kind's pulled page and its holds are written in one transaction of the round's pool
// (the apply statements' failures stay per statement); everything else commits per
// statement, as the round runs it.

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json_record.h"
#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/pool.h"
#include "core/helpers/timestamps.h"
#include "modules/sync/conflicts.h"
#include "modules/sync/holds.h"
#include "modules/sync/kind_registry.h"
#include "modules/sync/push_confirm.h"
#include "modules/sync/wire/batch.h"
#include "modules/sync/wire/kinds.h"

namespace norvessa::sync {

// What a row application did: the statement wrote the row, or its rule kept the stored
// one. An error (a failed conversion or a statement the store refused) is the Result's.
enum class Applied { kWritten, kNotWritten };

// What a kind keeps of a conflict: the losing copy alone, or for the five reviewable kinds
// both copies and the record's conflict flag.
enum class ConflictPolicy { kLogOnly, kSnapshotsAndFlags };

// The kind's log lines, fmt patterns of the record's id then the error's text:
// "sync: failed to log upload conflict {}: {}". `flag_conflict` is empty for kinds that
// set no flag. A pulled record that does not convert is logged with `convert_pulled` when
// the kind has one, else with `apply_pulled`; `carry_out` is for kinds with CarryOut.
struct KindTexts {
  std::string_view log_conflict;
  std::string_view flag_conflict;
  std::string_view adopt;
  std::string_view apply_pulled;
  std::string_view convert_pulled = {};
  std::string_view carry_out = {};
};

// Specialised by each kind for its tag type (kinds/<entity type>.h).
template <class Kind>
struct KindTraits;

// The lookups of a kind whose traits keep none.
struct NoLookups {};

namespace family_detail {
template <class T>
struct LookupsOfTraits {
  using type = NoLookups;
};
template <class T>
requires requires { typename T::Lookups; }
struct LookupsOfTraits<T> {
  using type = typename T::Lookups;
};
}  // namespace family_detail

// What a kind's conversions keep for one page (NoLookups when they keep nothing).
template <class T>
using LookupsOf = typename family_detail::LookupsOfTraits<T>::type;

namespace family_detail {

// The two conversions, given the page's lookups when the kind keeps them.
template <class T>
Result<typename T::Wire> ToWire(models::Queries& q, const typename T::Row& row,
                                LookupsOf<T>& lookups) {
  if constexpr (std::same_as<LookupsOf<T>, NoLookups>) {
    return T::ToWire(q, row);
  } else {
    return T::ToWire(q, row, lookups);
  }
}
template <class T>
Result<typename T::Params> FromWire(models::Queries& q, const typename T::Wire& record,
                                    LookupsOf<T>& lookups) {
  if constexpr (std::same_as<LookupsOf<T>, NoLookups>) {
    return T::FromWire(q, record);
  } else {
    return T::FromWire(q, record, lookups);
  }
}

// Whether two copies of a record would be stored alike: a time the station keeps as it
// was entered (a vaccination's day) comes in brought to the stored form, and that copy is
// still the same one. A copy that does not convert is no match.
template <class T>
bool StoreTheSame(models::Queries& q, const typename T::Wire& a, const typename T::Wire& b,
                  LookupsOf<T>& lookups) {
  auto stored_a = FromWire<T>(q, a, lookups);
  if (!stored_a) return false;
  auto stored_b = FromWire<T>(q, b, lookups);
  return stored_b && models::SameFields(*stored_a, *stored_b);
}

}  // namespace family_detail

// The two conversions as the kind declares them: without lookups, or with the page's
// lookups as their third argument when the kind keeps some.
template <class T>
concept ConvertsAlone = requires(models::Queries& q, const typename T::Row& row,
                                 const typename T::Wire& record) {
  { T::ToWire(q, row) } -> std::same_as<Result<typename T::Wire>>;
  { T::FromWire(q, record) } -> std::same_as<Result<typename T::Params>>;
};
template <class T>
concept ConvertsWithLookups = requires(models::Queries& q, const typename T::Row& row,
                                       const typename T::Wire& record, typename T::Lookups& l) {
  { T::ToWire(q, row, l) } -> std::same_as<Result<typename T::Wire>>;
  { T::FromWire(q, record, l) } -> std::same_as<Result<typename T::Params>>;
};
template <class T>
concept KindConversions =
    (std::same_as<LookupsOf<T>, NoLookups> && ConvertsAlone<T>) || ConvertsWithLookups<T>;

template <class T>
concept KindTraitsRecord = KindConversions<T> &&
    requires(models::Queries& q, const typename T::Row& row, const typename T::Wire& record,
             const typename T::Params& params, const PushCursor& cursor) {
  { T::kKind } -> std::convertible_to<const wire::Kind*>;
  { T::kConflicts } -> std::convertible_to<ConflictPolicy>;
  { T::kTexts } -> std::convertible_to<KindTexts>;
  { T::Feed(q, cursor, std::int64_t{}) } -> std::same_as<Result<std::vector<typename T::Row>>>;
  { T::Sent(row) } -> std::same_as<SentRow>;
  { T::Write(q, params) } -> std::same_as<Status>;
  { T::ReadLocal(q, record) } -> std::same_as<Result<typename T::Row>>;
  { record.id } -> std::convertible_to<std::string>;
};

// The fifteen steps over one kind's traits. The four operations are what the round calls
// (KindOps); ApplyRow is the kind's row application, which the cloud restore and the
// conflict resolution call too, on whatever Dbtx their Queries holds.
template <class Kind>
struct Family {
  using Traits = KindTraits<Kind>;
  using Row = typename Traits::Row;
  using Wire = typename Traits::Wire;

  static Result<PreparedPush> PreparePush(KindCall& call);  // steps 1-5
  static Result<std::string> PreparePull(KindCall& call);   // step 6
  static Status ApplyPush(KindCall& call, const PreparedPush& prepared,
                          const wire::PushKindResponse& answer);  // steps 7-12
  // Steps 7-12 on the transaction ApplyPush opens.
  static Status ApplyPushIn(KindCall& call, const PreparedPush& prepared,
                            const wire::PushKindResponse& answer);
  static Status ApplyPull(KindCall& call, const wire::PullKindResponse& answer);  // 13-15

  // Converts, writes and tells written from not written; logs and records nothing. With
  // `adopt` an equal time writes too (the cloud's verdict on a rejected push).
  static Result<Applied> ApplyRow(models::Queries& q, const Wire& record, bool adopt);
  // The same within a page whose lookups are kept in `lookups`.
  static Result<Applied> ApplyRow(models::Queries& q, const Wire& record, bool adopt,
                                  LookupsOf<Traits>& lookups);
  // ApplyRow's write, of parameters already converted.
  static Result<Applied> WriteRow(models::Queries& q, typename Traits::Params params, bool adopt);
  // The reconciliation after a restore: ApplyRow, and a record not written recorded as
  // the pull records it (kept "local", the kind's snapshot and flag) unless it is no news;
  // the first error of any of these comes back.
  static Status ApplyRowReconciling(models::Queries& q, const Wire& record);

  static KindOps Ops();
  // The restore's two operations over the record's JSON (KindRestoreOps).
  static KindRestoreOps RestoreOps();
};

// ConflictIsNew (conflicts.h) over the kind's own records: `local` is the station's copy
// (absent when it has none), `cloud` the cloud's; the losing copy is the one `kept_source`
// does not keep, in its form (local-record form for the local copy, wire form for the
// cloud's).
template <class Kind>
Result<bool> ConflictIsNew(models::Queries& q,
                           const std::optional<typename KindTraits<Kind>::Row>& local,
                           const typename KindTraits<Kind>::Wire& cloud,
                           std::string_view kept_source);
template <class Kind>
Result<bool> ConflictIsNew(models::Queries& q,
                           const std::optional<typename KindTraits<Kind>::Row>& local,
                           const typename KindTraits<Kind>::Wire& cloud,
                           std::string_view kept_source, LookupsOf<KindTraits<Kind>>& lookups);

// The kind's entry (its labels, both directions, Family<Kind>::Ops() and the restore's
// Family<Kind>::RestoreOps()) added to `registry`.
template <class Kind>
Status RegisterKind(KindRegistry& registry);

// ---- the template's body ----

namespace family_detail {

template <class Traits>
constexpr bool AdoptsRejected() {
  if constexpr (requires { Traits::kAdoptsRejected; }) {
    return Traits::kAdoptsRejected;
  } else {
    return true;
  }
}

template <class Traits>
concept CarriesOut = requires(models::Queries& q, const typename Traits::Wire& record) {
  { Traits::CarryOut(q, record) } -> std::same_as<Status>;
};

// One of the kind's log lines.
inline void Say(std::string_view pattern, std::string_view id, const Error& error) {
  if (pattern.empty()) return;
  log::Write(fmt::format(fmt::runtime(pattern), id, error.message));
}

// A kept snapshot of the local row: none for a soft-deleted one, as a live read finds none.
template <class Row>
std::optional<Json> KeptLocal(const Row& row) {
  if constexpr (requires { row.DeletedAt.has_value(); }) {
    if (row.DeletedAt.has_value()) return std::nullopt;
  }
  return LocalRecordJson(row);
}

}  // namespace family_detail

template <class Kind>
Result<bool> ConflictIsNew(models::Queries& q,
                           const std::optional<typename KindTraits<Kind>::Row>& local,
                           const typename KindTraits<Kind>::Wire& cloud,
                           std::string_view kept_source) {
  LookupsOf<KindTraits<Kind>> lookups;
  return ConflictIsNew<Kind>(q, local, cloud, kept_source, lookups);
}

template <class Kind>
Result<bool> ConflictIsNew(models::Queries& q,
                           const std::optional<typename KindTraits<Kind>::Row>& local,
                           const typename KindTraits<Kind>::Wire& cloud,
                           std::string_view kept_source, LookupsOf<KindTraits<Kind>>& lookups) {
  using Traits = KindTraits<Kind>;
  std::optional<Json> local_wire;
  if (local) {
    // A local row that does not convert cannot be the same copy.
    if (auto w = family_detail::ToWire<Traits>(q, *local, lookups)) {
      if (family_detail::StoreTheSame<Traits>(q, *w, cloud, lookups)) return false;
      local_wire = jsonrec::ToJson(*w);
    }
  }
  const Json cloud_wire = jsonrec::ToJson(cloud);
  Json discarded = cloud_wire;
  if (kept_source == kKeptCloud) discarded = local ? LocalRecordJson(*local) : Json::object();
  return ConflictIsNew(q, *Traits::kKind, cloud.id, local_wire, cloud_wire, kept_source, discarded);
}

template <class Kind>
Result<Applied> Family<Kind>::ApplyRow(models::Queries& q, const Wire& record, bool adopt) {
  LookupsOf<Traits> lookups;
  return ApplyRow(q, record, adopt, lookups);
}

template <class Kind>
Result<Applied> Family<Kind>::ApplyRow(models::Queries& q, const Wire& record, bool adopt,
                                       LookupsOf<Traits>& lookups) {
  NV_ASSIGN_OR_RETURN(typename Traits::Params params,
                      family_detail::FromWire<Traits>(q, record, lookups));
  return WriteRow(q, std::move(params), adopt);
}

template <class Kind>
Result<Applied> Family<Kind>::WriteRow(models::Queries& q, typename Traits::Params params,
                                       bool adopt) {
  if constexpr (requires { params.Adopt; }) params.Adopt = adopt ? 1 : 0;
  Status written = Traits::Write(q, params);
  if (written) return Applied::kWritten;
  if (IsNoRows(written.error())) return Applied::kNotWritten;
  return Fail(written.error());
}

namespace family_detail {

// Runs `body` over one write transaction of the round's pool: each statement on its own
// would pay a synced commit, and a page of 200 records with up to 1,000 holds would take
// seconds. A statement the store refuses fails alone; the transaction goes on. On a handle
// that is already a transaction (the cloud restore's) the body runs on it as it is.
template <class Body>
Status InOneTransaction(KindCall& call, Body&& body) {
  auto* pool = dynamic_cast<database::Pool*>(&call.q.db());
  if (pool == nullptr) return body(call);
  NV_ASSIGN_OR_RETURN(database::Tx tx, pool->BeginImmediate());
  models::Queries q(tx);
  KindCall inner{q, call.clock, call.caught_up};
  NV_RETURN_IF_ERROR(body(inner));
  return tx.Commit();
}

}  // namespace family_detail

template <class Kind>
Result<PreparedPush> Family<Kind>::PreparePush(KindCall& call) {
  const wire::Kind& kind = *Traits::kKind;
  PreparedPush out;
  NV_ASSIGN_OR_RETURN(out.cursor, PushCursorValue(call.q, kind.entity_type));
  NV_ASSIGN_OR_RETURN(std::vector<Row> rows,
                      Traits::Feed(call.q, out.cursor, std::int64_t(wire::kBatchRowLimit)));
  if (rows.empty()) return out;
  out.rows.reserve(rows.size());
  out.sent.reserve(rows.size());
  std::map<std::string, Row, std::less<>> copies;
  LookupsOf<Traits> lookups;
  for (Row& row : rows) {
    out.sent.push_back(Traits::Sent(row));
    const std::string& id = out.sent.back().id;
    // A row that does not convert is quarantined alone: failing the page would stop the
    // whole kind's push every round until someone mended that one row.
    if (auto record = family_detail::ToWire<Traits>(call.q, row, lookups)) {
      out.rows.push_back(jsonrec::ToJson(*record));
    } else {
      out.unconverted.push_back({id, record.error().message});
    }
    copies.insert_or_assign(id, std::move(row));
  }
  out.local_copies = std::move(copies);
  if (out.rows.empty()) {
    // Nothing goes out, so no answer will come to settle these rows: settle them now.
    NV_RETURN_IF_ERROR(SettlePush(call, kind.entity_type, out, wire::PushKindResponse{}, {}));
    return PreparedPush{};
  }
  return out;
}

template <class Kind>
Result<std::string> Family<Kind>::PreparePull(KindCall& call) {
  return PullCursorValue(call.q, Traits::kKind->entity_type);
}

template <class Kind>
Status Family<Kind>::ApplyPush(KindCall& outer, const PreparedPush& prepared,
                               const wire::PushKindResponse& answer) {
  // A conflict row and its record's flag commit together, with the adoptions and the cursor:
  // a station stopped between the two would keep an open conflict on an unflagged record,
  // for the row sent again meets its equal open conflict and logs nothing new. A refused
  // quarantine or cursor write comes back after the commit, the conflicts staying logged.
  Status late = Ok();
  NV_RETURN_IF_ERROR(family_detail::InOneTransaction(outer, [&](KindCall& call) -> Status {
    late = ApplyPushIn(call, prepared, answer);
    return Ok();
  }));
  return late;
}

template <class Kind>
Status Family<Kind>::ApplyPushIn(KindCall& call, const PreparedPush& prepared,
                                 const wire::PushKindResponse& answer) {
  const wire::Kind& kind = *Traits::kKind;
  const auto* copies =
      std::any_cast<std::map<std::string, Row, std::less<>>>(&prepared.local_copies);
  std::vector<std::string> rejected_ids;
  rejected_ids.reserve(answer.rejected.size());
  LookupsOf<Traits> lookups;
  for (const Json& copy : answer.rejected) {
    rejected_ids.push_back(copy.value("id", ""));
    const std::string& id = rejected_ids.back();
    auto record = jsonrec::FromJson<Wire>(copy);
    if (!record) {
      family_detail::Say(Traits::kTexts.adopt, id, record.error());
      continue;
    }
    if (copies != nullptr) {
      if (auto sent = copies->find(id); sent != copies->end()) {
        auto fresh = ConflictIsNew<Kind>(call.q, sent->second, *record, kKeptCloud, lookups);
        if (!fresh) {
          family_detail::Say(Traits::kTexts.log_conflict, id, fresh.error());
        } else if (!*fresh) {
          // No news, yet the record's flag goes up again if the copies differ: an open
          // conflict of it stands, and a station stopped once between a conflict row and its
          // flag (before they committed together) mends so.
          if constexpr (Traits::kConflicts == ConflictPolicy::kSnapshotsAndFlags) {
            auto local = family_detail::ToWire<Traits>(call.q, sent->second, lookups);
            if (local && !family_detail::StoreTheSame<Traits>(call.q, *local, *record, lookups)) {
              if (auto st = Traits::Flag(call.q, *record); !st) {
                family_detail::Say(Traits::kTexts.flag_conflict, id, st.error());
              }
            }
          }
        } else {
          std::optional<Json> kept;
          if constexpr (Traits::kConflicts == ConflictPolicy::kSnapshotsAndFlags) {
            kept = jsonrec::ToJson(*record);
          }
          if (auto st = logConflictWithSnapshot(call.q, kind.entity_type, id, kKeptCloud, kept,
                                                LocalRecordJson(sent->second));
              !st) {
            family_detail::Say(Traits::kTexts.log_conflict, id, st.error());
          }
          if constexpr (Traits::kConflicts == ConflictPolicy::kSnapshotsAndFlags) {
            if (auto st = Traits::Flag(call.q, *record); !st) {
              family_detail::Say(Traits::kTexts.flag_conflict, id, st.error());
            }
          }
        }
      }
    }
    // The cloud's verdict settles a tie: its copy is adopted on an equal time too.
    if constexpr (family_detail::AdoptsRejected<Traits>()) {
      if (auto applied = ApplyRow(call.q, *record, /*adopt=*/true, lookups); !applied) {
        family_detail::Say(Traits::kTexts.adopt, id, applied.error());
      }
    }
  }
  return SettlePush(call, kind.entity_type, prepared, answer, rejected_ids);
}

namespace family_detail {

// A record its rule did not write: the clash recorded, kept "local" (the kind's snapshot
// and flag), unless it is no news. Each failure goes to `failed` with the kind's text for
// that step; what `failed` answers is what the step answers (the pull logs and goes on, the
// reconciliation stops at the first).
template <class Kind, class OnFailure>
Status KeepLocal(models::Queries& q, const typename KindTraits<Kind>::Wire& record,
                 LookupsOf<KindTraits<Kind>>& lookups, OnFailure&& failed) {
  using Traits = KindTraits<Kind>;
  using Row = typename Traits::Row;
  const wire::Kind& kind = *Traits::kKind;
  std::optional<Row> local;
  if (auto read = Traits::ReadLocal(q, record)) local = std::move(*read);
  auto fresh = ConflictIsNew<Kind>(q, local, record, kKeptLocal, lookups);
  if (!fresh) return failed(Traits::kTexts.log_conflict, fresh.error());
  if (!*fresh) return Ok();
  std::optional<Json> kept;
  if constexpr (Traits::kConflicts == ConflictPolicy::kSnapshotsAndFlags) {
    if (local) kept = KeptLocal(*local);
  }
  if (auto st = logConflictWithSnapshot(q, kind.entity_type, record.id, kKeptLocal, kept,
                                        jsonrec::ToJson(record));
      !st) {
    NV_RETURN_IF_ERROR(failed(Traits::kTexts.log_conflict, st.error()));
  }
  if constexpr (Traits::kConflicts == ConflictPolicy::kSnapshotsAndFlags) {
    if (auto st = Traits::Flag(q, record); !st) {
      return failed(Traits::kTexts.flag_conflict, st.error());
    }
  }
  return Ok();
}

// Step 13 for one pulled record (from the page or from a hold): applied, or not written
// and the clash recorded unless it is no news; the error of a record that cannot be
// written yet, with the kind's line for it in `failure_text`.
template <class Kind>
Result<Applied> PullOne(KindCall& call, const Json& pulled, LookupsOf<KindTraits<Kind>>& lookups,
                        std::string_view& failure_text) {
  using Traits = KindTraits<Kind>;
  const wire::Kind& kind = *Traits::kKind;
  failure_text = Traits::kTexts.apply_pulled;
  NV_ASSIGN_OR_RETURN(typename Traits::Wire record,
                      jsonrec::FromJson<typename Traits::Wire>(pulled));
  if constexpr (requires { Traits::SameRecordHeld(call.q, record); }) {
    // Under another id the store would refuse it on that key for ever; it is no news.
    NV_ASSIGN_OR_RETURN(bool same, Traits::SameRecordHeld(call.q, record));
    if (same) return Applied::kNotWritten;
  }
  auto params = FromWire<Traits>(call.q, record, lookups);
  if (!params) {
    if (!Traits::kTexts.convert_pulled.empty()) failure_text = Traits::kTexts.convert_pulled;
    return Fail(params.error());
  }
  NV_ASSIGN_OR_RETURN(Applied applied,
                      Family<Kind>::WriteRow(call.q, std::move(*params), /*adopt=*/false));
  if constexpr (CarriesOut<Traits>) {
    if (auto st = Traits::CarryOut(call.q, record); !st) {
      Say(Traits::kTexts.carry_out, record.id, st.error());
    }
    return applied;
  }
  if (applied == Applied::kWritten || kind.append_only) return applied;

  // Recording the clash never holds the record: its failures are only logged.
  (void)KeepLocal<Kind>(call.q, record, lookups,
                        [&](std::string_view text, const Error& error) -> Status {
                          Say(text, record.id, error);
                          return Ok();
                        });
  return applied;
}

inline void SayHold(std::string_view entity_type, std::string_view id, const Error& error) {
  LOG("sync: failed to hold pulled {} {}: {}", entity_type, id, error.message);
}

// The records a pulled page wrote, by id, each with its time key as stored.
using WrittenRecords = std::map<std::string, std::string, std::less<>>;

inline void NoteWritten(WrittenRecords& written, const wire::Kind& kind, const Json& record) {
  auto time = helpers::NormalizeISOTimestamp(record.value(kind.time_key, ""));
  if (time) written.insert_or_assign(record.value("id", ""), std::move(*time));
}

// A row a pull wrote is the cloud's copy: sent back, it is accepted as identical, or, when
// the cloud's copy moved on meanwhile, refused as a conflict in which nothing of this
// station's was lost (and a reviewable record flagged for nothing). So the push cursor moves
// over the feed's leading rows that are such copies, unchanged since, up to the station's
// clock; it stops at the first row of another origin, which goes out as before.
template <class Kind>
Status PassPulledRows(KindCall& call, std::string_view entity_type, const WrittenRecords& written) {
  using Traits = KindTraits<Kind>;
  NV_ASSIGN_OR_RETURN(PushCursor cursor, PushCursorValue(call.q, entity_type));
  NV_ASSIGN_OR_RETURN(auto rows,
                      Traits::Feed(call.q, cursor, static_cast<std::int64_t>(written.size())));
  const std::string now = helpers::FormatISOTimestamp(call.clock.Now());
  PushCursor moved = cursor;
  for (const auto& row : rows) {
    const SentRow sent = Traits::Sent(row);
    auto it = written.find(sent.id);
    if (it == written.end() || it->second != sent.time || sent.time > now) break;
    moved = PushCursor{sent.time, sent.row};
  }
  if (moved == cursor) return Ok();
  return setPushCursor(call.q, entity_type, moved);
}

}  // namespace family_detail

template <class Kind>
Status Family<Kind>::ApplyPull(KindCall& outer, const wire::PullKindResponse& answer) {
  // A refused serverTime or cursor write comes back after the commit: the records applied
  // stay applied, and the next round asks again from the stored cursor.
  Status late = Ok();
  NV_RETURN_IF_ERROR(family_detail::InOneTransaction(outer, [&](KindCall& call) -> Status {
    const wire::Kind& kind = *Traits::kKind;
    const std::string_view type = kind.entity_type;
    // Read before the page: a record the page settles releases its hold, and a record held
    // again by the page is not tried twice in one round.
    NV_ASSIGN_OR_RETURN(std::vector<models::SyncPullHold> holds, HoldsToTry(call.q, type));
    std::set<std::string, std::less<>> held;
    for (const auto& h : holds) held.insert(h.EntityID);
    std::set<std::string, std::less<>> settled_by_page;
    LookupsOf<Traits> lookups;
    family_detail::WrittenRecords written;

    for (const Json& pulled : answer.rows) {
      const std::string id = pulled.value("id", "");
      std::string_view failure_text;
      auto applied = family_detail::PullOne<Kind>(call, pulled, lookups, failure_text);
      if (applied && *applied == Applied::kWritten)
        family_detail::NoteWritten(written, kind, pulled);
      if (!applied) {
        family_detail::Say(failure_text, id, applied.error());
        if (auto st = HoldPulled(call, kind, type, pulled, applied.error().message); !st) {
          family_detail::SayHold(type, id, st.error());
        }
      } else if (held.contains(id)) {
        // The page's version is the newer one: the older held version has nothing to add.
        if (auto st = ReleaseHold(call.q, type, id); !st) {
          family_detail::SayHold(type, id, st.error());
        }
      }
      settled_by_page.insert(id);
    }

    for (const auto& hold : holds) {
      if (settled_by_page.contains(hold.EntityID)) continue;
      Json record = Json::parse(hold.Record, nullptr, /*allow_exceptions=*/false);
      std::string_view failure_text;
      auto applied = record.is_object()
                         ? family_detail::PullOne<Kind>(call, record, lookups, failure_text)
                         : Result<Applied>(Fail(MakeError("held record is not JSON")));
      if (applied && *applied == Applied::kWritten)
        family_detail::NoteWritten(written, kind, record);
      Status st = applied ? ReleaseHold(call.q, type, hold.EntityID)
                          : NoteHoldFailed(call, type, hold.EntityID, applied.error().message);
      if (!st) family_detail::SayHold(type, hold.EntityID, st.error());
    }

    if (!written.empty()) {
      if (auto st = family_detail::PassPulledRows<Kind>(call, type, written); !st) {
        LOG("sync: failed to move the {} push cursor over pulled rows: {}", type,
            st.error().message);
      }
    }

    auto cursor = helpers::NormalizeISOTimestamp(answer.server_time);
    late = cursor ? setPullCursor(call.q, type, *cursor) : Status(Fail(cursor.error()));
    return Ok();
  }));
  return late;
}

template <class Kind>
Status Family<Kind>::ApplyRowReconciling(models::Queries& q, const Wire& record) {
  LookupsOf<Traits> lookups;
  NV_ASSIGN_OR_RETURN(Applied applied, ApplyRow(q, record, /*adopt=*/false, lookups));
  if (applied == Applied::kWritten || Traits::kKind->append_only) return Ok();
  return family_detail::KeepLocal<Kind>(
      q, record, lookups,
      [](std::string_view, const Error& error) -> Status { return Fail(error); });
}

template <class Kind>
KindRestoreOps Family<Kind>::RestoreOps() {
  KindRestoreOps ops;
  ops.apply = [](models::Queries& q, const Json& row) -> Status {
    NV_ASSIGN_OR_RETURN(Wire record, jsonrec::FromJson<Wire>(row));
    NV_ASSIGN_OR_RETURN(Applied applied, ApplyRow(q, record, /*adopt=*/false));
    (void)applied;  // the restore does not tell written from kept
    return Ok();
  };
  ops.reconcile = [](models::Queries& q, const Json& row) -> Status {
    NV_ASSIGN_OR_RETURN(Wire record, jsonrec::FromJson<Wire>(row));
    return ApplyRowReconciling(q, record);
  };
  return ops;
}

template <class Kind>
KindOps Family<Kind>::Ops() {
  KindOps ops;
  ops.prepare_push = &Family::PreparePush;
  ops.prepare_pull = &Family::PreparePull;
  ops.apply_push = &Family::ApplyPush;
  ops.apply_pull = &Family::ApplyPull;
  return ops;
}

template <class Kind>
Status RegisterKind(KindRegistry& registry) {
  static_assert(KindTraitsRecord<KindTraits<Kind>>, "a kind's traits lack a member of the family");
  KindEntry entry = EntryFor(*KindTraits<Kind>::kKind, Family<Kind>::Ops());
  entry.restore = Family<Kind>::RestoreOps();
  return registry.Add(std::move(entry));
}

}  // namespace norvessa::sync
