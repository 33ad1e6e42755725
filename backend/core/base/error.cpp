/*
 * Builds Error values, either new from a message or errno, or wrapped with context in front of the
 * cause's text.
 */
#include "core/base/error.h"

#include <cerrno>
#include <cstring>

namespace norvessa {

Error MakeError(std::string message, ErrorKind kind, int code) {
  return Error{kind, std::move(message), code};
}

Error NoRowsError() { return Error{ErrorKind::kNoRows, std::string(kNoRowsText), 0}; }

Error ErrnoError(std::string_view context, int errnum) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not be buf.
  const char* text = strerror_r(errnum, buf, sizeof buf);
  ErrorKind kind = errnum == ENOENT ? ErrorKind::kNotFound : ErrorKind::kOther;
  return Error{kind, fmt::format("{}: {}", context, text), errnum};
}

// Only the text grows: a kBusy error with code 5 is still kBusy with code 5 after wrapping.
Error Wrap(std::string_view context, const Error& cause) {
  return Error{cause.kind, fmt::format("{}: {}", context, cause.message), cause.code};
}

}  // namespace norvessa
