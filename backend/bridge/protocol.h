#pragma once

// The one protocol between the interface and the backend, the same over every transport:
//   call   {"id": <any JSON>, "method": "<name>", "args": [ ... ]}
//   reply  {"id": <the call's id>, "result": <value>}   or   {"id": ..., "error": "<text>"}
//   event  {"event": "<name>", "data": <value>}          ("data" left out when none)
// A failing method's reply carries its error text exactly; the texts below are the
// bridge's own, for calls that never reach a method.

#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/base/json_record.h"

namespace norvessa::bridge {

inline constexpr std::string_view kMalformedCallText = "malformed bridge call";
inline constexpr std::string_view kShuttingDownText = "bridge is shutting down";

std::string UnknownMethodText(std::string_view method);
std::string ArgumentCountText(std::string_view method, std::size_t want, std::size_t got);
std::string ArgumentTypeText(std::string_view method, std::size_t index, std::string_view cause);
std::string InternalErrorText(std::string_view method);

struct Call {
  Json id;  // echoed unchanged; null when the frame had none
  std::string method;
  Json args = Json::array();
};

// Decodes a call frame. On failure the error's text is the reply's, and `id` (when not
// null) is the id the frame carried, so the caller can still answer it.
Result<Call> ParseCall(std::string_view frame, Json* id);

std::string EncodeResult(const Json& id, const Json& result);
std::string EncodeError(const Json& id, std::string_view error);
std::string EncodeEvent(std::string_view event, const Json* data);

}  // namespace norvessa::bridge
