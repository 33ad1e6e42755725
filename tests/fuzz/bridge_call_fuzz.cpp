// libFuzzer target for the bridge's call frames, what the interface sends the backend. An
// input is a would-be frame. A frame that decodes must name a method and carry an array
// of arguments; the reply and the error reply built for its id must be JSON that gives
// that id back unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvessa;
  std::string_view frame(reinterpret_cast<const char*>(data), size);
  Json id;
  auto call = bridge::ParseCall(frame, &id);
  const Json& echo = call ? call->id : id;
  for (const auto& reply : {bridge::EncodeError(echo, bridge::kMalformedCallText),
                            bridge::EncodeResult(echo, call ? call->args : Json())}) {
    Json back = Json::parse(reply, nullptr, /*allow_exceptions=*/false);
    if (back.is_discarded() || !back.is_object() || back.value("id", Json()) != echo) std::abort();
  }
  if (!call) return 0;
  if (call->method.empty() || !call->args.is_array()) std::abort();
  return 0;
}
