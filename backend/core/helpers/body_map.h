#pragma once

// The body map that request validation checks, made from a decoded request record.

#include <memory>
#include <optional>
#include <type_traits>

#include "core/base/json_record.h"

namespace norvessa::helpers {

namespace body_map_detail {
template <class T>
struct IsSmartPointer : std::false_type {};
template <class T>
struct IsSmartPointer<std::shared_ptr<T>> : std::true_type {};
template <class T, class D>
struct IsSmartPointer<std::unique_ptr<T, D>> : std::true_type {};
}  // namespace body_map_detail

// A map from JSON key to value in which absent values, empty texts, zero numbers and empty
// lists and maps are left out (so they look absent to the rules) while flags are always
// present; nested records become their own maps and embedded ones are flattened. The
// request may be given by reference, pointer or optional; an absent one, or a value that is
// not a record, gives an empty map.
template <class T>
Json BuildBodyMap(const T& request) {
  if constexpr (std::is_pointer_v<T> || body_map_detail::IsSmartPointer<T>::value ||
                jsonrec::IsOptional<T>::value) {
    if (!request) return Json::object();
    return BuildBodyMap(*request);
  } else if constexpr (jsonrec::Record<T>) {
    return jsonrec::BodyMap(request);
  } else {
    return Json::object();
  }
}

}  // namespace norvessa::helpers
