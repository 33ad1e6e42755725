#pragma once

// Every method the bound object exposes to the interface, bound or not yet, so the gap
// stays visible. A test holds this table and the dispatch table to each other: a method
// marked bound is registered, and a method marked anything else is not.

#include <span>
#include <string_view>

namespace norvessa::backend {

enum class Binding {
  kBound,
  // Its service is not built yet; `note` names what it waits for.
  kWaiting,
  // Deliberately never bound (toolkit callbacks, wiring hooks, values that cannot cross).
  kNotBound,
};

struct MethodRow {
  std::string_view name;
  std::string_view service;
  bool interface_calls;  // whether the interface calls it
  Binding binding;
  std::string_view note;
};

std::span<const MethodRow> MethodTable();

}  // namespace norvessa::backend
