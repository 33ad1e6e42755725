#pragma once

// Conversions between the nullable values of row records and the optional values of request
// and response records. Both are std::optional here, so most of these are identities; they
// exist so that the conversions read the same at every call site.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace norvessa::helpers {

// A machine-width integer: 64 bits on the platforms we build for, like the pointer.
using MachineInt = long;

// Present whenever the text is given, the empty text included.
inline std::optional<std::string> ToNullString(const std::optional<std::string>& s) { return s; }
// Absent when not present; a present empty text stays an empty text.
inline std::optional<std::string> NullStringToPtr(const std::optional<std::string>& s) { return s; }
inline std::optional<std::int64_t> ToNullInt64(const std::optional<std::int64_t>& v) { return v; }
inline std::optional<double> ToNullFloat64(const std::optional<double>& v) { return v; }
inline std::optional<std::int64_t> NullInt64ToPtr(const std::optional<std::int64_t>& v) {
  return v;
}
inline std::optional<MachineInt> NullInt64ToIntPtr(const std::optional<std::int64_t>& v) {
  if (!v) return std::nullopt;
  return static_cast<MachineInt>(*v);
}
inline std::optional<std::int64_t> IntPtrToInt64Ptr(const std::optional<MachineInt>& v) {
  if (!v) return std::nullopt;
  return static_cast<std::int64_t>(*v);
}
inline std::optional<double> NullFloat64ToPtr(const std::optional<double>& v) { return v; }

// The text, or the empty text when absent.
inline std::string PtrToString(const std::optional<std::string>& s) { return s.value_or(""); }

// Flags are stored as integers.
inline std::int64_t BoolToInt64(bool b) { return b ? 1 : 0; }

// The value when present and not empty (not equal to its type's zero value), else the
// fallback.
template <class T, class U>
T ValueOr(const std::optional<T>& value, U&& fallback) {
  if (value && *value != T{}) return *value;
  return T(std::forward<U>(fallback));
}

}  // namespace norvessa::helpers
