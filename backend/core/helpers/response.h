#pragma once

// Builders of the response envelope. Each returns a new envelope; none can fail.

#include <optional>
#include <string>
#include <utility>

#include "core/base/error.h"
#include "core/types/response.h"

namespace norvessa::helpers {

inline constexpr const char* kValidationFailedMessage = "Validation failed";
inline constexpr const char* kNotFoundMessage = "Not found";
inline constexpr const char* kNotFoundError = "not found";

template <class T>
types::APIResponse<T> Success(T data, std::string message) {
  return types::APIResponse<T>(true, std::move(message), std::move(data), "");
}

// `error` carries the error's text when one is given and is left out of the JSON otherwise.
template <class T>
types::APIResponse<T> Fail(std::string message, const std::optional<Error>& error = std::nullopt) {
  return types::APIResponse<T>(false, std::move(message), T{},
                               error ? error->message : std::string());
}

// The answer to a failed check of the field-validation rules: the check's own text.
template <class T>
types::APIResponse<T> Invalid(const Error& error) {
  return types::APIResponse<T>(false, kValidationFailedMessage, T{}, error.message);
}

// A controller hands back the envelope its service produced.
template <class Envelope>
Envelope Respond(Envelope envelope) {
  return envelope;
}

// For the error of a single-row read: a missing record (the query layer's no-rows error,
// wrapped or not) answers "Not found"; any other failure keeps the caller's message and the
// technical text.
template <class T>
types::APIResponse<T> NotFoundOrError(const Error& error, std::string message) {
  if (IsNoRows(error)) {
    return types::APIResponse<T>(false, kNotFoundMessage, T{}, kNotFoundError);
  }
  return types::APIResponse<T>(false, std::move(message), T{}, error.message);
}

}  // namespace norvessa::helpers
