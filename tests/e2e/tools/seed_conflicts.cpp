// Puts what sync leaves for review into a stopped station's database, as the sync round
// would have written it: conflicts of existing records with their flags, quarantined
// pushes and held pulls. The browser tests run it on the profile of a program they have
// stopped (HOME and XDG_DATA_HOME name it); the records themselves are made beforehand
// through the program's routes.
//
// Usage: seed_conflicts '<plan>' with the plan a JSON object:
//   "conflicts":  [{"type", "uuid", "kept": "local"|"cloud", "other": {...}}]
//       kept "local": the cloud's copy is the station's row with `other`'s wire keys
//       changed ("phoneNumber"); kept "cloud": the station's row stands for the cloud's
//       copy, and the station's own copy that lost is the row with `other`'s row-record
//       members changed ("PhoneNumber"). An empty `other` makes identical copies.
//   "quarantine": [{"type", "uuid", "reason"}]
//   "held":       [{"type", "id", "reason", "caughtUpTries"}]

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "core/base/json_record.h"
#include "core/database/models/queries.h"
#include "core/database/models/query.h"
#include "modules/sync/conflicts.h"
#include "modules/sync/review_kinds.h"
#include "tests/e2e/tools/station_db.h"

namespace {

using namespace norvessa;

// A row-record member set to `value`, kept in the nullable form when the member is one.
void SetMember(Json& local, const std::string& name, const Json& value) {
  Json& member = local[name];
  if (member.is_object() && member.contains("Valid")) {
    const char* key = member.contains("String")  ? "String"
                      : member.contains("Int64") ? "Int64"
                                                 : "Float64";
    member = Json{{key, value}, {"Valid", !value.is_null()}};
  } else {
    member = value;
  }
}

template <class Kind>
Status LogConflict(models::Queries& q, const Json& plan) {
  using Traits = sync::KindTraits<Kind>;
  using Wire = typename Traits::Wire;
  const std::string uuid = plan.at("uuid").get<std::string>();
  const std::string kept = plan.at("kept").get<std::string>();
  const Json other = plan.value("other", Json::object());
  Wire key{};
  key.id = uuid;
  NV_ASSIGN_OR_RETURN(auto row, Traits::ReadLocal(q, key));
  const Wire live = sync::ReviewTraits<Kind>::ToRow(row);
  const std::string_view type = Traits::kKind->entity_type;
  if (kept == sync::kKeptLocal) {
    Json cloud = jsonrec::ToJson(live);
    for (const auto& [name, value] : other.items()) cloud[name] = value;
    NV_RETURN_IF_ERROR(sync::logConflict(q, type, uuid, sync::kKeptLocal, cloud));
  } else {
    Json mine = sync::LocalRecordJson(row);
    for (const auto& [name, value] : other.items()) SetMember(mine, name, value);
    NV_RETURN_IF_ERROR(sync::logConflict(q, type, uuid, sync::kKeptCloud, mine));
  }
  return Traits::Flag(q, live);
}

Status Seed(models::Queries& q, const Json& plan) {
  for (const Json& c : plan.value("conflicts", Json::array())) {
    const std::string type = c.at("type").get<std::string>();
    Status done =
        Fail(MakeError(fmt::format("not a reviewable kind: {}", type), ErrorKind::kInvalidInput));
    sync::VisitReviewableKind(type, [&]<class Kind>() { done = LogConflict<Kind>(q, c); });
    NV_RETURN_IF_ERROR(done);
  }
  for (const Json& r : plan.value("quarantine", Json::array())) {
    NV_RETURN_IF_ERROR(
        models::Exec(q.db(),
                     "INSERT INTO sync_quarantine (entity_type, entity_uuid, reason) "
                     "VALUES (?, ?, ?)",
                     r.at("type").get<std::string>(), r.at("uuid").get<std::string>(),
                     r.at("reason").get<std::string>()));
  }
  for (const Json& h : plan.value("held", Json::array())) {
    const std::int64_t caught_up = h.value("caughtUpTries", std::int64_t{0});
    NV_RETURN_IF_ERROR(models::Exec(
        q.db(),
        "INSERT INTO sync_pull_holds (entity_type, entity_id, record, record_time, reason, "
        "first_tried_at, last_tried_at, tries, caught_up_tries) VALUES (?, ?, ?, "
        "strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), ?, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), "
        "strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), ?, ?)",
        h.at("type").get<std::string>(), h.at("id").get<std::string>(),
        Json{{"id", h.at("id")}}.dump(), h.at("reason").get<std::string>(), caught_up, caught_up));
  }
  return Ok();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fmt::print(stderr, "usage: seed_conflicts '<plan>'\n");
    return 2;
  }
  auto done = [&]() -> Status {
    Json plan = Json::parse(std::string_view(argv[1]), nullptr, /*allow_exceptions=*/false);
    if (!plan.is_object())
      return Fail(MakeError("the plan is not a JSON object", ErrorKind::kInvalidInput));
    NV_ASSIGN_OR_RETURN(auto station, e2e::OpenStationDatabase());
    models::Queries q(*station.pool);
    try {
      return Seed(q, plan);
    } catch (const Json::exception& e) {
      return Fail(MakeError(fmt::format("bad plan: {}", e.what()), ErrorKind::kInvalidInput));
    }
  }();
  if (!done) {
    fmt::print(stderr, "seed_conflicts: {}\n", done.error().message);
    return 1;
  }
  return 0;
}
