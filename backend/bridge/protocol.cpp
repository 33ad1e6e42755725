#include "bridge/protocol.h"

#include <fmt/format.h>

namespace norvessa::bridge {

std::string UnknownMethodText(std::string_view method) {
  return fmt::format("unknown method \"{}\"", method);
}

std::string ArgumentCountText(std::string_view method, std::size_t want, std::size_t got) {
  return fmt::format("invalid arguments for {}: expected {} argument{}, got {}", method, want,
                     want == 1 ? "" : "s", got);
}

std::string ArgumentTypeText(std::string_view method, std::size_t index, std::string_view cause) {
  return fmt::format("invalid arguments for {}: argument {}: {}", method, index + 1, cause);
}

std::string InternalErrorText(std::string_view method) {
  return fmt::format("internal error in {}", method);
}

Result<Call> ParseCall(std::string_view frame, Json* id) {
  if (id) *id = nullptr;
  Json j = Json::parse(frame.begin(), frame.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) {
    return Fail(MakeError(std::string(kMalformedCallText), ErrorKind::kInvalidInput));
  }
  Call call;
  if (auto it = j.find("id"); it != j.end()) call.id = *it;
  if (id) *id = call.id;
  auto method = j.find("method");
  if (method == j.end() || !method->is_string() || method->get_ref<const std::string&>().empty()) {
    return Fail(MakeError(std::string(kMalformedCallText), ErrorKind::kInvalidInput));
  }
  call.method = method->get<std::string>();
  if (auto args = j.find("args"); args != j.end() && !args->is_null()) {
    if (!args->is_array()) {
      return Fail(
          MakeError(fmt::format("invalid arguments for {}: args must be a list", call.method),
                    ErrorKind::kInvalidInput));
    }
    call.args = std::move(*args);
  }
  return call;
}

namespace {
// Replies carry texts that came from outside (method names, file contents in results); a
// lone invalid UTF-8 byte must not make the whole reply unencodable.
std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }
}  // namespace

std::string EncodeResult(const Json& id, const Json& result) {
  Json out = Json::object();
  out["id"] = id;
  out["result"] = result;
  return Dump(out);
}

std::string EncodeError(const Json& id, std::string_view error) {
  Json out = Json::object();
  out["id"] = id;
  out["error"] = std::string(error);
  return Dump(out);
}

std::string EncodeEvent(std::string_view event, const Json* data) {
  Json out = Json::object();
  out["event"] = std::string(event);
  if (data) out["data"] = *data;
  return Dump(out);
}

}  // namespace norvessa::bridge
