#pragma once

// The glue every domain's handlers share: who is acting, binding a JSON body, and writing an
// envelope or a refusal. Header-only, so a domain library needs no extra link to use it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/json_record.h"
#include "core/http/http.h"
#include "core/http/query.h"
#include "core/middleware/middleware.h"
#include "core/types/response.h"

namespace norvessa::routes {

inline constexpr int kBadRequest = 400;
inline constexpr int kNotFound = 404;

// The acting employee's UUID, or "" when the request carries none.
inline std::string ActorUUID(const http::Context& c) {
  auto [employee, found] = middleware::GetEmployee(c);
  return found ? employee.UUID : std::string();
}

// A refusal: exactly two keys, written in sorted order.
inline void Refuse(http::Context& c, std::string_view error, int status) {
  Json body = Json::object();
  body["error"] = error;
  body["success"] = false;
  c.JSON(status, body);
}

// A body that does not decode is answered here, 400 with the decoder's text, and nothing
// else runs.
template <class T>
std::optional<T> Bind(http::Context& c) {
  auto decoded = jsonrec::ParseJson<T>(c.request().body);
  if (!decoded) {
    Refuse(c, decoded.error().message, kBadRequest);
    return std::nullopt;
  }
  return std::move(*decoded);
}

// A query value as an integer (see `http::QueryIntOr`).
inline std::int64_t QueryInt(const http::Context& c, std::string_view key,
                             std::string_view fallback) {
  return http::QueryIntOr(c.request().query, key, fallback);
}

template <class T>
Json ToJson(const T& value) {
  Json out;
  jsonrec::Encode(out, value);
  return out;
}

// The whole envelope with 200 on success, else only its error with `failure_status`.
template <class T, bool kOmitData>
void Answer(http::Context& c, const types::BasicAPIResponse<T, kOmitData>& envelope,
            int failure_status = kBadRequest) {
  if (envelope.success) {
    c.JSON(200, ToJson(envelope));
  } else {
    Refuse(c, envelope.error, failure_status);
  }
}

}  // namespace norvessa::routes
