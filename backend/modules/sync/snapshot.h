#pragma once

// The two forms of a conflict's copies. The local copy is written in the local-record
// form: the row record as one object, one member per field in the record's order, named as
// the field (`ID`, `Uuid`, `FirstName`, ...); a nullable text is {"String": ..., "Valid":
// ...}, a nullable integer {"Int64": ...}, a nullable real {"Float64": ...}, holding "" or
// 0 when not valid. The cloud's copy is written in the wire form, its wire record's JSON.
// One writer serves every kind: the names come from the row record's own column list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/base/json_record.h"
#include "core/database/models/query.h"

namespace norvessa::sync {

// The row record's field name of a column: each word capitalised, "id" as "ID"
// ("national_id" is "NationalID", "photo_uuid" is "PhotoUuid").
std::string RecordFieldName(std::string_view column);

namespace detail {

template <class T>
Json SnapshotValue(const T& v) {
  if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return Json{{"String", v.value_or("")}, {"Valid", v.has_value()}};
  } else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) {
    return Json{{"Int64", v.value_or(0)}, {"Valid", v.has_value()}};
  } else if constexpr (std::is_same_v<T, std::optional<double>>) {
    return Json{{"Float64", v.value_or(0.0)}, {"Valid", v.has_value()}};
  } else {
    static_assert(std::is_same_v<T, std::string> || std::is_same_v<T, std::int64_t> ||
                      std::is_same_v<T, double>,
                  "a row record field has no snapshot form");
    return Json(v);
  }
}

}  // namespace detail

template <models::RowRecord T>
Json LocalRecordSnapshot(T row) {
  Json out = Json::object();
  std::size_t at = 0;
  std::apply(
      [&](const auto&... field) {
        ((out[RecordFieldName(T::kColumns[at++])] = detail::SnapshotValue(field)), ...);
      },
      row.Fields());
  return out;
}

template <jsonrec::Record W>
Json WireSnapshot(const W& row) {
  return jsonrec::ToJson(row);
}

}  // namespace norvessa::sync
