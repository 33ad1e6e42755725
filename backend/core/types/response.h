#pragma once

// The response envelope of every service operation and of the HTTP interface.

#include <string>
#include <utility>

#include "core/base/json_record.h"

namespace norvessa::types {

// The envelope with payload type T. With kOmitData the payload follows the omit-empty rule
// of the JSON records: it is left out when it is an empty or absent list, a zero number or
// an absent value, while a record is always written (zero-valued on failure). Without it
// the payload is always written; an absent list then reads as null.
template <class T, bool kOmitData>
struct BasicAPIResponse {
  bool success = false;
  std::string message;
  T data{};
  std::string error;  // omitted when empty
  // A done write with a part that did not follow (the write stands); omitted when empty.
  std::string warning;

  BasicAPIResponse() = default;
  BasicAPIResponse(bool success_in, std::string message_in, T data_in, std::string error_in)
      : success(success_in),
        message(std::move(message_in)),
        data(std::move(data_in)),
        error(std::move(error_in)) {}
  // The builders produce the plain envelope; a domain whose envelope omits empty data takes
  // it as is.
  template <bool kOther>
  requires(kOther != kOmitData)
      BasicAPIResponse(BasicAPIResponse<T, kOther> other)  // NOLINT(google-explicit-constructor)
      : success(other.success),
        message(std::move(other.message)),
        data(std::move(other.data)),
        error(std::move(other.error)),
        warning(std::move(other.warning)) {}

  static constexpr auto JsonFields() {
    using Self = BasicAPIResponse;
    return jsonrec::FieldList(
        jsonrec::Field("success", &Self::success), jsonrec::Field("message", &Self::message),
        jsonrec::Field("data", &Self::data, kOmitData ? jsonrec::kOmitEmpty : jsonrec::kPlain),
        jsonrec::Field("error", &Self::error, jsonrec::kOmitEmpty),
        jsonrec::Field("warning", &Self::warning, jsonrec::kOmitEmpty));
  }
};

template <class T>
using APIResponse = BasicAPIResponse<T, false>;

// The envelope of the login and account routes, clinic details, practitioners, stations,
// sync conflicts and uploads.
template <class T>
using APIResponseOmitData = BasicAPIResponse<T, true>;

}  // namespace norvessa::types
