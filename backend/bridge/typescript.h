#pragma once

// TypeScript declarations for the bound methods, described from the C++ types the
// dispatcher decodes and encodes, so the interface's types cannot drift from the table.
// A record (NV_JSON_FIELDS) becomes an interface in a TypeScript namespace named after
// the record's innermost C++ namespace ("api.APIResponse"); a template record gets its
// arguments folded into its name ("stations.APIResponse_StationResponse").

#include <concepts>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/base/json_record.h"
#include "core/types/response.h"

namespace norvessa::bridge::ts {

// The declarations collected while describing types: "namespace.Name" -> interface body,
// and the C++ type each name came from, so that two C++ types never share one name.
struct Registry {
  std::map<std::string, std::string> interfaces;
  std::map<std::string, std::string> sources;
  std::vector<std::string> conflicts;
};

struct MethodTypes {
  std::vector<std::string> params;
  std::string result;
};

namespace detail {

template <class T>
constexpr std::string_view RawName() {
  std::string_view f = __PRETTY_FUNCTION__;
  auto start = f.find("T = ");
  if (start == std::string_view::npos) return f;
  start += 4;
  auto end = f.find_first_of(";]", start);
  return f.substr(start, end - start);
}

// The innermost namespace and the bare name of a qualified C++ name (template arguments
// cut off).
std::pair<std::string, std::string> SplitQualified(std::string_view raw);
// Keeps letters, digits and underscores; anything else folds into one underscore.
std::string Identifier(std::string_view text);
std::string FieldKey(std::string_view key);

template <class T>
struct TemplateArgs {
  static void Append(Registry&, std::string&) {}
};

template <class T>
std::string TypeOf(Registry& reg);

template <template <class...> class X, class... A>
struct TemplateArgs<X<A...>> {
  static void Append(Registry& reg, std::string& name) {
    ((name += "_" + Identifier(TypeOf<A>(reg))), ...);
  }
};

// The shared envelope and its form that leaves empty data out.
template <class A, bool kOmitData>
struct TemplateArgs<types::BasicAPIResponse<A, kOmitData>> {
  static void Append(Registry& reg, std::string& name) {
    name = (kOmitData ? "APIResponseOmitData_" : "APIResponse_") + Identifier(TypeOf<A>(reg));
  }
};

template <jsonrec::Record T>
void DescribeFields(Registry& reg, std::string& body) {
  jsonrec::ApplyFields<T>(
      [&](const auto&... f) {
        (
            [&] {
              using M = std::remove_cvref_t<decltype(std::declval<T&>().*(f.ptr))>;
              if (f.options & jsonrec::kEmbed) {
                if constexpr (jsonrec::Record<M>) {
                  DescribeFields<M>(reg, body);
                } else if constexpr (jsonrec::IsOptional<M>::value) {
                  if constexpr (jsonrec::Record<typename M::value_type>) {
                    DescribeFields<typename M::value_type>(reg, body);
                  }
                }
                return;
              }
              const bool may_be_absent = (f.options & jsonrec::kOmitEmpty) != 0;
              body +=
                  "  " + FieldKey(f.key) + (may_be_absent ? "?: " : ": ") + TypeOf<M>(reg) + ";\n";
            }(),
            ...);
      });
}

template <jsonrec::Record T>
std::string RecordName(Registry& reg) {
  constexpr std::string_view raw = RawName<T>();
  auto [ns, name] = SplitQualified(raw);
  TemplateArgs<T>::Append(reg, name);
  std::string qualified = ns.empty() ? name : ns + "." + name;
  auto seen = reg.sources.find(qualified);
  if (seen != reg.sources.end()) {
    if (seen->second != raw) reg.conflicts.push_back(qualified);
    return qualified;
  }
  reg.sources.emplace(qualified, std::string(raw));
  reg.interfaces.emplace(qualified, "");  // placed first: a record may refer to itself
  std::string body;
  DescribeFields<T>(reg, body);
  reg.interfaces[qualified] = std::move(body);
  return qualified;
}

template <class T>
std::string TypeOf(Registry& reg) {
  if constexpr (std::same_as<T, bool>) {
    return "boolean";
  } else if constexpr (std::is_arithmetic_v<T>) {
    return "number";
  } else if constexpr (std::same_as<T, std::string> || std::same_as<T, std::string_view>) {
    return "string";
  } else if constexpr (jsonrec::IsOptional<T>::value) {
    return TypeOf<typename T::value_type>(reg) + " | null";
  } else if constexpr (jsonrec::IsVector<T>::value) {
    std::string inner = TypeOf<typename T::value_type>(reg);
    if (inner.find(' ') != std::string::npos) return "Array<" + inner + ">";
    return inner + "[]";
  } else if constexpr (jsonrec::IsStringMap<T>::value) {
    return "Record<string, " + TypeOf<typename T::mapped_type>(reg) + ">";
  } else if constexpr (std::same_as<T, Json> || std::same_as<T, nlohmann::json>) {
    return "any";
  } else if constexpr (jsonrec::Record<T>) {
    return RecordName<T>(reg);
  } else {
    static_assert(sizeof(T) == 0, "type has no TypeScript form");
  }
}

template <class T>
struct ResultOf {
  static std::string Describe(Registry& reg) { return TypeOf<T>(reg); }
};
template <>
struct ResultOf<void> {
  static std::string Describe(Registry&) { return "void"; }
};
template <class T>
struct ResultOf<std::expected<T, Error>> {
  static std::string Describe(Registry& reg) { return ResultOf<T>::Describe(reg); }
};

}  // namespace detail

// The parameter and result types of a function with parameters `Args` (a tuple) and
// return type `Ret` (a Result or Status resolves with its value, or with nothing).
template <class Ret, class Args>
MethodTypes Describe(Registry& reg) {
  MethodTypes out;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (out.params.push_back(detail::TypeOf<std::tuple_element_t<I, Args>>(reg)), ...);
  }
  (std::make_index_sequence<std::tuple_size_v<Args>>{});
  out.result = detail::ResultOf<std::remove_cvref_t<Ret>>::Describe(reg);
  return out;
}

// The whole generated file: the record interfaces by namespace, then one interface with
// every bound method, then their names. `methods` maps a method's name to its types;
// a method without types (registered as a raw handler) is std::nullopt.
std::string RenderFile(const Registry& reg,
                       const std::map<std::string, std::optional<MethodTypes>>& methods);

}  // namespace norvessa::bridge::ts
