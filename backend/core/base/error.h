#pragma once

// The one error type of the program. Errors are values: operations return Result<T>, and a
// cause is wrapped with context ("failed to open SQLite database: <cause>") while keeping
// its kind and code, so callers can test the kind through any number of wraps.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace norvessa {

enum class ErrorKind {
  kOther,
  kNoRows,        // a single-row read found nothing
  kNotFound,      // a file or other named thing does not exist
  kConstraint,    // a database constraint refused the write
  kBusy,          // the database (or another shared resource) is locked
  kInvalidInput,  // the caller's input is malformed (decode errors included)
};

struct Error {
  ErrorKind kind = ErrorKind::kOther;
  std::string message;
  int code = 0;  // errno or SQLite extended result code of the cause; 0 when none

  const std::string& what() const { return message; }
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// The no-rows error of the query layer.
inline constexpr std::string_view kNoRowsText = "sql: no rows in result set";

Error MakeError(std::string message, ErrorKind kind = ErrorKind::kOther, int code = 0);
Error NoRowsError();
// An error from errno: "<context>: <strerror>", kind kNotFound for ENOENT.
Error ErrnoError(std::string_view context, int errnum);

// "<context>: <cause>", keeping the cause's kind and code.
Error Wrap(std::string_view context, const Error& cause);

inline bool IsNoRows(const Error& e) { return e.kind == ErrorKind::kNoRows; }
inline bool IsNotFound(const Error& e) { return e.kind == ErrorKind::kNotFound; }

inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }
template <class... Args>
std::unexpected<Error> Failf(fmt::format_string<Args...> f, Args&&... args) {
  return std::unexpected<Error>(MakeError(fmt::format(f, std::forward<Args>(args)...)));
}
inline Status Ok() { return {}; }

}  // namespace norvessa

template <>
struct fmt::formatter<norvessa::Error> : fmt::formatter<std::string_view> {
  auto format(const norvessa::Error& e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message, ctx);
  }
};

#define NV_CONCAT_INNER_(a, b) a##b
#define NV_CONCAT_(a, b) NV_CONCAT_INNER_(a, b)

// Returns the error of a Status or Result expression from the enclosing function.
#define NV_RETURN_IF_ERROR(expr)                                   \
  do {                                                             \
    auto&& nv_status_ = (expr);                                    \
    if (!nv_status_) return ::std::unexpected(nv_status_.error()); \
  } while (0)

// NV_ASSIGN_OR_RETURN(auto x, Compute()); declares x from the value, or returns the error.
#define NV_ASSIGN_OR_RETURN(decl, expr) \
  NV_ASSIGN_OR_RETURN_IMPL_(NV_CONCAT_(nv_result_, __LINE__), decl, expr)
#define NV_ASSIGN_OR_RETURN_IMPL_(tmp, decl, expr)          \
  auto tmp = (expr);                                        \
  if (!tmp) return ::std::unexpected(std::move(tmp).error()); \
  decl = std::move(*tmp)
