#pragma once

// Writing the conflict log. A conflict row records one copy of a record that lost to
// another: kept "cloud" when the service refused a pushed row (the station adopts the
// cloud's copy), kept "local" when a pulled row was not written. The local copy is always
// stored in local-record form (the row record, one member per field, named as the field),
// the cloud's copy in wire form.

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "core/base/error.h"
#include "core/base/json_record.h"
#include "core/database/models/queries.h"
#include "core/database/models/query.h"
#include "modules/sync/wire/kinds.h"

namespace norvessa::sync {

inline constexpr std::string_view kKeptLocal = "local";
inline constexpr std::string_view kKeptCloud = "cloud";

// A row record's field name from its column: each word capitalised, "id" as "ID"
// ("national_id" -> "NationalID", "photo_uuid" -> "PhotoUuid").
std::string FieldNameOf(std::string_view column);

namespace detail {
template <class T>
Json LocalValue(const T& v) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, std::optional<std::string>>) {
    return Json{{"String", v.value_or("")}, {"Valid", v.has_value()}};
  } else if constexpr (std::is_same_v<V, std::optional<std::int64_t>>) {
    return Json{{"Int64", v.value_or(0)}, {"Valid", v.has_value()}};
  } else if constexpr (std::is_same_v<V, std::optional<double>>) {
    return Json{{"Float64", v.value_or(0.0)}, {"Valid", v.has_value()}};
  } else {
    return Json(v);
  }
}
}  // namespace detail

// The local-record form of a row record: its fields in order under their field names;
// a nullable text is {"String", "Valid"}, a nullable integer {"Int64", "Valid"}, a nullable
// real {"Float64", "Valid"}.
template <models::RowRecord Row>
Json LocalRecordJson(const Row& row) {
  Row copy = row;
  Json out = Json::object();
  std::size_t i = 0;
  copy.Fields()([&](auto&... field) {
    ((out[FieldNameOf(Row::kColumns[i++])] = detail::LocalValue(field)), ...);
  });
  return out;
}

// One conflict row with a new uuid: `discarded` and, when given, `kept` as their JSON
// text. The statement's error comes back unchanged; the caller logs it and goes on.
Status logConflictWithSnapshot(models::Queries& q, std::string_view entity_type,
                               std::string_view entity_uuid, std::string_view kept_source,
                               const std::optional<Json>& kept, const Json& discarded);
Status logConflict(models::Queries& q, std::string_view entity_type, std::string_view entity_uuid,
                   std::string_view kept_source, const Json& discarded);

// True when the station's copy and the cloud's, both wire records as the kind's decoder
// reads them, are one copy: the kind's time key equal as an instant, every other key equal.
bool SameCopy(const wire::Kind& kind, const Json& local, const Json& cloud);

// Whether a clash is worth a conflict row: not when the two copies are the same copy (no
// local copy: never the same), and not when an open conflict of the kind's entity type and
// the record, with `kept_source`, already holds `discarded` as its losing copy. The sync
// round's pull and push and the reconciliation after a cloud restore all decide by it.
Result<bool> ConflictIsNew(models::Queries& q, const wire::Kind& kind, std::string_view entity_uuid,
                           const std::optional<Json>& local, const Json& cloud,
                           std::string_view kept_source, const Json& discarded);

}  // namespace norvessa::sync
