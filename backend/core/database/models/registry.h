#pragma once

// The catalogue of every statement of the query layer, so that one test can prepare each
// against the real schema and hold its parameter count and result columns to its records.
// Each statement file adds its statements to RegisteredStatements() in registry.cpp.

#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/database/models/query.h"

namespace norvessa::models {

enum class StatementKind { kOne, kMany, kExec };

struct StatementInfo {
  std::string_view sql;
  StatementKind kind = StatementKind::kExec;
  int parameter_count = 0;
  // Expected result columns in order; an empty name (a single-value result) checks only
  // that one column is returned.
  std::vector<std::string_view> columns;
};

// For statements that take no parameter, or return no row.
struct None {};

template <class Params>
constexpr int ParameterCountOf() {
  if constexpr (std::is_same_v<Params, None>) {
    return 0;
  } else if constexpr (ParamRecord<Params>) {
    return static_cast<int>(kFieldCount<const Params>);
  } else {
    return 1;
  }
}

template <class Row>
std::vector<std::string_view> ColumnsOf() {
  if constexpr (std::is_same_v<Row, None>) {
    return {};
  } else if constexpr (RowRecord<Row>) {
    static_assert(Row::kColumns.size() == kFieldCount<Row>,
                  "a row record names one column per field");
    return {Row::kColumns.begin(), Row::kColumns.end()};
  } else {
    return {std::string_view{}};
  }
}

template <class Row, class Params>
StatementInfo Describe(std::string_view sql, StatementKind kind) {
  return StatementInfo{sql, kind, ParameterCountOf<Params>(), ColumnsOf<Row>()};
}

// The header line "-- name: X :kind" of a statement text: its name and kind text.
struct StatementHeader {
  std::string_view name;
  std::string_view kind;
};
std::optional<StatementHeader> ParseStatementHeader(std::string_view sql);

std::vector<StatementInfo> RegisteredStatements();

}  // namespace norvessa::models
